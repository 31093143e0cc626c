// Whether an edit keeps records within the coordinates they can hold: the
// fine form keeps 64-bit thousandths of a nanometre and caps anything
// beyond, so distinct shapes would become one.
#pragma once

#include <cstddef>
#include <initializer_list>

struct TextobjSettings;
class TQ5Symbol;
class TVorMatrix;
class TVorObject;

// Largest magnitude in nanometres a record coordinate or size may take.
inline constexpr double kCoordinateLimit = 9.2e15;

// True when every value lies within the limit (a NaN or infinity does not).
bool WithinCoordinateRange(const double* values, std::size_t count);

// True when the selection bounds mapped by `m`, then grown by `grow` on
// every side, lie within the limit (a NaN or infinite result does not),
// and every selected record and member keeps its fields (a few are
// narrower than the limit: TVorObject::FieldsHoldAfter). Otherwise shows
// "The transformed selection would lie beyond the coordinate range of a
// layout! Nothing was changed." and returns false.
bool SelectionStaysInRange(const TQ5Symbol* symbol, const TVorMatrix& m, double grow = 0);

// True when the record mapped by `m` lies within the limit and keeps its
// fields; an instance or array by the box of what it places (`child`,
// null: nothing). Shows nothing.
bool MappedRecordInRange(const TVorObject* record, const TQ5Symbol* child, const TVorMatrix& m);
// Shows the refusal of a transformed selection and returns false.
bool RefuseTransformed();

// True when the values typed for a record (coordinates, sizes, angles) lie
// within the limit. Otherwise shows "The value lies beyond the coordinate
// range of a layout! Nothing was changed." and returns false.
bool TypedStaysInRange(const double* values, std::size_t count);
bool TypedStaysInRange(std::initializer_list<double> values);
// True when typed values fit the fields of the record that takes them
// (`holds`, a kind's own test: a few fields are narrower than the limit).
// Otherwise shows the same text as TypedStaysInRange and returns false.
bool TypedFieldHolds(bool holds);
// The same for the values typed for a text object, its height included.
bool TextStaysInRange(const TextobjSettings& s);

// True when a record built from typed values lies within the limit: its
// box and the box's diagonal (a point made from several values, such as a
// corner of a box typed by its centre, may lie further than each of them).
// Otherwise shows the same text as TypedStaysInRange and returns false.
bool EditStaysInRange(const TVorObject* record);
