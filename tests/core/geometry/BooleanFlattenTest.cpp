// Result-tree flattening keeps the shape: every outer polygon comes out as
// one outline that holds the area of the polygon minus its holes, holds each
// hole exactly once between two copies of the point it is bridged to, and
// crosses itself nowhere; islands come out as paths of their own first.

#include "core/geometry/BooleanFlatten.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using vorclip::Path64;
using vorclip::Paths64;
using vorclip::Point64;
using vorclip::PolyPath64;

using Wide = __int128;

Wide TwiceArea(const Path64& p)
{
    Wide a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point64& u = p[i];
        const Point64& v = p[(i + 1) % p.size()];
        a += Wide(u.x) * v.y - Wide(v.x) * u.y;
    }
    return a;
}

int Side(const Point64& a, const Point64& b, const Point64& c)
{
    const Wide cross = Wide(b.x - a.x) * (c.y - a.y) - Wide(b.y - a.y) * (c.x - a.x);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// Two segments that cross at one point inside both (touching and running
// along each other, as a bridge does, are no crossing).
bool Cross(const Point64& a, const Point64& b, const Point64& c, const Point64& d)
{
    return Side(a, b, c) * Side(a, b, d) < 0 && Side(c, d, a) * Side(c, d, b) < 0;
}

// Whether any two edges of the closed path cross.
bool CrossesItself(const Path64& p)
{
    struct Edge {
        Point64 a, b;
        int64_t x1, x2, y1, y2;
    };
    std::vector<Edge> edges;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point64& a = p[i];
        const Point64& b = p[(i + 1) % p.size()];
        edges.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& u, const Edge& v) { return u.x1 < v.x1; });
    // Plain pointers: this loop runs unoptimised in the tests, where each
    // vector access would be a call.
    const Edge* e = edges.data();
    const size_t n = edges.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n && e[j].x1 <= e[i].x2; ++j)
            if (e[j].y1 <= e[i].y2 && e[i].y1 <= e[j].y2 && Cross(e[i].a, e[i].b, e[j].a, e[j].b))
                return true;
    return false;
}

// Whether two closed paths share no point and cross nowhere.
bool Apart(const Path64& p, const Path64& q)
{
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t j = 0; j < q.size(); ++j)
            if (p[i] == q[j] || Cross(p[i], p[(i + 1) % p.size()], q[j], q[(j + 1) % q.size()]))
                return false;
    return true;
}

// The hole's ring from its top vertex (the first of greatest y) round and
// back to it.
Path64 RingFromTop(const Path64& hole)
{
    size_t top = 0;
    for (size_t i = 1; i < hole.size(); ++i)
        if (hole[i].y > hole[top].y)
            top = i;
    Path64 ring;
    for (size_t i = 0; i <= hole.size(); ++i)
        ring.push_back(hole[(top + i) % hole.size()]);
    return ring;
}

