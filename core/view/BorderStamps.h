// The pixels the painter sets for the border of a placement: a closed
// axis-parallel outline of four corners in a thin pen, kept by the
// outline's corners relative to its first one.
//
// A pile of arrays draws the borders of its placements by the hundred
// thousand, nearly all of a few sizes, and the painter's dashed line costs
// more per pixel than writing the pixel. Whole-pixel shifts of the points
// shift the painter's pixels alike (see ShapePixels.h), so an outline's
// pixels are drawn once by the painter itself, where the outline first
// comes, with the same pen, and written wherever the same outline comes
// again.
#pragma once

#include "foundation/LargeBlock.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TBorderStamps {
public:
    // Outlines wider or higher than this many pixels are left to the
    // painter, so that their pixels' offsets fit 32 bits.
    static constexpr int kMaxSide = 1 << 14;

    // Draws the polyline of five device points (the last one the first)
    // into `image` (32-bit, opaque) in `pen`, opaque and not antialiased,
    // as a painter on it without clipping or transform would, and answers
    // true; false when the caller must draw it: an edge is slanted, the
    // outline is too large, or it does not lie inside the picture with two
    // pixels to spare. The pen is a cosmetic one of the caller's; the
    // pixels of a few pens are kept at once.
    bool Draw(QImage& image, const QPoint* points, const QPen& pen);
    // Outlines written from kept pixels.
    uint64_t Reused() const { return reused_; }

private:
    // Corners 1 to 3 less corner 0, and the pen's number.
    using TKey = std::array<int, 7>;
    struct TSlot {
        TKey key{};
        // Offset and count of the stamp's pixels; count 0: an empty slot.
        uint32_t at = 0, count = 0;
    };
    // Slots of the open table; it is emptied when half of them are taken.
    static constexpr size_t kSlots = 512;
    // Words of kept pixels past which the stamps start afresh.
    static constexpr size_t kMaxPixels = size_t{1} << 21;
    // The pixels the painter sets for the outline at `points` (within
    // `box`) in `image`, relative to its first point, appended to pixels_;
    // the picture is left as it was.
    void Make(const QPoint* points, const QRect& box, QImage& image, const QPen& pen);
    void Clear();

    std::vector<TSlot> slots_;
    size_t used_ = 0;
    // Pixels as offsets from the first point's in a picture of rows of
    // stride_ pixels.
    std::vector<int32_t, TLargePageAllocator<int32_t>> pixels_;
    ptrdiff_t stride_ = 0;
    // The pens of the kept outlines, at most kPens.
    static constexpr size_t kPens = 4;
    std::vector<QPen> pens_;
    // The pixels about an outline being made, kept aside meanwhile.
    std::vector<QRgb> kept_;
    uint64_t reused_ = 0;
};

// The outlines drawn in one pen into a picture since it was clean, by
// their device points: a pile places the same border on the same pixels by
// many ways, and drawing it again changes no pixel. Exact for as many
// outlines as a frame's borders picture commonly holds; past kMaxSlots / 2
// of them it starts afresh, which only lets some be drawn again.
class TDrawnOutlines {
public:
    // True the first time since Clear that the closed outline of five
    // device points (the last one the first) is met; it is noted then.
    bool FirstTime(const QPoint* points);
    // Forgets every outline at once and keeps the memory.
    void Clear();

private:
    using TCorners = std::array<int, 8>;
    static constexpr size_t kMinSlots = size_t{1} << 10, kMaxSlots = size_t{1} << 15;
    static uint64_t Hash(const TCorners& corners);
    void Grow();
    // Open addressing over slots of 8 bytes, small enough to stay in the
    // cache while a pass draws borders by the hundred thousand: a slot
    // holds the high half of the outline's hash, and the set's generation
    // (high 16 bits) and the outline's number (low 16 bits); the corners lie
    // apart in the order they came. Clearing is a new generation.
    struct TSlot {
        uint32_t check = 0;
        uint32_t code = 0;
    };
    bool Taken(const TSlot& slot) const { return slot.code >> 16 == generation_; }
    std::vector<TSlot> slots_;
    std::vector<TCorners, TLargePageAllocator<TCorners>> corners_;
    uint32_t generation_ = 1;
};
