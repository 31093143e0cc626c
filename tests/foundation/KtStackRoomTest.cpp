// Deep recursion that asks for room goes on past the end of a small thread
// stack, and an exception thrown deep down comes out where it was called.
#include "foundation/KtStackRoom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>
#include <stdexcept>

namespace {

// Down n levels, each holding half a kilobyte; throws at level `fail`.
int Down(int n, int fail, volatile char* sink)
{
    char local[512];
    std::memset(local, n & 0xff, sizeof local);
    sink[0] = local[n % 512];
    if (n == fail)
        throw std::runtime_error("deep");
    if (n == 0)
        return 0;
    int below = 0;
    ktstack::WithRoom([&] { below = Down(n - 1, fail, sink); });
    return below + 1;
}

struct TRun {
    int levels;
    int fail;
    int reached = -1;
    bool thrown = false;
};

void* Run(void* data)
{
    auto* run = static_cast<TRun*>(data);
    char sink[1];
    try {
        run->reached = Down(run->levels, run->fail, sink);
    } catch (const std::runtime_error&) {
        run->thrown = true;
    }
    return nullptr;
}

// 40000 levels (some 20 MB of frames) on a thread of 256 kB.
TRun OnSmallThread(int levels, int fail)
{
    TRun run{levels, fail};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, &Run, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return run;
}

} // namespace

TEST(StackRoom, DeepRecursionOutgrowsASmallThreadStack)
{
    const TRun whole = OnSmallThread(40000, -1);
    EXPECT_EQ(whole.reached, 40000);
    EXPECT_FALSE(whole.thrown);
    const TRun thrown = OnSmallThread(40000, 100);
    EXPECT_TRUE(thrown.thrown);
    // The thread goes on as before.
    const TRun again = OnSmallThread(40000, -1);
    EXPECT_EQ(again.reached, 40000);
}
