// Threads of a pool that should each have a processor of their own. The
// kernel places a woken thread by where it and its waker ran last, and on
// some virtual machines it leaves two busy threads sharing one processor
// for tens of milliseconds while another processor stands idle; a thread
// woken behind a busy one there may not even start before the next tick
// (4 ms). So the pool wakes a worker on a processor none of its running
// jobs holds (ProcessorToWake, PinThread), and a job that starts where
// another one is all the same moves once (ProcessorFor, MoveThreadTo).
// Either way the thread's affinity is given back as soon as it runs, so
// the kernel stays free to balance it from there.
#pragma once

#include <pthread.h>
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

// The processor to wake a sleeping worker on for a new job, given the
// processor of the thread waking it (`waker`, busy handing out jobs), the
// one the worker last ran on (`last`), those the running jobs hold
// (`taken`; negative entries stand for none) and those the worker may use:
// one of `allowed` that neither a job nor the waker holds, `last` first;
// else the waker's, where no job is; else -1, and the kernel chooses.
int ProcessorToWake(int waker, int last, std::span<const int> taken, std::span<const int> allowed);

// The processors `thread` may run on, in increasing order (empty where that
// is unknown).
std::vector<int> ThreadProcessors(pthread_t thread);

// Lets `thread` run on `processor` alone, so that it wakes there; the thread
// gives itself its processors back with SetOwnProcessors once it runs.
// False if the kernel refused.
bool PinThread(pthread_t thread, int processor);

// Lets the calling thread run on every one of `allowed`. False if the
// kernel refused, or `allowed` names none it could.
bool SetOwnProcessors(std::span<const int> allowed);
