// Plane geometry on doubles, shared by the whole editor.
//
// Coordinates are nanometres, y grows upwards (counter-clockwise is positive).
// Angles are degrees where a name or argument says so, radians otherwise.
// Point arrays are x0, y0, x1, y1, ...; counts are numbers of points.
// Functions that change an array do so in place and return the new count.
// Nothing here keeps state; everything is safe on any thread.
#pragma once

#include <vector>

#include <cstdint>

// A bounding box.
struct MinMax {
    double xmin;
    double ymin;
    double xmax;
    double ymax;
};

// The box of n points; with n < 1 the outputs are left as they were.
void GetMinMax(const double* points, int n, double& xmin, double& ymin, double& xmax, double& ymax);
void GetMinMax(const double* points, int n, MinMax* box);
// True when n < 1 or every value is whole and at most 1e9 in magnitude.
bool SimpleValues(const double* values, int n);
// True when v lies between a and b (ends included, either order).
bool ValueInRange(double v, double a, double b);

// The next larger / smaller value of the 1-2-5 sequence, within 0.001..1e8.
double IncreaseValue(double v);
double DecreaseValue(double v);

// Rotates (x, y) about (cx, cy) counter-clockwise by `angle` degrees. Exact
// for 0, 90, -90, 180 and -180; otherwise the rotated offset from the
// centre is rounded to whole nanometres, half away from zero.
void RotatePoint(double& x, double& y, double cx, double cy, double angle);
// Moves the end (x, y) of the segment from (x0, y0) on by `length` along
// the segment (back for a negative length).
void ExtendLineSegment(double& x, double& y, double x0, double y0, double length);

double Distance(double x1, double y1, double x2, double y2);
// Distance of (px, py) from the line through (x1, y1) with that slope.
double DistanceToLine(double x1, double y1, double slope, double px, double py);
// Distance of (px, py) from the segment, or -1.0 when the foot of the
// perpendicular lies outside it.
double DistanceToLineSegment(double x1, double y1, double x2, double y2, double px, double py);
double Dot(double ax, double ay, double bx, double by);
double PerpDot(double ax, double ay, double bx, double by);
// Angle from vector a to vector b in radians, -pi..pi, counter-clockwise positive.
double SignedAngle(double ax, double ay, double bx, double by);
// True when two angles in radians agree within 0.001 degree, also across one turn.
bool SameAngleRadians(double a, double b);

// Crossing of two lines given by a point and a slope (equal slopes give
// infinite or undefined values).
void LineIntersection(double x1, double y1, double slope1, double x2, double y2, double slope2, double& x,
                      double& y);
// Crossing of two lines given by a point and a direction.
void LineIntersection2(double x1, double y1, double dx1, double dy1, double x2, double y2, double dx2, double dy2,
                       double& x, double& y);
// True when the segments (x1,y1)-(x2,y2) and (x3,y3)-(x4,y4) meet (touching
// ends included); then the meeting point (for collinear overlapping
// segments the start of the second).
bool Intersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, double& x,
               double& y);
// True when (px, py) lies inside or on the circle and the line through it
// with direction (dx, dy) meets the circle; then the crossing ahead.
bool CircleLineIntersection(double px, double py, double dx, double dy, double cx, double cy, double r, double& x,
                            double& y);

// Clips the segment to the rectangle; false (values untouched) when nothing
// of it lies inside.
bool LineClip(double& x1, double& y1, double& x2, double& y2, double xmin, double ymin, double xmax, double ymax);
// One clipping pass against a single line, keeping x >= limit (Left),
// y <= limit (Top), x <= limit (Right) or y >= limit (Bottom). The array
// needs room for one and a half times n points.
unsigned PolyClipLeft(double* points, unsigned n, double limit);
unsigned PolyClipTop(double* points, unsigned n, double limit);
unsigned PolyClipRight(double* points, unsigned n, double limit);
unsigned PolyClipBottom(double* points, unsigned n, double limit);
// Clips a polygon of n points to the rectangle: the points themselves when
// they lie inside, else the clipped outline, kept in `buffer`. n becomes the
// new count, 0 when nothing of the polygon lies inside.
const double* PolyClipToRect(const double* points, unsigned& n, double xmin, double ymin, double xmax, double ymax,
                             std::vector<double>& buffer);

// Drops points equal to their predecessor; n for n < 2.
unsigned EliminateDuplicateNodes(double* points, unsigned n);
// Crossing-number test with half-open edges.
bool PointInPolygon(double x, double y, const double* points, unsigned n);
// Area / 1e6 (square micrometres for nanometres), positive when
// counter-clockwise; 0 for self-intersecting outlines. A last point equal to
// the first is not counted.
double signed_polygonarea(const double* points, unsigned n);
double polygonarea(const double* points, unsigned n);
bool polygon_is_clockwise(const double* points, unsigned n);
// True when the outline crosses or overlaps itself.
bool SelfIntersectingPolygon(const double* points, unsigned n);
