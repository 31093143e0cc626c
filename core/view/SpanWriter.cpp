/*
 * Writes runs of pixels with the result the painter's composition would give, or declines where it
 * cannot. ForColour and ForBrush first have KindOf translate the painter's mode and the picture's
 * format into a byte or word operation; a brush that is not solid then goes through TakeTile,
 * which paints two probes and keeps the tile only if it reproduces both. Span later picks the
 * solid or tiled routine for each run. TBrushWriters remembers the last tile read, or its refusal,
 * and points the kept writer at the current picture.
 */
#include "core/view/SpanWriter.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstring>

namespace {

// The probes are two tiles wide and high: the painter's source must repeat
// within them as the tile does.
constexpr int kProbe = 16;

// The source already starts at the run's first column within the tile. Since each tile row is
// stored twice, reading 8 words from any of the starts 0 to 7 stays inside its 16.
template <class TOp>
void WordTile(uint32_t* at, const uint32_t* source, int length, TOp op)
{
    // The source of any 8 pixels in a row is the same 8 words.
    for (; length >= 8; at += 8, length -= 8)
        for (int j = 0; j < 8; ++j)
            op(at[j], source[j]);
    for (int j = 0; j < length; ++j)
        op(at[j], source[j]);
}

// Models what the span routines do to one pixel, so that TakeTile can check a tile against the
// painter before any span is written.
uint32_t Combine(TSpanWriter::TKind kind, uint32_t picture, uint32_t source)
{
    switch (kind) {
    case TSpanWriter::kMaskByte:
    case TSpanWriter::kWordAnd: return picture & source;
    case TSpanWriter::kWordOr: return picture | source;
    case TSpanWriter::kWordSet: break;
    }
    return source;
}

uint32_t PixelAt(const QImage& image, int x, int y)
{
    return image.format() == QImage::Format_Grayscale8 ? image.constScanLine(y)[x]
                                                       : reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
}

void SetPixelAt(QImage& image, int x, int y, uint32_t value)
{
    if (image.format() == QImage::Format_Grayscale8)
        image.scanLine(y)[x] = static_cast<uchar>(value);
    else
        reinterpret_cast<uint32_t*>(image.scanLine(y))[x] = value;
}

} // namespace

TSpanWriter::TSpanWriter(uchar* bits, ptrdiff_t stride, TKind kind, uint32_t colour)
    : bits_(bits), stride_(stride), kind_(kind), colour_(colour)
{
}

void TSpanWriter::SolidBytes(uchar* at, int length)
{
    std::memset(at, 0, static_cast<size_t>(length));
}

void TSpanWriter::TiledBytes(uchar* at, int x, int y, int length) const
{
    // At x = 5, y = 10 this reads from index 16 * 2 + 5 = 37, the tile's columns 5, 6, 7, 0, 1, 2,
    // 3, 4 of row 2. The copies through memcpy allow an address of any alignment.
    uint64_t eight;
    std::memcpy(&eight, bytes_.data() + 16 * static_cast<size_t>(y & 7) + static_cast<size_t>(x & 7), 8);
    for (; length >= 8; at += 8, length -= 8) {
        uint64_t v;
        std::memcpy(&v, at, 8);
        v &= eight;
        std::memcpy(at, &v, 8);
    }
    // The tail takes the bytes in memory order, so the result does not depend on the machine's
    // byte order.
    const auto* const tail = reinterpret_cast<const uchar*>(&eight);
    for (int i = 0; i < length; ++i)
        at[i] &= tail[i];
}

void TSpanWriter::SolidWords(uint32_t* at, int length) const
{
    uint32_t* const end = at + length;
    const uint32_t colour = colour_;
    if (kind_ == kWordSet)
        std::fill(at, end, colour);
    else if (kind_ == kWordOr)
        for (uint32_t* p = at; p < end; ++p)
            *p |= colour;
    else
        for (uint32_t* p = at; p < end; ++p)
            *p &= colour;
}

void TSpanWriter::TiledWords(uint32_t* at, int x, int y, int length) const
{
    const uint32_t* const source = words_.data() + 16 * static_cast<size_t>(y & 7) + static_cast<size_t>(x & 7);
    if (kind_ == kWordSet)
        WordTile(at, source, length, [](uint32_t& p, uint32_t s) { p = s; });
    else if (kind_ == kWordOr)
        WordTile(at, source, length, [](uint32_t& p, uint32_t s) { p |= s; });
    else
        WordTile(at, source, length, [](uint32_t& p, uint32_t s) { p &= s; });
}

bool TSpanWriter::KindOf(const QPainter& painter, const QImage& image, TKind& kind)
{
    if (painter.opacity() != 1.0)
        return false;
    const QPainter::CompositionMode mode = painter.compositionMode();
    // A byte mask is accepted only with plain source-over; whether the source is black or a gap is
    // left to the callers to check.
    if (image.format() == QImage::Format_Grayscale8) {
        kind = kMaskByte;
        return mode == QPainter::CompositionMode_SourceOver;
    }
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Layers join their colours into the picture's, all of them on black,
    // what they have in common on white.
    // A picture kept inverted (white as zeros) joins the inverse source.
    if (mode == QPainter::RasterOp_SourceOrDestination || mode == QPainter::RasterOp_NotSourceOrDestination)
        kind = kWordOr;
    else if (mode == QPainter::RasterOp_SourceAndDestination)
        kind = kWordAnd;
    else if (mode == QPainter::CompositionMode_SourceOver || mode == QPainter::CompositionMode_Source)
        kind = kWordSet;
    else
        return false;
    return true;
}

