#include "core/geometry/BooleanEngine.h"
#include "common/StorageAccess.h"

#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "components/DlgCancel.h"
#include "components/KtFileDialog.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BoolEngine.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"
#include "tests/common/LayoutRecords.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

#include <sys/resource.h>

using vortest::TempDir;

namespace {

// A bound on the shapes booleans take in, set where a test counts against
// it (the bound in force follows the memory).
constexpr uint64_t kShapeBound = uint64_t{1} << 22;

class RecordingSink : public TKtBoxSink {
public:
    std::vector<std::u16string> texts;
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(request.text);
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
};

// A private configuration folder, an editor engine (the settings the front
// end reads) and a box sink.
class BoolFrontend : public testing::Test {
protected:
    void SetUp() override
    {
        oldSink_ = SetBoxSink(&sink_);
        engine_->SplitLargePolygons = true;
        engine_->MaxPolyNodes = 200;
        engine_->AutoBoolean = -1;
    }
    void TearDown() override
    {
        // Workers left behind by a cancel end before the engine goes.
        vortest::WaitUntil([] { return TWaitingThread::Running() == 0; });
        BooleanShapeLimit = 0;
        engine_.Reset();
        SetBoxSink(oldSink_);
    }
    void UseBackEnd(int lib)
    {
        engine_->BooleanLib = lib;
        FreeBoolEngine();
    }

    RecordingSink sink_;
    vortest::TestEngine engine_{false};

private:
    TKtBoxSink* oldSink_ = nullptr;
};

class BothBackEnds : public BoolFrontend, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        BoolFrontend::SetUp();
        UseBackEnd(GetParam());
    }
};

std::vector<double> Circle(double cx, double cy, double r, int n)
{
    std::vector<double> xy(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        xy[2 * i] = cx + r * std::cos(a);
        xy[2 * i + 1] = cy + r * std::sin(a);
    }
    return xy;
}

// Area in square micrometres of the symbol's marked (or all) polygons,
// united in a fresh job of the shared engine.
double UnionArea(TQ5Symbol* s, bool selectedOnly)
{
    TBoolEngine* e = BoolEngine();
    e->StartBool(1.0);
    const TVorMatrix identity;
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (!selectedOnly || r->IsSelected())
            r->SendToBooleanEngine(&identity, e, 0);
    EXPECT_TRUE(e->DoBool(boOr));
    return e->CalculateArea();
}

void Bounds(TQ5Symbol* s, double* b)
{
    b[0] = b[1] = 1e300;
    b[2] = b[3] = -1e300;
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        if (!r->IsSelected())
            continue;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        r->GetObjectBounds(x0, y0, x1, y1);
        b[0] = std::min(b[0], x0);
        b[1] = std::min(b[1], y0);
        b[2] = std::max(b[2], x1);
        b[3] = std::max(b[3], y1);
    }
}

// Selects every object as the editor does: group members go with their group.
void SelectAll(TQ5Symbol* s, TVorObject* reference = nullptr)
{
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (!r->HasFlag(ofMember))
            r->Select();
    s->Extra().SingleSelected = reference ? reference : s->GetObjectList();
    s->EvaluateSelection();
    s->Extra().SingleLayer = 1;
}

std::vector<uint64_t> Words(const TQ5Symbol* s)
{
    return std::vector<uint64_t>(s->Records().Data(), s->Records().Data() + s->Records().Used());
}

