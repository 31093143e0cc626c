// The wire's points and outlines as its own unit computes them, shared
// with the units that write wires to the file formats.
#pragma once

#include "core/objects/DpWire.h"

#include <numbers>
#include <vector>

namespace vorwire {

inline constexpr double kPi = std::numbers::pi;

struct OutlineParams {
    double w = 0;
    double hw = 0;
    int style = 0;
    int k = 6;
    int corners = wcOutsideRounded;
    double r0 = 0;
    // Inner corners take their mitre point even next to segments shorter
    // than the mitre: for paths whose offset segments keep their direction
    // (see `FoldsLocally`).
    bool mitreInside = false;
};

std::vector<double> PointsOf(const TDpWire* w);
// The points without consecutive duplicates: every segment has a length.
std::vector<double> CleanPoints(const TDpWire* w);
// The outline's settings of the wire; endSegments 0 takes the engine's.
OutlineParams ParamsOf(const TDpWire* wire, int endSegments);
// The outline traced from the points alone into out (capacity points);
// answers the number of points, all of them when out is null. Given room
// for a bulge per point, round ends and corners are exact arcs instead: a
// point's bulge (DXF's tan of a quarter of the arc's turn, positive
// counter-clockwise) bends the edge to the next point.
unsigned DirectOutline(const std::vector<double>& pts, const OutlineParams& p, double* out, unsigned capacity,
                       double* bulges = nullptr);
// The outline with bulges as DirectOutline traces it for outside rounded
// corners with mitred inner corners, from the segments' unit directions
// (kept in `units`) instead of their angles; 0 when the path has fewer
// than two points, no width, or a side folds (see `FoldsLocally`).
unsigned BulgedOutline(const std::vector<double>& pts, double hw, int style, std::vector<double>& units, double* out,
                       double* bulges, unsigned capacity);
// Whether the offset segments of a side would turn back somewhere.
bool FoldsLocally(const std::vector<double>& pts, double hw);
// The points of a line that lie farther than `tolerance` from the chords
// between the points kept.
std::vector<double> Simplified(const std::vector<double>& pts, double tolerance);
// The outline snapped to the polygon grid, as the polygon forms write it.
std::vector<double> SnappedOutline(const TDpWire* w);

} // namespace vorwire
