// Polygons that meet along a stretch of edge joined into one. A boolean
// computed region by region cuts every polygon that crosses a region's
// border into pieces meeting on it, and an exclusive or made of two
// differences leaves the parts of both meeting where an edge of one operand
// lies on an edge of the other; a union of them would join them. Since the
// pieces never overlap, the join needs no sweep: the stretches of edge they
// share cancel out and the edges left are linked into rings.
#pragma once

#include "core/geometry/clipper/VorClipper.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorclip {

// The lines on which pieces may meet, where that is known: the borders of
// the regions a boolean was computed in. Upright lines x = upright[i] and
// level lines y = level[i], both sorted.
struct Seams {
    std::vector<int64_t> upright;
    std::vector<int64_t> level;
};

// Joins the polygons of `tree` (outer polygons, holes and the islands in
// them, none overlapping another) that meet along an edge, as a union of
// them would: outer polygons counter-clockwise, holes clockwise. Polygons
// that meet only at points stay apart, as the union keeps them. Where
// anything joins, the tree comes out one level deep: every outer polygon
// with its holes at the top, in the order of the polygons it holds. A tree
// where nothing meets is left as it is. With `seams`, only edges on them
// are looked at.
void JoinAbuttingPolygons(PolyTree64& tree, const Seams* seams = nullptr);

// The same for rings that each cover one polygon and may run along bridges
// of no width to its holes, as the scan beam gives them, all one way round
// or all the other. Rings that join are taken out of `rings`; what they make
// is added to `joined` as outer polygons with their holes, running the way
// the rings ran; `seams` as above.
void JoinAbuttingRings(Paths64& rings, std::vector<PolyPath64>& joined, const Seams* seams = nullptr);

// Rings that each cover one polygon (its holes joined to its outline), all
// running one way round and none overlapping another, joined where two of
// them have a corner on the same point that no other ring has and that each
// passes once: into one ring, touching itself there. An exclusive or is
// joined that way, where the parts covered by one operand alone meet those
// covered by the other alone at the crossings of their edges. A joined ring
// takes the place of the first of its rings; rings are joined only while
// the joined ring keeps at most `limit` corners.
void JoinRingsAtCorners(Paths64& rings, size_t limit = SIZE_MAX);

} // namespace vorclip
