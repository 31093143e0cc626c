// The flatten's range check: what it costs on chains of thin arrays and on
// placements by the thousand, and that it refuses exactly what a check of
// every piece at every element refuses.
#include "SymbolTestSupport.h"

#include "components/BoxTestSupport.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtMemory.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using symtest::AddStored;
using symtest::InstRec;
using symtest::RectRec;
using vortest::RecordingSink;

namespace {

using Words = std::vector<uint64_t>;

Words ArrayAt(int index, int columns, int rows, double x0, double y0, double pitchX, double pitchY,
              double magnification = 1, double angle = 0)
{
    Words w(TDpArray::kLength + 1, 0);
    reinterpret_cast<TDpArray*>(w.data())
        ->Assign(index, columns, rows, x0, y0, x0 + columns * pitchX, y0, x0, y0 + rows * pitchY, magnification,
                 angle);
    return w;
}

void SelectTopLevel(TQ5Symbol* s)
{
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        r->SetFlag(ofSelected, !r->HasFlag(ofMember));
    s->EvaluateSelection();
}

// The refusals of a road: its pieces past the coordinate range, or past
// what a record's field holds; Flatten speaks of the whole layout.
std::vector<std::u16string> Refusals(const std::string& road)
{
    const std::u16string subject = road == "Flatten" ? u"The flattened layout" : u"The transformed selection";
    return {subject + u" would lie beyond the coordinate range of a layout! Nothing was changed.",
            subject + u" would lie beyond what the record can hold! Nothing was changed."};
}

// The commands that dissolve the main symbol's selected placements all the
// way down, and Break apart, which dissolves one instance by one level.
struct TRoad {
    const char* name;
    std::function<void(TQ5Layout&)> run;
    bool complete;
};
const TRoad kRoads[] = {
    {"Flatten", [](TQ5Layout& l) { l.FlattenAll(); }, true},
    {"Flatten selection", [](TQ5Layout& l) { l.FlattenSelection(); }, true},
    {"Convert into polygons", [](TQ5Layout& l) { l.ConvertIntoPolygons(); }, true},
    {"Break apart", [](TQ5Layout& l) { l.BreakApart(); }, false},
};

// Every piece of every element, as the plain check saw them: the records
// that dissolving `r` placed by `m` leaves, each mapped by its own matrix.
bool PlainInRange(const TQ5Layout& layout, const TVorObject* r, const TVorMatrix& m, int levels)
{
    const bool reference = r->Kind() == okSymbol || r->Kind() == okArray;
    const TQ5Symbol* placed = reference ? layout.FindSymbol(r->SymbolIndex()) : nullptr;
    if (!reference || levels == 0)
        return MappedRecordFit(r, placed, m) == TFieldFit::Holds;
    if (!placed)
        return true;
    std::vector<TVorMatrix> elements;
    if (r->Kind() == okSymbol) {
        elements.push_back(static_cast<const TDpSymbol*>(r)->GetMatrix());
    } else {
        const auto* array = static_cast<const TDpArray*>(r);
        if (array->Magnification() == 0)
            return true;
        TVorMatrix e = array->ElementMatrix();
        for (int i = 0; i < std::max(1, array->Columns()); ++i)
            for (int j = 0; j < std::max(1, array->Rows()); ++j) {
                array->ElementPosition(i, j, e.dx, e.dy);
                elements.push_back(e);
            }
    }
    for (const TVorMatrix& e : elements) {
        const TVorMatrix below(&e, &m);
        for (const TVorObject* q = placed->GetObjectList(); q && q->Length(); q = q->NextObject())
            if (!PlainInRange(layout, q, below, levels - 1))
                return false;
    }
    return true;
}

bool PlainRoadInRange(const TQ5Layout& layout, const TRoad& road)
{
    for (const TVorObject* r = layout.Symbols->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (r->IsSelected() && (r->Kind() == okSymbol || (road.complete && r->Kind() == okArray)))
            if (!PlainInRange(layout, r, TVorMatrix(), road.complete ? 1 << 20 : 1))
                return false;
    return true;
}

// Runs the road; true when it was refused for the range (and then nothing
// changed).
bool Refused(TQ5Layout& layout, const TRoad& road)
{
    const uint64_t before = layout.Symbols->Records().Used();
    RecordingSink sink;
    road.run(layout);
    if (sink.requests.empty())
        return false;
    EXPECT_EQ(sink.requests.size(), 1u) << road.name;
    const std::vector<std::u16string> refusals = Refusals(road.name);
    EXPECT_NE(std::find(refusals.begin(), refusals.end(), sink.requests.front().text), refusals.end()) << road.name;
    EXPECT_EQ(layout.Symbols->Records().Used(), before) << road.name;
    return true;
}

// A chain of `levels` cells, each a box and an array of the cell below
// of 1 x 1, 2 x 1 and 1 x 2 elements in turn; the main symbol places the
// top cell by one instance. Each cell also holds a wire and an arc, whose
// narrow fields the check must look at.
void BuildThinChain(TQ5Layout& layout, int levels)
{
    TQ5Symbol* leaf = layout.AddSymbol(2, "L0");
    AddStored(leaf, RectRec(0, 0, 100, 100));
    for (int k = 1; k <= levels; ++k) {
        TQ5Symbol* s = layout.AddSymbol(2 + k, "L" + std::to_string(k));
        const int shape = k % 3;
        AddStored(s, ArrayAt(1 + k, shape == 1 ? 2 : 1, shape == 2 ? 2 : 1, 0, 0, 1000.0 * k, 1000.0 * k));
        AddStored(s, RectRec(0, 0, 50, 50));
        const double line[] = {0, 0, 500, 0};
        ASSERT_NE(s->AddWire(line, 2, 20, 0, 0).Record(), nullptr);
        ASSERT_NE(s->AddArc(0, 0, 100, 0, 0, 100, 8, false, true, 0).Record(), nullptr);
    }
    AddStored(layout.Symbols, InstRec(2 + levels));
    SelectTopLevel(layout.Symbols);
}

} // namespace

// On a chain of thin arrays the check meets each cell once, whatever the
// number of its placements: old main walked into four corner elements of
// every array, 4^levels of them. Each road goes ahead.
TEST(FlattenCheck, AChainOfThinArraysCostsItsCellsNotItsPlacements)
{
    for (const int levels : {6, 14}) {
        for (const TRoad& road : kRoads) {
            SCOPED_TRACE(std::string(road.name) + " at " + std::to_string(levels) + " levels");
            TQ5Layout layout;
            BuildThinChain(layout, levels);
            FlattenRangeSteps = 0;
            EXPECT_FALSE(Refused(layout, road));
            // Each cell: its records, the ranking of its one entry, the
            // placement of its array.
            EXPECT_LE(FlattenRangeSteps, uint64_t(8 * (levels + 2)));
            EXPECT_GT(FlattenRangeSteps, 0u);
        }
    }
}

// A cell placed twice by every cell above it, at other places: 2^levels
// placements of the leaf, one check of each cell.
TEST(FlattenCheck, PlacementsByTheThousandAreCheckedOncePerCell)
{
    constexpr int kLevels = 16;
    TQ5Layout layout;
    AddStored(layout.AddSymbol(2, "L0"), RectRec(0, 0, 100, 100));
    for (int k = 1; k <= kLevels; ++k) {
        TQ5Symbol* s = layout.AddSymbol(2 + k, "L" + std::to_string(k));
        AddStored(s, InstRec(1 + k, 0, 0));
        AddStored(s, InstRec(1 + k, 200.0 * (1 << k), 0));
    }
    AddStored(layout.Symbols, InstRec(2 + kLevels));
    SelectTopLevel(layout.Symbols);
    FlattenRangeSteps = 0;
    EXPECT_FALSE(Refused(layout, kRoads[0]));
    EXPECT_LE(FlattenRangeSteps, uint64_t(8 * (kLevels + 2)));
    EXPECT_EQ(layout.Symbols->Records().Count(), 1u << kLevels);
}

// Random small hierarchies near the range and near the narrow fields
// (an arc's start, a wire's width), rotated, mirrored and magnified:
// every road refuses exactly where some piece of some element would not
// hold, and goes ahead everywhere else.
TEST(FlattenCheck, RefusesExactlyWhatAPieceByPieceCheckRefuses)
{
    std::mt19937 rng(101);
    const auto pick = [&rng](std::initializer_list<double> values) {
        return values.begin()[std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng)];
    };
    const auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int refused = 0, passed = 0;
    for (int round = 0; round < 240; ++round) {
        const int kind = round % 3;
        // The reach that the pieces should come near: the coordinate
        // range, an arc's start or a wire's width.
        const double reach = kind == 0 ? kCoordinateLimit : kind == 1 ? 1.4e11 : 1.15e15;
        const double m1 = pick({1, 2, 10}), m2 = pick({1, 3, 100});
        const double a1 = pick({0, 45, 90, 180, 270}), a2 = pick({0, 30, 90, 135});
        // The narrow fields are reached by fewer pieces than the range (an
        // arc's start, one width): they are pushed further, within what
        // the leaf's own record holds.
        const double push = kind == 0 ? uniform(-0.5, 1.5) : uniform(0.3, 2.5);
        const double scale = std::min(reach / (m1 * m2) * std::exp(push), 3 * reach);
        const auto build = [&](TQ5Layout& layout) {
            TQ5Symbol* leaf = layout.AddSymbol(2, "leaf");
            if (kind == 0) {
                AddStored(leaf, RectRec(0.1 * scale, -0.2 * scale, 0.3 * scale, 0.1 * scale));
            } else if (kind == 1) {
                vortest::Stored(leaf->AddArc(0.2 * scale, 0.1 * scale, 0.3 * scale, 0.1 * scale, 0.2 * scale, 0.2 * scale, 8, false,
                             true, 0).Record());
            } else {
                const double line[] = {0, 0, 1000, 0};
                vortest::Stored(leaf->AddWire(line, 2, 0.3 * scale, 0, 0).Record());
            }
            TQ5Symbol* mid = layout.AddSymbol(3, "mid");
            const double pitch = kind == 2 ? 1000 : 0.15 * scale;
            AddStored(mid, ArrayAt(2, 1 + round % 3, 1 + round / 3 % 3, -0.1 * pitch, 0.05 * pitch, pitch,
                                   -0.7 * pitch, m1, a1));
            TVorMatrix turn;
            turn.Rotate(0, 0, a2);
            turn.dx = 0.1 * pitch;
            AddStored(mid, InstRec(2, turn));
            AddStored(layout.Symbols, ArrayAt(3, 1 + round / 9 % 3, 1 + round / 27 % 2, 0, 0, pitch * m1 * 0.5,
                                              pitch * m1 * 0.3, (round & 1 ? -1 : 1) * m2, a2));
            TVorMatrix mirror(1, 0, 0, -1, 0.05 * pitch, 0);
            AddStored(layout.Symbols, InstRec(3, mirror));
            SelectTopLevel(layout.Symbols);
        };
        for (const TRoad& road : kRoads) {
            SCOPED_TRACE(std::string(road.name) + " in round " + std::to_string(round));
            TQ5Layout layout;
            build(layout);
            // Break apart takes one instance.
            if (!road.complete) {
                TQ5Symbol* s = layout.Symbols;
                s->GetObjectList()->Deselect();
                s->EvaluateSelection();
            }
            const bool plain = PlainRoadInRange(layout, road);
            EXPECT_EQ(Refused(layout, road), !plain);
            (plain ? passed : refused) += 1;
        }
    }
    // Both answers came up often.
    EXPECT_GT(refused, 120);
    EXPECT_GT(passed, 120);
}