bool TSpanWriter::ForColour(const QPainter& painter, const QImage& image, const QColor& colour, TSpanWriter& writer)
{
    TKind kind;
    if (!KindOf(painter, image, kind) || colour.alpha() != 255)
        return false;
    // A mask is covered in black only.
    if (kind == kMaskByte && colour.rgb() != qRgb(0, 0, 0))
        return false;
    // KindOf gives both OR modes the same kind, so the inversion is done here: opaque red
    // 0xFFFF0000 becomes 0x0000FFFF, and its zero alpha leaves the picture's alpha bits as they
    // are.
    const bool inverse = painter.compositionMode() == QPainter::RasterOp_NotSourceOrDestination;
    writer = TSpanWriter(const_cast<uchar*>(image.constBits()), image.bytesPerLine(), kind,
                         inverse ? ~colour.rgba() : colour.rgba());
    return true;
}

bool TSpanWriter::ForBrush(const QPainter& painter, const QImage& image, const QBrush& brush, TSpanWriter& writer)
{
    if (brush.style() == Qt::SolidPattern)
        return ForColour(painter, image, brush.color(), writer);
    TKind kind;
    if (brush.style() == Qt::NoBrush || !KindOf(painter, image, kind))
        return false;
    // The writer is replaced before the tile is known to be usable, so its content counts only
    // when the answer is true.
    writer = TSpanWriter(const_cast<uchar*>(image.constBits()), image.bytesPerLine(), kind);
    return writer.TakeTile(painter, image, brush);
}

bool TSpanWriter::TakeTile(const QPainter& painter, const QImage& image, const QBrush& brush)
{
    // The spans find a tile pixel from x & 7 and y & 7 alone, which holds only for a tile laid
    // unscaled from the picture's corner.
    if (!brush.transform().isIdentity() || painter.brushOrigin() != QPointF(0, 0))
        return false;
    // The first probe starts as the source leaves it where the tile has a
    // gap (white for a mask or AND, black for OR), so that it shows the
    // tile; the second starts with every pixel different.
    const bool mask = kind_ == kMaskByte;
    const uint32_t blank = mask ? 0xFF : kind_ == kWordOr ? 0xFF000000 : 0xFFFFFFFF;
    const auto varied = [mask](int x, int y) {
        const uint32_t v = static_cast<uint32_t>(x * 37 + y * 101 + 13) * 0x9E3779B1u;
        return mask ? v >> 24 : 0xFF000000 | v >> 8;
    };
    QImage probes[2] = {QImage(kProbe, kProbe, image.format()), QImage(kProbe, kProbe, image.format())};
    for (int k = 0; k < 2; ++k) {
        for (int y = 0; y < kProbe; ++y)
            for (int x = 0; x < kProbe; ++x)
                SetPixelAt(probes[k], x, y, k == 0 ? blank : varied(x, y));
        // The painter is local to the loop, so it has finished with the probe before the pixels
        // are read.
        QPainter p(&probes[k]);
        p.setCompositionMode(painter.compositionMode());
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        const QRect all(0, 0, kProbe, kProbe);
        p.drawRects(&all, 1);
    }
    uint32_t tile[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            tile[y][x] = PixelAt(probes[0], x, y);
            // A mask's source can only keep or cover a byte; a grey in between has no such
            // meaning, so the brush is refused.
            if (mask && tile[y][x] != 0 && tile[y][x] != 0xFF)
                return false;
        }
    // Comparing all 16 columns and rows refuses a tile that does not repeat every 8 pixels. The
    // varied probe refuses a source that depends on what lies below: a half-transparent brush
    // shows one blended colour on white, but setting that colour elsewhere differs from blending.
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < kProbe; ++y)
            for (int x = 0; x < kProbe; ++x)
                if (PixelAt(probes[k], x, y) !=
                    Combine(kind_, k == 0 ? blank : varied(x, y), tile[y & 7][x & 7]))
                    return false;
    solid_ = false;
    for (size_t y = 0; y < 8; ++y) {
        covers_[y] = 0;
        // Column 2 of row 3 goes to indices 50 and 58. The byte copy serves masks, the word copy
        // the 32-bit kinds.
        for (size_t x = 0; x < 16; ++x) {
            words_[16 * y + x] = tile[y][x & 7];
            bytes_[16 * y + x] = static_cast<uint8_t>(tile[y][x & 7]);
        }
        for (size_t x = 0; x < 8; ++x)
            if (tile[y][x] == 0)
                covers_[y] = static_cast<uint8_t>(covers_[y] | 1u << x);
    }
    return true;
}

bool TBrushWriters::For(const QPainter& painter, const QImage& image, const QBrush& brush, TSpanWriter& writer)
{
    if (brush.style() == Qt::SolidPattern || brush.style() == Qt::NoBrush)
        return TSpanWriter::ForBrush(painter, image, brush, writer);
    // Kept only for the painter's settings every tile is read with.
    if (painter.opacity() != 1.0 || painter.brushOrigin() != QPointF(0, 0))
        return false;
    // A refusal is remembered in taken_ as well, so a brush that cannot be written here is not
    // probed again while brush, mode and format stay the same.
    if (!(brush == brush_ && painter.compositionMode() == mode_ && image.format() == format_)) {
        brush_ = brush;
        mode_ = painter.compositionMode();
        format_ = image.format();
        taken_ = TSpanWriter::ForBrush(painter, image, brush, writer_);
    }
    if (!taken_)
        return false;
    writer = writer_;
    // The kept writer may still hold the address of an earlier picture, so the copy is always
    // pointed at this one.
    writer.Into(const_cast<uchar*>(image.constBits()), image.bytesPerLine());
    return true;
}
