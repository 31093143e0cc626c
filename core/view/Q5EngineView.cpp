// The engine's part that deals with the active view and the grid: taking a
// view's flags when it becomes active and handing flag changes to it.
#include "core/document/Q5Engine.h"

#include "core/view/Q5Background.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/ViewFlags.h"

void TQ5Engine::SetActiveView(TQ6PaintBox* view)
{
    // Activating the current view again copies nothing, so engine settings are not overwritten by
    // a repeated call.
    if (view == activeView_)
        return;
    // The pointer must change before the copying below: the grid's CopyFrom asks the engine for
    // its active view when it requests a repaint, and that has to be the new view.
    activeView_ = view;
    // Without a view the layout is cleared too, while grid, background and flags keep the values
    // of the last active view.
    if (!view) {
        activeLayout_ = nullptr;
        return;
    }
    activeLayout_ = view->Layout;
    // The copy runs from the view to the engine, so switching views brings in the new view's
    // settings and does not force the old ones on it.
    if (Grid && view->Grid)
        Grid->CopyFrom(view->Grid);
    if (Background && view->Background)
        Background->CopyFrom(view->Background);
    CopyViewFlags(*view, *this);
}

namespace {

template <typename T>
void SetViewFlag(T& field, T value, TQ6PaintBox* view, void (TQ6PaintBox::*setter)(T))
{
    // The comparison is with the engine's own copy, not the view's. An equal value therefore never
    // reaches the view, which relies on SetActiveView having brought both in line.
    if (field == value)
        return;
    field = value;
    if (view)
        (view->*setter)(value);
}

} // namespace

void TQ5Engine::SetFill(bool v) { SetViewFlag(Fill, v, activeView_, &TQ6PaintBox::SetFill); }
void TQ5Engine::SetShowMeasurements(bool v)
{
    SetViewFlag(ShowMeasurements, v, activeView_, &TQ6PaintBox::SetShowMeasurements);
}
void TQ5Engine::SetBlack(bool v) { SetViewFlag(Black, v, activeView_, &TQ6PaintBox::SetBlack); }
void TQ5Engine::SetShowBorders(bool v) { SetViewFlag(ShowBorders, v, activeView_, &TQ6PaintBox::SetShowBorders); }
void TQ5Engine::SetShowNestedBorders(bool v)
{
    SetViewFlag(ShowNestedBorders, v, activeView_, &TQ6PaintBox::SetShowNestedBorders);
}
void TQ5Engine::SetShowInteriors(bool v)
{
    SetViewFlag(ShowInteriors, v, activeView_, &TQ6PaintBox::SetShowInteriors);
}
void TQ5Engine::SetShowGroups(bool v) { SetViewFlag(ShowGroups, v, activeView_, &TQ6PaintBox::SetShowGroups); }
void TQ5Engine::SetShowScripts(bool v) { SetViewFlag(ShowScripts, v, activeView_, &TQ6PaintBox::SetShowScripts); }
void TQ5Engine::SetShowBitmaps(bool v) { SetViewFlag(ShowBitmaps, v, activeView_, &TQ6PaintBox::SetShowBitmaps); }
void TQ5Engine::SetBitmapsCurrentSymbolOnly(bool v)
{
    SetViewFlag(BitmapsCurrentSymbolOnly, v, activeView_, &TQ6PaintBox::SetBitmapsCurrentSymbolOnly);
}
void TQ5Engine::SetInvertBitmaps(bool v)
{
    SetViewFlag(InvertBitmaps, v, activeView_, &TQ6PaintBox::SetInvertBitmaps);
}
void TQ5Engine::SetInterpolateBitmaps(bool v)
{
    SetViewFlag(InterpolateBitmaps, v, activeView_, &TQ6PaintBox::SetInterpolateBitmaps);
}
void TQ5Engine::SetShowSnapNodes(bool v)
{
    SetViewFlag(ShowSnapNodes, v, activeView_, &TQ6PaintBox::SetShowSnapNodes);
}
void TQ5Engine::SetBlackSnapNodes(bool v)
{
    SetViewFlag(BlackSnapNodes, v, activeView_, &TQ6PaintBox::SetBlackSnapNodes);
}
void TQ5Engine::SetLockAspect(bool v) { SetViewFlag(LockAspect, v, activeView_, &TQ6PaintBox::SetLockAspect); }
void TQ5Engine::SetBitmapsContrast(int level)
{
    SetViewFlag(BitmapsContrast, level, activeView_, &TQ6PaintBox::SetBitmapsContrast);
}
void TQ5Engine::SetBitmapsFading(int level)
{
    SetViewFlag(BitmapsFading, level, activeView_, &TQ6PaintBox::SetBitmapsFading);
}
void TQ5Engine::SetNumLevels(int levels) { SetViewFlag(NumLevels, levels, activeView_, &TQ6PaintBox::SetNumLevels); }

void TQ5Engine::SetCoordinates(bool v)
{
    // Unlike the flags above, this one is handed to the view even when the value is unchanged;
    // SetShowRulers does the same.
    ShowCoordinates = v;
    if (activeView_)
        activeView_->SetShowCoordinates(v);
}

void TQ5Engine::SetShowRulers(bool v)
{
    ShowRulers = v;
    if (activeView_)
        activeView_->SetShowRulers(v);
}

void TQ5Engine::DoGridSettings()
{
    if (!Grid || !Grid->ShowGridDialog())
        return;
    // Reached after OK even if nothing was changed in the dialog; the grid's setters ask for a
    // plain update on their own.
    if (activeView_)
        activeView_->SetFullRepaint(true);
}

bool TQ5Engine::GridShown() const
{
    return Grid->ShowGrid;
}

void TQ5Engine::SetGridShown(bool shown)
{
    // Writes the field directly instead of calling SetShowGrid, so no repaint is requested here.
    Grid->ShowGrid = shown;
}
