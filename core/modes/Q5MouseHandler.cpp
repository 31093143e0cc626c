/*
 * Receives the view's mouse events, records the button state and pixel points, and passes each
 * event to the current mode object. A left gesture runs as Start, Change on the moves and End; a
 * right one as RButtonDown, Change and RButtonUp. State is updated before a mode is called,
 * because modes read it back through their Handler pointer. The mode is looked up anew for each
 * event, so a change of the engine's mode takes effect at the next one. The mode objects come into
 * being at the first mouse move, so every lookup has to allow for null.
 */
#include "core/modes/Q5MouseHandler.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/modes/ModeArrow.h"
#include "core/modes/ModeEdit.h"
#include "core/modes/ModeMeasure.h"
#include "core/modes/ModeShapes.h"
#include "core/modes/ModeText.h"
#include "core/modes/ModeWire.h"
#include "core/modes/ModeZoom.h"
#include "core/view/EditCursors.h"
#include "core/view/Q6PaintBox.h"

namespace {

// A message box with only an OK button.
constexpr int kPlainMessage = 3;

} // namespace

TQ5MouseHandler::TQ5MouseHandler() = default;

// Defined here, where TVorMode is a complete type, as the unique_ptr slots need that to delete
// their objects.
TQ5MouseHandler::~TQ5MouseHandler() = default;

int TQ5MouseHandler::GetEditMode() const
{
    if (!Engine || Engine->GetSingleZoomIn())
        return emZoom;
    return Engine->GetEditMode();
}

TVorMode* TQ5MouseHandler::Mode(int index) const
{
    return index >= 0 && index < kNumSlots ? ModeSlots[index].get() : nullptr;
}

TVorMode* TQ5MouseHandler::CurrentMode() const
{
    return Mode(GetEditMode());
}

// Runs on every mouse move but fills only empty slots, so existing modes keep their state, such as
// a half-drawn wire. The type put into a slot must match the static_cast for that index in
// DrawTempObject and NewWireThickness.
void TQ5MouseHandler::CreateModes()
{
    modesMade_ = true;
    auto fill = [this](int slot, auto make) {
        if (!ModeSlots[slot])
            ModeSlots[slot] = make();
    };
    fill(emArrow, [this] { return std::make_unique<TModeArrow>(this, View); });
    fill(emNodes, [this] { return std::make_unique<TModeEdit>(this, View); });
    fill(emZoom, [this] { return std::make_unique<TModeZoom>(this, View); });
    fill(emRect, [this] { return std::make_unique<TModeRect>(this, View); });
    fill(emTrapezoid, [this] { return std::make_unique<TModeTrap>(this, View); });
    fill(emRegularPoly, [this] { return std::make_unique<TModeRPoly>(this, View); });
    fill(emPoly, [this] { return std::make_unique<TModePoly>(this, View); });
    fill(emWire, [this] { return std::make_unique<TModeWire>(this, View); });
    fill(emSmartWire, [this] { return std::make_unique<TModeSmartWire>(this, View); });
    fill(emCircle, [this] { return std::make_unique<TModeCircle>(this, View); });
    fill(emArc, [this] { return std::make_unique<TModeArc>(this, View); });
    fill(emArcWire, [this] { return std::make_unique<TModeArcW>(this, View); });
    fill(emText, [this] { return std::make_unique<TModeText>(this, View); });
    fill(emScript, [this] { return std::make_unique<TModeScript>(this, View); });
    fill(emMeasure, [this] { return std::make_unique<TModeMeasure>(this, View); });
    fill(emCrossSection, [this] { return std::make_unique<TModeCross>(this, View); });
    fill(emComment, [this] { return std::make_unique<TModeComment>(this, View); });
}

// ---------------------------------------------------------------- events

void TQ5MouseHandler::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button == mbLeft)
        DoLButtonDown(shift, x, y);
    else if (button == mbRight)
        DoRButtonDown(shift, x, y);
}

void TQ5MouseHandler::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button == mbLeft)
        DoLButtonUp(shift, x, y);
    else if (button == mbRight)
        DoRButtonUp(shift, x, y);
}

