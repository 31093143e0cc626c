// How much memory one operation may fill: the limits that refuse work too
// large (a load, a flatten) follow what this computer, or this process,
// can hold.
#pragma once

#include <cstdint>

namespace ktmemory {

// Half of the physical memory, or of what the process may map or fill
// where that is set lower (`limited` then true).
uint64_t HalfOfTheMemory(bool* limited = nullptr);

} // namespace ktmemory
