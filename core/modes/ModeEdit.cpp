/*
 * Turns a press, drag and release into changes to the nodes of the symbol's single selected
 * object. Start picks a node and sets Dragging, Change works out the offset Dx, Dy and a preview
 * in EditedTemp, and End stores the result through MoveNodes or, when no node was grabbed, treats
 * the gesture as a click or rubber band. The symbol's node list keeps its positions from before
 * the drag; UpdateNodes shifts it just for drawing and RestoreNodes takes that back. The helpers
 * find their symbol through Acting, so ActionSymbol has to be set first, as Start and DoubleClick
 * do.
 */
#include "core/modes/ModeEdit.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/SelectionRange.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/VorTempMem.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "core/view/EditCursors.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Pick distance on the screen. Multiplied by the pixel size it becomes a world distance, so the
// reach looks the same at each zoom.
constexpr double kNodePixels = 5;

// For these two kinds a node index is also a point index, so nodes can be shifted and inserted one
// by one. The nodes of other kinds come from CalcEditNodes. A null record gives false, which lets
// callers pass SingleSelected unchecked.
bool PointsAreNodes(const TVorObject* r)
{
    return r && (r->Kind() == okPoly || r->Kind() == okWire);
}

// The points of a polygon or wire.
std::vector<double> PointsOf(const TVorObject* r)
{
    // Stays empty for a kind that is neither polygon nor wire.
    std::vector<double> xy;
    if (r->Kind() == okPoly) {
        const auto* p = static_cast<const TDpPoly*>(r);
        xy.resize(2 * size_t{p->GetNumPoints()});
        // The first resize makes room, the second cuts the vector to the number of points GetData
        // reports as written.
        xy.resize(2 * size_t{p->GetData(xy.data(), p->GetNumPoints())});
    } else if (r->Kind() == okWire) {
        const auto* w = static_cast<const TDpWire*>(r);
        xy.resize(2 * size_t{w->GetNumPoints()});
        xy.resize(2 * size_t{w->GetData(xy.data(), w->GetNumPoints())});
    }
    return xy;
}

std::u16string Microns(double value)
{
    char16_t text[44];
    PrintMicrons(value, text, 44);
    return text;
}

// A replacement keeps the record's selection and membership; the form flag
// is the new geometry's.
void KeepFlags(TVorObject* replacement, const TVorObject* record)
{
    // The record's ofFine bit is masked out and the replacement's own put in; the other bits come
    // from the record. A selected record with ofFine set, replaced by geometry without it, thus
    // stays selected and loses ofFine.
    replacement->SetFlags(static_cast<uint8_t>((record->Flags() & ~ofFine) | (replacement->Flags() & ofFine)));
}

} // namespace

TModeEdit::TModeEdit(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}

// Null as soon as another symbol becomes active during a gesture, so the callers stop instead of
// applying node indexes to the wrong symbol.
TQ5Symbol* TModeEdit::Acting() const
{
    TQ5Symbol* s = GetActiveSymbol();
    return s && s == ActionSymbol ? s : nullptr;
}

// ---------------------------------------------------------------- nodes

