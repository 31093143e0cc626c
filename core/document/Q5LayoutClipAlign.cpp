// The layout's clip-and-slice and align commands: dialog, undo step and
// repaint around the active symbol's operations.

#include "core/document/Q5Layout.h"

#include "components/KtDialogEntries.h"
#include "components/KtUnattendedBoxes.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"

namespace {

// The dialog's choices, remembered from one use to the next.
struct ClipSliceChoices {
    bool left = false, right = false, top = false, bottom = false;
    bool horizontal = true;
    bool leaveOriginal = false;
};

ClipSliceChoices& RememberedClipSlice()
{
    static ClipSliceChoices choices;
    return choices;
}

// The align dialog's record. Its field names follow the dialog: what the
// symbol's AlignHorizontal/AlignVertical take as `reference` (which side
// the row starts from) is HorizontalMode/VerticalMode here, and what they
// take as `mode` (which edges are placed) is HorizontalReference/
// VerticalReference.
AlignSettings& RememberedAlign()
{
    static AlignSettings settings = [] {
        AlignSettings s;
        s.Horizontal = true;
        s.Vertical = true;
        return s;
    }();
    return settings;
}

} // namespace

void TQ5Layout::ClipSlice(int mode)
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected == 0)
        return;
    ClipSliceChoices& remembered = RememberedClipSlice();
    ClipSliceSettings s;
    s.Left = symbol->CExtra().SelXmin;
    s.Right = symbol->CExtra().SelXmax;
    s.Top = symbol->CExtra().SelYmax;
    s.Bottom = symbol->CExtra().SelYmin;
    s.Position = remembered.horizontal ? (symbol->CExtra().SelYmin + symbol->CExtra().SelYmax) * 0.5
                                       : (symbol->CExtra().SelXmin + symbol->CExtra().SelXmax) * 0.5;
    s.ClipLeft = remembered.left;
    s.ClipRight = remembered.right;
    s.ClipTop = remembered.top;
    s.ClipBottom = remembered.bottom;
    s.SliceHorizontal = remembered.horizontal;
    s.LeaveOriginal = remembered.leaveOriginal;
    s.Page = mode;
    if (!DoClipSliceDlg(&s))
        return;
    StopThreads();
    remembered = {s.ClipLeft, s.ClipRight, s.ClipTop, s.ClipBottom, s.SliceHorizontal, s.LeaveOriginal};
    symbol->UndoList->NewOperation();
    if (s.Page == 1) {
        if (s.SliceHorizontal)
            symbol->SliceHorizontal(s.Position, s.LeaveOriginal);
        else
            symbol->SliceVertical(s.Position, s.LeaveOriginal);
    } else {
        // Only the first clip copies the selection; the others cut the copy.
        bool leave = s.LeaveOriginal;
        if (s.ClipLeft) {
            symbol->ClipLeft(s.Left, leave);
            leave = false;
        }
        if (s.ClipRight) {
            symbol->ClipRight(s.Right, leave);
            leave = false;
        }
        if (s.ClipTop) {
            symbol->ClipTop(s.Top, leave);
            leave = false;
        }
        if (s.ClipBottom)
            symbol->ClipBottom(s.Bottom, leave);
    }
    if (View)
        Viewer()->SetFullRepaint(true);
}

namespace {

// A refused alignment changes nothing, and the step it opened stays empty.
template <class Op> void AlignCommand(TQ5Layout* layout, Op op)
{
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    if (!symbol || symbol->NumSelected < 2)
        return;
    layout->StopThreads();
    symbol->UndoList->NewOperation();
    if (op(symbol) && layout->View)
        layout->Viewer()->SetFullRepaint(true);
}

} // namespace

void TQ5Layout::AlignLeft() { AlignCommand(this, [](TQ5Symbol* s) { return s->AlignLeft(); }); }
void TQ5Layout::AlignCenter() { AlignCommand(this, [](TQ5Symbol* s) { return s->AlignCenter(); }); }
void TQ5Layout::AlignRight() { AlignCommand(this, [](TQ5Symbol* s) { return s->AlignRight(); }); }
void TQ5Layout::AlignTop() { AlignCommand(this, [](TQ5Symbol* s) { return s->AlignTop(); }); }
void TQ5Layout::AlignMiddle() { AlignCommand(this, [](TQ5Symbol* s) { return s->AlignMiddle(); }); }
void TQ5Layout::AlignBottom() { AlignCommand(this, [](TQ5Symbol* s) { return s->AlignBottom(); }); }

void TQ5Layout::Align()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected < 2)
        return;
    AlignSettings& s = RememberedAlign();
    AlignSettings edited = s;
    // A refused alignment shows the dialog again with what was typed.
    const bool aligned = AskUntilTaken([&] { return DoAlignDlg(&edited); },
                                       [&] {
                                           StopThreads();
                                           symbol->UndoList->NewOperation();
                                           return symbol->AlignBoth(
                                               edited.Horizontal, edited.HorizontalMode, edited.HorizontalSpacing,
                                               edited.HorizontalReference, edited.Vertical, edited.VerticalMode,
                                               edited.VerticalSpacing, edited.VerticalReference);
                                       });
    if (!aligned)
        return;
    s = edited;
    if (View)
        Viewer()->SetFullRepaint(true);
}
