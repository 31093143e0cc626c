#include "core/view/LargePicture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

struct TMapping {
    void* base;
    size_t bytes;
};

void Unmap(void* info)
{
    auto* m = static_cast<TMapping*>(info);
    ::munmap(m->base, m->bytes);
    delete m;
}

// `bytes` rounded up to large pages, starting on one; null when the system
// has no such memory.
uchar* MapLarge(size_t bytes, size_t& rounded)
{
    rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    // One large page more than needed, so that the block can start on a
    // large page; what lies outside it is given back at once.
    const size_t mapped = rounded + kLargePage;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
    if (aligned > start)
        ::munmap(p, aligned - start);
    if (const uintptr_t tail = start + mapped - (aligned + rounded))
        ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
    // Only a hint: without it the block works on small pages.
    ::madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uchar*>(aligned);
}

QImage PlainPicture(int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    // Bytes of zero, not fill(0), which makes 32-bit pixels opaque.
    if (!image.isNull())
        std::memset(image.bits(), 0, static_cast<size_t>(image.sizeInBytes()));
    return image;
}

} // namespace

QImage NewLargePicture(int w, int h, QImage::Format format)
{
    if (w <= 0 || h <= 0)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const size_t line = ((static_cast<size_t>(w) * static_cast<size_t>(depth) + 31) / 32) * 4;
    const size_t bytes = line * static_cast<size_t>(h);
    // From half a large page on, the one large page is worth its waste.
    if (depth <= 0 || bytes < kLargePage / 2)
        return PlainPicture(w, h, format);
    size_t rounded = 0;
    uchar* block = MapLarge(bytes, rounded);
    if (!block)
        return PlainPicture(w, h, format);
    auto* mapping = new (std::nothrow) TMapping{block, rounded};
    if (!mapping) {
        ::munmap(block, rounded);
        return PlainPicture(w, h, format);
    }
    // Anonymous memory comes zeroed.
    QImage image(block, w, h, static_cast<qsizetype>(line), format, Unmap, mapping);
    if (image.isNull())
        Unmap(mapping);
    return image;
}

void* NewLargeBlock(size_t bytes)
{
    if (bytes < kLargePage / 2)
        return ::operator new(bytes);
    size_t rounded = 0;
    if (uchar* block = MapLarge(bytes, rounded))
        return block;
    throw std::bad_alloc();
}

void FreeLargeBlock(void* block, size_t bytes)
{
    if (!block)
        return;
    if (bytes < kLargePage / 2) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, (bytes + kLargePage - 1) & ~(kLargePage - 1));
}
