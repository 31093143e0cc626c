// Containers grown one element at a time on large pages keep what they hold
// and move it a few times only, however large they grow; sizes near the
// limits of size_t give no overflow.
#include "foundation/LargeBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

TEST(LargeBlock, AContainerGrownOneByOneMovesAFewTimesAndKeepsItsElements)
{
    using TRecord = std::array<uint64_t, 9>;
    std::vector<TRecord, TLargePageAllocator<TRecord>> records;
    int moves = 0;
    const TRecord* at = nullptr;
    constexpr uint64_t kCount = 200000;
    for (uint64_t i = 0; i < kCount; ++i) {
        ReserveLarge(records, records.size() + 1);
        records.push_back({i, i * 3});
        if (records.data() != at) {
            ++moves;
            at = records.data();
        }
    }
    // Doubling from one element takes 19 blocks, the last ones megabytes
    // each; here ten small ones up to 64 kB, then 2, 4, 8 and 16 MB.
    EXPECT_LE(moves, 14);
    for (uint64_t i = 0; i < kCount; ++i)
        ASSERT_EQ(records[i][1], i * 3) << i;
}

TEST(LargeBlock, GrowthTakesWholeLargePagesPastSmallBlocks)
{
    struct TCase {
        size_t held, needed, size, least, most;
    };
    const TCase cases[] = {
        {0, 1, 72, 1, 1},
        {4, 5, 8, 8, 8},
        // Just past a small block: a whole large page.
        {512, 513, 72, 1024, kLargePageBytes / 72},
        {kLargePageBytes / 72, kLargePageBytes / 72 + 1, 72, 2 * (kLargePageBytes / 72), 2 * kLargePageBytes / 72},
        {0, 100, 1, 100, 100},
        // More than doubling asked for at once.
        {10, 5000, 8, 5000, kLargePageBytes / 8},
        // Sizes whose bytes overflow size_t give what is asked for.
        {SIZE_MAX / 16, SIZE_MAX / 16 + 1, 8, SIZE_MAX / 16 + 1, SIZE_MAX / 8},
        {SIZE_MAX / 2, SIZE_MAX / 2 + 1, 1, SIZE_MAX / 2 + 1, SIZE_MAX},
    };
    for (const TCase& c : cases) {
        const size_t room = LargeGrowth(c.held, c.needed, c.size);
        EXPECT_GE(room, c.least) << c.held << " " << c.needed << " " << c.size;
        EXPECT_LE(room, c.most) << c.held << " " << c.needed << " " << c.size;
        EXPECT_GE(room, c.needed);
    }
}

// Tables below and past a large block's size read as zeros however the
// heap's memory was used before, keep what is written, move without a
// copy; counts whose bytes overflow are refused.
TEST(LargeBlock, ZeroBlocksReadAsZerosAndRefuseOverflowingCounts)
{
    for (const size_t count : {size_t{0}, size_t{1}, size_t{1000}, kLargeBlockBytes / 8 - 1, kLargeBlockBytes / 8,
                               3 * kLargePageBytes / 8 + 5}) {
        {
            // Leaves written memory in the heap for the next block.
            std::vector<uint64_t> dirty(count + 1, ~uint64_t{0});
        }
        TZeroBlock<uint64_t> block(count);
        ASSERT_EQ(block.size(), count);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(block[i], 0u) << count << " at " << i;
        if (count) {
            block[count - 1] = 7;
            TZeroBlock<uint64_t> moved(std::move(block));
            EXPECT_EQ(moved[count - 1], 7u);
            EXPECT_TRUE(block.empty());
        }
    }
    EXPECT_THROW(TZeroBlock<uint64_t>(SIZE_MAX / 4), std::bad_alloc);
    EXPECT_THROW(NewLargeBlock(SIZE_MAX - 10), std::bad_alloc);
}
