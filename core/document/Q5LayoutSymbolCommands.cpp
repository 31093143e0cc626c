// The commands on symbol definitions as a whole: a new empty definition, a
// clone behind a selected instance, renaming, prefixes and suffixes, the
// definition dialog, editing an instance's symbol in place and dissolving
// or selecting every use of one definition.

#include "core/document/Q5Layout.h"

#include "components/KtDialogEntries.h"
#include "components/DlgNewSymbol.h"
#include "components/DlgSymbolDefinition.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5SymbolParameterRows.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <QLineEdit>
#include <QString>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kNewSymbolHelp = 2450;
constexpr int kDefinitionHelp = 321;

bool StartsWithParameter(const TQ5Symbol* symbol)
{
    const TVorObject* first = symbol->GetObjectList();
    return first && first->Length() && first->Kind() == okParameter;
}

// The one selected record of the symbol when it is an instance (arrays are
// not), else null.
TDpSymbol* SingleInstance(TQ5Symbol* symbol)
{
    if (!symbol)
        return nullptr;
    symbol->EvaluateSelection();
    if (symbol->NumSelected != 1 || !symbol->CExtra().SingleSelected || symbol->CExtra().SingleSelected->Kind() != okSymbol)
        return nullptr;
    return static_cast<TDpSymbol*>(symbol->CExtra().SingleSelected);
}

// Whether the symbol places `index` itself (at the top level or in a group).
// A step opened anywhere else would only clear that symbol's redo history.
bool PlacesDirectly(TQ5Symbol* symbol, int32_t index)
{
    ShowStoreCause(symbol->UpdateSubsymbolList());
    return symbol->FindSubsymbol(index) != nullptr;
}

} // namespace

// ---------------------------------------------------------------- new and cloned definitions

TQ5Symbol* TQ5Layout::CreateEmptySymbol()
{
    const int32_t index = GetFreeSymbolIndex();
    std::string name = "Symbol " + std::to_string(index);
    if (!ShowQ6InputDlg(&name, u"New symbol definition...", u"Enter a symbol name:", kNewSymbolHelp))
        return nullptr;
    while (FindSymbol(name))
        if (!ShowQ6InputDlg(&name, u"Symbol already exists!", u"Enter a new symbol name:", kNewSymbolHelp))
            return nullptr;
    // A refused name ends the command: the user is not asked again.
    if (!CheckSymbolName(name, TSymbolNameRules::Errors, 0))
        return nullptr;
    if (!AddSymbol(index, name))
        return nullptr;
    TQ5Symbol* symbol = FindSymbol(name);
    if (!symbol)
        return nullptr;
    symbol->Clear();
    symbol->UndoList.SetRecording(true);
    ShowStoreCause(symbol->UpdateSubsymbolList());
    // A new definition is a change that no undo list shows.
    Changed = true;
    if (SymbolTreeView && !TreeMode)
        FillTreeView(false, 0);
    return symbol;
}

TQ5Symbol* TQ5Layout::EmptySymbolDefinition()
{
    StopThreads();
    return CreateEmptySymbol();
}

void TQ5Layout::CloneSymbolDefinition()
{
    StopThreads();
    TQ5Symbol* active = GetActiveSymbol();
    TDpSymbol* instance = SingleInstance(active);
    if (!instance)
        return;
    TQ5Symbol* definition = FindSymbol(instance->GetIndex());
    if (!definition)
        return;
    TQ5Symbol* clone = definition->CloneDefinition();
    if (!clone)
        return;
    // The clone may have moved nothing of the active symbol, but the record
    // is found again through the selection summary to be safe.
    instance = SingleInstance(active);
    if (!instance)
        return;
    std::vector<uint64_t> copy(instance->Length() + 1, 0);
    const vorrec::TBuilt placement = vorrec::Build([&] {
        std::memcpy(copy.data(), instance, instance->Length() * sizeof(uint64_t));
        auto* r = reinterpret_cast<TDpSymbol*>(copy.data());
        r->SetIndex(clone->Index);
        return r;
    });

    active->UndoList->NewOperation();
    if (SymbolsViewer)
        SymbolsViewer->BeforeSubtreeChange(active);
    // Refused only by the gate: the clone stays unplaced.
    if (!ShowStoreCause(active->AssignObj(instance, placement)))
        active->UndoList->DropEmptyOperation();
    active->EmptyNodes();
    ShowStoreCause(active->UpdateSubsymbolList());
    if (SymbolsViewer)
        SymbolsViewer->AfterSubtreeChange(active, clone);
    if (StartsWithParameter(clone))
        clone->RefreshParameters();
    if (View)
        Viewer()->SetFullRepaint(true);
}

// ---------------------------------------------------------------- names

void TQ5Layout::RenameSymbol(TQ5Symbol* symbol, const std::string& name)
{
    if (symbol)
        symbol->SetName(name);
}