struct PointLess {
    bool operator()(const Point64& a, const Point64& b) const { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

// One flattened outer polygon. `slack` bounds twice the area that rounding
// the bridge points onto sloped edges may add per bridge.
void ExpectOutline(const PolyPath64& node, const Path64& flat, Wide slack)
{
    Wide area = TwiceArea(node.polygon);
    std::set<Point64, PointLess> given(node.polygon.begin(), node.polygon.end());
    // The holes in the order they are spliced: higher tops first, equal tops
    // by child order.
    std::vector<std::pair<size_t, Path64>> rings;
    for (size_t c = 0; c < node.children.size(); ++c) {
        const Path64& hole = node.children[c].polygon;
        area += TwiceArea(hole);
        given.insert(hole.begin(), hole.end());
        rings.emplace_back(c, RingFromTop(hole));
    }
    std::stable_sort(rings.begin(), rings.end(),
                     [](const auto& u, const auto& v) { return u.second[0].y > v.second[0].y; });

    EXPECT_FALSE(CrossesItself(flat));
    const Wide error = TwiceArea(flat) - area;
    EXPECT_LE(error < 0 ? -error : error, slack * Wide(rings.size()));

    // Taking the holes out again, the last spliced first, leaves the
    // outline: each ring is there once, between two copies of a point
    // straight above its top, which is a new bridge point or a given vertex.
    // (A bridge to an edge less than one unit above the top starts on the
    // top itself.)
    Path64 rest = flat;
    for (auto it = rings.rbegin(); it != rings.rend(); ++it) {
        const Path64& ring = it->second;
        SCOPED_TRACE(testing::Message() << "hole " << it->first);
        size_t found = 0, at = 0;
        for (size_t i = 0; i + ring.size() <= rest.size(); ++i)
            if (std::equal(ring.begin(), ring.end(), rest.begin() + std::ptrdiff_t(i))) {
                ++found;
                at = i;
            }
        ASSERT_EQ(found, 1u);
        ASSERT_GT(at, 0u);
        ASSERT_LT(at + ring.size(), rest.size());
        const Point64 above = rest[at - 1];
        EXPECT_EQ(rest[at + ring.size()], above);
        EXPECT_EQ(above.x, ring[0].x);
        EXPECT_GE(above.y, ring[0].y);
        const bool bridged = !given.contains(above) || above == ring[0];
        rest.erase(rest.begin() + std::ptrdiff_t(bridged ? at - 1 : at),
                   rest.begin() + std::ptrdiff_t(at + ring.size() + 1));
    }
    EXPECT_EQ(rest, node.polygon);
}

// The whole output of a tree whose holes lie inside their outer polygon and
// apart from each other: islands (children of holes) in order, each before
// the path that holds it.
void ExpectFlattened(const PolyPath64& node, const Paths64& out, size_t& next, Wide slack)
{
    for (const PolyPath64& hole : node.children)
        for (const PolyPath64& island : hole.children)
            ExpectFlattened(island, out, next, slack);
    ASSERT_LT(next, out.size());
    const Path64& flat = out[next++];
    if (node.children.empty())
        EXPECT_EQ(flat, node.polygon);
    else
        ExpectOutline(node, flat, slack);
}

void ExpectFlattened(const PolyPath64& node, Wide slack)
{
    Paths64 out;
    AddPolyNodeToVorantPaths(node, out);
    size_t next = 0;
    ExpectFlattened(node, out, next, slack);
    EXPECT_EQ(next, out.size());
}

// A polygon that is star-shaped around (cx, cy), with radii between r1 and
// r2, counter-clockwise or clockwise; rounded to whole units. Empty when
// rounding made it cross itself.
Path64 Star(std::mt19937_64& rng, double cx, double cy, double r1, double r2, int n, bool clockwise)
{
    std::uniform_real_distribution<double> jitter(-0.25, 0.25), radius(r1, r2);
    Path64 p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * (i + jitter(rng)) / n, r = radius(rng);
        p.push_back({std::llround(cx + r * std::cos(a)), std::llround(cy + r * std::sin(a))});
    }
    if (clockwise)
        std::reverse(p.begin(), p.end());
    const std::set<Point64, PointLess> distinct(p.begin(), p.end());
    if (distinct.size() != p.size() || CrossesItself(p))
        return {};
    return p;
}

// A rectangle with its corners in the given order of start and direction,
// so the top vertex and the ray's first hit fall on different corners.
Path64 Rectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int start, bool clockwise)
{
    Path64 corners = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    if (clockwise)
        std::swap(corners[1], corners[3]);
    Path64 path;
    for (int i = 0; i < 4; ++i)
        path.push_back(corners[size_t((start + i) % 4)]);
    return path;
}

} // namespace

