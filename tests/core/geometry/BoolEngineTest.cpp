/*
 * Runs small polygon jobs with known answers through the engine and checks the rings that come
 * out, their areas, vertex counts and edge types. Most tests go through RunOp or Correct, which
 * take a new engine through the same steps: settings first, then the polygons of each group, then
 * one operation, then reading the rings. Settings come before points because AddPoint already
 * scales and range-checks with them. Further tests drive the engine directly to check its input
 * protocol and its errors. The last part repeats jobs with nodes at other memory addresses and
 * expects identical output.
 */
#include "BoolTestSupport.h"

#include "core/geometry/BoolNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <random>

namespace {

// Lists the corners clockwise with y pointing up, from the lower left. Some tests compare output
// with this exact order and start vertex, so changing it breaks them.
BoolRing Square(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// Either group may be empty. The engine lives only for this call, so the rings are read out before
// it goes.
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
    // Points are refused while no polygon is open, and a second start or a second end is refused
    // as well. These misuses return false and do not throw.
    EXPECT_FALSE(engine.AddPoint(1, 1));
    EXPECT_TRUE(engine.StartPolygonAdd(GROUP_A));
    EXPECT_FALSE(engine.StartPolygonAdd(GROUP_A));
    // Coordinate 1 is stored as 200, and 1.6 as 300, which is 1.5 user units: the fraction between
    // grid points is dropped.
    engine.AddPoint(1, 1.6);
    engine.AddPoint(1, 10);
    engine.AddPoint(10, 10);
    engine.AddPoint(10, 1);
    EXPECT_TRUE(engine.EndPolygonAdd());
    EXPECT_FALSE(engine.EndPolygonAdd());
    // The first link of the first graph begins at the first point added, which is how the stored
    // coordinates can be checked.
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
        // At 200 steps per unit 1e18 would become 2e20, beyond the 64-bit limit of about 9.2e18.
        engine.AddPoint(1e18, 0);
        FAIL();
    } catch (const Bool_Engine_Error& e) {
        EXPECT_EQ(e.GetErrorMessage(), "X coordinate of vertex to big");
        EXPECT_EQ(e.GetHeaderMessage(), "");
        EXPECT_EQ(e.GetErrorCode(), 9);
        EXPECT_EQ(e.GetErrorDegree(), 1);
    }
    // The polygon is still open after the first throw, so this call reaches the check on y; with
    // none open, AddPoint would return false.
    EXPECT_THROW(engine.AddPoint(0, -1e18), Bool_Engine_Error);
    engine.EndPolygonAdd();
    try {
        // The cast makes an operation value that the engine has no case for.
        engine.Do_Operation(BOOL_OP(9));
        FAIL();
    } catch (const Bool_Engine_Error& e) {
        EXPECT_EQ(e.GetErrorMessage(), "Wrong operation");
        EXPECT_EQ(e.GetHeaderMessage(), "Command Error");
    }
}

