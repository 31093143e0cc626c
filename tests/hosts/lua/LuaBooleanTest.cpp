#include "hosts/lua/LuaBoolean.h"

#include "core/geometry/clipper/PieceJoin.h"
#include "core/geometry/clipper/StackedCopies.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace vorclip;

namespace {

constexpr int64_t U = 1000000; // set units per micrometre

// Twice the signed area; positive runs counter-clockwise with y up.
__int128 Area2(const Path64& p)
{
    __int128 a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point64& v = p[i];
        const Point64& u = p[(i + 1) % p.size()];
        a += static_cast<__int128>(v.x) * u.y - static_cast<__int128>(u.x) * v.y;
    }
    return a;
}

void AddA(std::vector<double> xy)
{
    AddPathToSetA(static_cast<int>(xy.size() / 2), xy.data());
}

void AddB(std::vector<double> xy)
{
    AddPathToSetB(static_cast<int>(xy.size() / 2), xy.data());
}

std::vector<double> Square(double x0, double y0, double x1, double y1, bool clockwise = false)
{
    if (clockwise)
        return {x0, y0, x0, y1, x1, y1, x1, y0};
    return {x0, y0, x1, y0, x1, y1, x0, y1};
}

__int128 TotalArea2(const Paths64& paths)
{
    __int128 a = 0;
    for (const Path64& p : paths)
        a += Area2(p);
    return a;
}

// Whether the polygons cover no point twice: their union is as large as
// they are together.
bool CoveredOnce(const Paths64& polygons)
{
    Paths64 united;
    return BooleanOp(ClipType::Union, FillRule::NonZero, polygons, {}, united) &&
           TotalArea2(united) == TotalArea2(polygons);
}

// Four boxes in A and one in B whose difference the clipping library gives
// as an outline with a hole, the notch under B, whose top edge runs along
// the outline.
void AddNotchUnderB(double x, double y)
{
    AddA(Square(x - 1.29, y + 0.425, x + 0.565, y + 2.065));
    AddA(Square(x + 0.071, y + 1.212, x + 1.344, y + 3));
    AddA(Square(x + 1.105, y - 0.152, x + 1.541, y + 1.84));
    AddA(Square(x + 0.472, y + 0.54, x + 2.121, y + 1.137));
    AddB(Square(x + 0.344, y + 1.212, x + 2.338, y + 3.035));
}

size_t Count(const Path64& p, Point64 pt)
{
    return static_cast<size_t>(std::count(p.begin(), p.end(), pt));
}

class LuaBooleanTest : public ::testing::Test {
protected:
    void SetUp() override { ClearPathSets(); }
    void TearDown() override { ClearPathSets(); }
    Paths64 result;
};

} // namespace

TEST_F(LuaBooleanTest, ClockwiseInputComesBackCounterClockwise)
{
    AddA(Square(0, 0, 10, 10, true));
    EXPECT_GT(Area2(PathSetA[0]), 0);
    BooleanMerge(result, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].size(), 4u);
    EXPECT_GT(Area2(result[0]), 0);
    EXPECT_EQ(Area2(result[0]), 2 * 100 * static_cast<__int128>(U) * U);
}

TEST_F(LuaBooleanTest, InputIsTurnedCounterClockwiseBeforeClipping)
{
    // Orientation is decided at the leftmost, then lowest vertex.
    AddA(Square(0, 0, 10, 10, true));
    AddA(Square(0, 0, 10, 10, false));
    AddA({0, 0});
    AddA({});
    ASSERT_EQ(PathSetA.size(), 4u);
    EXPECT_GT(Area2(PathSetA[0]), 0);
    EXPECT_GT(Area2(PathSetA[1]), 0);
    EXPECT_EQ(PathSetA[2].size(), 1u);
    EXPECT_TRUE(PathSetA[3].empty());
    // Truncated toward zero, but a decimal stored a hair below itself
    // keeps its whole units.
    AddB({1.0000005, -1.0000005, 3, 0, 2, 2});
    EXPECT_EQ(PathSetB[0][0], (Point64{1000000, -1000000}));
    AddB({1.001, -1.003, 0.1 + 0.2, 4.061, 2, 2});
    EXPECT_EQ(Count(PathSetB[1], {1001000, -1003000}), 1u);
    EXPECT_EQ(Count(PathSetB[1], {300000, 4061000}), 1u);
}