int TModeEdit::FindNode(double x, double y)
{
    const TQ5Symbol* s = Acting();
    if (!s || !s->CExtra().Nodes || s->CExtra().NumNodes == 0)
        return -1;
    // Separate tolerances for x and y, because a pixel need not be equally wide and high in world
    // units.
    const double tx = kNodePixels * PixelWidth(), ty = kNodePixels * PixelHeight();
    const double* n = s->CExtra().Nodes;
    // The tight pass runs over all nodes before the wide one, so a node within 5 pixels wins over
    // an earlier one that is 8 pixels away. Within a pass the first match in list order is taken,
    // not the nearest.
    for (double f : {1.0, 2.0})
        for (uint32_t i = 0; i < s->CExtra().NumNodes; ++i)
            if (std::fabs(x - n[2 * i]) < f * tx && std::fabs(y - n[2 * i + 1]) < f * ty)
                return static_cast<int>(i);
    const TVorObject* r = s->CExtra().SingleSelected;
    if (!PointsAreNodes(r))
        return -1;
    const uint32_t count = s->CExtra().NumNodes;
    // A polygon closes on itself, an open wire does not: four points give four segments for a
    // polygon, the last from node 3 to node 0, but three for a wire.
    const uint32_t segments = r->Kind() == okPoly ? count : count - 1;
    for (uint32_t i = 0; i < segments; ++i) {
        const uint32_t j = (i + 1) % count;
        const double d = TVorObject::DistanceToLineSegment(n[2 * i], n[2 * i + 1], n[2 * j], n[2 * j + 1], x, y);
        // A negative distance counts as a miss.
        if (d >= 0 && d < tx) {
            const double di = std::hypot(x - n[2 * i], y - n[2 * i + 1]);
            const double dj = std::hypot(x - n[2 * j], y - n[2 * j + 1]);
            // At equal distance the later end j is taken.
            return static_cast<int>(dj <= di ? j : i);
        }
    }
    return -1;
}

// Searches the list of selected indexes; false when there is no list or the symbol is no longer
// the acting one.
bool TModeEdit::IsSelectedNode(unsigned i)
{
    const TQ5Symbol* s = Acting();
    if (!s || !s->CExtra().SelectedNodes)
        return false;
    return std::find(s->CExtra().SelectedNodes, s->CExtra().SelectedNodes + s->CExtra().NumSelectedNodes, i) !=
           s->CExtra().SelectedNodes + s->CExtra().NumSelectedNodes;
}

// Appends the index to the selection. Unknown or already selected nodes are ignored, so callers
// such as the rubber band in End need not check first.
void TModeEdit::SelectNode(unsigned i)
{
    TQ5Symbol* s = Acting();
    // The list has room for each node once.
    if (!s || !s->CExtra().SelectedNodes || i >= s->CExtra().NumNodes || s->CExtra().NumSelectedNodes >= s->CExtra().NumNodes || IsSelectedNode(i))
        return;
    s->CExtra().SelectedNodes[s->Extra().NumSelectedNodes++] = i;
}

void TModeEdit::DeSelectNode(unsigned i)
{
    TQ5Symbol* s = Acting();
    if (!s || !s->CExtra().SelectedNodes)
        return;
    // Closes the gap and keeps the order: removing 1 from {4, 1, 7} leaves {4, 7} and a count of
    // 2. An index that is not in the list changes nothing, and the array keeps its size.
    uint32_t* end = std::remove(s->CExtra().SelectedNodes, s->CExtra().SelectedNodes + s->CExtra().NumSelectedNodes, i);
    s->Extra().NumSelectedNodes = static_cast<uint32_t>(end - s->CExtra().SelectedNodes);
}

namespace {

// Whether the record with its selected nodes moved by (dx, dy) holds what
// it is given; otherwise says so (nothing changed).
bool NodesMoveHolds(const TQ5Symbol* s, double dx, double dy)
{
    // The watch must exist before the trial calculation, whose fit it reports. The calculated
    // object itself is dropped.
    vorrec::TFitWatch watch;
    s->CExtra().SingleSelected->CalcEditedObject(s->CExtra().SelectedNodes, s->CExtra().NumSelectedNodes, dx, dy);
    return AcceptFit(watch.Fit(), TFitSubject::Node);
}

} // namespace

