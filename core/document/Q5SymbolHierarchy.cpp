// Walks over the graph that instance and array records span between the
// symbols of a layout: containment, loop repair, bounds of ancestors,
// placement and object counts.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "components/KtDialogs.h"
#include "core/document/NestingDepths.h"
#include "core/document/Q5Layout.h"
#include "core/document/SymbolWalks.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
    return s->FindSubsymbol(index) != nullptr;
}

// Points every placement of `from` in the symbol (its current contents and
// its variants) and the entry at `from` to `to`.
void Redirect(TQ5Symbol* s, SubsymbolEntry& entry, int32_t to)
{
    const int32_t from = entry.index;
    s->RecordsChanged();
    RenumberReferences(OwnList(*s), from, to);
    if (s->CExtra().AltBounds)
        for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k)
            if (s->CExtra().AltBounds[k] && s->CExtra().AltData[k].data != OwnList(*s).data)
                RenumberReferences(s->CExtra().AltData[k], from, to);
    entry.index = to;
    entry.child = nullptr;
    s->SubsymbolsRewritten();
}

// One symbol on the stack of a depth-first walk and its next entry.
struct TWalkFrame {
    TQ5Symbol* symbol;
    uint32_t next;
};

// Walks below `start` and redirects every entry that leads back onto the
// walk's path (indices in `onPath`) to `fresh` (computed on the first loop;
// without a layout the entry keeps its index). Symbols in `done` were
// walked before and are not entered again, so the walks of one repair are
// linear in symbols plus entries.
bool BreakLoopsBelow(TQ5Symbol* start, std::unordered_set<int32_t>& onPath,
                     std::unordered_set<const TQ5Symbol*>& done, std::optional<int32_t>& fresh)
{
    bool broken = false;
    std::vector<TWalkFrame> stack{{start, 0}};
    onPath.insert(start->Index);
    while (!stack.empty()) {
        TQ5Symbol* s = stack.back().symbol;
        if (stack.back().next >= s->NumSubsymbols) {
            onPath.erase(s->Index);
            done.insert(s);
            stack.pop_back();
            continue;
        }
        SubsymbolEntry& entry = s->Subsymbols[stack.back().next++];
        if (onPath.contains(entry.index)) {
            if (!fresh && s->Layout)
                fresh = s->Layout->GetFreeSymbolIndex();
            if (fresh)
                Redirect(s, entry, *fresh);
            broken = true;
            continue;
        }
        TQ5Symbol* child = s->ResolveChild(entry);
        if (!child || done.contains(child))
            continue;
        onPath.insert(child->Index);
        stack.push_back({child, 0});
    }
    return broken;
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
        if (Layout)
            ++Layout->LoopSearchVisits;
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
    std::unordered_set<int32_t> onPath(path.begin(), path.end());
    std::unordered_set<const TQ5Symbol*> done;
    std::optional<int32_t> fresh;
    return BreakLoopsBelow(this, onPath, done, fresh);
}

bool TQ5Symbol::IsTopSymbol()
{
    if (!Layout)
        return true;
    // Whatever contains this symbol places it directly somewhere below, so
    // the direct placements decide.
    for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        if (s != this && HasEntry(s, Index))
            return false;
    return true;
}

void TQ5Symbol::UpdateParentCalls()
{
    if (!Layout)
        return;
    TInstanceLayoutScope scope(Layout);
    std::unordered_map<int32_t, std::vector<TQ5Symbol*>> parents;
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            parents[s->Subsymbols[i].index].push_back(s);
    // Every ancestor is marked first; the bounds walk then computes each
    // one after everything below it, once.
    std::vector<TQ5Symbol*> ancestors;
    std::unordered_set<const TQ5Symbol*> seen{this};
    std::vector<int32_t> pending{Index};
    while (!pending.empty()) {
        const auto it = parents.find(pending.back());
        pending.pop_back();
        if (it == parents.end())
            continue;
        for (TQ5Symbol* p : it->second)
            if (seen.insert(p).second) {
                p->BoundsValid = 0;
                ancestors.push_back(p);
                pending.push_back(p->Index);
            }
    }
    for (TQ5Symbol* p : ancestors)
        p->UpdateSymbolBounds();
}

void TQ5Symbol::MainHierarchy()
{
    InMainHierarchy = 1;
    if (!Layout)
        return;
    std::vector<const TQ5Symbol*> pending{this};
    while (!pending.empty()) {
        const TQ5Symbol* s = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i) {
            TQ5Symbol* child = Layout->FindSymbol(s->Subsymbols[i].index);
            if (child && !child->InMainHierarchy) {
                child->InMainHierarchy = 1;
                pending.push_back(child);
            }
        }
    }
}

