// Memory of its own on large pages for blocks a frame or a walk fills by the
// megabyte: the first touch of fresh memory faults a page at a time, and on
// a virtual machine a fault costs more than filling the page does.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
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

// Gives a block of NewLargeBlock of `bytes` room for `grown` (more) bytes
// and returns where it lies now, its contents kept. The pages of a large
// block move to the new place as they are, so that what was written is
// neither copied nor faulted in again. Throws std::bad_alloc, the block
// then kept as it was.
void* GrowLargeBlock(void* block, size_t bytes, size_t grown);

// A block of `bytes` of its own, all zeros: large ones come so from the
// system and are not written here, so that only the pages a user touches
// are faulted in. Throws std::bad_alloc, also where `count` elements of
// `size` bytes overflow (NewZeroArray).
void* NewZeroBlock(size_t bytes);
void* NewZeroArray(size_t count, size_t size);
// The bytes of `count` elements of `size`; throws std::bad_alloc where
// they overflow.
size_t NewLargeArrayBytes(size_t count, size_t size);

// A table of `count` elements whose zero bits are their empty value,
// allocated once by NewZeroBlock: a table of megabytes that a walk fills
// sparsely costs the pages it writes, not a clearing of all of them.
template <class T> class TZeroBlock {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TZeroBlock() = default;
    explicit TZeroBlock(size_t count) : data_(static_cast<T*>(NewZeroArray(count, sizeof(T)))), size_(count) {}
    TZeroBlock(TZeroBlock&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    TZeroBlock& operator=(TZeroBlock&& o) noexcept
    {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        return *this;
    }
    ~TZeroBlock() { FreeLargeBlock(data_, size_ * sizeof(T)); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};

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

// A list of plain records grown one at a time to megabytes (LargeGrowth):
// past a small block it grows by GrowLargeBlock, so its pages are faulted
// once however often it grows.
template <class T> class TLargeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TLargeArray() = default;
    TLargeArray(const TLargeArray&) = delete;
    TLargeArray& operator=(const TLargeArray&) = delete;
    ~TLargeArray() { FreeLargeBlock(data_, capacity_ * sizeof(T)); }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    void clear() { size_ = 0; }
    void push_back(const T& value)
    {
        if (size_ == capacity_)
            Grow();
        data_[size_++] = value;
    }

private:
    void Grow()
    {
        const size_t room = LargeGrowth(capacity_, size_ + 1, sizeof(T));
        data_ = static_cast<T*>(GrowLargeBlock(data_, capacity_ * sizeof(T), NewLargeArrayBytes(room, sizeof(T))));
        capacity_ = room;
    }
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
