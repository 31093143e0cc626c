// Symbol definitions as a whole: dropping a symbol of another layout in,
// taking over a layout's layers, deleting a definition and choosing one.

#include "core/document/Q5Layout.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/DlgSelectSymbol.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "foundation/KtLayer.h"
#include "foundation/KtMisc.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <vector>

// ---------------------------------------------------------------- dropped symbols

TQ5Symbol* TQ5Layout::InsertDroppedSymbol(TQ5Symbol* symbol)
{
    if (!symbol)
        return nullptr;
    // A symbol that already belongs to this layout is handed back as it is: nothing is copied and
    // Changed stays untouched.
    if (symbol->Layout == this)
        return symbol;
    const TQ5Layout* from = symbol->Layout;

    // Layers the dropped symbol itself draws on (not its children) that this
    // layout lacks. They are matched by number and datatype, as the copy
    // matches them.
    std::vector<const TQ5Layer*> missing;
    // A symbol with no layout gives a null start here, so the loop is skipped and no layer
    // question is asked.
    for (const TQ5Layer* l = from ? from->Layers : nullptr; l; l = l->Next)
        if (!LayerExists(l->LayerNumber, l->Datatype) && symbol->CountObjectsInLayer(l) > 0)
            missing.push_back(l);
    if (!missing.empty() &&
        ShowQ6Message(u"The dropped symbol uses layers that are not present in the layout.\n"
                      u"Do you want to proceed anyway?",
                      mtYesNo) != mrYes)
        return nullptr;

    // Only a symbol whose BuildingBlock is 0 goes through the overwrite check. CheckOverwrite can
    // end the drop outright by returning true; otherwise the names it collected need the user's
    // consent.
    if (symbol->Extra().BuildingBlock == 0) {
        std::vector<std::string> names;
        const TQ5Symbol* active = GetActiveSymbol();
        std::unordered_set<const TQ5Symbol*> checked;
        if (symbol->CheckOverwrite(&names, this, active ? active->Index : ActiveIndex, checked))
            return nullptr;
        if (!names.empty() && ShowOverwriteMessage(names, 0) != mrOk)
            return nullptr;
    }

    // Every question has been answered by now, so a cancelled drop returns before the threads are
    // stopped or the layout changes.
    StopThreads();
    // The layer pointers from before the copy; comparing against them later shows which layers the
    // copy added.
    std::vector<const TQ5Layer*> before;
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        before.push_back(l);

    // A definition of the same name becomes the target itself, so pointers to it from other
    // symbols stay valid while its contents are replaced.
    TQ5Symbol* target = FindSymbol(symbol->Name);
    if (!target)
        target = AddSymbol(GetFreeSymbolIndex(), symbol->Name);
    if (!target) {
        ShowQ6Error("Could not copy " + symbol->Name);
        return nullptr;
    }
    if (TStored copied = target->CopyFrom(symbol); !copied.Stored()) {
        ShowQ6Error("Could not copy " + symbol->Name + "\n" + StoreCauseWords(copied));
        return nullptr;
    }
    // A new or replaced definition is a change that no undo list shows.
    Changed = true;

    bool refreshed = false;
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        if (s->DefinitionChanged) {
            s->RefreshParameters();
            refreshed = true;
        }
    }

    // The copy made the missing layers with default names; the ones the user
    // agreed to are told apart by theirs.
    for (const TQ5Layer* l : missing) {
        TQ5Layer* made = LayerExists(l->LayerNumber, l->Datatype);
        // With layer number 7 missing, the layer the copy made gets a name starting with "Layer7";
        // a layer already in the snapshot keeps its own.
        if (made && std::find(before.begin(), before.end(), made) == before.end())
            made->SetLongName("Layer" + std::to_string(l->LayerNumber) + " - created by Vorant");
    }
    // A differing count means the copy added layers, for example 3 before and 5 now. Sorting can
    // change the list head, so the result is stored back in Layers.
    if (static_cast<size_t>(GetNumLayers()) != before.size()) {
        Layers = SortLayers(Layers);
        if (Engine)
            Engine->UpdateLayerPanel();
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            s->RecordsChanged();
    }

    if (refreshed) {
        StopThreads();
        // All bounds are marked invalid before the first is recomputed, so no update can meet
        // another symbol's old bounds still marked valid.
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            s->BoundsValid = 0;
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            s->UpdateSymbolBounds();
    }
    return target;
}

