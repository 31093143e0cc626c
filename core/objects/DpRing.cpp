/*
 * Stores, measures, edits and prints rings and arc-shaped wires that keep only their defining
 * values. GetData gives both forms as the same six values, and ArcGeom turns those of the arc form
 * into unwrapped angles and per-node steps that the outline, the box and the hit tests share.
 * Move, Size, Rotate and Transform rework the six values and pass them to BuildRing, which picks
 * the form and writes a new record into TempMem, leaving the source as it was. Size and Transform
 * fall back to the polygon when circles would not stay circles. Outlines are snapped only while
 * the global ObjectSettings is set.
 */
#include "core/objects/DpRing.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpWire.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"
#include "core/objects/RecordBuilders.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// In the fine arc-shaped form one 64-bit word holds both width and style: the low 60 bits are the
// width in thousandths, the top four the style.
constexpr uint64_t kWidthMask = (uint64_t{1} << 60) - 1;
constexpr double kPi = std::numbers::pi;

// Two zeros get a fixed 0, because atan2 of signed zeros may otherwise give pi, or a domain error
// on some platforms.
double Angle(double dx, double dy)
{
    return dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx);
}

// Without settings, or with no points, the coordinates stay as computed.
void Snap(double* xy, unsigned n)
{
    if (ObjectSettings && n)
        ObjectSettings->SnapToPolygongrid(xy, static_cast<int>(n));
}

// Writes point i when there is an output array; counts it either way.
struct TPointSink {
    double* xy;
    unsigned n = 0;
    void Put(double x, double y)
    {
        if (xy) {
            xy[2 * n] = x;
            xy[2 * n + 1] = y;
        }
        ++n;
    }
};

// The keyhole outline of a ring of centre-line radius r and width w with
// `nodes` nodes on each circle.
unsigned RingOutline(double cx, double cy, double r, double w, unsigned nodes, double* xy)
{
    if (nodes == 0)
        return 0;
    const double ro = r + w / 2, ri = r - w / 2;
    TPointSink out{xy};
    if (nodes == 1) {
        out.Put(cx + ro, cy);
        out.Put(cx + ri, cy);
    } else {
        // The last node of each circle repeats the first, so 5 nodes make 4 steps of 90 degrees:
        // 0, 90, 180, 270 and back to 0, ten points for both circles.
        const double s = 2 * kPi / (nodes - 1);
        double t = 0;
        for (unsigned k = 0; k + 1 < nodes; ++k, t += s)
            out.Put(cx + ro * std::cos(t), cy + ro * std::sin(t));
        // The closing node is written from the exact values and not from the accumulated angle, so
        // it coincides with the first node and the cut between the circles lies on itself.
        out.Put(cx + ro, cy);
        t = 0;
        for (unsigned k = 0; k + 1 < nodes; ++k, t += s)
            out.Put(cx + ri * std::cos(-t), cy + ri * std::sin(-t));
        out.Put(cx + ri, cy);
    }
    if (xy)
        Snap(xy, out.n);
    return out.n;
}

// What every operation of the arc-shaped form derives from the record. The
// end angle is unwrapped for the direction, so that a start and an end in
// the same direction make a full turn.
struct TArcGeom {
    // Centre, start and end exactly as stored; the end need not lie on the start radius.
    double cx, cy, sx, sy, ex, ey;
    // Start and end radius, start and end angle, half the width. The angle a1 may lie outside
    // -pi..pi: it is above a0 when counterclockwise and below it when clockwise, by at most a full
    // turn.
    double r0, r1, a0, a1, h;
    bool cw, ctrl, zeroStart, zeroEnd;
    // Centre-line positions including both ends, at least 2, so that the divisions by m - 1 hold.
    unsigned m;
    // Angle and radius change from one position to the next; s is negative when clockwise, dr is 0
    // unless the radius runs to the end radius.
    double s, dr;
};

TArcGeom ArcGeom(const TDpRing* ring, unsigned nodes)
{
    TArcGeom g{};
    double v[6];
    ring->GetData(v);
    g.cx = v[0];
    g.cy = v[1];
    g.sx = v[2];
    g.sy = v[3];
    g.ex = v[4];
    g.ey = v[5];
    g.r0 = std::hypot(g.sx - g.cx, g.sy - g.cy);
    g.r1 = std::hypot(g.ex - g.cx, g.ey - g.cy);
    g.zeroStart = g.sx == g.cx && g.sy == g.cy;
    g.zeroEnd = g.ex == g.cx && g.ey == g.cy;
    g.a0 = Angle(g.sx - g.cx, g.sy - g.cy);
    g.a1 = Angle(g.ex - g.cx, g.ey - g.cy);
    g.h = ring->GetWidth() / 2;
    g.cw = ring->GetCW();
    g.ctrl = ring->GetCtrl();
    // With the start at 170 and the end at -170 degrees, counterclockwise lifts the end to 190, a
    // sweep of 20 degrees, while clockwise leaves it, a sweep of 340. The comparisons include
    // equality, which is what makes equal directions a full turn.
    if (g.cw) {
        while (g.a1 >= g.a0)
            g.a1 -= 2 * kPi;
    } else {
        while (g.a0 >= g.a1)
            g.a1 += 2 * kPi;
    }
    // A hair of tolerance keeps a quarter turn at 72 segments per turn at
    // 18 segments.
    const double steps = std::ceil(std::fabs(g.a1 - g.a0) / (2 * kPi) * nodes - 1e-9);
    // A quarter turn at 72 nodes per turn gives 18 steps, so m is 19 and s is 5 degrees. Very
    // short sweeps and a count of 0 are raised to two positions below.
    g.m = static_cast<unsigned>(std::max(steps, 0.0)) + 1;
    if (g.m < 2)
        g.m = 2;
    g.s = (g.a1 - g.a0) / (g.m - 1);
    g.dr = g.ctrl ? (g.r1 - g.r0) / (g.m - 1) : 0.0;
    return g;
}

