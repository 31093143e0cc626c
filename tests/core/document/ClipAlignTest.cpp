// Cutting the selection at a line, aligning it, rounding corners, joining
// wires and cutting polygons down to a node limit.

#include "SymbolTestSupport.h"

#include "components/KtDialogEntries.h"
#include "core/document/ObjectLocation.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

using namespace symtest;

namespace {

// Coordinates are in nanometres, so 10 * um is 10000.
constexpr double um = 1000.0;

struct Box {
    double xmin, ymin, xmax, ymax;
};

// A symbol to work on, four layers with ids 0 to 3, and a child symbol for placements. Tests add
// records through the short helpers, call SelectAll, and then run a command either on the symbol
// or on the layout, which works on its active symbol. Dialogs are answered by a hook that Answer
// installs.
class ClipAlign : public ::testing::Test {
public:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
            layout.AddLayer(i + 1, 0, u"");
        s = layout.Symbols;
        layout.ActiveSymbol = s;
        // The child holds a single square of 1 um, so a placement of it turns into exactly one
        // shape when flattened.
        vortest::Stored(layout.AddSymbol(5, "child")->AddRectangle(0, 0, 1 * um, 1 * um, 0).Record());
    }
    void TearDown() override { SetDialogHook(old); }

    // The helpers return offsets, not pointers; Records().Object() turns an offset back into the
    // record.
    uint64_t Rect(double x1, double y1, double x2, double y2, int layer = 0)
    {
        return s->Records().Offset(s->AddRectangle(x1, y1, x2, y2, layer).Record());
    }
    // The coordinates are x and y in turn, so the number of points is half the length of the list.
    uint64_t Poly(const std::vector<double>& xy, int layer = 0)
    {
        return s->Records().Offset(s->AddPoly(xy.data(), static_cast<uint32_t>(xy.size() / 2), layer).Record());
    }
    uint64_t Wire(const std::vector<double>& xy, double width = 0, int layer = 0)
    {
        return s->Records().Offset(s->AddWire(xy.data(), static_cast<uint32_t>(xy.size() / 2), width, 0, layer).Record());
    }
    // Selects the top level only: records flagged as members are reached through the record they
    // belong to. The selection is then evaluated, so that the counts and bounds the commands use
    // are up to date, and the history is emptied so that the next undo step is the command's own.
    void SelectAll()
    {
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            if (!r->HasFlag(ofMember))
                r->Select();
        s->EvaluateSelection();
        s->UndoList->Clear();
    }
    // The pointers lead into the symbol's list, so tests fetch them again after each command.
    // Member records are included, unlike in SelectAll.
    std::vector<const TVorObject*> Records() const
    {
        std::vector<const TVorObject*> out;
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            out.push_back(r);
        return out;
    }
    static Box BoxOf(const TVorObject* r)
    {
        // Begins with the empty, inverted box, so a record that sets no bounds yields that box and
        // not stray values.
        double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
        r->GetMinMax(b);
        return {b[0], b[1], b[2], b[3]};
    }
    // Only for wires and polygons: anything that is not a wire is taken for a polygon without a
    // check.
    static unsigned Nodes(const TVorObject* r)
    {
        return r->Kind() == okWire ? static_cast<const TDpWire*>(r)->GetNumPoints()
                                   : static_cast<const TDpPoly*>(r)->GetNumPoints();
    }
    void MixedSelection();
    // Installs a hook that notes each dialog's name and passes its settings to the answer, whose
    // result stands for OK or Cancel. The settings arrive as a bare pointer, so T must be the type
    // that the dialog really uses.
    template <class T> void Answer(std::function<bool(T*)> answer)
    {
        old = SetDialogHook([this, answer](const char* entry, void* settings) {
            entries.emplace_back(entry);
            return answer(static_cast<T*>(settings));
        });
    }

    // Declared before the layout, so it is constructed first and destroyed last.
    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    TKtDialogHook old;
    std::vector<std::string> entries;
};

} // namespace

// ---------------------------------------------------------------- clip and slice

TEST_F(ClipAlign, ClipAtTheSelectionsOwnEdgeKeepsEveryShape)
{
    Rect(0, 0, 10 * um, 10 * um, 0);
    Rect(5 * um, 0, 20 * um, 5 * um, 2);
    SelectAll();
    const Snapshot before = Take(s);
    // The line lies on the left edge of the first box, at x = 0. Nothing reaches beyond it, so the
    // symbol must stay word for word the same, with no shape rebuilt or moved to another place.
    s->ClipLeft(s->CExtra().SelXmin, false);
    EXPECT_EQ(s->NumSelected, 2u);
    std::vector<uint64_t> words = Take(s).words;
    EXPECT_EQ(Take(s), before);
}

