// Turning a result tree of the clipping library into the simple polygons the
// editor stores: each hole is spliced into its outer polygon through a
// zero-width bridge straight up from the hole's top vertex; islands inside
// holes become paths of their own (before the path that holds them).
#pragma once

#include "core/geometry/clipper/VorClipper.h"

// Flattens one node of the given level (a top-level outer polygon has level
// 1, its holes level 2) into `out`.
void AddPolyNodeToVorantPaths(const vorclip::PolyPath64& node, vorclip::Paths64& out, int level = 1);
// Every top-level node of the tree in child order.
void PolyTreeToVorantPaths(const vorclip::PolyTree64& tree, vorclip::Paths64& out);
