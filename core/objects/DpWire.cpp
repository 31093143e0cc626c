/*
 * Stores a path of centre points with a width and an end style, and turns it into outlines for
 * drawing, polygons and boolean operations. Assign picks the compact or fine form, and the
 * accessors read the layout back by the ofFine flag. An outline is one ring: start cap, right side
 * forwards, end cap, left side backwards. Where a bend is too tight for its neighbouring segments,
 * that walk would fold, so CalculateNodes unites simple pieces from Pieces instead and keeps the
 * largest polygon. Methods that change a wire build a new record in TempMem, apart from the
 * setters, which write in place.
 */
#include "core/objects/DpWire.h"

#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpWireOutline.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"
#include "core/objects/RecordBuilders.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace vorwire {

// In a fine record one 64-bit field holds both values: the width in thousandths in the low 60 bits
// and the style in the top four.
constexpr uint64_t kWidthMask = (uint64_t{1} << 60) - 1;

// The box of the centre points grown by half the width on all sides, which holds whatever lies
// within half the width of the path. Mitre tips and the corners of extended ends can reach beyond
// it. Without points it is a square about the origin.
void BoxOfPoints(const double* points, unsigned n, double width, double* box)
{
    box[0] = box[1] = box[2] = box[3] = 0;
    for (unsigned i = 0; i < n; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        // The first point starts the box; otherwise the zeros set above would pull the origin into
        // it.
        if (i == 0) {
            box[0] = box[2] = x;
            box[1] = box[3] = y;
        } else {
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    }
    const double h = width / 2;
    box[0] -= h;
    box[1] -= h;
    box[2] += h;
    box[3] += h;
}

std::vector<double> PointsOf(const TDpWire* w)
{
    std::vector<double> xy(2 * size_t{w->GetNumPoints()});
    w->GetData(xy.data(), w->GetNumPoints());
    return xy;
}

std::vector<double> CleanPoints(const TDpWire* w)
{
    std::vector<double> xy = PointsOf(w);
    // The points are thinned in place, and the returned count cuts off the rest. The outline code
    // divides by segment lengths and takes directions from differences, which repeated points
    // would leave undefined.
    xy.resize(2 * size_t{EliminateDuplicateNodes(xy.data(), w->GetNumPoints())});
    return xy;
}

} // namespace vorwire

// A wire in `TempMem` with the header (flags) of `source`.
TVorObject* BuildWire(const TVorObject* source, const double* xy, unsigned n, double width, int style, int layer)
{
    // Room is taken for the longest form with n points, because Assign chooses the form only
    // afterwards. The zero word then goes behind the length that Assign has set.
    auto* r = static_cast<TDpWire*>(TempMem.Pt_obj(TDpWire::MaxRecordLength(n), source));
    if (!r)
        return nullptr;
    r->Assign(xy, n, width, style, layer);
    r->Words()[r->Length()] = 0;
    return r;
}

namespace vorwire {

// ---------------------------------------------------------------- outline

// How far (nm) an arc may stray from its chord and still be written as the
// chord: below the grid of the stream formats.
constexpr double kFlatArc = 0.5;

// Collects outline points: counts them all, writes those that fit. With
// bulges, an arc is its first point, carrying the bulge of the arc to the
// point that follows, instead of points sampled along it.
struct Emitter {
    // Null while a caller only wants the number of points.
    double* out = nullptr;
    double* bulges = nullptr;
    // Counted in points, not in doubles.
    unsigned capacity = 0;
    unsigned count = 0;

