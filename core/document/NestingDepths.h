// How deep the symbols of a layout nest: the height of each symbol (the
// symbols on the longest chain of placements down from it, itself
// included) and its level (those on the longest chain from a symbol nobody
// places down to it). A new placement must keep every chain within the
// depth a loaded layout keeps; a script placing thousands of cells asks
// that once per cell, so the figures are kept between placements and
// brought up to date from the symbols whose records changed since.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TChildResolver;
class TQ5Layout;
class TQ5Symbol;
class TSymbolNumbers;

// The height of each symbol of a numbering and every symbol after all that
// place it: the reverse of `order`, a post-order from the first symbol,
// then from the others. One walk of the whole hierarchy.
struct THeights {
    std::vector<uint32_t> height;
    std::vector<uint32_t> order;
};
THeights Heights(const TSymbolNumbers& numbers, const TChildResolver& resolve);

class TNestingDepths {
public:
    explicit TNestingDepths(const TQ5Layout* layout) : layout_(layout) {}
    TNestingDepths(const TNestingDepths&) = delete;
    TNestingDepths& operator=(const TNestingDepths&) = delete;

    // The records of `symbol` changed, its placements with them perhaps
    // (TQ5Symbol::RecordsChanged, on any thread): it is read again before
    // the next answer.
    void Changed(TQ5Symbol* symbol);
    // Symbols came, went or took other indices: the next answer walks the
    // whole hierarchy again.
    void Invalidate();

    // Brings the figures up to date (main thread). Placements only added
    // since the last walk keep them exact; where one went, they may be
    // larger than the truth, and `exact` asks for a walk that makes them
    // exact first.
    void Refresh(bool exact);
    // The level of `symbol`, and the tallest height among `placed`.
    uint32_t Level(const TQ5Symbol* symbol);
    uint32_t Tallest(const std::vector<const TQ5Symbol*>& placed);
    uint32_t Height(const TQ5Symbol* symbol);
    // The symbols that place `symbol`, each once, into `out` (after a
    // Refresh): every one that does, and perhaps one that did until a
    // placement went.
    void Parents(const TQ5Symbol* symbol, std::vector<TQ5Symbol*>& out);
    // Whether the figures are exact as they stand.
    bool Exact() const { return valid_ && exact_; }
    // The symbols placed in a parent that did not place them before, once
    // per new placement, met since the last call (appended to `out`); a
    // walk of the whole hierarchy (Walks moves on) names none.
    void TakeNewChildren(std::vector<TQ5Symbol*>& out);

    // Walks of the whole hierarchy so far, and the steps of the updates
    // in between (entries read, figures raised), for tests.
    uint64_t Walks() const { return walks_; }
    uint64_t Steps() const { return steps_; }

private:
    struct TNode {
        TQ5Symbol* symbol;
        uint32_t height;
        uint32_t level;
        // The placements of the symbol read so far: the entries of its
        // list of placed symbols, while the list keeps its generation.
        uint64_t generation;
        uint32_t read;
        std::vector<uint32_t> parents;
        // The level is taken from the parents when asked: a placement
        // above may have raised it (and then every level below it, which
        // are stale too). `Settling` while it is being taken.
        enum : uint8_t { Settled, Stale, Settling } state = Settled;
    };

    void Build();
    uint32_t NodeOf(TQ5Symbol* symbol);
    // The node of a symbol, its placements read if it is new.
    uint32_t ReadNode(const TQ5Symbol* symbol);
    void ReadPlacements(uint32_t n);
    void AddEdge(uint32_t parent, uint32_t child);
    // Marks the node and every node below it stale, down to those that are.
    void MarkStale(uint32_t n);
    // The level of the node, taken from its parents where stale.
    uint32_t Settle(uint32_t n);

    const TQ5Layout* layout_;
    std::mutex mutex_;
    // Symbols whose records changed since the last answer (under the mutex).
    std::vector<TQ5Symbol*> changed_;
    std::atomic<bool> valid_{false};
    bool exact_ = false;
    std::vector<TNode> nodes_;
    std::unordered_map<const TQ5Symbol*, uint32_t> numbers_;
    // Parent and child numbers of every placement met, each once.
    std::unordered_set<uint64_t> edges_;
    // Indices placed without a symbol, with the nodes that place them: a
    // symbol that takes one adds placements no record change announced.
    // Only a new symbol can take one (one that goes or takes another index
    // invalidates), so they are looked up when the count of symbols moved.
    std::unordered_map<int32_t, std::vector<uint32_t>> unresolved_;
    size_t symbolCount_ = 0;
    std::vector<TQ5Symbol*> newChildren_;
    // Nodes whose placements are to be read.
    std::vector<uint32_t> changedNodes_;
    uint64_t walks_ = 0;
    uint64_t steps_ = 0;
};
