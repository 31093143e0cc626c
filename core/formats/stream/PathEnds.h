// The end extensions of a stream format's path, applied to its points.
#pragma once

#include <cstddef>

// Moves the first point of the n points (x, y pairs) by `start` and the
// last by `end` along their own segments as given, away from the path for
// a positive value and into it for a negative one. Where the end point is
// given more than once, the segment runs to the first point that differs
// and the repeats move with the end; a path of one place stays as it is.
void ExtendPathEnds(double* xy, size_t n, double start, double end);
