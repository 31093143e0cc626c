/*
 * Runs the property edits of drawing records and stores the result in the active symbol under a
 * new undo operation. Each PropertiesDialog hands its own record, its kind and its EditProperties
 * to EditObjectProperties, which has PropertiesSymbol check the record, runs the edit and swaps
 * the replacement in.
 */
#include "core/objects/VorProperties.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/view/Q6PaintBox.h"

// Null unless record is the one selected record of the active symbol and has the given kind. The
// order of the tests matters: Kind() is read only after the address has matched SingleSelected, so
// a stale pointer is compared but not dereferenced.
TQ5Symbol* PropertiesSymbol(TQ5Layout* layout, const TVorObject* record, int kind)
{
    if (!layout || !record || !Engine)
        return nullptr;
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    // Only the selected record itself may be replaced: any other address
    // need not lie in this symbol at all.
    if (!symbol || symbol->NumSelected != 1 || symbol->CExtra().SingleSelected != record || record->Kind() != kind)
        return nullptr;
    return symbol;
}

void EditObjectProperties(TQ5Layout* layout, TVorObject* record, int kind,
                          const std::function<TVorObject*(TQ5Layer* layers)>& edit)
{
    TQ5Symbol* symbol = PropertiesSymbol(layout, record, kind);
    if (!symbol)
        return;
    const TVorObject* replacement = edit(layout->Layers);
    if (!replacement)
        return;
    // Comes after the edit, so that a null result adds no undo operation, and before ReplaceObjEx,
    // so that the replacement falls into the new one.
    symbol->UndoList->NewOperation();
    symbol->ReplaceObjEx(record, replacement);
    symbol->EvaluateSelection();
    if (layout->View)
        layout->View->SetFullRepaint(true);
}

void TDpRect::PropertiesDialog(TQ5Layout* layout)
{
    EditObjectProperties(layout, this, okRect, [this](TQ5Layer* layers) { return EditProperties(layers); });
}

void TDpBox::PropertiesDialog(TQ5Layout* layout)
{
    EditObjectProperties(layout, this, okBox, [this](TQ5Layer* layers) { return EditProperties(layers); });
}

void TDpPoly::PropertiesDialog(TQ5Layout* layout)
{
    EditObjectProperties(layout, this, okPoly, [this](TQ5Layer* layers) { return EditProperties(layers); });
}

void TDpRPoly::PropertiesDialog(TQ5Layout* layout)
{
    EditObjectProperties(layout, this, okRPoly, [this](TQ5Layer* layers) { return EditProperties(layers); });
}

void TDpWire::PropertiesDialog(TQ5Layout* layout)
{
    EditObjectProperties(layout, this, okWire, [this](TQ5Layer* layers) { return EditProperties(layers); });
}

void TDpTrapezoid::PropertiesDialog(TQ5Layout* layout)
{
    EditObjectProperties(layout, this, okTrapezoid, [this](TQ5Layer* layers) { return EditProperties(layers); });
}
