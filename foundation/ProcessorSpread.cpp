/*
 * Picks processors from lists of numbers and applies a pick through a thread's affinity mask. The
 * picking functions make no system call, so an answer is only as fresh as the lists passed in. A
 * pin lasts until the mask is widened again, which SetOwnProcessors does for the calling thread.
 */
#include "foundation/ProcessorSpread.h"

#include <algorithm>
#include <sched.h>

namespace {

bool Fits(int processor) { return processor >= 0 && processor < CPU_SETSIZE; }

bool Holds(std::span<const int> set, int processor)
{
    return std::find(set.begin(), set.end(), processor) != set.end();
}

std::vector<int> Listed(const cpu_set_t& set)
{
    std::vector<int> listed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            listed.push_back(cpu);
    return listed;
}

} // namespace

int CurrentProcessor() { return sched_getcpu(); }

std::vector<int> AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return {};
    return Listed(set);
}

int ProcessorFor(int here, std::span<const int> taken, std::span<const int> allowed)
{
    if (here < 0 || !Holds(taken, here))
        return here;
    // With here 2, taken {2, 0} and allowed {0, 1, 2}, 0 is held, so the answer is 1.
    for (int cpu : allowed)
        if (cpu >= 0 && !Holds(taken, cpu))
            return cpu;
    return here;
}

bool MoveThreadTo(int processor, std::span<const int> allowed)
{
    // The move happens when the single processor is set: a thread whose
    // affinity excludes the processor it runs on is migrated at once.
    const bool moved = PinThread(pthread_self(), processor);
    // The mask is widened whether or not the pin succeeded; the result tells of the pin alone.
    SetOwnProcessors(allowed);
    return moved;
}

int ProcessorToWake(int waker, int last, std::span<const int> taken, std::span<const int> allowed)
{
    const auto free = [&](int cpu) { return Fits(cpu) && Holds(allowed, cpu) && !Holds(taken, cpu); };
    // The waker's processor is left for last: waker 0, last 0, taken {1} and allowed {0, 1} give
    // 0.
    if (last != waker && free(last))
        return last;
    for (int cpu : allowed)
        if (cpu != waker && free(cpu))
            return cpu;
    return free(waker) ? waker : -1;
}

std::vector<int> ThreadProcessors(pthread_t thread)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(thread, sizeof set, &set) != 0)
        return {};
    return Listed(set);
}

bool PinThread(pthread_t thread, int processor)
{
    if (!Fits(processor))
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    return pthread_setaffinity_np(thread, sizeof one, &one) == 0;
}

bool SetOwnProcessors(std::span<const int> allowed)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu : allowed)
        if (Fits(cpu))
            CPU_SET(cpu, &all);
    // An empty mask fails here without a system call, leaving the affinity unchanged.
    return CPU_COUNT(&all) > 0 && sched_setaffinity(0, sizeof all, &all) == 0;
}
