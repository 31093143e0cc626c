// Feeds arbitrary bytes to the GDS-II reader as a whole file. The reader is
// compiled into this target so that it is instrumented; the layout it fills
// comes from the core library. Messages go to a host that only collects
// them.
#include "core/document/Q5Layout.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenGDS.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int MemoryFile()
{
    static const int fd = memfd_create("fuzz_gds", 0);
    if (fd < 0)
        std::abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = MemoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    TQ5Layout layout;
    TFormatHost host;
    TOpenGDS reader(&layout, "/proc/self/fd/" + std::to_string(fd), &host);
    // A structure's usual reading room (megabytes) would make every tiny
    // input cost a large allocation.
    reader.ReadingReserve = 1024;
    reader.Read();
    return 0;
}