bool TQ5MouseHandler::WithoutMode() const
{
    const int index = GetEditMode();
    // An empty slot counts only once the modes were made; before that, a number within the slots
    // is enough.
    return index < 0 || index >= kNumSlots || (modesMade_ && !ModeSlots[index]);
}

void TQ5MouseHandler::DoLButtonDown(TShiftState shift, int x, int y)
{
    if (WithoutMode())
        return;
    LeftDown = true;
    // All three points start at the press, so the first move measures its step from here and not
    // from an older position.
    PressPoint = PrevPoint = MousePoint = {x, y};
    PressShift = shift;
    TVorMode* mode = CurrentMode();
    if (shift & ssDouble) {
        if (mode)
            mode->DoubleClick();
        // With LeftDown cleared, DoLButtonUp ignores the release that follows, so a double click
        // does not also run End.
        LeftDown = false;
    } else if (mode) {
        mode->Start();
    }
}

void TQ5MouseHandler::DoRButtonDown(TShiftState shift, int x, int y)
{
    if (WithoutMode())
        return;
    RightDown = true;
    // A right press always goes to the real edit mode.
    if (Engine)
        Engine->SetSingleZoomIn(false);
    // Looked up after the single zoom-in was cleared; an earlier lookup would still give the zoom
    // mode.
    if (TVorMode* mode = CurrentMode())
        mode->RButtonDown(shift, x, y);
}

void TQ5MouseHandler::DoLButtonUp(TShiftState, int x, int y)
{
    // A release without a press on record is dropped, as after a double click or Escape.
    if (!LeftDown)
        return;
    // LeftDown is already false when End runs, so a mode cannot use LeftHeld() there; UpPoint is
    // set first for modes that compare it with PressPoint.
    LeftDown = false;
    UpPoint = {x, y};
    if (TVorMode* mode = CurrentMode())
        mode->End();
}

void TQ5MouseHandler::DoRButtonUp(TShiftState shift, int x, int y)
{
    if (!RightDown)
        return;
    // Unlike the left release, this leaves UpPoint to the mode's RButtonUp.
    RightDown = false;
    if (TVorMode* mode = CurrentMode())
        mode->RButtonUp(shift, x, y);
}

void TQ5MouseHandler::MouseMove(TShiftState shift, int x, int y)
{
    CreateModes();
    // The old position has to be saved before it is overwritten: panning uses the step from
    // PrevPoint to MousePoint.
    PrevPoint = MousePoint;
    MousePoint = {x, y};
    MouseShift = shift;
    const int index = GetEditMode();
    TVorMode* mode = Mode(index);
    if (!mode) {
        if (invalidModeShown_ != index) {
            // Noted before the box opens, so a move that arrives while it is shown does not open
            // another. Mode 18, for example, is reported once; after a move in a valid mode it
            // would be reported again.
            invalidModeShown_ = index;
            ShowQ6Message(u"Invalid mode...", kPlainMessage);
        }
        return;
    }
    invalidModeShown_ = kNoModeShown;
    // During a left drag the cursor is left alone. Otherwise a held right button shows the hand,
    // and ModeCursor is asked only when neither button is down.
    if (!LeftDown) {
        if (RightDown) {
            if (View)
                View->SetCursorNumber(ecHand);
        } else if (View) {
            mode->ModeCursor(View->MouseWorld[0], View->MouseWorld[1]);
        }
    }
    // Change runs with or without a button held; this is what lets a wire's floating point follow
    // the mouse between clicks.
    mode->Change();
}

void TQ5MouseHandler::DoubleClick()
{
    if (TVorMode* mode = CurrentMode())
        mode->DoubleClick();
}

// ---------------------------------------------------------------- commands

void TQ5MouseHandler::Escape()
{
    if (TempActive) {
        const int index = GetEditMode();
        TVorMode* mode = Mode(index);
        // Before the modes exist an action can only have been the base's.
        const bool resume = mode ? mode->Suspend() : index >= 0 && index < kNumSlots;
        ResumeMode = resume ? index : -1;
        TempActive = false;
    }
    // The release of a button still held is then ignored, so it does not end the abandoned
    // gesture.
    LeftDown = false;
}

