/*
 * Walks and edits records that lie one behind the other in memory, and converts coordinates to the
 * integer fields they store. A record's length in 8-byte words leads to the next, and a length of
 * 0 ends the list. Composites are flat: their members follow them and carry ofMember, and the
 * walks stop early where that flag is absent. Conversions that lose a value leave a per-thread
 * note, which a TFitWatch around the writing collects. The geometry helpers work on plain x, y
 * pairs and touch no record.
 */
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------- forms

namespace vorrec {

namespace {

// The range first (a NaN fails it), then whole through a conversion that is
// exact in that range: floor is a library call where the processor baseline
// has no rounding instruction, and readers ask this of every coordinate.
// Here, so that AllFitCompact runs it inline: a call between exported
// functions of the library goes through its symbol table.
inline bool Fits(double v)
{
    return std::fabs(v) <= kCompactLimit && static_cast<double>(static_cast<int64_t>(v)) == v;
}

} // namespace

bool FitsCompact(double v)
{
    return Fits(v);
}

bool AllFitCompact(const double* v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (!Fits(v[i]))
            return false;
    return true;
}

int32_t ToCompact(double v)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The caller must have checked
    // the range, as PutCompact does, because the cast cannot hold more than 32 bits.
    return static_cast<int32_t>(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5));
}

bool FitsFineBits(double v, int bits)
{
    // The half allows for rounding: with 8 bits the bound is 127.5 thousandths, so 0.1274 fits as
    // 127 and 0.128 does not. A NaN fails the comparison.
    return std::fabs(v) * 1000.0 < std::ldexp(1.0, bits - 1) - 0.5;
}

namespace {
thread_local TFieldFit noted = TFieldFit::Holds;
} // namespace

TFitWatch::TFitWatch() : outer_(noted)
{
    // A watch starts clean and sees only what is noted during its life; its end merges that into
    // the outer watch's note, so nothing is lost. Watches must therefore end in the reverse order
    // of their making, on the thread that made them.
    noted = TFieldFit::Holds;
}

TFitWatch::~TFitWatch()
{
    noted = std::max(noted, outer_);
}

TFieldFit TFitWatch::Fit() const
{
    return noted;
}

void NoteFit(TFieldFit fit)
{
    // The larger enumerator wins, so the order in which TFieldFit declares its values matters.
    noted = std::max(noted, fit);
}

int64_t ToFineBits(double v, int bits)
{
    // A value too wide is only noted: the result is not cut to `bits`, so the caller has to heed
    // the note before packing it.
    if (!FitsFineBits(v, bits))
        NoteFit(InCoordinateRange(v) ? TFieldFit::BeyondField : TFieldFit::BeyondRange);
    return ToThousandths(v);
}

int64_t ToThousandths(double v)
{
    Coordinate(v);
    // Saturated: a value beyond the 64-bit range (or NaN) must not wrap.
    const double t = v >= 0 ? std::trunc(v * 1000.0 + 0.5) : std::trunc(v * 1000.0 - 0.5);
    if (std::isnan(t))
        return 0;
    // The bound is 2^63, the first double that the cast cannot hold; the largest int64_t itself
    // has no exact double.
    if (t >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (t <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
}

} // namespace vorrec

// ---------------------------------------------------------------- header

TVorObject::TVorObject(int kind, unsigned length, unsigned short layer)
{
    SetHeader(kind, length, layer);
    SetFlags(0);
}

void TVorObject::SetHeader(int kind, uint32_t length, int layer)
{
    SetLength(length);
    // Kinds without bit 0x10 get a layer word of 0, whatever layer was passed.
    Put<uint16_t>(4, static_cast<uint16_t>((kind & 0x10) ? layer : 0));
    SetKind(kind);
}

TVorObject* TVorObject::NextObject() const
{
    // The list must end in a record of length 0, or the walk runs past its memory. Asked of that
    // end record itself, the step goes nowhere and gives null again.
    auto* next = reinterpret_cast<TVorObject*>(const_cast<uint64_t*>(Words()) + Length());
    return next->Length() == 0 ? nullptr : next;
}

unsigned TVorObject::NumObjects() const
{
    switch (Kind()) {
    case okScript:
        // The count sits above the low byte, which IsText reads: a stored 0x0301 means 3 members.
        return static_cast<unsigned>(I32(152) >> 8);
    case okGroup:
        return U32(24);
    case okSymbol:
    case okArray: {
        unsigned n = 0;
        // These kinds store no count here, so the parameter records right behind them are counted
        // up to the first other kind.
        for (const TVorObject* p = NextObject(); p && p->Kind() == okParameter; p = p->NextObject())
            ++n;
        return n;
    }
    default:
        return 0;
    }
}

// A broken member run (a record without `ofMember` before the count is
// reached) ends the composite at that record; the walk goes on from there.
TVorObject* TVorObject::NextFullObject() const
{
    // The count is of single records: a composite among the members is not skipped as a whole, so
    // its own members have to be in the count too.
    const unsigned members = NumObjects();
    TVorObject* p = NextObject();
    for (unsigned i = 0; i < members && p; ++i) {
        if (!p->HasFlag(ofMember))
            return p;
        p = p->NextObject();
    }
    return p;
}

uint64_t TVorObject::GroupSize() const
{
    const unsigned members = NumObjects();
    // Sums the members only, without this record, and stops under the same rule as NextFullObject.
    // Members of 20 and 12 words give 32, which is 256 bytes.
    uint64_t words = 0;
    const TVorObject* p = NextObject();
    for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i) {
        words += p->Length();
        p = p->NextObject();
    }
    return words;
}

