// The hole splicing of result-tree flattening against a plain reference that
// walks the whole outline for every hole: both must give the same points in
// the same order, whatever the tree.

#include "core/geometry/BooleanFlatten.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>

namespace {

using vorclip::Path64;
using vorclip::Paths64;
using vorclip::Point64;
using vorclip::PolyPath64;

struct RefHole {
    int32_t child;
    int32_t top;
    int64_t y;
    int64_t x;
    bool operator<(const RefHole& o) const { return y != o.y ? y > o.y : child < o.child; }
};

constexpr int64_t kNoHit = (int64_t{1} << 61) - 1;

int64_t RefCrossing(int64_t ya, int64_t yb, int64_t dx, int64_t span)
{
    return ya + static_cast<int64_t>(static_cast<__int128>(yb - ya) * dx / span);
}

// One scan of the whole outline per hole, splicing into a fresh copy.
void Reference(const PolyPath64& node, Paths64& out, int level = 1)
{
    if (node.children.empty()) {
        out.push_back(node.polygon);
        return;
    }
    Path64 outline = node.polygon;
    std::set<RefHole> holes;
    const int childLevel = level + 1;
    for (size_t c = 0; c < node.children.size(); ++c) {
        if (childLevel < 2 || childLevel % 2 != 0)
            continue;
        const PolyPath64& hole = node.children[c];
        if (hole.polygon.empty())
            continue;
        size_t top = 0;
        for (size_t i = 1; i < hole.polygon.size(); ++i)
            if (hole.polygon[i].y > hole.polygon[top].y)
                top = i;
        holes.insert({int32_t(c), int32_t(top), hole.polygon[top].y, hole.polygon[top].x});
        for (const PolyPath64& island : hole.children)
            Reference(island, out, childLevel + 1);
    }
    for (const RefHole& h : holes) {
        const Path64& hole = node.children[size_t(h.child)].polygon;
        const size_t n = outline.size();
        int64_t best = kNoHit;
        size_t a = n;
        for (size_t k = 0; k < n; ++k) {
            const Point64& p = outline[k];
            const Point64& q = outline[(k + 1) % n];
            if (p.x == h.x && h.y < p.y && p.y < best) {
                best = p.y;
                a = k;
            }
            int64_t cross = kNoHit;
            if (p.x < h.x && h.x < q.x)
                cross = RefCrossing(p.y, q.y, h.x - p.x, q.x - p.x);
            else if (q.x < h.x && h.x < p.x)
                cross = RefCrossing(q.y, p.y, h.x - q.x, p.x - q.x);
            if (cross != kNoHit && h.y < cross && cross < best) {
                best = cross;
                a = k;
            }
        }
        if (a == n) {
            out.push_back(hole);
            continue;
        }
        Path64 spliced(outline.begin(), outline.begin() + std::ptrdiff_t(a) + 1);
        const bool bridge = outline[a].x != h.x;
        if (bridge)
            spliced.push_back({h.x, best});
        for (size_t i = 0; i <= hole.size(); ++i)
            spliced.push_back(hole[(size_t(h.top) + i) % hole.size()]);
        spliced.push_back(bridge ? Point64{h.x, best} : outline[a]);
        spliced.insert(spliced.end(), outline.begin() + std::ptrdiff_t(a) + 1, outline.end());
        outline = std::move(spliced);
    }
    out.push_back(std::move(outline));
}

void ExpectSame(const PolyPath64& node, int level = 1)
{
    Paths64 expected, actual;
    Reference(node, expected, level);
    AddPolyNodeToVorantPaths(node, actual, level);
    ASSERT_EQ(actual, expected);
}

Path64 RandomPath(std::mt19937_64& rng, int64_t x0, int64_t y0, int64_t extent, size_t maxPoints)
{
    std::uniform_int_distribution<size_t> count(1, maxPoints);
    std::uniform_int_distribution<int64_t> d(0, extent);
    Path64 path(count(rng));
    for (Point64& p : path)
        p = {x0 + d(rng), y0 + d(rng)};
    return path;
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

TEST(BoolFlattenSameAsScan, RandomTreesOnCoarseAndFineGrids)
{
    // A coarse grid makes many rays run through vertices and hit equal
    // heights; a fine one with huge coordinates tests the crossing arithmetic.
    struct Grid {
        int64_t extent;
        int64_t offset;
    };
    for (const Grid grid : {Grid{8, 0}, Grid{40, -20}, Grid{1000000, -(int64_t{1} << 40)}}) {
        std::mt19937_64 rng(uint64_t(grid.extent));
        for (int round = 0; round < 300; ++round) {
            PolyPath64 outer;
            outer.polygon = RandomPath(rng, grid.offset, grid.offset, grid.extent * 4, 24);
            std::uniform_int_distribution<int> holes(1, 40);
            const int n = holes(rng);
            for (int h = 0; h < n; ++h) {
                PolyPath64 hole;
                if (rng() % 9 != 0)
                    hole.polygon = RandomPath(rng, grid.offset + int64_t(rng() % uint64_t(grid.extent * 3)),
                                              grid.offset + int64_t(rng() % uint64_t(grid.extent * 3)), grid.extent, 6);
                if (rng() % 5 == 0) {
                    PolyPath64 island;
                    island.polygon = RandomPath(rng, grid.offset, grid.offset, grid.extent, 5);
                    PolyPath64 pond;
                    pond.polygon = RandomPath(rng, grid.offset, grid.offset, grid.extent, 4);
                    island.children.push_back(pond);
                    hole.children.push_back(island);
                }
                outer.children.push_back(hole);
            }
            ExpectSame(outer);
            ExpectSame(outer, 2);
        }
    }
}

TEST(BoolFlattenSameAsScan, ManyRectangularHolesInGridsAndColumns)
{
    std::mt19937_64 rng(7);
    // Holes aligned in rows and columns with shared x coordinates, as a
    // merge of rectangles leaves them; a tall column makes every hole bridge
    // into the one above it, so blocks are spliced deep inside earlier ones.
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
        ExpectSame(outer);
    }
}

TEST(BoolFlattenSameAsScan, DegenerateNodes)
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
    ExpectSame(single);

    PolyPath64 empty; // no outline at all: every hole stays apart
    hole.polygon = {{0, 0}, {1, 0}, {1, 1}};
    empty.children = {hole, hole};
    ExpectSame(empty);

    PolyPath64 only; // children that are no holes at this level
    only.polygon = {{0, 0}, {10, 0}, {10, 10}};
    only.children = {hole};
    ExpectSame(only, 0);
    ExpectSame(only, 3);

    PolyPath64 vertical; // the ray runs along a vertical outline edge
    vertical.polygon = {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 20}, {0, 20}};
    hole.polygon = {{5, 2}, {7, 2}, {7, 4}, {5, 4}};
    vertical.children = {hole, hole};
    ExpectSame(vertical);
}