// Whether two polygon records hold the same ring, from any start vertex.
bool SameRing(const TVorObject* a, const TVorObject* b)
{
    if (a->Kind() != okPoly || b->Kind() != okPoly)
        return false;
    const auto* pa = static_cast<const TDpPoly*>(a);
    const auto* pb = static_cast<const TDpPoly*>(b);
    const unsigned n = pa->GetNumPoints();
    if (n == 0 || pb->GetNumPoints() != n)
        return false;
    std::vector<double> xa(2 * size_t{n}), xb(2 * size_t{n});
    pa->GetData(xa.data(), n);
    pb->GetData(xb.data(), n);
    for (unsigned k = 0; k < n; ++k) {
        bool same = true;
        for (unsigned i = 0; i < n && same; ++i)
            same = xa[2 * i] == xb[2 * ((i + k) % n)] && xa[2 * i + 1] == xb[2 * ((i + k) % n) + 1];
        if (same)
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- area and conversion

TEST(BoolArea, SquareLastVertexAndDegenerate)
{
    const int64_t square[] = {0, 0, 1000, 0, 1000, 1000, 0, 1000};
    const int64_t closed[] = {0, 0, 1000, 0, 1000, 1000, 0, 1000, 0, 0};
    const int64_t two[] = {0, 0, 1000, 1000};
    EXPECT_DOUBLE_EQ(polygonarea(square, 4), 1.0);
    EXPECT_DOUBLE_EQ(polygonarea(closed, 5), 1.0);
    EXPECT_DOUBLE_EQ(polygonarea(two, 2), 0.0);
    const int64_t closedTriangle[] = {0, 0, 10, 0, 0, 0};
    EXPECT_DOUBLE_EQ(polygonarea(closedTriangle, 3), 0.0);
}

TEST_P(BothBackEnds, ConversionAroundTheCentreAndArea)
{
    TBoolEngine e;
    e.StartBool(0.0004, 500, 500);   // raised to 0.001
    EXPECT_DOUBLE_EQ(e.Accuracy(), 0.001);
    const double xy[] = {500.0015, 499.9985};
    const int64_t* p = e.DivideByGrid(xy, 1);
    EXPECT_EQ(p[0], 2);    // 1.5 rounds away from zero
    EXPECT_EQ(p[1], -2);
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    EXPECT_TRUE(e.DoBool(boOr));
    EXPECT_NEAR(e.CalculateArea(), 1.0, 1e-9);
}

TEST_P(BothBackEnds, UnionOfOverlappingSquares)
{
    TBoolEngine e;
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    e.AddRectangle(500, 500, 1500, 1500, 1);
    ASSERT_TRUE(e.DoBool('1'));
    EXPECT_NEAR(e.CalculateArea(), 1.75, 1e-9);
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    e.AddRectangle(500, 500, 1500, 1500, 1);
    ASSERT_TRUE(e.DoBool(boAMinusB));
    EXPECT_NEAR(e.CalculateArea(), 0.75, 1e-9);
}

TEST_P(BothBackEnds, ClipAreaKeepsEdgeTouchingAndDropsOutside)
{
    TBoolEngine e;
    e.StartBool(1.0);
    e.SetArea(0, 0, 1000, 1000);
    EXPECT_DOUBLE_EQ(e.CentreX(), 500);
    e.AddRectangle(-500, 200, 0, 400, 0);        // touches the left edge only
    e.AddRectangle(2000, 2000, 3000, 3000, 0);   // outside
    e.AddRectangle(500, -500, 1500, 500, 0);     // a quarter of it inside
    EXPECT_TRUE(e.DoBool(boOr));
    EXPECT_NEAR(e.CalculateArea(), 0.25, 1e-9);

    // A comb whose teeth cross the clip rectangle.
    std::vector<double> comb;
    for (int i = 0; i < 50; ++i) {
        comb.insert(comb.end(), {i * 40.0, -100.0, i * 40.0 + 20, 2000.0});
    }
    comb.insert(comb.end(), {2000.0, -200.0, -50.0, -200.0});
    std::vector<double> room(comb);
    room.resize(comb.size() * 4);
    const int64_t n = e.ClipPolygon(room.data(), static_cast<int64_t>(comb.size() / 2));
    EXPECT_GT(n, 0);
    for (int64_t i = 0; i < n; ++i) {
        EXPECT_GE(room[2 * i], 0);
        EXPECT_LE(room[2 * i + 1], 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(Lib, BothBackEnds, testing::Values(0, 1));

// ---------------------------------------------------------------- clipping library road

TEST_F(BoolFrontend, ClipperRoadReadsInputBackCounterClockwiseOnce)
{
    UseBackEnd(1);
    TBoolEngine e;
    e.StartBool(1.0);
    const int64_t cw[] = {0, 0, 0, 10, 10, 10, 10, 0};
    e.AddPoly(cw, 4, 0);
    EXPECT_EQ(e.State(), 1);
    const PolygonListBuffer* list = e.GetPolys();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list[0], 4);
    const int64_t expected[] = {10, 0, 10, 10, 0, 10, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(list[1 + i], expected[i]);
    EXPECT_EQ(list[9], 0);
    EXPECT_EQ(e.State(), 3);
    list = e.GetPolys();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 0);

    e.StartBool(1.0);
    e.AddPoly(cw, 4, 0);
    EXPECT_TRUE(e.DoBool(7));
    EXPECT_EQ(e.NumPolygons(), 0);
}

TEST_F(BoolFrontend, ClipperGrowUsesMiterOrRoundCorners)
{
    UseBackEnd(1);
    TBoolEngine e;
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    ASSERT_TRUE(e.DoGrowShrink(100, false));
    EXPECT_NEAR(e.CalculateArea(), 1.44, 1e-9);
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    ASSERT_TRUE(e.DoGrowShrink(100, true));
    EXPECT_NEAR(e.CalculateArea(), 1.4 + std::numbers::pi * 0.01, 2e-4);
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    ASSERT_TRUE(e.DoGrowShrink(-600, false));
    EXPECT_EQ(e.NumPolygons(), 0);
}

TEST_F(BoolFrontend, ScanBeamGrowShrinkTolerance)
{
    UseBackEnd(0);
    TBoolEngine e;
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    ASSERT_TRUE(e.GrowShrink(250, false));
    EXPECT_DOUBLE_EQ(e.ScanBeamEngine()->GetCorrectionAber(), 2.0);
    EXPECT_DOUBLE_EQ(e.ScanBeamEngine()->GetRoundfactor(), 4.0);
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 100000, 100000, 0);
    ASSERT_TRUE(e.GrowShrink(-5000, true));
    EXPECT_DOUBLE_EQ(e.ScanBeamEngine()->GetCorrectionAber(), 1.0);
    EXPECT_DOUBLE_EQ(e.ScanBeamEngine()->GetRoundfactor(), 1.0);
}

// The two back ends grow and shrink alike: the same outlines, sharp and
// round corners, grow and shrink, measured once straight from the operation
// and once after the grown outline went through a second operation (a merge
// that must keep fine arcs). Corners are right angles or wider, where both
// keep miter points.
TEST_F(BoolFrontend, GrownAreasAgreeOnBothBackEnds)
{
    const struct {
        const char* name;
        std::vector<double> outline;
    } shapes[] = {
        {"square", {0, 0, 1000, 0, 1000, 1000, 0, 1000}},
        {"L", {0, 0, 3000, 0, 3000, 1000, 1000, 1000, 1000, 2000, 0, 2000}},
        {"octagon", {300, 0, 700, 0, 1000, 300, 1000, 700, 700, 1000, 300, 1000, 0, 700, 0, 300}},
        {"clockwise U", {0, 0, 0, 2000, 600, 2000, 600, 600, 1400, 600, 1400, 2000, 2000, 2000, 2000, 0}},
    };
    const double distances[] = {100, 37, -100, -250};
    for (const auto& shape : shapes)
        for (const double d : distances)
            for (const bool round : {false, true}) {
                double area[2] = {};
                double remerged[2] = {};
                for (const int lib : {0, 1}) {
                    UseBackEnd(lib);
                    TBoolEngine e;
                    e.StartBool(1.0);
                    e.AddPolygon(shape.outline.data(), static_cast<int64_t>(shape.outline.size() / 2), 0);
                    ASSERT_TRUE(e.DoGrowShrink(d, round));
                    e.GetPolygonsAndSendBack();
                    EXPECT_TRUE(e.DoBool(boOr));
                    remerged[lib] = e.CalculateArea();

                    e.StartBool(1.0);
                    e.AddPolygon(shape.outline.data(), static_cast<int64_t>(shape.outline.size() / 2), 0);
                    ASSERT_TRUE(e.DoGrowShrink(d, round));
                    area[lib] = e.CalculateArea();
                }
                SCOPED_TRACE(std::string(shape.name) + " d " + std::to_string(d) + (round ? " round" : " sharp"));
                EXPECT_GT(area[1], 0.0);
                // Vertices off the axes are rounded to whole nanometres (up to
                // half a nanometre along the outline), and arcs of at most six
                // chords stand against nearly true arcs.
                double perimeter = 0;
                const size_t n = shape.outline.size() / 2;
                for (size_t i = 0; i < n; ++i)
                    perimeter += std::hypot(shape.outline[2 * ((i + 1) % n)] - shape.outline[2 * i],
                                            shape.outline[2 * ((i + 1) % n) + 1] - shape.outline[2 * i + 1]);
                const double tolerance = 0.5e-6 * (perimeter + 8 * std::fabs(d)) + (round ? area[1] * 1e-3 : 0.0);
                EXPECT_NEAR(area[0], area[1], tolerance);
                EXPECT_NEAR(remerged[0], area[0], 1e-5);
                EXPECT_NEAR(remerged[1], area[1], 1e-5);
            }
}

// A gap of one engine unit stays open and a unit-wide sliver is kept.
TEST_P(BothBackEnds, OneUnitGapStaysOpen)
{
    TBoolEngine e;
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    e.AddRectangle(1001, 0, 2001, 1000, 0);
    e.AddRectangle(0, 1001, 2001, 1002, 0);
    ASSERT_TRUE(e.DoBool(boOr));
    EXPECT_EQ(e.NumPolygons(), 3);
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    e.AddRectangle(1001, 0, 2001, 1000, 0);
    e.AddRectangle(0, 1001, 2001, 1002, 0);
    ASSERT_TRUE(e.DoBool(boOr));
    EXPECT_NEAR(e.CalculateArea(), 2.0 + 0.002001, 1e-9);
}

// Both back ends report errors through the engine: no box from a worker
// engine, one box from the main thread's engine.
TEST_P(BothBackEnds, EngineErrorsAreCaught)
{
    TBoolEngine worker;
    worker.SetShowErrors(false);
    worker.StartBool(1.0);
    const double far[] = {0, 0, 1e300, 0, 1e300, 1e300};
    worker.AddPolygon(far, 3, 0);
    worker.AddRectangle(0, 0, 10, 10, 1);
    EXPECT_FALSE(worker.DoBool(boOr));
    EXPECT_TRUE(worker.Failed());
    EXPECT_TRUE(sink_.texts.empty());

    TBoolEngine* shared = BoolEngine();
    shared->StartBool(1.0);
    shared->AddPolygon(far, 3, 0);
    shared->AddRectangle(0, 0, 10, 10, 1);
    EXPECT_FALSE(shared->DoBool(boOr));
    EXPECT_TRUE(shared->Failed());
    EXPECT_EQ(sink_.texts.size(), 1u);
    shared->StartBool(1.0);
    EXPECT_FALSE(shared->Failed());
}

// ---------------------------------------------------------------- flattening

TEST(BoolFlatten, HoleBridgesToEdgeOrVertexAndIslandsComeFirst)
{
    using namespace vorclip;
    PolyPath64 outer;
    outer.polygon = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    PolyPath64 hole;
    hole.isHole = true;
    hole.polygon = {{30, 30}, {30, 60}, {70, 60}, {70, 30}};
    outer.children.push_back(hole);
    Paths64 out;
    AddPolyNodeToVorantPaths(outer, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u + 4u + 3u);
    // Up from (30, 60): the top edge, bridge point (30, 100).
    const Path64 expected = {{0, 0},  {100, 0}, {100, 100}, {30, 100}, {30, 60}, {70, 60},
                             {70, 30}, {30, 30}, {30, 60},  {30, 100}, {0, 100}};
    EXPECT_EQ(out[0], expected);

    // An outline vertex straight above the hole's top.
    PolyPath64 peak;
    peak.polygon = {{0, 0}, {100, 0}, {100, 100}, {50, 150}, {0, 100}};
    hole.polygon = {{40, 40}, {50, 60}, {60, 40}};
    PolyPath64 island;
    island.polygon = {{48, 45}, {52, 45}, {50, 50}};
    hole.children.push_back(island);
    peak.children.push_back(hole);
    out.clear();
    AddPolyNodeToVorantPaths(peak, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], island.polygon);
    EXPECT_EQ(out[1].size(), 5u + 3u + 2u);
    EXPECT_EQ(out[1][3], (Point64{50, 150}));
    EXPECT_EQ(out[1][4], (Point64{50, 60}));
    EXPECT_EQ(out[1][8], (Point64{50, 150}));
}

TEST(BoolFlatten, HolesOfEqualTopInChildOrderAndNothingAboveKeptApart)
{
    using namespace vorclip;
    PolyTree64 tree;
    PolyPath64 outer;
    outer.polygon = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    PolyPath64 right, left;
    right.polygon = {{60, 10}, {60, 50}, {80, 50}};
    left.polygon = {{20, 10}, {20, 50}, {40, 50}};
    outer.children = {right, left};
    tree.children.push_back(outer);
    Paths64 out;
    PolyTreeToVorantPaths(tree, out);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 4u + 2 * (3u + 3u));
    // The right hole (child 0) goes in first; the left one then bridges to
    // the top edge behind it.
    EXPECT_EQ(out[0][3], (Point64{60, 100}));
    EXPECT_EQ(out[0][8], (Point64{60, 100}));
    EXPECT_EQ(out[0][9], (Point64{20, 100}));

    PolyPath64 lonely;
    lonely.polygon = {{0, 0}, {10, 0}, {10, 10}};
    PolyPath64 stray;
    stray.polygon = {{50, 50}, {60, 50}, {60, 60}};
    lonely.children.push_back(stray);
    out.clear();
    AddPolyNodeToVorantPaths(lonely, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], stray.polygon);
    EXPECT_EQ(out[1], lonely.polygon);
}

// ---------------------------------------------------------------- results into a symbol

