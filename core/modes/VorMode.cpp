/*
 * Supplies the default behaviour and shared queries of the editing modes. Left-button events do
 * nothing here, while the right button records its points and, after a drag, asks for a full
 * repaint. The queries read the handler, view and engine afresh on each call and answer with null,
 * false or zero when what they need is absent.
 */
#include "core/modes/VorMode.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QString>

bool TVorMode::Suspend()
{
    return Handler && Handler->TempActive;
}

void TVorMode::ModeCursor(double, double) {}

void TVorMode::RButtonDown(TShiftState, int x, int y)
{
    // While the left button is down a right press is ignored, so the left gesture keeps its symbol
    // and press point.
    if (!Handler || Handler->LeftDown)
        return;
    ActionSymbol = GetActiveSymbol();
    Handler->PressPoint = Handler->PrevPoint = Handler->MousePoint = {x, y};
}

void TVorMode::RButtonUp(TShiftState, int x, int y)
{
    if (!Handler || Handler->LeftDown)
        return;
    Handler->UpPoint = {x, y};
    // The right button panned the view.
    if (!(Handler->UpPoint == Handler->PressPoint) && View)
        View->SetFullRepaint(true);
}

void TVorMode::DoubleClick() {}
void TVorMode::Start() {}
void TVorMode::Change() {}
void TVorMode::End() {}

bool TVorMode::Repainted()
{
    return false;
}

TQ5Symbol* TVorMode::GetActiveSymbol() const
{
    return View && View->Layout ? View->Layout->GetActiveSymbol() : nullptr;
}

bool TVorMode::Shift() const
{
    return Handler && (Handler->MouseShift & ssShift);
}

bool TVorMode::Ctrl() const
{
    return Handler && (Handler->MouseShift & ssCtrl);
}

void TVorMode::ShowStatus(const char16_t* text) const
{
    if (Handler)
        Handler->ShowStatus(text);
}

void TVorMode::ShowSelectionInfo() const
{
    const std::u16string text = Engine ? QString::fromStdString(Engine->InfoText).toStdU16String() : std::u16string();
    ShowStatus(text);
}

bool TVorMode::LeftHeld() const
{
    return Handler && Handler->LeftDown;
}

bool TVorMode::RightHeld() const
{
    return Handler && Handler->RightDown;
}

// Before the view was first painted its scale factor is still unknown (0):
// a pixel then counts as one.
double TVorMode::PixelWidth() const
{
    if (!View || View->XScale <= 0)
        return 0;
    return (View->ScaleFactor > 0 ? View->ScaleFactor : 1.0) / View->XScale;
}

double TVorMode::PixelHeight() const
{
    if (!View || View->YScale <= 0)
        return 0;
    return (View->ScaleFactor > 0 ? View->ScaleFactor : 1.0) / View->YScale;
}

int32_t TVorMode::SelectionFilter() const
{
    int32_t filter = 0;
    const TQ5Layout* layout = View ? View->Layout : nullptr;
    // The word is the layer id plus flag values: layer 5 with SingleLayer gives 5 +
    // kFilterSingleLayer. Without a current layer SingleLayer adds nothing, but LockSymbols still
    // counts.
    if (layout && layout->CurrentLayer)
        filter = layout->CurrentLayer->Id + (Engine && Engine->SingleLayer ? TQ5Symbol::kFilterSingleLayer : 0);
    if (Engine && Engine->LockSymbols)
        filter += TQ5Symbol::kFilterLockSymbols;
    return filter;
}
