// The flattening walk shared by the manufacturing writers: what it hands on,
// where, and where it stops.
#include "core/document/FlattenWalk.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestSupport.h"
#include "tests/core/formats/stream/GDSTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Outline {
    int layer;
    double xmin, ymin, xmax, ymax;
};

class Collect : public TFlattenVisitor {
public:
    bool Shape(const TVorObject* o, const TVorMatrix* m) override
    {
        std::vector<double> xy;
        EXPECT_TRUE(FlattenedOutline(o, m, xy));
        EXPECT_EQ(xy.front(), xy[xy.size() - 2]);
        Outline box{o->GetLayer(), xy[0], xy[1], xy[0], xy[1]};
        for (size_t i = 0; i < xy.size(); i += 2) {
            box.xmin = std::min(box.xmin, xy[i]);
            box.xmax = std::max(box.xmax, xy[i]);
            box.ymin = std::min(box.ymin, xy[i + 1]);
            box.ymax = std::max(box.ymax, xy[i + 1]);
        }
        shapes.push_back(box);
        return !stopAfter || static_cast<int>(shapes.size()) < stopAfter;
    }
    std::vector<Outline> shapes;
    int stopAfter = 0;
};

class Walk : public testing::Test {
protected:
    TQ5Symbol* Main() { return layout_.Symbols; }
    TQ5Layout layout_;
};

using vortest::AddInstance;
using vortest::AddRect;

} // namespace

TEST_F(Walk, PlacesInstancesAndArrayElementsInMainCoordinates)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(cell, 0, 0, 10, 2, 1);
    AddRect(Main(), 100, 100, 101, 101, 2);
    TVorMatrix rotated;
    rotated.Rotate(0, 0, 90.0);
    rotated.dx = 50;
    AddInstance(Main(), 5, rotated);
    alignas(8) uint64_t words[16] = {};
    auto* array = new (words) TDpArray();
    // 3 columns 100 apart, 2 rows 20 apart.
    array->Assign(5, 3, 2, 0, 1000, 300, 1000, 0, 1040, 1.0, 0.0);
    ASSERT_NE(Main()->AddObject(vorrec::Build([r = array] { return r; })).Record(), nullptr);
    layout_.UpdateBounds();

    Collect c;
    TFlattenWalk walk(&layout_, c);
    ASSERT_TRUE(walk.WalkMainSymbol());
    ASSERT_EQ(c.shapes.size(), 1u + 1u + 6u);
    EXPECT_EQ(c.shapes[0].layer, 2);
    // The rotated instance: x from 48 to 50, y from 0 to 10.
    EXPECT_NEAR(c.shapes[1].xmin, 48, 1e-9);
    EXPECT_NEAR(c.shapes[1].xmax, 50, 1e-9);
    EXPECT_NEAR(c.shapes[1].ymax, 10, 1e-9);
    std::vector<std::array<double, 2>> corners;
    for (size_t i = 2; i < c.shapes.size(); ++i)
        corners.push_back({c.shapes[i].xmin, c.shapes[i].ymin});
    for (const auto& expected : std::vector<std::array<double, 2>>{
             {0, 1000}, {0, 1020}, {100, 1000}, {100, 1020}, {200, 1000}, {200, 1020}})
        EXPECT_NE(std::find(corners.begin(), corners.end(), expected), corners.end())
            << expected[0] << "," << expected[1];
}

