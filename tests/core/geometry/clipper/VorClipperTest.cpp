#include "core/geometry/clipper/VorClipper.h"
#include "core/geometry/clipper/PieceJoin.h"
#include "core/geometry/clipper/RegionBoolean.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>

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

namespace {

__int128 Area2Wide(const Path64& p)
{
    __int128 a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point64& v = p[i];
        const Point64& u = p[(i + 1) % p.size()];
        a += static_cast<__int128>(v.x) * u.y - static_cast<__int128>(u.x) * v.y;
    }
    return a;
}

// Every ring of the tree: outer ones counter-clockwise, holes clockwise.
void Rings(const std::vector<PolyPath64>& nodes, Paths64& out)
{
    for (const PolyPath64& n : nodes) {
        out.push_back(n.polygon);
        Rings(n.children, out);
    }
}

// The outer polygons of a tree, islands in holes included.
size_t Outlines(const std::vector<PolyPath64>& nodes)
{
    size_t count = 0;
    for (const PolyPath64& n : nodes) {
        count += n.isHole ? 0 : 1;
        count += Outlines(n.children);
    }
    return count;
}

double SignedArea(const Paths64& rings)
{
    __int128 sum = 0;
    for (const Path64& r : rings)
        sum += Area2Wide(r);
    return static_cast<double>(sum) / 2;
}

// Overlapping rectangles of whole units, or simple hexagons of random
// points (edges at any angle, most of them not convex) scaled by 1000.
Paths64 Shapes(int count, bool slanted, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int64_t field = static_cast<int64_t>(std::sqrt(double(count)) * 1000);
    std::uniform_int_distribution<int64_t> pos(-field / 2, field / 2), size(100, 2000);
    Paths64 out;
    for (int i = 0; i < count; ++i) {
        const int64_t x = pos(rng), y = pos(rng);
        if (!slanted) {
            out.push_back(Square(x, y, x + size(rng), y + size(rng)));
            continue;
        }
        Path64 p;
        for (int k = 0; k < 6; ++k)
            p.push_back({(x + size(rng)) * 1000, (y + size(rng)) * 1000});
        double cx = 0, cy = 0;
        for (const Point64& q : p) {
            cx += static_cast<double>(q.x) / 6;
            cy += static_cast<double>(q.y) / 6;
        }
        std::sort(p.begin(), p.end(), [&](const Point64& u, const Point64& v) {
            return std::atan2(double(u.y) - cy, double(u.x) - cx) < std::atan2(double(v.y) - cy, double(v.x) - cx);
        });
        out.push_back(p);
    }
    return out;
}

// Winding numbers of a set of rings at points, the rings found by box.
class Windings {
public:
    explicit Windings(const Paths64& rings) : rings_(rings)
    {
        for (const Path64& r : rings) {
            Box b{r[0].x, r[0].y, r[0].x, r[0].y};
            for (const Point64& q : r)
                b = {std::min(b.x0, q.x), std::min(b.y0, q.y), std::max(b.x1, q.x), std::max(b.y1, q.y)};
            boxes_.push_back(b);
        }
    }
    int At(double x, double y) const
    {
        int w = 0;
        for (size_t k = 0; k < rings_.size(); ++k) {
            const Box& b = boxes_[k];
            if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1)
                continue;
            const Path64& p = rings_[k];
            for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                const Point64& a = p[j];
                const Point64& c = p[i];
                const double side = double(c.x - a.x) * (y - double(a.y)) - (x - double(a.x)) * double(c.y - a.y);
                if (a.y <= y && c.y > y && side > 0)
                    ++w;
                else if (a.y > y && c.y <= y && side < 0)
                    --w;
            }
        }
        return w;
    }

private:
    struct Box {
        int64_t x0, y0, x1, y1;
    };
    const Paths64& rings_;
    std::vector<Box> boxes_;
};

} // namespace

