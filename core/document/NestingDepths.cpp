#include "core/document/NestingDepths.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/SymbolWalks.h"

#include <algorithm>

namespace {

// Figures beyond the deepest chain a layout keeps all say "too deep"; the
// cap ends the raising of figures round a loop, which a layout repairs
// when it reads a file but which the walks must survive.
constexpr uint32_t kCap = uint32_t(TQ5Layout::kMaxHierarchyDepth) + 2;

// Changed symbols from which a walk may pay, when they are an eighth of
// those known.
constexpr size_t kWalkFrom = 64;

uint32_t Raised(uint32_t figure)
{
    return std::min(figure + 1, kCap);
}

} // namespace

THeights Heights(const TSymbolNumbers& numbers, const TChildResolver& resolve)
{
    const std::vector<TQ5Symbol*>& symbols = numbers.Symbols();
    THeights out{std::vector<uint32_t>(symbols.size(), 0), {}};
    std::vector<uint32_t>& height = out.height;
    out.order.reserve(symbols.size());
    std::vector<TNumberedFrame> stack;
    for (size_t n = 0; n < symbols.size(); ++n) {
        if (height[n] != 0)
            continue;
        height[n] = 1;
        stack.push_back({symbols[n], n, 0});
        while (!stack.empty()) {
            TNumberedFrame& f = stack.back();
            if (f.next >= f.symbol->NumSubsymbols) {
                const uint32_t done = height[f.number];
                out.order.push_back(static_cast<uint32_t>(f.number));
                stack.pop_back();
                if (!stack.empty())
                    height[stack.back().number] = std::max(height[stack.back().number], done + 1);
                continue;
            }
            TQ5Symbol* child = resolve(f.symbol, f.symbol->Subsymbols[f.next++]);
            if (!child)
                continue;
            const size_t c = numbers.Of(child);
            if (c >= symbols.size())
                continue;
            if (height[c] != 0) {
                height[f.number] = std::max(height[f.number], height[c] + 1);
                continue;
            }
            height[c] = 1;
            stack.push_back({child, c, 0});
        }
    }
    return out;
}

void TNestingDepths::Changed(TQ5Symbol* symbol)
{
    // Once per symbol between answers: records change by the million.
    if (symbol->NestingQueued.load(std::memory_order_relaxed) || symbol->NestingQueued.exchange(true))
        return;
    const std::lock_guard guard(mutex_);
    changed_.push_back(symbol);
}

void TNestingDepths::Invalidate()
{
    const std::lock_guard guard(mutex_);
    // Every queued symbol still lives: one that goes invalidates first.
    for (TQ5Symbol* s : changed_)
        s->NestingQueued.store(false, std::memory_order_relaxed);
    changed_.clear();
    valid_ = false;
}

uint32_t TNestingDepths::NodeOf(TQ5Symbol* symbol)
{
    const auto [it, fresh] = numbers_.emplace(symbol, static_cast<uint32_t>(nodes_.size()));
    if (fresh) {
        // A symbol met for the first time places nothing read yet, and no
        // symbol read so far places it (that placement would have been
        // unresolved).
        nodes_.push_back({symbol, 1, 1, symbol->SubsymbolGeneration, 0, {}, TNode::Settled});
        changedNodes_.push_back(it->second);
    }
    return it->second;
}

void TNestingDepths::AddEdge(uint32_t parent, uint32_t child)
{
    ++steps_;
    if (!edges_.insert(uint64_t{parent} << 32 | child).second)
        return;
    nodes_[child].parents.push_back(parent);
    newChildren_.push_back(nodes_[child].symbol);
    // The child and everything below it lie at least one level below the
    // parent: their levels are taken again when asked (raising them here
    // would walk the whole chain below at each placement of a chain defined
    // bottom up). The parent and everything above it stand at least one
    // symbol above the child.
    if (nodes_[child].state == TNode::Settled &&
        (nodes_[parent].state != TNode::Settled || nodes_[child].level < Raised(nodes_[parent].level)))
        MarkStale(child);
    std::vector<uint32_t> pending;
    if (nodes_[parent].height < Raised(nodes_[child].height)) {
        nodes_[parent].height = Raised(nodes_[child].height);
        pending.push_back(parent);
    }
    while (!pending.empty()) {
        const uint32_t n = pending.back();
        pending.pop_back();
        for (const uint32_t p : nodes_[n].parents) {
            ++steps_;
            if (nodes_[p].height < Raised(nodes_[n].height)) {
                nodes_[p].height = Raised(nodes_[n].height);
                pending.push_back(p);
            }
        }
    }
}