TEST_F(ClipAlign, ClipLeftKeepsTouchingShapesDeletesThoseBeyondAndCutsTheRest)
{
    const double x = 10 * um;
    Rect(x, 0, x + 5 * um, 5 * um, 0);             // touches from the kept side
    // Ends exactly at the line, so nothing of it lies on the kept side and it is deleted, while
    // the box above, starting at the line, stays.
    Rect(0, 10 * um, x, 15 * um, 1);               // touches from the other side
    Rect(0, 20 * um, 20 * um, 25 * um, 2);         // crosses
    Poly({0, 30 * um, 20 * um, 30 * um, 20 * um, 40 * um}, 3); // crosses
    // A placement is not cut. It is expected to remain and to lose its selection.
    s->AddSymbolRef(5, nullptr).Record();
    SelectAll();
    s->ClipLeft(x, false);
    std::vector<Box> kept;
    std::vector<int> layers;
    int instances = 0;
    for (const TVorObject* r : Records()) {
        if (r->Kind() == okSymbol) {
            ++instances;
            EXPECT_FALSE(r->IsSelected());
            continue;
        }
        EXPECT_TRUE(r->IsSelected());
        kept.push_back(BoxOf(r));
        layers.push_back(r->GetLayer());
    }
    EXPECT_EQ(instances, 1);
    // Three of the four shapes are left: the touching box and one piece from each of the two that
    // cross the line.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_DOUBLE_EQ(kept[0].xmin, x);
    EXPECT_EQ(layers[0], 0);
    // The pieces of the cut shapes lie right of the line, on their own layers.
    for (size_t i = 1; i < 3; ++i) {
        // Cut edges may be off by one nanometre.
        EXPECT_NEAR(kept[i].xmin, x, 1);
        EXPECT_NEAR(kept[i].xmax, 20 * um, 1);
    }
    EXPECT_EQ(layers[1], 2);
    EXPECT_EQ(layers[2], 3);
    EXPECT_EQ(s->NumSelected, 3u);
}

TEST_F(ClipAlign, SlicesKeepLayersAndAConcaveShapeFallsApart)
{
    Rect(0, 0, 10 * um, 10 * um, 1);
    // A U open to the top: a horizontal cut through its arms gives three pieces.
    Poly({0, 0, 30 * um, 0, 30 * um, 20 * um, 20 * um, 20 * um, 20 * um, 5 * um, 10 * um, 5 * um, 10 * um, 20 * um,
          0, 20 * um},
         2);
    SelectAll();
    // The floor of the U is 5 um high, so a cut at 8 um leaves the floor with two stumps as one
    // piece and the two arm tops as two more. The box gives two pieces.
    s->SliceHorizontal(8 * um, false);
    int onLayer1 = 0, onLayer2 = 0;
    for (const TVorObject* r : Records()) {
        EXPECT_TRUE(r->IsSelected());
        const Box b = BoxOf(r);
        // Each piece lies wholly below or wholly above the line, give or take one nanometre.
        EXPECT_TRUE(b.ymax <= 8 * um + 1 || b.ymin >= 8 * um - 1);
        (r->GetLayer() == 1 ? onLayer1 : onLayer2) += 1;
    }
    EXPECT_EQ(onLayer1, 2);
    EXPECT_EQ(onLayer2, 3);
}

TEST_F(ClipAlign, ClipSliceIsOneUndoStepAndLeaveOriginalCopiesOnce)
{
    Rect(0, 0, 10 * um, 10 * um, 1);
    Rect(20 * um, 0, 30 * um, 10 * um, 2);
    SelectAll();
    const Snapshot before = Take(s);
    ClipSliceSettings seen;
    Answer<ClipSliceSettings>([&](ClipSliceSettings* c) {
        // The settings are copied as the dialog opens, before the answer changes them, so seen
        // holds the defaults the command offered.
        seen = *c;
        c->ClipLeft = c->ClipRight = c->ClipTop = c->ClipBottom = true;
        c->LeaveOriginal = true;
        c->Left = 5 * um;
        c->Right = 25 * um;
        c->Top = 8 * um;
        c->Bottom = 2 * um;
        return true;
    });
    layout.ClipSlice(0);
    ASSERT_EQ(entries, std::vector<std::string>{"DoClipSliceDlg"});
    EXPECT_EQ(seen.Page, 0);
    // The sides offered are those of the selection's box, which spans 0 to 30 um by 0 to 10 um.
    // The slice position starts halfway up, at 5 um.
    EXPECT_EQ(seen.Right, 30 * um);
    EXPECT_EQ(seen.Top, 10 * um);
    EXPECT_EQ(seen.Position, 5 * um); // horizontal slice line at the middle
    std::vector<Box> originals, pieces;
    // With LeaveOriginal the untouched shapes stay behind unselected, and the selection moves to
    // the pieces.
    for (const TVorObject* r : Records())
        (r->IsSelected() ? pieces : originals).push_back(BoxOf(r));
    ASSERT_EQ(originals.size(), 2u);
    // Four clips run one after another on two boxes, but each original is copied only once. The
    // pieces span 5 to 10 um and 20 to 25 um in x, and 2 to 8 um in y.
    ASSERT_EQ(pieces.size(), 2u);
    for (const Box& b : pieces) {
        EXPECT_GE(b.xmin, 5 * um - 1);
        EXPECT_LE(b.xmax, 25 * um + 1);
        EXPECT_NEAR(b.ymin, 2 * um, 1);
        EXPECT_NEAR(b.ymax, 8 * um, 1);
    }
    // A single undo takes back all four clips and the copies.
    layout.Undo();
    EXPECT_EQ(Take(s), before);
    // The choices are remembered for the next use.
    layout.ClipSlice(1);
    // The hook is still in place and has copied the settings of the second opening. The undo in
    // between did not reset the choices.
    EXPECT_TRUE(seen.ClipBottom && seen.LeaveOriginal);
    EXPECT_EQ(seen.Page, 1);
}

