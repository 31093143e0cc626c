/*
 * Stores a regular polygon as a centre, the offset of its first vertex and a node count, and
 * computes the other vertices whenever they are needed. Hit tests, bounds, units and cross
 * sections read them through Vertices, so they work on the same snapped points. Move, Rotate and
 * the other edits leave the record alone: they read it with GetData and pass a changed centre and
 * vertex to BuildRPoly, which writes a new record into TempMem. Where scaling or a matrix would
 * make the shape irregular, the vertices go to TDpPoly instead.
 */
#include "core/objects/DpRPoly.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpPoly.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"
#include "core/objects/RecordBuilders.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TVorObject* BuildRPoly(const TVorObject* source, double cx, double cy, double vx, double vy, int n, int layer)
{
    auto* r = static_cast<TDpRPoly*>(TempMem.Pt_obj(5, source));
    if (!r)
        return nullptr;
    r->Assign(cx, cy, vx, vy, n, layer);
    // Needs the length that Assign has just set: the zero goes into the word right behind the
    // record.
    r->Words()[r->Length()] = 0;
    return r;
}

bool TDpRPoly::Assign(double cx, double cy, double vx, double vy, int n, int layer)
{
    if (n < 0)
        return false;
    // A count of 0 becomes 1. Without the upper limit the 16-bit cast below would wrap and turn
    // 70000 into 4464.
    n = std::clamp(n, kMinNodes, kMaxNodes);
    SetHeader(okRPoly, 5, layer);
    SetI64(8, vorrec::ToThousandths(cx));
    SetI64(16, vorrec::ToThousandths(cy));
    // The vertex lies in the range, its offset in the narrower field.
    vorrec::Coordinate(vx);
    vorrec::Coordinate(vy);
    const uint64_t ox = static_cast<uint64_t>(vorrec::ToFineBits(vx - cx, kOffsetXBits));
    // The count takes the low 16 bits and the x offset the 48 above. An offset of 1.5 is 1500
    // thousandths, which with 6 nodes gives 1500 * 65536 + 6 = 98304006.
    SetI64(24, static_cast<int64_t>((ox << 16) | static_cast<uint16_t>(n)));
    SetI64(32, vorrec::ToThousandths(vy - cy));
    return true;
}

void TDpRPoly::GetData(double* v) const
{
    v[0] = vorrec::FromThousandths(I64(8));
    v[1] = vorrec::FromThousandths(I64(16));
    // The right shift drops the count and keeps the sign of the offset, which is relative to the
    // centre and so is added to it.
    v[2] = v[0] + vorrec::FromThousandths(I64(24) >> 16);
    v[3] = v[1] + vorrec::FromThousandths(I64(32));
}

void TDpRPoly::CalculateNodes(double* xy) const
{
    const double cx = vorrec::FromThousandths(I64(8)), cy = vorrec::FromThousandths(I64(16));
    const double ox = vorrec::FromThousandths(I64(24) >> 16), oy = vorrec::FromThousandths(I64(32));
    const int n = GetNumNodes();
    const double r = std::hypot(ox, oy), phi = std::atan2(oy, ox);
    for (int i = 0; i < n; ++i) {
        // With centre (0, 0), offset (10, 0) and n = 4 the angles are 0, 90, 180 and 270 degrees,
        // giving (10, 0), (0, 10), (-10, 0) and (0, -10) before the snap.
        const double a = phi + i * 2 * std::numbers::pi / n;
        xy[2 * i] = cx + r * std::cos(a);
        xy[2 * i + 1] = cy + r * std::sin(a);
    }
    if (ObjectSettings)
        ObjectSettings->SnapToPolygongrid(xy, n);
}

std::vector<double> TDpRPoly::Vertices() const
{
    std::vector<double> xy(2 * static_cast<size_t>(GetNumNodes()));
    CalculateNodes(xy.data());
    return xy;
}

void TDpRPoly::GetMinMax(double* box) const
{
    const std::vector<double> xy = Vertices();
    ::GetMinMax(xy.data(), GetNumNodes(), box[0], box[1], box[2], box[3]);
}

void TDpRPoly::GetSelectNode(double* xy) const
{
    xy[0] = vorrec::FromThousandths(I64(8));
    xy[1] = vorrec::FromThousandths(I64(16));
}

void TDpRPoly::CalcEditNodes(double* xy) const
{
    GetData(xy);
}