TEST_F(LuaBooleanTest, HoleIsJoinedByACutStraightUp)
{
    AddA(Square(0, 0, 10, 10));
    AddB(Square(2, 2, 8, 8));
    BooleanSubtract(result, false);
    ASSERT_EQ(result.size(), 1u);
    const Path64& p = result[0];
    // |W| + |H| + 3: the cut ends inside the top edge.
    EXPECT_EQ(p.size(), 4u + 4u + 3u);
    // The cut runs from the hole's first highest vertex straight up to y 10.
    const bool left = Count(p, {2 * U, 10 * U}) == 2;
    const bool right = Count(p, {8 * U, 10 * U}) == 2;
    EXPECT_TRUE(left != right);
    const int64_t tx = left ? 2 * U : 8 * U;
    EXPECT_EQ(Count(p, {tx, 8 * U}), 2u);
    // Area: outer minus hole.
    EXPECT_EQ(Area2(p), 2 * (100 - 36) * static_cast<__int128>(U) * U);

    // A vertex of the outline right above the hole's top: |W| + |H| + 2.
    ClearPathSets();
    AddA({0, 0, 10, 0, 10, 10, 8, 10, 5, 10, 2, 10, 0, 10});
    AddB(Square(2, 2, 8, 8));
    BooleanSubtract(result, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].size(), 7u + 4u + 2u);
}

TEST_F(LuaBooleanTest, IslandComesBeforeThePolygonHoldingItsHole)
{
    // A frame, then a square merged into its hole: results chain through A.
    AddA(Square(0, 0, 30, 30));
    AddB(Square(5, 5, 25, 25));
    BooleanSubtract(result, false);
    ASSERT_EQ(result.size(), 1u);
    AddB(Square(10, 10, 20, 20));
    BooleanMerge(result, false);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].size(), 4u);
    EXPECT_EQ(Area2(result[0]), 2 * 100 * static_cast<__int128>(U) * U);
    EXPECT_EQ(Area2(result[1]), 2 * 500 * static_cast<__int128>(U) * U);
}

TEST_F(LuaBooleanTest, HolesAreJoinedFromTheHighest)
{
    // One hole right above another: the lower cut ends on the upper hole.
    AddA(Square(0, 0, 10, 20));
    AddB(Square(2, 12, 8, 18));
    AddB(Square(3, 2, 7, 8));
    BooleanSubtract(result, false);
    ASSERT_EQ(result.size(), 1u);
    const Path64& p = result[0];
    EXPECT_EQ(p.size(), 4u + (4u + 3u) + (4u + 3u));
    // The lower hole's top (x 3 or 7) reaches up to the upper hole's bottom at y 12.
    EXPECT_EQ(Count(p, {3 * U, 12 * U}) + Count(p, {7 * U, 12 * U}), 2u);

    // Side by side at the same height: both reach the outline's top edge.
    ClearPathSets();
    AddA(Square(0, 0, 20, 10));
    AddB(Square(2, 2, 8, 8));
    AddB(Square(12, 2, 18, 8));
    BooleanSubtract(result, false);
    ASSERT_EQ(result.size(), 1u);
    int cutsToTop = 0;
    for (int64_t x : {2, 8, 12, 18})
        cutsToTop += static_cast<int>(Count(result[0], {x * U, 10 * U}));
    EXPECT_EQ(cutsToTop, 4);
    EXPECT_EQ(Area2(result[0]), 2 * (200 - 72) * static_cast<__int128>(U) * U);
}

TEST_F(LuaBooleanTest, AfterEveryOperationBIsEmptyAndAIsTheResult)
{
    using Op = void (*)(Paths64&, bool);
    for (Op op : {Op(&BooleanMerge), Op(&BooleanIntersect), Op(&BooleanXor), Op(&BooleanSubtract)}) {
        ClearPathSets();
        AddA(Square(0, 0, 10, 10));
        AddB(Square(5, 5, 15, 15));
        op(result, false);
        EXPECT_TRUE(PathSetB.empty());
        EXPECT_EQ(PathSetA, result);
        EXPECT_FALSE(result.empty());
    }
    ClearPathSets();
    AddA(Square(0, 0, 10, 10));
    AddB(Square(5, 5, 15, 15));
    GrowShrink(result, 1, false, false);
    EXPECT_TRUE(PathSetB.empty());
    EXPECT_EQ(PathSetA, result);

    // An empty A gives an empty result.
    ClearPathSets();
    BooleanMerge(result, false);
    EXPECT_TRUE(result.empty());
}