TEST_F(ClipAlign, CancelledClipChangesNothing)
{
    Rect(0, 0, 10 * um, 10 * um, 1);
    SelectAll();
    const Snapshot before = Take(s);
    // The settings are changed before the answer is Cancel, so a command that used them anyway
    // would cut the box.
    Answer<ClipSliceSettings>([](ClipSliceSettings* c) {
        c->ClipLeft = true;
        c->Left = 5 * um;
        return false;
    });
    layout.ClipSlice(0);
    EXPECT_EQ(Take(s), before);
    EXPECT_FALSE(s->UndoList.GetCanUndo());
}

// ---------------------------------------------------------------- align

TEST_F(ClipAlign, AlignSpacesLeftEdgesInTheOrderOfTheObjects)
{
    Rect(5 * um, 0, 7 * um, 1 * um);
    Rect(1 * um, 3 * um, 2 * um, 4 * um);
    Rect(3 * um, 6 * um, 6 * um, 7 * um);
    SelectAll();
    Answer<AlignSettings>([](AlignSettings* a) {
        a->Vertical = false;
        a->HorizontalMode = 0;      // start at the left
        a->HorizontalReference = 0; // place left edges
        a->HorizontalSpacing = 10 * um;
        return true;
    });
    // The row follows the left edges, not the order in the list: the edges at 1, 3 and 5 um go to
    // 1, 11 and 21 um. The records themselves keep their places, so the list reads 21, 1, 11.
    layout.Align();
    std::vector<double> lefts;
    for (const TVorObject* r : Records())
        lefts.push_back(BoxOf(r).xmin);
    EXPECT_EQ(lefts, (std::vector<double>{21 * um, 1 * um, 11 * um}));
    layout.Undo();
    EXPECT_EQ(BoxOf(Records()[0]).xmin, 5 * um);
}

TEST_F(ClipAlign, AlignModesAndReferences)
{
    // reference is the side the row starts from and mode the edge that is placed, with 3 for
    // packing the objects side by side. For y the sides count from the top: 0 is the top and 2 the
    // bottom.
    struct Case {
        bool horizontal;
        int reference, mode;
        double spacing;
        std::vector<double> low; // xmin (ymin) of the records after
    };
    // Records: [0, 2], [10, 14], [4, 5] along the axis.
    const std::vector<Case> cases = {
        {true, 2, 3, 1 * um, {5 * um, 10 * um, 8 * um}},   // packed against the rightmost right edge
        {true, 0, 2, 0, {0, -2 * um, 1 * um}},             // right edges at the leftmost right edge
        {true, 1, 1, 0, {6 * um, 5 * um, 6.5 * um}},       // centres on the old centre
        {false, 2, 2, 0, {0, 0, 0}},                       // bottom edges at the lowest
        {false, 0, 3, 0, {7 * um, 10 * um, 9 * um}},       // packed below the topmost top edge
    };
    // The first case in numbers: the sizes 2 + 4 + 1 and two gaps of 1 make 9 um, so a row ending
    // at 14 starts at 5. In the order of position the low edges come to 5, 8 and 10, which in list
    // order is 5, 10, 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.horizontal) + " " + std::to_string(c.reference) + " " + std::to_string(c.mode));
        s->Clear();
        const double spans[3][2] = {{0, 2 * um}, {10 * um, 14 * um}, {4 * um, 5 * um}};
        // The spans lie along the axis under test; across it all boxes run from 0 to 1 um.
        for (const auto& span : spans)
            c.horizontal ? Rect(span[0], 0, span[1], 1 * um) : Rect(0, span[0], 1 * um, span[1]);
        SelectAll();
        if (c.horizontal)
            s->AlignHorizontal(c.reference, c.spacing, c.mode);
        else
            s->AlignVertical(c.reference, c.spacing, c.mode);
        std::vector<double> low;
        for (const TVorObject* r : Records())
            low.push_back(c.horizontal ? BoxOf(r).xmin : BoxOf(r).ymin);
        EXPECT_EQ(low, c.low);
    }
}

