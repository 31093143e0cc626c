// The routing grid: its extent, the search with corner cutting, wall
// filling from wires and from a symbol's objects, and refused routes.
#include "core/document/SymbolTestSupport.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/SquareGrid.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "common/TestSupport.h"

namespace {

using Points = std::vector<double>;

// A grid over (0,0)-(100,100) with 10 nm cells: cell i lies at -10 + 10 i.
SquareGrid Grid100()
{
    return SquareGrid(0, 0, 100, 100, 10, 10);
}

// Walls everywhere but the listed cells.
void OnlyOpen(SquareGrid& g, const std::vector<std::pair<int, int>>& open)
{
    std::fill(g.Cells.begin(), g.Cells.end(), SquareGrid::kWall);
    for (auto [i, j] : open)
        g.Cells[i + j * g.Width] = 0;
}

bool IsWall(const SquareGrid& g, double x, double y)
{
    int i = 0, j = 0;
    EXPECT_TRUE(g.GetPoint(x, y, i, j));
    return g.Cells[i + j * g.Width] == SquareGrid::kWall;
}

int Walls(const SquareGrid& g)
{
    return static_cast<int>(std::count(g.Cells.begin(), g.Cells.end(), SquareGrid::kWall));
}

Points Route(SquareGrid& g, double x1, double y1, double x2, double y2)
{
    g.SetStart(x1, y1);
    g.SetGoal(x2, y2);
    return g.FindPath();
}

} // namespace

TEST(SquareGrid, StartsOneCellBeforeTheRoundedCorner)
{
    const SquareGrid g = Grid100();
    EXPECT_EQ(g.OriginX, -10);
    EXPECT_EQ(g.OriginY, -10);
    EXPECT_EQ(g.Width, 12);
    EXPECT_EQ(g.Height, 12);
    EXPECT_EQ(g.CellCount, 144);
    EXPECT_EQ(g.XLimit, 110);
    int i = 0, j = 0;
    ASSERT_TRUE(g.GetPoint(45, -5, i, j));   // halves round away from zero
    EXPECT_EQ(i, 6);
    EXPECT_EQ(j, 1);
    double x, y;
    g.GetCoordinate(6, 1, x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 0);
}

TEST(SquareGrid, PathsKeepStraightRunsAndCutCorners)
{
    // A straight run keeps every cell, the goal once.
    SquareGrid straight = Grid100();
    EXPECT_EQ(Route(straight, 0, 0, 50, 0), (Points{10, 0, 20, 0, 30, 0, 40, 0, 50, 0}));

    // A right-angle corridor: the corner becomes a diagonal step.
    SquareGrid bend = Grid100();
    OnlyOpen(bend, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 6}});
    EXPECT_EQ(Route(bend, 0, 0, 50, 50),
              (Points{10, 0, 20, 0, 30, 0, 40, 0, 50, 10, 50, 20, 50, 30, 50, 40, 50, 50}));

    // A corner right before the goal: the goal comes twice.
    SquareGrid late = Grid100();
    OnlyOpen(late, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 2}});
    EXPECT_EQ(Route(late, 0, 0, 50, 10), (Points{10, 0, 20, 0, 30, 0, 40, 0, 50, 10, 50, 10}));

    // In the open a diagonal comes out as a 45-degree line.
    SquareGrid open = Grid100();
    const Points diagonal = Route(open, 0, 0, 40, 40);
    ASSERT_GE(diagonal.size(), 4u);
    for (size_t k = 2; k + 2 < diagonal.size(); k += 2) {
        EXPECT_EQ(std::abs(diagonal[k] - diagonal[k - 2]), 10) << k;
        EXPECT_EQ(std::abs(diagonal[k + 1] - diagonal[k - 1]), 10) << k;
    }
    EXPECT_EQ(diagonal[diagonal.size() - 2], 40);
    EXPECT_EQ(diagonal.back(), 40);
}

TEST(SquareGrid, SearchesOnceAndRefusesWhatLiesOutside)
{
    SquareGrid g = Grid100();
    EXPECT_FALSE(Route(g, 0, 0, 50, 0).empty());
    EXPECT_TRUE(Route(g, 0, 0, 50, 0).empty());   // the first search's cells count as visited

    SquareGrid h = Grid100();
    EXPECT_FALSE(h.SetGoal(500, 0));
    EXPECT_TRUE(Route(h, 0, 0, 500, 0).empty());
    EXPECT_TRUE(Route(h, -1000, 0, 50, 0).empty());
    EXPECT_TRUE(Route(h, 0, 0, 50, 0).size() == 10);   // nothing searched yet

    // A wall on the start or the goal: no path.
    SquareGrid w = Grid100();
    w.SetWall(50, 0);
    EXPECT_TRUE(Route(w, 0, 0, 50, 0).empty());

    // 65,535 cells a side are searched; 65,536 are refused, not truncated.
    SquareGrid widest(0, 0, 655330, 10, 10, 10);
    EXPECT_EQ(widest.Width, 65535);
    EXPECT_TRUE(widest.Usable());
    EXPECT_EQ(Route(widest, 655300, 0, 655320, 0), (Points{655310, 0, 655320, 0}));
    SquareGrid tooWide(0, 0, 655340, 10, 10, 10);
    EXPECT_FALSE(tooWide.Usable());
    EXPECT_TRUE(Route(tooWide, 655300, 0, 655320, 0).empty());
    SquareGrid broken(0, 0, 100, 100, 0, 10);
    EXPECT_FALSE(broken.Usable());
    EXPECT_TRUE(Route(broken, 0, 0, 50, 0).empty());
}

