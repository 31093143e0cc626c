// The arrow mode: selecting by click and band, and moving, scaling and
// rotating the selection by dragging it, one undo step per gesture.

#include "ModeTestSupport.h"
#include "common/StorageAccess.h"

#include "core/modes/ModeArrow.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/EditCursors.h"
#include "foundation/KtGeometry.h"

#include <cmath>
#include <string>
#include <vector>
#include "common/TestSupport.h"

using namespace modetest;

namespace {

// Drives the arrow mode through simulated mouse input and checks the records, selection, cursor
// and status text it leaves. Positions are world units, turned into view positions by Px and Py.
// The expected values show a grid of 1000 units, which the status line counts as 1, with y growing
// upwards.
class ArrowMode : public ModeFixture {
protected:
    void SetUp() override
    {
        // This override replaces the fixture's SetUp, so the base one has to be called, and first,
        // because the lines below use what it prepares.
        ModeFixture::SetUp();
        // A click hits interiors too.
        engine.SelectMode = 2;
        Move(0, 0);
        // The cast is unchecked: it relies on the handler keeping a TModeArrow under emArrow. The
        // pointer lets tests read Angle, the scales and the origin during or after a gesture.
        mode = static_cast<TModeArrow*>(handler.Mode(emArrow));
    }
    // The result follows the order of Records(), not the order of the clicks, so an expected list
    // of several objects has to be in record order.
    std::vector<TVorObject*> Selected() const
    {
        std::vector<TVorObject*> all;
        for (TVorObject* r : Records())
            if (r->IsSelected())
                all.push_back(r);
        return all;
    }
    TModeArrow* mode = nullptr;
};

} // namespace

TEST_F(ArrowMode, ClicksSelectCycleThroughTheObjectsUnderThePointAndDeselectOnEmptySpace)
{
    TVorObject* a = Rect(20000, 20000, 40000, 40000);
    const uint64_t offB = s->Records().Offset(Rect(30000, 30000, 60000, 50000));
    const auto before = Words();
    const int32_t undo = UndoRecords();
    // The point (35000, 35000) lies in both rectangles, so repeated clicks there go from a to the
    // second one and back to a.
    ClickAt(35000, 35000);
    EXPECT_EQ(Selected(), std::vector<TVorObject*>{a});
    EXPECT_TRUE(s->CExtra().SelectionAreaShown);
    // Inside the ready selection the cursor moves, and a click there takes
    // the next object under the point.
    Move(Px(35000), Py(35000));
    EXPECT_EQ(view.CursorNumber, crSizeAll);
    ClickAt(35000, 35000);
    EXPECT_EQ(Selected(), std::vector<TVorObject*>{vortest::TStorageAccess::At(s, offB)});
    ClickAt(35000, 35000);
    EXPECT_EQ(Selected(), std::vector<TVorObject*>{a});
    // Shift adds.
    ClickAt(55000, 45000, ssShift);
    // (55000, 45000) lies in the second rectangle only, while a is still selected from the last
    // click: together they make two.
    EXPECT_EQ(s->NumSelected, 2u);
    ClickAt(90000, 90000);
    EXPECT_EQ(s->NumSelected, 0u);
    // Compared once the selection is empty again: selecting and deselecting must leave the stored
    // words as they were and add no undo record.
    EXPECT_EQ(Words(), before);
    EXPECT_EQ(UndoRecords(), undo);
}

