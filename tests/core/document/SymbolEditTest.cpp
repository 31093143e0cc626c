// Selection, hit tests, selection marks, node editing, information texts and
// the geometric edits of a symbol.

#include "SymbolTestSupport.h"
#include "common/StorageAccess.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5ListRebuild.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "foundation/LogFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>
#include "common/TestSupport.h"

using namespace symtest;

namespace {

// Coordinates are plain doubles in nanometres, so 10 * um is 10000 units; the information texts
// print such a length as 10.
constexpr double um = 1000.0;

// An engine, a layout with layers of ids 0 to 4 and a view of 10 nm per
// pixel bound to it; records go to the main symbol, which records undo.
class SymbolEdit : public ::testing::Test {
public:
    // Runs afresh for every test, so a test may change layers, engine settings or symbols without
    // putting them back.
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i)
            layout.AddLayer(i, 0, u"");
        view.ScaleFactor = 1.0;
        // A tenth of a pixel per unit gives the 10 nm per pixel on which the pick distances in the
        // hit tests rest.
        view.XScale = view.YScale = 0.1;
        layout.View = &view;
        // The fixture only borrows this pointer from the layout. The helpers below add to whatever
        // s points to, and one test points it at a layout of its own.
        s = layout.Symbols;
    }
    // Members are destroyed in reverse order of declaration, so the layout goes before the view.
    // The pointer is cleared first, and the layout ends without a view.
    void TearDown() override { layout.View = nullptr; }

    // Builds a rectangle in a local buffer and stores it in the given symbol, or in s when none is
    // given. The result points at the stored record. Tests that add or edit more records keep its
    // offset instead and look it up again with At.
    TVorObject* Rect(double x1, double y1, double x2, double y2, int layer = 1, TQ5Symbol* in = nullptr)
    {
        uint64_t w[16] = {};
        reinterpret_cast<TDpRect*>(w)->Assign(x1, y1, x2, y2, layer);
        return (in ? in : s)->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w)] { return r; })).Record();
    }
    // Takes the points as a flat list of x and y, so eight numbers make four points.
    TVorObject* Poly(std::vector<double> xy, int layer = 1)
    {
        const unsigned n = static_cast<unsigned>(xy.size() / 2);
        // The extra word stays zero behind the record. Zero words end a chain of built records,
        // because the build is handed only a pointer to the first one.
        std::vector<uint64_t> w(TDpPoly::RecordLength(n) + 1, 0);
        reinterpret_cast<TDpPoly*>(w.data())->Assign(xy.data(), n, layer);
        return s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w.data())] { return r; })).Record();
    }
    // Sets the flag directly on the stored record. A member belongs to its group by position, so
    // it has to be added right behind the group's head or behind the members before it.
    TVorObject* Member(TVorObject* r)
    {
        r->SetFlag(ofMember, true);
        return r;
    }
    // Stores only the head, which states how many members follow. The caller must then add exactly
    // that many records, each passed through Member, before anything else goes into the list.
    TVorObject* Group(unsigned members)
    {
        // The qualified name is needed because this method hides the helper of the same name.
        const auto w = symtest::Group(members);
        return s->AddObject(vorrec::Build([r = Rec(w)] { return r; })).Record();
    }
    // Turns an offset back into a record of the current list. It finds the same record only while
    // nothing in front of it has changed its length, been inserted or been removed.
    TVorObject* At(uint64_t offset) const { return vortest::TStorageAccess::At(s, offset); }
    // Offsets count 64-bit words, as Length() does, so the offset of a record plus its length is
    // the offset of the next one.
    uint64_t Off(const TVorObject* r) const { return s->Records().Offset(r); }
    // Returns x1, y1, x2, y2. The cast is not checked, so the caller must know that the record is
    // a rectangle.
    std::vector<double> RectData(const TVorObject* r) const
    {
        std::vector<double> v(4);
        reinterpret_cast<const TDpRect*>(r)->GetData(v.data());
        return v;
    }
    // Lists members as entries of their own, since NextObject steps to the very next record.
    // NextFullObject, used in other tests, goes from a group past its members.
    std::vector<TVorObject*> Records() const
    {
        std::vector<TVorObject*> all;
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            all.push_back(r);
        return all;
    }

    // Declared first, so the engine exists before the view and the layout are built and is
    // destroyed after them.
    TQ5Engine engine;
    TQ6PaintBox view;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
};

} // namespace

// ---------------------------------------------------------------- hit tests

TEST_F(SymbolEdit, ClickPicksTheEarlierThenNextCyclesThroughTheOverlap)
{
    // Both rectangles have a corner at the origin, so a click there lies on the outline of each
    // and only their order in the list can decide.
    TVorObject* a = Rect(0, 0, 10 * um, 10 * um);
    const uint64_t offA = Off(a);
    const uint64_t offB = Off(Rect(0, 0, 20 * um, 20 * um));
    ASSERT_EQ(s->SelectObjectAt(0, 0, 0), At(offA));
    EXPECT_EQ(s->NumSelected, 1u);
    // The tolerance of the box pass (4 pixels) was doubled once.
    EXPECT_DOUBLE_EQ(view.PickTolerance, 80.0);

    // The search goes on behind the selected record and moves the selection along, so exactly one
    // record stays selected.
    EXPECT_EQ(s->SelectNextObjectAt(0, 0, 0), At(offB));
    EXPECT_FALSE(At(offA)->IsSelected());
    EXPECT_TRUE(At(offB)->IsSelected());
    // No further record lies under the point, so the search wraps around to the first one.
    EXPECT_EQ(s->SelectNextObjectAt(0, 0, 0), At(offA));
    EXPECT_FALSE(At(offB)->IsSelected());
    EXPECT_EQ(s->CExtra().SingleSelected, At(offA));
}

// The point in the middle is 50 um away from every edge, far outside any pick distance. Modes 0
// and 1 therefore find nothing there, and only mode 2 takes the interior as a hit.
TEST_F(SymbolEdit, SelectModeDecidesWhetherAnInteriorIsHit)
{
    const uint64_t off = Off(Rect(0, 0, 100 * um, 100 * um));
    engine.SelectMode = 0;
    EXPECT_EQ(s->FindObjectAt(50 * um, 50 * um, 0), nullptr);
    engine.SelectMode = 1;
    EXPECT_EQ(s->FindObjectAt(50 * um, 50 * um, 0), nullptr);
    // 30 units are 3 pixels outside the right edge, so the outline is still hit in mode 1.
    EXPECT_EQ(s->FindObjectAt(100 * um + 30, 50 * um, 0), At(off));   // within 8 pixels of the edge
    engine.SelectMode = 2;
    EXPECT_EQ(s->FindObjectAt(50 * um, 50 * um, 0), At(off));
}

TEST_F(SymbolEdit, FilterKeepsARangeSearchToItsLayer)
{
    // The two rectangles are equal and differ only in their layer, so the filter alone can tell
    // them apart.
    const uint64_t on2 = Off(Rect(0, 0, 10, 10, 2));
    const uint64_t on3 = Off(Rect(0, 0, 10, 10, 3));
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0, false), At(on2));
    // Bit 0x8000 switches the filter on and the low bits hold the layer, so 0x8000 + 3 skips the
    // earlier record on layer 2.
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0x8000 + 3, false), At(on3));
    EXPECT_EQ(s->NextObjectInRange(At(on3), -5, -5, 5, 5, 0x8000 + 3, false), nullptr);
    // The layer bits alone are no filter.
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 3, false), At(on2));

    // The range encloses both rectangles completely, so the layer decides which one is selected.
    s->SelectObjectsInRange(-5, -5, 15, 15, 0x8000 + 3);
    EXPECT_FALSE(At(on2)->IsSelected());
    EXPECT_TRUE(At(on3)->IsSelected());
    EXPECT_EQ(s->NumSelected, 1u);
}