TEST(BoolFlattenKeepsShape, RandomTreesOnCoarseAndFineGrids)
{
    // Holes in the cells of a grid inside a star-shaped outline, islands in
    // some holes and ponds in some islands. Small cells put many tops at
    // equal heights and rays through vertices; large ones far from the
    // origin test the crossing arithmetic, and cells wider than 2^31 units
    // its wide form.
    struct Grid {
        double cell;
        double origin;
    };
    for (const Grid grid : {Grid{40, 0}, Grid{60, -2000}, Grid{1e6, -1099511627776.0}, Grid{3e9, -4398046511104.0}}) {
        std::mt19937_64 rng(static_cast<uint64_t>(grid.cell));
        std::uniform_int_distribution<int> cellsPerSide(1, 6), corners(5, 9), outlineCorners(8, 24);
        for (int round = 0; round < 200; ++round) {
            const int k = cellsPerSide(rng);
            // The outline holds the disc of radius 0.75 r, the square of
            // the cells inside it.
            const double half = k * grid.cell / 2, r = half / 0.5;
            const double cx = grid.origin + r, cy = grid.origin + r;
            PolyPath64 outer;
            outer.polygon = Star(rng, cx, cy, 0.95 * r, r, outlineCorners(rng), false);
            if (outer.polygon.empty())
                continue;
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    if (rng() % 6 == 0)
                        continue;
                    const double hx = cx - half + (i + 0.5) * grid.cell, hy = cy - half + (j + 0.5) * grid.cell;
                    PolyPath64 hole;
                    hole.polygon = Star(rng, hx, hy, 0.3 * grid.cell, 0.45 * grid.cell, corners(rng), true);
                    if (hole.polygon.empty())
                        continue;
                    if (rng() % 3 == 0) {
                        PolyPath64 island;
                        island.polygon = Star(rng, hx, hy, 0.1 * grid.cell, 0.15 * grid.cell, 5, false);
                        if (!island.polygon.empty() && Apart(island.polygon, hole.polygon)) {
                            PolyPath64 pond;
                            pond.polygon = Star(rng, hx, hy, 0.03 * grid.cell, 0.05 * grid.cell, 5, true);
                            if (!pond.polygon.empty() && Apart(pond.polygon, island.polygon) && rng() % 2 == 0)
                                island.children.push_back(pond);
                            hole.children.push_back(island);
                        }
                    }
                    outer.children.push_back(hole);
                }
            std::shuffle(outer.children.begin(), outer.children.end(), rng);
            SCOPED_TRACE(testing::Message() << "cell " << grid.cell << " round " << round);
            // A bridge point rounds its height by less than one unit.
            ExpectFlattened(outer, Wide(std::llround(2 * r + 2)));
        }
    }
}

TEST(BoolFlattenKeepsShape, ManyRectangularHolesInGridsAndColumns)
{
    std::mt19937_64 rng(7);
    // Holes aligned in rows and columns with shared x coordinates, as a
    // merge of rectangles leaves them; a tall column makes every hole bridge
    // into the one above it, so blocks are spliced deep inside earlier ones.
    // Bridges end on level edges: the area is kept exactly.
    for (const int columns : {1, 3, 17}) {
        const int rows = 3000 / columns;
        PolyPath64 outer;
        outer.polygon = Rectangle(-10, -10, columns * 10 + 10, rows * 10 + 10, 1, false);
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r) {
                PolyPath64 hole;
                const int64_t x = c * 10 + int64_t(rng() % 2), y = r * 10 + int64_t(rng() % 2);
                hole.polygon = Rectangle(x, y, x + 5 + int64_t(rng() % 3), y + 5 + int64_t(rng() % 4), int(rng() % 4),
                                         rng() % 2 == 0);
                outer.children.push_back(hole);
            }
        std::shuffle(outer.children.begin(), outer.children.end(), rng);
        SCOPED_TRACE(testing::Message() << columns << " columns");
        ExpectFlattened(outer, 0);
    }
}

