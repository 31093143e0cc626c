// Copies of the selection along a line, on a lattice and around a centre,
// instances turned into arrays, and layers duplicated with their shapes.

#include "SymbolTestSupport.h"
#include "common/StorageAccess.h"
#include "components/KtDialogs.h"
#include "components/KtUnattendedBoxes.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "common/TestSupport.h"

using namespace symtest;

namespace {

// Exercises the commands that multiply a selection or a layer, and judges them by the positions,
// layers and raw words of the resulting records. Test records are built as word vectors and added
// to the main symbol, which gives back offsets; Select turns these into the selection that the
// commands work on, so it has to come before each command. Results are read either as full
// objects, where members are skipped, or as rectangle corners, where members count. Snapshots of
// the buffer show that a refused command changed nothing and that undo and redo restore it word
// for word. Boxes are answered by sinks that have to put the former sink back.
std::vector<uint64_t> RectWords(double x1, double y1, double x2, double y2, int layer)
{
    std::vector<uint64_t> w(16, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(x1, y1, x2, y2, layer);
    // The scratch space is cut to the record's own length plus one zero word, which ends the list.
    // Code that compares or copies only the record leaves that last word out.
    w.resize(reinterpret_cast<TVorObject*>(w.data())->Length() + 1);
    w.back() = 0;
    return w;
}

// The matrix is written into the words that Instance made, so the vector keeps its length. The
// index is the number of the symbol that is placed.
std::vector<uint64_t> Placed(int index, const TVorMatrix& m)
{
    std::vector<uint64_t> w = Instance(index);
    reinterpret_cast<TDpSymbol*>(w.data())->SetMatrix(m);
    return w;
}

// Scales first, then turns. The first pair of factors is where the x axis goes, the second where
// the y axis goes; 90 degrees with both scales 2 gives (0, 2, -2, 0) up to rounding. A negative
// scale mirrors.
TVorMatrix Turned(double degrees, double sx, double sy, double dx, double dy)
{
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return TVorMatrix(sx * c, sx * s, -sy * s, sy * c, dx, dy);
}

// Layers of ids 0 to 4 (numbers 1 to 5), a child symbol 3 holding one
// rectangle, and the main symbol, which records undo.
class SymbolDuplicate : public ::testing::Test {
public:
    void SetUp() override
    {
        for (int i = 1; i <= 5; ++i)
            layout.AddLayer(i, 0, u"");
        // The instances in these tests refer to number 3, so this symbol must exist, with its
        // bounds worked out, before any of them is added.
        child = layout.AddSymbol(3, "child");
        vortest::Stored(child->AddObject(vorrec::Build([r = Rec(RectWords(0, 0, 100, 50, 1))] { return r; })).Record());
        child->UpdateSymbolBounds();
        s = layout.Symbols;
    }

    // Returns an offset because a later Add may move the buffer. It remains valid as long as
    // records are only appended behind it.
    uint64_t Add(const std::vector<uint64_t>& w) { return s->Records().Offset(s->AddObject(vorrec::Build([r = Rec(w)] { return r; })).Record()); }
    uint64_t Rect(double x1, double y1, double x2, double y2, int layer = 1)
    {
        return Add(RectWords(x1, y1, x2, y2, layer));
    }
    // Replaces the selection rather than adding to it. Each offset must be the start of a record;
    // a group is selected through its own record, not through its members. The final evaluation
    // updates the summary that the commands rely on.
    void Select(std::initializer_list<uint64_t> offsets)
    {
        s->DeSelectAll();
        for (uint64_t off : offsets)
            s->Records().Object(off)->Select();
        s->EvaluateSelection();
    }
    // One entry for a group or an instance with parameters, in list order. The pointers go stale
    // with the next change of the symbol.
    std::vector<const TVorObject*> Records() const
    {
        std::vector<const TVorObject*> out;
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextFullObject())
            out.push_back(r);
        return out;
    }
    // The lower left corner of every rectangle (members too), or of the
    // selected ones.
    std::multiset<std::pair<double, double>> Corners(bool selectedOnly = false) const
    {
        // A multiset compares without regard to order and still notices two copies on the same
        // spot.
        std::multiset<std::pair<double, double>> out;
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
            if (r->Kind() != okRect || (selectedOnly && !r->IsSelected()))
                continue;
            double v[4];
            reinterpret_cast<const TDpRect*>(r)->GetData(v);
            out.emplace(v[0], v[1]);
        }
        return out;
    }

    TQ5Layout layout;
    TQ5Symbol* child = nullptr;
    TQ5Symbol* s = nullptr;
};

using Corner = std::pair<double, double>;

} // namespace