TEST_F(Walk, SelectedOnlyStopAndSelfPlacingSymbol)
{
    TVorObject* a = AddRect(Main(), 0, 0, 1, 1, 1);
    AddRect(Main(), 2, 0, 3, 1, 1);
    TVorObject* b = AddRect(Main(), 4, 0, 5, 1, 1);
    a->Select();
    b->Select();
    {
        Collect c;
        TFlattenWalk walk(&layout_, c);
        walk.WalkMainSymbol(true);
        ASSERT_EQ(c.shapes.size(), 2u);
        EXPECT_EQ(c.shapes[1].xmin, 4);
    }
    {
        Collect c;
        c.stopAfter = 2;
        TFlattenWalk walk(&layout_, c);
        EXPECT_FALSE(walk.WalkMainSymbol());
        EXPECT_TRUE(walk.Stopped());
        EXPECT_EQ(c.shapes.size(), 2u);
    }
    // A symbol that places itself is followed as deep as a loaded layout
    // may reach, and there the whole walk stops: no output is cut short
    // without a word.
    TQ5Symbol* loop = layout_.AddSymbol(7, "loop");
    ASSERT_NE(loop, nullptr);
    AddRect(loop, 0, 0, 1, 1, 3);
    const TVorMatrix shift(1, 0, 0, 1, 1, 0);
    AddInstance(loop, 7, shift);
    Collect c;
    TFlattenWalk walk(&layout_, c);
    const TVorMatrix identity;
    EXPECT_FALSE(walk.WalkSymbol(7, &identity, nullptr));
    EXPECT_TRUE(walk.DepthLimitReached());
    EXPECT_TRUE(walk.Stopped());
    EXPECT_EQ(c.shapes.size(), static_cast<size_t>(TQ5Layout::kMaxHierarchyDepth - 1));
    EXPECT_EQ(walk.Refusal(), "The symbol hierarchy is deeper than 10000 levels. Nothing was written.");
}

namespace {

// Counts shapes and marks; keeps the marks' bounds.
class CountMarks : public Collect {
public:
    bool Mark(const TQ5Symbol* symbol, const double* xy, int n) override
    {
        Outline box{symbol->Index, xy[0], xy[1], xy[0], xy[1]};
        for (int i = 1; i < n; ++i) {
            box.xmin = std::min(box.xmin, xy[2 * i]);
            box.xmax = std::max(box.xmax, xy[2 * i]);
            box.ymin = std::min(box.ymin, xy[2 * i + 1]);
            box.ymax = std::max(box.ymax, xy[2 * i + 1]);
        }
        marks.push_back(box);
        return true;
    }
    std::vector<Outline> marks;
};

} // namespace

