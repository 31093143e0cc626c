/*
 * Plane geometry on points held as x, y pairs in flat arrays of doubles, with y growing upward:
 * boxes, round scale steps, rotation, distances, intersections, clipping and polygon tests.
 * Clipping to a rectangle runs up to four one-sided passes over the caller's buffer. The area
 * functions first ask the self-intersection test, which itself builds on the segment intersection
 * and the angle comparison. The one thing kept between calls is the clipping pass's scratch copy,
 * one per thread.
 */
#include "foundation/KtGeometry.h"

#include "foundation/ThreadScratch.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kAngleTolerance = 1.7453292519943296e-05;   // 0.001 degree

double X(const double* p, unsigned i) { return p[2 * static_cast<std::size_t>(i)]; }
double Y(const double* p, unsigned i) { return p[2 * static_cast<std::size_t>(i) + 1]; }

// One Sutherland-Hodgman pass. `axis` 0 clips on x, 1 on y; `keepAbove`
// keeps coordinates at least the limit, else at most.
unsigned PolyClip(double* points, unsigned n, double limit, int axis, bool keepAbove)
{
    if (n == 0)
        return 0;
    // The pass writes over its input; the copy is kept per thread, so that
    // drawing threads clip without allocating once it is large enough. The
    // copy of a very large outline is not kept.
    constexpr std::size_t kKeptValues = std::size_t{1} << 17;
    struct TClipCopy;
    std::vector<double>& copy = ThreadScratch<TClipCopy, std::vector<double>>();
    copy.assign(points, points + 2 * static_cast<std::size_t>(n));
    const std::vector<double>& in = copy;
    const int other = 1 - axis;
    auto inside = [&](unsigned i) {
        const double a = in[2 * i + axis];
        return keepAbove ? a >= limit : a <= limit;
    };
    // Called only for an edge with one end on each side, so aj - ai is not 0. The clipped
    // coordinate is the limit itself, free of rounding.
    auto crossing = [&](unsigned i, unsigned j, double* out) {
        const double ai = in[2 * i + axis], aj = in[2 * j + axis];
        const double oi = in[2 * i + other], oj = in[2 * j + other];
        out[axis] = limit;
        out[other] = oi + (limit - ai) * (oj - oi) / (aj - ai);
    };
    unsigned count = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned j = i + 1 < n ? i + 1 : 0;
        double* out = points + 2 * static_cast<std::size_t>(count);
        if (inside(i)) {
            out[0] = in[2 * i];
            out[1] = in[2 * i + 1];
            ++count;
            // One input point can yield two, so the caller's array needs room to grow by half:
            // four points on alternating sides become six.
            if (!inside(j)) {
                crossing(i, j, out + 2);
                ++count;
            }
        } else if (inside(j)) {
            crossing(i, j, out);
            ++count;
        }
    }
    if (copy.capacity() > kKeptValues)
        std::vector<double>().swap(copy);
    return count;
}

// Half the sum of cross products, divided by a further million: positive counterclockwise,
// negative clockwise. A 2000 by 1000 rectangle sums to 4000000 and gives 2. A self-intersecting
// outline or fewer than three distinct corners in the list give 0.
double ShoelaceArea(const double* p, unsigned n)
{
    if (SelfIntersectingPolygon(p, n))
        return 0.0;
    if (n > 0 && X(p, n - 1) == X(p, 0) && Y(p, n - 1) == Y(p, 0))
        --n;
    if (n < 3)
        return 0.0;
    double sum = 0;
    for (unsigned k = 0; k < n; ++k) {
        const unsigned l = k + 1 < n ? k + 1 : 0;
        sum += X(p, k) * Y(p, l) - X(p, l) * Y(p, k);
    }
    return sum / 2000000.0;
}

} // namespace

