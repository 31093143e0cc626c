/*
 * Builds, edits, tests and describes four-corner records whose two parallel sides lie along one
 * axis. Methods that change the shape read the corners with GetData, move them and hand them to
 * BuildTrapezoid, which takes a record from TempMem and lets Assign force the corners into shape
 * and choose the compact or the fine form. The source record stays as it is. Turning and growing
 * go through Polygon and the TDpPoly code instead, so their results may be records of another
 * kind. Hit tests and texts only read the corners.
 */
#include "core/objects/DpTrapezoid.h"

#include "core/geometry/VorTempMem.h"
#include "core/objects/DpPoly.h"
#include "core/objects/ObjectText.h"
#include "core/objects/RecordBuilders.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

// Asks for nine words, the length of the fine form, because Assign decides only afterwards whether
// five are enough. The zero goes behind the final length, so it has to follow Assign. Null when
// TempMem gives no record.
TVorObject* BuildTrapezoid(const TVorObject* source, const double* v, int layer)
{
    auto* r = static_cast<TDpTrapezoid*>(TempMem.Pt_obj(9, source));
    if (!r)
        return nullptr;
    r->Assign(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], layer);
    r->Words()[r->Length()] = 0;
    return r;
}

namespace {

// Compact records: whole nanometres, the finest unit 1 nm; fine records:
// thousandths, the finest 0.001 nm.
double UnitOfCorners(double u, const int64_t* v, bool fine)
{
    if (!fine && u <= 1.0)
        return u;
    if (fine && u <= 0.001)
        return 0.001;
    // Works in stored units: u = 5 nm becomes 5 for a compact record and 5000 for a fine one. When
    // that step divides all eight values, u itself is the answer.
    const auto unit = static_cast<int64_t>(fine ? std::trunc(u * 1000.0) : std::trunc(u));
    if (unit > 0 && std::all_of(v, v + 8, [unit](int64_t x) { return x % unit == 0; }))
        return u;
    // An odd value is no multiple of ten, so the search by powers of ten below could only end at
    // the finest unit.
    if (std::any_of(v, v + 8, [](int64_t x) { return x % 2 != 0; }))
        return fine ? 0.001 : 1.0;
    // Tries 10, 100, 1000 and so on until one fails to divide, then steps back one power through
    // the factor in the result. With u = 1000 nm and compact corners that are multiples of 100 but
    // not of 1000, m stops at 1000 and the result is 100 nm.
    int64_t m = 10;
    for (; m < 10 * unit; m *= 10)
        if (!std::all_of(v, v + 8, [m](int64_t x) { return x % m == 0; }))
            break;
    return static_cast<double>(m) * (fine ? 0.0001 : 0.1);
}

} // namespace

// ---------------------------------------------------------------- record

void TDpTrapezoid::Assign(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                          double y4, int layer)
{
    // The shape keeps one of two values of a side and drops the other,
    // comparing them: every value is noted before, so that a NaN the
    // comparison drops still makes the record not fit.
    for (const double v : {x1, y1, x2, y2, x3, y3, x4, y4})
        vorrec::Coordinate(v);
    // The larger extent of p1p2 picks its axis, and a tie makes it vertical. With p1 (0, 0) and p2
    // (10, 3), the second y is dropped and p2 becomes (10, 0).
    if (std::fabs(x2 - x1) > std::fabs(y2 - y1))
        y2 = y1;
    else
        x2 = x1;
    bool horizontal;
    // When p1 and p2 coincide the first side has no direction, so p3p4 decides. IsHorizontal
    // applies the same rule to the stored corners, and the two must agree.
    if (x2 != x1)
        horizontal = true;
    else if (y2 == y1)
        horizontal = x3 != x4;
    else
        horizontal = false;
    if (horizontal)
        y4 = y3;
    else
        x4 = x3;
    const double base12 = horizontal ? x2 - x1 : y2 - y1;
    const double base34 = horizontal ? x4 - x3 : y4 - y3;
    // Sides running the same way would make the outline cross itself. For (0, 0), (10, 0), (0, 5),
    // (10, 5) both lengths are 10, so p3 and p4 change places.
    if ((base12 > 0 && base34 > 0) || (base12 < 0 && base34 < 0)) {
        std::swap(x3, x4);
        std::swap(y3, y4);
    }
    const double v[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    // One value outside the compact form moves all eight to the fine one. Behind the header word,
    // 4-byte values take four words and 8-byte values eight.
    const bool compact = vorrec::AllFitCompact(v, 8);
    SetHeader(okTrapezoid, compact ? 5 : 9, layer);
    SetFlag(ofFine, !compact);
    if (compact)
        vorrec::PutCompact(this, 8, v, 8);
    else
        vorrec::PutFine(this, 8, v, 8);
}

void TDpTrapezoid::GetData(double* xy) const
{
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 8, xy, 8);
    else
        vorrec::GetCompact(this, 8, xy, 8);
}

