// The mouse handler of one view: it keeps the state of the gesture under way
// and feeds the editing mode of the engine.
//
// So far it holds the gesture state that abandoning an operation clears.
#pragma once

#include <cstdint>

class TQ6PaintBox;

class TQ5MouseHandler {
public:
    TQ6PaintBox* View = nullptr;
    bool LeftDown = false;     // a left gesture is under way
    bool RightDown = false;
    bool TempActive = false;   // the mode shows a temporary object
    int32_t ResumeMode = -1;   // mode whose suspended action resumes, -1 none

    // The mode the events go to: Zoom (2) without an engine or while the
    // engine's single zoom-in is set, else the engine's edit mode.
    int GetEditMode() const;
    // Abandons the operation in progress; an action that showed a temporary
    // object is kept for resumption by its mode.
    void Escape();
};
