#include "foundation/MemoryReserve.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = size_t {256} << 10;

// A bound of address space 64 MB above what the process maps now.
bool BoundTo64MegabytesMore()
{
    rlimit bound {};
    ::getrlimit(RLIMIT_AS, &bound);
    bound.rlim_cur = static_cast<rlim_t>(vortest::MappedBytes() + (uint64_t {64} << 20));
    return ::setrlimit(RLIMIT_AS, &bound) == 0;
}

// In a child with every byte of a bound taken: one allocation of malloc,
// calloc or realloc that finds no room is given the rescue and the next
// is refused; the box's reserve is left to the boxes; a product that
// overflows spends nothing; with room again the rescue is taken back. 0
// when all holds, else the number of the first check that failed.
int RescueUnderBound()
{
    if (!HoldMemoryReserve() || !MemoryRescueAtHand())
        return 2;
    if (!BoundTo64MegabytesMore())
        return 2;
    vortest::AddressSpaceTaken taken;
    int failed = 0;
    const auto check = [&failed](int number, bool holds) {
        if (!holds && failed == 0)
            failed = number;
    };
    // Of `bytes`, or grown to them.
    using TAllocation = void* (*)(void*, size_t);
    const TAllocation allocations[] = {
        [](void*, size_t bytes) { return std::malloc(bytes); },
        [](void*, size_t bytes) { return std::calloc(bytes / 8, 8); },
        [](void* old, size_t bytes) { return std::realloc(old, bytes); },
    };
    void* kept = std::malloc(64);
    std::vector<void*> held;
    held.reserve(4);
    for (const TAllocation allocate : allocations) {
        taken.TakeAll();
        const uint64_t before = MemoryRescues();
        errno = 0;
        void* rescued = allocate(kept, kBlock);
        check(10, rescued != nullptr && errno == 0);
        check(11, MemoryRescues() == before + 1);
        check(12, MemoryReserveHeld());
        taken.TakeAll();
        check(13, !MemoryRescueAtHand());
        // More than the rescue: what the allocator kept of it is no room.
        void* refused = allocate(rescued, 2 * kMemoryRescueBytes);
        check(14, refused == nullptr && errno == ENOMEM && MemoryRescues() == before + 1);
        if (refused && allocate == allocations[2])
            rescued = refused;
        else
            std::free(refused);
        check(15, std::calloc(SIZE_MAX / 4, 8) == nullptr);
        taken.GiveBack();
        check(16, MemoryRescueAtHand());
        // Kept until the end: what it frees the allocator would hand out
        // again without asking for room.
        if (allocate == allocations[2])
            kept = rescued;
        else
            held.push_back(rescued);
    }
    std::free(kept);
    for (void* block : held)
        std::free(block);
    // A box given the reserve keeps it until it goes.
    {
        const TMemoryReserveLent lent;
        check(20, !MemoryReserveHeld());
        RenewMemoryReserve();
        check(21, !MemoryReserveHeld() && MemoryRescueAtHand());
    }
    check(22, MemoryReserveHeld());
    std::fprintf(stderr, "failed check %d\n", failed);
    return failed;
}

} // namespace

// The allocator's rescue, under a bound of address space (the sanitizers
// keep their own allocator, without it), in a process of its own: the
// blocks earlier tests gave back to the allocator would be room it hands
// out without asking.
TEST(MemoryReserveDeathTest, AnAllocationThatFindsNoRoomIsGivenTheRescueOnce)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer keeps the allocator";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RescueUnderBound()), ::testing::ExitedWithCode(0), "");
}

