// Records a benchmark stores into the layout it measures.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace benchrec {

// A record the benchmark's layout needs: a refusal ends the program, since
// its figures would then be of a smaller layout than it says.
template <class T> T* Stored(T* record)
{
    if (!record) {
        std::fprintf(stderr, "A record of the benchmark's layout was refused.\n");
        std::exit(1);
    }
    return record;
}

} // namespace benchrec
