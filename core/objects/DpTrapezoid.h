// Trapezoid record (kind 19): four corners in outline order, p1p2 and p3p4
// parallel to one axis. Its OASIS output takes the compact trapezoid record
// whenever the shape is one of the standard's 26 shapes; rotated or
// otherwise non-axial results become polygons.
#pragma once

#include "core/objects/VorObject.h"

#include <functional>
#include <string>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;

class TDpTrapezoid : public TVorObject {
public:
    TDpTrapezoid() : TDpTrapezoid(0) {}
    explicit TDpTrapezoid(int layer) : TVorObject(okTrapezoid, 5, static_cast<unsigned short>(layer)) {}

    // Corners given in another order are forced into the shape: p2 takes
    // p1's y (or x), p4 takes p3's y (or x), and p3 and p4 change places
    // when p3p4 runs the same way as p1p2.
    void Assign(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                int layer);
    // x1, y1 ... x4, y4
    void GetData(double* xy) const;
    // The parallel sides are horizontal.
    bool IsHorizontal() const;

    void GetMinMax(double* box) const;
    void GetSelectNode(double* xy) const;
    static constexpr unsigned NumEditNodes() { return 4; }
    void CalcEditNodes(double* xy) const { GetData(xy); }
    // Only the first listed node counts; its partner on the same parallel
    // side follows across that side.
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    // Offsets of the second parallel side against the first: horizontal
    // sides give the upper side's left and right x less the lower side's,
    // vertical ones the left side's lower and upper y less the right side's.
    void GetAB(double& a, double& b) const;
    // The standard's compact trapezoid type 0 to 25, or -1.
    int GetCompactType() const;

    // ---- new records in `TempMem`
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    // A polygon (a turned trapezoid is no trapezoid).
    TVorObject* Rotate(double x0, double y0, double angle) const;
    // A trapezoid while the matrix does not turn, else a polygon.
    TVorObject* Transform(const TVorMatrix* m) const;
    TVorObject* Polygon() const;
    TShapes GrowShrink(double d, bool flag) const;
    void CrossSection(double length, CrossSectionData* data) const;

    // What the boolean operations take of it: the four corners mapped by m
    // (null: none) as one polygon.
    void BooleanFeed(const TVorMatrix* m, const std::function<void(const double* xy, unsigned n)>& polygon) const;

    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;

    void WriteCIFShape() const;
    void WriteOASISShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const { C_script(s); }
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

    // Runs the trapezoid dialog on this record; the new record in
    // `TempMem`, or null on Cancel.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);
};
