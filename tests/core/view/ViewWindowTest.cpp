#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/view/DevicePixel.h"
#include "core/view/Q6GuideLines.h"
#include "core/view/Q6ViewWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct BoxSink : TKtBoxSink {
    std::vector<std::u16string> texts;
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer&) override
    {
        texts.push_back(request.text);
        TKtBoxAnswer answer;
        answer.modalResult = mrOk;
        return answer;
    }
};

std::vector<double> Lines(const TQ6GuideLines& g)
{
    int n = 0;
    const double* v = g.GuideLines(n);
    return std::vector<double>(v, v + n);
}

TQ6ViewWindow Window(int w, int h, bool lockAspect)
{
    TQ6ViewWindow win;
    win.PixelWidth = w;
    win.PixelHeight = h;
    win.LockAspect = lockAspect;
    win.ShowRulers = false;
    win.ScaleFactor = 1;
    win.ApplyWindow(0, 0, 1000, 1000);
    return win;
}

} // namespace

TEST(GuideLines, StaySortedAndMatchWithinTheTolerance)
{
    TQ6GuideLines g;
    for (double x : {5.0, 1.0, 3.0})
        g.AddGuideLineAt(x, false);
    EXPECT_EQ(Lines(g), (std::vector<double>{1, 3, 5}));
    EXPECT_TRUE(g.AddGuideLineAt(3.00005, true));
    EXPECT_EQ(Lines(g).size(), 3u);
    g.RemoveGuideLineAt(3.0002);
    EXPECT_EQ(Lines(g).size(), 3u);
    g.RemoveGuideLineAt(3.00009);
    EXPECT_EQ(Lines(g), (std::vector<double>{1, 5}));

    TQ6GuideLines d;
    for (double x : {2.0, 1.00009, 1.00005, 1.0})
        d.AddGuideLineAt(x, false);
    d.RemoveDuplicateGuideLines();
    EXPECT_EQ(Lines(d), (std::vector<double>{1.00009, 2}));

    TQ6GuideLines many;
    for (int i = 0; i < 101; ++i)
        many.AddGuideLineAt(100 - i, false);
    EXPECT_EQ(many.Capacity, 200);
    EXPECT_EQ(Lines(many).front(), 0);
    EXPECT_EQ(Lines(many).back(), 100);
    many.SetGuideLines(nullptr, 5);
    EXPECT_TRUE(Lines(many).empty());
}

TEST(ViewWindow, ZoomInRefusesBelowTwoHundredthsOfANanometre)
{
    BoxSink sink;
    TKtBoxSink* old = SetBoxSink(&sink);
    TQ6ViewWindow w = Window(100, 100, false);
    TVorZoomLevel* history = nullptr;
    EXPECT_FALSE(w.ZoomInWindow(10, 10, 10.019, 20, history));
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], u"Maximum zoom level is reached.");
    EXPECT_EQ(history, nullptr);
    EXPECT_EQ(w.Xmax, 1000);
    EXPECT_TRUE(w.ZoomInWindow(0, 0, 0.02, 0.02, history));
    EXPECT_NEAR(w.Xmax - w.Xmin, 0.02, 1e-12);
    // The old window is the first level, the new rectangle the newest.
    ASSERT_NE(history, nullptr);
    ASSERT_NE(history->GetNextLevel(), nullptr);
    w.ZoomOutWindow(history);
    EXPECT_EQ(w.Xmin, 0);
    EXPECT_EQ(w.Xmax, 1000);
    FreeZoomLevels(history);
    SetBoxSink(old);
}

TEST(ViewWindow, ZoomOutNeverLeavesTheWorld)
{
    TQ6ViewWindow w = Window(200, 100, false);
    w.ApplyWindow(1.5e9, 0, 1.9e9, 1000);
    TVorZoomLevel* history = nullptr;
    for (int i = 0; i < 60; ++i) {
        w.ZoomOutWindow(history);
        EXPECT_GE(w.Xmin, -2e9);
        EXPECT_LE(w.Xmax, 2e9);
        EXPECT_GE(w.Ymin, -2e9);
        EXPECT_LE(w.Ymax, 2e9);
    }
    EXPECT_EQ(w.Xmin, -2e9);
    EXPECT_EQ(w.Xmax, 2e9);
    EXPECT_DOUBLE_EQ(w.XScale, 200 / 4e9);
}

