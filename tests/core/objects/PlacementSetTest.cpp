#include "core/objects/PlacementSet.h"
#include "core/objects/VorMatrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>

namespace {

// The set as a plain ordered set of the placements' bytes, with the same
// rule for its capacity.
class TPlainSet {
public:
    explicit TPlainSet(size_t capacity) : capacity_(capacity) {}
    bool FirstTime(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag)
    {
        double m[6] = {1, 0, 0, 1, 0, 0};
        if (matrix)
            matrix->GetData(m[0], m[1], m[2], m[3], m[4], m[5]);
        std::array<uint64_t, 9> key{reinterpret_cast<uintptr_t>(what), reinterpret_cast<uintptr_t>(parameters),
                                    static_cast<uint64_t>(tag)};
        for (int i = 0; i < 6; ++i) {
            const double d = m[i] + 0.0;
            std::memcpy(&key[3 + static_cast<size_t>(i)], &d, sizeof d);
        }
        if (met_.size() >= capacity_)
            met_.clear();
        return met_.insert(key).second;
    }

private:
    size_t capacity_;
    std::set<std::array<uint64_t, 9>> met_;
};

} // namespace

// Placements drawn from a few symbols, parameters, tags and matrices, so
// that most come again: zeros of both signs, NaNs, mirrored and turned
// matrices that differ in one bit, no matrix beside the identity; sets
// that start afresh every few placements and sets that grow to many
// thousands.
TEST(PlacementSet, AnswersAsAPlainSet)
{
    const int symbols[4] = {};
    const double values[] = {0.0, -0.0, 1, -1, 0.5, std::nextafter(0.5, 1.0), 1e300, std::nan(""), 7, -7};
    for (const size_t capacity : {size_t{1}, size_t{5}, size_t{100}, size_t{1} << 20}) {
        for (const int variety : {3, 10}) {
            std::mt19937 random(static_cast<unsigned>(capacity * 31 + static_cast<size_t>(variety)));
            TPlacementSet set(capacity);
            TPlainSet plain(capacity);
            const int count = capacity > 1000 ? 200000 : 5000;
            for (int i = 0; i < count; ++i) {
                const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
                const void* what = &symbols[pick(4)];
                const void* parameters = pick(3) ? nullptr : &symbols[pick(4)];
                const int64_t tag = pick(3);
                double m[6];
                for (double& d : m)
                    d = values[pick(variety)];
                const TVorMatrix matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
                const TVorMatrix* placed = pick(8) ? &matrix : nullptr;
                ASSERT_EQ(set.FirstTime(what, parameters, placed, tag), plain.FirstTime(what, parameters, placed, tag))
                    << "capacity " << capacity << " variety " << variety << " at " << i;
            }
        }
    }
}
