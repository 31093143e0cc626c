// The ordered key the alignment commands sort selected records by: a
// record's position in the caller's list and two coordinates.
#pragma once

#include <cstdint>

struct ObjectLocation {
    int64_t Key = 0;
    double Primary = 0.0;
    double Secondary = 0.0;

    // Exact comparisons: two records at the same place stay apart by key.
    bool operator==(const ObjectLocation& other) const
    {
        return Key == other.Key && Primary == other.Primary && Secondary == other.Secondary;
    }
    bool operator!=(const ObjectLocation& other) const { return !(*this == other); }
    bool operator<(const ObjectLocation& other) const
    {
        if (Primary != other.Primary)
            return Primary < other.Primary;
        if (Secondary != other.Secondary)
            return Secondary < other.Secondary;
        return Key < other.Key;
    }
};
