/*
 * Answers small polygons and short lines from bit patterns made earlier. Polygon and Line turn the
 * points into a key relative to their least corner, and Find looks it up in an open hash table; on
 * a miss Make draws the shape in a scratch picture and appends its bits to words_. SetTools has to
 * come first, as both answer false without tools. A pattern points into words_, so it must be used
 * before a later call adds or clears patterns.
 */
#include "core/view/ShapePixels.h"

#include "core/view/SpanWriter.h"

#include <QLine>

#include <algorithm>
#include <cstring>

namespace {

// Sets of tools kept at once: a frame's layers fill, outline, or both.
constexpr size_t kToolSets = 4;

// Find takes the low 15 bits as the slot, so the shifts bring high bits down into them. Equal
// results for different keys do no harm, because Find compares whole keys.
uint64_t Mix(uint64_t lo, uint64_t hi, uint32_t tag)
{
    uint64_t h = lo * 0x9E3779B97F4A7C15u ^ hi * 0xC2B2AE3D27D4EB4Fu ^ tag * 0x165667B19E3779F9u;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    return h ^ (h >> 32);
}

} // namespace

TShapePixels::TShapePixels() = default;

TShapePixels::~TShapePixels()
{
    if (painter_.isActive())
        painter_.end();
    if (penPainter_.isActive())
        penPainter_.end();
}

void TShapePixels::SetTools(const QPen& pen, const QBrush& brush)
{
    if (!tools_.empty() && tools_[static_cast<size_t>(current_)].pen == pen &&
        tools_[static_cast<size_t>(current_)].brush == brush)
        return;
    for (size_t i = 0; i < tools_.size(); ++i)
        if (tools_[i].pen == pen && tools_[i].brush == brush) {
            current_ = static_cast<int>(i);
            return;
        }
    if (tools_.size() == kToolSets) {
        // The patterns' keys name the sets they were made with.
        tools_.clear();
        // Index 0 is about to name another set, so the scratch painter's pen must be set again
        // even if the index looks the same.
        scratchTools_ = -1;
        Clear();
    }
    tools_.push_back({pen, brush, brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush});
    current_ = static_cast<int>(tools_.size()) - 1;
}

void TShapePixels::Clear()
{
    std::fill(slots_.begin(), slots_.end(), TSlot{});
    used_ = 0;
    words_.clear();
}

bool TShapePixels::Polygon(const QPoint* points, int n, TPattern& pattern)
{
    if (n < 1 || tools_.empty())
        return false;
    // The repeated last point is left out of the key, so a closed polygon of 17 points still fits
    // the 16 bytes of lo and hi.
    const bool closed = n > 1 && points[n - 1] == points[0];
    const int corners = closed ? n - 1 : n;
    if (corners > kCorners)
        return false;
    int xmin = points[0].x(), ymin = points[0].y(), xmax = xmin, ymax = ymin;
    for (int i = 1; i < corners; ++i) {
        xmin = std::min(xmin, points[i].x());
        xmax = std::max(xmax, points[i].x());
        ymin = std::min(ymin, points[i].y());
        ymax = std::max(ymax, points[i].y());
    }
    if (xmax - xmin > kSpan || ymax - ymin > kSpan)
        return false;
    // A byte a corner: four bits of column, four of row.
    TKey key;
    // Corners (10,20), (13,20) and (13,24) give the bytes 0x00, 0x03 and 0x43, so lo is 0x430300.
    // The span check above keeps each offset within its four bits.
    for (int i = 0; i < corners; ++i) {
        const uint64_t b = static_cast<uint64_t>((points[i].x() - xmin) | (points[i].y() - ymin) << 4);
        (i < 8 ? key.lo : key.hi) |= b << (8 * (i & 7));
    }
    // Adding one to the index keeps the tag from being 0, the mark of an empty slot.
    key.tag = static_cast<uint32_t>(corners) | (closed ? 1u << 8 : 0) | static_cast<uint32_t>(current_ + 1) << 12;
    return Find(key, points, n, false, QPoint(xmin, ymin), pattern);
}

