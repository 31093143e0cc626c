// How the viewer's scroll bar and wheel move through the dump text.
#pragma once

#include <cstdint>

// What the scroll bar reports, after the codes of its events.
enum class TScrollCode {
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    Position,    // the thumb was released (or the bar jumped) at a position
    Track,       // the thumb is being dragged
    Top,
    Bottom,
    EndScroll,
};

struct TScrollResult {
    int64_t top = 0;         // new top line
    int position = 0;        // scroll bar position 0..100
    bool setPosition = false;   // hand `position` back to the scroll bar
    bool refill = false;        // show the lines from `top` again
};

// The new top line and scroll bar position for one scroll event on a dump of
// `count` lines showing `visible` lines from `top`; `scrollPos` is the
// position the scroll bar reports.
TScrollResult ScrollDump(TScrollCode code, int64_t count, int64_t top, int visible, int scrollPos);