bool StartIsEnd(const TArcGeom& g)
{
    return g.sx == g.ex && g.sy == g.ey;
}

unsigned ArcOutline(const TArcGeom& g, int style, unsigned nodes, double* xy)
{
    // The same stored point for start and end has no ends to cap, so the style is ignored and the
    // closed ring outline is used. Equal directions with different radii do not come here.
    if (StartIsEnd(g))
        return RingOutline(g.cx, g.cy, g.r0, 2 * g.h, nodes, xy);
    TPointSink out{xy};
    const unsigned m = g.m;
    const double h = g.h, sixth = kPi / 6;
    // With a constant radius both sides are circles about the centre, so their nodes follow
    // directly from r0 + h and r0 - h. The outer side is written from start to end, then the inner
    // side from end to start, which closes the polygon.
    if (!g.ctrl || g.dr == 0) {
        double t = g.a0;
        for (unsigned k = 0; k < m; ++k, t += g.s) {
            // Style 0 rounds the end with five extra nodes 30 degrees apart on a half circle of
            // radius h. They run from the inner to the outer edge on the side away from the
            // travel, so the sign of the step depends on the direction.
            if (k == 0 && style == 0) {
                const double px = g.cx + g.r0 * std::cos(g.a0), py = g.cy + g.r0 * std::sin(g.a0);
                for (int j = 1; j <= 5; ++j) {
                    const double a = g.cw ? g.a0 + kPi - j * sixth : g.a0 + kPi + j * sixth;
                    out.Put(px + h * std::cos(a), py + h * std::sin(a));
                }
            }
            out.Put(g.cx + (g.r0 + h) * std::cos(t), g.cy + (g.r0 + h) * std::sin(t));
        }
        for (unsigned k = 0; k < m; ++k) {
            const double tk = g.a1 - k * g.s;
            // The cap at the end runs the other way, from the outer edge just written to the inner
            // edge about to start.
            if (k == 0 && style == 0) {
                const double px = g.cx + g.r0 * std::cos(g.a1), py = g.cy + g.r0 * std::sin(g.a1);
                for (int j = 1; j <= 5; ++j) {
                    const double a = g.cw ? g.a1 - j * sixth : g.a1 + j * sixth;
                    out.Put(px + h * std::cos(a), py + h * std::sin(a));
                }
            }
            out.Put(g.cx + (g.r0 - h) * std::cos(tk), g.cy + (g.r0 - h) * std::sin(tk));
        }
    } else {
        // One side: the centre-line positions from (t, rho) stepping by
        // (step, dstep), each side node to the right of the travel.
        const auto side = [&](double t, double rho, double step, double dstep) {
            for (unsigned k = 0; k < m; ++k, t += step, rho += dstep) {
                const double px = g.cx + rho * std::cos(t), py = g.cy + rho * std::sin(t);
                // The direction of travel is taken from the chord between the previous and the
                // next position. At the ends one of these lies beyond the sweep, so the first and
                // last node need no special case.
                const double dx = std::cos(t + step) * (rho + dstep) - std::cos(t - step) * (rho - dstep);
                const double dy = std::sin(t + step) * (rho + dstep) - std::sin(t - step) * (rho - dstep);
                const double phi = Angle(dx, dy);
                if (k == 0 && style == 0)
                    for (int j = 1; j <= 5; ++j) {
                        // Starts from the left edge of the travel and turns through the back to
                        // the right edge, where the first side node follows.
                        const double a = phi + kPi / 2 + j * sixth;
                        out.Put(px + h * std::cos(a), py + h * std::sin(a));
                    }
                out.Put(px + h * std::sin(phi), py - h * std::cos(phi));
            }
        };
        side(g.a0, g.r0, g.s, g.dr);
        // Going back from the end with both steps negated makes the right of the travel the other
        // edge of the wire, and the cap written at k == 0 becomes the end cap.
        side(g.a1, g.r1, -g.s, -g.dr);
    }
    if (!xy)
        return out.n;
    // Style 2 pushes both flat ends outward by half the width. No cap nodes are written for it, so
    // the outline has exactly 2 * m nodes and the indices below depend on that.
    if (style == 2) {
        const auto shift = [h](double* p, double* q, double vx, double vy) {
            const double len = std::hypot(vx, vy);
            if (len == 0)
                return;
            p[0] += vx * h / len;
            p[1] += vy * h / len;
            q[0] += vx * h / len;
            q[1] += vy * h / len;
        };
        // Both chords are taken before either end moves (with two positions
        // the first chord's end is the last one's start).
        const double vx = xy[0] - xy[2], vy = xy[1] - xy[3];
        const double ex = xy[2 * (m - 1)] - xy[2 * (m - 2)], ey = xy[2 * (m - 1) + 1] - xy[2 * (m - 2) + 1];
        // Nodes 0 and 2m - 1 are the two edges at the start, m - 1 and m those at the end. Each
        // pair moves by the same vector, which keeps the width; a chord of length zero moves
        // nothing.
        shift(xy, xy + 2 * (2 * m - 1), vx, vy);
        shift(xy + 2 * (m - 1), xy + 2 * m, ex, ey);
    }
    Snap(xy, out.n);
    return out.n;
}

