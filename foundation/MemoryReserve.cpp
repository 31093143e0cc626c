#include "foundation/MemoryReserve.h"

#include "foundation/KtMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>

// The allocator's entry points are put in front of the C library's own
// (below). Under the sanitizers their run-time library keeps the allocator,
// and they are left out.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VORANT_ALLOCATOR_OF_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORANT_ALLOCATOR_OF_SANITIZER 1
#endif

#ifndef VORANT_ALLOCATOR_OF_SANITIZER
extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t bytes);
void __libc_free(void* block);
// The tests' switch that fails allocations on demand
// (foundation/AllocationFaults.cpp): only the test programs that link it
// have it, elsewhere it is null.
__attribute__((weak, visibility("default"))) bool VorantAllocationFails(bool again);
}
#endif

namespace {

// An allocation that is never given the rescue.
void* PlainAllocation(size_t bytes)
{
#ifndef VORANT_ALLOCATOR_OF_SANITIZER
    return __libc_malloc(bytes);
#else
    return std::malloc(bytes);
#endif
}

std::atomic<bool> g_kept {false};
std::atomic<void*> g_block {nullptr};
// The rescue is a block of its own, or, where the bound leaves no room
// for one, a block of the allocator's own free room taken and held: room
// it would hand out without asking the system, which is then no room for
// code that does not ask.
std::atomic<void*> g_rescue {nullptr};
std::atomic<void*> g_rescueInPool {nullptr};
std::atomic<uint64_t> g_rescues {0};
// Giving the rescue back, trying an allocation with its room and taking it
// again happen one thread at a time, so that a thread that finds it gone
// knows whether another gave it back after its own allocation failed.
// Locking asks for no memory.
std::mutex g_rescueLock;
// Allocations of this thread that found no room. The allocator's own
// entry points read it: no thread-local storage that a first use would
// allocate.
thread_local uint64_t t_shortages __attribute__((tls_model("initial-exec"))) = 0;
// Those of them that got nothing.
thread_local uint64_t t_refusals __attribute__((tls_model("initial-exec"))) = 0;
// Boxes up that the reserve was given back for.
std::atomic<int> g_lent {0};
#ifndef VORANT_ALLOCATOR_OF_SANITIZER
// The holds of this thread's frees, and the blocks kept meanwhile, each
// linking the next in its second word.
thread_local unsigned t_holds __attribute__((tls_model("initial-exec"))) = 0;
thread_local void* t_kept __attribute__((tls_model("initial-exec"))) = nullptr;
// The first word of a kept block: no user-space pointer, no coordinate in
// range, no slope or count a block freed the first time starts with.
constexpr uint64_t kKeptMark = 0x9d3f6b1ec2a75e41ull;
#endif

// Never touched: a block takes address space and the system's commitment,
// which is what a bound or a strict system refuses, but no pages.
bool Take(std::atomic<void*>& slot, size_t bytes)
{
    if (slot.load())
        return true;
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    void* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, block))
        ::munmap(block, bytes);
    return true;
}

bool GiveBack(std::atomic<void*>& slot, size_t bytes)
{
    void* block = slot.exchange(nullptr);
    if (!block)
        return false;
    ::munmap(block, bytes);
    return true;
}

bool RescueHeld() { return g_rescue.load() || g_rescueInPool.load(); }

// Under the rescue's lock.
bool TakeRescue()
{
    if (RescueHeld() || Take(g_rescue, kMemoryRescueBytes))
        return true;
    void* block = PlainAllocation(kMemoryRescueBytes);
    g_rescueInPool.store(block);
    return block != nullptr;
}

} // namespace

void FitAllocatorToBound()
{
    const ktmemory::TAddressBound bound = ktmemory::ReadAddressBound("");
    if (bound.limit == 0)
        return;
    // The pools may take a quarter of the room the bound leaves, one at
    // the least: a generous bound keeps a pool for each thread (one pool
    // for all makes threaded booleans three times slower), a tight one
    // keeps its room for layouts.
    const uint64_t room = bound.limit > bound.mapped ? bound.limit - bound.mapped : 0;
    constexpr uint64_t kPoolBytes = uint64_t {64} << 20;
    const uint64_t pools = std::max<uint64_t>(1, room / 4 / kPoolBytes);
    ::mallopt(M_ARENA_MAX, static_cast<int>(std::min<uint64_t>(pools, 1024)));
}

bool HoldMemoryReserve()
{
    FitAllocatorToBound();
    g_kept = true;
    return RenewMemoryReserve();
}

