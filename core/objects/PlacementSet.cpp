#include "core/objects/PlacementSet.h"

#include "core/objects/VorMatrix.h"

#include <algorithm>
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

uint64_t TPlacementSet::Hash(const TPlacement& p)
{
    uint64_t h = Mix(reinterpret_cast<uintptr_t>(p.what) ^ Mix(reinterpret_cast<uintptr_t>(p.parameters)));
    h = Mix(h ^ static_cast<uint64_t>(p.tag));
    for (const double d : p.m) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        h = Mix(h ^ bits);
    }
    return h ? h : 1;
}

void TPlacementSet::Grow()
{
    std::vector<TSlot> grown(std::max<size_t>(64, 2 * slots_.size()), TSlot{0, {}});
    const size_t mask = grown.size() - 1;
    for (const TSlot& slot : slots_) {
        if (!slot.hash)
            continue;
        size_t k = slot.hash & mask;
        while (grown[k].hash)
            k = (k + 1) & mask;
        grown[k] = slot;
    }
    slots_ = std::move(grown);
}

bool TPlacementSet::FirstTime(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag)
{
    TPlacement p{what, parameters, tag, {1, 0, 0, 1, 0, 0}};
    if (matrix)
        matrix->GetData(p.m[0], p.m[1], p.m[2], p.m[3], p.m[4], p.m[5]);
    // Zeros of either sign are the same place.
    for (double& d : p.m)
        d += 0.0;
    if (size_ >= capacity_) {
        for (TSlot& slot : slots_)
            slot.hash = 0;
        size_ = 0;
    }
    // At most half full, so that probes stay short.
    if (2 * (size_ + 1) > slots_.size())
        Grow();
    const uint64_t h = Hash(p);
    const size_t mask = slots_.size() - 1;
    for (size_t k = h & mask;; k = (k + 1) & mask) {
        TSlot& slot = slots_[k];
        if (!slot.hash) {
            slot = {h, p};
            ++size_;
            return true;
        }
        if (slot.hash == h && slot.placement == p)
            return false;
    }
}