// Builds a changed copy of the record and lets the symbol store it in place of the old one. If the
// build, the fit or the storing fails, SingleSelected stays as it was. The node list is not
// rewritten here; End evaluates the selection afterwards.
void TModeEdit::MoveNodes(double dx, double dy)
{
    TQ5Symbol* s = Acting();
    if (!s || !s->CExtra().SingleSelected || !s->CExtra().SelectedNodes || s->CExtra().NumSelectedNodes == 0)
        return;
    TVorObject* edited = s->CExtra().SingleSelected;
    double xmin, ymin, xmax, ymax;
    // The old extent is taken before the record is replaced, so that the place the object leaves
    // gets repainted. End repaints the new place.
    edited->GetObjectBounds(xmin, ymin, xmax, ymax);
    if (View)
        View->RepaintRectEx(xmin, ymin, xmax, ymax);
    TVorObject* copy = nullptr;
    const vorrec::TBuilt moved = vorrec::Build([&]() -> const TVorObject* {
        const TVorObject* made =
            edited->CalcEditedObject(s->CExtra().SelectedNodes, s->CExtra().NumSelectedNodes, dx, dy);
        // CalcEditedObject returns a const object; the copy in TempMem3 is writable, which
        // KeepFlags needs.
        copy = made ? TempMem3.Pt_obj(made->Length(), made) : nullptr;
        return copy;
    });
    if (!moved.Record() || !AcceptFit(moved.Fit(), TFitSubject::Node))
        return;
    // Must come before AssignObj, so that the record is stored with its final flags.
    KeepFlags(copy, edited);
    const TStored assigned = s->AssignObj(edited, moved);
    TVorObject* result = assigned.Record();
    if (!result) {
        ShowStoreCause(assigned, TFitSubject::Node);
        return;
    }
    // AssignObj answers with the stored record, which need not be the old pointer, so later steps
    // must go through this one.
    s->Extra().SingleSelected = result;
    // Just a warning: the self-intersecting polygon is already stored and stays so.
    if (result && result->Kind() == okPoly) {
        const std::vector<double> xy = PointsOf(result);
        if (SelfIntersectingPolygon(xy.data(), static_cast<unsigned>(xy.size() / 2)))
            ShowQ6Message(u"The polygon is self-intersecting!\nThis may give unpredictable results when producing a "
                          u"photomask.\n\nApply the \"merge\" command to eliminate self-intersections.",
                          3, 0);
    }
}

// Polygon and wire nodes are shifted by the drag offset one by one; for other kinds the whole list
// is recalculated from the preview, since moving one handle can move others. Each call needs a
// RestoreNodes with the same Dx, Dy, or the next Change measures from shifted nodes.
void TModeEdit::UpdateNodes()
{
    TQ5Symbol* s = Acting();
    if (!s || !s->CExtra().Nodes || !s->CExtra().SingleSelected)
        return;
    if (PointsAreNodes(s->CExtra().SingleSelected)) {
        for (uint32_t k = 0; k < s->CExtra().NumSelectedNodes; ++k) {
            const uint32_t i = s->CExtra().SelectedNodes[k];
            if (i < s->CExtra().NumNodes) {
                s->CExtra().Nodes[2 * i] += Dx;
                s->CExtra().Nodes[2 * i + 1] += Dy;
            }
        }
        return;
    }
    // CalcEditNodes fills the symbol's existing array, so the preview must have as many nodes as
    // the array was made for.
    if (!EditedTemp || EditedTemp->NumEditNodes() != s->CExtra().NumNodes)
        return;
    // Node 0 of a circle or ring is left out; it keeps the calculated position.
    const bool follows = (s->CExtra().SingleSelected->Kind() == okCircle || s->CExtra().SingleSelected->Kind() == okRing) &&
                         GrabbedNode >= 1 && static_cast<uint32_t>(GrabbedNode) < s->CExtra().NumNodes;
    const double* nodes = s->CExtra().Nodes;
    // Read before CalcEditNodes overwrites the list, as the handle's place is its old position
    // plus the offset.
    const double gx = follows ? nodes[2 * GrabbedNode] : 0, gy = follows ? nodes[2 * GrabbedNode + 1] : 0;
    EditedTemp->CalcEditNodes(s->CExtra().Nodes);
    // A radius handle follows the mouse exactly.
    if (follows) {
        s->CExtra().Nodes[2 * GrabbedNode] = gx + Dx;
        s->CExtra().Nodes[2 * GrabbedNode + 1] = gy + Dy;
    }
}

