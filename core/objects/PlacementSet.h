// The placements a walk through a hierarchy has met. The same symbol (or
// array record) with the same parameters under the very same matrix draws
// the very same thing again, and a pile of nested arrays reaches each place
// by many ways: a walk whose output only adds ink passes over the second.
#pragma once

#include "foundation/LargeBlock.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TVorMatrix;

class TPlacementSet {
public:
    // At most `capacity` are remembered: past them the set starts afresh.
    // (A capacity above 2^24 is taken as 2^24.)
    explicit TPlacementSet(size_t capacity = size_t{1} << 20);

    // True the first time `what` with `parameters` is met under `matrix`
    // (null: the identity) with the same `tag` (what else the walk's
    // output depends on, such as the depth).
    bool FirstTime(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag = 0);
    // A placement as the set compares it: a walk that asks more than once
    // makes it and its hash once.
    struct TPlacement {
        const void* what;
        const void* parameters;
        int64_t tag;
        double m[6];
        bool operator==(const TPlacement& o) const;
    };
    static TPlacement Make(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag);
    static uint64_t Hash(const TPlacement& p);
    // The same as FirstTime for a placement made and hashed already: true
    // when it was not in the set, which now holds it.
    bool Insert(const TPlacement& p, uint64_t hash);
    // Forgets every placement at once, whatever the set held, and keeps
    // the memory for the next walk.
    void Clear();
    // The placements put into the set since it was made.
    uint64_t Entries() const { return entries_; }
    // Whether the set holds the placement.
    bool Contains(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag) const;
    // A hash of the placement, never 0.
    static uint64_t Hash(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag);

private:
    void Grow();
    // Open addressing with linear probing over a compact index: a walk asks
    // for every placement it meets, and a node per entry cost an allocation
    // and a cache miss each. A slot of 8 bytes holds the high half of the
    // hash and the number of its placement, which lies apart in the order
    // it came, so that a probe reads an eighth of a cache line and a
    // placement is read only where the hashes match. The number's high bits
    // hold the set's generation when the slot was taken, so that clearing
    // is a new generation.
    struct TSlot {
        uint32_t check;
        uint32_t code;
    };
    bool Taken(const TSlot& slot) const { return slot.code >> entryBits_ == generation_; }
    uint32_t Entry(const TSlot& slot) const { return slot.code & ((uint32_t{1} << entryBits_) - 1); }
    // The table is as small as its load allows, so that a probe finds it
    // in the cache as long as it can. Free slots are zeros, which a fresh
    // large block is without being written. Past a small block, the tables
    // up to kLargeBlockBytes lie one after the other in one large page
    // (ladder_), which a set grown by the ten thousand faults once,
    // instead of a page for each; larger ones have a block of their own.
    using TSlots = std::span<TSlot>;
    void Place(TSlots into, uint64_t hash, uint32_t entry) const;
    TSlots slots_;
    TZeroBlock<TSlot> ownSlots_;
    TZeroBlock<TSlot> ladder_;
    TLargeArray<TPlacement> placements_;
    size_t size_ = 0;
    size_t capacity_;
    // Bits of a slot's code for the placement's number; the rest hold
    // generations 1 to maxGeneration_.
    uint32_t entryBits_;
    uint32_t maxGeneration_;
    uint32_t generation_ = 1;
    uint64_t entries_ = 0;
};

// The placements a drawing walk met, kept only once they come again: most
// layouts never place the same symbol twice in the same place, and for
// them remembering every placement cost more than the walk it spared. The
// first meeting notes a bit for the placement's hash; only a placement
// whose bit is noted already goes into the set. So a place is walked twice
// at most, and a walk that meets every place once keeps next to nothing (a
// placement whose bit another one noted is kept at once). Once a placement
// is met a third time the walk is one of many ways to a place (a pile):
// from then on every placement is kept at its first meeting, so that none
// is walked twice.
class TPlacementFilter {
public:
    explicit TPlacementFilter(size_t capacity = size_t{1} << 16) : set_(capacity) {}
    // False for a placement met at least twice before in the same place.
    bool Walk(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag);
    // Forgets every placement and keeps the memory.
    void Clear();
    // The placements put into the set since it was made.
    uint64_t Entries() const { return set_.Entries(); }
    // A place was met a third time: the walk is one of many ways to places.
    bool Piled() const { return keepAll_; }
    // Notes that every placement `what` makes under `matrix` (with `tag`)
    // was walked, so that a walk can pass over those it meets again without
    // asking for each; Noted answers whether it was, as long as the set
    // has not started afresh since.
    void Note(const void* what, const TVorMatrix* matrix, int64_t tag) { set_.FirstTime(what, nullptr, matrix, tag); }
    bool Noted(const void* what, const TVorMatrix* matrix, int64_t tag) const
    {
        return set_.Contains(what, nullptr, matrix, tag);
    }

private:
    // The word of the bits that holds bit number `index` * 64 on.
    uint64_t& Word(uint32_t index);
    // A megabyte of bits: a pass that meets a few million placements
    // still finds most bits free. On a large page of its own, which the
    // first pass that notes many words faults once.
    static constexpr size_t kSeenBits = 23;
    TZeroBlock<uint64_t> seen_;
    // Until a pass has noted kFewWords words the words live in a small
    // table instead (open addressing on the word's number plus one, 0 for
    // free): a pile is known for one after a few hundred placements, and
    // its bits then cost no page of the megabyte. Past them, the words go
    // into seen_ (dense_) until the next Clear.
    struct TFewWord {
        uint32_t key;
        uint64_t bits;
    };
    static constexpr size_t kFewWords = size_t{1} << 10;
    std::vector<TFewWord> few_;
    size_t fewCount_ = 0;
    bool dense_ = false;
    // The words of seen_ noted since the last Clear, as long as they are
    // few: clearing them costs what noting them did, where clearing all
    // would cost the megabyte for every walk.
    static constexpr size_t kNotedWords = size_t{1} << 12;
    std::vector<uint32_t> notedWords_;
    bool keepAll_ = false;
    TPlacementSet set_;
};
