/*
 * Answers box, hit-test, copy, unit and text requests for a group record whose members are the
 * records stored right behind it. The walks start at the group and step forward, bounded by the
 * counts at offsets 24 and 28, so those counts must match what follows the record. Box and hit
 * queries step through the records of nested groups as well and use the count at any depth, while
 * the boolean engine path steps over top-level objects and uses the grouped count. In the queries,
 * a group that is itself a member leaves its records to the enclosing owner.
 */
#include "core/objects/DpGroup.h"

#include "core/geometry/VorTempMem.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtStackRoom.h"


#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- members

namespace vormembers {

void WidenByMembers(const TVorObject* owner, unsigned count, double* box, bool smart)
{
    const TVorObject* p = owner->NextObject();
    for (unsigned i = 0; i < count && p; ++i, p = p->NextObject()) {
        // A skipped record still uses up one of `count`, which counts records and not contributing
        // ones.
        if (smart && p->HasFlag(ofNoBounds))
            continue;
        // Starts from the running box, so a bounds call that writes nothing leaves the result as
        // it was.
        double b[4] = {box[0], box[1], box[2], box[3]};
        if (smart)
            p->GetObjectBoundsSmart(b[0], b[1], b[2], b[3]);
        else
            p->GetMinMax(b);
        box[0] = std::min(box[0], b[0]);
        box[1] = std::min(box[1], b[1]);
        box[2] = std::max(box[2], b[2]);
        box[3] = std::max(box[3], b[3]);
    }
}

bool AnyMember(const TVorObject* owner, unsigned count, const std::function<bool(const TVorObject*)>& f)
{
    // A group's count covers records at any depth, so the outermost owner already visits a nested
    // group's members; if the nested group answered too, they would be tested twice.
    if (owner->HasFlag(ofMember) || !ObjectSettings)
        return false;
    if (!ObjectSettings->HasActiveLayout())
        return false;
    const TVorObject* p = owner->NextObject();
    for (unsigned i = 0; i < count && p; ++i, p = p->NextObject())
        if ((!p->NeedsLayer() || ObjectSettings->ActiveLayoutLayerValid(p->GetLayer())) && f(p))
            return true;
    return false;
}

bool NearFrame(const double* box, double x, double y, double tol)
{
    const auto within = [tol](double v, double c) { return v >= c - tol && v <= c + tol; };
    // The coordinate along an edge must lie strictly between its ends. With box 0,0,10,10 and tol
    // 1, (5, 10.5) hits the edge at y = 10, while (10.5, 10.5) and the exact corner (10, 10) miss.
    if (box[0] < x && x < box[2] && (within(box[1], y) || within(box[3], y)))
        return true;
    return box[1] < y && y < box[3] && (within(box[0], x) || within(box[2], x));
}

bool CornerInRange(const double* box, double x1, double y1, double x2, double y2)
{
    const auto in = [&](double x, double y) { return x >= x1 && x <= x2 && y >= y1 && y <= y2; };
    // Looks at corners only: a rectangle that crosses an edge between two corners, or lies wholly
    // inside the box, gives false.
    return in(box[0], box[1]) || in(box[2], box[1]) || in(box[2], box[3]) || in(box[0], box[3]);
}

void SendMembers(const TVorObject* owner, unsigned count, const TVorMatrix* m, TBoolEngine* engine, int operand,
                 bool shared)
{
    const TVorObject* p = owner->NextObject();
    for (unsigned i = 0; i < count && p; ++i) {
        // Once per level of groups in groups.
        ktstack::WithRoom([&] {
            if (shared)
                p->SendToBooleanEngine(m, operand);
            else
                p->SendToBooleanEngine(m, engine, operand);
        });
        // `count` is of top-level objects here, so the step has to pass over a nested group's
        // records; that group sends them itself through this function.
        p = p->NextFullObject();
    }
}

} // namespace vormembers

namespace {

std::string Count(unsigned n)
{
    return std::to_string(static_cast<int>(n));
}

} // namespace

// ---------------------------------------------------------------- record

void TDpGroup::Assign(const double* origin, unsigned members, unsigned objects)
{
    // Four words of eight bytes: the header, origin x, origin y, and the two 32-bit counts sharing
    // the last.
    SetHeader(okGroup, 4, 0);
    SetI64(8, vorrec::ToThousandths(origin ? origin[0] : 0.0));
    SetI64(16, vorrec::ToThousandths(origin ? origin[1] : 0.0));
    SetU32(24, members);
    SetU32(28, objects);
}

void TDpGroup::LoseMembers(unsigned records, unsigned grouped)
{
    // Takes away at most what is there, since an unsigned count would wrap: 5 members losing 8
    // leaves 0.
    SetU32(24, NumMembers() - std::min(records, NumMembers()));
    SetU32(28, NumGrouped() - std::min(grouped, NumGrouped()));
}

void TDpGroup::SetCounts(unsigned records, unsigned grouped)
{
    SetU32(24, records);
    SetU32(28, grouped);
}

void TDpGroup::GetSelectNode(double* xy) const
{
    xy[0] = OriginX();
    xy[1] = OriginY();
}

