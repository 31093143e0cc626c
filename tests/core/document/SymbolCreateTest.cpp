// Object creation in a symbol, text insertion through the text dialog and
// applying the wire and ring defaults.

#include "SymbolTestSupport.h"
#include "common/StorageAccess.h"

#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "common/TestSupport.h"

using namespace symtest;

namespace {

// Drives a layout's first symbol through its adders, its text dialog and the wire settings, then
// reads the stored records back as typed objects. Most tests follow one path: set the engine's
// defaults, call the command, check the record and its count, then undo. Records lie one after
// another in a word buffer, so a pointer serves for reading right after the call, while the wire
// tests keep offsets and resolve them again after each change. WireDefaults builds on SymbolCreate
// with a ring, an arc wire and a wire made before the engine's defaults are altered. Dialogs are
// answered by a hook that has to be cleared before the test's locals are gone.
class SymbolCreate : public ::testing::Test {
public:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            layout.AddLayer(i, 0, u"");
        // Layer 2 becomes the selected layer. InsertText offers it in the dialog and gives it to
        // the new text, which is why the dialog test expects 2 in both places.
        layout.SetSelectedLayer(layout.GetLayer(2));
        s = layout.Symbols;
    }
    // The hook may hold references to locals of the test body, so it must not outlive the test,
    // even one that an ASSERT ended early.
    void TearDown() override { SetDialogHook({}); }

    // NextFullObject steps over members, so a text with its lettering is one entry here, while
    // Count() adds every member. Without an argument the main symbol is listed. Take the list
    // after the last change, since it holds plain pointers into the records.
    std::vector<TVorObject*> TopLevel(TQ5Symbol* in = nullptr) const
    {
        std::vector<TVorObject*> all;
        for (TVorObject* r = (in ? in : s)->GetObjectList(); r; r = r->NextFullObject())
            all.push_back(r);
        return all;
    }
    uint64_t Count() const { return s->Records().Count(); }

    // Declared before the layout, so it is built first and destroyed last. It is not handed to the
    // layout, yet defaults set on it show up in the objects the layout's symbols make.
    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    vortest::BoxTexts boxes;
};

// Bounds of a record, or of the members of a text: xmin, ymin, xmax, ymax.
double Box(const TVorObject* record, int which)
{
    // The extremes start inverted so that the first bounds replace them. A text without members
    // therefore gives 1e18 for a minimum and -1e18 for a maximum, which is no real box.
    double all[4] = {1e18, 1e18, -1e18, -1e18};
    const bool text = record->IsText();
    const TVorObject* r = text ? record->NextObject() : record;
    // NumObjects limits the walk to the text's own members; without it the records after the text
    // would widen the box. Any other record is measured alone, as the limit is then 1.
    for (unsigned i = 0; r && i < (text ? record->NumObjects() : 1u); ++i, r = r->NextObject()) {
        double b[4];
        r->GetObjectBounds(b[0], b[1], b[2], b[3]);
        all[0] = std::min(all[0], b[0]);
        all[1] = std::min(all[1], b[1]);
        all[2] = std::max(all[2], b[2]);
        all[3] = std::max(all[3], b[3]);
    }
    return all[which];
}

} // namespace

// ---------------------------------------------------------------- creation

TEST_F(SymbolCreate, RingTakesTheEngineSegmentsPlusOneThroughItsTopPoint)
{
    // The segment count is read when the ring is made, so it is set first. 72 segments give 73
    // nodes, and the first node lies straight above the centre, at (0, 0 + 1000).
    engine.RingNumSegments = 72;
    auto* r = static_cast<TDpRing*>(s->AddRing(0, 0, 1000, 100, 1).Record());
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->IsArcWire());
    double v[6];
    r->GetData(v);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 1000);
    EXPECT_EQ(r->GetNumNodes(), 73);
    EXPECT_EQ(r->GetWidth(), 100);
    EXPECT_EQ(r->GetLayer(), 1);
}

