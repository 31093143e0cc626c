// The running exclusive or in one sweep against the plain running road (each
// object against the result so far, the result fed back every step), on
// both back ends: the same region and the same polygons.
#include "core/geometry/BooleanEngine.h"

#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/DpPoly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Shape = std::vector<double>;   // x, y pairs in nanometres
using Object = std::vector<Shape>;   // the polygons one object feeds

Shape Box(double x0, double y0, double x1, double y1)
{
    return {x0, y0, x1, y0, x1, y1, x0, y1};
}

// A square with a square hole as one simple outline through a zero-width
// bridge, as the editor stores a ring.
Shape Keyhole(double x0, double y0, double x1, double y1, double h)
{
    const double mx = (x0 + x1) / 2;
    return {x0, y0, x1, y0, x1, y1, mx, y1, mx, y1 - h, x1 - h, y1 - h, x1 - h, y0 + h, x0 + h, y0 + h,
            x0 + h, y1 - h, mx, y1 - h, mx, y1, x0, y1};
}

// A five-pointed star drawn in one stroke: its middle is wound twice.
Shape Pentagram(double cx, double cy, double r)
{
    Shape s;
    for (int i = 0; i < 5; ++i) {
        const double a = 1.5707963267948966 + i * 2 * 2 * 3.141592653589793 / 5;
        s.push_back(std::round(cx + r * std::cos(a)));
        s.push_back(std::round(cy + r * std::sin(a)));
    }
    return s;
}

vorclip::Paths64 Taken(TBoolEngine& e)
{
    vorclip::Paths64 out;
    const PolygonListBuffer* list = e.GetPolys();
    EXPECT_NE(list, nullptr);
    for (const PolygonListBuffer* p = list; p && *p > 0; p += 1 + 2 * p[0]) {
        vorclip::Path64& path = out.emplace_back();
        for (int64_t i = 0; i < p[0]; ++i)
            path.push_back({p[1 + 2 * i], p[2 + 2 * i]});
    }
    return out;
}

void Feed(TBoolEngine& e, const Object& object, int group)
{
    for (const Shape& s : object)
        e.AddPolygon(s.data(), static_cast<int64_t>(s.size() / 2), group);
}

// The plain road: the first object against each other one in turn, each
// result fed back as the next step's operand A; only the last step joins.
vorclip::Paths64 RunningRoad(const std::vector<Object>& objects, size_t region = TBoolEngine::kRegionVertices)
{
    TBoolEngine e;
    e.SetRegionVertices(region, std::min(region, TBoolEngine::kScanBeamRegionVertices));
    e.SetShowErrors(false);
    e.StartBool(1.0);
    Feed(e, objects[0], 0);
    for (size_t i = 1; i < objects.size(); ++i) {
        Feed(e, objects[i], 1);
        EXPECT_TRUE(e.BooleanOperation(boExor, i + 1 == objects.size()));
        if (i + 1 < objects.size())
            e.GetPolygonsAndSendBack();
    }
    return Taken(e);
}

vorclip::Paths64 OneSweep(const std::vector<Object>& objects, size_t region = TBoolEngine::kRegionVertices)
{
    TBoolEngine e;
    e.SetRegionVertices(region, std::min(region, TBoolEngine::kScanBeamRegionVertices));
    e.SetShowErrors(false);
    e.StartBool(1.0);
    Feed(e, objects[0], 0);
    for (size_t i = 1; i < objects.size(); ++i) {
        Feed(e, objects[i], 1);
        e.EndOperand();
    }
    EXPECT_TRUE(e.RunningExclusiveOr());
    return Taken(e);
}

double Area(const vorclip::Paths64& paths)
{
    double sum = 0;
    for (const vorclip::Path64& p : paths)
        sum += static_cast<double>(vorclip::TwiceRingArea(p));
    return sum / 2;
}

// Area covered by one set and not the other (each set's polygons lie apart,
// so the even-odd rule covers what they cover).
double ApartArea(const vorclip::Paths64& a, const vorclip::Paths64& b)
{
    vorclip::Paths64 ab, ba;
    EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Difference, vorclip::FillRule::EvenOdd, a, b, ab));
    EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Difference, vorclip::FillRule::EvenOdd, b, a, ba));
    return std::fabs(Area(ab)) + std::fabs(Area(ba));
}

