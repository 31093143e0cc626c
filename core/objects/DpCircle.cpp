/*
 * Implements a circle stored as centre and radius, in a compact record of three words or a fine
 * one of four. Assign chooses the form, and the record's length tells the other methods which one
 * they face. Moves, edits and transforms build a new record through BuildCircle and leave the
 * present one alone. Where a mapping would make an ellipse, the circle is first turned into a
 * polygon by Outline and that polygon is mapped. Bounds, hit tests and cross sections are worked
 * out from centre and radius without an outline.
 */
#include "core/objects/DpCircle.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpPoly.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"
#include "core/objects/RecordBuilders.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// A circle in `TempMem` with the header (layer, flags) of `source`, the
// form chosen anew.
TVorObject* BuildCircle(const TVorObject* source, double cx, double cy, double r, int layer)
{
    // Four words fit the fine form; Assign may then shorten the record to three. Null is passed on
    // when no record is given.
    auto* c = static_cast<TDpCircle*>(TempMem.Pt_obj(4, source));
    if (!c)
        return nullptr;
    c->Assign(cx, cy, r, layer);
    c->Words()[c->Length()] = 0;
    return c;
}

bool KeepsCircles(const TVorMatrix* m)
{
    // Compares the lengths of the matrix rows and their dot product, so mirrors and turns pass as
    // well.
    const double a = std::hypot(m->m11, m->m12), b = std::hypot(m->m21, m->m22);
    const double dot = m->m11 * m->m21 + m->m12 * m->m22;
    const double scale = std::max({a, b, 1e-300});
    // The tolerance grows with the matrix: at a scale of 1000 the rows may differ by 1e-7. The dot
    // product is a product of two lengths, so its limit uses the scale squared.
    return std::fabs(a - b) <= 1e-10 * scale && std::fabs(dot) <= 1e-10 * scale * scale;
}

// ---------------------------------------------------------------- record

void TDpCircle::Assign(double cx, double cy, double r, int layer)
{
    const double v[3] = {cx, cy, r};
    const bool compact = vorrec::AllFitCompact(v, 3);
    SetHeader(okCircle, compact ? 3 : 4, layer);
    SetFlag(ofFine, !compact);
    if (compact) {
        vorrec::PutCompact(this, 8, v, 3);
        // Three 4-byte values end at byte 20, halfway through the last word; the rest is cleared
        // so that it holds no leftover bytes.
        SetI32(20, 0);
    } else {
        vorrec::PutFine(this, 8, v, 3);
    }
}

void TDpCircle::SetData(double cx, double cy, double r)
{
    const double v[3] = {cx, cy, r};
    // The form is kept, since a change would alter the record's length. Assign is the one that
    // chooses it.
    if (Length() == 3)
        vorrec::PutCompact(this, 8, v, 3);
    else
        vorrec::PutFine(this, 8, v, 3);
}

void TDpCircle::GetData(double* v) const
{
    if (Length() == 3)
        vorrec::GetCompact(this, 8, v, 3);
    else
        vorrec::GetFine(this, 8, v, 3);
}

void TDpCircle::CalculateNodes(double* xy, unsigned n) const
{
    double v[3];
    GetData(v);
    // The caller provides room for 2n doubles. With n = 4 and radius 10 about the origin the nodes
    // are near (10,0), (0,10), (-10,0) and (0,-10); the first is not repeated at the end.
    const double step = 2 * std::numbers::pi / n;
    double a = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        xy[2 * i] = v[0] + v[2] * std::cos(a);
        xy[2 * i + 1] = v[1] + v[2] * std::sin(a);
        a += step;
    }
}

unsigned TDpCircle::NumSegments(unsigned fallback)
{
    // A count below three is no outline; the setting never holds one.
    return ObjectSettings && ObjectSettings->CircleNumSegments >= 3
               ? static_cast<unsigned>(ObjectSettings->CircleNumSegments)
               : fallback;
}

std::vector<double> TDpCircle::Outline() const
{
    const unsigned n = NumSegments();
    std::vector<double> xy(2 * size_t{n});
    CalculateNodes(xy.data(), n);
    // Snapping needs the settings; without them the nodes stay as calculated.
    if (ObjectSettings)
        ObjectSettings->SnapToPolygongrid(xy.data(), static_cast<int>(n));
    return xy;
}