// At the edge of the 64-bit range the product of steps and grid decides,
// not its rounded value in doubles: -92233720368547760 * 100 rounds to
// -2^63 but lies below it.
TEST(BoolEngine, ACoordinateWhoseGridProductOverflowsIsRejected)
{
    // NaN compares false with everything, so a range check written as "too small or too big" would
    // let it through. The table holds it to make sure it is rejected.
    const double nan = std::nan("");
    struct Case {
        double dgrid, v;
        bool fits;
        int64_t scaled;
    } const cases[] = {
        {1, -92233720368547760.0, false, 0},
        {1, 92233720368547760.0, false, 0},
        {2, -46116860184273880.0, false, 0},
        {1, -92233720368547744.0, true, INT64_C(-9223372036854774400)},
        {1, 92233720368547744.0, true, INT64_C(9223372036854774400)},
        {1, 1e300, false, 0},
        {1, nan, false, 0},
    };
    // Doubles of this size are 16 apart, so ...744 and ...760 are neighbours. The first times 100
    // is 9223372036854774400 and fits below 2^63 = 9223372036854775808; the second gives
    // 9223372036854776000 and does not. With dgrid 2 half the value reaches the same product,
    // which shows that both factors count.
    for (const Case& c : cases) {
        // Each value is tried on both axes, with 0 on the other, so the message shows which
        // coordinate was rejected.
        for (const bool isX : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.v << " dgrid " << c.dgrid << (isX ? " x" : " y"));
            Bool_Engine engine;
            engine.SetGrid(100);
            engine.SetDGrid(c.dgrid);
            ASSERT_TRUE(engine.StartPolygonAdd(GROUP_A));
            const double x = isX ? c.v : 0, y = isX ? 0 : c.v;
            if (!c.fits) {
                try {
                    engine.AddPoint(x, y);
                    ADD_FAILURE() << "accepted";
                } catch (const Bool_Engine_Error& e) {
                    EXPECT_EQ(e.GetErrorMessage(), isX ? "X coordinate of vertex to big" : "Y coordinate of vertex to big");
                    EXPECT_EQ(e.GetErrorCode(), 9);
                }
                continue;
            }
            ASSERT_TRUE(engine.AddPoint(x, y));
            // Two more points make a triangle, so that the polygon can be closed with the extreme
            // vertex still first.
            ASSERT_TRUE(engine.AddPoint(1, 1));
            ASSERT_TRUE(engine.AddPoint(2, 1));
            ASSERT_TRUE(engine.EndPolygonAdd());
            const Bool_Node* first =
                engine.GetGraphList().GetList().headitem()->GetLinkList().headitem()->GetBeginNode();
            EXPECT_EQ(first->GetX(), isX ? c.scaled : 0);
            EXPECT_EQ(first->GetY(), isX ? 0 : c.scaled);
        }
    }
}

TEST(BoolEngine, ExorWithItselfGivesNothing)
{
    // All edges of A and B coincide, so this also checks that edges lying on each other cancel
    // completely.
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
    // The overlap runs from 5 to 10 on both axes, hence 25.
    const auto rings = RunOp(BOOL_AND, {Square(0, 0, 10, 10)}, {Square(5, 5, 15, 15)});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].points.size(), 4u);
    EXPECT_DOUBLE_EQ(ClockwiseArea(rings[0].points), 25.0);
}

TEST(BoolEngine, OrOfSameGroupSquaresSharingAnEdgeDropsTheEdge)
{
    // Both squares are in group A and B is empty, so the union has to work within one group.
    const auto rings = RunOp(BOOL_OR, {Square(0, 0, 10, 10), Square(10, 0, 20, 10)}, {});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_DOUBLE_EQ(ClockwiseArea(rings[0].points), 200.0);
    const auto& p = rings[0].points;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& q = p[(i + 1) % p.size()];
        // Only an edge with both ends on x = 10 is a fault; a single vertex left there on the
        // outline is allowed.
        EXPECT_FALSE(p[i].first == 10 && q.first == 10) << "shared edge kept";
    }
}

TEST(BoolEngine, CounterClockwiseInputCountsAsPositiveArea)
{
    // Same shape as a clockwise square but walked the other way; the result must still come out
    // clockwise, with positive area.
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
        // The type at index i belongs to the edge from point i to point i + 1, and 2 marks a
        // bridge edge.
        if (r.edgeTypes[i] != 2) continue;
        ++bridges;
        const auto& a = r.points[i];
        const auto& b = r.points[(i + 1) % r.points.size()];
        EXPECT_EQ(a.first, b.first); // vertical
        // The bridge joins the hole's top at y = 60 to the outer top at y = 100. The ring walks it
        // once each way, so two such edges are counted and their area cancels.
        EXPECT_TRUE((a.second == 60 && b.second == 100) || (a.second == 100 && b.second == 60));
    }
    EXPECT_EQ(bridges, 2);
}

TEST(BoolEngine, TwoSquaresTouchingAtACornerGiveOneRing)
{
    const auto rings = RunOp(BOOL_OR, {Square(0, 0, 10, 10)}, {Square(10, 10, 20, 20)});
    // The shared corner (10, 10) is visited twice, which is why one ring has all 8 vertices.
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].points.size(), 8u);
    EXPECT_DOUBLE_EQ(ClockwiseArea(rings[0].points), 200.0);
}

