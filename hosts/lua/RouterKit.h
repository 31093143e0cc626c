// Plain double-precision geometry of the grid router, in grid units: two
// point types, vector helpers, the point-to-segment distance, the segment
// crossing test, the thick-segment collision test that decides every
// clearance question of the router, and clipping to the routing area.
#pragma once

#include <vector>

namespace vroute {

struct point2 {
    double x = 0, y = 0;
};

// z is a layer index held as a double.
struct point3 {
    double x = 0, y = 0, z = 0;
};

inline point2 operator+(point2 a, point2 b) { return {a.x + b.x, a.y + b.y}; }
inline point2 operator-(point2 a, point2 b) { return {a.x - b.x, a.y - b.y}; }
inline point3 operator-(point3 a, point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline point2 operator*(point2 v, double s) { return {v.x * s, v.y * s}; }
inline point3 operator*(point3 v, double s) { return {v.x * s, v.y * s, v.z * s}; }

double manhattan_distance(point2 a, point2 b);
double manhattan_distance(point3 a, point3 b);
double euclidean_distance(point2 a, point2 b);
double euclidean_distance(point3 a, point3 b);
double squared_distance(point2 a, point2 b);
double squared_distance(point3 a, point3 b);
double chebyshev_distance(point2 a, point2 b);
double chebyshev_distance(point3 a, point3 b);
// 1 / manhattan distance; 1.0 for equal points.
double reciprocal_distance(point2 a, point2 b);
double reciprocal_distance(point3 a, point3 b);

point2 perpendicular(point2 v);
double dot(point2 a, point2 b);
double dot(point3 a, point3 b);
double cross(point2 a, point2 b);
double length(point2 v);
double length(point3 v);
// The zero vector stays zero.
point2 unit(point2 v);
point3 unit(point3 v);

double distance_to_segment(point2 p, point2 a, point2 b);
double squared_distance_to_segment(point2 p, point2 a, point2 b);

// True when the segments intersect; touching end points count, parallel
// segments never cross.
bool segments_cross(point2 a1, point2 a2, point2 b1, point2 b2);
// True when the segments cross or come within d of each other (inclusive).
bool thick_segments_collide(point2 a1, point2 a2, point2 b1, point2 b2, double d);
// Clips p1-p2 to the rectangle (bounds inclusive). False, with the points
// unchanged, when nothing of the segment lies inside.
bool clip_segment(point2& p1, point2& p2, double xmin, double ymin, double xmax, double ymax);

// ---- outline generators (the router itself does not use them)
// n is a segment count; a count below 1 counts as 1.

// The circle from the bottom point (c.x, c.y - r) counter-clockwise:
// n + 1 points, the last on the first, then the first once more.
std::vector<point2> circle_outline(point2 c, double r, int n);
// Pairs of points at radius r1 and r2 along the circle as above, then the
// first pair once more: a strip of triangles between the two circles.
std::vector<point2> ring_strip(point2 c, double r1, double r2, int n);
// The centre, the n + 1 points of circle_outline, the centre once more.
std::vector<point2> disc_fan(point2 c, double r, int n);

// Ends and corners of a thick polyline. A cap style other than these is a
// half circle, a join style other than these an arc (both of n segments
// for half a turn).
enum { cap_butt = 0, cap_square = 1, cap_pointed = 2 };
enum { join_miter = 0, join_bevel = 1 };
// The closed outline of the polyline drawn with half-width `radius`: its
// left side forwards, its right side back, the first point repeated at
// the end. Inner corners get the miter point whatever the join style.
std::vector<point2> thick_path_outline(const std::vector<point2>& path, double radius, int cap, int join, int n);
// The same walk as pairs (path point, side point), the first pair
// repeated at the end: a strip of triangles covering the thick path.
std::vector<point2> thick_path_strip(const std::vector<point2>& path, double radius, int cap, int join, int n);
// The cubic curve p1..p4 as a polyline: p1, the midpoints of the pieces
// the curve is halved into until each lies within `tolerance` of its
// chord (see the source), p4.
std::vector<point2> flatten_bezier(point2 p1, point2 p2, point2 p3, point2 p4, double tolerance);

} // namespace vroute