// Four levels of 100 x 100 arrays over one box: 10^16 shapes unlimited.
// Limited, the walk hands on what the output can show.
TEST_F(Walk, ALimitedWalkOfNestedArraysCostsWhatItsOutputShows)
{
    ASSERT_TRUE(vortest::AddNestedArrays(layout_, 10, 4, 100, 1000, 1));
    AddRect(Main(), -5000, -5000, -4000, -4000, 2);
    layout_.UpdateBounds();
    const double window[4] = {-1e7, -1e7, 1e9, 1e9};
    struct Case {
        const char* what;
        double resolution;
        const double* extent;
        size_t shapes, marks;
    };
    const Case cases[] = {
        // Level 13 places its level 12 elements 2e7 apart, under 3e7: each
        // of the 100 x 100 level 13 elements is one area.
        {"resolution alone", 3e7, nullptr, 1, 100u * 100},
        // Only the level 13 element at the origin reaches the window, and of
        // its level 12 elements (2e7 apart) the 51 x 51 up to 1e9; each is
        // an area of level 11 elements 2e5 apart.
        {"resolution and extent", 3e5, window, 1, 51u * 51},
        // The whole design under the resolution: one mark.
        {"all under the resolution", 1e12, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountMarks visitor;
        TFlattenWalk walk(&layout_, visitor);
        walk.LimitTo(c.resolution, c.extent);
        EXPECT_TRUE(walk.WalkMainSymbol());
        EXPECT_EQ(visitor.shapes.size(), c.shapes);
        EXPECT_EQ(visitor.marks.size(), c.marks);
        EXPECT_TRUE(walk.HasLayer(layout_.FindSymbol(14), 1));
        EXPECT_FALSE(walk.HasLayer(layout_.FindSymbol(14), 2));
        EXPECT_EQ(walk.FirstLayer(Main()), 1);
    }
}

TEST_F(Walk, CloseArrayElementsAreOneAreaAndSmallPlacementsAMark)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(cell, 0, 0, 10, 10, 1);
    // 10 x 10 elements 20 apart: the area reaches from 0 to 180 + 10.
    ASSERT_NE(vortest::AddArray(Main(), 5, 10, 10, 20), nullptr);
    // Turned by 90 degrees: x from -10 to 0.
    TVorMatrix turned;
    turned.Rotate(0, 0, 90.0);
    turned.dx = 500;
    AddInstance(Main(), 5, turned);
    layout_.UpdateBounds();
    CountMarks visitor;
    TFlattenWalk walk(&layout_, visitor);
    walk.LimitTo(25, nullptr);
    EXPECT_TRUE(walk.WalkMainSymbol());
    EXPECT_TRUE(visitor.shapes.empty());
    ASSERT_EQ(visitor.marks.size(), 2u);
    const Outline& area = visitor.marks[0];
    EXPECT_EQ(area.layer, 5);
    EXPECT_NEAR(area.xmin, 0, 1e-9);
    EXPECT_NEAR(area.ymin, 0, 1e-9);
    EXPECT_NEAR(area.xmax, 190, 1e-9);
    EXPECT_NEAR(area.ymax, 190, 1e-9);
    const Outline& mark = visitor.marks[1];
    EXPECT_NEAR(mark.xmin, 490, 1e-9);
    EXPECT_NEAR(mark.xmax, 500, 1e-9);
    EXPECT_NEAR(mark.ymax, 10, 1e-9);

    // Finer than the pitch: every element, but only those the extent meets.
    CountMarks fine;
    TFlattenWalk fineWalk(&layout_, fine);
    const double extent[4] = {15, 15, 45, 25};
    fineWalk.LimitTo(5, extent);
    EXPECT_TRUE(fineWalk.WalkMainSymbol());
    EXPECT_TRUE(fine.marks.empty());
    // Columns 1 and 2 reach x 15 to 45, row 1 y 15 to 25.
    std::vector<std::array<double, 2>> corners;
    for (const Outline& o : fine.shapes)
        corners.push_back({o.xmin, o.ymin});
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::array<double, 2>>{{20, 20}, {40, 20}}));
}

// Six levels of overlapping 30 x 30 arrays, every element above the
// resolution: 5 * 10^17 boxes. A picture finishes past its budget with the
// boxes of the placements it meets; an exact output stops at it.
TEST_F(Walk, ABudgetEndsOverlappingArraysNestedDeep)
{
    ASSERT_TRUE(vortest::AddNestedArrays(layout_, 10, 6, 30, 1000, 1, true));
    const double extent[4] = {0, 0, 1e9, 1e9};
    for (const bool coarsen : {true, false}) {
        SCOPED_TRACE(coarsen);
        CountMarks visitor;
        TFlattenWalk walk(&layout_, visitor);
        walk.LimitTo(100, extent);
        walk.SetBudget(10000, coarsen);
        EXPECT_EQ(walk.WalkMainSymbol(), coarsen);
        EXPECT_EQ(walk.OverBudget(), !coarsen);
        const size_t handed = visitor.shapes.size() + visitor.marks.size();
        if (coarsen) {
            // The shape that ran over, then the rest of each of the six
            // arrays being walked as one area.
            EXPECT_EQ(handed, 10000u + 1 + 6);
        } else {
            EXPECT_EQ(handed, 10000u);
        }
    }
}