void TNestingDepths::MarkStale(uint32_t n)
{
    std::vector<uint32_t> pending{n};
    while (!pending.empty()) {
        const uint32_t m = pending.back();
        pending.pop_back();
        if (nodes_[m].state != TNode::Settled)
            continue;
        nodes_[m].state = TNode::Stale;
        TQ5Symbol* s = nodes_[m].symbol;
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i) {
            ++steps_;
            TQ5Symbol* below = s->ResolveChild(s->Subsymbols[i]);
            const auto known = below ? numbers_.find(below) : numbers_.end();
            if (known != numbers_.end() && nodes_[known->second].state == TNode::Settled)
                pending.push_back(known->second);
        }
    }
}

uint32_t TNestingDepths::Settle(uint32_t n)
{
    if (nodes_[n].state == TNode::Settled)
        return nodes_[n].level;
    // Up through the stale parents, without recursion; every parent of a
    // settled node is settled.
    struct TStep {
        uint32_t node;
        size_t next;
    };
    std::vector<TStep> stack{{n, 0}};
    nodes_[n].state = TNode::Settling;
    while (!stack.empty()) {
        TStep& top = stack.back();
        TNode& node = nodes_[top.node];
        if (top.next < node.parents.size()) {
            const uint32_t p = node.parents[top.next++];
            ++steps_;
            if (nodes_[p].state == TNode::Stale) {
                nodes_[p].state = TNode::Settling;
                stack.push_back({p, 0});
            }
            continue;
        }
        // A parent still settling places the node round a loop: too deep.
        uint32_t level = node.level;
        for (const uint32_t p : node.parents)
            level = std::max(level, nodes_[p].state == TNode::Settling ? kCap : Raised(nodes_[p].level));
        node.level = level;
        node.state = TNode::Settled;
        stack.pop_back();
    }
    return nodes_[n].level;
}

void TNestingDepths::ReadPlacements(uint32_t n)
{
    TQ5Symbol* s = nodes_[n].symbol;
    if (nodes_[n].generation != s->SubsymbolGeneration) {
        // The list was built again: a placement may have gone, and the
        // figures stay what they were, perhaps larger than the truth.
        exact_ = exact_ && nodes_[n].read == 0;
        nodes_[n].generation = s->SubsymbolGeneration;
        nodes_[n].read = 0;
    }
    // Between rebuilds the list only grows: entries read before stay.
    for (uint32_t i = nodes_[n].read; i < s->NumSubsymbols; ++i) {
        ++steps_;
        TQ5Symbol* child = s->ResolveChild(s->Subsymbols[i]);
        if (!child) {
            unresolved_[s->Subsymbols[i].index].push_back(n);
            continue;
        }
        AddEdge(n, NodeOf(child));
    }
    nodes_[n].read = s->NumSubsymbols;
}