    void Add(double x, double y, double bulge = 0)
    {
        if (out && count < capacity) {
            out[2 * count] = x;
            out[2 * count + 1] = y;
            if (bulges)
                bulges[count] = bulge;
        }
        // Counts beyond the capacity too, so that a counting run learns how much room is needed.
        ++count;
    }
    // The point at distance r from (x, y) in direction a.
    void Polar(double x, double y, double r, double a) { Add(x + r * std::cos(a), y + r * std::sin(a)); }
    // The arc about (x, y) of radius r from direction a over the turn t
    // (counter-clockwise when positive), without its end point: the first
    // point with its bulge, or that point and q more evenly along it.
    void ArcFrom(double x, double y, double r, double a, double t, int q)
    {
        if (bulges) {
            // An arc that strays less than kFlatArc from its chord is the
            // chord (r t^2 / 8 bounds how far it strays).
            const double bulge = r * t * t >= 8 * kFlatArc ? std::tan(t / 4) : 0.0;
            Add(x + r * std::cos(a), y + r * std::sin(a), bulge);
            return;
        }
        Polar(x, y, r, a);
        // The q points divide the turn into q + 1 equal parts, and the end point is left to the
        // caller. A turn of 100 degrees with q = 3 gives points at 0, 25, 50 and 75 degrees.
        for (int i = 1; i <= q; ++i)
            Polar(x, y, r, a + t * i / (q + 1));
    }
    // A counting run returns the full number, a writing run only what was stored.
    unsigned Result() const { return out ? std::min(count, capacity) : count; }
};

OutlineParams ParamsOf(const TDpWire* wire, int endSegments)
{
    OutlineParams p;
    p.w = wire->GetWidth();
    p.hw = p.w / 2;
    p.style = wire->GetStyle();
    // A positive endSegments wins over the settings, and six segments to a half circle serve when
    // there are no settings.
    p.k = endSegments > 0 ? endSegments : ObjectSettings ? ObjectSettings->WireEndNumSegments : 6;
    p.corners = ObjectSettings ? ObjectSettings->WireCorners : wcOutsideRounded;
    // The setting is a percentage of the width. At 50 the radius equals half the width, which is
    // also the value used without settings.
    p.r0 = ObjectSettings ? ObjectSettings->WireInsideRadius * p.w / 100.0 : p.hw;
    return p;
}

// One joint of the path as seen from one side: the point v with the segment
// before (direction ap, length lp) and after (an, ln).
struct Joint {
    double x, y;
    double ap, an;
    double lp, ln;
    // The two segments run exactly against each other.
    bool uTurn;
};

// The change of direction in radians, in the range above -pi up to pi, positive to the left.
// Directions of 170 and -170 degrees differ by -340, which becomes 20. An exact U-turn is given as
// pi without the subtraction, because rounding could otherwise flip its sign, and both walks must
// treat it as an outer bend.
double Turn(const Joint& j)
{
    if (j.uTurn)
        return kPi;
    double t = j.an - j.ap;
    while (t > kPi)
        t -= 2 * kPi;
    while (t <= -kPi)
        t += 2 * kPi;
    return t;
}

// The joint's points on the right side of the path (for the reversed path,
// the wire's left side).
void EmitJoint(Emitter& e, const Joint& j, const OutlineParams& p)
{
    const double t = Turn(j);
    const double hw = p.hw, vx = j.x, vy = j.y;
    // The half circle is divided into k steps, so this is the largest angle between two sampled
    // points of an arc.
    const double step = kPi / p.k;
    if (t == 0) {
        e.Polar(vx, vy, hw, j.ap - kPi / 2);
        return;
    }
    const double lp2 = j.lp * j.lp, ln2 = j.ln * j.ln;
    if (t < 0) {
        // The right side is the inside of the bend.
        const double c = std::cos(t / 2), m = hw / c;
        if ((lp2 > m * m && ln2 > m * m) || p.mitreInside) {
            if (p.corners != wcFullyRounded) {
                e.Polar(vx, vy, m, j.ap + t / 2 - kPi / 2);
                return;
            }
            double r = p.r0;
            // Distance from the joint to the centre of the inner arc. If it exceeds half of a
            // neighbouring segment, the radius shrinks until it is exactly half of the shorter
            // one, but not below zero. With hw = r0 = 50 at a right angle, reach is 141.4; a
            // neighbour of 200 allows 100, so r = 200 * 0.707 / 2 - 50 = 20.7.
            const double reach = (hw + p.r0) / c;
            if (4 * reach * reach > lp2 || 4 * reach * reach > ln2)
                r = std::max(0.0, std::min(p.r0, std::sqrt(std::min(lp2, ln2)) * c / 2 - hw));
            const double d = (hw + r) / c, a = j.ap + t / 2 - kPi / 2;
            const double qx = vx + d * std::cos(a), qy = vy + d * std::sin(a);
            // The centre lies on the inner side, so the arc faces back to the joint: it starts at
            // the left normal of the first segment and turns clockwise with the negative t.
            e.ArcFrom(qx, qy, r, j.ap + kPi / 2, t, static_cast<int>(-t / step));
            e.Polar(qx, qy, r, j.an + kPi / 2);
            return;
        }
        // A neighbouring segment is shorter than the mitre distance.
        if (ln2 > lp2)
            e.Add(vx + hw * std::cos(j.an - kPi / 2) + (j.lp - hw / 2) * std::cos(j.an),
                  vy + hw * std::sin(j.an - kPi / 2) + (j.lp - hw / 2) * std::sin(j.an));
        else
            e.Add(vx + hw * std::cos(j.ap - kPi / 2) - (j.ln - hw / 2) * std::cos(j.ap),
                  vy + hw * std::sin(j.ap - kPi / 2) - (j.ln - hw / 2) * std::sin(j.ap));
        return;
    }
    // The right side is the outside of the bend.
    const auto rounded = [&](double cx, double cy, double radius) {
        // A bend so slight that its arc strays less than kFlatArc from
        // where the two tangents meet is that point.
        if (e.bulges && t < kPi / 2 && radius * t * t < 8 * kFlatArc) {
            e.Polar(cx, cy, radius / std::cos(t / 2), j.ap - kPi / 2 + t / 2);
            return;
        }
        // With k = 6 the step is 30 degrees, and a turn of 80 degrees gets two points between its
        // ends. A turn of at most one step gets none.
        e.ArcFrom(cx, cy, radius, j.ap - kPi / 2, t, t > step ? static_cast<int>(t / step) : 0);
        e.Polar(cx, cy, radius, j.an - kPi / 2);
    };
    switch (p.corners) {
    case wcMitered:
        if (j.uTurn) {
            // The mitre of a U-turn lies at infinity: a square cap instead.
            const double fx = hw * std::cos(j.ap), fy = hw * std::sin(j.ap);
            // The two corners lie hw beyond the turning point, one on either side of the path.
            e.Polar(vx + fx, vy + fy, hw, j.ap - kPi / 2);
            e.Polar(vx + fx, vy + fy, hw, j.ap + kPi / 2);
        } else {
            e.Polar(vx, vy, hw / std::cos(t / 2), j.ap - kPi / 2 + t / 2);
        }
        break;
    case wcFullyRounded: {
        if (j.uTurn) {
            // The inner arc's centre would lie at infinity: a round cap.
            rounded(vx, vy, hw);
            break;
        }
        const double c = std::cos(t / 2);
        const double reach = (hw + p.r0) / c;
        double r;
        if (4 * reach * reach > lp2 || 4 * reach * reach > ln2)
            r = std::max(0.0, std::min(p.r0, std::sqrt(std::min(lp2, ln2)) * c / 2 - hw));
        else if (lp2 > (hw / c) * (hw / c) && ln2 > (hw / c) * (hw / c))
            r = p.r0;
        else
            r = 0;
        // The centre sits on the inner side, where the walk along the other side of the wire puts
        // it with the same r. The outer radius is therefore the inner one plus the width, and the
        // wire keeps its width round the bend. Changing the radius rule here without the one for
        // inner bends would break that.
        const double d = (hw + r) / c, a = j.ap + t / 2 + kPi / 2;
        rounded(vx + d * std::cos(a), vy + d * std::sin(a), r + p.w);
        break;
    }
    case wcBeveled: {
        // Places the bevel so that its middle is exactly hw from the joint, which keeps the bend
        // from getting thinner than the wire. At a right angle b is 1.082 hw, with points at 22.5
        // and 67.5 degrees of the turn. For a U-turn the two points are those of the square cap.
        const double b = hw / std::cos(t / 4);
        e.Polar(vx, vy, b, j.ap - kPi / 2 + t / 4);
        e.Polar(vx, vy, b, j.ap - kPi / 2 + 3 * t / 4);
        break;
    }
    default:
        // The remaining corner setting rounds about the joint itself with half the width as
        // radius.
        rounded(vx, vy, hw);
        break;
    }
}

// The direction and length of every segment of a path, computed once for
// all the walks over its joints.
struct Segments {
    // Entry s belongs to the segment from point s to point s + 1, so there is one entry fewer than
    // points. Both stay empty for fewer than two points.
    std::vector<double> dir, len;
    explicit Segments(const std::vector<double>& xy)
    {
        const size_t n = xy.size() / 2;
        if (n < 2)
            return;
        dir.resize(n - 1);
        len.resize(n - 1);
        for (size_t s = 0; s + 1 < n; ++s) {
            const double dx = xy[2 * s + 2] - xy[2 * s], dy = xy[2 * s + 3] - xy[2 * s + 1];
            dir[s] = std::atan2(dy, dx);
            len[s] = std::hypot(dx, dy);
        }
    }
};

// The joints of the path in walking order: forward, or backward along the
// reversed path (whose right side is the wire's left side).
template <class F> void ForEachJoint(const std::vector<double>& xy, const Segments& seg, bool backward, F&& f)
{
    const size_t n = xy.size() / 2;
    if (n < 3)
        return;
    // Directions from atan2 lie in -pi to pi, so the result lies from 0 up to but not including 2
    // pi. Turn brings the differences back into its own range.
    const auto reversed = [](double a) {
        a += kPi;
        return a >= 2 * kPi ? a - 2 * kPi : a;
    };
    for (size_t s = 0; s + 2 < n; ++s) {
        // End points are no joints: the forward walk takes points 1 to n - 2, the backward walk
        // the same ones in the opposite order.
        const size_t i = backward ? n - 2 - s : s + 1;
        const double dxp = xy[2 * i] - xy[2 * i - 2], dyp = xy[2 * i + 1] - xy[2 * i - 1];
        const double dxn = xy[2 * i + 2] - xy[2 * i], dyn = xy[2 * i + 3] - xy[2 * i + 1];
        Joint j;
        j.x = xy[2 * i];
        j.y = xy[2 * i + 1];
        // The vectors are parallel and point against each other. Reversing the path only changes
        // the sign of the cross product, so the forward vectors serve both walks, and they mark
        // the same joints.
        j.uTurn = dxp * dyn - dyp * dxn == 0 && dxp * dxn + dyp * dyn < 0;
        if (backward) {
            // On the reversed path, the segment behind the joint comes first, with its direction
            // turned by pi.
            j.ap = reversed(seg.dir[i]);
            j.an = reversed(seg.dir[i - 1]);
            j.lp = seg.len[i];
            j.ln = seg.len[i - 1];
        } else {
            j.ap = seg.dir[i - 1];
            j.an = seg.dir[i];
            j.lp = seg.len[i - 1];
            j.ln = seg.len[i];
        }
        // A callback that returns true ends the walk early.
        if (f(j))
            return;
    }
}

unsigned DirectOutline(const std::vector<double>& pts, const OutlineParams& p, double* out, unsigned capacity,
                       double* bulges)
{
    Emitter e;
    e.out = out;
    // A counting call ignores the bulges and so counts the points of the sampled outline, not
    // those of the form with arcs.
    e.bulges = out ? bulges : nullptr;
    e.capacity = capacity;
    const size_t n = pts.size() / 2;
    const double hw = p.hw;
    if (n == 0)
        return 0;
    // A single point has no direction, so it becomes a full circle whatever the end style is.
    if (n == 1) {
        if (e.bulges) {
            // Two half circles.
            e.Add(pts[0] + hw, pts[1], 1);
            e.Add(pts[0] - hw, pts[1], 1);
            return e.Result();
        }
        for (int i = 0; i < 2 * p.k; ++i)
            e.Polar(pts[0], pts[1], hw, i * kPi / p.k);
        return e.Result();
    }
    double x = pts[0], y = pts[1];
    double a = std::atan2(pts[3] - pts[1], pts[2] - pts[0]);
    // The cap gives the left corner here, and the right corner follows behind the switch. With
    // zero width the two coincide, and the end is one point.
    if (hw > 0) {
        switch (p.style) {
        case weExtended:
            // Moves the end itself back by hw, so that the right corner added behind the switch
            // moves with it.
            x -= hw * std::cos(a);
            y -= hw * std::sin(a);
            e.Polar(x, y, hw, a + kPi / 2);
            break;
        case weFlat:
            e.Polar(x, y, hw, a + kPi / 2);
            break;
        case weRound:
            if (e.bulges) {
                e.Add(x + hw * std::cos(a + kPi / 2), y + hw * std::sin(a + kPi / 2), 1);
                break;
            }
            // Runs from the left corner round the back of the end. With k = 6 the points lie at
            // 90, 120 and so on to 240 degrees from the path direction; the right corner at 270
            // follows behind the switch.
            for (int i = 0; i < p.k; ++i)
                e.Polar(x, y, hw, a + kPi / 2 + i * kPi / p.k);
            break;
        default:
            break;
        }
    }
    e.Polar(x, y, hw, a - kPi / 2);
    const Segments seg(pts);
    ForEachJoint(pts, seg, false, [&](const Joint& j) {
        EmitJoint(e, j, p);
        return false;
    });
    x = pts[2 * n - 2];
    y = pts[2 * n - 1];
    // The direction of the last segment, which may differ from that of the first. From here the
    // cap runs from the right corner to the left one.
    a = std::atan2(y - pts[2 * n - 3], x - pts[2 * n - 4]);
    if (hw > 0) {
        switch (p.style) {
        case weRound:
            if (e.bulges) {
                e.Add(x + hw * std::cos(a - kPi / 2), y + hw * std::sin(a - kPi / 2), 1);
                break;
            }
            for (int i = 0; i < p.k; ++i)
                e.Polar(x, y, hw, a - kPi / 2 + i * kPi / p.k);
            break;
        case weExtended:
            x += hw * std::cos(a);
            y += hw * std::sin(a);
            e.Polar(x, y, hw, a - kPi / 2);
            break;
        case weFlat:
            e.Polar(x, y, hw, a - kPi / 2);
            break;
        default:
            break;
        }
    }
    e.Polar(x, y, hw, a + kPi / 2);
    // The way back sees the wire's left side as its right one, so the same joint code serves both
    // sides, and the ring closes at the start cap.
    ForEachJoint(pts, seg, true, [&](const Joint& j) {
        EmitJoint(e, j, p);
        return false;
    });
    return e.Result();
}

// Twice the signed area of a ring, positive counter-clockwise.
double TwiceArea(const vorclip::Path64& ring)
{
    // The products are formed in double, since those of two 64-bit coordinates could overflow an
    // integer. The edge from the last point to the first is the first one taken, and an empty ring
    // gives 0.
    double sum = 0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        sum += static_cast<double>(ring[j].x) * static_cast<double>(ring[i].y) -
               static_cast<double>(ring[i].x) * static_cast<double>(ring[j].y);
    return sum;
}

// Tests only bends whose inner side is on the right of the walk; the backward walk covers the
// others. The limit is the exact opposite of the one in EmitJoint for an inner mitre, and the two
// must stay in step, or bends would be walked that have no proper inner point.
bool FoldsAt(const Joint& j, double hw)
{
    const double t = Turn(j);
    if (t >= 0)
        return false;
    const double m = hw / std::cos(t / 2);
    return m * m >= j.lp * j.lp || m * m >= j.ln * j.ln;
}

// Whether the offset segments of a side would turn back: at each bend the
// inner side gives up hw tan(|turn| / 2) of both segments, and a segment
// shorter than what its two ends give up folds. Smooth curves finely
// sampled do not fold however short their segments are.
bool FoldsLocally(const std::vector<double>& pts, double hw)
{
    const size_t n = pts.size() / 2;
    if (n < 3)
        return false;
    // What a bend takes from the segments that meet at each point, kept apart for the two sides.
    // The end points take nothing.
    std::vector<double> right(n, 0.0), left(n, 0.0);
    bool folds = false;
    size_t i = 1;
    const Segments seg(pts);
    ForEachJoint(pts, seg, false, [&](const Joint& j) {
        const double t = Turn(j);
        // Near a full reversal the tangent grows without bound, so such a bend counts as folding
        // without a calculation.
        if (j.uTurn || std::fabs(t) > kPi * 0.999)
            return folds = true;
        (t < 0 ? right : left)[i] = hw * std::tan(std::fabs(t) / 2);
        ++i;
        return false;
    });
    for (size_t s = 0; s + 1 < n && !folds; ++s) {
        // Only bends to the same side add up. With hw = 50 and a segment of 90 between two right
        // angles, two left turns take 50 + 50 and fold; one left and one right turn take 50 on
        // either side and do not.
        folds = right[s] + right[s + 1] >= seg.len[s] || left[s] + left[s + 1] >= seg.len[s];
    }
    return folds;
}

// The same ring as DirectOutline with bulges and outer bends rounded about the joint, but worked
// out from unit vectors instead of angles. It returns 0 when there are fewer than two points, no
// width, a near reversal or a fold, and the caller then needs another way. Neighbouring points
// must differ, because the code divides by their distance. The units vector is scratch space that
// a caller can keep between calls.
unsigned BulgedOutline(const std::vector<double>& pts, double hw, int style, std::vector<double>& units, double* out,
                       double* bulges, unsigned capacity)
{
    const size_t n = pts.size() / 2;
    if (n < 2 || !(hw > 0))
        return 0;
    // The unit direction of every segment; what the turns need follows from
    // them without angles.
    units.resize(3 * (n - 1));
    // One buffer holds the n - 1 directions as pairs, followed by the n - 1 lengths.
    double* lengths = units.data() + 2 * (n - 1);
    for (size_t s = 0; s + 1 < n; ++s) {
        const double dx = pts[2 * s + 2] - pts[2 * s], dy = pts[2 * s + 3] - pts[2 * s + 1];
        lengths[s] = std::sqrt(dx * dx + dy * dy);
        units[2 * s] = dx / lengths[s];
        units[2 * s + 1] = dy / lengths[s];
    }
    // A side folds where a segment is shorter than what the bends at its
    // two ends take from it on that side, hw tan(|turn| / 2) each (as
    // FoldsLocally).
    double rightBefore = 0, leftBefore = 0;
    for (size_t s = 0; s + 1 < n; ++s) {
        double rightAfter = 0, leftAfter = 0;
        if (s + 2 < n) {
            const double* p = units.data() + 2 * s;
            // For unit vectors these are the sine and cosine of the turn, so tan(turn / 2) is
            // |cross| / (1 + dot).
            const double cross = p[0] * p[3] - p[1] * p[2], dot = p[0] * p[2] + p[1] * p[3];
            // Close to a reversal 1 + dot nears zero, and the divisions by it here and in the
            // joint code would blow up.
            if (dot < -0.99999)
                return 0;
            (cross < 0 ? rightAfter : leftAfter) = hw * std::fabs(cross) / (1 + dot);
        }
        if (rightBefore + rightAfter >= lengths[s] || leftBefore + leftAfter >= lengths[s])
            return 0;
        rightBefore = rightAfter;
        leftBefore = leftAfter;
    }
    unsigned count = 0;
    const auto add = [&](double x, double y, double bulge) {
        if (count < capacity) {
            out[2 * count] = x;
            out[2 * count + 1] = y;
            bulges[count] = bulge;
        }
        ++count;
    };
    // The joint at point i between the unit directions p and q, on the right
    // side of the walk: the mitre point inside a bend, and outside either an
    // arc about the point or, where that arc strays less than kFlatArc from
    // the mitre point, the mitre point.
    const auto joint = [&](size_t i, double px, double py, double qx, double qy) {
        const double x = pts[2 * i], y = pts[2 * i + 1];
        const double cross = px * qy - py * qx, dot = px * qx + py * qy;
        // Going straight on, one point on the right normal (py, -px) is enough.
        if (cross == 0 && dot > 0) {
            add(x + hw * py, y - hw * px, 0);
            return;
        }
        // The sum of the two right normals, scaled so that its length becomes 1 / cos(turn / 2),
        // points from the joint to the mitre point.
        const double mx = (py + qy) / (1 + dot), my = -(px + qx) / (1 + dot);
        // For small turns 2 * (1 - dot) is close to the square of the turn, so this is the bound
        // of ArcFrom without an angle. With hw = 100 bends of less than about 0.2 radians become a
        // single point.
        if (cross < 0 || (dot > 0 && hw * 2 * (1 - dot) < 8 * kFlatArc)) {
            add(x + hw * mx, y + hw * my, 0);
            return;
        }
        // tan(turn / 4) from the cosine of the turn.
        const double half = std::sqrt((1 + dot) / 2);
        // For a right angle half is 0.707, and the bulge becomes 0.707 / 1.707 = 0.414.
        add(x + hw * py, y - hw * px, std::sqrt((1 - dot) / 2) / (1 + half));
        add(x + hw * qy, y - hw * qx, 0);
    };
    const double* u = units.data();
    // Start cap, right side forwards, end cap, left side backwards.
    double x = pts[0], y = pts[1];
    if (style == weExtended) {
        x -= hw * u[0];
        y -= hw * u[1];
    }
    // The left corner comes first; for a round end its bulge of 1 makes the half circle to the
    // right corner.
    add(x - hw * u[1], y + hw * u[0], style == weRound ? 1.0 : 0.0);
    add(x + hw * u[1], y - hw * u[0], 0);
    for (size_t i = 1; i + 1 < n; ++i)
        joint(i, u[2 * i - 2], u[2 * i - 1], u[2 * i], u[2 * i + 1]);
    const double* last = u + 2 * (n - 2);
    x = pts[2 * n - 2];
    y = pts[2 * n - 1];
    if (style == weExtended) {
        x += hw * last[0];
        y += hw * last[1];
    }
    add(x + hw * last[1], y - hw * last[0], style == weRound ? 1.0 : 0.0);
    add(x - hw * last[1], y + hw * last[0], 0);
    // Walking back, the segment behind point i comes first, and both directions change sign. The
    // index is unsigned, so the loop has to stop at 1.
    for (size_t i = n - 2; i >= 1; --i)
        joint(i, -u[2 * i], -u[2 * i + 1], -u[2 * i - 2], -u[2 * i - 1]);
    return std::min(count, capacity);
}

// The points of a line that lie farther than `tolerance` from the chords
// between the points kept (Douglas and Peucker): a curve sampled far more
// finely than its width shows keeps the few points that shape the outline.
std::vector<double> Simplified(const std::vector<double>& pts, double tolerance)
{
    const size_t n = pts.size() / 2;
    if (n < 3 || !(tolerance > 0))
        return pts;
    std::vector<char> keep(n, 0);
    keep[0] = keep[n - 1] = 1;
    // Spans still to be checked are kept on a list instead of in recursive calls, so a long path
    // cannot exhaust the call stack. The order of work does not matter, because only the marks in
    // keep decide the result.
    std::vector<std::pair<size_t, size_t>> spans = {{0, n - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        const double ax = pts[2 * a], ay = pts[2 * a + 1];
        const double dx = pts[2 * b] - ax, dy = pts[2 * b + 1] - ay;
        const double length = std::hypot(dx, dy);
        double farthest = -1;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            const double px = pts[2 * i] - ax, py = pts[2 * i + 1] - ay;
            // When both ends of a span coincide, as in a closed path, there is no chord, and the
            // distance to that point is taken instead.
            const double d = length > 0 ? std::fabs(px * dy - py * dx) / length : std::hypot(px, py);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        // The split point lies strictly inside the span, so both halves are shorter and the loop
        // comes to an end.
        if (farthest > tolerance) {
            keep[at] = 1;
            spans.emplace_back(a, at);
            spans.emplace_back(at, b);
        }
    }
    std::vector<double> out;
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) {
            out.push_back(pts[2 * i]);
            out.push_back(pts[2 * i + 1]);
        }
    return out;
}

// The outline snapped to the polygon grid, as the polygon forms write it.
std::vector<double> SnappedOutline(const TDpWire* w)
{
    // The first call counts, the second fills, and its result trims the buffer.
    const unsigned n = w->CalculateNodes(nullptr, 0, false, 0);
    std::vector<double> xy(2 * size_t{n});
    xy.resize(2 * size_t{w->CalculateNodes(xy.data(), n, false, 0)});
    if (ObjectSettings)
        ObjectSettings->SnapToPolygongrid(xy.data(), static_cast<int>(xy.size() / 2));
    return xy;
}

// The script texts: nine points a line, lines joined by CR LF.
std::string PointList(const TDpWire* w, const std::string& head, const std::string& pairSep, const std::string& sep,
                      const std::string& tail)
{
    const std::vector<double> xy = PointsOf(w);
    const size_t n = xy.size() / 2;
    std::string text = head, line;
    for (size_t i = 0; i < n; ++i) {
        // A full line is passed on only when a tenth point follows, so its separator stands before
        // the line break and the text never ends with an empty line.
        if (i > 0 && i % 9 == 0) {
            text += line;
            text += "\r\n";
            line.clear();
        }
        line += objtext::Microns(xy[2 * i]) + pairSep + objtext::Microns(xy[2 * i + 1]);
        if (i + 1 < n)
            line += sep;
    }
    return text + line + tail;
}

} // namespace vorwire

