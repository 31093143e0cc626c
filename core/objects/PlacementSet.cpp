#include "core/objects/PlacementSet.h"

#include "core/objects/VorMatrix.h"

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

size_t TPlacementSet::THash::operator()(const TPlacement& p) const
{
    uint64_t h = Mix(reinterpret_cast<uintptr_t>(p.what) ^ Mix(reinterpret_cast<uintptr_t>(p.parameters)));
    h = Mix(h ^ static_cast<uint64_t>(p.tag));
    for (const double d : p.m) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        h = Mix(h ^ bits);
    }
    return static_cast<size_t>(h);
}

bool TPlacementSet::FirstTime(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag)
{
    TPlacement p{what, parameters, tag, {1, 0, 0, 1, 0, 0}};
    if (matrix)
        matrix->GetData(p.m[0], p.m[1], p.m[2], p.m[3], p.m[4], p.m[5]);
    // Zeros of either sign are the same place.
    for (double& d : p.m)
        d += 0.0;
    if (met_.size() >= capacity_)
        met_.clear();
    return met_.insert(p).second;
}