// Split into many regions, every operation covers what one run covers: the
// same area, and at sample points the same places, each once (pieces never
// overlap). Slanted edges cut by a region's border end on the nearest unit.
TEST(VorClipper, RegionsCoverWhatOneRunCovers)
{
    for (const bool slanted : {false, true}) {
        const Paths64 a = Shapes(1500, slanted, 5), b = Shapes(1500, slanted, 6);
        const double unit = slanted ? 1000 : 1;
        const double field = std::sqrt(1500.0) * 1000 * unit;
        for (const ClipType type : {ClipType::Union, ClipType::Intersection, ClipType::Difference, ClipType::Xor}) {
            PolyTree64 whole, split;
            ASSERT_TRUE(BooleanOp(type, FillRule::NonZero, a, b, whole));
            // One run of the library's exclusive or joins parts of the two
            // operands that meet along an edge only in some places, and
            // some that meet at points.
            if (type == ClipType::Xor)
                JoinAbuttingPolygons(whole);
            ASSERT_TRUE(BooleanOpByRegions(type, FillRule::NonZero, a, b, split, 400, 3));
            Paths64 wholeRings, splitRings;
            Rings(whole.children, wholeRings);
            Rings(split.children, splitRings);
            // The pieces cut on the regions' borders are joined again.
            if (type != ClipType::Xor || slanted)
                EXPECT_EQ(Outlines(split.children), Outlines(whole.children)) << slanted << int(type);
            PolyTree64 apart;
            ASSERT_TRUE(BooleanOpByRegions(type, FillRule::NonZero, a, b, apart, 400, 3, false));
            EXPECT_GT(Outlines(apart.children), Outlines(split.children) + 20) << slanted << int(type);
            const double area = SignedArea(wholeRings);
            EXPECT_NEAR(SignedArea(splitRings), area, slanted ? area * 1e-6 : 0) << slanted << int(type);
            const Windings inWhole(wholeRings), inSplit(splitRings);
            std::mt19937 rng(9);
            // Half units never lie on an edge of rectangles.
            std::uniform_int_distribution<int64_t> at(static_cast<int64_t>(-0.6 * field), static_cast<int64_t>(0.6 * field));
            int differ = 0;
            for (int i = 0; i < 3000; ++i) {
                const double x = double(at(rng)) + 0.5, y = double(at(rng)) + 0.5;
                const int w = inSplit.At(x, y);
                ASSERT_TRUE(w == 0 || w == 1) << slanted << int(type) << " " << x << " " << y;
                differ += w != inWhole.At(x, y);
            }
            EXPECT_LE(differ, slanted ? 1 : 0) << slanted << int(type);
        }
    }
}

// Both sides of a cut find the same points on it, whichever way a path
// runs: a round shape (400 vertices, edges at every angle) and its mirror
// image cut into quarters leave no gap and no overlap along the cuts.
TEST(VorClipper, RegionsMeetOnTheirCutLines)
{
    Path64 round;
    for (int k = 0; k < 400; ++k) {
        const double a = 2 * 3.14159265358979 * k / 400;
        round.push_back({std::llround(100003 * std::cos(a)) + 7, std::llround(99991 * std::sin(a)) - 3});
    }
    const Path64 reversed(round.rbegin(), round.rend());
    for (const Path64& p : {round, reversed}) {
        PolyTree64 split;
        ASSERT_TRUE(BooleanOpByRegions(ClipType::Union, FillRule::NonZero, {p}, {}, split, 150, 2, false));
        EXPECT_EQ(split.children.size(), 4u);
        Paths64 rings, united;
        Rings(split.children, rings);
        ASSERT_TRUE(BooleanOp(ClipType::Union, FillRule::NonZero, rings, {}, united));
        ASSERT_EQ(united.size(), 1u);
        EXPECT_EQ(SignedArea(united), SignedArea(rings));
        EXPECT_NEAR(SignedArea(rings), std::fabs(static_cast<double>(Area2Wide(round))) / 2, 1.0);
        // Joined again, the quarters are the one polygon of the union.
        PolyTree64 joined;
        ASSERT_TRUE(BooleanOpByRegions(ClipType::Union, FillRule::NonZero, {p}, {}, joined, 150, 2));
        ASSERT_EQ(joined.children.size(), 1u);
        EXPECT_TRUE(joined.children[0].children.empty());
        EXPECT_EQ(Area2Wide(joined.children[0].polygon), 2 * static_cast<__int128>(SignedArea(rings)));
    }
}

