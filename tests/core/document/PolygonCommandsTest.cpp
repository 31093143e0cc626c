// The layout's commands that reshape the selection's outlines: what each
// makes, when it does nothing, and its one undo step, which gives the
// objects list back word for word.

#include "SymbolTestSupport.h"

#include "components/BoxTestSupport.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <typeinfo>
#include <vector>

using symtest::Snapshot;
using symtest::Take;
using vortest::RecordingSink;

namespace {

// Coordinates, widths and radii are in thousandths of a um, so bare literals mix with it directly:
// an offset of 40 is 0.04 um, and the tolerance of 50 is 0.05 um.
constexpr double um = 1000.0;

// A layout whose main symbol is active, with a definition "child" of one
// rectangle.
struct Sheet : symtest::LayeredLayout {
    // The definition's index 5 is what the tests pass to AddSymbolRef, AddArray and FindSymbol.
    // Change it here and those literals must follow.
    Sheet() { vortest::Stored(layout.AddSymbol(5, "child")->AddRectangle(0, 0, 1 * um, 1 * um, 0).Record()); }
    // The coordinates come as one flat run of x, y pairs, so half the size is the node count:
    // eight values make four nodes.
    void Poly(TQ5Symbol* in, const std::vector<double>& xy, int layer = 0)
    {
        vortest::Stored(in->AddPoly(xy.data(), static_cast<uint32_t>(xy.size() / 2), layer).Record());
    }
    void Poly(const std::vector<double>& xy, int layer = 0) { Poly(s, xy, layer); }
    void Wire(const std::vector<double>& xy, double width = 0)
    {
        vortest::Stored(s->AddWire(xy.data(), static_cast<uint32_t>(xy.size() / 2), width, 0, 0).Record());
    }
    // Every top-level record selected, no history.
    void SelectAll()
    {
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            if (!r->HasFlag(ofMember))
                r->Select();
        s->EvaluateSelection();
        // Building the sheet may have left undo steps. With the list emptied here, a later
        // GetCanUndo speaks only of the command under test.
        s->UndoList->Clear();
    }
    // Null stands for the main symbol. The pointers lead into the symbol's own records, so collect
    // them afresh after a command has changed the list.
    std::vector<const TVorObject*> Records(const TQ5Symbol* in = nullptr) const
    {
        std::vector<const TVorObject*> out;
        for (const TVorObject* r = (in ? in : s)->GetObjectList(); r; r = r->NextObject())
            out.push_back(r);
        return out;
    }
};

// Precondition: the record is a wire or a polygon. Whatever is not a wire is cast to a polygon
// unchecked, so callers with mixed records must look at the kind first.
unsigned Nodes(const TVorObject* r)
{
    return r->Kind() == okWire ? static_cast<const TDpWire*>(r)->GetNumPoints()
                               : static_cast<const TDpPoly*>(r)->GetNumPoints();
}

// The four corners run counter-clockwise from the origin. The first one is not repeated at the
// end, so a polygon made from them has four nodes.
std::vector<double> Square(double side)
{
    return {0, 0, side, 0, side, side, 0, side};
}

// The radius is 100 um and the points are rounded to whole units. Even with 8191 points,
// neighbours lie about 77 units apart (628318 / 8191), so rounding merges none of them and the
// node count stays n.
std::vector<double> Circle(unsigned n)
{
    std::vector<double> xy;
    for (unsigned i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        xy.push_back(std::round(100 * um * std::cos(a)));
        xy.push_back(std::round(100 * um * std::sin(a)));
    }
    return xy;
}

TKtBoxAnswer Answer(int result)
{
    TKtBoxAnswer a;
    a.modalResult = result;
    return a;
}

// The one record of the sheet, of this kind and node count.
void ExpectOnly(const Sheet& sheet, int kind, unsigned nodes)
{
    const std::vector<const TVorObject*> records = sheet.Records();
    // A failed ASSERT leaves only this helper, which is enough to keep records[0] from being read
    // on an empty sheet; the calling test runs on.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->Kind(), kind);
    EXPECT_EQ(Nodes(records[0]), nodes);
    EXPECT_TRUE(records[0]->IsSelected());
}

} // namespace

