// Frame-sized pictures in memory of their own on large pages: the first
// touch of a fresh picture then faults 2 MB at a time instead of a page,
// which on a first frame costs more than the drawing does.
#pragma once

#include "foundation/LargeBlock.h"

#include <QImage>

// A picture of w x h pixels of `format`, all of its bytes zero, laid out as
// QImage lays out its own (rows padded to 32 bits). Pictures smaller than
// half a large page, or when the system gives no such memory, are plain
// ones.
QImage NewLargePicture(int w, int h, QImage::Format format);
