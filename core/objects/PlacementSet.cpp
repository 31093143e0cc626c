#include "core/objects/PlacementSet.h"

#include "core/objects/VorMatrix.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

uint64_t Mix(uint64_t h)
{
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

} // namespace

bool TPlacementSet::TPlacement::operator==(const TPlacement& o) const
{
    return what == o.what && parameters == o.parameters && tag == o.tag && std::memcmp(m, o.m, sizeof m) == 0;
}

TPlacementSet::TPlacement TPlacementSet::Make(const void* what, const void* parameters, const TVorMatrix* matrix,
                                              int64_t tag)
{
    TPlacement p{what, parameters, tag, {1, 0, 0, 1, 0, 0}};
    if (matrix)
        matrix->GetData(p.m[0], p.m[1], p.m[2], p.m[3], p.m[4], p.m[5]);
    // Zeros of either sign are the same place.
    for (double& d : p.m)
        d += 0.0;
    return p;
}

uint64_t TPlacementSet::Hash(const TPlacement& p)
{
    // Each word mixed apart, with a key of its own so that words that trade
    // places hash apart, and the sum mixed once more: the mixes do not wait
    // for each other, where a chain of them cost a walk's step its latency.
    static constexpr uint64_t kKeys[9] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                          0xD6E8FEB86659FD93ull, 0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                          0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull, 0x1D8E4E27C47D124Full};
    uint64_t words[9] = {reinterpret_cast<uintptr_t>(p.what), reinterpret_cast<uintptr_t>(p.parameters),
                         static_cast<uint64_t>(p.tag)};
    std::memcpy(words + 3, p.m, sizeof p.m);
    uint64_t sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += Mix(words[i] ^ kKeys[i]);
    const uint64_t h = Mix(sum);
    return h ? h : 1;
}

uint64_t TPlacementSet::Hash(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag)
{
    return Hash(Make(what, parameters, matrix, tag));
}

TPlacementSet::TPlacementSet(size_t capacity)
    : capacity_(std::clamp<size_t>(capacity, 1, size_t{1} << 24)),
      entryBits_(std::max(1u, static_cast<uint32_t>(std::bit_width(capacity_ - 1)))),
      maxGeneration_((uint32_t{1} << (32 - entryBits_)) - 1)
{
}

void TPlacementSet::Place(TSlots into, uint64_t hash, uint32_t entry) const
{
    const size_t mask = into.size() - 1;
    size_t k = hash & mask;
    while (Taken(into[k]))
        k = (k + 1) & mask;
    into[k] = {static_cast<uint32_t>(hash >> 32), generation_ << entryBits_ | entry};
}

void TPlacementSet::Grow()
{
    // Twice the slots, up to what the capacity can fill half.
    const size_t count = std::min(std::max<size_t>(64, 2 * slots_.size()), std::bit_ceil(2 * capacity_));
    // The first table past a small block starts the ladder; each next one
    // starts where the one before ends, the largest ending within the page.
    constexpr size_t kFirstRung = 2 * kSmallBlockBytes / sizeof(TSlot);
    static_assert(2 * kLargeBlockBytes / sizeof(TSlot) - kFirstRung <= kLargePageBytes / sizeof(TSlot));
    TZeroBlock<TSlot> own;
    TSlots grown;
    if (count >= kFirstRung && count * sizeof(TSlot) <= kLargeBlockBytes) {
        if (ladder_.empty())
            ladder_ = TZeroBlock<TSlot>(kLargePageBytes / sizeof(TSlot));
        grown = TSlots(&ladder_[count - kFirstRung], count);
    } else {
        own = TZeroBlock<TSlot>(count);
        grown = TSlots(own.begin(), count);
    }
    // The slots keep half the hash: the placements give the rest again.
    for (size_t e = 0; e < placements_.size(); ++e)
        Place(grown, Hash(placements_[e]), static_cast<uint32_t>(e));
    slots_ = grown;
    ownSlots_ = std::move(own);
}

void TPlacementSet::Clear()
{
    size_ = 0;
    placements_.clear();
    // A generation comes again only after every slot is freed.
    if (++generation_ > maxGeneration_) {
        std::fill(slots_.begin(), slots_.end(), TSlot{0, 0});
        generation_ = 1;
    }
}