using namespace vorwire;

// ---------------------------------------------------------------- record

void TDpWire::Assign(const double* points, unsigned n, double width, int style, int layer)
{
    // One coordinate or a width that does not fit moves the whole record to the fine form. Lengths
    // are in 8-byte words: the compact form has 4 before the points and one for each point, the
    // fine form 6 and two.
    const bool compact = vorrec::AllFitCompact(points, 2 * n) && vorrec::FitsCompact(width);
    double box[4];
    BoxOfPoints(points, n, width, box);
    SetHeader(okWire, compact ? n + 4 : 2 * n + 6, layer);
    SetFlag(ofFine, !compact);
    if (compact) {
        vorrec::PutCompact(this, 8, box, 4);
        SetI32(24, vorrec::ToCompact(width));
        SetI32(28, style);
        vorrec::PutCompact(this, 32, points, 2 * n);
    } else {
        vorrec::PutFine(this, 8, box, 4);
        const uint64_t w = FineWidth(width);
        // The style loses all but its low four bits here, and FineWidth returns nothing above bit
        // 59, so neither value can spill into the other.
        SetI64(40, static_cast<int64_t>(((static_cast<uint64_t>(style) & 0xF) << 60) | w));
        vorrec::PutFine(this, 48, points, 2 * n);
    }
}