// A selected 1600 x 1600 array of a one-box cell is an everyday contact
// array of 2,560,000 boxes: Flatten selection, Convert into polygons and
// Flatten all instances of the cell leave every box (as a polygon),
// counted as the records they leave, with no word. Old main refused each
// at 4,194,304 records it counted (and took minutes to flatten all
// instances of an array of 40,000, element by element).
TEST(FlattenCheck, AnArrayOfMillionsOfBoxesIsFlattenedAndConverted)
{
    constexpr int kSide = 1600;
    const struct {
        const char* name;
        std::function<void(TQ5Layout&)> run;
        int kind;
    } roads[] = {
        {"Flatten selection", [](TQ5Layout& l) { l.FlattenSelection(); }, okRect},
        {"Convert into polygons", [](TQ5Layout& l) { l.ConvertIntoPolygons(); }, okPoly},
        {"Flatten all instances", [](TQ5Layout& l) { l.FlattenInstances(2); }, okRect},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        TQ5Layout layout;
        AddStored(layout.AddSymbol(2, "contact"), RectRec(0, 0, 400, 400));
        AddStored(layout.Symbols, ArrayAt(2, kSide, kSide, 0, 0, 1000, 1000));
        SelectTopLevel(layout.Symbols);
        EXPECT_EQ(FlattenRecords(layout.Symbols, TFlattenReach::Selection, FlattenRecordBound()),
                  uint64_t{kSide} * kSide);
        RecordingSink sink;
        road.run(layout);
        EXPECT_TRUE(sink.requests.empty());
        uint64_t made = 0, other = 0;
        double xmax = 0;
        for (const TVorObject* r = layout.Symbols->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            (r->Kind() == road.kind ? made : other) += 1;
            double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            r->GetMinMax(box);
            xmax = std::max(xmax, box[2]);
        }
        EXPECT_EQ(made, uint64_t{kSide} * kSide);
        EXPECT_EQ(other, 0u);
        EXPECT_EQ(xmax, 1000.0 * (kSide - 1) + 400);
    }
}

