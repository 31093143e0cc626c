/*
 * Checks the plane geometry helpers on small figures whose results can be worked out by hand.
 * Outlines are flat arrays of x, y pairs, and the counts passed with them are points, not doubles.
 * Several helpers write their result over the arguments (rotation, extension, line clipping,
 * polygon clipping, removal of repeated nodes), so the tests set the inputs anew before such a
 * call. Results that must be exact are compared with EXPECT_EQ, those with rounding error through
 * Near.
 */
#include "foundation/KtGeometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

struct Pt {
    double x, y;
};

// The point comes in by value, so the in-place change made by RotatePoint stays here and the case
// tables keep their inputs. The vector holds exactly one point, read as r[0].
std::vector<Pt> Rotated(double x, double y, double cx, double cy, double angle)
{
    RotatePoint(x, y, cx, cy, angle);
    return {{x, y}};
}

::testing::AssertionResult Near(double a, double b)
{
    // The tolerance is absolute. Neighbouring doubles near 1e8 lie about 1.5e-8 apart, so values
    // of that size must match exactly. A NaN on either side fails, because the comparison is
    // false.
    if (std::fabs(a - b) < 1e-9)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " != " << b;
}

} // namespace

TEST(KtGeometry, BoundsAndValueTests)
{
    const double pts[] = {3, -1, -2, 5, 7, 0};
    // x and y are gathered separately: xmin and ymax come from the second point, ymin from the
    // first and xmax from the third.
    MinMax box{};
    GetMinMax(pts, 3, &box);
    EXPECT_EQ(box.xmin, -2);
    EXPECT_EQ(box.ymin, -1);
    EXPECT_EQ(box.xmax, 7);
    EXPECT_EQ(box.ymax, 5);
    // A count of zero or less leaves the box as it was, so a caller must fill it beforehand if the
    // outline can be empty.
    MinMax untouched{1, 2, 3, 4};
    GetMinMax(nullptr, 0, &untouched);
    GetMinMax(pts, -1, &untouched);
    EXPECT_EQ(untouched.xmin, 1);
    EXPECT_EQ(untouched.ymax, 4);

    const double whole[] = {1e9, -1e9, 0, 12};
    const double fraction[] = {1, 2.5};
    // 1e9 + 1 is a whole number that a double holds exactly, so it is refused for its size alone.
    // The limit of 1e9 itself is accepted with either sign.
    const double big[] = {1e9 + 1};
    EXPECT_TRUE(SimpleValues(whole, 4));
    EXPECT_FALSE(SimpleValues(fraction, 2));
    EXPECT_FALSE(SimpleValues(big, 1));
    EXPECT_TRUE(SimpleValues(nullptr, 0));
    const double nan[] = {std::nan("")};
    EXPECT_FALSE(SimpleValues(nan, 1));
    // The value comes first, then the two bounds in either order; both bounds belong to the range.
    EXPECT_TRUE(ValueInRange(5, 10, 0));
    EXPECT_TRUE(ValueInRange(10, 0, 10));
    EXPECT_FALSE(ValueInRange(10.5, 0, 10));
}

TEST(KtGeometry, OneTwoFiveSteps)
{
    // Each pair is an input and the next step up. A value between two steps goes to the next one
    // above, 3 to 5 and 7e7 to 1e8. 1e8 is the ceiling, so 1e9 comes back lowered to it.
    const double up[][2] = {{1, 2}, {2, 5}, {5, 10}, {3, 5}, {0.001, 0.005}, {1e8, 1e8}, {1e9, 1e8}, {7e7, 1e8}};
    for (const auto& c : up)
        EXPECT_TRUE(Near(IncreaseValue(c[0]), c[1])) << c[0];
    // Downwards 3 goes to 2, and anything above 1e8 drops to 1e8. 0.001 is the floor: it stays,
    // and the smaller 0.0005 is raised to it.
    const double down[][2] = {{1, 0.5}, {0.5, 0.2}, {0.2, 0.1}, {3, 2}, {2e8, 1e8}, {0.001, 0.001}, {0.0005, 0.001}};
    for (const auto& c : down)
        EXPECT_TRUE(Near(DecreaseValue(c[0]), c[1])) << c[0];
    // Outside the meant range the results are not settled, but finite calls stay harmless.
    (void)IncreaseValue(0);
    (void)DecreaseValue(0);
    (void)DecreaseValue(-1);
}

