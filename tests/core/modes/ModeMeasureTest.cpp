// The measure and cross-section modes: the line kept in the symbol, its
// status text, taking it up again, cancelling and resuming it.

#include "ModeTestSupport.h"

#include "core/modes/ModeMeasure.h"
#include "core/view/EditCursors.h"

#include <vector>

using namespace modetest;

namespace {

class MeasureMode : public ModeFixture {
protected:
    void SetUp() override
    {
        ModeFixture::SetUp();
        engine.SetEditMode(emMeasure);
    }
    std::vector<double> Line() const
    {
        const double* m = s->Extra().Measurement;
        return std::vector<double>(m, m + 4);
    }
};

} // namespace

TEST_F(MeasureMode, ClickMoveClickMeasuresAndTheStatusShowsTheLine)
{
    MoveTo(20000, 20000);
    EXPECT_EQ(status, u"New measurement...");
    ClickAt(0, 0);
    EXPECT_TRUE(handler.TempActive);
    MoveTo(5000, 0);
    EXPECT_EQ(status, u"(0,0)->(5,0) dx: 5 dy: 0");
    MoveTo(3000, 4000);
    EXPECT_EQ(status, u"(0,0)->(3,4) dx: 3 dy: 4 length: 5 angle: 53.130102");
    ClickAt(3000, 4000);
    EXPECT_FALSE(handler.TempActive);
    EXPECT_TRUE(s->MeasurementShown);
    EXPECT_EQ(Line(), (std::vector<double>{0, 0, 3000, 4000}));
    // The line stays where it was.
    MoveTo(9000, 9000);
    EXPECT_EQ(Line(), (std::vector<double>{0, 0, 3000, 4000}));
    EXPECT_EQ(view.CursorNumber, crArrow);
    MoveTo(3000, 4000);
    EXPECT_EQ(view.CursorNumber, ecCross);
    // Nothing was added to the symbol.
    EXPECT_TRUE(Records().empty());
}

TEST_F(MeasureMode, APressNearAnEndTakesTheLineUpAgain)
{
    DragWorld(10000, 10000, 30000, 10000);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 30000, 10000}));
    // At the moving end it goes on from the fixed end.
    DragWorld(30000, 10000, 30000, 20000);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 30000, 20000}));
    // At the fixed end the ends swap.
    DragWorld(10000, 10000, 0, 10000);
    EXPECT_EQ(Line(), (std::vector<double>{30000, 20000, 0, 10000}));
    // Elsewhere a new line begins.
    DragWorld(50000, 50000, 60000, 50000);
    EXPECT_EQ(Line(), (std::vector<double>{50000, 50000, 60000, 50000}));
}

TEST_F(MeasureMode, WithCtrlTheLineKeepsToAnAxisAndCollapsesWhenShort)
{
    grid.SnapStepX = grid.SnapStepY = 100;
    ClickAt(10000, 10000);
    MoveTo(30000, 12000, ssCtrl);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 30000, 10000}));
    MoveTo(11000, 15000, ssCtrl);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 10000, 15000}));
    // Eight pixels along the axis.
    MoveTo(10800, 10300, ssCtrl);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 10000, 10000}));
}

TEST_F(MeasureMode, ARightClickCancelsTheGestureOrOpensTheLineMenu)
{
    std::vector<int> kinds;
    view.OnPopup = [&](TQ6PaintBox*, int, int, int kind) { kinds.push_back(kind); };
    DragWorld(10000, 10000, 30000, 10000);
    RightDown(Px(50000), Py(50000));
    RightUp(Px(50000), Py(50000));
    EXPECT_EQ(kinds, std::vector<int>{-5});
    ClickAt(50000, 50000);
    MoveTo(60000, 50000);
    RightDown(Px(60000), Py(50000));
    RightUp(Px(60000), Py(50000));
    EXPECT_FALSE(handler.TempActive);
    EXPECT_FALSE(s->MeasurementShown);
    EXPECT_EQ(kinds.size(), 1u);
}

TEST_F(MeasureMode, EscapeSuspendsTheLineAndTheNextMoveBringsItBack)
{
    ClickAt(10000, 10000);
    MoveTo(20000, 10000);
    handler.Escape();
    EXPECT_FALSE(handler.TempActive);
    EXPECT_EQ(handler.ResumeMode, emMeasure);
    MoveTo(25000, 10000);
    EXPECT_TRUE(handler.TempActive);
    EXPECT_EQ(handler.ResumeMode, -1);
    MoveTo(30000, 10000);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 30000, 10000}));
}

TEST_F(MeasureMode, TheCrossSectionLineEndsItsGestureAndStaysShown)
{
    engine.SetEditMode(emCrossSection);
    MoveTo(20000, 20000);
    EXPECT_EQ(status, u"New cross-section...");
    ClickAt(10000, 10000);
    MoveTo(40000, 10000);
    Move(Px(40000), Py(10000));
    Down(Px(40000), Py(10000));
    EXPECT_FALSE(handler.TempActive);
    EXPECT_FALSE(handler.LeftDown);
    EXPECT_TRUE(s->MeasurementShown);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 40000, 10000}));
}

TEST_F(MeasureMode, AShownLineBecomesAMeasurementObjectInOneUndoStep)
{
    DragWorld(10000, 10000, 30000, 20000);
    const auto before = Words();
    static_cast<TModeMeasure*>(handler.Mode(emMeasure))->InsertMeasurement();
    EXPECT_FALSE(s->MeasurementShown);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0]->Kind(), okMeasurement);
    EXPECT_TRUE(Records()[0]->IsSelected());
    s->Undo();
    EXPECT_EQ(Words(), before);
}