// Overwrites the points in place: xy holds as many points as the record, and form, width and style
// stay. The box has to follow, since the hit tests reject by it first.
void TDpWire::SetData(const double* xy)
{
    const unsigned n = GetNumPoints();
    if (HasFlag(ofFine))
        vorrec::PutFine(this, 48, xy, 2 * n);
    else
        vorrec::PutCompact(this, 32, xy, 2 * n);
    double box[4];
    BoxOfPoints(xy, n, GetWidth(), box);
    SetMinMax(box[0], box[1], box[2], box[3]);
}

// Refuses a width that the record's present form cannot hold and leaves the record unchanged,
// because a change of form would change its length. Otherwise the style bits are kept and the box
// is built anew from the width.
bool TDpWire::SetWidth(double width)
{
    if (HasFlag(ofFine) ? !HoldsWidth(width) : !vorrec::FitsCompact(width))
        return false;
    if (HasFlag(ofFine)) {
        const uint64_t w = FineWidth(width);
        SetI64(40, static_cast<int64_t>((static_cast<uint64_t>(I64(40)) & ~kWidthMask) | w));
    } else {
        SetI32(24, vorrec::ToCompact(width));
    }
    const std::vector<double> xy = PointsOf(this);
    double box[4];
    BoxOfPoints(xy.data(), GetNumPoints(), width, box);
    SetMinMax(box[0], box[1], box[2], box[3]);
    return true;
}

