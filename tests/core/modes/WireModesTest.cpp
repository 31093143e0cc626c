// The wire and smart wire modes through the mouse handler.
#include "ModeTestSupport.h"

#include "core/modes/ModeWire.h"

using namespace modetest;

namespace {

class WireModes : public ModeFixture {
protected:
    void SetUp() override
    {
        ModeFixture::SetUp();
        engine.WireThickness = 1000;
        engine.WireStyle = 0;
        engine.WireSpacing = 1000;
        engine.AbsWireSpacing = true;
        MoveTo(0, 0);   // the first move makes the modes
    }
    void RightClickAt(double x, double y)
    {
        RightDown(Px(x), Py(y));
        RightUp(Px(x), Py(y));
    }
    static std::vector<double> Points(const TVorObject* r)
    {
        auto* w = static_cast<const TDpWire*>(r);
        std::vector<double> xy(2 * size_t{w->GetNumPoints()});
        w->GetData(xy.data(), w->GetNumPoints());
        return xy;
    }
    TModeWireBase* Mode(int index) { return static_cast<TModeWireBase*>(handler.Mode(index)); }
};

} // namespace

TEST_F(WireModes, StartsAtTheFirstReleaseAndNeedsTwoPoints)
{
    engine.SetEditMode(emWire);
    // A right click with one confirmed point cancels.
    ClickAt(10000, 10000);
    MoveTo(30000, 10000);
    RightClickAt(30000, 10000);
    EXPECT_FALSE(handler.TempActive);
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(s->UndoList->GetCanUndo());

    const std::vector<uint64_t> before = Words();
    DragWorld(5000, 5000, 10000, 20000);
    ClickAt(40000, 20000);
    MoveTo(60000, 60000);
    RightClickAt(60000, 60000);
    ASSERT_EQ(Records().size(), 1u);
    ASSERT_EQ(Records()[0]->Kind(), okWire);
    EXPECT_EQ(Points(Records()[0]), (std::vector<double>{10000, 20000, 40000, 20000}));
    EXPECT_EQ(static_cast<const TDpWire*>(Records()[0])->GetWidth(), 1000);
    EXPECT_EQ(Records()[0]->GetLayer(), 1);
    ASSERT_TRUE(s->UndoList->GetCanUndo());
    s->UndoList->Undo();
    EXPECT_EQ(Words(), before);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

TEST_F(WireModes, AWidthChangeGivesOneWirePerWidthSharingTheJunction)
{
    engine.SetEditMode(emWire);
    engine.AutoBoolean = 1;
    ClickAt(10000, 10000);
    ClickAt(30000, 10000);
    engine.WireThickness = 3000;
    handler.NewWireThickness();
    MoveTo(30000, 40000);
    ClickAt(30000, 40000);
    ClickAt(60000, 40000);
    MoveTo(70000, 70000);
    RightClickAt(70000, 70000);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Points(Records()[0]), (std::vector<double>{10000, 10000, 30000, 10000}));
    EXPECT_EQ(static_cast<const TDpWire*>(Records()[0])->GetWidth(), 1000);
    EXPECT_EQ(Points(Records()[1]), (std::vector<double>{30000, 10000, 30000, 40000, 60000, 40000}));
    EXPECT_EQ(static_cast<const TDpWire*>(Records()[1])->GetWidth(), 3000);
    // Off, so that the pieces stay apart; -1 is the off value.
    EXPECT_EQ(engine.AutoBoolean, -1);
    ASSERT_TRUE(s->UndoList->GetCanUndo());
    s->UndoList->Undo();
    EXPECT_TRUE(Records().empty());

    // With flat ends the wider piece reaches over the narrower one's end.
    engine.WireStyle = 1;
    engine.WireThickness = 1000;
    ClickAt(10000, 10000);
    ClickAt(30000, 10000);
    engine.WireThickness = 3000;
    handler.NewWireThickness();
    ClickAt(30000, 40000);
    RightClickAt(30000, 40000);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Points(Records()[0]), (std::vector<double>{10000, 10000, 30000, 10000}));
    EXPECT_EQ(Points(Records()[1]), (std::vector<double>{30000, 9500, 30000, 40000}));
}