// Four candidates lie at the same place: one on a hidden layer, one on a locked layer, a group,
// and the group's member on layer 4. Each search has to pass over the first two and answer with
// the group's head, not with the member that was hit.
TEST_F(SymbolEdit, HiddenLockedAndMemberRecordsAreNotFound)
{
    Rect(0, 0, 10, 10, 0);
    Rect(0, 0, 10, 10, 2);
    const uint64_t group = Off(Group(1));
    Member(Rect(0, 0, 10, 10, 4));
    layout.GetLayer(0)->Visible = false;
    layout.GetLayer(2)->Locked = true;
    // The member is found only through its group.
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0, false), At(group));
    // 0x8004 filters for layer 4. The head is found through the layer of its member.
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0x8004, false), At(group));
    // The point (0,5) lies on the left edge of the member, so the outline search reaches the group
    // as well.
    EXPECT_EQ(s->FirstObjectOutlineAt(0, 5, 1, 0), At(group));
    // Members are walked for the active layout only, and none is active.
    EXPECT_EQ(s->FirstObjectInteriorAt(5, 5, 0), nullptr);
    // With the member's layer locked and groups not shown, the range and outline searches that
    // found the group before come back empty.
    layout.GetLayer(4)->Locked = true;
    engine.ShowGroups = false;
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0, false), nullptr);
    EXPECT_EQ(s->FirstObjectOutlineAt(0, 5, 1, 0), nullptr);
    EXPECT_EQ(s->FirstObjectInteriorAt(5, 5, 0), nullptr);
}

TEST_F(SymbolEdit, KindFilterOfTheLayoutApplies)
{
    Rect(0, 0, 10, 10, 1);
    // The list of drawn kinds counts for the search only with this switch on. The layer of the
    // rectangle stays visible throughout, so the kind alone hides it.
    layout.FilterAppliesToView = true;
    layout.KindsDrawn[okRect] = false;
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0, false), nullptr);
    layout.KindsDrawn[okRect] = true;
    EXPECT_NE(s->FirstObjectInRange(-5, -5, 5, 5, 0, false), nullptr);
}

TEST_F(SymbolEdit, ToggleCountsBothWays)
{
    const uint64_t off = Off(Rect(0, 0, 10 * um, 10 * um));
    // The first toggle selects the record and the second deselects it, and the count has to follow
    // without a call of EvaluateSelection.
    EXPECT_EQ(s->ToggleObjectAt(0, 0, 0), At(off));
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_EQ(s->ToggleObjectAt(0, 0, 0), At(off));
    EXPECT_EQ(s->NumSelected, 0u);
    EXPECT_FALSE(At(off)->IsSelected());
    // The rectangle ends at 10 um, so a click at 50 um hits nothing and also leaves no single
    // selected record behind.
    EXPECT_EQ(s->SelectObjectAt(50 * um, 50 * um, 0), nullptr);
    EXPECT_EQ(s->CExtra().SingleSelected, nullptr);
}

// ---------------------------------------------------------------- summary and texts

TEST_F(SymbolEdit, SummaryOfAGroupCountsItsMembersInTheSize)
{
    TVorObject* g = Group(3);
    // The offset is taken before the members are added, because the pointer g need not outlive a
    // change of the list.
    const uint64_t off = Off(g);
    for (int i = 0; i < 3; ++i)
        Member(Rect(i, 0, i + 1, 1));
    At(off)->Select();
    // Selecting a record directly sets its mark; the count, size, box and single selected record
    // are worked out here. The tests call this after every direct change of a mark before they
    // read those values.
    s->EvaluateSelection();
    EXPECT_EQ(s->NumSelected, 1u);
    // The group counts as one selected object, yet its size in words covers four records: the head
    // and three members. All three are rectangles of equal length, so the first one, right behind
    // the head, stands for each.
    EXPECT_EQ(s->CExtra().SelectionSize, At(off)->Length() + 3 * s->Records().Object(off + At(off)->Length())->Length());
    EXPECT_EQ(s->CExtra().SingleSelected, At(off));
    EXPECT_EQ(s->CExtra().SingleKind, okGroup);
}

TEST_F(SymbolEdit, InformationTexts)
{
    TVorObject* a = Rect(0, 0, 10 * um, 2 * um, 3);
    const uint64_t offA = Off(a);
    const uint64_t offB = Off(Rect(4 * um, 1 * um, 7 * um, 5 * um, 3));
    // Nothing is selected yet, so the summary gives the text for an empty selection.
    s->EvaluateSelection();
    EXPECT_EQ(engine.InfoText, "No selected objects");

    At(offA)->Select();
    At(offB)->Select();
    s->EvaluateSelection();
    // The box is the union of both rectangles: x from 0 to 10, and y from 0 of the first to 5 of
    // the second. The text gives micrometres.
    EXPECT_EQ(engine.InfoText, "2 selected objects, (0,0),(10,5), width: 10, height: 5");

    s->EvaluateSelectionSingle(At(offA));
    EXPECT_EQ(engine.InfoText, "Rectangle, (0,0), (10,2), Width: 10, Height: 2, \"" + layout.GetLayer(3)->LongName + "\"");
    // The layout has only layers 0 to 4, so 77 stands for a record whose layer does not exist. The
    // text must then name the number instead of a layer name.
    At(offA)->SetLayer(77);
    s->PrintObjectInfo(At(offA));
    EXPECT_EQ(engine.InfoText, "Rectangle, (0,0), (10,2), Width: 10, Height: 2, \"Invalid layer - 77\"");
}

// ---------------------------------------------------------------- marks and nodes

TEST_F(SymbolEdit, MarksReachTheViewInBatchesOfAHundred)
{
    // Runs the marks once and notes the size of each batch. Outside the nodes mode no batch may be
    // announced as selected nodes.
    auto batches = [&] {
        std::vector<int> sizes;
        s->SelectionMarks([&](const double*, int n, bool selectedNodes) {
            EXPECT_FALSE(selectedNodes);
            sizes.push_back(n);
        });
        return sizes;
    };
    // Each record is selected through the returned pointer before the next one is added, so the
    // pointer is used only while it is fresh.
    for (int i = 0; i < 250; ++i)
        Rect(i, 0, i + 1, 1)->Select();
    s->EvaluateSelection();
    // 250 rectangles give one mark each: two full batches and a rest of 50.
    EXPECT_EQ(batches(), (std::vector<int>{100, 100, 50}));
    s->DrawSelection(&view);   // the view takes them without an overlay under way

    // 9751 more records bring the selection to 10001.
    for (int i = 250; i < 10001; ++i)
        Rect(i, 0, i + 1, 1)->Select();
    s->EvaluateSelection();
    // For so large a selection a single mark is passed on instead of one for each record.
    EXPECT_EQ(batches(), (std::vector<int>{1}));
    s->DeSelectAll();
    s->EvaluateSelection();
    // An empty selection must not call back at all, not even with a count of zero.
    EXPECT_TRUE(batches().empty());
}

TEST_F(SymbolEdit, NodesModeMarksEveryNodeAndTheSelectedOnes)
{
    // The mode is set before the selection is evaluated, since the nodes of the single selected
    // record are expected right after it.
    engine.SetEditMode(emNodes);
    TVorObject* p = Poly({0, 0, 10, 0, 10, 10, 0, 10});
    p->Select();
    s->EvaluateSelection();
    ASSERT_EQ(s->CExtra().NumNodes, 4u);
    // The list holds indices of nodes, and its length is kept apart in NumSelectedNodes. Both have
    // to be set; index 2 is the point (10,10).
    s->CExtra().SelectedNodes[0] = 2;
    s->Extra().NumSelectedNodes = 1;
    std::vector<std::vector<double>> marks;
    s->SelectionMarks([&](const double* xy, int n, bool selectedNodes) {
        marks.emplace_back(xy, xy + 2 * n);
        // The size is read after the new batch was stored, so the first call must bring all nodes
        // and the second the selected ones.
        EXPECT_EQ(selectedNodes, marks.size() == 2);
    });
    ASSERT_EQ(marks.size(), 2u);
    // Four nodes with x and y make eight numbers.
    EXPECT_EQ(marks[0].size(), 8u);
    EXPECT_EQ(marks[1], (std::vector<double>{10, 10}));
}

