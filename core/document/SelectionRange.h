// Whether a transform of the selection keeps it within the coordinates the
// records can hold: the fine form keeps 64-bit thousandths of a nanometre
// and caps anything beyond, so distinct shapes would become one.
#pragma once

class TQ5Symbol;
class TVorMatrix;

// Largest magnitude in nanometres a record coordinate or size may take.
inline constexpr double kCoordinateLimit = 9.2e15;

// True when the selection bounds mapped by `m`, then grown by `grow` on
// every side, lie within the limit (a NaN or infinite result does not).
// Otherwise shows "The transformed selection would lie beyond the
// coordinate range of a layout! Nothing was changed." and returns false.
bool SelectionStaysInRange(const TQ5Symbol* symbol, const TVorMatrix& m, double grow = 0);