// Bit 0 of the flags is a, and bit 1 is set when b is false. So a = true, b = false gives 1 + 2 =
// 3, and a = false, b = true gives 0.
TEST_F(SymbolCreate, ArcWireFlagsHoldAAndTheInverseOfB)
{
    struct Case {
        bool a, b;
        unsigned flags;
    };
    for (Case c : {Case{true, false, 3}, Case{false, true, 0}, Case{true, true, 1}, Case{false, false, 2}}) {
        auto* r = static_cast<TDpRing*>(s->AddArcWire(0, 0, 1000, 0, 0, 1000, 50, 1, 16, c.a, c.b, 1).Record());
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->IsArcWire());
        EXPECT_EQ(r->GetFlags(), c.flags) << c.a << c.b;
        // The node count is stored as passed, without the extra node that a ring gets.
        EXPECT_EQ(r->GetNumNodes(), 16);
        EXPECT_EQ(r->GetStyle(), 1);
    }
}

TEST_F(SymbolCreate, EveryKindIsStoredAndRecordedForUndo)
{
    const double xy[6] = {0, 0, 1000, 0, 1000, 1000};
    const double origin[2] = {5, 5};
    // One operation is opened for all the calls below, so the single Undo at the end has to remove
    // all ten records.
    s->UndoList->NewOperation();
    // A braced list is evaluated from left to right, so the records are stored in the order
    // written here. Each pointer is reduced to a bool at once, because a later call may move the
    // records.
    const bool stored[] = {
        s->AddBox(0, 0, 100, 50, 30, 1).Record() != nullptr,
        s->AddTrapezoid(0, 0, 100, 0, 80, 50, 20, 50, 1).Record() != nullptr,
        s->AddRPoly(0, 0, 100, 0, 6, 1).Record() != nullptr,
        s->AddWire(xy, 3, 20, 2, 1).Record() != nullptr,
        s->AddCircle(0, 0, 100, 1).Record() != nullptr,
        s->AddArc(0, 0, 100, 0, 0, 100, 12, true, false, 1).Record() != nullptr,
        s->AddSnapNode(10, 20, 90, 1).Record() != nullptr,
        s->AddParameter(u"w", 1, 0, 10).Record() != nullptr,
        s->AddGroup(origin, 0, 0).Record() != nullptr,
        s->AddComment(1, 2, 46000.5, u"", u"").Record() != nullptr,
    };
    // Must stay in the order of the calls above, since it is compared with the kinds in list
    // order.
    const std::vector<int> kinds = {okBox, okTrapezoid, okRPoly, okWire, okCircle, okArc, okSnapNode, okParameter,
                                    okGroup, okComment};
    std::vector<int> got;
    for (const TVorObject* r : TopLevel())
        got.push_back(r->Kind());
    for (bool b : stored)
        EXPECT_TRUE(b);
    EXPECT_EQ(got, kinds);
    // The count includes members, so equality also shows that none of these calls stored a record
    // beyond its own.
    EXPECT_EQ(Count(), kinds.size());
    // An empty comment takes five words.
    EXPECT_EQ(TopLevel().back()->Length(), 5u);
    s->Undo();
    EXPECT_EQ(Count(), 0u);
}

TEST_F(SymbolCreate, RefusedNodeCountsStoreNothing)
{
    // The node count is the seventh argument here and the ninth in the next call. A refusal shows
    // as a null record, so callers have to test Record() before using it.
    EXPECT_FALSE(s->AddArc(0, 0, 100, 0, 0, 100, -1, true, false, 1).Record());
    EXPECT_FALSE(s->AddArcWire(0, 0, 100, 0, 0, 100, 5, 0, -1, true, true, 1).Record());
    EXPECT_EQ(Count(), 0u);
}

TEST_F(SymbolCreate, CommentKeepsAuthorAndText)
{
    auto* c = static_cast<TDpComment*>(s->AddComment(10, 20, 46084.375, u"Ann", u"Check the via").Record());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Author(), u"Ann");
    EXPECT_EQ(c->Text(), u"Check the via");
    // 0.375 is three eighths, which a double holds exactly, so the time can be compared without a
    // tolerance.
    EXPECT_EQ(c->DateTime(), 46084.375);
}

// ---------------------------------------------------------------- texts