namespace {

// Counts what the walk enters, so that a test sees the work it does.
class CountEntries : public TFlattenVisitor {
public:
    bool Shape(const TVorObject*, const TVorMatrix*) override { return true; }
    bool EnterSymbol(TQ5Symbol*, const TVorMatrix*, const TDpParameter*) override
    {
        ++entered;
        return true;
    }
    uint64_t entered = 0;
};

TVorObject* AddArray(TQ5Symbol* into, int index, int columns, int rows, const std::array<double, 6>& corners,
                     double magnification, double angle)
{
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpArray();
    const auto& c = corners;
    r->Assign(index, columns, rows, c[0], c[1], c[2], c[3], c[4], c[5], magnification, angle);
    return into->AddObject(vorrec::Build([r = r] { return r; })).Record();
}

// A random hierarchy made to break a count that does not walk: symbols 1 to
// n (each placing only those before it, an empty one and a missing one
// among them) with boxes on layers 1 to 3; instances turned by right and
// odd angles, mirrored and magnified; arrays with skewed steps, some closer
// than the coarser resolutions, some of no magnification; the main symbol
// places the top ones and holds boxes and selected records itself.
void AddRandomHierarchy(TQ5Layout& layout, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int n = 9;
    const int empty = 1 + pick(n);
    for (int k = 1; k <= n; ++k) {
        TQ5Symbol* s = layout.AddSymbol(k, "s" + std::to_string(k));
        if (k == empty)
            continue;
        for (int b = pick(3); b >= 0; --b) {
            const double x = pick(100), y = pick(100);
            AddRect(s, x, y, x + 1 + pick(40), y + 1 + pick(40), 1 + pick(3));
        }
        for (int p = k == 1 ? 0 : 1 + pick(3); p > 0; --p) {
            const int child = pick(5) == 0 ? 99 : 1 + pick(k - 1);
            if (pick(2) == 0) {
                TVorMatrix m;
                const double angles[] = {0, 90, 30, 180, 17};
                const double scales[] = {1, 2, 0.5, 3};
                m.Scale(0, 0, scales[pick(4)], pick(3) == 0 ? -1 : 1);
                m.Rotate(0, 0, angles[pick(5)]);
                m.dx = pick(300);
                m.dy = pick(300);
                AddInstance(s, child, m);
            } else {
                const double pitches[] = {0.5, 7, 60, 250};
                const double pitch = pitches[pick(4)];
                const int columns = 1 + pick(8), rows = 1 + pick(8);
                const double skew = pick(2) ? pitch / 3 : 0;
                const double magnifications[] = {1, 2, -1, 0, 0.5};
                AddArray(s, child, columns, rows,
                         {10, 20, 10 + columns * pitch, 20 + columns * skew, 10, 20 + rows * pitch},
                         magnifications[pick(5)], pick(3) == 0 ? 30.0 : 0.0);
            }
        }
    }
    for (int k = n; k > n - 3; --k) {
        TVorMatrix m;
        m.Rotate(0, 0, 90.0 * pick(4));
        TVorObject* r = AddInstance(layout.Symbols, k, m);
        if (pick(2))
            r->Select();
    }
    AddRect(layout.Symbols, 0, 0, 5, 5, 1)->Select();
    AddRect(layout.Symbols, 0, 0, 5, 5, 2);
    layout.UpdateBounds();
}

// What the walk hands on against a budget, and what Count finds without
// walking: equal, and over the budget exactly where the walk stops at it.
void ExpectCountMatchesWalk(TQ5Layout& layout, const char* what)
{
    constexpr uint64_t kLimit = 20000;
    const TVorObject* first = layout.Symbols->GetObjectList();
    for (const double resolution : {0.0, 1.0, 25.0, 400.0, 1e5})
        for (const int layer : {-1, 1, 2})
            for (const bool selectedOnly : {false, true}) {
                SCOPED_TRACE(testing::Message() << what << " resolution " << resolution << " layer " << layer
                                                << (selectedOnly ? " selection" : ""));
                CountEntries visitor;
                TFlattenWalk walk(&layout, visitor);
                walk.LimitTo(resolution, nullptr);
                walk.FeedLayer(layer);
                walk.SetBudget(kLimit, false);
                walk.WalkObjects(first, nullptr, selectedOnly);
                TFlattenWalk counter(&layout, visitor);
                counter.LimitTo(resolution, nullptr);
                counter.FeedLayer(layer);
                const uint64_t count = counter.Count(first, nullptr, selectedOnly, kLimit);
                // A hierarchy the count finds too deep stops the walk, by
                // its depth unless its budget came first.
                if (walk.DepthLimitReached())
                    EXPECT_TRUE(counter.DepthLimitReached());
                if (counter.DepthLimitReached())
                    EXPECT_TRUE(walk.Stopped());
                const bool over = count > kLimit || counter.CountedPlacements() > TFlattenWalk::PlacementBudget(kLimit);
                if (!walk.DepthLimitReached())
                    EXPECT_EQ(over, walk.OverBudget());
                if (!walk.Stopped()) {
                    EXPECT_EQ(count, walk.Handed());
                    EXPECT_EQ(counter.CountedPlacements(), walk.Placed());
                }
                EXPECT_LE(counter.SetsEntered(), walk.SetsEntered());

                // Within a window the count is an upper bound.
                const double window[4] = {50, 50, 400, 300};
                TFlattenWalk windowed(&layout, visitor);
                windowed.LimitTo(resolution, window);
                windowed.FeedLayer(layer);
                windowed.SetBudget(kLimit, false);
                windowed.WalkObjects(first, nullptr, selectedOnly);
                counter.LimitTo(resolution, window);
                const uint64_t bound = counter.Count(first, nullptr, selectedOnly, kLimit);
                EXPECT_GE(bound, count);
                EXPECT_GE(bound, windowed.Handed());
                if (windowed.OverBudget())
                    EXPECT_GT(bound, kLimit);
            }
}

} // namespace

