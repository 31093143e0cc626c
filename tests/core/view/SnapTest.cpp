#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A view 1000 pixels wide over 0..100000 nm (0.01 pixels per nm, so 15
// pixels are 1500 nm) with a 1000 nm grid, guide lines snapped to.
class Snapping : public testing::Test {
protected:
    void SetUp() override
    {
        grid_.SetGridSizeX(1000);
        grid_.SetGridSizeY(1000);
        grid_.SnapToGrid = true;
        engine_.Grid = &grid_;
        engine_.SnapGuideLines = true;
        layout_.AddFirstLayer();
        view_ = std::make_unique<TQ6PaintBox>();
        // No drawing threads: the tests add objects while they would read.
        view_->PaintSuspended = true;
        view_->Grid = &grid_;
        view_->LockAspect = false;
        view_->ShowRulers = false;
        view_->ScaleFactor = 1;
        view_->PixelWidth = view_->DrawWidth = 1000;
        view_->PixelHeight = view_->DrawHeight = 1000;
        view_->SetLayout(&layout_);
        view_->SetActiveSymbol(layout_.Symbols);
        view_->SetMinMax(0, 0, 100000, 100000);
        ASSERT_DOUBLE_EQ(view_->XScale, 0.01);
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    TVorObject* Wire(double x1, double y1, double x2, double y2, TQ5Symbol* s = nullptr)
    {
        const double xy[4] = {x1, y1, x2, y2};
        return (s ? s : Main())->AddWire(xy, 2, 100, 0, 0).Record();
    }

    TQ5Engine engine_;
    TQ5Grid grid_;
    TQ5Layout layout_;
    std::unique_ptr<TQ6PaintBox> view_;
};

TEST_F(Snapping, GridThenTheNearestGuideLineWithinFifteenPixels)
{
    struct Case {
        std::vector<double> guides;
        bool guidesOn;
        double x, wantX;
        int wantKind;
    };
    const Case cases[] = {
        {{1400}, true, 1350, 1400, 3},
        // Between two lines the smaller one wins.
        {{1200, 1600}, true, 1400, 1200, 3},
        // Beyond 15 pixels only the grid counts...
        {{5000}, true, 3400, 3000, 1},
        // ... but the range always reaches the grid point.
        {{3000}, true, 1600, 3000, 3},
        {{1400}, false, 1350, 1000, 1},
    };
    for (const Case& c : cases) {
        view_->VGuides.SetGuideLines(c.guides.data(), static_cast<int>(c.guides.size()));
        engine_.SnapGuideLines = c.guidesOn;
        double ox = -1, oy = -1;
        view_->Snap(c.x, 20, ox, oy);
        EXPECT_EQ(ox, c.wantX) << c.x;
        EXPECT_EQ(oy, 0);
        EXPECT_EQ(view_->SnapKind, c.wantKind) << c.x;
    }
    // A horizontal line adds 4; without the grid only the line snaps.
    const double y = 7777;
    view_->HGuides.SetGuideLines(&y, 1);
    engine_.SnapGuideLines = true;
    grid_.SnapToGrid = false;
    double ox = 0, oy = 0;
    view_->Snap(1350, 7000, ox, oy);
    EXPECT_EQ(oy, 7777);
    EXPECT_EQ(view_->SnapKind, 2 + 4);
    double one = 0;
    view_->SnapY(7100, one);
    EXPECT_EQ(one, 7777);
    EXPECT_FALSE(view_->SnapYGuide(20000, one = 20000));
}

TEST_F(Snapping, OrthogonalGoesHorizontalVerticalOrDiagonal)
{
    struct Case { double x, y, wantX, wantY; };
    const Case cases[] = {
        {100, 49, 100, 0}, {100, 60, 100, 100}, {-100, 70, -100, 100}, {30, -100, 0, -100}, {-50, -60, -60, -60},
    };
    engine_.SnapOrtho = true;
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        view_->SnapOrthogonal(0, 0, x, y);
        EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
    }
    engine_.SnapOrtho = false;
    double x = 100, y = 49;
    view_->SnapOrthogonal(0, 0, x, y);
    EXPECT_EQ(y, 49);
}

TEST_F(Snapping, NodesOfObjectsAndOfPlacedSymbolsButNeverInZoomMode)
{
    Wire(10000, 10000, 30000, 10000);
    // A symbol with a wire placed 50000 nm to the right.
    TQ5Symbol* child = layout_.AddSymbol(1, "child");
    ASSERT_NE(child, nullptr);
    Wire(0, 0, 0, 20000, child);
    alignas(8) uint64_t words[64] = {};
    auto* instance = new (words) TDpSymbol();
    const TVorMatrix m(1, 0, 0, 1, 50000, 40000);
    instance->Assign(child->Index, &m);
    ASSERT_NE(Main()->AddObject(vorrec::Build([r = instance] { return r; })).Record(), nullptr);
    engine_.SnapObjects = true;

    double ox = 0, oy = 0;
    EXPECT_TRUE(view_->Snap2Node(10900, 9200, ox, oy));
    EXPECT_EQ(ox, 10000);
    EXPECT_EQ(oy, 10000);
    EXPECT_EQ(view_->SnapKind, 8);
    EXPECT_TRUE(view_->Snap2Node(50300, 59000, ox, oy));
    EXPECT_EQ(ox, 50000);
    EXPECT_EQ(oy, 60000);
    // 16 pixels away: too far; the outputs stay.
    ox = oy = -1;
    EXPECT_FALSE(view_->Snap2Node(11600, 10000, ox, oy));
    EXPECT_EQ(ox, -1);

    engine_.SetEditMode(emZoom);
    EXPECT_FALSE(view_->Snap2Node(10000, 10000, ox, oy));
    engine_.SetEditMode(emArrow);
    engine_.SnapObjects = false;
    EXPECT_FALSE(view_->Snap2Node(10000, 10000, ox, oy));
}