// Copy k of a line, and copy (i, j) of a lattice, lie at the sum of the
// steps from the selection; the last copies made are the selection.
TEST_F(SymbolDuplicate, PatternsPlaceTheCopiesAndSelectTheLastOnes)
{
    struct Case {
        const char* name;
        std::function<void(TQ5Symbol*)> run;
        std::multiset<Corner> all;
        std::multiset<Corner> selected;
    };
    // Rows step in y and columns in x. A row shift moves each further row in x, a column shift
    // each further column in y: in the skewed case, row 1 and column 1 land at (2000 + 100, 1000 +
    // 50) = (2100, 1050).
    const std::vector<Case> cases = {
        {"lattice 3 x 4",
         [](TQ5Symbol* t) { t->DuplicateSelection(3, 4, 1000, 2000, 0, 0, false); },
         {{0, 0}, {2000, 0}, {4000, 0}, {6000, 0}, {0, 1000}, {2000, 1000}, {4000, 1000}, {6000, 1000},
          {0, 2000}, {2000, 2000}, {4000, 2000}, {6000, 2000}},
         {{6000, 2000}}},
        {"skewed lattice",
         [](TQ5Symbol* t) { t->DuplicateSelection(2, 2, 1000, 2000, 100, 50, false); },
         {{0, 0}, {2000, 50}, {100, 1000}, {2100, 1050}},
         {{2100, 1050}}},
        {"negative pitches",
         [](TQ5Symbol* t) { t->DuplicateSelection(2, 2, -1000, -2000, 0, 0, false); },
         {{0, 0}, {-2000, 0}, {0, -1000}, {-2000, -1000}},
         {{-2000, -1000}}},
        {"one row",
         [](TQ5Symbol* t) { t->DuplicateSelection(1, 3, 0, 500, 0, 0, false); },
         {{0, 0}, {500, 0}, {1000, 0}},
         {{1000, 0}}},
        {"line of three",
         [](TQ5Symbol* t) { t->DuplicateSelectionLine(3, 500, -250); },
         {{0, 0}, {500, -250}, {1000, -500}},
         {{1000, -500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->Clear();
        // The rectangle is added while the argument is being built, so its offset is ready when
        // Select runs.
        Select({Rect(0, 0, 10, 10)});
        c.run(s);
        EXPECT_EQ(Corners(), c.all);
        EXPECT_EQ(Corners(true), c.selected);
        EXPECT_EQ(s->NumSelected, c.selected.size());
        EXPECT_TRUE(s->CheckData());
    }
}

// A round's share of the work, rounded half away from zero, before it runs.
TEST_F(SymbolDuplicate, EachRoundReportsItsProgress)
{
    std::vector<int> reported;
    layout.OnProgress = [&](TQ5Layout*, int percent) { reported.push_back(percent); };
    Select({Rect(0, 0, 10, 10)});
    s->DuplicateSelectionLine(5, 100, 0);
    // Five objects in a line need four rounds, reported as 0/4, 1/4, 2/4 and 3/4.
    EXPECT_EQ(reported, (std::vector<int>{0, 25, 50, 75}));
    reported.clear();
    s->DuplicateSelection(3, 2, 100, 100, 0, 0, false);
    // The lattice needs five copies but reports three rounds, so a round there can make more than
    // one copy.
    EXPECT_EQ(reported, (std::vector<int>{0, 33, 67}));
    reported.clear();
    s->DuplicateSelectionRadial(9, 0, 0, 0, true, true);
    // Eight rounds of 12.5 percent: 12.5 becomes 13, 37.5 becomes 38 and 62.5 becomes 63. As
    // reports come before the work, the last is 88, and 100 is not sent.
    EXPECT_EQ(reported, (std::vector<int>{0, 13, 25, 38, 50, 63, 75, 88}));
    EXPECT_EQ(s->Extra().ProgressValue, 88);
}

TEST_F(SymbolDuplicate, GroupsAreCopiedWithTheirMembers)
{
    // The group announces two members, so exactly two member records have to follow it directly.
    const uint64_t g = Add(Group(2));
    Add(Member(RectWords(0, 0, 10, 10, 1)));
    Add(Member(RectWords(20, 0, 30, 10, 2)));
    const uint64_t lone = Rect(0, 100, 10, 110);
    Rect(500, 500, 510, 510);   // not selected
    Select({g, lone});
    s->DuplicateSelection(1, 3, 0, 1000, 0, 0, false);
    const auto all = Records();
    // Three full objects at the start and two copies of the two selected ones: 3 + 2 * 2 = 7.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(Corners().count({2000, 0}), 1u);
    EXPECT_EQ(Corners().count({2020, 0}), 1u);
    EXPECT_EQ(Corners().count({2000, 100}), 1u);
    EXPECT_EQ(Corners().count({500, 500}), 1u);
    // Each round appends the group and then the lone rectangle, so entries 3 and 4 are the first
    // copies and 5 and 6 the second. The last group is therefore entry 5.
    EXPECT_EQ(all[5]->Kind(), okGroup);
    EXPECT_EQ(all[5]->NumObjects(), 2u);
    EXPECT_EQ(s->NumSelected, 2u);
    EXPECT_TRUE(s->CheckData());
}

// Invalid counts and a zero pitch with more than one row or column leave
// the symbol and its undo list as they were.
TEST_F(SymbolDuplicate, InvalidPatternsDoNothing)
{
    // A pitch of 0 is refused only along a direction with more than one row or column; the one-row
    // case of the pattern test passes a row pitch of 0 and is carried out.
    const std::vector<std::pair<const char*, std::function<void(TQ5Symbol*)>>> cases = {
        {"2 rows of pitch 0", [](TQ5Symbol* t) { t->DuplicateSelection(2, 1, 0, 100, 0, 0, false); }},
        {"2 columns of pitch 0", [](TQ5Symbol* t) { t->DuplicateSelection(1, 2, 100, 0, 0, 0, true); }},
        {"no rows", [](TQ5Symbol* t) { t->DuplicateSelection(0, 3, 100, 100, 0, 0, false); }},
        {"negative columns", [](TQ5Symbol* t) { t->DuplicateSelection(3, -1, 100, 100, 0, 0, false); }},
        {"1 x 1", [](TQ5Symbol* t) { t->DuplicateSelection(1, 1, 0, 0, 0, 0, false); }},
        {"line of 1", [](TQ5Symbol* t) { t->DuplicateSelectionLine(1, 100, 0); }},
        {"line of 0", [](TQ5Symbol* t) { t->DuplicateSelectionLine(0, 100, 0); }},
        {"radial of 1", [](TQ5Symbol* t) { t->DuplicateSelectionRadial(1, 0, 0, 90, true, true); }},
    };
    Rect(500, 500, 510, 510);
    Select({Rect(0, 0, 10, 10)});
    s->UndoList->NewOperation();
    // Taken after the operation was opened, so any step or word that a refused command left behind
    // would show up in the comparison.
    const Snapshot before = Take(s);
    const uint32_t undoTop = s->UndoList->Top;
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        run(s);
        EXPECT_EQ(Take(s), before);
        EXPECT_EQ(s->UndoList->Top, undoTop);
        EXPECT_EQ(s->NumSelected, 1u);
    }
    // Nothing selected: nothing to copy.
    s->DeSelectAll();
    s->EvaluateSelection();
    // A new snapshot is needed because dropping the selection changed flags in the records.
    const Snapshot none = Take(s);
    s->DuplicateSelectionLine(3, 10, 10);
    s->DuplicateSelection(2, 2, 10, 10, 0, 0, false);
    s->DuplicateSelectionRadial(4, 0, 0, 0, false, true);
    EXPECT_EQ(Take(s), none);
}

// A pattern refused where nobody can change it (a call of another program
// answers the dialog with what it offers): the offered pitch, the
// selection's own size, carries the copies past the range. The command
// says why once and ends; a person would see the dialog again.
TEST_F(SymbolDuplicate, ARefusedPatternEndsAnUnattendedRun)
{
    // Thrown out of the box when the messages do not stop. Without it, a dialog that kept coming
    // back would hang the test instead of failing it.
    struct TooMany {};
    class Boxes : public TKtBoxSink {
    public:
        TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
        {
            texts.push_back(request.text);
            if (texts.size() > 5)
                throw TooMany{};
            return UnattendedAnswer(request, current);
        }
        std::vector<std::u16string> texts;
    } boxes;
    TKtBoxSink* const before = SetBoxSink(&boxes);
    // The selection is about 9.8e15 wide, and that is the pitch offered. The first copy of the
    // right rectangle would lie near 4.9e15 + 9.8e15 = 1.47e16.
    Select({Rect(-4.9e15, -4.9e15, -4.9e15 + 10, -4.9e15 + 10), Rect(4.9e15, 4.9e15, 4.9e15 + 10, 4.9e15 + 10)});
    const Snapshot kept = Take(s);
    bool ended = true;
    for (int run = 1; run <= 2 && ended; ++run) {
        // Lives for one pass of the loop, so the second run begins with a fresh one. That is what
        // the growing message count checks: one after the first run, two after the second.
        const TKtUnattendedRun unattended;
        try {
            layout.Duplicate();
        } catch (const TooMany&) {
            ended = false;
        }
        // Each run is answered afresh.
        EXPECT_EQ(boxes.texts.size(), static_cast<size_t>(run));
    }
    // The sink is a local object, so the former one is put back before it goes out of scope.
    SetBoxSink(before);
    EXPECT_TRUE(ended);
    EXPECT_EQ(Take(s), kept);
}

TEST_F(SymbolDuplicate, RadialCopiesTurnAboutTheCentreOrKeepTheirOrientation)
{
    // An instance shows its orientation in its matrix.
    Select({Add(Placed(3, TVorMatrix(1, 0, 0, 1, 1000, 0)))});
    // The last argument asks for a full circle, which divides 360 degrees by the count: 360 / 4 =
    // 90 per copy. The angle of 0 passed before it plays no part.
    s->DuplicateSelectionRadial(4, 0, 0, 0, true, true);
    const auto all = Records();
    ASSERT_EQ(all.size(), 4u);
    // Angle, then the expected origin. The tolerances below are needed because the sine and cosine
    // of right angles are not exact in doubles.
    const double expected[4][3] = {{0, 1000, 0}, {90, 0, 1000}, {180, -1000, 0}, {270, 0, -1000}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const TVorMatrix m = static_cast<const TDpSymbol*>(all[k])->GetMatrix();
        const TVorMatrix want = Turned(expected[k][0], 1, 1, expected[k][1], expected[k][2]);
        EXPECT_NEAR(m.m11, want.m11, 1e-12);
        EXPECT_NEAR(m.m12, want.m12, 1e-12);
        EXPECT_NEAR(m.m21, want.m21, 1e-12);
        EXPECT_NEAR(m.m22, want.m22, 1e-12);
        EXPECT_NEAR(m.dx, want.dx, 1e-9);
        EXPECT_NEAR(m.dy, want.dy, 1e-9);
    }
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_TRUE(all[3]->IsSelected());

    // Without rotation the centres follow the circle through the
    // selection's centre, here in steps of 90 degrees (not a full circle).
    s->Clear();
    Select({Rect(900, -100, 1300, 100)});
    s->DuplicateSelectionRadial(3, 0, 0, 90, false, false);
    // The rectangle's centre is (1100, 0) and its half size 200 by 100. Turned by 90 degrees the
    // centre is (0, 1100), so the corner is (-200, 1000); at 180 degrees the centre (-1100, 0)
    // gives (-1300, -100).
    EXPECT_EQ(Corners(), (std::multiset<Corner>{{900, -100}, {-200, 1000}, {-1300, -100}}));
    EXPECT_EQ(Corners(true), (std::multiset<Corner>{{-1300, -100}}));
}

// One selected instance becomes one array record of `columns` x `rows`
// followed by its parameter records; a negative pitch moves the origin to
// the other end and sets its direction flag.
TEST_F(SymbolDuplicate, OneInstanceBecomesAnArrayWithItsParameters)
{
    struct Case {
        double rowPitch, columnPitch;
        double x0, y0;
        int signs;
    };
    // The origin moves by the distance between the first and last element: (4 - 1) * 2000 = 6000
    // in x and (3 - 1) * 1000 = 2000 in y. Value 1 marks negative columns, 2 negative rows, and 3
    // both.
    const std::vector<Case> cases = {
        {1000, 2000, 100, 200, 0},
        {1000, -2000, 100 - 6000, 200, 1},
        {-1000, 2000, 100, 200 - 2000, 2},
        {-1000, -2000, 100 - 6000, 200 - 2000, 3},
    };
    const auto p1 = Member(Parameter(u"w", 5));
    const auto p2 = Member(Parameter(u"h", 7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signs);
        s->Clear();
        // A record in front and one behind frame the instance, so that a replacement which damages
        // its neighbours or miscounts the words is noticed.
        const uint64_t before = Rect(0, 0, 1, 1);
        const uint64_t inst = Add(Placed(3, TVorMatrix(1, 0, 0, 1, 100, 200)));
        Add(p1);
        Add(p2);
        Rect(5, 5, 6, 6);
        Select({inst});
        s->DuplicateSelection(3, 4, c.rowPitch, c.columnPitch, 0, 0, true);

        const auto all = Records();
        // The instance and its parameters are gone from between the two rectangles, and the array
        // stands at the end of the list with the parameters behind it.
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(s->Records().Offset(all[0]), before);
        ASSERT_EQ(all[2]->Kind(), okArray);
        const auto* array = static_cast<const TDpArray*>(all[2]);
        EXPECT_EQ(array->GetIndex(), 3);
        EXPECT_EQ(array->Columns(), 4);
        EXPECT_EQ(array->Rows(), 3);
        EXPECT_EQ(array->SpacingSigns(), c.signs);
        double v[8];
        array->GetData(v);
        // The two further corners lie a whole pitch beyond the last element: 4 * 2000 = 8000 and 3
        // * 1000 = 3000, not 6000 and 2000. They use the size of the pitch; the direction is in
        // the flags.
        EXPECT_EQ(std::vector<double>(v, v + 8),
                  (std::vector<double>{c.x0, c.y0, c.x0 + 8000, c.y0, c.x0, c.y0 + 3000, 1, 0}));
        const TVorObject* q = array->NextObject();
        ASSERT_NE(q, nullptr);
        // The built vector ends in a zero word that is not part of the record, so it is left out
        // of the comparison.
        EXPECT_TRUE(std::equal(p1.begin(), p1.end() - 1, q->Words()));
        q = q->NextObject();
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(std::equal(p2.begin(), p2.end() - 1, q->Words()));
        EXPECT_TRUE(array->IsSelected());
        EXPECT_EQ(s->NumSelected, 1u);
        EXPECT_EQ(s->CExtra().SingleSelected, all[2]);
        EXPECT_TRUE(s->CheckData());
    }
}

// The array's elements stand where, and as, the instance's own frame puts
// them, whichever way the instance is turned, mirrored and scaled.
TEST_F(SymbolDuplicate, AnArrayPlacesItsElementsInTheInstancesFrame)
{
    struct Case {
        double angle, sx, sy;
    };
    // Both scales have the same size in each case and differ at most in sign, since an array
    // cannot hold unequal scales.
    const std::vector<Case> cases = {
        {30, 1, 1}, {90, 2, 2}, {0, -1, 1}, {0, 1, -1}, {180, -1, -1}, {30, -2, 2}, {-120, 1, -1}, {1e-3, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.sx << " " << c.sy);
        s->Clear();
        const TVorMatrix m = Turned(c.angle, c.sx, c.sy, 300, -400);
        Select({Add(Placed(3, m))});
        s->DuplicateSelection(2, 3, 700, 500, 0, 0, true);
        const auto all = Records();
        ASSERT_EQ(all.size(), 1u);
        ASSERT_EQ(all[0]->Kind(), okArray);
        std::vector<TVorMatrix> elements;
        static_cast<const TDpArray*>(all[0])->ForEachElement(
            [&](const TDpSymbol* e) { elements.push_back(e->GetMatrix()); });
        ASSERT_EQ(elements.size(), 6u);
        const double scale = std::fabs(c.sx);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 2; ++j) {
                SCOPED_TRACE(testing::Message() << "column " << i << " row " << j);
                // The elements come column by column, with the two rows inside: column 2, row 1 is
                // element 2 * 2 + 1 = 5.
                const TVorMatrix& e = elements[static_cast<size_t>(i * 2 + j)];
                // Pitches are lengths in the parent symbol, so they are divided by the scale
                // before the matrix multiplies by it again. For 90 degrees and scale 2, column 1
                // is 250 in the instance's frame and lands 500 further up, at about (300, 100).
                const double lx = i * 500.0 / scale, ly = j * 700.0 / scale;
                EXPECT_NEAR(e.m11, m.m11, 1e-12);
                EXPECT_NEAR(e.m12, m.m12, 1e-12);
                EXPECT_NEAR(e.m21, m.m21, 1e-12);
                EXPECT_NEAR(e.m22, m.m22, 1e-12);
                // Turned corners are whole nanometres.
                EXPECT_NEAR(e.dx, m.dx + m.m11 * lx + m.m21 * ly, 0.5);
                EXPECT_NEAR(e.dy, m.dy + m.m12 * lx + m.m22 * ly, 0.5);
            }
        }
    }
}

