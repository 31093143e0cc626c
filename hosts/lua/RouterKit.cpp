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
    const double s = cross(W, B), t = cross(A, W);
    if (r > 0)
        return s >= 0 && s <= r && t >= 0 && t <= r;
    return s <= 0 && s >= r && t <= 0 && t >= r;
}

bool thick_segments_collide(point2 a1, point2 a2, point2 b1, point2 b2, double d)
{
    const double d2 = d * d;
    return segments_cross(a1, a2, b1, b2) || squared_distance_to_segment(b1, a1, a2) <= d2 ||
           squared_distance_to_segment(b2, a1, a2) <= d2 || squared_distance_to_segment(a1, b1, b2) <= d2 ||
           squared_distance_to_segment(a2, b1, b2) <= d2;
}

bool clip_segment(point2& p1, point2& p2, double xmin, double ymin, double xmax, double ymax)
{
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    double enter = 0, leave = 1;
    // Liang-Barsky: p is the direction against the edge, q the start's room.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {p1.x - xmin, xmax - p1.x, p1.y - ymin, ymax - p1.y};
    for (int i = 0; i < 4; ++i) {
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
    const point2 start = p1;
    p1 = {start.x + enter * dx, start.y + enter * dy};
    p2 = {start.x + leave * dx, start.y + leave * dy};
    return true;
}

} // namespace vroute
