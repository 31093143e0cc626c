#include "hosts/lua/LuaBoolean.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include <algorithm>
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
    // Truncated toward zero.
    AddB({1.0000005, -1.0000005, 3, 0, 2, 2});
    EXPECT_EQ(PathSetB[0][0], (Point64{1000000, -1000000}));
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

// Sets larger than a region are computed region by region: the polygons
// are cut on the regions' borders, and they cover what one run covers.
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
        PolyTree64 one;
        ASSERT_TRUE(BooleanOp(c.type, FillRule::NonZero, PathSetA, PathSetB, one));
        __int128 expected = 0;
        std::vector<const PolyPath64*> nodes;
        for (const PolyPath64& n : one.children)
            nodes.push_back(&n);
        while (!nodes.empty()) {
            const PolyPath64* n = nodes.back();
            nodes.pop_back();
            expected += Area2(n->polygon);
            for (const PolyPath64& k : n->children)
                nodes.push_back(&k);
        }
        c.op(result, false);
        __int128 area = 0;
        for (const Path64& p : result)
            area += Area2(p);
        EXPECT_TRUE(area == expected) << static_cast<int>(c.type);
        EXPECT_GT(result.size(), one.children.size()) << static_cast<int>(c.type);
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
