/*
 * Derives the shape of an arc sector from its packed record and builds changed records from it.
 * Geometry turns the three stored points into radii and angles, CalculateNodes steps along them to
 * a snapped polygon that starts at the centre, and Outline hands that polygon to the hit tests,
 * the cross-section, the boolean engine and the polygon conversion. Edits leave this record alone:
 * they map its points and let Build write a new arc in TempMem. Where the result is no longer an
 * arc, a polygon record is returned instead.
 */
#include "core/objects/DpArc.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using arcgeometry::Geometry;
using arcgeometry::TArcGeometry;

namespace {

constexpr double kPi = std::numbers::pi;

// The end angle moved by whole turns so that it lies on the arc's side of
// the start: the sweep is in (-2 pi, 0] clockwise, [0, 2 pi) otherwise.
double Unwrap(double a0, double a1, bool clockwise)
{
    // Both angles come from atan2, so a turn at most separates them. From 170 to -170 degrees the
    // end becomes 190 counterclockwise, a sweep of 20, and stays -170 clockwise, a sweep of -340.
    // Equal angles stay equal and give a sweep of zero, not a full circle.
    if (clockwise) {
        while (a1 > a0)
            a1 -= 2 * kPi;
    } else {
        while (a0 > a1)
            a1 += 2 * kPi;
    }
    return a1;
}

} // namespace

TArcGeometry arcgeometry::Geometry(const TDpArc* arc)
{
    double v[6];
    arc->GetData(v);
    TArcGeometry g{};
    g.cx = v[0];
    g.cy = v[1];
    const double sx = v[2] - v[0], sy = v[3] - v[1], ex = v[4] - v[0], ey = v[5] - v[1];
    // A point lying on the centre has no direction. It is flagged and gets angle 0, so that
    // callers can tell this from a real angle of 0.
    g.zeroStart = sx == 0 && sy == 0;
    g.zeroEnd = ex == 0 && ey == 0;
    g.r0 = std::hypot(sx, sy);
    g.a0 = g.zeroStart ? 0.0 : std::atan2(sy, sx);
    g.r1 = std::hypot(ex, ey);
    g.a1 = Unwrap(g.a0, g.zeroEnd ? 0.0 : std::atan2(ey, ex), arc->IsClockwise());
    return g;
}

namespace {

// n + 1 points from angle t0 and radius r0 to t1 and r1 about (cx, cy),
// stepping by adding the increments.
void ArcPoints(double* xy, double cx, double cy, double t0, double rho0, double t1, double rho1, unsigned n)
{
    // Angle and radius both change linearly, so unequal radii give a spiral. With n = 0 the steps
    // are zero and one point is written.
    const double dt = n ? (t1 - t0) / n : 0.0, dr = n ? (rho1 - rho0) / n : 0.0;
    double t = t0, rho = rho0;
    for (unsigned k = 0; k <= n; ++k) {
        xy[2 * k] = cx + rho * std::cos(t);
        xy[2 * k + 1] = cy + rho * std::sin(t);
        t += dt;
        rho += dr;
    }
}

void Snap(double* xy, unsigned n)
{
    // Without settings there is no grid to snap to and the points stay as computed.
    if (ObjectSettings)
        ObjectSettings->SnapToPolygongrid(xy, static_cast<int>(n));
}

void AddPoint(double* box, double x, double y)
{
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
}

std::string Degrees(double radians)
{
    // The factor 1000 offsets the scaling Microns applies to coordinates, so 90 degrees is passed
    // as 90000.
    return objtext::Microns(radians * 180.0 / kPi * 1000.0);
}

} // namespace

// ---------------------------------------------------------------- record

