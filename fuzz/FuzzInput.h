// The readers take a named file: each input is written to one in-memory
// file per process, which keeps the disk out of fuzzing.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

inline std::string FuzzInputFile(const uint8_t* data, size_t size)
{
    static const int fd = memfd_create("fuzz_input", 0);
    if (fd < 0)
        std::abort();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

inline std::u16string FuzzInputFile16(const uint8_t* data, size_t size)
{
    const std::string name = FuzzInputFile(data, size);
    return std::u16string(name.begin(), name.end());
}
