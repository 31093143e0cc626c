#include "foundation/KtStackRoom.h"

#include <algorithm>
#include <exception>
#include <new>

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KT_ASAN 1
#endif
#endif
#ifdef KT_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace ktstack::detail {

thread_local uintptr_t low = 0;

namespace {

struct TSegment {
    ucontext_t caller;
    ucontext_t callee;
    void (*work)(void*);
    void* data;
    std::exception_ptr error;
    // The stack switched away from, for the address sanitizer.
    void* fake = nullptr;
    const void* callerBottom = nullptr;
    size_t callerSize = 0;
};

thread_local TSegment* current = nullptr;

void Enter()
{
    TSegment* s = current;
#ifdef KT_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &s->callerBottom, &s->callerSize);
#endif
    try {
        s->work(s->data);
    } catch (...) {
        s->error = std::current_exception();
    }
#ifdef KT_ASAN
    // The segment is left for good: its fake frames go with it.
    __sanitizer_start_switch_fiber(nullptr, s->callerBottom, s->callerSize);
#endif
}

} // namespace

uintptr_t FindLow()
{
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    // A small stack keeps a quarter of itself; without bounds to go by
    // every call counts as having room.
    low = base ? reinterpret_cast<uintptr_t>(base) + std::min(kMargin, size / 4) : 1;
    return low;
}

void RunOnSegment(void (*work)(void*), void* data)
{
    void* memory = mmap(nullptr, kSegment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // A guard page below, so that a runaway recursion faults instead of
    // writing into whatever lies there.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mprotect(memory, page, PROT_NONE);
    TSegment segment;
    segment.work = work;
    segment.data = data;
    getcontext(&segment.callee);
    segment.callee.uc_stack.ss_sp = memory;
    segment.callee.uc_stack.ss_size = kSegment;
    segment.callee.uc_link = &segment.caller;
    makecontext(&segment.callee, &Enter, 0);
    TSegment* const outer = current;
    const uintptr_t outerLow = low;
    current = &segment;
    low = reinterpret_cast<uintptr_t>(memory) + kMargin;
#ifdef KT_ASAN
    __sanitizer_start_switch_fiber(&segment.fake, memory, kSegment);
#endif
    swapcontext(&segment.caller, &segment.callee);
#ifdef KT_ASAN
    __sanitizer_finish_switch_fiber(segment.fake, nullptr, nullptr);
#endif
    current = outer;
    low = outerLow;
    munmap(memory, kSegment);
    if (segment.error)
        std::rethrow_exception(segment.error);
}

} // namespace ktstack::detail
