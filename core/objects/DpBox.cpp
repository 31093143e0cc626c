/*
 * Implements a rectangle stored as centre, length, width and angle, packed as integers in a
 * compact or a fine layout. Assign picks the layout and records it in the ofFine flag, which the
 * other readers and writers follow. Outline tests, edit handles, polygons and cross sections start
 * from the four corners that CalculateNodes derives. Moves, edits and transforms leave the record
 * as it is and build a new one in TempMem through BuildBox, or a polygon when the result can no
 * longer be described by two sides and an angle.
 */
#include "core/objects/DpBox.h"

#include "components/KtDialogEntries.h"
#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/KindShared.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

using vorkinds::kDeg;

// Null when TempMem gives no record, and callers pass that null on.
TVorObject* BuildBox(const TVorObject* source, double cx, double cy, double length, double width, double angle,
                     int layer)
{
    // Six words hold the larger, fine form (8 header bytes, four 8-byte values, an 8-byte angle);
    // Assign may then use only four.
    auto* r = static_cast<TDpBox*>(TempMem.Pt_obj(6, source));
    if (!r)
        return nullptr;
    r->Assign(cx, cy, length, width, angle, layer);
    // Must follow Assign, because Length() depends on the form it chose.
    r->Words()[r->Length()] = 0;
    return r;
}

// Direction of a vector in degrees, from -180 to 180.
double AngleOf(double x, double y)
{
    return std::atan2(y, x) / kDeg;
}

} // namespace

void TDpBox::Assign(double cx, double cy, double length, double width, double angle, int layer)
{
    const double v[4] = {cx, cy, length, width};
    // The form hangs on the four lengths alone. The angle takes a 64-bit slot in both forms, at
    // byte 24 after four 4-byte values or at byte 40 after four 8-byte ones.
    const bool compact = vorrec::AllFitCompact(v, 4);
    SetHeader(okBox, compact ? 4 : 6, layer);
    SetFlag(ofFine, !compact);
    if (compact)
        vorrec::PutCompact(this, 8, v, 4);
    else
        vorrec::PutFine(this, 8, v, 4);
    SetI64(compact ? 24 : 40, vorrec::ToThousandths(angle));
}

void TDpBox::GetData(double* v) const
{
    const bool fine = HasFlag(ofFine);
    if (fine)
        vorrec::GetFine(this, 8, v, 4);
    else
        vorrec::GetCompact(this, 8, v, 4);
    v[4] = vorrec::FromThousandths(I64(fine ? 40 : 24));
}

void TDpBox::SetData(const double* v)
{
    // The form is kept, not chosen anew, so the record's length stays the same; values that may
    // need the other form have to go through Assign.
    const bool fine = HasFlag(ofFine);
    if (fine)
        vorrec::PutFine(this, 8, v, 4);
    else
        vorrec::PutCompact(this, 8, v, 4);
    SetI64(fine ? 40 : 24, vorrec::ToThousandths(v[4]));
}

void TDpBox::CalculateNodes(double* xy) const
{
    double v[5];
    GetData(v);
    const double c = std::cos(v[4] * kDeg), s = std::sin(v[4] * kDeg);
    const double hl = v[2] / 2, hw = v[3] / 2;
    // Multiples of the half length along u and of the half width along v.
    const double k[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    // For a 4 by 2 box about the origin at angle 0 this gives (-2,1), (-2,-1), (2,-1), (2,1).
    // CalcEditNodes and CalcEditedObject rely on this order to tell the sides apart.
    for (int i = 0; i < 4; ++i) {
        const double a = k[i][0] * hl, b = k[i][1] * hw;
        xy[2 * i] = v[0] + a * c - b * s;
        xy[2 * i + 1] = v[1] + a * s + b * c;
    }
}

void TDpBox::GetMinMax(double* box) const
{
    double v[5];
    GetData(v);
    const double c = std::cos(v[4] * kDeg), s = std::sin(v[4] * kDeg);
    // Half the extent on each axis is the sum of both half sides projected onto it, so no corners
    // are needed. A 4 by 2 box at 90 degrees gives hx = 1 and hy = 2. The absolute values also
    // cover negative sides.
    const double hx = std::fabs(c * v[2] / 2) + std::fabs(s * v[3] / 2);
    const double hy = std::fabs(s * v[2] / 2) + std::fabs(c * v[3] / 2);
    box[0] = v[0] - hx;
    box[1] = v[1] - hy;
    box[2] = v[0] + hx;
    box[3] = v[1] + hy;
}

void TDpBox::GetSelectNode(double* xy) const
{
    double v[5];
    GetData(v);
    xy[0] = v[0];
    xy[1] = v[1];
}

void TDpBox::CalcEditNodes(double* xy) const
{
    double v[5];
    GetData(v);
    double c[8];
    CalculateNodes(c);
    xy[0] = v[0];
    xy[1] = v[1];
    std::copy(c, c + 8, xy + 2);
    // Handle 0 is the centre and 1 to 4 are the corners. The midpoints follow: 5 at the -u end, 6
    // on the -v side, 7 at the +u end, 8 on the +v side.
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        xy[10 + 2 * i] = (c[2 * i] + c[2 * j]) / 2;
        xy[11 + 2 * i] = (c[2 * i + 1] + c[2 * j + 1]) / 2;
    }
}

