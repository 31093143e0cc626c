// Qt's own code reads a picture's pixels out of the thread checker's sight
// (Qt is not built with it): of Qt's work the checker sees only its calls
// of the C library's copies, which a plain draw at the picture's own size
// makes, but a conversion, a blend, a scaled or a turned draw do not: they
// go pixel by pixel. Where such a call reads a picture of ours, the checked
// build marks the whole picture read by the calling thread just before, so
// that a thread of ours that writes it without order is reported. (What a
// conversion makes is new memory, which the checker sees written where it
// is allocated.) Other builds compile the marks away.
#pragma once

#include "foundation/UncheckedAccess.h"

#include <QImage>

#ifdef VORANT_THREAD_CHECKED
// The checker's own range access (its runtime defines it).
extern "C" void __tsan_read_range(void* addr, unsigned long size);
#endif

namespace checkedpicture {

// This thread reads every pixel of `picture` through Qt. Row by row: the
// checker judges a range by its first word that conflicts, and names the
// race only while it still holds the other thread's stack for that word; a
// picture's first rows may have been written millions of stores before,
// its last ones are recent.
inline void Read(const QImage& picture)
{
#ifdef VORANT_THREAD_CHECKED
    const auto row = static_cast<unsigned long>(picture.bytesPerLine());
    for (int y = 0; y < picture.height(); ++y)
        __tsan_read_range(const_cast<uchar*>(picture.constScanLine(y)), row);
#else
    static_cast<void>(picture);
#endif
}

} // namespace checkedpicture

// A picture of ours in another format: Qt reads the whole source.
inline QImage ConvertedPicture(const QImage& picture, QImage::Format format)
{
    checkedpicture::Read(picture);
    return picture.convertToFormat(format);
}
