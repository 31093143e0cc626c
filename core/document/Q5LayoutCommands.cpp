// The small commands and queries of the active symbol: undo, redo, delete,
// escape, the measurement line, the grid offset, re-running scripts and
// the look-ups of comments and layers by name.

#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpComment.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <string>

namespace {

// Runs short commands on the active symbol and answers simple questions about it. Undo, redo and
// delete share one path: stop threads, look up the symbol, leave early when there is nothing to
// do, report progress 0 and 100 around the change, and repaint if a view exists. Undo, redo and
// whole-object deletion are bracketed by the two panel helpers, so that SymbolsViewer, when
// present, hears before and after. Both histories are reached through the symbol, so what can be
// undone depends on which one is active.
void PanelBefore(TQ5Symbol* symbol)
{
    if (SymbolsViewer)
        SymbolsViewer->BeforeSubtreeChange(symbol);
}

void PanelAfter(TQ5Symbol* symbol)
{
    if (SymbolsViewer)
        SymbolsViewer->AfterSubtreeChange(symbol, nullptr);
}

} // namespace

// ---------------------------------------------------------------- queries

bool TQ5Layout::GetCanUndo()
{
    const TQ5Symbol* symbol = GetActiveSymbol();
    return symbol && symbol->UndoList.GetCanUndo();
}

bool TQ5Layout::GetCanRedo()
{
    const TQ5Symbol* symbol = GetActiveSymbol();
    // The redo list answers through the same GetCanUndo call; here true means a step is waiting to
    // be redone.
    return symbol && symbol->RedoList().GetCanUndo();
}

bool TQ5Layout::GetHasSelection()
{
    const TQ5Symbol* symbol = GetActiveSymbol();
    return symbol && symbol->NumSelected != 0;
}

// ---------------------------------------------------------------- undo, redo

bool TQ5Layout::Undo()
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || !symbol->UndoList.GetCanUndo())
        return false;
    if (OnProgress)
        OnProgress(this, 0);
    PanelBefore(symbol);
    // Kept rather than returned at once, because the closing progress report and panel call must
    // follow even when this yields false.
    const bool done = symbol->Undo();
    if (OnProgress)
        OnProgress(this, 100);
    PanelAfter(symbol);
    if (View)
        Viewer()->SetFullRepaint(true);
    return done;
}

bool TQ5Layout::Redo()
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || !symbol->RedoList().GetCanUndo())
        return false;
    if (OnProgress)
        OnProgress(this, 0);
    PanelBefore(symbol);
    const bool done = symbol->Redo();
    if (OnProgress)
        OnProgress(this, 100);
    PanelAfter(symbol);
    if (View)
        Viewer()->SetFullRepaint(true);
    return done;
}

// ---------------------------------------------------------------- delete

void TQ5Layout::Delete()
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    // Nothing to delete leaves no empty step behind for undo to spend.
    if (!symbol || symbol->NumSelected == 0)
        return;
    if (OnProgress)
        OnProgress(this, 0);
    symbol->UndoList->NewOperation();
    const TQ5SymbolExtra& selection = symbol->CExtra();
    // Copied out because selection refers to the symbol's live data, which the deletion may
    // change, while the repaint needs the area the objects covered before.
    const double xmin = selection.SelXmin, ymin = selection.SelYmin, xmax = selection.SelXmax, ymax = selection.SelYmax;
    // Nodes are deleted only in node mode, with a view, at least one selected node and a wire or
    // polygon as SingleKind. If one condition fails, the whole selected objects go instead.
    const bool nodes = View && Engine && Engine->GetEditMode() == emNodes && symbol->CExtra().NumSelectedNodes != 0 &&
                       (symbol->CExtra().SingleKind == okWire || symbol->CExtra().SingleKind == okPoly);
    if (nodes) {
        symbol->DeleteSelectedNodes();
    } else {
        // Also without a view: a layout that automation keeps hidden deletes
        // like a shown one, it only has nothing to repaint.
        PanelBefore(symbol);
        symbol->DeleteSelection(true);
        PanelAfter(symbol);
    }
    if (OnProgress)
        OnProgress(this, 100);
    if (View)
        Viewer()->RepaintRect(xmin, ymin, xmax, ymax);
}

// ---------------------------------------------------------------- escape

void TQ5Layout::Escape()
{
    if (Painter)
        Painter->StopFrame();
    else
        StopThreads();
    if (View)
        Viewer()->EscapeMode();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (symbol) {
        if (symbol->NumSelected != 0)
            symbol->DeSelectAll();
        if (symbol->MeasurementShown)
            HideMeasurement();
    }
    if (View)
        Viewer()->Invalidate();
}

void TQ5Layout::HideMeasurement()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || !symbol->MeasurementShown)
        return;
    symbol->MeasurementShown = 0;
    // The overlay is drawn anew from the symbol's state, so the line goes
    // with the flag.
    if (View)
        Viewer()->RefreshOverlay(true);
}

void TQ5Layout::OffsetGrid()
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return;
    // Exactly one object with exactly one selected node defines the offset; with two nodes
    // selected, for example, the grid stays and only the repaint happens.
    if (symbol->NumSelected == 1 && symbol->CExtra().NumSelectedNodes == 1)
        symbol->OffsetGrid();
    if (View)
        Viewer()->Invalidate();
}

// ---------------------------------------------------------------- scripts

void TQ5Layout::RerunAllScripts()
{
    StopThreads();
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        const TVorObject* first = s->GetFirstObject(nullptr);
        if (first && first->Length() && first->Kind() == okParameter) {
            // A symbol that starts with a parameter object is marked changed and refreshed through
            // its parameters; any other, including an empty one, reruns its scripts directly.
            s->DefinitionChanged = 1;
            s->RefreshParameters();
        } else {
            s->RerunAllScripts();
        }
    }
}

void TQ5Layout::Fracture()
{
    ShowQ6Error(u"Fracture", 0);
}

// ---------------------------------------------------------------- look-ups

TVorObject* TQ5Layout::GetComment(TQ5Symbol* symbol, double time)
{
    // The given pointer is only compared until it is found in the list, so a null or already
    // deleted symbol is reported without being dereferenced.
    const TQ5Symbol* s = Symbols;
    while (s && s != symbol)
        s = s->Next;
    if (!s) {
        ShowMessage(u"Symbol does not exist!!");
        return nullptr;
    }
    // An object of zero length ends the list. The time must match exactly, and the first of
    // several equal comments wins.
    for (TVorObject* r = symbol->GetFirstObject(nullptr); r && r->Length(); r = r->NextObject())
        if (r->Kind() == okComment && static_cast<const TDpComment*>(r)->DateTime() == time)
            return r;
    ShowMessage("Comment object not found in symbol " + symbol->Name);
    return nullptr;
}

TQ5Layer* TQ5Layout::GetLayer(const char16_t* name) const
{
    const std::string text = name ? QString::fromUtf16(name).toStdString() : std::string();
    // List order decides: an earlier layer matching by short name beats a later one matching by
    // long name. Case matters.
    for (TQ5Layer* l = Layers; l; l = l->Next)
        if (l->LongName == text || l->ShortName == text)
            return l;
    return nullptr;
}
