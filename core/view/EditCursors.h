// Cursor numbers of the view. The editing modes set the view's cursor by
// number and the arrow mode reads the number back to decide what a press
// does, so the number, not the shape, is the state.
#pragma once

class QCursor;

enum TEditCursor : int {
    // The editor's own cursors.
    ecZoomIn = 1,
    ecZoomOut = 2,
    ecRotate = 3,
    ecNode = 4,
    ecCross = 5,
    ecHand = 6,
    ecSizeNESW = 7,
    ecSizeNWSE = 8,
    ecSizeWE = 9,
    ecSizeNS = 10,
    // Standard cursors.
    crDefault = 0,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crSizeNESW = -6,
    crSizeNS = -7,
    crSizeNWSE = -8,
    crSizeWE = -9,
    crHourGlass = -11,
    crNo = -18,
    crHandPoint = -21,
    crSizeAll = -22,
};

// The shape shown for a cursor number; unknown numbers show the arrow.
QCursor EditCursorShape(int number);
