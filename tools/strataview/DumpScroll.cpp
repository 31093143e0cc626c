/*
 * Turns one scroll event into a new top line and bar position: steps move the line and derive the
 * position, a released thumb does the reverse.
 */
#include "tools/strataview/DumpScroll.h"

#include <algorithm>
#include <cmath>

TScrollResult ScrollDump(TScrollCode code, int64_t count, int64_t top, int visible, int scrollPos)
{
    TScrollResult r;
    r.top = top;
    r.position = scrollPos;
    switch (code) {
    case TScrollCode::LineUp:
        r.top = std::max<int64_t>(top - 1, 0);
        break;
    case TScrollCode::LineDown:
        r.top = std::min<int64_t>(top + 1, count);
        break;
    case TScrollCode::PageUp:
        r.top = std::max<int64_t>(top - visible, 0);
        break;
    case TScrollCode::PageDown:
        r.top = std::min<int64_t>(top + visible, count);
        break;
    case TScrollCode::Position:
        r.top = static_cast<int64_t>(std::trunc(static_cast<double>(count) * scrollPos / 100.0));
        r.refill = true;
        return r;
    default:
        return r;
    }
    r.refill = true;
    r.setPosition = true;
    // Below two lines there is nothing to divide by: stay at the start.
    if (count < 2) {
        r.top = 0;
        r.position = 0;
        return r;
    }
    const double pos = std::trunc(static_cast<double>(r.top) * 100.0 / static_cast<double>(count - 1));
    if (pos < 0) {
        r.top = 0;
        r.position = 0;
    } else if (pos > 100) {
        r.top = count - 1;
        r.position = 100;
    } else {
        r.position = static_cast<int>(pos);
    }
    return r;
}
