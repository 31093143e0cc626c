// A cut along a line gives on each side exactly what the polygon covers
// there, as the clipping library finds it: no place lost or covered twice,
// holes kept whether their bridges lie on the kept side or not, and the two
// sides tiling the polygon also where slanted edges cross the line.

#include "core/geometry/PolygonCut.h"

#include "core/geometry/BooleanFlatten.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vorclip::Path64;
using vorclip::Paths64;
using vorclip::Point64;

double Area(const Paths64& rings)
{
    __int128 twice = 0;
    for (const Path64& r : rings)
        twice += TwiceArea(r);
    return double(twice) / 2;
}

// The half plane of a cut as a rectangle far beyond the polygon.
Path64 HalfPlane(bool vertical, int64_t m, bool low)
{
    constexpr int64_t far = int64_t{1} << 40;
    const int64_t lo = low ? -far : m, hi = low ? m : far;
    if (vertical)
        return {{lo, -far}, {hi, -far}, {hi, far}, {lo, far}};
    return {{-far, lo}, {far, lo}, {far, hi}, {-far, hi}};
}

double XorArea(const Paths64& a, const Paths64& b)
{
    Paths64 x;
    EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Xor, vorclip::FillRule::NonZero, a, b, x));
    return std::abs(Area(x));
}

// Cuts the ring at the line from both sides and compares each side with the
// clipping library's intersection of the ring with the half plane. Returns
// whether the ring could be cut directly.
bool CheckCut(const Path64& ring, bool vertical, int64_t m, const std::string& what)
{
    Paths64 sides[2];
    bool rounded = false;
    if (!CutRingAtLine(ring, vertical, m, true, sides[0], rounded) ||
        !CutRingAtLine(ring, vertical, m, false, sides[1], rounded))
        return false;
    for (int side = 0; side < 2; ++side) {
        Paths64 expected;
        EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Intersection, vorclip::FillRule::NonZero, {ring},
                                       {HalfPlane(vertical, m, side == 0)}, expected));
        for (const Path64& r : sides[side]) {
            EXPECT_GE(r.size(), 3u) << what;
            // Nothing beyond the line.
            for (const Point64& p : r) {
                const int64_t along = vertical ? p.x : p.y;
                EXPECT_TRUE(side == 0 ? along <= m : along >= m) << what;
            }
        }
        if (!rounded) {
            EXPECT_EQ(Area(sides[side]), Area(expected)) << what << " side " << side;
            EXPECT_EQ(XorArea(sides[side], expected), 0.0) << what << " side " << side;
        }
    }
    // The two sides tile the polygon: their areas add up to its own and
    // together they cover what it covers. Rounded crossings move its
    // outline by less than a unit where they lie.
    Paths64 both = sides[0];
    both.insert(both.end(), sides[1].begin(), sides[1].end());
    const double tolerance = rounded ? 2.0 : 0.0;
    EXPECT_NEAR(Area(sides[0]) + Area(sides[1]), Area({ring}), tolerance) << what;
    EXPECT_LE(XorArea(both, {ring}), tolerance) << what;
    return true;
}

// The engine's kind of result: a union of rectangles with each hole joined
// to its outline by a bridge.
Paths64 MergedRectangles(int count, int64_t field, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> at(0, field), size(2, field / 4);
    Paths64 input;
    for (int i = 0; i < count; ++i) {
        const int64_t x = at(rng), y = at(rng), w = size(rng), h = size(rng);
        input.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    }
    vorclip::PolyTree64 tree;
    EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, input, {}, tree));
    Paths64 joined;
    PolyTreeToVorantPaths(tree, joined);
    for (Path64& p : joined)
        if (TwiceArea(p) < 0)
            std::reverse(p.begin(), p.end());
    return joined;
}

TEST(PolygonCut, ShapesCutAcrossTheirSpecialPlaces)
{
    struct Case {
        const char* what;
        Path64 ring;
        bool vertical;
        int64_t m;
    };
    // A square with a square hole joined by a bridge up from its top left
    // corner (0..10, hole 4..6).
    const Path64 framed{{0, 0}, {10, 0}, {10, 10}, {4, 10}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {4, 6}, {4, 10}, {0, 10}};
    const Case cases[] = {
        {"through the hole", framed, true, 5},
        {"along the bridge", framed, true, 4},
        {"across the bridge", framed, false, 8},
        {"beside the hole", framed, true, 2},
        {"along the hole's top", framed, false, 6},
        {"along an outline edge", framed, true, 10},
        {"missing the polygon", framed, true, 20},
        {"two squares meeting at a corner, through it", {{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 5}, {0, 5}},
         true, 5},
        {"a comb of teeth touching the line",
         {{0, 0}, {10, 0}, {10, 2}, {4, 2}, {4, 3}, {10, 3}, {10, 5}, {4, 5}, {4, 6}, {10, 6}, {10, 8}, {0, 8}},
         true, 10},
        {"a comb of teeth cut", {{0, 0}, {10, 0}, {10, 2}, {4, 2}, {4, 3}, {10, 3}, {10, 5}, {4, 5}, {4, 6}, {10, 6}, {10, 8}, {0, 8}},
         true, 6},
        {"a vertex on the line from the inside", {{0, 0}, {8, 0}, {8, 6}, {0, 6}, {5, 3}}, true, 5},
        {"a slanted triangle", {{0, 0}, {7, 0}, {0, 9}}, false, 4},
        {"a slanted triangle across", {{0, 0}, {7, 0}, {0, 9}}, true, 3},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(CheckCut(c.ring, c.vertical, c.m, c.what)) << c.what;
}

TEST(PolygonCut, MergedRectanglesCutAnywhere)
{
    std::mt19937 rng(5);
    int cuts = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const int64_t field = seed % 2 ? 40 : 1000;
        for (const Path64& ring : MergedRectangles(10 + int(seed) * 3, field, seed)) {
            int64_t lo = ring[0].x, hi = ring[0].x;
            for (const Point64& p : ring) {
                lo = std::min({lo, p.x, p.y});
                hi = std::max({hi, p.x, p.y});
            }
            for (int k = 0; k < 6; ++k) {
                const int64_t m = std::uniform_int_distribution<int64_t>(lo, hi)(rng);
                const std::string what = "seed " + std::to_string(seed) + " m " + std::to_string(m);
                EXPECT_TRUE(CheckCut(ring, k % 2 == 0, m, what)) << what;
                ++cuts;
            }
        }
    }
    EXPECT_GT(cuts, 100);
}

} // namespace
