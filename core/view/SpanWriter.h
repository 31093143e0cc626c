// Sets the pixels of fills and lines straight into a picture's memory, as
// the painter sets them with its composition mode.
//
// The painter hands runs of pixels to its blending a few dozen at a time
// and splits each batch over worker threads, whose waking costs more than
// the pixels of a small shape or of a long outline's thin line. A mask's
// byte is covered (set to 0); a 32-bit word is set to, joined with (OR on
// black) or kept in common with (AND on white) the source, one colour.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

class TSpanWriter {
public:
    enum TKind : uint8_t { kMaskByte, kWordOr, kWordAnd, kWordSet };

    // Nowhere yet: a solid writer of mask bytes.
    TSpanWriter() = default;
    // For words the colour; masks are covered.
    TSpanWriter(uchar* bits, ptrdiff_t stride, TKind kind, uint32_t colour = 0);
    TKind Kind() const { return kind_; }

    // Columns x to x + length - 1 of row y, all within the picture.
    void Span(int x, int y, int length) const
    {
        uchar* const row = bits_ + static_cast<ptrdiff_t>(y) * stride_;
        if (kind_ == kMaskByte)
            SolidBytes(row + x, length);
        else
            SolidWords(reinterpret_cast<uint32_t*>(row) + x, length);
    }
    // Calls f with a function that sets the pixel at a byte address, for
    // walks that step from pixel to pixel (a line).
    template <class F>
    void WithPut(F f) const
    {
        const uint32_t colour = colour_;
        switch (kind_) {
        case kMaskByte: f([](uchar* p) { *p = 0; }); break;
        case kWordOr: f([colour](uchar* p) { *reinterpret_cast<uint32_t*>(p) |= colour; }); break;
        case kWordAnd: f([colour](uchar* p) { *reinterpret_cast<uint32_t*>(p) &= colour; }); break;
        case kWordSet: f([colour](uchar* p) { *reinterpret_cast<uint32_t*>(p) = colour; }); break;
        }
    }
    uchar* Bits() const { return bits_; }
    ptrdiff_t Stride() const { return stride_; }
    ptrdiff_t PixelBytes() const { return kind_ == kMaskByte ? 1 : 4; }
    // The writer of the painter's fills with `brush` into `image`, where
    // the painter draws plainly (a picture in memory, no transform, clip or
    // antialiasing: the caller's to check); false for a brush other than a
    // solid colour, or where the painter's composition or opacity is not
    // one set here.
    static bool ForBrush(const QPainter& painter, const QImage& image, const QBrush& brush, TSpanWriter& writer);
    // The same for a line of one colour.
    static bool ForColour(const QPainter& painter, const QImage& image, const QColor& colour, TSpanWriter& writer);

private:
    static void SolidBytes(uchar* at, int length);
    void SolidWords(uint32_t* at, int length) const;
    // The kind of the painter's composition into the picture; false where
    // none is set here.
    static bool KindOf(const QPainter& painter, const QImage& image, TKind& kind);

    uchar* bits_ = nullptr;
    ptrdiff_t stride_ = 0;
    TKind kind_ = kMaskByte;
    uint32_t colour_ = 0;
};