TEST_F(WireModes, SmartWireGoesAroundObjects)
{
    Rect(40000, 20000, 60000, 80000);
    s->DeSelectAll();
    engine.SetEditMode(emSmartWire);
    ClickAt(20000, 50000);
    MoveTo(80000, 50000);
    ClickAt(80000, 50000);
    MoveTo(90000, 90000);
    RightClickAt(90000, 90000);
    ASSERT_EQ(Records().size(), 2u);
    const std::vector<double> xy = Points(Records()[1]);
    ASSERT_GE(xy.size(), 8u);
    EXPECT_EQ(xy[0], 20000);
    EXPECT_EQ(xy[1], 50000);
    EXPECT_EQ(xy[xy.size() - 2], 80000);
    EXPECT_EQ(xy.back(), 50000);
    // No segment passes through the rectangle grown by the clearance.
    for (size_t k = 0; k + 3 < xy.size(); k += 2)
        for (int t = 0; t <= 10; ++t) {
            const double x = xy[k] + (xy[k + 2] - xy[k]) * t / 10, y = xy[k + 1] + (xy[k + 3] - xy[k + 1]) * t / 10;
            EXPECT_FALSE(x > 38500 && x < 61500 && y > 18500 && y < 81500) << x << "," << y;
        }

    // A goal inside the object: the segment stays at zero length; with
    // Shift it goes straight.
    ClickAt(20000, 50000);
    MoveTo(50000, 50000);
    const std::vector<double>& points = Mode(emSmartWire)->Points;
    EXPECT_EQ(std::vector<double>(points.end() - 2, points.end()), (std::vector<double>{20000, 50000}));
    MoveTo(50000, 50000, ssShift);
    EXPECT_EQ(std::vector<double>(points.end() - 2, points.end()), (std::vector<double>{50000, 50000}));
}

TEST_F(WireModes, SmartWireOnAFarTooFineGridFindsNoPathAtOnce)
{
    // 1 nm cells over the 100 um view: no grid of 10^10 cells is built on a
    // mouse move.
    grid.SnapStepX = grid.SnapStepY = 1;
    engine.SetEditMode(emSmartWire);
    ClickAt(20000, 50000);
    MoveTo(80000, 50000);
    const std::vector<double>& points = Mode(emSmartWire)->Points;
    EXPECT_EQ(std::vector<double>(points.end() - 2, points.end()), (std::vector<double>{20000, 50000}));
    // The release places the point at the click.
    ClickAt(80000, 50000);
    RightClickAt(80000, 50000);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Points(Records()[0]), (std::vector<double>{20000, 50000, 80000, 50000}));
}

TEST_F(WireModes, ShiftRoutesThePlainWiresSegment)
{
    Rect(40000, 20000, 60000, 80000);
    s->DeSelectAll();
    engine.SetEditMode(emWire);
    ClickAt(20000, 50000);
    // Without Shift the segment runs straight through the rectangle.
    MoveTo(80000, 50000);
    const std::vector<double>& points = Mode(emWire)->Points;
    EXPECT_EQ(points, (std::vector<double>{20000, 50000, 80000, 50000}));
    MoveTo(80000, 50000, ssShift);
    EXPECT_GT(points.size(), 4u);
    EXPECT_EQ(Mode(emWire)->RoutedCount, static_cast<int32_t>(points.size() / 2 - 2));
    // Into the rectangle there is no way: zero length, and the release
    // places the point at the click.
    MoveTo(50000, 50000, ssShift);
    EXPECT_EQ(points, (std::vector<double>{20000, 50000, 20000, 50000}));
    Down(Px(50000), Py(50000), ssShift);
    Up(Px(50000), Py(50000), ssShift);
    EXPECT_EQ(std::vector<double>(points.begin(), points.begin() + 4),
              (std::vector<double>{20000, 50000, 50000, 50000}));
}