namespace {

// In a child with every byte of a bound taken: the rescue is spent only on
// a request it meets; where the bound's room lies in the allocator's free
// blocks, a rescue said to be at hand is held there and given to the next
// allocation that finds no room; a request of another thread that found
// no room is not this thread's shortage. 0 when all holds, else the
// number of the first check that failed.
int RescueSpentOnlyWhereItHelps()
{
    // Large blocks from the allocator's own pool, which keeps what is
    // freed: the room a freed layout leaves.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (!HoldMemoryReserve())
        return 2;
    // Started while there is room for its stack.
    std::atomic<bool> go {false};
    uint64_t otherShortages = 0;
    std::thread other([&go, &otherShortages] {
        while (!go.load())
            std::this_thread::yield();
        void* refused = std::malloc(2 * kMemoryRescueBytes);
        otherShortages = MemoryShortagesOfThisThread();
        std::free(refused);
    });
    if (!BoundTo64MegabytesMore())
        return 2;
    void* layoutBlock = std::malloc(size_t {8} << 20);
    void* after = std::malloc(64);
    vortest::AddressSpaceTaken taken;
    int failed = 0;
    const auto check = [&failed](int number, bool holds) {
        if (!holds && failed == 0)
            failed = number;
    };
    taken.TakeAll();
    const uint64_t before = MemoryRescues();
    const uint64_t shortages = MemoryShortagesOfThisThread();
    const size_t impossible = size_t {1} << 63;
    check(30, std::malloc(impossible) == nullptr && std::realloc(after, impossible) == nullptr);
    check(31, std::malloc(2 * kMemoryRescueBytes) == nullptr && MemoryRescues() == before);
    check(32, MemoryShortagesOfThisThread() == shortages + 3);
    // Still held: the next allocation that finds no room has it.
    void* rescued = std::malloc(kBlock);
    check(33, rescued && MemoryRescues() == before + 1);
    // Another thread's shortage, handled by its caller, is not this one's.
    go.store(true);
    other.join();
    check(34, otherShortages == 1 && MemoryShortagesOfThisThread() == shortages + 4);
    // The layout goes: its room is the allocator's, not the system's. The
    // rescue said to be at hand is held there, and the allocation that
    // then finds no room is given it, not null.
    taken.TakeAll();
    std::free(layoutBlock);
    check(35, MemoryRescueAtHand());
    const uint64_t rescues = MemoryRescues();
    std::vector<void*> blocks;
    blocks.reserve(1024);
    void* block = nullptr;
    do {
        block = std::malloc(size_t {64} << 10);
        blocks.push_back(block);
    } while (block && MemoryRescues() == rescues && blocks.size() < blocks.capacity());
    check(36, block != nullptr && MemoryRescues() == rescues + 1);
    for (void* b : blocks)
        std::free(b);
    std::free(rescued);
    std::free(after);
    std::fprintf(stderr, "failed check %d\n", failed);
    return failed;
}

// Threads that find no room at the same moment: each is tried again with
// the room the rescue held, not only the first to give it back. 0 when
// every round gave every thread its block.
int ThreadsAtTheWallTogether()
{
    if (!HoldMemoryReserve())
        return 2;
    constexpr int kThreads = 4;
    constexpr int kRounds = 30;
    std::atomic<int> round {-1};
    std::atomic<int> ready {0};
    std::atomic<int> refused {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                while (round.load() < r)
                    std::this_thread::yield();
                void* block = std::malloc(kBlock);
                if (!block)
                    refused.fetch_add(1);
                std::free(block);
                ready.fetch_add(1);
            }
        });
    if (!BoundTo64MegabytesMore())
        return 2;
    vortest::AddressSpaceTaken taken;
    for (int r = 0; r < kRounds; ++r) {
        taken.GiveBack();
        RenewMemoryReserve();
        taken.TakeAll();
        round.store(r);
        while (ready.load() < kThreads * (r + 1))
            std::this_thread::yield();
    }
    round.store(kRounds);
    for (std::thread& t : threads)
        t.join();
    std::fprintf(stderr, "refused %d\n", refused.load());
    return refused.load() == 0 ? 0 : 1;
}

} // namespace

TEST(MemoryReserveDeathTest, TheRescueIsSpentOnlyWhereItHelps)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer keeps the allocator";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RescueSpentOnlyWhereItHelps()), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(ThreadsAtTheWallTogether()), ::testing::ExitedWithCode(0), "");
}
