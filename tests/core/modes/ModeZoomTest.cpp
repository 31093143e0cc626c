// The zoom mode: a click zooms one step, a drag to the rectangle, a right
// click back out; with Ctrl the left button pans.

#include "ModeTestSupport.h"

#include "core/view/EditCursors.h"

using namespace modetest;

namespace {

class ZoomMode : public ModeFixture {
protected:
    void SetUp() override
    {
        ModeFixture::SetUp();
        engine.SetEditMode(emZoom);
    }
    double Width() const { return view.Xmax - view.Xmin; }
};

} // namespace

TEST_F(ZoomMode, AClickZoomsInAStepADragToTheRectangleAndARightClickOut)
{
    Move(300, 300);
    EXPECT_EQ(view.CursorNumber, ecZoomIn);
    Click(300, 300);
    // Halved about the point, which stays under the pointer.
    EXPECT_NEAR(Width(), 50000, 1);
    EXPECT_EQ(Px(30000), 300);
    EXPECT_EQ(Py(70000), 300);

    const double w = Width();
    Drag(200, 200, 600, 600);
    EXPECT_NEAR(Width(), 0.4 * w, 1);

    RightDown(500, 500);
    EXPECT_EQ(view.CursorNumber, ecZoomOut);
    RightUp(500, 500);
    EXPECT_NEAR(Width(), 50000, 1);
    EXPECT_EQ(view.CursorNumber, ecZoomIn);
}

TEST_F(ZoomMode, CtrlWithTheLeftButtonPansInsteadOfZooming)
{
    Move(400, 400, ssCtrl);
    EXPECT_EQ(view.CursorNumber, ecHand);
    Drag(400, 400, 500, 450, ssCtrl);
    EXPECT_NEAR(Width(), 100000, 1);
    EXPECT_NEAR(view.Xmin, -10000, 1);
    EXPECT_NEAR(view.Ymin, 5000, 1);
}

TEST_F(ZoomMode, AOneShotZoomEndsWithItsReleaseAndGivesBackTheEditMode)
{
    engine.SetEditMode(emArrow);
    engine.SetSingleZoomIn(true);
    Move(500, 500);
    Down(500, 500);
    EXPECT_EQ(status, u"Draw zoom rectangle");
    Up(500, 500);
    EXPECT_NEAR(Width(), 50000, 1);
    EXPECT_FALSE(engine.GetSingleZoomIn());
    EXPECT_EQ(handler.GetEditMode(), emArrow);
}