// The angular test of the hit tests; `along` gets how far along the sweep
// the direction u lies (0 at the start, 1 at the end).
bool WithinSweep(const TArcGeom& g, double u, double& along)
{
    // The direction u comes from atan2 and is shifted by one turn onto the side of a0 that the
    // sweep covers. For a sweep from 170 to 190 degrees, u = -175 becomes 185 and along is 0.75.
    // The start direction counts as inside, the end direction does not.
    if (g.cw) {
        const double v = u > g.a0 ? u - 2 * kPi : u;
        along = (g.a0 - v) / (g.a0 - g.a1);
        return v > g.a1;
    }
    const double v = u < g.a0 ? u + 2 * kPi : u;
    along = (v - g.a0) / (g.a1 - g.a0);
    return g.a1 > v;
}

// The centre-line radius of the arc-shaped form in the direction of (x, y).
bool ArcRadiusAt(const TArcGeom& g, double x, double y, double& r)
{
    double along = 0;
    if (!WithinSweep(g, Angle(x - g.cx, y - g.cy), along))
        return false;
    // The radius changes linearly with the angle: from 100 to 200, a quarter of the way along
    // gives 125. When the direction is outside the sweep, r is left untouched.
    r = g.ctrl ? g.r0 + along * (g.r1 - g.r0) : g.r0;
    return true;
}

} // namespace

// A record from the six common values: the ring form when the start and the
// end are the same point (unless `arc`), else the arc-shaped form.
TVorObject* BuildRing(const TVorObject* source, const double* v, double width, unsigned style, unsigned flags,
                      unsigned nodes, int layer, bool arc)
{
    // Asks for nine words, the longest form, since only Assign decides which form and precision
    // the values need.
    auto* r = static_cast<TDpRing*>(TempMem.Pt_obj(9, source));
    if (!r)
        return nullptr;
    // The cap is applied while the count is unsigned, so the int is never negative and Assign
    // cannot refuse it; its result therefore needs no check.
    const int n = static_cast<int>(std::min<unsigned>(nodes, TDpRing::kMaxNodes));
    if (!arc && v[4] == v[2] && v[5] == v[3])
        r->Assign(v[0], v[1], v[2], v[3], width, n, layer);
    else
        r->Assign(v[0], v[1], v[2], v[3], v[4], v[5], width, style, flags, n, layer);
    // Puts a zero word right behind the record. It has to follow Assign, which sets the length.
    r->Words()[r->Length()] = 0;
    return r;
}

// ---------------------------------------------------------------- record

bool TDpRing::Assign(double cx, double cy, double px, double py, double width, int nodes, int layer)
{
    if (nodes < 0)
        return false;
    nodes = std::clamp(nodes, kMinNodes, kMaxNodes);
    const double v[5] = {cx, cy, px, py, width};
    // The compact form takes 32-bit values and is used only if all five fit, the width included;
    // one that does not fit moves the whole record to the fine form with 64-bit values.
    if (vorrec::AllFitCompact(v, 5)) {
        SetHeader(okRing, 4, layer);
        vorrec::PutCompact(this, 8, v, 5);
        SetI32(28, nodes);
    } else {
        SetHeader(okRing, 7, layer);
        SetFlag(ofFine, true);
        vorrec::PutFine(this, 8, v, 5);
        SetI32(48, nodes);
        // The count fills only half of the last 8-byte word; the other half is cleared so that no
        // old bytes of the buffer remain in the record.
        SetI32(52, 0);
    }
    return true;
}

bool TDpRing::Assign(double cx, double cy, double sx, double sy, double ex, double ey, double width,
                     unsigned style, unsigned flags, int nodes, int layer)
{
    if (nodes < 0)
        return false;
    nodes = std::clamp(nodes, kMinNodes, kMaxNodes);
    const double v[7] = {cx, cy, sx, sy, ex, ey, width};
    if (vorrec::AllFitCompact(v, 7)) {
        SetHeader(okRing, 6, layer);
        vorrec::PutCompact(this, 8, v, 7);
        SetI32(36, static_cast<int32_t>(style));
        SetI32(40, nodes);
        SetI32(44, static_cast<int32_t>(flags));
    } else {
        SetHeader(okRing, 9, layer);
        SetFlag(ofFine, true);
        vorrec::PutFine(this, 8, v, 6);
        const uint64_t w = TDpWire::FineWidth(width);
        // Only the low four bits of the style are kept here, while the compact form stores it as a
        // full 32-bit value.
        SetI64(56, static_cast<int64_t>(((uint64_t{style} & 0xF) << 60) | w));
        SetI32(64, nodes);
        SetI32(68, static_cast<int32_t>(flags));
    }
    return true;
}

