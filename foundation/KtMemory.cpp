#include "foundation/KtMemory.h"

#include <sys/resource.h>
#include <unistd.h>

namespace ktmemory {

uint64_t HalfOfTheMemory(bool* limited)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    uint64_t bytes = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                               : uint64_t{1} << 30;
    if (limited)
        *limited = false;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes) {
            bytes = limit.rlim_cur;
            if (limited)
                *limited = true;
        }
    }
    return bytes / 2;
}

} // namespace ktmemory
