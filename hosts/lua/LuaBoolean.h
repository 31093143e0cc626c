// The two path sets of the Lua interface and the boolean operations on them.
// A is the subject set and receives every result; B is the clip set and is
// emptied by every operation. Both outlive a script run and a connection.
// Results come back as simple polygons: each hole is joined to its outline
// by a zero-width cut straight up from its highest vertex, or where that
// vertex touches the outline when nothing lies above it.
#pragma once

#include "core/geometry/clipper/VorClipper.h"

// Script micrometres times this give the integer coordinates of the sets.
inline constexpr double BooleanScale = 1000000.0;

extern vorclip::Paths64 PathSetA;
extern vorclip::Paths64 PathSetB;
extern vorclip::PolyTree64 ResultTree;

void ClearPathSets();
// One polygon of count points (x, y pairs in micrometres). It is turned to
// run counter-clockwise before it is stored.
void AddPathToSetA(int count, const double* xy);
void AddPathToSetB(int count, const double* xy);

void BooleanMerge(vorclip::Paths64& result, bool send);
void BooleanIntersect(vorclip::Paths64& result, bool send);
void BooleanXor(vorclip::Paths64& result, bool send);
void BooleanSubtract(vorclip::Paths64& result, bool send);
// Grows (delta > 0) or shrinks the union of A by delta micrometres, with
// rounded or mitred corners.
void GrowShrink(vorclip::Paths64& result, double delta, bool rounded, bool send);

// One polygon message per path.
void SendPaths(const vorclip::Paths64& paths);
// Appends the simple polygons of one outer polygon with its holes to the
// list, after those of the islands inside its holes; the engine's own
// joining, so that scripts and the editor's commands cut holes alike.
void FlattenPolyPath(const vorclip::PolyPath64& node, vorclip::Paths64& list);