void TDpRing::GetData(double* v) const
{
    switch (Length()) {
    case 4:
        vorrec::GetCompact(this, 8, v, 4);
        break;
    case 7:
        vorrec::GetFine(this, 8, v, 4);
        break;
    case 6:
        vorrec::GetCompact(this, 8, v, 6);
        return;
    case 9:
        vorrec::GetFine(this, 8, v, 6);
        return;
    default:
        std::fill(v, v + 6, 0.0);
        return;
    }
    // Reached by the two ring forms only. The repeated point is what lets BuildRing recognise a
    // ring by comparing start and end.
    v[4] = v[2];
    v[5] = v[3];
}

double TDpRing::GetWidth() const
{
    switch (Length()) {
    case 4:
        return I32(24);
    case 6:
        return I32(32);
    case 7:
        return vorrec::FromThousandths(I64(40));
    case 9:
        return vorrec::FromThousandths(static_cast<int64_t>(static_cast<uint64_t>(I64(56)) & kWidthMask));
    default:
        return 0;
    }
}

int TDpRing::GetNumNodes() const
{
    switch (Length()) {
    case 4:
        return I32(28);
    case 6:
        return I32(40);
    case 7:
        return I32(48);
    case 9:
        return I32(64);
    default:
        return 0;
    }
}

int TDpRing::GetStyle() const
{
    if (Length() == 6)
        return I32(36);
    // The shift is done unsigned, so a style with its top bit set comes out as 8 to 15 and not as
    // a negative number.
    if (Length() == 9)
        return static_cast<int>(static_cast<uint64_t>(I64(56)) >> 60);
    return 0;
}

unsigned TDpRing::GetFlags() const
{
    if (Length() == 6)
        return U32(44);
    if (Length() == 9)
        return U32(68);
    return 0;
}

unsigned TDpRing::Nodes() const
{
    // A negative stored count becomes a huge unsigned number and so ends up as 16000; a stored 0
    // stays 0.
    return std::min(static_cast<unsigned>(GetNumNodes()), static_cast<unsigned>(kMaxNodes));
}

// ---------------------------------------------------------------- outline

unsigned TDpRing::CalculateNodes(double* xy, unsigned capacity) const
{
    unsigned n;
    if (IsArcWire()) {
        const TArcGeom g = ArcGeom(this, Nodes());
        // The counting pass comes first, so nothing is written into an array that is too small.
        n = ArcOutline(g, GetStyle(), Nodes(), nullptr);
        if (xy && n <= capacity)
            ArcOutline(g, GetStyle(), Nodes(), xy);
    } else {
        double v[6];
        GetData(v);
        const double r = std::hypot(v[2] - v[0], v[3] - v[1]);
        n = RingOutline(v[0], v[1], r, GetWidth(), Nodes(), nullptr);
        if (xy && n <= capacity)
            RingOutline(v[0], v[1], r, GetWidth(), Nodes(), xy);
    }
    if (xy && n > capacity)
        return 0;
    return n;
}

std::vector<double> TDpRing::Outline() const
{
    // The capacity passed below is exactly the count, which depends on the record alone, so the
    // second call cannot run short.
    const unsigned n = CalculateNodes(nullptr, 0);
    std::vector<double> xy(2 * size_t{n});
    CalculateNodes(xy.data(), n);
    return xy;
}

std::vector<double> TDpRing::SnapCandidates() const
{
    std::vector<double> xy;
    if (IsArcWire()) {
        const TArcGeom g = ArcGeom(this, Nodes());
        xy.reserve(2 * size_t{g.m});
        for (unsigned k = 0; k < g.m; ++k) {
            const double t = g.a0 + k * g.s, rho = g.r0 + k * g.dr;
            xy.push_back(g.cx + rho * std::cos(t));
            xy.push_back(g.cy + rho * std::sin(t));
        }
    } else {
        double v[6];
        GetData(v);
        const double r = std::hypot(v[2] - v[0], v[3] - v[1]);
        const unsigned n = Nodes();
        for (unsigned k = 0; k <= n; ++k) {
            // Here the full turn is divided by n and not by n - 1 as in the outline, giving n + 1
            // points. A count of 0 leaves the single point at angle 0.
            const double t = n ? 2 * kPi * k / n : 0.0;
            xy.push_back(k == n ? v[0] + r : v[0] + r * std::cos(t));
            xy.push_back(k == n ? v[1] : v[1] + r * std::sin(t));
        }
    }
    Snap(xy.data(), static_cast<unsigned>(xy.size() / 2));
    return xy;
}

// ---------------------------------------------------------------- geometry

