/*
 * Checks how a layer settles its names, colours and styles when it is built, what a copy takes
 * over, and how DrawBitmap paints its sample picture and mask. Each test builds its own layers, so
 * nothing passes from one test to the next. Layer colours are plain integers with red in the
 * lowest byte, whereas the pictures are compared as QRgb values, which hold blue there.
 */
#include "foundation/KtLayer.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// Red fills the lowest byte: Rgb(186, 22, 246) is 186 + 5632 + 16121856 = 16127674, the number
// expected for index 254 below.
constexpr int32_t Rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

} // namespace

TEST(KtLayer, DefaultNamesAndColours)
{
    // A fill colour of -1 asks for the defaults as a set: the line colour 77 and the styles 4 and
    // 3 given with it are dropped as well.
    const TQ5Layer a(3, 5, 0, "", -1, 77, 4, 3, true);
    EXPECT_EQ(a.LongName, "Layer 5");
    EXPECT_EQ(a.ShortName, "L5");
    EXPECT_EQ(a.FillColor, 10526752);
    EXPECT_EQ(a.LineColor, 10526752);
    EXPECT_EQ(a.FillStyle, -1);
    EXPECT_EQ(a.LineStyle, 0);
    EXPECT_TRUE(a.Visible);
    EXPECT_FALSE(a.Locked || a.Selected || a.OutlineOnly);
    EXPECT_TRUE(a.Polarity);
    EXPECT_EQ(a.Next, nullptr);
    EXPECT_EQ(a.PaintedObjectCount, 0);

    // A datatype other than 0 enters both names. A given name replaces the long one only; the
    // short name is still built from the numbers.
    const TQ5Layer b(7, 5, 2, "", -1, -1, 0, 0, false);
    EXPECT_EQ(b.LongName, "Layer 5 Datatype 2");
    EXPECT_EQ(b.ShortName, "L5D2");
    const TQ5Layer c(7, 5, 2, "Metal", -1, -1, 0, 0, false);
    EXPECT_EQ(c.LongName, "Metal");
    EXPECT_EQ(c.ShortName, "L5D2");
    const TQ5Layer n(1, -3, -1, "", -1, -1, 0, 0, false);
    EXPECT_EQ(n.LongName, "Layer -3 Datatype -1");
    EXPECT_EQ(n.ShortName, "L-3D-1");

    // With no colour given, the first argument alone picks it; the layer number stays 1 here. Even
    // -1 gives a colour.
    EXPECT_EQ(TQ5Layer(254, 1, 0, "", -1, -1, 0, 0, false).FillColor, 16127674);
    EXPECT_EQ(TQ5Layer(254, 1, 0, "", -1, -1, 0, 0, false).LineColor, Rgb(186, 22, 246));
    EXPECT_EQ(TQ5Layer(17, 1, 0, "", -1, -1, 0, 0, false).FillColor, Rgb(128, 128, 224));
    EXPECT_EQ(TQ5Layer(12, 1, 0, "", -1, -1, 0, 0, false).FillColor, Rgb(255, 0, 0));
    EXPECT_EQ(TQ5Layer(-1, 1, 0, "", -1, -1, 0, 0, false).FillColor, Rgb(224, 224, 224));
}

TEST(KtLayer, GivenStylesAreNormalised)
{
    // A negative line colour falls back to the fill colour; fill style 7 and line style 9 lie
    // outside their ranges and become -1 and 0.
    const TQ5Layer a(1, 1, 0, "", 255, -5, 7, 9, false);
    EXPECT_EQ(a.FillColor, 255);
    EXPECT_EQ(a.LineColor, 255);
    EXPECT_EQ(a.FillStyle, -1);
    EXPECT_EQ(a.LineStyle, 0);
    // Fill style 6 and line style 4 are kept, so a check that narrows either range fails here.
    const TQ5Layer b(1, 1, 0, "", 255, 0x00FF00, 6, 4, false);
    EXPECT_EQ(b.LineColor, 0x00FF00);
    EXPECT_EQ(b.FillStyle, 6);
    EXPECT_EQ(b.LineStyle, 4);
    EXPECT_EQ(TQ5Layer(1, 1, 0, "", 255, 0, -2, 0, false).FillStyle, -1);
}

