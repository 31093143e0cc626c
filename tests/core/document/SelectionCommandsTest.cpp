// The layout's commands on the selection: duplicating (the dialog road and
// the curve), transforming through the transform dialog and directly, and
// the boolean operations with their recovery undo.

#include "EngineLayoutTest.h"
#include "SymbolTestSupport.h"

#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "components/DlgCancel.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace symtest;

namespace {

// Coordinates are in nanometres, so 3 * um is 3000. Bare numbers such as 1e16 in the range tests
// are nanometres too, while the curve expressions further down give micrometres.
constexpr double um = 1000.0;

// The comparison is exact, without a tolerance. It suits checks that an undo, a redo or a refusal
// gives back the very same bounds, and checks that two copies did not collapse into one; computed
// positions are mostly compared with EXPECT_NEAR on single edges instead.
struct Box {
    double xmin, ymin, xmax, ymax;
    bool operator==(const Box&) const = default;
};

Box BoundsOf(const TVorObject* r)
{
    Box b{};
    r->GetObjectBounds(b.xmin, b.ymin, b.xmax, b.ymax);
    return b;
}

// The boxes come in record order, so a test may index them: the original first, then its copies in
// the order they were added. Two such lists are equal when the order agrees as well as the boxes.
std::vector<Box> TopLevelBounds(const TQ5Symbol* s)
{
    std::vector<Box> out;
    // The walk ends at a null pointer or at a record of length zero. Records flagged ofMember
    // belong to another record and are skipped, so that one compound object does not count several
    // times.
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (!r->HasFlag(ofMember))
            out.push_back(BoundsOf(r));
    return out;
}

// Installs a dialog hook for the test's lifetime.
class DialogAnswer {
public:
    // SetDialogHook hands back the hook it replaces, and the destructor puts that one back. Nested
    // answers therefore have to end in reverse order of their creation, which block scope gives.
    // Hooks capture locals by reference, so whatever they write to must be declared before the
    // DialogAnswer.
    explicit DialogAnswer(TKtDialogHook hook) : previous_(SetDialogHook(std::move(hook))) {}
    ~DialogAnswer() { SetDialogHook(previous_); }

private:
    TKtDialogHook previous_;
};

// The commands go through layout_, and the tests read the outcome from main_. A test that puts a
// new layout into layout_ must also point main_ at that layout's Symbols, or main_ would refer to
// the destroyed one.
class SelectionCommands : public EngineLayoutTest {
protected:
    // Adds a rectangle on layer 1 and leaves the symbol ready for a command. With selected set to
    // false the shape is a bystander, which lets a test show that a command keeps to the
    // selection.
    TVorObject* Rect(double x1, double y1, double x2, double y2, bool selected = true)
    {
        TVorObject* r = main_->AddRectangle(x1, y1, x2, y2, 1).Record();
        if (selected)
            r->Select();
        // Select works on the record alone, so the symbol's summary of the selection (NumSelected
        // and the Sel bounds) has to be worked out again before a command or an expectation reads
        // it.
        main_->EvaluateSelection();
        main_->Extra().SingleLayer = 1;
        return r;
    }

    // Forgets the set-up's undo records, so that a step shows.
    void Settle() { main_->UndoList->Clear(); }

};

} // namespace

// ---------------------------------------------------------------- duplicate

TEST_F(SelectionCommands, CurveCopiesEachStepFromThePreviousCopyAsOneUndoStep)
{
    Rect(0, 0, 1 * um, 1 * um);
    Settle();
    DuplicateSettings seen;
    // The hook stands in for the user: true confirms the dialog with whatever was written into the
    // record, false cancels it. The record arrives as a void pointer and the cast is unchecked, so
    // the entry name is compared first.
    DialogAnswer hook([&](const char* entry, void* record) {
        EXPECT_STREQ(entry, "DoDuplicateDlg");
        auto* s = static_cast<DuplicateSettings*>(record);
        seen = *s;
        s->Page = 3;
        s->Start = 1;
        s->Step = 1;
        s->Steps = 3;
        // With Start 1, Step 1 and three steps t takes the values 1, 2 and 3, which puts the left
        // edges at 1000, 2000 and 3000 nm. Each value is thus the distance from the original;
        // adding each one to the copy before would give 1, 3 and 6 um.
        s->CurveX = "t";
        s->CurveY = "0";
        s->CurveAngle = "0";
        return true;
    });
    layout_->Duplicate();

    // What the layout offered: the settings file's defaults and the
    // selection's size as the spacings; no array for a plain shape.
    EXPECT_EQ(seen.Rows, 2);
    EXPECT_EQ(seen.Columns, 1);
    EXPECT_EQ(seen.Steps, 10);
    EXPECT_EQ(seen.CurveOrigin, 5);
    EXPECT_EQ(seen.CurveX, "t");
    EXPECT_EQ(seen.CurveAngle, "0");
    // The selected square is 1 um wide and high, and its size is offered as the spacing, so an
    // array made with these defaults would have its cells touch without overlapping.
    EXPECT_DOUBLE_EQ(seen.ColumnSpacing, 1 * um);
    EXPECT_DOUBLE_EQ(seen.RowSpacing, 1 * um);
    EXPECT_FALSE(seen.SymbolArray);

    const std::vector<Box> all = TopLevelBounds(main_);
    ASSERT_EQ(all.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(all[k].xmin, k * um, 1e-6) << k;
        EXPECT_NEAR(all[k].ymin, 0, 1e-6) << k;
    }
    // After the command the last copy alone is selected, so the selection starts at 3 um rather
    // than at the original.
    EXPECT_EQ(main_->NumSelected, 1u);
    EXPECT_NEAR(main_->CExtra().SelXmin, 3 * um, 1e-6);
    boxes_.texts.clear();
    // A single undo has to take away all three copies. That no further undo is possible shows that
    // the copies did not open a step each.
    layout_->Undo();
    EXPECT_EQ(TopLevelBounds(main_).size(), 1u);
    EXPECT_FALSE(layout_->GetCanUndo());

    // The curve page's keys were written and come back the next time.
    DialogAnswer again([&](const char*, void* record) {
        seen = *static_cast<DuplicateSettings*>(record);
        return false;
    });
    layout_->Duplicate();
    EXPECT_EQ(seen.Steps, 3);
    EXPECT_EQ(seen.CurveY, "0");
}

