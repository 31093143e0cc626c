// Rules and conversions of the View, Layout (snapping, grid, layers) and
// Mode commands that need no window.
#pragma once

#include <string>

class TQ5Symbol;

struct TActionState {
    bool visible = false;
    bool enabled = false;
};

// Offset grid to node: shown only in the Nodes mode with an active symbol,
// usable there when one node of one object is selected.
TActionState GridOffsetRule(const TQ5Symbol* active, int editMode);
// Reset grid offset: shown and usable while the active symbol's grid is
// offset.
TActionState ResetGridOffsetRule(const TQ5Symbol* active);

// Number of hierarchy levels from the typed text, limited to 0 .. 100; false
// (and `levels` untouched) for a text that is not a whole number.
bool NumLevelsFromText(const std::string& text, int* levels);

// Menu of the menu bar that each Alt+letter command opens.
constexpr int kFileMenuIndex = 0;
constexpr int kEditMenuIndex = 1;
constexpr int kLayoutMenuIndex = 2;
constexpr int kArrangeMenuIndex = 3;
constexpr int kViewMenuIndex = 4;
constexpr int kWindowMenuIndex = 5;
constexpr int kHelpMenuIndex = 6;
