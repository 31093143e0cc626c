#include "BoolTestSupport.h"

#include "core/geometry/BoolNode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

BoolRing Square(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

std::vector<BoolRingOut> RunOp(BOOL_OP op, const std::vector<BoolRing>& a, const std::vector<BoolRing>& b,
                             double marge = 1.0)
{
    Bool_Engine engine;
    SetFrontEndSettings(engine, marge);
    for (const auto& r : a) FeedPolygon(engine, GROUP_A, r);
    for (const auto& r : b) FeedPolygon(engine, GROUP_B, r);
    engine.Do_Operation(op);
    return ReadRings(engine);
}

} // namespace

TEST(BoolEngine, InputCoordinatesAreTruncatedToTheGrid)
{
    Bool_Engine engine;
    SetFrontEndSettings(engine);
    EXPECT_FALSE(engine.AddPoint(1, 1));
    EXPECT_TRUE(engine.StartPolygonAdd(GROUP_A));
    EXPECT_FALSE(engine.StartPolygonAdd(GROUP_A));
    engine.AddPoint(1, 1.6);
    engine.AddPoint(1, 10);
    engine.AddPoint(10, 10);
    engine.AddPoint(10, 1);
    EXPECT_TRUE(engine.EndPolygonAdd());
    EXPECT_FALSE(engine.EndPolygonAdd());
    Bool_Graph* g = engine.GetGraphList().GetList().headitem();
    Bool_Link* first = g->GetLinkList().headitem();
    EXPECT_EQ(first->GetBeginNode()->GetX(), 200);
    EXPECT_EQ(first->GetBeginNode()->GetY(), 300);
    EXPECT_EQ(g->GetNumberOfLinks(), 4);
    EXPECT_EQ(engine.GetInternalMarge(), 30000);
}

TEST(BoolEngine, CoordinateOutOfRangeAndWrongOperationThrow)
{
    Bool_Engine engine;
    SetFrontEndSettings(engine);
    engine.StartPolygonAdd(GROUP_A);
    try {
        engine.AddPoint(1e18, 0);
        FAIL();
    } catch (const Bool_Engine_Error& e) {
        EXPECT_EQ(e.GetErrorMessage(), "X coordinate of vertex to big");
        EXPECT_EQ(e.GetHeaderMessage(), "");
        EXPECT_EQ(e.GetErrorCode(), 9);
        EXPECT_EQ(e.GetErrorDegree(), 1);
    }
    EXPECT_THROW(engine.AddPoint(0, -1e18), Bool_Engine_Error);
    engine.EndPolygonAdd();
    try {
        engine.Do_Operation(BOOL_OP(9));
        FAIL();
    } catch (const Bool_Engine_Error& e) {
        EXPECT_EQ(e.GetErrorMessage(), "Wrong operation");
        EXPECT_EQ(e.GetHeaderMessage(), "Command Error");
    }
}

TEST(BoolEngine, ExorWithItselfGivesNothing)
{
    const BoolRing p = {{0, 0}, {0, 100}, {50, 150}, {100, 100}, {100, 0}};
    EXPECT_TRUE(RunOp(BOOL_EXOR, {p}, {p}).empty());
}

TEST(BoolEngine, OrOfDisjointSquaresGivesTwoRings)
{
    const auto rings = RunOp(BOOL_OR, {Square(0, 0, 10, 10)}, {Square(20, 0, 30, 10)});
    ASSERT_EQ(rings.size(), 2u);
    for (const auto& r : rings) {
        EXPECT_EQ(r.points.size(), 4u);
        EXPECT_DOUBLE_EQ(ClockwiseArea(r.points), 100.0);
    }
}

TEST(BoolEngine, AndOfOverlappingSquaresGivesOneClockwiseRing)
{
    const auto rings = RunOp(BOOL_AND, {Square(0, 0, 10, 10)}, {Square(5, 5, 15, 15)});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].points.size(), 4u);
    EXPECT_DOUBLE_EQ(ClockwiseArea(rings[0].points), 25.0);
}

TEST(BoolEngine, OrOfSameGroupSquaresSharingAnEdgeDropsTheEdge)
{
    const auto rings = RunOp(BOOL_OR, {Square(0, 0, 10, 10), Square(10, 0, 20, 10)}, {});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_DOUBLE_EQ(ClockwiseArea(rings[0].points), 200.0);
    const auto& p = rings[0].points;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& q = p[(i + 1) % p.size()];
        EXPECT_FALSE(p[i].first == 10 && q.first == 10) << "shared edge kept";
    }
}

TEST(BoolEngine, CounterClockwiseInputCountsAsPositiveArea)
{
    const BoolRing ccw = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto rings = RunOp(BOOL_OR, {ccw}, {});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_DOUBLE_EQ(ClockwiseArea(rings[0].points), 100.0);
}

TEST(BoolEngine, HoleIsBridgedToItsOuterRing)
{
    const auto rings = RunOp(BOOL_A_SUB_B, {Square(0, 0, 100, 100)}, {Square(30, 30, 60, 60)});
    ASSERT_EQ(rings.size(), 1u);
    const auto& r = rings[0];
    EXPECT_DOUBLE_EQ(ClockwiseArea(r.points), 10000.0 - 900.0);
    // 4 outer and 4 hole vertices, the bridge's two ends twice each (the
    // upper end splits the top edge).
    EXPECT_EQ(r.points.size(), 11u);
    int bridges = 0;
    for (size_t i = 0; i < r.points.size(); ++i) {
        if (r.edgeTypes[i] != 2) continue;
        ++bridges;
        const auto& a = r.points[i];
        const auto& b = r.points[(i + 1) % r.points.size()];
        EXPECT_EQ(a.first, b.first); // vertical
        EXPECT_TRUE((a.second == 60 && b.second == 100) || (a.second == 100 && b.second == 60));
    }
    EXPECT_EQ(bridges, 2);
}

TEST(BoolEngine, TwoSquaresTouchingAtACornerGiveOneRing)
{
    const auto rings = RunOp(BOOL_OR, {Square(0, 0, 10, 10)}, {Square(10, 10, 20, 20)});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].points.size(), 8u);
    EXPECT_DOUBLE_EQ(ClockwiseArea(rings[0].points), 200.0);
}

TEST(BoolEngine, TwoVertexPolygonIsDropped)
{
    const auto rings = RunOp(BOOL_OR, {{{0, 0}, {10, 10}}}, {});
    EXPECT_TRUE(rings.empty());
}
