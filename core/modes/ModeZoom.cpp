/*
 * Turns clicks and drags into zoom steps, zoom rectangles and panning of the view. The handler's
 * PressPoint and UpPoint decide between click and drag: equal pixels are a click. Change pans or
 * draws the rectangle during the gesture, and End or RButtonUp finishes it.
 */
#include "core/modes/ModeZoom.h"

#include "core/document/Q5Engine.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/view/EditCursors.h"
#include "core/view/Q6PaintBox.h"

TModeZoom::TModeZoom(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}

void TModeZoom::ModeCursor(double, double)
{
    if (View)
        View->SetCursorNumber(RightHeld() || Ctrl() ? ecHand : ecZoomIn);
}

// Replaces the base method: no symbol is remembered, since zooming edits nothing.
void TModeZoom::RButtonDown(TShiftState, int x, int y)
{
    if (View)
        View->SetCursorNumber(ecZoomOut);
    if (Handler)
        Handler->PressPoint = Handler->PrevPoint = Handler->MousePoint = {x, y};
}

void TModeZoom::RButtonUp(TShiftState, int x, int y)
{
    if (!Handler || !View || Handler->LeftDown)
        return;
    Handler->UpPoint = {x, y};
    if (Handler->UpPoint == Handler->PressPoint)
        View->ZoomOut();
    else
        View->SetFullRepaint(true);
    View->SetCursorNumber(ecZoomIn);
}

void TModeZoom::Start()
{
    ShowStatus(u"Draw zoom rectangle");
}

void TModeZoom::Change()
{
    if (!Handler || !View)
        return;
    const bool left = Handler->LeftDown;
    if (left && !Ctrl()) {
        Handler->DrawSelectionRectangle();
    } else if (Handler->RightDown || (left && Ctrl())) {
        // Each move pans by the step since the previous one, so the steps add up to the whole
        // drag.
        if (!(Handler->MousePoint == Handler->PrevPoint))
            View->Pan(QPoint(Handler->PrevPoint.x, Handler->PrevPoint.y),
                      QPoint(Handler->MousePoint.x, Handler->MousePoint.y));
    }
}

void TModeZoom::End()
{
    if (!View || !Handler)
        return;
    if (Ctrl()) {
        View->SetFullRepaint(true);
    } else if (Handler->UpPoint == Handler->PressPoint) {
        // A click passes its pixel as both corners; a drag passes world coordinates.
        const TQ6Point p = Handler->UpPoint;
        View->ZoomIn(long{p.x}, long{p.y}, long{p.x}, long{p.y});
    } else {
        View->ZoomIn(View->PressWorld[0], View->PressWorld[1], View->ReleaseWorld[0], View->ReleaseWorld[1]);
    }
    // A single zoom-in ends with this gesture; from here GetEditMode returns the engine's own mode
    // again.
    if (Engine)
        Engine->SetSingleZoomIn(false);
}

// True only while the zoom rectangle is being dragged; a Ctrl drag pans and has none.
bool TModeZoom::Repainted()
{
    return LeftHeld() && !Ctrl();
}