TEST(BoolEngine, TwoVertexPolygonIsDropped)
{
    const auto rings = RunOp(BOOL_OR, {{{0, 0}, {10, 10}}}, {});
    EXPECT_TRUE(rings.empty());
}

namespace {

// Starts inside out, so that the first point sets all four sides. With no points it stays that
// way, so callers first make sure there are rings.
struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
};

Box Bounds(const std::vector<BoolRingOut>& rings)
{
    Box b;
    for (const auto& r : rings)
        for (const auto& [x, y] : r.points) {
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
}

// Offsets the outline by d: positive grows, negative shrinks. In these tests roundfactor 1 rounds
// the corners of a square and 4 keeps them sharp; aber is the deviation allowed between an arc and
// its chords.
std::vector<BoolRingOut> Correct(const BoolRing& ring, double d, double roundfactor, double aber = 1.0)
{
    Bool_Engine engine;
    SetFrontEndSettings(engine, 1.0);
    engine.SetCorrectionFactor(d);
    engine.SetCorrectionAber(aber);
    engine.SetRoundfactor(roundfactor);
    FeedPolygon(engine, GROUP_A, ring);
    engine.Do_Operation(BOOL_CORRECTION);
    return ReadRings(engine);
}

} // namespace

TEST(BoolEngineCorrection, GrowWithRoundCornersUsesArcsOfAtMostSixSegments)
{
    const double pi = 3.14159265358979;
    // segments per quarter arc: ceil((pi / 2) / (2 * acos((r - aber) / r))), at most 6
    const struct {
        double aber;
        int segments;
    } cases[] = {{1.0, 4}, {0.01, 6}};
    // With r = 50 and aber 1, acos(49 / 50) is about 0.2003, so 1.5708 / 0.4007 = 3.92 and 4
    // segments are used. With aber 0.01 the formula gives 40, and the limit of 6 applies.
    for (const auto& c : cases) {
        const auto rings = Correct(Square(0, 0, 1000, 1000), 50, 1.0, c.aber);
        ASSERT_EQ(rings.size(), 1u);
        const Box b = Bounds(rings);
        EXPECT_NEAR(b.x0, -50, 0.01);
        EXPECT_NEAR(b.y0, -50, 0.01);
        EXPECT_NEAR(b.x1, 1050, 0.01);
        EXPECT_NEAR(b.y1, 1050, 0.01);
        // Arcs inscribed in the true quarter circles.
        const double quarter = 0.5 * 50.0 * 50.0 * c.segments * std::sin(pi / 2 / c.segments);
        // The grown area is the square, four side strips of 1000 by 50 and four corner fans. Each
        // fan is a set of triangles with two sides of length 50; with 4 segments it covers about
        // 1913 where the true quarter circle has 1963.
        EXPECT_NEAR(ClockwiseArea(rings[0].points), 1000.0 * 1000 + 4 * 1000 * 50 + 4 * quarter, 5.0);
        // Each corner arc of n segments has n + 1 points, and straight sides add none: 20 points
        // for 4 segments, 28 for 6.
        EXPECT_EQ(rings[0].points.size(), size_t(4 * (c.segments + 1)));
    }
}

TEST(BoolEngineCorrection, GrowWithRoundFactorFourKeepsCornersSharp)
{
    const auto rings = Correct(Square(0, 0, 1000, 1000), 50, 4.0);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(ClockwiseArea(rings[0].points), 1100.0 * 1100.0, 1.0);
    const Box b = Bounds(rings);
    EXPECT_NEAR(b.x0, -50, 0.01);
    EXPECT_NEAR(b.y1, 1050, 0.01);
}