bool TDpArc::Assign(double cx, double cy, double sx, double sy, double ex, double ey, int nodes, bool clockwise,
                    bool constantRadius, int layer)
{
    if (nodes < 0)
        return false;
    nodes = std::clamp(nodes, kMinNodes, kMaxNodes);
    SetHeader(okArc, 7, layer);
    SetI64(8, vorrec::ToThousandths(cx));
    SetI64(16, vorrec::ToThousandths(cy));
    // The start's x moves up 16 bits to make room for the node count, the end's x up 2 bits for
    // the flags. An end x of 1500 thousandths with both flags set is stored as 6003. The widths
    // must match HoldsPoints, and the shifts must match GetData and the flag readers.
    const auto sxT = static_cast<uint64_t>(vorrec::ToFineBits(sx, kStartXBits));
    SetI64(24, static_cast<int64_t>((sxT << 16) | static_cast<uint16_t>(nodes)));
    SetI64(32, vorrec::ToThousandths(sy));
    const auto exT = static_cast<uint64_t>(vorrec::ToFineBits(ex, kEndXBits));
    SetI64(40, static_cast<int64_t>((exT << 2) | (constantRadius ? 2u : 0u) | (clockwise ? 1u : 0u)));
    SetI64(48, vorrec::ToThousandths(ey));
    return true;
}

void TDpArc::GetData(double* v) const
{
    v[0] = vorrec::FromThousandths(I64(8));
    v[1] = vorrec::FromThousandths(I64(16));
    // The shift on the signed word drops the node count and keeps the sign of x; the end's x below
    // loses its two flags likewise.
    v[2] = vorrec::FromThousandths(I64(24) >> 16);
    v[3] = vorrec::FromThousandths(I64(32));
    v[4] = vorrec::FromThousandths(I64(40) >> 2);
    v[5] = vorrec::FromThousandths(I64(48));
}

void TDpArc::CalculateNodes(double* xy) const
{
    const TArcGeometry g = Geometry(this);
    const unsigned n = static_cast<unsigned>(GetNumNodes());
    xy[0] = g.cx;
    xy[1] = g.cy;
    // For a constant radius the stored end gives only the direction, and its own distance from the
    // centre is ignored. The snap below starts at the second point, so the centre keeps its stored
    // position.
    ArcPoints(xy + 2, g.cx, g.cy, g.a0, g.r0, g.a1, IsConstantRadius() ? g.r0 : g.r1, n);
    Snap(xy + 2, n + 1);
}

std::vector<double> TDpArc::Outline() const
{
    std::vector<double> xy(2 * (static_cast<size_t>(GetNumNodes()) + 2));
    CalculateNodes(xy.data());
    return xy;
}

// Callers pass points they have already mapped. Without room in TempMem the result is null, which
// they hand on to their own caller.
TVorObject* TDpArc::Build(const double* v, bool mirror) const
{
    auto* a = static_cast<TDpArc*>(TempMem.Pt_obj(7, this));
    if (!a)
        return nullptr;
    const int nodes = GetNumNodes();
    const bool clockwise = IsClockwise() != mirror, constant = IsConstantRadius();
    const int layer = GetLayer();
    a->Assign(v[0], v[1], v[2], v[3], v[4], v[5], nodes, clockwise, constant, layer);
    a->Words()[a->Length()] = 0;
    return a;
}

// ---------------------------------------------------------------- geometry

void TDpArc::GetMinMax(double* box) const
{
    if (!IsConstantRadius()) {
        // With a varying radius the box is that of the snapped nodes, so it bounds the polygon,
        // not the ideal curve.
        const std::vector<double> xy = Outline();
        ::GetMinMax(xy.data(), static_cast<int>(xy.size() / 2), box[0], box[1], box[2], box[3]);
        return;
    }
    // The exact box of the sector: centre, start, end direction on the
    // start radius and every axis point the sweep passes.
    const TArcGeometry g = Geometry(this);
    double v[6];
    GetData(v);
    box[0] = box[2] = g.cx;
    box[1] = box[3] = g.cy;
    AddPoint(box, v[2], v[3]);
    AddPoint(box, g.cx + g.r0 * std::cos(g.a1), g.cy + g.r0 * std::sin(g.a1));
    const double lo = std::min(g.a0, g.a1), hi = std::max(g.a0, g.a1);
    const double quarter = kPi / 2;
    // Floor and ceil may reach one axis too far on either side, and the strict test drops those. A
    // sweep from 45 to 190 degrees tries k = 0 to 3 and keeps 90 and 180, adding the top and left
    // points.
    for (auto k = static_cast<long>(std::floor(lo / quarter)); k <= static_cast<long>(std::ceil(hi / quarter)); ++k) {
        const double t = static_cast<double>(k) * quarter;
        if (!(lo < t && t < hi))
            continue;
        // The remainder of a negative k is negative in C++, so 4 is added: k = -1, or -90 degrees,
        // becomes 3, the point below the centre.
        switch (((k % 4) + 4) % 4) {
        case 0: AddPoint(box, g.cx + g.r0, g.cy); break;
        case 1: AddPoint(box, g.cx, g.cy + g.r0); break;
        case 2: AddPoint(box, g.cx - g.r0, g.cy); break;
        default: AddPoint(box, g.cx, g.cy - g.r0); break;
        }
    }
}