TEST(PolygonCommands, EachCommandMakesItsShapesOrNothingAndIsOneUndoStep)
{
    // The engine is never handed to a sheet, yet the commands take their settings from it and
    // RoundCornersR writes its radius back. It is declared before the sheets, so it outlives them.
    TQ5Engine engine;
    // With splitting off, the 200 below must not count: the 8191-node circle is only held to
    // pieces of at most 8190 nodes, and the one of 8190 stays whole.
    engine.SplitLargePolygons = false;
    engine.MaxPolyNodes = 200;
    // The wire cases sit on both sides of this tolerance: ends 40 apart are joined, ends 60 apart
    // are not.
    engine.ConnectWiresTol = 50;
    // Node counts below follow from this. A quarter turn is 18 segments or 19 nodes, so a square
    // with four rounded corners has 76; a full turn is 72 segments or 73 points.
    engine.CircleNumSegments = 72;
    // Set against what RoundCornersR should do: chamfered corners would give the square 8 nodes,
    // not the 76 expected.
    engine.Chamfer = true;
    struct Case {
        const char* name;
        std::function<void(Sheet&)> build;
        std::function<void(TQ5Layout&)> command;
        // When this is false, the records must be as before and no undo step may exist; the check
        // is then never called and may be null. The progress flag is independent: converting a
        // lone polygon changes nothing yet still reports progress.
        bool changes;
        bool progress;
        std::function<void(const Sheet&)> check;
    };
    const auto convert = [](TQ5Layout& l) { l.ConvertIntoPolygons(); };
    const auto connect = [](TQ5Layout& l) { l.ConnectWires(); };
    // Rounding a right angle by 1 um uses up 1 um of both its edges. A 10 um side has room for two
    // corners; a 1.5 um side would need 2 um, so that square is left alone.
    const auto round = [](TQ5Layout& l) { l.RoundCornersR(1 * um); };
    const auto toWire = [](TQ5Layout& l) { l.ConvertIntoWire(); };
    // The loop below recognises the splitting rows by this lambda's type, so each such row has to
    // pass this very object. A lambda with the same body written in the row would have another
    // type.
    const auto split = [](TQ5Layout& l) { l.SplitLargePolygons(); };
    const Case cases[] = {
        {"ConvertIntoPolygons on a rectangle and an instance",
         [](Sheet& t) {
             vortest::Stored(t.s->AddRectangle(0, 0, 2 * um, 1 * um, 1).Record());
             vortest::Stored(t.s->AddSymbolRef(5, nullptr).Record());
         },
         convert, true, true,
         [](const Sheet& t) {
             // The instance gives way to the rectangle of its definition, so both records end as
             // polygons of four nodes.
             ASSERT_EQ(t.Records().size(), 2u);
             for (const TVorObject* r : t.Records()) {
                 EXPECT_EQ(r->Kind(), okPoly);
                 EXPECT_EQ(Nodes(r), 4u);
             }
         }},
        {"ConvertIntoPolygons on a polygon", [](Sheet& t) { t.Poly(Square(um)); }, convert, false, true, nullptr},
        {"ConnectWires on two meeting wires",
         [](Sheet& t) {
             t.Wire({0, 0, 10 * um, 0});
             // This wire starts 40 above the end of the first. The two near ends become one node,
             // which leaves three of the four.
             t.Wire({10 * um, 40, 10 * um, 10 * um});
         },
         connect, true, false, [](const Sheet& t) { ExpectOnly(t, okWire, 3); }},
        {"ConnectWires closing a triangle",
         [](Sheet& t) {
             t.Wire({0, 0, 10 * um, 0});
             t.Wire({10 * um, 0, 10 * um, 10 * um});
             // The last point meets the first wire's start, so the joined outline closes and
             // becomes a polygon without the repeated point: three nodes.
             t.Wire({10 * um, 10 * um, 0, 0});
         },
         connect, true, false, [](const Sheet& t) { ExpectOnly(t, okPoly, 3); }},
        {"ConnectWires on wires apart",
         [](Sheet& t) {
             t.Wire({0, 0, 10 * um, 0});
             t.Wire({10 * um + 60, 0, 20 * um, 0});
         },
         connect, false, false, nullptr},
        {"RoundCornersR on a 10 um square rounds although the engine chamfers",
         [](Sheet& t) { t.Poly(Square(10 * um)); }, round, true, false,
         [](const Sheet& t) { ExpectOnly(t, okPoly, 76); }},
        {"RoundCornersR on corners too small for the radius", [](Sheet& t) { t.Poly(Square(1.5 * um)); }, round,
         false, false, nullptr},
        {"ConvertIntoWire on a ring",
         [](Sheet& t) { vortest::Stored(t.s->AddRing(0, 0, 10 * um, 1 * um, 2).Record()); }, toWire, true, false,
         [](const Sheet& t) {
             // The wire has to come back to its start, so it holds one point more than the 72
             // segments; points 0 and 72 coincide, and point 36 lies half a turn away.
             ExpectOnly(t, okWire, 73);
             const auto* w = static_cast<const TDpWire*>(t.Records()[0]);
             EXPECT_EQ(w->GetWidth(), 1 * um);
             EXPECT_EQ(w->GetLayer(), 2);
             std::vector<double> xy(2 * 73);
             ASSERT_EQ(w->GetData(xy.data(), 73), 73u);
             EXPECT_EQ(xy[0], xy[2 * 72]);
             EXPECT_EQ(xy[1], xy[2 * 72 + 1]);
             EXPECT_NEAR(std::hypot(xy[2 * 36], xy[2 * 36 + 1]), 10 * um, 1);
         }},
        {"ConvertIntoWire on an arc-shaped wire",
         [](Sheet& t) { vortest::Stored(t.s->AddArcWire(0, 0, 10 * um, 0, 0, 10 * um, 1 * um, 0, 19, false, true, 1).Record()); }, toWire,
         true, false,
         [](const Sheet& t) {
             const std::vector<const TVorObject*> records = t.Records();
             ASSERT_EQ(records.size(), 1u);
             ASSERT_EQ(records[0]->Kind(), okWire);
             const auto* w = static_cast<const TDpWire*>(records[0]);
             EXPECT_EQ(w->GetWidth(), 1 * um);
             const unsigned n = w->GetNumPoints();
             // The number of points is left open, since the arc carries its own resolution. Only
             // the two ends and the distance of each point from the centre are fixed, to within
             // one unit.
             ASSERT_GE(n, 3u);
             std::vector<double> xy(2 * size_t{n});
             ASSERT_EQ(w->GetData(xy.data(), n), n);
             EXPECT_NEAR(xy[0], 10 * um, 1);
             EXPECT_NEAR(xy[1], 0, 1);
             EXPECT_NEAR(xy[2 * n - 2], 0, 1);
             EXPECT_NEAR(xy[2 * n - 1], 10 * um, 1);
             for (unsigned i = 0; i < n; ++i)
                 EXPECT_NEAR(std::hypot(xy[2 * i], xy[2 * i + 1]), 10 * um, 1);
         }},
        {"ConvertIntoWire on a ring and a rectangle",
         [](Sheet& t) {
             // The ring alone would convert, as shown above. One selected record that cannot
             // become a wire keeps the whole command from acting.
             vortest::Stored(t.s->AddRing(0, 0, 10 * um, 1 * um, 0).Record());
             vortest::Stored(t.s->AddRectangle(0, 0, 1 * um, 1 * um, 0).Record());
         },
         toWire, false, false, nullptr},
        {"ConvertIntoWire on a rectangle", [](Sheet& t) { vortest::Stored(t.s->AddRectangle(0, 0, um, um, 0).Record()); }, toWire, false, false,
         nullptr},
        {"SplitLargePolygons with the setting off cuts 8191 nodes",
         [](Sheet& t) { t.Poly(Circle(8191), 1); }, split, true, true,
         [](const Sheet& t) {
             ASSERT_GE(t.Records().size(), 1u);
             for (const TVorObject* r : t.Records()) {
                 EXPECT_EQ(r->Kind(), okPoly);
                 EXPECT_LE(Nodes(r), 8190u);
                 EXPECT_EQ(r->GetLayer(), 1);
                 EXPECT_TRUE(r->IsSelected());
             }
         }},
        {"SplitLargePolygons with the setting off keeps 8190 nodes whole", [](Sheet& t) { t.Poly(Circle(8190)); },
         split, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        Sheet sheet;
        c.build(sheet);
        sheet.SelectAll();
        // Taken after selecting, because the snapshot also covers the selection: a record that
        // merely lost its mark would compare as different.
        const Snapshot before = Take(sheet.s);
        std::vector<int> progress;
        sheet.layout.OnProgress = [&progress](TQ5Layout*, int percent) { progress.push_back(percent); };
        c.command(sheet.layout);
        // The callback holds a reference to the local vector, which is destroyed before the sheet.
        // Detaching it also keeps the undo below from adding to the list.
        sheet.layout.OnProgress = nullptr;
        if (c.progress) {
            ASSERT_GE(progress.size(), 2u);
            EXPECT_EQ(progress.front(), 0);
            EXPECT_EQ(progress.back(), 100);
        } else {
            EXPECT_TRUE(progress.empty());
        }
        EXPECT_TRUE(sink.requests.empty());
        EXPECT_EQ(sheet.s->UndoList.GetCanUndo(), c.changes);
        if (!c.changes) {
            // Splitting clears the selection of a symbol it leaves alone.
            if (c.command.target_type() == typeid(split))
                for (TVorObject* r = sheet.s->GetObjectList(); r; r = r->NextObject())
                    r->Select();
            EXPECT_EQ(Take(sheet.s), before);
            continue;
        }
        c.check(sheet);
        sheet.layout.Undo();
        EXPECT_EQ(Take(sheet.s), before);
        // The history was empty before the command, so a single undo that empties it again proves
        // there was one step.
        EXPECT_FALSE(sheet.s->UndoList.GetCanUndo());
    }
    // The commands leave the engine's settings as they found them, but for
    // the radius that RoundCornersR was given.
    EXPECT_FALSE(engine.SplitLargePolygons);
    EXPECT_EQ(engine.MaxPolyNodes, 200);
    EXPECT_TRUE(engine.Chamfer);
    EXPECT_EQ(engine.RoundingRadius, 1 * um);
}

// Convert into polygons of a mixed selection gives what replacing the
// flattened records one after another gives: the same records, in the same
// order, with the same flags, selection and undo step.
TEST(PolygonCommands, ConvertIntoPolygonsGivesTheRecordByRecordResult)
{
    // Two equal sheets are built. One is converted by hand, record by record, as the reference;
    // the other by the command. Their snapshots are then compared after the conversion and again
    // after one undo.
    TQ5Engine engine;
    engine.SplitLargePolygons = false;
    engine.CircleNumSegments = 72;
    const auto build = [](Sheet& t) {
        TQ5Symbol* child = t.layout.FindSymbol(5);
        vortest::Stored(child->AddCircle(3 * um, 3 * um, 1 * um, 1).Record());
        const double bend[] = {0, 0, 2 * um, 0, 2 * um, 2 * um};
        vortest::Stored(child->AddWire(bend, 3, 200, 0, 2).Record());
        for (int i = 0; i < 3; ++i) {
            const double x = i * 40 * um;
            vortest::Stored(t.s->AddRectangle(x, 0, x + 2 * um, 1 * um, 0).Record());
            vortest::Stored(t.s->AddBox(x + 5 * um, 0, 2 * um, 1 * um, 30, 1).Record());
            vortest::Stored(t.s->AddCircle(x + 10 * um, 0, 1.5 * um, 2).Record());
            vortest::Stored(t.s->AddRPoly(x + 15 * um, 0, x + 16 * um, 0, 7, 0).Record());
            vortest::Stored(t.s->AddArc(x + 20 * um, 0, x + 22 * um, 0, x + 20 * um, 2 * um, 18, false, true, 1).Record());
            const double line[] = {x, 5 * um, x + 5 * um, 5 * um, x + 5 * um, 9 * um};
            vortest::Stored(t.s->AddWire(line, 3, 400, i, 2).Record());
            vortest::Stored(t.s->AddWire(line, 3, 0, 0, 0).Record());
            vortest::Stored(t.s->AddRing(x + 25 * um, 0, 2 * um, 300, 1).Record());
            vortest::Stored(t.s->AddArcWire(x + 30 * um, 0, x + 32 * um, 0, x + 30 * um, 2 * um, 200, 0, 19, false, true, 2).Record());
            vortest::Stored(t.s->AddTrapezoid(x, 20 * um, x + 4 * um, 20 * um, x + 3 * um, 22 * um, x + 1 * um, 22 * um, 0).Record());
            t.Poly({x, 30 * um, x + 3 * um, 30 * um, x + 1 * um, 33 * um}, 1);
            vortest::Stored(t.s->AddText(u"Ab", 1000, nullptr, nullptr, 0, 2).Record());
            vortest::Stored(t.s->AddSnapNode(x, 40 * um, 0, 0).Record());
            TVorMatrix turned;
            turned.Rotate(0, 0, 90 * (i + 1));
            turned.dx = x;
            turned.dy = 50 * um;
            vortest::Stored(t.s->AddSymbolRef(5, &turned).Record());
            vortest::Stored(t.s->AddArray(5, x, 60 * um, x + 3 * 5 * um, 60 * um, x, 64 * um, 3, 2, 1, 0).Record());
        }
        // Every top-level record but every fifth.
        int n = 0;
        // The counter advances only for records that are not members, so members neither count nor
        // get selected. Positions 4, 9, 14 and so on stay unselected and show whether the command
        // leaves such records alone.
        for (TVorObject* r = t.s->GetObjectList(); r; r = r->NextObject())
            if (!r->HasFlag(ofMember) && n++ % 5 != 4)
                r->Select();
        t.s->EvaluateSelection();
        t.s->UndoList->Clear();
    };
    Sheet plain, fast;
    build(plain);
    build(fast);
    const Snapshot before = Take(fast.s);
    ASSERT_EQ(Take(plain.s), before);

    // All replacements below fall into this one operation, which is why a single Undo takes the
    // reference sheet back.
    plain.s->UndoList->NewOperation();
    // Instances and arrays have to be flattened first, so that the loop meets their contents as
    // records of this symbol.
    ASSERT_TRUE(plain.s->UncombineAll(true));
    for (TVorObject* r = plain.s->GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        const TVorObject* polygon = r->Kind() != okPoly ? r->Polygon() : nullptr;
        if (!polygon)
            continue;
        // A record takes up one word more than its Length. The copy is needed because the flags
        // are changed before the record is stored.
        std::vector<uint64_t> words(polygon->Words(), polygon->Words() + polygon->Length() + 1);
        auto* copy = reinterpret_cast<TVorObject*>(words.data());
        // The new record inherits every flag of the old one, its selection included, except
        // ofFine, which describes the polygon's own data and so comes from the polygon.
        copy->SetFlags(static_cast<uint8_t>((r->Flags() & ~ofFine) | (copy->Flags() & ofFine)));
        // The loop steps on from r, so r must become the stored record; the replaced one may no
        // longer be followed.
        r = plain.s->ReplaceObjEx(r, symtest::Built(copy)).Record();
        ASSERT_NE(r, nullptr);
    }
    plain.s->EvaluateSelection();

    fast.layout.ConvertIntoPolygons();
    EXPECT_TRUE(Take(fast.s) == Take(plain.s));
    EXPECT_EQ(fast.s->NumSelected, plain.s->NumSelected);
    int polygons = 0, kept = 0;
    for (const TVorObject* r : fast.Records()) {
        polygons += r->Kind() == okPoly && r->IsSelected();
        kept += !r->IsSelected();
    }
    // Two sheets on which nothing happened would be equal too. These lower bounds make sure that
    // many records were converted and some were left out.
    EXPECT_GT(polygons, 30);
    EXPECT_GT(kept, 5);
    // One undo step takes both back alike, to the records before.
    fast.layout.Undo();
    plain.s->Undo();
    EXPECT_TRUE(Take(fast.s) == Take(plain.s));
    EXPECT_EQ(fast.s->Records().Count(), before.count);
}

TEST(PolygonCommands, SplitLargePolygonsWorksOnEverySymbolAndSelectsOnlyThePieces)
{
    TQ5Engine engine;
    engine.SplitLargePolygons = true;
    engine.MaxPolyNodes = 500;
    Sheet sheet;
    TQ5Symbol* child = sheet.layout.FindSymbol(5);
    // The command also reaches this symbol, which is not the active one. Its history must be
    // recording for the step to show up below.
    child->UndoList.SetRecording(true);
    // Selected beforehand to show that the command drops an earlier selection: afterwards this
    // rectangle must be unmarked.
    sheet.s->AddRectangle(0, 0, um, um, 0).Record()->Select();
    // With a limit of 500 this polygon stays whole, while those of 700 and 600 nodes are cut.
    // Layers tell them apart later: in the main symbol only the large one is on layer 2, in the
    // child it is on layer 1.
    sheet.Poly(Circle(300), 1);
    sheet.Poly(Circle(700), 2);
    sheet.Poly(child, Circle(600), 1);
    sheet.s->EvaluateSelection();
    const Snapshot before = Take(sheet.s);

    sheet.layout.SplitLargePolygons();
    EXPECT_TRUE(engine.SplitLargePolygons);
    EXPECT_EQ(engine.MaxPolyNodes, 500);
    for (TQ5Symbol* in : {sheet.s, child}) {
        SCOPED_TRACE(in->Name);
        EXPECT_TRUE(in->UndoList.GetCanUndo());
        unsigned pieces = 0;
        for (const TVorObject* r : sheet.Records(in)) {
            EXPECT_LE(r->Kind() == okPoly ? Nodes(r) : 0u, 500u);
            // Only the pieces (on the large polygon's layer) are selected.
            const bool piece = r->Kind() == okPoly && r->GetLayer() == (in == child ? 1 : 2);
            EXPECT_EQ(r->IsSelected(), piece);
            pieces += piece;
        }
        EXPECT_GE(pieces, 2u);
    }
    // This takes back the active symbol's step only. The child has its own history, so just the
    // main symbol is compared.
    sheet.layout.Undo();
    EXPECT_EQ(Take(sheet.s), before);
}

TEST(PolygonCommands, RoundCornersAsksForTheRadiusUntilItReadsAndKeepsTheAnswer)
{
    TQ5Engine engine;
    engine.CircleNumSegments = 72;
    engine.RoundingRadius = 2 * um;
    engine.Chamfer = false;
    {
        Sheet sheet;
        sheet.Poly(Square(10 * um));
        sheet.SelectAll();
        RecordingSink sink;
        TKtBoxAnswer wrong;
        wrong.modalResult = mrOk;
        wrong.text = u"abc";
        wrong.checked = true;
        TKtBoxAnswer right = wrong;
        right.text = u"1";
        // Answers are used up in order: the unreadable text for the first question, a plain OK for
        // the message about it, then the readable radius for the second question.
        sink.answers = {wrong, Answer(mrOk), right};
        sheet.layout.RoundCorners();
        ASSERT_EQ(sink.requests.size(), 3u);
        for (size_t i : {0u, 2u}) {
            EXPECT_EQ(sink.requests[i].kind, TKtBoxRequest::InputCheckBox);
            EXPECT_EQ(sink.requests[i].caption, u"Radius...");
            EXPECT_EQ(sink.requests[i].text, u"Enter the radius of the corners:");
            EXPECT_EQ(sink.requests[i].checkCaption, u"Chamfer");
            EXPECT_EQ(sink.requests[i].helpContext, 2450);
            // Filled from the engine each time, the failed answer forgotten.
            EXPECT_EQ(sink.currents[i].text, u"2");
            EXPECT_FALSE(sink.currents[i].checked);
        }
        EXPECT_EQ(sink.requests[1].kind, TKtBoxRequest::Message);
        // The box works in um while the engine keeps thousandths: the typed 1 is stored as 1000,
        // just as the stored 2000 was shown as 2.
        EXPECT_EQ(engine.RoundingRadius, 1 * um);
        EXPECT_TRUE(engine.Chamfer);
        // Chamfering replaces each of the four corners by two nodes, hence 8.
        ExpectOnly(sheet, okPoly, 8);
        EXPECT_TRUE(sheet.s->UndoList.GetCanUndo());
    }
    {
        Sheet sheet;
        sheet.Poly(Square(10 * um));
        sheet.SelectAll();
        const Snapshot before = Take(sheet.s);
        RecordingSink sink;
        sink.answers = {Answer(mrCancel)};
        sheet.layout.RoundCorners();
        EXPECT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(Take(sheet.s), before);
        EXPECT_FALSE(sheet.s->UndoList.GetCanUndo());
        // The engine is shared by the blocks of this test, so the radius still in force is the 1
        // um accepted above, not the 2 um set at the start.
        EXPECT_EQ(engine.RoundingRadius, 1 * um);
    }
    {
        // Nothing selected: no question.
        Sheet sheet;
        sheet.Poly(Square(10 * um));
        RecordingSink sink;
        sheet.layout.RoundCorners();
        EXPECT_TRUE(sink.requests.empty());
    }
}