TEST_F(SelectionCommands, CurveAngleTurnsTheFirstCopyAndTheRestInheritIt)
{
    Rect(0, 0, 2 * um, 1 * um);
    Settle();
    // t is 0 and then 1, so the copies are placed 0 and 10 um along x, with origin 7 as the
    // lower-left corner. Turning the 2 by 1 um rectangle by 90 degrees about (0, 0) gives x from
    // -1 to 0 um and y from 0 to 2 um.
    layout_->DuplicateCurve(0, 1, 2, 7, "t*10", "0", "90");
    const std::vector<Box> all = TopLevelBounds(main_);
    ASSERT_EQ(all.size(), 3u);
    // Turned by 90 degrees about the moved lower-left corner: 1 wide, 2 high.
    for (int k = 1; k < 3; ++k) {
        EXPECT_NEAR(all[k].xmax - all[k].xmin, 1 * um, 1e-6) << k;
        EXPECT_NEAR(all[k].ymax - all[k].ymin, 2 * um, 1e-6) << k;
        // The turned shape lies to the left of its pivot, so its right edge marks the position: 0
        // for k = 1 and 10 um for k = 2. Had the second copy been turned once more, to 180
        // degrees, it would be 2 um wide and 1 um high again.
        EXPECT_NEAR(all[k].xmax, (k - 1) * 10 * um, 1e-6) << k;
    }
}

TEST_F(SelectionCommands, CurveThatCannotBeEvaluatedSaysAtWhichT)
{
    Rect(0, 0, 1 * um, 1 * um);
    Settle();
    const Snapshot before = Take(main_);
    // The x expression is incomplete and fails at the first value of t, so the message names the
    // start value 1. It has to come before anything is copied, as the unchanged snapshot and the
    // missing undo step show.
    layout_->DuplicateCurve(1, 1, 3, 5, "t+", "0", "0");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0], u"Error while evaluation expressions for t=1");
    EXPECT_EQ(Take(main_), before);
    EXPECT_FALSE(layout_->GetCanUndo());

    boxes_.texts.clear();
    // Here x and y are valid and the angle alone is broken, so all three expressions must be
    // evaluated before a copy is made. The start value 0.25 shows that the message prints
    // fractions as they are.
    layout_->DuplicateCurve(0.25, 1, 3, 5, "t", "0", "(");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0], u"Error while evaluation expressions for t=0.25");
    EXPECT_EQ(Take(main_), before);
}

// Every page of the duplicate dialog: a copy beyond the 64-bit thousandths
// of the records would be capped, and different copies would become one.
// Such a command is refused before the first copy is made.
TEST_F(SelectionCommands, ADuplicationBeyondTheCoordinateRangeIsRefusedAndChangesNothing)
{
    const std::u16string refusal =
        u"The transformed selection would lie beyond the coordinate range of a layout! Nothing was changed.";
    // A refusal brings the dialog back with what was typed; that showing is
    // cancelled.
    int shown = 0;
    // Wraps a function that fills in the settings into a command that runs the whole dialog road.
    // The inner lambda keeps fill by value because it runs long after page has returned; shown is
    // shared by reference so that the loop below can reset and read it.
    const auto page = [this, &shown](auto fill) {
        return [this, fill, &shown] {
            DialogAnswer hook([&](const char*, void* record) {
                // The second showing must be cancelled. Confirming it with the same values would
                // be refused again and bring the dialog back once more, without end.
                if (++shown > 1)
                    return false;
                fill(*static_cast<DuplicateSettings*>(record));
                return true;
            });
            layout_->Duplicate();
        };
    };
    // The fillers capture their arguments by value, since they are called when the case runs and
    // not when the table is built. Page picks the sort of duplication: 0 array, 1 radial, 2 line,
    // 3 curve.
    const auto line = [](int count, double dx, double dy) {
        return [=](DuplicateSettings& s) {
            s.Page = 2;
            s.LineCount = count;
            s.LineDx = dx;
            s.LineDy = dy;
        };
    };
    const auto lattice = [](int rows, int columns, double rowPitch, double columnPitch, double rowShear) {
        return [=](DuplicateSettings& s) {
            s.Page = 0;
            s.Rows = rows;
            s.Columns = columns;
            s.RowSpacing = rowPitch;
            s.ColumnSpacing = columnPitch;
            s.RowShear = rowShear;
            s.ColumnShear = 0;
        };
    };
    // FullCircle is switched off so that StepAngle counts as given. With two elements, a step of
    // 180 degrees and a centre at x = 4e15, a shape near zero lands close to 8e15.
    const auto radial = [](int count, double cx, double angle, bool rotate) {
        return [=](DuplicateSettings& s) {
            s.Page = 1;
            s.RadialCount = count;
            s.RadialCenterX = cx;
            s.RadialCenterY = 0;
            s.StepAngle = angle;
            s.Rotate = rotate;
            s.FullCircle = false;
        };
    };
    const auto curve = [](const char* x, const char* y, int steps) {
        return [=](DuplicateSettings& s) {
            s.Page = 3;
            s.Start = 1;
            s.Step = 1;
            s.Steps = steps;
            s.CurveOrigin = 5;
            s.CurveX = x;
            s.CurveY = y;
            s.CurveAngle = "0";
        };
    };
    // The range ends near 9.2e15 nm on either side of zero. A line of three by -5e15 puts its
    // middle copy inside and its last at -1e16. The radial case of 5000 steps of 0.04 degrees
    // about 4.7e15 is the subtle one: the last copy, at 199.96 degrees, lies near 9.12e15 and
    // fits, but the copy at 180 degrees reaches 9.4e15. Checking the end copies is therefore not
    // enough for a circle.
    const struct {
        const char* name;
        std::function<void()> command;
        // Two rectangles are selected, so the number is twice the elements. Counts for lines,
        // arrays and circles include the original: a line of three gives 6 and a 2 by 2 array 8. A
        // curve's steps come on top of the original, so two steps give 2 * (1 + 2) = 6.
        size_t records;   // 0: refused
    } cases[] = {
        {"line", page(line(2, 1e16, 0)), 0},
        {"line whose last copy is too far", page(line(3, 0, -5e15)), 0},
        {"line by NaN", [this] { layout_->Duplicate(2, std::nan(""), 0); }, 0},
        {"array columns", page(lattice(1, 3, 0, 5e15, 0)), 0},
        {"array rows sheared", page(lattice(3, 1, 1 * um, 0, -5e15)), 0},
        {"array by infinity", [this] { layout_->Duplicate(2, 2, HUGE_VAL, 1 * um, 0, 0, false); }, 0},
        {"radial about a far centre", page(radial(3, 9e15, 90, true)), 0},
        {"radial without turning", page(radial(2, -5e15, 180, false)), 0},
        {"radial whose copy half way round is too far",
         [this] { layout_->Duplicate(5000, 4.7e15, 0, 0.04, true, false); }, 0},
        {"curve whose second copy is too far", page(curve("t*6000000000000", "0", 2)), 0},
        {"curve far in y", page(curve("0", "-10000000000000", 1)), 0},
        // Just inside the range: every copy is made.
        {"line to the edge of the range", page(line(3, 4e15, 0)), 6},
        {"array to the edge of the range", page(lattice(2, 2, 4e15, 4e15, 0)), 8},
        {"radial to the edge of the range", page(radial(2, 4e15, 180, true)), 4},
        {"curve to the edge of the range", page(curve("t*4000000000000", "0", 2)), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new layout, so no selection, undo step or record carries over.
        // The commands captured this and look up layout_ when they run, so they act on the new
        // one.
        layout_ = std::make_unique<TQ5Layout>();
        main_ = layout_->Symbols;
        Rect(10 * um, 10 * um, 20 * um, 20 * um);
        Rect(30 * um, 10 * um, 40 * um, 20 * um);
        Settle();
        // The raw words of the record buffer are compared rather than the bounds, so a refused
        // command may not have touched a flag or a hidden field either.
        const std::vector<uint64_t> before(main_->Records().Data(), main_->Records().Data() + main_->Records().Used());
        boxes_.texts.clear();
        shown = 0;
        c.command();
        // A dialog's refusal shows it once more.
        if (shown > 0)
            EXPECT_EQ(shown, c.records == 0 ? 2 : 1);
        const std::vector<uint64_t> after(main_->Records().Data(), main_->Records().Data() + main_->Records().Used());
        if (c.records == 0) {
            EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{refusal});
            EXPECT_EQ(after, before);
            EXPECT_FALSE(layout_->GetCanUndo());
            EXPECT_EQ(main_->NumSelected, 2u);
        } else {
            EXPECT_TRUE(boxes_.texts.empty());
            const std::vector<Box> all = TopLevelBounds(main_);
            EXPECT_EQ(all.size(), c.records);
            // No two copies became one.
            for (size_t i = 0; i < all.size(); ++i)
                for (size_t j = i + 1; j < all.size(); ++j)
                    EXPECT_FALSE(all[i] == all[j]) << i << " " << j;
            EXPECT_TRUE(layout_->GetCanUndo());
        }
    }
}