namespace {

// A name that the renaming of `symbol` and its subtree would give to two
// symbols; empty when there is none. Names that clash already are left
// to the user.
std::string RenameClash(const TQ5Layout* layout, TQ5Symbol* symbol, const std::string& text, bool suffix)
{
    std::unordered_map<const TQ5Symbol*, std::string> renamed;
    for (const TQ5Symbol* s : symbol->SubtreeSymbols())
        if (std::string name = TQ5Symbol::PrefixedSuffixedName(s->Name, text, suffix); name != s->Name)
            renamed.emplace(s, std::move(name));
    std::unordered_map<std::string, int> uses;
    for (const TQ5Symbol* s = layout->Symbols; s; s = s->Next) {
        const auto it = renamed.find(s);
        ++uses[it != renamed.end() ? it->second : s->Name];
    }
    for (const auto& entry : renamed)
        if (uses[entry.second] > 1)
            return entry.second;
    return {};
}

void AddPrefixOrSuffix(TQ5Layout* layout, TQ5Symbol* symbol, bool suffix)
{
    if (!symbol)
        return;
    std::string text;
    if (!ShowQ6InputDlg(&text, suffix ? u"Add suffix" : u"Add prefix", suffix ? u"Enter suffix:" : u"Enter prefix:",
                        0))
        return;
    // Names stay unique and free of the brackets that the CIF comments
    // close with: a text that breaks either renames nothing.
    if (text.find_first_of("()") != std::string::npos) {
        ShowQ6Error(u"A symbol name cannot contain the '(' or ')' characters!");
        return;
    }
    if (const std::string clash = RenameClash(layout, symbol, text, suffix); !clash.empty()) {
        ShowQ6Error("The name '" + clash + "' is taken by another symbol. No symbol was renamed.");
        return;
    }
    layout->StopThreads();
    symbol->AddPrefixSuffix(text, suffix);
    if (layout->SymbolTreeView)
        layout->FillTreeView(layout->TreeMode, 0);
    if (layout->View)
        layout->Viewer()->Invalidate();
}

} // namespace

void TQ5Layout::AddPrefix(TQ5Symbol* symbol)
{
    AddPrefixOrSuffix(this, symbol, false);
}

void TQ5Layout::AddSuffix(TQ5Symbol* symbol)
{
    AddPrefixOrSuffix(this, symbol, true);
}

// ---------------------------------------------------------------- definition dialog

void TQ5Layout::SymbolDefinitionProperties(TQ5Symbol* symbol)
{
    StopThreads();
    if (!symbol)
        return;
    symbol->Extra().NumInstancesUnder = 0;
    if (Symbols)
        Symbols->CountNumInstances(symbol, 1);
    symbol->SelectParameters(nullptr);

    std::vector<TParameterRow> rows;
    for (const TVorObject* r = symbol->GetObjectList(); r && r->Length() && r->Kind() == okParameter;
         r = r->NextObject()) {
        const auto* p = static_cast<const TDpParameter*>(r);
        rows.push_back({QString::fromStdU16String(p->Name()).toStdString(), p->Value(), p->Minimum(), p->Maximum()});
    }

    SymbolDefinitionSettings settings;
    settings.Name = symbol->Name;
    settings.Objects = static_cast<int64_t>(symbol->Records().Count());
    settings.Used = symbol->Records().Used();
    settings.Allocated = symbol->Records().Capacity();
    if (symbol->CExtra().NumAltData > 1) {
        for (uint32_t k = 0; k < symbol->CExtra().NumAltData; ++k) {
            settings.Used += symbol->CExtra().AltData[k].used;
            settings.Allocated += symbol->CExtra().AltData[k].capacity;
        }
    }
    settings.Instances = symbol->Extra().NumInstancesUnder;
    settings.Parameters = static_cast<int32_t>(rows.size());
    settings.UniqueInstances = static_cast<int32_t>(symbol->CExtra().NumAltData);
    settings.GridOffsetX = symbol->CExtra().GridOffsetX;
    settings.GridOffsetY = symbol->CExtra().GridOffsetY;

    TDlgSymbolDefinition dialog(KtMainForm());
    dialog.DlgInit(&settings);
    dialog.SetParameterRows(rows);
    std::string name;
    // Shown again with the user's input while the name is another symbol's.
    for (;;) {
        if (!ShowModalDialog("ShowSymbolDefinition", &dialog))
            return;
        name = dialog.EditName->text().trimmed().toStdString();
        const TQ5Symbol* other = FindSymbol(name);
        if (!other || other == symbol)
            break;
        ShowQ6Error(u"Symbol name already exists!", kDefinitionHelp);
    }

    StopThreads();
    if (name != symbol->Name)
        symbol->SetName(name);
    if (settings.GridOffsetX != symbol->CExtra().GridOffsetX || settings.GridOffsetY != symbol->CExtra().GridOffsetY) {
        symbol->OffsetGrid(settings.GridOffsetX, settings.GridOffsetY);
        if (View)
            Viewer()->Invalidate();
    }
    // Without parameters when the dialog opened there is no grid to take.
    if (rows.empty())
        return;

    WriteParameterRows(symbol, dialog.ParameterRows());

    if (symbol->CExtra().NumAltData > 0 && symbol->CExtra().AltData[0].data != symbol->Records().Data()) {
        ShowQ6Error(u"Unexpected error. Default parameter values were not selected!", kDefinitionHelp);
        symbol->SelectAltData(0);
    }
    symbol->RerunAllScripts();
    symbol->DefinitionChanged = 1;
    symbol->RefreshParameters();
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s != symbol && s->DefinitionChanged && StartsWithParameter(s))
            s->RefreshParameters();
    if (View)
        Viewer()->SetFullRepaint(true);
}

