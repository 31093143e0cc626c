// Reshaping the outlines of the active symbol's selection: conversion into
// polygons or a wire, joining wires, rounding corners, and cutting polygons
// with too many nodes in every symbol. The geometry is the symbol's; here is
// the command frame around it (guard, progress, one undo step, the symbol
// panel, the repaint) and the question for the radius.

#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/ShortageTakenBack.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorObject.h"
#include "foundation/KtMisc.h"

#include <string>

namespace {

constexpr int kRadiusHelp = 2450;
// The node limit when the engine does not split polygons by itself: the
// largest polygon every writer takes whole.
constexpr int kSplitLimitDefault = 8190;

// The active symbol with at least `minimum` selected records, else null.
TQ5Symbol* SelectionOf(TQ5Layout* layout, uint32_t minimum)
{
    layout->StopThreads();
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    if (!symbol)
        return nullptr;
    symbol->EvaluateSelection();
    return symbol->NumSelected >= minimum ? symbol : nullptr;
}

// Runs `edit` as one undo step; an edit that changed nothing leaves no step.
template <class Edit>
void OneStep(TQ5Symbol* symbol, Edit edit)
{
    symbol->UndoList->NewOperation();
    edit();
    symbol->UndoList->DropEmptyOperation();
}

void RepaintAll(TQ5Layout* layout)
{
    if (layout->View)
        layout->Viewer()->SetFullRepaint(true);
}

void Progress(TQ5Layout* layout, int percent)
{
    if (layout->OnProgress)
        layout->OnProgress(layout, percent);
}

// Changes a record's selection mark as part of the open step, so that undo
// gives the record back with the mark it had before the command.
void SetSelectedRecorded(TQ5Symbol* symbol, TVorObject* record, bool selected)
{
    if (record->IsSelected() == selected)
        return;
    symbol->UndoList->ObjectChanged(symbol->Records().Offset(record), record);
    record->SetFlag(ofSelected, selected);
}

// A polygon above the node limit that is no group or script member.
bool IsLargePolygon(const TVorObject* r, unsigned limit)
{
    return r->Kind() == okPoly && !r->HasFlag(ofMember) && static_cast<const TDpPoly*>(r)->GetNumPoints() > limit;
}

// Selects exactly the large polygons of the symbol. With one among them, an
// undo step is opened first and every change of a selection mark goes into
// it; otherwise the selection is only cleared. True when one was found.
bool SelectLargePolygons(TQ5Symbol* symbol, unsigned limit)
{
    bool any = false;
    for (TVorObject* r = symbol->GetObjectList(); r && !any; r = r->NextObject())
        any = IsLargePolygon(r, limit);
    if (!any) {
        symbol->DeSelectAll();
        return false;
    }
    symbol->UndoList->NewOperation();
    for (TVorObject* r = symbol->GetObjectList(); r; r = r->NextObject())
        SetSelectedRecorded(symbol, r, IsLargePolygon(r, limit));
    if (TQ5SymbolExtra* e = symbol->MadeExtra())
        e->SingleSelected = nullptr;
    symbol->EvaluateSelection();
    return true;
}

} // namespace

void TQ5Layout::ConvertIntoPolygons()
{
    const char* noRoom = "Not enough memory to convert the selection into polygons. Nothing was changed.";
    TQ5Symbol* s = nullptr;
    if (!ShortageSaid(noRoom, [&s, this] { s = SelectionOf(this, 1); }) || !s)
        return;
    Progress(this, 0);
    if (SymbolsViewer)
        SymbolsViewer->BeforeSubtreeChange(s);
    ShortageTakenBack(s, noRoom, [s] { OneStep(s, [s] { s->ConvertIntoPolygons(); }); });
    if (SymbolsViewer)
        SymbolsViewer->AfterSubtreeChange(s, nullptr);
    Progress(this, 100);
    if (View)
        Viewer()->RepaintRect(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax);
}

void TQ5Layout::ConnectWires()
{
    TQ5Symbol* s = SelectionOf(this, 1);
    if (!s || !Engine)
        return;
    const double tolerance = Engine->ConnectWiresTol;
    OneStep(s, [s, tolerance] { s->ConnectSelectedWires(tolerance); });
    RepaintAll(this);
}

void TQ5Layout::RoundCorners()
{
    TQ5Symbol* s = SelectionOf(this, 1);
    if (!s || !Engine)
        return;
    double radius = 0;
    bool chamfer = false;
    // A text that is no length gets the parser's message and the question
    // again, filled from the unchanged settings.
    for (;;) {
        std::string text;
        PrintMicrons(Engine->RoundingRadius, &text);
        chamfer = Engine->Chamfer;
        if (!ShowQ6InputDlgWithCheckBox(&text, &chamfer, u"Radius...", u"Enter the radius of the corners:",
                                        u"Chamfer", kRadiusHelp))
            return;
        if (!GetCoordinate(text, &radius))
            break;
    }
    Engine->RoundingRadius = radius;
    Engine->Chamfer = chamfer;
    OneStep(s, [s, chamfer] { s->RoundNodes(chamfer); });
    RepaintAll(this);
}

void TQ5Layout::RoundCornersR(double radius)
{
    TQ5Symbol* s = SelectionOf(this, 1);
    if (!s || !Engine)
        return;
    Engine->RoundingRadius = radius;
    OneStep(s, [s] { s->RoundNodes(false); });
    RepaintAll(this);
}

void TQ5Layout::ConvertIntoWire()
{
    TQ5Symbol* s = SelectionOf(this, 1);
    if (!s || s->NumSelected != 1 || !s->CExtra().SingleSelected || s->CExtra().SingleSelected->Kind() != okRing)
        return;
    OneStep(s, [s] { s->ConvertIntoWire(); });
    RepaintAll(this);
}

void TQ5Layout::SplitLargePolygons()
{
    StopThreads();
    if (!Engine)
        return;
    Progress(this, 0);
    const bool split = Engine->SplitLargePolygons;
    const int limit = Engine->MaxPolyNodes;
    Engine->SplitLargePolygons = true;
    Engine->MaxPolyNodes = split ? limit : kSplitLimitDefault;
    const unsigned nodes = static_cast<unsigned>(Engine->MaxPolyNodes > 0 ? Engine->MaxPolyNodes : 0);
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (SelectLargePolygons(s, nodes)) {
            s->SplitLargePolygons();
            s->UndoList->DropEmptyOperation();
        }
    Engine->MaxPolyNodes = limit;
    Engine->SplitLargePolygons = split;
    Progress(this, 100);
    RepaintAll(this);
}
