// The shape insertion modes through the mouse handler: the points of each
// gesture, their constraints, and one undo step per inserted shape.
#include "ModeTestSupport.h"

#include "core/modes/ModeShapes.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpTrapezoid.h"
#include "core/view/Q6D2DCanvas.h"

using namespace modetest;

namespace {

class ShapeModes : public ModeFixture {
protected:
    void SetUp() override
    {
        ModeFixture::SetUp();
        view.OnPopup = [this](TQ6PaintBox*, int, int, int kind) { popups.push_back(kind); };
        MoveTo(0, 0);   // the first move makes the modes
    }
    void RightClickAt(double x, double y, TShiftState shift = 0)
    {
        RightDown(Px(x), Py(y), shift);
        RightUp(Px(x), Py(y), shift);
    }
    // One undo step takes the objects list back to `before`, and no
    // further step remains.
    void ExpectOneUndoStep(const std::vector<uint64_t>& before)
    {
        ASSERT_TRUE(s->UndoList->GetCanUndo());
        s->UndoList->Undo();
        EXPECT_EQ(Words(), before);
        EXPECT_FALSE(s->UndoList->GetCanUndo());
    }
    std::vector<int> popups;
};

} // namespace

TEST_F(ShapeModes, RectangleByClicksOrByDragAndRightClickCancels)
{
    engine.SetEditMode(emRect);
    const std::vector<uint64_t> before = Words();
    ClickAt(10000, 10000);
    EXPECT_TRUE(handler.TempActive);
    MoveTo(30000, 20000);
    ClickAt(10000, 10000);   // on the first corner: still open
    EXPECT_TRUE(handler.TempActive);
    EXPECT_TRUE(Records().empty());
    MoveTo(30000, 20000);
    ClickAt(30000, 20000);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0]->Kind(), okRect);
    EXPECT_EQ(Records()[0]->GetLayer(), 1);
    EXPECT_EQ(RectData(Records()[0]), (std::vector<double>{10000, 10000, 30000, 20000}));
    EXPECT_FALSE(handler.TempActive);
    ExpectOneUndoStep(before);

    DragWorld(40000, 40000, 50000, 45000);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(RectData(Records()[0]), (std::vector<double>{40000, 40000, 50000, 45000}));

    // A right click cancels the rectangle under way; with none it opens
    // the insertion menu.
    ClickAt(10000, 10000);
    MoveTo(20000, 20000);
    RightClickAt(20000, 20000);
    EXPECT_FALSE(handler.TempActive);
    EXPECT_TRUE(popups.empty());
    RightClickAt(20000, 20000);
    EXPECT_EQ(popups, std::vector<int>{-4});

    // No width: dropped without an undo step.
    s->UndoList->Clear();
    ClickAt(10000, 10000);
    ClickAt(10000, 30000);
    EXPECT_FALSE(handler.TempActive);
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

TEST_F(ShapeModes, EscapedRectangleComesBackOnTheNextMove)
{
    engine.SetEditMode(emRect);
    ClickAt(10000, 10000);
    MoveTo(20000, 20000);
    handler.Escape();
    EXPECT_FALSE(handler.TempActive);
    EXPECT_EQ(handler.ResumeMode, emRect);
    MoveTo(30000, 30000);
    EXPECT_TRUE(handler.TempActive);
    ClickAt(30000, 30000);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(RectData(Records()[0]), (std::vector<double>{10000, 10000, 30000, 30000}));
}

TEST_F(ShapeModes, RegularPolygonSidesChangeOnRightClicks)
{
    engine.SetEditMode(emRegularPoly);
    auto* mode = static_cast<TModeRPoly*>(handler.Mode(emRegularPoly));
    EXPECT_EQ(mode->Sides, 6);
    ClickAt(50000, 50000);
    MoveTo(60000, 50000);
    RightClickAt(60000, 50000);
    EXPECT_EQ(mode->Sides, 7);
    EXPECT_TRUE(handler.TempActive);
    for (int i = 0; i < 6; ++i)
        RightClickAt(60000, 50000, ssShift);
    EXPECT_EQ(mode->Sides, 3);
    ClickAt(60000, 50000);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0]->Kind(), okRPoly);
    EXPECT_EQ(Records()[0]->NumEditNodes() > 0, true);
}

TEST_F(ShapeModes, PolygonNeedsThreePointsAndWarnsWhenItCrossesItself)
{
    engine.SetEditMode(emPoly);
    // Two points and the right click: nothing, no undo step.
    ClickAt(10000, 10000);
    ClickAt(30000, 10000);
    MoveTo(40000, 40000);
    RightClickAt(40000, 40000);
    EXPECT_FALSE(handler.TempActive);
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(s->UndoList->GetCanUndo());

    // The first point is where the first release happens; the floating
    // point is dropped.
    const std::vector<uint64_t> before = Words();
    DragWorld(5000, 5000, 10000, 10000);
    ClickAt(30000, 10000);
    ClickAt(30000, 30000);
    MoveTo(50000, 50000);
    RightClickAt(50000, 50000);
    ASSERT_EQ(Records().size(), 1u);
    auto* poly = static_cast<const TDpPoly*>(Records()[0]);
    ASSERT_EQ(poly->GetNumPoints(), 3u);
    EXPECT_EQ(std::vector<double>(poly->Points(), poly->Points() + 6),
              (std::vector<double>{10000, 10000, 30000, 10000, 30000, 30000}));
    EXPECT_TRUE(boxes.texts.empty());
    ExpectOneUndoStep(before);

    // A bow tie is inserted with the warning.
    for (auto [x, y] : {std::pair{10000, 10000}, {30000, 30000}, {30000, 10000}, {10000, 30000}})
        ClickAt(x, y);
    RightClickAt(10000, 30000);
    EXPECT_EQ(Records().size(), 1u);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].substr(0, 33), u"The polygon is self-intersecting!");
}