// ---------------------------------------------------------------- layers

void TQ5Layout::CopyLayers(TQ5Layout* source)
{
    StopThreads();
    // This must come before DeleteLayers, which would otherwise destroy the very list about to be
    // copied.
    if (source == this)
        return;
    DeleteLayers();
    // A null source, or one without layers, just leaves this layout with its old layers deleted.
    if (!source || !source->Layers)
        return;
    TQ5Layer* last = nullptr;
    for (const TQ5Layer* l = source->Layers; l; l = l->Next) {
        auto* copy = new TQ5Layer(l);
        if (last)
            last->Next = copy;
        else
            Layers = copy;
        last = copy;
        // CurrentLayer follows the selected copy. If several arrive selected, the last one wins:
        // with the second and fifth set, the second loses its flag when the fifth is reached.
        if (copy->Selected) {
            if (CurrentLayer)
                CurrentLayer->Selected = false;
            CurrentLayer = copy;
        }
    }
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->RecordsChanged();
}

// ---------------------------------------------------------------- definitions

bool TQ5Layout::CanDeleteDefinition(TQ5Symbol* symbol)
{
    // The first symbol in the list is never deletable. DeleteSymbolDefinition does not ask this
    // itself, so a caller has to.
    return symbol && symbol->Layout == this && symbol != Symbols && symbol->IsTopSymbol();
}

// Unlinks the definition first, then clears the references to it, and frees it last. An index that
// no symbol has returns false with the list unchanged.
bool TQ5Layout::DeleteSymbolDefinition(int index)
{
    StopThreads();
    TQ5Symbol* previous = nullptr;
    TQ5Symbol* s = Symbols;
    while (s && s->Index != index) {
        previous = s;
        s = s->Next;
    }
    if (!s)
        return false;
    if (previous)
        previous->Next = s->Next;
    else
        Symbols = s->Next;
    InvalidateSymbolIndex();
    // Nothing may keep pointing at the definition once it is gone.
    if (ActiveSymbol == s)
        ActiveSymbol = nullptr;
    for (TQ5Symbol* other = Symbols; other; other = other->Next) {
        // The subsymbol entries stay in place with a null child, so NumSubsymbols does not change
        // and readers must expect null.
        for (uint32_t i = 0; i < other->NumSubsymbols; ++i)
            if (other->Subsymbols[i].child == s)
                other->Subsymbols[i].child = nullptr;
        if (other->CExtra().OpenedFrom == s) {
            if (TQ5SymbolExtra* e = other->MadeExtra()) {
                e->OpenedFrom = nullptr;
                e->OpenedThrough = nullptr;
            }
        }
    }
    delete s;
    // No undo list holds the definition any more.
    Changed = true;
    return true;
}

// The position takes part only when both x and y are given. On cancel, symbol, x and y keep the
// caller's values.
bool TQ5Layout::DoSelectSymbolDlg(TQ5Symbol*& symbol, double* x, double* y)
{
    const bool position = x && y;
    TDlgSelectSymbol dialog(KtMainForm());
    if (!position) {
        dialog.HidePosition();
    } else {
        PrintMicrons(*x, dialog.EditXorg);
        PrintMicrons(*y, dialog.EditYorg);
    }
    FillComboBoxPossibleChilds(dialog.SymbolComboBox, symbol, nullptr);
    if (!ShowModalDialog("ShowSelectSymbol", &dialog))
        return false;
    // The name may match no symbol, so symbol can be null even though the function returns true.
    symbol = FindSymbol(dialog.SymbolComboBox->currentText().trimmed().toStdString());
    if (position) {
        *x = dialog.X;
        *y = dialog.Y;
    }
    return true;
}
