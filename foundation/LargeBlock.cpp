#include "foundation/LargeBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

size_t RoundToPages(size_t bytes) { return (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1); }

} // namespace

void* NewLargeBlock(size_t bytes)
{
    if (bytes < kLargeBlockBytes)
        return ::operator new(bytes);
    // Past this the rounding below would wrap.
    if (bytes > SIZE_MAX - 2 * kLargePageBytes)
        throw std::bad_alloc();
    const size_t rounded = RoundToPages(bytes);
    // One large page more than needed, so that the block can start on a
    // large page; what lies outside it is given back at once.
    const size_t mapped = rounded + kLargePageBytes;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kLargePageBytes - 1) & ~uintptr_t{kLargePageBytes - 1};
    if (aligned > start)
        ::munmap(p, aligned - start);
    if (const uintptr_t tail = start + mapped - (aligned + rounded))
        ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
    // Only a hint: without it the block works on small pages.
    ::madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void FreeLargeBlock(void* block, size_t bytes)
{
    if (!block)
        return;
    if (bytes < kLargeBlockBytes) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, RoundToPages(bytes));
}

void* NewZeroBlock(size_t bytes)
{
    void* block = NewLargeBlock(bytes);
    // A fresh mapping reads as zeros already.
    if (bytes < kLargeBlockBytes)
        std::memset(block, 0, bytes);
    return block;
}

size_t NewLargeArrayBytes(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        throw std::bad_alloc();
    return count * size;
}

void* NewZeroArray(size_t count, size_t size) { return NewZeroBlock(NewLargeArrayBytes(count, size)); }

void* GrowLargeBlock(void* block, size_t bytes, size_t grown)
{
    if (!block || bytes < kLargeBlockBytes) {
        void* moved = NewLargeBlock(grown);
        if (bytes)
            std::memcpy(moved, block, bytes);
        FreeLargeBlock(block, bytes);
        return moved;
    }
    const size_t held = RoundToPages(bytes);
    if (grown <= held)
        return block;
    void* moved = NewLargeBlock(grown);
    // The old pages replace the start of the new block.
    if (::mremap(block, held, held, MREMAP_MAYMOVE | MREMAP_FIXED, moved) != MAP_FAILED)
        return moved;
    // Refused, the old pages stay where they were, and the new block may
    // have lost its start already: they are copied into a block anew.
    FreeLargeBlock(moved, grown);
    moved = NewLargeBlock(grown);
    std::memcpy(moved, block, bytes);
    ::munmap(block, held);
    return moved;
}

size_t LargeGrowth(size_t held, size_t needed, size_t size)
{
    size = std::max<size_t>(size, 1);
    const size_t most = SIZE_MAX / size;
    size_t room = std::max(needed, held <= most / 2 ? 2 * held : most);
    if (room > most)
        return needed;
    if (room * size > kSmallBlockBytes && room * size <= SIZE_MAX - kLargePageBytes)
        room = RoundToPages(room * size) / size;
    return room;
}
