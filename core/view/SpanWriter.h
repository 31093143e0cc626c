// Sets the pixels of fills and lines straight into a picture's memory, as
// the painter sets them with its composition mode.
//
// The painter hands runs of pixels to its blending a few dozen at a time
// and splits each batch over worker threads, whose waking costs more than
// the pixels of a small shape or of a long outline's thin line. A mask's
// byte is covered (set to 0); a 32-bit word is set to, joined with (OR on
// black) or kept in common with (AND on white) the source, or joined with
// its inverse where white is kept inverted, as zeros.
//
// A line's source is one colour. A fill's may vary with the pixel by a tile
// of 8 x 8 pixels laid from the picture's corner, as a hatch or a texture
// brush is; a mask then keeps the bytes of the tile's gaps (ANDs each byte
// with 0x00 or 0xFF). The tile of a brush is read from what the painter
// sets with it in two small pictures, and taken only when setting it here
// gives the painter's pixels in both.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>

class TSpanWriter {
public:
    enum TKind : uint8_t { kMaskByte, kWordOr, kWordAnd, kWordSet };

    // Nowhere yet: a solid writer of mask bytes.
    TSpanWriter() = default;
    // One source everywhere: for words the colour, masks are covered.
    TSpanWriter(uchar* bits, ptrdiff_t stride, TKind kind, uint32_t colour = 0);
    // The memory the painter's device holds (taken without a copy of a
    // shared picture, as the painter took it).
    void Into(uchar* bits, ptrdiff_t stride)
    {
        bits_ = bits;
        stride_ = stride;
    }
    TKind Kind() const { return kind_; }
    bool Solid() const { return solid_; }
    uint32_t Colour() const { return colour_; }

    // Columns x to x + length - 1 of row y, all within the picture.
    void Span(int x, int y, int length) const
    {
        uchar* const row = bits_ + static_cast<ptrdiff_t>(y) * stride_;
        if (kind_ == kMaskByte) {
            if (solid_)
                SolidBytes(row + x, length);
            else
                TiledBytes(row + x, x, y, length);
        } else {
            auto* const at = reinterpret_cast<uint32_t*>(row) + x;
            if (solid_)
                SolidWords(at, length);
            else
                TiledWords(at, x, y, length);
        }
    }
    // Calls f with a function that sets the pixel at a byte address, for
    // walks that step from pixel to pixel (a line); false for a tiled
    // source, whose pixels need their places.
    template <class F>
    bool WithPut(F f) const
    {
        if (!solid_)
            return false;
        const uint32_t colour = colour_;
        switch (kind_) {
        case kMaskByte: f([](uchar* p) { *p = 0; }); break;
        case kWordOr: f([colour](uchar* p) { *reinterpret_cast<uint32_t*>(p) |= colour; }); break;
        case kWordAnd: f([colour](uchar* p) { *reinterpret_cast<uint32_t*>(p) &= colour; }); break;
        case kWordSet: f([colour](uchar* p) { *reinterpret_cast<uint32_t*>(p) = colour; }); break;
        }
        return true;
    }
    uchar* Bits() const { return bits_; }
    ptrdiff_t Stride() const { return stride_; }
    ptrdiff_t PixelBytes() const { return kind_ == kMaskByte ? 1 : 4; }
    // For a mask: the pixels of columns x to x + 31 of row y that the source
    // covers, bit i for column x + i.
    uint32_t Covers(int x, int y) const
    {
        const uint32_t row = solid_ ? 0xFFu : covers_[static_cast<size_t>(y & 7)];
        const uint32_t four = row * 0x01010101u;
        const int turn = x & 7;
        return turn ? (four >> turn | four << (32 - turn)) : four;
    }

    // The writer of the painter's fills with `brush` into `image`, where
    // the painter draws plainly (a picture in memory, no transform, clip or
    // antialiasing: the caller's to check); false where its composition,
    // opacity or brush is not one set here.
    static bool ForBrush(const QPainter& painter, const QImage& image, const QBrush& brush, TSpanWriter& writer);
    // The same for a line of one colour.
    static bool ForColour(const QPainter& painter, const QImage& image, const QColor& colour, TSpanWriter& writer);

private:
    static void SolidBytes(uchar* at, int length);
    void TiledBytes(uchar* at, int x, int y, int length) const;
    void SolidWords(uint32_t* at, int length) const;
    void TiledWords(uint32_t* at, int x, int y, int length) const;
    // The kind of the painter's composition into the picture; false where
    // none is set here.
    static bool KindOf(const QPainter& painter, const QImage& image, TKind& kind);
    // Reads the tile of a brush that is no solid colour.
    bool TakeTile(const QPainter& painter, const QImage& image, const QBrush& brush);

    uchar* bits_ = nullptr;
    ptrdiff_t stride_ = 0;
    TKind kind_ = kMaskByte;
    bool solid_ = true;
    uint32_t colour_ = 0;
    // The tile, each of its 8 rows twice over, so that the source of 8
    // pixels from any column is read in one piece: as words, as a mask's
    // bytes, and for a mask the bits of the pixels it covers (bit i for
    // column 8 k + i).
    std::array<uint32_t, 8 * 16> words_{};
    std::array<uint8_t, 8 * 16> bytes_{};
    std::array<uint8_t, 8> covers_{};
};

// The writer of the last brush whose tile was read, so that setting the
// same brush again costs no probe.
class TBrushWriters {
public:
    // As TSpanWriter::ForBrush.
    bool For(const QPainter& painter, const QImage& image, const QBrush& brush, TSpanWriter& writer);

private:
    QBrush brush_{Qt::NoBrush};
    QPainter::CompositionMode mode_ = QPainter::CompositionMode_SourceOver;
    QImage::Format format_ = QImage::Format_Invalid;
    bool taken_ = false;
    TSpanWriter writer_;
};