TEST_F(SymbolCreate, ABlankTextHasNoMembers)
{
    // Spaces have no outlines, but the text record itself is still stored, so a blank text remains
    // an object that can be edited or removed.
    TVorObject* t = s->AddText(u"   ", 1000, nullptr, nullptr, 0, 1).Record();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->IsText());
    EXPECT_EQ(t->NumObjects(), 0u);
    EXPECT_EQ(Count(), 1u);
    // The symbol records the layer of the text it made.
    EXPECT_EQ(s->CExtra().SingleLayer, 1);
    EXPECT_EQ(s->CExtra().SingleKind, okScript);
}

TEST_F(SymbolCreate, TextIsFollowedByItsLetteringPlacedByTheMatrix)
{
    TVorObject* plain = s->AddText(u"Hi", 1000, nullptr, nullptr, 0, 2).Record();
    ASSERT_TRUE(plain);
    const unsigned members = plain->NumObjects();
    ASSERT_GE(members, 2u);
    const double x0 = Box(plain, 0), y0 = Box(plain, 1);
    // The unplaced text was made for its measures only. Its pointer is dead from here on; the
    // member count and the lower left corner were copied out before.
    s->Clear();

    TVorMatrix m;
    m.dx = 50000;
    m.dy = -7000;
    // Opened after the Clear, so that undoing this step takes away the text with all its lettering
    // and nothing else.
    s->UndoList->NewOperation();
    TVorObject* t = s->AddText(u"Hi", 1000, nullptr, &m, 0, 2).Record();
    ASSERT_TRUE(t);
    EXPECT_EQ(t, s->GetObjectList());
    EXPECT_EQ(static_cast<TDpScript*>(t)->Text(), u"Hi");
    EXPECT_EQ(t->NumObjects(), members);
    EXPECT_EQ(Count(), 1u + members);
    unsigned n = 0;
    // The walk runs to the end of the list, not to the member count. Ending with n equal to
    // members shows that nothing follows the lettering.
    for (TVorObject* r = t->NextObject(); r; r = r->NextObject(), ++n) {
        EXPECT_EQ(r->Kind(), okPoly);
        EXPECT_TRUE(r->HasFlag(ofMember));
        EXPECT_EQ(r->GetLayer(), 2);
    }
    EXPECT_EQ(n, members);
    // The polygons hold placed coordinates: the matrix offset of (50000, -7000) is already in
    // their bounds, so nobody has to apply it again when reading them.
    EXPECT_NEAR(Box(t, 0), x0 + 50000, 1e-6);
    EXPECT_NEAR(Box(t, 1), y0 - 7000, 1e-6);
    EXPECT_EQ(TopLevel().size(), 1u);

    s->Undo();
    EXPECT_EQ(Count(), 0u);
}

TEST_F(SymbolCreate, AGivenMemberCountStoresOnlyTheMatrix)
{
    TVorMatrix m;
    m.dx = 300;
    // The fifth argument is a member count. When it is not 0, no lettering is made and the text
    // claims members that are not there yet, so the caller has to add that many after it. An E
    // makes one polygon by itself, so the 2 read back below can come only from the argument.
    TVorObject* t = s->AddText(u"E", 1000, nullptr, &m, 2, 1).Record();
    ASSERT_TRUE(t);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(static_cast<TDpScript*>(t)->GetMatrix().dx, 300);
    EXPECT_EQ(t->NumObjects(), 2u);
}

TEST_F(SymbolCreate, ATextOfNoHeightHasNoLettering)
{
    // A height of 0 is accepted: the record is stored as for a blank text, but no polygons are
    // made.
    TVorObject* t = s->AddText(u"E", 0, nullptr, nullptr, 0, 1).Record();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->NumObjects(), 0u);
    EXPECT_EQ(Count(), 1u);
}

// ---------------------------------------------------------------- insert text