TEST_F(Walk, ACountThroughTheHierarchyIsWhatTheWalkHandsOn)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        TQ5Layout layout;
        AddRandomHierarchy(layout, seed);
        ExpectCountMatchesWalk(layout, ("seed " + std::to_string(seed)).c_str());
    }
}

// Near the depth limit a set counted once higher up is cut where the walk
// stops: a symbol with a chain of ten below it, placed at the top and again
// 9994 levels down; and a symbol that places itself.
TEST_F(Walk, ACountStopsAtTheDepthLimitWhereTheWalkDoes)
{
    constexpr int kChain = TQ5Layout::kMaxHierarchyDepth - 6;
    TQ5Symbol* x = layout_.AddSymbol(2000, "x");
    AddRect(x, 0, 0, 1, 1, 1);
    AddInstance(x, 2001, TVorMatrix());
    for (int k = 2001; k <= 2010; ++k) {
        TQ5Symbol* s = layout_.AddSymbol(k, "y" + std::to_string(k));
        AddRect(s, 0, 0, 1, 1, 1);
        if (k < 2010)
            AddInstance(s, k + 1, TVorMatrix());
    }
    // The chain's symbols are numbered past the others.
    constexpr int kFirst = 10000;
    for (int k = kFirst; k < kFirst + kChain; ++k)
        AddInstance(layout_.AddSymbol(k, "d" + std::to_string(k)), k + 1 < kFirst + kChain ? k + 1 : 2000,
                    TVorMatrix());
    AddInstance(Main(), 2000, TVorMatrix());
    AddInstance(Main(), kFirst, TVorMatrix());
    TQ5Symbol* loop = layout_.AddSymbol(3000, "loop");
    AddRect(loop, 0, 0, 1, 1, 1);
    AddInstance(loop, 3000, TVorMatrix(1, 0, 0, 1, 1, 0));
    AddInstance(Main(), 3000, TVorMatrix());
    layout_.UpdateBounds();
    CountEntries visitor;
    TFlattenWalk walk(&layout_, visitor);
    EXPECT_FALSE(walk.WalkMainSymbol());
    EXPECT_TRUE(walk.DepthLimitReached());
    // 11 at the top, 5 below the chain (x and four of its ten); the loop is
    // not reached.
    EXPECT_EQ(walk.Handed(), 11u + 5u);
    ExpectCountMatchesWalk(layout_, "chains");
}