TEST_F(SelectionCommands, OneSelectedInstanceIsOfferedAsAnArray)
{
    TQ5Symbol* cell = layout_->AddSymbol(1, "Cell");
    vortest::Stored(cell->AddRectangle(0, 0, 2 * um, 2 * um, 1).Record());
    cell->UpdateSymbolBounds();
    // The instance is built in a plain word buffer and selected there, before it is added. The
    // buffer w has to live until AddObject has run, because the builder below returns a pointer
    // into it.
    std::vector<uint64_t> w = Instance(1);
    reinterpret_cast<TVorObject*>(w.data())->SetFlag(ofSelected, true);
    vortest::Stored(main_->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w.data())] { return r; })).Record());
    main_->EvaluateSelection();
    bool offered = false;
    DialogAnswer hook([&](const char*, void* record) {
        // SymbolArray is read as the layout offers it, and the dialog is cancelled so that the
        // instance stays selected for the second try.
        offered = static_cast<DuplicateSettings*>(record)->SymbolArray;
        return false;
    });
    layout_->Duplicate();
    EXPECT_TRUE(offered);
    // With a plain rectangle selected beside the instance, the selection is no longer a lone
    // instance. The second Duplicate has to write false over the true that offered still holds.
    Rect(5 * um, 0, 6 * um, 1 * um);
    layout_->Duplicate();
    EXPECT_FALSE(offered);
}

TEST_F(SelectionCommands, CommandsWithoutWhatTheyNeedOpenNoUndoStep)
{
    Rect(0, 0, 1 * um, 1 * um);
    // The bystander overlaps nothing and stays unselected, so that a second shape exists but the
    // operations needing two operands find one in the selection.
    Rect(2 * um, 0, 3 * um, 1 * um, false);
    Settle();
    const Snapshot before = Take(main_);
    // A cancelled dialog counts as a missing need too: Duplicate and Transform(-1) must return
    // without having opened a step.
    DialogAnswer cancel([](const char*, void*) { return false; });
    layout_->Duplicate();
    layout_->Transform(-1);
    layout_->DeleteDuplicates();
    layout_->Intersect();
    layout_->XOR();
    layout_->Subtract();
    EXPECT_EQ(Take(main_), before);
    main_->DeSelectAll();
    // The reference is taken anew because the first one was made while a rectangle was selected.
    // The commands that follow get complete arguments and lack nothing but a selection.
    const Snapshot none = Take(main_);
    layout_->Duplicate(3, 1 * um, 0);
    layout_->DuplicateCurve(1, 1, 3, 5, "t", "0", "0");
    layout_->Move(1 * um, 0);
    layout_->MirrorH();
    layout_->Merge();
    EXPECT_EQ(Take(main_), none);
    // Asked once at the end, this covers both groups: a step left open by any command above would
    // still be in the undo list.
    EXPECT_FALSE(layout_->GetCanUndo());
    EXPECT_TRUE(boxes_.texts.empty());
}

// ---------------------------------------------------------------- transform