// Shapes stacked over one place cannot be parted by any cut: they stay in
// one region instead of being halved down to single units.
TEST(VorClipper, StackedShapesStayInOneRegion)
{
    const Paths64 stack(5000, Square(0, 0, 1000000, 1000000));
    PolyTree64 tree;
    ASSERT_TRUE(BooleanOpByRegions(ClipType::Union, FillRule::NonZero, stack, {}, tree, 100));
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(Area2Wide(tree.children[0].polygon), __int128(2) * 1000000 * 1000000);
}

TEST(VorClipper, RegionsRefuseWhatOneRunRefuses)
{
    Paths64 many = Shapes(100, false, 1);
    many.push_back(Square(0, 0, kMaxCoord + 1, 10));
    PolyTree64 tree;
    EXPECT_FALSE(BooleanOpByRegions(ClipType::Union, FillRule::NonZero, many, {}, tree, 8));
    EXPECT_TRUE(tree.children.empty());
    // Paths of fewer than three points take no part, split or not.
    ASSERT_TRUE(BooleanOpByRegions(ClipType::Union, FillRule::NonZero, {{{0, 0}, {5, 5}}, {}}, {Square(0, 0, 4, 4)},
                                   tree, 1));
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(Area2(tree.children[0].polygon), 2 * 16);
}

// In a large result every ring lies within the ring that holds it and runs
// the other way round. The clipping library's own tree filed holes under
// small islands far from them, and those holes then came out filled.
TEST(VorClipper, LargeTreesNestEachRingInTheRingThatHoldsIt)
{
    const Paths64 a = Shapes(4500, false, 2), b = Shapes(4500, false, 3);
    for (const ClipType type : {ClipType::Xor, ClipType::Difference}) {
        PolyTree64 tree;
        Paths64 flat;
        ASSERT_TRUE(BooleanOp(type, FillRule::NonZero, a, b, tree));
        ASSERT_TRUE(BooleanOp(type, FillRule::NonZero, a, b, flat));
        Paths64 rings;
        Rings(tree.children, rings);
        EXPECT_EQ(rings.size(), flat.size()) << int(type);
        EXPECT_EQ(SignedArea(rings), SignedArea(flat)) << int(type);
        size_t misplaced = 0, holes = 0;
        const std::function<void(const PolyPath64*, const std::vector<PolyPath64>&)> walk =
            [&](const PolyPath64* parent, const std::vector<PolyPath64>& nodes) {
                for (const PolyPath64& node : nodes) {
                    const bool hole = Area2Wide(node.polygon) < 0;
                    holes += hole;
                    misplaced += node.isHole != hole || hole != (parent && !parent->isHole);
                    if (parent) {
                        const auto [px0, px1] = std::minmax_element(parent->polygon.begin(), parent->polygon.end(),
                                                                     [](auto& p, auto& q) { return p.x < q.x; });
                        const auto [py0, py1] = std::minmax_element(parent->polygon.begin(), parent->polygon.end(),
                                                                     [](auto& p, auto& q) { return p.y < q.y; });
                        for (const Point64& p : node.polygon)
                            if (p.x < px0->x || p.x > px1->x || p.y < py0->y || p.y > py1->y) {
                                ++misplaced;
                                break;
                            }
                    }
                    walk(&node, node.children);
                }
            };
        walk(nullptr, tree.children);
        EXPECT_GT(holes, 50u) << int(type);
        EXPECT_EQ(misplaced, 0u) << int(type);
    }
}