TEST_F(SymbolEdit, DeletingSelectedNodesKeepsAPolygonAtThreeAndAWireAtTwo)
{
    engine.SetEditMode(emNodes);
    const uint64_t off = Off(Poly({0, 0, 10, 0, 10, 10, 0, 10}));
    At(off)->Select();
    s->EvaluateSelection();
    const Snapshot before = Take(s);
    // Without nodes 1 and 3 only two of the four points would be left. That is too few for a
    // polygon, so the call must change nothing.
    s->CExtra().SelectedNodes[0] = 1;
    s->CExtra().SelectedNodes[1] = 3;
    s->Extra().NumSelectedNodes = 2;
    s->DeleteSelectedNodes();
    EXPECT_EQ(Take(s), before);

    // Opens an undo step for the deletion alone, so that Undo below gives back the four points and
    // not an earlier state.
    s->UndoList->NewOperation();
    // The refused call left the list of nodes in place. Shortening it to one entry now deletes
    // node 1, the point (10,0).
    s->Extra().NumSelectedNodes = 1;
    s->DeleteSelectedNodes();
    const auto* p = reinterpret_cast<const TDpPoly*>(At(off));
    ASSERT_EQ(p->GetNumPoints(), 3u);
    double xy[6];
    p->GetData(xy, 3);
    EXPECT_EQ(std::vector<double>(xy, xy + 6), (std::vector<double>{0, 0, 10, 10, 0, 10}));
    EXPECT_TRUE(p->IsSelected());
    EXPECT_EQ(s->CExtra().NumNodes, 3u);
    // The indices refer to the old points, so no node may stay selected after the deletion.
    EXPECT_EQ(s->CExtra().NumSelectedNodes, 0u);
    s->Undo();
    EXPECT_EQ(Take(s), before);

    // The polygon must be out of the selection, because node editing below needs the wire as the
    // single selected record.
    s->DeSelectAll();
    std::vector<uint64_t> w(TDpWire::MaxRecordLength(3) + 1, 0);
    const double line[6] = {0, 0, 100, 0, 100, 100};
    reinterpret_cast<TDpWire*>(w.data())->Assign(line, 3, 20, 0, 2);
    TVorObject* wire = s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w.data())] { return r; })).Record();
    const uint64_t wireOff = Off(wire);
    wire->Select();
    s->EvaluateSelection();
    // Deleting two of the three nodes would leave a wire of one point, so this is refused.
    // Deleting node 0 alone leaves two, which is allowed.
    s->CExtra().SelectedNodes[0] = 0;
    s->CExtra().SelectedNodes[1] = 1;
    s->Extra().NumSelectedNodes = 2;
    s->DeleteSelectedNodes();
    EXPECT_EQ(reinterpret_cast<const TDpWire*>(At(wireOff))->GetNumPoints(), 3u);
    s->Extra().NumSelectedNodes = 1;
    s->DeleteSelectedNodes();
    const auto* shorter = reinterpret_cast<const TDpWire*>(At(wireOff));
    EXPECT_EQ(shorter->GetNumPoints(), 2u);
    // The shortened record must carry over the wire's width and layer along with its remaining
    // points.
    EXPECT_EQ(shorter->GetWidth(), 20);
    EXPECT_EQ(shorter->GetLayer(), 2);
}

// ---------------------------------------------------------------- geometric edits

TEST_F(SymbolEdit, TransformRotatesToAThousandthOfADegree)
{
    // The first value is the angle put into the matrix, the second the angle whose direct rotation
    // must give the very same record.
    struct Case {
        double given, applied;
    };
    // The angle goes to the nearest thousandth: 30.00049 falls to 30.0, 30.0005 rises to 30.001,
    // and -45.0004 comes to -45.0.
    for (const Case c : {Case{30.00049, 30.0}, Case{30.0005, 30.001}, Case{-45.0004, -45.0}}) {
        // A fresh layout for each angle keeps the two records alone in their list, so their
        // offsets are easy to follow.
        TQ5Layout other;
        TQ5Symbol* t = other.Symbols;
        const uint64_t offT = t->Records().Offset(Rect(0, 0, 10 * um, 5 * um, 1, t));
        const uint64_t offR = t->Records().Offset(Rect(0, 0, 10 * um, 5 * um, 1, t));
        TVorMatrix m;
        m.Rotate(0, 0, c.given);
        // The later record first: the earlier one changes its length.
        t->RotateObj(vortest::TStorageAccess::At(t, offR), 0, 0, c.applied);
        t->TransformObj(vortest::TStorageAccess::At(t, offT), &m);
        // The transformed record has a new length, so the rotated one behind it has moved and its
        // offset is worked out again.
        const uint64_t offR2 = offT + t->Records().Object(offT)->Length();
        const TVorObject* a = t->Records().Object(offT);
        const TVorObject* b = t->Records().Object(offR2);
        ASSERT_EQ(a->Length(), b->Length()) << c.given;
        // All words are compared, so not only the points but also the kind, flags and layer of
        // both results must agree.
        EXPECT_EQ(std::vector<uint64_t>(a->Words(), a->Words() + a->Length()),
                  std::vector<uint64_t>(b->Words(), b->Words() + b->Length()))
            << c.given;
    }
}

TEST_F(SymbolEdit, TransformWithShearAppliesTheWholeMatrix)
{
    const uint64_t off = Off(Rect(0, 0, 10, 10));
    // The matrix takes x' = a x + c y + e and y' = b x + d y + f, in the order a, b, c, d, e, f.
    const TVorMatrix shear(1, 0, 0.5, 1, 100, 0);   // x' = x + 0.5 y + 100
    // Without a step of its own the transformation could not be undone apart from the adding of
    // the rectangle, which the main symbol also records.
    s->UndoList->NewOperation();
    const Snapshot before = Take(s);
    s->TransformObj(At(off), &shear);
    // A sheared rectangle has slanted sides, so it can only be kept as a polygon of four points.
    ASSERT_EQ(At(off)->Kind(), okPoly);
    const auto* p = reinterpret_cast<const TDpPoly*>(At(off));
    ASSERT_EQ(p->GetNumPoints(), 4u);
    double xy[8];
    p->GetData(xy, 4);
    // The corner (10,10) goes to 10 + 5 + 100 = 115, while (10,0) has no share of the shear and
    // goes to 110.
    EXPECT_EQ(std::vector<double>(xy, xy + 8), (std::vector<double>{100, 0, 110, 0, 115, 10, 105, 10}));
    s->Undo();
    EXPECT_EQ(Take(s), before);
}

TEST_F(SymbolEdit, GroupsMoveTheirMembersOnce)
{
    const uint64_t g = Off(Group(2));
    const uint64_t m1 = Off(Member(Rect(0, 0, 10, 10)));
    const uint64_t m2 = Off(Member(Rect(20, 0, 30, 10)));
    const uint64_t after = Off(Rect(50, 50, 60, 60));
    // The words of the head are kept from before the moves, to show at the end exactly what
    // changed in it.
    const std::vector<uint64_t> head(At(g)->Words(), At(g)->Words() + At(g)->Length());
    // Moving the head takes both members along by 5, each one once, and stops there: the rectangle
    // behind the group stays.
    s->MoveObj(At(g), 5, 0);
    EXPECT_EQ(RectData(At(m1)), (std::vector<double>{5, 0, 15, 10}));
    EXPECT_EQ(RectData(At(m2)), (std::vector<double>{25, 0, 35, 10}));
    EXPECT_EQ(RectData(At(after)), (std::vector<double>{50, 50, 60, 60}));
    s->MoveGroup(At(g), 0, 1);
    EXPECT_EQ(RectData(At(m2)), (std::vector<double>{25, 1, 35, 11}));
    // A member moved by itself leaves both its neighbour and the head alone.
    s->MoveObj(At(m1), 1, 0);
    EXPECT_EQ(RectData(At(m1)), (std::vector<double>{6, 1, 16, 11}));
    EXPECT_EQ(RectData(At(m2)), (std::vector<double>{25, 1, 35, 11}));
    // The group's own origin moves with the group, not with its members.
    std::vector<uint64_t> moved = head;
    // Only the move of the head by 5 shows here, as 5000 in word 1. Neither MoveGroup nor the move
    // of a single member may leave a trace in the head.
    moved[1] = 5000;
    EXPECT_EQ(std::vector<uint64_t>(At(g)->Words(), At(g)->Words() + At(g)->Length()), moved);
}

TEST_F(SymbolEdit, MovingADuplicateLeavesTheSourcesDeselected)
{
    const uint64_t a = Off(Rect(0, 0, 10, 10));
    At(a)->Select();
    s->EvaluateSelection();
    // The last argument asks for a copy. The copy is stored right behind its source, takes over
    // the selection and is the one that moves.
    s->MoveSelection(100, 0, true);
    ASSERT_EQ(s->Records().Count(), 2u);
    EXPECT_FALSE(At(a)->IsSelected());
    EXPECT_EQ(RectData(At(a)), (std::vector<double>{0, 0, 10, 10}));
    TVorObject* copy = At(a)->NextObject();
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_EQ(RectData(copy), (std::vector<double>{100, 0, 110, 10}));
    EXPECT_EQ(s->NumSelected, 1u);
    // The summary has to follow the copy: its left edge is 100, not the 0 of the source.
    EXPECT_EQ(s->CExtra().SelXmin, 100);
}