TEST_F(ArrowMode, TheHoverCursorNamesTheManipulation)
{
    Rect(20000, 20000, 40000, 40000);
    Rect(60000, 20000, 80000, 40000);
    ClickAt(30000, 30000);
    // The selection spans 20000 to 40000 both ways. A point 200 units off an edge still grabs it
    // (20200), one 1000 units off does not (41000). The last point is clear of both rectangles.
    const struct {
        double x, y;
        TShiftState shift;
        int cursor;
    } single[] = {
        {30000, 30000, 0, crSizeAll},
        {40000, 30000, 0, ecSizeWE},   // a single rectangle stretches
        {30000, 20200, 0, ecSizeNS},
        {40000, 40000, 0, ecSizeNESW},
        {20000, 40000, 0, ecSizeNWSE},
        {40000, 40000, ssCtrl, ecRotate},
        {41000, 30000, 0, crArrow},
        {50000, 30000, 0, crArrow},
    };
    for (const auto& c : single) {
        Move(Px(c.x), Py(c.y), c.shift);
        EXPECT_EQ(view.CursorNumber, c.cursor) << c.x << ", " << c.y;
    }
    // Several objects: an edge is taken as its nearer corner, unless Ctrl.
    ClickAt(70000, 30000, ssShift);
    ASSERT_EQ(s->NumSelected, 2u);
    // The joint box is 20000 to 80000 by 20000 to 40000. On the right edge, y = 25000 is nearer
    // the lower corner and 35000 the upper one, hence the two diagonals. At the exact middle of
    // the top edge, x = 50000, the left corner wins.
    const struct {
        double x, y;
        TShiftState shift;
        int cursor;
    } several[] = {
        {80000, 25000, 0, ecSizeNWSE},
        {80000, 35000, 0, ecSizeNESW},
        {80000, 35000, ssCtrl, ecSizeWE},
        {50000, 40000, 0, ecSizeNWSE},
        {50000, 20000, ssCtrl, ecSizeNS},
    };
    for (const auto& c : several) {
        Move(Px(c.x), Py(c.y), c.shift);
        EXPECT_EQ(view.CursorNumber, c.cursor) << c.x << ", " << c.y;
    }
}

TEST_F(ArrowMode, AMoveIsOneUndoStepAndOneThatSnapsBackToNothingIsNone)
{
    TVorObject* a = Rect(20000, 20000, 40000, 40000);
    ClickAt(30000, 30000);
    const auto before = Words();
    const int32_t undo = UndoRecords();
    // An offset of (300, 200) rounds to zero on the grid, so this gesture must write nothing at
    // all.
    DragWorld(30000, 30000, 30300, 30200);
    EXPECT_EQ(Words(), before);
    EXPECT_EQ(UndoRecords(), undo);
    // The offset (5200, -2100) snaps to (5000, -2000).
    DragWorld(30000, 30000, 35200, 27900);
    // After the release the status line describes the moved selection.
    EXPECT_EQ(status, u"Rectangle, (25,18), (45,38), Width: 20, Height: 20, \"Layer 1\"");
    EXPECT_EQ(RectData(a), (std::vector<double>{25000, 18000, 45000, 38000}));
    // Ctrl keeps to the dominant axis.
    DragWorld(35000, 35000, 45000, 38000, ssCtrl);
    EXPECT_EQ(RectData(a), (std::vector<double>{35000, 18000, 55000, 38000}));
    // Two undos for three drags: the first drag recorded no step.
    s->Undo();
    s->Undo();
    EXPECT_EQ(Words(), before);
    EXPECT_EQ(UndoRecords(), undo);
}

