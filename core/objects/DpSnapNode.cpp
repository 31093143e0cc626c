/*
 * Stores a point with a direction in a short record, a long one with tag and name, or a long one
 * with a magnification word, and derives moved, scaled and turned copies from it. The assign
 * functions write the header with the length first, and readers such as Name use that length to
 * tell which fields exist. Each transformation works out a new position and angle and hands them
 * to Copy, which carries the remaining fields over unchanged.
 */
#include "core/objects/DpSnapNode.h"

#include "core/geometry/VorTempMem.h"
#include "core/objects/KindShared.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using vorkinds::PowerOfTenDividing;
using vorkinds::Utf8;

// An angle kept as a double: noted when it is no number.
double NumberAngle(double a)
{
    // An infinite angle is noted as well. The value is still returned unchanged.
    if (!std::isfinite(a))
        vorrec::NoteFit(TFieldFit::BeyondRange);
    return a;
}

} // namespace

void TDpSnapNode::Assign(double x, double y, double angle, int layer)
{
    SetHeader(okSnapNode, kShortLength, layer);
    SetDbl(8, vorrec::Coordinate(x));
    SetDbl(16, vorrec::Coordinate(y));
    SetDbl(24, NumberAngle(angle));
}

void TDpSnapNode::Assign(double x, double y, double angle, int64_t tag, const char16_t* name, int layer)
{
    // The caller must provide room for the long form. The name's 64 units fill bytes 40 to 167,
    // which completes the 21 words.
    SetHeader(okSnapNode, kLongLength, layer);
    SetDbl(8, vorrec::Coordinate(x));
    SetDbl(16, vorrec::Coordinate(y));
    SetDbl(24, NumberAngle(angle));
    SetI64(32, tag);
    vorrec::PutText16(this, 40, name, kNameUnits);
}

void TDpSnapNode::AssignLabel(double x, double y, double angle, const char16_t* name, double magnification,
                              int layer)
{
    Assign(x, y, angle, kLabelTag, name, layer);
    // A mirrored text of magnification 1 is stored as -1.
    if (magnification == 1.0 && !std::signbit(magnification))
        return;
    // Magnifications such as 2 or -1 get here. The header is written again with one word more, and
    // the value goes to byte 168, directly behind the name. Without that word Magnification()
    // answers 1.
    SetHeader(okSnapNode, kMagnifiedLength, layer);
    SetDbl(168, magnification);
}

