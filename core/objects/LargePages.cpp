/*
 * Widens a heap block to whole pages and asks the kernel to back them with large ones.
 */
#include "core/objects/LargePages.h"

#include <algorithm>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

bool HintLargePages(const void* block)
{
#ifdef MADV_HUGEPAGE
    if (!block)
        return false;
    const size_t bytes = ::malloc_usable_size(const_cast<void*>(block));
    if (bytes < kLargePageBytes)
        return false;
    static const uintptr_t page = static_cast<uintptr_t>(std::max(::sysconf(_SC_PAGESIZE), 4096L));
    const auto base = reinterpret_cast<uintptr_t>(block);
    // madvise needs a page-aligned start: with 4096-byte pages, 0x7010 becomes 0x7000, while the
    // end rounds up.
    const uintptr_t first = base & ~(page - 1);
    const uintptr_t last = (base + bytes + page - 1) & ~(page - 1);
    return ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0;
#else
    (void)block;
    return false;
#endif
}
