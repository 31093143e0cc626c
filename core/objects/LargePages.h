// Large pages for the big record blocks of a read or an undo step: their
// first touch faults 2 MB at a time instead of a page.
#pragma once

#include <cstdint>

inline constexpr uintptr_t kLargePageBytes = uintptr_t{2} << 20;

// Asks for large pages over the whole heap block that `block` starts: a
// large block is a mapping of its own, and a hint on part of it would split
// the mapping, which then cannot grow in place (every growth would copy the
// whole block). False when the block is smaller than a large page or the
// system refuses.
bool HintLargePages(const void* block);
