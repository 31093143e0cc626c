// Regular polygon record (kind 20): centre, first vertex and vertex count,
// always in thousandths. Its vertices are computed at every use and snapped
// to the engine's polygon grid.
#pragma once

#include "core/objects/VorObject.h"

#include <string>
#include <vector>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;

class TDpRPoly : public TVorObject {
public:
    // What the record's 16 bits of count keep.
    static constexpr int kMinNodes = 1;
    static constexpr int kMaxNodes = 65535;
    // The first vertex's x offset shares its word with the count: 48 bits of
    // thousandths, about 1.4e11 nm either way.
    static constexpr int kOffsetXBits = 48;

    // Whether the offset (ox, oy) of a first vertex from its centre fits
    // the record.
    static bool HoldsOffset(double ox, double oy);
    // Whether `m` keeps a regular polygon regular (equal scale factors, no
    // shear); otherwise the transformed record is a polygon.
    static bool KeepsRegular(const TVorMatrix& m);

    TDpRPoly() : TDpRPoly(0) {}
    explicit TDpRPoly(int layer) : TVorObject(okRPoly, 5, static_cast<unsigned short>(layer)) {}

    // The count is kept within 1..65535; a negative count is refused
    // (false, nothing written).
    bool Assign(double cx, double cy, double vx, double vy, int n, int layer);
    // cx, cy, first vertex x, y
    void GetData(double* v) const;
    int GetNumNodes() const { return U16(24); }
    // The n vertices counter-clockwise from the first, snapped to the
    // polygon grid.
    void CalculateNodes(double* xy) const;
    std::vector<double> Vertices() const;

    void GetMinMax(double* box) const;
    void GetSelectNode(double* xy) const;
    static constexpr unsigned NumEditNodes() { return 2; }
    void CalcEditNodes(double* xy) const;
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;
    TVorObject* Polygon() const;
    // Null when a shrink leaves nothing (r + d <= 0).
    TShapes GrowShrink(double d, bool flag) const;
    // The outline mapped by m (null: unchanged) as one polygon of the operand
    // group, to the given engine.
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const;
    void CrossSection(double length, CrossSectionData* data) const;

    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;

    void WriteCIFShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const { C_script(s); }
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

    // Runs the regular polygon dialog on this record; the new record in
    // `TempMem`, or null on Cancel.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);
};
