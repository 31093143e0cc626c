// The layer commands of the layer menu and panel: adding and removing typed
// lists of layers, removing unused layers, the layer dialog, showing or
// hiding every layer, and clearing or renumbering a layer in every symbol.

#include "core/document/Q5Layout.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/LayerListText.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Edits the layout's linked list of layers and the object records of its symbols. The commands
// that take a typed list ask until the text passes its check, and only then stop the threads and
// make the first change. A change of the list is followed by the Changed mark, a rebuild of the
// layer panel and a RecordsChanged call on the symbols. Objects refer to a layer by its id, so
// typed numbers and datatypes are first resolved to layers. ClearLayer and ChangeLayerIndex touch
// records alone and neither refresh the panel nor repaint.
constexpr int kAddLayersHelp = 2450;
constexpr int kRemoveLayersHelp = 2460;
// Records hold a layer id in 16 bits.
constexpr int32_t kLargestLayerId = 0xFFFF;

std::u16string InUseQuestion(const TQ5Layer* layer)
{
    std::string name = "Layer " + std::to_string(layer->LayerNumber);
    if (layer->Datatype != 0)
        name += "/" + std::to_string(layer->Datatype);
    // Copying char by char into UTF-16 is correct because the name is plain ASCII, such as "Layer
    // 5/2".
    const std::u16string start(name.begin(), name.end());
    return start + u" still contains objects. Do you want to remove all these objects?\n"
                   u"This action cannot be undone and may give unexpected results when using scripts and "
                   u"parameterized symbols!";
}

// A layout is never left without layers, nor without a current one.
void LayersRemoved(TQ5Layout& layout)
{
    // Must come before the test of CurrentLayer: on an emptied list it creates the layer that is
    // then selected.
    layout.AddFirstLayer();
    if (!layout.CurrentLayer)
        layout.SetSelectedLayer(layout.Layers);
}

void SetAllLayersVisible(TQ5Layout& layout, bool visible)
{
    layout.StopThreads();
    bool changed = false;
    for (TQ5Layer* l = layout.Layers; l; l = l->Next) {
        // Compared before the assignment below; afterwards every layer would look unchanged and
        // the repaint would be skipped.
        changed = changed || l->Visible != visible;
        l->Visible = visible;
    }
    if (changed && layout.View)
        layout.Viewer()->SetFullRepaint(true);
}

} // namespace

void TQ5Layout::AddLayers()
{
    std::string text;
    std::vector<TLayerListEntry> entries;
    // The text lives outside the loop, so a refused answer is handed to the next dialog.
    while (true) {
        if (!ShowQ6InputDlg(&text, u"Add layers...", u"Enter layer indices:", kAddLayersHelp, kLayerListCharacters))
            return;
        std::u16string error = AddLayersListError(text, Layers);
        if (error.empty()) {
            entries = ParseLayerList(text);
            int32_t largestId = -1;
            for (const TQ5Layer* l = Layers; l; l = l->Next)
                largestId = std::max(largestId, l->Id);
            // AddLayer gives each entry the id after the largest, so the last one gets largestId
            // plus the number of entries. With 65533 as the largest, two entries end at 65535 and
            // fit, while three are refused. The sum is made in 64 bits so that it cannot overflow.
            if (static_cast<int64_t>(largestId) + static_cast<int64_t>(entries.size()) <= kLargestLayerId)
                break;
            error = u"No further layer can be added.";
        }
        ShowQ6Error(error.c_str(), kAddLayersHelp);
    }
    StopThreads();
    for (const TLayerListEntry& e : entries)
        AddLayer(e.Number, e.Datatype, u"");
    Changed = true;
    // AddLayer appends at the end; the list must be in order before the panel is rebuilt, as
    // buttons address layers by position.
    Layers = SortLayers(Layers);
    if (Engine)
        Engine->UpdateLayerPanel();
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->RecordsChanged();
}