// With no points the outputs keep the values they had.
void GetMinMax(const double* points, int n, double& xmin, double& ymin, double& xmax, double& ymax)
{
    if (n < 1)
        return;
    xmin = xmax = points[0];
    ymin = ymax = points[1];
    for (int i = 1; i < n; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        if (x < xmin)
            xmin = x;
        if (x > xmax)
            xmax = x;
        if (y < ymin)
            ymin = y;
        if (y > ymax)
            ymax = y;
    }
}

void GetMinMax(const double* points, int n, MinMax* box)
{
    GetMinMax(points, n, box->xmin, box->ymin, box->xmax, box->ymax);
}

// True when every value is whole and at most 1e9 in size. The comparison is negated so that NaN
// fails it; an empty array passes.
bool SimpleValues(const double* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(values[i]) <= 1e9) || std::floor(values[i]) != values[i])
            return false;
    return true;
}

bool ValueInRange(double v, double a, double b) { return a <= b ? (v >= a && v <= b) : (v >= b && v <= a); }

// The next step above a positive v in the series 1, 2, 5, 10: 3 gives 5, 5 gives 10, 10 gives 20.
double IncreaseValue(double v)
{
    if (v >= 1e8)
        return 1e8;
    double k = std::ceil(std::log10(v));
    double p = std::pow(10.0, k);
    // At a power of ten the ceiling gives v itself back, so the next decade is taken.
    if (std::fabs(v - p) < 1e-4) {
        k += 1;
        p = std::pow(10.0, k);
    }
    if (0.2 * p > v + 0.001)
        return 0.2 * p;
    if (0.5 * p > v + 0.001)
        return 0.5 * p;
    return p;
}

// The same series downwards: 10 gives 5, 5 gives 2, 2 gives 1. The margin of 0.001 keeps a v of 5
// or 2 from giving itself back.
double DecreaseValue(double v)
{
    double k = std::floor(std::log10(v));
    double p = std::pow(10.0, k);
    if (std::fabs(v - p) < 1e-4) {
        k -= 1;
        p = std::pow(10.0, k);
    }
    if (p < 0.001)
        p = 0.001;
    if (v - 0.001 > 5 * p)
        return 5 * p;
    if (v - 0.001 > 2 * p)
        return 2 * p;
    return p;
}

// Positive degrees turn counterclockwise. Quarter and half turns only swap and negate the offsets,
// so they need no rounding: (3, 0) about the origin by 90 becomes (0, 3). Other angles, 270 among
// them, take the rounded way.
void RotatePoint(double& x, double& y, double cx, double cy, double angle)
{
    const double dx = x - cx, dy = y - cy;
    if (angle == 0)
        return;
    if (angle == 90) {
        x = cx - dy;
        y = cy + dx;
    } else if (angle == -90) {
        x = cx + dy;
        y = cy - dx;
    } else if (angle == 180 || angle == -180) {
        x = cx - dx;
        y = cy - dy;
    } else if (dx != 0 || dy != 0) {
        const double a = angle * kPi / 180.0 + std::atan2(dy, dx);
        const double r = std::sqrt(dx * dx + dy * dy);
        // Whole nanometres, half away from zero, with no integer range limit.
        x = cx + std::round(r * std::cos(a));
        y = cy + std::round(r * std::sin(a));
    }
}

void ExtendLineSegment(double& x, double& y, double x0, double y0, double length)
{
    if (x == x0 && y == y0)
        return;
    const double a = std::atan2(y - y0, x - x0);
    x += std::cos(a) * length;
    y += std::sin(a) * length;
}