// The main symbol holds a box and a side x side array of "M", which holds a
// side x side array of the empty cell "E". Taken apart all the way, the
// arrays leave nothing, and nothing is done per element: the undo words are
// the same at 3 x 3 and at 40 x 40 (old main left an instance of E per
// element; since the bound counts what a flatten leaves, each element was
// copied and exploded, and a 342-byte file of 32767 x 32767 arrays filled
// the memory). Flatten all instances of E removes M's array alone.
TEST(FlattenCheck, ArraysOfNothingLeaveNothingAndCostNothingPerElement)
{
    const auto build = [](TQ5Layout& layout, int side) {
        layout.AddSymbol(2, "E");
        AddStored(layout.AddSymbol(3, "M"), ArrayAt(2, side, side, 0, 0, 10, 10));
        AddStored(layout.Symbols, RectRec(0, 0, 100, 100));
        AddStored(layout.Symbols, ArrayAt(3, side, side, 0, 0, 1000, 1000));
        SelectTopLevel(layout.Symbols);
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            s->UndoList->NewOperation();
    };
    const struct {
        const char* name;
        std::function<void(TQ5Layout&)> run;
        // What the main symbol and M hold after.
        std::vector<int> main, m;
    } roads[] = {
        {"Flatten", [](TQ5Layout& l) { l.FlattenAll(); }, {okRect}, {okArray}},
        {"Flatten selection", [](TQ5Layout& l) { l.FlattenSelection(); }, {okRect}, {okArray}},
        {"Convert into polygons", [](TQ5Layout& l) { l.ConvertIntoPolygons(); }, {okPoly}, {okArray}},
        {"Flatten all instances", [](TQ5Layout& l) { l.FlattenInstances(2); }, {okRect, okArray}, {}},
    };
    const auto kinds = [](const TQ5Symbol* s) {
        std::vector<int> k;
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            k.push_back(r->Kind());
        return k;
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        std::vector<uint64_t> undoWords;
        for (const int side : {3, 40}) {
            TQ5Layout layout;
            build(layout, side);
            RecordingSink sink;
            road.run(layout);
            EXPECT_TRUE(sink.requests.empty());
            EXPECT_EQ(kinds(layout.Symbols), road.main);
            EXPECT_EQ(kinds(layout.FindSymbol(3)), road.m);
            uint64_t words = 0;
            for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
                words += s->UndoList->Top;
            undoWords.push_back(words);
        }
        EXPECT_EQ(undoWords[0], undoWords[1]);
    }
}

