// The part of a polygon on one side of an axis-parallel line, found directly
// from its edges: a cut of a merged layer into pieces within the node limit
// takes many such parts, and a general clip costs far more per vertex.
#pragma once

#include "core/geometry/clipper/VorClipper.h"

// The rings of what `ring` covers on one side of the line x = m (when
// `vertical`, else y = m); `low` keeps the side up to m. `ring` runs
// counter-clockwise and covers no place twice; it may touch itself and run
// along bridges of no width to its holes. The rings out run
// counter-clockwise round what they cover and clockwise round holes; a hole
// whose bridge lies on the kept side stays joined. Crossings of slanted edges
// with the line are rounded to whole units, the same way for both sides, so
// that the two sides tile; `rounded` tells whether any was. False, with
// `out` unspecified, when the ring is not of that kind.
bool CutRingAtLine(const vorclip::Path64& ring, bool vertical, int64_t m, bool low, vorclip::Paths64& out,
                   bool& rounded);

// Twice the signed area of a ring, positive when it runs counter-clockwise.
__int128 TwiceArea(const vorclip::Path64& ring);