TEST_F(SelectionCommands, AbsoluteMoveBringsTheChosenOriginOntoTheTarget)
{
    Rect(2 * um, 3 * um, 5 * um, 7 * um);
    Settle();
    std::vector<int> pages;
    TransformSettings seen;
    DialogAnswer hook([&](const char* entry, void* record) {
        EXPECT_STREQ(entry, "DoTransformDlg");
        auto* s = static_cast<TransformSettings*>(record);
        // The settings are copied before they are overwritten, so seen holds what the layout
        // offered, including the bounds of the selection.
        seen = *s;
        pages.push_back(s->Page);
        s->Page = 0;
        s->MoveRelative = false;
        // Origin 7 is the lower-left corner and the move is absolute, so that corner goes from (2,
        // 3) um to (10, 20) um. The shape is 3 um wide, which puts its right edge at 13 um.
        s->MoveOrigin = 7;
        s->MoveX = 10 * um;
        s->MoveY = 20 * um;
        return true;
    });
    layout_->Transform(2);
    EXPECT_DOUBLE_EQ(seen.Xmin, 2 * um);
    EXPECT_DOUBLE_EQ(seen.Ymax, 7 * um);
    EXPECT_NEAR(main_->CExtra().SelXmin, 10 * um, 1e-6);
    EXPECT_NEAR(main_->CExtra().SelYmin, 20 * um, 1e-6);
    EXPECT_NEAR(main_->CExtra().SelXmax, 13 * um, 1e-6);
    layout_->Undo();
    EXPECT_NEAR(BoundsOf(main_->GetObjectList()).xmin, 2 * um, 1e-6);

    // -1 keeps the page the dialog returned last; origin 9 the lower right.
    main_->GetObjectList()->Select();
    main_->EvaluateSelection();
    layout_->Transform(-1);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], 2);
    EXPECT_EQ(pages[1], 0);

    // The copy of the offered settings supplies sensible values for the fields not set here. With
    // LeaveOriginal the original stays as the first box and the copy follows as the second; its
    // lower-right corner goes to the origin, so it spans x from -3 to 0 um.
    TransformSettings s = seen;
    s.Page = 0;
    s.MoveRelative = false;
    s.MoveOrigin = 9;
    s.MoveX = 0;
    s.MoveY = 0;
    s.LeaveOriginal = true;
    layout_->Transform(s);
    const std::vector<Box> all = TopLevelBounds(main_);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NEAR(all[1].xmax, 0, 1e-6);
    EXPECT_NEAR(all[1].ymin, 0, 1e-6);
}

TEST_F(SelectionCommands, MirrorFlipsAboutTheCentreOfTheBounds)
{
    // A right triangle is used because it is not symmetrical. Its centre is at x = 2 um, so x
    // becomes 4 - x: (0, 2) goes to (4, 2), while the two corners on the base change places.
    const double tri[] = {0, 0, 4 * um, 0, 0, 2 * um};
    main_->AddPoly(tri, 3, 1).Record()->Select();
    main_->EvaluateSelection();
    Settle();
    layout_->MirrorH();
    // The bounds are the same before and after the mirroring. They prove that the axis went
    // through the centre, but not that anything was flipped; that takes the vertices.
    EXPECT_NEAR(main_->CExtra().SelXmin, 0, 1e-6);
    EXPECT_NEAR(main_->CExtra().SelXmax, 4 * um, 1e-6);
    // The right angle moved to the right side: a point (4, 2) now, none at
    // (0, 2).
    ASSERT_EQ(main_->GetObjectList()->Kind(), okPoly);
    const auto* p = static_cast<const TDpPoly*>(main_->GetObjectList());
    bool right = false, left = false;
    // Points holds x and y in turn. The whole outline is searched, so the test does not depend on
    // which vertex the mirrored polygon starts with or which way round it runs.
    for (unsigned i = 0; i < p->GetNumPoints(); ++i) {
        const double x = p->Points()[2 * i], y = p->Points()[2 * i + 1];
        right = right || (std::abs(x - 4 * um) < 1e-6 && std::abs(y - 2 * um) < 1e-6);
        left = left || (std::abs(x) < 1e-6 && std::abs(y - 2 * um) < 1e-6);
    }
    EXPECT_TRUE(right);
    EXPECT_FALSE(left);
    EXPECT_TRUE(layout_->GetCanUndo());
}

