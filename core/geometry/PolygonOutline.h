// Tests and clean-up of closed integer outlines, shared by both boolean back
// ends. An outline is n vertices given as x, y pairs; it closes implicitly.
#pragma once

#include <cstddef>
#include <cstdint>

// True only when the outline is proven simple: at least three vertices, no
// two edges meeting except neighbours at their shared vertex, and no edge
// running back over its neighbour. Such an outline winds once around what it
// covers, so it needs no resolving by its own fill rule. Repeated
// consecutive vertices count as one. An outline too costly to prove (very
// many edges that overlap in x) or with coordinates beyond 2^62 counts as not
// simple, which costs a resolve but never a wrong result.
bool OutlineIsSimple(const int64_t* xy, size_t n);

// Removes repeated vertices and vertices on the line through their
// neighbours (straight on or turning back), until none is left, in place.
// Returns the vertices kept; 0 when fewer than 3 would remain. The area
// covered is unchanged.
size_t CleanOutline(int64_t* xy, size_t n);
