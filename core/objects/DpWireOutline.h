// The wire's points and outlines as its own unit computes them, shared
// with the units that write wires to the file formats.
#pragma once

#include "core/objects/DpWire.h"

#include <vector>

namespace vorwire {

std::vector<double> PointsOf(const TDpWire* w);
// The outline snapped to the polygon grid, as the polygon forms write it.
std::vector<double> SnappedOutline(const TDpWire* w);

} // namespace vorwire
