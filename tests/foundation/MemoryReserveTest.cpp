#include "foundation/MemoryReserve.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr size_t kBlock = size_t {256} << 10;

// In a child with every byte of a bound taken: one allocation of malloc,
// calloc or realloc that finds no room is given the rescue and the next
// is refused; the box's reserve is left to the boxes; a product that
// overflows spends nothing; with room again the rescue is taken back. 0
// when all holds, else the number of the first check that failed.
int RescueUnderBound()
{
    if (!HoldMemoryReserve() || !MemoryRescueAtHand())
        return 2;
    rlimit bound {};
    ::getrlimit(RLIMIT_AS, &bound);
    bound.rlim_cur = static_cast<rlim_t>(vortest::MappedBytes() + (uint64_t {64} << 20));
    if (::setrlimit(RLIMIT_AS, &bound) != 0)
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