TEST_F(ClipAlign, AlignWithTheSingleSelectedRecord)
{
    Rect(5 * um, 0, 7 * um, 1 * um);
    Rect(1 * um, 3 * um, 2 * um, 5 * um);
    Rect(3 * um, 6 * um, 6 * um, 7 * um);
    SelectAll();
    // Three records are selected, yet one of them still serves as the reference for the
    // alignments.
    ASSERT_NE(s->CExtra().SingleSelected, nullptr);
    // The box is copied because the commands below change the records. It stays valid for the
    // second command, as the first one shifts in x only.
    const Box ref = BoxOf(s->CExtra().SingleSelected);
    layout.AlignLeft();
    for (const TVorObject* r : Records())
        EXPECT_EQ(BoxOf(r).xmin, ref.xmin);
    layout.AlignMiddle();
    // The sum of both edges is twice the middle, which avoids a division in the comparison.
    for (const TVorObject* r : Records())
        EXPECT_EQ(BoxOf(r).ymin + BoxOf(r).ymax, ref.ymin + ref.ymax);
}

// The alignments as they were first written, the plain algorithm the
// commands are held to: each selected record looked up by its place among
// the selected records, moved where it lies, one after another.
namespace {
namespace plain {

// Counts from the start of the selection on each call, so the time grows with the key. The key
// stays valid while records move, since it is a place in the selection and not an address. Null
// when the key is past the end.
TVorObject* SelectedAt(TQ5Symbol* s, int64_t key)
{
    int64_t i = 0;
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject(), ++i)
        if (i == key)
            return r;
    return nullptr;
}

Box BoundsOf(const TVorObject* r)
{
    double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
    r->GetMinMax(b);
    return {b[0], b[1], b[2], b[3]};
}

// `edge`: 0 left, 1 centre, 2 right, 3 top, 4 middle, 5 bottom.
void AlignWithSingle(TQ5Symbol* s, int edge)
{
    // Brings the reference record up to date before it is read.
    s->EvaluateSelection();
    // A copy of the box, as the loop also visits the reference record itself, which gets a shift
    // of zero.
    const Box ref = BoundsOf(s->CExtra().SingleSelected);
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        const Box o = BoundsOf(r);
        double dx = 0, dy = 0;
        switch (edge) {
        case 0: dx = ref.xmin - o.xmin; break;
        case 1: dx = (ref.xmin + ref.xmax) * 0.5 - (o.xmin + o.xmax) * 0.5; break;
        case 2: dx = ref.xmax - o.xmax; break;
        case 3: dy = ref.ymax - o.ymax; break;
        case 4: dy = (ref.ymin + ref.ymax) * 0.5 - (o.ymin + o.ymax) * 0.5; break;
        default: dy = ref.ymin - o.ymin; break;
        }
        // The walk goes on from the record that MoveObj returns, not from the old pointer.
        r = s->MoveObj(r, dx, dy);
    }
    s->EvaluateSelection();
}

// Lays the selected records in a row along one axis. They are first sorted by the edge to be
// placed, then the start of the row is worked out from the chosen side, and each record is moved
// so that its edge meets the current position, which then advances by the spacing and, in mode 3,
// by the size of the record.
void AlignAlong(TQ5Symbol* s, bool horizontal, int reference, double spacing, int mode)
{
    s->EvaluateSelection();
    // Taken before anything moves, because a row laid from the centre has to end up around this
    // point.
    const double c = horizontal ? (s->CExtra().SelXmin + s->CExtra().SelXmax) * 0.5
                                : (s->CExtra().SelYmin + s->CExtra().SelYmax) * 0.5;
    // In x the low end is side 0, the left. In y side 0 is the top, which is the high end, so the
    // two numbers change places.
    const int lowEnd = horizontal ? 0 : 2, highEnd = horizontal ? 2 : 0;
    auto lo = [&](const Box& b) { return horizontal ? b.xmin : b.ymin; };
    auto hi = [&](const Box& b) { return horizontal ? b.xmax : b.ymax; };
    // Gives the coordinate that a mode lines up. When packing from the high end, sorting needs the
    // high edge, so that the largest value is the true end of the row, but the move is measured
    // from the low edge, as the row is always laid upwards.
    auto edge = [&](const Box& b, bool placing) {
        switch (mode) {
        case 0: return horizontal ? b.xmin : b.ymax;
        case 1: return (lo(b) + hi(b)) * 0.5;
        case 2: return horizontal ? b.xmax : b.ymin;
        default: return placing && reference == highEnd ? hi(b) : lo(b);
        }
    };
    // Kept sorted while it is filled; the code below relies on the first entry having the smallest
    // Primary. The third value, the low edge on the other axis, and the key tell apart records
    // whose placed edges coincide.
    std::set<ObjectLocation> order;
    double sizes = 0;
    int64_t n = 0;
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject(), ++n) {
        const Box b = BoundsOf(r);
        order.insert(ObjectLocation{n, edge(b, true), horizontal ? b.ymin : b.xmin});
        sizes += hi(b) - lo(b);
    }
    double pos;
    if (reference == lowEnd) {
        pos = order.begin()->Primary;
    } else if (reference == highEnd) {
        double largest = order.begin()->Primary;
        for (const ObjectLocation& l : order)
            largest = std::max(largest, l.Primary);
        // Steps back from the far end by the gaps and, when packing, by the sizes. With the end at
        // 14 um, three records, spacing 1 um and sizes of 7 um in all, the row starts at 14 - 2 -
        // 7 = 5.
        pos = largest - static_cast<double>(n - 1) * spacing - (mode == 3 ? sizes : 0.0);
    } else {
        // Half of the gaps, and of the sizes when packing, lie on each side of the centre.
        pos = c - static_cast<double>(n - 1) * spacing * 0.5 - (mode == 3 ? sizes * 0.5 : 0.0);
    }
    for (const ObjectLocation& l : order) {
        // Looked up afresh for each move, as the earlier moves may have put the records elsewhere.
        TVorObject* r = SelectedAt(s, l.Key);
        const Box b = BoundsOf(r);
        const double d = pos - edge(b, false);
        s->MoveObj(r, horizontal ? d : 0.0, horizontal ? 0.0 : d);
        // Packing adds the record's own size. From 5 um, a record of 2 um and a gap of 1 um lead
        // to 8 um, and one of 1 um then to 10 um.
        pos += spacing + (mode == 3 ? hi(b) - lo(b) : 0.0);
    }
    s->EvaluateSelection();
    // With edges on the centre, the row as a whole is not centred. Left edges of records 2, 4 and
    // 1 um wide put at 7 um give a box from 7 to 11 with its centre at 9, so all move back by 2. A
    // packed row is already centred by its start value.
    if (reference == 1 && mode != 3) {
        const double now = horizontal ? (s->CExtra().SelXmin + s->CExtra().SelXmax) * 0.5
                                      : (s->CExtra().SelYmin + s->CExtra().SelYmax) * 0.5;
        const double d = c - now;
        for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject())
            r = s->MoveObj(r, horizontal ? d : 0.0, horizontal ? 0.0 : d);
        s->EvaluateSelection();
    }
}

} // namespace plain
} // namespace

