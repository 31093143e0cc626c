/*
 * Answers from the selection count, the kind of a selected object and the edit mode whether an
 * editing command can act, and words the reason when a selection does not fit. The selection rules
 * return false for a null symbol, while the two refusal functions return empty text for it, so
 * empty text alone does not mean that a rule holds. The kind checks go through two local helpers
 * that test the symbol and the count before they fetch an object. Nothing is stored between calls.
 */
#include "app/VorEditRules.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/document/VorProperties.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/VorObject.h"

namespace {

const TVorObject* FirstSelected(const TQ5Symbol* symbol)
{
    return symbol && symbol->NumSelected > 0 ? symbol->GetFirstSelectedObject() : nullptr;
}

bool SingleOfKind(const TQ5Symbol* symbol, int kind)
{
    if (!symbol || symbol->NumSelected != 1)
        return false;
    // The pointer is tested as well as the count, so a selection without a first object counts as
    // no match.
    const TVorObject* o = symbol->GetFirstSelectedObject();
    return o && o->Kind() == kind;
}

} // namespace

bool SelectionRule(const TQ5Symbol* symbol)
{
    return symbol && symbol->NumSelected > 0;
}

bool SeveralRule(const TQ5Symbol* symbol)
{
    return symbol && symbol->NumSelected > 1;
}

bool OneInstanceRule(const TQ5Symbol* symbol)
{
    return SingleOfKind(symbol, okSymbol);
}

// The rule is both called and compared by address, so a further rule passed here would fail with
// empty text until it gets a branch of its own.
std::string SelectionRefusal(bool (*rule)(const TQ5Symbol*), const TQ5Symbol* symbol)
{
    if (!symbol || !rule || rule(symbol))
        return {};
    if (symbol->NumSelected == 0)
        return "Nothing is selected.";
    if (rule == SeveralRule)
        return "Select more than one object.";
    if (rule == OneInstanceRule) {
        // Arrays have a kind of their own and fail OneInstanceRule, so they get a text that tells
        // them from other objects.
        if (SingleOfKind(symbol, okArray))
            return "The selected object is an array, not a single symbol instance.";
        return "Select a single symbol instance.";
    }
    return {};
}

std::string PropertiesRefusal(const TQ5Symbol* symbol)
{
    if (!symbol)
        return {};
    if (symbol->NumSelected == 0)
        return "Nothing is selected.";
    // With several objects selected `o` stays null and the result is empty, so a multiple
    // selection is not refused here.
    const TVorObject* o = symbol->NumSelected == 1 ? symbol->GetFirstSelectedObject() : nullptr;
    if (!o || o->Kind() == okGroup || HasPropertiesDialog(o->Kind()))
        return {};
    if (o->Kind() == okSnapNode)
        return static_cast<const TDpSnapNode*>(o)->IsLabel() ? "A label has no properties dialog."
                                                               : "A snap node has no properties dialog.";
    if (o->Kind() == okMeasurement)
        return "A measurement has no properties dialog.";
    return "The selected object has no properties dialog.";
}

bool MainSymbolRule(const TQ5Symbol* symbol)
{
    return symbol && symbol->Index == -1;
}

bool MeasurementShownRule(const TQ5Symbol* symbol)
{
    return symbol && symbol->MeasurementShown != 0;
}

bool RingFirstRule(const TQ5Symbol* symbol)
{
    const TVorObject* o = FirstSelected(symbol);
    return o && o->Kind() == okRing;
}

bool CrossSectionRule(const TQ5Symbol* symbol)
{
    return MeasurementShownRule(symbol) || SingleOfKind(symbol, okMeasurement);
}

TNodeRuleState NodeRule(const TQ5Symbol* symbol, int editMode, bool needNodes)
{
    TNodeRuleState state;
    if (!symbol || editMode != emNodes)
        return state;
    state.visible = true;
    // CExtra is read last, only when nodes are needed and a single polygon or wire is already
    // certain.
    state.enabled = (SingleOfKind(symbol, okPoly) || SingleOfKind(symbol, okWire)) &&
                    (!needNodes || symbol->CExtra().NumSelectedNodes > 0);
    return state;
}

bool IsDrawingMode(int editMode)
{
    // This relies on the order of the mode constants: a mode inserted between emRect and emArcWire
    // becomes a drawing mode.
    return editMode >= emRect && editMode <= emArcWire;
}

TBooleanState BooleanRule(int code, const TQ5Symbol* symbol, int editMode, bool shift, int autoBoolean)
{
    const bool drawing = IsDrawingMode(editMode);
    TBooleanState state;
    state.checked = drawing && autoBoolean == code;
    const bool selection = code == 1 ? SelectionRule(symbol) : SeveralRule(symbol);
    // For example, with autoBoolean 2 in a drawing mode, code 2 is checked and enabled, while code
    // 3 is enabled only with Shift held.
    state.enabled = (drawing && shift) || state.checked || (symbol && !drawing && selection);
    return state;
}

TBooleanArming BooleanArming(int editMode, bool shift, bool checked)
{
    if (IsDrawingMode(editMode) && shift)
        return {true, !checked};
    // Without Shift, or outside the drawing modes, a checked operation is only switched off, and
    // an unchecked one falls through to run on the selection.
    if (checked)
        return {true, false};
    return {};
}
