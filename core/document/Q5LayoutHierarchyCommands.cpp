// The commands that change the hierarchy inside the active symbol. Each
// checks the selection, puts every change into one undo step, keeps the
// symbol panel's expanded rows across changes of the hierarchy and repaints;
// the edits themselves are the symbol's.

#include "core/document/Q5Layout.h"

#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/ShortageTakenBack.h"
#include "core/objects/VorObject.h"

namespace {

enum Flags : unsigned { kBracket = 1, kProgress = 2 };

// Opens the step, brackets and reports as `flags` say, runs `edit` and
// repaints. `edit` returns false when it made nothing, which ends the
// command without a repaint.
template <class Edit>
void RunHierarchyCommand(TQ5Layout* layout, TQ5Symbol* symbol, unsigned flags, Edit edit)
{
    if ((flags & kProgress) && layout->OnProgress)
        layout->OnProgress(layout, 0);
    symbol->UndoList->NewOperation();
    if ((flags & kBracket) && SymbolsViewer)
        SymbolsViewer->BeforeSubtreeChange(symbol);
    const bool made = edit();
    // The panel's bracket is closed also when nothing was made: a recorded
    // state left open would move its selected row at the next rebuild.
    if ((flags & kBracket) && SymbolsViewer)
        SymbolsViewer->AfterSubtreeChange(symbol, nullptr);
    // An edit that changed nothing (the user cancelled, the instance's
    // symbol is gone) leaves no empty step for undo to spend.
    symbol->UndoList->DropEmptyOperation();
    // The progress ends either way: its start set the wait cursor.
    if ((flags & kProgress) && layout->OnProgress)
        layout->OnProgress(layout, 100);
    if (!made)
        return;
    if (layout->View)
        layout->Viewer()->SetFullRepaint(true);
}

// The active symbol with its selection summary brought up to date.
TQ5Symbol* Evaluated(TQ5Layout* layout)
{
    layout->StopThreads();
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    if (symbol)
        symbol->EvaluateSelection();
    return symbol;
}

bool IsMain(const TQ5Symbol* symbol)
{
    return symbol->Index == -1;
}

} // namespace

void TQ5Layout::Combine()
{
    TQ5Symbol* s = Evaluated(this);
    if (!s || s->NumSelected < 1)
        return;
    RunHierarchyCommand(this, s, kBracket, [s] { return s->Combine() != nullptr; });
}

void TQ5Layout::Group()
{
    TQ5Symbol* s = Evaluated(this);
    if (!s || s->NumSelected < 2)
        return;
    RunHierarchyCommand(this, s, 0, [s] {
        s->Group();
        return true;
    });
}

void TQ5Layout::BreakApart()
{
    TQ5Symbol* s = Evaluated(this);
    if (!s || s->NumSelected != 1 || !s->CExtra().SingleSelected)
        return;
    switch (s->CExtra().SingleKind) {
    case okSymbol:
        RunHierarchyCommand(this, s, kBracket, [s] {
            s->Uncombine();
            return true;
        });
        break;
    case okGroup:
        RunHierarchyCommand(this, s, 0, [s] {
            s->Ungroup();
            return true;
        });
        break;
    case okArray:
        RunHierarchyCommand(this, s, 0, [s] {
            s->ExplodeArray();
            return true;
        });
        break;
    case okScript:
        RunHierarchyCommand(this, s, 0, [s] {
            s->ExplodeScript();
            return true;
        });
        break;
    default:
        break;
    }
}

void TQ5Layout::FlattenSelection()
{
    TQ5Symbol* s = Evaluated(this);
    if (!s || s->NumSelected < 1)
        return;
    RunHierarchyCommand(this, s, kBracket | kProgress, [s] { return s->UncombineAll(false); });
}

void TQ5Layout::FlattenTopLevel()
{
    TQ5Symbol* s = Evaluated(this);
    if (!s || s->NumSelected < 1)
        return;
    RunHierarchyCommand(this, s, kBracket | kProgress, [s] { return s->FlattenTopLevel(); });
}

void TQ5Layout::FlattenAll()
{
    const char* noRoom = "Not enough memory to flatten the layout. Nothing was changed.";
    TQ5Symbol* s = nullptr;
    if (!ShortageSaid(noRoom, [&s, this] { s = Evaluated(this); }) || !s || !IsMain(s))
        return;
    if (OnProgress)
        OnProgress(this, 0);
    if (SymbolsViewer)
        SymbolsViewer->BeforeSubtreeChange(s);
    ShortageTakenBack(s, noRoom, [s] {
        s->UndoList->NewOperation();
        s->Flatten();
        s->UndoList->DropEmptyOperation();
    });
    if (SymbolsViewer)
        SymbolsViewer->AfterSubtreeChange(s, nullptr);
    // The whole layout changed: the picture first, then the end of the
    // progress display.
    if (View)
        Viewer()->SetFullRepaint(true);
    if (OnProgress)
        OnProgress(this, 100);
}

void TQ5Layout::ReplaceInstances()
{
    TQ5Symbol* s = Evaluated(this);
    if (!s || s->NumSelected < 1)
        return;
    RunHierarchyCommand(this, s, kBracket | kProgress, [s] {
        s->ReplaceInstances();
        return true;
    });
}

void TQ5Layout::ReplaceInstances(const std::string& oldName, const std::string& newName)
{
    TQ5Symbol* s = Evaluated(this);
    if (!s || s->NumSelected < 1)
        return;
    RunHierarchyCommand(this, s, kBracket | kProgress, [&] {
        s->ReplaceInstances(oldName, newName);
        return true;
    });
}

void TQ5Layout::CenterAtOrigin()
{
    TQ5Symbol* s = Evaluated(this);
    if (!s || !IsMain(s))
        return;
    RunHierarchyCommand(this, s, 0, [s] { return s->CenterAtOrigin(); });
}