// Every road of scale, mirror, move and rotate: a result beyond the 64-bit
// thousandths of the records would be capped, and different shapes would
// become one. Such a command is refused with a word and changes nothing.
TEST_F(SelectionCommands, ATransformBeyondTheCoordinateRangeIsRefusedAndChangesNothing)
{
    const std::u16string refusal =
        u"The transformed selection would lie beyond the coordinate range of a layout! Nothing was changed.";
    // A refusal brings the dialog back with what was typed; that showing is
    // cancelled.
    int shown = 0;
    // LeaveOriginal is cleared before fill runs, so a case gets the plain transform unless it asks
    // for copies itself. As the dialog may remember earlier values, relying on the offered one
    // would tie the cases together.
    const auto page = [this, &shown](auto fill) {
        return [this, fill, &shown] {
            DialogAnswer hook([&](const char*, void* record) {
                if (++shown > 1)
                    return false;
                auto& s = *static_cast<TransformSettings*>(record);
                s.LeaveOriginal = false;
                fill(s);
                return true;
            });
            layout_->Transform(-1);
        };
    };
    // A corner at 10 um is 1e4 nm, so a scale of 1e12 takes it to 1e16, past the range. Mirroring
    // it about 9e15 or turning it by 180 degrees there gives nearly 1.8e16. The NaN case needs its
    // own handling in any limit check, since every ordered comparison with NaN is false and a test
    // for "too large" would let it pass.
    const struct {
        const char* name;
        std::function<void()> command;
        bool refused;
    } cases[] = {
        {"scale page", page([](TransformSettings& s) {
             s.Page = 1;
             s.OriginX = s.OriginY = 0;
             s.ScaleX = s.ScaleY = 1e12;
         }), true},
        {"scale page, copies", page([](TransformSettings& s) {
             s.Page = 1;
             s.OriginX = s.OriginY = 0;
             s.ScaleX = 1;
             s.ScaleY = -1e12;
             s.LeaveOriginal = true;
         }), true},
        {"scale", [this] { layout_->Scale(0, 0, 1e12, 1e12); }, true},
        {"scale by infinity", [this] { layout_->Scale(0, 0, HUGE_VAL, 1); }, true},
        {"scale by NaN", [this] { layout_->Scale(0, 0, 1, std::nan("")); }, true},
        {"mirror page far away", page([](TransformSettings& s) {
             s.Page = 3;
             s.MirrorHorizontal = true;
             s.MirrorOrigin = 9e15;
         }), true},
        {"move page", page([](TransformSettings& s) {
             s.Page = 0;
             s.MoveRelative = true;
             s.MoveX = 1e16;
             s.MoveY = 0;
         }), true},
        {"move", [this] { layout_->Move(0, -1e16); }, true},
        {"rotate about a far centre", [this] { layout_->Rotate(9e15, 0, 180); }, true},
        {"grow", [this] { layout_->GrowShrink(1e16, false); }, true},
        // Just inside the range: the two boxes stay two.
        {"scale to the edge of the range", [this] { layout_->Scale(0, 0, 2e11, 2e11); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layout_ = std::make_unique<TQ5Layout>();
        main_ = layout_->Symbols;
        Rect(10 * um, 10 * um, 20 * um, 20 * um);
        Rect(30 * um, 10 * um, 40 * um, 20 * um);
        Settle();
        const std::vector<uint64_t> before(main_->Records().Data(), main_->Records().Data() + main_->Records().Used());
        boxes_.texts.clear();
        shown = 0;
        c.command();
        // A dialog's refusal shows it once more.
        if (shown > 0)
            EXPECT_EQ(shown, c.refused ? 2 : 1);
        const std::vector<uint64_t> after(main_->Records().Data(), main_->Records().Data() + main_->Records().Used());
        if (c.refused) {
            EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{refusal});
            EXPECT_EQ(after, before);
            EXPECT_FALSE(layout_->GetCanUndo());
            EXPECT_EQ(main_->NumSelected, 2u);
        } else {
            EXPECT_TRUE(boxes_.texts.empty());
            const std::vector<Box> all = TopLevelBounds(main_);
            ASSERT_EQ(all.size(), 2u);
            // The corners at 10, 20, 30 and 40 um times 2e11 give 2e15, 4e15, 6e15 and 8e15. These
            // are whole numbers below 2^53, about 9.007e15, so a double holds them exactly and no
            // tolerance is needed.
            EXPECT_EQ(all[0], (Box{2e15, 2e15, 4e15, 4e15}));
            EXPECT_EQ(all[1], (Box{6e15, 2e15, 8e15, 4e15}));
            EXPECT_TRUE(layout_->GetCanUndo());
        }
    }
}

// A refused command changes neither list: a move undone stays to be redone
// after each road below refuses what it would make, and the redo then
// brings the move back. The roads open their step before they build.
TEST_F(SelectionCommands, ARefusedEditKeepsTheUndoAndTheRedoList)
{
    const std::u16string range =
        u"The transformed selection would lie beyond the coordinate range of a layout! Nothing was changed.";
    const std::u16string value = u"The value lies beyond the coordinate range of a layout! Nothing was changed.";
    // The record stays a void pointer here and each filler casts it to the settings it expects.
    // The counter is local to one run, as no case looks at how often the dialog was shown.
    const auto dialog = [this](auto fill) {
        return [this, fill] {
            // The dialog that a refusal brings back is cancelled.
            int shown = 0;
            DialogAnswer hook([&](const char*, void* record) {
                if (++shown > 1)
                    return false;
                fill(record);
                return true;
            });
            layout_->Transform(-1);
        };
    };
    const struct {
        const char* name;
        std::function<void()> command;
        std::u16string text;
        // Set for a command that works on one object: the second rectangle is then left
        // unselected, so that Properties edits the first rectangle's own settings.
        bool single = false;
    } cases[] = {
        {"move", [this] { layout_->Move(1e16, 0); }, range},
        {"scale", [this] { layout_->Scale(0, 0, 1e14, 1e14); }, range},
        {"rotate", [this] { layout_->Rotate(9e15, 0, 180); }, range},
        {"transform page", dialog([](void* record) {
             auto& s = *static_cast<TransformSettings*>(record);
             s.LeaveOriginal = false;
             s.Page = 0;
             s.MoveRelative = true;
             s.MoveX = 1e16;
             s.MoveY = 0;
         }), range},
        {"transform page, copies", dialog([](void* record) {
             auto& s = *static_cast<TransformSettings*>(record);
             s.LeaveOriginal = true;
             s.Page = 1;
             s.OriginX = s.OriginY = 0;
             s.ScaleX = s.ScaleY = 1e14;
         }), range},
        {"align", [this] {
             int shown = 0;
             // Align opens another dialog with its own settings type, hence a hook of its own. A
             // spacing of 1e16 in the row pushes a rectangle past the range.
             DialogAnswer hook([&](const char*, void* record) {
                 if (++shown > 1)
                     return false;
                 auto& a = *static_cast<AlignSettings*>(record);
                 a.Horizontal = true;
                 a.HorizontalMode = 0;
                 a.HorizontalReference = 3;
                 a.HorizontalSpacing = 1e16;
                 return true;
             });
             layout_->Align();
         }, range},
        {"grow", [this] { layout_->GrowShrink(9.2e15 - 1000, false); }, range},
        {"grow by more than the range", [this] { layout_->GrowShrink(1e16, false); }, range},
        {"properties", [this] {
             int shown = 0;
             DialogAnswer hook([&](const char*, void* record) {
                 if (++shown > 1)
                     return false;
                 // The rectangle's right edge is typed in directly. Nothing is transformed here,
                 // so the message is the one about a value.
                 static_cast<RectangleSettings*>(record)->X2 = 1e16;
                 return true;
             });
             layout_->Properties();
         }, value, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layout_ = std::make_unique<TQ5Layout>();
        main_ = layout_->Symbols;
        Rect(10 * um, 10 * um, 20 * um, 20 * um);
        Rect(30 * um, 10 * um, 40 * um, 20 * um, !c.single);
        Settle();
        // A small move that is undone again leaves one step in the redo list. The two sets of
        // boxes must differ, otherwise the redo at the end would prove nothing.
        layout_->Move(1 * um, 0);
        const std::vector<Box> moved = TopLevelBounds(main_);
        layout_->Undo();
        const std::vector<Box> before = TopLevelBounds(main_);
        ASSERT_NE(before, moved);
        ASSERT_TRUE(layout_->GetCanRedo());
        // The marks are taken after the undo and before the command. Top and count are both
        // compared later, so a step that was opened and then dropped must leave neither data nor
        // an empty entry, and opening it must not have cost the redo step.
        const TQ5UndoList::TMark undo = main_->UndoList->Mark(), redo = main_->RedoList()->Mark();
        // The undo reselects what the move had selected.
        if (c.single) {
            main_->DeSelectAll();
            main_->GetObjectList()->Select();
            main_->EvaluateSelection();
        }
        boxes_.texts.clear();
        c.command();
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{c.text});
        EXPECT_EQ(TopLevelBounds(main_), before);
        EXPECT_EQ(main_->UndoList->Mark().top, undo.top);
        EXPECT_EQ(main_->UndoList->Mark().count, undo.count);
        EXPECT_EQ(main_->RedoList()->Mark().top, redo.top);
        EXPECT_EQ(main_->RedoList()->Mark().count, redo.count);
        EXPECT_TRUE(layout_->GetCanRedo());
        boxes_.texts.clear();
        // The kept redo step has to be usable and not just counted: it must run without a message
        // and lead to exactly the boxes the move had made.
        EXPECT_TRUE(layout_->Redo());
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_EQ(TopLevelBounds(main_), moved);
    }
}

// A few fields are narrower than the coordinate range: a regular polygon's
// first vertex offset and an arc's start x keep 48 bits of thousandths
// (about 1.4e11 nm), an arc's end x 62 bits, a wire's width 60 unsigned
// bits (about 1.15e15 nm). A command that would take one past its field
// is refused before anything changes, as one past the range is; within
// it the value is kept exactly.
TEST_F(SelectionCommands, ACommandTakingAFieldPastWhatItsRecordHoldsIsRefused)
{
    const std::u16string refusal =
        u"The transformed selection would lie beyond what the record can hold! Nothing was changed.";
    // The first vertex lies 40 um from the centre, an offset of 4e4 nm. A scale of 1e6 makes it
    // 4e10, within the 48-bit field; 1e7 makes it 4e11, past the limit of about 1.4e11, although
    // the coordinate range itself would still hold it.
    const auto rpoly = [this] { return main_->AddRPoly(0, 0, 40 * um, 0, 6, 1).Record(); };
    // The arc starts at (40 um, 0). Moved by 1e11 nm its start x is 1e11 + 4e4 and fits; 1.5e11
    // does not. Half a turn about x = 1e11 takes the start to nearly 2e11, which is past the field
    // too.
    const auto arc = [this] { return main_->AddArc(0, 0, 40 * um, 0, 0, 40 * um, 36, false, true, 1).Record(); };
    const auto wire = [this] {
        const double xy[] = {0, 0, 1000, 0};
        // The width is 1e6 nm. Scaled by 1e9 it becomes 1e15 and fits, by 2e9 it becomes 2e15 and
        // does not. Growing works on both sides, so 6e14 adds 1.2e15 to the width, which exceeds
        // the limit of about 1.15e15.
        return main_->AddWire(xy, 2, 1e6, 0, 1).Record();
    };
    const auto arcWire = [this] { return main_->AddArcWire(0, 0, 1000, 0, 0, 1000, 1e6, 0, 36, false, true, 1).Record(); };
    const struct {
        const char* name;
        std::function<TVorObject*()> make;
        std::function<void()> command;
        double kept;   // NaN: refused; otherwise the field afterwards
    } cases[] = {
        {"regular polygon scaled by 1e7", rpoly, [this] { layout_->Scale(0, 0, 1e7, 1e7); }, NAN},
        {"regular polygon scaled by 1e6", rpoly, [this] { layout_->Scale(0, 0, 1e6, 1e6); }, 4e10},
        {"regular polygon turned and scaled", rpoly, [this] {
             // The dialog comes back after the refusal; it is cancelled.
             DialogAnswer hook([shown = 0](const char*, void* record) mutable {
                 if (++shown > 1)
                     return false;
                 auto& t = *static_cast<TransformSettings*>(record);
                 t.Page = 1;
                 t.LeaveOriginal = false;
                 t.OriginX = t.OriginY = 0;
                 // A negative factor on both axes is a half turn together with the scaling, so the
                 // refusal has to look at the size of the offset and not just at positive values.
                 t.ScaleX = t.ScaleY = -1e7;
                 return true;
             });
             layout_->Transform(-1);
         }, NAN},
        {"arc moved by 150000000 um", arc, [this] { layout_->Move(150000000 * um, 0); }, NAN},
        {"arc moved by 100000000 um", arc, [this] { layout_->Move(100000000 * um, 0); }, 1e11 + 40 * um},
        {"arc copied 150000000 um away", arc, [this] { layout_->Duplicate(2, 150000000 * um, 0); }, NAN},
        {"arc turned about a far centre", arc, [this] { layout_->Rotate(1e11, 0, 180); }, NAN},
        {"wire scaled by 2e9", wire, [this] { layout_->Scale(0, 0, 2e9, 2e9); }, NAN},
        {"wire grown by 6e14", wire, [this] { layout_->GrowShrink(6e14, false); }, NAN},
        {"wire scaled by 1e9", wire, [this] { layout_->Scale(0, 0, 1e9, 1e9); }, 1e15},
        {"arc-shaped wire scaled by 2e9", arcWire, [this] { layout_->Scale(0, 0, 2e9, 2e9); }, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layout_ = std::make_unique<TQ5Layout>();
        main_ = layout_->Symbols;
        // make runs inside the loop because it adds to the main_ of the layout just created. The
        // shape does not come from Rect, so it is selected and the selection evaluated here.
        c.make()->Select();
        main_->EvaluateSelection();
        Settle();
        const std::vector<uint64_t> before(main_->Records().Data(), main_->Records().Data() + main_->Records().Used());
        boxes_.texts.clear();
        c.command();
        const std::vector<uint64_t> after(main_->Records().Data(), main_->Records().Data() + main_->Records().Used());
        // NaN is the marker for a refusal and has to be found with isnan, since it compares
        // unequal even to itself. A refused case ends here, as there is no new field value to
        // read.
        if (std::isnan(c.kept)) {
            EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{refusal});
            EXPECT_EQ(after, before);
            EXPECT_FALSE(layout_->GetCanUndo());
            continue;
        }
        EXPECT_TRUE(boxes_.texts.empty());
        const TVorObject* r = main_->GetObjectList();
        double v[6] = {};
        switch (r->Kind()) {
        case okRPoly:
            static_cast<const TDpRPoly*>(r)->GetData(v);
            // GetData gives absolute points, the centre first and the vertex after it, so the
            // stored offset is their difference. The comparison is exact because a value that fits
            // must be kept without rounding.
            EXPECT_EQ(v[2] - v[0], c.kept);
            break;
        case okArc:
            static_cast<const TDpArc*>(r)->GetData(v);
            EXPECT_EQ(v[2], c.kept);
            break;
        default:
            ASSERT_EQ(r->Kind(), okWire);
            EXPECT_EQ(static_cast<const TDpWire*>(r)->GetWidth(), c.kept);
            break;
        }
    }
}

// The edits build every record once for each step, before they change
// anything, and write what they built: the check of the fields costs no
// second build, and a refusal at the last record costs no more and leaves
// the records, the selection and the undo list as they were. Commands that
// make several copies check every copy before the first (one build each)
// and then build each copy once.
TEST_F(SelectionCommands, TheFieldCheckBuildsEachRecordOnceForEachStep)
{
    // With the far record added below, the selection holds n + 1 = 1001 records, and the expected
    // numbers are multiples of that.
    constexpr uint64_t n = 1000;
    const auto align = [this](bool h, int hReference, double hSpacing, int hMode, bool v, int vReference,
                              double vSpacing, int vMode) {
        // AlignBoth, TransformSelection and MoveSelection are called on the symbol directly in
        // this test, so the step has to be opened by hand first.
        main_->UndoList->NewOperation();
        main_->AlignBoth(h, hReference, hSpacing, hMode, v, vReference, vSpacing, vMode);
    };
    const struct {
        const char* name;
        std::function<void()> command;
        // A full pass builds 1001 records, so scale, turn and move make 3003, and a curve of three
        // copies, checked and then built, 6006. A pass stops at the first record that fails: a gap
        // of 1e16 nm already throws the second record out, so 2 are built. In the last case a
        // thousand gaps of 9.2e12 nm add up to 9.2e15, so the row along y fails at its final
        // record, after the full pass along x: 2002.
        uint64_t built;
        bool refused;
    } cases[] = {
        {"move", [this] { layout_->Move(um, 0); }, n + 1, false},
        {"move past the range at the last record", [this] { layout_->Move(6e15, 0); }, n + 1, true},
        {"scale, turn and move",
         [this] {
             TVorMatrix m;
             m.Scale(0, 0, 2, 2);
             m.Rotate(0, 0, 90);
             // The shift is added to the finished matrix, so it applies after the scaling and the
             // turn. The command has to split the matrix into these three steps, each with a pass
             // of its own.
             m.dx += um;
             main_->UndoList->NewOperation();
             main_->TransformSelection(&m, false);
         },
         3 * (n + 1), false},
        {"copy and move past the range at the last record",
         [this] {
             main_->UndoList->NewOperation();
             main_->MoveSelection(6e15, 0, true);
         },
         n + 1, true},
        {"scale, turn and move past the range at the last record",
         [this] {
             TVorMatrix m;
             m.Scale(0, 0, 2, 2);
             m.Rotate(0, 0, 90);
             // The far record at x = 4e15 is scaled to 8e15 and turned onto the y axis, which
             // still fits. The final shift by 6e15 takes it to 1.4e16, so the refusal comes in the
             // last of the three passes, with the records still untouched.
             m.dy += 6e15;
             main_->UndoList->NewOperation();
             main_->TransformSelection(&m, false);
         },
         3 * (n + 1), true},
        {"grow", [this] { layout_->GrowShrink(um, false); }, n + 1, false},
        // Copies: the end copies of a line or a row stand for the others,
        // each checked once; a curve's copies each once, before the first.
        {"line of three copies", [this] { layout_->Duplicate(3, 0, 10 * um); }, n + 1, false},
        {"array of one row, two columns", [this] { layout_->Duplicate(1, 2, 10 * um, 10 * um, 0, 0, false); },
         n + 1, false},
        {"curve of three copies",
         [this] { layout_->DuplicateCurve(1, 1, 3, 5, "t", "0", "0"); }, 2 * 3 * (n + 1), false},
        // An alignment builds each record once for each of its moves: the
        // row along an axis, then the move back to the old centre.
        {"left edges in a row", [=] { align(true, 0, um, 0, false, 0, 0, 0); }, n + 1, false},
        {"centres in rows along both axes", [=] { align(true, 1, um, 1, true, 1, um, 1); }, 4 * (n + 1), false},
        {"row past the range at the second record", [=] { align(true, 0, 1e13 * um, 0, false, 0, 0, 0); }, 2,
         true},
        // The row along x holds; the one along y takes the far record, last
        // in the row, past the range.
        {"rows along both axes past the range at the last record",
         [=] { align(true, 0, um, 0, true, 2, 9.2e9 * um, 2); }, 2 * (n + 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layout_ = std::make_unique<TQ5Layout>();
        main_ = layout_->Symbols;
        // The rectangles are 5 um wide with 5 um between them, and the last of them ends at 9995
        // um, about 1e7 nm. That is tiny beside the moves of 6e15, so the far record alone can
        // leave the range.
        for (uint64_t i = 0; i < n; ++i)
            main_->AddRectangle(10.0 * i * um, 0, (10.0 * i + 5) * um, 5 * um, 1).Record()->Select();
        // The last record lies far out, where a move can take it past the
        // range.
        main_->AddRectangle(4e15, 0, 4e15 + um, um, 1).Record()->Select();
        main_->EvaluateSelection();
        Settle();
        const std::vector<uint64_t> before(main_->Records().Data(), main_->Records().Data() + main_->Records().Used());
        const uint32_t selected = main_->NumSelected;
        const bool canUndo = layout_->GetCanUndo();
        boxes_.texts.clear();
        // The counter keeps running from one case to the next, so it is cleared right before the
        // command. Clearing it earlier would let the set-up of the records count as well.
        FieldCheckRecords = 0;
        c.command();
        EXPECT_EQ(FieldCheckRecords, c.built);
        EXPECT_EQ(boxes_.texts.size(), c.refused ? 1u : 0u);
        // The buffer must be the same exactly when the command was refused, so an accepted command
        // that changed nothing fails too. Comparing to a bool first keeps a failure from printing
        // thousands of words.
        EXPECT_EQ(std::vector<uint64_t>(main_->Records().Data(), main_->Records().Data() + main_->Records().Used()) == before,
                  c.refused);
        if (c.refused) {
            EXPECT_EQ(main_->NumSelected, selected);
            EXPECT_EQ(layout_->GetCanUndo(), canUndo);
        }
    }
}

// ---------------------------------------------------------------- booleans

TEST_F(SelectionCommands, MergeOfOneObjectRunsAsOneStep)
{
    Rect(0, 0, 2 * um, 2 * um);
    // This rectangle overlaps the first but is not selected, so the merge has a single operand and
    // must not draw the neighbour in.
    Rect(1 * um, 0, 3 * um, 2 * um, false);
    Settle();
    std::vector<int> progress;
    // The callback writes into a local vector by reference and stays installed for the second
    // merge below. The progress has to begin at 0 and finish at 100 even for an operation this
    // small.
    layout_->OnProgress = [&](TQ5Layout*, int p) { progress.push_back(p); };
    layout_->Merge();
    EXPECT_TRUE(layout_->GetCanUndo());
    EXPECT_EQ(main_->NumSelected, 1u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);

    // Selected now are the shape from 0 to 2 um and a new one from 1 to 3 um, which merge into one
    // from 0 to 3 um. The unselected neighbour remains, which makes two top-level objects out of
    // three.
    Rect(1 * um, 0, 3 * um, 2 * um);
    layout_->Merge();
    EXPECT_EQ(TopLevelBounds(main_).size(), 2u);
    EXPECT_NEAR(main_->CExtra().SelXmax, 3 * um, 1e-6);
    EXPECT_EQ(main_->NumSelected, 1u);
}

TEST_F(SelectionCommands, CancelledMergeLeavesTheBufferAsItWas)
{
    // Enough nodes that the operation runs in several jobs behind the
    // wait dialog.
    for (int i = 0; i < 6000; ++i) {
        // The squares are 40 nm wide on a pitch of 50 nm, 100 to a row and 60 rows, so none touch
        // and there are 24000 corners to process. The integer division i / 100 gives the row.
        const double x = (i % 100) * 50.0, y = (i / 100) * 50.0;
        const double quad[] = {x, y, x + 40, y, x + 40, y + 40, x, y + 40};
        main_->AddPoly(quad, 4, 1).Record()->Select();
    }
    main_->EvaluateSelection();
    main_->Extra().SingleLayer = 1;
    Settle();
    const Snapshot before = Take(main_);
    bool cancelled = false;
    // A timer of zero fires as soon as an event loop runs. Nothing in the test runs one, so the
    // lambda waits until the merge shows its wait dialog, and presses Cancel from inside it.
    QTimer::singleShot(0, [&] {
        if (CurrentCancelDialog) {
            cancelled = true;
            CurrentCancelDialog->CancelButtonClick();
        }
    });
    layout_->Merge();
    // Had the merge finished without a dialog, or before the timer fired, the checks below would
    // speak of something else. The test stops here in that case.
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(Take(main_), before);
    EXPECT_FALSE(layout_->GetCanUndo());
    // Nothing to redo either: redoing the cancelled step would only delete
    // the selection.
    EXPECT_FALSE(layout_->GetCanRedo());
}

// A merge of many boxes undone, the layout saved, the merge redone: the
// records come back as the merge left them, the file keeps the boxes that
// were shown when it was written, and undo goes back to them.
TEST_F(SelectionCommands, AMergeUndoneBeforeASaveIsRedoneAfterIt)
{
    const int32_t layer = layout_->AddLayer(1, 0, u"")->Id;
    // The fixed seed repeats the generator's sequence in every run. The checks do not depend on
    // particular boxes, just on some of them overlapping so that the merge changes something.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pos(0, 3000000), size(100, 2000);
    for (int i = 0; i < 100000; ++i) {
        const double x = pos(rng), y = pos(rng);
        main_->AddRectangle(x, y, x + size(rng), y + size(rng), layer).Record()->Select();
    }
    main_->EvaluateSelection();
    main_->Extra().SingleLayer = layer;
    Settle();
    const Snapshot boxes = Take(main_);
    layout_->Merge();
    const Snapshot merged = Take(main_);
    // If no boxes had merged, the undo and redo below would pass without showing anything. Plain
    // boolean checks are used on these snapshots, as printing 100000 records on a failure would
    // help nobody.
    ASSERT_FALSE(merged == boxes);
    layout_->Undo();
    ASSERT_TRUE(Take(main_) == boxes);
    // These are the boxes on show when the file is written, kept to be compared with what is read
    // back after the redo.
    const std::vector<Box> shown = TopLevelBounds(main_);

    TKtFileDialog dialog(nullptr);
    dialog.FileName = (engine_.Settings() / "boxes.gds").string();
    dialog.FilterIndex = 3;
    dialog.CreateLayermap = false;
    ASSERT_TRUE(layout_->SaveFile(&dialog));
    // The merge is undone at this point, so there is nothing to undo, and the redo step has to
    // survive the save. The saved state is the one with the boxes, so the layout counts as
    // unchanged.
    EXPECT_FALSE(layout_->GetCanUndo());
    ASSERT_TRUE(layout_->GetCanRedo());
    EXPECT_FALSE(layout_->GetHasChanged());
    // The redo moves away from the saved state, which marks the layout as changed. The undo
    // further down returns to it and must clear the mark again, so the mark follows the position
    // in the history and not the number of edits.
    layout_->Redo();
    EXPECT_TRUE(Take(main_) == merged);
    EXPECT_TRUE(layout_->GetHasChanged());

    // The file is read into a separate layout so that the history of the first stays as it is. All
    // corners are whole nanometres, so the boxes can be compared exactly, and in the same order.
    TQ5Layout read;
    ASSERT_TRUE(read.LoadFile(dialog.FileName, 0));
    EXPECT_TRUE(TopLevelBounds(read.Symbols) == shown);
    layout_->Undo();
    EXPECT_TRUE(Take(main_) == boxes);
    EXPECT_FALSE(layout_->GetHasChanged());
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(SelectionCommands, InvertRefusesABorderThatIsNotANonNegativeNumber)
{
    Rect(0, 0, 2 * um, 2 * um);
    Settle();
    const Snapshot before = Take(main_);
    for (const char16_t* border : {u"-1", u"abc"}) {
        // This answers the message boxes in place of the fixture's own while it is in scope. It
        // collects every text shown and types the border into the input box; other boxes are just
        // confirmed.
        struct Typed : vortest::BoxTexts {
            std::u16string text;
            TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
            {
                texts.push_back(request.text);
                TKtBoxAnswer a = current;
                a.modalResult = mrOk;
                if (request.kind == TKtBoxRequest::Input) {
                    EXPECT_EQ(request.caption, u"Invert...");
                    EXPECT_EQ(request.text, u"Input a border width in micrometers:");
                    // The input box has to offer 0.0 before anything is typed, so confirming it
                    // straight away means no border.
                    EXPECT_EQ(current.text, u"0.0");
                    a.text = text;
                }
                return a;
            }
        } typed;
        typed.text = border;
        layout_->Invert();
        // Two boxes are expected, the question and then the complaint. The number is asserted
        // first because the next check reads the second entry.
        ASSERT_EQ(typed.texts.size(), 2u);
        EXPECT_EQ(typed.texts[1], u"Invalid value");
        EXPECT_EQ(Take(main_), before);
        EXPECT_FALSE(layout_->GetCanUndo());
    }
}

TEST_F(SelectionCommands, InvertWithABorderOfZeroFillsTheExactBounds)
{
    Rect(0, 0, 4 * um, 4 * um);
    Rect(1 * um, 1 * um, 2 * um, 2 * um);
    Settle();
    // No typed answer is installed here, so the input box is left to the fixture's boxes_. The
    // edges of the selection then have to stay at 0 and 4 um, where the outer rectangle had them.
    layout_->Invert();
    EXPECT_TRUE(layout_->GetCanUndo());
    EXPECT_NEAR(main_->CExtra().SelXmin, 0, 1e-6);
    EXPECT_NEAR(main_->CExtra().SelXmax, 4 * um, 1e-6);
}
