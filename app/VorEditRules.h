// When the Edit, Boolean and Arrange commands can act. Each rule reads the
// active symbol of the active layout window (null: no window) and, where it
// matters, the engine's edit mode; none changes anything.
#pragma once

#include <string>

class TQ5Symbol;

// At least one selected object.
bool SelectionRule(const TQ5Symbol* symbol);
// More than one selected object.
bool SeveralRule(const TQ5Symbol* symbol);
// Exactly one selected object, a symbol instance (arrays do not count).
bool OneInstanceRule(const TQ5Symbol* symbol);
// Why the selection rule (one of the three above) does not hold, for the
// status line; empty when it holds or there is no symbol.
std::string SelectionRefusal(bool (*rule)(const TQ5Symbol*), const TQ5Symbol* symbol);
// Why Properties does nothing for the selection: nothing selected, or one
// object without a dialog of its own (a label, a snap node, a
// measurement); empty otherwise.
std::string PropertiesRefusal(const TQ5Symbol* symbol);
// The active symbol is the main symbol.
bool MainSymbolRule(const TQ5Symbol* symbol);
// The active symbol shows a measuring line.
bool MeasurementShownRule(const TQ5Symbol* symbol);
// A selection whose first object is a ring or an arc-wire.
bool RingFirstRule(const TQ5Symbol* symbol);
// A measuring line is shown, or the one selected object is a measurement.
bool CrossSectionRule(const TQ5Symbol* symbol);

// The node commands appear only in the Nodes mode and act on the nodes of
// one selected polygon or wire; `needNodes`: only when some of its nodes
// are selected.
struct TNodeRuleState {
    bool visible = false;
    bool enabled = false;
};
TNodeRuleState NodeRule(const TQ5Symbol* symbol, int editMode, bool needNodes);

// Modes that draw shapes (Rect to ArcWire), to whose new shapes an armed
// boolean operation applies.
bool IsDrawingMode(int editMode);

// Merge (1), Intersect (2), XOR (3) and Subtract (4): in a drawing mode
// only the armed one, or all four while Shift is held; elsewhere the
// operation on the selection (one object for Merge, several for the rest).
struct TBooleanState {
    bool enabled = false;
    bool checked = false;
};
TBooleanState BooleanRule(int code, const TQ5Symbol* symbol, int editMode, bool shift, int autoBoolean);

// What executing one of the four does to its armed state: arm or disarm
// (the new state), or nothing (false in `arming`: the operation runs on
// the selection instead).
struct TBooleanArming {
    bool arming = false;
    bool armed = false;
};
TBooleanArming BooleanArming(int editMode, bool shift, bool checked);