bool TPlacementSet::FirstTime(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag)
{
    const TPlacement p = Make(what, parameters, matrix, tag);
    return Insert(p, Hash(p));
}

bool TPlacementSet::Insert(const TPlacement& p, uint64_t h)
{
    if (size_ >= capacity_)
        Clear();
    // At most half full, so that probes stay short.
    if (2 * (size_ + 1) > slots_.size())
        Grow();
    const uint32_t check = static_cast<uint32_t>(h >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t k = h & mask;; k = (k + 1) & mask) {
        TSlot& slot = slots_[k];
        if (!Taken(slot)) {
            slot = {check, generation_ << entryBits_ | static_cast<uint32_t>(placements_.size())};
            placements_.push_back(p);
            ++size_;
            ++entries_;
            return true;
        }
        if (slot.check == check && placements_[Entry(slot)] == p)
            return false;
    }
}

bool TPlacementSet::Contains(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag) const
{
    if (size_ == 0)
        return false;
    const TPlacement p = Make(what, parameters, matrix, tag);
    const uint64_t h = Hash(p);
    const uint32_t check = static_cast<uint32_t>(h >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t k = h & mask; Taken(slots_[k]); k = (k + 1) & mask)
        if (slots_[k].check == check && placements_[Entry(slots_[k])] == p)
            return true;
    return false;
}

void TPlacementFilter::Clear()
{
    set_.Clear();
    if (dense_ && notedWords_.size() < kNotedWords) {
        for (const uint32_t word : notedWords_)
            seen_[word] = 0;
    } else if (dense_) {
        std::fill(seen_.begin(), seen_.end(), uint64_t{0});
    }
    if (fewCount_)
        std::fill(few_.begin(), few_.end(), TFewWord{});
    fewCount_ = 0;
    dense_ = false;
    notedWords_.clear();
    keepAll_ = false;
}

uint64_t& TPlacementFilter::Word(uint32_t index)
{
    if (dense_)
        return seen_[index];
    if (fewCount_ == kFewWords) {
        // Many places: the megabyte is worth its pages now.
        if (seen_.empty())
            seen_ = TZeroBlock<uint64_t>(size_t{1} << (kSeenBits - 6));
        for (const TFewWord& w : few_)
            if (w.key)
                seen_[w.key - 1] = w.bits;
        dense_ = true;
        return seen_[index];
    }
    // The slot of `key` in `table`, or the free one where it goes.
    const auto slot = [](std::vector<TFewWord>& table, uint32_t key) -> TFewWord& {
        const size_t mask = table.size() - 1;
        size_t k = key & mask;
        while (table[k].key && table[k].key != key)
            k = (k + 1) & mask;
        return table[k];
    };
    if (2 * (fewCount_ + 1) > few_.size()) {
        std::vector<TFewWord> grown(std::max<size_t>(64, 2 * few_.size()));
        for (const TFewWord& w : few_)
            if (w.key)
                slot(grown, w.key) = w;
        few_ = std::move(grown);
    }
    TFewWord& word = slot(few_, index + 1);
    if (!word.key) {
        word.key = index + 1;
        ++fewCount_;
    }
    return word.bits;
}

bool TPlacementFilter::Walk(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag)
{
    const TPlacementSet::TPlacement p = TPlacementSet::Make(what, parameters, matrix, tag);
    const uint64_t h = TPlacementSet::Hash(p);
    if (keepAll_)
        return set_.Insert(p, h);
    // The set's slots take the hash's low bits: the bit takes high ones.
    const uint64_t bit = h >> (64 - kSeenBits);
    uint64_t& word = Word(static_cast<uint32_t>(bit >> 6));
    const uint64_t mask = uint64_t{1} << (bit & 63);
    if (!(word & mask)) {
        // Past kNotedWords, Clear clears all: the list stops growing.
        if (word == 0 && notedWords_.size() < kNotedWords)
            notedWords_.push_back(static_cast<uint32_t>(bit >> 6));
        word |= mask;
        return true;
    }
    const bool first = set_.Insert(p, h);
    keepAll_ = !first;
    return first;
}