TEST(KtGeometry, RotatePoint)
{
    // Positive angles turn from +x towards +y. The comparison is exact because a plain cosine of
    // 90 degrees would leave a residue of about 6e-16 in x.
    double x = 10, y = 0;
    RotatePoint(x, y, 0, 0, 90);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 10);
    const struct {
        double x, y, cx, cy, angle, rx, ry;
    } cases[] = {
        {10, 0, 0, 0, 45, 7, 7},      {10, 0, 0, 0, 270, 0, -10}, {3, 4, 1, 1, -90, 4, -1},
        {1.5, 0, 0, 0, 30, 1, 1},     {-1.5, 0, 0, 0, 30, -1, -1}, {5, 5, 5, 5, 33, 5, 5},
        {2, 3, 0, 0, 180, -2, -3},    {2, 3, 0, 0, 0, 2, 3},
        // Offsets far beyond 32 bits are rounded, not wrapped.
        {3e12, 0, 0, 0, 45, 2121320343560, 2121320343560},
    };
    // The offset from the centre is turned and rounded, then added back. (3, 4) about (1, 1) has
    // the offset (2, 3), which -90 degrees turns into (3, -2), giving (4, -1). At 30 degrees the
    // offset 1.5 becomes (1.299, 0.75) and rounds to (1, 1); the negative offset mirrors this.
    for (const auto& c : cases) {
        const auto r = Rotated(c.x, c.y, c.cx, c.cy, c.angle);
        EXPECT_EQ(r[0].x, c.rx) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_EQ(r[0].y, c.ry) << c.x << "," << c.y << " by " << c.angle;
    }
    // Exact quarter turns keep fractions; other angles give whole offsets.
    const auto q = Rotated(1.25, 0, 0.5, 0, -90);
    // The offset 0.75 turns into (0, -0.75) unrounded, and the centre's 0.5 is added to x.
    EXPECT_EQ(q[0].x, 0.5);
    EXPECT_EQ(q[0].y, -0.75);
}

TEST(KtGeometry, DistancesAndAngles)
{
    double x = 3, y = 4;
    // The first point moves away from the second by the given length: 3, 4 is 5 from the origin
    // and ends up 10 from it.
    ExtendLineSegment(x, y, 0, 0, 5);
    EXPECT_TRUE(Near(x, 6));
    EXPECT_TRUE(Near(y, 8));
    x = 1, y = 1;
    // Coinciding ends give no direction to extend in, so the point stays put; dividing by the zero
    // length would yield NaN.
    ExtendLineSegment(x, y, 1, 1, 5);
    EXPECT_EQ(x, 1);

    EXPECT_EQ(Distance(0, 0, 3, 4), 5);
    // The arguments fit a line given by a point and a slope, followed by the point to measure: y =
    // 2 and (5, 7) are 5 apart.
    EXPECT_EQ(DistanceToLine(0, 2, 0, 5, 7), 5);
    EXPECT_TRUE(Near(DistanceToLine(0, 0, 1, 0, 2), std::sqrt(2.0)));
    EXPECT_EQ(DistanceToLineSegment(0, 0, 10, 0, 5, 3), 3);
    // -1 reports that the foot of the perpendicular lies off the segment, here at x = 11 beyond
    // the end at 10. A caller must test for it before comparing with a tolerance, since -1 is
    // below every positive one.
    EXPECT_EQ(DistanceToLineSegment(0, 0, 10, 0, 11, 3), -1.0);
    EXPECT_EQ(DistanceToLineSegment(0, 0, 0, 10, 2, 5), 2);
    EXPECT_TRUE(Near(DistanceToLineSegment(0, 0, 10, 10, 0, 2), std::sqrt(2.0)));
    EXPECT_EQ(DistanceToLineSegment(0, 0, 10, 10, 12, 14), -1.0);

    EXPECT_EQ(Dot(1, 2, 3, 4), 11);
    EXPECT_EQ(PerpDot(1, 2, 3, 4), -2);
    EXPECT_TRUE(Near(SignedAngle(1, 0, 0, 1), kPi / 2));
    EXPECT_TRUE(Near(SignedAngle(0, 1, 1, 0), -kPi / 2));
    // Angles are compared modulo a full turn, so pi and -pi agree. A difference of 1e-6 still
    // passes, 0.001 does not.
    EXPECT_TRUE(SameAngleRadians(kPi, -kPi));
    EXPECT_TRUE(SameAngleRadians(0, 2 * kPi - 1e-6));
    EXPECT_FALSE(SameAngleRadians(0, 0.001));
}

