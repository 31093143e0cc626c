#include "core/document/PageFaultAhead.h"

#include <algorithm>
#include <system_error>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uintptr_t kChunk = uintptr_t{2} << 20;

} // namespace

TPageFaultAhead::TPageFaultAhead(const void* from, const void* to)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = static_cast<uintptr_t>(std::max(::sysconf(_SC_PAGESIZE), 4096L));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
    if (last <= first || last - first < kMinimumBytes)
        return;
    // The kernel faults the pages in without writing a word of them, so the
    // owner's words written meanwhile stay as they are.
    // Without a thread to spare the pages fault as they are written.
    static_cast<void>(thread_.Start([this, first, last] {
        for (uintptr_t end = last; end > first && !stop_.load(std::memory_order_relaxed);) {
            const uintptr_t start = end - first > kChunk ? end - kChunk : first;
            if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0)
                break;
            end = start;
        }
    }));
#else
    (void)from;
    (void)to;
#endif
}

void TPageFaultAhead::Stop()
{
    stop_.store(true, std::memory_order_relaxed);
    thread_.Join();
}
