/*
 * Keeps an axis-parallel rectangle as two sorted corners, in a short or a long record form, and
 * derives its outline, handles and tests from them. Readers fetch the corners with GetData, which
 * tells the form by the record length. Edits leave the record unchanged and go through BuildRect,
 * whose Assign sorts the corners and picks the form again. Shapes that a rectangle cannot hold are
 * handed on: Rotate goes through TDpBox, while oblique images and rounded growth go through
 * TDpPoly.
 */
#include "core/objects/DpRect.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpPoly.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <cmath>

namespace {

// A rectangle in `TempMem` with the header of `source`.
TVorObject* BuildRect(const TVorObject* source, double x1, double y1, double x2, double y2, int layer)
{
    // Asks for the 5 words of the long form, since only Assign finds out whether 3 are enough.
    auto* r = static_cast<TDpRect*>(TempMem.Pt_obj(5, source));
    if (!r)
        return nullptr;
    r->Assign(x1, y1, x2, y2, layer);
    // The zero follows the length Assign chose, so it lands in word 3 or word 5.
    r->Words()[r->Length()] = 0;
    return r;
}

// The corners as the record keeps them, lower left first. Swapped only
// when ordered the other way round: a NaN is never dropped by the ordering
// and reaches the fit note of the field it is written to.
void OrderCorners(double& x1, double& y1, double& x2, double& y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
}

} // namespace

void TDpRect::Assign(double x1, double y1, double x2, double y2, int layer)
{
    OrderCorners(x1, y1, x2, y2);
    const double v[4] = {x1, y1, x2, y2};
    // One value that does not fit sends all four to the long form. Four 4-byte values take 2 words
    // and four 8-byte values take 4, plus the header word: lengths 3 and 5.
    const bool compact = vorrec::AllFitCompact(v, 4);
    SetHeader(okRect, compact ? 3 : 5, layer);
    SetFlag(ofFine, !compact);
    if (compact)
        vorrec::PutCompact(this, 8, v, 4);
    else
        vorrec::PutFine(this, 8, v, 4);
}

void TDpRect::GetData(double* v) const
{
    if (Length() == 3)
        vorrec::GetCompact(this, 8, v, 4);
    else
        vorrec::GetFine(this, 8, v, 4);
}

void TDpRect::SetData(double x1, double y1, double x2, double y2)
{
    OrderCorners(x1, y1, x2, y2);
    const double v[4] = {x1, y1, x2, y2};
    // The length is not changed here; only Assign chooses between the two forms.
    if (Length() == 3)
        vorrec::PutCompact(this, 8, v, 4);
    else
        vorrec::PutFine(this, 8, v, 4);
}

void TDpRect::GetOutline(double* xy) const
{
    double v[4];
    GetData(v);
    const double o[8] = {v[0], v[1], v[2], v[1], v[2], v[3], v[0], v[3]};
    std::copy(o, o + 8, xy);
}

void TDpRect::GetSelectNode(double* xy) const
{
    double v[4];
    GetData(v);
    xy[0] = v[0];
    xy[1] = v[1];
}

void TDpRect::CalcEditNodes(double* xy) const
{
    double v[4];
    GetData(v);
    const double cx = (v[0] + v[2]) / 2, cy = (v[1] + v[3]) / 2;
    // Order: centre, the corners counter-clockwise from the lower left, then the middles of the
    // bottom, right, top and left edges. CalcEditedObject relies on these numbers; for (0, 0) to
    // (10, 4), node 6 is (10, 2).
    const double h[18] = {cx, cy, v[0], v[1], v[2], v[1], v[2], v[3], v[0], v[3],
                          cx, v[1], v[2], cy, cx, v[3], v[0], cy};
    std::copy(h, h + 18, xy);
}

TVorObject* TDpRect::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    double v[4];
    GetData(v);
    double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
    // Only the first listed node counts. An empty list acts like node 0, the centre, and moves the
    // whole rectangle.
    switch (count ? nodes[0] : 0u) {
    case 1: x1 += dx; y1 += dy; break;
    case 2: y1 += dy; x2 += dx; break;
    case 3: x2 += dx; y2 += dy; break;
    case 4: x1 += dx; y2 += dy; break;
    case 5: y1 += dy; break;
    case 6: x2 += dx; break;
    case 7: y2 += dy; break;
    case 8: x1 += dx; break;
    default: x1 += dx; y1 += dy; x2 += dx; y2 += dy; break;
    }
    // An edge may be dragged past the opposite one: x from 0 to 10 with node 6 moved by -12 gives
    // 0 and -2, which Assign sorts to -2 and 0.
    return BuildRect(this, x1, y1, x2, y2, GetLayer());
}

bool TDpRect::InteriorAt(double x, double y) const
{
    double v[4];
    GetData(v);
    return v[0] <= x && x <= v[2] && v[1] <= y && y <= v[3];
}

bool TDpRect::OutlineAt(double x, double y, double tol) const
{
    double v[4];
    GetData(v);
    // The tolerance applies across an edge, not along it, and its limits are exclusive. With tol =
    // 1, a point half a unit beyond a corner in both x and y is no hit.
    const bool horizontal = v[0] <= x && x <= v[2] &&
                            ((v[1] - tol < y && y < v[1] + tol) || (v[3] - tol < y && y < v[3] + tol));
    const bool vertical = v[1] <= y && y <= v[3] &&
                          ((v[0] - tol < x && x < v[0] + tol) || (v[2] - tol < x && x < v[2] + tol));
    return horizontal || vertical;
}

