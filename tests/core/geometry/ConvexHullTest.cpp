// The convex hull against the rule it keeps: a point is a vertex exactly
// when it is extreme, lying on no segment and in no triangle of other
// points. The reference tries every pair and triple in exact arithmetic.
#include "core/geometry/ConvexHull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using TPoint = std::pair<int64_t, int64_t>;

// Coordinates of the sets checked by the reference stay below 2^61 in size,
// so that its products and their difference hold in 128 bits.
int Side(const TPoint& o, const TPoint& a, const TPoint& b)
{
    const __int128 c = static_cast<__int128>(a.first - o.first) * (b.second - o.second) -
                       static_cast<__int128>(a.second - o.second) * (b.first - o.first);
    return (c > 0) - (c < 0);
}

bool OnSegment(const TPoint& p, const TPoint& a, const TPoint& b)
{
    return Side(a, b, p) == 0 && std::min(a.first, b.first) <= p.first && p.first <= std::max(a.first, b.first) &&
           std::min(a.second, b.second) <= p.second && p.second <= std::max(a.second, b.second);
}

bool InTriangle(const TPoint& p, const TPoint& a, const TPoint& b, const TPoint& c)
{
    const int s = Side(a, b, c);
    if (s == 0)
        return false; // a flat triangle is its segments, tried as pairs
    return Side(a, b, p) * s >= 0 && Side(b, c, p) * s >= 0 && Side(c, a, p) * s >= 0;
}

// The distinct extreme points of the set.
std::set<TPoint> Extreme(const std::vector<TPoint>& points)
{
    std::vector<TPoint> distinct(points.begin(), points.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::set<TPoint> extreme;
    const size_t n = distinct.size();
    for (size_t p = 0; p < n; ++p) {
        bool inside = false;
        for (size_t a = 0; a < n && !inside; ++a)
            for (size_t b = a + 1; b < n && !inside; ++b) {
                if (a == p || b == p)
                    continue;
                inside = OnSegment(distinct[p], distinct[a], distinct[b]);
                for (size_t c = b + 1; c < n && !inside; ++c)
                    if (c != p)
                        inside = InTriangle(distinct[p], distinct[a], distinct[b], distinct[c]);
            }
        if (!inside)
            extreme.insert(distinct[p]);
    }
    return extreme;
}

std::vector<int64_t> Flat(const std::vector<TPoint>& points)
{
    std::vector<int64_t> xy;
    for (const auto& [x, y] : points) {
        xy.push_back(x);
        xy.push_back(y);
    }
    return xy;
}

// Checks the vertices of `points` against the rule: the extreme points,
// each by the first index that holds it, from the least point on and
// counter-clockwise once round.
void ExpectHull(const std::vector<TPoint>& points, const std::string& name)
{
    SCOPED_TRACE(name);
    const std::vector<int64_t> xy = Flat(points);
    const std::vector<size_t> hull = ConvexHullVertices(xy.data(), points.size());
    std::set<TPoint> got;
    for (const size_t i : hull) {
        ASSERT_LT(i, points.size());
        EXPECT_EQ(std::find(points.begin(), points.end(), points[i]) - points.begin(), static_cast<long>(i));
        got.insert(points[i]);
    }
    ASSERT_EQ(got.size(), hull.size()) << "a vertex given twice";
    EXPECT_EQ(got, Extreme(points));
    if (hull.empty())
        return;
    EXPECT_EQ(points[hull[0]], *std::min_element(points.begin(), points.end()));
    // Seen from the first vertex, the others turn counter-clockwise one
    // after the other: the outline goes round once.
    for (size_t k = 1; k + 1 < hull.size(); ++k)
        EXPECT_EQ(Side(points[hull[0]], points[hull[k]], points[hull[k + 1]]), 1) << "at vertex " << k;
    for (size_t k = 0; hull.size() >= 3 && k < hull.size(); ++k)
        EXPECT_EQ(Side(points[hull[k]], points[hull[(k + 1) % hull.size()]], points[hull[(k + 2) % hull.size()]]), 1)
            << "corner " << k;
}

TEST(ConvexHull, HardSetsGiveTheExtremePoints)
{
    const int64_t big = int64_t{1} << 60;
    struct Case {
        std::string name;
        std::vector<TPoint> points;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one point", {{3, -4}}},
        {"all equal", {{7, 7}, {7, 7}, {7, 7}, {7, 7}}},
        {"two points", {{5, 1}, {-2, 3}}},
        {"two points repeated", {{5, 1}, {-2, 3}, {5, 1}, {-2, 3}}},
        {"on a horizontal line", {{3, 0}, {0, 0}, {9, 0}, {4, 0}, {9, 0}, {0, 0}}},
        {"on a vertical line", {{0, 3}, {0, -8}, {0, 1}, {0, 12}, {0, 12}}},
        {"on a slanted line", {{2, 3}, {8, 12}, {4, 6}, {-2, -3}, {6, 9}}},
        {"square with points on its sides",
         {{5, 0}, {0, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}, {5, 5}}},
        {"square repeated", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}, {1, 0}, {0, 1}}},
        {"start on a vertical side", {{0, 5}, {0, 0}, {0, 10}, {7, 3}}},
        {"triangle with its inside", {{0, 0}, {6, 0}, {0, 6}, {1, 1}, {2, 2}, {3, 3}, {0, 3}, {3, 0}}},
        {"sliver", {{0, 0}, {1000000, 1}, {2000000, 2}, {3000000, 4}, {1000000, 0}}},
        {"near the corners of the range",
         {{-big, -big}, {big, -big}, {big, big}, {-big, big}, {0, 0}, {big, 0}, {big - 1, 1}, {big, 1}}},
        {"a step off a long line", {{-big, -big}, {big - 1, big}, {big, big}, {0, 0}, {1, 0}}},
        {"a long line exactly", {{-big, -big + 3}, {big, big + 3}, {0, 3}, {big / 2, big / 2 + 3}}},
    };
    for (const Case& c : cases)
        ExpectHull(c.points, c.name);
}

