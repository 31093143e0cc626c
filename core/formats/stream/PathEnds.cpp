/*
 * Shifts both ends of a path in place along their nearest segments of nonzero length.
 */
#include "core/formats/stream/PathEnds.h"

#include "core/objects/DpWire.h"

void ExtendPathEnds(double* xy, size_t n, double start, double end)
{
    if (n < 2)
        return;
    const size_t last = 2 * (n - 1);
    size_t a = 2, b = last - 2;
    while (a < last && xy[a] == xy[0] && xy[a + 1] == xy[1])
        a += 2;
    while (b > 0 && xy[b] == xy[last] && xy[b + 1] == xy[last + 1])
        b -= 2;
    // Both neighbours are copied before either end moves: with two points, a is 2 and b is 0, so
    // each end is the other's neighbour.
    const double ax = xy[a], ay = xy[a + 1], bx = xy[b], by = xy[b + 1];
    TDpWire::ExtendWireSegment(xy[0], xy[1], ax, ay, start);
    TDpWire::ExtendWireSegment(xy[last], xy[last + 1], bx, by, end);
    for (size_t i = 2; i < a && i < last; i += 2)
        xy[i] = xy[0], xy[i + 1] = xy[1];
    for (size_t i = b + 2; i < last; i += 2)
        xy[i] = xy[last], xy[i + 1] = xy[last + 1];
}
