// The convex hull of a set of points, for every part that needs one (the
// area that stands for a dense array, a rectangle aperture swept along a
// slanted line).
//
// A point is a vertex of the hull when it is extreme: it lies on no segment
// between two other points of the set. Points on an edge between two
// vertices are therefore not vertices, and equal points count once (the
// first of them given). The vertices come counter-clockwise, starting at the
// point of least x (of those, least y): one distinct point gives that point,
// points on one line the two ends of their segment. Sides are decided
// exactly, never by a rounded product.
//
// The work grows as n log n for n points: a sort, then one sweep that
// decides at most 2n sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The work done, added up when given: comparisons of two points in the
// sort, and sides of a point against a line decided in the sweep.
struct TConvexHullSteps {
    uint64_t comparisons = 0;
    uint64_t sides = 0;
};

// The indices of the vertices among `n` points given as x,y pairs, over the
// whole range of 64-bit integers.
std::vector<size_t> ConvexHullVertices(const int64_t* xy, size_t n, TConvexHullSteps* steps = nullptr);

// The same for points in double precision, decided on one binary grid: the
// largest coordinate in size and 62 bits below it. Exact for points on that
// grid, as every coordinate of at least 1/512 of the largest's size (or 0)
// is; off it, each point is taken at its nearest grid point.
// Points with a coordinate that is not finite are left out.
std::vector<size_t> ConvexHullVertices(const double* xy, size_t n);

// The vertices themselves, as x,y pairs.
std::vector<int64_t> ConvexHull(const std::vector<int64_t>& xy);
std::vector<double> ConvexHull(const std::vector<double>& xy);

// The hull of every sum of a point of `a` and a point of `b` (x,y pairs):
// the area that the shape b covers when moved over the points a, as the
// area of a grid of placements is their box moved over the grid's corners.
std::vector<double> ConvexHullOfSums(const std::vector<double>& a, const std::vector<double>& b);