// An array cannot shift its rows or columns, nor scale unequally or shear:
// such an instance is copied on the lattice instead.
TEST_F(SymbolDuplicate, AnInstanceAnArrayCannotPlaceIsCopied)
{
    struct Case {
        const char* name;
        TVorMatrix m;
        double rowShift;
        std::multiset<Corner> origins;
    };
    const std::vector<Case> cases = {
        {"row shift", TVorMatrix(1, 0, 0, 1, 0, 0), 50, {{0, 0}, {1000, 0}, {50, 500}, {1050, 500}}},
        {"unequal scales", TVorMatrix(2, 0, 0, 3, 0, 0), 0, {{0, 0}, {1000, 0}, {0, 500}, {1000, 500}}},
        {"shear", TVorMatrix(1, 0, 0.5, 1, 0, 0), 0, {{0, 0}, {1000, 0}, {0, 500}, {1000, 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->Clear();
        Select({Add(Placed(3, c.m))});
        // An array is asked for in each case, so falling back to copies is the command's own
        // decision. A row shift of 50 puts the second row at (50, 500) and (1050, 500).
        s->DuplicateSelection(2, 2, 500, 1000, c.rowShift, 0, true);
        std::multiset<Corner> origins;
        for (const TVorObject* r : Records()) {
            // Each copy stays a plain instance with the scale or shear it had; only its origin
            // differs.
            ASSERT_EQ(r->Kind(), okSymbol);
            const TVorMatrix m = static_cast<const TDpSymbol*>(r)->GetMatrix();
            EXPECT_EQ(m.m11, c.m.m11);
            EXPECT_EQ(m.m21, c.m.m21);
            EXPECT_EQ(m.m22, c.m.m22);
            origins.emplace(m.dx, m.dy);
        }
        EXPECT_EQ(origins, c.origins);
    }
}

// Each form, on random contents and selections, is one undo step that
// gives the buffer back word for word (selection included); redo gives the
// result again.
TEST_F(SymbolDuplicate, UndoGivesTheBufferBackAndRedoTheResult)
{
    BoxRecorder boxes;
    unsigned changed = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        // The numbers of mt19937 are fixed by the C++ standard. Taking the remainder, rather than
        // using a library distribution, keeps the draws independent of the standard library, so a
        // seed reported by the trace can be replayed.
        std::mt19937 rng(seed);
        auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
        // Whole numbers from -1000 to 1000, zero included, so a pitch of 0 can be drawn too.
        auto coord = [&] { return static_cast<double>(pick(2001)) - 1000.0; };
        s->Clear();
        s->UndoList->Clear();
        s->RedoList()->Clear();
        s->GrowthReserve = 8;   // the buffer grows during the operation
        const unsigned n = 1 + pick(8);
        for (unsigned k = 0; k < n; ++k) {
            switch (pick(4)) {
            // Two of the four draws give rectangles, which makes them about twice as frequent as
            // groups or instances.
            case 0:
            case 1: {
                const double x = coord(), y = coord();
                Rect(x, y, x + 1 + pick(100), y + 1 + pick(100), pick(5));
                break;
            }
            case 2: {
                const unsigned members = 1 + pick(3);
                Add(Group(members));
                for (unsigned i = 0; i < members; ++i) {
                    const double x = coord(), y = coord();
                    Add(Member(RectWords(x, y, x + 10, y + 10, pick(5))));
                }
                break;
            }
            default:
                // Right angles with an optional mirroring, a form that an array can take over. Up
                // to two parameters follow as members.
                Add(Placed(3, Turned(90.0 * pick(4), pick(2) ? -1 : 1, 1, coord(), coord())));
                for (unsigned i = pick(3); i > 0; --i)
                    Add(Member(Parameter(u"p", pick(100))));
                break;
            }
        }
        s->DeSelectAll();
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextFullObject())
            if (pick(2) == 0)
                r->Select();
        s->EvaluateSelection();
        const unsigned form = pick(5);
        // An array replaces a single selected instance, so the random selection is narrowed to the
        // first one. If the draw made no instance, nothing is selected and the command has nothing
        // to do.
        if (form == 4) {   // one instance as an array
            s->DeSelectAll();
            for (TVorObject* r = s->GetObjectList(); r; r = r->NextFullObject())
                if (r->Kind() == okSymbol) {
                    r->Select();
                    break;
                }
            s->EvaluateSelection();
        }
        // The records made above are no step to undo: a duplication that
        // makes nothing leaves none either.
        s->UndoList->Clear();
        // Holds the selection flags as well, so the comparison after Undo demands the selection
        // back too.
        const Snapshot before = Take(s);
        s->UndoList->NewOperation();
        // The draws are taken in order before each call: compilers evaluate
        // arguments in different orders, which would make other cases.
        switch (form) {
        case 0: {
            const int32_t count = 2 + static_cast<int32_t>(pick(4));
            const double dx = coord(), dy = coord();
            s->DuplicateSelectionLine(count, dx, dy);
            break;
        }
        case 1: {
            const int32_t rows = 1 + static_cast<int32_t>(pick(3)), columns = 1 + static_cast<int32_t>(pick(3));
            const double rowPitch = coord(), columnPitch = coord();
            const double rowShift = pick(2) ? 0.0 : coord();
            const double columnShift = pick(2) ? 0.0 : coord();
            s->DuplicateSelection(rows, columns, rowPitch, columnPitch, rowShift, columnShift, false);
            break;
        }
        case 2:
        case 3: {
            const int32_t count = 2 + static_cast<int32_t>(pick(5));
            const double cx = coord(), cy = coord(), angle = 15.0 * pick(24);
            const bool full = pick(2) == 0;
            // Form 2 turns the copies and form 3 keeps their orientation. The angle is drawn even
            // for a full circle, so both take the same number of draws.
            s->DuplicateSelectionRadial(count, cx, cy, angle, form == 2, full);
            break;
        }
        default: {
            const int32_t rows = 1 + static_cast<int32_t>(pick(3)), columns = 1 + static_cast<int32_t>(pick(3));
            const double rowPitch = coord(), columnPitch = coord();
            s->DuplicateSelection(rows, columns, rowPitch, columnPitch, 0, 0, true);
            break;
        }
        }
        ASSERT_TRUE(s->CheckData());
        // A draw that copies nothing (one row, one column) leaves the buffer
        // and its selection as they were, and no step to undo.
        if (Take(s) == before)
            continue;
        // Redo is compared without selection flags, so they are cleared here and again after the
        // Redo.
        s->DeSelectAll();
        const Snapshot after = Take(s);
        // Counts draws that changed the number of records. An instance that becomes an array is
        // exchanged one for one, with its parameters carried over, and does not count.
        changed += after.count != before.count ? 1 : 0;
        s->Undo();
        EXPECT_EQ(Take(s), before);
        s->Redo();
        s->DeSelectAll();
        EXPECT_EQ(Take(s), after);
    }
    // Most draws copy something.
    EXPECT_GT(changed, 30u);
    EXPECT_TRUE(boxes.texts.empty());
}

// ---------------------------------------------------------------- layers

namespace {

// Answers the input box with a text (or cancels it) and records what it
// was asked.
class InputAnswer : public TKtBoxSink {
public:
    // Registers itself on construction and keeps the former sink for the destructor. previous_ is
    // declared last, so the other members are already built when the sink becomes active.
    InputAnswer() : previous_(SetBoxSink(this)) {}
    ~InputAnswer() override { SetBoxSink(previous_); }
    // A copy would put the former sink back a second time when it is destroyed.
    InputAnswer(const InputAnswer&) = delete;
    InputAnswer& operator=(const InputAnswer&) = delete;

    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        requests.push_back(request);
        // Starts from the current answer, so fields not touched here keep their values. Message
        // boxes pass through here as well and are closed with the same button, which lets a
        // refusal be read from the requests.
        TKtBoxAnswer a = current;
        a.modalResult = cancel ? mrCancel : mrOk;
        if (request.kind == TKtBoxRequest::Input)
            a.text = text;
        return a;
    }

    std::u16string text;
    bool cancel = false;
    std::vector<TKtBoxRequest> requests;

private:
    TKtBoxSink* previous_ = nullptr;
};

std::vector<std::pair<int, int>> LayerKeys(const TQ5Layout& layout)
{
    // In list order, so the result also serves to check that the layers are sorted by number and
    // then datatype.
    std::vector<std::pair<int, int>> keys;
    for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
        keys.emplace_back(l->LayerNumber, l->Datatype);
    return keys;
}

// (layer id, member flag) of every record of a list, in order.
std::vector<std::pair<int, bool>> LayersOf(const TQ5Symbol* s)
{
    std::vector<std::pair<int, bool>> out;
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        out.emplace_back(r->GetLayer(), r->HasFlag(ofMember));
    return out;
}

} // namespace

