// Room on the stack for deep recursion. A walk down a symbol hierarchy
// recurses once per level, and a hierarchy may be ten thousand levels deep:
// more than an 8 MB thread stack holds in a build with sanitizers. Where
// the stack in use has less than kMargin left, the work goes on on a stack
// segment of its own, on the same thread, so that widgets, locks and
// thread-local state stay as they are; the segment goes when the work
// returns (or throws: the exception comes out where the work was called).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ktstack {

// Left free below a caller that recurses: room for whatever it calls that
// does not recurse (painting, clipping, tessellation). A stack smaller
// than four times this keeps a quarter of itself.
inline constexpr size_t kMargin = size_t{1} << 20;
// One segment; only what is used of it is ever made resident.
inline constexpr size_t kSegment = size_t{256} << 20;

namespace detail {
extern thread_local uintptr_t low;
uintptr_t FindLow();
void RunOnSegment(void (*work)(void*), void* data);
} // namespace detail

// Whether more than kMargin of the stack in use is left here.
inline bool HasRoom()
{
    uintptr_t low = detail::low;
    if (low == 0)
        low = detail::FindLow();
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > low;
}

// Calls `work` here, or on a segment of its own where the stack is nearly
// used up.
template <class F>
void WithRoom(F&& work)
{
    if (HasRoom()) {
        work();
        return;
    }
    detail::RunOnSegment([](void* data) { (*static_cast<decltype(&work)>(data))(); }, &work);
}

} // namespace ktstack