std::atomic<uint64_t> SelectionWalkRecords{0};
std::atomic<uint64_t> PolygonsBuilt{0};
std::atomic<uint64_t> PolygonLengthsWeighed{0};

TVorObject* TVorObject::NextSelectedObject() const
{
    uint64_t steps = 0;
    TVorObject* p = NextObject();
    for (; p; p = p->NextObject()) {
        ++steps;
        if (p->IsSelected())
            break;
    }
    // The steps are added once after the loop, sparing a shared atomic write per record. Relaxed
    // order is enough for a plain tally.
    SelectionWalkRecords.fetch_add(steps, std::memory_order_relaxed);
    return p;
}

int TVorObject::GetLayer() const
{
    // The -1 keeps a kind without a layer apart from one on layer 0.
    return NeedsLayer() ? LayerWord() : -1;
}

void TVorObject::SetLayer(int layer)
{
    if (NeedsLayer())
        Put<uint16_t>(4, static_cast<uint16_t>(layer));
}

bool TVorObject::ContainsLayer(int layer) const
{
    if (GetLayer() == layer)
        return true;
    // Only scripts and groups have their members searched; for a symbol or array the contents of
    // what it places are not looked at.
    if (Kind() != okScript && Kind() != okGroup)
        return false;
    const unsigned members = NumObjects();
    const TVorObject* p = NextObject();
    for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i) {
        if (p->GetLayer() == layer)
            return true;
        p = p->NextObject();
    }
    return false;
}

bool TVorObject::Toggle()
{
    SetFlags(Flags() ^ ofSelected);
    return IsSelected();
}

bool TVorObject::IsText() const
{
    return Kind() == okScript && Bytes()[152] == 0;
}

bool TVorObject::IsTypeOf(const int* kinds, unsigned n) const
{
    for (unsigned i = 0; i < n; ++i)
        if (kinds[i] == Kind())
            return true;
    return false;
}

bool TVorObject::IsEqual(const TVorObject* other) const
{
    if (Length() != other->Length())
        return false;
    // The first word is left out, so records that differ only in their layer count as equal. The
    // test for length 0 keeps the subtraction from going below zero.
    return Length() == 0 || std::memcmp(Words() + 1, other->Words() + 1, (Length() - 1) * 8u) == 0;
}

int TVorObject::SymbolIndex() const
{
    return (Kind() == okSymbol || Kind() == okArray) ? I32(8) : -2;
}

void TVorObject::SetSymbolIndex(int index)
{
    if (Kind() == okSymbol || Kind() == okArray)
        SetI32(8, index);
}

// ---------------------------------------------------------------- geometry

bool TVorObject::PointInPolygon(double x, double y, const double* xy, unsigned n)
{
    bool inside = false;
    for (unsigned i = 0, j = n - 1; i < n; j = i++) {
        const double xi = xy[2 * i], yi = xy[2 * i + 1];
        const double xj = xy[2 * j], yj = xy[2 * j + 1];
        // Each edge owns its lower end but not its upper one, so a corner is not counted twice,
        // and level edges never reach the division. In a square from 0 to 10, (5, 0) is inside and
        // (5, 10) outside.
        if ((yi <= y && y < yj) || (yj <= y && y < yi)) {
            if ((xj - xi) * (y - yi) / (yj - yi) + xi > x)
                inside = !inside;
        }
    }
    return inside;
}

void TVorObject::LineIntersection(double x1, double y1, double m1, double x2, double y2, double m2,
                                  double& x, double& y)
{
    // Lines are given by point and slope, so vertical ones cannot be expressed, and equal slopes
    // divide by zero. Slope 1 through (0, 0) and slope -1 through (4, 0) meet at (2, 2).
    x = ((y2 - m2 * x2) - (y1 - m1 * x1)) / (m1 - m2);
    y = (y1 - m1 * x1) + m1 * x;
}

double TVorObject::DistanceToLine(double x1, double y1, double m, double x, double y)
{
    if (m == 0.0)
        return std::fabs(y - y1);
    double fx, fy;
    LineIntersection(x1, y1, m, x, y, -1.0 / m, fx, fy);
    return std::hypot(x - fx, y - fy);
}