TEST_F(SymbolCreate, InsertTextTakesTheDialogsTextAsOneStep)
{
    engine.TextHeight = 1500;
    TextobjSettings seen;
    SetDialogHook([&](const char* entry, void* record) {
        EXPECT_STREQ(entry, "DoTextDlg");
        auto* t = static_cast<TextobjSettings*>(record);
        // Copied before the answer overwrites the fields, so seen holds what the dialog was
        // offered: the engine's height, unit scales and the selected layer.
        seen = *t;
        t->Text = "E";
        t->Height = 2500.7;
        t->PositionX = 1000;
        t->PositionY = 2000;
        return true;
    });
    layout.InsertText();

    EXPECT_EQ(std::u16string(seen.FontName), u"Arial");
    EXPECT_EQ(seen.Height, 1500);
    EXPECT_EQ(seen.ScaleX, 1.0);
    EXPECT_EQ(seen.ScaleY, 1.0);
    EXPECT_EQ(seen.LayerId, 2);
    // The dialog works with the layout's own layer list, as the equal pointers show, not with a
    // copy of it.
    EXPECT_EQ(seen.Layers, layout.Layers);

    const auto top = TopLevel();
    ASSERT_EQ(top.size(), 1u);
    auto* t = static_cast<TDpScript*>(top[0]);
    ASSERT_TRUE(t->IsText());
    // The 2500.7 typed in the dialog is cut to 2500; rounding would give 2501.
    EXPECT_EQ(t->TextHeight(), 2500);
    EXPECT_EQ(t->GetLayer(), 2);
    // 400 is the normal weight of a Windows LOGFONT.
    EXPECT_EQ(t->GetFont().lfWeight, 400);
    EXPECT_TRUE(t->IsSelected());
    EXPECT_EQ(s->NumSelected, 1u);
    ASSERT_EQ(t->NumObjects(), 1u);
    // The E stands on (1000, 2000) and is as high as the text.
    EXPECT_NEAR(Box(t->NextObject(), 1), 2000, 1e-6);
    // The top edge is the position plus the stored height: 2000 + 2500 = 4500. The tolerance is
    // wider than at the baseline because the height is reached through scaled outlines.
    EXPECT_NEAR(Box(t->NextObject(), 3), 4500, 0.01);
    EXPECT_GE(Box(t->NextObject(), 0), 1000);

    s->Undo();
    EXPECT_EQ(Count(), 0u);
}

TEST_F(SymbolCreate, InsertTextCancelledAddsNothing)
{
    s->AddCircle(0, 0, 10, 1).Record()->Select();
    // Select only sets the record's flag. EvaluateSelection has to follow, as it brings
    // NumSelected and the rest of the selection summary up to date.
    s->EvaluateSelection();
    SetDialogHook([](const char*, void*) { return false; });
    const uint32_t undoTop = s->UndoList->Top;
    layout.InsertText();
    EXPECT_EQ(Count(), 1u);
    // A cancelled dialog must not leave even an empty step, or the user's next Undo would seem to
    // do nothing.
    EXPECT_EQ(s->UndoList->Top, undoTop);
    // The selection was dropped before asking.
    EXPECT_EQ(s->NumSelected, 0u);
}

// ---------------------------------------------------------------- wire defaults

class WireDefaults : public SymbolCreate {
public:
    // The objects are made first and the defaults changed afterwards. The new values 300, 2 and 36
    // differ from what the objects hold, so a value that was applied can be told from one that was
    // left alone.
    void SetUp() override
    {
        SymbolCreate::SetUp();
        engine.RingNumSegments = 72;
        const double xy[4] = {0, 0, 5000, 0};
        ring = Off(s->AddRing(0, 0, 1000, 100, 1).Record());
        arcWire = Off(s->AddArcWire(0, 0, 1000, 0, 0, 1000, 50, 0, 16, true, true, 1).Record());
        wire = Off(s->AddWire(xy, 2, 20, 0, 1).Record());
        engine.WireThickness = 300;
        engine.WireStyle = 2;
        engine.RingNumSegments = 36;
    }
    // Offsets survive a move of the buffer but not a change of length in front of them: when an
    // earlier record grows by three words, three must be added.
    uint64_t Off(const TVorObject* r) const { return s->Records().Offset(r); }
    // Serves arc wires as well, which are TDpRing records told apart by IsArcWire. The record is
    // looked up on each call, so the result is current after an undo.
    TDpRing* Ring(uint64_t off) const { return static_cast<TDpRing*>(vortest::TStorageAccess::At(s, off)); }
    TDpWire* Wire() const { return static_cast<TDpWire*>(vortest::TStorageAccess::At(s, wire)); }
    void SelectAll()
    {
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            r->Select();
        s->EvaluateSelection();
    }

    uint64_t ring = 0, arcWire = 0, wire = 0;
};