TEST(ConvexHull, RandomSetsGiveTheExtremePoints)
{
    std::mt19937_64 random(20261217);
    for (int round = 0; round < 400; ++round) {
        // Small grids make many points collinear and many equal; wide ones
        // make sides that differ only far down the products.
        const int64_t span = round % 4 == 0 ? 3 : round % 4 == 1 ? 40 : round % 4 == 2 ? int64_t{1} << 30
                                                                                       : int64_t{1} << 60;
        std::uniform_int_distribution<int64_t> coordinate(-span, span);
        const size_t n = 1 + random() % 24;
        std::vector<TPoint> points;
        for (size_t i = 0; i < n; ++i)
            points.emplace_back(coordinate(random), coordinate(random));
        ExpectHull(points, "round " + std::to_string(round));
    }
}

TEST(ConvexHull, TheWholeIntegerRangeIsDecidedExactly)
{
    constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    // Differences of 2^64 - 1 and products near 2^128: a point one unit
    // inside the diagonal of the range's square, or on it, is no vertex;
    // one unit outside is.
    struct Case {
        std::string name;
        std::vector<int64_t> xy;
        std::vector<size_t> vertices;
    };
    const std::vector<Case> cases = {
        {"the range's square", {hi, hi, lo, lo, hi, lo, lo, hi, 0, 0}, {1, 2, 0, 3}},
        {"on its diagonal", {lo, lo, hi, hi, 0, 0, -1, -1, hi, lo}, {0, 4, 1}},
        {"a unit off the diagonal, inside", {lo, lo, hi, hi, hi, lo, 1, 0}, {0, 2, 1}},
        {"a unit off the diagonal, outside", {lo, lo, hi, hi, hi, lo, 0, 1}, {0, 2, 1, 3}},
        {"a line across the range", {lo, hi, hi, lo, 0, -1, -1, 0, lo + 1, hi - 1}, {0, 1}},
        {"a line and a step", {lo, hi, hi, lo, 0, -1, -1, 0, 0, 0}, {0, 1, 4}},
        {"equal ends", {hi, hi, hi, hi, lo, lo, lo, lo}, {2, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvexHullVertices(c.xy.data(), c.xy.size() / 2), c.vertices) << c.name;
}

TEST(ConvexHull, DoublesAreDecidedOnOneGrid)
{
    // Integers that doubles hold exactly give the integer hull.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int64_t> coordinate(-(int64_t{1} << 52), int64_t{1} << 52);
    for (int round = 0; round < 200; ++round) {
        std::vector<int64_t> xy(2 * (1 + random() % 20));
        for (int64_t& v : xy)
            v = round % 2 ? coordinate(random) % 5 : coordinate(random);
        std::vector<double> scaled;
        for (const int64_t v : xy)
            scaled.push_back(std::ldexp(static_cast<double>(v), -30));
        EXPECT_EQ(ConvexHullVertices(scaled.data(), scaled.size() / 2), ConvexHullVertices(xy.data(), xy.size() / 2))
            << "round " << round;
    }
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        std::vector<double> xy;
        std::vector<double> hull;
    };
    const std::vector<Case> cases = {
        // The double nearest a third lies below the line through (3, 1).
        {"a third off a line", {0, 0, 3, 1, 1, 1.0 / 3}, {0, 0, 1, 1.0 / 3, 3, 1}},
        {"on a line of binary fractions", {0, 0, 0.75, 0.375, 0.25, 0.125, 3, 1.5}, {0, 0, 3, 1.5}},
        {"points not finite are left out", {0, 0, inf, 0, 1, 0, nan, 5, 0, 1, 1, -inf}, {0, 0, 1, 0, 0, 1}},
        {"only points not finite", {nan, nan, inf, -inf}, {}},
        {"the smallest steps",
         {0, 0, 5e-324, 0, 0, 5e-324, 5e-324, 5e-324},
         {0, 0, 5e-324, 0, 5e-324, 5e-324, 0, 5e-324}},
        {"the largest numbers",
         {-1.7e308, -1.7e308, 1.7e308, -1.7e308, 0, 1.7e308, 0, 0},
         {-1.7e308, -1.7e308, 1.7e308, -1.7e308, 0, 1.7e308}},
        // Far below the grid's step of 32 beside 1e20: taken as the origin.
        {"a step below the grid's", {0, 0, 1e20, 1e20, 1e-3, 0}, {0, 0, 1e20, 1e20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvexHull(c.xy), c.hull) << c.name;
}

// Points of a circle of radius 2^40, every one a vertex: their neighbours
// turn by thousands of units, far beyond the rounding of a coordinate.
std::vector<int64_t> Circle(size_t n, std::mt19937_64& random)
{
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<int64_t> xy;
    for (const size_t i : order) {
        const double a = 2 * std::acos(-1.0) * static_cast<double>(i) / static_cast<double>(n);
        xy.push_back(std::llround(std::ldexp(std::cos(a), 40)));
        xy.push_back(std::llround(std::ldexp(std::sin(a), 40)));
    }
    return xy;
}

TEST(ConvexHull, TheWorkGrowsAsNLogN)
{
    // Every point a vertex, the case that costs a wrap n * n sides; a sort
    // takes n log n comparisons, and the sweep decides each point's side at
    // most twice in each chain.
    std::mt19937_64 random(101);
    for (const size_t n : {size_t{1000}, size_t{10000}, size_t{100000}}) {
        const std::vector<int64_t> xy = Circle(n, random);
        TConvexHullSteps steps;
        const std::vector<size_t> hull = ConvexHullVertices(xy.data(), n, &steps);
        EXPECT_EQ(hull.size(), n);
        const double logN = std::log2(static_cast<double>(n));
        EXPECT_LE(static_cast<double>(steps.comparisons), 3 * static_cast<double>(n) * logN) << n << " points";
        EXPECT_LE(steps.sides, 4 * n) << n << " points";
        // Counter-clockwise round the circle from its least point.
        for (size_t k = 0; k < hull.size(); ++k) {
            const size_t a = hull[k], b = hull[(k + 1) % n], c = hull[(k + 2) % n];
            ASSERT_EQ(Side({xy[2 * a], xy[2 * a + 1]}, {xy[2 * b], xy[2 * b + 1]}, {xy[2 * c], xy[2 * c + 1]}), 1)
                << n << " points, corner " << k;
        }
    }
}

TEST(ConvexHull, SumsOfTwoSetsGiveTheirSweptArea)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        std::vector<double> a, b, hull;
    };
    const std::vector<Case> cases = {
        {"a box over a parallelogram's corners",
         {0, 0, 10, 0, 13, 4, 3, 4},
         {-1, -1, 1, -1, 1, 1, -1, 1},
         {-1, -1, 11, -1, 14, 3, 14, 5, 2, 5, -1, 1}},
        {"a box over one point", {5, 7}, {0, 0, 2, 0, 2, 1, 0, 1}, {5, 7, 7, 7, 7, 8, 5, 8}},
        // Elements in a line: the area is a segment when the element is a
        // point, a box when it is not.
        {"a point over a line", {0, 0, 4, 4, 8, 8}, {1, 1}, {1, 1, 9, 9}},
        {"a box over a line", {0, 0, 8, 8}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 1, 0, 9, 8, 9, 9, 8, 9, 0, 1}},
        {"corners inside the sum are left out",
         {0, 0, 4, 0, 4, 4, 0, 4, 2, 2},
         {0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5},
         {0, 0, 5, 0, 5, 5, 0, 5}},
        {"nothing to move", {}, {0, 0, 1, 1}, {}},
        {"nothing moved", {0, 0, 1, 1}, {}, {}},
        {"sums not finite are left out", {0, 0, inf, 0}, {0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvexHullOfSums(c.a, c.b), c.hull) << c.name;
}

} // namespace