// The new layer (number 7 here) gets a copy of each shape of the layer at
// list position 1 (id 1), in every symbol and every data set; nothing of
// it can be undone, so the layout is marked changed.
TEST_F(SymbolDuplicate, DuplicatingALayerCopiesItsShapesInEverySymbol)
{
    Rect(0, 0, 10, 10, 1);
    Rect(0, 0, 10, 10, 2);
    Add(Group(2));
    Add(Member(RectWords(0, 0, 5, 5, 1)));
    Add(Member(RectWords(0, 0, 5, 5, 0)));
    Select({Rect(20, 20, 30, 30, 1)});
    s->UndoList->NewOperation();
    // The move creates a step that can be undone. Only because of it does the later check for an
    // empty history say something about the duplication.
    s->MoveSelection(1, 0, false);
    ASSERT_TRUE(s->UndoList->GetCanUndo());

    // A symbol with a second data set on layer 1.
    TQ5Symbol* param = layout.AddSymbol(4, "param");
    const auto set0 = RectWords(0, 0, 1, 1, 1), set1 = RectWords(0, 0, 2, 2, 1);
    param->Extra().AltData = new TVorObjectList[2];
    for (int k = 0; k < 2; ++k) {
        const auto& w = k == 0 ? set0 : set1;
        param->CExtra().AltData[k].AllocMore(w.size(), 0);
        // The record is copied without its closing zero word, which AddZero writes once the used
        // length is set. The space was requested for both.
        std::copy(w.begin(), w.end() - 1, param->CExtra().AltData[k].data);
        param->CExtra().AltData[k].used = w.size() - 1;
        param->CExtra().AltData[k].count = 1;
        param->CExtra().AltData[k].AddZero();
    }
    param->Extra().AltBounds = new AltDataBounds*[2]{new AltDataBounds{1, 0, 1, 0, 1}, new AltDataBounds{1, 0, 2, 0, 2}};
    param->Extra().NumAltData = 2;
    // The symbol's current list is set 0 itself, not a second copy. The duplication may give it a
    // new buffer, so the test checks afterwards that both still name the same data.
    vortest::TStorageAccess::List(param) = param->CExtra().AltData[0];

    InputAnswer box;
    box.text = u"7";
    TQ5Layer* made = layout.DuplicateLayer(1);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(box.requests.size(), 1u);
    EXPECT_EQ(box.requests[0].caption, u"Duplicate layer...");
    EXPECT_EQ(box.requests[0].text, u"Enter new layer index:");
    EXPECT_EQ(box.requests[0].helpContext, 240);
    EXPECT_EQ(box.requests[0].allowed, u"1234567890/");

    // Ids 0 to 4 are in use, so the new layer gets 5. The id is what records store; the 7 entered
    // is the layer number.
    EXPECT_EQ(made->Id, 5);
    EXPECT_EQ(made->LayerNumber, 7);
    EXPECT_EQ(made->Datatype, 0);
    EXPECT_EQ(layout.GetLayerFromButton(5), made);
    EXPECT_TRUE(layout.Changed);
    // The six records from before come first, unchanged. The three on layer 1 are copied behind
    // them, and the copy of the group's member is a free shape, without the member flag and
    // outside the group.
    EXPECT_EQ(LayersOf(s), (std::vector<std::pair<int, bool>>{{1, false},
                                                              {2, false},
                                                              {-1, false},
                                                              {1, true},
                                                              {0, true},
                                                              {1, false},
                                                              {5, false},
                                                              {5, false},
                                                              {5, false}}));
    EXPECT_EQ(s->NumSelected, 0u);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
    // The history was emptied, not switched off: later edits of the main symbol are recorded
    // again.
    EXPECT_TRUE(s->UndoList.IsRecording());
    EXPECT_EQ(LayersOf(child), (std::vector<std::pair<int, bool>>{{1, false}, {5, false}}));
    EXPECT_EQ(param->Records().Data(), param->CExtra().AltData[0].data);
    EXPECT_EQ(LayersOf(param), (std::vector<std::pair<int, bool>>{{1, false}, {5, false}}));
    param->SelectAltData(1);
    // The set that was not current got its copy as well. Xmax below is 2, which belongs to the
    // second set's larger rectangle.
    EXPECT_EQ(LayersOf(param), (std::vector<std::pair<int, bool>>{{1, false}, {5, false}}));
    EXPECT_EQ(param->Xmax, 2);
    param->SelectAltData(0);
    EXPECT_TRUE(s->CheckData());
    EXPECT_TRUE(param->CheckData());
}