// Undoes UpdateNodes: subtracts the offset for polygons and wires, and recalculates the other
// kinds from SingleSelected, which still has its shape from before the drag.
void TModeEdit::RestoreNodes()
{
    TQ5Symbol* s = Acting();
    if (!s || !s->CExtra().Nodes || !s->CExtra().SingleSelected)
        return;
    if (PointsAreNodes(s->CExtra().SingleSelected)) {
        for (uint32_t k = 0; k < s->CExtra().NumSelectedNodes; ++k) {
            const uint32_t i = s->CExtra().SelectedNodes[k];
            if (i < s->CExtra().NumNodes) {
                s->CExtra().Nodes[2 * i] -= Dx;
                s->CExtra().Nodes[2 * i + 1] -= Dy;
            }
        }
        return;
    }
    if (s->CExtra().SingleSelected->NumEditNodes() == s->CExtra().NumNodes)
        s->CExtra().SingleSelected->CalcEditNodes(s->CExtra().Nodes);
}

// ---------------------------------------------------------------- gesture

void TModeEdit::ModeCursor(double, double)
{
    if (View)
        View->SetCursorNumber(ecNode);
}

// Decides what the gesture will be. A press on a node starts a drag; otherwise Dragging stays
// false and End handles a click or a rubber band.
void TModeEdit::Start()
{
    // Set before the first FindNode or SelectNode, which do nothing unless the active symbol is
    // ActionSymbol.
    ActionSymbol = GetActiveSymbol();
    TQ5Symbol* s = ActionSymbol;
    if (!s || !View || !Handler)
        return;
    LeaveOriginal = Dragging = false;
    const double px = View->PressWorld[0], py = View->PressWorld[1];
    int n;
    if (s->CExtra().NumSelectedNodes > 0) {
        // With Shift the selection is kept and no drag begins, so that End can toggle a node or
        // add those in the rectangle.
        if (Shift())
            return;
        n = FindNode(px, py);
        if (n < 0) {
            // A press away from the nodes drops the selection, and the rubber band that may follow
            // starts empty.
            Handler->TempActive = false;
            if (TQ5SymbolExtra* e = s->MadeExtra())
                e->NumSelectedNodes = 0;
            return;
        }
        // Pressing an unselected node makes it the sole selected one and drags it in the same
        // gesture.
        if (!IsSelectedNode(static_cast<unsigned>(n))) {
            ShowStatus(u"Not selected!!!");
            if (!PointsAreNodes(s->CExtra().SingleSelected) && s->CExtra().SingleSelected->NumEditNodes() == s->CExtra().NumNodes)
                s->CExtra().SingleSelected->CalcEditNodes(s->CExtra().Nodes);
            if (TQ5SymbolExtra* e = s->MadeExtra())
                e->NumSelectedNodes = 0;
            SelectNode(static_cast<unsigned>(n));
        }
    } else {
        n = FindNode(px, py);
        if (n < 0)
            return;
        SelectNode(static_cast<unsigned>(n));
    }
    if (!s->CExtra().SingleSelected)
        return;
    Handler->TempActive = true;
    Dragging = true;
    GrabbedNode = n;
    Dx = Dy = 0;
    // An unmoved copy, so that there is a preview to draw before the first Change.
    EditedTemp = TempMem3.Pt_obj(s->CExtra().SingleSelected->Length(), s->CExtra().SingleSelected);
}