double Distance(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

namespace {

// Foot of the perpendicular from (px, py) on the line through (x1, y1) with
// slope m (m not 0).
void Foot(double x1, double y1, double m, double px, double py, double& fx, double& fy)
{
    // The perpendicular has slope -1/m, hence its intercept b2; equating the two lines gives fx.
    // The callers deal with slope 0 first, as it would divide by zero.
    const double b1 = y1 - m * x1;
    const double b2 = py + px / m;
    fx = (b2 - b1) / (m + 1.0 / m);
    fy = m * fx + b1;
}

} // namespace

double DistanceToLine(double x1, double y1, double slope, double px, double py)
{
    if (slope == 0)
        return std::fabs(py - y1);
    double fx, fy;
    Foot(x1, y1, slope, px, py, fx, fy);
    return Distance(px, py, fx, fy);
}

// Gives -1, not the distance to the nearer end, when the foot of the perpendicular falls outside
// the segment. For (0, 0) to (10, 0) the point (5, 3) gives 3 and (12, 3) gives -1, so test the
// sign before comparing distances.
double DistanceToLineSegment(double x1, double y1, double x2, double y2, double px, double py)
{
    if (x2 - x1 == 0)
        return ValueInRange(py, y1, y2) ? std::fabs(px - x1) : -1.0;
    if (y2 - y1 == 0)
        return ValueInRange(px, x1, x2) ? std::fabs(py - y1) : -1.0;
    double fx, fy;
    Foot(x1, y1, (y2 - y1) / (x2 - x1), px, py, fx, fy);
    if ((fx < x1 && fx < x2) || (fx > x1 && fx > x2) || (fy < y1 && fy < y2) || (fy > y1 && fy > y2))
        return -1.0;
    return Distance(px, py, fx, fy);
}

double Dot(double ax, double ay, double bx, double by) { return ax * bx + ay * by; }

double PerpDot(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

double SignedAngle(double ax, double ay, double bx, double by)
{
    return std::atan2(ax * by - ay * bx, ay * by + ax * bx);
}

// Bridges the jump at a full turn: -3.14159 and 3.14159 count as the same, since adding 2 pi to
// the first leaves about 5e-6. Only one turn is tried.
bool SameAngleRadians(double a, double b)
{
    if (std::fabs(a - b) < kAngleTolerance)
        return true;
    if (b > a)
        return std::fabs(a + 2 * kPi - b) < kAngleTolerance;
    return std::fabs(a - 2 * kPi - b) < kAngleTolerance;
}

// The slopes must differ, since their difference is the divisor.
void LineIntersection(double x1, double y1, double slope1, double x2, double y2, double slope2, double& x,
                      double& y)
{
    const double b1 = y1 - x1 * slope1;
    const double b2 = y2 - x2 * slope2;
    x = (b2 - b1) / (slope1 - slope2);
    y = x * slope1 + b1;
}

// Each line is a point and a direction. Vertical and horizontal lines come first, as a vertical
// one has no slope, and their fixed coordinate is passed on exactly. Two vertical or two
// horizontal lines give the first line's point; parallel slanted ones must not be passed, as m1 -
// m2 is then 0.
void LineIntersection2(double x1, double y1, double dx1, double dy1, double x2, double y2, double dx2, double dy2,
                       double& x, double& y)
{
    if (dx1 == 0 && dx2 == 0) {
        x = x1;
        y = y1;
        return;
    }
    if (dx1 == 0) {
        const double m2 = dy2 / dx2;
        x = x1;
        y = m2 * x1 + (y2 - x2 * m2);
        return;
    }
    const double m1 = dy1 / dx1;
    if (dx2 == 0) {
        x = x2;
        y = (y1 - x1 * m1) + m1 * x2;
        return;
    }
    const double m2 = dy2 / dx2;
    if (dy1 == 0) {
        y = y1;
        x = dy2 != 0 ? (y1 - (y2 - x2 * m2)) / m2 : x1;
        return;
    }
    if (dy2 == 0) {
        y = y2;
        x = (y2 - (y1 - x1 * m1)) / m1;
        return;
    }
    const double b1 = y1 - x1 * m1;
    const double n = (y2 - x2 * m2) - b1;
    x = n / (m1 - m2);
    y = b1 + m1 * n / (m1 - m2);
}

// After a quick test of the boxes, finds the meeting point as the fractions d / f and e / f along
// the two segments, ends included. For (0, 0)-(4, 4) and (0, 4)-(4, 0), d and e are -16 and f is
// -32, which gives (2, 2). x and y are set only on true.
bool Intersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, double& x,
               double& y)
{
    const double ax = x2 - x1, bx = x3 - x4;
    const double xlo = std::min(x1, x2), xhi = std::max(x1, x2);
    if (bx > 0) {
        if (xlo > x3 || x4 > xhi)
            return false;
    } else if (x3 > xhi || xlo > x4) {
        return false;
    }
    const double ay = y2 - y1, by = y3 - y4;
    const double ylo = std::min(y1, y2), yhi = std::max(y1, y2);
    if (by > 0) {
        if (ylo > y3 || y4 > yhi)
            return false;
    } else if (y3 > yhi || ylo > y4) {
        return false;
    }
    const double cx = x1 - x3, cy = y1 - y3;
    const double d = by * cx - bx * cy;
    const double e = ax * cy - ay * cx;
    const double f = ay * bx - ax * by;
    // The limits are compared before dividing, so they turn round with the sign of f. With f = 0
    // only d = e = 0 passes, which rules out separate parallels.
    if (f > 0) {
        if (d < 0 || d > f || e < 0 || e > f)
            return false;
    } else if (d > 0 || d < f || e > 0 || e < f) {
        return false;
    }
    // With f = 0 the segments overlap on one line, and the third point stands for the whole
    // overlap.
    if (f != 0) {
        x = x1 + ax * d / f;
        y = y1 + ay * d / f;
    } else {
        x = x3;
        y = y3;
    }
    return true;
}

// The start must lie in or on the circle and the direction must not be zero. With radius 5 about
// the origin, start (0, 3) and direction (1, 0), d is -3, s is 4 and the result (4, 3).
bool CircleLineIntersection(double px, double py, double dx, double dy, double cx, double cy, double r, double& x,
                            double& y)
{
    const double ux = px - cx, uy = py - cy;
    if (ux * ux + uy * uy > r * r)
        return false;
    const double q = dx * dx + dy * dy;
    const double d = ux * (uy + dy) - (ux + dx) * uy;
    const double s2 = r * r * q - d * d;
    if (s2 < 0)
        return false;
    const double s = std::sqrt(s2);
    auto sgn = [](double v) { return v < 0 ? -1.0 : 1.0; };
    const double x1 = (d * dy + sgn(dy) * dx * s) / q;
    double rx, ry;
    // The root is chosen by x alone, with 0 counted as positive by sgn.
    if (sgn(dx) == sgn(x1 - ux)) {
        rx = x1;
        ry = (std::fabs(dy) * s - d * dx) / q;
    } else {
        rx = (d * dy - sgn(dy) * dx * s) / q;
        ry = (-d * dx - std::fabs(dy) * s) / q;
    }
    x = rx + cx;
    y = ry + cy;
    return true;
}

// Narrows the stretch t0 to t1 of the segment side by side: p below 0 enters through a side, above
// 0 leaves. Clipping (-5, 0)-(15, 0) to x from 0 to 10 gives 0.25 and 0.75. On false the ends are
// unchanged.
bool LineClip(double& x1, double& y1, double& x2, double& y2, double xmin, double ymin, double xmax, double ymax)
{
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
    double t0 = 0, t1 = 1;
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
        } else if (p[k] < 0) {
            const double r = q[k] / p[k];
            if (r > t1)
                return false;
            if (r > t0)
                t0 = r;
        } else {
            const double r = q[k] / p[k];
            if (r < t0)
                return false;
            if (r < t1)
                t1 = r;
        }
    }
    const double sx = x1, sy = y1;
    x1 = sx + t0 * dx;
    y1 = sy + t0 * dy;
    x2 = sx + t1 * dx;
    y2 = sy + t1 * dy;
    return true;
}