void TQ5Symbol::AddSubSymbolCalls(QTreeWidget* tree, QTreeWidgetItem* node, uint32_t& counter)
{
    // One node per entry along every path: the stack holds the symbol whose
    // entries are listed, the next entry and the node they go under.
    struct TFrame {
        TQ5Symbol* symbol;
        uint32_t next;
        QTreeWidgetItem* node;
    };
    std::vector<TFrame> stack{{this, 0, node}};
    while (!stack.empty()) {
        TFrame& f = stack.back();
        if (f.next >= f.symbol->NumSubsymbols || stack.size() > static_cast<size_t>(TQ5Layout::kMaxHierarchyDepth)) {
            stack.pop_back();
            continue;
        }
        TQ5Symbol* child = f.symbol->ResolveChild(f.symbol->Subsymbols[f.next++]);
        if (!child)
            continue;
        ++counter;
        const QStringList text{QString::fromStdString(child->Name)};
        auto* item = f.node ? new QTreeWidgetItem(f.node, text) : new QTreeWidgetItem(tree, text);
        child->Listed = 1;
        stack.push_back({child, 0, item});
    }
}

void TQ5Symbol::IterateSymbolCalls(uint32_t& counter)
{
    std::vector<TWalkFrame> stack{{this, 0}};
    while (!stack.empty()) {
        TWalkFrame& f = stack.back();
        if (f.next >= f.symbol->NumSubsymbols || stack.size() > static_cast<size_t>(TQ5Layout::kMaxHierarchyDepth)) {
            stack.pop_back();
            continue;
        }
        TQ5Symbol* child = f.symbol->ResolveChild(f.symbol->Subsymbols[f.next++]);
        if (!child)
            continue;
        ++counter;
        child->Listed = 1;
        stack.push_back({child, 0});
    }
}

namespace {

// The symbols below `start` (with it, but never entering `stop`), each
// after everything it places: parents come before children in the reverse.
// `entered` numbers them, `position` gives each number its place; an entry
// from a to b with position(b) >= position(a) closes a loop.
std::vector<TQ5Symbol*> PostOrder(TQ5Symbol* start, const TQ5Symbol* stop, TSymbolNumbers& entered,
                                  std::vector<size_t>& position)
{
    std::vector<TQ5Symbol*> order;
    entered.Add(start);
    position.push_back(0);
    std::vector<TNumberedFrame> stack{{start, entered.Of(start), 0}};
    while (!stack.empty()) {
        TNumberedFrame& f = stack.back();
        if (f.next >= f.symbol->NumSubsymbols) {
            position[f.number] = order.size();
            order.push_back(f.symbol);
            stack.pop_back();
            continue;
        }
        TQ5Symbol* child = f.symbol->ResolveChild(f.symbol->Subsymbols[f.next++]);
        if (child && child != stop && entered.Add(child)) {
            position.push_back(0);
            stack.push_back({child, entered.Size() - 1, 0});
        }
    }
    return order;
}

int32_t Saturated(int64_t n)
{
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// Placement counts flow from `start` (with `multiplier`) down every entry;
// `reach` receives each child's share of every entry that leads to it.
template <class Reach>
void PropagatePlacements(TQ5Symbol* start, TQ5Symbol* stop, int32_t multiplier, Reach reach)
{
    TSymbolNumbers numbers;
    std::vector<size_t> position;
    const std::vector<TQ5Symbol*> order = PostOrder(start, stop, numbers, position);
    std::vector<int64_t> flow(numbers.Size(), 0);
    flow[numbers.Of(start)] = multiplier;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TQ5Symbol* s = *it;
        const size_t own = numbers.Of(s);
        const int64_t in = flow[own];
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i) {
            SubsymbolEntry& e = s->Subsymbols[i];
            const int64_t c = std::clamp<int64_t>(in * e.refCount, INT32_MIN, INT32_MAX);
            if (stop && e.index == stop->Index) {
                reach(stop, c);
                continue;
            }
            TQ5Symbol* child = s->ResolveChild(e);
            if (!child || child == stop)
                continue;
            const size_t n = numbers.Of(child);
            if (n >= numbers.Size() || position[n] >= position[own])
                continue;
            if (!stop)
                reach(child, c);
            flow[n] = std::clamp<int64_t>(flow[n] + c, INT32_MIN, INT32_MAX);
        }
    }
}

} // namespace

void TQ5Symbol::CountNumInstances(int32_t multiplier)
{
    PropagatePlacements(this, nullptr, multiplier,
                        [](TQ5Symbol* child, int64_t c) { child->NumInstances = Saturated(child->NumInstances + c); });
}