TEST_F(LuaBooleanTest, GrowShrink)
{
    // Delta 0 is the union.
    AddA(Square(0, 0, 10, 10));
    AddA(Square(5, 5, 15, 15));
    GrowShrink(result, 0, true, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(Area2(result[0]), 2 * 175 * static_cast<__int128>(U) * U);

    // Mitred growth of a square stays a square.
    ClearPathSets();
    AddA(Square(0, 0, 10, 10));
    GrowShrink(result, 1, false, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].size(), 4u);
    EXPECT_EQ(Area2(result[0]), 2 * 144 * static_cast<__int128>(U) * U);

    // Rounded corners of a shrunk L: the arc has a handful of points, not
    // the thousands a sub-unit tolerance would give.
    ClearPathSets();
    AddA({0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20});
    GrowShrink(result, -2, true, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_GT(result[0].size(), 6u);
    EXPECT_LT(result[0].size(), 60u);

    ClearPathSets();
    AddA(Square(0, 0, 10, 10));
    GrowShrink(result, 1, true, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_LT(result[0].size(), 100u);

    // Shrinking by more than half the width makes the polygon vanish.
    ClearPathSets();
    AddA(Square(0, 0, 10, 4));
    AddA(Square(20, 0, 40, 20));
    GrowShrink(result, -2.5, false, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(Area2(result[0]), 2 * 225 * static_cast<__int128>(U) * U);
}

TEST_F(LuaBooleanTest, CoordinatesOutOfRangeGiveAnEmptyResult)
{
    AddA(Square(0, 0, 1e13, 1e13));
    BooleanMerge(result, false);
    EXPECT_TRUE(result.empty());
    ClearPathSets();
    AddA(Square(0, 0, 10, 10));
    GrowShrink(result, 1e300, false, false);
    EXPECT_TRUE(result.empty());
}

TEST_F(LuaBooleanTest, LargeHoledSquareFlattensExactly)
{
    // 10 mm across with a slanted top edge: the crossing height needs more
    // than 64 bits in between.
    PolyPath64 outer;
    outer.polygon = {{0, 0}, {10000 * U, 0}, {10000 * U, 10000 * U}, {0, 5000 * U}};
    PolyPath64 hole;
    hole.isHole = true;
    hole.polygon = {{4000 * U, 1000 * U}, {3000 * U, 2000 * U}, {4000 * U, 3000 * U}, {5000 * U, 2000 * U}};
    outer.children.push_back(hole);
    Paths64 list;
    FlattenPolyPath(outer, list);
    ASSERT_EQ(list.size(), 1u);
    const Path64 expected = {{0, 0},
                             {10000 * U, 0},
                             {10000 * U, 10000 * U},
                             {4000 * U, 7000 * U},
                             {4000 * U, 3000 * U},
                             {5000 * U, 2000 * U},
                             {4000 * U, 1000 * U},
                             {3000 * U, 2000 * U},
                             {4000 * U, 3000 * U},
                             {4000 * U, 7000 * U},
                             {0, 5000 * U}};
    EXPECT_EQ(list[0], expected);
}

TEST_F(LuaBooleanTest, HoleTouchingItsOutlineAtItsTopIsJoinedThere)
{
    // Nothing lies above the diamond's top: it is joined where it touches.
    const Path64 diamond = {{5 * U, 10 * U}, {7 * U, 8 * U}, {5 * U, 6 * U}, {3 * U, 8 * U}};
    PolyPath64 outer;
    outer.polygon = {{0, 0}, {10 * U, 0}, {10 * U, 10 * U}, {0, 10 * U}};
    outer.children.push_back({diamond, true, {}});
    Paths64 list;
    FlattenPolyPath(outer, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Area2(list[0]), 2 * (100 - 8) * static_cast<__int128>(U) * U);
    EXPECT_NE(std::search(list[0].begin(), list[0].end(), diamond.begin() + 1, diamond.end()), list[0].end());

    AddNotchUnderB(0, 0);
    Paths64 expected;
    ASSERT_TRUE(BooleanOp(ClipType::Difference, FillRule::NonZero, PathSetA, PathSetB, expected));
    BooleanSubtract(result, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(Area2(result[0]) == TotalArea2(expected));
}

TEST_F(LuaBooleanTest, ExclusiveOrCoversWhatOneOperandAloneCovers)
{
    // Nanometres. The clipping library's own exclusive or of these covers
    // 1.57 square micrometres more than the union less the intersection.
    const struct {
        bool a;
        int x0, y0, x1, y1;
    } rects[] = {
        {true, 4061, 159, 5875, 553},     {true, 628, 4708, 1104, 4851},    {true, 628, 4277, 1348, 4578},
        {true, 11055, 3247, 11707, 5151}, {true, 9575, 4621, 11190, 4998},  {true, 1307, 3998, 2868, 5506},
        {true, 4814, 401, 5120, 2209},    {true, 10384, 7385, 11302, 9285}, {false, 4109, 159, 4484, 1463},
        {false, 628, 4379, 1895, 6061},   {false, 11403, 4423, 11707, 5299}, {false, 9981, 6300, 10725, 7336},
        {false, 8904, 5233, 10144, 6375}, {false, 10278, 5836, 11667, 6592}, {false, 3355, 1692, 4882, 3310},
        {false, 4897, 6983, 6520, 7373}, {false, 5794, 6279, 7763, 7818},  {false, 956, 5860, 2501, 7640},
        {false, 3680, 1463, 4411, 1738}, {false, 2758, 3561, 4574, 4534},  {false, 4499, 3878, 6200, 4192},
        {false, 9152, 8407, 10848, 8741}, {false, 10831, 6467, 11267, 8266}, {false, 4864, 2745, 5655, 4740},
        {false, 8578, 8179, 10337, 8421}, {false, 3076, 6991, 5041, 7775}, {false, 2220, 7479, 3545, 7999},
        {false, 7544, 6989, 8679, 8454}, {false, 9163, 4634, 9915, 6116},
    };
    Paths64 nmA, nmB;
    for (const auto& r : rects) {
        (r.a ? AddA : AddB)(Square(r.x0 / 1000.0, r.y0 / 1000.0, r.x1 / 1000.0, r.y1 / 1000.0));
        (r.a ? nmA : nmB).push_back({{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}});
    }
    Paths64 united, common;
    ASSERT_TRUE(BooleanOp(ClipType::Union, FillRule::NonZero, PathSetA, PathSetB, united));
    ASSERT_TRUE(BooleanOp(ClipType::Intersection, FillRule::NonZero, PathSetA, PathSetB, common));
    BooleanXor(result, false);
    EXPECT_TRUE(TotalArea2(result) == TotalArea2(united) - TotalArea2(common));
    EXPECT_TRUE(CoveredOnce(result));
    // The adapter's own exclusive or, as the Gerber reader uses it.
    ASSERT_TRUE(BooleanOp(ClipType::Union, FillRule::NonZero, nmA, nmB, united));
    ASSERT_TRUE(BooleanOp(ClipType::Intersection, FillRule::NonZero, nmA, nmB, common));
    for (const FillRule rule : {FillRule::NonZero, FillRule::Positive}) {
        Paths64 direct;
        ASSERT_TRUE(BooleanOp(ClipType::Xor, rule, nmA, nmB, direct));
        EXPECT_TRUE(TotalArea2(direct) == TotalArea2(united) - TotalArea2(common));
        EXPECT_TRUE(CoveredOnce(direct));
    }
}

// Sets larger than a region are computed region by region: the polygons
// are cut on the regions' borders, cover no point twice and cover what one
// run covers. Beside the random boxes, rows of tiles whose holes touch
// their outlines (at a corner of a notch, at the top of a kite under the top
// edge, along a notch's top) cross the regions' borders.
TEST_F(LuaBooleanTest, LargeSetsGiveTheAreaOfOneRun)
{
    using Op = void (*)(Paths64&, bool);
    const struct {
        Op op;
        ClipType type;
    } cases[] = {{BooleanMerge, ClipType::Union},
                 {BooleanIntersect, ClipType::Intersection},
                 {BooleanXor, ClipType::Xor},
                 {BooleanSubtract, ClipType::Difference}};
    for (const auto& c : cases) {
        ClearPathSets();
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> pos(0, 70000), size(100, 2000);
        for (int i = 0; i < 10000; ++i) {
            const double x = pos(rng) / 1000.0, y = pos(rng) / 1000.0;
            const std::vector<double> box = Square(x, y, x + size(rng) / 1000.0, y + size(rng) / 1000.0);
            i % 2 ? AddB(box) : AddA(box);
        }
        for (int i = 0; i < 70; ++i) {
            const double x = i, y = 75;
            AddA(Square(x, y, x + 1, y + 1));
            AddB(Square(x + 0.2, y + 0.2, x + 0.5, y + 0.5));
            AddB(Square(x + 0.5, y + 0.5, x + 0.6, y + 1));
            AddB({x + 0.8, y + 1, x + 0.7, y + 0.9, x + 0.8, y + 0.85, x + 0.9, y + 0.9});
            if (i % 4 == 0)
                AddNotchUnderB(x + 1.5, 80);
        }
        // The library's own exclusive or is not exact: one run of it is
        // the union less the intersection.
        Paths64 one, common;
        const ClipType type = c.type == ClipType::Xor ? ClipType::Union : c.type;
        ASSERT_TRUE(BooleanOp(type, FillRule::NonZero, PathSetA, PathSetB, one));
        __int128 expected = TotalArea2(one);
        if (c.type == ClipType::Xor) {
            ASSERT_TRUE(BooleanOp(ClipType::Intersection, FillRule::NonZero, PathSetA, PathSetB, common));
            expected -= TotalArea2(common);
        }
        const auto outer = [](const Path64& p) { return Area2(p) > 0; };
        size_t parts = 0;
        if (c.type == ClipType::Xor) {
            Paths64 aOnly, bOnly;
            ASSERT_TRUE(BooleanOp(ClipType::Difference, FillRule::NonZero, PathSetA, PathSetB, aOnly));
            ASSERT_TRUE(BooleanOp(ClipType::Difference, FillRule::NonZero, PathSetB, PathSetA, bOnly));
            parts = size_t(std::count_if(aOnly.begin(), aOnly.end(), outer) + std::count_if(bOnly.begin(), bOnly.end(), outer));
        }
        c.op(result, false);
        EXPECT_TRUE(TotalArea2(result) == expected) << static_cast<int>(c.type);
        EXPECT_TRUE(CoveredOnce(result)) << static_cast<int>(c.type);
        // Split into regions and joined again: as many polygons as one run
        // gives, or for an exclusive or far fewer, its parts joined where
        // they meet at the crossings of the sets' edges.
        if (c.type == ClipType::Xor) {
            EXPECT_LT(double(result.size()), double(parts) / 2);
            continue;
        }
        const double outlines = double(std::count_if(one.begin(), one.end(), outer));
        EXPECT_NEAR(double(result.size()), outlines, 1 + outlines / 100) << static_cast<int>(c.type);
    }
}

namespace {

// A star of n points about (cx, cy), counter-clockwise unless `clockwise`,
// starting at its k-th point.
std::vector<double> Star(int n, double cx, double cy, double r, bool clockwise = false, int k = 0)
{
    std::vector<double> xy;
    for (int j = 0; j < n; ++j) {
        const int i = clockwise ? (k - j + n) % n : (k + j) % n;
        const double a = 2 * M_PI * i / n, rr = i % 2 ? r : 0.6 * r;
        xy.push_back(cx + std::round(rr * std::cos(a) * 1000) / 1000);
        xy.push_back(cy + std::round(rr * std::sin(a) * 1000) / 1000);
    }
    return xy;
}

// Whether two lists of polygons cover the same points: as large each, and
// as large together.
bool SameCover(const Paths64& a, const Paths64& b)
{
    Paths64 both;
    return BooleanOp(ClipType::Union, FillRule::NonZero, a, b, both) && TotalArea2(a) == TotalArea2(b)
           && TotalArea2(both) == TotalArea2(b);
}

} // namespace

// Copies stacked over one another are dropped where that keeps each set's
// fill, and kept where a path of negative winding could cancel all copies
// but one: every operation gives what one plain run on all the copies gives.
TEST_F(LuaBooleanTest, StackedCopiesGiveWhatAPlainRunGives)
{
    using Sets = std::vector<std::vector<double>>;
    const auto copies = [](int k, const std::vector<double>& path) { return Sets(size_t(k), path); };
    const auto join = [](Sets a, const Sets& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<double> star = Star(12, 0, 0, 5);
    // A square with a hole, joined by a slit: the hole winds 0.
    const std::vector<double> keyhole = {0, 0, 10, 0, 10, 10, 5, 10, 5, 7, 7, 7, 7, 3, 3, 3, 3, 7, 5, 7, 5, 10, 0, 10};
    // Its left lobe winds +1 once turned by its leftmost point, its right
    // lobe -1.
    const std::vector<double> bowTie = {0, 0, 4, 4, 4, 0, 0, 4};
    // Clockwise, the repeated first point leaves its turn undecided: it
    // stays clockwise and winds -1.
    const std::vector<double> clockwise = {0, 0, 0, 0, 0, 4, 4, 4, 4, 0};
    const struct {
        const char* name;
        Sets a, b;
        bool dropsInA;
    } cases[] = {
        {"stars over squares", copies(40, star), copies(25, Square(-2, -2, 3, 9)), true},
        {"both orientations and other starts",
         join(join(copies(10, star), copies(10, Star(12, 0, 0, 5, true, 3))), copies(10, Star(12, 0, 0, 5, false, 7))),
         {Square(1, 1, 2, 2, true)}, true},
        {"copies on other shapes, partial overlaps",
         join(join(copies(20, Square(0, 0, 4, 4)), {Square(-5, -5, 20, 20), Square(1, 1, 5, 5), Square(2, 2, 6, 6)}),
              copies(15, keyhole)),
         join(copies(30, keyhole), {Square(4, 4, 6, 12)}), true},
        {"self-crossing copies and one that cancels all but one",
         join(copies(8, bowTie), {Square(2, 0, 4, 4)}), copies(3, Square(1, 1, 3, 3)), false},
        {"square copies over a bow tie's negative lobe", join(copies(8, Square(2, 0, 4, 4)), {bowTie}), {}, false},
        {"clockwise copies and one counter-clockwise", join(copies(6, clockwise), {Square(0, 0, 4, 4)}),
         {Square(3, 3, 5, 5)}, false},
        {"stars beyond one region", copies(60, Star(64, 0, 0, 50)), copies(40, Star(64, 30, 0, 50)), true},
    };
    using Op = void (*)(Paths64&, bool);
    const struct {
        Op op;
        ClipType type;
    } ops[] = {{BooleanMerge, ClipType::Union},
               {BooleanIntersect, ClipType::Intersection},
               {BooleanXor, ClipType::Xor},
               {BooleanSubtract, ClipType::Difference}};
    for (const auto& c : cases)
        for (const auto& o : ops) {
            ClearPathSets();
            for (const auto& p : c.a)
                AddA(p);
            for (const auto& p : c.b)
                AddB(p);
            // One run on every copy, its holes joined as the interface
            // joins them.
            PolyTree64 tree;
            ASSERT_TRUE(BooleanOp(o.type, FillRule::NonZero, PathSetA, PathSetB, tree));
            Paths64 expected, reduced = PathSetA;
            for (const PolyPath64& child : tree.children)
                FlattenPolyPath(child, expected);
            if (o.type == ClipType::Xor)
                JoinRingsAtCorners(expected);
            EXPECT_EQ(DropStackedCopies(reduced) > 0, c.dropsInA) << c.name;
            o.op(result, false);
            EXPECT_TRUE(SameCover(result, expected)) << c.name << " op " << static_cast<int>(o.type);
            EXPECT_EQ(result.size(), expected.size()) << c.name << " op " << static_cast<int>(o.type);
        }
}

TEST_F(LuaBooleanTest, SendsTheResultAsPolygons)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    PipeHandle = fds[0];
    AddA(Square(0, 0, 1.5, 2));
    BooleanMerge(result, true);
    ::close(fds[0]);
    PipeHandle = -1;
    ScriptPipeProtocol::ScriptMessageHeader h;
    ASSERT_TRUE(ScriptPipeProtocol::ReadMessageHeader(fds[1], h));
    EXPECT_EQ(h.code, ScriptPipeProtocol::smPoly);
    ASSERT_EQ(h.size, 64);
    uint8_t payload[64];
    ASSERT_TRUE(ScriptPipeProtocol::ReadExact(fds[1], payload, 64));
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 4; ++i)
        pts.emplace_back(ScriptPipeProtocol::GetDouble(payload + 16 * i),
                         ScriptPipeProtocol::GetDouble(payload + 16 * i + 8));
    std::sort(pts.begin(), pts.end());
    EXPECT_EQ(pts, (std::vector<std::pair<double, double>>{{0, 0}, {0, 2}, {1.5, 0}, {1.5, 2}}));
    EXPECT_FALSE(ScriptPipeProtocol::ReadMessageHeader(fds[1], h));
    ::close(fds[1]);
}
