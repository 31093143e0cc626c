// Walks over the graph that instance and array records span between the
// symbols of a layout: containment, loop repair, bounds of ancestors,
// placement and object counts.

#include "core/document/Q5Symbol.h"

#include "core/document/Q5Layout.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <unordered_set>
#include <vector>

namespace {

bool IsReference(const TVorObject* r)
{
    return r->Kind() == okSymbol || r->Kind() == okArray;
}

template <class F> void ForEachRecord(const TVorObjectList& list, F f)
{
    if (!list.data || list.count == 0)
        return;
    for (auto* r = reinterpret_cast<TVorObject*>(list.data); r; r = r->NextObject())
        f(r);
}

void RenumberReferences(const TVorObjectList& list, int32_t oldIndex, int32_t newIndex)
{
    ForEachRecord(list, [=](TVorObject* r) {
        if (IsReference(r) && r->SymbolIndex() == oldIndex)
            r->SetSymbolIndex(newIndex);
    });
}

bool HasEntry(const TQ5Symbol* s, int32_t index)
{
    for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
        if (s->Subsymbols[i].index == index)
            return true;
    return false;
}

} // namespace

bool TQ5Symbol::ContainsSubsymbol(int32_t index)
{
    // Each symbol is searched once, so a loop left in a file that was just
    // read cannot make the search run forever.
    std::vector<TQ5Symbol*> pending{this};
    std::unordered_set<const TQ5Symbol*> seen{this};
    while (!pending.empty()) {
        TQ5Symbol* s = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i) {
            if (s->Subsymbols[i].index == index)
                return true;
            TQ5Symbol* child = s->ResolveChild(s->Subsymbols[i]);
            if (child && seen.insert(child).second)
                pending.push_back(child);
        }
    }
    return false;
}

bool TQ5Symbol::CheckHierarchy(std::set<int32_t> path)
{
    path.insert(Index);
    bool broken = false;
    for (uint32_t i = 0; i < NumSubsymbols; ++i) {
        const int32_t childIndex = Subsymbols[i].index;
        if (!path.contains(childIndex)) {
            if (TQ5Symbol* child = ResolveChild(Subsymbols[i]))
                if (child->CheckHierarchy(path))
                    broken = true;
            continue;
        }
        const int32_t fresh = Layout ? Layout->GetFreeSymbolIndex() : childIndex;
        RenumberReferences(Objects, childIndex, fresh);
        if (AltBounds)
            for (uint32_t k = 1; k < NumAltData; ++k)
                if (AltBounds[k] && AltData[k].data != Objects.data)
                    RenumberReferences(AltData[k], childIndex, fresh);
        Subsymbols[i].index = fresh;
        broken = true;
    }
    return broken;
}

bool TQ5Symbol::IsTopSymbol()
{
    if (!Layout)
        return true;
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        if (s != this && s->ContainsSubsymbol(Index))
            return false;
    return true;
}

void TQ5Symbol::UpdateParentCalls()
{
    if (!Layout)
        return;
    TInstanceLayoutScope scope(Layout);
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next) {
        if (!HasEntry(s, Index))
            continue;
        s->BoundsValid = 0;
        s->UpdateSymbolBounds();
        s->UpdateParentCalls();
    }
}

void TQ5Symbol::MainHierarchy()
{
    InMainHierarchy = 1;
    if (!Layout)
        return;
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        if (!s->InMainHierarchy && HasEntry(this, s->Index))
            s->MainHierarchy();
}

void TQ5Symbol::AddSubSymbolCalls(QTreeWidget* tree, QTreeWidgetItem* node, uint32_t& counter)
{
    for (uint32_t i = 0; i < NumSubsymbols; ++i) {
        TQ5Symbol* child = ResolveChild(Subsymbols[i]);
        if (!child)
            continue;
        ++counter;
        const QStringList text{QString::fromStdString(child->Name)};
        auto* item = node ? new QTreeWidgetItem(node, text) : new QTreeWidgetItem(tree, text);
        child->Listed = 1;
        child->AddSubSymbolCalls(tree, item, counter);
    }
}

void TQ5Symbol::IterateSymbolCalls(uint32_t& counter)
{
    for (uint32_t i = 0; i < NumSubsymbols; ++i) {
        TQ5Symbol* child = ResolveChild(Subsymbols[i]);
        if (!child)
            continue;
        ++counter;
        child->Listed = 1;
        child->IterateSymbolCalls(counter);
    }
}

void TQ5Symbol::CountNumInstances(int32_t multiplier)
{
    for (uint32_t i = 0; i < NumSubsymbols; ++i) {
        TQ5Symbol* child = ResolveChild(Subsymbols[i]);
        if (!child)
            continue;
        const int32_t c = multiplier * Subsymbols[i].refCount;
        child->NumInstances += c;
        child->CountNumInstances(c);
    }
}

void TQ5Symbol::CountNumInstances(TQ5Symbol* target, int32_t multiplier)
{
    for (uint32_t i = 0; i < NumSubsymbols; ++i) {
        const int32_t c = multiplier * Subsymbols[i].refCount;
        if (Subsymbols[i].index == target->Index) {
            target->NumInstancesUnder += c;
            continue;
        }
        if (TQ5Symbol* child = ResolveChild(Subsymbols[i]))
            child->CountNumInstances(target, c);
    }
}

uint64_t TQ5Symbol::CountObjectsInHierarchy() const
{
    uint64_t total = Objects.count;
    for (uint32_t i = 0; i < NumSubsymbols; ++i) {
        const SubsymbolEntry& e = Subsymbols[i];
        if (e.child && e.child->Index == e.index)
            total += static_cast<uint64_t>(e.refCount) * (e.child->CountObjectsInHierarchy() - 1);
    }
    return total;
}

void TQ5Symbol::ObjectsPerLayer()
{
    if (!LayerLists || NumLayerLists < 2)
        return;
    for (uint32_t i = 0; i + 1 < NumLayerLists; ++i)
        if (TQ5Layer* layer = LayerLists[i]->layer)
            layer->PaintedObjectCount += static_cast<int64_t>(NumInstances) * static_cast<int64_t>(LayerLists[i]->count);
}

bool TQ5Symbol::HasLayer(int32_t layer)
{
    for (const TVorObject* r = GetObjectList(); r; r = r->NextObject()) {
        if (r->GetLayer() == layer)
            return true;
        if (IsReference(r) && Layout)
            if (TQ5Symbol* child = Layout->FindSymbol(r->SymbolIndex()); child && child->HasLayer(layer))
                return true;
    }
    return false;
}

void TQ5Symbol::UpdateSymbolInstanceIndices(int32_t oldIndex, int32_t newIndex)
{
    if (NumSubsymbols == 0 || oldIndex == Index || newIndex == Index)
        return;
    RenumberReferences(Objects, oldIndex, newIndex);
    for (uint32_t k = 1; k < NumAltData; ++k)
        if (AltData[k].data != Objects.data)
            RenumberReferences(AltData[k], oldIndex, newIndex);
    UpdateSubsymbolList();
}
