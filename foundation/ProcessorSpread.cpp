#include "foundation/ProcessorSpread.h"

#include <algorithm>
#include <sched.h>

namespace {

bool Fits(int processor) { return processor >= 0 && processor < CPU_SETSIZE; }

} // namespace

int CurrentProcessor() { return sched_getcpu(); }

std::vector<int> AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            allowed.push_back(cpu);
    return allowed;
}

int ProcessorFor(int here, std::span<const int> taken, std::span<const int> allowed)
{
    const auto isTaken = [&](int cpu) { return std::find(taken.begin(), taken.end(), cpu) != taken.end(); };
    if (here < 0 || !isTaken(here))
        return here;
    for (int cpu : allowed)
        if (cpu >= 0 && !isTaken(cpu))
            return cpu;
    return here;
}

bool MoveThreadTo(int processor, std::span<const int> allowed)
{
    if (!Fits(processor))
        return false;
    cpu_set_t one, all;
    CPU_ZERO(&one);
    CPU_ZERO(&all);
    CPU_SET(processor, &one);
    for (int cpu : allowed)
        if (Fits(cpu))
            CPU_SET(cpu, &all);
    // The move happens when the single processor is set: a thread whose
    // affinity excludes the processor it runs on is migrated at once.
    const bool moved = sched_setaffinity(0, sizeof one, &one) == 0;
    if (CPU_COUNT(&all) > 0)
        sched_setaffinity(0, sizeof all, &all);
    return moved;
}
