// The selection of a symbol: its summary, the point and range searches with
// their layer and kind filters, and selecting, toggling and cycling by click.

#include "core/document/Q5Symbol.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <algorithm>

namespace {

bool ShowBitmaps()
{
    return Engine ? Engine->ShowBitmaps : true;
}

// Decides how far a click search goes: 0 tests only the pick box, 1 adds outlines, and 2 adds
// interiors too. Without an engine it is 1.
int SelectMode()
{
    return Engine ? Engine->SelectMode : 1;
}

// Says whether edit nodes must be kept for the single selected record. Without an engine there is
// no edit mode, so the answer is no.
bool NodesMode()
{
    return Engine && Engine->GetEditMode() == emNodes;
}

// In a point search these kinds are exempt from the single-layer filter but hidden by the symbol
// lock.
bool IsPlacement(int kind)
{
    return kind == okSymbol || kind == okArray || kind == okGroup;
}

// Widens a box (xmin, ymin, xmax, ymax) by a record's box as drawn.
void Widen(const TVorObject* r, double* box, bool first)
{
    double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
    r->GetObjectBoundsSmart(b[0], b[1], b[2], b[3]);
    // The callers pass an uninitialised box, so the first record must overwrite it rather than be
    // merged into it.
    if (first) {
        std::copy(b, b + 4, box);
        return;
    }
    // Boxes (0,0,10,10) and (20,5,30,8) merge to (0,0,30,10).
    box[0] = std::min(box[0], b[0]);
    box[1] = std::min(box[1], b[1]);
    box[2] = std::max(box[2], b[2]);
    box[3] = std::max(box[3], b[3]);
}

// What the searches ask of a record before its geometric test.
class TEligibility {
public:
    TEligibility(const TQ5Layout* layout, int32_t filter) : layout_(layout), filter_(filter) {}

    // Without the active bit the other filter bits have no effect, and Range and Point both fall
    // back to Plain.
    bool Filtered() const { return (filter_ & TQ5Symbol::kFilterActive) != 0; }

    // With no layout no layer is valid, so records that need a layer are not found at all.
    bool LayerValid(int layer) const { return layout_ && layout_->IsValidLayer(layer); }

    // The layout's kind filter; a text counts apart from other scripts.
    bool KindShown(const TVorObject* r) const
    {
        if (!layout_ || !layout_->FilterAppliesToView)
            return true;
        // Texts have slot 28 to themselves. The remainder keeps other kinds inside 32 slots, so
        // kind 35 would read slot 3.
        return layout_->KindsDrawn[r->IsText() ? 28 : r->Kind() % 32];
    }

    // The test used when no filter is active. Group members are refused here, so a search can only
    // reach them through the group's own record.
    bool Plain(const TVorObject* r) const
    {
        if (r->HasFlag(ofMember))
            return false;
        if (r->NeedsLayer() && !LayerValid(r->GetLayer()))
            return false;
        if (!KindShown(r))
            return false;
        return r->Kind() != okBitmap || ShowBitmaps();
    }

    // Eligibility for the box searches. Measurements skip the layer, lock and bitmap tests and
    // answer only to the member flag and the kind filter.
    bool Range(const TVorObject* r) const
    {
        if (!Filtered())
            return Plain(r);
        if (r->HasFlag(ofMember))
            return false;
        if (r->Kind() != okMeasurement) {
            if (r->NeedsLayer()) {
                // The low eight bits of the filter are the layer number. A filter whose low byte
                // is 5 lets through only layer 5 among the records that need a layer.
                if ((filter_ & TQ5Symbol::kFilterSingleLayer) && r->GetLayer() != (filter_ & 0xFF))
                    return false;
                if (!LayerValid(r->GetLayer()))
                    return false;
            } else if (filter_ & TQ5Symbol::kFilterLockSymbols) {
                // Here the lock shuts out whatever needs no layer, while Point goes by the
                // placement kinds instead.
                return false;
            }
            if (r->Kind() == okBitmap && !ShowBitmaps())
                return false;
        }
        return KindShown(r);
    }