bool TVorObject::ValueInRange(double v, double a, double b)
{
    // The bounds may come in either order and both count as inside.
    return !((v > a && v > b) || (v < a && v < b));
}

double TVorObject::DistanceToLineSegment(double x1, double y1, double x2, double y2, double x, double y)
{
    // Upright and level segments go first, since the slope or that of its normal would be
    // infinite. A result of -1 means the foot of the perpendicular misses the segment, so callers
    // must test for it before comparing distances.
    if (x1 == x2)
        return ValueInRange(y, y1, y2) ? std::fabs(x - x1) : -1.0;
    if (y1 == y2)
        return ValueInRange(x, x1, x2) ? std::fabs(y - y1) : -1.0;
    double fx, fy;
    const double m = (y2 - y1) / (x2 - x1);
    LineIntersection(x1, y1, m, x, y, -1.0 / m, fx, fy);
    if (!ValueInRange(fx, x1, x2) || !ValueInRange(fy, y1, y2))
        return -1.0;
    return std::hypot(x - fx, y - fy);
}

int NearestNode(double x, double y, const double* xy, int n, double tol2)
{
    int best = -1;
    // The tolerance is a squared distance and must be undercut. Of equally near nodes the first
    // wins, as when a closed outline repeats its start.
    double bestD = tol2;
    for (int i = 0; i < n; ++i) {
        const double ddx = xy[2 * i] - x;
        const double ddy = xy[2 * i + 1] - y;
        const double d = ddx * ddx + ddy * ddy;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

double TVorObject::UnitOfValues(double u, const int64_t* values, unsigned n, bool thousandths, int64_t factor)
{
    if (!thousandths && u <= 1.0)
        return u;
    if (thousandths && u <= 0.001)
        return 0.001;
    const auto base = static_cast<int64_t>(thousandths ? std::trunc(1000.0 * u) : std::trunc(u));
    const int64_t step = factor * base;
    // A step of 0 must skip the remainder test, which would divide by zero. With no values at all,
    // the unit stays as given.
    bool all = step != 0;
    for (unsigned i = 0; i < n && all; ++i)
        all = values[i] % step == 0;
    if (all)
        return u;
    // An odd value needs the record's own step, or half of it where the
    // written value is the half of a sum (a centre).
    for (unsigned i = 0; i < n; ++i)
        if (values[i] % 2 != 0)
            return thousandths ? 0.001 : factor == 1 ? 1.0 : 0.1;
    // Looks for the first power of ten that fails to divide some value and returns the one below
    // it. With u = 1000, factor 1 and values 200 and 1300, 10 and 100 divide both, 1000 does not,
    // and the result is 100.
    for (int64_t g = 10; g < 10 * base; g *= 10) {
        for (unsigned i = 0; i < n; ++i)
            if ((values[i] / factor) % g != 0)
                return static_cast<double>(g) * (thousandths ? 0.0001 : 0.1);
    }
    return u;
}

namespace vorrec {

void PutCompact(TVorObject* r, size_t off, const double* v, unsigned n)
{
    // A record that keeps its compact form rounds to whole nanometres; a
    // value the field cannot hold (a NaN among them) is noted, never cast.
    for (unsigned i = 0; i < n; ++i) {
        // The extra half admits values that still round to the limit. What does not fit is stored
        // as 0, so only the note tells it from a true 0.
        const bool holds = std::fabs(v[i]) < kCompactLimit + 0.5;
        if (!holds)
            NoteFit(InCoordinateRange(v[i]) ? TFieldFit::BeyondField : TFieldFit::BeyondRange);
        r->SetI32(off + 4 * i, holds ? ToCompact(v[i]) : 0);
    }
}

void PutFine(TVorObject* r, size_t off, const double* v, unsigned n)
{
    // Fine fields are 8 bytes apart and count thousandths: 0.25 is stored as 250.
    for (unsigned i = 0; i < n; ++i)
        r->SetI64(off + 8 * i, ToThousandths(v[i]));
}

void GetCompact(const TVorObject* r, size_t off, double* v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        v[i] = r->I32(off + 4 * i);
}

void GetFine(const TVorObject* r, size_t off, double* v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        v[i] = FromThousandths(r->I64(off + 8 * i));
}

unsigned Text16Length(const char16_t* text)
{
    unsigned n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

unsigned PutText16(TVorObject* r, size_t off, const char16_t* text, unsigned units)
{
    unsigned n = Text16Length(text);
    // One unit is kept for the closing zero: a field of 8 units takes at most 7 of the text.
    // `units` must be at least 1, since 0 would wrap round.
    if (n > units - 1)
        n = units - 1;
    // Clearing the whole field leaves no remains of a longer text, which IsEqual would see as a
    // difference. The text must not lie in this field, as it would be wiped before the copy.
    std::memset(r->Bytes() + off, 0, units * 2u);
    if (n)
        std::memcpy(r->Bytes() + off, text, n * 2u);
    return n;
}

} // namespace vorrec
