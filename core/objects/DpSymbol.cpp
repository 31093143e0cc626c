/*
 * Handles the record that places a symbol in a layout: its index, matrix, name and any parameter
 * record right behind it. The record holds no shapes, so queries look the symbol up through the
 * layout and work on the four corners of its placed frame. Moves, scalings and turns change a
 * matrix and store it in a fresh copy. Two thread-local pointers, set and restored by scope
 * objects, give code deeper in the call chain the current layout and a stop flag.
 */
#include "core/objects/DpSymbol.h"

#include "components/KtDialogs.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/KindShared.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"
#include "foundation/KtStackRoom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Each thread has its own pointer, so a scope opened on one thread is not seen by another.
thread_local TQ5Layout* t_instanceLayout = nullptr;
// Not owned: the flag must outlive the scope that points to it.
thread_local const std::atomic<bool>* t_feedStop = nullptr;

using vorkinds::General;

// A copy of the 24 instance words in `TempMem`, ended by a zero word.
TDpSymbol* CopyInstance(const TDpSymbol* source)
{
    auto* r = static_cast<TDpSymbol*>(TempMem.Pt_obj(TDpSymbol::kLength, source));
    // Just the instance's own words are copied, so a parameter record behind the source does not
    // come along.
    if (r)
        r->Words()[TDpSymbol::kLength] = 0;
    return r;
}

using vorkinds::Composed;

} // namespace

// ---------------------------------------------------------------- scope

TInstanceLayoutScope::TInstanceLayoutScope(TQ5Layout* layout) : previous_(t_instanceLayout)
{
    t_instanceLayout = layout;
}

TInstanceLayoutScope::~TInstanceLayoutScope()
{
    // Scopes may nest, but must end in reverse order of their creation, or an outdated pointer
    // would be put back.
    t_instanceLayout = previous_;
}

TQ5Layout* TInstanceLayoutScope::Current()
{
    return t_instanceLayout;
}

TFeedStopScope::TFeedStopScope(const std::atomic<bool>* stop) : previous_(t_feedStop)
{
    t_feedStop = stop;
}

TFeedStopScope::~TFeedStopScope()
{
    t_feedStop = previous_;
}