void TDpArc::GetSelectNode(double* xy) const
{
    xy[0] = vorrec::FromThousandths(I64(8));
    xy[1] = vorrec::FromThousandths(I64(16));
}

void TDpArc::CalcEditNodes(double* xy) const
{
    GetData(xy);
    if (IsConstantRadius()) {
        const TArcGeometry g = Geometry(this);
        xy[4] = g.cx + g.r0 * std::cos(g.a1);
        xy[5] = g.cy + g.r0 * std::sin(g.a1);
    }
}

TVorObject* TDpArc::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    double v[6];
    GetData(v);
    // Only the first listed handle counts. Handle 0, the centre, carries all three points along; 1
    // and 2 move the start or the end alone. With no handle the value 3 matches nothing and an
    // unchanged copy results.
    const unsigned handle = count ? nodes[0] : 3;
    for (unsigned i = 0; i < 3; ++i) {
        if (handle == 0 || handle == i) {
            v[2 * i] += dx;
            v[2 * i + 1] += dy;
        }
    }
    return Build(v, false);
}

bool TDpArc::InteriorAt(double x, double y) const
{
    const std::vector<double> xy = Outline();
    return PointInPolygon(x, y, xy.data(), static_cast<unsigned>(xy.size() / 2));
}

bool TDpArc::OutlineAt(double x, double y, double tol) const
{
    const std::vector<double> xy = Outline();
    const size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        // The index wraps round, so the side from the last arc node back to the centre is tested
        // too.
        const size_t j = (i + 1) % n;
        const double d = DistanceToLineSegment(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], x, y);
        if (d >= 0 && d <= tol)
            return true;
    }
    return false;
}

bool TDpArc::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    const std::vector<double> xy = Outline();
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        const bool in = x1 <= xy[i] && xy[i] <= x2 && y1 <= xy[i + 1] && xy[i + 1] <= y2;
        if (whole && !in)
            return false;
        if (!whole && in)
            return true;
    }
    // Reaching the end means that no node lay outside when the whole arc was asked for, or that
    // none lay inside otherwise.
    return whole;
}

// ---------------------------------------------------------------- new records

TVorObject* TDpArc::Move(double dx, double dy) const
{
    double v[6];
    GetData(v);
    for (int i = 0; i < 6; i += 2) {
        v[i] += dx;
        v[i + 1] += dy;
    }
    return Build(v, false);
}

TVorObject* TDpArc::Size(double x0, double y0, double fx, double fy) const
{
    // Factors of different size would turn the circle into an ellipse, which the record cannot
    // hold, so the outline is scaled as a polygon.
    if (std::fabs(fx) != std::fabs(fy)) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Size(x0, y0, fx, fy) : nullptr;
    }
    double v[6];
    GetData(v);
    for (int i = 0; i < 6; i += 2) {
        v[i] = (v[i] - x0) * fx + x0;
        v[i + 1] = (v[i + 1] - y0) * fy + y0;
    }
    // The sizes are equal here, so differing factors mean that one is negative: a mirror, which
    // reverses the direction. Factors of -2 and -2 are a half turn and keep it.
    return Build(v, fx != fy);
}

TVorObject* TDpArc::Rotate(double x0, double y0, double angle) const
{
    double v[6];
    GetData(v);
    for (int i = 0; i < 6; i += 2)
        RotatePoint(v[i], v[i + 1], x0, y0, angle);
    return Build(v, false);
}

TVorObject* TDpArc::Transform(const TVorMatrix* m) const
{
    // When the map does not keep circles, the mapped nodes form a polygon. Mapping can take them
    // off the grid, hence the second snap.
    if (!KeepsCircles(m)) {
        std::vector<double> xy = Outline();
        const auto n = static_cast<unsigned>(xy.size() / 2);
        m->Transform(xy.data(), static_cast<int>(n));
        Snap(xy.data(), n);
        return TDpPoly::Build(this, xy.data(), n);
    }
    double v[6];
    GetData(v);
    m->Transform(v, 3);
    // A negative determinant means that the map mirrors, so clockwise and counterclockwise change
    // places.
    return Build(v, m->m11 * m->m22 - m->m12 * m->m21 < 0);
}

