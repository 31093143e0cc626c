// What a symbol shows about its selection: the marks on selected records
// and on the nodes of the record being node-edited, the node arrays of the
// nodes mode, deleting selected nodes, and the information texts.

#include "core/document/Q5Symbol.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "foundation/KtMisc.h"

#include <QScopeGuard>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Size of the point buffer in SelectionMarks, so the callback gets at most this many record marks
// per call.
constexpr int kMarkBatch = 100;
// Above this many selected records the per-record marks are left out, and at most the single
// selected record is marked.
constexpr uint32_t kMostMarked = 10000;
constexpr int kMarkHalfSize = 4;

// The points of the selected nodes, in list order.
std::vector<double> SelectedNodePoints(const TQ5Symbol* s)
{
    std::vector<double> points;
    if (!s->CExtra().Nodes || !s->CExtra().SelectedNodes)
        return points;
    // Points are stored as x, y pairs, so node i sits at 2 * i and 2 * i + 1, and k selected nodes
    // need 2 * k doubles.
    points.reserve(2 * size_t{s->CExtra().NumSelectedNodes});
    for (uint32_t i = 0; i < s->CExtra().NumSelectedNodes; ++i) {
        // An index past the node array is skipped rather than read, so the result can hold fewer
        // points than NumSelectedNodes.
        if (s->CExtra().SelectedNodes[i] >= s->CExtra().NumNodes)
            continue;
        points.push_back(s->CExtra().Nodes[2 * s->CExtra().SelectedNodes[i]]);
        points.push_back(s->CExtra().Nodes[2 * s->CExtra().SelectedNodes[i] + 1]);
    }
    return points;
}

std::string Microns(double value)
{
    std::string text;
    PrintMicrons(value, &text);
    return text;
}

} // namespace

// ---------------------------------------------------------------- marks

void TQ5Symbol::SelectionMarks(const std::function<void(const double* xy, int n, bool selectedNodes)>& mark)
{
    TInstanceLayoutScope scope(Layout);
    // Without an engine the symbol behaves as in arrow mode and marks all selected records.
    const int mode = Engine ? Engine->GetEditMode() : emArrow;
    // The callback must use or copy the points before it returns: this buffer is refilled for the
    // next batch and is gone when the method ends.
    double xy[2 * kMarkBatch];
    if (mode == emNodes) {
        if (!CExtra().SingleSelected)
            return;
        // The node arrays are built on first need and then kept, so a change to the record's
        // geometry has to call FillNodes again, as DeleteSelectedNodes does.
        if (!CExtra().Nodes)
            FillNodes();
        if (CExtra().NumNodes > 0)
            mark(CExtra().Nodes, static_cast<int>(CExtra().NumNodes), false);
        // The selected nodes are reported a second time, after the full set and with the flag
        // true, so their marks come on top of the plain ones.
        const std::vector<double> selected = SelectedNodePoints(this);
        if (!selected.empty())
            mark(selected.data(), static_cast<int>(selected.size() / 2), true);
        return;
    }
    const bool all = mode == emArrow || mode == emZoom;
    if (all && NumSelected > 0 && NumSelected <= kMostMarked) {
        int n = 0;
        for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
            r->GetSelectNode(xy + 2 * n);
            // A full buffer is handed over at once and the rest after the loop: 250 selected
            // records give calls with 100, 100 and 50 points.
            if (++n == kMarkBatch) {
                mark(xy, n, false);
                n = 0;
            }
        }
        if (n > 0)
            mark(xy, n, false);
        return;
    }
    // Reached in the other edit modes, where a single selected record is enough, and in arrow or
    // zoom mode with more than kMostMarked records, where NumSelected must also be above zero.
    if ((!all || NumSelected > 0) && CExtra().SingleSelected) {
        CExtra().SingleSelected->GetSelectNode(xy);
        mark(xy, 1, false);
    }
}

void TQ5Symbol::DrawSelection(TQ6PaintBox* view)
{
    TQ5LayoutViewer* viewer = ViewerOf(view);
    if (!viewer)
        return;
    SelectionMarks([viewer](const double* xy, int n, bool selectedNodes) {
        viewer->DrawSelectionRectangles(xy, n, kMarkHalfSize, selectedNodes);
    });
}