void TDpRing::GetMinMax(double* box) const
{
    if (!IsArcWire()) {
        double v[6];
        GetData(v);
        const double e = std::hypot(v[2] - v[0], v[3] - v[1]) + GetWidth() / 2;
        box[0] = v[0] - e;
        box[1] = v[1] - e;
        box[2] = v[0] + e;
        box[3] = v[1] + e;
        return;
    }
    const TArcGeom g = ArcGeom(this, Nodes());
    // The centre seeds the box, so the box of an arc-shaped wire contains its centre as well.
    double b[4] = {g.cx, g.cy, g.cx, g.cy};
    const auto add = [&b](double x, double y) {
        b[0] = std::min(b[0], x);
        b[1] = std::min(b[1], y);
        b[2] = std::max(b[2], x);
        b[3] = std::max(b[3], y);
    };
    if (g.ctrl) {
        // A spiral has no simple extremes, so its box is taken from the outline nodes after
        // snapping.
        const std::vector<double> xy = Outline();
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            add(xy[i], xy[i + 1]);
    } else {
        double c[4] = {g.sx, g.sy, g.sx, g.sy};
        const auto grow = [&c](double x, double y) {
            c[0] = std::min(c[0], x);
            c[1] = std::min(c[1], y);
            c[2] = std::max(c[2], x);
            c[3] = std::max(c[3], y);
        };
        // Without the second flag the end point gives only a direction, so the end is placed on
        // the start radius.
        grow(g.cx + g.r0 * std::cos(g.a1), g.cy + g.r0 * std::sin(g.a1));
        static constexpr int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        const double lo = std::min(g.a0, g.a1), hi = std::max(g.a0, g.a1);
        // The centre line reaches furthest where it crosses an axis. The start angle lies within
        // half a turn and the sweep adds at most a full one, so 8 quarter turns either way cover
        // every crossing.
        for (int k = -8; k <= 8; ++k) {
            const double t = k * kPi / 2;
            if (t > lo && t < hi) {
                // The remainder of a negative number is negative in C++: k = -3 gives -3, then 1,
                // which is the direction (0, 1) of -270 degrees.
                const int q = ((k % 4) + 4) % 4;
                grow(g.cx + g.r0 * kCos[q], g.cy + g.r0 * kSin[q]);
            }
        }
        add(c[0] - g.h, c[1] - g.h);
        add(c[2] + g.h, c[3] + g.h);
    }
    std::copy(b, b + 4, box);
}

void TDpRing::GetSelectNode(double* xy) const
{
    double v[6];
    GetData(v);
    xy[0] = v[0];
    xy[1] = v[1];
}

unsigned TDpRing::NumEditNodes() const
{
    if (IsRing())
        return 4;
    return IsArcWire() ? 3 : 0;
}

// The caller's array must hold NumEditNodes() points: four for a ring, three for an arc-shaped
// wire. A record of any other length writes nothing.
void TDpRing::CalcEditNodes(double* xy) const
{
    double v[6];
    GetData(v);
    if (IsArcWire()) {
        xy[0] = v[0];
        xy[1] = v[1];
        xy[2] = v[2];
        xy[3] = v[3];
        xy[4] = v[4];
        xy[5] = v[5];
        if (!GetCtrl()) {
            // Only the end direction counts: the handle stands on the start
            // radius.
            const double r0 = std::hypot(v[2] - v[0], v[3] - v[1]);
            const double a1 = Angle(v[4] - v[0], v[5] - v[1]);
            xy[4] = v[0] + r0 * std::cos(a1);
            xy[5] = v[1] + r0 * std::sin(a1);
            if (Length() == 6) {
                // The compact form keeps whole nanometres.
                xy[4] = static_cast<double>(std::llround(xy[4]));
                xy[5] = static_cast<double>(std::llround(xy[5]));
            }
        }
        return;
    }
    if (!IsRing())
        return;
    const double r = std::hypot(v[2] - v[0], v[3] - v[1]), h = GetWidth() / 2;
    // Handles of a ring all stand straight above the centre: the centre, the centre line, the
    // outer edge, the inner edge. CalcEditedObject relies on this order.
    const double out[8] = {v[0], v[1], v[0], v[1] + r, v[0], v[1] + r + h, v[0], v[1] + r - h};
    std::copy(out, out + 8, xy);
}

