// How much memory one operation may fill: the limits that refuse work too
// large (a load, a flatten, the symbol panel's tree) follow what this
// computer, this process and the control group it runs in can hold. Every
// such limit reads the memory here, and only here.
#pragma once

#include <cstdint>
#include <string>

namespace ktmemory {

// Which bound on the memory is the tightest.
enum class TMemorySource : uint8_t {
    // The computer's memory (none of the others is lower).
    Machine,
    // The process's address-space or data-segment limit (`prlimit --as`).
    AddressSpace,
    // The memory limit of the control group the process runs in (a
    // container's memory, v1 or v2).
    ControlGroup,
};

struct TMemoryLimit {
    // The tightest bound, and what of it is in use already.
    uint64_t bytes = 0;
    uint64_t used = 0;
    TMemorySource source = TMemorySource::Machine;
    // What is left under the tightest bound: the least of each bound less
    // what counts against it (the address space mapped, the group's use,
    // the memory the computer still has available).
    uint64_t room = 0;
    TMemorySource roomSource = TMemorySource::Machine;
};

// The memory limits as the files under `root` state them (proc/self/...,
// sys/fs/cgroup/...; tests point it at a folder of their own, "" reads
// the system's), with the process's resource limits besides when
// `resourceLimits` is set. A cgroup limit is the least of the limits of
// the process's group and every group above it: v2 memory.max, v1
// memory.limit_in_bytes; "max" and v1's huge "unlimited" set none. In a
// container that hides the group's path, the group at the mount's root is
// the container's own.
TMemoryLimit ReadMemoryLimit(const std::string& root, bool resourceLimits);

// The lower of the process's RLIMIT_AS and RLIMIT_DATA (0 where neither is
// set) and the address space it maps, read below `root` ("" for the
// system's own files).
struct TAddressBound {
    uint64_t limit = 0;
    uint64_t mapped = 0;
};
TAddressBound ReadAddressBound(const std::string& root);
// The system's, as the process stands now.
TMemoryLimit MemoryLimit();
// Half of the memory the process may fill under the tightest bound
// (`limited` true where that is not the computer's memory): what a load
// may take.
uint64_t HalfOfTheMemory(bool* limited = nullptr);
// What one command may fill on top of what the process holds: three
// quarters of the room left under the tightest bound, so that drawing
// and the undo of the next command still find some.
uint64_t OperationRoom();

} // namespace ktmemory