// Every kind a row of aligned objects may hold, all selected: boxes, a
// polygon, a wire, a text with its lettering, a placement, an array and a
// group of two boxes, at scattered places and sizes.
void ClipAlign::MixedSelection()
{
    Rect(5 * um, 1 * um, 7 * um, 2 * um);
    Poly({0, 10 * um, 4 * um, 10 * um, 3 * um, 13 * um});
    Wire({-6 * um, -2 * um, -1 * um, -2 * um, -1 * um, 3 * um}, 0.5 * um, 1);
    const TVorMatrix at(1, 0, 0, 1, 12 * um, -4 * um);
    vortest::Stored(s->AddText(u"Ab", 2000, nullptr, &at, 0, 2).Record());
    // A quarter turn with a shift, so that a rotated placement is covered too.
    const TVorMatrix placed(0, 1, -1, 0, -9 * um, 8 * um);
    vortest::Stored(s->AddSymbolRef(5, &placed).Record());
    vortest::Stored(s->AddArray(5, 20 * um, 3 * um, 22 * um, 3 * um, 20 * um, 6 * um, 2, 3, 1, 0).Record());
    // Group works on the selection, so the two boxes are selected by hand first.
    s->Records().Object(Rect(30 * um, 0, 31 * um, 4 * um))->Select();
    s->Records().Object(Rect(33 * um, 2 * um, 35 * um, 3 * um))->Select();
    // A failed assertion leaves only this function; the calling test goes on.
    ASSERT_NE(s->Group(), nullptr);
    Rect(-3 * um, 20 * um, -2.5 * um, 21.5 * um, 3);
    SelectAll();
}