void TQ5MouseHandler::LeaveOriginal()
{
    if (!LeftDown || GetEditMode() != emArrow)
        return;
    // The arrow mode is told through a right release at the last mouse position while the left
    // button stays down; RightDown is not touched.
    if (TVorMode* mode = Mode(emArrow))
        mode->RButtonUp(MouseShift, MousePoint.x, MousePoint.y);
}

void TQ5MouseHandler::NewWireThickness()
{
    // Nothing is passed on during a single zoom-in; a wire under way compares the widths itself in
    // its next Change.
    if (!Engine || Engine->GetSingleZoomIn())
        return;
    const int index = Engine->GetEditMode();
    if (index == emWire) {
        if (auto* m = static_cast<TModeWire*>(Mode(emWire)))
            m->NewThickness();
    } else if (index == emSmartWire) {
        if (auto* m = static_cast<TModeSmartWire*>(Mode(emSmartWire)))
            m->NewThickness();
    }
}

void TQ5MouseHandler::DrawTempObject()
{
    if (!TempActive)
        return;
    const int index = GetEditMode();
    TVorMode* mode = Mode(index);
    if (!mode)
        return;
    // DrawTempObject is not a virtual method of TVorMode, so each mode that shows a temporary
    // object needs its own case here; without one nothing is drawn for it.
    switch (index) {
    case emNodes: static_cast<TModeEdit*>(mode)->DrawTempObject(View); break;
    case emRect: static_cast<TModeRect*>(mode)->DrawTempObject(View); break;
    case emTrapezoid: static_cast<TModeTrap*>(mode)->DrawTempObject(View); break;
    case emRegularPoly: static_cast<TModeRPoly*>(mode)->DrawTempObject(View); break;
    case emPoly: static_cast<TModePoly*>(mode)->DrawTempObject(View); break;
    case emWire: static_cast<TModeWire*>(mode)->DrawTempObject(View); break;
    case emSmartWire: static_cast<TModeSmartWire*>(mode)->DrawTempObject(View); break;
    case emCircle: static_cast<TModeCircle*>(mode)->DrawTempObject(View); break;
    case emArc: static_cast<TModeArc*>(mode)->DrawTempObject(View); break;
    case emArcWire: static_cast<TModeArcW*>(mode)->DrawTempObject(View); break;
    default: break;
    }
}

bool TQ5MouseHandler::CanMoveNodes() const
{
    // False until the first mouse move has made the modes, since dynamic_cast of a null pointer
    // gives null.
    return dynamic_cast<TModeEdit*>(Mode(emNodes)) != nullptr;
}

// Goes to the node mode's object whichever mode is current, and does nothing while that object
// does not exist.
void TQ5MouseHandler::MoveNodes(double dx, double dy)
{
    if (auto* nodes = dynamic_cast<TModeEdit*>(Mode(emNodes)))
        nodes->MoveNodes(dx, dy);
}

void TQ5MouseHandler::DrawSelectionRectangle()
{
    if (View)
        View->DrawSelectionArea(View->PressWorld[0], View->PressWorld[1], View->MouseWorld[0], View->MouseWorld[1]);
}

void TQ5MouseHandler::ShowStatus(const char16_t* text)
{
    if (Engine && Engine->OnStatus)
        Engine->OnStatus(View, text);
}

bool TQ5MouseHandler::Repainted()
{
    TVorMode* mode = CurrentMode();
    return mode && mode->Repainted();
}

// The view's side of the link, defined here where both classes are known:
// the view reaches the handler only through the input interface.
TVorInputHandler* InputOf(TQ5MouseHandler* handler)
{
    return handler;
}

void TQ6PaintBox::SetMouseHandler(TQ5MouseHandler* handler)
{
    // The link has to be made before the first mouse move, because CreateModes hands the handler's
    // View to each mode it makes.
    MouseHandler = handler;
    if (handler)
        handler->View = this;
}
