// Boolean operations on the active symbol's selection: the command frame
// around the symbol's threaded operations (progress, one undo step, the
// symbol panel, the recovery undo, the repaint).

#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "foundation/KtMisc.h"

#include <string>

namespace {

struct Bounds {
    double xmin, ymin, xmax, ymax;
};

Bounds SelectionBounds(const TQ5Symbol* symbol, double border = 0)
{
    return {symbol->CExtra().SelXmin - border, symbol->CExtra().SelYmin - border, symbol->CExtra().SelXmax + border,
            symbol->CExtra().SelYmax + border};
}

// Runs `op` as one undo step; when it fails (cancelled, or it could not
// run) the step is undone at once so nothing of a partial result remains,
// and is not offered for redo: redoing it would only delete the selection.
// `repaint` null repaints the selection bounds after the operation.
template <typename Op>
void BooleanFrame(TQ5Layout* layout, TQ5Symbol* symbol, const Bounds* repaint, Op op)
{
    symbol->UndoList->NewOperation();
    if (SymbolsViewer)
        SymbolsViewer->BeforeSubtreeChange(symbol);
    // A failure that recorded nothing has no step of its own to undo. One
    // that did had emptied the redo list when its step opened.
    if (!op(symbol) && !symbol->UndoList->DropEmptyOperation()) {
        layout->Undo();
        symbol->RedoList().Clear();
    }
    if (SymbolsViewer)
        SymbolsViewer->AfterSubtreeChange(symbol, nullptr);
    if (layout->OnProgress)
        layout->OnProgress(layout, 100);
    if (layout->View) {
        const Bounds b = repaint ? *repaint : SelectionBounds(symbol);
        layout->Viewer()->RepaintRect(b.xmin, b.ymin, b.xmax, b.ymax);
    }
}

// Two or more selected objects: the operations between them.
template <typename Op>
void BetweenObjects(TQ5Layout* layout, Op op)
{
    layout->StopThreads();
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    if (!symbol || symbol->NumSelected < 2)
        return;
    if (layout->OnProgress)
        layout->OnProgress(layout, 0);
    const Bounds before = SelectionBounds(symbol);
    BooleanFrame(layout, symbol, &before, op);
}

} // namespace

void TQ5Layout::Merge()
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected < 1)
        return;
    if (OnProgress)
        OnProgress(this, 0);
    BooleanFrame(this, symbol, nullptr, [](TQ5Symbol* s) { return s->Merge(); });
}

void TQ5Layout::Intersect()
{
    BetweenObjects(this, [](TQ5Symbol* s) { return s->Intersect(); });
}

void TQ5Layout::XOR()
{
    BetweenObjects(this, [](TQ5Symbol* s) { return s->XOR(); });
}

void TQ5Layout::Subtract()
{
    BetweenObjects(this, [](TQ5Symbol* s) { return s->Subtract(); });
}

void TQ5Layout::Invert()
{
    std::string text = "0.0";
    if (!ShowQ6InputDlg(&text, u"Invert...", u"Input a border width in micrometers:", 2450))
        return;
    // The parser answers true when the text is not a number.
    double border = 0;
    if (GetCoordinateNoMessage(text, &border) || !(border >= 0)) {
        ShowQ6Error(u"Invalid value");
        return;
    }
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected < 1)
        return;
    if (OnProgress)
        OnProgress(this, 0);
    const Bounds widened = SelectionBounds(symbol, border);
    BooleanFrame(this, symbol, &widened, [border](TQ5Symbol* s) { return s->Invert(border); });
}