// A cancelled or refused answer changes nothing: no layer, no copies, the
// layout not marked changed. Without "/" the source's datatype is kept.
TEST_F(SymbolDuplicate, DuplicatingALayerTakesANumberAndADatatype)
{
    layout.AddLayer(2, 3, u"");
    // Sorted by number and datatype, the list begins (1,0), (2,0), (2,3), so the source with
    // datatype 3 stands at position 2.
    layout.Layers = layout.SortLayers(layout.Layers);   // (2,3) is at position 2
    Rect(0, 0, 10, 10, 5);
    struct Case {
        std::u16string text;
        bool cancel;
        int position;
        std::pair<int, int> made;   // (-1, -1): nothing made
        std::u16string message;     // the error shown, empty: none
    };
    const std::u16string range = u"Index must be between 0 and 255.";
    const std::u16string taken = u"Index/datatype combination already exists!";
    // Without a slash the source's datatype is added: 1 at position 0 means (1,0), which exists,
    // while 8 at position 2 makes (8,3). An empty number or datatype counts as out of range, and
    // position 9 has no layer, so nothing is made and no message comes.
    const std::vector<Case> cases = {
        {u"7", true, 0, {-1, -1}, u""},          {u"1", false, 0, {-1, -1}, taken},
        {u"256", false, 0, {-1, -1}, range},     {u"7/256", false, 0, {-1, -1}, range},
        {u"", false, 0, {-1, -1}, range},        {u"7/", false, 0, {-1, -1}, range},
        {u"2/3", false, 0, {-1, -1}, taken},     {u"7", false, 9, {-1, -1}, u""},
        {u"1/2/3", false, 0, {-1, -1}, range},   {u"8", false, 2, {8, 3}, u""},
        {u"255/0", false, 2, {255, 0}, u""},     {u"9/4", false, 0, {9, 4}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + (c.cancel ? " cancelled" : ""));
        // Taken anew for each case, because layers made by earlier cases stay in the layout. None
        // of them sorts in front of position 2, so the positions used keep their meaning.
        const auto layers = LayerKeys(layout);
        const Snapshot before = Take(s);
        layout.Changed = false;
        InputAnswer box;
        box.text = c.text;
        box.cancel = c.cancel;
        TQ5Layer* made = layout.DuplicateLayer(c.position);
        // Collects the text of all message boxes, so a second message, or one after a cancelled
        // box, would fail the comparison.
        std::u16string shown;
        for (const TKtBoxRequest& r : box.requests)
            if (r.kind == TKtBoxRequest::Message)
                shown += r.text;
        EXPECT_EQ(std::string(shown.begin(), shown.end()), std::string(c.message.begin(), c.message.end()));
        if (c.made.first < 0) {
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(LayerKeys(layout), layers);
            EXPECT_EQ(Take(s), before);
            EXPECT_FALSE(layout.Changed);
        } else {
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(std::make_pair(made->LayerNumber, made->Datatype), c.made);
            const auto now = LayerKeys(layout);
            EXPECT_EQ(now.size(), layers.size() + 1);
            // The new layer is put in its sorted place: (8,3) goes behind the lower numbers and
            // before the (255,0) of the next case.
            EXPECT_TRUE(std::is_sorted(now.begin(), now.end()));
            EXPECT_TRUE(layout.Changed);
        }
    }
}