unsigned PolyClipLeft(double* points, unsigned n, double limit) { return PolyClip(points, n, limit, 0, true); }
unsigned PolyClipTop(double* points, unsigned n, double limit) { return PolyClip(points, n, limit, 1, false); }
unsigned PolyClipRight(double* points, unsigned n, double limit) { return PolyClip(points, n, limit, 0, false); }
unsigned PolyClipBottom(double* points, unsigned n, double limit) { return PolyClip(points, n, limit, 1, true); }

// Returns the caller's own points when nothing needs cutting or nothing is left (n = 0), otherwise
// the data of `buffer`, valid until that changes. `points` must not lie in `buffer`, which is
// resized before the copy.
const double* PolyClipToRect(const double* points, unsigned& n, double xmin, double ymin, double xmax, double ymax,
                             std::vector<double>& buffer)
{
    double bxmin, bymin, bxmax, bymax;
    GetMinMax(points, static_cast<int>(n), bxmin, bymin, bxmax, bymax);
    if (bxmin > xmax || bxmax < xmin || bymin > ymax || bymax < ymin) {
        n = 0;
        return points;
    }
    if (bxmin >= xmin && bymax <= ymax && bxmax <= xmax && bymin >= ymin)
        return points;
    // Each of the four passes may add half the points it is given.
    buffer.resize(12 * static_cast<size_t>(n) + 16);
    std::copy(points, points + 2 * static_cast<size_t>(n), buffer.begin());
    double* c = buffer.data();
    // The box of the uncut outline serves all four tests, because a pass never widens it.
    if (bxmin < xmin)
        n = PolyClipLeft(c, n, xmin);
    if (n && bymax > ymax)
        n = PolyClipTop(c, n, ymax);
    if (n && bxmax > xmax)
        n = PolyClipRight(c, n, xmax);
    if (n && bymin < ymin)
        n = PolyClipBottom(c, n, ymin);
    return c;
}