    // Eligibility for the outline and interior searches. The order of the tests matters: the
    // placement branch may set eligible back to true, so the bitmap, kind and layer tests that
    // must hold regardless come after it and can only clear it.
    bool Point(const TVorObject* r) const
    {
        if (!Filtered())
            return Plain(r);
        if (r->HasFlag(ofMember))
            return false;
        const int kind = r->Kind();
        bool eligible = true;
        // Asked of each record, also those that need no layer. With a filter for layer 5, a symbol
        // on layer 0 fails here and is let in again below, unless symbols are locked.
        if ((filter_ & TQ5Symbol::kFilterSingleLayer) && r->GetLayer() != (filter_ & 0xFF))
            eligible = false;
        if (filter_ & TQ5Symbol::kFilterLockSymbols) {
            if (IsPlacement(kind))
                eligible = false;
        } else if (IsPlacement(kind) || kind == okMeasurement) {
            eligible = true;
        }
        if (kind == okBitmap && !ShowBitmaps())
            eligible = false;
        if (!KindShown(r))
            eligible = false;
        // Kept behind the reset above, so that a placement or measurement on an invalid layer is
        // still refused.
        if (r->NeedsLayer() && !LayerValid(r->GetLayer()))
            eligible = false;
        return eligible;
    }

private:
    const TQ5Layout* layout_;
    int32_t filter_;
};

// The first record from `r` on that passes a test.
template <class Test> TVorObject* Search(TVorObject* r, Test test)
{
    // Starts with r itself, in list order. A null start finds nothing.
    for (; r; r = r->NextObject())
        if (test(r))
            return r;
    return nullptr;
}

// Lets a search go on after a hit without finding it again. Null stays null, so continuing from
// nothing ends at once.
TVorObject* Behind(const TVorObject* record)
{
    return record ? record->NextObject() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- summary

TVorObject* TQ5Symbol::GetFirstSelectedObject() const
{
    // Counts the records walked, including the hit, since this walk starts at the head of the list
    // each time.
    uint64_t steps = 0;
    TVorObject* r = GetObjectList();
    for (; r; r = r->NextObject()) {
        ++steps;
        if (r->IsSelected())
            break;
    }
    // Relaxed order is enough for a plain tally, as no other data is published through it.
    SelectionWalkRecords.fetch_add(steps, std::memory_order_relaxed);
    return r;
}

TVorObject* TQ5Symbol::GetNextSelectedObject(const TVorObject* record) const
{
    return record ? record->NextSelectedObject() : nullptr;
}

// Unlike GetNextSelectedObject, p itself may be the answer. A record of length 0 is treated as the
// end of the list.
TVorObject* TQ5Symbol::SelectedFrom(TVorObject* p)
{
    if (!p || p->Length() == 0)
        return nullptr;
    return p->IsSelected() ? p : p->NextSelectedObject();
}

void TQ5Symbol::MarkSelectionForUndo(TQ5UndoList* list)
{
    // A null list stands for the symbol's own undo list.
    if (!list)
        list = UndoList.Get();
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject())
        list->Push(uaObjectChanged, objects_.Offset(r), nullptr);
}

void TQ5Symbol::DeSelectAll()
{
    // Clears the flag on each record instead of trusting NumSelected, so marks that were set
    // without being counted go too.
    for (TVorObject* r = GetObjectList(); r; r = r->NextObject())
        r->Deselect();
    // Read before the count is cleared. The status line is then printed only if something was
    // counted as selected, not on each call with an empty selection.
    const bool had = NumSelected != 0;
    NumSelected = 0;
    if (TQ5SymbolExtra* e = MadeExtra()) {
        e->SingleSelected = nullptr;
        e->SelectionAreaShown = 0;
    }
    // The status line says what is selected in the shown symbol, whichever
    // road emptied the selection.
    if (had && Layout && Layout->GetActiveSymbol() == this)
        PrintSelectionInfo();
}

// Rebuilds the summary from the selected flags on the records: count, size, box, single record and
// its edit nodes. Code that sets flags directly, as SelectInstances does, calls this afterwards to
// bring the summary back in line.
void TQ5Symbol::EvaluateSelection()
{
    TInstanceLayoutScope scope(Layout);
    TVorObject* first = GetFirstSelectedObject();
    NumSelected = 0;
    // Cleared first because the loop below adds to it.
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SelectionSize = 0;
    if (!first) {
        if (TQ5SymbolExtra* e = MadeExtra())
            e->SingleSelected = nullptr;
        EmptyNodes();
        if (TQ5SymbolExtra* e = MadeExtra())
            e->SelectionAreaShown = 0;
        PrintSelectionInfo();
        return;
    }
    // The current single record is kept while it is still selected, so a record picked by cycling
    // is not replaced by the first one in the list.
    if (CExtra().SingleSelected && CExtra().SingleSelected->IsSelected()) {
        if (NodesMode()) {
            // The node buffer is used again when the number of nodes still fits; only the
            // positions are computed anew. Any other count needs FillNodes.
            if (CExtra().Nodes && CExtra().NumNodes == CExtra().SingleSelected->NumEditNodes())
                CExtra().SingleSelected->CalcEditNodes(CExtra().Nodes);
            else
                FillNodes();
        }
    } else {
        // The old single record is gone from the selection, so the first selected one takes its
        // place, and its nodes are filled or dropped to match.
        Extra().SingleSelected = first;
        if (NodesMode())
            FillNodes();
        else
            EmptyNodes();
    }
    double box[4];
    for (TVorObject* r = first; r; r = r->NextSelectedObject()) {
        // NumSelected doubles as the first-record sign, so it must be raised only after Widen has
        // started the box.
        Widen(r, box, NumSelected == 0);
        ++NumSelected;
        Extra().SelectionSize += r->Length();
        // A group's own length does not cover its members, so their size is added: a record of
        // length 5 with a group size of 40 counts as 45.
        if (r->IsGroupObject())
            Extra().SelectionSize += static_cast<uint32_t>(r->GroupSize());
    }
    Extra().SelXmin = box[0];
    Extra().SelYmin = box[1];
    Extra().SelXmax = box[2];
    Extra().SelYmax = box[3];
    // SingleSelected is not null from here on, since it was either kept or set to the first
    // selected record above.
    Extra().SingleKind = CExtra().SingleSelected->Kind();
    Extra().SingleLayer = CExtra().SingleSelected->GetLayer();
    Extra().SelectionAreaShown = 1;
    PrintSelectionInfo();
}

// The shortcut for one record: it fills the summary without walking the list. It neither sets nor
// clears selected flags, so the caller must see to it that this record alone is selected.
void TQ5Symbol::EvaluateSelectionSingle(TVorObject* record)
{
    TInstanceLayoutScope scope(Layout);
    if (!record) {
        if (TQ5SymbolExtra* e = MadeExtra()) {
            e->SingleSelected = nullptr;
            e->SelectionAreaShown = 0;
        }
        PrintObjectInfo(nullptr);
        return;
    }
    NumSelected = 1;
    // A change of record always rebuilds or empties the nodes; the same record only has its
    // positions refreshed, as in EvaluateSelection.
    if (record != CExtra().SingleSelected) {
        Extra().SingleSelected = record;
        if (NodesMode())
            FillNodes();
        else
            EmptyNodes();
    } else if (NodesMode()) {
        if (CExtra().Nodes && CExtra().NumNodes == record->NumEditNodes())
            record->CalcEditNodes(CExtra().Nodes);
        else
            FillNodes();
    }
    double box[4];
    Widen(record, box, true);
    Extra().SelXmin = box[0];
    Extra().SelYmin = box[1];
    Extra().SelXmax = box[2];
    Extra().SelYmax = box[3];
    Extra().SelectionSize = record->Length();
    Extra().SingleKind = record->Kind();
    Extra().SingleLayer = record->GetLayer();
    Extra().SelectionAreaShown = 1;
    PrintObjectInfo(record);
}

// ---------------------------------------------------------------- searches

TVorObject* TQ5Symbol::FirstObjectInRange(double x1, double y1, double x2, double y2, int32_t filter, bool whole)
{
    TInstanceLayoutScope scope(Layout);
    const TEligibility e(Layout, filter);
    // Eligibility is asked first, so the geometric test runs only on records that may be found.
    return Search(GetObjectList(), [&](const TVorObject* r) { return e.Range(r) && r->InRange(x1, y1, x2, y2, whole); });
}

// Goes on behind a hit. Passing the same box, filter and whole flag until null comes back lists
// the matches in list order.
TVorObject* TQ5Symbol::NextObjectInRange(const TVorObject* record, double x1, double y1, double x2, double y2,
                                         int32_t filter, bool whole)
{
    TInstanceLayoutScope scope(Layout);
    const TEligibility e(Layout, filter);
    return Search(Behind(record), [&](const TVorObject* r) { return e.Range(r) && r->InRange(x1, y1, x2, y2, whole); });
}

TVorObject* TQ5Symbol::FirstObjectOutlineAt(double x, double y, double tolerance, int32_t filter)
{
    TInstanceLayoutScope scope(Layout);
    const TEligibility e(Layout, filter);
    // Uses the Point rules, not Range, so symbols and measurements are found here even when the
    // filter names another layer, as long as symbols are not locked.
    return Search(GetObjectList(), [&](const TVorObject* r) { return e.Point(r) && r->OutlineAt(x, y, tolerance); });
}

TVorObject* TQ5Symbol::NextObjectOutlineAt(const TVorObject* record, double x, double y, double tolerance,
                                           int32_t filter)
{
    TInstanceLayoutScope scope(Layout);
    const TEligibility e(Layout, filter);
    return Search(Behind(record), [&](const TVorObject* r) { return e.Point(r) && r->OutlineAt(x, y, tolerance); });
}

TVorObject* TQ5Symbol::FirstObjectInteriorAt(double x, double y, int32_t filter)
{
    TInstanceLayoutScope scope(Layout);
    const TEligibility e(Layout, filter);
    return Search(GetObjectList(), [&](const TVorObject* r) { return e.Point(r) && r->InteriorAt(x, y); });
}

// Continues FirstObjectInteriorAt behind a record, with the same eligibility rules.
TVorObject* TQ5Symbol::NextObjectInteriorAt(const TVorObject* record, double x, double y, int32_t filter)
{
    TInstanceLayoutScope scope(Layout);
    const TEligibility e(Layout, filter);
    return Search(Behind(record), [&](const TVorObject* r) { return e.Point(r) && r->InteriorAt(x, y); });
}

// The range test of the snapping search: an instance also by the box of its
// placed outline, overlapping strictly.
static bool InRangeEx(const TQ5Layout* layout, const TVorObject* r, double x1, double y1, double x2, double y2)
{
    // The filter is 0 because only the layer and kind tests are borrowed. Members and bitmaps are
    // not refused here, unlike in the other searches.
    const TEligibility e(layout, 0);
    if (r->NeedsLayer() && !e.LayerValid(r->GetLayer()))
        return false;
    if (!e.KindShown(r))
        return false;
    // The usual test settles most cases; only instances that fail it go on to the outline box.
    if (r->InRange(x1, y1, x2, y2, false))
        return true;
    if (r->Kind() != okSymbol)
        return false;
    double xy[8];
    reinterpret_cast<const TDpSymbol*>(r)->CalculateNodes(layout, xy);
    double xmin, ymin, xmax, ymax;
    CornerBounds(xy, xmin, ymin, xmax, ymax);
    // Touching edges do not count: a range ending at x = 10 misses an outline that begins at 10.
    return x2 > xmin && y2 > ymin && x1 < xmax && y1 < ymax;
}

TVorObject* TQ5Symbol::FirstObjectInRangeEx(double x1, double y1, double x2, double y2)
{
    TInstanceLayoutScope scope(Layout);
    return Search(GetObjectList(), [&](const TVorObject* r) { return InRangeEx(Layout, r, x1, y1, x2, y2); });
}

TVorObject* TQ5Symbol::NextObjectInRangeEx(const TVorObject* record, double x1, double y1, double x2, double y2)
{
    TInstanceLayoutScope scope(Layout);
    return Search(Behind(record), [&](const TVorObject* r) { return InRangeEx(Layout, r, x1, y1, x2, y2); });
}

// Tries up to three tests, each only if the one before found nothing: the pick box, then outlines,
// then interiors, as far as SelectMode allows. Returns null without an engine, a view or any
// objects.
TVorObject* TQ5Symbol::FindObjectAt(double x, double y, int32_t filter)
{
    if (!Engine || !Layout || !Layout->View || !GetObjectList())
        return nullptr;
    TQ5LayoutViewer* view = Layout->Viewer();
    double d = 4 * view->PixelSize();
    view->SetPickTolerance(d);
    TVorObject* hit = FirstObjectInRange(x - d, y - d, x + d, y + d, filter, false);
    // The distance doubles with each test tried. At a pixel size of 1 the box reaches 4 and
    // outlines 8, and the tolerance left in the view is 8, 16 or 32 after one, two or three tests.
    d *= 2;
    if (!hit && Engine->SelectMode >= 1) {
        hit = FirstObjectOutlineAt(x, y, d, filter);
        d *= 2;
    }
    if (!hit && Engine->SelectMode == 2) {
        hit = FirstObjectInteriorAt(x, y, filter);
        d *= 2;
    }
    // SelectNextObjectAt reads this value back, so that the next click at the spot searches about
    // as widely.
    view->SetPickTolerance(d);
    return hit;
}

// ---------------------------------------------------------------- clicks

TVorObject* TQ5Symbol::SelectObjectAt(double x, double y, int32_t filter)
{
    TVorObject* hit = FindObjectAt(x, y, filter);
    // A miss clears the single record but leaves the selected flags and the count alone.
    Extra().SingleSelected = hit;
    if (!hit)
        return nullptr;
    // A record that is already selected must not be counted twice. The box and size of the summary
    // are not updated here; EvaluateSelection does that.
    if (!hit->IsSelected()) {
        hit->Select();
        ++NumSelected;
    }
    Extra().SingleKind = hit->Kind();
    Extra().SingleLayer = hit->GetLayer();
    return hit;
}

TVorObject* TQ5Symbol::ToggleObjectAt(double x, double y, int32_t filter)
{
    TVorObject* hit = FindObjectAt(x, y, filter);
    if (!hit)
        return nullptr;
    // Toggle returns the new state, which decides the direction of the count. The test against 0
    // keeps the count from going below zero.
    if (hit->Toggle())
        ++NumSelected;
    else if (NumSelected > 0)
        --NumSelected;
    return hit;
}

// Moves the selection on to the next record under the point. With A, B and C overlapping in list
// order and found by the same test, clicks after B give C and then A, because the search begins
// again at the head once nothing follows.
TVorObject* TQ5Symbol::SelectNextObjectAt(double x, double y, int32_t filter)
{
    if (!Layout || !Layout->View || !CExtra().SingleSelected)
        return nullptr;
    TQ5LayoutViewer* view = Layout->Viewer();
    double d = 3 * view->PixelSize();
    const double t = view->GetPickTolerance();
    // The tolerance of the last search is taken over only if it suits the present zoom. At pixel
    // size 1, d is 3 and a tolerance of 8 is used; at pixel size 0.1 the limit is 4.8, so the old
    // 8 is dropped and d stays 0.3.
    if (d < t && t < 16 * d)
        d = t;
    TVorObject* previous = CExtra().SingleSelected;
    previous->Deselect();
    TVorObject* hit = NextObjectInRange(previous, x - d, y - d, x + d, y + d, filter, false);
    if (!hit && SelectMode() >= 1)
        hit = NextObjectOutlineAt(previous, x, y, d, filter);
    if (!hit && SelectMode() == 2)
        hit = NextObjectInteriorAt(previous, x, y, filter);
    if (!hit)
        hit = FindObjectAt(x, y, filter);
    // If nothing is found even from the head, the previous record is selected again, so the click
    // does not lose the selection.
    if (!hit)
        hit = previous;
    hit->Select();
    Extra().SingleSelected = hit;
    Extra().SingleKind = hit->Kind();
    Extra().SingleLayer = hit->GetLayer();
    return hit;
}

// ---------------------------------------------------------------- by symbol

void TQ5Symbol::SelectInstances(int32_t index)
{
    // Adds to the selection, since records already selected stay so. Arrays of the symbol count as
    // well as single instances.
    for (TVorObject* r = GetObjectList(); r; r = r->NextFullObject())
        if ((r->Kind() == okSymbol || r->Kind() == okArray) && r->SymbolIndex() == index)
            r->Select();
    // Select only sets flags here, so the count and the rest of the summary are worked out
    // afterwards.
    EvaluateSelection();
}

// Tells whether the selection places the symbol directly or, with deep, through a selected symbol
// that contains it. Only instances and arrays are looked at.
bool TQ5Symbol::SelectionContainsSymbolWithId(int32_t index, bool deep)
{
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        if (r->Kind() != okSymbol && r->Kind() != okArray)
            continue;
        const int32_t placed = r->SymbolIndex();
        if (placed == index)
            return true;
        // Looking inside a placed symbol needs the layout to find it by index; without one, only
        // direct placements are compared.
        if (!deep || !Layout)
            continue;
        if (TQ5Symbol* symbol = Layout->FindSymbol(placed); symbol && symbol->ContainsSubsymbol(index))
            return true;
    }
    return false;
}
