// The flattening walk shared by the manufacturing writers: what it hands on,
// where, and where it stops.
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/FlattenWalk.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "tests/common/LayoutRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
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
    ASSERT_NE(Main()->AddObject(array), nullptr);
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
    // A symbol that places itself is followed kMaxDepth levels, no further.
    TQ5Symbol* loop = layout_.AddSymbol(7, "loop");
    ASSERT_NE(loop, nullptr);
    AddRect(loop, 0, 0, 1, 1, 3);
    const TVorMatrix shift(1, 0, 0, 1, 1, 0);
    AddInstance(loop, 7, shift);
    Collect c;
    TFlattenWalk walk(&layout_, c);
    const TVorMatrix identity;
    EXPECT_TRUE(walk.WalkSymbol(7, &identity, nullptr));
    EXPECT_TRUE(walk.DepthLimitReached());
    EXPECT_EQ(c.shapes.size(), static_cast<size_t>(TFlattenWalk::kMaxDepth));
}