TEST(ViewWindow, PanStopsAtTheWorldEdge)
{
    TQ6ViewWindow w = Window(100, 100, false);
    w.ApplyWindow(2e9 - 1000, 0, 2e9 - 500, 500);
    w.PanPixels({100, 50}, {-50, 50});   // 750 nm to the left: the window stops at the edge
    EXPECT_EQ(w.Xmax, 2e9);
    EXPECT_EQ(w.Xmax - w.Xmin, 500);
}

TEST(ViewWindow, SymbolWindows)
{
    TQ6ViewWindow w = Window(100, 100, false);
    w.ShowSymbolWindow(nullptr, true, 0, 0, 0, 0);
    EXPECT_EQ(w.Xmin, -1e5);
    EXPECT_EQ(w.Ymax, 1e5);
    // One horizontal line: 2e5 high around it with a margin of 1/50.
    w.ShowSymbolWindow(nullptr, false, 0, 500, 1000, 500);
    EXPECT_DOUBLE_EQ(w.Ymax - w.Ymin, 208000);
    EXPECT_DOUBLE_EQ(w.Xmax - w.Xmin, 1040);
    // With the aspect locked the window only grows.
    TQ6ViewWindow a = Window(200, 100, true);
    a.ShowSymbolWindow(nullptr, false, 0, 0, 1000, 1000);
    EXPECT_NEAR(a.Ymax - a.Ymin, 1040, 1e-6);
    EXPECT_NEAR(a.Xmax - a.Xmin, 2080, 1e-6);
}

TEST(ViewWindow, ConversionsAndPolygonClipping)
{
    TQ6ViewWindow w = Window(100, 100, false);
    EXPECT_EQ(w.XtoDP(15), 2);    // 1.5 rounds away from zero
    EXPECT_EQ(w.XtoDP(-15), -2);
    EXPECT_EQ(w.YtoDP(1000), 0);
    // Held at the limit every canvas shares, on its own side.
    EXPECT_EQ(w.XtoDP(1e300), static_cast<int>(kDeviceLimit));
    EXPECT_EQ(w.XtoDP(-1e300), -static_cast<int>(kDeviceLimit));
    const double outside[] = {2000, 2000, 3000, 2000, 3000, 3000};
    const double outsideBox[] = {2000, 2000, 3000, 3000};
    std::vector<TQ6Point> out(TQ6ViewWindow::ClippedRoom(3));
    EXPECT_EQ(w.MPtoDP(outside, outsideBox, out.data(), 3), 0);
    const double same[] = {100, 100, 101, 101, 102, 100, 500, 500};
    const double sameBox[] = {100, 100, 500, 500};
    EXPECT_EQ(w.MPtoDP(same, sameBox, out.data(), 4), 2);
    // A zigzag across the window keeps all its clipped points: where it
    // enters on the left, two on the top or bottom edge for each of the 25
    // turns inside, where it leaves on the right, the bottom right corner,
    // and the two ends of the closing edge.
    std::vector<double> zig;
    for (int i = 0; i < 50; ++i)
        zig.insert(zig.end(), {-500.0 + 40 * i, i % 2 ? -500.0 : 1500.0});
    double box[4];
    w.IsVisible(box, zig.data(), 50);
    out.assign(TQ6ViewWindow::ClippedRoom(50), {});
    ASSERT_EQ(w.MPtoDP(zig.data(), box, out.data(), 50), 55);
    EXPECT_EQ(out[0], (TQ6Point{0, 50}));
    for (int turn = 0; turn < 25; ++turn) {
        // Turn 13 + turn lies below the window when odd, above when even.
        const int32_t x = 2 + 4 * turn, edge = turn % 2 == 0 ? 100 : 0;
        EXPECT_EQ(out[1 + 2 * turn], (TQ6Point{x - 1, edge})) << turn;
        EXPECT_EQ(out[2 + 2 * turn], (TQ6Point{x + 1, edge})) << turn;
    }
    EXPECT_EQ(out[51], (TQ6Point{100, 50}));
    EXPECT_EQ(out[52], (TQ6Point{100, 100}));
    EXPECT_EQ(out[53], (TQ6Point{97, 100}));
    EXPECT_EQ(out[54], (TQ6Point{0, 1}));
}