TVorObject* TDpBox::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    double v[5];
    GetData(v);
    double handles[18];
    CalcEditNodes(handles);
    // Just the first selected handle counts. The centre, no handle or a number above 8 moves the
    // whole box.
    const unsigned h = count ? nodes[0] : 0u;
    if (h == 0 || h > 8)
        return BuildBox(this, v[0] + dx, v[1] + dy, v[2], v[3], v[4], GetLayer());
    // Moving the centre by half the drag keeps the opposite handle in place. With a 4 by 2 box at
    // the origin and corner 4 dragged from (2,1) by (2,0), the centre becomes (1,0), w is (3,1),
    // and the new 6 by 2 box still starts at x = -2.
    const double cx = v[0] + dx / 2, cy = v[1] + dy / 2;
    const double wx = handles[2 * h] + dx - cx, wy = handles[2 * h + 1] + dy - cy;
    double length = v[2], width = v[3], angle = v[4];
    if (h <= 4) {
        // A corner drag keeps the angle: w is split along the box's own axes, and each part is
        // half a side. The absolute values make it irrelevant which corner was taken, or that
        // alpha is 0 for a w pointing left.
        const double r = std::hypot(wx, wy);
        const double alpha = wy == 0 ? 0.0 : std::atan2(wy, wx);
        const double theta = alpha - v[4] * kDeg;
        length = std::fabs(2 * r * std::cos(theta));
        width = std::fabs(2 * r * std::sin(theta));
    } else if (h == 5 || h == 7) {
        // Dragging an end midpoint sets the length and turns the box to follow the handle, while
        // the width stays. Handle 5 lies opposite to the angle's direction, hence the 180 degrees
        // taken off.
        length = 2 * std::hypot(wx, wy);
        angle = wy == 0 ? 0.0 : (h == 7 ? AngleOf(wx, wy) : AngleOf(wx, wy) - 180);
    } else {
        // The same for the width: handle 6 lies 90 degrees behind the angle's direction and handle
        // 8 lies 90 degrees ahead, which the offsets undo.
        width = 2 * std::hypot(wx, wy);
        angle = wy == 0 ? 90.0 : (h == 6 ? AngleOf(wx, wy) + 90 : AngleOf(wx, wy) - 90);
    }
    // One turn is enough for the midpoint handles, whose angles lie between -360 and 270.
    if (angle > 180)
        angle -= 360;
    else if (angle < -180)
        angle += 360;
    return BuildBox(this, cx, cy, length, width, angle, GetLayer());
}

bool TDpBox::InteriorAt(double x, double y) const
{
    double c[8];
    CalculateNodes(c);
    return PointInPolygon(x, y, c, 4);
}

bool TDpBox::OutlineAt(double x, double y, double tol) const
{
    double c[8];
    CalculateNodes(c);
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double d = DistanceToLineSegment(c[2 * i], c[2 * i + 1], c[2 * j], c[2 * j + 1], x, y);
        // A negative distance is never a hit, however large the tolerance.
        if (d >= 0 && d <= tol)
            return true;
    }
    return false;
}