TEST_F(Snapping, AMovedSelectionMeetsTheNodesOfOtherObjects)
{
    engine_.SnapObjects = true;
    TVorObject* node = Main()->AddSnapNode(20000, 20000, 90, 0).Record();
    ASSERT_NE(node, nullptr);
    TVorObject* wire = Wire(0, 0, 10000, 10000);
    wire->Select();
    Main()->EvaluateSelection();

    // The wire end (no direction) moved near the node: the offset snaps,
    // the angle stays.
    double dx = 9500, dy = 10800, angle = 0.25, sx = 0, sy = 0;
    EXPECT_TRUE(view_->Snap2Object(dx, dy, angle, sx, sy));
    EXPECT_EQ(dx, 10000);
    EXPECT_EQ(dy, 10000);
    EXPECT_EQ(angle, 0.25);
    EXPECT_EQ(sx, 20000);
    EXPECT_EQ(sy, 20000);
    // Beyond 30 pixels nothing changes.
    dx = 6000;
    dy = 10000;
    EXPECT_FALSE(view_->Snap2Object(dx, dy, angle, sx, sy));
    EXPECT_EQ(dx, 6000);

    // Two directed nodes turn to face each other.
    wire->Deselect();
    TVorObject* moved = Main()->AddSnapNode(0, 0, 0, 0).Record();
    moved->Select();
    Main()->EvaluateSelection();
    dx = 19000;
    dy = 20500;
    angle = 0;
    EXPECT_TRUE(view_->Snap2Object(dx, dy, angle, sx, sy));
    EXPECT_EQ(dx, 20000);
    EXPECT_NEAR(angle, 270 * M_PI / 180, 1e-12);

    // 500 selected objects still snap, 501 do not.
    for (int i = 0; i < 499; ++i)
        Wire(90000, 90000 - i, 95000, 90000 - i)->Select();
    Main()->EvaluateSelection();
    ASSERT_EQ(Main()->NumSelected, 500u);
    dx = 19000;
    dy = 20500;
    EXPECT_TRUE(view_->Snap2Object(dx, dy, angle, sx, sy));
    Wire(90000, 0, 95000, 0)->Select();
    Main()->EvaluateSelection();
    dx = 19000;
    dy = 20500;
    EXPECT_FALSE(view_->Snap2Object(dx, dy, angle, sx, sy));
    EXPECT_EQ(dx, 19000);
}

// Candidates are searched in their order, whatever their distance, and an
// instance offers its symbol's nodes where they are placed, not where its
// drawn shapes are.
TEST_F(Snapping, AMovedSelectionTakesTheFirstNodeWithinReachInOrder)
{
    engine_.SnapObjects = true;
    TVorObject* n1 = Main()->AddSnapNode(60000, 60000, 0, 0).Record();
    ASSERT_NE(n1, nullptr);
    // The symbol's node lies 40000 nm from its square; turned by 90
    // degrees and placed, the square covers 19000..20000 x 10000..11000 and
    // the node is at (20000, 50000) facing up.
    TQ5Symbol* child = layout_.AddSymbol(1, "child");
    ASSERT_NE(child, nullptr);
    vortest::Stored(child->AddRectangle(0, 0, 1000, 1000, 0).Record());
    vortest::Stored(child->AddSnapNode(40000, 0, 0, 0).Record());
    alignas(8) uint64_t words[64] = {};
    auto* instance = new (words) TDpSymbol();
    const TVorMatrix m(0, 1, -1, 0, 20000, 10000);
    instance->Assign(child->Index, &m);
    ASSERT_NE(Main()->AddObject(vorrec::Build([r = instance] { return r; })).Record(), nullptr);
    // Behind the instance, a node nearer to where the first moved node goes.
    ASSERT_NE(Main()->AddSnapNode(20100, 49700, 0, 0).Record(), nullptr);
    // The selection: two nodes 40000 x 20000 nm apart.
    Main()->AddSnapNode(0, 0, 0, 0).Record()->Select();
    Main()->AddSnapNode(40000, 20000, 0, 0).Record()->Select();
    Main()->EvaluateSelection();

    struct Case { double dx, dy, wantDx, wantDy, wantSx, wantSy, wantDegrees; };
    const Case cases[] = {
        // The second moved node meets the first object.
        {20300, 40400, 20000, 40000, 60000, 60000, 180},
        // The first moved node meets the instance's node before the nearer
        // one behind it.
        {20300, 49600, 20000, 50000, 20000, 50000, 270},
    };
    for (const Case& c : cases) {
        double dx = c.dx, dy = c.dy, angle = 0, sx = 0, sy = 0;
        EXPECT_TRUE(view_->Snap2Object(dx, dy, angle, sx, sy)) << c.dy;
        EXPECT_EQ(dx, c.wantDx) << c.dy;
        EXPECT_EQ(dy, c.wantDy) << c.dy;
        EXPECT_EQ(sx, c.wantSx) << c.dy;
        EXPECT_EQ(sy, c.wantSy) << c.dy;
        EXPECT_NEAR(angle, c.wantDegrees * M_PI / 180, 1e-9) << c.dy;
    }
    // Out of reach of every node.
    double dx = 30000, dy = 30000, angle = 0, sx = 0, sy = 0;
    EXPECT_FALSE(view_->Snap2Object(dx, dy, angle, sx, sy));
    EXPECT_EQ(dx, 30000);
}

} // namespace
