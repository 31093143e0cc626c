// The mouse handler of one view: it keeps the button state and the pixel
// points of the gesture under way, owns one object per editing mode and
// hands every event to the mode the engine names.
//
// The view calls MouseDown, MouseMove and MouseUp after it has worked out
// the world points of the event (PressWorld, MouseWorld, ReleaseWorld and
// their snapped forms), which the modes read from it.
#pragma once

#include "core/view/Q6ViewWindow.h"
#include "core/view/ShiftState.h"
#include "core/view/VorInputHandler.h"

#include <cstdint>
#include <memory>
#include <string>

class TQ6PaintBox;
class TVorMode;

class TQ5MouseHandler final : public TVorInputHandler {
public:
    // Slots indexed by the edit mode; 0 to 16 hold a mode once the first
    // mouse move made them, 17 to 19 stay empty.
    static constexpr int kNumSlots = 20;
    static constexpr int kNumModes = 17;

    TQ5MouseHandler();
    ~TQ5MouseHandler();
    TQ5MouseHandler(const TQ5MouseHandler&) = delete;
    TQ5MouseHandler& operator=(const TQ5MouseHandler&) = delete;

    TQ6PaintBox* View = nullptr;   // set by the view's SetMouseHandler
    std::unique_ptr<TVorMode> ModeSlots[kNumSlots];
    TQ6Point PressPoint, PrevPoint, MousePoint, UpPoint;
    TShiftState PressShift = 0;   // of the last left press
    int32_t ResumeMode = -1;      // mode whose suspended action resumes, -1 none

    // The mode the events go to: Zoom (2) without an engine or while the
    // engine's single zoom-in is set, else the engine's edit mode.
    int GetEditMode() const override;
    // The mode object of the current edit mode; null for an empty slot or
    // a mode number outside the slots.
    TVorMode* CurrentMode() const;
    TVorMode* Mode(int index) const;

    // ---- events of the view (pixels)
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void DoLButtonDown(TShiftState shift, int x, int y);
    void DoRButtonDown(TShiftState shift, int x, int y);
    void DoLButtonUp(TShiftState shift, int x, int y);
    void DoRButtonUp(TShiftState shift, int x, int y);
    void DoubleClick();

    // Abandons the operation in progress; an action that showed a temporary
    // object is kept for resumption by its mode.
    void Escape() override;
    // During a left drag in the arrow mode: copy instead of move, or back.
    void LeaveOriginal();
    // The engine's wire width changed: the wire modes take it up.
    void NewWireThickness();
    // The temporary object of the shape, wire and node modes while shown.
    void DrawTempObject() override;
    bool CanMoveNodes() const override;
    void MoveNodes(double dx, double dy) override;
    // The rubber band from the view's PressWorld to its MouseWorld.
    void DrawSelectionRectangle();
    void ShowStatus(const char16_t* text);
    bool Repainted();

private:
    void CreateModes();
    // An edit mode that has no mode object: its presses are ignored. Before
    // the first move made the modes, a valid mode's press only sets the
    // button state.
    bool WithoutMode() const;
    bool modesMade_ = false;
    // Edit modes without a mode object say so once per mode change.
    int invalidModeShown_ = kNoModeShown;
    static constexpr int kNoModeShown = -0x7fffffff - 1;
};
