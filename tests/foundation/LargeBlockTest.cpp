// Containers grown one element at a time on large pages keep what they hold
// and move it a few times only, however large they grow; sizes near the
// limits of size_t give no overflow.
#include "common/TestSupport.h"
#include "foundation/LargeBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <sys/resource.h>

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

namespace {

// The address sanitizer's shadow of memory read at a new place faults in
// pages of its own.
constexpr bool kShadowed = vortest::kShadowSanitizer;

long ThreadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

} // namespace

// A large block grown keeps what it held without faulting those pages in
// again (a copy would fault every page of the new place), and its new room
// reads as zeros; a list of records grown one at a time past several large
// pages keeps every record.
TEST(LargeBlock, AGrownBlockKeepsItsPagesAndAGrownListItsRecords)
{
    const size_t bytes = 2 * kLargePageBytes + 4096, words = bytes / 8;
    auto* block = static_cast<uint64_t*>(NewLargeBlock(bytes));
    for (size_t i = 0; i < words; ++i)
        block[i] = i * 7 + 1;
    const long before = ThreadFaults();
    auto* grown = static_cast<uint64_t*>(GrowLargeBlock(block, bytes, 5 * kLargePageBytes));
    uint64_t sum = 0;
    for (size_t i = 0; i < words; i += 512)
        sum += grown[i];
    if (!kShadowed)
        EXPECT_LE(ThreadFaults() - before, 1) << sum;
    for (size_t i = 0; i < words; ++i)
        ASSERT_EQ(grown[i], i * 7 + 1) << i;
    for (size_t i = 3 * kLargePageBytes / 8; i < 5 * kLargePageBytes / 8; i += 4096)
        ASSERT_EQ(grown[i], 0u) << i;
    FreeLargeBlock(grown, 5 * kLargePageBytes);

    using TRecord = std::array<uint64_t, 9>;
    TLargeArray<TRecord> records;
    constexpr uint64_t kCount = 150000;
    for (uint64_t i = 0; i < kCount; ++i)
        records.push_back({i, i * 3, 0, 0, 0, 0, 0, 0, ~i});
    ASSERT_EQ(records.size(), kCount);
    for (uint64_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(records[i][1] == i * 3 && records[i][8] == ~i) << i;
    records.clear();
    records.push_back({5});
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], 5u);
}