void TQ5Symbol::CountNumInstances(TQ5Symbol* target, int32_t multiplier)
{
    PropagatePlacements(this, target, multiplier, [](TQ5Symbol* t, int64_t c) {
        t->Extra().NumInstancesUnder = Saturated(t->Extra().NumInstancesUnder + c);
    });
}

uint64_t TQ5Symbol::CountObjectsInHierarchy() const
{
    // Each symbol's total once, children before parents; an entry that
    // leads back onto the walk adds nothing.
    std::unordered_map<const TQ5Symbol*, uint64_t> total;
    struct TFrame {
        const TQ5Symbol* symbol;
        uint32_t next;
    };
    std::unordered_set<const TQ5Symbol*> open{this};
    std::vector<TFrame> stack{{this, 0}};
    auto cached = [](const SubsymbolEntry& e) { return e.child && e.child->Index == e.index ? e.child : nullptr; };
    while (!stack.empty()) {
        TFrame& f = stack.back();
        const TQ5Symbol* s = f.symbol;
        if (f.next < s->NumSubsymbols) {
            const TQ5Symbol* child = cached(s->Subsymbols[f.next++]);
            if (child && !total.contains(child) && open.insert(child).second)
                stack.push_back({child, 0});
            continue;
        }
        uint64_t n = OwnList(*s).count;
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            if (const TQ5Symbol* child = cached(s->Subsymbols[i]))
                if (const auto it = total.find(child); it != total.end())
                    n += static_cast<uint64_t>(s->Subsymbols[i].refCount) * (it->second - 1);
        total[s] = n;
        open.erase(s);
        stack.pop_back();
    }
    return total[this];
}

void TQ5Symbol::ObjectsPerLayer()
{
    const TQ5SymbolExtra& e = std::as_const(*this).Extra();
    if (!e.LayerLists || e.NumLayerLists < 2)
        return;
    for (uint32_t i = 0; i + 1 < e.NumLayerLists; ++i)
        if (TQ5Layer* layer = e.LayerLists[i]->layer)
            layer->PaintedObjectCount += static_cast<int64_t>(NumInstances) * static_cast<int64_t>(e.LayerLists[i]->count);
}

bool TQ5Symbol::HasLayer(int32_t layer)
{
    std::unordered_set<const TQ5Symbol*> seen{this};
    std::vector<const TQ5Symbol*> pending{this};
    while (!pending.empty()) {
        const TQ5Symbol* s = pending.back();
        pending.pop_back();
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
            if (r->GetLayer() == layer)
                return true;
            if (IsReference(r) && Layout)
                if (const TQ5Symbol* child = Layout->FindSymbol(r->SymbolIndex()); child && seen.insert(child).second)
                    pending.push_back(child);
        }
    }
    return false;
}

void TQ5Symbol::UpdateSymbolInstanceIndices(int32_t oldIndex, int32_t newIndex)
{
    if (NumSubsymbols == 0 || oldIndex == Index || newIndex == Index)
        return;
    RecordsChanged();
    RenumberReferences(objects_, oldIndex, newIndex);
    for (uint32_t k = 1; k < CExtra().NumAltData; ++k)
        if (CExtra().AltData[k].data != objects_.data)
            RenumberReferences(CExtra().AltData[k], oldIndex, newIndex);
    ShowStoreCause(UpdateSubsymbolList());
}

bool TQ5Layout::BreakHierarchyLoops(int32_t fresh)
{
    // The main symbol's hierarchy first, then whatever it does not reach,
    // so that a loop no top symbol leads to is broken as well. Each symbol
    // is entered once over all the walks; an entry that leads back to a
    // symbol on the current path closes a loop.
    enum : uint8_t { kNew, kOnPath, kDone };
    const TSymbolNumbers numbers(Symbols);
    const std::vector<TQ5Symbol*>& symbols = numbers.Symbols();
    // The last one for a symbol the list does not hold.
    std::vector<uint8_t> state(symbols.size() + 1, kNew);
    bool broken = false;
    std::vector<TNumberedFrame> stack;
    const TChildResolver resolve(symbols);
    for (size_t n = 0; n < symbols.size(); ++n) {
        if (state[n] != kNew)
            continue;
        stack.push_back({symbols[n], n, 0});
        state[n] = kOnPath;
        while (!stack.empty()) {
            TNumberedFrame& f = stack.back();
            if (f.next >= f.symbol->NumSubsymbols) {
                state[f.number] = kDone;
                stack.pop_back();
                continue;
            }
            TQ5Symbol* s = f.symbol;
            SubsymbolEntry& entry = s->Subsymbols[f.next++];
            TQ5Symbol* child = resolve(s, entry);
            if (!child)
                continue;
            const size_t c = numbers.Of(child);
            uint8_t& mark = state[c];
            if (mark == kOnPath) {
                Redirect(s, entry, fresh);
                broken = true;
            } else if (mark == kNew) {
                mark = kOnPath;
                stack.push_back({child, c, 0});
            }
        }
    }
    return broken;
}

