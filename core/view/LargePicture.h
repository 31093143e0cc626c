// Frame-sized pictures in memory of their own on large pages: the first
// touch of a fresh picture then faults 2 MB at a time instead of a page,
// which on a first frame costs more than the drawing does.
#pragma once

#include <QImage>

#include <cstddef>

// A picture of w x h pixels of `format`, all of its bytes zero, laid out as
// QImage lays out its own (rows padded to 32 bits). Pictures smaller than
// half a large page, or when the system gives no such memory, are plain
// ones.
QImage NewLargePicture(int w, int h, QImage::Format format);

// A block of `bytes` of its own, on large pages from half a large page on
// (zeros then); smaller ones come from the heap. Throws std::bad_alloc.
void* NewLargeBlock(size_t bytes);
// Gives back a block of NewLargeBlock; `bytes` as asked for.
void FreeLargeBlock(void* block, size_t bytes);

// For frame-sized scratch of a container.
template <class T> struct TLargePageAllocator {
    using value_type = T;
    TLargePageAllocator() = default;
    template <class U> TLargePageAllocator(const TLargePageAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(NewLargeBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreeLargeBlock(p, n * sizeof(T)); }
    template <class U> bool operator==(const TLargePageAllocator<U>&) const noexcept { return true; }
};
