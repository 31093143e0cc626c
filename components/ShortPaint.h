// The paint, the input and the ticks of a panel or control of ours that a
// shortage cuts short: nothing reaches Qt's loop, and the panel says why
// it shows nothing.
#pragma once

#include "foundation/MemoryReserve.h"

#include <QPainter>
#include <QString>
#include <QWidget>

#include <new>

inline constexpr const char* kPanelShortOfMemory =
    "Out of memory! This panel cannot be drawn; close other layouts or windows to draw it.";

// Runs `paint` (which opens its own painter on `widget`); false when memory
// ran out, the panel then cleared with memory's words. Qt's painter and
// text code write into what they allocated without asking: without the
// rescue at hand (spent, and no room to take it again) nothing is drawn,
// and the next paint tries again.
template <class Paint>
bool PaintedWhole(QWidget* widget, Paint&& paint)
{
    if (!MemoryRescueAtHand())
        return false;
    try {
        paint();
        return true;
    } catch (const std::bad_alloc&) {
    }
    try {
        QPainter p(widget);
        p.fillRect(widget->rect(), widget->palette().window());
        p.setPen(widget->palette().windowText().color());
        p.drawText(widget->rect().adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromLatin1(kPanelShortOfMemory));
    } catch (const std::bad_alloc&) {
        // Not even the words: the panel stays as it is until the next paint.
    }
    return false;
}

// Runs an input handler of `widget` (a click, a key, the wheel); false when
// memory ran out. The click changes nothing more, and the panel is painted
// anew: its paint says memory's words while the shortage lasts.
template <class Handle>
bool HandledWhole(QWidget* widget, Handle&& handle)
{
    try {
        handle();
        return true;
    } catch (const std::bad_alloc&) {
    }
    widget->update();
    return false;
}

// Runs a tick of ours (a timer's, a call queued for later); false when
// memory ran out. The tick changes nothing more, and the next one tries
// again.
template <class Tick>
bool TickedWhole(Tick&& tick)
{
    try {
        tick();
        return true;
    } catch (const std::bad_alloc&) {
    }
    return false;
}