// The commands find each selected record once and move it by its own
// shift; the records come out word for word as the plain algorithm leaves
// them, for every edge, reference and mode, and one undo step gives the
// records back.
TEST_F(ClipAlign, AlignmentsLeaveWhatThePlainAlgorithmLeavesOnEveryKind)
{
    struct Case {
        std::string name;
        std::function<void()> command, plain;
    };
    std::vector<Case> cases;
    const char* edges[] = {"left", "center", "right", "top", "middle", "bottom"};
    // In the same order as the names above and as the edge numbers of plain::AlignWithSingle,
    // since one index serves all three.
    void (TQ5Layout::*commands[])() = {&TQ5Layout::AlignLeft, &TQ5Layout::AlignCenter, &TQ5Layout::AlignRight,
                                       &TQ5Layout::AlignTop,  &TQ5Layout::AlignMiddle, &TQ5Layout::AlignBottom};
    for (int e = 0; e < 6; ++e)
        cases.push_back({std::string("align ") + edges[e], [this, e, &commands] { (layout.*commands[e])(); },
                         [this, e] { plain::AlignWithSingle(s, e); }});
    // The dialog: which side the row starts from, which edges are placed,
    // along x, along y and along both.
    for (int axes = 1; axes <= 3; ++axes)
        for (int reference = 0; reference < 3; ++reference)
            for (int mode = 0; mode < 4; ++mode) {
                // The two bits of axes choose the directions: 1 is x, 2 is y and 3 both. With
                // three sides and four modes this adds 36 cases to the six above.
                const bool h = axes & 1, v = axes & 2;
                cases.push_back(
                    {"dialog, axes " + std::to_string(axes) + ", from " + std::to_string(reference) + ", edges " +
                         std::to_string(mode),
                     [this, h, v, reference, mode] {
                         Answer<AlignSettings>([=](AlignSettings* a) {
                             a->Horizontal = h;
                             a->Vertical = v;
                             // The names run crosswise: the dialog's Mode takes the side the row
                             // starts from, called reference here, and its Reference takes the
                             // edges to be placed, called mode here.
                             a->HorizontalMode = a->VerticalMode = reference;
                             a->HorizontalReference = a->VerticalReference = mode;
                             a->HorizontalSpacing = 1.5 * um;
                             a->VerticalSpacing = 0.75 * um;
                             return true;
                         });
                         layout.Align();
                     },
                     [this, h, v, reference, mode] {
                         // x comes before y, so the pass along y sees the boxes as the pass along
                         // x left them.
                         if (h)
                             plain::AlignAlong(s, true, reference, 1.5 * um, mode);
                         if (v)
                             plain::AlignAlong(s, false, reference, 0.75 * um, mode);
                     }});
            }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->Clear();
        MixedSelection();
        const Snapshot before = Take(s);
        c.plain();
        const Snapshot expected = Take(s);
        // A case in which nothing moves would prove nothing, so the plain algorithm must have
        // changed the symbol.
        ASSERT_NE(expected, before);
        s->Clear();
        MixedSelection();
        // Both runs must begin with the same words; otherwise the comparison below would mean
        // nothing.
        ASSERT_EQ(Take(s), before);
        c.command();
        EXPECT_EQ(Take(s), expected);
        // Even when both axes are aligned, one undo brings everything back.
        layout.Undo();
        EXPECT_EQ(Take(s), before);
    }
}

// A spacing that takes the row past the coordinate range is refused with a
// word before anything moves, and the dialog comes back with what was typed.
TEST_F(ClipAlign, AnAlignmentPastTheRangeMovesNothing)
{
    MixedSelection();
    const Snapshot before = Take(s);
    BoxRecorder boxes;
    std::vector<double> spacings;
    Answer<AlignSettings>([&](AlignSettings* a) {
        // Notes the spacing each time the dialog opens, before it is overwritten.
        spacings.push_back(a->HorizontalSpacing);
        a->Horizontal = true;
        a->Vertical = false;
        a->HorizontalMode = 0;
        a->HorizontalReference = 0;
        a->HorizontalSpacing = 5e12 * um;
        // OK the first time and Cancel the second, which ends the dialog after the refusal.
        return spacings.size() == 1;
    });
    layout.Align();
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"The transformed selection would lie beyond the coordinate "
                                                       u"range of a layout! Nothing was changed."});
    ASSERT_EQ(spacings.size(), 2u);
    // The second opening shows the refused value, not the default.
    EXPECT_EQ(spacings[1], 5e12 * um);
    EXPECT_EQ(Take(s), before);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