TEST(BoolFlattenKeepsShape, DegenerateNodes)
{
    PolyPath64 single;
    single.polygon = {{5, 5}};
    PolyPath64 hole;
    hole.polygon = {{5, 1}};
    single.children.push_back(hole); // a ray straight up into the lone vertex
    hole.polygon = {{5, 9}};
    single.children.push_back(hole); // nothing above: kept apart
    hole.polygon.clear();
    single.children.push_back(hole); // an empty hole is left out
    Paths64 out;
    AddPolyNodeToVorantPaths(single, out);
    EXPECT_EQ(out, (Paths64{{{5, 9}}, {{5, 5}, {5, 1}, {5, 1}, {5, 5}}}));

    PolyPath64 empty; // no outline at all: every hole stays apart
    hole.polygon = {{0, 0}, {1, 0}, {1, 1}};
    empty.children = {hole, hole};
    out.clear();
    AddPolyNodeToVorantPaths(empty, out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], hole.polygon);
    EXPECT_EQ(out[1], hole.polygon);
    for (size_t i = 2; i < out.size(); ++i)
        EXPECT_TRUE(out[i].empty()) << i;

    // Children are holes only at even levels: under a hole (level 2) they
    // are left alone, under an island (level 3) they are spliced.
    PolyPath64 square;
    square.polygon = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    hole.polygon = {{2, 2}, {2, 4}, {4, 4}, {4, 2}};
    square.children = {hole};
    for (const int level : {0, 2}) {
        out.clear();
        AddPolyNodeToVorantPaths(square, out, level);
        EXPECT_EQ(out, Paths64{square.polygon}) << level;
    }
    out.clear();
    AddPolyNodeToVorantPaths(square, out, 3);
    EXPECT_EQ(out, (Paths64{{{0, 0}, {10, 0}, {10, 10}, {2, 10}, {2, 4}, {4, 4}, {4, 2}, {2, 2}, {2, 4}, {2, 10},
                             {0, 10}}}));

    // A hole whose top lies less than one unit below a sloped edge: the
    // truncated crossing height is the top's own, and the hole is still
    // spliced there, not left out as a filled path of its own.
    PolyPath64 slope;
    slope.polygon = {{104, 180}, {102, 183}, {95, 182}, {96, 176}, {101, 176}};
    hole.polygon = {{100, 179}, {99, 179}, {99, 181}, {101, 182}, {102, 181}};
    slope.children = {hole};
    out.clear();
    AddPolyNodeToVorantPaths(slope, out);
    EXPECT_EQ(out, (Paths64{{{104, 180}, {102, 183}, {101, 182}, {101, 182}, {102, 181}, {100, 179}, {99, 179},
                             {99, 181}, {101, 182}, {101, 182}, {95, 182}, {96, 176}, {101, 176}}}));

    // Two equal holes below a step of the outline: the first bridges to the
    // edge above, the second to the first one's bridge point, which is an
    // outline vertex by then.
    PolyPath64 step;
    step.polygon = {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 20}, {0, 20}};
    hole.polygon = {{5, 2}, {7, 2}, {7, 4}, {5, 4}};
    step.children = {hole, hole};
    out.clear();
    AddPolyNodeToVorantPaths(step, out);
    const Path64 ring = {{7, 4}, {5, 4}, {5, 2}, {7, 2}, {7, 4}};
    Path64 expected = {{0, 0}, {10, 0}, {10, 10}, {7, 10}};
    expected.insert(expected.end(), ring.begin(), ring.end());
    expected.push_back({7, 10});
    expected.insert(expected.end(), ring.begin(), ring.end());
    expected.insert(expected.end(), {{7, 10}, {5, 10}, {5, 20}, {0, 20}});
    EXPECT_EQ(out, Paths64{expected});
}

// A hole whose top lies on the outline, with nothing above it, is joined at
// its top, at a vertex or on an edge of the outline, and not left apart as a
// path that would be stored filled. The same with enough further holes for
// the indexed search.
TEST(BoolFlattenKeepsShape, HoleTouchingTheOutlineAtItsTopIsJoinedThere)
{
    const Path64 hole = {{50, 100}, {60, 80}, {40, 80}};
    const Path64 withVertex = {{0, 0}, {100, 0}, {100, 100}, {50, 100}, {0, 100}};
    const Path64 plain = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const Path64 joined = {{0, 0}, {100, 0}, {100, 100}, {50, 100}, {60, 80}, {40, 80}, {50, 100}, {0, 100}};
    for (const Path64& outline : {withVertex, plain}) {
        PolyPath64 node;
        node.polygon = outline;
        node.children.push_back({hole, true, {}});
        Paths64 out;
        AddPolyNodeToVorantPaths(node, out);
        EXPECT_EQ(out, Paths64{joined}) << outline.size();

        // Squares left of the touching hole: they bridge up to the top edge.
        for (int64_t i = 0; i < 6; ++i)
            node.children.push_back({{{2 + 6 * i, 10}, {2 + 6 * i, 20}, {7 + 6 * i, 20}, {7 + 6 * i, 10}}, true, {}});
        out.clear();
        AddPolyNodeToVorantPaths(node, out);
        ASSERT_EQ(out.size(), 1u) << outline.size();
        Wide expected = TwiceArea(outline);
        for (const PolyPath64& h : node.children)
            expected += TwiceArea(h.polygon);
        EXPECT_EQ(TwiceArea(out[0]), expected) << outline.size();
        EXPECT_NE(std::search(out[0].begin(), out[0].end(), joined.begin() + 3, joined.end() - 1), out[0].end());
    }
}