// What one level of such arrays leaves is an instance per element, or a
// copy of M's array per element: past the bound, each road that writes
// them is refused before it changes anything, Break apart of one array too.
TEST(FlattenCheck, OneLevelOfArraysOfNothingIsCountedPerElement)
{
    const struct {
        const char* name;
        std::function<void(TQ5Layout&)> run;
        const char* what;
    } roads[] = {
        {"Flatten top level", [](TQ5Layout& l) { l.FlattenTopLevel(); }, "selection"},
        {"Break apart", [](TQ5Layout& l) { l.BreakApart(); }, "selection"},
        {"Flatten all instances", [](TQ5Layout& l) { l.FlattenInstances(3); }, "symbol"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        TQ5Layout layout;
        layout.AddSymbol(2, "E");
        AddStored(layout.AddSymbol(3, "M"), ArrayAt(2, 100, 100, 0, 0, 10, 10));
        AddStored(layout.Symbols, ArrayAt(3, 100, 100, 0, 0, 1000, 1000));
        SelectTopLevel(layout.Symbols);
        layout.Symbols->UndoList->NewOperation();
        FlattenRecordLimit = 1000;
        RecordingSink sink;
        road.run(layout);
        FlattenRecordLimit = 0;
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests.front().text,
                  u"The " + QString(road.what).toStdU16String() +
                      u" expands to more than 1000 records, more than flattening can hold in memory. Nothing was "
                      u"changed.");
        ASSERT_EQ(layout.Symbols->Records().Count(), 1u);
        EXPECT_EQ(layout.Symbols->GetObjectList()->Kind(), okArray);
        EXPECT_EQ(layout.FindSymbol(3)->Records().Count(), 1u);
    }
}

// A bound that leaves room for no record at all (a process whose memory
// is nearly spent) is memory's: the refusal says so and never counts
// "more than 0 records".
TEST(FlattenCheck, ABoundWithNoRoomIsSaidAsMemory)
{
    EXPECT_EQ(TooManyFlattenRecords(0, "layout"), "There is not enough memory left for flattening. Nothing was changed.");
    EXPECT_EQ(TooManyBooleanShapes(0, "selection"),
              "There is not enough memory left for a boolean operation. Nothing was changed.");
    EXPECT_EQ(TooManyFlattenRecords(1, "layout"),
              "The layout expands to more than 1 records, more than flattening can hold in memory. Nothing was "
              "changed.");
}