// The box does not depend on the style, so it needs no update. A fine record keeps only the low
// four bits.
void TDpWire::SetStyle(unsigned style)
{
    if (HasFlag(ofFine))
        SetI64(40, static_cast<int64_t>((static_cast<uint64_t>(I64(40)) & kWidthMask) |
                                        ((static_cast<uint64_t>(style) & 0xF) << 60)));
    else
        SetI32(28, static_cast<int32_t>(style));
}

// Changes only the length. The caller provides the room for more points, and SetData must then
// write the points and the box.
void TDpWire::SetNumPoints(unsigned n)
{
    SetLength(HasFlag(ofFine) ? 2 * n + 6 : n + 4);
}

void TDpWire::SetMinMax(double xmin, double ymin, double xmax, double ymax)
{
    const double box[4] = {xmin, ymin, xmax, ymax};
    if (HasFlag(ofFine))
        vorrec::PutFine(this, 8, box, 4);
    else
        vorrec::PutCompact(this, 8, box, 4);
}

unsigned TDpWire::GetNumPoints() const
{
    // The inverse of the lengths set by Assign: a fine record of 16 words has (16 - 6) / 2 = 5
    // points. The test before it keeps the unsigned subtraction from wrapping round on a shorter
    // record.
    if (HasFlag(ofFine))
        return Length() >= 6 ? (Length() - 6) / 2 : 0;
    return Length() >= 4 ? Length() - 4 : 0;
}

unsigned TDpWire::GetData(double* xy, unsigned max) const
{
    const unsigned n = std::min(max, GetNumPoints());
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 48, xy, 2 * n);
    else
        vorrec::GetCompact(this, 32, xy, 2 * n);
    return n;
}

// Starts at the last point, so a max of 2 gives the last point and the one before it, without
// reading the rest of the wire.
unsigned TDpWire::GetDataReversed(double* xy, unsigned max) const
{
    const unsigned total = GetNumPoints();
    const unsigned n = std::min(max, total);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned src = total - 1 - i;
        if (HasFlag(ofFine))
            vorrec::GetFine(this, 48 + 16 * size_t{src}, xy + 2 * i, 2);
        else
            vorrec::GetCompact(this, 32 + 8 * size_t{src}, xy + 2 * i, 2);
    }
    return n;
}

double TDpWire::GetWidth() const
{
    if (!HasFlag(ofFine))
        return I32(24);
    return vorrec::FromThousandths(static_cast<int64_t>(static_cast<uint64_t>(I64(40)) & kWidthMask));
}

int TDpWire::GetStyle() const
{
    if (!HasFlag(ofFine))
        return I32(28);
    // Shifted as an unsigned value, since a style of 8 or more sets the top bit and a signed shift
    // would make it negative.
    return static_cast<int>(static_cast<uint64_t>(I64(40)) >> 60);
}

void TDpWire::GetBox(double* box) const
{
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 8, box, 4);
    else
        vorrec::GetCompact(this, 8, box, 4);
}

void TDpWire::EndNodes(double& x1, double& y1, double& x2, double& y2) const
{
    const unsigned n = GetNumPoints();
    // Without points both ends are given as the origin, so that the results are always set.
    if (n == 0) {
        x1 = y1 = x2 = y2 = 0;
        return;
    }
    double first[2], last[2];
    GetData(first, 1);
    GetDataReversed(last, 1);
    x1 = first[0];
    y1 = first[1];
    x2 = last[0];
    y2 = last[1];
}

