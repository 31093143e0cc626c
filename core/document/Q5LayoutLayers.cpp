// The layer list of a layout: a linked list of TQ5Layer records sorted by
// layer number, then datatype. Object records carry the layer id; files and
// layer maps use number and datatype.

#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/PassProgress.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/SymbolWalks.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

// Keeps the layers in a singly linked list that starts at Layers, and finds them by id, by number
// and datatype, or by position, walking from the head each time. AddLayer only appends; whoever
// adds layers must then store the result of SortLayers back into Layers. CheckMissingLayers works
// from the records to the list and creates a layer for ids that have none. CurrentLayer points
// into the list, and SetSelectedLayer keeps the Selected flag in step with it. The comparison here
// is strict, so layers equal in number and datatype are not less than each other.
bool LayerLess(const TQ5Layer* a, const TQ5Layer* b)
{
    return a->LayerNumber < b->LayerNumber || (a->LayerNumber == b->LayerNumber && a->Datatype < b->Datatype);
}

} // namespace

TQ5Layer* TQ5Layout::GetLayer(int32_t id) const
{
    for (TQ5Layer* l = Layers; l; l = l->Next)
        if (l->Id == id)
            return l;
    return nullptr;
}

// AddLayer does not refuse a pair that is already present; of several equal layers the first in
// the list is returned.
TQ5Layer* TQ5Layout::LayerExists(int32_t number, int32_t datatype) const
{
    for (TQ5Layer* l = Layers; l; l = l->Next)
        if (l->LayerNumber == number && l->Datatype == datatype)
            return l;
    return nullptr;
}

// An id without a layer counts as not valid, just like a hidden or locked layer.
bool TQ5Layout::IsValidLayer(int32_t id) const
{
    const TQ5Layer* l = GetLayer(id);
    return l && l->Visible && !l->Locked;
}

// Positions count from 0 in list order, so a sort can change which layer a position means.
// Negative positions and those past the end give null.
TQ5Layer* TQ5Layout::GetLayerFromButton(int n) const
{
    if (n < 0)
        return nullptr;
    TQ5Layer* l = Layers;
    for (int i = 0; l && i < n; ++i)
        l = l->Next;
    return l;
}

TQ5Layer* TQ5Layout::SelectLayer(int n)
{
    TQ5Layer* l = GetLayerFromButton(n);
    // A position outside the list leaves the present selection as it was.
    if (l)
        SetSelectedLayer(l);
    return l;
}

void TQ5Layout::SetSelectedLayer(TQ5Layer* layer)
{
    // The old current layer is written to, so it must still exist here. Passing null leaves no
    // layer selected.
    if (CurrentLayer)
        CurrentLayer->Selected = false;
    CurrentLayer = layer;
    if (layer)
        layer->Selected = true;
}

int TQ5Layout::GetNumLayers() const
{
    int n = 0;
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        ++n;
    return n;
}

int TQ5Layout::GetNumVisibleLayers() const
{
    int n = 0;
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        if (l->Visible)
            ++n;
    return n;
}

// The new id is one above the largest in use, so gaps left by removed layers are not filled.
TQ5Layer* TQ5Layout::AddLayer(int32_t number, int32_t datatype, const char16_t* name)
{
    StopThreads();
    int32_t largestNumber = -1;
    int32_t largestId = -1;
    TQ5Layer* last = nullptr;
    for (TQ5Layer* l = Layers; l; l = l->Next) {
        largestNumber = std::max(largestNumber, l->LayerNumber);
        largestId = std::max(largestId, l->Id);
        last = l;
    }
    // A negative number asks for the next free one: after layers 1 and 4 it becomes 5, and in an
    // empty list 0. The datatype passed in is then replaced by 0.
    if (number < 0) {
        number = largestNumber + 1;
        datatype = 0;
    }
    const std::string text = name ? QString::fromUtf16(name).toStdString() : std::string();
    auto* layer = new TQ5Layer(largestId + 1, number, datatype, text, -1, -1, -1, 255, true);
    if (last)
        last->Next = layer;
    else
        Layers = layer;
    return layer;
}

TQ5Layer* TQ5Layout::AddFirstLayer()
{
    if (!Layers) {
        StopThreads();
        Layers = new TQ5Layer(0, 1, 0, "Layer 1", -1, -1, -1, 255, true);
    }
    return Layers;
}

