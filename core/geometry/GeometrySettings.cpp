/*
 * Rounds coordinates in place to a grid and defines the shared settings pointer.
 */
#include "core/geometry/GeometrySettings.h"

#include <cmath>

const TGeometrySettings* GeometrySettings = nullptr;

void TGeometrySettings::SnapToPolygongrid(double* xy, int n) const
{
    const double g = PolygonGrid;
    if (!(g > 0) || n < 1)
        return;
    // Halves go up: with grid 10, 25 becomes 30 and -25 becomes -20.
    for (int i = 0; i < 2 * n; ++i)
        xy[i] = std::floor(xy[i] / g + 0.5) * g;
}
