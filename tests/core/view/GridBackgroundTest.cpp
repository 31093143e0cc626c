/*
 * Checks the numbers and texts behind the grid, the mask and wafer background and the ruler,
 * without drawing a picture. Lengths are in nanometres and are shown in microns or millimetres.
 * For the grid, a window of known zoom goes through Recalc, which sets the steps that snapping and
 * the status text then use. Each grid test carries one grid through a chain of settings, so its
 * checks depend on the lines before them and cannot be reordered freely.
 */
#include "core/view/Q5Background.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6ViewWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A square window on 1000 x 1000 pixels: 0.001 pixels per nanometre gives 1,000,000 nm across, so
// one pixel is 1000 nm.
TQ6ViewWindow At(double pixelsPerNm)
{
    TQ6ViewWindow w;
    w.PixelWidth = 1000;
    w.PixelHeight = 1000;
    w.LockAspect = false;
    w.ApplyWindow(0, 0, 1000 / pixelsPerNm, 1000 / pixelsPerNm);
    return w;
}

std::u16string Microns(double v)
{
    // The string is built from the returned length, so a wrong count shows up as a wrong text.
    char16_t b[64];
    const int n = sprint_value_microns(b, 64, v);
    return std::u16string(b, static_cast<size_t>(n));
}

} // namespace

TEST(Grid, StepsFollowTheZoom)
{
    TQ5Grid g;
    const TQ6ViewWindow w = At(0.001);
    g.SetGridSizeX(1000);
    g.Recalc(&w);
    // A 1000 nm grid would be one pixel wide at this zoom; snapping takes two pixels and drawing
    // 16.
    EXPECT_EQ(g.SnapStepX, 2000);
    EXPECT_EQ(g.DrawStepX, 16000);
    EXPECT_EQ(g.SnapStepY, 2000);   // square grid
    g.SetGridSizeX(100);
    g.Recalc(&w);
    EXPECT_EQ(g.SnapStepX, 2000);
    EXPECT_EQ(g.FinerStepX, 1000);
    // Without snapping a point is still rounded to the fine step.
    g.SetSnap(false);
    EXPECT_EQ(g.FineStepX, 2000);
    double x = 0, y = 0;
    // False tells that no snapping took place, yet 2900 / 2000 = 1.45 and 1100 / 2000 = 0.55 both
    // round to one step.
    EXPECT_FALSE(g.Snap(2900, 1100, x, y));
    EXPECT_EQ(x, 2000);
    EXPECT_EQ(y, 2000);
    char16_t text[129];
    g.StatusText(text, 129);
    EXPECT_EQ(std::u16string(text), u"grid: -");
    // An origin shifts the snap points.
    g.SetSnap(true);
    // Set by hand, with no Recalc after it: (1250 - 300) / 1000 = 0.95 rounds to 1, and 1000 + 300
    // = 1300.
    g.SnapStepX = 1000;
    g.OriginX = 300;
    g.SnapX(1250, x);
    EXPECT_EQ(x, 1300);
}

TEST(Grid, StatusTextAndPresets)
{
    TQ5Grid g;
    // A square grid would carry the x size over to y.
    g.SetSquareGrid(false);
    g.SetGridSizeX(5000);
    g.SetGridSizeY(2000);
    char16_t text[129];
    g.StatusText(text, 129);
    EXPECT_EQ(std::u16string(text), u"grid: 5, 2");
    // A snap step other than the grid size is added in brackets, for its own axis only.
    g.SnapStepX = 10000;
    g.StatusText(text, 129);
    EXPECT_EQ(std::u16string(text), u"grid: 5 (10), 2");
    // Indices outside the presets change nothing.
    g.Select(10);
    g.Select(-1);
    EXPECT_EQ(g.GridSizeX, 5000);
    g.Select(2);
    EXPECT_EQ(g.GridSizeX, 500);
    EXPECT_EQ(g.SnapStepY, 500);
    EXPECT_EQ(g.Shape, 1);
    // A view of zero size neither hangs nor divides by zero.
    TQ6ViewWindow empty;
    empty.ApplyWindow(0, 0, 100, 100);
    g.Recalc(&empty);
    EXPECT_EQ(g.SnapStepX, 500);
}

TEST(Background, MaskLabelsSizesAndClamps)
{
    TQ5Background b;
    b.Size = 0;
    b.MaskWidth = 50e6;
    b.MaskHeight = 30e6;
    EXPECT_EQ(b.MaskLabel(), "Mask size: 50mm x 30mm");
    b.Size = 2;
    // Four inches are 4 x 25.4 mm = 101.6 mm, the width checked below.
    EXPECT_EQ(b.MaskLabel(), "4 inch mask");
    double w = 0, h = 0;
    EXPECT_TRUE(b.MaskSize(w, h));
    EXPECT_DOUBLE_EQ(w, 101.6e6);
    b.Size = 7;
    EXPECT_FALSE(b.MaskSize(w, h));
    b.Wafer = 9;
    EXPECT_DOUBLE_EQ(b.WaferRadius(), 50.8e6);
    b.Wafer = 8;
    EXPECT_DOUBLE_EQ(b.WaferRadius(), 225e6);
    b.SetParentTransparency(150);
    EXPECT_EQ(b.ParentTransparency, 100);
}

TEST(Ruler, LabelsAndSteps)
{
    EXPECT_EQ(Microns(1500), u"1.5");
    EXPECT_EQ(Microns(-12345), u"-12.345");
    EXPECT_EQ(Microns(3000), u"3");
    EXPECT_EQ(Microns(0.0004), u"0");
    char16_t small[4];
    // Room for three characters and the end: 123456.789 is cut to 123.
    EXPECT_EQ(sprint_value_microns(small, 4, 123456789), 3);
    EXPECT_EQ(std::u16string(small), u"123");

    double step = 100000, first = 0, last = 1000000;
    int count = 0, minor = 0;
    EXPECT_EQ(TQ6D2DCanvas::CalcNiceStep(&step, &first, &last, &count, &minor), 10);
    EXPECT_EQ(step, 100000);
    EXPECT_EQ(minor, 10);
    // A step of 3000 comes down to 2000, and a range that ends before it starts is closed to a
    // single point.
    step = 3000;
    first = 100;
    last = 50;
    TQ6D2DCanvas::CalcNiceStep(&step, &first, &last, &count, &minor);
    EXPECT_EQ(step, 2000);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(last, first);
}
