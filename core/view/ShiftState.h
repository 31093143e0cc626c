// Mouse buttons and the shift state of a mouse or key event as the view
// hands them to the editing modes: one 16-bit set of keys and buttons held,
// plus the double click of a press.
#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>

using TShiftState = uint16_t;
enum : TShiftState {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};

enum TMouseButton : int { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// The shift state of a Qt event: its keyboard modifiers and buttons held,
// with ssDouble for the press of a double click.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick = false);
