// The allocator front's switch that fails allocations on demand, for the
// tests that prove a road by failing each of its allocations in turn. Only
// the test programs that link it have it: the editor's allocations never
// ask it.
#pragma once

#include <cstdint>

namespace allocationfaults {

enum class TFail {
    // The allocation finds no room, and the rescue (when the process keeps
    // one) does not meet it either: its caller gets nothing, the rescue is
    // kept.
    Outright,
    // The allocation finds no room and is met with the rescue, as a small
    // one at the wall is.
    RescueMeetsIt,
    // It and every allocation after it find no room at all.
    AndAllAfter,
};

// Whose allocations are counted (and may fail); the others never fail.
enum class TWhose {
    EveryThread,
    // The thread that called Fail: its steps come in the same order in
    // every run, whatever the other threads do meanwhile.
    ThisThread,
    // Every thread but the one that called Fail: its workers.
    OtherThreads,
};

// From now on the allocations of malloc, calloc and realloc of the threads
// `whose` says are counted from 1, and the `nth` fails as `how` says (0:
// none does).
void Fail(uint64_t nth, TFail how = TFail::Outright, TWhose whose = TWhose::EveryThread);
// No allocation fails from now on; the count goes on.
void Stop();
// The allocations counted since the last Fail.
uint64_t Counted();
// Whether the allocation that failed since the last Fail was the calling
// thread's.
bool FailedHere();

} // namespace allocationfaults