// Drops only repeats that follow each other, in place; a last point equal to the first stays.
unsigned EliminateDuplicateNodes(double* points, unsigned n)
{
    if (n < 2)
        return n;
    unsigned kept = 1;
    for (unsigned i = 1; i < n; ++i) {
        if (X(points, i) != X(points, kept - 1) || Y(points, i) != Y(points, kept - 1)) {
            points[2 * kept] = X(points, i);
            points[2 * kept + 1] = Y(points, i);
            ++kept;
        }
    }
    return kept;
}

// Counts the edges to the right of the point; an odd number means inside. Each edge owns its lower
// end but not its upper one, so a corner level with the point is not counted twice and horizontal
// edges are skipped.
bool PointInPolygon(double x, double y, const double* points, unsigned n)
{
    bool inside = false;
    for (unsigned i = 0, j = n - 1; i < n; j = i++) {
        const double xi = X(points, i), yi = Y(points, i), xj = X(points, j), yj = Y(points, j);
        if (((yi <= y && y < yj) || (yj <= y && y < yi)) && x < xi + (y - yi) * (xj - xi) / (yj - yi))
            inside = !inside;
    }
    return inside;
}

double signed_polygonarea(const double* points, unsigned n) { return ShoelaceArea(points, n); }

double polygonarea(const double* points, unsigned n) { return std::fabs(ShoelaceArea(points, n)); }

// False also for an outline whose area is given as 0, such as a self-intersecting one.
bool polygon_is_clockwise(const double* points, unsigned n) { return ShoelaceArea(points, n) < 0; }