TEST_F(SymbolEdit, ShrinkingAwayRemovesOnlyShapes)
{
    // This rectangle is 10 wide, so taking 20 from each side leaves nothing of it, while the one
    // of 100 keeps the span from 20 to 80.
    const uint64_t small = Off(Rect(0, 0, 10, 10));
    Rect(0, 0, 100, 100);
    const auto inst = Instance(5);
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(inst)] { return r; })).Record());
    Group(1);
    Member(Rect(0, 0, 5, 5));
    // Stepping by full objects selects the group's head but not its member.
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextFullObject())
        r->Select();
    s->EvaluateSelection();
    s->GrowShrinkSelection(-20, false, false);
    const auto all = Records();
    // Five records less the one that vanished. The placement and the group have no outline of
    // their own to shrink and stay.
    ASSERT_EQ(all.size(), 4u);
    // The surviving rectangle has moved up to the start of the list, so the offset of the removed
    // one now finds it.
    EXPECT_EQ(RectData(At(small)), (std::vector<double>{20, 20, 80, 80}));
    EXPECT_EQ(all[1]->Kind(), okSymbol);
    EXPECT_EQ(all[2]->Kind(), okGroup);
    // The member keeps its size, since the group it belongs to is not shrunk.
    EXPECT_EQ(RectData(all[3]), (std::vector<double>{0, 0, 5, 5}));
    EXPECT_EQ(s->NumSelected, 3u);
}

// A text grown or shrunk becomes ordinary polygons, its first glyph's too:
// none keeps the member flag of the glyphs it came from, so each can be
// selected and listed on its own.
TEST_F(SymbolEdit, AGrownTextBecomesPolygonsOfTheirOwn)
{
    int index = 10;
    // One distance grows and one shrinks, and each works on a text in a symbol of its own.
    for (const double d : {100.0, -20.0}) {
        SCOPED_TRACE(d);
        TQ5Symbol* t = layout.AddSymbol(index, "TEXT" + std::to_string(index));
        ++index;
        ASSERT_NE(t, nullptr);
        // SelectAll of the layout is used below, so the new symbol has to be the active one.
        layout.SetActiveSymbol(t);
        vortest::Stored(t->AddText(u"AB", 1000, nullptr, nullptr, 0, 2).Record());
        t->GetObjectList()->Select();
        t->EvaluateSelection();
        ASSERT_TRUE(t->GrowShrinkSelection(d, false, false));
        std::vector<const TVorObject*> all;
        for (const TVorObject* r = t->GetObjectList(); r; r = r->NextObject())
            all.push_back(r);
        ASSERT_GE(all.size(), 2u);
        layout.SelectAll(false);
        for (const TVorObject* r : all) {
            EXPECT_EQ(r->Kind(), okPoly);
            EXPECT_FALSE(r->HasFlag(ofMember));
            EXPECT_TRUE(r->IsSelected());
            EXPECT_EQ(r->GetLayer(), 2);
        }
        // Each polygon counts by itself. If they still formed one object with members, the count
        // would be smaller than the number of records.
        EXPECT_EQ(t->NumSelected, all.size());
    }
}

TEST_F(SymbolEdit, ChangingTheOriginMovesEverythingAndTheBoxes)
{
    const uint64_t a = Off(Rect(0, 0, 10, 10));
    const uint64_t b = Off(Rect(2000, 0, 3000, 10));
    At(b)->Select();
    s->EvaluateSelection();
    // The box of the symbol is set by hand, so the test can see that it is shifted together with
    // the records.
    s->Xmin = 0;
    s->Xmax = 3000;
    s->ChangeOrigin(1000, 0);
    // The new origin lies at 1000, so everything moves by -1000, selected or not. The box goes
    // from 0..3000 to -1000..2000, and that of the selection from 2000..3000 to 1000..2000.
    EXPECT_EQ(RectData(At(a)), (std::vector<double>{-1000, 0, -990, 10}));
    EXPECT_EQ(RectData(At(b)), (std::vector<double>{1000, 0, 2000, 10}));
    EXPECT_EQ(s->Xmin, -1000);
    EXPECT_EQ(s->Xmax, 2000);
    EXPECT_EQ(s->CExtra().SelXmin, 1000);
    EXPECT_EQ(s->CExtra().SelXmax, 2000);
}

TEST_F(SymbolEdit, CentringWorksOnTheMainSymbolOnly)
{
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    const uint64_t c = cell->Records().Offset(Rect(0, 0, 10, 10, 1, cell));
    cell->CenterAtOrigin();
    // The cell is not the main symbol, so the call leaves its rectangle where it was.
    EXPECT_EQ(RectData(cell->Records().Object(c)), (std::vector<double>{0, 0, 10, 10}));

    const uint64_t a = Off(Rect(0, 0, 10, 10));
    Rect(30, 30, 40, 40);
    // Marks the box as out of date, so that centring has to work from the two rectangles just
    // added.
    s->BoundsValid = 0;
    s->CenterAtOrigin();
    // Together the rectangles span 0 to 40. Their middle is 20, which makes the shift -20.
    EXPECT_EQ(RectData(At(a)), (std::vector<double>{-20, -20, -10, -10}));
    At(a)->Select();
    s->EvaluateSelection();
    s->CenterAtOrigin();
    // With a selection, its box is centred instead: -20..-10 has its middle at -15, so the shift
    // is 15.
    EXPECT_EQ(RectData(At(a)), (std::vector<double>{-5, -5, 5, 5}));
}

TEST_F(SymbolEdit, LayerAssignmentRecordsAlsoAnUnchangedRecordAndReachesGroupMembers)
{
    const uint64_t r = Off(Rect(0, 0, 10, 10, 2));
    s->UndoList->NewOperation();
    const uint32_t top = s->UndoList->Top;
    // The record already lies on layer 2, yet the top of the undo list must rise: the call records
    // without looking for a real change.
    s->AssignLayerObj(At(r), 2);
    EXPECT_GT(s->UndoList->Top, top);

    const uint64_t g = Off(Group(1));
    const uint64_t m = Off(Member(Rect(0, 0, 1, 1, 1)));
    At(g)->Select();
    s->EvaluateSelection();
    // Only the group is selected. The new layer has to reach its member, while the rectangle
    // outside the selection keeps layer 2.
    s->AssignLayer(4, false);
    EXPECT_EQ(At(m)->GetLayer(), 4);
    EXPECT_EQ(At(r)->GetLayer(), 2);
}

TEST_F(SymbolEdit, PlacingAParentInItsChildIsRefused)
{
    TQ5Symbol* parent = layout.AddSymbol(1, "Parent");
    TQ5Symbol* child = layout.AddSymbol(2, "Child");
    // The parent now holds the child, so placing the parent in the child would close a loop.
    ASSERT_NE(parent->AddSymbolRef(2, nullptr).Record(), nullptr);
    // Notes the texts of message boxes, so the test can prove that none was shown.
    BoxRecorder boxes;
    // The primitive answers the loop and shows nothing; its words name both.
    const TStored loop = child->AddSymbolRef(1, nullptr);
    EXPECT_EQ(loop.Cause(), TStoreCause::Loop);
    EXPECT_EQ(loop.Record(), nullptr);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(StoreCauseWords(loop), "Cannot insert parent symbol (Parent) into one of it's child symbols (Child)!");
    // A symbol placed in itself is the shortest loop and gets the same answer.
    EXPECT_EQ(child->AddSymbolRef(2, nullptr).Cause(), TStoreCause::Loop);
    EXPECT_EQ(child->Records().Count(), 0u);
    // No symbol 9 was added to the layout, yet the placement is stored with that index. Only a
    // loop is refused.
    TVorObject* placed = child->AddSymbolRef(9, nullptr).Record();
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->SymbolIndex(), 9);
}

