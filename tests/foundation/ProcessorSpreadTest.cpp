// A job starting where another running job is goes to a processor none of
// them holds, when there is one; the move keeps the thread's affinity.
#include "foundation/ProcessorSpread.h"

#include <gtest/gtest.h>

#include <algorithm>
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