void TNestingDepths::Build()
{
    ++walks_;
    nodes_.clear();
    numbers_.clear();
    edges_.clear();
    unresolved_.clear();
    changedNodes_.clear();
    newChildren_.clear();
    const TSymbolNumbers numbers(layout_->Symbols);
    const std::vector<TQ5Symbol*>& symbols = numbers.Symbols();
    symbolCount_ = layout_->SymbolCount();
    const TChildResolver resolve(symbols);
    const THeights heights = Heights(numbers, resolve);
    nodes_.reserve(symbols.size());
    for (size_t n = 0; n < symbols.size(); ++n) {
        TQ5Symbol* s = symbols[n];
        numbers_.emplace(s, static_cast<uint32_t>(n));
        nodes_.push_back({s, std::min(heights.height[n], kCap), 1, s->SubsymbolGeneration, s->NumSubsymbols, {}, TNode::Settled});
    }
    // Levels in the order of the heights' walk reversed: every symbol after
    // all that place it.
    for (auto it = heights.order.rbegin(); it != heights.order.rend(); ++it) {
        TQ5Symbol* s = symbols[*it];
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i) {
            ++steps_;
            TQ5Symbol* child = resolve(s, s->Subsymbols[i]);
            const size_t c = child ? numbers.Of(child) : symbols.size();
            if (c >= symbols.size()) {
                unresolved_[s->Subsymbols[i].index].push_back(*it);
                continue;
            }
            if (edges_.insert(uint64_t{*it} << 32 | c).second)
                nodes_[c].parents.push_back(*it);
            nodes_[c].level = std::max(nodes_[c].level, Raised(nodes_[*it].level));
        }
    }
    exact_ = true;
    valid_ = true;
}

void TNestingDepths::Refresh(bool exact)
{
    std::vector<TQ5Symbol*> changed;
    {
        const std::lock_guard guard(mutex_);
        changed.swap(changed_);
        for (TQ5Symbol* s : changed)
            s->NestingQueued.store(false, std::memory_order_relaxed);
    }
    // Placements read one by one raise the figures along the chains they
    // join, once per placement (a chain read bottom up raises every level
    // below at each step); a walk costs one step per entry. Many symbols
    // changed at once (a file read, a script's cells) are walked.
    if (!valid_ || (changed.size() > kWalkFrom && changed.size() * 8 > nodes_.size())) {
        Build();
        return;
    }
    // A symbol that took an index placed without one: placements appear
    // in symbols whose records did not change.
    if (!unresolved_.empty() && layout_->SymbolCount() != symbolCount_) {
        symbolCount_ = layout_->SymbolCount();
        std::vector<std::pair<TQ5Symbol*, std::vector<uint32_t>>> resolved;
        for (auto it = unresolved_.begin(); it != unresolved_.end();) {
            ++steps_;
            if (TQ5Symbol* s = layout_->FindSymbol(it->first)) {
                resolved.emplace_back(s, std::move(it->second));
                it = unresolved_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [s, parents] : resolved) {
            const uint32_t c = NodeOf(s);
            for (const uint32_t p : parents)
                AddEdge(p, c);
        }
    }
    for (TQ5Symbol* s : changed)
        changedNodes_.push_back(NodeOf(s));
    // New symbols met on the way are read in turn.
    while (!changedNodes_.empty()) {
        const uint32_t n = changedNodes_.back();
        changedNodes_.pop_back();
        ReadPlacements(n);
    }
    if (exact && !exact_)
        Build();
}

uint32_t TNestingDepths::ReadNode(const TQ5Symbol* symbol)
{
    // A symbol linked after the last walk without a change of its records
    // since is read now.
    const uint32_t n = NodeOf(const_cast<TQ5Symbol*>(symbol));
    while (!changedNodes_.empty()) {
        const uint32_t c = changedNodes_.back();
        changedNodes_.pop_back();
        ReadPlacements(c);
    }
    return n;
}

uint32_t TNestingDepths::Level(const TQ5Symbol* symbol)
{
    return Settle(ReadNode(symbol));
}

uint32_t TNestingDepths::Tallest(const std::vector<const TQ5Symbol*>& placed)
{
    uint32_t tallest = 0;
    for (const TQ5Symbol* s : placed)
        tallest = std::max(tallest, nodes_[ReadNode(s)].height);
    return tallest;
}

uint32_t TNestingDepths::Height(const TQ5Symbol* symbol)
{
    return nodes_[ReadNode(symbol)].height;
}

void TNestingDepths::TakeNewChildren(std::vector<TQ5Symbol*>& out)
{
    out.insert(out.end(), newChildren_.begin(), newChildren_.end());
    newChildren_.clear();
}

void TNestingDepths::Parents(const TQ5Symbol* symbol, std::vector<TQ5Symbol*>& out)
{
    out.clear();
    for (const uint32_t p : nodes_[ReadNode(symbol)].parents)
        out.push_back(nodes_[p].symbol);
}
