// Pictures on large pages behave as QImage's own: zero bytes to begin with
// (the borders picture counts on zeros being blank on either background),
// the same row layout, painters draw the same pixels, and copies share and
// detach as usual.
#include "core/view/LargePicture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct TCase {
    int w, h;
    QImage::Format format;
};

// Plain ones below half a large page, large ones above, odd widths whose
// rows are padded.
const TCase kCases[] = {
    {100, 100, QImage::Format_RGB32},
    {1920, 1080, QImage::Format_RGB32},
    {1001, 700, QImage::Format_RGB32},
    {1920, 1080, QImage::Format_Grayscale8},
    {1923, 1080, QImage::Format_Grayscale8},
    {333, 77, QImage::Format_Grayscale8},
    {1280, 1024, QImage::Format_ARGB32_Premultiplied},
};

bool AllZero(const QImage& image)
{
    const uchar* bits = image.constBits();
    return std::all_of(bits, bits + image.sizeInBytes(), [](uchar b) { return b == 0; });
}

void DrawSome(QImage& image)
{
    QPainter p(&image);
    p.setPen(QPen(Qt::red, 0, Qt::DashLine));
    p.setBrush(Qt::blue);
    p.drawRect(3, 4, image.width() / 2, image.height() / 3);
    p.drawLine(0, image.height() - 1, image.width() - 1, 0);
}

} // namespace

TEST(LargePicture, IsAZeroedPictureLaidOutAndDrawnAsQImagesOwn)
{
    for (const TCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << int(c.format));
        QImage large = NewLargePicture(c.w, c.h, c.format);
        ASSERT_FALSE(large.isNull());
        EXPECT_EQ(large.size(), QSize(c.w, c.h));
        EXPECT_EQ(large.format(), c.format);
        QImage plain(c.w, c.h, c.format);
        EXPECT_EQ(large.bytesPerLine(), plain.bytesPerLine());
        EXPECT_TRUE(AllZero(large));
        std::fill(plain.bits(), plain.bits() + plain.sizeInBytes(), uchar{0});
        DrawSome(large);
        DrawSome(plain);
        EXPECT_EQ(large, plain);
        // A copy outlives the original and leaves it alone when written.
        QImage copy = large;
        const QImage before = large.copy();
        copy.fill(Qt::green);
        EXPECT_EQ(large, before);
        large = QImage();
        QImage green(1, 1, c.format);
        green.fill(Qt::green);
        EXPECT_EQ(copy.pixel(c.w - 1, c.h - 1), green.pixel(0, 0));
    }
}

TEST(LargePicture, EmptySizesGiveNullPictures)
{
    EXPECT_TRUE(NewLargePicture(0, 10, QImage::Format_RGB32).isNull());
    EXPECT_TRUE(NewLargePicture(10, -1, QImage::Format_RGB32).isNull());
}

// Containers on the large-page allocator hold and move what they hold, on
// either side of the size from which blocks are mapped on their own.
TEST(LargePicture, ContainersOnLargePagesKeepTheirBytes)
{
    for (const size_t size : {size_t{1000}, size_t{1} << 20, size_t{1920} * 1080, size_t{5} << 20}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t, TLargePageAllocator<uint8_t>> bytes(size, 0);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
        for (size_t i = 0; i < size; i += 4093)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        bytes.resize(size * 2 + 1, 9);
        auto moved = std::move(bytes);
        for (size_t i = 0; i < size; i += 4093)
            ASSERT_EQ(moved[i], static_cast<uint8_t>(i * 7 + 1)) << i;
        EXPECT_EQ(moved.back(), 9);
        moved.assign(size / 3, 5);
        EXPECT_EQ(moved.size(), size / 3);
        EXPECT_EQ(moved.front(), 5);
    }
}