void TDpWire::GetSelectNode(double* xy) const
{
    if (GetData(xy, 1) == 0)
        xy[0] = xy[1] = 0.0;
}

TVorObject* TDpWire::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    std::vector<double> xy = PointsOf(this);
    const unsigned n = GetNumPoints();
    for (unsigned i = 0; i < count; ++i) {
        // Numbers beyond the last point are passed over. A node listed twice moves twice.
        if (nodes[i] < n) {
            xy[2 * size_t{nodes[i]}] += dx;
            xy[2 * size_t{nodes[i]} + 1] += dy;
        }
    }
    return BuildWire(this, xy.data(), n, GetWidth(), GetStyle(), GetLayer());
}

// ---------------------------------------------------------------- hit tests

bool TDpWire::InteriorAt(double x, double y) const
{
    // The stored box turns away distant points before the record's points are copied out.
    double b[4];
    GetBox(b);
    if (x < b[0] || x > b[2] || y < b[1] || y > b[3])
        return false;
    const std::vector<double> xy = PointsOf(this);
    const double hw = GetWidth() / 2;
    for (size_t i = 2; i + 1 < xy.size(); i += 2) {
        const double d = DistanceToLineSegment(xy[i - 2], xy[i - 1], xy[i], xy[i + 1], x, y);
        // Within half the width of a segment is inside, which treats ends and bends as round
        // whatever the style and corner settings are. A wire of a single point has no segment and
        // is not hit.
        if (d >= 0 && d <= hw)
            return true;
    }
    return false;
}

bool TDpWire::OutlineAt(double x, double y, double tol) const
{
    double b[4];
    GetBox(b);
    if (x < b[0] - tol || x > b[2] + tol || y < b[1] - tol || y > b[3] + tol)
        return false;
    const std::vector<double> xy = PointsOf(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        // The centre points count as well as the border, so a click on a node finds the wire.
        const double px = xy[i] - x, py = xy[i + 1] - y;
        if (px * px + py * py <= tol * tol)
            return true;
    }
    const double hw = GetWidth() / 2;
    for (size_t i = 2; i + 1 < xy.size(); i += 2) {
        const double d = DistanceToLineSegment(xy[i - 2], xy[i - 1], xy[i], xy[i + 1], x, y);
        // The border runs at distance hw from the path, so the distance has to match hw within the
        // tolerance. In a wire thinner than that, the whole cross section is a hit.
        if (d >= 0 && hw - tol <= d && d <= hw + tol)
            return true;
    }
    return false;
}

// Only the centre points decide, not the border: with all, a wire counts as inside although its
// edge may stick out by half the width. The box test merely rules out wires that lie clear of the
// range.
bool TDpWire::InRange(double x1, double y1, double x2, double y2, bool all) const
{
    double b[4];
    GetBox(b);
    if (b[2] < x1 || b[0] > x2 || b[3] < y1 || b[1] > y2)
        return false;
    const std::vector<double> xy = PointsOf(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        const bool in = xy[i] >= x1 && xy[i] <= x2 && xy[i + 1] >= y1 && xy[i + 1] <= y2;
        if (all && !in)
            return false;
        if (!all && in)
            return true;
    }
    return all;
}

unsigned TDpWire::NumNodesInRange(double x1, double y1, double x2, double y2) const
{
    const std::vector<double> xy = PointsOf(this);
    unsigned count = 0;
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        if (xy[i] >= x1 && xy[i] <= x2 && xy[i + 1] >= y1 && xy[i + 1] <= y2)
            ++count;
    return count;
}

// ---------------------------------------------------------------- new records

TVorObject* TDpWire::Move(double dx, double dy) const
{
    std::vector<double> xy = PointsOf(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        xy[i] += dx;
        xy[i + 1] += dy;
    }
    return BuildWire(this, xy.data(), GetNumPoints(), GetWidth(), GetStyle(), GetLayer());
}

TVorObject* TDpWire::Size(double x0, double y0, double fx, double fy) const
{
    // A wire has one width for all directions, so uneven scaling needs a polygon. Signs do not
    // matter: factors 2 and -2 mirror the path and double the width.
    if (std::fabs(fx) != std::fabs(fy)) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Size(x0, y0, fx, fy) : nullptr;
    }
    std::vector<double> xy = PointsOf(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        xy[i] = (xy[i] - x0) * fx + x0;
        xy[i + 1] = (xy[i + 1] - y0) * fy + y0;
    }
    return BuildWire(this, xy.data(), GetNumPoints(), GetWidth() * std::fabs(fx), GetStyle(), GetLayer());
}

