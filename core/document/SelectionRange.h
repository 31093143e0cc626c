// Whether an edit keeps records within what they can hold, and the words
// of its refusal. The records' kinds note what a field could not take as
// they write it (vorrec::TFitWatch); an edit builds its records first and
// refuses, with nothing changed, when one did not hold.
#pragma once

#include "core/objects/VorObject.h"

#include <cstddef>
#include <initializer_list>
#include <string>

struct TextobjSettings;
class TQ5Symbol;
class TVorMatrix;

// Whose values a refusal speaks of.
enum class TFitSubject {
    Value,       // values typed or given for a record
    Selection,   // the selection under a transform
    Layout,      // every record of a symbol moved
    Flattened,   // the pieces a flatten of the whole layout writes
    Instances,   // the pieces of every instance of a symbol flattened
    Node,        // an object whose nodes are moved
    Replayed,    // the records an undo or redo would bring back
    Pasted,      // the records a paste would bring in
};

// The records the edits' field checks have built, which tests read: each
// once per step of the edit it checks, as the edit builds it.
extern uint64_t FieldCheckRecords;

// The words of a refusal for `fit` (not Holds), naming what is past:
// "... beyond the coordinate range of a layout! Nothing was changed." or
// "... beyond what the record can hold! Nothing was changed.".
std::string FitRefusalWords(TFieldFit fit, TFitSubject subject);
// True when `fit` holds; otherwise shows those words and returns false.
bool AcceptFit(TFieldFit fit, TFitSubject subject);

// True when every value lies within the coordinate range (a NaN or
// infinity does not).
bool WithinCoordinateRange(const double* values, std::size_t count);

// The selection's image under `m` as the symbol's edits build it
// (TQ5Symbol::SelectionFit); a refusal speaks of the transformed selection.
bool SelectionStaysInRange(TQ5Symbol* symbol, const TVorMatrix& m);

// What the records can hold of a record mapped by `m`: an instance or array
// by the box of what it places (`child`, null: nothing), another record as
// TransformedFit finds it. Shows nothing.
TFieldFit MappedRecordFit(const TVorObject* record, const TQ5Symbol* child, const TVorMatrix& m);
// What the records can hold of a record as TQ5Symbol::TransformObj writes it
// under `m` (its scale, its turn and its move in turn, as a flatten places
// its pieces): a box scaled stays a box of scaled sides, where the whole
// matrix would make a polygon of it. Shows nothing.
TFieldFit TransformedFit(const TVorObject* record, const TVorMatrix& m);

// A record built from typed values (under a vorrec::TFitWatch, whose fit is
// `fit`): that fit and the record's box and the box's diagonal (a point
// made from several values, such as a corner of a box typed by its centre,
// may lie further than each of them). Otherwise shows the refusal of a
// value and returns false.
bool EditStaysInRange(const TVorObject* record, TFieldFit fit = TFieldFit::Holds);
// A placement record built from typed values (under vorrec::Build, whose
// fit is `fit`): that fit and the box of what it places (`child`, null:
// nothing) within the range. Otherwise shows the refusal of a value and
// returns false.
bool PlacementStaysInRange(const TVorObject* placement, const TQ5Symbol* child, TFieldFit fit);
// True when values typed for what no record field takes as it stands (a
// magnification, an angle, a scale) lie within the range; otherwise shows
// the refusal of a value.
bool TypedStaysInRange(const double* values, std::size_t count);
bool TypedStaysInRange(std::initializer_list<double> values);
// The values typed for a text: position, scale and angle in the range, the
// height within the record's field.
bool TextStaysInRange(const TextobjSettings& s);