TEST_F(ShapeModes, PolygonWithCtrlClosesOntoTheFirstPointsLine)
{
    engine.SetEditMode(emPoly);
    grid.SnapStepX = grid.SnapStepY = 100;
    ClickAt(10000, 10000);
    ClickAt(40000, 10000);
    ClickAt(40000, 30000);
    // 900 nm (9 pixels) right of the first x: taken onto it.
    MoveTo(10900, 31000, ssCtrl);
    const auto* mode = static_cast<TModePoly*>(handler.Mode(emPoly));
    EXPECT_EQ(mode->Points[6], 10000);
    EXPECT_EQ(mode->Points[7], 30000);
}

TEST_F(ShapeModes, TrapezoidKeepsItsBaseOnAnAxisAndItsTopParallel)
{
    engine.SetEditMode(emTrapezoid);
    ClickAt(10000, 10000);
    ClickAt(50000, 12000);   // base: horizontal
    ClickAt(40000, 30000);
    MoveTo(20000, 33000);
    ClickAt(20000, 33000);   // top: through P3, parallel to the base
    ASSERT_EQ(Records().size(), 1u);
    ASSERT_EQ(Records()[0]->Kind(), okTrapezoid);
    double xy[8];
    static_cast<const TDpTrapezoid*>(Records()[0])->GetData(xy);
    EXPECT_EQ(std::vector<double>(xy, xy + 8),
              (std::vector<double>{10000, 10000, 50000, 10000, 40000, 30000, 20000, 30000}));
}

TEST_F(ShapeModes, CircleRadiusPointSnapsOrthogonally)
{
    engine.SetEditMode(emCircle);
    engine.SnapOrtho = true;
    ClickAt(50000, 50000);
    MoveTo(60000, 54000);   // within 2:1 of the x axis
    Down(Px(60000), Py(54000));
    Up(Px(60000), Py(54000));
    ASSERT_EQ(Records().size(), 1u);
    ASSERT_EQ(Records()[0]->Kind(), okCircle);
    double box[4];
    Records()[0]->GetMinMax(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{40000, 40000, 60000, 60000}));
}

TEST_F(ShapeModes, ArcWireOnTheStartsRayIsAFullRingUnlessCtrl)
{
    engine.SetEditMode(emArcWire);
    engine.WireThickness = 1000;
    ClickAt(50000, 50000);   // centre
    ClickAt(60000, 50000);   // start
    MoveTo(70000, 50000);
    ClickAt(70000, 50000);   // end on the start's ray
    ASSERT_EQ(Records().size(), 1u);
    auto* ring = static_cast<const TDpRing*>(Records()[0]);
    ASSERT_EQ(ring->Kind(), okRing);
    EXPECT_FALSE(ring->IsArcWire());
    double box[4];
    ring->GetMinMax(box);
    EXPECT_NEAR(box[2], 60500, 1);   // the start radius plus half the width

    ClickAt(50000, 50000);
    ClickAt(60000, 50000);
    MoveTo(70000, 50000, ssCtrl);
    ClickAt(70000, 50000, ssCtrl);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_TRUE(static_cast<const TDpRing*>(Records()[1])->IsArcWire());

    // The sector mode makes an arc of its three points.
    engine.SetEditMode(emArc);
    ClickAt(50000, 50000);
    ClickAt(60000, 50000);
    MoveTo(50000, 60000);
    ClickAt(50000, 60000);
    ASSERT_EQ(Records().size(), 3u);
    EXPECT_EQ(Records()[2]->Kind(), okArc);
}

// The view's overlay shows each mode's shape while it is drawn, and nothing
// once the shape is put aside.
TEST_F(ShapeModes, TheShapeUnderwayIsDrawnOnTheOverlay)
{
    engine.WireThickness = 2000;
    auto inked = [this] {
        view.RefreshOverlay(false);
        const QImage& overlay = view.Renderer->Overlay();
        int n = 0;
        for (int y = 0; y < overlay.height(); ++y)
            for (int x = 0; x < overlay.width(); ++x)
                n += qAlpha(overlay.pixel(x, y)) != 0;
        return n;
    };
    ASSERT_TRUE(view.Renderer);
    view.resize(1000, 1000);
    view.PaintSuspended = false;
    ASSERT_TRUE(view.Renderer->PrepareDrawing(1000, 1000, 1.0));
    view.PaintSuspended = true;
    for (int mode : {emRect, emTrapezoid, emRegularPoly, emPoly, emWire, emSmartWire, emCircle, emArc, emArcWire}) {
        engine.SetEditMode(mode);
        ClickAt(20000, 20000);
        MoveTo(50000, 60000);
        // The modes of more than two points take a second one.
        if (mode == emTrapezoid || mode == emPoly || mode == emWire || mode == emSmartWire || mode == emArc ||
            mode == emArcWire) {
            ClickAt(50000, 60000);
            MoveTo(70000, 30000);
        }
        EXPECT_TRUE(handler.TempActive) << mode;
        EXPECT_GT(inked(), 20) << mode;
        handler.Escape();
        EXPECT_EQ(inked(), 0) << mode;
    }
}