bool TShapePixels::Line(const QPoint& a, const QPoint& b, TPattern& pattern)
{
    if (tools_.empty())
        return false;
    const QPoint corner(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
    const QPoint ra = a - corner, rb = b - corner;
    if (std::max({ra.x(), ra.y(), rb.x(), rb.y()}) > kSpan)
        return false;
    TKey key;
    // From (5,9) to (2,11) the corner is (2,9) and the ends are (3,0) and (0,2), so lo is 0x2003.
    // The reverse line gets a key of its own.
    key.lo = static_cast<uint64_t>(ra.x() | ra.y() << 4 | rb.x() << 8 | rb.y() << 12);
    // Bit 9 is set for lines alone, so a line cannot match a polygon of two corners.
    key.tag = 2u | 2u << 8 | static_cast<uint32_t>(current_ + 1) << 12;
    const QPoint ends[2] = {a, b};
    return Find(key, ends, 2, true, corner, pattern);
}

bool TShapePixels::Find(TKey key, const QPoint* points, int n, bool line, const QPoint& corner, TPattern& pattern)
{
    if (slots_.empty())
        slots_.resize(kSlots);
    const auto match = [&](const TSlot& s) { return s.tag == key.tag && s.lo == key.lo && s.hi == key.hi; };
    size_t i = Mix(key.lo, key.hi, key.tag) & (kSlots - 1);
    // The probing ends because at most half of the slots are taken.
    while (slots_[i].tag != 0 && !match(slots_[i]))
        i = (i + 1) & (kSlots - 1);
    uint32_t at = slots_[i].at;
    if (slots_[i].tag != 0) {
        ++reused_;
    } else {
        if (used_ >= kSlots / 2) {
            // Clearing also frees the key's home slot, so the search position is taken afresh.
            Clear();
            i = Mix(key.lo, key.hi, key.tag) & (kSlots - 1);
        }
        // A shape that Make refuses is stored too, as kNone, so that asking again does not draw it
        // again.
        at = Make(points, n, line, corner);
        slots_[i] = {key.lo, key.hi, key.tag, at};
        ++used_;
    }
    if (at == kNone)
        return false;
    const uint32_t head = words_[at];
    pattern.x0 = static_cast<int>(head & 0xFF) - 128;
    pattern.y0 = static_cast<int>(head >> 8 & 0xFF) - 128;
    pattern.x1 = static_cast<int>(head >> 16 & 0xFF) - 128;
    pattern.y1 = static_cast<int>(head >> 24) - 128;
    pattern.rows = words_.data() + at + 1;
    // The pen's rows directly follow the fill's, and both share one box.
    pattern.pen = tools_[static_cast<size_t>(current_)].tiled && !line
                      ? pattern.rows + (pattern.y1 - pattern.y0)
                      : nullptr;
    return true;
}

uint32_t TShapePixels::Make(const QPoint* points, int n, bool line, const QPoint& corner)
{
    const TTools& tools = tools_[static_cast<size_t>(current_)];
    // A tiled brush's pixels are chosen where the shape is written.
    const bool split = tools.tiled && !line;
    const auto blank = [](QImage& picture) {
        if (picture.isNull()) {
            picture = QImage(kScratch, kScratch, QImage::Format_Grayscale8);
            picture.fill(255);
        }
    };
    blank(scratch_);
    if (!painter_.isActive()) {
        painter_.begin(&scratch_);
        scratchTools_ = -1;
    }
    if (scratchTools_ != current_) {
        painter_.setPen(tools.pen);
        painter_.setBrush(Qt::NoBrush);
        scratchTools_ = current_;
    }
    if (split) {
        blank(scratchPen_);
        if (!penPainter_.isActive())
            penPainter_.begin(&scratchPen_);
        penPainter_.setPen(tools.pen);
        penPainter_.setBrush(Qt::NoBrush);
    }
    // The points land within 24 to 39 on both axes, which leaves 24 pixels on every side for the
    // pen's width.
    const QPoint shift = QPoint(kOrigin, kOrigin) - corner;
    QPoint moved[kCorners + 1];
    for (int i = 0; i < n; ++i)
        moved[i] = points[i] + shift;
    const ptrdiff_t stride = scratch_.bytesPerLine();
    if (line) {
        painter_.drawLine(QLine(moved[0], moved[1]));
    } else {
        // Filled by the rule every outline of the picture is filled by (see
        // TDrawingThread::FillOutline), then outlined by the painter.
        const TSpanWriter fill(scratch_.bits(), stride, TSpanWriter::kMaskByte);
        if (tools.brush.style() != Qt::NoBrush && fill_.Begin(moved, n, kScratch, kScratch, true))
            while (fill_.NextRows(kScratch, spans_))
                for (const TOutlineFill::TSpan& s : spans_)
                    fill.Span(s.x, s.y, s.length);
        if (tools.pen.style() != Qt::NoPen)
            (split ? penPainter_ : painter_).drawPolygon(moved, n, Qt::WindingFill);
    }
    QImage* const pictures[2] = {&scratch_, split ? &scratchPen_ : nullptr};
    // One box is taken over both pictures, so that the fill's and the pen's rows match.
    int xmin = kScratch, xmax = -1, ymin = kScratch, ymax = -1;
    for (const QImage* picture : pictures)
        for (int y = 0; picture && y < kScratch; ++y) {
            const uchar* row = picture->constScanLine(y);
            for (int x = 0; x < kScratch; x += 8) {
                uint64_t eight;
                std::memcpy(&eight, row + x, 8);
                if (eight == ~uint64_t{0})
                    continue;
                for (int k = x; k < x + 8; ++k)
                    if (row[k] != 255) {
                        xmin = std::min(xmin, k);
                        xmax = std::max(xmax, k);
                        ymin = std::min(ymin, y);
                        ymax = std::max(ymax, y);
                    }
            }
        }
    if (ymax < 0) {
        // Four bytes of 128 decode to a box of zeros without rows. Nothing was set, so the wipe at
        // the end can be skipped.
        words_.push_back(128u * 0x01010101u);
        return static_cast<uint32_t>(words_.size() - 1);
    }
    uint32_t at = kNone;
    // A pixel on the scratch picture's rim may stand for one cut off.
    if (xmax - xmin < 32 && xmin > 0 && ymin > 0 && xmax < kScratch - 1 && ymax < kScratch - 1) {
        at = static_cast<uint32_t>(words_.size());
        // Scratch column 24 is stored as 128 and read back as 0. The rim check keeps the stored
        // values within 105 to 167, so each fits its byte.
        const auto byte = [](int v) { return static_cast<uint32_t>(v - kOrigin + 128); };
        words_.push_back(byte(xmin) | byte(ymin) << 8 | byte(xmax + 1) << 16 | byte(ymax + 1) << 24);
        for (const QImage* picture : pictures)
            for (int y = ymin; picture && y <= ymax; ++y) {
                const uchar* row = picture->constScanLine(y);
                uint32_t bits = 0;
                for (int x = xmin; x <= xmax; ++x)
                    if (row[x] != 255)
                        bits |= 1u << (x - xmin);
                words_.push_back(bits);
            }
    }
    // Refused shapes are wiped as well, since the next one relies on blank pictures.
    for (QImage* picture : pictures)
        for (int y = ymin; picture && y <= ymax; ++y)
            std::memset(picture->scanLine(y), 255, kScratch);
    return at;
}