bool TDpTrapezoid::IsHorizontal() const
{
    double v[8];
    GetData(v);
    return v[0] != v[2] || (v[1] == v[3] && v[4] != v[6]);
}

void TDpTrapezoid::GetMinMax(double* box) const
{
    double v[8];
    GetData(v);
    box[0] = std::min({v[0], v[2], v[4], v[6]});
    box[1] = std::min({v[1], v[3], v[5], v[7]});
    box[2] = std::max({v[0], v[2], v[4], v[6]});
    box[3] = std::max({v[1], v[3], v[5], v[7]});
}

void TDpTrapezoid::GetSelectNode(double* xy) const
{
    double v[8];
    GetData(v);
    xy[0] = v[0];
    xy[1] = v[1];
}

TVorObject* TDpTrapezoid::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    double v[8];
    GetData(v);
    // An empty list or a node number above 3 gives an unchanged copy.
    if (count > 0 && nodes[0] < 4) {
        const unsigned node = nodes[0];
        // The partner shares the parallel side: it follows across it.
        const unsigned partner = node ^ 1u;
        // The dragged side alone gives the direction. Moving corner 2 of a horizontal side by (5,
        // 3) moves corner 3 by (0, 3), so the side stays level and only one end slides along it.
        const bool horizontal = node < 2 ? v[0] != v[2] : v[4] != v[6];
        v[2 * node] += dx;
        v[2 * node + 1] += dy;
        if (horizontal)
            v[2 * partner + 1] += dy;
        else
            v[2 * partner] += dx;
    }
    return BuildTrapezoid(this, v, GetLayer());
}

bool TDpTrapezoid::InteriorAt(double x, double y) const
{
    double v[8];
    GetData(v);
    return PointInPolygon(x, y, v, 4);
}

bool TDpTrapezoid::OutlineAt(double x, double y, double tol) const
{
    double v[8];
    GetData(v);
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double d = DistanceToLineSegment(v[2 * i], v[2 * i + 1], v[2 * j], v[2 * j + 1], x, y);
        // A negative distance counts as a miss, whatever the tolerance.
        if (d >= 0 && d <= tol)
            return true;
    }
    return false;
}

// Looks at the corners only, borders of the box included: with whole all four must lie inside,
// otherwise one is enough. A box that crosses the shape without holding a corner does not find it.
bool TDpTrapezoid::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    double v[8];
    GetData(v);
    for (int i = 0; i < 4; ++i) {
        const bool in = v[2 * i] >= x1 && v[2 * i] <= x2 && v[2 * i + 1] >= y1 && v[2 * i + 1] <= y2;
        if (whole && !in)
            return false;
        if (!whole && in)
            return true;
    }
    return whole;
}

void TDpTrapezoid::GetAB(double& a, double& b) const
{
    double v[8];
    GetData(v);
    const double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3], x3 = v[4], y3 = v[5], x4 = v[6], y4 = v[7];
    if (IsHorizontal()) {
        // Left ends pair with left ends and right with right, whichever way p1p2 runs; x3 > x4
        // settles it when p1p2 is a point. (0, 0), (10, 0), (8, 5), (3, 5) gives a = 3 - 0 = 3 and
        // b = 8 - 10 = -2.
        if (x2 > x1 || x3 > x4) {
            b = x3 - x2;
            a = x4 - x1;
        } else {
            a = x3 - x2;
            b = x4 - x1;
        }
        if (y1 > y4) {
            a = -a;
            b = -b;
        }
    } else {
        if (y2 > y1 || y3 > y4) {
            b = y2 - y3;
            a = y1 - y4;
        } else {
            a = y2 - y3;
            b = y1 - y4;
        }
        // The differences above are first side less second, which is left less right only while
        // p1p2 is the left side.
        if (x1 > x4) {
            a = -a;
            b = -b;
        }
    }
}

