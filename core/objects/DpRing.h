// Ring and arc-shaped wire record (kind 25). The form is told by the length
// word alone: ring 4 (compact) or 7 (fine), arc-shaped wire 6 or 9.
//
// Only the defining values are stored; the outline is computed at every use
// from the record and snapped to the engine's polygon grid. A ring's outline
// is one keyhole polygon: the outer circle counter-clockwise from angle 0,
// the cut inward, the inner circle clockwise back to angle 0.
#pragma once

#include "core/objects/VorObject.h"

#include <string>
#include <vector>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;

class TDpRing : public TVorObject {
public:
    static constexpr int kMinNodes = 1;
    static constexpr int kMaxNodes = 16000;

    TDpRing() : TDpRing(0) {}
    explicit TDpRing(int layer) : TVorObject(okRing, 4, static_cast<unsigned short>(layer)) {}

    // Ring about (cx, cy) through the centre-line point (px, py). Counts are
    // kept within 1..16000; a negative count is refused (false, nothing
    // written).
    bool Assign(double cx, double cy, double px, double py, double width, int nodes, int layer);
    // Arc-shaped wire; flags bit 0 clockwise, bit 1 the radius runs from the
    // start radius to the end radius.
    bool Assign(double cx, double cy, double sx, double sy, double ex, double ey, double width, unsigned style,
                unsigned flags, int nodes, int layer);

    bool IsArcWire() const { return Length() == 6 || Length() == 9; }
    bool IsRing() const { return Length() == 4 || Length() == 7; }
    // Six values: cx, cy, then the start and end points (a ring gives its
    // stored point twice).
    void GetData(double* v) const;
    // 0 for a record of a length that is neither form.
    double GetWidth() const;
    int GetNumNodes() const;
    int GetStyle() const;
    unsigned GetFlags() const;
    bool GetCW() const { return (GetFlags() & 1) != 0; }
    bool GetCtrl() const { return (GetFlags() & 2) != 0; }

    // The outline: with xy null the node count; otherwise 0 when capacity
    // (in points) is too small, else the nodes written and their count.
    unsigned CalculateNodes(double* xy, unsigned capacity) const;
    std::vector<double> Outline() const;
    // Points the snapping finds: the ring's centre line from angle 0 round
    // to angle 0, or the arc-shaped wire's centre line.
    std::vector<double> SnapCandidates() const;

    void GetMinMax(double* box) const;
    void GetSelectNode(double* xy) const;
    unsigned NumEditNodes() const;
    void CalcEditNodes(double* xy) const;
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    // ---- new records in `TempMem`
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;
    TVorObject* Polygon() const;
    // The width grows by 2d; null when nothing remains (width + 2d <= 0).
    TShapes GrowShrink(double d, bool flag) const;
    // The centre line as an ordinary wire of the same width.
    TVorObject* Wire() const;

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

    // Runs the ring or arc-wire dialog on this record; the new record in
    // `TempMem`, or null on Cancel.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);

private:
    // The stored count as the outline takes it: never above the kind's
    // limit, whatever a damaged record holds.
    unsigned Nodes() const;
    void DrawBox(double* box, const TVorMatrix* m) const;
};
