#include "foundation/MemoryReserve.h"

#include <atomic>
#include <sys/mman.h>

namespace {

std::atomic<bool> g_kept {false};
std::atomic<void*> g_block {nullptr};

} // namespace

bool HoldMemoryReserve()
{
    g_kept = true;
    return RenewMemoryReserve();
}

bool RenewMemoryReserve()
{
    if (!g_kept)
        return false;
    if (g_block.load())
        return true;
    // Never touched: it takes address space and the system's commitment,
    // which is what a bound or a strict system refuses, but no pages.
    void* block = ::mmap(nullptr, kMemoryReserveBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    void* expected = nullptr;
    if (!g_block.compare_exchange_strong(expected, block))
        ::munmap(block, kMemoryReserveBytes);
    return true;
}

bool ReleaseMemoryReserve()
{
    void* block = g_block.exchange(nullptr);
    if (!block)
        return false;
    ::munmap(block, kMemoryReserveBytes);
    return true;
}

bool MemoryReserveHeld()
{
    return g_block.load() != nullptr;
}
