// Address space the editor holds back for the boxes that say what went
// wrong. A box is a new window: the windowing system's code that makes it
// (its icon, its picture) writes into what it allocated without asking
// whether it got it, so a box shown after a load or a frame took all the
// memory there is would end the editor. Every box gives the reserve back
// while it is up, and the reserve is taken again once the box is gone.
#pragma once

#include <cstddef>

// Room for a box's window with its icon in every size, its picture and
// the glyphs of its texts. Chosen with a margin, not measured to the last
// page: the boxes after a load that took every other byte came up with it
// in every run of the load's test and by hand.
inline constexpr size_t kMemoryReserveBytes = size_t {8} << 20;

// The process keeps a reserve from now on: taken now, and again after each
// time it was given back. The program calls it at its start; a process
// that never does holds none. False when the system refused it for now.
bool HoldMemoryReserve();
// Takes the reserve again when the process keeps one and it was given
// back; false when it is still missing.
bool RenewMemoryReserve();
// Gives the reserve back; true when it was held. Safe on any thread: a
// drawing thread without memory to tell the main thread it ended gives it
// back too.
bool ReleaseMemoryReserve();
bool MemoryReserveHeld();

// The reserve is given back for the life of the scope (a box) and taken
// again at its end.
class TMemoryReserveLent {
public:
    TMemoryReserveLent() { ReleaseMemoryReserve(); }
    ~TMemoryReserveLent() { RenewMemoryReserve(); }
    TMemoryReserveLent(const TMemoryReserveLent&) = delete;
    TMemoryReserveLent& operator=(const TMemoryReserveLent&) = delete;
};