// Convert into polygons holds its conversion beside what its flatten
// leaves: the memory a flatten may fill (set here through the record limit
// to that of 1000 boxes) bounds the whole, counted per record from its
// words and each kind's polygon. The convert goes ahead at the most
// elements whose whole need fits and is refused, unchanged, at one more,
// where Flatten selection still goes ahead. Old main let each convert
// through up to 4194304 records.
TEST(FlattenCheck, ConvertBoundCoversTheConversion)
{
    for (const bool circle : {false, true}) {
        SCOPED_TRACE(circle ? "a box and a circle" : "a box");
        const auto build = [circle](TQ5Layout& layout, int elements) {
            TQ5Symbol* cell = layout.AddSymbol(2, "cell");
            AddStored(cell, RectRec(0, 0, 400, 400));
            if (circle)
                ASSERT_NE(cell->AddCircle(200, 200, 150, 0).Record(), nullptr);
            AddStored(layout.Symbols, ArrayAt(2, elements, 1, 0, 0, 1000, 1000));
            AddStored(layout.Symbols, RectRec(-500, 0, -100, 400));
            SelectTopLevel(layout.Symbols);
            layout.Symbols->UndoList->NewOperation();
        };
        // What each record of the cell holds, flattened and converted, and
        // what the conversion of the box beside the array holds.
        TQ5Layout probe;
        build(probe, 1);
        uint64_t cellRecords = 0, perElement = 0;
        for (const TVorObject* r = probe.FindSymbol(2)->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            ++cellRecords;
            perElement += FlattenHeldBytes(1, r->Length()) + ConvertBytes(r);
        }
        const uint64_t boxBytes = ConvertBytes(probe.Symbols->GetObjectList()->NextObject());
        ASSERT_GT(boxBytes, 0u);
        FlattenRecordLimit = 1000;
        const uint64_t memory = 1000 * kFlattenBoxBytes;
        const uint64_t most = (memory - boxBytes) / perElement;
        ASSERT_GT(most, 10u);
        ASSERT_LT((most + 1) * cellRecords, 1000u);
        for (const uint64_t elements : {most, most + 1}) {
            SCOPED_TRACE(elements);
            TQ5Layout layout;
            build(layout, static_cast<int>(elements));
            const TFlattenNeed need = ConvertNeed(layout.Symbols, FlattenRecordBound());
            EXPECT_EQ(need.records, elements * cellRecords);
            EXPECT_EQ(need.present, 1u);
            EXPECT_EQ(need.bytes, elements * perElement + boxBytes);
            RecordingSink sink;
            layout.ConvertIntoPolygons();
            const uint64_t count = layout.Symbols->Records().Count();
            if (elements == most) {
                EXPECT_TRUE(sink.requests.empty());
                EXPECT_EQ(count, elements * cellRecords + 1);
                for (const TVorObject* r = layout.Symbols->GetObjectList(); r && r->Length(); r = r->NextObject())
                    EXPECT_EQ(r->Kind(), okPoly);
                continue;
            }
            const uint64_t held = memory * (elements * cellRecords + 1) / (elements * perElement + boxBytes);
            ASSERT_EQ(sink.requests.size(), 1u);
            EXPECT_EQ(sink.requests.front().text,
                      u"The selection expands to more than " + QString::number(held).toStdU16String() +
                          u" records, more than flattening can hold in memory. Nothing was changed.");
            EXPECT_EQ(count, 2u);
            RecordingSink quiet;
            layout.FlattenSelection();
            EXPECT_TRUE(quiet.requests.empty());
            EXPECT_EQ(layout.Symbols->Records().Count(), elements * cellRecords + 1);
        }
        FlattenRecordLimit = 0;
    }
}

// An array of a symbol the layout no longer has stays whole when the cell
// holding it is flattened, as an instance of it stays, and is counted as
// the one record it leaves: taken apart it left an instance per element
// that the count did not see.
TEST(FlattenCheck, AnArrayOfAMissingSymbolStaysWholeAndIsCounted)
{
    TQ5Layout layout;
    TQ5Symbol* cell = layout.AddSymbol(2, "cell");
    AddStored(cell, RectRec(0, 0, 100, 100));
    AddStored(cell, ArrayAt(9, 100, 100, 0, 0, 10, 10));
    AddStored(layout.Symbols, InstRec(2));
    SelectTopLevel(layout.Symbols);
    layout.Symbols->UndoList->NewOperation();
    EXPECT_EQ(FlattenRecords(layout.Symbols, TFlattenReach::Symbol, FlattenRecordBound()), 2u);
    RecordingSink sink;
    layout.FlattenAll();
    EXPECT_TRUE(sink.requests.empty());
    std::vector<int> kinds;
    for (const TVorObject* r = layout.Symbols->GetObjectList(); r && r->Length(); r = r->NextObject())
        kinds.push_back(r->Kind());
    EXPECT_EQ(kinds, (std::vector<int>{okRect, okArray}));
}

namespace {

// Cells D0 .. D<levels>, each placing the next twice: magnified 1.1 and
// turned 30 degrees, and mirrored, magnified 0.9 and turned 45 degrees; the
// last cell holds `leaf` (or nothing). The main symbol places D0 and holds
// one box. The products of the turns agree only within rounding when taken
// in other orders.
void BuildTurns(TQ5Layout& layout, int levels, const Words* leaf)
{
    TQ5Symbol* last = layout.AddSymbol(2 + levels, "D" + std::to_string(levels));
    for (int k = levels - 1; k >= 0; --k) {
        TQ5Symbol* s = layout.AddSymbol(2 + k, "D" + std::to_string(k));
        TVorMatrix a;
        a.Scale(0, 0, 1.1, 1.1);
        a.Rotate(0, 0, 30);
        a.dx = 1000;
        TVorMatrix b(1, 0, 0, -1, 0, 0);
        b.Scale(0, 0, 0.9, 0.9);
        b.Rotate(0, 0, 45);
        b.dy = 1000;
        AddStored(s, InstRec(3 + k, a));
        AddStored(s, InstRec(3 + k, b));
    }
    AddStored(layout.Symbols, InstRec(2));
    AddStored(layout.Symbols, RectRec(0, 0, 100, 100));
    // The leaf comes last: a placement whose box lies past the range is not
    // stored, and some of these layouts are made to lie past it, as a file
    // may give them (an edit would not store a leaf that the placements
    // above carry past the range).
    if (leaf) {
        const TQ5Layout::TReadScope reading(&layout);
        AddStored(last, *leaf);
        layout.UpdateBounds();
    }
    SelectTopLevel(layout.Symbols);
    for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        s->UndoList->NewOperation();
}

} // namespace