// Pieces that meet along an edge come out as one polygon, as one union of
// them gives; pieces that meet only at a point stay apart.
TEST(PieceJoin, PiecesMeetingAlongAnEdgeBecomeOne)
{
    struct Case {
        const char* name;
        Paths64 pieces;
        size_t polygons;
        size_t holes;
    } cases[] = {
        {"side by side", {Square(0, 0, 10, 10), Square(10, 0, 20, 10)}, 1, 0},
        {"offset along the edge", {Square(0, 0, 10, 10), Square(10, 5, 20, 30)}, 1, 0},
        {"corner to corner", {Square(0, 0, 10, 10), Square(10, 10, 20, 20)}, 2, 0},
        {"frame of four", {Square(0, 0, 10, 30), Square(10, 0, 20, 10), Square(10, 20, 20, 30), Square(20, 0, 30, 30)},
         1, 1},
        {"apart", {Square(0, 0, 10, 10), Square(11, 0, 20, 10)}, 2, 0},
        {"slanted cut", {{{0, 0}, {10, 0}, {4, 10}, {0, 10}}, {{10, 0}, {20, 0}, {20, 10}, {4, 10}}}, 1, 0},
    };
    for (const Case& c : cases) {
        PolyTree64 tree;
        for (const Path64& p : c.pieces)
            tree.children.push_back({p, false, {}});
        Paths64 before;
        Rings(tree.children, before);
        JoinAbuttingPolygons(tree);
        Paths64 after;
        Rings(tree.children, after);
        EXPECT_EQ(tree.children.size(), c.polygons) << c.name;
        size_t holes = 0;
        for (const PolyPath64& n : tree.children)
            holes += n.children.size();
        EXPECT_EQ(holes, c.holes) << c.name;
        EXPECT_EQ(SignedArea(after), SignedArea(before)) << c.name;
        for (const PolyPath64& n : tree.children) {
            EXPECT_GT(Area2Wide(n.polygon), 0) << c.name;
            for (const PolyPath64& h : n.children)
                EXPECT_LT(Area2Wide(h.polygon), 0) << c.name;
        }
    }
}

// The halves of a frame cut through its hole, given as the scan beam gives
// rings, come out as the frame: one outline, one hole.
TEST(PieceJoin, RingsOfAFrameCutThroughItsHoleMakeTheFrame)
{
    for (const bool clockwise : {false, true}) {
        Paths64 rings = {{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 15}, {10, 15}, {10, 20}, {0, 20}},
                         {{10, 0}, {20, 0}, {20, 20}, {10, 20}, {10, 15}, {15, 15}, {15, 5}, {10, 5}}};
        if (clockwise)
            for (Path64& r : rings)
                std::reverse(r.begin(), r.end());
        std::vector<PolyPath64> joined;
        JoinAbuttingRings(rings, joined);
        EXPECT_TRUE(rings.empty());
        ASSERT_EQ(joined.size(), 1u);
        ASSERT_EQ(joined[0].children.size(), 1u);
        const __int128 sign = clockwise ? -1 : 1;
        EXPECT_EQ(Area2Wide(joined[0].polygon), sign * 2 * 400);
        EXPECT_EQ(Area2Wide(joined[0].children[0].polygon), -sign * 2 * 100);
    }
}

// Rings meeting at a corner that only they have are joined there, into a
// ring that touches itself and covers each place once; where a third ring
// has the corner too, or the joined ring would pass the limit, they stay
// apart.
TEST(PieceJoin, RingsMeetingAtACornerAreJoinedThere)
{
    // The parts of two crossing squares covered by one of them alone.
    const Path64 aOnly = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    const Path64 bOnly = {{10, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 10}, {10, 10}};
    struct Case {
        const char* name;
        Paths64 rings;
        size_t limit;
        size_t left;
    } cases[] = {
        {"crossing squares", {aOnly, bOnly}, SIZE_MAX, 1},
        {"chain of corners", {Square(0, 0, 10, 10), Square(10, 10, 20, 20), Square(20, 20, 30, 30)}, SIZE_MAX, 1},
        {"three at a corner", {Square(0, 0, 10, 10), Square(10, 10, 20, 20), {{10, 10}, {15, 0}, {20, 0}}}, SIZE_MAX, 3},
        {"over the limit", {Square(0, 0, 10, 10), Square(10, 10, 20, 20)}, 8, 2},
        {"at the limit", {Square(0, 0, 10, 10), Square(10, 10, 20, 20)}, 9, 1},
    };
    for (Case& c : cases) {
        const double area = SignedArea(c.rings);
        JoinRingsAtCorners(c.rings, c.limit);
        EXPECT_EQ(c.rings.size(), c.left) << c.name;
        EXPECT_EQ(SignedArea(c.rings), area) << c.name;
        for (const Path64& r : c.rings)
            EXPECT_LE(r.size(), c.limit) << c.name;
        Paths64 united;
        ASSERT_TRUE(BooleanOp(ClipType::Union, FillRule::NonZero, c.rings, {}, united));
        EXPECT_EQ(SignedArea(united), area) << c.name;
    }
}