// The wall cells of a grid, row by row, as "i,j" pairs.
std::string WallCells(const SquareGrid& g)
{
    std::string cells;
    for (int j = 0; j < g.Height; ++j)
        for (int i = 0; i < g.Width; ++i)
            if (g.Cells[i + j * g.Width] == SquareGrid::kWall)
                cells += (cells.empty() ? "" : " ") + std::to_string(i) + "," + std::to_string(j);
    return cells;
}

TEST(SquareGrid, SegmentWallsMarkTheCellsOfTheLine)
{
    // The cells each line walls off, one per step along its longer axis on
    // the cell nearest the line: every octant, half-way ties both ways, ends
    // off the cell centres and ends clipped.
    struct Line {
        double x1, y1, x2, y2;
        const char* cells;
    } const lines[] = {
        {0, 0, 60, 20, "1,1 2,1 3,2 4,2 5,2 6,3 7,3"},
        {60, 20, 0, 0, "1,1 2,1 3,2 4,2 5,2 6,3 7,3"},
        {0, 0, 20, 60, "1,1 1,2 2,3 2,4 2,5 3,6 3,7"},
        {20, 60, 0, 0, "1,1 1,2 2,3 2,4 2,5 3,6 3,7"},
        {0, 60, 60, 40, "6,5 7,5 3,6 4,6 5,6 1,7 2,7"},
        {60, 40, 0, 60, "6,5 7,5 3,6 4,6 5,6 1,7 2,7"},
        {10, 90, 30, 0, "4,1 4,2 4,3 3,4 3,5 3,6 3,7 2,8 2,9 2,10"},
        {0, 0, 40, 20, "1,1 2,2 3,2 4,3 5,3"},
        {40, 20, 0, 0, "1,1 2,1 3,2 4,2 5,3"},
        {0, 20, 40, 0, "4,1 5,1 2,2 3,2 1,3"},
        {0, 0, 70, 70, "1,1 2,2 3,3 4,4 5,5 6,6 7,7 8,8"},
        {70, 0, 0, 70, "8,1 7,2 6,3 5,4 4,5 3,6 2,7 1,8"},
        {3, 4, 96, 31, "1,1 2,1 3,2 4,2 5,2 6,3 7,3 8,3 9,3 10,4 11,4"},
        {-4, 96, 87, -6, "10,0 9,1 8,2 8,3 7,4 6,5 5,6 4,7 3,8 3,9 2,10 1,11"},
        {50, 50, 50, 50, "6,6"},
        {0, 30, 80, 30, "1,4 2,4 3,4 4,4 5,4 6,4 7,4 8,4 9,4"},
        {30, 80, 30, 0, "4,1 4,2 4,3 4,4 4,5 4,6 4,7 4,8 4,9"},
        {-500, -200, 600, 300, "0,3 1,4 2,4 3,5 4,5 5,6 6,6 7,7 8,7 9,8 10,8 11,9"},
        {300, 0, 500, 100, ""},
    };
    for (const Line& l : lines) {
        SquareGrid g = Grid100();
        g.SetWall(l.x1, l.y1, l.x2, l.y2);
        EXPECT_EQ(WallCells(g), l.cells) << l.x1 << " " << l.y1 << " " << l.x2 << " " << l.y2;
    }
}

TEST(SquareGrid, RadiusSearchStopsNearTheGoal)
{
    SquareGrid g = Grid100();
    g.SetStart(0, 0);
    g.SetGoal(100, 0);
    // 30 nm over 10 nm cells: within three cells.
    EXPECT_EQ(g.FindPath(30.0), (Points{10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0, 70, 0}));
}

