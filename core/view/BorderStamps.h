// The pixels the painter sets for the border of a placement: a closed
// axis-parallel outline of four corners in a thin pen, kept by the
// outline's corners relative to its first one.
//
// A pile of arrays draws the borders of its placements by the hundred
// thousand, nearly all of a few sizes, and the painter's dashed line costs
// more per pixel than writing the pixel. Whole-pixel shifts of the points
// shift the painter's pixels alike (see ShapePixels.h), so an outline's
// pixels are drawn once by the painter itself, in a scratch picture with
// the same pen, and written wherever the same outline comes again: as bits,
// into a TBorderBits.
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

class TPictureChunks;

// The pixels of one colour's thin axis-parallel lines, as bits: the rows'
// runs by rows and the columns' by columns, so that a run along either is
// written word by word, and a column's pixels do not each touch a line of
// the picture's memory. A pile's borders set each pixel about five times
// over: here that costs bits, and the picture is written once, at the merge.
class TBorderBits {
public:
    // Clean, for a picture of w x h pixels; the memory held serves a
    // smaller picture again.
    void Reset(int w, int h);
    int Width() const { return rows_.length; }
    int Height() const { return columns_.length; }
    // Whether pixels of `colour` may be set: none are set, or theirs is the
    // same. It is theirs from then until the picture is clean again.
    bool Takes(QRgb colour);
    // Sets `count` pixels of row y (column x) from column x (row y) on: bit
    // i % 64 of bits[i / 64] for the pixel i further. They must lie in the
    // picture.
    void SetRow(int x, int y, const uint64_t* bits, int count) { rows_.Set(y, x, bits, count); }
    void SetColumn(int x, int y, const uint64_t* bits, int count) { columns_.Set(x, y, bits, count); }
    // Sets the pixels set here in `target`, 32-bit and of this size, by OR
    // with the colour on black and AND on white (the raster operations of
    // the frame's pictures), marks them in `merged` (null: not wanted) and
    // leaves this picture clean; false, doing nothing, for a target of
    // another size or kind.
    bool MergeInto(QImage& target, bool black, TPictureChunks* merged);
    // The same for rows y0 to y1 - 1 alone, marking only those rows, so
    // that a picture shared by threads is merged band by band under each
    // band's lock; EndBands after the last band leaves this picture clean.
    // A target of another size or kind is the caller's to refuse.
    void MergeBand(QImage& target, bool black, TPictureChunks* merged, int y0, int y1);
    void EndBands();
    // Forgets the pixels set, at the cost of the words they took.
    void Clear();

private:
    // Lines of bits, each with the range of its words written since it was
    // clean, so that clearing and merging cost what was drawn.
    struct TLines {
        int count = 0, length = 0;
        size_t words = 0;
        // The lines' bits, then per line the words written since it was
        // clean: one past the last in the high half, the complement of the
        // first in the low one, so that zeros say none.
        uint64_t* bits = nullptr;
        uint64_t* written = nullptr;
        // The words that `lines` of `pixels` take.
        static size_t Words(int lines, int pixels);
        // Laid out in `memory`, which holds Words(lines, pixels) zeros.
        void Place(int lines, int pixels, uint64_t* memory);
        void Set(int line, int from, const uint64_t* set, int count);
        // Calls mark(line, from, to) for runs of the pixels of lines
        // `first` to `last` - 1 that hold every pixel set among pixels
        // `from` to `to` - 1 (runs are cut to those pixels, otherwise
        // whole eights; `to` may lie past the line's end) and
        // visit(line, pixel) for each of them set, and clears them. A line
        // taken whole is clean again.
        template <class M, class V> void Take(M&& mark, V&& visit, int first, int last, int from, int to);
        template <class M, class V> void Take(M&& mark, V&& visit) { Take(mark, visit, 0, count, 0, length); }
        // Forgets the written ranges of lines whose pixels were all taken
        // in parts.
        void Taken();
    };
    TLines rows_, columns_;
    // Their words, one block of zeros for both: past a small block one of
    // its own, zeros from the system, first touched where it is written (a
    // pile's borders write nearly every page of it, and on a virtual
    // machine a fault costs more than clearing the page does).
    TZeroBlock<uint64_t> memory_;
    QRgb colour_ = 0;
    bool empty_ = true;
};

class TBorderStamps {
public:
    // Outlines wider or higher than this many pixels are left to the
    // painter, so that their pixels' places stay far from int's limits.
    static constexpr int kMaxSide = 1 << 14;

    // Sets in `bits` the pixels of the polyline of five device points (the
    // last one the first) in `pen`, opaque and not antialiased, that a
    // painter without clipping or transform would set in a 32-bit picture
    // of that size, and answers true; false when the caller must draw it:
    // an edge is slanted, the outline is too large or lies outside the
    // picture, the pen is not of one solid colour, or `bits` holds another
    // colour.
    // The pen is a cosmetic one of the caller's; the pixels of a few pens
    // are kept at once.
    bool Draw(TBorderBits& bits, const QPoint* points, const QPen& pen);
    // Outlines written from kept pixels.
    uint64_t Reused() const { return reused_; }
    // Outlines new here whose pixels another keeper had made.
    uint64_t Copied() const { return copied_; }

private:
    // Corners 1 to 3 less corner 0, the pen's number, and corner 0's x
    // and y where the picture cuts the outline along that axis (else
    // INT_MIN).
    using TKey = std::array<int, 9>;
    struct TSlot {
        TKey key{};
        // First and count of the stamp's runs; count 0: an empty slot.
        uint32_t at = 0, count = 0;
    };
    // Pixels of a row or a column from the first one set to the last one,
    // relative to the outline's first point: bits_[at] on.
    struct TRun {
        int dx = 0, dy = 0, count = 0;
        uint32_t at = 0;
        bool column = false;
    };
    static uint64_t KeyHash(const TKey& key);
    // Slots of the open table; it is emptied when half of them are taken.
    static constexpr size_t kSlots = 512;
    // Words of kept bits past which the stamps start afresh.
    static constexpr size_t kMaxWords = size_t{1} << 18;
    // The runs of pixels the painter sets for the outline at `points`
    // (within `box`) in a picture of `size`, appended to runs_; with the
    // keepers' lock of making held.
    void Make(const QPoint* points, const QRect& box, const QSize& size, const QPen& pen);
    // The outlines every keeper of stamps made, for the others.
    struct TMade;
    static TMade& Made();
    // Appends to runs_ and bits_ the runs of the outline of `key` in `pen`
    // in a picture of `size` that a keeper made; false when none did.
    bool Copy(const TKey& key, const QSize& size, const QPen& pen);
    // Hands the runs made from runs_[at] on to the other keepers.
    void Offer(const TKey& key, const QSize& size, const QPen& pen, size_t at);
    void Clear();

    std::vector<TSlot> slots_;
    size_t used_ = 0;
    std::vector<TRun> runs_;
    // The size of the picture the kept outlines were cut by.
    QSize size_;
    std::vector<uint64_t, TLargePageAllocator<uint64_t>> bits_;
    // The pens of the kept outlines, at most kPens.
    static constexpr size_t kPens = 4;
    std::vector<QPen> pens_;
    uint64_t reused_ = 0, copied_ = 0;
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
