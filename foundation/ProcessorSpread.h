// Threads of a pool that should each have a processor of their own. The
// kernel places a woken thread by where it and its waker ran last, and on
// some virtual machines it leaves two busy threads sharing one processor
// for tens of milliseconds while another processor stands idle. A job that
// starts where another running job of the pool is moves once to a
// processor none of them is on; its affinity is given back at once, so the
// kernel stays free to balance it from there.
#pragma once

#include <span>
#include <vector>

// The processor the calling thread runs on, or -1 where that is unknown.
int CurrentProcessor();

// The processors the calling thread may run on, in increasing order (empty
// where that is unknown).
std::vector<int> AllowedProcessors();

// Where a job starting on `here` should run, given the processors the other
// running jobs started on (`taken`; negative entries stand for none): `here`,
// unless another job is there too and one of `allowed` holds none; then the
// first such.
int ProcessorFor(int here, std::span<const int> taken, std::span<const int> allowed);

// Moves the calling thread onto `processor`, then lets it run on every one
// of `allowed` again. False if the kernel refused.
bool MoveThreadTo(int processor, std::span<const int> allowed);
