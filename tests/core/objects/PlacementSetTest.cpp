#include "core/objects/PlacementSet.h"
#include "core/objects/VorMatrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>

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

// A set cleared now and then, while it grows and after, answers as a fresh
// plain set would from each clearing on; also once its clearings have used
// every mark a slot can hold (few for a large capacity) and start again.
TEST(PlacementSet, AClearedSetAnswersAsAFreshOne)
{
    const int symbols[2] = {};
    for (const size_t capacity : {size_t{1} << 20, size_t{1} << 24}) {
        for (const int every : {1, 7, 300, 5000}) {
            std::mt19937 random(static_cast<unsigned>(every));
            TPlacementSet set(capacity);
            auto plain = std::make_unique<TPlainSet>(capacity);
            for (int i = 0; i < 20000; ++i) {
                if (i % every == 0) {
                    set.Clear();
                    plain = std::make_unique<TPlainSet>(capacity);
                }
                const TVorMatrix matrix(1, 0, 0, 1, static_cast<double>(random() % 3000), 0);
                const void* what = &symbols[random() % 2];
                ASSERT_EQ(set.FirstTime(what, nullptr, &matrix, 1), plain->FirstTime(what, nullptr, &matrix, 1))
                    << "capacity " << capacity << " every " << every << " at " << i;
            }
        }
    }
    // One placement, then 1 to 300 clearings with nothing put in between.
    TPlacementSet set(size_t{1} << 24);
    const TVorMatrix matrix(1, 0, 0, 1, 5, 0);
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(set.FirstTime(&symbols[0], nullptr, &matrix, 1)) << i;
        for (int k = 0; k <= i % 300; ++k)
            set.Clear();
    }
}

// The filter walks a placement the first time it is met, and never from
// the third time on, until it is cleared; placements that never come again
// are next to never kept.
TEST(PlacementFilter, WalksAPlaceTwiceAtMostAndKeepsWhatComesAgain)
{
    const int symbols[3] = {};
    TPlacementFilter filter;
    std::mt19937 random(3);
    for (const int places : {20000, 50}) {
        filter.Clear();
        std::map<std::pair<int, int>, int> met;
        const uint64_t before = filter.Entries();
        for (int i = 0; i < 20000; ++i) {
            const int symbol = static_cast<int>(random() % 3);
            const int place = places == 20000 ? i : static_cast<int>(random() % static_cast<unsigned>(places));
            const TVorMatrix matrix(1, 0, 0, -1, place * 0.5, -place);
            const int times = ++met[{symbol, place}];
            const bool walk = filter.Walk(&symbols[symbol], nullptr, &matrix, 2);
            if (times == 1)
                ASSERT_TRUE(walk) << places << " at " << i;
            else if (times >= 3)
                ASSERT_FALSE(walk) << places << " at " << i;
        }
        if (places == 20000)
            EXPECT_LT(filter.Entries() - before, 1000u);
        else
            EXPECT_LE(filter.Entries() - before, 150u);
    }
}

// A cleared filter answers and keeps as a fresh one, whether few or many
// placements were met before (a clearing that left some noted would keep
// placements at their first meeting), and whether they were the same ones.
TEST(PlacementFilter, AClearedFilterActsAsAFreshOne)
{
    const int symbols[2] = {};
    TPlacementFilter cleared;
    for (const int count : {10, 3000, 4100, 5000, 200000, 1}) {
        for (const int shift : {0, 1}) {
            for (int i = 0; i < count; ++i) {
                const TVorMatrix matrix(1, 0, 0, 1, i, 7);
                cleared.Walk(&symbols[0], nullptr, &matrix, 1);
            }
            cleared.Clear();
            TPlacementFilter fresh;
            const uint64_t before = cleared.Entries();
            for (int i = 0; i < count + 100; ++i) {
                const TVorMatrix matrix(1, 0, 0, 1, i + shift * count / 2, 7);
                const void* what = &symbols[i % 7 == 0 ? 1 : 0];
                ASSERT_EQ(cleared.Walk(what, nullptr, &matrix, 1), fresh.Walk(what, nullptr, &matrix, 1))
                    << count << " shift " << shift << " at " << i;
            }
            EXPECT_EQ(cleared.Entries() - before, fresh.Entries()) << count << " shift " << shift;
            EXPECT_EQ(cleared.Piled(), fresh.Piled()) << count << " shift " << shift;
            cleared.Clear();
        }
    }
}