TVorObject* TDpRing::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    // Only the first selected handle counts; an empty selection moves the whole object.
    const unsigned node = count ? nodes[0] : 0;
    double v[6];
    GetData(v);
    if (IsArcWire()) {
        double e[6];
        CalcEditNodes(e);
        if (node == 0)
            for (int i = 0; i < 3; ++i) {
                v[2 * i] += dx;
                v[2 * i + 1] += dy;
            }
        else if (node == 1) {
            v[2] += dx;
            v[3] += dy;
        } else if (node == 2) {
            // The end is dragged from where its handle stands.
            v[4] = e[4] + dx;
            v[5] = e[5] + dy;
        }
        // The last argument keeps the arc-shaped form even when start and end are dragged onto
        // each other; otherwise style and flags would be lost in the middle of an edit.
        return BuildRing(this, v, GetWidth(), static_cast<unsigned>(GetStyle()), GetFlags(), Nodes(), GetLayer(), true);
    }
    const double w = GetWidth(), h = w / 2;
    const double r = std::hypot(v[2] - v[0], v[3] - v[1]);
    double cx = v[0], cy = v[1], nr = r, nw = w;
    // Dragging the inner edge keeps the outer one. With r = 100 and w = 20, moving the handle down
    // by 10 gives q = 80, so the radius becomes 95 and the width 30, and the outer edge stays at
    // 110.
    if (node == 3) {
        const double q = std::hypot(r - h + dy, dx);
        nr = (r + h + q) / 2;
        nw = std::fabs(r + h - q);
    } else if (node == 2) {
        // The mirror case: the inner edge at r - h stays and the outer one follows the pointer.
        const double q = std::hypot(r + h + dy, dx);
        nr = (r - h + q) / 2;
        nw = std::fabs(q - (r - h));
    } else if (node == 1) {
        // The width is kept, and the radius is held at half of it or more, so the inner edge does
        // not pass the centre.
        nr = std::max(h, std::hypot(r + dy, dx));
    } else {
        cx += dx;
        cy += dy;
    }
    // Start and end are given equal, which makes BuildRing choose the ring form. The stored point
    // now stands above the centre whatever its direction was before.
    const double out[6] = {cx, cy, cx, cy + nr, cx, cy + nr};
    return BuildRing(this, out, nw, 0, 0, Nodes(), GetLayer());
}

bool TDpRing::InteriorAt(double x, double y) const
{
    double v[6];
    GetData(v);
    const double d = std::hypot(x - v[0], y - v[1]), h = GetWidth() / 2;
    double r = std::hypot(v[2] - v[0], v[3] - v[1]);
    // For the arc-shaped form the direction is tested first, and r is replaced by the centre-line
    // radius found there, which matters for spirals.
    if (IsArcWire() && !ArcRadiusAt(ArcGeom(this, Nodes()), x, y, r))
        return false;
    return r - h <= d && d <= r + h;
}

bool TDpRing::OutlineAt(double x, double y, double tol) const
{
    double v[6];
    GetData(v);
    const double d = std::hypot(x - v[0], y - v[1]), h = GetWidth() / 2;
    double r = std::hypot(v[2] - v[0], v[3] - v[1]);
    if (IsArcWire() && !ArcRadiusAt(ArcGeom(this, Nodes()), x, y, r))
        return false;
    // The inner edge counts only while it has a positive radius. The straight or rounded ends of
    // an arc-shaped wire are not part of this test.
    return std::fabs(d - (r + h)) <= tol || (r - h > 0 && std::fabs(d - (r - h)) <= tol);
}

bool TDpRing::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    double box[4];
    GetMinMax(box);
    // Requires the whole bounding box to lie within the range; touching edges count.
    if (whole)
        return x1 <= box[0] && y1 <= box[1] && x2 >= box[2] && y2 >= box[3];
    double v[6];
    GetData(v);
    double reach = std::hypot(v[2] - v[0], v[3] - v[1]);
    // A spiral reaches out to its end radius.
    if (GetCtrl())
        reach = std::max(reach, std::hypot(v[4] - v[0], v[5] - v[1]));
    const double R = reach + GetWidth() / 2;
    // A quick rejection by the square around the full circle, before the tighter box decides
    // below.
    if (v[0] - R > x2 || y1 > v[1] + R || x1 > v[0] + R || v[1] - R > y2)
        return false;
    if (x1 <= v[0] && v[0] <= x2 && y1 <= v[1] && v[1] <= y2)
        return true;
    return box[0] <= x2 && x1 <= box[2] && box[1] <= y2 && y1 <= box[3];
}

// ---------------------------------------------------------------- new records

TVorObject* TDpRing::Move(double dx, double dy) const
{
    double v[6];
    GetData(v);
    for (int i = 0; i < 3; ++i) {
        v[2 * i] += dx;
        v[2 * i + 1] += dy;
    }
    return BuildRing(this, v, GetWidth(), static_cast<unsigned>(GetStyle()), GetFlags(), Nodes(), GetLayer());
}

TVorObject* TDpRing::Size(double x0, double y0, double fx, double fy) const
{
    // Unequal factors would make ellipses, which the record cannot hold, so the outline polygon is
    // scaled instead.
    if (std::fabs(fx) != std::fabs(fy)) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Size(x0, y0, fx, fy) : nullptr;
    }
    double v[6];
    GetData(v);
    for (int i = 0; i < 3; ++i) {
        v[2 * i] = (v[2 * i] - x0) * fx + x0;
        v[2 * i + 1] = (v[2 * i + 1] - y0) * fy + y0;
    }
    // Here the factors differ at most in sign, so unequal means mirrored, and a mirror image turns
    // the other way. With fx = -2 and fy = 2 the width doubles and bit 0 flips.
    const unsigned flags = fx != fy ? GetFlags() ^ 1u : GetFlags();
    return BuildRing(this, v, std::fabs(GetWidth() * fx), static_cast<unsigned>(GetStyle()), flags, Nodes(),
                     GetLayer());
}

