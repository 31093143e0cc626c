// Whether an edit keeps records within the coordinates they can hold: the
// fine form keeps 64-bit thousandths of a nanometre and caps anything
// beyond, so distinct shapes would become one.
#pragma once

#include <cstddef>
#include <initializer_list>

class TQ5Symbol;
class TVorMatrix;
class TVorObject;

// Largest magnitude in nanometres a record coordinate or size may take.
inline constexpr double kCoordinateLimit = 9.2e15;

// True when every value lies within the limit (a NaN or infinity does not).
bool WithinCoordinateRange(const double* values, std::size_t count);

// True when the selection bounds mapped by `m`, then grown by `grow` on
// every side, lie within the limit (a NaN or infinite result does not).
// Otherwise shows "The transformed selection would lie beyond the
// coordinate range of a layout! Nothing was changed." and returns false.
bool SelectionStaysInRange(const TQ5Symbol* symbol, const TVorMatrix& m, double grow = 0);

// True when the values typed for a record (coordinates, sizes, angles) lie
// within the limit. Otherwise shows "The value lies beyond the coordinate
// range of a layout! Nothing was changed." and returns false.
bool TypedStaysInRange(const double* values, std::size_t count);
bool TypedStaysInRange(std::initializer_list<double> values);

// True when a record built from typed values lies within the limit: its
// box and the box's diagonal (a point made from several values, such as a
// corner of a box typed by its centre, may lie further than each of them).
// Otherwise shows the same text as TypedStaysInRange and returns false.
bool EditStaysInRange(const TVorObject* record);