void TDpGroup::GetMinMax(double* box) const
{
    // The origin seeds the box and so belongs to it even when the members lie elsewhere; an empty
    // group gives a box of that single point.
    box[0] = box[2] = OriginX();
    box[1] = box[3] = OriginY();
    // A member group: the enclosing composite visits every record itself.
    if (!HasFlag(ofMember))
        vormembers::WidenByMembers(this, NumMembers(), box, false);
}

void TDpGroup::GetOutline(double* xy) const
{
    double b[4];
    GetMinMax(b);
    const double v[8] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
    std::copy(v, v + 8, xy);
}

bool TDpGroup::InteriorAt(double x, double y) const
{
    double b[4];
    GetMinMax(b);
    if (x < b[0] || x > b[2] || y < b[1] || y > b[3])
        return false;
    return vormembers::AnyMember(this, NumMembers(), [x, y](const TVorObject* p) { return p->InteriorAt(x, y); });
}

bool TDpGroup::OutlineAt(double x, double y, double tol) const
{
    double b[4];
    GetMinMax(b);
    if (b[2] < x - tol || b[3] < y - tol || b[0] > x + tol || b[1] > y + tol)
        return false;
    // A shown frame can be hit by itself, without a member being near.
    if (ObjectSettings && ObjectSettings->ShowGroups && vormembers::NearFrame(b, x, y, tol))
        return true;
    return vormembers::AnyMember(this, NumMembers(),
                                 [x, y, tol](const TVorObject* p) { return p->OutlineAt(x, y, tol); });
}

bool TDpGroup::InRange(double x1, double y1, double x2, double y2, bool inside) const
{
    double b[4];
    GetMinMax(b);
    // This test looks at the box alone, origin included, so the members' layers play no part.
    if (inside)
        return b[0] >= x1 && b[2] <= x2 && b[1] >= y1 && b[3] <= y2;
    if (ObjectSettings && ObjectSettings->ShowGroups && vormembers::CornerInRange(b, x1, y1, x2, y2))
        return true;
    return vormembers::AnyMember(
        this, NumMembers(), [=](const TVorObject* p) { return p->InRange(x1, y1, x2, y2, false); });
}

// ---------------------------------------------------------------- copies

TVorObject* TDpGroup::CopyAt(double x, double y) const
{
    // Length() covers the group record alone: the counts carry over, but no member is copied or
    // moved here.
    TVorObject* r = TempMem.Pt_obj(Length(), this);
    if (!r)
        return nullptr;
    r->SetI64(8, vorrec::ToThousandths(x));
    r->SetI64(16, vorrec::ToThousandths(y));
    return r;
}

TVorObject* TDpGroup::Move(double dx, double dy) const
{
    return CopyAt(OriginX() + dx, OriginY() + dy);
}

TVorObject* TDpGroup::Size(double x0, double y0, double fx, double fy) const
{
    // Scales about (x0, y0): origin x 10 with x0 4 and fx 2 gives (10 - 4) * 2 + 4 = 16.
    return CopyAt((OriginX() - x0) * fx + x0, (OriginY() - y0) * fy + y0);
}

TVorObject* TDpGroup::Rotate(double x0, double y0, double angle) const
{
    double x = OriginX(), y = OriginY();
    RotatePoint(x, y, x0, y0, angle);
    return CopyAt(x, y);
}

TVorObject* TDpGroup::Transform(const TVorMatrix* m) const
{
    double xy[2] = {OriginX(), OriginY()};
    m->Transform(xy, 1);
    return CopyAt(xy[0], xy[1]);
}

// ---------------------------------------------------------------- drawing and writers

double TDpGroup::Unit(double u) const
{
    if (u <= 0.001)
        return 0.001;
    const int64_t kx = I64(8), ky = I64(16);
    const int64_t c = static_cast<int64_t>(1000.0 * u);
    if (c > 0 && kx % c == 0 && ky % c == 0)
        return u;
    if (kx % 2 != 0 || ky % 2 != 0)
        return 0.001;
    int64_t p = 10;
    while (p < 10 * c && kx % p == 0 && ky % p == 0)
        p *= 10;
    // `p` has run one power of ten past the last one accepted, hence the factor 0.0001 and not
    // 0.001. Origin 1500, 2020 with u 0.5: 500 does not divide 2020, 10 divides both, 100 does
    // not, so the result is 0.01.
    return static_cast<double>(p) * 0.0001;
}

// ---------------------------------------------------------------- texts

void TDpGroup::C_script(std::string* s) const
{
    *s = "// Group of " + Count(NumGrouped()) + " objects";
}

void TDpGroup::Matlab_script(std::string* s) const
{
    *s = "% Group of " + Count(NumGrouped()) + " objects";
}

void TDpGroup::Lua_script(std::string* s) const
{
    *s = "-- Group of " + Count(NumGrouped()) + " objects";
}

void TDpGroup::PrintInfo(std::string* s) const
{
    *s = "Group of " + Count(NumGrouped()) + " objects";
}

// Appends to `s`, where the script texts and PrintInfo replace it.
void TDpGroup::ObjectInfo(std::string* s) const
{
    *s += Count(NumGrouped()) + " objects";
}

void TDpGroup::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand, bool shared) const
{
    vormembers::SendMembers(this, NumGrouped(), m, engine, operand, shared);
}
