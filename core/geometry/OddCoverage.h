// The region where an odd number of shapes lie, in one sweep: what an
// exclusive or of each shape against the result so far ends with, without
// rebuilding that result once per shape.
#pragma once

#include "core/geometry/clipper/VorClipper.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends what the outline `xy` (n points, the same as `path`) covers under
// the non-zero rule to `into`, so that the non-zero rule over everything
// appended covers what the outlines cover together: a simple outline turned
// counter-clockwise, one that crosses or touches itself as its own
// outlines, outer ones counter-clockwise and holes clockwise. False when a
// coordinate is out of range.
bool AppendCovering(const int64_t* xy, size_t n, vorclip::Path64 path, vorclip::Paths64& into);

// `paths` holds the operands one after the other, operand k being the paths
// before ends[k] (and after the end of the one before); paths after the
// last end form one more operand. Each operand covers what its paths cover
// together under the non-zero rule, as AppendCovering gives them. The
// result is where an odd number of operands lie: outer polygons
// counter-clockwise, holes clockwise. Large input goes region by region
// (BooleanOpByRegions, regions of `regionVertices`). False, with an empty
// result, when a coordinate is out of range.
bool OddCoverage(const vorclip::Paths64& paths, const std::vector<size_t>& ends, vorclip::PolyTree64& result,
                 size_t regionVertices);
