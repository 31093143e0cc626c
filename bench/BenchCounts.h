// The counts a benchmark takes from its command line.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace benchrec {

// Reads all `N` counts, each a positive whole number, from the arguments
// after the program's name, or none, and then the defaults in `counts`
// stand. False, with `usage` printed, for anything else.
template <std::size_t N> bool ReadCounts(int argc, char** argv, int (&counts)[N], const char* usage)
{
    if (argc == 1)
        return true;
    if (argc == static_cast<int>(N) + 1) {
        bool read = true;
        for (std::size_t i = 0; i < N && read; ++i) {
            const char* end = argv[i + 1] + std::strlen(argv[i + 1]);
            read = std::from_chars(argv[i + 1], end, counts[i]).ptr == end && counts[i] > 0;
        }
        if (read)
            return true;
    }
    std::fputs(usage, stderr);
    return false;
}

} // namespace benchrec