TEST_P(BothBackEnds, LargeCircleIsCutIntoMarkedPiecesOfTheSameArea)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    s->Extra().SingleLayer = 3;
    const std::vector<double> circle = Circle(0, 0, 1e6, 40000);
    TBoolEngine e;
    e.StartBool(1.0);
    e.AddPolygon(circle.data(), 40000, 0);
    EXPECT_TRUE(e.DoBool(boOr));
    const double expected = e.CalculateArea();
    EXPECT_NEAR(expected, std::numbers::pi * 1e6, 50.0);
    e.StartBool(1.0);
    e.AddPolygon(circle.data(), 40000, 0);
    EXPECT_TRUE(e.DoBool(boOr));
    const int64_t pieces = e.GetPolygons(s);
    EXPECT_GT(pieces, 1);
    int64_t seen = 0;
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        ++seen;
        EXPECT_EQ(r->Kind(), okPoly);
        EXPECT_TRUE(r->HasFlag(ofMarked));
        EXPECT_EQ(r->GetLayer(), 3);
        EXPECT_LE(static_cast<TDpPoly*>(r)->GetNumPoints(), 199u);
        r->Select();
    }
    EXPECT_EQ(seen, pieces);
    EXPECT_NEAR(UnionArea(s, true), expected, expected * 1e-5);
}

// Two 3,000-node circles stay within one run and merge whole; two of 5,000
// nodes are computed region by region, and the single polygon asked for is
// still the whole merge, not the piece of the first region.
TEST_P(BothBackEnds, MergedCirclesComeOutWholeAsOnePolygon)
{
    for (const int nodes : {3000, 5000}) {
        const std::vector<double> left = Circle(-4e5, 0, 1e6, nodes), right = Circle(4e5, 0, 1e6, nodes);
        TBoolEngine e;
        e.StartBool(1.0);
        e.AddPolygon(left.data(), nodes, 0);
        e.AddPolygon(right.data(), nodes, 1);
        ASSERT_TRUE(e.DoBool(boOr));
        if (nodes == 3000) {
            EXPECT_EQ(e.NumPolygons(), 1) << nodes;
            continue;
        }
        std::vector<double> xy(4 * static_cast<size_t>(nodes));
        const int64_t count = e.GetSinglePolygon(xy.data(), 2 * nodes);
        ASSERT_GT(count, 3) << nodes;
        ASSERT_LE(count, 2 * nodes) << nodes;
        double twice = 0;
        for (int64_t i = 0, j = count - 1; i < count; j = i++)
            twice += xy[2 * j] * xy[2 * i + 1] - xy[2 * i] * xy[2 * j + 1];
        // Two discs of radius 1e6 whose centres lie 8e5 apart.
        const double r = 1e6, d = 8e5;
        const double lens = 2 * r * r * std::acos(d / (2 * r)) - d / 2 * std::sqrt(4 * r * r - d * d);
        const double expected = 2 * std::numbers::pi * r * r - lens;
        EXPECT_NEAR(std::fabs(twice) / 2, expected, expected * 1e-5) << nodes;
    }
}

TEST_P(BothBackEnds, GrowAndShrinkOfTheFourKinds)
{
    uint64_t buffer[64] = {};
    auto* rect = reinterpret_cast<TDpRect*>(buffer);
    rect->Assign(0, 0, 1000, 1000, 2);
    const auto area = [](const TVorObject* chain) {
        TBoolEngine e;
        e.StartBool(1.0);
        const TVorMatrix identity;
        for (const TVorObject* r = chain; r && r->Length(); r = r->NextObject())
            r->SendToBooleanEngine(&identity, &e, 0);
        EXPECT_TRUE(e.DoBool(boOr));
        return e.CalculateArea();
    };
    const TVorObject* grown = rect->GrowShrink(100, true).Records();
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->Kind(), okPoly);
    EXPECT_FALSE(grown->HasFlag(ofMarked));
    EXPECT_EQ(grown->GetLayer(), 2);
    const double rounded = 1.4 + std::numbers::pi * 0.01;
    EXPECT_NEAR(area(grown), rounded, 0.005);

    std::vector<double> square = {0, 0, 1000, 0, 1000, 1000, 0, 1000};
    std::vector<uint64_t> pw(TDpPoly::RecordLength(4) + 1, 0);
    auto* poly = reinterpret_cast<TDpPoly*>(pw.data());
    poly->Assign(square.data(), 4, 2);
    grown = poly->GrowShrink(100, false).Records();
    ASSERT_NE(grown, nullptr);
    EXPECT_NEAR(area(grown), 1.44, 1e-3);
    EXPECT_EQ(poly->GrowShrink(-600, false).Kind(), TShapes::TKind::Nothing);

    auto* box = reinterpret_cast<TDpBox*>(buffer);
    box->Assign(0, 0, 1000, 1000, 45, 2);
    grown = box->GrowShrink(100, true).Records();
    ASSERT_NE(grown, nullptr);
    EXPECT_NEAR(area(grown), rounded, 0.005);

    auto* rpoly = reinterpret_cast<TDpRPoly*>(buffer);
    ASSERT_TRUE(rpoly->Assign(0, 0, 1000, 0, 6, 2));
    const double hexagon = 1.5 * std::sqrt(3.0);
    EXPECT_NEAR(area(rpoly), hexagon, 1e-3);
    grown = rpoly->GrowShrink(100, true).Records();
    ASSERT_NE(grown, nullptr);
    EXPECT_NEAR(area(grown), hexagon + 0.6 + std::numbers::pi * 0.01, 0.01);
}

// Wires and trapezoids feed the engines through the dispatcher in both
// forms and through the feed of one layer of a symbol; a wire whose outline would fold is fed as its pieces, and its
// outline is then the union the front end computes of them.
TEST_P(BothBackEnds, WiresAndTrapezoidsFeedTheEngines)
{
    std::vector<uint64_t> wireWords(256, 0);
    auto* wire = reinterpret_cast<TDpWire*>(wireWords.data());
    const std::vector<double> straight = {0, 0, 1000, 0};
    wire->Assign(straight.data(), 2, 100, weFlat, 2);
    uint64_t trapezoidWords[16] = {};
    auto* trapezoid = reinterpret_cast<TDpTrapezoid*>(trapezoidWords);
    trapezoid->Assign(0, 0, 2000, 0, 1500, 1000, 500, 1000, 2);
    const TVorMatrix shift(1, 0, 0, 1, 5000, 0);
    const auto fed = [&](const TVorObject* r) {
        TBoolEngine e;
        e.StartBool(1.0);
        r->SendToBooleanEngine(&shift, &e, 0);
        EXPECT_TRUE(e.DoBool(boOr));
        return e.CalculateArea();
    };
    EXPECT_NEAR(fed(wire), 0.1, 1e-9);
    EXPECT_NEAR(fed(trapezoid), 1.5, 1e-9);
    for (const TVorObject* r : {static_cast<const TVorObject*>(wire), static_cast<const TVorObject*>(trapezoid)}) {
        TBoolEngine* shared = BoolEngine();
        shared->StartBool(1.0);
        r->SendToBooleanEngine(&shift, 0);
        EXPECT_TRUE(shared->DoBool(boOr));
        const double all = shared->CalculateArea();
        EXPECT_GT(all, 0.0);
        // One layer of a symbol: the shape on its own layer, nothing on another.
        TQ5Layout layout;
        ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
        const TFeedWindow window{-1e7, -1e7, 1e7, 1e7};
        for (const int layer : {2, 3}) {
            shared->StartBool(1.0);
            LayerToBooleanEngine(layout.Symbols, layer, window, 0);
            EXPECT_TRUE(shared->DoBool(boOr));
            EXPECT_NEAR(shared->CalculateArea(), layer == 2 ? all : 0.0, 1e-9) << layer;
        }
    }

    // The middle segment is shorter than the mitre distance.
    const std::vector<double> zigzag = {0, 0, 1000, 0, 1000, 20, 0, 20};
    wire->Assign(zigzag.data(), 4, 100, weFlat, 2);
    ASSERT_TRUE(wire->ContainsShortSegments());
    const double pieces = fed(wire);
    EXPECT_NEAR(pieces, (1050.0 * 120.0) / 1e6, 2e-3);
    const unsigned n = wire->CalculateNodes(nullptr, 0, false, 0);
    ASSERT_GE(n, 3u);
    std::vector<double> ring(2 * (size_t{n} + 1));
    ASSERT_EQ(wire->CalculateNodes(ring.data(), n, false, 0), n);
    std::vector<int64_t> whole(ring.size());
    for (size_t i = 0; i < ring.size(); ++i)
        whole[i] = std::llround(ring[i] * 1000);
    EXPECT_NEAR(polygonarea(whole.data(), n) / 1e6, pieces, 1e-3);
}

// ---------------------------------------------------------------- threaded operations

TEST_P(BothBackEnds, MergeOfOverlappingSquaresGivesTheUnion)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    vortest::Stored(s->AddRectangle(0, 0, 1000, 1000, 1).Record());
    vortest::Stored(s->AddRectangle(500, 500, 1500, 1500, 1).Record());
    vortest::Stored(s->AddRectangle(500, 500, 1500, 1500, 1).Record());   // a duplicate goes first
    SelectAll(s);
    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Merge());
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_EQ(s->Records().Count(), 1u);
    EXPECT_EQ(s->GetObjectList()->GetLayer(), 1);
    EXPECT_NEAR(UnionArea(s, true), 1.75, 1e-6);
    EXPECT_DOUBLE_EQ(s->Extra().ProgressValue, 95);
}