bool TFeedStopScope::Stopped()
{
    // Relaxed order is enough for a flag that is merely polled. Without a scope on this thread the
    // answer is false.
    return t_feedStop && t_feedStop->load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------- free functions

bool Real2Rational(double x, int64_t& p, int64_t& q)
{
    // Expands |x| as a continued fraction and keeps the last convergent whose denominator is at
    // most 32000. For 0.75 the convergents are 0/1, 1/1 and 3/4. `p` and `q` are also inputs: they
    // supply the signs and a fraction to beat, so they must be set before the call.
    constexpr double kMaxDenominator = 32000;
    if (!std::isfinite(x))
        return false;
    const double ax = std::fabs(x);
    // Convergents p1/q1 (the last) and p0/q0 (the one before).
    double p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double r = ax;
    for (;;) {
        const double a = std::floor(r);
        const double q2 = a * q1 + q0;
        // Leaving before the update keeps the last fraction that fits. The first pass gives a
        // denominator of 1, so q1 is not zero in the divisions after the loop.
        if (q2 > kMaxDenominator)
            break;
        const double p2 = a * p1 + p0;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const double rest = r - a;
        // A rest of zero means the fraction is exact; a tiny one would make the next term larger
        // than 2^31 - 1. Both end the expansion.
        if (rest == 0 || 1.0 / rest > 2147483647.0)
            break;
        r = 1.0 / rest;
    }
    double num = p1, den = q1;
    double error = std::fabs(ax - p1 / q1);
    // A fraction between two convergents may come closer within the limit. With q1 = 20000 and q0
    // = 7000, t is floor(25000 / 20000) = 1, which gives the denominator 27000. It replaces the
    // convergent only if its error is smaller.
    const double t = std::floor((kMaxDenominator - q0) / q1);
    const double ps = t * p1 + p0, qs = t * q1 + q0;
    if (qs > 0 && std::fabs(ax - ps / qs) < error) {
        num = ps;
        den = qs;
        error = std::fabs(ax - ps / qs);
    }
    // An incoming fraction that is closer to x stays untouched; on a tie the new one is taken. A q
    // of 0 means there is none to compare.
    if (q != 0 && error > std::fabs(x - static_cast<double>(p) / static_cast<double>(q)))
        return false;
    // The signs come from the incoming values, not from x: for -0.5 with p = -1 and q = 1 the
    // result is -1/2. Zero counts as positive.
    const int64_t sp = p < 0 ? -1 : 1, sq = q < 0 ? -1 : 1;
    p = sp * static_cast<int64_t>(num);
    q = sq * static_cast<int64_t>(den);
    return true;
}

std::string VariantName(int symbolIndex, int altIndex)
{
    return "PSymbol" + std::to_string(symbolIndex) + "_" + std::to_string(altIndex);
}

// ---------------------------------------------------------------- record

TDpSymbol::TDpSymbol() : TVorObject(okSymbol, kLength, 0)
{
    Assign(0, nullptr);
}

void TDpSymbol::Assign(int symbolIndex, const TVorMatrix* m)
{
    SetHeader(okSymbol, kLength, 0);
    SetI32(8, symbolIndex);
    SetI32(12, 0);
    SetMatrix(m ? *m : TVorMatrix());
    SetName(nullptr);
}

std::u16string TDpSymbol::Name() const
{
    std::u16string s;
    for (unsigned i = 0; i + 1 < kNameUnits; ++i) {
        const char16_t c = Get<char16_t>(64 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

const TDpParameter* TDpSymbol::GetParameters() const
{
    // Parameters belong to an instance by position alone: the record directly behind it must be of
    // the parameter kind.
    const TVorObject* next = NextObject();
    return next && next->Kind() == okParameter ? static_cast<const TDpParameter*>(next) : nullptr;
}

void TDpSymbol::SetParameters(const TVorObject* first, unsigned count)
{
    if (!first || count == 0)
        return;
    // The memory behind the instance must have room for 12 words of 8 bytes per parameter record,
    // 192 bytes for two. The move allows source and target to overlap.
    std::memmove(Words() + kLength, first->Words(), size_t{count} * 12 * 8);
}

// ---------------------------------------------------------------- geometry

void TDpSymbol::GetSelectNode(double* xy) const
{
    const TVorMatrix m = GetMatrix();
    xy[0] = m.dx;
    xy[1] = m.dy;
}

void TDpSymbol::GetMinMax(const TQ5Layout* layout, double* box) const
{
    Bounds(Symbol(layout), box);
}

void TDpSymbol::Bounds(const TQ5Symbol* symbol, double* box) const
{
    double xy[8];
    PlacedCorners(symbol, xy);
    // A turned or mirrored placement can make different corners the outermost ones, so all four
    // enter each minimum and maximum.
    box[0] = std::min({xy[0], xy[2], xy[4], xy[6]});
    box[1] = std::min({xy[1], xy[3], xy[5], xy[7]});
    box[2] = std::max({xy[0], xy[2], xy[4], xy[6]});
    box[3] = std::max({xy[1], xy[3], xy[5], xy[7]});
}

bool TDpSymbol::InteriorAt(const TQ5Layout* layout, double x, double y) const
{
    double xy[8];
    CalculateNodes(layout, xy);
    // The test is against the placed frame, so an empty spot inside it counts as a hit too.
    return PointInPolygon(x, y, xy, 4);
}

bool TDpSymbol::OutlineAt(const TQ5Layout* layout, double x, double y, double tol) const
{
    if (!ObjectSettings || !ObjectSettings->ShowBorders)
        return false;
    double xy[8];
    CalculateNodes(layout, xy);
    for (int i = 0; i < 4; ++i) {
        // The remainder joins the last corner to the first and so closes the frame.
        const int j = (i + 1) % 4;
        const double d = DistanceToLineSegment(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], x, y);
        if (d >= 0 && d <= tol)
            return true;
    }
    return false;
}

bool TDpSymbol::InRange(const TQ5Layout* layout, double x1, double y1, double x2, double y2, bool whole) const
{
    double xy[8];
    CalculateNodes(layout, xy);
    int inside = 0;
    for (int i = 0; i < 4; ++i)
        if (x1 <= xy[2 * i] && xy[2 * i] <= x2 && y1 <= xy[2 * i + 1] && xy[2 * i + 1] <= y2)
            ++inside;
    // Only corners are counted: a range that lies within the frame without reaching a corner does
    // not match.
    return whole ? inside == 4 : inside > 0;
}

TVorObject* TDpSymbol::Move(double dx, double dy) const
{
    TVorMatrix m = GetMatrix();
    m.dx += dx;
    m.dy += dy;
    TDpSymbol* r = CopyInstance(this);
    if (r)
        r->SetMatrix(m);
    return r;
}

TVorObject* TDpSymbol::Size(double x0, double y0, double fx, double fy) const
{
    TVorMatrix m = GetMatrix();
    m.Scale(x0, y0, fx, fy);
    TDpSymbol* r = CopyInstance(this);
    if (r)
        r->SetMatrix(m);
    return r;
}

TVorObject* TDpSymbol::Rotate(double x0, double y0, double angle) const
{
    TVorMatrix m = GetMatrix();
    m.Rotate(x0, y0, angle);
    TDpSymbol* r = CopyInstance(this);
    if (r)
        r->SetMatrix(m);
    return r;
}

TVorObject* TDpSymbol::Transform(const TVorMatrix* m) const
{
    // The placement is combined with `m` before the copy is made, in the same way as CrossSection
    // does for the symbol's contents.
    const TVorMatrix placed = Composed(this, m);
    TDpSymbol* r = CopyInstance(this);
    if (r)
        r->SetMatrix(placed);
    return r;
}

// ---------------------------------------------------------------- cross section, boolean feed

void TDpSymbol::CrossSection(const TQ5Layout* layout, int layer, double length, const TVorMatrix* m,
                             CrossSectionData* data) const
{
    const TQ5Symbol* s = Symbol(layout);
    if (!s)
        return;
    const TVorMatrix placed = Composed(this, m);
    // Once per level of the hierarchy, as deep as it goes.
    ktstack::WithRoom([&] { SymbolCrossSection(layout, s, layer, length, &placed, data); });
}

// ---------------------------------------------------------------- writers

double TDpSymbol::Unit(double u) const
{
    if (u <= 0.001)
        return 0.001;
    double p[2];
    GetSelectNode(p);
    // The position is snapped first, so the unit is judged by the grid point and not by the stored
    // value.
    if (ObjectSettings)
        ObjectSettings->SnapToPolygongrid(p, 1);
    const int64_t x = std::llround(p[0] * 1000), y = std::llround(p[1] * 1000);
    const auto unit = static_cast<int64_t>(u * 1000);
    if (x % unit == 0 && y % unit == 0)
        return u;
    if (x % 2 != 0 || y % 2 != 0)
        return 0.001;
    // Looks for the first power of ten that does not divide both coordinates and returns the one
    // before it, scaled back from thousandths. For (2.5, 3) and u = 1 the values are 2500 and
    // 3000; 10 and 100 divide both, 1000 does not, so the result is 1000 * 0.0001 = 0.1.
    for (int64_t m = 10; m < 10 * unit; m *= 10)
        if (x % m != 0 || y % m != 0)
            return static_cast<double>(m) * 0.0001;
    return static_cast<double>(10 * unit) * 0.0001;
}

// ---------------------------------------------------------------- texts