// What of the area covered by one set and not the other lies further than
// a unit from its border: where slanted edges cross, each road rounds the
// crossing to a whole unit on its own, which leaves slivers narrower than
// that and nothing else.
double ApartBeyondAUnit(const vorclip::Paths64& a, const vorclip::Paths64& b)
{
    vorclip::Paths64 ab, ba, apart, inner;
    EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Difference, vorclip::FillRule::EvenOdd, a, b, ab));
    EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Difference, vorclip::FillRule::EvenOdd, b, a, ba));
    EXPECT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, ab, ba, apart));
    EXPECT_TRUE(vorclip::InflatePaths(apart, -1, vorclip::JoinType::Miter, vorclip::EndType::Polygon, 2.0, 0.25,
                                      inner));
    return std::fabs(Area(inner));
}

// The form of a result: which way round its polygons run (holes are
// spliced into their outlines, so all run one way), and what they cover
// when counted one by one (as much as their region: none overlaps another).
struct Form {
    std::vector<int> turns;
    double area = 0;
};

Form FormOf(const vorclip::Paths64& paths)
{
    Form form;
    for (const vorclip::Path64& p : paths) {
        const __int128 twice = vorclip::TwiceRingArea(p);
        form.area += std::fabs(static_cast<double>(twice)) / 2;
        const int turn = twice > 0 ? 1 : twice < 0 ? -1 : 0;
        if (std::find(form.turns.begin(), form.turns.end(), turn) == form.turns.end())
            form.turns.push_back(turn);
    }
    std::sort(form.turns.begin(), form.turns.end());
    return form;
}

// The same form, the areas apart by no more than `slack`.
void ExpectSameForm(const vorclip::Paths64& swept, const vorclip::Paths64& plain, double slack = 0)
{
    const Form a = FormOf(swept), b = FormOf(plain);
    EXPECT_EQ(a.turns, b.turns);
    EXPECT_LE(std::fabs(a.area - b.area), slack) << a.area << " against " << b.area;
}

std::vector<Object> RandomBoxes(int count, double field, double largest, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> at(0, field), size(largest / 20, largest);
    std::vector<Object> objects;
    for (int i = 0; i < count; ++i) {
        const double x = std::round(at(random)), y = std::round(at(random));
        objects.push_back({Box(x, y, x + std::round(size(random)), y + std::round(size(random)))});
    }
    return objects;
}

class RunningExclusiveOr : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        engine_->BooleanLib = GetParam();
        engine_->PolygonGrid = 1.0;
        engine_->AutoBoolean = -1;
        FreeBoolEngine();
    }
    void TearDown() override { BooleanRegionWork = kBooleanRegionWork; }
    vortest::TestEngine engine_{false};
};

} // namespace