bool TDpBox::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    double b[4];
    GetMinMax(b);
    if (whole)
        return x1 <= b[0] && y1 <= b[1] && b[2] <= x2 && b[3] <= y2;
    // Only a shortcut: no corner can lie in the window when the bounds miss it.
    if (b[2] < x1 || b[0] > x2 || b[3] < y1 || b[1] > y2)
        return false;
    double c[8];
    CalculateNodes(c);
    for (int i = 0; i < 4; ++i)
        if (x1 <= c[2 * i] && c[2 * i] <= x2 && y1 <= c[2 * i + 1] && c[2 * i + 1] <= y2)
            return true;
    return false;
}

TVorObject* TDpBox::Move(double dx, double dy) const
{
    double v[5];
    GetData(v);
    return BuildBox(this, v[0] + dx, v[1] + dy, v[2], v[3], v[4], GetLayer());
}

TVorObject* TDpBox::Size(double x0, double y0, double fx, double fy) const
{
    // Unequal factors would skew a turned box, so its outline is scaled as a polygon instead.
    // Factors that differ only in sign still give a box.
    if (std::fabs(fx) != std::fabs(fy)) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Size(x0, y0, fx, fy) : nullptr;
    }
    double v[5];
    GetData(v);
    double angle = v[4];
    // Equal magnitudes but different values mean that exactly one axis is mirrored. Either axis
    // gives the negated angle, since a half turn maps the box onto itself. Two negative factors
    // are a half turn and leave the angle alone.
    if (fx != fy) {
        // A mirror: the angle turns round, kept within (-90, 90].
        angle = -v[4];
        if (v[4] < -90)
            while (angle > 90)
                angle -= 180;
        // An angle of 120 becomes -120 and then 60; 90 becomes -90 and then 90 again.
        while (angle <= -90)
            angle += 180;
    }
    return BuildBox(this, (v[0] - x0) * fx + x0, (v[1] - y0) * fy + y0, std::fabs(v[2] * fx),
                    std::fabs(v[3] * fy), angle, GetLayer());
}

TVorObject* TDpBox::Rotate(double x0, double y0, double angle) const
{
    double v[5];
    GetData(v);
    // RotatePoint changes the centre in place. The angle is in degrees and the sum is not wrapped,
    // so 170 turned by 30 is passed on as 200.
    RotatePoint(v[0], v[1], x0, y0, angle);
    return BuildBox(this, v[0], v[1], v[2], v[3], v[4] + angle, GetLayer());
}

TVorObject* TDpBox::Transform(const TVorMatrix* m) const
{
    double sx, sy, angle, tx, ty;
    m->Decompose(sx, sy, angle, tx, ty);
    // Only a rotation with a move keeps the box: the scale factors must be 1
    // (within rounding of the angle's sine and cosine) and the axes must
    // stay perpendicular, which the decomposition alone does not tell.
    const double shear = m->m11 * m->m21 + m->m12 * m->m22;
    // Rows (1, 0) and (0.6, 0.8) both have length 1, but their product is 0.6, so the box becomes
    // a polygon of its mapped corners.
    if (std::fabs(sx - 1) > 1e-10 || std::fabs(sy - 1) > 1e-10 || std::fabs(shear) > 1e-10) {
        double c[8];
        CalculateNodes(c);
        m->Transform(c, 4);
        return TDpPoly::Build(this, c, 4);
    }
    double v[5];
    GetData(v);
    double centre[2] = {v[0], v[1]};
    m->Transform(centre, 1);
    // Decompose gives the angle in radians, the record wants degrees.
    return BuildBox(this, centre[0], centre[1], v[2], v[3], v[4] + angle / kDeg, GetLayer());
}

TVorObject* TDpBox::Polygon() const
{
    double c[8];
    CalculateNodes(c);
    return TDpPoly::BuildOutline(this, c, 4);
}

TShapes TDpBox::GrowShrink(double d, bool flag) const
{
    // Growing with the flag set goes through the polygon code and may return something other than
    // a box. Shrinking ignores the flag.
    if (d > 0 && flag)
        return TDpPoly::GrowShrinkPolygon(Polygon(), d, true);
    double v[5];
    GetData(v);
    // The sides are sizes whatever sign they were stored with.
    const double length = std::fabs(v[2]) + 2 * d, width = std::fabs(v[3]) + 2 * d;
    if (length <= 0 || width <= 0)
        return TShapes::Nothing();
    return TShapes::Built(BuildBox(this, v[0], v[1], length, width, v[4], GetLayer()));
}