TEST(SquareGrid, WiresWallTheirOutlines)
{
    // A wire across the whole grid parts it.
    SquareGrid g = Grid100();
    const double across[] = {-20, 50, 120, 60};
    g.FillWalls(2, across, 40);
    EXPECT_TRUE(Route(g, 50, 0, 50, 100).empty());
    EXPECT_FALSE(IsWall(g, 50, 55));   // only the outline is wall

    // A single point: the outline of a square of the width.
    SquareGrid dot = Grid100();
    const double p[] = {50, 50};
    dot.FillWalls(1, p, 40);
    EXPECT_TRUE(IsWall(dot, 30, 30));
    EXPECT_TRUE(IsWall(dot, 70, 50));
    EXPECT_FALSE(IsWall(dot, 50, 50));
    EXPECT_EQ(Walls(dot), 16);

    // Stretches of several widths: each its own breadth plus the clearance.
    SquareGrid pieces(0, 0, 1000, 1000, 10, 10);
    pieces.Clearance = 10;
    const double xy[] = {100, 500, 500, 500, 900, 500};
    pieces.FillWalls(3, xy, std::vector<WirePiece>{{1, 20}, {2, 180}});
    EXPECT_TRUE(IsWall(pieces, 300, 520));
    EXPECT_FALSE(IsWall(pieces, 300, 400));
    EXPECT_TRUE(IsWall(pieces, 700, 400));
    EXPECT_FALSE(IsWall(pieces, 60, 500));
}

class SquareGridSymbol : public testing::Test {
protected:
    void SetUp() override
    {
        layout.AddLayer(0, 0, u"");
        child = layout.AddSymbol(1, "child");
        vortest::Stored(child->AddRectangle(400, 400, 600, 600, 0).Record());
        vortest::Stored(layout.Symbols->AddObject(vorrec::Build([r = symtest::Rec(symtest::Instance(1))] { return r; })).Record());
    }
    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* child = nullptr;
};

TEST_F(SquareGridSymbol, LayerListEndDecidesAboutInstances)
{
    const int32_t withLayerless[] = {0, -1};
    const int32_t withoutLayerless[] = {0, -2};
    SquareGrid in(0, 0, 1000, 1000, 10, 10);
    in.FillWalls(layout.Symbols, 20, 0, true, withLayerless);
    EXPECT_EQ(in.Clearance, 10);
    EXPECT_TRUE(IsWall(in, 390, 500));    // the child's rectangle, grown
    EXPECT_FALSE(IsWall(in, 500, 500));
    EXPECT_TRUE(Route(in, 500, 500, 0, 0).empty());

    SquareGrid out(0, 0, 1000, 1000, 10, 10);
    out.FillWalls(layout.Symbols, 20, 0, true, withoutLayerless);
    EXPECT_EQ(Walls(out), 0);

    // Without a list the layout's valid layers count, and instances pass.
    SquareGrid all(0, 0, 1000, 1000, 10, 10);
    all.FillWalls(layout.Symbols, 20, 100, false, nullptr);
    EXPECT_EQ(all.Clearance, 30);   // 20 x (100 / 100 + 0.5)
    EXPECT_TRUE(IsWall(all, 370, 500));
}

TEST_F(SquareGridSymbol, SmallCommentsWallTheirGrownBounds)
{
    vortest::Stored(layout.Symbols->AddComment(200, 200, 0, u"eve", u"note").Record());
    const int32_t layerless[] = {-1};
    SquareGrid g(0, 0, 1000, 1000, 10, 10);
    g.FillWalls(layout.Symbols, 20, 10, true, layerless);
    EXPECT_EQ(g.Clearance, 20);
    EXPECT_TRUE(IsWall(g, 180, 180));
    EXPECT_TRUE(IsWall(g, 220, 200));
    EXPECT_FALSE(IsWall(g, 200, 200));
}

TEST(SquareGridNested, InstancesScaleTheirWiresAndArraysRepeatThem)
{
    TQ5Engine engine;
    TQ5Layout layout;
    layout.AddLayer(0, 0, u"");
    TQ5Symbol* child = layout.AddSymbol(1, "wire");
    const double xy[] = {100, 500, 300, 500};
    vortest::Stored(child->AddWire(xy, 2, 20, 0, 0).Record());
    // Placed twice as large: the wire runs from (200, 1000) to (600, 1000)
    // and is 40 wide.
    std::vector<uint64_t> w(TDpSymbol::kLength + 1, 0);
    const TVorMatrix twice(2, 0, 0, 2, 0, 0);
    reinterpret_cast<TDpSymbol*>(w.data())->Assign(1, &twice);
    vortest::Stored(layout.Symbols->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w.data())] { return r; })).Record());
    // Two columns 500 apart at y 1500.
    layout.Symbols->AddArray(1, 0, 1500, 1000, 1500, 0, 1600, 2, 1, 1, 0).Record();

    const int32_t layers[] = {0, -1};
    SquareGrid g(0, 0, 2000, 2100, 10, 10);
    g.FillWalls(layout.Symbols, 0, 0, true, layers);
    EXPECT_TRUE(IsWall(g, 400, 980));
    EXPECT_TRUE(IsWall(g, 400, 1020));
    EXPECT_FALSE(IsWall(g, 400, 1000));
    EXPECT_TRUE(IsWall(g, 200, 1990));
    EXPECT_TRUE(IsWall(g, 700, 1990));
    EXPECT_FALSE(IsWall(g, 450, 1990));
    EXPECT_FALSE(IsWall(g, 200, 2000));
}