// Two structures named C0, the second holding only an array of C0,
// 10000 x 10000 at 20 um: the reader breaks the loop, and the placement
// shows nothing. Neither the count nor the walk visits its elements.
TEST_F(Walk, AnArrayOfNothingCostsNothing)
{
    using namespace gdstest;
    const std::string aref = Record(grAREF, gdNone) + Text(grSNAME, "C0") +
                             Record(grCOLROW, gdInt2, Int2({10000, 10000})) +
                             XY({0, 0, 10000 * 20000.0, 0, 0, 10000 * 20000.0}) + Record(grENDEL, gdNone);
    const std::string file = Head() + BeginStructure("C0") + EndStructure() + BeginStructure("C0") + aref +
                             EndStructure() + EndLib();
    EXPECT_LE(file.size(), 256u);
    vortest::TempDir dir;
    vortest::WriteFile(dir / "loop.gds", file);
    TRecordingSink boxes;
    TQ5Layout layout;
    layout.LoadFile((dir / "loop.gds").string(), 0);
    const TVorObject* first = layout.Symbols->GetObjectList();
    uint64_t elements = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->Kind() == okArray)
                elements += uint64_t(static_cast<const TDpArray*>(r)->Columns()) * static_cast<const TDpArray*>(r)->Rows();
    ASSERT_EQ(elements, 100000000u);

    CountEntries visitor;
    TFlattenWalk counter(&layout, visitor);
    counter.LimitTo(1, nullptr);
    EXPECT_EQ(counter.Count(first, nullptr, false, 20000), 0u);
    EXPECT_LE(counter.SetsEntered(), 2u);
    EXPECT_FALSE(ExceedsBudget(&layout, first, 1, 20000));
    TFlattenWalk walk(&layout, visitor);
    walk.LimitTo(1, nullptr);
    walk.SetBudget(20000, false);
    EXPECT_TRUE(walk.WalkMainSymbol());
    EXPECT_EQ(walk.Handed(), 0u);
    EXPECT_LE(visitor.entered, 2u);
}

// Placements spend from the budget too: a chain of 20 symbols with its one
// box at the bottom, placed 10 x 10 times, hands on 100 shapes but enters
// 2000 placements. A budget of 100 shapes allows 1600 of them: the walk
// ends there, and the count refuses it first, naming that limit.
TEST_F(Walk, PlacementsSpendFromTheBudget)
{
    for (int k = 1; k <= 20; ++k) {
        TQ5Symbol* s = layout_.AddSymbol(k, "c" + std::to_string(k));
        if (k < 20)
            AddInstance(s, k + 1, TVorMatrix());
        else
            AddRect(s, 0, 0, 10, 10, 1);
    }
    AddArray(Main(), 1, 10, 10, {0, 0, 200, 0, 0, 200}, 1.0, 0.0);
    layout_.UpdateBounds();
    const TVorObject* first = Main()->GetObjectList();
    struct Case {
        uint64_t budget;
        bool over;
    };
    for (const Case& c : {Case{100, true}, Case{125, false}}) {
        SCOPED_TRACE(c.budget);
        CountEntries visitor;
        TFlattenWalk walk(&layout_, visitor);
        walk.SetBudget(c.budget, false);
        EXPECT_EQ(walk.WalkMainSymbol(), !c.over);
        EXPECT_EQ(walk.OverBudget(), c.over);
        EXPECT_LE(walk.Placed(), TFlattenWalk::PlacementBudget(c.budget) + 1);
        std::string why;
        EXPECT_EQ(ExceedsBudget(&layout_, first, 0, c.budget, false, -1, &why), c.over);
        EXPECT_EQ(why, c.over ? "The layer expands to more than 1600 symbol placements, more than the file can "
                                "sensibly hold. Nothing was written."
                              : "");
        if (!c.over)
            EXPECT_EQ(walk.Handed(), 100u);
    }
}