TVorObject* TDpRing::Rotate(double x0, double y0, double angle) const
{
    double v[6];
    GetData(v);
    // BuildRing compares start and end exactly, so a ring has to leave the rotation with identical
    // points and not merely close ones.
    const bool same = v[4] == v[2] && v[5] == v[3];
    for (int i = 0; i < 3; ++i)
        RotatePoint(v[2 * i], v[2 * i + 1], x0, y0, angle);
    if (same) {
        v[4] = v[2];
        v[5] = v[3];
    }
    return BuildRing(this, v, GetWidth(), static_cast<unsigned>(GetStyle()), GetFlags(), Nodes(), GetLayer());
}

TVorObject* TDpRing::Transform(const TVorMatrix* m) const
{
    if (!KeepsCircles(m)) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Transform(m) : nullptr;
    }
    double v[6];
    GetData(v);
    m->Transform(v, 3);
    // A negative determinant means that the matrix mirrors, which reverses the direction of the
    // arc.
    const bool mirrored = m->m11 * m->m22 - m->m12 * m->m21 < 0;
    const unsigned flags = mirrored ? GetFlags() ^ 1u : GetFlags();
    // The length of the first row serves as the scale of the width; this holds because
    // KeepsCircles has already turned away other matrices.
    const double scale = std::hypot(m->m11, m->m12);
    return BuildRing(this, v, std::fabs(GetWidth() * scale), static_cast<unsigned>(GetStyle()), flags, Nodes(),
                     GetLayer());
}

TVorObject* TDpRing::Polygon() const
{
    const std::vector<double> xy = Outline();
    if (xy.empty())
        return nullptr;
    return TDpPoly::BuildOutline(this, xy.data(), static_cast<unsigned>(xy.size() / 2));
}

TShapes TDpRing::GrowShrink(double d, bool) const
{
    // Both edges move by d while the centre line stays. A width of 10 with d = -5 gives 0 and so
    // an empty result.
    const double w = GetWidth() + 2 * d;
    if (w <= 0)
        return TShapes::Nothing();
    double v[6];
    GetData(v);
    return TShapes::Built(BuildRing(this, v, w, static_cast<unsigned>(GetStyle()), GetFlags(), Nodes(), GetLayer()));
}

TVorObject* TDpRing::Wire() const
{
    std::vector<double> xy;
    int style = 0;
    if (IsArcWire()) {
        xy = SnapCandidates();
        style = GetStyle();
        // A stored style outside 0 to 2 is replaced by the flat one before it reaches the wire.
        if (style < 0 || style > 2)
            style = weFlat;
    } else {
        double v[6];
        GetData(v);
        const double r = std::hypot(v[2] - v[0], v[3] - v[1]);
        const unsigned n = std::max(Nodes(), 1u);
        // Same division as the outer circle of the outline: n points with the last one on the
        // first. A count of 1 leaves only the point at angle 0.
        const double s = n > 1 ? 2 * kPi / (n - 1) : 0.0;
        double t = 0;
        for (unsigned k = 0; k + 1 < n; ++k, t += s) {
            xy.push_back(v[0] + r * std::cos(t));
            xy.push_back(v[1] + r * std::sin(t));
        }
        xy.push_back(v[0] + r);
        xy.push_back(v[1]);
        Snap(xy.data(), static_cast<unsigned>(xy.size() / 2));
    }
    const auto n = static_cast<unsigned>(xy.size() / 2);
    auto* w = static_cast<TDpWire*>(TempMem.Pt_obj(TDpWire::MaxRecordLength(n), this));
    if (!w)
        return nullptr;
    w->Assign(xy.data(), n, GetWidth(), style, GetLayer());
    w->Words()[w->Length()] = 0;
    return w;
}

void TDpRing::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    if (!engine)
        return;
    std::vector<double> xy = Outline();
    const auto n = static_cast<unsigned>(xy.size() / 2);
    if (n == 0)
        return;
    // The matrix is applied to nodes already snapped in the record's own coordinates; they are not
    // snapped again here.
    if (m)
        m->Transform(xy.data(), static_cast<int>(n));
    engine->AddPolygon(xy.data(), n, operand);
}

void TDpRing::CrossSection(double length, CrossSectionData* data) const
{
    if (IsArcWire()) {
        const std::vector<double> xy = Outline();
        if (!xy.empty())
            TDpPoly::CrossSectionOfPoints(xy.data(), static_cast<unsigned>(xy.size() / 2), length, data);
        return;
    }
    double v[6];
    GetData(v);
    const double r = std::hypot(v[2] - v[0], v[3] - v[1]), w = GetWidth();
    const double ro = r + w / 2, ri = r - w / 2, cx = v[0], cy = v[1];
    // The cut runs along y = 0 from x = 0 to length. A ring that does not reach this line, or only
    // touches it, adds nothing.
    if (ro * ro - cy * cy <= 0)
        return;
    const double f = std::sqrt(ro * ro - cy * cy);
    if (cx + f < 0 || cx - f > length)
        return;
    const double left = std::max(0.0, cx - f), right = std::min(length, cx + f);
    // The cut misses the hole, so it passes through one unbroken piece.
    if (ri * ri - cy * cy <= 0) {
        data->AddRegion(left, right);
        return;
    }
    const double g = std::sqrt(ri * ri - cy * cy);
    // Example: centre (100, 30), outer radius 50, inner 34, length 120. Then f is 40 and g is 16,
    // and the regions are 60 to 84 and 116 to 120, the second cut off at the length.
    if (cx - g > 0)
        data->AddRegion(left, std::min(length, cx - g));
    if (length > cx + g)
        data->AddRegion(std::max(0.0, cx + g), right);
}

