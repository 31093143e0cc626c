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

// The same for a step that names no record (an answer that is Done).
template <class TAnswer> void Done(const TAnswer& answer)
{
    if (!answer.Stored()) {
        std::fprintf(stderr, "A step of the benchmark's layout was refused.\n");
        std::exit(1);
    }
}

} // namespace benchrec
