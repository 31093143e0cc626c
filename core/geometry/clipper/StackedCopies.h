// Copies of one path stacked over one another in a set that is filled by
// the non-zero rule. The clipping library's sweep takes time that grows
// with the square of the edges lying on one another (or worse), while the
// set's fill rarely needs more than one copy of each.
#pragma once

#include "core/geometry/clipper/VorClipper.h"

#include <cstddef>

namespace vorclip {

// Removes the later copies of paths that repeat an earlier path of the set
// (the same points in the same order, from any starting point), keeping the
// order of the rest, when that cannot change where the set's winding number
// is zero: when no path whose box meets a repeated path's box has a negative
// winding number anywhere, k copies and one copy are zero at the same
// points. Otherwise (a self-crossing or clockwise path among them could
// cancel all copies but one) the set stays as it is. Gives the number of
// paths removed.
size_t DropStackedCopies(Paths64& set);

} // namespace vorclip
