// Circle record (kind 23): centre and radius, compact or fine.
#pragma once

#include "core/objects/VorObject.h"

#include <string>
#include <vector>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;

class TDpCircle : public TVorObject {
public:
    TDpCircle() : TDpCircle(0) {}
    explicit TDpCircle(int layer) : TVorObject(okCircle, 3, static_cast<unsigned short>(layer)) {}

    void Assign(double cx, double cy, double r, int layer);
    // Rewrites the values in the record's present form (a compact record
    // rounds them to whole nanometres).
    void SetData(double cx, double cy, double r);
    void SetData(const double* v) { SetData(v[0], v[1], v[2]); }
    // cx, cy, r
    void GetData(double* v) const;
    // n outline nodes counter-clockwise from the rightmost point, not snapped.
    void CalculateNodes(double* xy, unsigned n) const;
    // The outline's node count: the engine's circle segments, or the
    // fallback without an engine.
    static unsigned NumSegments(unsigned fallback = 72);
    // The outline of NumSegments() nodes, snapped to the polygon grid.
    std::vector<double> Outline() const;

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
    void CrossSection(double length, CrossSectionData* data) const;
    // The outline mapped by m (null: unchanged) as one polygon of the operand
    // group, to the given engine.
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const;

    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;

    void WriteCIFShape() const;
    void WriteOASISShape() const;
    void WriteDXFShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const { C_script(s); }
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

    // Runs the circle dialog on this record; the new record in `TempMem`, or
    // null on Cancel.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);
};

// True when m maps circles onto circles: equal scale factors and
// perpendicular axes (a shear, which the plain decomposition does not show,
// makes an ellipse).
bool KeepsCircles(const TVorMatrix* m);
