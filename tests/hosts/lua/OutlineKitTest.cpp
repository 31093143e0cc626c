// The outline generators of the router's geometry kit against the outlines
// the editor's own circle, ring and wire records give for the same figure.
#include "hosts/lua/RouterKit.h"

#include "core/document/Q5Engine.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace vroute;

namespace {

std::vector<point2> Points(const std::vector<double>& xy)
{
    std::vector<point2> out;
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        out.push_back({xy[i], xy[i + 1]});
    return out;
}

// Every point of one list lies on a point of the other, and back.
void ExpectSamePoints(const std::vector<point2>& a, const std::vector<point2>& b, double tol = 1e-6)
{
    const auto covered = [tol](const std::vector<point2>& from, const std::vector<point2>& in) {
        for (const point2& p : from) {
            bool found = false;
            for (const point2& q : in)
                found = found || euclidean_distance(p, q) <= tol;
            if (!found)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(covered(a, b));
    EXPECT_TRUE(covered(b, a));
}

double Area(const std::vector<point2>& p)
{
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i)
        twice += cross(p[i], p[(i + 1) % p.size()]);
    return std::fabs(twice) / 2;
}

struct Buf {
    std::array<uint64_t, 1024> w{};
    template <class T> T* At() { return reinterpret_cast<T*>(w.data()); }
};

std::vector<double> WireOutline(const TDpWire* w, int k)
{
    const unsigned n = w->CalculateNodes(nullptr, 0, false, k);
    std::vector<double> xy(2 * size_t{n});
    w->CalculateNodes(xy.data(), n, false, k);
    return xy;
}

} // namespace

TEST(OutlineKit, CircleDiscAndRingMatchTheEditorsRecords)
{
    Buf b;
    auto* circle = b.At<TDpCircle>();
    circle->Assign(300, -200, 1000, 1);
    std::vector<double> xy(2 * 72);
    circle->CalculateNodes(xy.data(), 72);
    const std::vector<point2> editor = Points(xy);

    const std::vector<point2> outline = circle_outline({300, -200}, 1000, 72);
    ASSERT_EQ(outline.size(), 74u);
    // From the bottom, counter-clockwise, closed, then the first again.
    EXPECT_NEAR(outline[0].x, 300, 1e-9);
    EXPECT_NEAR(outline[0].y, -1200, 1e-9);
    EXPECT_NEAR(outline[18].x, 1300, 1e-9);
    EXPECT_NEAR(outline[72].y, -1200, 1e-9);
    EXPECT_EQ(outline[73].y, outline[0].y);
    ExpectSamePoints(outline, editor);
    EXPECT_NEAR(Area(std::vector<point2>(outline.begin(), outline.begin() + 72)), Area(editor), 1e-6);

    // The fan: the centre, the same circle, the centre again.
    const std::vector<point2> fan = disc_fan({300, -200}, 1000, 72);
    ASSERT_EQ(fan.size(), 75u);
    EXPECT_EQ(fan.front().x, 300);
    EXPECT_EQ(fan.back().y, -200);
    ExpectSamePoints(std::vector<point2>(fan.begin() + 1, fan.end() - 1), editor);

    // The ring of width 200 about the centre-line radius 1000: the strip's
    // two circles are the editor's outline.
    auto* ring = b.At<TDpRing>();
    ASSERT_TRUE(ring->Assign(0, 0, 0, 1000, 200, 73, 1));
    const std::vector<point2> keyhole = Points(ring->Outline());
    const std::vector<point2> strip = ring_strip({0, 0}, 900, 1100, 72);
    ASSERT_EQ(strip.size(), 148u);
    EXPECT_NEAR(std::hypot(strip[0].x, strip[0].y), 900, 1e-9);
    EXPECT_NEAR(std::hypot(strip[1].x, strip[1].y), 1100, 1e-9);
    EXPECT_EQ(strip[146].x, strip[0].x);
    EXPECT_EQ(strip[147].y, strip[1].y);
    ExpectSamePoints(strip, keyhole, 0.5);   // the ring's outline is on the editor's grid
}

TEST(OutlineKit, ThickPathsMatchTheEditorsWires)
{
    TQ5Engine engine;
    engine.PolygonGrid = 0;
    engine.WireCorners = wcMitered;
    Buf b;
    auto* wire = b.At<TDpWire>();
    const std::vector<double> bend{0, 0, 1000, 0, 1000, 1000};
    const std::vector<point2> path = Points(bend);
    struct Case {
        int wireStyle;
        int cap;
    } cases[] = {{weFlat, cap_butt}, {weExtended, cap_square}, {weRound, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        wire->Assign(bend.data(), 3, 100, c.wireStyle, 1);
        const std::vector<point2> editor = Points(WireOutline(wire, 12));
        const std::vector<point2> outline = thick_path_outline(path, 50, c.cap, join_miter, 12);
        ASSERT_GE(outline.size(), 2u);
        EXPECT_EQ(outline.back().x, outline.front().x);
        EXPECT_EQ(outline.back().y, outline.front().y);
        const std::vector<point2> open(outline.begin(), outline.end() - 1);
        ExpectSamePoints(open, editor);
        EXPECT_NEAR(Area(open), Area(editor), 1e-6);

        // The strip: each side point of the outline beside its path point.
        const std::vector<point2> strip = thick_path_strip(path, 50, c.cap, join_miter, 12);
        ASSERT_EQ(strip.size(), 2 * open.size() + 2);
        for (size_t i = 0; i < open.size(); ++i) {
            EXPECT_EQ(strip[2 * i + 1].x, open[i].x);
            EXPECT_EQ(strip[2 * i + 1].y, open[i].y);
            EXPECT_TRUE(euclidean_distance(strip[2 * i], path[0]) == 0 ||
                        euclidean_distance(strip[2 * i], path[1]) == 0 ||
                        euclidean_distance(strip[2 * i], path[2]) == 0);
        }
    }

    // A bevel joins the two side points at the outer corner: the mitred
    // outline less the corner's triangle.
    wire->Assign(bend.data(), 3, 100, weFlat, 1);
    const double mitred = Area(Points(WireOutline(wire, 12)));
    std::vector<point2> bevel = thick_path_outline(path, 50, cap_butt, join_bevel, 12);
    bevel.pop_back();
    EXPECT_NEAR(Area(bevel), mitred - 50.0 * 50.0 / 2, 1e-6);
    ExpectSamePoints(std::vector<point2>(bevel.begin() + 5, bevel.begin() + 7), {{1050, 0}, {1000, -50}});
}

TEST(OutlineKit, BezierFlattensWithinItsTolerance)
{
    // A straight curve is flat at once: its ends and its middle.
    const std::vector<point2> line = flatten_bezier({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0.01);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_NEAR(line[1].x, 1.5, 1e-12);

    // A quarter circle: every point on the curve, closer to the circle the
    // smaller the tolerance, more points for a smaller one.
    const double k = 0.5522847498;
    const auto quarter = [k](double tolerance) {
        return flatten_bezier({1, 0}, {1, k}, {k, 1}, {0, 1}, tolerance);
    };
    const std::vector<point2> coarse = quarter(0.1), fine = quarter(1e-6);
    EXPECT_LT(coarse.size(), fine.size());
    for (const point2& p : fine)
        EXPECT_NEAR(length(p), 1.0, 3e-4);
    EXPECT_EQ(fine.front().x, 1);
    EXPECT_EQ(fine.back().y, 1);
    for (size_t i = 1; i < fine.size(); ++i)
        EXPECT_GT(std::atan2(fine[i].y, fine[i].x), std::atan2(fine[i - 1].y, fine[i - 1].x));

    // A closed curve (ends on each other) still ends.
    EXPECT_LT(flatten_bezier({0, 0}, {1, 1}, {-1, 1}, {0, 0}, 0.01).size(), 100000u);
}