TVorObject* TDpRPoly::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    double v[4];
    GetData(v);
    // Node numbers follow CalcEditNodes: 0 is the centre, 1 the first vertex. Only the first
    // listed node counts. Dragging the vertex changes radius and angle about a fixed centre; any
    // other node, or an empty list, shifts the whole shape.
    if (count && nodes[0] == 1)
        return BuildRPoly(this, v[0], v[1], v[2] + dx, v[3] + dy, GetNumNodes(), GetLayer());
    return BuildRPoly(this, v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, GetNumNodes(), GetLayer());
}

bool TDpRPoly::InteriorAt(double x, double y) const
{
    const std::vector<double> xy = Vertices();
    return PointInPolygon(x, y, xy.data(), static_cast<unsigned>(GetNumNodes()));
}

bool TDpRPoly::OutlineAt(double x, double y, double tol) const
{
    const std::vector<double> xy = Vertices();
    const int n = GetNumNodes();
    for (int i = 0; i < n; ++i) {
        // The modulo adds the closing edge from the last vertex to the first; with a single node
        // the segment shrinks to a point.
        const int j = (i + 1) % n;
        const double d = DistanceToLineSegment(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], x, y);
        if (d >= 0 && d <= tol)
            return true;
    }
    return false;
}

bool TDpRPoly::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    const std::vector<double> xy = Vertices();
    // Only vertices are tested: `whole` needs all of them in the range, otherwise one is enough.
    // Points on the border count as inside.
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        const bool in = x1 <= xy[i] && xy[i] <= x2 && y1 <= xy[i + 1] && xy[i + 1] <= y2;
        if (whole && !in)
            return false;
        if (!whole && in)
            return true;
    }
    return whole && !xy.empty();
}

TVorObject* TDpRPoly::Move(double dx, double dy) const
{
    double v[4];
    GetData(v);
    return BuildRPoly(this, v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, GetNumNodes(), GetLayer());
}

TVorObject* TDpRPoly::Size(double x0, double y0, double fx, double fy) const
{
    // Signs are ignored, so a mirror with factors -1 and 1 keeps the record regular, while 2 and 3
    // need a polygon.
    if (std::fabs(fx) != std::fabs(fy)) {
        const std::vector<double> xy = Vertices();
        const TVorObject* p = TDpPoly::Build(this, xy.data(), static_cast<unsigned>(GetNumNodes()));
        return p ? static_cast<const TDpPoly*>(p)->Size(x0, y0, fx, fy) : nullptr;
    }
    double v[4];
    GetData(v);
    const double cx = (v[0] - x0) * fx + x0, cy = (v[1] - y0) * fy + y0;
    return BuildRPoly(this, cx, cy, cx + (v[2] - v[0]) * fx, cy + (v[3] - v[1]) * fy, GetNumNodes(), GetLayer());
}

TVorObject* TDpRPoly::Rotate(double x0, double y0, double angle) const
{
    double v[4];
    GetData(v);
    // The offset must be taken before RotatePoint overwrites the centre. It is a direction, not a
    // place, so it turns about the origin.
    double ox = v[2] - v[0], oy = v[3] - v[1];
    RotatePoint(v[0], v[1], x0, y0, angle);
    RotatePoint(ox, oy, 0, 0, angle);
    return BuildRPoly(this, v[0], v[1], v[0] + ox, v[1] + oy, GetNumNodes(), GetLayer());
}

TVorObject* TDpRPoly::Transform(const TVorMatrix* m) const
{
    if (!KeepsRegular(*m)) {
        const std::vector<double> xy = Vertices();
        const TVorObject* p = TDpPoly::Build(this, xy.data(), static_cast<unsigned>(GetNumNodes()));
        return p ? static_cast<const TDpPoly*>(p)->Transform(m) : nullptr;
    }
    double v[4];
    GetData(v);
    // Once the matrix is known to keep the shape regular, mapping the centre and the first vertex
    // fixes all the others.
    m->Transform(v, 2);
    return BuildRPoly(this, v[0], v[1], v[2], v[3], GetNumNodes(), GetLayer());
}

bool TDpRPoly::HoldsOffset(double ox, double oy)
{
    return vorrec::FitsFineBits(ox, kOffsetXBits) && vorrec::FitsFineBits(oy, 64);
}

