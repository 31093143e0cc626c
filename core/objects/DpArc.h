// Arc record (kind 24): centre, start and end point in thousandths, node
// count, direction and the constant-radius flag.
#pragma once

#include "core/objects/VorObject.h"

#include <string>
#include <vector>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;

class TDpArc : public TVorObject {
public:
    static constexpr int kMinNodes = 1;
    static constexpr int kMaxNodes = 65535;
    // The start's x shares its word with the count (48 bits of thousandths,
    // about 1.4e11 nm either way), the end's x with the flags (62 bits,
    // about 2.3e15 nm).
    static constexpr int kStartXBits = 48;
    static constexpr int kEndXBits = 62;

    // Whether centre, start and end (cx, cy, sx, sy, ex, ey) fit the record.
    static bool HoldsPoints(const double* v);

    TDpArc() : TDpArc(0) {}
    explicit TDpArc(int layer) : TVorObject(okArc, 7, static_cast<unsigned short>(layer)) {}

    // The count is kept within 1..65535; a negative count is refused (false,
    // nothing written).
    bool Assign(double cx, double cy, double sx, double sy, double ex, double ey, int nodes, bool clockwise,
                bool constantRadius, int layer);
    // cx, cy, sx, sy, ex, ey
    void GetData(double* v) const;
    int GetNumNodes() const { return U16(24); }
    bool IsClockwise() const { return (I64(40) & 1) != 0; }
    bool IsConstantRadius() const { return (I64(40) & 2) != 0; }

    // The centre, then node count + 1 nodes along the arc (snapped to the
    // polygon grid); xy holds node count + 2 points.
    void CalculateNodes(double* xy) const;
    std::vector<double> Outline() const;

    void GetMinMax(double* box) const;
    void GetSelectNode(double* xy) const;
    static constexpr unsigned NumEditNodes() { return 3; }
    // Centre, start and end; a constant-radius arc reports its end on the
    // start radius (the record is left as it is).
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
    // Always a polygon; null when the moved sides miss the grown circles
    // or a shrink leaves nothing.
    TShapes GrowShrink(double d, bool round) const;
    void CrossSection(double length, CrossSectionData* data) const;
    // The outline mapped by m (null: unchanged) as one polygon of the operand
    // group, to the given engine.
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const;

    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;

    void WriteCIFShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const { C_script(s); }
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

    // Runs the arc dialog on this record; the new record in `TempMem`, or
    // null on Cancel.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);

private:
    // Copy of this arc in `TempMem` with new points (the count and the
    // flags kept, the clockwise flag inverted by `mirror`).
    TVorObject* Build(const double* v, bool mirror) const;
};

// The values every operation on an arc derives from its record, shared by
// the record's unit and its drawing.
namespace arcgeometry {
struct TArcGeometry {
    double cx, cy;
    double r0, a0;   // start radius and angle (0 for a zero vector)
    double r1, a1;   // end radius and angle, a1 unwrapped for the direction
    bool zeroStart, zeroEnd;
};
TArcGeometry Geometry(const TDpArc* arc);
} // namespace arcgeometry