// Lining up n objects walks the list a fixed number of times: the records
// the walks over the selection step over grow with the selection, not with
// its square, whatever lies between the selected records. Each record is
// built once for each move it takes: the row along an axis, and the move
// back to the old centre after a row laid from the centre.
TEST_F(ClipAlign, AlignmentsWalkTheSelectionAFixedNumberOfTimes)
{
    // The dialog along x, along y or both, from one side, placing edges.
    auto dialog = [this](bool h, bool v, int reference, int mode) {
        // Everything is captured by value, because the returned function runs after dialog has
        // finished and its parameters are gone.
        return [this, h, v, reference, mode] {
            Answer<AlignSettings>([=](AlignSettings* a) {
                a->Horizontal = h;
                a->Vertical = v;
                a->HorizontalMode = a->VerticalMode = reference;
                a->HorizontalReference = a->VerticalReference = mode;
                a->HorizontalSpacing = a->VerticalSpacing = 1 * um;
                return true;
            });
            layout.Align();
        };
    };
    // moves is how often each record is built. One pass along an axis counts 1, a row laid from
    // the centre without packing takes a second pass back to the old centre, and doing that on
    // both axes makes 4.
    const struct {
        const char* name;
        std::function<void()> command;
        uint64_t moves;
    } cases[] = {
        {"align left", [this] { layout.AlignLeft(); }, 1},
        {"align middle", [this] { layout.AlignMiddle(); }, 1},
        {"left edges from the left", dialog(true, false, 0, 0), 1},
        {"centres on the old centre", dialog(true, false, 1, 1), 2},
        {"packed from the bottom", dialog(false, true, 2, 3), 1},
        {"both axes", dialog(true, true, 1, 2), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t steps[2] = {};
        for (int k = 0; k < 2; ++k) {
            // 1000 selected records among 2000 in the first round, then 2000 among 4000.
            const int n = 1000 << k;
            s->Clear();
            // Every other record is selected.
            for (int i = 0; i < 2 * n; ++i)
                s->AddRectangle(i * 3 * um, (i % 7) * um, i * 3 * um + 2 * um, (i % 7 + 1) * um, 0).Record()->SetFlag(
                    ofSelected, i % 2 == 0);
            // The flags were set directly on the records, so the selection has to be evaluated
            // before a command can use it.
            s->EvaluateSelection();
            s->UndoList->Clear();
            // Both counters are set to zero after the setup and just before the command, so that
            // the walk made by EvaluateSelection is not counted.
            SelectionWalkRecords = 0;
            FieldCheckRecords = 0;
            c.command();
            steps[k] = SelectionWalkRecords;
            EXPECT_EQ(FieldCheckRecords, c.moves * static_cast<uint64_t>(n));
        }
        // At most twenty walks of the list (of 2000 records, then 4000):
        // twice the records, twice the steps.
        EXPECT_LE(steps[0], 20u * 2000);
        // Exactly double, not merely close to it: a walk whose cost grew with the square of the
        // selection would give four times the steps.
        EXPECT_EQ(steps[1], 2 * steps[0]);
    }
}

// ---------------------------------------------------------------- rounding

TEST_F(ClipAlign, RoundingASquare)
{
    engine.RoundingRadius = 1 * um;
    engine.CircleNumSegments = 72;
    struct Case {
        double side;
        bool chamfer;
        double radius;
        unsigned nodes;
    };
    // With 72 segments to the full circle a corner of 90 degrees takes 18 of them, thus 19 nodes,
    // and four corners make 76. A chamfer puts two nodes at each corner, 8 in all. A side of 1.5
    // um is too short for two radii of 1 um, and a radius of zero or less rounds nothing, so these
    // keep 4 nodes.
    for (const Case& c : {Case{10 * um, false, 1 * um, 76}, Case{10 * um, true, 1 * um, 8},
                          Case{1.5 * um, false, 1 * um, 4}, Case{10 * um, false, 0, 4},
                          Case{10 * um, false, -1 * um, 4}}) {
        SCOPED_TRACE(std::to_string(c.side) + " " + std::to_string(c.radius));
        s->Clear();
        engine.RoundingRadius = c.radius;
        Rect(0, 0, c.side, c.side, 2);
        SelectAll();
        s->RoundNodes(c.chamfer);
        ASSERT_EQ(Records().size(), 1u);
        const TVorObject* r = Records()[0];
        // The box becomes a polygon even when no corner was changed.
        EXPECT_EQ(r->Kind(), okPoly);
        EXPECT_TRUE(r->IsSelected());
        EXPECT_EQ(r->GetLayer(), 2);
        EXPECT_EQ(Nodes(r), c.nodes);
        if (c.nodes == 76) {
            // The arcs stay inside the square and touch its edges.
            const Box b = BoxOf(r);
            EXPECT_NEAR(b.xmin, 0, 1e-6);
            EXPECT_NEAR(b.ymax, c.side, 1e-6);
        }
    }
}

TEST_F(ClipAlign, SmallTurnsOfAWireStaySharpOrAreChamfered)
{
    engine.RoundingRadius = 1 * um;
    engine.RingNumSegments = 72;
    // 72 segments make steps of 5 degrees. A turn of 5 degrees keeps its single node, 3 in all,
    // while at 6 degrees two nodes replace the corner, which makes 4.
    for (const auto& [degrees, nodes] : {std::pair{5.0, 3u}, std::pair{6.0, 4u}}) {
        SCOPED_TRACE(degrees);
        s->Clear();
        const double a = degrees * std::numbers::pi / 180;
        // Both legs are 50 um long, far more than the radius needs, so only the angle decides.
        Wire({0, 0, 50 * um, 0, 50 * um + 50 * um * std::cos(a), 50 * um * std::sin(a)}, 1 * um);
        SelectAll();
        s->RoundNodes(false);
        EXPECT_EQ(Nodes(Records()[0]), nodes);
        EXPECT_EQ(static_cast<const TDpWire*>(Records()[0])->GetWidth(), 1 * um);
    }
}

TEST_F(ClipAlign, NodesModeRoundsOnlyTheSelectedCorner)
{
    engine.RoundingRadius = 1 * um;
    engine.CircleNumSegments = 72;
    Poly({0, 0, 10 * um, 0, 10 * um, 10 * um, 0, 10 * um});
    SelectAll();
    // The mode is set before the nodes are filled in and stays until RoundNodes has run, as it
    // limits the rounding to selected nodes.
    engine.SetEditMode(emNodes);
    s->FillNodes();
    // Nodes count from 0, so 2 is the corner at (10 um, 10 um).
    s->CExtra().SelectedNodes[0] = 2;
    s->Extra().NumSelectedNodes = 1;
    s->RoundNodes(false);
    engine.SetEditMode(emArrow);
    const TVorObject* r = Records()[0];
    // Three corners stay as they are and the fourth becomes 19 nodes, 22 in all.
    ASSERT_EQ(Nodes(r), 3u + 19u);
    std::vector<double> xy(2 * 22);
    static_cast<const TDpPoly*>(r)->GetData(xy.data(), 22);
    EXPECT_EQ(xy[0], 0);
    EXPECT_EQ(xy[2], 10 * um);
    // The third point is where the arc begins, on the right edge and one radius below the old
    // corner: 10 - 1 = 9 um.
    EXPECT_EQ(xy[5], 9 * um); // T1 of the rounded corner
}

// ---------------------------------------------------------------- wires and polygons

TEST_F(ClipAlign, WiresJoinAtMeetingEndsAndCloseIntoAPolygon)
{
    Wire({0, 0, 10 * um, 0}, 0, 1);
    // Starts 40 nm from the end of the first wire, within the reach of 50 given below. The two
    // ends become one node, so the joined wire has 3 nodes, and it takes the first wire's layer.
    Wire({10 * um + 40, 0, 10 * um, 10 * um}, 0, 2);
    SelectAll();
    s->ConnectSelectedWires(50);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0]->Kind(), okWire);
    EXPECT_EQ(Nodes(Records()[0]), 3u);
    EXPECT_EQ(Records()[0]->GetLayer(), 1);
    // Joins the two free ends of the wire made above. The ring closes into a polygon of three
    // corners, in which the meeting points are not repeated.
    Wire({10 * um, 10 * um, 0, 0}, 0, 1);
    SelectAll();
    s->ConnectSelectedWires(50);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0]->Kind(), okPoly);
    EXPECT_EQ(Nodes(Records()[0]), 3u);
    EXPECT_TRUE(Records()[0]->IsSelected());
}

