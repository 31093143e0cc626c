#include "foundation/AllocationFaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <pthread.h>

// Under the sanitizers their run-time library keeps the allocator and the
// editor's front is left out: the switch then stands in front of the
// sanitizer's own entry points itself (below).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORANT_FAULTS_OVER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORANT_FAULTS_OVER_SANITIZER 1
#endif


namespace {

using allocationfaults::TFail;
using allocationfaults::TWhose;

std::atomic<uint64_t> g_counted {0};
std::atomic<uint64_t> g_nth {0};
std::atomic<TFail> g_how {TFail::Outright};
std::atomic<TWhose> g_whose {TWhose::EveryThread};
// The thread that called Fail, known by the address of its t_caller.
thread_local char t_caller __attribute__((tls_model("initial-exec"))) = 0;
std::atomic<const char*> g_caller {nullptr};
// The allocation whose second try is next: the nth, on its thread.
thread_local bool t_failedNth __attribute__((tls_model("initial-exec"))) = false;
// The thread whose allocation failed, known by its t_failedNth.
std::atomic<const bool*> g_failedOn {nullptr};
#ifdef VORANT_FAULTS_OVER_SANITIZER
// Set by the first Fail, in the test's own code. Before it the switch is
// not asked: the sanitizer's run-time library allocates while it sets
// itself up, before checked code may run.
bool g_armed = false;
// Set on a thread we started once its own code begins: the run-time
// library's allocations for a new thread come before, and it cannot take
// a refusal. The thread that calls Fail is counted too.
thread_local bool t_ours __attribute__((tls_model("initial-exec"))) = false;
#endif

} // namespace

void allocationfaults::Fail(uint64_t nth, TFail how, TWhose whose)
{
    g_nth.store(0);
    g_counted.store(0);
    g_failedOn.store(nullptr);
    g_how.store(how);
    g_whose.store(whose);
    g_caller.store(&t_caller);
    g_nth.store(nth);
#ifdef VORANT_FAULTS_OVER_SANITIZER
    t_ours = true;
    __atomic_store_n(&g_armed, true, __ATOMIC_RELEASE);
#endif
}

void allocationfaults::Stop() { g_nth.store(0); }

uint64_t allocationfaults::Counted() { return g_counted.load(); }

bool allocationfaults::FailedHere() { return g_failedOn.load() == &t_failedNth; }

// Asked by the allocator front (foundation/MemoryReserve.cpp) before each
// allocation; `again` for the second try, with the rescue's room, of one
// that found no room, which is not counted.
extern "C" __attribute__((visibility("default"))) bool VorantAllocationFails(bool again)
{
    const TWhose whose = g_whose.load(std::memory_order_relaxed);
    if (whose != TWhose::EveryThread &&
        (g_caller.load(std::memory_order_relaxed) == &t_caller) != (whose == TWhose::ThisThread))
        return false;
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

// The switch in front of the sanitizer's entry points, in the test program
// that links it, so that a road proven here is checked there too. The
// run-time library's C entry points are weak names for its interceptors,
// which a program may define over. Its operators new and delete allocate
// without malloc: they are put over as a whole family, on malloc and free
// (the sanitizer then no longer tells a delete from a delete[] in these
// programs; every other check stays).
#ifdef VORANT_FAULTS_OVER_SANITIZER

extern "C" {
void* __interceptor_malloc(size_t bytes);
void* __interceptor_calloc(size_t count, size_t size);
void* __interceptor_realloc(void* block, size_t bytes);
int __interceptor_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                                 void* argument);
}

namespace {

// Whether the switch fails an allocation: one that finds no room is tried
// once more, as the editor's front tries it with its rescue, and the
// switch says whether that try finds room too.
__attribute__((no_sanitize("address", "thread", "undefined"))) bool Refused()
{
    return t_ours && __atomic_load_n(&g_armed, __ATOMIC_ACQUIRE) && VorantAllocationFails(false) &&
           VorantAllocationFails(true);
}

struct TStart {
    void* (*body)(void*);
    void* argument;
};

void* StartOurs(void* start)
{
    const TStart what = *static_cast<TStart*>(start);
    free(start);
    t_ours = true;
    return what.body(what.argument);
}

void* Allocated(size_t bytes)
{
    if (void* block = malloc(bytes ? bytes : 1))
        return block;
    throw std::bad_alloc();
}

void* AllocatedAligned(size_t bytes, std::align_val_t align)
{
    // An aligned block is counted as malloc's are.
    if (Refused())
        throw std::bad_alloc();
    const size_t alignment = std::max(static_cast<size_t>(align), sizeof(void*));
    void* block = nullptr;
    if (::posix_memalign(&block, alignment, bytes ? bytes : 1) != 0)
        throw std::bad_alloc();
    return block;
}

} // namespace

extern "C" {

// A refusal says ENOMEM, as the C library's does: its own callers (a new
// thread's storage) check it.
void* malloc(size_t bytes)
{
    if (Refused()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_malloc(bytes);
}

void* calloc(size_t count, size_t size)
{
    if (Refused()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_calloc(count, size);
}

void* realloc(void* block, size_t bytes)
{
    // Of size 0 the block is freed, which never fails.
    if (bytes != 0 && Refused()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_realloc(block, bytes);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument)
{
    auto* start = static_cast<TStart*>(__interceptor_malloc(sizeof(TStart)));
    if (!start)
        return EAGAIN;
    *start = {body, argument};
    const int error = __interceptor_pthread_create(thread, attributes, StartOurs, start);
    if (error != 0)
        free(start);
    return error;
}

} // extern "C"

void* operator new(size_t bytes) { return Allocated(bytes); }
void* operator new[](size_t bytes) { return Allocated(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return malloc(bytes ? bytes : 1); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return malloc(bytes ? bytes : 1); }
void* operator new(size_t bytes, std::align_val_t align) { return AllocatedAligned(bytes, align); }
void* operator new[](size_t bytes, std::align_val_t align) { return AllocatedAligned(bytes, align); }
void* operator new(size_t bytes, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try {
        return AllocatedAligned(bytes, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t bytes, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try {
        return AllocatedAligned(bytes, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { free(block); }
#endif