// Relinks the existing layers without allocating or copying, so pointers to them, CurrentLayer
// among them, stay valid. The head may change, so the caller must store the result. Layers 3, 1, 2
// become 1, 3, 2 after the pass with runs of 1, and 1, 2, 3 after the pass with runs of 2.
TQ5Layer* TQ5Layout::SortLayers(TQ5Layer* head)
{
    StopThreads();
    if (!head)
        return nullptr;
    // Bottom-up merge of runs of 1, 2, 4, ...; a tie takes the left run first.
    for (size_t run = 1;; run *= 2) {
        TQ5Layer* p = head;
        TQ5Layer* tail = nullptr;
        head = nullptr;
        size_t merges = 0;
        while (p) {
            ++merges;
            TQ5Layer* q = p;
            size_t pSize = 0;
            // Moves q to the start of the right run; pSize counts the layers really passed, which
            // are fewer near the end of the list.
            while (pSize < run && q) {
                ++pSize;
                q = q->Next;
            }
            size_t qSize = run;
            while (pSize > 0 || (qSize > 0 && q)) {
                TQ5Layer* e;
                if (pSize == 0) {
                    e = q;
                    q = q->Next;
                    --qSize;
                } else if (qSize == 0 || !q || !LayerLess(q, p)) {
                    e = p;
                    p = p->Next;
                    --pSize;
                } else {
                    e = q;
                    q = q->Next;
                    --qSize;
                }
                if (tail)
                    tail->Next = e;
                else
                    head = e;
                tail = e;
            }
            // After both runs are used up, q stands at the first layer of the next pair.
            p = q;
        }
        // The last layer may still point to its former successor, which would close the list into
        // a ring.
        tail->Next = nullptr;
        // A single merge covered the whole list, so it is in order.
        if (merges <= 1)
            return head;
    }
}

void TQ5Layout::CheckMissingLayers()
{
    std::vector<bool> present(0x10000, false);
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        if (l->Id >= 0 && l->Id < 0x10000)
            present[static_cast<size_t>(l->Id)] = true;
    // Most layouts miss none: the records are searched side by side, and
    // walked again in order only to add what is missing.
    std::atomic<bool> missing{false};
    ForEachSymbolInParallel(this, [&](TQ5Symbol* s) {
        // The flag only cuts the search short; a worker that sees it late merely reads a few more
        // records.
        for (const TVorObject* r = s->GetObjectList(); r && !missing.load(std::memory_order_relaxed);
             r = r->NextObject())
            if (r->NeedsLayer() && !present[static_cast<size_t>(r->GetLayer())])
                missing = true;
    });
    if (!missing)
        return;
    bool added = false;
    uint64_t total = 0, done = 0;
    for (const TQ5Symbol* s = Symbols; s; s = s->Next)
        total += s->Records().Count();
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        PassStep(done, total);
        done += s->Records().Count();
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
            if (!r->NeedsLayer())
                continue;
            const int id = r->GetLayer();
            if (present[static_cast<size_t>(id)])
                continue;
            TQ5Layer* layer = nullptr;
            try {
                // The id also serves as the layer number, with datatype 0.
                layer = AddLayer(id, 0, nullptr);
            } catch (const std::bad_alloc&) {
                ShowQ6Error("Error while inserting layer with index " + std::to_string(id) + ".", 2450);
                continue;
            }
            // The id AddLayer chose is replaced by the one the records carry: with ids 0 and 1
            // present and a record on 7, the layer comes back with id 2 and gets 7. Marking it
            // present keeps further records on 7 from adding it again.
            layer->Id = id;
            present[static_cast<size_t>(id)] = true;
            added = true;
        }
    }
    if (!added)
        return;
    Layers = SortLayers(Layers);
    if (Engine)
        Engine->UpdateLayerPanel();
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->RecordsChanged();
}

bool TQ5Layout::LayerContainsObjects(int32_t id) const
{
    for (const TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s->UsesLayer(id))
            return true;
    return false;
}

int TQ5Layout::SelectLayerDialog(const char16_t* caption)
{
    int selected = CurrentLayer ? CurrentLayer->Id : -1;
    // The layer of the selection takes precedence over the current layer when it has a single one,
    // that is, when SingleLayer is not negative.
    if (TQ5Symbol* s = GetActiveSymbol(); s && s->HasSelection() && s->CExtra().SingleLayer >= 0)
        selected = s->CExtra().SingleLayer;
    return DoSelectLayerDlg(Layers, selected, caption);
}

void TQ5Layout::ShowHideLayer(int n)
{
    TQ5Layer* l = GetLayerFromButton(n);
    if (!l)
        return;
    // The threads must stand still before the flag changes.
    StopThreads();
    l->Visible = !l->Visible;
    if (View)
        Viewer()->SetFullRepaint(true);
}

TQ5Layer* TQ5Layout::LockUnlockLayer(int n)
{
    TQ5Layer* l = GetLayerFromButton(n);
    // Locking makes IsValidLayer refuse the layer; its visibility stays, so nothing is repainted.
    if (l)
        l->Locked = !l->Locked;
    return l;
}