void TDpBox::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    if (!engine)
        return;
    double xy[8];
    CalculateNodes(xy);
    if (m)
        m->Transform(xy, 4);
    engine->AddPolygon(xy, 4, operand);
}

void TDpBox::CrossSection(double length, CrossSectionData* data) const
{
    double c[8];
    CalculateNodes(c);
    double pos[4];
    int n = 0;
    // Collects where the outline meets the line y = 0. A side that merely ends on the line is
    // skipped, because the next side counts that corner as its start; this keeps a corner from
    // being counted twice. A side from (1,-1) to (3,3) crosses at 1 + 2 * 1 / 4 = 1.5.
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double px = c[2 * i], py = c[2 * i + 1], qx = c[2 * j], qy = c[2 * j + 1];
        if (py * qy > 0)
            continue;
        if (py == 0)
            pos[n++] = px;
        else if (qy != 0)
            pos[n++] = px + (qx - px) * (0 - py) / (qy - py);
    }
    // One crossing is a corner touching the line and none is a miss; neither gives a region.
    if (n != 2)
        return;
    const double g = std::min(pos[0], pos[1]), h = std::max(pos[0], pos[1]);
    if (h < 0 || g > length)
        return;
    // The region is cut to the section's range from 0 to length.
    data->AddRegion(std::max(g, 0.0), std::min(h, length));
}

double TDpBox::Unit(double u) const
{
    int64_t values[4];
    // Passes the stored integers without converting them, and leaves the angle out because it is
    // no length.
    const bool fine = HasFlag(ofFine);
    for (int i = 0; i < 4; ++i)
        values[i] = fine ? I64(8 + 8 * size_t(i)) : I32(8 + 4 * size_t(i));
    return UnitOfValues(u, values, 4, fine, 1);
}

void TDpBox::C_script(std::string* s) const
{
    // Lua_script assigns to s, so it must run before the semicolon is added, and earlier contents
    // of s are lost.
    Lua_script(s);
    *s += ";";
}

void TDpBox::Lua_script(std::string* s) const
{
    using objtext::Microns;
    double v[5];
    GetData(v);
    *s = "box(" + Microns(v[0]) + "," + Microns(v[1]) + "," + Microns(v[2]) + "," + Microns(v[3]) + "," +
         Microns(v[4] * 1000) + ")";
}

void TDpBox::PrintInfo(std::string* s) const
{
    using objtext::Microns;
    double v[5];
    GetData(v);
    *s = "Rectangle, Length: " + Microns(v[2]) + ", Width: " + Microns(v[3]) + ", Center: (" + Microns(v[0]) + "," +
         Microns(v[1]) + "), Angle: " + objtext::Double(v[4]);
}

void TDpBox::ObjectInfo(std::string* s) const
{
    using objtext::Microns;
    double v[5];
    GetData(v);
    *s += "(" + Microns(v[0]) + ", " + Microns(v[1]) + "), L " + Microns(v[2]) + ", W " + Microns(v[3]);
    // ObjectInfo appends to s, unlike PrintInfo, and mentions the angle only when it is not zero.
    if (v[4] != 0)
        *s += ", " + objtext::Double(v[4]) + "\u00b0";
}

TVorObject* TDpBox::FromRectangleSettings(const TVorObject* source, const RectangleSettings& s)
{
    // In the centre form the dialog hands back the width in Y2 and the
    // height in X2.
    if (s.Mode == 1)
        return BuildBox(source, s.X1, s.Y1, s.Y2, s.X2, s.Angle, s.LayerId);
    // Other modes give two corners, so the result is a TDpRect and the dialog's angle is not used.
    auto* r = static_cast<TDpRect*>(TempMem.Pt_obj(6, source));
    if (!r)
        return nullptr;
    r->Assign(s.X1, s.Y1, s.X2, s.Y2, s.LayerId);
    r->Words()[r->Length()] = 0;
    return r;
}