void TModeEdit::Change()
{
    TQ5Symbol* s = Acting();
    if (!LeftHeld()) {
        ShowSelectionInfo();
        return;
    }
    if (!s || !View || !Handler)
        return;
    if (!Dragging) {
        Handler->DrawSelectionRectangle();
        ShowStatus(u"Selecting node(s)...");
        return;
    }
    const TVorObject* edited = s->CExtra().SingleSelected;
    if (!edited || !s->CExtra().Nodes || GrabbedNode < 0 || static_cast<uint32_t>(GrabbedNode) >= s->CExtra().NumNodes)
        return;
    // The list still holds the position from before the drag, so Dx, Dy is the whole offset and
    // not a step. With the node at 10, mouse positions 13 and then 15 give 3 and then 5.
    const double nx = s->CExtra().Nodes[2 * GrabbedNode], ny = s->CExtra().Nodes[2 * GrabbedNode + 1];
    // With Shift the offset is snapped instead of the target, so a node that lies off the grid
    // keeps its distance from it.
    if (Shift()) {
        Dx = View->MouseWorld[0] - nx;
        Dy = View->MouseWorld[1] - ny;
        View->SnapGrid(Dx, Dy);
    } else if (edited->Kind() == okBitmap && Ctrl()) {
        Dx = View->MouseWorld[0] - nx;
        Dy = View->MouseWorld[1] - ny;
    } else {
        // Without a key the node lands on the snapped point itself: a node at 0.3 with the snapped
        // mouse at 2 gives Dx 1.7.
        Dx = View->SnappedMouse[0] - nx;
        Dy = View->SnappedMouse[1] - ny;
    }
    // When no object can be calculated for this offset, the previous preview stays.
    if (const TVorObject* moved = edited->CalcEditedObject(s->CExtra().SelectedNodes, s->CExtra().NumSelectedNodes, Dx, Dy))
        EditedTemp = TempMem3.Pt_obj(moved->Length(), moved);
    std::u16string text = s->CExtra().NumSelectedNodes == 1 ? u"Moving node, dx: " : u"Moving nodes, dx: ";
    text += Microns(Dx) + u", dy: " + Microns(Dy);
    if (LeaveOriginal)
        text += u", Leave original";
    ShowStatus(text);
}