// Workers cut results over the node limit before the main thread stores
// them: the pieces and their order are those of one job of the shared engine
// over the same region.
TEST_P(BothBackEnds, MergeOverTheNodeLimitStoresThePiecesOfOneJob)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    const std::vector<double> circle = Circle(0, 0, 1e5, 1500);
    vortest::Stored(s->AddPoly(circle.data(), 1500, 1).Record());
    vortest::Stored(s->AddRectangle(50000, -20000, 150000, 20000, 1).Record());
    vortest::Stored(s->AddRectangle(-30000, -30000, 30000, 30000, 1).Record());
    SelectAll(s);
    const double box[4] = {s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax};

    TQ5Layout expectedLayout;
    TQ5Symbol* expected = expectedLayout.Symbols;
    expected->Extra().SingleLayer = 1;
    TBoolEngine* e = BoolEngine();
    e->StartBool(0.1);
    e->SetArea(box[0], box[1], box[2], box[3]);
    const TVorMatrix identity;
    int group = 0;
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        r->SendToBooleanEngine(&identity, e, group++ == 0 ? 0 : 1);
    ASSERT_TRUE(e->DoBool(boOr));
    const int64_t pieces = e->GetPolygons(expected);
    ASSERT_GT(pieces, 1);

    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Merge());
    ASSERT_EQ(s->Records().Count(), static_cast<uint64_t>(pieces));
    const TVorObject* want = expected->GetObjectList();
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        ASSERT_TRUE(want && want->Length());
        // The scan-beam engine may start a ring at another of its vertices
        // from one job to the next.
        if (GetParam() == 1)
            EXPECT_TRUE(TQ5Symbol::EqualObjectsBoolean(r, want));
        else
            EXPECT_TRUE(SameRing(r, want));
        EXPECT_LE(static_cast<const TDpPoly*>(r)->GetNumPoints(), 199u);
        want = want->NextObject();
    }
}

// A merge result of exactly the node limit is cut too: the GDS-II boundary
// of each piece, closed by its first point again, keeps within 200 points,
// so neither the save nor the reopening has a notice.
TEST_P(BothBackEnds, MergedPiecesOpenFromGDSWithoutTheLongPolygonNotice)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    const std::vector<double> circle = Circle(0, 0, 1e5, 200);
    vortest::Stored(s->AddPoly(circle.data(), 200, 1).Record());
    vortest::Stored(s->AddRectangle(200000, 0, 300000, 100000, 1).Record());
    SelectAll(s);
    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Merge());
    const uint64_t pieces = s->Records().Count();
    EXPECT_GT(pieces, 2u);
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        EXPECT_LE(r->Kind() == okPoly ? static_cast<const TDpPoly*>(r)->GetNumPoints() : 0u, 199u);

    vortest::TempDir dir;
    TKtFileDialog dialog(nullptr);
    dialog.CreateLayermap = false;
    dialog.FilterIndex = 3;
    dialog.FileName = (dir / "merged.gds").string();
    sink_.texts.clear();
    ASSERT_TRUE(layout.SaveFile(&dialog));
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(dialog.FileName, 0));
    EXPECT_TRUE(sink_.texts.empty()) << QString::fromStdU16String(sink_.texts.front()).toStdString();
    EXPECT_EQ(back.FindSymbol(-1)->Records().Count(), pieces);
}

// Random layouts of overlapping rectangles, some with slanted triangles
// among them and the last one large enough to be split into regions for
// several workers, merged as the editor merges them with a small node limit:
// the pieces cover exactly the union of the input by the clipping library
// (their exclusive or with it is empty and their areas add up to it, so none
// overlap), and none is over the limit.
TEST_P(BothBackEnds, RandomLayoutsMergeToTheirUnionWithinTheNodeLimit)
{
    using vorclip::Path64;
    using vorclip::Paths64;
    constexpr int kLimit = 24;
    engine_->MaxPolyNodes = kLimit;
    const auto area = [](const Path64& p) {
        __int128 twice = 0;
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            twice += __int128(p[j].x) * p[i].y - __int128(p[i].x) * p[j].y;
        return double(twice) / 2;
    };
    const auto ccw = [&](Path64 p) {
        if (area(p) < 0)
            std::reverse(p.begin(), p.end());
        return p;
    };
    std::mt19937 rng(11);
    for (int round = 0; round < 9; ++round) {
        const bool slanted = round % 3 == 1;
        const int count = round == 8 ? 8000 : 30 + int(rng() % 400);
        const int64_t field = int64_t(std::sqrt(double(count)) * 1000);
        std::uniform_int_distribution<int64_t> at(0, field), size(100, 2000);
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        Paths64 input;
        for (int i = 0; i < count; ++i) {
            const int64_t x = at(rng), y = at(rng), w = size(rng), h = size(rng);
            if (slanted && i % 4 == 0) {
                const double xy[6] = {double(x), double(y), double(x + w), double(y), double(x), double(y + h)};
                vortest::Stored(s->AddPoly(xy, 3, 1).Record());
                input.push_back({{x, y}, {x + w, y}, {x, y + h}});
            } else {
                vortest::Stored(s->AddRectangle(double(x), double(y), double(x + w), double(y + h), 1).Record());
                input.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
            }
        }
        SelectAll(s);
        s->UndoList->NewOperation();
        ASSERT_TRUE(s->Merge()) << round;

        Paths64 pieces;
        double piecesArea = 0;
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            ASSERT_EQ(r->Kind(), okPoly) << round;
            const auto* poly = static_cast<const TDpPoly*>(r);
            const unsigned n = poly->GetNumPoints();
            EXPECT_LE(n, unsigned(kLimit)) << round;
            std::vector<double> xy(2 * size_t{n});
            poly->GetData(xy.data(), n);
            Path64 piece(n);
            for (unsigned i = 0; i < n; ++i)
                piece[i] = {std::llround(xy[2 * i]), std::llround(xy[2 * i + 1])};
            piecesArea += std::fabs(area(piece));
            pieces.push_back(ccw(std::move(piece)));
        }
        for (Path64& p : input)
            p = ccw(std::move(p));
        Paths64 united, difference;
        ASSERT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, input, {}, united));
        ASSERT_TRUE(
            vorclip::BooleanOp(vorclip::ClipType::Xor, vorclip::FillRule::NonZero, pieces, input, difference));
        double unionArea = 0, differenceArea = 0;
        for (const Path64& p : united)
            unionArea += area(p);
        for (const Path64& p : difference)
            differenceArea += std::fabs(area(p));
        // Crossings of slanted edges are rounded to whole units.
        const double tolerance = slanted ? 1000.0 * count : 0.5;
        EXPECT_NEAR(piecesArea, unionArea, tolerance) << round;
        EXPECT_LE(differenceArea, tolerance) << round;
    }
}

// Regions meet on the grid even where the halving of the selection falls
// between grid points: the pieces of either side end on the same line, and
// their areas add up to the union's.
TEST_P(BothBackEnds, PiecesOfNeighbouringRegionsDoNotOverlap)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // 9,001 overlapping squares in a row from 0 to 90,015: the halves meet
    // at 45,007.5, the quarters at 22,503.75 and 67,511.25.
    constexpr int kCount = 9001;
    for (int i = 0; i < kCount; ++i) {
        const double x = 10.0 * i, quad[] = {x, 0, x + 15, 0, x + 15, 7, x, 7};
        vortest::Stored(s->AddPoly(quad, 4, 1).Record());
    }
    SelectAll(s);
    size_t jobs = 0;
    QTimer::singleShot(0, [&] { jobs = s->Extra().BooleanThreads.size(); });
    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Merge());
    EXPECT_EQ(jobs, 4u);
    double sum = 0, xmin = 1e300, xmax = -1e300;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        ASSERT_EQ(r->Kind(), okPoly);
        const auto* poly = static_cast<const TDpPoly*>(r);
        const unsigned n = poly->GetNumPoints();
        std::vector<double> xy(2 * size_t{n});
        poly->GetData(xy.data(), n);
        double twice = 0;
        for (unsigned i = 0, j = n - 1; i < n; j = i++)
            twice += xy[2 * j] * xy[2 * i + 1] - xy[2 * i] * xy[2 * j + 1];
        sum += std::fabs(twice) / 2;
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(xy[2 * i], std::round(xy[2 * i]));
            xmin = std::min(xmin, xy[2 * i]);
            xmax = std::max(xmax, xy[2 * i]);
        }
    }
    EXPECT_EQ(xmin, 0);
    EXPECT_EQ(xmax, 10.0 * (kCount - 1) + 15);
    EXPECT_DOUBLE_EQ(sum, (10.0 * (kCount - 1) + 15) * 7);
}