// ---------------------------------------------------------------- new records

TVorObject* TDpTrapezoid::Move(double dx, double dy) const
{
    double v[8];
    GetData(v);
    for (int i = 0; i < 4; ++i) {
        v[2 * i] += dx;
        v[2 * i + 1] += dy;
    }
    return BuildTrapezoid(this, v, GetLayer());
}

// Scaling along the axes keeps the parallel sides parallel, so uneven or negative factors still
// give a trapezoid.
TVorObject* TDpTrapezoid::Size(double x0, double y0, double fx, double fy) const
{
    double v[8];
    GetData(v);
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = (v[2 * i] - x0) * fx + x0;
        v[2 * i + 1] = (v[2 * i + 1] - y0) * fy + y0;
    }
    return BuildTrapezoid(this, v, GetLayer());
}

// Takes the way through the polygon for any angle, zero included, and passes on a null from
// Polygon.
TVorObject* TDpTrapezoid::Rotate(double x0, double y0, double angle) const
{
    const TVorObject* p = Polygon();
    return p ? static_cast<const TDpPoly*>(p)->Rotate(x0, y0, angle) : nullptr;
}

TVorObject* TDpTrapezoid::Transform(const TVorMatrix* m) const
{
    double sx, sy, angle, tx, ty;
    m->Decompose(sx, sy, angle, tx, ty);
    if (angle != 0) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Transform(m) : nullptr;
    }
    double v[8];
    GetData(v);
    m->Transform(v, 4);
    return BuildTrapezoid(this, v, GetLayer());
}

TVorObject* TDpTrapezoid::Polygon() const
{
    double v[8];
    GetData(v);
    return TDpPoly::BuildOutline(this, v, 4);
}

TShapes TDpTrapezoid::GrowShrink(double d, bool flag) const
{
    return TDpPoly::GrowShrinkPolygon(Polygon(), d, flag);
}

void TDpTrapezoid::CrossSection(double length, CrossSectionData* data) const
{
    double v[8];
    GetData(v);
    TDpPoly::CrossSectionOfPoints(v, 4, length, data);
}

void TDpTrapezoid::BooleanFeed(const TVorMatrix* m,
                               const std::function<void(const double* xy, unsigned n)>& polygon) const
{
    double v[8];
    GetData(v);
    if (m)
        m->Transform(v, 4);
    polygon(v, 4);
}

// ---------------------------------------------------------------- writers

double TDpTrapezoid::Unit(double u) const
{
    // Takes the stored integers instead of the converted doubles, so that the divisibility tests
    // are exact.
    int64_t v[8];
    const bool fine = HasFlag(ofFine);
    for (int i = 0; i < 8; ++i)
        v[i] = fine ? I64(8 + 8 * size_t(i)) : I32(8 + 4 * size_t(i));
    return UnitOfCorners(u, v, fine);
}

// ---------------------------------------------------------------- texts

void TDpTrapezoid::C_script(std::string* s) const
{
    Lua_script(s);
    *s += ";";
}

void TDpTrapezoid::Lua_script(std::string* s) const
{
    double v[8];
    GetData(v);
    *s = "trapezoid(";
    for (int i = 0; i < 8; ++i)
        *s += (i ? "," : "") + objtext::Microns(v[i]);
    *s += ")";
}

void TDpTrapezoid::PrintInfo(std::string* s) const
{
    using objtext::Microns;
    double b[4];
    GetMinMax(b);
    *s = "Trapezoid, (" + Microns(b[0]) + ", " + Microns(b[1]) + "), (" + Microns(b[2]) + ", " + Microns(b[3]) +
         "), Width: " + Microns(b[2] - b[0]) + ", Height: " + Microns(b[3] - b[1]);
}

// Appends to s, while PrintInfo replaces it.
void TDpTrapezoid::ObjectInfo(std::string* s) const
{
    using objtext::Microns;
    double b[4];
    GetMinMax(b);
    *s += "(" + Microns(b[0]) + ", " + Microns(b[1]) + "), (" + Microns(b[2]) + ", " + Microns(b[3]) + ")";
}