// ---------------------------------------------------------------- editing in place

void TQ5Layout::OpenSymbol()
{
    StopThreads();
    if (!View)
        return;
    TQ5Symbol* active = GetActiveSymbol();
    const TDpSymbol* instance = SingleInstance(active);
    if (!instance)
        return;
    TQ5Symbol* child = FindSymbol(instance->GetIndex());
    if (!child || child == active)
        return;
    child->Extra().OpenedFrom = active;
    child->Extra().OpenedThrough = active->CExtra().SingleSelected;

    // The window the view shows, in the child's own coordinates.
    TVorMatrix m = instance->GetMatrix();
    m.Invert();
    double xmin, ymin, xmax, ymax;
    Viewer()->GetWorldWindow(xmin, ymin, xmax, ymax);
    double xy[8] = {xmin, ymin, xmax, ymin, xmax, ymax, xmin, ymax};
    m.Transform(xy, 4);
    double x1, y1, x2, y2;
    CornerBounds(xy, x1, y1, x2, y2);
    child->Extra().ZoomHistory = new TVorZoomLevel(x1, y1, x2, y2, child->CExtra().ZoomHistory);

    // The panel finds the child's row below the parent's while the parent
    // is still active.
    if (SymbolsViewer)
        SymbolsViewer->OpenSymbol(child);
    SetActiveSymbol(child);
    Viewer()->SetActiveSymbol(child);
    Viewer()->SetFullRepaint(true);
}

void TQ5Layout::CloseSymbol()
{
    StopThreads();
    if (!View)
        return;
    TQ5Symbol* active = GetActiveSymbol();
    if (!active)
        return;
    TQ5Symbol* parent = active->CExtra().OpenedFrom;
    // The panel moves its selected row to the parent's; a symbol not opened
    // from an instance goes to the parent the panel finds in its tree.
    if (SymbolsViewer)
        SymbolsViewer->CloseSymbol();
    if (!parent) {
        if (GetActiveSymbol() != active)
            Viewer()->SetFullRepaint(true);
        return;
    }
    if (TQ5SymbolExtra* e = active->MadeExtra()) {
        e->OpenedFrom = nullptr;
        e->OpenedThrough = nullptr;
    }
    SetActiveSymbol(parent);
    Viewer()->SetActiveSymbol(parent);
    Viewer()->SetFullRepaint(true);
}

// ---------------------------------------------------------------- every use of one definition

void TQ5Layout::FlattenInstances(int index)
{
    StopThreads();
    if (!FlattenFits(InstanceFlattenNeed(this, index, FlattenRecordBound()), "symbol"))
        return;
    for (const TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s->Index != index && !s->UncombineInstancesInRange(index))
            return;
    // Whole or not at all: a symbol whose list finds no room is taken back
    // by its own walk, and the symbols done before it are taken back here.
    std::vector<std::pair<TQ5Symbol*, TQ5UndoList::TMark>> done;
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        if (s->Index == index || !PlacesDirectly(s, index))
            continue;
        s->UndoList->NewOperation();
        const TQ5UndoList::TMark mark = s->UndoList->Mark();
        if (!s->UncombineInstances(index)) {
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                it->first->UndoList->RollBack(it->second);
                it->first->EvaluateSelection();
                ShowStoreCause(it->first->UpdateSubsymbolList());
            }
            return;
        }
        done.emplace_back(s, mark);
    }
    if (SymbolTreeView && TreeMode) {
        const TQ5Symbol* active = GetActiveSymbol();
        if (active && active->Index == index) {
            TQ5Symbol* next = nullptr;
            const QTreeWidgetItem* item = SymbolTreeView->currentItem();
            if (item && item->parent())
                next = FindSymbol(item->parent()->text(0).trimmed().toStdString());
            SetActiveSymbol(next ? next : Symbols);
            if (View)
                Viewer()->SetActiveSymbol(GetActiveSymbol());
        }
        FillTreeView(true, 0);
    }
    if (View)
        Viewer()->SetFullRepaint(true);
}

void TQ5Layout::SelectInstances(int index)
{
    StopThreads();
    TQ5Symbol* active = GetActiveSymbol();
    if (!active)
        return;
    active->DeSelectAll();
    active->SelectInstances(index);
    active->EvaluateSelection();
    if (View) {
        Viewer()->Invalidate();
        active->PrintSelectionInfo();
    }
}