TEST(KtGeometry, Intersections)
{
    double x = 0, y = 0;
    // Each line is a point and a slope: y = x and y = 2 - x meet at (1, 1).
    LineIntersection(0, 0, 1, 0, 2, -1, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    // Here each line is a point and a direction, so a vertical one is possible: x = 5 meets y = 3.
    LineIntersection2(5, 0, 0, 1, 0, 3, 1, 0, x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 3);
    LineIntersection2(0, 0, 1, 1, 0, 2, 1, -1, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    LineIntersection2(0, 4, 1, 0, 0, 0, 2, 1, x, y);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 4);

    EXPECT_TRUE(Intersect(0, 0, 10, 10, 0, 10, 10, 0, x, y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    EXPECT_TRUE(Intersect(0, 0, 5, 5, 5, 5, 10, 0, x, y));   // shared end
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    // The shared stretch runs from x = 4 to x = 10, but only a single point, one of its ends, is
    // reported.
    EXPECT_TRUE(Intersect(0, 0, 10, 0, 4, 0, 20, 0, x, y));   // collinear overlap
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(Intersect(0, 0, 10, 0, 0, 1, 10, 1, x, y));
    // The extended lines would meet at (5, 5), past the first segment's end at (4, 4), so this is
    // no hit.
    EXPECT_FALSE(Intersect(0, 0, 4, 4, 5, 5, 10, 0, x, y));

    // From the centre along +x, +y and a diagonal.
    EXPECT_TRUE(CircleLineIntersection(0, 0, 1, 0, 0, 0, 5, x, y));
    EXPECT_TRUE(Near(x, 5) && Near(y, 0));
    EXPECT_TRUE(CircleLineIntersection(0, 0, -1, 0, 0, 0, 5, x, y));
    EXPECT_TRUE(Near(x, -5) && Near(y, 0));
    EXPECT_TRUE(CircleLineIntersection(10, 10, 0, 1, 10, 10, 5, x, y));
    EXPECT_TRUE(Near(x, 10) && Near(y, 15));
    // The direction need not have unit length: (3, 4) is scaled from 5 to the radius 10, which
    // adds (6, 8) to the start.
    EXPECT_TRUE(CircleLineIntersection(1, 1, 3, 4, 1, 1, 10, x, y));
    EXPECT_TRUE(Near(x, 7) && Near(y, 9));
    // The line crosses the circle at x = -5 and x = 5, both behind a start at x = 6 heading along
    // +x.
    EXPECT_FALSE(CircleLineIntersection(6, 0, 1, 0, 0, 0, 5, x, y));
}

TEST(KtGeometry, LineClip)
{
    double x1 = -5, y1 = 5, x2 = 15, y2 = 5;
    EXPECT_TRUE(LineClip(x1, y1, x2, y2, 0, 0, 10, 10));
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 5);
    EXPECT_EQ(x2, 10);
    EXPECT_EQ(y2, 5);
    // A segment wholly left of the box is refused, and its ends keep their values.
    x1 = -5, y1 = 1, x2 = -1, y2 = 8;
    EXPECT_FALSE(LineClip(x1, y1, x2, y2, 0, 0, 10, 10));
    EXPECT_EQ(x1, -5);
    EXPECT_EQ(y2, 8);
    x1 = 0, y1 = -5, x2 = 0, y2 = 20;   // on the left boundary: kept
    EXPECT_TRUE(LineClip(x1, y1, x2, y2, 0, 0, 10, 10));
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(y2, 10);
    x1 = -10, y1 = -10, x2 = 20, y2 = 20;
    EXPECT_TRUE(LineClip(x1, y1, x2, y2, 0, 0, 10, 10));
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 10);
}

TEST(KtGeometry, PolygonClipping)
{
    // A square from -5 to 5 clipped at x = 0 keeps the right half.
    double sq[2 * 6] = {-5, -5, 5, -5, 5, 5, -5, 5};
    // Clipping works in place and may add points, so the array has room for more than the four
    // handed in. The result follows the edges from the first vertex: crossing, two kept corners,
    // crossing.
    unsigned n = PolyClipLeft(sq, 4, 0);
    ASSERT_EQ(n, 4u);
    const double left[] = {0, -5, 5, -5, 5, 5, 0, 5};
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(sq[i], left[i]) << i;

    double sq2[2 * 6] = {-5, -5, 5, -5, 5, 5, -5, 5};
    n = PolyClipTop(sq2, 4, 2);
    ASSERT_EQ(n, 4u);
    const double top[] = {-5, -5, 5, -5, 5, 2, -5, 2};
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(sq2[i], top[i]) << i;

    double sq3[2 * 6] = {-5, -5, 5, -5, 5, 5, -5, 5};
    // Nothing lies at or left of x = -10, so no points remain; the bottom clip at y = -10 below
    // keeps the whole square.
    EXPECT_EQ(PolyClipRight(sq3, 4, -10), 0u);
    double sq4[2 * 6] = {-5, -5, 5, -5, 5, 5, -5, 5};
    EXPECT_EQ(PolyClipBottom(sq4, 4, -10), 4u);

    // A vertex on the line after an outside vertex comes out twice.
    double tri[2 * 5] = {-5, 0, 0, 5, 5, 0};
    n = PolyClipLeft(tri, 3, 0);
    ASSERT_EQ(n, 4u);
    const double twice[] = {0, 5, 0, 5, 5, 0, 0, 0};
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(tri[i], twice[i]) << i;
    EXPECT_EQ(PolyClipLeft(nullptr, 0, 0), 0u);

    // Small and very large outlines by turns, so that each pass finds the
    // copies of the one before: a zigzag across x = 0 keeps its right points
    // and gains a crossing on every edge.
    for (unsigned points : {4u, 70000u, 6u, 300000u, 4u}) {
        // Half the points are kept and every edge adds a crossing, which makes 1.5 points per
        // input point, or 3 doubles: the buffer fits exactly.
        std::vector<double> zigzag(3 * size_t{points});
        for (unsigned i = 0; i < points; ++i) {
            zigzag[2 * i] = i % 2 ? 1 : -1;
            zigzag[2 * i + 1] = i;
        }
        n = PolyClipLeft(zigzag.data(), points, 0);
        ASSERT_EQ(n, points / 2 + points) << points;
        for (unsigned i = 0; i < n; ++i) {
            // The closing edge fits the pattern too, as the point count is even: for four points
            // it runs from (1, 3) to (-1, 0) and crosses at y = 1.5.
            const double x = zigzag[2 * i], y = zigzag[2 * i + 1];
            // Kept points at odd y, crossings halfway between two points.
            EXPECT_TRUE(x == 1 ? y == std::floor(y) && static_cast<unsigned>(y) % 2 == 1
                               : x == 0 && y - std::floor(y) == 0.5)
                << points << ' ' << i;
            // Stops at the first bad point; a broken pass over 300000 points could otherwise print
            // hundreds of thousands of messages.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(KtGeometry, DuplicatesAndInside)
{
    double pts[] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0};
    // Only neighbouring repeats are merged. The last point equals the first but stays, so a closed
    // outline remains closed.
    EXPECT_EQ(EliminateDuplicateNodes(pts, 5), 3u);
    const double kept[] = {0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pts[i], kept[i]);
    EXPECT_EQ(EliminateDuplicateNodes(nullptr, 0), 0u);
    double one[] = {3, 3};
    EXPECT_EQ(EliminateDuplicateNodes(one, 1), 1u);

    const double sq[] = {0, 0, 10, 0, 10, 10, 0, 10};
    EXPECT_TRUE(PointInPolygon(5, 5, sq, 4));
    EXPECT_FALSE(PointInPolygon(15, 5, sq, 4));
    EXPECT_TRUE(PointInPolygon(0, 0, sq, 4));     // half-open: lower left edges are in
    EXPECT_FALSE(PointInPolygon(10, 10, sq, 4));  // upper right edges are out
    EXPECT_FALSE(PointInPolygon(0, 0, nullptr, 0));
}

TEST(KtGeometry, AreasAndSelfIntersection)
{
    const double sq[] = {0, 0, 1000, 0, 1000, 1000, 0, 1000};
    const double sqClosed[] = {0, 0, 1000, 0, 1000, 1000, 0, 1000, 0, 0};
    const double sqReversed[] = {0, 0, 0, 1000, 1000, 1000, 1000, 0};
    // A side of 1000 gives an area of 1, so the result is scaled down by 1e6. Counterclockwise
    // outlines are positive, and repeating the first point at the end changes nothing.
    EXPECT_EQ(signed_polygonarea(sq, 4), 1.0);
    EXPECT_EQ(signed_polygonarea(sqClosed, 5), 1.0);
    EXPECT_EQ(signed_polygonarea(sqReversed, 4), -1.0);
    EXPECT_EQ(polygonarea(sqReversed, 4), 1.0);
    EXPECT_TRUE(polygon_is_clockwise(sqReversed, 4));
    EXPECT_FALSE(polygon_is_clockwise(sq, 4));
    const double line[] = {0, 0, 10, 0, 0, 0};
    EXPECT_EQ(signed_polygonarea(line, 3), 0.0);

    const double bowTie[] = {0, 0, 10, 10, 10, 0, 0, 10};
    const double bowTieClosed[] = {0, 0, 10, 10, 10, 0, 0, 10, 0, 0};
    const double figureEight[] = {0, 0, 10, 0, 0, 10, 10, 10};
    EXPECT_TRUE(SelfIntersectingPolygon(bowTie, 4));
    EXPECT_TRUE(SelfIntersectingPolygon(bowTieClosed, 5));
    // The two lobes run in opposite senses and cancel, so a zero area does not mean that an
    // outline is flat. Zero also counts as not clockwise.
    EXPECT_EQ(signed_polygonarea(bowTie, 4), 0.0);
    EXPECT_EQ(signed_polygonarea(figureEight, 4), 0.0);
    EXPECT_FALSE(polygon_is_clockwise(bowTie, 4));

    const double triangleClosed[] = {0, 0, 10, 0, 5, 10, 0, 0};
    // Neighbouring edges share an end, as do the first and the last of a closed outline; that must
    // not count as a crossing.
    EXPECT_FALSE(SelfIntersectingPolygon(triangleClosed, 4));
    const double touching[] = {0, 0, 10, 0, 10, 10, 5, 0, 0, 10, 0, 0};
    // The vertex (5, 0) lies on the first edge without passing through it: touching is allowed.
    EXPECT_FALSE(SelfIntersectingPolygon(touching, 6));
    EXPECT_FALSE(SelfIntersectingPolygon(sq, 4));
    const double concave[] = {0, 0, 10, 0, 10, 10, 5, 3, 0, 10};
    EXPECT_FALSE(SelfIntersectingPolygon(concave, 5));
    // A vertex pushed through the opposite edge crosses it.
    const double through[] = {0, 0, 10, 0, 10, 10, 5, -3, 0, 10};
    EXPECT_TRUE(SelfIntersectingPolygon(through, 5));
    // Two squares overlapping through a shared vertex: only the scan finds it.
    const double doubleLoop[] = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0, 5, 5, 15, 5, 15, 15, 5, 15, 5, 5};
    // The second square crosses the first at (10, 5) and (5, 10).
    EXPECT_TRUE(SelfIntersectingPolygon(doubleLoop, 10));
    // Collinear edges running the same way over each other.
    const double overlapping[] = {0, 0, 10, 0, 10, 5, 2, 5, 2, 0, 8, 0, 8, -5, 0, -5};
    // The edge from x = 2 to x = 8 at y = 0 lies entirely within the first edge.
    EXPECT_TRUE(SelfIntersectingPolygon(overlapping, 8));
}