bool RenewMemoryReserve()
{
    if (!g_kept)
        return false;
    // The box's reserve first: it is what a failure needs next; while a
    // box is up it is the box's.
    const bool reserve = g_lent.load() > 0 || Take(g_block, kMemoryReserveBytes);
    if (RescueHeld())
        return reserve;
    const std::lock_guard lock(g_rescueLock);
    return TakeRescue() && reserve;
}

bool ReleaseMemoryReserve() { return GiveBack(g_block, kMemoryReserveBytes); }

void LendMemoryReserve()
{
    g_lent.fetch_add(1);
    ReleaseMemoryReserve();
}

void EndMemoryReserveLoan()
{
    g_lent.fetch_sub(1);
    RenewMemoryReserve();
}

bool MemoryReserveHeld() { return g_block.load() != nullptr; }

uint64_t MemoryRescues() { return g_rescues.load(std::memory_order_acquire); }

uint64_t MemoryShortagesOfThisThread() { return t_shortages; }

uint64_t MemoryRefusalsOfThisThread() { return t_refusals; }

bool MemoryRescueAtHand()
{
    if (!g_kept.load() || RescueHeld())
        return true;
    const std::lock_guard lock(g_rescueLock);
    return TakeRescue();
}

#ifdef VORANT_ALLOCATOR_OF_SANITIZER
void BeginHeldFrees() {}
void EndHeldFrees() {}
#else
void BeginHeldFrees() { ++t_holds; }

void EndHeldFrees()
{
    if (t_holds == 0 || --t_holds != 0)
        return;
    void* block = t_kept;
    t_kept = nullptr;
    while (block) {
        auto* words = static_cast<uint64_t*>(block);
        void* next = reinterpret_cast<void*>(words[1]);
        // Handed out again, the block must not read as kept.
        words[0] = 0;
        __libc_free(block);
        block = next;
    }
}

namespace {

// An allocation that found no room is tried once more with the room the
// rescue held, when another thread gave it back since this one tried or
// when this one gives it back now. Not met even so, the rescue is taken
// again: it is spent only on a request it meets (a request nothing can
// meet would leave the next painter without it). The error number is the
// one from before when the allocation succeeds.
// Under the rescue's lock.
bool GiveBackRescue()
{
    if (void* block = g_rescueInPool.exchange(nullptr)) {
        __libc_free(block);
        return true;
    }
    return GiveBack(g_rescue, kMemoryRescueBytes);
}

// True when the tests' switch fails this allocation (`again`: its second
// try).
bool Refused(bool again) { return VorantAllocationFails && VorantAllocationFails(again); }

template <class Try> void* Rescued(uint64_t seen, int error, Try&& again)
{
    ++t_shortages;
    void* block = nullptr;
    if (g_kept.load()) {
        const std::lock_guard lock(g_rescueLock);
        if (g_rescues.load() != seen)
            block = again();
        if (!block && GiveBackRescue()) {
            block = again();
            // Its room went to another thread meanwhile: spent all the same.
            if (block || !TakeRescue())
                g_rescues.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    if (!block)
        ++t_refusals;
    errno = block ? error : ENOMEM;
    return block;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t bytes)
{
    const int error = errno;
    const uint64_t seen = MemoryRescues();
    void* block = Refused(false) ? nullptr : __libc_malloc(bytes);
    if (block || bytes == 0)
        return block;
    return Rescued(seen, error, [bytes] { return Refused(true) ? nullptr : __libc_malloc(bytes); });
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size)
{
    const int error = errno;
    const uint64_t seen = MemoryRescues();
    void* block = Refused(false) ? nullptr : __libc_calloc(count, size);
    // A product that overflows is refused, not short of room.
    if (block || count == 0 || size == 0 || count > SIZE_MAX / size)
        return block;
    return Rescued(seen, error, [count, size] { return Refused(true) ? nullptr : __libc_calloc(count, size); });
}

// Every block has room for two words (the allocator's smallest holds
// three).
__attribute__((visibility("default"))) void free(void* block)
{
    if (t_holds == 0 || !block) {
        __libc_free(block);
        return;
    }
    auto* words = static_cast<uint64_t*>(block);
    if (words[0] == kKeptMark)
        return;
    words[0] = kKeptMark;
    words[1] = reinterpret_cast<uint64_t>(t_kept);
    t_kept = block;
}

__attribute__((visibility("default"))) void* realloc(void* old, size_t bytes)
{
    const int error = errno;
    const uint64_t seen = MemoryRescues();
    void* block = bytes != 0 && Refused(false) ? nullptr : __libc_realloc(old, bytes);
    // Of size 0 the block is freed; a refused one keeps the old block.
    if (block || bytes == 0)
        return block;
    return Rescued(seen, error, [old, bytes] { return Refused(true) ? nullptr : __libc_realloc(old, bytes); });
}

} // extern "C"
#endif