TEST_F(ArrowMode, ARightClickDuringTheDragLeavesTheOriginal)
{
    Rect(20000, 20000, 40000, 40000);
    ClickAt(30000, 30000);
    Move(Px(30000), Py(30000));
    Down(Px(30000), Py(30000));
    Move(Px(35000), Py(30000));
    // The right button is pressed and released while the left one stays down. The drag goes on,
    // but its release now adds a moved copy.
    RightDown(Px(35000), Py(30000));
    RightUp(Px(35000), Py(30000));
    EXPECT_EQ(status, u"Leave original");
    Move(Px(36000), Py(30000));
    EXPECT_EQ(status, u"Move, dx: 6 dy: 0, Leave original");
    Up(Px(36000), Py(30000));
    const auto all = Records();
    ASSERT_EQ(all.size(), 2u);
    // The original keeps its place and its position in the record order; the copy follows it, 6000
    // to the right, and takes over the selection. A single undo removes it.
    EXPECT_EQ(RectData(all[0]), (std::vector<double>{20000, 20000, 40000, 40000}));
    EXPECT_EQ(RectData(all[1]), (std::vector<double>{26000, 20000, 46000, 40000}));
    EXPECT_EQ(Selected(), std::vector<TVorObject*>{all[1]});
    s->Undo();
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(ArrowMode, ACtrlCornerDragRotatesByWholeDegrees)
{
    Rect(20000, 20000, 40000, 40000);
    ClickAt(30000, 30000);
    const auto before = Words();
    Move(Px(40000), Py(40000), ssCtrl);
    ASSERT_EQ(view.CursorNumber, ecRotate);
    Down(Px(40000), Py(40000), ssCtrl);
    // atan2(11600, 8100) is 55.07 degrees: 10.07 from the corner's 45.
    Move(Px(38100), Py(41600), ssCtrl);
    // Angle holds the unrounded angle in radians, while the status line and the rotation applied
    // use the whole 10 degrees.
    EXPECT_NEAR(mode->Angle * 180 / M_PI, 10.07, 0.01);
    EXPECT_EQ(status, u"Rotate, origin: (30, 30) angle: 10 degrees");
    Up(Px(38100), Py(41600), ssCtrl);
    // The corners turned by exactly 10 degrees about the centre.
    double x = 40000, y = 20000;
    RotatePoint(x, y, 30000, 30000, 10);
    EXPECT_NEAR(s->CExtra().SelXmax, x, 1);
    x = y = 20000;
    RotatePoint(x, y, 30000, 30000, 10);
    EXPECT_NEAR(s->CExtra().SelYmin, y, 1);
    s->Undo();
    EXPECT_EQ(Words(), before);
}

TEST_F(ArrowMode, AnEdgeDragStretchesASingleRectangleAndWithShiftAboutTheCentre)
{
    TVorObject* a = Rect(20000, 20000, 40000, 40000);
    ClickAt(30000, 30000);
    // Only x counts on a right edge: 45200 snaps to 45000 and the 400 units of y are dropped.
    DragWorld(40000, 30000, 45200, 30400);
    EXPECT_EQ(RectData(a), (std::vector<double>{20000, 20000, 45000, 40000}));
    // Shift held during the drag (a Shift press would add to the selection).
    MoveTo(45000, 30000);
    Down(Px(45000), Py(30000));
    MoveTo(50000, 30000, ssShift);
    EXPECT_EQ(status, u"Scale, (15, 20),(50, 40), width: 35, height: 20, x-scale: 1.4, y-scale: 1");
    Up(Px(50000), Py(30000), ssShift);
    // About the centre both sides move by 5000, so the width goes from 25000 to 35000, a scale of
    // 1.4.
    EXPECT_EQ(RectData(a), (std::vector<double>{15000, 20000, 50000, 40000}));
}

TEST_F(ArrowMode, AnEdgeDragScalesSeveralObjectsProportionallyFromTheOppositeCorner)
{
    TVorObject* a = Rect(20000, 20000, 40000, 40000);
    Rect(30000, 30000, 60000, 50000);
    // This band runs from left to right and encloses both rectangles entirely, so both are taken.
    DragWorld(10000, 10000, 70000, 60000);
    ASSERT_EQ(s->NumSelected, 2u);
    const auto before = Words();
    // The middle of the right edge is taken as the bottom-right corner; the
    // drag is projected onto the diagonal and the corner snapped.
    DragWorld(60000, 35000, 70000, 34000);
    // The box is 40000 by 30000, its diagonal 50000. The drag (10000, -1000) projected onto it is
    // 0.8 * 10000 + 0.6 * 1000 = 8600, which puts the corner at x = 66880, snapped to 67000: 47000
    // / 40000 = 1.175.
    EXPECT_NEAR(mode->ScaleX, 1.175, 1e-12);
    EXPECT_EQ(mode->ScaleY, mode->ScaleX);
    EXPECT_EQ(mode->OriginX, 20000);
    EXPECT_EQ(mode->OriginY, 50000);
    EXPECT_EQ(RectData(a), (std::vector<double>{20000, 14750, 43500, 38250}));
    s->Undo();
    EXPECT_EQ(Words(), before);
}

TEST_F(ArrowMode, ABandFromRightToLeftSelectsWithAllNodesOff)
{
    engine.AllNodesAuto = true;
    Rect(20000, 20000, 40000, 40000);
    // The band covers just one corner of the rectangle. From left to right that is not enough;
    // from right to left the same area selects it. As nothing is selected after the first band,
    // the second press inside the rectangle starts a band, not a move.
    DragWorld(10000, 10000, 30000, 30000);
    EXPECT_TRUE(engine.AllNodes);
    EXPECT_EQ(s->NumSelected, 0u);
    DragWorld(30000, 30000, 10000, 10000);
    EXPECT_FALSE(engine.AllNodes);
    EXPECT_EQ(s->NumSelected, 1u);
}

TEST_F(ArrowMode, TheRightClickMenuNamesWhatIsUnderThePointer)
{
    std::vector<int> kinds;
    view.OnPopup = [&](TQ6PaintBox*, int, int, int kind) { kinds.push_back(kind); };
    Rect(20000, 20000, 40000, 40000);
    Rect(60000, 20000, 80000, 40000);
    auto rightClick = [&](double x, double y) {
        Move(Px(x), Py(y));
        RightDown(Px(x), Py(y));
        RightUp(Px(x), Py(y));
    };
    rightClick(30000, 30000);
    ClickAt(30000, 30000);
    rightClick(30000, 30000);
    rightClick(50000, 30000);
    ClickAt(70000, 30000, ssShift);
    rightClick(50000, 30000);
    // In order: an object not selected, the single selected rectangle, empty space beside it, and
    // the gap between two selected rectangles, which lies inside their joint box.
    EXPECT_EQ(kinds, (std::vector<int>{-2, okRect, -2, -1}));
}

TEST_F(ArrowMode, ADoubleClickOpensThePropertiesOfTheSelection)
{
    Rect(20000, 20000, 40000, 40000);
    DoubleClick(Px(30000), Py(30000));
    EXPECT_EQ(dialogs, std::vector<std::string>{"DoRectangleDlg"});
    // An instance of a symbol the layout no longer has opens nothing.
    dialogs.clear();
    // Clears the rectangle's selection, so that the instance added next is the only selected
    // object.
    ClickAt(90000, 90000);
    alignas(8) uint64_t w[32] = {};
    reinterpret_cast<TDpSymbol*>(w)->Assign(77, nullptr);
    s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w)] { return r; })).Record()->Select();
    // Select() was called on the record directly, not through a click, so the selection's summary
    // is evaluated before the double click relies on it.
    s->EvaluateSelection();
    handler.DoubleClick();
    EXPECT_TRUE(dialogs.empty());
}

