// What the view asks of the handler that turns its mouse gestures and
// arrow keys into edits. The editing modes' mouse handler implements it, so
// that the view stands below the modes and knows none of them.
#pragma once

#include "core/view/ShiftState.h"

class TVorInputHandler {
public:
    bool LeftDown = false;     // a left gesture is under way
    bool RightDown = false;
    bool TempActive = false;   // the mode shows a temporary object
    TShiftState MouseShift = 0;   // of the last mouse move

    // The mode the events go to.
    virtual int GetEditMode() const = 0;
    // ---- events of the view (pixels)
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y) = 0;
    virtual void MouseMove(TShiftState shift, int x, int y) = 0;
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y) = 0;
    // Abandons the operation in progress (a change of mode, a command).
    virtual void Escape() = 0;
    // The temporary object of the mode while shown.
    virtual void DrawTempObject() = 0;
    // The node mode can move the selected nodes (its object is made).
    virtual bool CanMoveNodes() const = 0;
    // Moves the selected nodes by (dx, dy) through the node mode.
    virtual void MoveNodes(double dx, double dy) = 0;

protected:
    ~TVorInputHandler() = default;
};

class TQ5MouseHandler;
// The mouse handler as the view sees it (defined where both are known).
TVorInputHandler* InputOf(TQ5MouseHandler* handler);