void TQ5Symbol::DrawSelectedNodes(TQ6PaintBox* view)
{
    TQ5LayoutViewer* viewer = ViewerOf(view);
    if (!viewer)
        return;
    // Unlike DrawSelection this never fills the node arrays: if they are not there, nothing is
    // drawn.
    const std::vector<double> points = SelectedNodePoints(this);
    if (!points.empty())
        viewer->DrawSelectionRectangles(points.data(), static_cast<int>(points.size() / 2), kMarkHalfSize, true);
}

void TQ5Symbol::RemoveSelectionForDrawing(TQ6PaintBox* view)
{
    if (view && CExtra().SelectionAreaShown) {
        ViewerOf(view)->DrawSelectionArea(CExtra().SelXmin, CExtra().SelYmin, CExtra().SelXmax, CExtra().SelYmax);
        Extra().SelectionAreaShown = 0;
    }
    // The marks are worked out from the current selection, so they have to be drawn before
    // DeSelectAll.
    DrawSelection(view);
    DeSelectAll();
}

// ---------------------------------------------------------------- node arrays

void TQ5Symbol::FillNodes()
{
    // The old arrays go first, so that the early returns below do not leave the nodes of an
    // earlier record behind.
    EmptyNodes();
    if (!CExtra().SingleSelected)
        return;
    const unsigned n = CExtra().SingleSelected->NumEditNodes();
    if (n == 0)
        return;
    Extra().Nodes = new double[2 * size_t{n}];
    CExtra().SingleSelected->CalcEditNodes(CExtra().Nodes);
    // Room for the case that every node is selected. The entries start uninitialised; only the
    // first NumSelectedNodes of them may be read.
    Extra().SelectedNodes = new uint32_t[n];
    Extra().NumNodes = n;
}

void TQ5Symbol::EmptyNodes()
{
    FreeNodes();
}

void TQ5Symbol::DeleteSelectedNodes()
{
    TVorObject* record = CExtra().SingleSelected;
    if (!record || CExtra().NumSelectedNodes == 0 || !CExtra().Nodes || !CExtra().SelectedNodes)
        return;
    // Only polygons and wires can lose single points; for other kinds the call changes nothing.
    const int kind = record->Kind();
    if (kind != okPoly && kind != okWire)
        return;
    std::vector<double> points(2 * size_t{CExtra().NumNodes});
    const unsigned read = kind == okPoly ? reinterpret_cast<const TDpPoly*>(record)->GetData(points.data(), CExtra().NumNodes)
                                         : reinterpret_cast<const TDpWire*>(record)->GetData(points.data(), CExtra().NumNodes);
    // One flag per point actually read: an index listed twice drops its point once, and an index
    // at or beyond the read count is ignored.
    std::vector<bool> dropped(read, false);
    for (uint32_t i = 0; i < CExtra().NumSelectedNodes; ++i)
        if (CExtra().SelectedNodes[i] < read)
            dropped[CExtra().SelectedNodes[i]] = true;
    std::vector<double> kept;
    for (unsigned i = 0; i < read; ++i) {
        if (dropped[i])
            continue;
        kept.push_back(points[2 * i]);
        kept.push_back(points[2 * i + 1]);
    }
    const unsigned left = static_cast<unsigned>(kept.size() / 2);
    // A polygon must keep three points and a wire two. Deleting one node of a triangle leaves 2,
    // so the record stays as it is; deleting one of four leaves 3 and goes on.
    if (left == read || left <= (kind == okPoly ? 2u : 1u))
        return;
    // Holds the storage of the new record. It is declared outside the lambda because the record
    // returned there points into it and is still needed by ReplaceObjEx.
    std::vector<uint64_t> words;
    const vorrec::TBuilt built = vorrec::Build([&] {
        if (kind == okPoly) {
            words.assign(TDpPoly::RecordLength(left) + 1, 0);
            reinterpret_cast<TDpPoly*>(words.data())->Assign(kept.data(), left, record->GetLayer());
        } else {
            const auto* wire = reinterpret_cast<const TDpWire*>(record);
            words.assign(TDpWire::MaxRecordLength(left) + 1, 0);
            reinterpret_cast<TDpWire*>(words.data())
                ->Assign(kept.data(), left, wire->GetWidth(), wire->GetStyle(), record->GetLayer());
        }
        // The record keeps its selection and membership; the form flag is
        // the new geometry's.
        auto* replacement = reinterpret_cast<TVorObject*>(words.data());
        replacement->SetFlags(static_cast<uint8_t>((record->Flags() & ~ofFine) | (replacement->Flags() & ofFine)));
        return replacement;
    });
    // A result that is not accepted ends the call here, before the object list is touched.
    if (!AcceptFit(built.Fit(), TFitSubject::Node))
        return;
    // From here on the stored record is reached through the answer, not through the old pointer.
    // Without a record in the answer the cause is shown and the selection is not evaluated again.
    const TStored answer = ReplaceObjEx(record, built);
    TVorObject* replaced = answer.Record();
    if (!replaced) {
        ShowStoreCause(answer, TFitSubject::Node);
        return;
    }
    record = replaced;
    if (NumSelected == 1)
        EvaluateSelectionSingle(record);
    else
        EvaluateSelection();
    EvaluateSelection();
    // The old coordinates and selected indices belong to the former shape, so the arrays are
    // rebuilt from the new record.
    FillNodes();
}