namespace {

// Overlapping rectangles of whole nanometres at a dense layer's density.
vorclip::Paths64 RandomBoxes(int count, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int64_t field = static_cast<int64_t>(std::sqrt(double(count)) * 1000);
    std::uniform_int_distribution<int64_t> pos(0, field), size(100, 2000);
    vorclip::Paths64 out;
    for (int i = 0; i < count; ++i) {
        const int64_t x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
        out.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    }
    return out;
}

double TwiceSignedArea(const vorclip::Path64& p)
{
    double a = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        a += double(p[j].x) * double(p[i].y) - double(p[i].x) * double(p[j].y);
    return a;
}

// The area one run of the clipping library gives.
double OneRunArea(vorclip::ClipType type, const vorclip::Paths64& a, const vorclip::Paths64& b)
{
    vorclip::Paths64 out;
    EXPECT_TRUE(vorclip::BooleanOp(type, vorclip::FillRule::NonZero, a, b, out));
    double area = 0;
    for (const vorclip::Path64& p : out)
        area += TwiceSignedArea(p) / 2;
    return area;
}

// The summed area of pieces (each turned counter-clockwise: a joined hole
// then runs the other way) and the area of their union, which is less
// where pieces overlap.
std::pair<double, double> PiecesArea(vorclip::Paths64 pieces)
{
    double sum = 0;
    for (vorclip::Path64& p : pieces) {
        if (TwiceSignedArea(p) < 0)
            std::reverse(p.begin(), p.end());
        sum += TwiceSignedArea(p) / 2;
    }
    vorclip::Paths64 united;
    EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, pieces, {}, united));
    double unitedArea = 0;
    for (const vorclip::Path64& p : united)
        unitedArea += TwiceSignedArea(p) / 2;
    return {sum, unitedArea};
}

} // namespace

// An engine given more than a region's vertices computes every operation
// region by region: the pieces are cut on the regions' borders, and they
// cover what one run covers, once.
TEST_P(BothBackEnds, LargeBooleansOfTheEngineCoverWhatOneRunCovers)
{
    const vorclip::Paths64 a = RandomBoxes(1500, 1), b = RandomBoxes(1500, 2);
    using vorclip::ClipType;
    const struct {
        int code;
        ClipType type;
        bool swap;
    } cases[] = {{boOr, ClipType::Union, false},       {boAnd, ClipType::Intersection, false},
                 {boExor, ClipType::Xor, false},       {boAMinusB, ClipType::Difference, false},
                 {boBMinusA, ClipType::Difference, true}};
    for (const auto& c : cases) {
        TBoolEngine e;
        e.StartBool(1.0);
        for (const vorclip::Path64& p : a)
            e.AddRect(p[0].x, p[0].y, p[2].x, p[2].y, 0);
        for (const vorclip::Path64& p : b)
            e.AddRect(p[0].x, p[0].y, p[2].x, p[2].y, 1);
        ASSERT_TRUE(e.BooleanOperation(c.code)) << c.code;
        const PolygonListBuffer* list = e.GetPolys();
        ASSERT_NE(list, nullptr);
        vorclip::Paths64 pieces;
        for (const PolygonListBuffer* p = list; *p > 0; p += 1 + 2 * p[0]) {
            vorclip::Path64& piece = pieces.emplace_back();
            for (int64_t i = 0; i < p[0]; ++i)
                piece.push_back({p[1 + 2 * i], p[2 + 2 * i]});
        }
        const double expected = c.swap ? OneRunArea(c.type, b, a) : OneRunArea(c.type, a, b);
        const auto [sum, united] = PiecesArea(pieces);
        EXPECT_EQ(sum, expected) << c.code;
        EXPECT_EQ(united, sum) << c.code;
        // Cut on the regions' borders and joined again, the pieces are as
        // many as one run's outlines; an exclusive or joins the parts of
        // both operands where they meet at the crossings of their edges too.
        vorclip::Paths64 whole;
        ASSERT_TRUE(vorclip::BooleanOp(c.type, vorclip::FillRule::NonZero, c.swap ? b : a, c.swap ? a : b, whole));
        const auto outlines = std::count_if(whole.begin(), whole.end(), [](const vorclip::Path64& p) {
            return TwiceSignedArea(p) > 0;
        });
        if (c.code == boExor)
            EXPECT_LT(pieces.size(), static_cast<size_t>(outlines) / 2);
        else
            EXPECT_NEAR(double(pieces.size()), double(outlines), 1 + outlines / 100) << c.code;
    }
}

// The editor's commands between two large groups, the first the reference
// object and holding a frame round the field: the pieces of all regions add
// up to what one run gives.
TEST_P(BothBackEnds, CommandsBetweenLargeGroupsGiveWhatOneRunGives)
{
    vorclip::Paths64 a = RandomBoxes(6000, 3), b = RandomBoxes(6000, 4);
    // Bars across the whole field in both directions reach into every
    // region, whichever way it is cut: each worker has to feed them.
    const auto bar = [](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        return vorclip::Path64{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    };
    a.push_back(bar(-500, 30000, 80000, 31500));
    a.push_back(bar(52000, -500, 53000, 80000));
    b.push_back(bar(-1000, 61000, 81000, 61700));
    b.push_back(bar(21000, -1000, 22500, 81000));
    // A frame around the field drawn as one outline, its hole joined to the
    // outside by a cut: regions cut through its hole.
    a.push_back({{-3000, -3000}, {83000, -3000}, {83000, 83000}, {-3000, 83000}, {-3000, 40000}, {1000, 40000},
                 {1000, 79000}, {79000, 79000}, {79000, 1000}, {1000, 1000}, {1000, 40000}, {-3000, 40000}});
    using vorclip::ClipType;
    const struct {
        bool (TQ5Symbol::*command)();
        ClipType type;
    } cases[] = {{&TQ5Symbol::Intersect, ClipType::Intersection},
                 {&TQ5Symbol::XOR, ClipType::Xor},
                 {&TQ5Symbol::Subtract, ClipType::Difference}};
    for (const auto& c : cases) {
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        for (const vorclip::Paths64* set : {&a, &b}) {
            for (const vorclip::Path64& p : *set) {
                if (p.size() == 4) {
                    vortest::Stored(s->AddRectangle(double(p[0].x), double(p[0].y), double(p[2].x), double(p[2].y), set == &a ? 1 : 2).Record());
                    continue;
                }
                std::vector<double> xy;
                for (const vorclip::Point64& q : p) {
                    xy.push_back(double(q.x));
                    xy.push_back(double(q.y));
                }
                vortest::Stored(s->AddPoly(xy.data(), unsigned(p.size()), 1).Record());
            }
            s->DeSelectAll();
            for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                if (!r->HasFlag(ofMember) && r->GetLayer() == (set == &a ? 1 : 2))
                    r->Select();
            ASSERT_NE(s->Group(), nullptr);
        }
        s->DeSelectAll();
        TVorObject* reference = nullptr;
        for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->Kind() == okGroup) {
                r->Select();
                if (r->NextObject()->GetLayer() == 1)
                    reference = r;
            }
        ASSERT_NE(reference, nullptr);
        SelectAll(s, reference);
        // Two workers, each with more than a region of the engine.
        ASSERT_GT(s->SelectionNodes(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax,
                                    s->CExtra().SelYmax),
                  32000u);
        s->UndoList->NewOperation();
        ASSERT_TRUE((s->*c.command)()) << int(c.type);
        vorclip::Paths64 pieces;
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            ASSERT_EQ(r->Kind(), okPoly);
            const auto* poly = static_cast<const TDpPoly*>(r);
            std::vector<double> xy(2 * size_t{poly->GetNumPoints()});
            poly->GetData(xy.data(), poly->GetNumPoints());
            vorclip::Path64& piece = pieces.emplace_back();
            for (size_t i = 0; i < xy.size(); i += 2)
                piece.push_back({std::llround(xy[i]), std::llround(xy[i + 1])});
        }
        const auto [sum, united] = PiecesArea(pieces);
        EXPECT_EQ(sum, OneRunArea(c.type, a, b)) << int(c.type);
        EXPECT_EQ(united, sum) << int(c.type);
    }
}

// The workers look an instance's symbol up in the symbol's layout: a
// selected instance adds its contents to a merge and to a running exclusive
// or, both computed on worker threads.
TEST_P(BothBackEnds, SelectionWithAnInstanceFeedsItsContents)
{
    for (const bool exor : {false, true}) {
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        TQ5Symbol* cell = layout.AddSymbol(1, "cell");
        ASSERT_NE(cell, nullptr);
        vortest::Stored(cell->AddRectangle(0, 0, 1000, 1000, 1).Record());
        vortest::Stored(s->AddRectangle(0, 0, 1000, 1000, 1).Record());
        uint64_t words[32] = {};
        const TVorMatrix shift(1, 0, 0, 1, 500, 500);
        reinterpret_cast<TDpSymbol*>(words)->Assign(1, &shift);
        ASSERT_NE(s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(words)] { return r; })).Record(), nullptr);
        SelectAll(s);
        s->UndoList->NewOperation();
        ASSERT_TRUE(exor ? s->XOR() : s->Merge());
        EXPECT_NEAR(UnionArea(s, true), exor ? 1.5 : 1.75, 1e-6) << exor;
    }
}

TEST_P(BothBackEnds, InvertWithBorderSubtractsTheSelectionFromTheFrame)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // The scan-beam engine snaps nodes closer than 15 nm: it gets the case
    // in micrometres.
    const double u = GetParam() == 1 ? 1.0 : 1000.0;
    vortest::Stored(s->AddRectangle(0, 0, 100 * u, 100 * u, 4).Record());
    SelectAll(s);
    s->Extra().SingleLayer = 4;
    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Invert(10 * u));
    double b[4];
    Bounds(s, b);
    EXPECT_DOUBLE_EQ(b[0], -10 * u);
    EXPECT_DOUBLE_EQ(b[1], -10 * u);
    EXPECT_DOUBLE_EQ(b[2], 110 * u);
    EXPECT_DOUBLE_EQ(b[3], 110 * u);
    EXPECT_NEAR(UnionArea(s, true), (120.0 * 120 - 100.0 * 100) * u * u / 1e6, 1e-9 * u * u);
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        EXPECT_EQ(r->GetLayer(), 4);
}