// Stores a drag as one undo step. Without a drag, a plain click selects another object, a Shift
// click toggles a node, and a rectangle adds the nodes inside it.
void TModeEdit::End()
{
    TQ5Symbol* s = Acting();
    if (!s || !View || !Handler)
        return;
    if (Dragging) {
        Handler->TempActive = false;
        Dragging = false;
        // A move the record cannot hold is refused before a copy is made.
        if ((LeaveOriginal || Dx != 0 || Dy != 0) && s->CExtra().SingleSelected && s->CExtra().SelectedNodes &&
            !NodesMoveHolds(s, Dx, Dy)) {
            // The refusal comes before NewOperation, so there is no undo step to take back; the
            // full repaint clears the preview.
            View->SetFullRepaint(true);
            return;
        }
        // A drag back to its start changes nothing and opens no undo step, unless a copy was asked
        // for.
        if (LeaveOriginal || Dx != 0 || Dy != 0) {
            s->UndoList->NewOperation();
            if (LeaveOriginal) {
                // The copy is moved: it takes over the node list.
                const std::vector<double> nodes(s->CExtra().Nodes, s->CExtra().Nodes + 2 * size_t{s->CExtra().NumNodes});
                const std::vector<uint32_t> selected(s->CExtra().SelectedNodes, s->CExtra().SelectedNodes + s->CExtra().NumSelectedNodes);
                s->DuplicateSelection();
                s->EmptyNodes();
                s->Extra().NumNodes = static_cast<uint32_t>(nodes.size() / 2);
                s->Extra().Nodes = new double[nodes.size()];
                std::copy(nodes.begin(), nodes.end(), s->CExtra().Nodes);
                // Sized for all nodes, not just the selected ones: SelectNode appends up to
                // NumNodes entries without growing the array.
                s->Extra().SelectedNodes = new uint32_t[s->CExtra().NumNodes];
                std::copy(selected.begin(), selected.end(), s->CExtra().SelectedNodes);
                s->Extra().NumSelectedNodes = static_cast<uint32_t>(selected.size());
            }
            MoveNodes(Dx, Dy);
        }
        s->EvaluateSelection();
        if (s->CExtra().SingleSelected) {
            double xmin, ymin, xmax, ymax;
            s->CExtra().SingleSelected->GetObjectBounds(xmin, ymin, xmax, ymax);
            View->RepaintRect(xmin, ymin, xmax, ymax);
        }
        return;
    }
    View->SetCursorNumber(crHourGlass);
    const bool click = Handler->UpPoint == Handler->PressPoint;
    const double px = View->PressWorld[0], py = View->PressWorld[1];
    if (click && !Shift()) {
        s->DeSelectAll();
        if (TVorObject* r = s->SelectObjectAt(px, py, SelectionFilter()))
            s->EvaluateSelectionSingle(r);
        else
            s->EmptyNodes();
    } else if (click) {
        // Other kinds hold at most one selected node, so there is nothing to toggle.
        if (!PointsAreNodes(s->CExtra().SingleSelected))
            return;
        // FindNode also accepts a hit on a segment, so a Shift click there toggles its nearer end.
        const int n = FindNode(px, py);
        if (n < 0)
            return;
        if (IsSelectedNode(static_cast<unsigned>(n)))
            DeSelectNode(static_cast<unsigned>(n));
        else
            SelectNode(static_cast<unsigned>(n));
    } else {
        const double rx = View->ReleaseWorld[0], ry = View->ReleaseWorld[1];
        // Ordered, so the rectangle may be drawn in any direction: a drag from (8, 2) to (3, 6)
        // covers x 3 to 8 and y 2 to 6. Nodes on the border count as inside.
        const double x1 = std::min(px, rx), x2 = std::max(px, rx), y1 = std::min(py, ry), y2 = std::max(py, ry);
        for (uint32_t i = 0; s->CExtra().Nodes && i < s->CExtra().NumNodes; ++i) {
            const double x = s->CExtra().Nodes[2 * i], y = s->CExtra().Nodes[2 * i + 1];
            if (x >= x1 && x <= x2 && y >= y1 && y <= y2)
                SelectNode(i);
        }
        // Keeps just the first selected node for kinds whose nodes are handles.
        if (!PointsAreNodes(s->CExtra().SingleSelected))
            s->Extra().NumSelectedNodes = std::min<uint32_t>(s->CExtra().NumSelectedNodes, 1);
    }
    View->update();
}

// During a node drag, the right button switches between moving the object and leaving the
// original. With the left button up, a click that did not move opens the popup menu.
void TModeEdit::RButtonUp(TShiftState shift, int x, int y)
{
    TVorMode::RButtonUp(shift, x, y);
    if (!Handler || !View)
        return;
    if (LeftHeld()) {
        if (Dragging) {
            LeaveOriginal = !LeaveOriginal;
            ShowStatus(LeaveOriginal ? u"Leave original" : u"");
        }
        return;
    }
    if (Handler->UpPoint == Handler->PressPoint)
        View->ShowPopup(x, y, -3);
}

void TModeEdit::DoubleClick()
{
    // The insertion ends in SelectNode, which works through Acting and so needs this symbol.
    ActionSymbol = GetActiveSymbol();
    TQ5Symbol* s = ActionSymbol;
    if (!s || !View || !View->Layout || s->NumSelected != 1)
        return;
    if (!DoubleClick(s) && View->Layout->PropertiesAvailable())
        View->Layout->Properties();
}