// Cells D0 .. D47, each placing the next by two turns, the last empty:
// every road that dissolves them all the way leaves the box alone, at a
// few steps a cell. The range check passes over what dissolves into
// nothing, and the count is made once for the check and the flatten (old
// main made a class per product of turns met on some 2^47 ways down: 10 s
// and 1.3 GB, and counted each cell twice).
TEST(FlattenCheck, TurnsByTheLevelOfAnEmptyCellCostTheirCells)
{
    constexpr int kLevels = 47;
    for (const TRoad& road : kRoads) {
        if (!road.complete)
            continue;
        SCOPED_TRACE(road.name);
        TQ5Layout layout;
        BuildTurns(layout, kLevels, nullptr);
        FlattenRangeSteps = 0;
        FlattenCountSteps = 0;
        FlattenRangeClasses = 0;
        EXPECT_FALSE(Refused(layout, road));
        EXPECT_EQ(layout.Symbols->Records().Count(), 1u);
        EXPECT_EQ(FlattenRangeClasses, 0u);
        EXPECT_LE(FlattenRangeSteps, uint64_t(4 * (kLevels + 2)));
        // Each cell that holds records counted once, for the check and the
        // flatten.
        EXPECT_EQ(FlattenCountSteps, uint64_t(kLevels));
    }
}