bool TDpArc::HoldsPoints(const double* v)
{
    // The widths follow Assign: the two x values that share a word have fewer bits than the rest.
    return vorrec::FitsFineBits(v[0], 64) && vorrec::FitsFineBits(v[1], 64) &&
           vorrec::FitsFineBits(v[2], kStartXBits) && vorrec::FitsFineBits(v[3], 64) &&
           vorrec::FitsFineBits(v[4], kEndXBits) && vorrec::FitsFineBits(v[5], 64);
}

TVorObject* TDpArc::Polygon() const
{
    const std::vector<double> xy = Outline();
    return TDpPoly::BuildOutline(this, xy.data(), static_cast<unsigned>(xy.size() / 2));
}

TShapes TDpArc::GrowShrink(double d, bool round) const
{
    const TArcGeometry g = Geometry(this);
    const bool constant = IsConstantRadius();
    // Round growth, and sectors whose sides have no direction, go through
    // the boolean engine's grow and shrink of the outline.
    if ((d > 0 && round) || g.zeroStart || g.zeroEnd)
        return TDpPoly::GrowShrinkPolygon(Polygon(), d, round);
    // A shrink as large as either radius leaves no arc to build.
    const double rs = g.r0 + d, re = (constant ? g.r0 : g.r1) + d;
    if (rs <= 0 || re <= 0)
        return TShapes::Nothing();
    double v[6];
    GetData(v);
    const double sx = v[2] - g.cx, sy = v[3] - g.cy, ex = v[4] - g.cx, ey = v[5] - g.cy;
    // The side directions scaled to length d. Both divisions need radii above zero, which the zero
    // flags tested above ensure.
    const double u0x = sx * d / g.r0, u0y = sy * d / g.r0, u1x = ex * d / g.r1, u1y = ey * d / g.r1;
    // Each straight side shifted along its outward normal.
    double px, py, qx, qy;
    // The outward side depends on the direction. For a counterclockwise quarter from +x to +y with
    // d = 10, the start side moves down by 10 and the end side left by 10, so the new corner lies
    // at (-10, -10) from the centre. A negative d moves both sides inward.
    if (IsClockwise()) {
        px = g.cx - u0y;
        py = g.cy + u0x;
        qx = g.cx + u1y;
        qy = g.cy - u1x;
    } else {
        px = g.cx + u0y;
        py = g.cy - u0x;
        qx = g.cx - u1y;
        qy = g.cy + u1x;
    }
    double ax, ay;
    LineIntersection2(px, py, sx, sy, qx, qy, ex, ey, ax, ay);
    double s1x, s1y, e1x, e1y;
    if (!std::isfinite(ax) || !std::isfinite(ay) ||
        !CircleLineIntersection(ax, ay, sx, sy, g.cx, g.cy, rs, s1x, s1y) ||
        !CircleLineIntersection(ax, ay, ex, ey, g.cx, g.cy, re, e1x, e1y))
        return TShapes::Nothing();
    const unsigned n = static_cast<unsigned>(GetNumNodes());
    std::vector<double> xy(2 * (size_t{n} + 2));
    xy[0] = ax;
    xy[1] = ay;
    // The shifted sides meet the new circles at other angles than the stored points, so the sweep
    // is taken afresh from the intersections. The angles are still about the old centre, since the
    // arc stays concentric and only the corner moves.
    const double t0 = std::atan2(s1y - g.cy, s1x - g.cx);
    const double t1 = Unwrap(t0, std::atan2(e1y - g.cy, e1x - g.cx), IsClockwise());
    const double rho0 = std::hypot(s1x - g.cx, s1y - g.cy);
    const double rho1 = constant ? rho0 : std::hypot(e1x - g.cx, e1y - g.cy);
    ArcPoints(xy.data() + 2, g.cx, g.cy, t0, rho0, t1, rho1, n);
    Snap(xy.data(), n + 2);
    return TShapes::Built(TDpPoly::Build(this, xy.data(), n + 2));
}