// Only the centre points turn, and the width applies to any direction, so the result is still a
// wire at any angle.
TVorObject* TDpWire::Rotate(double x0, double y0, double angle) const
{
    std::vector<double> xy = PointsOf(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        RotatePoint(xy[i], xy[i + 1], x0, y0, angle);
    return BuildWire(this, xy.data(), GetNumPoints(), GetWidth(), GetStyle(), GetLayer());
}

TVorObject* TDpWire::Transform(const TVorMatrix* m) const
{
    double sx, sy, angle, tx, ty;
    m->Decompose(sx, sy, angle, tx, ty);
    // The same rule as in Size, applied to the scales taken from the matrix. When they agree in
    // size, the matrix maps the points and the width takes the scale alone.
    if (std::fabs(sx) != std::fabs(sy)) {
        const TVorObject* p = Polygon();
        return p ? static_cast<const TDpPoly*>(p)->Transform(m) : nullptr;
    }
    std::vector<double> xy = PointsOf(this);
    m->Transform(xy.data(), static_cast<int>(GetNumPoints()));
    return BuildWire(this, xy.data(), GetNumPoints(), GetWidth() * std::fabs(sx), GetStyle(), GetLayer());
}

bool TDpWire::HoldsWidth(double width)
{
    // The unsigned field is one bit wider than a signed one of its size.
    return vorrec::FitsCompact(width) || (width >= 0 && vorrec::FitsFineBits(width, kFineWidthBits + 1));
}

// An unsuitable width is noted, with its kind depending on whether it lies in the coordinate
// range, and a value is returned all the same. The mask keeps extra bits or a sign out of the
// style, which shares the field.
uint64_t TDpWire::FineWidth(double width)
{
    if (!HoldsWidth(width))
        vorrec::NoteFit(vorrec::InCoordinateRange(width) ? TFieldFit::BeyondField : TFieldFit::BeyondRange);
    return static_cast<uint64_t>(vorrec::ToThousandths(width)) & kWidthMask;
}

TVorObject* TDpWire::Polygon() const
{
    const std::vector<double> xy = SnappedOutline(this);
    return TDpPoly::BuildOutline(this, xy.data(), static_cast<unsigned>(xy.size() / 2));
}

// Moves either side by d by changing the width, so the path stays as it is. A width of 100 with d
// = -50 leaves 0, which is reported as nothing.
TShapes TDpWire::GrowShrink(double d, bool) const
{
    const double width = GetWidth() + 2 * d;
    if (width <= 0)
        return TShapes::Nothing();
    const std::vector<double> xy = PointsOf(this);
    return TShapes::Built(BuildWire(this, xy.data(), GetNumPoints(), width, GetStyle(), GetLayer()));
}

void TDpWire::CrossSection(double length, CrossSectionData* data) const
{
    const std::vector<double> xy = SnappedOutline(this);
    if (!xy.empty())
        TDpPoly::CrossSectionOfPoints(xy.data(), static_cast<unsigned>(xy.size() / 2), length, data);
}

void TDpWire::ExtendWireSegment(double& x, double& y, double ox, double oy, double d)
{
    ExtendLineSegment(x, y, ox, oy, d);
}

// ---------------------------------------------------------------- outline

unsigned TDpWire::CalculateNodes(double* xy, unsigned capacity, bool direct, int endSegments) const
{
    // A direct call takes the walk even where the outline folds over itself. The union ignores
    // endSegments, because it asks Pieces for its default.
    if (!direct && ContainsShortSegments())
        return CalculateNodesBoolean(xy, capacity);
    const OutlineParams p = ParamsOf(this, endSegments);
    return DirectOutline(CleanPoints(this), p, xy, capacity);
}

// The forward walk finds tight bends to the right, the backward walk those to the left. The second
// is needed only when the first finds none, and either stops at its first find.
bool TDpWire::ContainsShortSegments() const
{
    const std::vector<double> xy = CleanPoints(this);
    const double hw = GetWidth() / 2;
    bool folds = false;
    const auto test = [&](const Joint& j) { return folds = FoldsAt(j, hw); };
    const Segments seg(xy);
    ForEachJoint(xy, seg, false, test);
    if (!folds)
        ForEachJoint(xy, seg, true, test);
    return folds;
}

unsigned TDpWire::CalculateNodesBoolean(double* xy, unsigned capacity) const
{
    double b[4];
    GetBox(b);
    const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
    const double e = std::max({std::fabs(b[0] - cx), std::fabs(b[2] - cx), std::fabs(b[1] - cy), std::fabs(b[3] - cy)});
    // Coordinates become whole steps counted from the centre of the box, with finer steps for
    // smaller wires. Up to a half extent of 2e8 nm the step keeps them to about 2e9 in size: 5e6
    // nm at 0.01 gives 5e8.
    const double accuracy = e < 2e6 ? 0.001 : e < 2e7 ? 0.01 : e < 2e8 ? 0.1 : 1.0;
    // The pieces overlap their neighbours and share edges with them; united
    // all at once, the edges to join and the rings they bound both grow with
    // the wire, and a wire of a few hundred points takes minutes. United in
    // halves of consecutive pieces, each step joins only the few edges where
    // two runs of the wire meet.
    vorclip::Paths64 pieces;
    Pieces(nullptr, 0, [&](const double* p, unsigned n) {
        vorclip::Path64 path;
        path.reserve(n);
        for (unsigned i = 0; i < n; ++i)
            path.push_back({std::llround((p[2 * i] - cx) / accuracy), std::llround((p[2 * i + 1] - cy) / accuracy)});
        // The non-zero rule unites only pieces that run the same way.
        if (TwiceArea(path) < 0)
            std::reverse(path.begin(), path.end());
        pieces.push_back(std::move(path));
    });
    constexpr size_t kRun = 16;
    const std::function<bool(size_t, size_t, vorclip::Paths64&)> unite = [&](size_t lo, size_t hi,
                                                                             vorclip::Paths64& out) {
        const vorclip::Paths64 none;
        // A short run is united in one go; a longer one is halved until its parts are that short.
        // A failure anywhere stops the rest and makes the whole result 0.
        if (hi - lo <= kRun) {
            const vorclip::Paths64 run(pieces.begin() + static_cast<ptrdiff_t>(lo),
                                       pieces.begin() + static_cast<ptrdiff_t>(hi));
            return vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, run, none, out);
        }
        vorclip::Paths64 a, b;
        const size_t mid = lo + (hi - lo) / 2;
        return unite(lo, mid, a) && unite(mid, hi, b) &&
               vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, a, b, out);
    };
    // The last union goes into a tree, because the conversion to single paths needs to know which
    // ring lies in which.
    vorclip::PolyTree64 tree;
    if (pieces.empty())
        return 0;
    if (pieces.size() <= kRun) {
        if (!vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, pieces, {}, tree))
            return 0;
    } else {
        vorclip::Paths64 a, b;
        const size_t mid = pieces.size() / 2;
        if (!unite(0, mid, a) || !unite(mid, pieces.size(), b) ||
            !vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, a, b, tree))
            return 0;
    }
    vorclip::Paths64 flat;
    PolyTreeToVorantPaths(tree, flat);
    // The wire is all of a piece; a loop of it lying inside a hole of
    // another comes out as a polygon of its own, which one outline cannot
    // hold: the largest polygon is the outline.
    const auto largest = std::max_element(flat.begin(), flat.end(), [](const vorclip::Path64& a, const vorclip::Path64& b) {
        return std::fabs(TwiceArea(a)) < std::fabs(TwiceArea(b));
    });
    if (largest == flat.end() || largest->empty())
        return 0;
    const unsigned n = static_cast<unsigned>(largest->size());
    if (!xy)
        return n;
    // A writing call stores at most capacity points and returns that number; a counting call has
    // already returned the full one.
    const unsigned k = std::min(n, capacity);
    for (unsigned i = 0; i < k; ++i) {
        xy[2 * i] = static_cast<double>((*largest)[i].x) * accuracy + cx;
        xy[2 * i + 1] = static_cast<double>((*largest)[i].y) * accuracy + cy;
    }
    return k;
}