TEST(BoolEngineCorrection, ShrinkMovesEdgesInAndVanishesPastHalfTheWidth)
{
    const auto shrunk = Correct(Square(0, 0, 1000, 1000), -100, 4.0);
    ASSERT_EQ(shrunk.size(), 1u);
    EXPECT_NEAR(ClockwiseArea(shrunk[0].points), 800.0 * 800.0, 1.0);
    // Moving each side in by 600 passes the centre line at 500. The edges then change places, and
    // that must give no ring, not an inverted one.
    EXPECT_TRUE(Correct(Square(0, 0, 1000, 1000), -600, 4.0).empty());
}

TEST(BoolEngineCorrection, ShrinkKeepsHolesAndCutsNoSlotAlongABridge)
{
    // An outline with a hole, joined by a cut walked both ways.
    const BoolRing keyhole = {{0, 0},     {0, 1000},   {500, 1000}, {500, 700}, {300, 700},
                              {300, 300}, {700, 300},  {700, 700},  {500, 700}, {500, 1000},
                              {1000, 1000}, {1000, 0}};
    // Shrinking moves the outer edges in and the hole's edges out, so 1000 becomes 900 and 400
    // becomes 500. If the cut at x = 500 were moved like a real edge, a slot beside it would lower
    // the area further.
    const auto rings = Correct(keyhole, -50, 4.0);
    // Summed over all rings, since the test does not fix how the hole is joined to the outline.
    double area = 0;
    for (const auto& r : rings) area += ClockwiseArea(r.points);
    EXPECT_NEAR(area, 900.0 * 900.0 - 500.0 * 500.0, 2.0);
}

TEST(BoolEngineCorrection, ZeroDistanceChangesNothing)
{
    const auto rings = Correct(Square(0, 0, 1000, 1000), 0, 4.0);
    ASSERT_EQ(rings.size(), 1u);
    // Compared exactly, so points, order and start vertex must all survive.
    EXPECT_EQ(rings[0].points, Square(0, 0, 1000, 1000));
}

TEST(BoolEngineCorrection, RingOutlinesGiveBandRings)
{
    Bool_Engine engine;
    SetFrontEndSettings(engine, 1.0);
    engine.SetCorrectionFactor(10);
    engine.SetCorrectionAber(1);
    engine.SetRoundfactor(4.0);
    FeedPolygon(engine, GROUP_A, Square(0, 0, 1000, 1000));
    engine.Do_Operation(BOOL_MAKERING);
    const auto rings = ReadRings(engine);
    // Stops here on an empty result, as the loop below would pass without checking anything.
    ASSERT_FALSE(rings.empty());
    for (const auto& r : rings) EXPECT_GT(ClockwiseArea(r.points), 0);
    const Box b = Bounds(rings);
    // The band reaches 10 outside the original outline, from -10 to 1010.
    EXPECT_NEAR(b.x0, -10, 0.01);
    EXPECT_NEAR(b.x1, 1010, 0.01);
}

TEST(BoolEngineSmoothing, NotchNarrowerThanTheToleranceIsRemoved)
{
    auto smooth = [](const BoolRing& ring) {
        Bool_Engine engine;
        SetFrontEndSettings(engine, 1.0);
        FeedPolygon(engine, GROUP_A, ring);
        engine.Do_Operation(BOOL_SMOOTHEN);
        return ReadRings(engine);
    };
    // The notch is 4 wide, from x = 500 to 504, and 100 deep. Once it is gone, the points left on
    // the top edge must go too, which leaves 4 corners and 1000 * 500 = 500000.
    const BoolRing notched = {{0, 0}, {0, 500}, {500, 500}, {500, 400}, {504, 400}, {504, 500}, {1000, 500}, {1000, 0}};
    const auto rings = smooth(notched);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].points.size(), 4u);
    EXPECT_NEAR(ClockwiseArea(rings[0].points), 500000.0, 1.0);

    // An outline without narrow detail must come back point for point, so smoothing does not
    // disturb what it need not touch.
    const BoolRing plain = Square(0, 0, 1000, 500);
    const auto same = smooth(plain);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].points, plain);
}

