// Walks over the records of every symbol of a layout, side by side on
// worker threads where the records are many: after a file was read, each
// walk over hundreds of megabytes of records would otherwise keep every
// processor but one idle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TQ5Layout;
class TQ5Symbol;

// Runs `work` once for every symbol of the layout; `work` may touch its own
// symbol only. The threads walk with the layout named for the instances.
void ForEachSymbolInParallel(TQ5Layout* layout, const std::function<void(TQ5Symbol*)>& work);
// The same for the given symbols of the layout (the vector is reordered).
void ForEachInParallel(TQ5Layout* layout, std::vector<TQ5Symbol*>& symbols, const std::function<void(TQ5Symbol*)>& work);

// Counts every symbol's placements again (TQ5Symbol::UpdateSubsymbolList).
void UpdateSubsymbolLists(TQ5Layout* layout);

// Brings the bounds of every symbol whose bounds are not valid up to date,
// the symbols of one level of the hierarchy side by side, children before
// parents. Leaves everything to the caller's walk in order (false) where a
// placement finds no symbol or the placements form a loop: that walk makes
// the missing symbols and breaks the loop as it always did.
bool UpdateBoundsInParallel(TQ5Layout* layout);

// Numbers 0 to Size() - 1 for symbols in the order they are added, so that
// a walk keeps its per-symbol state in vectors. The table is flat: a node
// per symbol would cost an allocation, a sorted list a search with a cache
// miss at every step. A symbol never added gets Size().
class TSymbolNumbers {
public:
    TSymbolNumbers() = default;
    // The symbols of a list.
    explicit TSymbolNumbers(const TQ5Symbol* first);
    size_t Size() const { return count_; }
    size_t Of(const TQ5Symbol* s) const
    {
        if (slots_.empty())
            return count_;
        const size_t mask = slots_.size() - 1;
        for (size_t i = Hash(s) & mask;; i = (i + 1) & mask) {
            if (slots_[i].symbol == s)
                return slots_[i].number;
            if (!slots_[i].symbol)
                return count_;
        }
    }
    // Numbers `s` unless it has a number; true when it was new.
    bool Add(const TQ5Symbol* s)
    {
        if (2 * (count_ + 1) > slots_.size())
            Grow();
        const size_t mask = slots_.size() - 1;
        size_t i = Hash(s) & mask;
        for (; slots_[i].symbol; i = (i + 1) & mask)
            if (slots_[i].symbol == s)
                return false;
        slots_[i] = {s, count_++};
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
    void Grow()
    {
        std::vector<TSlot> old(std::max<size_t>(16, 2 * slots_.size()));
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const TSlot& slot : old) {
            if (!slot.symbol)
                continue;
            size_t i = Hash(slot.symbol) & mask;
            while (slots_[i].symbol)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<TSlot> slots_;
    size_t count_ = 0;
};