bool TDpRPoly::KeepsRegular(const TVorMatrix& m)
{
    double sx, sy, angle, tx, ty;
    m.Decompose(sx, sy, angle, tx, ty);
    // Equal scale factors keep the shape regular, provided the axes stay
    // perpendicular (a shear, which the decomposition does not show, does not).
    const double shear = m.m11 * m.m21 + m.m12 * m.m22;
    // The determinant is the area scale, so the shear limit grows with large matrices but never
    // drops below 1e-10. An identity with m21 = 0.5 has shear 0.5 and is refused.
    const double scale = std::fabs(m.m11 * m.m22 - m.m12 * m.m21);
    return std::fabs(std::fabs(sx) - std::fabs(sy)) <= 1e-10 * std::max(1.0, std::fabs(sx)) &&
           std::fabs(shear) <= 1e-10 * std::max(1.0, scale);
}

TVorObject* TDpRPoly::Polygon() const
{
    const std::vector<double> xy = Vertices();
    return TDpPoly::BuildOutline(this, xy.data(), static_cast<unsigned>(GetNumNodes()));
}

TShapes TDpRPoly::GrowShrink(double d, bool flag) const
{
    if (d > 0 && flag)
        return TDpPoly::GrowShrinkPolygon(Polygon(), d, true);
    double v[4];
    GetData(v);
    const double ox = v[2] - v[0], oy = v[3] - v[1];
    // The distance d is added to the radius of the vertices, not to the edges: before snapping, an
    // edge moves by d * cos(pi / n), about 0.71 d for a square.
    const double r = std::hypot(ox, oy);
    if (r + d <= 0)
        return TShapes::Nothing();
    // A polygon without size grows along the x axis.
    const double f = r > 0 ? (r + d) / r : 0.0;
    // Offset (3, 4) with d = 5 has r = 5 and f = 2, giving (6, 8). With r = 0, d is positive here
    // because of the test above.
    const double nx = r > 0 ? ox * f : d, ny = oy * f;
    return TShapes::Built(BuildRPoly(this, v[0], v[1], v[0] + nx, v[1] + ny, GetNumNodes(), GetLayer()));
}

void TDpRPoly::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    if (!engine)
        return;
    std::vector<double> xy = Vertices();
    const int n = GetNumNodes();
    if (n <= 0)
        return;
    if (m)
        m->Transform(xy.data(), n);
    engine->AddPolygon(xy.data(), n, operand);
}

void TDpRPoly::CrossSection(double length, CrossSectionData* data) const
{
    const std::vector<double> xy = Vertices();
    double b[4];
    ::GetMinMax(xy.data(), GetNumNodes(), b[0], b[1], b[2], b[3]);
    // Skips a polygon whose box lies wholly above or below the cutting line y = 0; one that just
    // touches it goes on.
    if (xy.empty() || b[1] > 0 || b[3] < 0)
        return;
    TDpPoly::CrossSectionOfPoints(xy.data(), static_cast<unsigned>(GetNumNodes()), length, data);
}

double TDpRPoly::Unit(double u) const
{
    if (u <= 0.001)
        return 0.001;
    const std::vector<double> xy = Vertices();
    return TDpPoly::UnitOfPoints(u, xy.data(), static_cast<unsigned>(GetNumNodes()));
}

void TDpRPoly::C_script(std::string* s) const
{
    // Lua_script replaces the contents of `s`, so the semicolon can only be appended afterwards.
    Lua_script(s);
    *s += ";";
}

void TDpRPoly::Lua_script(std::string* s) const
{
    using objtext::Microns;
    double v[4];
    GetData(v);
    *s = "rpoly(" + Microns(v[0]) + "," + Microns(v[1]) + "," + Microns(v[2]) + "," + Microns(v[3]) + "," +
         objtext::Number(GetNumNodes()) + ")";
}

void TDpRPoly::PrintInfo(std::string* s) const
{
    using objtext::Microns;
    double v[4];
    GetData(v);
    *s = "Regular polygon, (" + Microns(v[0]) + "," + Microns(v[1]) + "), (" + Microns(v[2]) + "," + Microns(v[3]) +
         "), " + std::to_string(GetNumNodes()) + " nodes";
}

void TDpRPoly::ObjectInfo(std::string* s) const
{
    using objtext::Microns;
    double v[4];
    GetData(v);
    *s = "(" + Microns(v[0]) + ", " + Microns(v[1]) + "), (" + Microns(v[2]) + ", " + Microns(v[3]) + "), " +
         std::to_string(GetNumNodes()) + " nodes";
}