// ---------------------------------------------------------------- geometry

void TDpCircle::GetMinMax(double* box) const
{
    double v[3];
    GetData(v);
    // A negative radius draws the same disc.
    const double r = std::fabs(v[2]);
    box[0] = v[0] - r;
    box[1] = v[1] - r;
    box[2] = v[0] + r;
    box[3] = v[1] + r;
}

void TDpCircle::GetSelectNode(double* xy) const
{
    double v[3];
    GetData(v);
    xy[0] = v[0];
    xy[1] = v[1];
}

void TDpCircle::CalcEditNodes(double* xy) const
{
    double v[3];
    GetData(v);
    xy[0] = v[0];
    xy[1] = v[1];
    // Handle 1 sits at the top of the circle, straight above the centre for a positive radius.
    xy[2] = v[0];
    xy[3] = v[1] + v[2];
}

TVorObject* TDpCircle::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    double v[3];
    GetData(v);
    // Only the first selected handle counts. Dragging handle 1 keeps the centre and makes the
    // radius its distance from there: radius 3 dragged by (4,0) gives hypot(3,4) = 5. Anything
    // else moves the circle.
    if (count && nodes[0] == 1)
        return BuildCircle(this, v[0], v[1], std::hypot(v[2] + dy, dx), GetLayer());
    return BuildCircle(this, v[0] + dx, v[1] + dy, v[2], GetLayer());
}

bool TDpCircle::InteriorAt(double x, double y) const
{
    double v[3];
    GetData(v);
    // Strictly inside: a point on the rim does not count. Squares spare the root and make the sign
    // of the radius irrelevant.
    return v[2] * v[2] > (v[0] - x) * (v[0] - x) + (v[1] - y) * (v[1] - y);
}

bool TDpCircle::OutlineAt(double x, double y, double tol) const
{
    double v[3];
    GetData(v);
    const double d = std::hypot(v[0] - x, v[1] - y);
    // A ring of tol to either side of the rim, limits included: radius 10 with tol 0.5 accepts
    // distances from 9.5 to 10.5.
    return v[2] - tol <= d && d <= v[2] + tol;
}

bool TDpCircle::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    double v[3];
    GetData(v);
    const double cx = v[0], cy = v[1], r = v[2];
    // Whole means that the circle's bounding square fits in the window, edges included.
    if (whole)
        return x1 <= cx - r && y1 <= cy - r && x2 >= cx + r && y2 >= cy + r;
    if (cx - r > x2 || y1 > cy + r || cy - r > y2 || x1 > cx + r)
        return false;
    if (x1 <= cx && cx <= x2 && y1 <= cy && cy <= y2)
        return true;
    // The farthest corner on or outside the rim, the nearest on or inside.
    const double ax = (cx - x1) * (cx - x1), bx = (cx - x2) * (cx - x2);
    const double ay = (cy - y1) * (cy - y1), by = (cy - y2) * (cy - y2);
    const double r2 = r * r;
    // Choosing the larger or smaller square for x and y separately yields the squared distance to
    // the farthest and the nearest window corner. Radius 5 at the origin and a window from (3,3)
    // to (10,10) give 200 >= 25 >= 18, a hit.
    return std::max(ax, bx) + std::max(ay, by) >= r2 && r2 >= std::min(ax, bx) + std::min(ay, by);
}

// ---------------------------------------------------------------- new records

TVorObject* TDpCircle::Move(double dx, double dy) const
{
    double v[3];
    GetData(v);
    return BuildCircle(this, v[0] + dx, v[1] + dy, v[2], GetLayer());
}

TVorObject* TDpCircle::Size(double x0, double y0, double fx, double fy) const
{
    // Unequal factors make an ellipse, which this record cannot hold, so the snapped outline is
    // scaled as a polygon. A mirror needs no special care beyond the absolute radius.
    if (std::fabs(fx) != std::fabs(fy)) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Size(x0, y0, fx, fy) : nullptr;
    }
    double v[3];
    GetData(v);
    return BuildCircle(this, (v[0] - x0) * fx + x0, (v[1] - y0) * fy + y0, std::fabs(v[2] * fx), GetLayer());
}