TEST_F(WireDefaults, RingSegmentsOnTheSelectionAreOneUndoStep)
{
    SelectAll();
    WireAndRingSettings w;
    w.ApplyRingSegments = true;
    w.SelectionOnly = true;
    layout.ApplyWireSettings(w);
    // 36 segments plus one. Width has its own switch, so the ring keeps 100, and the arc wire
    // keeps 16 nodes because its segments are switched separately.
    EXPECT_EQ(Ring(ring)->GetNumNodes(), 37);
    EXPECT_EQ(Ring(ring)->GetWidth(), 100);
    EXPECT_TRUE(Ring(ring)->IsSelected());
    EXPECT_EQ(Ring(arcWire)->GetNumNodes(), 16);
    EXPECT_EQ(Wire()->GetWidth(), 20);

    s->Undo();
    EXPECT_EQ(Ring(ring)->GetNumNodes(), 73);
}

TEST_F(WireDefaults, WireWidthAloneLeavesRingsAndArcWires)
{
    SelectAll();
    WireAndRingSettings w;
    w.ApplyWireWidth = true;
    layout.ApplyWireSettings(w);
    EXPECT_EQ(Wire()->GetWidth(), 300);
    // The engine's style is 2 by now, but only the width was asked for.
    EXPECT_EQ(Wire()->GetStyle(), 0);
    EXPECT_EQ(Ring(ring)->GetWidth(), 100);
    EXPECT_EQ(Ring(arcWire)->GetWidth(), 50);

    s->Undo();
    EXPECT_EQ(Wire()->GetWidth(), 20);
}

TEST_F(WireDefaults, ArcWiresTakeWidthStyleAndSegmentsKeepingTheirFlags)
{
    SelectAll();
    WireAndRingSettings w;
    w.ApplyArcWireWidth = w.ApplyArcWireEnd = w.ApplyArcWireSegments = true;
    layout.ApplyWireSettings(w);
    TDpRing* a = Ring(arcWire);
    ASSERT_TRUE(a->IsArcWire());
    EXPECT_EQ(a->GetWidth(), 300);
    EXPECT_EQ(a->GetStyle(), 2);
    // An arc wire takes the engine's 36 as its node count, where a ring would get 37.
    EXPECT_EQ(a->GetNumNodes(), 36);
    // Made with a = b = true, so its flags are 1. Rebuilding the record must carry them over, or
    // the arc would change its course.
    EXPECT_EQ(a->GetFlags(), 1u);
    EXPECT_EQ(Ring(ring)->GetNumNodes(), 73);
}

TEST_F(WireDefaults, NothingSelectedDoesNothing)
{
    s->DeSelectAll();
    const uint32_t undoTop = s->UndoList->Top;
    // SelectionOnly keeps its initial value, which confines the pass to the selection. With
    // nothing selected, both switches have no effect and no undo step is opened.
    WireAndRingSettings w;
    w.ApplyRingSegments = w.ApplyWireWidth = true;
    layout.ApplyWireSettings(w);
    EXPECT_EQ(s->UndoList->Top, undoTop);
    EXPECT_EQ(Ring(ring)->GetNumNodes(), 73);
    EXPECT_EQ(Wire()->GetWidth(), 20);
}

TEST_F(WireDefaults, EveryObjectOfEverySymbolWithoutUndoMarksTheLayout)
{
    TQ5Symbol* other = layout.AddSymbol(5, "other");
    ASSERT_TRUE(other);
    const uint64_t otherRing = other->Records().Offset(other->AddRing(0, 0, 2000, 10, 1).Record());
    // The records made in SetUp left steps behind. The check below that this is above 0 ensures
    // that the history really had something to lose.
    const uint32_t undoTop = s->UndoList->Top;
    layout.Changed = false;

    WireAndRingSettings w;
    w.SelectionOnly = false;
    w.ApplyRingSegments = w.ApplyRingWidth = true;
    // A width beyond the compact form makes the ring record longer.
    engine.WireThickness = 2.5;
    layout.ApplyWireSettings(w);
    EXPECT_EQ(Ring(ring)->GetNumNodes(), 37);
    EXPECT_EQ(Ring(ring)->GetWidth(), 2.5);
    // Seven words against four in the compact form. That is where the 3 added to the later offsets
    // comes from; the ring is the first record, so its own offset stays valid.
    EXPECT_EQ(Ring(ring)->Length(), 7u);
    EXPECT_EQ(static_cast<TDpRing*>(vortest::TStorageAccess::At(other, otherRing))->GetNumNodes(), 37);
    // The records behind the longer ring are intact.
    EXPECT_EQ(Ring(arcWire + 3)->GetNumNodes(), 16);
    EXPECT_EQ(static_cast<TDpWire*>(vortest::TStorageAccess::At(s, wire + 3))->GetWidth(), 20);
    // The pass cannot be undone, and a symbol it rewrote keeps no history
    // whose steps would put records back by offsets that no longer match.
    ASSERT_GT(undoTop, 0u);
    EXPECT_EQ(s->UndoList->Top, 0u);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
    EXPECT_TRUE(layout.Changed);
}