// The argument is ignored. The command first resolves the text to layers, then asks about those in
// use, and deletes only when no question is left open.
void TQ5Layout::RemoveLayers(int)
{
    std::string text;
    // The layer each entry removes: the first of that number and datatype
    // that an earlier entry did not take already.
    std::vector<TQ5Layer*> doomed;
    std::vector<int32_t> toClear;
    while (true) {
        if (!ShowQ6InputDlg(&text, u"Remove layers...", u"Enter layer indices:", kRemoveLayersHelp,
                            kLayerListCharacters))
            return;
        const std::u16string error = RemoveLayersListError(text, Layers);
        if (!error.empty()) {
            ShowQ6Error(error.c_str(), kRemoveLayersHelp);
            continue;
        }
        // Both lists are rebuilt in each round, because a No leads back to the input with possibly
        // different text.
        doomed.clear();
        for (const TLayerListEntry& e : ParseLayerList(text))
            for (TQ5Layer* l = Layers; l; l = l->Next)
                if (l->LayerNumber == e.Number && l->Datatype == e.Datatype &&
                    std::find(doomed.begin(), doomed.end(), l) == doomed.end()) {
                    doomed.push_back(l);
                    break;
                }
        // Every question comes before anything is deleted, so that No or
        // Cancel leaves the layout as it was.
        toClear.clear();
        // Stays Yes when none of the layers holds objects, so the removal goes ahead without a
        // question.
        int answer = mrYes;
        for (const TQ5Layer* l : doomed) {
            if (!LayerContainsObjects(l->Id))
                continue;
            answer = ShowQ6Message(InUseQuestion(l).c_str(), mtYesNoCancel, kRemoveLayersHelp);
            if (answer != mrYes)
                break;
            toClear.push_back(l->Id);
        }
        if (answer == mrYes)
            break;
        // No returns to the input dialog; any other refusal ends the command.
        if (answer != mrNo)
            return;
    }

    StopThreads();
    // Objects go before their layers, otherwise records would be left with an id that no layer
    // has.
    for (int32_t id : toClear)
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            if (s->UsesLayer(id))
                s->ClearLayer(id);
    for (TQ5Layer* l : doomed) {
        // SetSelectedLayer writes to the old current layer, so the pointer must be cleared before
        // the layer is deleted.
        if (l == CurrentLayer)
            CurrentLayer = nullptr;
        // Walking the links instead of the layers lets the head be unhooked like any other. The
        // walk has no test for the end: it relies on each doomed layer being in the list and named
        // only once.
        TQ5Layer** link = &Layers;
        while (*link != l)
            link = &(*link)->Next;
        *link = l->Next;
        delete l;
    }
    LayersRemoved(*this);
    Changed = true;
    if (Engine)
        Engine->UpdateLayerPanel();
    if (!toClear.empty() && View)
        Viewer()->SetFullRepaint(true);
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->RecordsChanged();
}

void TQ5Layout::RemoveEmptyLayers()
{
    StopThreads();
    for (TQ5Layer** link = &Layers; *link;) {
        TQ5Layer* l = *link;
        if (LayerContainsObjects(l->Id)) {
            // The link advances only past a layer that is kept; after a removal it already leads
            // to the next one.
            link = &l->Next;
            continue;
        }
        if (l == CurrentLayer)
            CurrentLayer = nullptr;
        *link = l->Next;
        delete l;
    }
    LayersRemoved(*this);
    Changed = true;
    if (Engine)
        Engine->UpdateLayerPanel();
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->RecordsChanged();
}

void TQ5Layout::LayerProperties(int n)
{
    // A position outside the list, such as -1, falls back to the current layer.
    TQ5Layer* layer = GetLayerFromButton(n);
    if (!layer)
        layer = CurrentLayer;
    if (!layer)
        return;
    LayerSettings settings;
    // The view's background wins; without a view the engine's is used, and without either it
    // counts as not black.
    settings.BlackBackground = View ? Viewer()->BlackBackground() : (Engine && Engine->Black);
    settings.Layer = layer;
    settings.Layers = Layers;
    // The frame goes on while the dialog is open; it stops once the answer
    // is in, before the layers change.
    settings.Applying = [this] { StopThreads(); };
    if (!DoLayerSettingsDlg(&settings))
        return;
    StopThreads();
    Changed = true;
    // Number and datatype are the sort keys, so a layer whose keys changed moves to its new place
    // before the panel is rebuilt.
    Layers = SortLayers(Layers);
    if (Engine)
        Engine->UpdateLayerPanel();
    if (View)
        Viewer()->SetFullRepaint(true);
}

void TQ5Layout::ShowAllLayers() { SetAllLayersVisible(*this, true); }

void TQ5Layout::HideAllLayers() { SetAllLayersVisible(*this, false); }

// The layer itself stays in the list, now without objects.
void TQ5Layout::ClearLayer(int32_t id)
{
    StopThreads();
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s->UsesLayer(id))
            s->ClearLayer(id);
    Changed = true;
}

// Only the symbols' records change: no layer is added for `to` and none is removed for `from`.
void TQ5Layout::ChangeLayerIndex(int32_t from, int32_t to)
{
    StopThreads();
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        s->ChangeLayerIndex(from, to);
        s->RecordsChanged();
    }
    Changed = true;
}

// Looks for an id, unlike the overload with two arguments, which takes number and datatype and
// returns the layer.
bool TQ5Layout::LayerExists(int32_t id) const
{
    return GetLayer(id) != nullptr;
}
