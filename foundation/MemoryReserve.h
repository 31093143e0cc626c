// Address space the editor holds back for the boxes that say what went
// wrong. A box is a new window: the windowing system's code that makes it
// (its icon, its picture) writes into what it allocated without asking
// whether it got it, so a box shown after a load or a frame took all the
// memory there is would end the editor. Every box gives the reserve back
// while it is up, and the reserve is taken again once the box is gone.
//
// Beside it the process keeps a smaller rescue for code that writes into
// what it allocated without asking whether it got it (the painter's
// rasterizer, the windowing system's code, the C libraries): an
// allocation of malloc, calloc or realloc that finds no room gives the
// rescue back and is tried once more, so that it is not the one that ends
// the editor; the rescue is spent only when that meets it. Code that asks
// (ours) then hears of the shortage: a frame pass whose painter would draw
// after one of its own allocations found no room, or without the rescue
// at hand, ends short of memory instead.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for a box's window with its icon in every size, its picture and
// the glyphs of its texts. Chosen with a margin, not measured to the last
// page: the boxes after a load that took every other byte came up with it
// in every run of the load's test and by hand.
inline constexpr size_t kMemoryReserveBytes = size_t {8} << 20;
// Room for the allocations of code that does not ask: the painter's
// outlines and spans for a view, an event, a few strings.
inline constexpr size_t kMemoryRescueBytes = size_t {4} << 20;

// Under a bound of address space (RLIMIT_AS or RLIMIT_DATA) the C
// library's allocator keeps as many pools as a quarter of the room the
// bound leaves holds, one at the least: a pool of its own for a thread
// takes 64 MB of address space at once, whatever the thread uses of it,
// and a few such would take the room of the bound's layouts and never give
// it back. Called first thing at start, and by HoldMemoryReserve (for a
// process that sets its bound later); without a bound it changes nothing.
void FitAllocatorToBound();

// The process keeps a reserve and a rescue from now on: taken now, and
// again after each time they were given back. The program calls it at its
// start; a process that never does holds neither. False when the system
// refused them for now.
bool HoldMemoryReserve();
// Takes the reserve and the rescue again when the process keeps them and
// they were given back; false when either is still missing.
bool RenewMemoryReserve();
// Gives the reserve back; true when it was held. Safe on any thread: a
// drawing thread without memory to tell the main thread it ended gives it
// back too.
bool ReleaseMemoryReserve();
bool MemoryReserveHeld();
// How often the rescue was spent on an allocation that found no room:
// read before and after a piece of work, whether memory ran out
// meanwhile, whoever's allocation it was.
uint64_t MemoryRescues();
// How often an allocation of the calling thread found no room, rescued or
// not: a painter that drew on this thread while it stayed the same got
// every byte it asked for.
uint64_t MemoryShortagesOfThisThread();
// How often an allocation of the calling thread got nothing, the rescue
// not meeting it either: a library that catches what it meets and answers
// only a plain failure lost work to memory when this moved meanwhile.
uint64_t MemoryRefusalsOfThisThread();
// True when the process keeps no rescue or holds it (taken again here
// when it was given back and there is room for it, in the allocator's own
// free blocks too): code that does not ask whether it got its memory may
// start. Safe on any thread.
bool MemoryRescueAtHand();

// While a thread holds its frees, a block it frees is kept, not given back
// to the allocator, until the outermost hold ends; a block freed twice
// meanwhile is given back once. For a library whose cleanup after an
// allocation that failed frees again blocks it had freed before: kept,
// they are never handed out anew in between, so the second free harms
// nothing. The kept blocks are given back in one walk at the end, which
// asks for no memory. Without the allocator front (the sanitizers) a hold
// does nothing.
void BeginHeldFrees();
void EndHeldFrees();

// Gives the reserve back for a box; it is not taken again (only the
// rescue is) until every box it was given back for has gone.
void LendMemoryReserve();
void EndMemoryReserveLoan();

// The reserve is given back for the life of the scope (a box) and taken
// again at its end.
class TMemoryReserveLent {
public:
    TMemoryReserveLent() { LendMemoryReserve(); }
    ~TMemoryReserveLent() { EndMemoryReserveLoan(); }
    TMemoryReserveLent(const TMemoryReserveLent&) = delete;
    TMemoryReserveLent& operator=(const TMemoryReserveLent&) = delete;
};
