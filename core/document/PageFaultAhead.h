// Faults the pages of a fresh block in on another processor while the
// owner writes the block from its start. Where faults are dear (virtual
// machines that shadow the page tables) the first touch of a large undo
// step's inverse is most of its time.
#pragma once

#include "foundation/JoinedThread.h"

#include <atomic>
#include <cstdint>

class TPageFaultAhead {
public:
    // Only whole pages inside [from, to) are faulted in, from the end down;
    // a block of fewer than `kMinimumBytes` is left to fault as written.
    TPageFaultAhead(const void* from, const void* to);
    ~TPageFaultAhead() { Stop(); }
    // Stops and waits for the helper; the pages faulted in so far stay.
    void Stop();
    TPageFaultAhead(const TPageFaultAhead&) = delete;
    TPageFaultAhead& operator=(const TPageFaultAhead&) = delete;

    static constexpr uintptr_t kMinimumBytes = uintptr_t{8} << 20;

private:
    std::atomic<bool> stop_{false};
    TJoinedThread thread_;
};