void TQ5Symbol::SelectAndDrawNewObject(const TVorObject* named, TQ6PaintBox* view)
{
    if (!named)
        return;
    // Turns the const pointer into a writable one by way of its offset, so the record must lie in
    // this symbol's own list.
    TVorObject* record = objects_.Object(objects_.Offset(named));
    // With automatic boolean operations on, the record is passed on and neither selected nor drawn
    // here.
    if (Engine && Engine->AutoBoolean > 0) {
        AutoBoolean(record);
        return;
    }
    record->Select();
    EvaluateSelection();
    if (view)
        ViewerOf(view)->DrawNewObject(record);
}

// ---------------------------------------------------------------- information texts

void TQ5Symbol::ShowInfoText() const
{
    // Only the active symbol of a layout with a view may update the display; calls on other
    // symbols have no effect.
    if (!Layout || !Layout->View || Layout->GetActiveSymbol() != this)
        return;
    // The selection marks follow as well, in the view and in the object list.
    Layout->Viewer()->Invalidate();
    if (TQ5ObjectsViewer* list = ObjectsViewerOf(Layout->ObjectView))
        list->SelectionChanged();
    // The converted text is a temporary that lives until the call ends, so a handler that needs it
    // later must copy it.
    if (Engine && Engine->OnStatus && Layout->View == Engine->GetActiveView())
        Engine->OnStatus(Layout->View, QString::fromStdString(Engine->InfoText).toStdU16String().c_str());
}

void TQ5Symbol::PrintObjectInfo(const TVorObject* record)
{
    if (!Engine)
        return;
    std::string& text = Engine->InfoText;
    // Shows the text on every way out, after it is complete: for no record, for a record without a
    // layer, and after the layer name is added.
    const auto shown = qScopeGuard([this] { ShowInfoText(); });
    if (!record) {
        text = "No selected objects";
        return;
    }
    {
        TInstanceLayoutScope scope(Layout);
        record->PrintInfo(&text);
    }
    if (!record->NeedsLayer())
        return;
    const int32_t id = record->GetLayer();
    // For layer 7 the text ends in the long name if there is one, in "Layer 7" if that name is
    // empty, and in "Invalid layer - 7" if the layout has no such layer.
    const TQ5Layer* layer = Layout ? Layout->GetLayer(id) : nullptr;
    text += ", \"";
    if (!layer)
        text += "Invalid layer - " + std::to_string(id);
    else if (!layer->LongName.empty())
        text += layer->LongName;
    else
        text += "Layer " + std::to_string(id);
    text += '"';
}

void TQ5Symbol::PrintSelectionInfo()
{
    if (!Engine)
        return;
    // PrintObjectInfo shows the text itself, so this branch returns without calling ShowInfoText.
    if (NumSelected == 1) {
        PrintObjectInfo(CExtra().SingleSelected);
        return;
    }
    if (NumSelected == 0) {
        Engine->InfoText = "No selected objects";
        ShowInfoText();
        return;
    }
    // The corners, width and height come from the stored selection bounds; nothing is recomputed
    // here, so the selection must have been evaluated before.
    Engine->InfoText = std::to_string(NumSelected) + " selected objects, (" + Microns(CExtra().SelXmin) + "," +
                       Microns(CExtra().SelYmin) + "),(" + Microns(CExtra().SelXmax) + "," + Microns(CExtra().SelYmax) +
                       "), width: " + Microns(CExtra().SelXmax - CExtra().SelXmin) + ", height: " + Microns(CExtra().SelYmax - CExtra().SelYmin);
    ShowInfoText();
}