TEST_F(SymbolEdit, ReplacingByAChainAndInsertingKeepTheOrder)
{
    const uint64_t a = Off(Rect(0, 0, 1, 1));
    const uint64_t b = Off(Rect(5, 5, 6, 6));
    At(b)->Select();
    s->EvaluateSelection();
    // The buffer is zeroed, so zero words end the chain behind its second record.
    uint64_t chain[40] = {};
    auto* first = reinterpret_cast<TDpRect*>(chain);
    first->Assign(10, 10, 11, 11, 1);
    // The next record of a chain starts right behind the previous one. Length() counts words, as
    // the pointer arithmetic on this buffer does.
    auto* second = reinterpret_cast<TDpRect*>(chain + first->Length());
    second->Assign(20, 20, 21, 21, 1);
    // The whole chain takes the place of one record. The answer is the record behind the chain, so
    // a caller can go on from there without meeting the new records again.
    TVorObject* behind = s->ReplaceObjMulti(At(a), Built(reinterpret_cast<TVorObject*>(chain))).Record();
    auto all = Records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(behind, all[2]);
    EXPECT_EQ(RectData(all[0]), (std::vector<double>{10, 10, 11, 11}));
    EXPECT_EQ(RectData(all[1]), (std::vector<double>{20, 20, 21, 21}));
    // The selected record has moved back in the list, and the pointer to it must have moved along.
    EXPECT_EQ(s->CExtra().SingleSelected, all[2]);

    // The same chain is passed, but inserting takes only its first record: the list grows from
    // three to four. The answer is the inserted record itself, in front of the one named.
    TVorObject* inserted = s->InsertObj(all[0], Built(reinterpret_cast<TVorObject*>(chain))).Record();
    all = Records();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(inserted, all[0]);
    EXPECT_EQ(RectData(all[1]), (std::vector<double>{10, 10, 11, 11}));
    EXPECT_EQ(s->CExtra().SingleSelected, all[3]);
    EXPECT_EQ(RectData(s->CExtra().SingleSelected), (std::vector<double>{5, 5, 6, 6}));
}

// The storing primitives take a record only as built (vorrec::Build) or
// stored (TQ5Symbol::StoredRecord): raw words do not compile.
static_assert(!std::is_invocable_v<decltype(&TQ5Symbol::ReplaceObjEx), TQ5Symbol*, TVorObject*, const TVorObject*>);
static_assert(!std::is_invocable_v<decltype(&TQ5Symbol::ReplaceObjMulti), TQ5Symbol*, TVorObject*, const TVorObject*>);
static_assert(!std::is_invocable_v<decltype(&TQ5Symbol::InsertObj), TQ5Symbol*, TVorObject*, const TVorObject*>);
static_assert(!std::is_invocable_v<decltype(&TQ5Symbol::AssignObj), TQ5Symbol*, TVorObject*, const TVorObject*>);
static_assert(!std::is_invocable_v<decltype(&TQ5Symbol::Append), TQ5Symbol*, const TVorObject*>);
static_assert(!std::is_invocable_v<decltype(&TQ5ListRebuild::Write), TQ5ListRebuild*, const TVorObject*, int64_t>);
// Nor can the type be made from a raw pointer, with or without a claimed fit, so the way around
// the primitives' signatures is closed as well.
static_assert(!std::is_constructible_v<vorrec::TBuilt, const TVorObject*>);
static_assert(!std::is_constructible_v<vorrec::TBuilt, const TVorObject*, TFieldFit>);

// A record whose field could not take its value is refused by every
// primitive that stores one: the records, the selection and the undo list
// stay as they were, and a rebuild leaves the list it would replace.
TEST_F(SymbolEdit, EveryStoringPrimitiveRefusesARecordThatDidNotHold)
{
    Rect(0, 0, 1, 1);
    // The selected rectangle lies between two others, so a store that slipped through would show
    // in the records, the count or the single selected record.
    Rect(5, 5, 6, 6)->Select();
    Rect(7, 7, 9, 9);
    s->EvaluateSelection();
    // A rectangle reaching past the range, followed by one that holds: a
    // chain whose build saw the first fail.
    uint64_t w[32] = {};
    const vorrec::TBuilt wide = vorrec::Build([&] {
        auto* first = reinterpret_cast<TDpRect*>(w);
        first->Assign(0, 0, 1e16, 1, 1);
        // The second record is placed by the length of the first, so even a record with a failed
        // field keeps its length.
        reinterpret_cast<TDpRect*>(w + first->Length())->Assign(2, 2, 3, 3, 1);
        return first;
    });
    ASSERT_EQ(wide.Fit(), TFieldFit::BeyondRange);

    // Each road answers the range as its cause, and stores nothing.
    struct Road {
        const char* name;
        std::function<TStored(SymbolEdit&)> store;
    };
    const std::vector<Road> roads = {
        {"replace", [&](SymbolEdit& f) { return f.s->ReplaceObjEx(f.At(0), wide); }},
        {"replace by a chain", [&](SymbolEdit& f) { return f.s->ReplaceObjMulti(f.At(0), wide); }},
        {"insert", [&](SymbolEdit& f) { return f.s->InsertObj(f.At(0), wide); }},
        {"assign", [&](SymbolEdit& f) { return f.s->AssignObj(f.s->GetFirstSelectedObject(), wide); }},
        {"append", [&](SymbolEdit& f) { return f.s->Append(wide); }},
        {"add", [&](SymbolEdit& f) { return f.s->AddObject(wide); }},
        {"chain's second record", [&](SymbolEdit& f) { return f.s->InsertObj(nullptr, wide.Next()); }},
        {"rebuild in place",
         [&](SymbolEdit& f) {
             // A rebuild works through several calls and answers at the end. InPlace already says
             // no at once, and Finish must still report the cause.
             TQ5ListRebuild rebuild(f.s);
             EXPECT_FALSE(rebuild.InPlace(0, wide));
             // This form names a stretch of the list, here from the first record up to the second,
             // instead of a single record.
             EXPECT_FALSE(rebuild.InPlace(0, f.Off(f.At(0)->NextObject()), wide));
             return rebuild.Finish();
         }},
        {"rebuild of a changed record",
         [&](SymbolEdit& f) {
             // Change gives no answer that is checked here, so the refusal has to be remembered
             // until Finish.
             TQ5ListRebuild rebuild(f.s);
             rebuild.Change(0, wide, true);
             return rebuild.Finish();
         }},
        {"rebuilt tail",
         [&](SymbolEdit& f) {
             TQ5ListRebuild rebuild(f.s);
             // The order matters: the rebuild starts at the first record, copies it, writes a new
             // one and then replaces up to the third. The refused writes in the middle must keep
             // Finish from swapping in a list without them.
             rebuild.Start(0);
             rebuild.CopyTo(f.Off(f.At(0)->NextObject()));
             rebuild.Write(wide, -1);
             rebuild.Replace(f.Off(f.At(0)->NextObject()->NextObject()), wide);
             return rebuild.Finish();
         }},
    };
    const Snapshot before = Take(s);
    const uint32_t top = s->UndoList->Top, selected = s->NumSelected;
    const int32_t steps = s->UndoList->Count;
    // Kept as an offset, so it can be compared even if the list was moved in memory.
    const uint64_t single = Off(s->CExtra().SingleSelected);
    for (const Road& road : roads) {
        // Gives each road an undo step to write into. If nothing was recorded, DropEmptyOperation
        // removes that step again, and the top and count of the undo list must match the start.
        s->UndoList->NewOperation();
        const TStored answer = road.store(*this);
        EXPECT_EQ(answer.Cause(), TStoreCause::BeyondRange) << road.name;
        EXPECT_EQ(answer.Record(), nullptr) << road.name;
        s->UndoList->DropEmptyOperation();
        EXPECT_EQ(Take(s), before) << road.name;
        EXPECT_EQ(s->UndoList->Top, top) << road.name;
        EXPECT_EQ(s->UndoList->Count, steps) << road.name;
        EXPECT_EQ(s->NumSelected, selected) << road.name;
        // An assertion, since the next line works out an offset from this pointer.
        ASSERT_NE(s->CExtra().SingleSelected, nullptr) << road.name;
        EXPECT_EQ(Off(s->CExtra().SingleSelected), single) << road.name;
    }
    // Only the fit refused: the chain with its first record fixed is taken.
    std::fill(std::begin(w), std::end(w), 0);
    // This build reuses the buffer of the first one, so the earlier chain must not be used from
    // here on.
    const vorrec::TBuilt fixed = vorrec::Build([&] {
        auto* first = reinterpret_cast<TDpRect*>(w);
        first->Assign(0, 0, 10, 1, 1);
        reinterpret_cast<TDpRect*>(w + first->Length())->Assign(2, 2, 3, 3, 1);
        return first;
    });
    EXPECT_NE(s->ReplaceObjMulti(At(0), fixed).Record(), nullptr);
    // One of three records was replaced by two, which makes four.
    EXPECT_EQ(Records().size(), 4u);
}