namespace {

// Leaves the allocator's free lists for nodes so that the next nodes come at
// falling addresses: blocks freed in rising address order are handed out
// again last first.
void ReverseNextNodeAddresses()
{
    // Blocks must have the size of a node to land in the free list that nodes are taken from. With
    // an allocator that reuses blocks in another order the comparison still holds, but it tests
    // less.
    std::vector<void*> blocks(4096);
    for (void*& b : blocks) b = ::operator new(sizeof(Bool_Node));
    std::sort(blocks.begin(), blocks.end());
    for (void* b : blocks) ::operator delete(b);
}

// Equal results of one job run twice, the second time on nodes allocated at
// falling addresses.
void ExpectSameRingsWhereverNodesLie(BOOL_OP op, const std::vector<BoolRing>& a, const std::vector<BoolRing>& b)
{
    const auto first = RunOp(op, a, b);
    ReverseNextNodeAddresses();
    const auto second = RunOp(op, a, b);
    // Has to stop on a mismatch, because the loop indexes both results by the size of the first.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // Compares the points as lists, so the same ring from another start vertex counts as
        // different.
        EXPECT_EQ(first[i].points, second[i].points) << "ring " << i;
        EXPECT_EQ(first[i].edgeTypes, second[i].edgeTypes) << "ring " << i;
    }
}

} // namespace

// Nodes at one position (shared corners and edges) are taken in creation
// order, so a job gives the same rings, from the same start vertex, wherever
// its nodes were allocated.
TEST(BoolEngine, ResultDoesNotDependOnNodeAddresses)
{
    {
        SCOPED_TRACE("B minus A with edges on edges");
        ExpectSameRingsWhereverNodesLie(BOOL_B_SUB_A, {Square(0, 1000, 1000, 3000), Square(2000, 0, 4000, 1000)},
                                        {Square(0, 0, 2000, 1000)});
        // The ring starts where it did on nodes allocated in creation order.
        const auto rings = RunOp(BOOL_B_SUB_A, {Square(0, 1000, 1000, 3000), Square(2000, 0, 4000, 1000)},
                                 {Square(0, 0, 2000, 1000)});
        ASSERT_EQ(rings.size(), 1u);
        // Equal runs alone would also accept a new but stable start vertex; this pins the ring to
        // start at (0, 1000).
        EXPECT_EQ(rings[0].points, (BoolRing{{0, 1000}, {1000, 1000}, {2000, 1000}, {2000, 0}, {0, 0}}));
    }
    {
        SCOPED_TRACE("OR of squares sharing corners");
        ExpectSameRingsWhereverNodesLie(BOOL_OR, {Square(3000, 1000, 5000, 3000)},
                                        {Square(3000, 1000, 4000, 3000), Square(3000, 2000, 4000, 5000)});
    }
    {
        SCOPED_TRACE("AND of squares sharing edges");
        ExpectSameRingsWhereverNodesLie(BOOL_AND, {Square(3000, 2000, 5000, 5000)},
                                        {Square(3000, 3000, 4000, 5000), Square(3000, 2000, 6000, 4000)});
    }
    // Squares on a coarse grid share many corners and edges.
    std::mt19937 rng(7);
    // Corners fall on multiples of 1000 from 0 to 6000, so a few squares nearly always share
    // corners or edge parts. The raw output of mt19937 is fixed by the standard, so the jobs are
    // the same on each platform.
    auto square = [&rng] {
        const double x = rng() % 4, y = rng() % 4, w = 1 + rng() % 3, h = 1 + rng() % 3;
        return Square(x * 1000, y * 1000, (x + w) * 1000, (y + h) * 1000);
    };
    for (int job = 0; job < 300; ++job) {
        std::vector<BoolRing> a, b;
        // A gets one to three squares and B none to two, so jobs with an empty B are covered as
        // well.
        const int na = 1 + int(rng() % 3), nb = int(rng() % 3);
        for (int i = 0; i < na; ++i) a.push_back(square());
        for (int i = 0; i < nb; ++i) b.push_back(square());
        const auto op = BOOL_OP(1 + rng() % 5);
        SCOPED_TRACE(job);
        ExpectSameRingsWhereverNodesLie(op, a, b);
    }
}