// Works in two steps. The first compares every pair of edges that are not neighbours and stops at
// a true crossing, while mere touches and edges run back over pass. The second finds overlaps made
// up of such touches, by counting windings along horizontal lines. The cost grows at least with
// the square of n.
bool SelfIntersectingPolygon(const double* p, unsigned n)
{
    if (n < 4)
        return false;
    // The heights between which the scan test looks for overlaps: every
    // point's (the last too, when it does not repeat the first) and every
    // meeting point's.
    std::set<double> heights;
    for (unsigned k = 0; k < n; ++k)
        heights.insert(Y(p, k));

    for (unsigned i = 0; i + 3 <= n; ++i) {
        const unsigned before = i == 0 ? n - 1 : i - 1;
        for (unsigned j = i + 2; j < n; ++j) {
            // For i = 0 the first edge is the closing one, and the last edge is its neighbour.
            if (before == j)
                continue;
            double mx, my;
            if (!Intersect(X(p, before), Y(p, before), X(p, i), Y(p, i), X(p, j - 1), Y(p, j - 1), X(p, j), Y(p, j),
                           mx, my))
                continue;
            heights.insert(my);
            const double ex1 = X(p, i) - X(p, before), ey1 = Y(p, i) - Y(p, before);
            const double ex2 = X(p, j) - X(p, j - 1), ey2 = Y(p, j) - Y(p, j - 1);
            bool harmless;
            if (ex1 == 0 && ex2 == 0) {
                // Edges on one line may run against each other, as a cut into a hole does, or just
                // meet end to start; running the same way over each other is an overlap.
                harmless = ey1 * ey2 <= 0 || Y(p, i) == Y(p, j - 1) || Y(p, before) == Y(p, j);
            } else if (ey1 == 0 && ey2 == 0) {
                harmless = ex1 * ex2 <= 0 || X(p, i) == X(p, j - 1) || X(p, before) == X(p, j);
            } else {
                const double a1 = std::atan2(-ey1, -ex1);   // from point i towards the point before it
                const double a2 = std::atan2(-ey2, -ex2);   // from point j towards point j - 1
                auto same = [](unsigned a, unsigned b, const double* q) {
                    return X(q, a) == X(q, b) && Y(q, a) == Y(q, b);
                };
                if (SameAngleRadians(a1, a2)) {
                    harmless = same(before, j, p) || same(i, j - 1, p);
                } else if (SameAngleRadians(a1 + kPi, a2) || SameAngleRadians(a2 + kPi, a1)) {
                    harmless = true;
                } else {
                    auto at = [&](unsigned k) { return mx == X(p, k) && my == Y(p, k); };
                    // A meeting at an end of either edge may be only a touch, so it is left to the
                    // scan below.
                    harmless = at(before) || at(i) || at(j - 1) || at(j);
                }
            }
            if (!harmless)
                return true;
        }
    }

    struct Crossing {
        double x;
        bool rising;
    };
    std::vector<Crossing> crossings;
    // No corner and no meeting point found above lies between two adjacent heights, so one line
    // halfway stands for the whole band.
    for (auto it = heights.begin(), next = std::next(it); next != heights.end(); it = next++) {
        const double line = (*it + *next) / 2;
        crossings.clear();
        for (unsigned k = 0; k < n; ++k) {
            const unsigned a = k == 0 ? n - 1 : k - 1;   // k = 0: the closing edge from the last point
            const double ya = Y(p, a), yb = Y(p, k);
            if ((ya > line && yb < line) || (ya < line && yb > line)) {
                const double xa = X(p, a), xb = X(p, k);
                crossings.push_back({xa + (line - ya) * (xb - xa) / (yb - ya), yb > ya});
            }
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) {
            return l.x < r.x || (l.x == r.x && l.rising && !r.rising);
        });
        int count = 0;
        for (std::size_t c = 0; c < crossings.size(); ++c) {
            // The count is the winding between the previous crossing and this one. Rising at 0 and
            // 2, falling at 5 and 9 makes it 2 from 2 to 5: an overlap. Stretches of no width do
            // not count.
            if (c > 0 && (count >= 2 || count <= -2) && crossings[c].x > crossings[c - 1].x)
                return true;
            count += crossings[c].rising ? 1 : -1;
        }
    }
    return false;
}