bool TQ5Layout::CutDeepHierarchy(int32_t fresh)
{
    // Every symbol after all that place it (the reverse of a post-order
    // from the main symbol, then from the others); each gets the longest
    // path from a top symbol as its level, and an entry that would put a
    // symbol with placements of its own on the deepest allowed level is cut. The levels from the top stay as they
    // were read; what lies below a cut starts again at level 1. The order
    // holds numbers, so the second walk needs no look-up of its own.
    const TSymbolNumbers numbers(Symbols);
    const std::vector<TQ5Symbol*>& symbols = numbers.Symbols();
    const TChildResolver resolve(symbols);
    // A level is never more than the height from its top, so where no path
    // is long enough for a cut the second walk is left out.
    const THeights heights = Heights(numbers, resolve);
    const std::vector<uint32_t>& order = heights.order;
    const uint32_t highest =
        heights.height.empty() ? 0 : *std::max_element(heights.height.begin(), heights.height.end());
    if (highest + 1 < static_cast<uint32_t>(kMaxHierarchyDepth))
        return false;
    bool cut = false;
    // The last one for a symbol the list does not hold.
    std::vector<int32_t> level(symbols.size() + 1, 0);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TQ5Symbol* s = symbols[*it];
        const int32_t own = std::max(level[*it], 1);
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i) {
            TQ5Symbol* child = resolve(s, s->Subsymbols[i]);
            if (!child)
                continue;
            // The empty symbol that takes a cut entry's place is a level of
            // its own: the cut is made where it still fits.
            if (own + 1 > kMaxHierarchyDepth || (own + 1 == kMaxHierarchyDepth && child->NumSubsymbols > 0)) {
                Redirect(s, s->Subsymbols[i], fresh);
                cut = true;
                continue;
            }
            int32_t& below = level[numbers.Of(child)];
            below = std::max(below, own + 1);
        }
    }
    return cut;
}

bool TQ5Layout::ClosesLoop(const TQ5Symbol* parent, const TQ5Symbol* child)
{
    if (child == parent)
        return true;
    if (parent->FindSubsymbol(child->Index))
        return false;
    // A symbol that places `parent` stands higher than it and lies nearer
    // a top: where the depth check keeps the figures (layouts that could
    // pass the depth), exact ones spare the walk below the child. After a
    // removal they may be too large, and the walk answers.
    if (SymbolCount() > static_cast<size_t>(kMaxHierarchyDepth)) {
        Depths->Refresh(false);
        if (Depths->Exact() &&
            (Depths->Height(child) <= Depths->Height(parent) || Depths->Level(child) >= Depths->Level(parent)))
            return false;
    }
    return const_cast<TQ5Symbol*>(child)->ContainsSubsymbol(parent->Index);
}

TStored TQ5Layout::AdmitPlacements(const TQ5Symbol* parent, const std::vector<const TQ5Symbol*>& placed,
                                   int32_t extra, const TQ5Layout* placedIn)
{
    if (!placedIn || placedIn == this)
        for (const TQ5Symbol* child : placed)
            if (child && ClosesLoop(parent, child))
                return TStored::Loop(child, parent);
    return NestingKeepsDepth(parent, placed, extra, placedIn) ? TStored::Done() : TStored::TooDeep();
}

bool TQ5Layout::NestingKeepsDepth(const TQ5Symbol* parent, const std::vector<const TQ5Symbol*>& placed, int32_t extra,
                                  const TQ5Layout* placedIn)
{
    if (!placedIn)
        placedIn = this;
    // A chain visits each symbol at most once, so layouts of few symbols
    // cannot pass the depth.
    const size_t most = SymbolCount() + (placedIn != this ? placedIn->SymbolCount() : 0) +
                        static_cast<size_t>(std::max(extra, 0));
    if (most <= static_cast<size_t>(kMaxHierarchyDepth))
        return true;
    // The levels from a top symbol down to the parent and the tallest
    // chain below the placed symbols, kept from the last placement: the
    // figures a removal left too large are made exact before a refusal.
    const auto reach = [&](bool exact) {
        Depths->Refresh(exact);
        if (placedIn != this)
            placedIn->Depths->Refresh(exact);
        return uint64_t{Depths->Level(parent)} + static_cast<uint64_t>(std::max(extra, 0)) +
               placedIn->Depths->Tallest(placed);
    };
    const uint64_t limit = static_cast<uint64_t>(kMaxHierarchyDepth);
    return reach(false) <= limit || reach(true) <= limit;
}