// Gives the wire as simple overlapping polygons whose union is its shape: rectangles for the
// segments, fans and triangles for the joints, circles for round ends. No piece depends on a
// neighbour being long enough, so tight bends do no harm. Joints are round here whatever the
// corner setting is.
void TDpWire::Pieces(const TVorMatrix* m, int k, const PieceSink& piece) const
{
    const double w = GetWidth();
    std::vector<double> xy = CleanPoints(this);
    const size_t n = xy.size() / 2;
    if (w == 0 || n == 0)
        return;
    if (k < 1)
        k = ObjectSettings ? ObjectSettings->WireEndNumSegments : 6;
    // At most 24 steps to a half circle, also when a caller asks for more.
    k = std::min(k, 24);
    const double hw = w / 2, step = kPi / k;
    std::vector<double> shape;
    // All pieces share one buffer, which the matrix changes in place and the next piece
    // overwrites. A receiver must copy what it wants to keep.
    const auto give = [&]() {
        if (m)
            m->Transform(shape.data(), static_cast<int>(shape.size() / 2));
        piece(shape.data(), static_cast<unsigned>(shape.size() / 2));
    };
    const auto add = [&](double x, double y) {
        shape.push_back(x);
        shape.push_back(y);
    };
    const auto circle = [&](double cx, double cy, double a0) {
        shape.clear();
        for (int i = 0; i < 2 * k; ++i)
            add(cx + hw * std::cos(a0 + i * step), cy + hw * std::sin(a0 + i * step));
        give();
    };
    const auto rectangle = [&](size_t s) {
        const double px = xy[2 * s], py = xy[2 * s + 1], qx = xy[2 * s + 2], qy = xy[2 * s + 3];
        const double len = std::hypot(qx - px, qy - py);
        if (len == 0)
            return;
        const double ox = -hw * (qy - py) / len, oy = hw * (qx - px) / len;
        shape.clear();
        add(px + ox, py + oy);
        add(px - ox, py - oy);
        add(qx - ox, qy - oy);
        add(qx + ox, qy + oy);
        add(px + ox, py + oy);
        give();
    };
    if (n == 1) {
        circle(xy[0], xy[1], 0);
        return;
    }
    const int style = GetStyle();
    const double a0 = std::atan2(xy[3] - xy[1], xy[2] - xy[0]);
    if (style == weExtended) {
        // The end moves before the rectangles are made, so the first one already includes the
        // extension.
        xy[0] -= hw * std::cos(a0);
        xy[1] -= hw * std::sin(a0);
    } else if (style == weRound) {
        circle(xy[0], xy[1], a0 + kPi / 2);
    }
    // The last segment waits until the end point has been moved for an extended end; with two
    // points this loop makes nothing.
    for (size_t s = 0; s + 2 < n; ++s)
        rectangle(s);
    // The joints: a fan on the outer side, a triangle on the inner one.
    for (size_t i = 1; i + 1 < n; ++i) {
        const double vx = xy[2 * i], vy = xy[2 * i + 1];
        const double dxp = vx - xy[2 * i - 2], dyp = vy - xy[2 * i - 1];
        const double dxn = xy[2 * i + 2] - vx, dyn = xy[2 * i + 3] - vy;
        // The lengths may be 0 here, because Turn reads only the directions and the U-turn mark.
        Joint j{vx, vy, std::atan2(dyp, dxp), std::atan2(dyn, dxn), 0, 0,
                dxp * dyn - dyp * dxn == 0 && dxp * dxn + dyp * dyn < 0};
        const double t = Turn(j);
        // Segments in line share a full edge, so there is no gap to fill.
        if (t == 0)
            continue;
        const double lp = std::hypot(dxp, dyp), ln = std::hypot(dxn, dyn);
        // Left offsets of the two segments.
        const double pox = -hw * dyp / lp, poy = hw * dxp / lp;
        const double nox = -hw * dyn / ln, noy = hw * dxn / ln;
        const double side = t < 0 ? 1.0 : -1.0;   // the outer side: left for t < 0
        const double start = t < 0 ? j.ap + kPi / 2 : j.ap - kPi / 2;
        shape.clear();
        add(vx, vy);
        add(vx + side * pox, vy + side * poy);
        // Points between the two offsets, so that the outer edge follows the circle. With k = 6
        // and a turn of 80 degrees, q is 2 and they lie at 26.7 and 53.3 degrees.
        if (std::fabs(t) > step) {
            const int q = static_cast<int>(std::fabs(t) / step);
            for (int s = 1; s <= q; ++s)
                add(vx + hw * std::cos(start + t * s / (q + 1)), vy + hw * std::sin(start + t * s / (q + 1)));
        }
        add(vx + side * nox, vy + side * noy);
        add(vx, vy);
        give();
        shape.clear();
        add(vx, vy);
        add(vx - side * pox, vy - side * poy);
        add(vx - side * nox, vy - side * noy);
        add(vx, vy);
        give();
    }
    const double an = std::atan2(xy[2 * n - 1] - xy[2 * n - 3], xy[2 * n - 2] - xy[2 * n - 4]);
    if (style == weExtended) {
        xy[2 * n - 2] += hw * std::cos(an);
        xy[2 * n - 1] += hw * std::sin(an);
    } else if (style == weRound) {
        circle(xy[2 * n - 2], xy[2 * n - 1], an - kPi / 2);
    }
    rectangle(n - 2);
}

void TDpWire::BooleanFeed(const TVorMatrix* m, const PieceSink& polygon) const
{
    // A folding wire goes to the receiver piece by piece, and uniting the pieces is left to it.
    // Otherwise there is exactly one call, with the whole outline.
    if (ContainsShortSegments()) {
        Pieces(m, 0, polygon);
        return;
    }
    const unsigned n = CalculateNodes(nullptr, 0, false, 0);
    // Room for one point more than counted, so the buffer is not empty even for a wire without
    // points.
    std::vector<double> xy(2 * (size_t{n} + 1));
    const unsigned filled = CalculateNodes(xy.data(), n, false, 0);
    if (m)
        m->Transform(xy.data(), static_cast<int>(filled));
    polygon(xy.data(), filled);
}

// ---------------------------------------------------------------- writers

// ---------------------------------------------------------------- texts

void TDpWire::C_script(std::string* s) const
{
    *s = PointList(this,
                   "va_wire(" + objtext::Number(static_cast<int>(GetNumPoints())) + "," + objtext::Number(GetStyle()) +
                       "," + objtext::Microns(GetWidth()) + ",",
                   ",", ",", ");  ");
}

// Coordinates of a point are parted by a space and points by a semicolon, which makes a matrix
// with one row for each point.
void TDpWire::Matlab_script(std::string* s) const
{
    *s = PointList(this, "wire(" + objtext::Number(GetStyle()) + "," + objtext::Microns(GetWidth()) + ",[", " ", "; ",
                   "]);  ");
}

// One flat list, in which x and y take turns.
void TDpWire::Lua_script(std::string* s) const
{
    *s = PointList(this, "wire(" + objtext::Number(GetStyle()) + "," + objtext::Microns(GetWidth()) + ",{", ",", ",",
                   "});  ");
}

// Replaces s. Without extra, Width and Height are those of the box and Thickness is the width of
// the wire; with extra, the text describes the last segment instead.
void TDpWire::PrintInfo(std::string* s, bool extra) const
{
    using objtext::Microns;
    double b[4];
    GetBox(b);
    *s = "Wire, (" + Microns(b[0]) + "," + Microns(b[1]) + "), (" + Microns(b[2]) + "," + Microns(b[3]) + ")";
    const unsigned n = GetNumPoints();
    if (!extra) {
        *s += ", Width: " + Microns(b[2] - b[0]) + ", Height: " + Microns(b[3] - b[1]) +
              ", Thickness: " + Microns(GetWidth()) + ", Number of nodes: " + objtext::Number(static_cast<int>(n));
        return;
    }
    if (n < 2)
        return;
    double last[4];
    GetDataReversed(last, 2);
    // The reversed points start with the last one, so this is the vector along the path into its
    // end. From (0, 0) to (100, 100) the angle is 45 degrees.
    const double dx = last[0] - last[2], dy = last[1] - last[3];
    // Two equal points have no direction, so the part with the angle is left out.
    if (dx == 0 && dy == 0)
        return;
    *s += ", dx: " + Microns(dx) + ", dy: " + Microns(dy) +
          ", angle: " + objtext::Double(std::atan2(dy, dx) * 180.0 / kPi);
}

void TDpWire::ObjectInfo(std::string* s) const
{
    *s += objtext::Number(static_cast<int>(GetNumPoints())) + " nodes";
}
