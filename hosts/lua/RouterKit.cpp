/*
 * Computes distances, crossings and clipping for straight segments, and turns circles, thick paths
 * and cubic curves into point lists. The collision test joins the crossing test with four end
 * point distances, all compared as squares. Both thick path functions share one walk that hands
 * pairs of path point and side point to a callback, and differ in which of the pair they keep.
 * Nothing is stored between calls, and clip_segment is the one public function that changes its
 * arguments.
 */
#include "hosts/lua/RouterKit.h"

#include <algorithm>
#include <cmath>

namespace vroute {

double manhattan_distance(point2 a, point2 b)
{
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y);
}

double manhattan_distance(point3 a, point3 b)
{
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

double squared_distance(point2 a, point2 b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

double squared_distance(point3 a, point3 b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

double euclidean_distance(point2 a, point2 b)
{
    return std::sqrt(squared_distance(a, b));
}

double euclidean_distance(point3 a, point3 b)
{
    return std::sqrt(squared_distance(a, b));
}

double chebyshev_distance(point2 a, point2 b)
{
    return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}

double chebyshev_distance(point3 a, point3 b)
{
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

double reciprocal_distance(point2 a, point2 b)
{
    const double d = manhattan_distance(a, b);
    return d == 0 ? 1.0 : 1.0 / d;
}

double reciprocal_distance(point3 a, point3 b)
{
    const double d = manhattan_distance(a, b);
    return d == 0 ? 1.0 : 1.0 / d;
}

// A quarter turn to the left with y pointing up: (1, 0) becomes (0, 1).
point2 perpendicular(point2 v)
{
    return {-v.y, v.x};
}

double dot(point2 a, point2 b)
{
    return a.x * b.x + a.y * b.y;
}

double dot(point3 a, point3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double cross(point2 a, point2 b)
{
    return a.x * b.y - a.y * b.x;
}

double length(point2 v)
{
    return std::sqrt(dot(v, v));
}

double length(point3 v)
{
    return std::sqrt(dot(v, v));
}

point2 unit(point2 v)
{
    const double l = length(v);
    return l == 0 ? point2{} : v * (1.0 / l);
}

point3 unit(point3 v)
{
    const double l = length(v);
    return l == 0 ? point3{} : v * (1.0 / l);
}

double squared_distance_to_segment(point2 p, point2 a, point2 b)
{
    const point2 ab = b - a;
    // h / l2 is where p projects onto the segment, 0 at a and 1 at b. For p (3, 4), a (0, 0), b
    // (10, 0), h is 30 and l2 is 100, so the nearest point is (3, 0) and the result 16. A
    // zero-length segment has h = 0 and takes a, so nothing is divided by 0.
    const double h = dot(p - a, ab);
    const double l2 = dot(ab, ab);
    point2 nearest;
    if (h <= 0)
        nearest = a;
    else if (h >= l2)
        nearest = b;
    else
        nearest = a + ab * (h / l2);
    return squared_distance(p, nearest);
}

double distance_to_segment(point2 p, point2 a, point2 b)
{
    return std::sqrt(squared_distance_to_segment(p, a, b));
}

bool segments_cross(point2 a1, point2 a2, point2 b1, point2 b2)
{
    const point2 A = a2 - a1, B = b2 - b1, W = b2 - a1;
    const double r = cross(A, B);
    if (r == 0)
        return false;
    // s / r is the crossing's position along A from a1, t / r its position along B counted back
    // from b2. Comparing with r avoids the division, but a negative r turns the inequalities
    // round. For (0, 0)-(4, 0) and (1, -1)-(1, 3), r is 16, s is 4 and t is 12: they cross a
    // quarter of the way along A.
    const double s = cross(W, B), t = cross(A, W);
    if (r > 0)
        return s >= 0 && s <= r && t >= 0 && t <= r;
    return s <= 0 && s >= r && t <= 0 && t >= r;
}

bool thick_segments_collide(point2 a1, point2 a2, point2 b1, point2 b2, double d)
{
    const double d2 = d * d;
    // Segments that do not cross are closest at an end point of one of them, so four distances
    // suffice. They also catch overlapping segments on one line, which segments_cross rejects as
    // parallel.
    return segments_cross(a1, a2, b1, b2) || squared_distance_to_segment(b1, a1, a2) <= d2 ||
           squared_distance_to_segment(b2, a1, a2) <= d2 || squared_distance_to_segment(a1, b1, b2) <= d2 ||
           squared_distance_to_segment(a2, b1, b2) <= d2;
}

bool clip_segment(point2& p1, point2& p2, double xmin, double ymin, double xmax, double ymax)
{
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    // The part kept is t from enter to leave. For (-5, 5)-(15, 5) in a square from 0 to 10, the
    // left edge raises enter to 0.25 and the right edge lowers leave to 0.75, giving (0, 5)-(10,
    // 5).
    double enter = 0, leave = 1;
    // Liang-Barsky: p is the direction against the edge, q the start's room.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {p1.x - xmin, xmax - p1.x, p1.y - ymin, ymax - p1.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: there is no t to compute, and the segment is either wholly
        // outside it or not limited by it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
        if (enter > leave)
            return false;
    }
    // p1 is overwritten before p2 is computed, so both must work from a copy of the start.
    const point2 start = p1;
    p1 = {start.x + enter * dx, start.y + enter * dy};
    p2 = {start.x + leave * dx, start.y + leave * dy};
    return true;
}

// ------------------------------------------------------------ outline generators

namespace {

constexpr double kPi = 3.14159265358979323846;

// Angle 0 is the bottom point, and a quarter turn gives (c.x + r, c.y).
point2 OnCircle(point2 c, double r, double theta)
{
    return {c.x + r * std::sin(theta), c.y - r * std::cos(theta)};
}

point2 Rotated(point2 v, double angle)
{
    const double s = std::sin(angle), co = std::cos(angle);
    return {v.x * co - v.y * s, v.x * s + v.y * co};
}

// One pass of the thick-path walk along `path`: the cap at its first point
// and the side point(s) of every inner vertex, each handed to `emit` with
// the path point it belongs to.
template <typename Emit>
void WalkSide(const std::vector<point2>& path, double r, int cap, int join, int n, Emit emit)
{
    const size_t count = path.size();
    const point2 p = path[0];
    // A one-point path has no direction: d and normal are zero, and each cap point falls on p.
    const point2 d = count > 1 ? unit(path[1] - p) : point2{};
    const point2 normal = perpendicular(d) * r;
    switch (cap) {
    case cap_butt:
        emit(p, p - normal);
        emit(p, p + normal);
        break;
    case cap_square:
        emit(p, p - normal - d * r);
        emit(p, p + normal - d * r);
        break;
    case cap_pointed:
        emit(p, p - normal);
        emit(p, p - d * r);
        emit(p, p + normal);
        break;
    default:
        // Half a turn from the right side, round behind p, to the left side, where the side walk
        // goes on. The division needs n to be at least 1, which WalkThickPath ensures.
        for (int i = 0; i <= n; ++i)
            emit(p, p - Rotated(normal, i * -kPi / n));
        break;
    }
    for (size_t k = 1; k + 1 < count; ++k) {
        const point2 v = path[k];
        const point2 d1 = unit(v - path[k - 1]), d2 = unit(path[k + 1] - v);
        const point2 n1 = perpendicular(d1), n2 = perpendicular(d2);
        const point2 bisector = unit(n1 + n2);
        const double c = std::clamp(dot(d1, bisector), -1.0, 1.0);
        // c > 0 means the path turns right, so the left side walked here is the outer one and the
        // join style applies. On a left turn this side is the inner one and takes the miter
        // branch.
        if (c > 0 && join == join_bevel) {
            emit(v, v + n1 * r);
            emit(v, v + n2 * r);
        } else if (c > 0 && join != join_miter) {
            const double a = std::acos(std::clamp(dot(n1, n2), -1.0, 1.0));
            // Never below 1, so the division in the loop holds; a right angle with n = 8 gives 5
            // steps.
            const int steps = static_cast<int>(a / kPi * n + 1.0);
            for (int i = 0; i <= steps; ++i)
                emit(v, v + Rotated(n1 * r, i * -a / steps));
        } else {
            // s is the cosine of half the turn, so r / s reaches the point where the two offset
            // sides meet: 1.414 r at a right angle. In an exact reversal the bisector is zero and
            // v itself is emitted.
            const double s = std::sin(std::acos(c));
            emit(v, s > 0 ? v + bisector * (r / s) : v);
        }
    }
}

template <typename Emit>
void WalkThickPath(const std::vector<point2>& path, double r, int cap, int join, int n, Emit emit)
{
    if (path.empty())
        return;
    n = std::max(n, 1);
    WalkSide(path, r, cap, join, n, emit);
    // The left side of the reversed path is the right side of the original, and its starting cap
    // closes the far end.
    const std::vector<point2> back(path.rbegin(), path.rend());
    WalkSide(back, r, cap, join, n, emit);
}

void Flatten(point2 p1, point2 p2, point2 p3, point2 p4, double tolerance, int depth, std::vector<point2>& out)
{
    const point2 chord = p4 - p1;
    const double off = std::fabs(cross(p2 - p4, chord)) + std::fabs(cross(p3 - p4, chord));
    // De Casteljau at t = 0.5.
    const point2 p12 = (p1 + p2) * 0.5, p23 = (p2 + p3) * 0.5, p34 = (p3 + p4) * 0.5;
    const point2 p123 = (p12 + p23) * 0.5, p234 = (p23 + p34) * 0.5;
    const point2 mid = (p123 + p234) * 0.5;
    // A closed piece (p1 on p4) or one that never gets flat stops halving
    // at a depth far below any drawable size.
    constexpr int kMaxDepth = 32;
    // off is the chord length times the summed distances of p2 and p3 from the chord, so tolerance
    // is held against the square of that sum: 0.2 each needs a tolerance above 0.16. It must be
    // above 0, or finite pieces stop only at kMaxDepth.
    if (off * off < tolerance * dot(chord, chord) || depth >= kMaxDepth || !std::isfinite(off)) {
        out.push_back(mid);
        return;
    }
    // First half before second, so the midpoints come out in curve order.
    Flatten(p1, p12, p123, mid, tolerance, depth + 1, out);
    Flatten(mid, p234, p34, p4, tolerance, depth + 1, out);
}

} // namespace

std::vector<point2> circle_outline(point2 c, double r, int n)
{
    n = std::max(n, 1);
    std::vector<point2> out;
    out.reserve(static_cast<size_t>(n) + 2);
    for (int i = 0; i <= n; ++i)
        out.push_back(OnCircle(c, r, i * 2 * kPi / n));
    // The point at a full turn may differ from the first by rounding; this copy closes the outline
    // exactly.
    out.push_back(out.front());
    return out;
}

std::vector<point2> ring_strip(point2 c, double r1, double r2, int n)
{
    n = std::max(n, 1);
    std::vector<point2> out;
    out.reserve(2 * static_cast<size_t>(n) + 4);
    for (int i = 0; i <= n; ++i) {
        out.push_back(OnCircle(c, r1, i * 2 * kPi / n));
        out.push_back(OnCircle(c, r2, i * 2 * kPi / n));
    }
    out.push_back(out[0]);
    out.push_back(out[1]);
    return out;
}

std::vector<point2> disc_fan(point2 c, double r, int n)
{
    n = std::max(n, 1);
    std::vector<point2> out{c};
    for (int i = 0; i <= n; ++i)
        out.push_back(OnCircle(c, r, i * 2 * kPi / n));
    out.push_back(c);
    return out;
}

std::vector<point2> thick_path_outline(const std::vector<point2>& path, double radius, int cap, int join, int n)
{
    std::vector<point2> out;
    WalkThickPath(path, radius == 0 ? 1e-8 : radius, cap, join, n, [&out](point2, point2 side) { out.push_back(side); });
    // An empty path emits nothing, and front() needs a point.
    if (!out.empty())
        out.push_back(out.front());
    return out;
}

std::vector<point2> thick_path_strip(const std::vector<point2>& path, double radius, int cap, int join, int n)
{
    std::vector<point2> out;
    // 1e-8 is rounded to float here, so with radius 0 the side points can differ minutely from
    // those of thick_path_outline.
    WalkThickPath(path, radius == 0 ? static_cast<double>(1e-8f) : radius, cap, join, n, [&out](point2 p, point2 side) {
        out.push_back(p);
        out.push_back(side);
    });
    if (out.size() >= 2) {
        out.push_back(out[0]);
        out.push_back(out[1]);
    }
    return out;
}

std::vector<point2> flatten_bezier(point2 p1, point2 p2, point2 p3, point2 p4, double tolerance)
{
    std::vector<point2> out{p1};
    Flatten(p1, p2, p3, p4, tolerance, 0, out);
    out.push_back(p4);
    return out;
}

} // namespace vroute