TEST_P(BothBackEnds, SubtractAndIntersectUseTheReferenceAsOperandA)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    vortest::Stored(s->AddRectangle(0, 0, 1000, 1000, 1).Record());
    TVorObject* small = s->AddRectangle(250, 250, 750, 750, 1).Record();
    SelectAll(s, small);
    ASSERT_TRUE(s->Boolean('5'));   // B minus A: the frame around the small square
    EXPECT_NEAR(UnionArea(s, true), 0.75, 1e-9);
}

namespace {

TVorObject* AddSnapNode(TQ5Symbol* s, double x, double y, int layer, bool member = false)
{
    uint64_t words[16] = {};
    auto* node = reinterpret_cast<TDpSnapNode*>(words);
    node->Assign(x, y, 0, layer);
    node->SetFlag(ofMember, member);
    return s->AddObject(vorrec::Build([r = node] { return r; })).Record();
}

TVorObject* AddText(TQ5Symbol* s, const char16_t* text, int layer)
{
    std::vector<uint64_t> words(TDpScript::TextRecordLength(static_cast<unsigned>(std::char_traits<char16_t>::length(text))) + 1, 0);
    reinterpret_cast<TDpScript*>(words.data())->AssignText(nullptr, nullptr, 100, text, 0, layer);
    return s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(words.data())] { return r; })).Record();
}

TVorObject* AddGroup(TQ5Symbol* s, unsigned members)
{
    uint64_t words[5] = {};
    reinterpret_cast<TDpGroup*>(words)->Assign(nullptr, members, members);
    return s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(words)] { return r; })).Record();
}

TVorObject* AddMemberRectangle(TQ5Symbol* s, double x1, double y1, double x2, double y2, int layer)
{
    TVorObject* r = s->AddRectangle(x1, y1, x2, y2, layer).Record();
    r->SetFlag(ofMember, true);
    return r;
}

// The selected records of one kind.
std::vector<const TVorObject*> Selected(const TQ5Symbol* s, int kind)
{
    std::vector<const TVorObject*> found;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (r->IsSelected() && r->Kind() == kind)
            found.push_back(r);
    return found;
}

} // namespace

// Records that give the engine nothing are no part of the operation: they
// stay as they were, selected with the results, and the report names them;
// undo brings back exactly what was there.
TEST_P(BothBackEnds, RecordsThatFeedNothingStaySelectedAndAreNamed)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    vortest::Stored(s->AddRectangle(0, 0, 1000, 1000, 1).Record());
    AddSnapNode(s, 200, 200, 1);
    vortest::Stored(s->AddRectangle(500, 500, 1500, 1500, 1).Record());
    AddText(s, u"ab", 1);
    AddSnapNode(s, 700, 700, 1);
    // A group with a member that cannot be fed stays whole, none of it fed.
    AddGroup(s, 2);
    AddMemberRectangle(s, 0, 2000, 1000, 3000, 1);
    AddSnapNode(s, 500, 2500, 1, true);
    // A group of shapes only is fed and consumed, also where it reaches
    // beyond the other shapes.
    AddGroup(s, 1);
    AddMemberRectangle(s, 3000, 0, 4000, 1000, 1);
    SelectAll(s);
    const std::vector<uint64_t> before = Words(s);

    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Merge());
    ASSERT_EQ(sink_.texts.size(), 1u);
    EXPECT_EQ(sink_.texts[0], u"2 snap nodes could not take part in the operation and were left unchanged.\n"
                              u"1 text could not take part in the operation and was left unchanged.\n"
                              u"1 group could not take part in the operation and was left unchanged.");
    const std::vector<const TVorObject*> nodes = Selected(s, okSnapNode);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_DOUBLE_EQ(static_cast<const TDpSnapNode*>(nodes[0])->X(), 200);
    EXPECT_DOUBLE_EQ(static_cast<const TDpSnapNode*>(nodes[1])->X(), 700);
    ASSERT_EQ(Selected(s, okScript).size(), 1u);
    EXPECT_EQ(static_cast<const TDpScript*>(Selected(s, okScript)[0])->Text(), u"ab");
    const std::vector<const TVorObject*> groups = Selected(s, okGroup);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0]->NextObject()->Kind(), okRect);
    EXPECT_TRUE(groups[0]->NextObject()->HasFlag(ofMember));
    EXPECT_EQ(groups[0]->NextObject()->NextObject()->Kind(), okSnapNode);
    EXPECT_TRUE(groups[0]->NextObject()->NextObject()->HasFlag(ofMember));
    EXPECT_TRUE(Selected(s, okRect).empty());
    // The union of the two squares and the square of the consumed group,
    // and the square of the group that stays (it gives its members).
    const std::vector<const TVorObject*> polygons = Selected(s, okPoly);
    EXPECT_EQ(polygons.size(), 2u);
    EXPECT_NEAR(UnionArea(s, true), 3.75, 1e-6);
    EXPECT_EQ(s->NumSelected, 6u);
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        EXPECT_FALSE(r->HasFlag(ofMarked));

    s->Undo();
    EXPECT_EQ(Words(s), before);
}

// A group as the reference object is operand A with its members: subtracting
// from it leaves what its shapes cover outside operand B.
TEST_P(BothBackEnds, ReferenceGroupTakesPartWithItsMembers)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    TVorObject* group = AddGroup(s, 2);
    const uint64_t head = s->Records().Offset(group);
    AddMemberRectangle(s, 0, 0, 1000, 1000, 1);
    AddMemberRectangle(s, 1000, 0, 2000, 1000, 1);
    vortest::Stored(s->AddRectangle(500, 0, 1500, 1000, 1).Record());
    SelectAll(s, vortest::TStorageAccess::At(s, head));
    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Subtract());
    EXPECT_TRUE(sink_.texts.empty());
    EXPECT_TRUE(Selected(s, okGroup).empty());
    EXPECT_EQ(Selected(s, okPoly).size(), 2u);
    EXPECT_NEAR(UnionArea(s, true), 1.0, 1e-6);
}

// With the automatic boolean on, a new shape that gives the engine nothing
// is selected and kept as it is drawn, without a report; a new square is
// merged with the square it touches.
TEST_P(BothBackEnds, AutomaticBooleanKeepsANewShapeThatFeedsNothing)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    TQ6PaintBox view;
    view.Layout = &layout;
    engine_->SetActiveView(&view);
    engine_->AutoBoolean = 1;
    vortest::Stored(s->AddRectangle(0, 0, 1000, 1000, 1).Record());
    s->Extra().SingleLayer = 1;

    s->UndoList->NewOperation();
    TVorObject* text = AddText(s, u"ab", 1);
    s->SelectAndDrawNewObject(text, &view);
    EXPECT_TRUE(sink_.texts.empty());
    EXPECT_EQ(Selected(s, okScript).size(), 1u);
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_EQ(s->Records().Count(), 2u);

    s->UndoList->NewOperation();
    TVorObject* square = s->AddRectangle(500, 0, 1500, 1000, 1).Record();
    s->SelectAndDrawNewObject(square, &view);
    EXPECT_TRUE(sink_.texts.empty());
    EXPECT_EQ(Selected(s, okPoly).size(), 1u);
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_NEAR(UnionArea(s, true), 1.5, 1e-6);
    // The text and the merged outline.
    ASSERT_EQ(s->Records().Count(), 2u);
    EXPECT_EQ(s->GetObjectList()->Kind(), okScript);
    engine_->SetActiveView(nullptr);
}

// Of equal objects besides the reference only the last is fed.
namespace {

// Both undo lists of a symbol as words, to see that nothing was recorded.
std::vector<uint64_t> History(TQ5Symbol* s)
{
    std::vector<uint64_t> words;
    for (TQ5UndoList* list : {s->UndoList.Get(), s->RedoList().Get()}) {
        words.push_back(list->Top);
        words.push_back(static_cast<uint64_t>(list->Count));
        words.insert(words.end(), list->Data, list->Data + list->Top);
    }
    return words;
}

} // namespace