// The plain append takes a placement built afresh as it is only while a
// file is read (otherwise it enters through AddObject: the layout's gate,
// the entry and the undo record), and a record is stored only where it
// lies in a list of the symbol named.
TEST_F(SymbolEdit, ThePlainAppendTakesAFreshPlacementAsItIsOnlyWhileReading)
{
    TQ5Symbol* child = layout.AddSymbol(5, "child");
    Rect(0, 0, 1, 1, 1, child);
    const std::vector<uint64_t> placement = InstRec(child->Index);
    const int32_t steps = s->UndoList->Count;
    // Outside a read the append goes the long way: the placed symbol is entered, so FindSubsymbol
    // knows it, and an undo step is added.
    const TStored checked = s->Append(Built(placement));
    ASSERT_TRUE(checked.Stored());
    EXPECT_NE(s->FindSubsymbol(child->Index), nullptr);
    EXPECT_GT(s->UndoList->Count, steps);
    const std::vector<uint64_t> back = InstRec(s->Index);
    // The main symbol already places the child, so the reverse placement is a loop and the append
    // must refuse it too.
    EXPECT_EQ(child->Append(Built(back)).Cause(), TStoreCause::Loop);
    {
        // The scope ends with the braces, so the checks below run outside a read again.
        const TQ5Layout::TReadScope reading(&layout);
        EXPECT_NE(s->Append(Built(placement)).Record(), nullptr);
    }
    const TVorObject* held = child->GetObjectList();
    const std::vector<uint64_t> copy(held->Words(), held->Words() + held->Length() + 1);
    // The words are the same, but the copy lies outside the list of the child, so it does not
    // count as stored.
    EXPECT_EQ(TQ5Symbol::StoredRecord(*child, Rec(copy)).Record(), nullptr);
    // The record is a stored one, but it lies in the list of another symbol than the one named.
    EXPECT_EQ(TQ5Symbol::StoredRecord(*s, held).Record(), nullptr);
    const vorrec::TBuilt stored = TQ5Symbol::StoredRecord(*child, held);
    ASSERT_TRUE(stored.Holds());
    EXPECT_TRUE(stored.Stored());
    EXPECT_FALSE(stored.At(0).Stored());
    EXPECT_NE(s->Append(stored).Record(), nullptr);
}

// The records without their selected flags.
static Snapshot Unselected(Snapshot snap)
{
    // Walks the copied words record by record, each length leading to the next. The snapshot is
    // passed by value, so the caller's own keeps its flags.
    for (size_t at = 0; at < snap.words.size();) {
        auto* r = reinterpret_cast<TVorObject*>(&snap.words[at]);
        // A length of zero would never move the walk forward, so it ends there.
        if (r->Length() == 0)
            break;
        r->Deselect();
        at += r->Length();
    }
    return snap;
}

// Every edit, undone with one undo step, leaves the identical buffer. The
// commands on the selection also give the selection back; after a change
// of one record (the caller's business) undo leaves only the records it
// restored selected.
TEST_F(SymbolEdit, EveryEditIsOneUndoStep)
{
    struct Case {
        const char* name;
        std::function<void(SymbolEdit&)> edit;
        // False for the edits of one named record, where undo need not give back the selection.
        // Their snapshots are compared without the selected flags.
        bool selection = true;
    };
    // A quarter turn with scale 2 and a shift: x' = -2y + 30 and y' = 2x - 40.
    const TVorMatrix scaledTurn(0, 2, -2, 0, 30, -40);
    // Here y gains a quarter of x, which turns rectangles into slanted shapes.
    const TVorMatrix shear(1, 0.25, 0, 1, 0, 0);
    const std::vector<Case> cases = {
        {"move", [](SymbolEdit& f) { f.s->MoveSelection(10, -3, false); }},
        {"move copy", [](SymbolEdit& f) { f.s->MoveSelection(10, -3, true); }},
        {"rotate", [](SymbolEdit& f) { f.s->RotateSelection(5, 5, 33.3, false); }},
        {"size", [](SymbolEdit& f) { f.s->SizeSelection(0, 0, 2, -1, false); }},
        {"transform", [&](SymbolEdit& f) { f.s->TransformSelection(&scaledTurn, false); }},
        {"shear", [&](SymbolEdit& f) { f.s->TransformSelection(&shear, false); }},
        {"grow", [](SymbolEdit& f) { f.s->GrowShrinkSelection(3, false, false); }},
        {"shrink away", [](SymbolEdit& f) { f.s->GrowShrinkSelection(-400, true, false); }},
        {"layer", [](SymbolEdit& f) { f.s->AssignLayer(3, false); }},
        {"origin", [](SymbolEdit& f) { f.s->ChangeOrigin(1000, 0); }},
        {"centre", [](SymbolEdit& f) { f.s->CenterAtOrigin(); }},
        {"polygon", [](SymbolEdit& f) { f.s->ObjToPolygon(f.Records().back()); }, false},
        {"assign", [](SymbolEdit& f) {
             uint64_t w[16] = {};
             reinterpret_cast<TDpRect*>(w)->Assign(-7, -7, 7, 7, 2);
             vortest::Stored(f.s->AssignObj(f.s->GetObjectList(), Built(reinterpret_cast<TVorObject*>(w))).Record());
         },
         false},
        {"insert", [](SymbolEdit& f) {
             uint64_t w[16] = {};
             reinterpret_cast<TDpRect*>(w)->Assign(-7, -7, 7, 7, 2);
             vortest::Stored(f.s->InsertObj(f.s->GetFirstSelectedObject(), Built(reinterpret_cast<TVorObject*>(w))).Record());
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh layout, and s is pointed at its main symbol so that the helpers
        // fill that one.
        TQ5Layout own;
        s = own.Symbols;
        Rect(0, 0, 10, 10);
        Poly({0, 0, 100, 0, 50, 80});
        Group(2);
        Member(Rect(20, 20, 30, 30));
        Member(Poly({40, 40, 60, 40, 50, 55}));
        Rect(200, 200, 300, 300, 2);
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextFullObject())
            r->Select();
        // The first record stays outside the selection. It serves as a check that selection
        // commands pass it over, and the assign case edits just this unselected record.
        s->GetObjectList()->Deselect();
        s->EvaluateSelection();
        s->UndoList->NewOperation();
        // Taken after the records and the selection are ready and the step is open, so one Undo
        // has to lead back to exactly this state.
        const Snapshot before = Take(s);
        c.edit(*this);
        // Without this check an edit that did nothing would pass the comparison after Undo.
        EXPECT_NE(Take(s), before) << c.name;
        s->Undo();
        if (c.selection)
            EXPECT_EQ(Take(s), before) << c.name;
        else
            EXPECT_EQ(Unselected(Take(s)), Unselected(before)) << c.name;
    }
}

TEST_F(SymbolEdit, CrossSectionCutsTheLayerHereAndInThePlacedSymbols)
{
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    // Every rectangle reaches from -5 to 5 in y, so a cut along y = 0 crosses all of them.
    Rect(0, -5, 10, 5, 2, cell);
    Rect(10, -5, 20, 5, 3, cell);
    Rect(30, -5, 40, 5, 2);
    Rect(50, -5, 60, 5, 3);
    Group(1);
    Member(Rect(70, -5, 80, 5, 2));
    // Places the cell 100 to the right, so its rectangle on layer 2 appears at 100 to 110.
    const TVorMatrix at(1, 0, 0, 1, 100, 0);
    ASSERT_NE(s->AddSymbolRef(1, &at).Record(), nullptr);
    CrossSectionData data;
    ASSERT_EQ(data.Init(10, 200), 2);
    const TVorMatrix identity;
    s->CrossSection(2, 200, &identity, &data);
    // 0 and 200 frame the list. Between them lie the edges on layer 2 only: 30 and 40 from the
    // symbol itself, 70 and 80 from the group's member, 100 and 110 from the cell. The rectangles
    // on layer 3 leave no values.
    EXPECT_EQ(std::vector<double>(data.values, data.values + data.count),
              (std::vector<double>{0, 30, 40, 70, 80, 100, 110, 200}));
}

TEST_F(SymbolEdit, InstancesAndArraysBySymbol)
{
    TQ5Symbol* outer = layout.AddSymbol(1, "outer");
    layout.AddSymbol(2, "inner");
    // The outer symbol holds the inner one, so the inner is used in two ways: nested here and
    // directly by the array below.
    vortest::Stored(outer->AddSymbolRef(2, nullptr).Record());
    const uint64_t one = Off(s->AddSymbolRef(1, nullptr).Record());
    Rect(0, 0, 1, 1);
    TVorObject* array = s->AddArray(2, 0, 0, 100, 0, 0, 50, 2, 1, 1.0, 0.0).Record();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Kind(), okArray);
    EXPECT_EQ(array->SymbolIndex(), 2);
    const uint64_t arrayOff = Off(array);

    // Picks the array, which names symbol 2 itself, but not the placement of the outer symbol,
    // which holds it only inside.
    s->SelectInstances(2);
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_TRUE(At(arrayOff)->IsSelected());
    EXPECT_TRUE(s->SelectionContainsSymbolWithId(2, false));
    EXPECT_FALSE(s->SelectionContainsSymbolWithId(1, true));

    s->DeSelectAll();
    s->SelectInstances(1);
    EXPECT_TRUE(At(one)->IsSelected());
    // The placement names symbol 1. Symbol 2 turns up only when the last argument lets the
    // question go down into the placed symbols.
    EXPECT_FALSE(s->SelectionContainsSymbolWithId(2, false));
    EXPECT_TRUE(s->SelectionContainsSymbolWithId(2, true));
}