// Splits the first segment within reach by rebuilding the record with one more point. A double
// click on an existing node inserts nothing, which avoids two nodes on one spot.
bool TModeEdit::DoubleClick(TQ5Symbol* s)
{
    TVorObject* r = s ? s->CExtra().SingleSelected : nullptr;
    if (!PointsAreNodes(r) || !View)
        return false;
    const double px = View->PressWorld[0], py = View->PressWorld[1];
    const double tx = kNodePixels * PixelWidth(), ty = kNodePixels * PixelHeight();
    std::vector<double> xy = PointsOf(r);
    const size_t count = xy.size() / 2;
    for (size_t i = 0; i < count; ++i)
        if (std::fabs(px - xy[2 * i]) < tx && std::fabs(py - xy[2 * i + 1]) < ty)
            return false;
    const bool polygon = r->Kind() == okPoly;
    // The check for zero keeps the unsigned subtraction from wrapping around.
    const size_t segments = polygon ? count : (count > 0 ? count - 1 : 0);
    for (size_t j = 0; j < segments; ++j) {
        const size_t k = (j + 1) % count;
        const double d = TVorObject::DistanceToLineSegment(xy[2 * j], xy[2 * j + 1], xy[2 * k], xy[2 * k + 1], px, py);
        if (!(d >= 0 && d < tx))
            continue;
        // Opened before the record is replaced; the failing paths below drop the step again, so no
        // empty one is left in the undo list.
        s->UndoList->NewOperation();
        // The new point goes between j and its successor. In a polygon of four points, j = 1
        // inserts at index 4, before point 2, and the closing segment j = 3 inserts at index 8,
        // the end. The hit was tested with the raw press, but the snapped one is inserted.
        xy.insert(xy.begin() + static_cast<std::ptrdiff_t>(2 * j + 2), {View->SnappedPress[0], View->SnappedPress[1]});
        const unsigned n = static_cast<unsigned>(count + 1);
        TVorObject* made = nullptr;
        const vorrec::TBuilt built = vorrec::Build([&]() -> const TVorObject* {
            if (polygon) {
                made = TempMem3.Pt_obj(TDpPoly::RecordLength(n));
                if (made)
                    static_cast<TDpPoly*>(made)->Assign(xy.data(), n, r->GetLayer());
            } else {
                const auto* wire = static_cast<const TDpWire*>(r);
                made = TempMem3.Pt_obj(TDpWire::MaxRecordLength(n));
                if (made)
                    static_cast<TDpWire*>(made)->Assign(xy.data(), n, wire->GetWidth(), wire->GetStyle(),
                                                        r->GetLayer());
            }
            return made;
        });
        if (!built.Record() || !AcceptFit(built.Fit(), TFitSubject::Node)) {
            s->UndoList->DropEmptyOperation();
            return false;
        }
        KeepFlags(made, r);
        made->Select();
        const TStored assigned = s->AssignObj(r, built);
        TVorObject* result = assigned.Record();
        if (!result) {
            s->UndoList->DropEmptyOperation();
            ShowStoreCause(assigned, TFitSubject::Node);
            return false;
        }
        r = result;
        s->Extra().SingleSelected = r;
        // The list must be refilled before SelectNode, which rejects an index beyond the old
        // count. The new node has index j + 1.
        s->FillNodes();
        SelectNode(static_cast<unsigned>(j + 1));
        double xmin, ymin, xmax, ymax;
        r->GetObjectBounds(xmin, ymin, xmax, ymax);
        View->RepaintRect(xmin, ymin, xmax, ymax);
        return true;
    }
    return false;
}

// Recalculates the preview from the stored offset after a repaint. True as long as the left button
// is held over a single selected object, even during a rubber band.
bool TModeEdit::Repainted()
{
    TQ5Symbol* s = Acting();
    if (!s || !s->CExtra().SingleSelected || !LeftHeld())
        return false;
    if (Dragging)
        if (const TVorObject* moved = s->CExtra().SingleSelected->CalcEditedObject(s->CExtra().SelectedNodes, s->CExtra().NumSelectedNodes, Dx, Dy))
            EditedTemp = TempMem3.Pt_obj(moved->Length(), moved);
    return true;
}

void TModeEdit::DrawTempObject(TQ6PaintBox* view)
{
    TQ5Symbol* s = Acting();
    if (!s || !view)
        return;
    if (EditedTemp)
        view->DrawTempObject(EditedTemp);
    // The selection is drawn from the symbol's node list, so the list is shifted just around that
    // call. Dx, Dy must not change in between.
    UpdateNodes();
    s->DrawSelection(view);
    RestoreNodes();
}