// On a long list with the first, the last and spread records selected and
// rings that grow longer, the defaults give word for word what they give
// each record alone, the records between are intact, and one undo step
// takes it all back and redo gives it again; the pass over the whole layout
// gives the same records without undo.
TEST_F(WireDefaults, ManyRecordsComeOutAsEachAlone)
{
    const double xy[4] = {0, 0, 5000, 0};
    // With the three records from SetUp this makes 203, numbered 0 to 202, so that 202 below is
    // the last one.
    for (int i = 0; i < 200; ++i) {
        const double x = i * 10000.0;
        if (i % 4 == 0)
            s->AddRing(x, 0, 1000, 100, 1).Record();
        else if (i % 4 == 1)
            s->AddArcWire(x, 0, x + 1000, 0, x, 1000, 50, 0, 16, true, true, 1).Record();
        else if (i % 4 == 2)
            s->AddWire(xy, 2, 20, 0, 1).Record();
        else
            s->AddRectangle(x, 0, x + 10, 10, 1).Record();
    }
    // A width beyond the compact form makes a ring record longer.
    engine.WireThickness = 2.5;
    WireAndRingSettings w;
    w.ApplyRingSegments = w.ApplyRingWidth = w.ApplyArcWireWidth = w.ApplyWireWidth = true;
    for (const bool selectionOnly : {true, false}) {
        // Each pass works on a layout of its own, filled from s. The source is never altered, so
        // both passes start from the same records.
        TQ5Layout own;
        own.AddLayer(1, 0, u"");
        TQ5Symbol* t = own.Symbols;
        int i = 0;
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject(), ++i) {
            TVorObject* copy = t->AddObject(vorrec::Build([r = r] { return r; })).Record();
            // The flag is written directly into the copy, past any bookkeeping, so the
            // EvaluateSelection after the loop is needed before a command can see the selection.
            copy->SetFlag(ofSelected, i == 0 || i == 202 || i % 5 == 2);
        }
        t->EvaluateSelection();
        // Drops the steps of the copying, so one Undo further down means the command itself.
        t->UndoList->Clear();
        const symtest::Snapshot before = symtest::Take(t);

        std::vector<uint64_t> expected;
        for (const TVorObject* r = t->GetObjectList(); r; r = r->NextObject()) {
            TQ5Layout alone;
            alone.AddLayer(1, 0, u"");
            vortest::Stored(alone.Symbols->AddObject(vorrec::Build([r = r] { return r; })).Record());
            alone.Symbols->EvaluateSelection();
            // In the selection pass an unselected record goes into the expected words as it was
            // copied. That makes the comparison cover the records in between as well.
            if (r->IsSelected() || !selectionOnly) {
                w.SelectionOnly = selectionOnly;
                alone.ApplyWireSettings(w);
            }
            const TQ5Symbol* one = alone.Symbols;
            expected.insert(expected.end(), one->Records().Data(), one->Records().Data() + one->Records().Used());
        }
        w.SelectionOnly = selectionOnly;
        own.ApplyWireSettings(w);
        const symtest::Snapshot after = symtest::Take(t);
        EXPECT_EQ(after.words, expected) << selectionOnly;
        EXPECT_EQ(after.count, before.count) << selectionOnly;
        // Some rings must really have grown, or the shifting of the later records would not have
        // been put to the test.
        EXPECT_GT(after.words.size(), before.words.size()) << selectionOnly;
        if (!selectionOnly) {
            EXPECT_FALSE(t->UndoList->GetCanUndo());
            continue;
        }
        // This command does not give the selection back on undo.
        const auto unselected = [](symtest::Snapshot snap) {
            for (size_t at = 0; at < snap.words.size() && snap.words[at] != 0;) {
                auto* r = reinterpret_cast<TVorObject*>(&snap.words[at]);
                r->Deselect();
                at += r->Length();
            }
            return snap;
        };
        t->Undo();
        EXPECT_EQ(unselected(symtest::Take(t)), unselected(before));
        t->Redo();
        EXPECT_EQ(unselected(symtest::Take(t)), unselected(after));
    }
}

