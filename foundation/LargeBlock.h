// Memory of its own on large pages for blocks a frame or a walk fills by the
// megabyte: the first touch of fresh memory faults a page at a time, and on
// a virtual machine a fault costs more than filling the page does.
#pragma once

#include <cstddef>
#include <vector>

// A large page, and the size from which a block lies on large pages.
inline constexpr size_t kLargePageBytes = size_t{2} << 20;
inline constexpr size_t kLargeBlockBytes = kLargePageBytes / 2;
// Below this a growing container takes the heap's memory, which is most
// often touched already; past it, whole large pages (see LargeGrowth).
inline constexpr size_t kSmallBlockBytes = size_t{64} << 10;

// A block of `bytes` of its own, on large pages from kLargeBlockBytes on
// (all zeros then); smaller ones come from the heap. Throws std::bad_alloc.
void* NewLargeBlock(size_t bytes);
// Gives back a block of NewLargeBlock; `bytes` as asked for.
void FreeLargeBlock(void* block, size_t bytes);

// For containers of a frame's or a walk's size.
template <class T> struct TLargePageAllocator {
    using value_type = T;
    TLargePageAllocator() = default;
    template <class U> TLargePageAllocator(const TLargePageAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(NewLargeBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreeLargeBlock(p, n * sizeof(T)); }
    template <class U> bool operator==(const TLargePageAllocator<U>&) const noexcept { return true; }
};

// The room, in elements of `size` bytes, that a container holding room for
// `held` takes when it needs `needed`: at least twice `held`; once that
// passes kSmallBlockBytes, whole large pages, so that a container grown one
// element at a time to megabytes is moved a few times only and each of its
// large pages faults once.
size_t LargeGrowth(size_t held, size_t needed, size_t size);

// Makes room in `v` for `needed` elements by LargeGrowth.
template <class T, class A> void ReserveLarge(std::vector<T, A>& v, size_t needed)
{
    if (needed > v.capacity())
        v.reserve(LargeGrowth(v.capacity(), needed, sizeof(T)));
}
