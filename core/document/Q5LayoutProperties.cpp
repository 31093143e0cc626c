// The layout's properties command and the symbol instance's properties
// dialog, which replaces the instance together with its parameter records.

#include "core/document/Q5Layout.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/DlgSymbolInstance.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/document/VorProperties.h"
#include "foundation/KtMisc.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// A cell that was never filled has no item at all in a QTableWidget, so it reads as empty text
// here instead of being dereferenced.
std::u16string CellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text().toStdU16String() : std::u16string();
}

// GetDoubleNoMessage answers true when the text is no number. The value is then set back to 0, so
// an empty or mistyped cell counts as 0 without a message.
double CellValue(const QTableWidget* grid, int row, int column)
{
    double v = 0;
    if (GetDoubleNoMessage(CellText(grid, row, column).c_str(), &v))
        v = 0;
    return v;
}

// Counts the parameter records at the head of a list and stops at the first record of another
// kind. Parameter, parameter, polygon, parameter gives 2; a null start gives 0.
int ParameterRun(const TVorObject* first)
{
    int n = 0;
    for (const TVorObject* p = first; p && p->Kind() == okParameter; p = p->NextObject())
        ++n;
    return n;
}

} // namespace

void TQ5Layout::FillComboBoxPossibleChilds(QComboBox* box, const TQ5Symbol* preselect, TQ5Symbol* parent)
{
    if (!box)
        return;
    QStringList names;
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        // With a parent given, the parent itself and each symbol that contains it are left out,
        // since placing one of them in the parent would close a cycle. If A contains B and B is
        // the parent, neither A nor B is offered.
        if (parent && (s == parent || s->ContainsSubsymbol(parent->Index)))
            continue;
        names << QString::fromStdString(s->Name);
    }
    names.sort();
    // Clearing and refilling would otherwise fire the box's change handlers. The former state is
    // put back at the end, so a box the caller had already blocked stays blocked.
    const bool blocked = box->blockSignals(true);
    box->clear();
    box->addItems(names);
    // The sort has changed the order, so the entry is looked up by its text. A preselected symbol
    // that was filtered out is not found, which gives -1 and leaves the box without a choice.
    box->setCurrentIndex(preselect ? box->findText(QString::fromStdString(preselect->Name)) : -1);
    box->blockSignals(blocked);
}

// Offers only the symbols in the parent's own child list, where the function above offers all that
// could become children. Without a parent the box keeps its old entries.
void TQ5Layout::FillComboBoxWithChilds(QComboBox* box, const TQ5Symbol* preselect, TQ5Symbol* parent,
                                       bool selectedOnly)
{
    if (!box || !parent)
        return;
    QStringList names;
    for (uint32_t i = 0; i < parent->NumSubsymbols; ++i) {
        const TQ5Symbol* child = parent->ResolveChild(parent->Subsymbols[i]);
        // Child entries that resolve to no symbol are skipped. With selectedOnly, a child must
        // also occur in the parent's selection.
        if (!child || (selectedOnly && !parent->SelectionContainsSymbolWithId(child->Index, false)))
            continue;
        names << QString::fromStdString(child->Name);
    }
    names.sort();
    const bool blocked = box->blockSignals(true);
    box->clear();
    box->addItems(names);
    box->setCurrentIndex(preselect ? box->findText(QString::fromStdString(preselect->Name)) : -1);
    box->blockSignals(blocked);
}

// Several selected records, or a lone group, qualify because they can at least be given a layer.
// The selection summary is read as it stands and not evaluated again here.
bool TQ5Layout::PropertiesAvailable()
{
    const TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || !symbol->HasSelection())
        return false;
    // A lone record without a dialog of its own (a label, a snap node, a
    // measurement) has nothing to show.
    if (symbol->NumSelected == 1 && symbol->CExtra().SingleSelected && symbol->CExtra().SingleKind != okGroup)
        return HasPropertiesDialog(symbol->CExtra().SingleKind);
    return true;
}

void TQ5Layout::Properties()
{
    // The pointer is used without a test of its own: PropertiesAvailable looks up the same active
    // symbol and answers false when there is none.
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!PropertiesAvailable())
        return;
    // Each dialog stops the drawing threads once its answer is in: the view
    // goes on drawing while the user looks at it.
    if (symbol->NumSelected == 1 && symbol->CExtra().SingleSelected && symbol->CExtra().SingleKind != okGroup) {
        symbol->CExtra().SingleSelected->PropertiesDialog(this);
        // A text or script made again changes what the variants must show.
        if (symbol->CExtra().SingleKind == okScript)
            symbol->DefinitionChanged = 1;
        return;
    }
    // Reached for several records or a lone group, which share only the layer question. A negative
    // answer ends the command before an undo step is opened.
    const int layer = DoSelectLayerDlg(Layers, symbol->CExtra().SingleLayer, nullptr);
    if (layer < 0)
        return;
    StopThreads();
    symbol->UndoList->NewOperation();
    symbol->AssignLayer(layer, false);
    if (View)
        Viewer()->SetFullRepaint(true);
}

