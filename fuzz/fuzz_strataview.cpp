// Feeds arbitrary bytes to the GDS-II text dump as a file.
#include "tools/strataview/GDSDump.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The decoder reads a named file: an in-memory one keeps the disk out of it.
int MemoryFile()
{
    static const int fd = memfd_create("fuzz_strataview", 0);
    if (fd < 0)
        std::abort();
    return fd;
}

std::u16string MemoryFileName()
{
    const std::string name = "/proc/self/fd/" + std::to_string(MemoryFile());
    return std::u16string(name.begin(), name.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::u16string name = MemoryFileName();
    const int fd = MemoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    ReadGDSToText(name.c_str());
    const TDumpText& t = DumpText();
    // Every line counted is one newline in the text, which ends in a NUL.
    if (t.block) {
        int64_t lines = 0;
        for (size_t i = 0; i < t.used; ++i)
            lines += t.block[i] == '\n';
        if (lines != t.lineCount || t.block[t.used] != '\0')
            std::abort();
    }
    return 0;
}