// A double click on an instance shows its symbol where the instance lies;
// closing goes back. An array is not opened.
TEST_F(ArrowMode, ADoubleClickOnAnInstanceOpensItsSymbolInPlace)
{
    TQ5Symbol* child = layout.AddSymbol(7, "Child");
    alignas(8) uint64_t rect[8] = {};
    reinterpret_cast<TDpRect*>(rect)->Assign(0, 0, 1000, 1000, 1);
    vortest::Stored(child->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(rect)] { return r; })).Record());

    alignas(8) uint64_t a[32] = {};
    reinterpret_cast<TDpArray*>(a)->Assign(7, 2, 2, 0, 0, 4000, 0, 0, 4000, 1, 0);
    s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(a)] { return r; })).Record()->Select();
    s->EvaluateSelection();
    // With the array selected the call changes nothing: the parent stays active and the child gets
    // no zoom history.
    layout.OpenSymbol();
    EXPECT_EQ(layout.GetActiveSymbol(), s);
    EXPECT_EQ(child->CExtra().ZoomHistory, nullptr);

    s->DeSelectAll();
    alignas(8) uint64_t w[32] = {};
    const TVorMatrix m(1, 0, 0, 1, 10000, 20000);
    reinterpret_cast<TDpSymbol*>(w)->Assign(7, &m);
    s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w)] { return r; })).Record()->Select();
    s->EvaluateSelection();
    // Taken before the double click, which switches the view to the child. The instance is moved
    // by (10000, 20000), so subtracting that gives the same window in the child's coordinates.
    const std::vector<double> window{view.Xmin - 10000, view.Ymin - 20000, view.Xmax - 10000, view.Ymax - 20000};
    handler.DoubleClick();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(layout.GetActiveSymbol(), child);
    EXPECT_EQ(view.GetActiveSymbol(), child);
    EXPECT_EQ(child->CExtra().OpenedFrom, s);
    ASSERT_NE(child->CExtra().ZoomHistory, nullptr);
    double x1, y1, x2, y2;
    child->CExtra().ZoomHistory->GetZoomArea(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<double>({x1, y1, x2, y2}), window);

    layout.CloseSymbol();
    EXPECT_EQ(layout.GetActiveSymbol(), s);
    EXPECT_EQ(child->CExtra().OpenedFrom, nullptr);
}
