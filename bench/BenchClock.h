// The processor time a benchmark reads beside the elapsed time.
#pragma once

#include <ctime>

namespace benchrec {

// Processor time of the whole process (all its threads), which a busy
// machine does not inflate as it does the elapsed time.
inline double ProcessSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace benchrec