TEST_P(RunningExclusiveOr, OneSweepGivesThePolygonsOfTheRunningRoad)
{
    // The scan beam snaps nodes closer than 15 nm: micrometre features.
    const double u = 1000;
    const struct {
        const char* name;
        std::vector<Object> objects;
        bool slanted = false;
    } cases[] = {
        {"rings over rings and a bar through them",
         {{Keyhole(0, 0, 10 * u, 10 * u, 2 * u)},
          {Keyhole(5 * u, 5 * u, 15 * u, 15 * u, 2 * u)},
          {Keyhole(3 * u, 3 * u, 7 * u, 7 * u, 1 * u)},
          {Box(-2 * u, 4 * u, 17 * u, 6 * u)}}},
        {"a box wholly in a ring's hole and one over the hole",
         {{Box(3 * u, 3 * u, 7 * u, 7 * u)},
          {Keyhole(0, 0, 10 * u, 10 * u, 2 * u)},
          {Box(4 * u, 4 * u, 6 * u, 6 * u)},
          {Box(1 * u, 1 * u, 9 * u, 9 * u)}}},
        {"crossing and twice-wound outlines",
         {{Box(0, 0, 10 * u, 10 * u)},
          {{0, 0, 20 * u, 20 * u, 20 * u, 0, 0, 20 * u}},
          {Pentagram(10 * u, 10 * u, 9 * u)},
          {Box(8 * u, 8 * u, 12 * u, 12 * u)}},
         true},
        {"stacked copies cancel in pairs",
         {{Box(0, 0, 10 * u, 10 * u)},
          {Box(0, 0, 10 * u, 10 * u)},
          {Box(0, 0, 10 * u, 10 * u)},
          {Box(5 * u, 0, 15 * u, 10 * u)},
          {Box(5 * u, 0, 15 * u, 10 * u)},
          {Box(2 * u, 2 * u, 4 * u, 4 * u)}}},
        {"objects of several overlapping pieces count once",
         {{Box(0, 0, 4 * u, 4 * u)},
          {Box(0, 0, 10 * u, 10 * u), Box(5 * u, 5 * u, 15 * u, 15 * u)},
          {{12 * u, 12 * u, 2 * u, 12 * u, 2 * u, 2 * u, 12 * u, 2 * u}, Box(3 * u, 3 * u, 20 * u, 4 * u)},
          {Box(1 * u, 1 * u, 3 * u, 3 * u)}}},
        {"operands that meet at corners and along edges",
         {{Box(0, 0, 5 * u, 5 * u)},
          {Box(5 * u, 5 * u, 10 * u, 10 * u)},
          {Box(5 * u, 0, 10 * u, 5 * u)},
          {Box(0, 5 * u, 5 * u, 10 * u)},
          {Box(2 * u, 2 * u, 8 * u, 8 * u)}}},
        {"an object that feeds nothing", {{Box(0, 0, 5 * u, 5 * u)}, {}, {Box(1 * u, 1 * u, 8 * u, 8 * u)}}},
        {"only objects besides an empty first",
         {{}, {Box(0, 0, 5 * u, 5 * u)}, {Keyhole(2 * u, 2 * u, 9 * u, 9 * u, u)}}},
        {"random overlapping boxes", RandomBoxes(120, 60 * u, 12 * u, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vorclip::Paths64 plain = RunningRoad(c.objects);
        const vorclip::Paths64 swept = OneSweep(c.objects);
        ASSERT_FALSE(plain.empty());
        const double apart = ApartArea(plain, swept);
        if (c.slanted)
            EXPECT_EQ(ApartBeyondAUnit(plain, swept), 0.0);
        else
            EXPECT_EQ(apart, 0.0);
        ExpectSameForm(swept, plain, apart);
    }
}

// Enough boxes that the sweep goes region by region: the pieces of the
// regions are joined into the polygons of the running road.
TEST_P(RunningExclusiveOr, ManyBoxesAcrossRegionsGiveTheRunningRoadsRegion)
{
    std::vector<Object> objects = RandomBoxes(300, 200000, 30000, 11);
    // A frame round the field as the first object holds the others as holes.
    objects.insert(objects.begin(), Object{Box(-1000, -1000, 240000, 240000)});
    const vorclip::Paths64 plain = RunningRoad(objects, 256);
    const vorclip::Paths64 swept = OneSweep(objects, 256);
    ASSERT_GT(std::fabs(Area(plain)), 0.0);
    EXPECT_EQ(ApartArea(plain, swept), 0.0);
    ExpectSameForm(swept, plain);
}

// The editor's exclusive or of a selection of many objects, in one region
// and split into many regions: what it stores covers what the running road
// gives.
TEST_P(RunningExclusiveOr, SelectionOfManyObjectsStoresTheRunningRoadsRegion)
{
    const double u = 1000;
    std::vector<Object> objects = {{Keyhole(0, 0, 40 * u, 40 * u, 5 * u)},
                                   {{0, 0, 30 * u, 30 * u, 30 * u, 0, 0, 30 * u}},
                                   {Box(10 * u, 10 * u, 20 * u, 20 * u)},
                                   {Box(10 * u, 10 * u, 20 * u, 20 * u)},
                                   {Keyhole(20 * u, 20 * u, 60 * u, 60 * u, 8 * u)}};
    for (Object& box : RandomBoxes(300, 60 * u, 8 * u, 3))
        objects.push_back(std::move(box));
    const vorclip::Paths64 plain = RunningRoad(objects);
    ASSERT_GT(std::fabs(Area(plain)), 0.0);
    for (const uint64_t work : {kBooleanRegionWork, uint64_t{300}}) {
        SCOPED_TRACE(work);
        BooleanRegionWork = work;
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        for (const Object& object : objects)
            vortest::Stored(s->AddPoly(object[0].data(), static_cast<uint32_t>(object[0].size() / 2), 1).Record());
        for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            r->Select();
        s->Extra().SingleSelected = s->GetObjectList();
        s->EvaluateSelection();
        s->Extra().SingleLayer = 1;
        s->UndoList->NewOperation();
        ASSERT_TRUE(s->XOR());
        vorclip::Paths64 stored;
        for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
            ASSERT_EQ(r->Kind(), okPoly);
            const auto* poly = static_cast<const TDpPoly*>(r);
            std::vector<double> xy(2 * size_t{poly->GetNumPoints()});
            poly->GetData(xy.data(), poly->GetNumPoints());
            vorclip::Path64& path = stored.emplace_back();
            for (size_t i = 0; i < xy.size(); i += 2)
                path.push_back({std::llround(xy[i]), std::llround(xy[i + 1])});
        }
        EXPECT_EQ(ApartArea(plain, stored), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Lib, RunningExclusiveOr, testing::Values(0, 1));