// ---------------------------------------------------------------- writers

double TDpRing::Unit(double u) const
{
    // The comment writes the defining values, which need not lie on the
    // polygon grid that the outline is snapped to.
    int64_t values[7];
    unsigned n = 0;
    const bool fine = Length() == 7 || Length() == 9;
    if (Length() == 4 || Length() == 6) {
        n = Length() == 4 ? 5 : 7;
        for (unsigned i = 0; i < n; ++i)
            values[i] = I32(8 + 4 * i);
    } else if (fine) {
        n = Length() == 7 ? 5 : 6;
        for (unsigned i = 0; i < n; ++i)
            values[i] = I64(8 + 8 * i);
        // The width of this form shares its word with the style, so it is masked and not read in
        // the loop.
        if (Length() == 9)
            values[n++] = static_cast<int64_t>(static_cast<uint64_t>(I64(56)) & kWidthMask);
    }
    // A record of neither form has no values to test and keeps u, limited only by the grid below.
    double r = n ? UnitOfValues(u, values, n, fine, 1) : u;
    // A grid of 0 or less snaps nothing.
    if (ObjectSettings && ObjectSettings->PolygonGrid > 0)
        r = std::min(r, ObjectSettings->PolygonGrid);
    return r;
}

// ---------------------------------------------------------------- texts

void TDpRing::C_script(std::string* s) const
{
    // Lua_script replaces the string, so earlier text in s is lost and the semicolon ends exactly
    // one call.
    Lua_script(s);
    *s += ";";
}

void TDpRing::Lua_script(std::string* s) const
{
    using objtext::Microns;
    double v[6];
    GetData(v);
    // The ring call carries no node count, so the text does not reproduce that part of the record.
    if (!IsArcWire()) {
        *s = "ring(" + Microns(v[0]) + "," + Microns(v[1]) + "," + Microns(std::hypot(v[2] - v[0], v[3] - v[1])) +
             "," + Microns(GetWidth()) + ")";
        return;
    }
    *s = "arcwire(";
    for (double value : v)
        *s += Microns(value) + ",";
    *s += Microns(GetWidth()) + "," + objtext::Number(GetStyle()) + "," + objtext::Number(GetNumNodes());
    *s += GetCW() ? ",1," : ",0,";
    *s += GetCtrl() ? "0)" : "1)";
}

void TDpRing::PrintInfo(std::string* s) const
{
    using objtext::Microns;
    double v[6];
    GetData(v);
    if (!IsArcWire()) {
        *s = "Ring, Center: (" + Microns(v[0]) + "," + Microns(v[1]) +
             "), Radius: " + Microns(std::hypot(v[2] - v[0], v[3] - v[1])) + ", Width: " + Microns(GetWidth());
        return;
    }
    const TArcGeom g = ArcGeom(this, Nodes());
    // Microns divides by 1000, which the factor cancels so that plain degrees are printed. A point
    // on the centre has no direction and shows a dash.
    const auto degrees = [](bool zero, double a) { return zero ? std::string("-") : Microns(a * 180 / kPi * 1000); };
    *s = "Arc-shaped wire, Center: (" + Microns(v[0]) + "," + Microns(v[1]) + "), Start: " +
         degrees(g.zeroStart, Angle(v[2] - v[0], v[3] - v[1])) + " degrees, radius: " + Microns(g.r0) +
         ", End: " + degrees(g.zeroEnd, Angle(v[4] - v[0], v[5] - v[1])) + " degrees";
    if (g.ctrl)
        *s += ", radius: " + Microns(g.r1);
    *s += g.cw ? ", clockwise" : ", counterclockwise";
    *s += ", Width: " + Microns(GetWidth());
}

void TDpRing::ObjectInfo(std::string* s) const
{
    using objtext::Microns;
    double v[6];
    GetData(v);
    // Text is appended here, while PrintInfo replaces the string.
    if (!IsArcWire()) {
        *s += "(" + Microns(v[0]) + ", " + Microns(v[1]) + "), R " +
              Microns(std::hypot(v[2] - v[0], v[3] - v[1])) + ", W " + Microns(GetWidth());
        return;
    }
    const TArcGeom g = ArcGeom(this, Nodes());
    *s += "(" + Microns(v[0]) + ", " + Microns(v[1]) + "), ";
    if (g.zeroStart || g.zeroEnd) {
        *s += "-";
    } else {
        // The sweep of the outline: the same direction is a full turn.
        *s += Microns((g.a1 - g.a0) * 180 / kPi * 1000) + "\u00b0";
    }
    *s += ", R " + Microns(g.r0);
    if (g.ctrl)
        *s += "\u2192" + Microns(g.r1);
    *s += ", W " + Microns(GetWidth());
}