TEST_F(SymbolEdit, SnappingSearchFindsMembersAndPlacedOutlines)
{
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    Rect(0, 0, 100, 100, 1, cell);
    // The box of the cell is worked out before it is placed, since the search for a placement
    // depends on it.
    cell->BoundsValid = 0;
    cell->UpdateSymbolBounds();
    const uint64_t group = Off(Group(1));
    const uint64_t member = Off(Member(Rect(0, 0, 10, 10)));
    const TVorMatrix at(1, 0, 0, 1, 1000, 1000);
    const uint64_t placed = Off(s->AddSymbolRef(1, &at).Record());
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0, false), At(group));
    // This search also meets members. The head comes first, and its member is the next hit,
    // whereas the plain range search answers with the group only.
    EXPECT_EQ(s->FirstObjectInRangeEx(-5, -5, 5, 5), At(group));
    EXPECT_EQ(s->NextObjectInRangeEx(At(group), -5, -5, 5, 5), At(member));
    // The placed cell covers 1000 to 1100, so a range well inside it finds the placement, and one
    // starting at 1101 just misses it.
    EXPECT_EQ(s->FirstObjectInRangeEx(1040, 1040, 1060, 1060), At(placed));
    EXPECT_EQ(s->NextObjectInRangeEx(At(placed), 1040, 1040, 1060, 1060), nullptr);
    EXPECT_EQ(s->FirstObjectInRangeEx(1101, 1101, 1200, 1200), nullptr);
}

TEST_F(SymbolEdit, NewObjectsAreSelectedAndMarksTakenOffForDrawing)
{
    TVorObject* r = Rect(0, 0, 10 * um, 10 * um);
    const uint64_t off = Off(r);
    // Selecting, counting, the information text and the drawn marks are all checked after this one
    // call, without EvaluateSelection.
    s->SelectAndDrawNewObject(r, &view);
    EXPECT_TRUE(At(off)->IsSelected());
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_EQ(s->CExtra().SelectionAreaShown, 1);
    // A search from position 0 tests only how the text begins.
    EXPECT_EQ(engine.InfoText.rfind("Rectangle, ", 0), 0u);

    // Takes back all of it: the mark on the record, the count, the single selected record and the
    // note that marks are shown.
    s->RemoveSelectionForDrawing(&view);
    EXPECT_FALSE(At(off)->IsSelected());
    EXPECT_EQ(s->NumSelected, 0u);
    EXPECT_EQ(s->CExtra().SingleSelected, nullptr);
    EXPECT_EQ(s->CExtra().SelectionAreaShown, 0);
}

TEST_F(SymbolEdit, ShrinkingHandlesEachSelectedRecordOnce)
{
    Rect(0, 0, 15, 100);   // vanishes
    Rect(400, 0, 500, 100);
    Rect(20, 0, 30, 10)->Select();   // not in the selection: stays
    Rect(600, 0, 700, 100);
    // Turns every mark round, so all records but the third end up selected.
    for (TVorObject* r : Records())
        r->SetFlag(ofSelected, !r->IsSelected());
    s->EvaluateSelection();
    s->UndoList->NewOperation();
    const Snapshot before = Take(s);
    s->GrowShrinkSelection(-10, false, false);
    std::vector<std::vector<double>> boxes;
    for (TVorObject* r : Records()) {
        boxes.push_back(RectData(r));
        // No record may keep this flag once the edit is over.
        EXPECT_FALSE(r->HasFlag(ofMarked));
    }
    // Removing the first record shifts the others forward. The second must still be shrunk exactly
    // once, to 410 and not 420, and the unselected one must stay as it was.
    EXPECT_EQ(boxes, (std::vector<std::vector<double>>{{410, 10, 490, 90}, {20, 0, 30, 10}, {610, 10, 690, 90}}));
    EXPECT_EQ(s->NumSelected, 2u);
    s->Undo();
    EXPECT_EQ(Take(s), before);
}

TEST_F(SymbolEdit, LockedSymbolsAreNotFound)
{
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    Rect(0, 0, 100, 100, 1, cell);
    cell->BoundsValid = 0;
    cell->UpdateSymbolBounds();
    const uint64_t placed = Off(s->AddSymbolRef(1, nullptr).Record());
    // The filter asks for layer 3 and the cell has only layer 1, yet the placement is found: the
    // layer filter does not hold for placements.
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0x8000 + 3, false), At(placed));
    // Bit 0x4000 says that symbols are locked, and this alone keeps the placement from being
    // found.
    EXPECT_EQ(s->FirstObjectInRange(-5, -5, 5, 5, 0x4000 + 3, false), nullptr);
    // Outline and interior: placements whatever the layer, unless locked.
    EXPECT_EQ(s->FirstObjectInteriorAt(50, 50, 0x8000 + 3), At(placed));
    // 0xC000 sets both bits, the layer filter and the lock of symbols.
    EXPECT_EQ(s->FirstObjectInteriorAt(50, 50, 0xC000 + 3), nullptr);
}

TEST_F(SymbolEdit, SelectConnectedDissolvesAPartlyConnectedGroup)
{
    Group(2);
    Member(Rect(50, 50, 150, 150));     // overlaps the reference
    Member(Rect(500, 500, 600, 600));   // lies apart
    const uint64_t ref = Off(Rect(0, 0, 100, 100));
    // The head is the first record of the list. Its length is how far the reference moves forward
    // when the head is removed.
    const uint64_t groupWords = s->GetObjectList()->Length();
    s->UndoList->NewOperation();
    const Snapshot before = Take(s);

    // The answer is the reference at its new place; the offset taken before no longer fits.
    TVorObject* reference = s->SelectConnected(At(ref));
    ASSERT_EQ(Off(reference), ref - groupWords);   // the group head went
    EXPECT_EQ(RectData(reference), (std::vector<double>{0, 0, 100, 100}));
    const auto all = Records();
    ASSERT_EQ(all.size(), 3u);
    for (const TVorObject* r : all) {
        EXPECT_EQ(r->Kind(), okRect);
        EXPECT_FALSE(r->HasFlag(ofMember));
    }
    EXPECT_TRUE(all[0]->IsSelected());
    EXPECT_FALSE(all[1]->IsSelected());
    // Only the overlapping rectangle is selected. The reference itself is not counted.
    EXPECT_EQ(s->NumSelected, 1u);

    s->Undo();
    EXPECT_EQ(Take(s), before);
}

