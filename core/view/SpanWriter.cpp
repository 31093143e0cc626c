#include "core/view/SpanWriter.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

TSpanWriter::TSpanWriter(uchar* bits, ptrdiff_t stride, TKind kind, uint32_t colour)
    : bits_(bits), stride_(stride), kind_(kind), colour_(colour)
{
}

void TSpanWriter::SolidBytes(uchar* at, int length)
{
    std::memset(at, 0, static_cast<size_t>(length));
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

bool TSpanWriter::KindOf(const QPainter& painter, const QImage& image, TKind& kind)
{
    if (painter.opacity() != 1.0)
        return false;
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (image.format() == QImage::Format_Grayscale8) {
        kind = kMaskByte;
        return mode == QPainter::CompositionMode_SourceOver;
    }
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Layers join their colours into the picture's, all of them on black,
    // what they have in common on white.
    if (mode == QPainter::RasterOp_SourceOrDestination)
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
    writer = TSpanWriter(const_cast<uchar*>(image.constBits()), image.bytesPerLine(), kind, colour.rgba());
    return true;
}

bool TSpanWriter::ForBrush(const QPainter& painter, const QImage& image, const QBrush& brush, TSpanWriter& writer)
{
    return brush.style() == Qt::SolidPattern && ForColour(painter, image, brush.color(), writer);
}
