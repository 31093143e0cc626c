#include "foundation/AllocationFaults.h"

#include <atomic>

namespace {

using allocationfaults::TFail;

std::atomic<uint64_t> g_counted {0};
std::atomic<uint64_t> g_nth {0};
std::atomic<TFail> g_how {TFail::Outright};
// The allocation whose second try is next: the nth, on its thread.
thread_local bool t_failedNth = false;
// The thread whose allocation failed, known by its t_failedNth.
std::atomic<const bool*> g_failedOn {nullptr};

} // namespace

void allocationfaults::Fail(uint64_t nth, TFail how)
{
    g_nth.store(0);
    g_counted.store(0);
    g_failedOn.store(nullptr);
    g_how.store(how);
    g_nth.store(nth);
}

void allocationfaults::Stop() { g_nth.store(0); }

uint64_t allocationfaults::Counted() { return g_counted.load(); }

bool allocationfaults::FailedHere() { return g_failedOn.load() == &t_failedNth; }

// Asked by the allocator front (foundation/MemoryReserve.cpp) before each
// allocation; `again` for the second try, with the rescue's room, of one
// that found no room, which is not counted.
extern "C" __attribute__((visibility("default"))) bool VorantAllocationFails(bool again)
{
    const uint64_t nth = g_nth.load(std::memory_order_relaxed);
    const TFail how = g_how.load(std::memory_order_relaxed);
    if (again) {
        if (nth == 0)
            return false;
        if (how == TFail::AndAllAfter)
            return g_counted.load(std::memory_order_relaxed) >= nth;
        return t_failedNth && how == TFail::Outright;
    }
    const uint64_t n = g_counted.fetch_add(1, std::memory_order_relaxed) + 1;
    t_failedNth = nth != 0 && n == nth;
    if (t_failedNth)
        g_failedOn.store(&t_failedNth);
    return t_failedNth || (nth != 0 && n > nth && how == TFail::AndAllAfter);
}