// Applied through the dialog, to the selection or to every object, the
// new widths reach the selection's box and the status line at once, for
// one selected wire and for a wire with a ring.
TEST_F(WireDefaults, TheSelectionSummaryFollowsTheNewWidths)
{
    TQ6PaintBox view;
    layout.View = &view;
    view.SetLayout(&layout);
    engine.SetActiveView(&view);
    std::u16string status;
    engine.OnStatus = [&status](void*, const char16_t* text) { status = text; };
    for (const bool selectionOnly : {true, false})
        for (const bool withRing : {false, true}) {
            SCOPED_TRACE(testing::Message() << "selection only " << selectionOnly << ", ring " << withRing);
            // Every wire and ring back to the narrow width.
            engine.WireThickness = 20;
            WireAndRingSettings narrow;
            narrow.SelectionOnly = false;
            narrow.ApplyWireWidth = narrow.ApplyRingWidth = true;
            ASSERT_TRUE(layout.ApplyWireSettings(narrow));
            s->DeSelectAll();
            Wire()->Select();
            if (withRing)
                Ring(ring)->Select();
            s->EvaluateSelection();
            const std::u16string before = status;
            // Taken with the narrow width. Wider lines reach further down, so the selection's
            // lower edge has to fall below this value.
            const double yBefore = s->CExtra().SelYmin;

            SetDialogHook([selectionOnly](const char*, void* record) {
                auto* w = static_cast<WireAndRingSettings*>(record);
                w->WireWidth = 300;
                w->SelectionOnly = selectionOnly;
                w->ApplyWireWidth = w->ApplyRingWidth = true;
                return true;
            });
            ASSERT_TRUE(engine.DoWireSettings());
            ASSERT_EQ(Wire()->GetWidth(), 300);
            const double yMin = withRing ? Box(Ring(ring), 1) : Box(Wire(), 1);
            EXPECT_LT(yMin, yBefore);
            // No EvaluateSelection has been called since the dialog, so this and the status text
            // show whether the command refreshed the summary itself. The call further down must
            // then produce the same text again.
            EXPECT_EQ(s->CExtra().SelYmin, yMin);
            EXPECT_EQ(s->NumSelected, withRing ? 2 : 1);
            const std::u16string after = status;
            EXPECT_NE(after, before);
            s->EvaluateSelection();
            EXPECT_EQ(after, status);
        }
    SetDialogHook({});
    // The callback refers to the local status and the view is local too, while the engine and the
    // layout live on into the fixture's teardown. All links to them are cut here.
    engine.OnStatus = nullptr;
    engine.SetActiveView(nullptr);
    layout.View = nullptr;
}

TEST_F(WireDefaults, TheEngineAppliesItsDialogToTheActiveLayout)
{
    TQ6PaintBox view;
    layout.View = &view;
    view.SetLayout(&layout);
    engine.SetActiveView(&view);
    SetDialogHook([](const char*, void* record) {
        auto* w = static_cast<WireAndRingSettings*>(record);
        w->NumSegments = 24;
        w->SelectionOnly = false;
        w->ApplyRingSegments = true;
        return true;
    });
    EXPECT_TRUE(engine.DoWireSettings());
    // The dialog's 24 counts, not the engine's 36, and gives 24 + 1 nodes. With SelectionOnly off
    // the ring need not be selected.
    EXPECT_EQ(Ring(ring)->GetNumNodes(), 25);
    engine.SetActiveView(nullptr);
    layout.View = nullptr;
}
