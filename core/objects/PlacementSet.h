// The placements a walk through a hierarchy has met. The same symbol (or
// array record) with the same parameters under the very same matrix draws
// the very same thing again, and a pile of nested arrays reaches each place
// by many ways: a walk whose output only adds ink passes over the second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TVorMatrix;

class TPlacementSet {
public:
    // At most `capacity` are remembered: past them the set starts afresh.
    explicit TPlacementSet(size_t capacity = size_t{1} << 20) : capacity_(capacity) {}

    // True the first time `what` with `parameters` is met under `matrix`
    // (null: the identity) with the same `tag` (what else the walk's
    // output depends on, such as the depth).
    bool FirstTime(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag = 0);

private:
    struct TPlacement {
        const void* what;
        const void* parameters;
        int64_t tag;
        double m[6];
        bool operator==(const TPlacement& o) const;
    };
    static uint64_t Hash(const TPlacement& p);
    void Grow();
    // Open addressing with linear probing, in one block: a walk asks for
    // every placement it meets, and a node per entry cost an allocation
    // and a cache miss each. A hash of 0 marks a free slot; the hash lies
    // beside its placement, so that a probe reads one place.
    struct TSlot {
        uint64_t hash;
        TPlacement placement;
    };
    std::vector<TSlot> slots_;
    size_t size_ = 0;
    size_t capacity_;
};
