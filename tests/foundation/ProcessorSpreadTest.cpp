// A job starting where another running job is goes to a processor none of
// them holds, when there is one; the move keeps the thread's affinity. A
// worker woken for a job wakes on a processor no running job and not its
// waker holds, and takes its processors back.
#include "foundation/ProcessorSpread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

TEST(ProcessorSpread, AJobMovesOnlyOffAProcessorAnotherJobHolds)
{
    struct TCase {
        int here;
        std::vector<int> taken, allowed;
        int expected;
    };
    const TCase cases[] = {
        {3, {}, {0, 1, 2, 3}, 3},            // alone
        {3, {-1, -2, 1}, {0, 1, 2, 3}, 3},   // others elsewhere; negatives are no job
        {1, {1}, {0, 1, 2, 3}, 0},           // shared: the first free one
        {0, {0, 1, 2}, {0, 1, 2, 3}, 3},
        {5, {5, 4}, {4, 5}, 5},              // every allowed one held: stays
        {5, {5}, {5}, 5},                    // a single processor
        {6, {6}, {}, 6},                     // affinity unknown
        {-1, {-1, 2}, {0, 1, 2}, -1},        // processor unknown
        {2, {2, 0}, {0, 2, 7}, 7},           // gaps in the allowed set
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ProcessorFor(c.here, c.taken, c.allowed), c.expected)
            << "here " << c.here << ", " << c.taken.size() << " taken, " << c.allowed.size() << " allowed";
}

TEST(ProcessorSpread, AMoveLeavesTheThreadsAffinityAsItWas)
{
    const std::vector<int> allowed = AllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    // On a thread of its own, so that the test's thread keeps its place.
    std::thread([&] {
        for (int cpu : allowed) {
            ASSERT_TRUE(MoveThreadTo(cpu, allowed));
            EXPECT_EQ(AllowedProcessors(), allowed) << cpu;
        }
        // Moved onto the single processor before the affinity was widened
        // again; the kernel may move it on since, but not off the set.
        const int now = CurrentProcessor();
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), now), allowed.end()) << now;
        EXPECT_FALSE(MoveThreadTo(-1, allowed));
        EXPECT_FALSE(MoveThreadTo(1 << 20, allowed));
        EXPECT_EQ(AllowedProcessors(), allowed);
    }).join();
}

TEST(ProcessorSpread, AWorkerWakesWhereNeitherAJobNorItsWakerIs)
{
    struct TCase {
        int waker, last;
        std::vector<int> taken, allowed;
        int expected;
    };
    const TCase cases[] = {
        {0, 1, {}, {0, 1, 2, 3}, 1},            // where it ran last
        {0, 0, {}, {0, 1, 2, 3}, 1},            // not on its waker's
        {0, 2, {2}, {0, 1, 2, 3}, 1},           // not on a job's
        {0, -1, {1, -2, 2}, {0, 1, 2, 3}, 3},   // negatives are no job
        {4, 5, {5}, {4, 5}, 4},                 // only the waker's is free
        {4, 5, {5, 4}, {4, 5}, -1},             // every one held
        {1, 6, {}, {0, 1, 2}, 0},               // its last one not allowed now
        {1, 1, {}, {1}, 1},                     // a single processor
        {3, 3, {}, {}, -1},                     // affinity unknown
        {-1, -1, {0}, {0, 2, 7}, 2},            // the waker's processor unknown
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ProcessorToWake(c.waker, c.last, c.taken, c.allowed), c.expected)
            << "waker " << c.waker << ", last " << c.last << ", " << c.taken.size() << " taken";
}

// A thread asleep when it is pinned wakes on that processor, then lets
// itself run where it could before.
TEST(ProcessorSpread, AWorkerPinnedAsleepWakesThereAndTakesItsProcessorsBack)
{
    const std::vector<int> allowed = AllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    std::mutex lock;
    std::condition_variable wake, woke;
    int asked = 0, answered = 0, wokeOn = -1;
    bool end = false;
    std::thread worker([&] {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return end || asked > answered; });
            if (end)
                return;
            wokeOn = CurrentProcessor();
            EXPECT_TRUE(SetOwnProcessors(allowed));
            ++answered;
            woke.notify_one();
        }
    });
    for (const int cpu : allowed) {
        std::unique_lock guard(lock);
        ASSERT_TRUE(PinThread(worker.native_handle(), cpu)) << cpu;
        EXPECT_EQ(ThreadProcessors(worker.native_handle()), std::vector<int>{cpu});
        ++asked;
        wake.notify_one();
        woke.wait(guard, [&] { return answered == asked; });
        EXPECT_EQ(wokeOn, cpu);
        EXPECT_EQ(ThreadProcessors(worker.native_handle()), allowed) << cpu;
    }
    EXPECT_FALSE(PinThread(worker.native_handle(), -1));
    EXPECT_FALSE(PinThread(worker.native_handle(), 1 << 20));
    EXPECT_FALSE(SetOwnProcessors(std::vector<int>{-3}));
    {
        std::lock_guard guard(lock);
        end = true;
    }
    wake.notify_one();
    worker.join();
}