void TDpArc::CrossSection(double length, CrossSectionData* data) const
{
    const std::vector<double> xy = Outline();
    const auto n = static_cast<unsigned>(xy.size() / 2);
    double b[4];
    ::GetMinMax(xy.data(), static_cast<int>(n), b[0], b[1], b[2], b[3]);
    // The cut runs along y = 0 in the record's coordinates, so an outline wholly above or below it
    // covers nothing.
    if (b[1] > 0 || b[3] < 0)
        return;
    TDpPoly::CrossSectionOfPoints(xy.data(), n, length, data);
}

void TDpArc::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    if (!engine)
        return;
    // The nodes are a local copy, so mapping them leaves the record untouched. They are not
    // snapped again after the map.
    std::vector<double> xy = Outline();
    const auto n = static_cast<unsigned>(xy.size() / 2);
    if (m)
        m->Transform(xy.data(), static_cast<int>(n));
    engine->AddPolygon(xy.data(), n, operand);
}

// ---------------------------------------------------------------- writers

double TDpArc::Unit(double u) const
{
    if (u <= 0.001)
        return 0.001;
    // The outline, then the stored points the extension comment carries.
    std::vector<double> xy = Outline();
    double v[6];
    GetData(v);
    // The centre is already the first outline point; the four added numbers are the unsnapped
    // start and end.
    xy.insert(xy.end(), v + 2, v + 6);
    return TDpPoly::UnitOfPoints(u, xy.data(), static_cast<unsigned>(xy.size() / 2));
}

// ---------------------------------------------------------------- texts

void TDpArc::C_script(std::string* s) const
{
    Lua_script(s);
    *s += ";";
}

void TDpArc::Lua_script(std::string* s) const
{
    using objtext::Microns;
    double v[6];
    GetData(v);
    *s = "arc(";
    // The argument order is that of GetData, then node count, clockwise and constant radius.
    // C_script only adds a semicolon, so a change here alters both texts.
    for (double c : v)
        *s += Microns(c) + ",";
    *s += objtext::Number(GetNumNodes()) + "," + (IsClockwise() ? "1" : "0") + "," +
          (IsConstantRadius() ? "1" : "0") + ")";
}

void TDpArc::PrintInfo(std::string* s) const
{
    using objtext::Microns;
    const TArcGeometry g = Geometry(this);
    double v[6];
    GetData(v);
    // The text shows each angle as atan2 gives it, within -180 to 180, not the unwrapped end angle
    // of Geometry.
    const double a0 = std::atan2(v[3] - v[1], v[2] - v[0]), a1 = std::atan2(v[5] - v[1], v[4] - v[0]);
    *s = "Arc, Center: (" + Microns(g.cx) + ", " + Microns(g.cy) + "), Start: " +
         (g.zeroStart ? std::string("-") : Degrees(a0)) + " degrees, radius: " + Microns(g.r0) +
         ", End: " + (g.zeroEnd ? std::string("-") : Degrees(a1)) + " degrees";
    if (!IsConstantRadius())
        *s += ", radius: " + Microns(g.r1);
    *s += IsClockwise() ? ", clockwise" : ", counterclockwise";
}

void TDpArc::ObjectInfo(std::string* s) const
{
    using objtext::Microns;
    const TArcGeometry g = Geometry(this);
    double v[6];
    GetData(v);
    *s = "(" + Microns(g.cx) + ", " + Microns(g.cy) + "), ";
    if (g.zeroStart || g.zeroEnd) {
        *s += "-";
    } else {
        double sweep = (std::atan2(v[5] - v[1], v[4] - v[0]) - std::atan2(v[3] - v[1], v[2] - v[0])) * 180.0 / kPi;
        // The plain difference lies within one turn either way, so one correction is enough. From
        // 170 to -170 it is -340, which becomes 20 counterclockwise and stays -340 clockwise.
        if (IsClockwise() && sweep > 0)
            sweep -= 360;
        else if (!IsClockwise() && sweep < 0)
            sweep += 360;
        *s += Microns(sweep * 1000.0) + "\u00b0";
    }
    *s += ", R " + Microns(g.r0);
    if (!IsConstantRadius())
        *s += "\u2192" + Microns(g.r1);
}