// The commands on the selection against the same edits made one selected
// record after another in place: on a long list with the first, the last
// and spread records selected, among them groups, every record, the
// selection, the single selected record and the undo step come out word
// for word alike, and so do undo and redo.
TEST_F(SymbolEdit, SelectionEditsMatchTheEditsOneRecordAtATime)
{
    // The next selected record behind a record and its members.
    const auto nextSelected = [](TVorObject* r) {
        // A member has no members of its own, so they are skipped only behind a head. The check of
        // the flag ends the skipping where the group ends.
        TVorObject* b = r->NextObject();
        const unsigned members = r->HasFlag(ofMember) ? 0 : r->NumObjects();
        for (unsigned i = 0; i < members && b && b->HasFlag(ofMember); ++i)
            b = b->NextObject();
        // The record behind may itself be selected, and NextSelectedObject would step past it.
        return b && !b->IsSelected() ? b->NextSelectedObject() : b;
    };
    // One record edited in place; returns the next selected record.
    using TOneEdit = std::function<TVorObject*(TQ5Symbol*, TVorObject*)>;
    const auto each = [&](std::function<TVorObject*(TQ5Symbol*, TVorObject*)> edit) -> TOneEdit {
        // The edit returns the record at its new place, from which the search goes on. The old
        // pointer could be out of date.
        return [=](TQ5Symbol* t, TVorObject* r) { return nextSelected(edit(t, r)); };
    };
    const auto grown = [](double d, bool round) -> TOneEdit {
        return [=](TQ5Symbol* t, TVorObject* r) {
            // Growing may put several records in place of one or none at all, so the answer is the
            // record behind them. A length of zero there means the end of the list.
            TVorObject* behind = t->GrowShrinkObj(r, d, round).Record();
            return behind && behind->Length() && !behind->IsSelected() ? behind->NextSelectedObject()
                   : behind && behind->Length()                        ? behind
                                                                       : nullptr;
        };
    };
    struct Case {
        const char* name;
        std::function<void(TQ5Symbol*)> command;
        // Edits one selected record and returns the next one to edit, or null at the end.
        TOneEdit one;
        bool duplicate = false;
    };
    const TVorMatrix scaledTurn(0, 2, -2, 0, 30, -40);
    // A pure turn, since 0.36 + 0.64 = 1 keeps every length, followed by a move.
    const TVorMatrix turnAndMove(0.6, 0.8, -0.8, 0.6, 7, 9);
    const TVorMatrix shear(1, 0.25, 0, 1, 0, 0);
    const std::vector<Case> cases = {
        {"rotate 45", [](TQ5Symbol* t) { t->RotateSelection(50, 50, 45, false); },
         each([](TQ5Symbol* t, TVorObject* r) { return t->RotateObj(r, 50, 50, 45); })},
        {"rotate 90", [](TQ5Symbol* t) { t->RotateSelection(50, 50, 90, false); },
         each([](TQ5Symbol* t, TVorObject* r) { return t->RotateObj(r, 50, 50, 90); })},
        {"rotate copy", [](TQ5Symbol* t) { t->RotateSelection(0, 0, 30, true); },
         each([](TQ5Symbol* t, TVorObject* r) { return t->RotateObj(r, 0, 0, 30); }), true},
        {"move", [](TQ5Symbol* t) { t->MoveSelection(10, -3, false); },
         each([](TQ5Symbol* t, TVorObject* r) { return t->MoveObj(r, 10, -3); })},
        {"size", [](TQ5Symbol* t) { t->SizeSelection(5, 5, 2, -1, false); },
         each([](TQ5Symbol* t, TVorObject* r) { return t->SizeObj(r, 5, 5, 2, -1); })},
        {"scaled turn", [&](TQ5Symbol* t) { t->TransformSelection(&scaledTurn, false); },
         each([&](TQ5Symbol* t, TVorObject* r) { return t->TransformObj(r, &scaledTurn); })},
        {"turn and move", [&](TQ5Symbol* t) { t->TransformSelection(&turnAndMove, false); },
         each([&](TQ5Symbol* t, TVorObject* r) { return t->TransformObj(r, &turnAndMove); })},
        {"shear", [&](TQ5Symbol* t) { t->TransformSelection(&shear, false); },
         each([&](TQ5Symbol* t, TVorObject* r) { return t->TransformObj(r, &shear); })},
        {"grow", [](TQ5Symbol* t) { t->GrowShrinkSelection(3, false, false); }, grown(3, false)},
        {"grow round", [](TQ5Symbol* t) { t->GrowShrinkSelection(8, false, true); }, grown(8, true)},
        {"shrink a little", [](TQ5Symbol* t) { t->GrowShrinkSelection(-2, false, false); }, grown(-2, false)},
        {"shrink away", [](TQ5Symbol* t) { t->GrowShrinkSelection(-400, false, false); }, grown(-400, false)},
        {"grow copy", [](TQ5Symbol* t) { t->GrowShrinkSelection(5, true, true); }, grown(5, true), true},
    };
    // Boxes, triangles and groups of a box and a triangle; the first, the
    // last, every seventh and every other group are selected. The single
    // selected record is a selected member of a selected group in the
    // middle, so that it moves with the records in front of it and within
    // its group.
    const auto triangle = [](double x) {
        const double xy[] = {x, 0, x + 50, 0, x + 20, 60};
        std::vector<uint64_t> w(TDpPoly::RecordLength(3) + 1, 0);
        reinterpret_cast<TDpPoly*>(w.data())->Assign(xy, 3, 1);
        return w;
    };
    LOGFONTW font{};
    const char16_t face[] = u"Liberation Sans";
    // The end of the array includes the closing zero, so the name is copied with its terminator.
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    // A negative height asks for the size of the characters rather than that of the line cell.
    font.lfHeight = -2048;
    // Called once for each of the two symbols, so it must give the same list both times.
    const auto fill = [&](TQ5Symbol* t) {
        uint64_t single = 0;
        for (int i = 0; i < 300; ++i) {
            const double x = i * 100.0;
            if (i % 10 == 3) {
                AddStored(t, symtest::Group(2), i % 20 == 3);
                AddStored(t, triangle(x), false, true);
                // Record 103 belongs to a selected group, since 103 % 20 is 3, and its rectangle
                // is the one member that is selected as well.
                const uint64_t member = t->Records().Offset(AddStored(t, RectRec(x, 0, x + 40, 30, 1), i == 103, true));
                if (i == 103)
                    single = member;
            } else if (i % 50 == 25) {
                // A text: a head with its glyphs as members.
                const TVorMatrix at(1, 0, 0, 1, x, 0);
                TVorObject* text = t->AddText(u"Ab", 30, &font, &at, 0, 1).Record();
                ASSERT_NE(text, nullptr);
                ASSERT_GT(text->NumObjects(), 0u);
                if (i % 100 == 25)
                    text->Select();
            } else if (i % 3 == 0) {
                AddStored(t, triangle(x), i % 7 == 0);
            } else {
                // 299 is not divisible by 7, so it is named to have the last record selected.
                AddStored(t, RectRec(x, 0, x + 40, 30, 1), i == 0 || i == 299 || i % 7 == 0);
            }
        }
        t->Extra().SingleSelected = vortest::TStorageAccess::At(t, single);
        t->EvaluateSelection();
        // Drops the steps from filling the list, so the undo words compared later come from the
        // edit alone.
        t->UndoList->Clear();
        t->UndoList->NewOperation();
    };
    struct State {
        Snapshot records;
        uint32_t selected;
        int64_t single;
        std::vector<uint64_t> undo;
        bool operator==(const State&) const = default;
    };
    // The two symbols live in different memory, so the single selected record is compared by its
    // offset, with -1 for none. Of the undo list only the words up to its top count.
    const auto state = [](TQ5Symbol* t) {
        const TVorObject* single = t->CExtra().SingleSelected;
        return State{Take(t), t->NumSelected, single ? int64_t(t->Records().Offset(single)) : -1,
                     std::vector<uint64_t>(t->UndoList->Data, t->UndoList->Data + t->UndoList->Top)};
    };
    for (const Case& c : cases) {
        TQ5Layout batch, single;
        for (TQ5Layout* l : {&batch, &single})
            for (int i = 0; i < 5; ++i)
                l->AddLayer(i, 0, u"");
        TQ5Symbol* a = batch.Symbols;
        TQ5Symbol* b = single.Symbols;
        fill(a);
        fill(b);
        // A fatal assertion inside fill leaves only that function, so the test has to stop here
        // itself.
        ASSERT_FALSE(HasFatalFailure());
        const Snapshot before = Take(a);
        c.command(a);

        // Records all selected objects before any of them is edited, so the offsets in the undo
        // list are those of the unchanged list, as the command must write them too.
        for (TVorObject* r = b->GetFirstSelectedObject(); r; r = r->NextSelectedObject())
            b->UndoList->Push(uaObjectChanged, b->Records().Offset(r), nullptr);
        // The copies are made after the sources were recorded and before the edits, which then
        // work on the selected copies.
        if (c.duplicate)
            b->DuplicateSelection();
        // The loop has no step of its own: each edit returns where to go on, because it may have
        // moved or removed the records behind.
        for (TVorObject* r = b->GetFirstSelectedObject(); r;)
            r = c.one(b, r);
        b->EvaluateSelection();

        const State edited = state(a);
        // Guards against a command that does nothing, which the comparison with undo could not
        // tell from a correct one.
        EXPECT_NE(edited.records, before) << c.name;
        EXPECT_EQ(edited, state(b)) << c.name;
        a->Undo();
        b->Undo();
        // After undo only the records are compared with each other and with the start; after redo
        // the whole state must agree again, selection and undo words included.
        EXPECT_EQ(state(a).records, state(b).records) << c.name;
        EXPECT_EQ(state(a).records, before) << c.name;
        a->Redo();
        b->Redo();
        EXPECT_EQ(state(a).records, edited.records) << c.name;
        EXPECT_EQ(state(a), state(b)) << c.name;
    }
}
