#include "core/view/LargePicture.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

struct TBlock {
    void* base;
    size_t bytes;
};

void Free(void* info)
{
    auto* b = static_cast<TBlock*>(info);
    FreeLargeBlock(b->base, b->bytes);
    delete b;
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
    if (depth <= 0 || bytes < kLargeBlockBytes)
        return PlainPicture(w, h, format);
    void* block = nullptr;
    try {
        block = NewLargeBlock(bytes);
    } catch (const std::bad_alloc&) {
        return PlainPicture(w, h, format);
    }
    auto* owned = new (std::nothrow) TBlock{block, bytes};
    if (!owned) {
        FreeLargeBlock(block, bytes);
        return PlainPicture(w, h, format);
    }
    // Anonymous memory comes zeroed.
    QImage image(static_cast<uchar*>(block), w, h, static_cast<qsizetype>(line), format, Free, owned);
    if (image.isNull())
        Free(owned);
    return image;
}
