// The pixels a small polygon or a short line sets, kept by the shape's
// device points relative to its corner.
//
// Whole-pixel shifts of the points shift the pixels alike, and a layout's
// cells repeat the same small shapes at the same offsets within a pixel
// over and over: at a middle zoom most slanted polygons and thin wires of a
// frame are a few pixels across, and writing a kept pattern costs a
// fraction of the setup for one shape. A pattern is made in a scratch
// picture with the same tools as the shape itself is drawn (the fill by
// TOutlineFill, pens by the painter), so it holds exactly those pixels.
#pragma once

#include "core/view/OutlineFill.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>

#include <cstdint>
#include <vector>

class TShapePixels {
public:
    // The covered pixels of a shape: row y0 + r holds word `rows[r]`, whose
    // bit i stands for column x0 + i; rows y0 to y1 and columns x0 to x1
    // (excluded), all relative to the shape's corner (its least device
    // column and row). With a brush of a tile (a hatch), whose pixels
    // depend on the shape's place, `rows` holds what the brush fills and
    // `pen` (null otherwise) what the pen draws, in the same way.
    struct TPattern {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const uint32_t* rows = nullptr;
        const uint32_t* pen = nullptr;
    };
    // Shapes whose corners lie within this many pixels of their least
    // corner, either way, are kept.
    static constexpr int kSpan = 15;
    // Polygons of at most this many corners.
    static constexpr int kCorners = 16;

    TShapePixels();
    ~TShapePixels();
    TShapePixels(const TShapePixels&) = delete;
    TShapePixels& operator=(const TShapePixels&) = delete;

    // The painter's pen and brush for the shapes that follow; opaque
    // tools, no transform and no antialiasing are the caller's to check.
    // Patterns of a few sets of tools are kept at once.
    void SetTools(const QPen& pen, const QBrush& brush);
    // The pattern of the polygon of n device points (closed: the last is
    // the first) filled by the winding rule and outlined in the pen, or
    // false when it is too large to keep (the caller then draws it).
    bool Polygon(const QPoint* points, int n, TPattern& pattern);
    // The pattern of the line from a to b.
    bool Line(const QPoint& a, const QPoint& b, TPattern& pattern);
    // Shapes answered from a kept pattern.
    uint64_t Reused() const { return reused_; }

private:
    struct TKey {
        uint64_t lo = 0, hi = 0;
        // Corners, whether a line, and the set of tools; 0: an empty slot.
        uint32_t tag = 0;
    };
    struct TSlot {
        uint64_t lo = 0, hi = 0;
        uint32_t tag = 0;
        // Offset of the pattern's words, or kNone for a shape too large.
        uint32_t at = 0;
    };
    static constexpr uint32_t kNone = ~uint32_t{0};
    // Slots of the open table (768 kB); it is emptied when half of them
    // are taken.
    static constexpr size_t kSlots = size_t{1} << 15;
    // The scratch picture, and where a shape's corner is put in it.
    static constexpr int kScratch = 64, kOrigin = 24;
    struct TTools {
        QPen pen;
        QBrush brush;
        // The brush fills by a tile: its pixels are kept apart from the pen's.
        bool tiled = false;
    };

    bool Find(TKey key, const QPoint* points, int n, bool line, const QPoint& corner, TPattern& pattern);
    // Draws the shape in the scratch pictures and keeps what it set.
    uint32_t Make(const QPoint* points, int n, bool line, const QPoint& corner);
    void Clear();

    std::vector<TSlot> slots_;
    size_t used_ = 0;
    // Per pattern: one word of x0, y0, x1, y1 (each plus 128, a byte each),
    // then a word per row.
    std::vector<uint32_t> words_;
    std::vector<TTools> tools_;
    // The set of tools of the shapes that follow, and the one the scratch
    // painter holds (-1: none).
    int current_ = 0, scratchTools_ = -1;
    // The scratch picture, and for a tiled brush the pen's, with their
    // painters.
    QImage scratch_, scratchPen_;
    QPainter painter_, penPainter_;
    TOutlineFill fill_;
    std::vector<TOutlineFill::TSpan> spans_;
    uint64_t reused_ = 0;
};
