// The road every object's properties command shares: the command acts only
// on the one selected record of the layout's active symbol, and the edited
// record replaces it as one undo step.
#pragma once

#include "core/objects/VorObject.h"

#include <functional>

class TQ5Layer;
class TQ5Layout;
class TQ5Symbol;
class TVorObject;

// The layout's active symbol when `record` is its single selected record,
// of kind `kind`, and an editor engine exists; null otherwise.
TQ5Symbol* PropertiesSymbol(TQ5Layout* layout, const TVorObject* record, int kind);

// Runs `edit` (the layout's layer list in; the new record built, in
// `TempMem`, or nothing on Cancel) for `record` when PropertiesSymbol allows it; a new record
// within the coordinate range replaces the old one as one undo step, the
// selection is evaluated again and the whole view repaints.
void EditObjectProperties(TQ5Layout* layout, TVorObject* record, int kind,
                          const std::function<vorrec::TBuilt(TQ5Layer* layers)>& edit);

// Whether records of that kind have a properties dialog of their own (a
// group asks for a layer instead). Snap nodes, labels among them,
// measurements and parameters have none.
bool HasPropertiesDialog(int kind);