TEST(KtLayer, CopyLeavesTheList)
{
    TQ5Layer a(1, 1, 0, "A", 255, 0, 2, 1, true);
    TQ5Layer b(2, 2, 0, "B", 255, 0, 2, 1, true);
    a.Next = &b;
    a.PaintedObjectCount = 12;
    a.Visible = false;
    a.Locked = a.Selected = a.OutlineOnly = true;
    a.SetShortName("X");
    a.LineStyle = 8;   // out of range, normalised by the copy
    // The copy takes the state flags and the short name set later, but neither the link to the
    // next layer nor the object count.
    const TQ5Layer c(&a);
    EXPECT_EQ(c.Next, nullptr);
    EXPECT_EQ(c.PaintedObjectCount, 0);
    EXPECT_EQ(c.LongName, "A");
    EXPECT_EQ(c.ShortName, "X");
    EXPECT_FALSE(c.Visible);
    EXPECT_TRUE(c.Locked && c.Selected && c.OutlineOnly && c.Polarity);
    EXPECT_EQ(c.FillStyle, 2);
    EXPECT_EQ(c.LineStyle, 0);
}

TEST(KtLayer, SwatchAndMask)
{
    const int w = 20, h = 12;
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    {
        // Solid red fill with a blue outline from (2, 2) to (w - 3, h - 3).
        const TQ5Layer solid(1, 1, 0, "", Rgb(255, 0, 0), Rgb(0, 0, 255), -1, 0, false);
        // Filled with other colours first, so a white margin proves that DrawBitmap clears the
        // whole picture itself.
        QImage swatch(w, h, QImage::Format_RGB32), mask(w, h, QImage::Format_Grayscale8);
        swatch.fill(Qt::green);
        mask.fill(Qt::gray);
        solid.DrawBitmap(&swatch, &mask);
        EXPECT_EQ(swatch.pixel(0, 0), white);
        EXPECT_EQ(swatch.pixel(w - 2, h - 2), white);
        EXPECT_EQ(swatch.pixel(2, 2), qRgb(0, 0, 255));
        EXPECT_EQ(swatch.pixel(w - 3, h - 3), qRgb(0, 0, 255));
        EXPECT_EQ(swatch.pixel(w / 2, h / 2), qRgb(255, 0, 0));
        EXPECT_EQ(mask.pixel(1, 1), white);
        EXPECT_EQ(mask.pixel(2, 2), black);
        EXPECT_EQ(mask.pixel(w / 2, h / 2), black);
        EXPECT_EQ(mask.pixel(w - 2, h / 2), white);
    }
    {
        // Hollow: only the outline, inside stays white in both.
        const TQ5Layer hollow(1, 1, 0, "", Rgb(255, 0, 0), Rgb(0, 0, 255), 6, 0, false);
        // Left unfilled on purpose: each pixel read must have been written by DrawBitmap. The
        // formats also differ from those above.
        QImage swatch(w, h, QImage::Format_ARGB32), mask(w, h, QImage::Format_RGB32);
        hollow.DrawBitmap(&swatch, &mask);
        EXPECT_EQ(swatch.pixel(w / 2, h / 2), white);
        EXPECT_EQ(mask.pixel(w / 2, h / 2), white);
        EXPECT_EQ(mask.pixel(2, h / 2), black);
    }
    {
        // A horizontal hatch leaves white rows between coloured ones.
        const TQ5Layer hatch(1, 1, 0, "", Rgb(255, 0, 0), Rgb(0, 0, 255), 0, 0, false);
        QImage swatch(w, h, QImage::Format_RGB32);
        hatch.DrawBitmap(&swatch, nullptr);
        int red = 0, whiteRows = 0;
        // Rows 3 to 8 lie strictly inside the outline, which runs along rows 2 and 9.
        for (int y = 3; y < h - 3; ++y) {
            red += swatch.pixel(w / 2, y) == qRgb(255, 0, 0);
            whiteRows += swatch.pixel(w / 2, y) == white;
        }
        EXPECT_GT(red, 0);
        EXPECT_GT(whiteRows, 0);
        // Each row must have one colour across its width, which tells a horizontal hatch from a
        // slanted or crossed one.
        for (int y = 3; y < h - 3; ++y)
            for (int x = 3; x < w - 3; ++x)
                ASSERT_EQ(swatch.pixel(x, y), swatch.pixel(w / 2, y)) << x << "," << y;
    }
    // Null and tiny pictures are harmless.
    const TQ5Layer any(1, 1, 0, "", -1, -1, 0, 0, false);
    any.DrawBitmap(nullptr, nullptr);
    // At 3 by 3 the outline's far corner, (0, 0), would lie before its near one, (2, 2); the
    // middle stays white.
    QImage tiny(3, 3, QImage::Format_RGB32);
    any.DrawBitmap(&tiny, nullptr);
    EXPECT_EQ(tiny.pixel(1, 1), white);
}