std::u16string TDpSnapNode::Name() const
{
    std::u16string s;
    if (!IsLong())
        return s;
    // The limit of 63 units ends the loop even if no zero is found.
    for (unsigned i = 0; i < kMaxName; ++i) {
        const char16_t c = Get<char16_t>(40 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

void TDpSnapNode::GetData(double* v) const
{
    v[0] = X();
    v[1] = Y();
    v[2] = Angle();
}

void TDpSnapNode::GetMinMax(double* box) const
{
    box[0] = box[2] = X();
    box[1] = box[3] = Y();
}

void TDpSnapNode::GetSelectNode(double* xy) const
{
    xy[0] = std::trunc(X());
    xy[1] = std::trunc(Y());
}

bool TDpSnapNode::OutlineAt(double x, double y, double tol) const
{
    // The comparison is strict, so a tolerance of 0 matches nothing, not even the exact position.
    return std::fabs(x - X()) < tol && std::fabs(y - Y()) < tol;
}

bool TDpSnapNode::InRange(double x1, double y1, double x2, double y2, bool) const
{
    // Borders count as inside. A point cannot lie partly in a range, so the last parameter has no
    // effect.
    return X() >= x1 && X() <= x2 && Y() >= y1 && Y() <= y2;
}

// ---------------------------------------------------------------- copies

TVorObject* TDpSnapNode::Copy(double x, double y, double angle) const
{
    // Copying Length() words brings along the tag, name and magnification where the source has
    // them.
    TVorObject* r = TempMem.Pt_obj(Length(), this);
    if (!r)
        return nullptr;
    r->SetDbl(8, vorrec::Coordinate(x));
    r->SetDbl(16, vorrec::Coordinate(y));
    r->SetDbl(24, NumberAngle(angle));
    return r;
}

TVorObject* TDpSnapNode::Move(double dx, double dy) const
{
    return Copy(X() + dx, Y() + dy, Angle());
}

TVorObject* TDpSnapNode::Size(double x0, double y0, double fx, double fy) const
{
    // A negative fy mirrors the direction about the x axis, a negative fx about the y axis: 30
    // degrees becomes -30 or 150. With both negative it becomes 180 - (-30) = 210, a half turn.
    // The size of the factors does not change the angle.
    double a = Angle();
    if (fy < 0)
        a = -a;
    if (fx < 0)
        a = 180.0 - a;
    return Copy((X() - x0) * fx + x0, (Y() - y0) * fy + y0, a);
}

TVorObject* TDpSnapNode::Rotate(double x0, double y0, double angle) const
{
    double x = X(), y = Y();
    RotatePoint(x, y, x0, y0, angle);
    return Copy(x, y, Angle() + angle);
}

TVorObject* TDpSnapNode::Transform(const TVorMatrix* m) const
{
    double sx, sy, angle, tx, ty;
    m->Decompose(sx, sy, angle, tx, ty);
    // The decomposition scales first, then turns: a reflection mirrors the
    // direction as `Size` does, so that the node points where it is drawn.
    double a = Angle();
    if (sy < 0)
        a = -a;
    if (sx < 0)
        a = 180.0 - a;
    double xy[2] = {X(), Y()};
    // The position goes through the whole matrix; the decomposition serves the direction alone.
    // Its angle is in radians and is converted before it is added: with sy negative and a turn of
    // pi/2, 30 degrees becomes -30 + 90 = 60.
    m->Transform(xy, 1);
    return Copy(xy[0], xy[1], a + angle * 180.0 / std::numbers::pi);
}

// ---------------------------------------------------------------- writers

double TDpSnapNode::Unit(double u) const
{
    // This early return also keeps `unit` at 1 or more, so the remainders below never divide by
    // zero.
    if (u <= 0.001)
        return 0.001;
    const int64_t x = std::llround(X() * 1000.0), y = std::llround(Y() * 1000.0);
    const int64_t unit = std::llround(u * 1000.0);
    if (x % unit == 0 && y % unit == 0)
        return u;
    // An odd count of thousandths is not divisible by 10, so only the finest unit fits: 0.125
    // gives 125 and thus 0.001.
    if (x % 2 != 0 || y % 2 != 0)
        return 0.001;
    return static_cast<double>(std::min(PowerOfTenDividing(x, unit), PowerOfTenDividing(y, unit))) / 1000.0;
}

// ---------------------------------------------------------------- texts

void TDpSnapNode::C_script(std::string* s) const
{
    // Lua_script replaces the string, so the semicolon has to be added afterwards.
    Lua_script(s);
    *s += ";";
}

void TDpSnapNode::Lua_script(std::string* s) const
{
    *s = "snapnode(" + objtext::Microns(X()) + "," + objtext::Microns(Y()) + "," + objtext::Double(Angle()) + ")";
}

void TDpSnapNode::PrintInfo(std::string* s) const
{
    *s = "SnapNode, (" + objtext::Microns(X()) + "," + objtext::Microns(Y()) + "), " + objtext::Double(Angle()) +
         " degrees";
    if (IsLong())
        *s += ", \"" + Utf8(Name()) + "\"";
}

// Appends to the string, whereas PrintInfo replaces it. The two escaped bytes are the degree sign
// in UTF-8.
void TDpSnapNode::ObjectInfo(std::string* s) const
{
    *s += "(" + objtext::Microns(X()) + "," + objtext::Microns(Y()) + "), " + objtext::Double(Angle()) + "\xC2\xB0";
    if (IsLong())
        *s += ", \"" + Utf8(Name()) + "\"";
}