// A small layout of two levels of 32767 x 32767 arrays (10^18 boxes) beside
// a rectangle: every boolean command refuses it with one message before it
// changes anything, and leaves no undo step behind.
TEST_F(BoolFrontend, NestedArraysBeyondTheBoundAreRefusedUnchanged)
{
    UseBackEnd(1);
    BooleanShapeLimit = kShapeBound;
    const std::u16string refusal = u"The selection expands to more than 4194304 shapes, more than a boolean operation "
                                   u"can hold in memory. Nothing was changed.";
    const std::vector<std::pair<const char*, std::function<bool(TQ5Layout&, TQ5Symbol*)>>> roads = {
        {"Merge command", [](TQ5Layout& l, TQ5Symbol*) { l.Merge(); return false; }},
        {"Subtract command", [](TQ5Layout& l, TQ5Symbol*) { l.Subtract(); return false; }},
        {"symbol merge", [](TQ5Layout&, TQ5Symbol* s) { return s->Merge(); }},
        {"symbol intersect", [](TQ5Layout&, TQ5Symbol* s) { return s->Intersect(); }},
        {"symbol exclusive or", [](TQ5Layout&, TQ5Symbol* s) { return s->XOR(); }},
        {"symbol invert", [](TQ5Layout&, TQ5Symbol* s) { return s->Invert(10); }},
        {"symbol boolean", [](TQ5Layout&, TQ5Symbol* s) { return s->Boolean('5'); }},
    };
    for (const auto& [road, run] : roads) {
        TQ5Layout layout;
        ASSERT_TRUE(vortest::AddNestedArrays(layout, 1, 2, 32767, 1000, 1));
        TQ5Symbol* s = layout.GetActiveSymbol();
        ASSERT_EQ(s, layout.Symbols);
        s->UndoList->NewOperation();
        vortest::AddRect(s, 0, 0, 5000, 5000, 1);
        SelectAll(s, s->GetObjectList()->NextObject());
        const std::vector<uint64_t> words = Words(s);
        const std::vector<uint64_t> history = History(s);
        sink_.texts.clear();
        EXPECT_FALSE(run(layout, s)) << road;
        EXPECT_EQ(sink_.texts, std::vector<std::u16string> {refusal}) << road;
        EXPECT_EQ(Words(s), words) << road;
        EXPECT_EQ(History(s), history) << road;
        EXPECT_EQ(s->NumSelected, 2u) << road;
    }
}

// The expansion is counted per symbol, not element by element: exact up to
// the bound, "more" past it; shapes lying in the selection as they are, and
// symbols that hold nothing to feed, cost nothing.
TEST_F(BoolFrontend, ExpansionIsCountedAgainstTheBound)
{
    struct Case {
        const char* what;
        int levels, n;
        bool group;
        uint64_t limit, counted;
    };
    const Case cases[] = {
        {"one 2048 x 2048 array at the bound", 1, 2048, false, kShapeBound, kShapeBound},
        {"two levels of 46 x 46 past it", 2, 46, false, kShapeBound, kShapeBound + 1},
        {"eight levels of 30 x 30", 8, 30, false, kShapeBound, kShapeBound + 1},
        {"an instance in a group", 2, 4, true, 1000, 256},
        {"small limit", 2, 4, false, 255, 256},
    };
    for (const Case& c : cases) {
        TQ5Layout layout;
        ASSERT_TRUE(vortest::AddNestedArrays(layout, 1, c.levels, c.n, 1000, 1)) << c.what;
        TQ5Symbol* s = layout.Symbols;
        for (int i = 0; i < 50; ++i)
            vortest::AddRect(s, i * 10, 0, i * 10 + 5, 5, 1);
        SelectAll(s);
        if (c.group) {
            ASSERT_NE(s->Group(), nullptr);
            SelectAll(s);
        }
        EXPECT_EQ(SelectionInputShapes(s, c.limit), c.counted) << c.what;
        EXPECT_EQ(BooleanInputShapes(&layout, s->GetObjectList(), c.limit), c.counted) << c.what;
    }
    // An element of a symbol that feeds nothing costs its visit: nested
    // arrays of nothing are bounded as well, and a few cost a few.
    for (const int n : {3, 32767}) {
        TQ5Layout layout;
        TQ5Symbol* empty = layout.AddSymbol(1, "empty");
        vortest::Stored(empty->AddSnapNode(0, 0, 0, 1).Record());
        TQ5Symbol* mid = layout.AddSymbol(2, "mid");
        vortest::AddArray(mid, 1, n, n, 10);
        vortest::AddArray(layout.Symbols, 2, n, n, 1e6);
        EXPECT_EQ(BooleanInputShapes(&layout, layout.Symbols->GetObjectList(), kShapeBound),
                  n == 3 ? 81u : kShapeBound + 1)
            << n;
    }
}