bool TDpRect::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    double v[4];
    GetData(v);
    if (whole)
        return x1 <= v[0] && y1 <= v[1] && x2 >= v[2] && y2 >= v[3];
    const auto in = [](double a, double lo, double hi) { return lo <= a && a <= hi; };
    // One x side and one y side in the range means that at least one corner lies in it.
    return (in(v[0], x1, x2) || in(v[2], x1, x2)) && (in(v[1], y1, y2) || in(v[3], y1, y2));
}

TVorObject* TDpRect::Move(double dx, double dy) const
{
    double v[4];
    GetData(v);
    return BuildRect(this, v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, GetLayer());
}

TVorObject* TDpRect::Size(double x0, double y0, double fx, double fy) const
{
    double v[4];
    GetData(v);
    return BuildRect(this, (v[0] - x0) * fx + x0, (v[1] - y0) * fy + y0, (v[2] - x0) * fx + x0,
                     (v[3] - y0) * fy + y0, GetLayer());
}

TVorObject* TDpRect::Rotate(double x0, double y0, double angle) const
{
    double v[4];
    GetData(v);
    auto* box = static_cast<TDpBox*>(TempMem.Pt_obj(6, this));
    if (!box)
        return nullptr;
    // Corners (0, 0) and (10, 4) become centre (5, 2), width 10 and height 4; the box then does
    // the turning itself.
    box->Assign((v[0] + v[2]) / 2, (v[1] + v[3]) / 2, std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1]), 0,
                GetLayer());
    box->Words()[box->Length()] = 0;
    return box->Rotate(x0, y0, angle);
}

TVorObject* TDpRect::Transform(const TVorMatrix* m) const
{
    double xy[8];
    GetOutline(xy);
    m->Transform(xy, 4);
    // The image stays a rectangle only when both of its edge directions stay
    // axis-parallel; a rotation by other angles or a shear makes a polygon.
    const auto oblique = [&](int a, int b) { return xy[2 * a] != xy[2 * b] && xy[2 * a + 1] != xy[2 * b + 1]; };
    // Two adjacent edges are enough, because a matrix maps the other two parallel to them. The
    // comparison is exact, without a tolerance.
    if (oblique(0, 1) || oblique(1, 2)) {
        if (ObjectSettings)
            ObjectSettings->SnapToPolygongrid(xy, 4);
        return TDpPoly::Build(this, xy, 4);
    }
    // Points 0 and 2 of the outline are opposite corners. A quarter turn takes (0, 0) and (10, 4)
    // to (0, 0) and (-4, 10), which Assign sorts to (-4, 0) and (0, 10).
    return BuildRect(this, xy[0], xy[1], xy[4], xy[5], GetLayer());
}

TVorObject* TDpRect::Polygon() const
{
    double xy[8];
    GetOutline(xy);
    return TDpPoly::BuildOutline(this, xy, 4);
}

TShapes TDpRect::GrowShrink(double d, bool flag) const
{
    if (d > 0 && flag)
        return TDpPoly::GrowShrinkPolygon(Polygon(), d, true);
    double v[4];
    GetData(v);
    // Both edges of a side move by d, so it changes by 2d: a 10 by 4 rectangle becomes 8 by 2 at d
    // = -1, and nothing is left at d = -2.
    if (v[2] - v[0] + 2 * d <= 0 || v[3] - v[1] + 2 * d <= 0)
        return TShapes::Nothing();
    return TShapes::Built(BuildRect(this, v[0] - d, v[1] - d, v[2] + d, v[3] + d, GetLayer()));
}

void TDpRect::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    if (!engine)
        return;
    double xy[8];
    GetOutline(xy);
    if (m)
        m->Transform(xy, 4);
    engine->AddPolygon(xy, 4, operand);
}

void TDpRect::CrossSection(double length, CrossSectionData* data) const
{
    double v[4];
    GetData(v);
    // The cut runs along y = 0 from 0 to `length`, and touching it counts. The x span is passed on
    // unclipped.
    if (v[2] < 0 || v[0] > length || v[1] > 0 || v[3] < 0)
        return;
    data->AddRegion(v[0], v[2]);
}

double TDpRect::Unit(double u) const
{
    int64_t values[4];
    const bool fine = Length() != 3;
    // Reads the stored integers without converting them: 8 bytes apart in the long form, 4 in the
    // short one. `fine` tells UnitOfValues which of the two it gets.
    for (int i = 0; i < 4; ++i)
        values[i] = fine ? I64(8 + 8 * size_t(i)) : I32(8 + 4 * size_t(i));
    // The corners only: the CIF writer halves the unit itself where a
    // centre falls between two steps.
    return UnitOfValues(u, values, 4, fine, 1);
}

void TDpRect::C_script(std::string* s) const
{
    Lua_script(s);
    *s += ";";
}

void TDpRect::Lua_script(std::string* s) const
{
    using objtext::Microns;
    double v[4];
    GetData(v);
    *s = "rectangle(" + Microns(v[0]) + "," + Microns(v[1]) + "," + Microns(v[2]) + "," + Microns(v[3]) + ")";
}

void TDpRect::PrintInfo(std::string* s) const
{
    using objtext::Microns;
    double v[4];
    GetData(v);
    *s = "Rectangle, (" + Microns(v[0]) + "," + Microns(v[1]) + "), (" + Microns(v[2]) + "," + Microns(v[3]) +
         "), Width: " + Microns(v[2] - v[0]) + ", Height: " + Microns(v[3] - v[1]);
}

// Appends to `s`, whereas PrintInfo and the script methods replace its contents.
void TDpRect::ObjectInfo(std::string* s) const
{
    using objtext::Microns;
    double v[4];
    GetData(v);
    *s += "(" + Microns(v[0]) + ", " + Microns(v[1]) + "), (" + Microns(v[2]) + ", " + Microns(v[3]) + ")";
}