TVorObject* TDpCircle::Rotate(double x0, double y0, double angle) const
{
    double v[3];
    GetData(v);
    // Only the centre moves, in place; a circle looks the same at every angle.
    RotatePoint(v[0], v[1], x0, y0, angle);
    return BuildCircle(this, v[0], v[1], v[2], GetLayer());
}

TVorObject* TDpCircle::Transform(const TVorMatrix* m) const
{
    if (!KeepsCircles(m)) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Transform(m) : nullptr;
    }
    double v[3];
    GetData(v);
    // Either row would do, as KeepsCircles has just found them equally long.
    const double scale = std::hypot(m->m11, m->m12);
    // Maps v[0] and v[1] as a single point and leaves the radius in v[2], which is scaled
    // separately below.
    m->Transform(v, 1);
    return BuildCircle(this, v[0], v[1], std::fabs(v[2] * scale), GetLayer());
}

TVorObject* TDpCircle::Polygon() const
{
    const std::vector<double> xy = Outline();
    // The vector holds x and y pairs, so the node count is half its size.
    return TDpPoly::BuildOutline(this, xy.data(), static_cast<unsigned>(xy.size() / 2));
}

TShapes TDpCircle::GrowShrink(double d, bool) const
{
    double v[3];
    GetData(v);
    // The radius changes by d itself, not 2d: radius 5 with d = -5 leaves nothing, with d = -4 it
    // leaves radius 1. The flag has no effect, as a grown circle is still a circle.
    if (v[2] + d <= 0)
        return TShapes::Nothing();
    return TShapes::Built(BuildCircle(this, v[0], v[1], std::fabs(v[2] + d), GetLayer()));
}

void TDpCircle::CrossSection(double length, CrossSectionData* data) const
{
    double v[3];
    GetData(v);
    const double cx = v[0], cy = v[1], r = v[2];
    // The section runs along y = 0. A circle that misses this line or just touches it gives no
    // region.
    if (r * r - cy * cy <= 0)
        return;
    // Half the chord: radius 5 with cy = 3 gives h = 4, so with cx = 2 the chord runs from -2 to 6
    // and is cut to start at 0.
    const double h = std::sqrt(r * r - cy * cy);
    if (cx + h < 0 || cx - h > length)
        return;
    data->AddRegion(std::max(0.0, cx - h), std::min(length, cx + h));
}

void TDpCircle::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    if (!engine)
        return;
    const unsigned n = NumSegments();
    std::vector<double> xy(2 * size_t{n});
    // Uses the nodes as calculated, without the grid snapping that Outline does, and maps the
    // local copy so the record is untouched.
    CalculateNodes(xy.data(), n);
    if (m)
        m->Transform(xy.data(), static_cast<int>(n));
    engine->AddPolygon(xy.data(), n, operand);
}

// ---------------------------------------------------------------- writers

double TDpCircle::Unit(double u) const
{
    const bool fine = Length() != 3;
    int64_t values[3];
    // Hands over the stored integers, radius included, read in steps of 8 or 4 bytes according to
    // the form.
    for (int i = 0; i < 3; ++i)
        values[i] = fine ? I64(8 + 8 * i) : I32(8 + 4 * i);
    return UnitOfValues(u, values, 3, fine, 1);
}

// ---------------------------------------------------------------- texts

void TDpCircle::C_script(std::string* s) const
{
    // Must come first, because Lua_script replaces the contents of s.
    Lua_script(s);
    *s += ";";
}

void TDpCircle::Lua_script(std::string* s) const
{
    using objtext::Microns;
    double v[3];
    GetData(v);
    *s = "circle(" + Microns(v[0]) + "," + Microns(v[1]) + "," + Microns(v[2]) + ")";
}

void TDpCircle::PrintInfo(std::string* s) const
{
    using objtext::Microns;
    double v[3];
    GetData(v);
    *s = "Circle, Center: (" + Microns(v[0]) + "," + Microns(v[1]) + "), Radius: " + Microns(v[2]) +
         ", Diameter: " + Microns(2 * v[2]);
}

void TDpCircle::ObjectInfo(std::string* s) const
{
    using objtext::Microns;
    double v[3];
    GetData(v);
    *s += "(" + Microns(v[0]) + ", " + Microns(v[1]) + "), R " + Microns(v[2]);
}