// The bound follows the room the process has left: under an address-space
// bound some 600 MB above what the process maps, a selection that one array
// expands to a million boxes (well under the fixed bound the booleans once
// had) is refused before anything changes, the refusal naming the shapes
// that room holds.
TEST_F(BoolFrontend, ShapeBoundFollowsTheRoomLeft)
{
    const int status = vortest::ExitOfChild([this] {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
        limit.rlim_cur = static_cast<rlim_t>(vortest::MappedBytes() + (uint64_t{600} << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
        const uint64_t bound = BooleanShapeBound();
        if (bound < 100000 || bound >= 1000000)
            return 3;
        TQ5Layout layout;
        if (!vortest::AddNestedArrays(layout, 1, 1, 1000, 1000, 1))
            return 2;
        TQ5Symbol* s = layout.Symbols;
        vortest::AddRect(s, 0, 0, 5000, 5000, 1);
        SelectAll(s);
        s->UndoList->NewOperation();
        sink_.texts.clear();
        if (s->Merge() || sink_.texts.size() != 1)
            return 4;
        const std::u16string head = u"The selection expands to more than ";
        const std::u16string& text = sink_.texts[0];
        if (text.compare(0, head.size(), head) != 0)
            return 5;
        uint64_t named = 0;
        for (size_t i = head.size(); i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            named = named * 10 + static_cast<uint64_t>(text[i] - u'0');
        return named >= 100000 && named < 1000000 && s->NumSelected == 2 ? 0 : 6;
    });
    EXPECT_EQ(status, 0);
}

// At the bound nothing changes: a selection of arrays is merged as before,
// its boxes united.
TEST_P(BothBackEnds, ArraysUnderTheBoundAreMerged)
{
    TQ5Layout layout;
    ASSERT_TRUE(vortest::AddNestedArrays(layout, 1, 2, 4, 1000, 1, true));
    TQ5Symbol* s = layout.Symbols;
    vortest::AddRect(s, 0, 0, 500, 500, 1);
    SelectAll(s);
    BooleanShapeLimit = 256;
    s->UndoList->NewOperation();
    const bool merged = s->Merge();
    BooleanShapeLimit = 0;
    ASSERT_TRUE(merged);
    EXPECT_TRUE(sink_.texts.empty());
    // Boxes of 1 um at a pitch of 2 um, 4 x 4 copies of 4 x 4 of them
    // spread over 7 x 7 places.
    EXPECT_NEAR(UnionArea(s, true), 49.0, 1e-6);
}

TEST_F(BoolFrontend, DuplicateAwareFeeding)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    TVorObject* reference = s->AddRectangle(0, 0, 100, 100, 1).Record();
    const uint64_t ref = s->Records().Offset(reference);
    vortest::Stored(s->AddRectangle(50, 50, 150, 150, 1).Record());
    vortest::Stored(s->AddRectangle(50, 50, 150, 150, 2).Record());   // equal apart from its layer
    s->AddRectangle(60, 60, 70, 70, 1).Record();
    SelectAll(s, vortest::TStorageAccess::At(s, ref));
    TVorObject* first = s->GetObjectList()->NextObject();
    TVorObject* second = first->NextObject();
    EXPECT_TRUE(TQ5Symbol::EqualObjectsBoolean(first, second));
    EXPECT_FALSE(TQ5Symbol::EqualObjects(first, second));
    EXPECT_FALSE(s->ObjectUniqueOrLast2(first, false));
    EXPECT_TRUE(s->ObjectUniqueOrLast2(second, false));
    EXPECT_TRUE(s->ObjectUniqueOrLast2(second->NextObject(), false));

    UseBackEnd(1);
    TBoolEngine e;
    e.StartBool(1.0);
    s->SelectionToBooleanEngine(&e);
    // Without an operation the result is group A: the reference alone.
    EXPECT_NEAR(e.CalculateArea(), 0.01, 1e-12);
    ASSERT_TRUE(s->Intersect());
    EXPECT_NEAR(UnionArea(s, true), 0.0025, 1e-12);
}

namespace {

// Polygons of 3 and 4 points (11 and 13 words) adding up to `work`.
void FillWork(TQ5Symbol* s, uint64_t work)
{
    uint64_t fours = 0;
    while ((work - 13 * fours) % 11 != 0)
        ++fours;
    const uint64_t threes = (work - 13 * fours) / 11;
    int i = 0;
    for (uint64_t k = 0; k < threes + fours; ++k, ++i) {
        const double x = (i % 100) * 50.0, y = (i / 100) * 50.0;
        const double tri[] = {x, y, x + 40, y, x + 40, y + 40};
        const double quad[] = {x, y, x + 40, y, x + 40, y + 40, x, y + 40};
        vortest::Stored(s->AddPoly(k < threes ? tri : quad, k < threes ? 3 : 4, 1).Record());
    }
}

struct DialogProbe {
    bool shown = false;
    std::string count;
    void Arm()
    {
        QTimer::singleShot(0, [this] {
            if (CurrentCancelDialog) {
                shown = true;
                count = CurrentCancelDialog->NumObjects->text().toStdString();
            }
        });
    }
};

} // namespace

TEST_F(BoolFrontend, WorkMeasureDecidesTheRegions)
{
    UseBackEnd(1);
    for (const uint64_t work : {uint64_t{32000}, uint64_t{32001}}) {
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        FillWork(s, work);
        SelectAll(s);
        EXPECT_EQ(s->SelectionNodes(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax), work);
        DialogProbe probe;
        probe.Arm();
        ASSERT_TRUE(s->Merge());
        QCoreApplication::processEvents();
        EXPECT_EQ(probe.shown, work > 32000) << work;
        if (work > 32000) {
            EXPECT_EQ(probe.count, "2");
        }
        EXPECT_EQ(CurrentCancelDialog, nullptr);
        EXPECT_GT(s->NumSelected, 0u);
    }
}

// The regions of a merge are those that halving by the work measure of
// SelectionNodes gives, with a polygon that counts only its vertices inside.
TEST_F(BoolFrontend, RegionsFollowTheWorkMeasureOfEveryHalf)
{
    UseBackEnd(1);
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    FillWork(s, 150000);
    const std::vector<double> ring = Circle(2500, 3000, 2000, 6000);
    vortest::Stored(s->AddPoly(ring.data(), 6000, 1).Record());
    SelectAll(s);
    std::function<int(double, double, double, double)> regions = [&](double x1, double y1, double x2, double y2) {
        const double w = x2 - x1, h = y2 - y1;
        if (s->SelectionNodes(x1, y1, x2, y2) < 32001 || (w > h ? w : h) < 2000)
            return 1;
        // Halves meet on the grid of one unit.
        if (w > h)
            return regions(x1, y1, std::round((x1 + x2) / 2), y2) + regions(std::round((x1 + x2) / 2), y1, x2, y2);
        return regions(x1, y1, x2, std::round((y1 + y2) / 2)) + regions(x1, std::round((y1 + y2) / 2), x2, y2);
    };
    const int expected = regions(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax);
    ASSERT_GT(expected, 4);
    // Read while the dialog runs: finished jobs lower the dialog's count.
    size_t jobs = 0;
    QTimer::singleShot(0, [&] { jobs = s->Extra().BooleanThreads.size(); });
    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Merge());
    EXPECT_EQ(jobs, static_cast<size_t>(expected));
}

// Copies of a frame stacked over the whole selection reach into every
// region with all their work, so that no halving makes a region lighter:
// the merge computes them as one region instead of halving down to regions
// of the smallest size (10,000 here), each of which computed every copy.
TEST_P(BothBackEnds, StackedCopiesThatNoHalvingLightensStayOneRegion)
{
    const struct TRegionWork {
        TRegionWork() { BooleanRegionWork = 300; }
        ~TRegionWork() { BooleanRegionWork = kBooleanRegionWork; }
    } regionWork;
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // Each copy a nanometre further right, so that none is a duplicate.
    for (int k = 0; k < 20; ++k) {
        const double x = k, frame[] = {x,         0,      x + 200000, 0,     x + 200000, 200000, x,      200000,
                                       x,         100000, x + 10000,  100000, x + 10000, 190000, x + 190000, 190000,
                                       x + 190000, 10000, x + 10000,  10000, x + 10000, 100000, x,      100000};
        vortest::Stored(s->AddPoly(frame, 12, 1).Record());
    }
    SelectAll(s);
    size_t jobs = 1;
    QTimer::singleShot(0, [&] { jobs = std::max(jobs, s->Extra().BooleanThreads.size()); });
    s->UndoList->NewOperation();
    ASSERT_TRUE(s->Merge());
    QCoreApplication::processEvents();
    EXPECT_EQ(jobs, 1u);
    EXPECT_DOUBLE_EQ(UnionArea(s, true), (200019.0 * 200000 - 179981.0 * 180000) / 1e6);
}

TEST_F(BoolFrontend, CancelledMergeIsUndoneByteForByte)
{
    UseBackEnd(0);
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    FillWork(s, 70000);
    SelectAll(s);
    const std::vector<uint64_t> before = Words(s);
    const uint64_t count = s->Records().Count();
    QTimer::singleShot(0, [] {
        if (CurrentCancelDialog)
            CurrentCancelDialog->CancelButtonClick();
    });
    s->UndoList->NewOperation();
    EXPECT_FALSE(s->Merge());
    EXPECT_NE(BooleanWaitingThread, nullptr);
    s->Undo();
    EXPECT_EQ(s->Records().Count(), count);
    EXPECT_EQ(Words(s), before);
}

// A merge of a large array is one job, which shows the dialog all the same:
// Cancel while it feeds stops it between two elements, and the command
// leaves the layout as it was, with nothing to redo. So does a running
// exclusive or, which feeds the objects one by one.
TEST_F(BoolFrontend, CancelledBooleanOfALargeArrayLeavesTheLayoutUnchanged)
{
    for (const int lib : {0, 1})
        for (const bool exor : {false, true}) {
            SCOPED_TRACE(testing::Message() << "lib " << lib << (exor ? " exclusive or" : " merge"));
            UseBackEnd(lib);
            TQ5Layout layout;
            ASSERT_TRUE(vortest::AddNestedArrays(layout, 1, 1, 1000, 1000, 1));
            TQ5Symbol* s = layout.GetActiveSymbol();
            vortest::AddRect(s, 0, 0, 5000, 5000, 1);
            vortest::AddRect(s, 0, 0, 7000, 3000, 1);
            SelectAll(s, s->GetObjectList()->NextObject());
            const std::vector<uint64_t> words = Words(s);
            // Cancelled once the job feeds (or after a generous while).
            DialogProbe probe;
            QTimer poll;
            int polls = 0;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!CurrentCancelDialog)
                    return;
                const auto& jobs = s->Extra().BooleanThreads;
                if (jobs.empty() || (!jobs[0]->Worked() && ++polls < 5000))
                    return;
                poll.stop();
                probe.shown = true;
                probe.count = CurrentCancelDialog->NumObjects->text().toStdString();
                CurrentCancelDialog->CancelButtonClick();
            });
            poll.start(1);
            if (exor)
                layout.XOR();
            else
                layout.Merge();
            EXPECT_TRUE(probe.shown);
            EXPECT_EQ(probe.count, "1");
            EXPECT_NE(BooleanWaitingThread, nullptr);
            EXPECT_EQ(Words(s), words);
            EXPECT_FALSE(s->RedoList().GetCanUndo());
            EXPECT_TRUE(sink_.texts.empty());
            EXPECT_TRUE(vortest::WaitUntil([] { return TWaitingThread::Running() == 0; }));
        }
}

TEST_F(BoolFrontend, WorkerWithoutEndHandlerEndsWithoutWork)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    vortest::Stored(s->AddRectangle(0, 0, 10, 10, 1).Record());
    SelectAll(s);
    TBooleanThread t(s, '1', 0, 0, 10, 10, 1);
    t.WaitFinished();
    EXPECT_EQ(t.StartWaits(), TBooleanThread::kStartWaits);
    EXPECT_FALSE(t.Worked());
    EXPECT_DOUBLE_EQ(t.ProgressStep(), 90.0);
}

// A vertex beyond the scan beam's integer range fails the merge with the
// engine's own cause, shown once by the main thread, whether the polygons
// go in whole or region by region (a polygon above the split's vertex
// count); the step is undone to the records before it.
TEST_F(BoolFrontend, WorkerErrorIsShownOnceByTheMainThreadAndFails)
{
    struct Case {
        double x, y;
        int vertices;
        std::u16string text;
    };
    const std::u16string xText = u"The x coordinate of a vertex is too large for the boolean engine.";
    const std::u16string yText = u"The y coordinate of a vertex is too large for the boolean engine.";
    const int many = static_cast<int>(TBoolEngine::kScanBeamSplitAbove) + 100;
    for (const Case& c : {Case{1e18, 0, 3, xText}, Case{0, -1e18, 3, yText}, Case{1e18, 1e18, 3, xText},
                          Case{0, 1e18, many, yText}}) {
        SCOPED_TRACE(c.vertices);
        UseBackEnd(0);
        sink_.texts.clear();
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        vortest::Stored(s->AddRectangle(0, 0, 10, 10, 1).Record());
        // A fan of `vertices` points from (0, 0) to the far vertex.
        std::vector<double> far{0, 0};
        for (int i = 0; i < c.vertices - 2; ++i) {
            const double a = 0.5 * std::numbers::pi * i / (c.vertices - 2);
            far.push_back(1000 * std::cos(a) + 2000);
            far.push_back(1000 * std::sin(a));
        }
        far.push_back(c.x);
        far.push_back(c.y);
        // Past the coordinate range, where no road writes a record: stored
        // as it was built, for a layout that came to be so.
        const auto n = static_cast<uint32_t>(far.size() / 2);
        std::vector<uint64_t> w(TDpPoly::RecordLength(n) + 1, 0);
        auto* poly = reinterpret_cast<TDpPoly*>(w.data());
        poly->Assign(far.data(), n, 1);
        ASSERT_NE(s->AddObject(vorrec::Build([poly] { return poly; })).Record(), nullptr);
        SelectAll(s);
        s->UndoList->NewOperation();
        const std::vector<uint64_t> before = Words(s);
        EXPECT_FALSE(s->Merge());
        ASSERT_EQ(sink_.texts.size(), 1u);
        EXPECT_EQ(sink_.texts[0], c.text);
        s->Undo();
        EXPECT_EQ(Words(s), before);
    }
}