TEST_F(ClipAlign, JoinedWiresTakeTheFirstWidthAndRunThroughTheMeetingEnd)
{
    // This wire's start meets the end of the next one, so the second has to come first in the
    // result: from (10, 10) through (10, 0) to (0, 0). The width still comes from the first
    // record.
    Wire({10 * um, 0, 0, 0}, 2 * um);
    Wire({10 * um, 10 * um, 10 * um, 0}, 1 * um);
    SelectAll();
    s->ConnectSelectedWires(50);
    ASSERT_EQ(Records().size(), 1u);
    const auto* w = static_cast<const TDpWire*>(Records()[0]);
    EXPECT_EQ(w->GetWidth(), 2 * um);
    std::vector<double> xy(6);
    ASSERT_EQ(w->GetData(xy.data(), 3), 3u);
    EXPECT_EQ(xy, (std::vector<double>{10 * um, 10 * um, 10 * um, 0, 0, 0}));
}

TEST_F(ClipAlign, LargePolygonsAreCutAtTheNodeLimit)
{
    // Points on a circle of radius 100 um, rounded to whole nanometres.
    auto circle = [](unsigned n) {
        std::vector<double> xy;
        for (unsigned i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            xy.push_back(std::round(100 * um * std::cos(a)));
            xy.push_back(std::round(100 * um * std::sin(a)));
        }
        return xy;
    };
    engine.SplitLargePolygons = true;
    engine.MaxPolyNodes = 8190;
    // Exactly as many nodes as allowed: the limit itself is still within bounds, and the polygon
    // must not be touched.
    Poly(circle(8190), 1);
    SelectAll();
    const Snapshot before = Take(s);
    s->SplitLargePolygons();
    EXPECT_EQ(Take(s), before);
    EXPECT_EQ(s->NumSelected, 1u);

    s->Clear();
    engine.MaxPolyNodes = 200;
    Poly(circle(150), 1);
    Poly(circle(600), 2);
    Rect(0, 0, 1 * um, 1 * um, 3);
    SelectAll();
    s->SplitLargePolygons();
    const std::vector<const TVorObject*> records = Records();
    // More than three records means that the polygon of 600 nodes gave at least two pieces.
    ASSERT_GT(records.size(), 3u);
    EXPECT_EQ(Nodes(records[0]), 150u);
    // The box has moved up to second place, so the large polygon left its place in the list and
    // its pieces were added at the end.
    EXPECT_EQ(records[1]->Kind(), okRect);
    for (size_t i = 2; i < records.size(); ++i) {
        EXPECT_LE(Nodes(records[i]), 200u);
        EXPECT_EQ(records[i]->GetLayer(), 2);
    }
    for (const TVorObject* r : records)
        EXPECT_TRUE(r->IsSelected());
}

TEST_F(ClipAlign, ConvertIntoPolygonsReplacesShapesAndFlattensInstances)
{
    // Switched off, so that the number of records depends on the conversion alone.
    engine.SplitLargePolygons = false;
    Rect(0, 0, 2 * um, 1 * um, 1);
    vortest::Stored(s->AddSymbolRef(5, nullptr).Record());
    SelectAll();
    s->ConvertIntoPolygons();
    const std::vector<const TVorObject*> records = Records();
    // One polygon from the box and one from the child's square; the placement itself is gone.
    ASSERT_EQ(records.size(), 2u);
    for (const TVorObject* r : records) {
        EXPECT_EQ(r->Kind(), okPoly);
        EXPECT_EQ(Nodes(r), 4u);
        EXPECT_TRUE(r->IsSelected());
    }
}
