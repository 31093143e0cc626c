// Walks over the records of every symbol of a layout, side by side on
// worker threads where the records are many: after a file was read, each
// walk over hundreds of megabytes of records would otherwise keep every
// processor but one idle.
#pragma once

#include "core/document/Q5Symbol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TQ5Layout;

// Runs `work` once for every symbol of the layout; `work` may touch its own
// symbol only. The threads walk with the layout named for the instances.
void ForEachSymbolInParallel(TQ5Layout* layout, const std::function<void(TQ5Symbol*)>& work);
// The same for the given symbols of the layout (the vector is reordered).
void ForEachInParallel(TQ5Layout* layout, std::vector<TQ5Symbol*>& symbols, const std::function<void(TQ5Symbol*)>& work);

// Counts every symbol's placements again (TQ5Symbol::UpdateSubsymbolList):
// Done, or NoMemory when a list could not grow for its entries.
TStored UpdateSubsymbolLists(TQ5Layout* layout);

// Brings the bounds of every symbol whose bounds are not valid up to date,
// the symbols of one level of the hierarchy side by side, children before
// parents. Leaves everything to the caller's walk in order (false) where a
// placement finds no symbol or the placements form a loop: that walk makes
// the missing symbols and breaks the loop as it always did.
bool UpdateBoundsInParallel(TQ5Layout* layout);

// Numbers 0 to Size() - 1 for symbols in the order they are added, so that
// a walk keeps its per-symbol state in vectors. The number sits in the
// symbol (WalkNumber), checked against the list of numbered symbols: the
// walk holds the symbol anyway, so a look-up costs no search. One numbering
// at a time owns those fields; one made while another lives uses a flat
// table of its own instead (a node per symbol would cost an allocation).
// A symbol never added gets Size().
class TSymbolNumbers {
public:
    TSymbolNumbers();
    // The symbols of a list.
    explicit TSymbolNumbers(TQ5Symbol* first);
    ~TSymbolNumbers();
    TSymbolNumbers(const TSymbolNumbers&) = delete;
    TSymbolNumbers& operator=(const TSymbolNumbers&) = delete;

    size_t Size() const { return symbols_.size(); }
    // The symbols by number.
    const std::vector<TQ5Symbol*>& Symbols() const { return symbols_; }
    size_t Of(const TQ5Symbol* s) const
    {
        if (ownsFields_) {
            const size_t n = s->WalkNumber;
            return n < symbols_.size() && symbols_[n] == s ? n : symbols_.size();
        }
        if (slots_.empty())
            return symbols_.size();
        const size_t mask = slots_.size() - 1;
        for (size_t i = Hash(s) & mask;; i = (i + 1) & mask) {
            if (slots_[i].symbol == s)
                return slots_[i].number;
            if (!slots_[i].symbol)
                return symbols_.size();
        }
    }
    // Numbers `s` unless it has a number; true when it was new.
    bool Add(TQ5Symbol* s)
    {
        if (ownsFields_) {
            if (Of(s) < symbols_.size())
                return false;
            s->WalkNumber = static_cast<uint32_t>(symbols_.size());
            symbols_.push_back(s);
            return true;
        }
        if (2 * (symbols_.size() + 1) > slots_.size())
            Grow();
        const size_t mask = slots_.size() - 1;
        size_t i = Hash(s) & mask;
        for (; slots_[i].symbol; i = (i + 1) & mask)
            if (slots_[i].symbol == s)
                return false;
        slots_[i] = {s, symbols_.size()};
        symbols_.push_back(s);
        return true;
    }

private:
    struct TSlot {
        const TQ5Symbol* symbol = nullptr;
        size_t number = 0;
    };
    static size_t Hash(const TQ5Symbol* s)
    {
        const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    void Grow();

    std::vector<TQ5Symbol*> symbols_;
    bool ownsFields_;
    std::vector<TSlot> slots_;
};

// A symbol on a walk's stack, with its number in the walk
// (TSymbolNumbers) and the next of its entries to follow.
struct TNumberedFrame {
    TQ5Symbol* symbol;
    size_t number;
    uint32_t next;
};

// The child of an entry, looked up in a table by index made from a list of
// symbols where their indices are dense: the layout's look-up costs a
// search with a cache miss per entry, where the entries of a symbol mostly
// name the following indices. What the table does not hold, or holds more
// than once, the layout looks up.
class TChildResolver {
public:
    explicit TChildResolver(const std::vector<TQ5Symbol*>& symbols);
    TQ5Symbol* operator()(TQ5Symbol* owner, SubsymbolEntry& entry) const
    {
        if (entry.child && entry.child->Index == entry.index)
            return entry.child;
        const auto slot = static_cast<uint64_t>(int64_t{entry.index} - base_);
        if (slot < slots_.size() && slots_[slot] != 0 && slots_[slot] != kTwice)
            return entry.child = symbols_[slots_[slot] - 1];
        return owner->ResolveChild(entry);
    }

private:
    static constexpr uint32_t kTwice = UINT32_MAX;
    const std::vector<TQ5Symbol*>& symbols_;
    int64_t base_ = 0;
    // Position + 1 in `symbols_` (0: none).
    std::vector<uint32_t> slots_;
};