// Edits an instance by replacement: the dialog works on a settings copy, then this record is
// deleted and a new one is added with its parameters in the same undo step. Until the dialog loop
// is left, no record changes, so cancelling needs no undo.
void TDpSymbol::PropertiesDialog(TQ5Layout* layout)
{
    TQ5Symbol* active = PropertiesSymbol(layout, this, okSymbol);
    if (!active)
        return;
    // Null when the instance's index finds no symbol. The dialog then opens without default
    // parameters and without a preselected name.
    const TQ5Symbol* placed = Symbol(layout);

    SymbolInstanceSettings settings;
    SettingsFromPlacement(GetMatrix(), &settings);
    if (placed) {
        const TVorObject* first = placed->GetObjectList();
        // Defaults points into the placed symbol's own records, not at a copy. The cast holds
        // because a count above 0 means that the first record is a parameter.
        settings.DefaultCount = ParameterRun(first);
        if (settings.DefaultCount)
            settings.Defaults = static_cast<const TDpParameter*>(first);
        settings.DataSetCount = static_cast<int32_t>(placed->CExtra().NumAltData);
    }
    settings.InstanceParams = GetParameters();
    settings.InstanceParamCount = settings.InstanceParams ? static_cast<int32_t>(NumParams()) : 0;
    if (placed && settings.InstanceParams)
        settings.DataSetIndex = placed->GetAltDataIndex(settings.InstanceParams);

    TDlgSymbolInstance dialog(KtMainForm());
    layout->FillComboBoxPossibleChilds(dialog.SymbolComboBox, placed, active);
    const std::u16string name = Name();
    if (!name.empty())
        dialog.EditInstanceName->setText(QString::fromStdU16String(name));
    dialog.OnSymbolParams = [layout](TDlgSymbolInstance* sender, const std::u16string& symbolName, int set) {
        layout->GetSymbolParams(sender, symbolName, set);
    };
    dialog.DlgInit(&settings);
    // A refused value, or a placement whose box would pass the range,
    // shows the dialog again with what was typed.
    TVorMatrix matrix;
    TQ5Symbol* chosen = nullptr;
    // Cancelling returns from here. A name that finds no symbol leaves the loop with chosen null,
    // which skips the replacement below. Otherwise the loop ends only with a placement that stays
    // in range.
    for (;;) {
        if (!ShowModalDialog("ShowSymbolProperties", &dialog))
            return;
        if (!TypedStaysInRange({settings.X, settings.Y, settings.ScaleX, settings.ScaleY, settings.Angle}))
            continue;
        matrix = InstancePlacement(settings.ScaleX, settings.ScaleY, settings.Angle, settings.X, settings.Y);
        chosen = layout->FindSymbol(dialog.SymbolComboBox->currentText().toStdU16String().c_str());
        if (!chosen)
            break;
        // A trial record in a local buffer: the range test needs a placed instance, and this one
        // never enters the symbol's list.
        uint64_t words[kLength + 1] = {};
        auto* placement = reinterpret_cast<TDpSymbol*>(words);
        const vorrec::TBuilt built = vorrec::Build([&] {
            placement->Assign(chosen->Index, &matrix);
            return placement;
        });
        if (PlacementStaysInRange(placement, chosen, built.Fit()))
            break;
    }

    layout->StopThreads();
    // Checked before this record goes: AddSymbolRef would refuse after it.
    if (chosen && chosen != placed && !ShowStoreCause(layout->AdmitPlacements(active, {chosen})))
        return;
    if (chosen) {
        active->UndoList->NewOperation();
        // Taken after the step is opened and before the deletion, so that rolling back to it
        // restores the deleted record and leaves the step empty enough to be dropped.
        const TQ5UndoList::TMark mark = active->UndoList->Mark();
        // This record and its parameters go here: nothing below reads them.
        active->DeleteSelection(false);
        // From here on only DefaultCount is read from the settings, because InstanceParams still
        // points at the record just deleted.
        const TStored instance = active->AddSymbolRef(chosen->Index, &matrix);
        if (TVorObject* added = instance.Record()) {
            // The offset is kept instead of the pointer, since the parameters appended below can
            // make the list move. The name is set at once, while the pointer still holds.
            const uint64_t at = active->Records().Offset(added);
            const std::u16string typed = dialog.EditInstanceName->text().toStdU16String();
            static_cast<TDpSymbol*>(added)->SetName(typed.c_str());
            // Row 0 is the heading, so the values start at row 1. With 3 parameters and a grid of
            // 3 rows, only rows 1 and 2 are read; an empty grid gives -1 and no pass.
            const int rows = std::min(settings.DefaultCount, dialog.AdvGrid->rowCount() - 1);
            for (int row = 1; row <= rows; ++row) {
                // Parameters belong to the instance they follow, so they are appended directly
                // after it, in grid order. Each is built in a fresh zeroed buffer.
                uint64_t words[13] = {};
                auto* p = reinterpret_cast<TDpParameter*>(words);
                const std::u16string parameter = CellText(dialog.AdvGrid, row, 0);
                const vorrec::TBuilt built = vorrec::Build([&] {
                    p->Assign(parameter.c_str(), CellValue(dialog.AdvGrid, row, 1),
                              CellValue(dialog.AdvGrid, row, 2), CellValue(dialog.AdvGrid, row, 3));
                    return p;
                });
                // A refused parameter ends the loop; the instance and the parameters stored before
                // it remain in the step.
                if (!ShowStoreCause(active->AddObject(built)))
                    break;
            }
            active->SelectAndDrawNewObject(active->Records().Object(at), layout->View);
        } else {
            // The record taken out comes back, and the step goes.
            active->UndoList->RollBack(mark);
            // The rollback must come first, since only an empty step is dropped. The selection
            // summary and the child list are then rebuilt with the record back in place, and the
            // cause of the refusal is shown last.
            active->UndoList->DropEmptyOperation();
            active->EvaluateSelection();
            ShowStoreCause(active->UpdateSubsymbolList());
            ShowStoreCause(instance);
        }
        // The new instance may carry values the chosen symbol has not yet been evaluated for, so
        // its parameters are refreshed once the records are in place.
        if (settings.DefaultCount != 0)
            chosen->RefreshParameters();
    }
    active->EvaluateSelection();
    if (layout->View)
        layout->Viewer()->SetFullRepaint(true);
}