// With a box in the last cell the check meets every product of the turns:
// the classes that agree within rounding are one, a handful per level
// (scales 1.1^a 0.9^b with a + b the level, each at a few of the turns
// and mirrors of 15 degree steps), not one per way down; and the check
// still refuses
// exactly what a check of every piece refuses, the leaf placed at the
// edge of the range and just within it.
TEST(FlattenCheck, ProductsOfTurnsThatAgreeWithinRoundingAreOneClass)
{
    constexpr int kLevels = 14;
    int refused = 0, passed = 0;
    // The farthest piece lies some 1.1^14 times the leaf's offset away:
    // pushed past the range and kept within it.
    for (const double push : {0.2, 0.9, 1.1, 1.3, 1.6, 2.0, 5.0}) {
        SCOPED_TRACE(push);
        const double x = kCoordinateLimit / std::pow(1.1, kLevels) / 2 * push;
        const Words leaf = RectRec(x, -x / 3, x * 1.01, x / 3);
        for (const TRoad& road : kRoads) {
            if (!road.complete)
                continue;
            SCOPED_TRACE(road.name);
            TQ5Layout layout;
            BuildTurns(layout, kLevels, &leaf);
            const bool plain = PlainRoadInRange(layout, road);
            FlattenRangeClasses = 0;
            FlattenRangeSteps = 0;
            EXPECT_EQ(Refused(layout, road), !plain);
            // A few turns per scale and level: 455 classes here, where
            // classes of exact products made 6137.
            uint64_t bound = 0;
            for (int k = 0; k <= kLevels + 1; ++k)
                bound += 8 * uint64_t(k + 1);
            EXPECT_LE(FlattenRangeClasses, bound);
            EXPECT_LE(FlattenRangeSteps, 4 * bound);
            if (plain)
                EXPECT_EQ(layout.Symbols->Records().Count(), (1u << kLevels) + 1);
            (plain ? passed : refused) += 1;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(passed, 0);
}

namespace {

// A record whose size (a wire's width, a circle's radius, a ring's width,
// a box's length) is `size`, stored in `s`.
struct TSized {
    const char* name;
    std::function<TVorObject*(TQ5Symbol*, double)> add;
};
const TSized kSized[] = {
    {"wire", [](TQ5Symbol* s, double w) {
         const double line[] = {0, 0, 1000, 0};
         return s->AddWire(line, 2, w, 0, 0).Record();
     }},
    {"circle", [](TQ5Symbol* s, double r) { return s->AddCircle(0, 0, r, 0).Record(); }},
    {"ring", [](TQ5Symbol* s, double w) { return s->AddRing(0, 0, 1000, w, 0).Record(); }},
    {"box", [](TQ5Symbol* s, double l) { return s->AddBox(0, 0, l, 1000, 0, 0).Record(); }},
};

// Whether the record of that size, stored in `scratch`, holds under the
// magnification.
bool SizeHolds(TQ5Symbol* scratch, const TSized& kind, double size, double magnification)
{
    const TVorObject* r = kind.add(scratch, size);
    const TVorMatrix m(magnification, 0, 0, magnification, 0, 0);
    return r && MappedRecordFit(r, nullptr, m) == TFieldFit::Holds;
}

// The largest size that holds under `low`, to the last bit; 0 unless it
// fails under `high`.
double EdgeSize(const TSized& kind, double low, double high)
{
    TQ5Layout scratch;
    TQ5Symbol* s = scratch.Symbols;
    double in = 1, out = 2;
    while (SizeHolds(s, kind, out, low)) {
        in = out;
        out *= 2;
        if (out > 1e300)
            return 0;
    }
    for (;;) {
        const double mid = in + (out - in) / 2;
        if (mid <= in || mid >= out)
            break;
        (SizeHolds(s, kind, mid, low) ? in : out) = mid;
    }
    return SizeHolds(s, kind, in, low) && !SizeHolds(s, kind, in, high) ? in : 0;
}

} // namespace

// Two chains of cells magnify a leaf by the same factors in other orders,
// whose products agree only within rounding; the leaf's record is as
// large as its field holds under the smaller product. The check takes the
// two ways down as one class whichever comes first, so it must answer for
// the larger product too: every road refuses exactly what a check of each
// way down refuses, and a flatten that goes ahead writes no field that
// did not hold. A check that weighed the class's sizes by the product it
// met first let the wider width through.
TEST(FlattenCheck, SizesAtTheEdgeOfTheirFieldsAnswerForEveryProductOfTheirClass)
{
    // Their products in these orders lie three units of the last place
    // apart.
    constexpr int kLevels = 5;
    const double factors[kLevels] = {1.1, 1.05, 1.25, 0.9, 1.45};
    double product[2] = {1, 1};
    for (int level = 0; level < kLevels; ++level) {
        product[0] *= factors[level];
        product[1] *= factors[kLevels - 1 - level];
    }
    ASSERT_NE(product[0], product[1]);
    const double low = std::min(product[0], product[1]), high = std::max(product[0], product[1]);
    int refused = 0, passed = 0;
    for (const TSized& kind : kSized) {
        const double edge = EdgeSize(kind, low, high);
        SCOPED_TRACE(kind.name);
        ASSERT_GT(edge, 0);
        // Just within under both, at the edge, and past it under both.
        for (const double size : {edge * (1 - 1e-9), edge, edge * (1 + 1e-9)}) {
            // Either chain placed first.
            for (const int first : {0, 1}) {
                for (const TRoad& road : kRoads) {
                    if (!road.complete)
                        continue;
                    SCOPED_TRACE(std::string(road.name) + ", chain " + std::to_string(first) + " first, size " +
                                 std::to_string(size));
                    TQ5Layout layout;
                    TQ5Symbol* leaf = layout.AddSymbol(2, "leaf");
                    ASSERT_NE(kind.add(leaf, size), nullptr);
                    for (const int o : {first, 1 - first}) {
                        // Cells 3 + o * kLevels on, the first placed by
                        // the main symbol, the last placing the leaf.
                        const int top = 3 + o * kLevels;
                        for (int level = 0; level + 1 < kLevels; ++level)
                            layout.AddSymbol(top + level, "chain" + std::to_string(o) + "_" + std::to_string(level));
                        for (int level = kLevels - 1; level >= 0; --level) {
                            const double f = factors[o == 0 ? level : kLevels - 1 - level];
                            const TVorMatrix m(f, 0, 0, f, 0, 0);
                            TQ5Symbol* holder = level == 0 ? layout.Symbols : layout.FindSymbol(top + level - 1);
                            AddStored(holder, InstRec(level + 1 == kLevels ? 2 : top + level, m));
                        }
                    }
                    SelectTopLevel(layout.Symbols);
                    layout.Symbols->UndoList->NewOperation();
                    const bool plain = PlainRoadInRange(layout, road);
                    vorrec::TFitWatch watch;
                    const bool refusedHere = Refused(layout, road);
                    EXPECT_EQ(refusedHere, !plain);
                    // The check's own trials of a refusal are noted too.
                    if (!refusedHere)
                        EXPECT_EQ(watch.Fit(), TFieldFit::Holds);
                    (refusedHere ? refused : passed) += 1;
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(passed, 0);
}

// A flatten whose pieces take more room than the count weighs them at (the
// circles of a cell placed at two scales become polygons of many points),
// under an address-space limit that holds what the count weighs and not
// what the pieces take: the list cannot grow on the way, and Flatten
// selection, Flatten and Convert into polygons are each taken back whole
// with the memory's words (old main left the flatten half done, and the
// conversion died of std::bad_alloc). In a child, whose limit dies with
// it; not under the address sanitizer, which maps more than the machine
// holds before the test begins.
TEST(FlattenCheck, AFlattenThatRunsOutOfRoomOnTheWayIsTakenBackWhole)
{
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    if (vortest::MappedBytes() + 256 * kMiB >= ktmemory::MemoryLimit().bytes)
        GTEST_SKIP() << "the process maps more than the machine's memory already";
    EXPECT_EQ(vortest::ExitOfChild([] {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        const struct {
            std::function<void(TQ5Layout&)> run;
            TFlattenReach reach;
            bool converted;
            const char16_t* refusal;
        } roads[] = {
            {[](TQ5Layout& l) { l.FlattenSelection(); }, TFlattenReach::Selection, false,
             u"Not enough memory to flatten the selection. Nothing was changed."},
            {[](TQ5Layout& l) { l.FlattenAll(); }, TFlattenReach::Symbol, false,
             u"Not enough memory to flatten the layout. Nothing was changed."},
            {[](TQ5Layout& l) { l.ConvertIntoPolygons(); }, TFlattenReach::SelectionScripts, true,
             u"Not enough memory to convert the selection into polygons. Nothing was changed."},
        };
        int code = 10;
        for (const auto& road : roads) {
            limit.rlim_cur = unlimited;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(code);
            TQ5Layout layout;
            TQ5Symbol* leaf = layout.AddSymbol(2, "dot");
            if (!leaf->AddCircle(0, 0, 40, 0).Record())
                _exit(code + 1);
            AddStored(layout.AddSymbol(4, "oval"), InstRec(2, TVorMatrix(1, 0, 0, 2, 0, 0)));
            AddStored(layout.AddSymbol(3, "grid"), ArrayAt(4, 256, 256, 0, 0, 100, 200));
            AddStored(layout.Symbols, RectRec(-500, -500, -100, -100));
            AddStored(layout.Symbols, InstRec(3));
            SelectTopLevel(layout.Symbols);
            layout.Symbols->UndoList->Clear();
            layout.Symbols->UndoList->NewOperation();
            const TFlattenNeed need = TFlattenCount(&layout, road.reach, road.converted).Need(layout.Symbols);
            const symtest::Snapshot before = symtest::Take(layout.Symbols);
            // Room for what the count weighs and some; each circle's
            // polygon takes more than the count weighs an element at.
            limit.rlim_cur = vortest::MappedBytes() + need.bytes + 8 * kMiB;
            if (need.records != 65536 || setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(code + 2);
            RecordingSink sink;
            road.run(layout);
            if (sink.requests.size() != 1 || sink.requests.front().text != road.refusal)
                _exit(code + 3);
            for (TVorObject* r = layout.Symbols->GetObjectList(); r && r->Length(); r = r->NextObject())
                if (!r->IsSelected() || (r->Flags() & (ofMarked | 0x03)) != 0)
                    _exit(code + 4);
            if (!(symtest::Take(layout.Symbols) == before) || layout.Symbols->UndoList->GetCanUndo())
                _exit(code + 5);
            code += 10;
        }
        return 0;
    }), 0);
}

// Convert into polygons counts its flatten once, for the check, the
// conversion's weight and the flatten itself, and makes each polygon once:
// the weight reads the polygon's length. Old main counted each set three
// times and made the polygon of every record it weighed as well.
TEST(FlattenCheck, ConvertCountsOnceAndMakesEachPolygonOnce)
{
    TQ5Layout layout;
    TQ5Symbol* a = layout.AddSymbol(2, "A");
    AddStored(a, RectRec(0, 0, 100, 100));
    ASSERT_NE(a->AddCircle(50, 50, 40, 0).Record(), nullptr);
    TQ5Symbol* b = layout.AddSymbol(3, "B");
    for (int i = 0; i < 3; ++i)
        AddStored(b, InstRec(2, 200.0 * i, 0));
    const double line[] = {0, 0, 500, 0, 500, 300};
    ASSERT_NE(b->AddWire(line, 3, 20, 0, 0).Record(), nullptr);
    TQ5Symbol* s = layout.Symbols;
    AddStored(s, InstRec(3));
    AddStored(s, ArrayAt(2, 10, 10, 0, 1000, 200, 200));
    AddStored(s, RectRec(-500, 0, -100, 400));
    ASSERT_NE(s->AddCircle(-300, -300, 50, 0).Record(), nullptr);
    SelectTopLevel(s);
    s->UndoList->NewOperation();
    // B: three copies of A's two records and the wire; the array: 100 of
    // A's; the box and the circle there already.
    const uint64_t converted = 3 * 2 + 1 + 100 * 2 + 2;
    FlattenCountSteps = 0;
    PolygonsBuilt = 0;
    RecordingSink sink;
    layout.ConvertIntoPolygons();
    EXPECT_TRUE(sink.requests.empty());
    EXPECT_EQ(FlattenCountSteps, 2u);
    EXPECT_EQ(PolygonsBuilt.load(), converted);
    uint64_t polygons = 0;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        polygons += r->Kind() == okPoly;
    EXPECT_EQ(polygons, converted);
}
