#include "core/geometry/clipper/VorClipper.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace vorclip;

namespace {

int64_t Area2(const Path64& p)
{
    int64_t a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point64& v = p[i];
        const Point64& u = p[(i + 1) % p.size()];
        a += v.x * u.y - u.x * v.y;
    }
    return a;
}

Path64 Square(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

} // namespace

TEST(VorClipper, BooleansWithNonZeroFill)
{
    struct Case {
        ClipType type;
        int64_t area2;
    } cases[] = {
        {ClipType::Union, 2 * 175},
        {ClipType::Intersection, 2 * 25},
        {ClipType::Difference, 2 * 75},
        {ClipType::Xor, 2 * 150},
    };
    for (const Case& c : cases) {
        Paths64 out;
        ASSERT_TRUE(BooleanOp(c.type, FillRule::NonZero, {Square(0, 0, 10, 10)}, {Square(5, 5, 15, 15)}, out));
        int64_t total = 0;
        for (const Path64& p : out)
            total += Area2(p);
        EXPECT_EQ(total, c.area2) << static_cast<int>(c.type);
    }
}

TEST(VorClipper, TreeOfOutlinesHolesAndIslands)
{
    PolyTree64 tree;
    ASSERT_TRUE(BooleanOp(ClipType::Xor, FillRule::NonZero, {Square(0, 0, 30, 30), Square(10, 10, 20, 20)},
                          {}, tree));
    // Both squares run the same way: non-zero fills the inner one too.
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_TRUE(tree.children[0].children.empty());

    Path64 inner = Square(10, 10, 20, 20);
    std::reverse(inner.begin(), inner.end());
    Path64 island = Square(13, 13, 17, 17);
    ASSERT_TRUE(BooleanOp(ClipType::Union, FillRule::NonZero, {Square(0, 0, 30, 30), inner, island}, {}, tree));
    ASSERT_EQ(tree.children.size(), 1u);
    const PolyPath64& outer = tree.children[0];
    EXPECT_FALSE(outer.isHole);
    EXPECT_GT(Area2(outer.polygon), 0);
    ASSERT_EQ(outer.children.size(), 1u);
    const PolyPath64& hole = outer.children[0];
    EXPECT_TRUE(hole.isHole);
    EXPECT_LT(Area2(hole.polygon), 0);
    ASSERT_EQ(hole.children.size(), 1u);
    EXPECT_EQ(Area2(hole.children[0].polygon), 2 * 16);
}

TEST(VorClipper, CollinearPointsKeptOnRequest)
{
    const Path64 p = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
    Paths64 out;
    ASSERT_TRUE(BooleanOp(ClipType::Union, FillRule::NonZero, {p}, {}, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 5u);
    BooleanOptions drop;
    drop.preserveCollinear = false;
    ASSERT_TRUE(BooleanOp(ClipType::Union, FillRule::NonZero, {p}, {}, out, drop));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);
}

TEST(VorClipper, Offsetting)
{
    Paths64 out;
    ASSERT_TRUE(InflatePaths({Square(0, 0, 1000, 1000)}, 100, JoinType::Miter, EndType::Polygon, 2.0, 0, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Area2(out[0]), 2 * 1200 * 1200);

    // The arc tolerance decides how finely a rounded corner is drawn.
    Paths64 coarse, fine;
    ASSERT_TRUE(InflatePaths({Square(0, 0, 1000, 1000)}, 1000, JoinType::Round, EndType::Polygon, 2.0, 50, coarse));
    ASSERT_TRUE(InflatePaths({Square(0, 0, 1000, 1000)}, 1000, JoinType::Round, EndType::Polygon, 2.0, 1, fine));
    ASSERT_EQ(coarse.size(), 1u);
    ASSERT_EQ(fine.size(), 1u);
    EXPECT_LT(coarse[0].size() * 3, fine[0].size());

    // A sharp spike is cut at twice delta by the miter limit.
    const Path64 spike = {{0, 0}, {10000, 500}, {0, 1000}};
    ASSERT_TRUE(InflatePaths({spike}, 100, JoinType::Miter, EndType::Polygon, 2.0, 0, out));
    ASSERT_EQ(out.size(), 1u);
    int64_t maxX = 0;
    for (const Point64& p : out[0])
        maxX = std::max(maxX, p.x);
    EXPECT_LE(maxX, 10000 + 200);

    // Shrinking away.
    ASSERT_TRUE(InflatePaths({Square(0, 0, 100, 100)}, -60, JoinType::Miter, EndType::Polygon, 2.0, 0, out));
    EXPECT_TRUE(out.empty());
}

TEST(VorClipper, OutOfRangeIsRefused)
{
    PolyTree64 tree;
    tree.children.resize(1);
    EXPECT_FALSE(BooleanOp(ClipType::Union, FillRule::NonZero, {Square(0, 0, kMaxCoord + 1, 10)}, {}, tree));
    EXPECT_TRUE(tree.children.empty());
    Paths64 out{{}};
    EXPECT_FALSE(BooleanOp(ClipType::Union, FillRule::NonZero, {}, {Square(-kMaxCoord - 1, 0, 0, 10)}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(InflatePaths({Square(0, 0, 10, 10)}, 1e300, JoinType::Round, EndType::Polygon, 2.0, 1, out));
    EXPECT_FALSE(InflatePaths({Square(0, 0, 10, 10)}, NAN, JoinType::Round, EndType::Polygon, 2.0, 1, out));
    EXPECT_FALSE(InflatePaths({Square(0, 0, kMaxCoord - 10, 10)}, 100, JoinType::Miter, EndType::Polygon, 2.0, 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_STREQ(ClipperVersion(), "6.4.2");
}
