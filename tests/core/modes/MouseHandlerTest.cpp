// The mouse handler: which mode gets which event, the gesture state it
// keeps, and edit modes without a mode object.

#include "ModeTestSupport.h"

#include "core/modes/ModeArrow.h"
#include "core/modes/ModeZoom.h"
#include "core/modes/VorMode.h"
#include "core/view/EditCursors.h"

#include <string>
#include <vector>

using namespace modetest;

namespace {

// Records the calls it gets; Start shows a temporary object.
class Recorder : public TVorMode {
public:
    using TVorMode::TVorMode;
    // Call names in the order they came, so tests can check both what was passed on and its
    // sequence.
    std::vector<std::string> calls;
    void ModeCursor(double, double) override { calls.push_back("cursor"); }
    void RButtonDown(TShiftState s, int x, int y) override
    {
        calls.push_back("rdown");
        // Still goes to the base class, which notes the right button's points in the handler;
        // without it the checks on PressPoint and UpPoint would fail.
        TVorMode::RButtonDown(s, x, y);
    }
    void RButtonUp(TShiftState s, int x, int y) override
    {
        calls.push_back("rup");
        TVorMode::RButtonUp(s, x, y);
    }
    void DoubleClick() override { calls.push_back("double"); }
    void Start() override
    {
        calls.push_back("start");
        // Stands for a mode that has something on screen. Escape treats a gesture differently
        // depending on this flag.
        Handler->TempActive = true;
    }
    void Change() override { calls.push_back("change"); }
    void End() override { calls.push_back("end"); }
};

// Puts recording modes into the handler's slots and compares the calls they receive with the
// events sent. Recorders go in before the first move, since that move fills the empty slots and
// leaves the others alone.
class MouseHandler : public ModeFixture {
protected:
    // The slot owns the recorder; the returned pointer is for looking at it and stays valid while
    // the slot keeps it.
    Recorder* Install(int slot)
    {
        auto r = std::make_unique<Recorder>(&handler, &view);
        Recorder* p = r.get();
        handler.ModeSlots[slot] = std::move(r);
        return p;
    }
    // Hands out the calls and empties the list, so each check covers what happened since the one
    // before.
    std::vector<std::string> Calls(Recorder* r) { return std::exchange(r->calls, {}); }
};

using V = std::vector<std::string>;

} // namespace

TEST_F(MouseHandler, TheFirstMoveMakesTheSeventeenModesAndAPressBeforeItDoesNothing)
{
    // No mode exists yet, so the press and release must pass without touching a null slot, and
    // must not create modes either.
    Down(10, 10);
    Up(10, 10);
    for (const auto& slot : handler.ModeSlots)
        EXPECT_EQ(slot, nullptr);
    // A slot filled before the first move is kept.
    Recorder* r = Install(emRect);
    Move(20, 20);
    // The array has more slots than there are modes; those from 17 on stay empty.
    for (int i = 0; i < TQ5MouseHandler::kNumSlots; ++i)
        EXPECT_EQ(handler.ModeSlots[i] != nullptr, i < 17) << i;
    EXPECT_EQ(handler.Mode(emRect), r);
    EXPECT_NE(dynamic_cast<TModeArrow*>(handler.Mode(emArrow)), nullptr);
    EXPECT_NE(dynamic_cast<TModeZoom*>(handler.Mode(emZoom)), nullptr);
    EXPECT_EQ(handler.Mode(20), nullptr);
    // Numbers without a mode, negative ones included, give null instead of reading outside the
    // array.
    EXPECT_EQ(handler.Mode(-1), nullptr);
}

TEST_F(MouseHandler, EventsGoToTheCurrentModeWithTheGesturePoints)
{
    Recorder* r = Install(emRect);
    engine.SetEditMode(emRect);
    Move(5, 6, ssShift);
    // A hover first lets the mode choose its cursor and then reports the change.
    EXPECT_EQ(Calls(r), (V{"cursor", "change"}));
    EXPECT_TRUE(r->Shift());
    Down(10, 11, ssCtrl);
    EXPECT_TRUE(handler.LeftDown);
    EXPECT_EQ(handler.PressPoint, (TQ6Point{10, 11}));
    // The press moves the mouse point too. That is why the next move reports 10, 11 as the
    // previous point and not the 5, 6 of the last hover.
    EXPECT_EQ(handler.MousePoint, (TQ6Point{10, 11}));
    EXPECT_EQ(handler.PressShift, ssCtrl | ssLeft);
    // The shift state the modes read is the last move's, not the press's.
    EXPECT_FALSE(r->Ctrl());
    Move(30, 31);
    EXPECT_EQ(handler.PrevPoint, (TQ6Point{10, 11}));
    Up(30, 31);
    EXPECT_FALSE(handler.LeftDown);
    EXPECT_EQ(handler.UpPoint, (TQ6Point{30, 31}));
    // No cursor while the left button is held.
    EXPECT_EQ(Calls(r), (V{"start", "change", "end"}));
    // A release without a press is not passed on; the middle button is ignored.
    Up(30, 31);
    // A release without a press is dropped because LeftDown is already false, and the middle
    // button reaches neither a press nor a release call.
    handler.MouseDown(mbMiddle, 0, 1, 1);
    handler.MouseUp(mbMiddle, 0, 1, 1);
    EXPECT_TRUE(Calls(r).empty());
}

TEST_F(MouseHandler, ADoubleClickIsNoPressAndItsReleaseEndsNothing)
{
    Recorder* r = Install(emArrow);
    Move(5, 5);
    // Throws away the cursor and change calls of the hover, so that the final check shows the
    // double click alone.
    Calls(r);
    Down(5, 5, ssDouble);
    // The double press does not count as a held button. The release therefore finds nothing to
    // end, and neither start nor end is recorded.
    EXPECT_FALSE(handler.LeftDown);
    Up(5, 5);
    EXPECT_EQ(Calls(r), (V{"double"}));
}

TEST_F(MouseHandler, TheRightButtonGoesToTheRealModeAndShowsTheHandWhileMoving)
{
    Recorder* arrow = Install(emArrow);
    Recorder* zoom = Install(emZoom);
    Move(5, 5);
    // While this is on, the left button would go to the zoom mode. The right press switches it off
    // and goes to the arrow mode, which is the edit mode actually set.
    engine.SetSingleZoomIn(true);
    RightDown(40, 40);
    EXPECT_FALSE(engine.GetSingleZoomIn());
    EXPECT_TRUE(handler.RightDown);
    Move(50, 45);
    EXPECT_EQ(view.CursorNumber, ecHand);
    RightUp(50, 45);
    EXPECT_FALSE(handler.RightDown);
    // The move with the right button held gives a change but no cursor call, as the handler shows
    // the hand itself.
    EXPECT_EQ(Calls(arrow), (V{"cursor", "change", "rdown", "change", "rup"}));
    EXPECT_TRUE(zoom->calls.empty());
    // The base keeps the press and release points of the right button.
    EXPECT_EQ(handler.PressPoint, (TQ6Point{40, 40}));
    EXPECT_EQ(handler.UpPoint, (TQ6Point{50, 45}));
}

TEST_F(MouseHandler, ASingleZoomAndAMissingEngineSendTheLeftButtonToTheZoomMode)
{
    Recorder* arrow = Install(emArrow);
    Recorder* zoom = Install(emZoom);
    engine.SetSingleZoomIn(true);
    Move(5, 5);
    Down(5, 5);
    EXPECT_EQ(Calls(zoom), (V{"cursor", "change", "start"}));
    EXPECT_TRUE(arrow->calls.empty());
    // The engine's edit mode is still the arrow; the handler answers with the zoom mode for as
    // long as the single zoom is pending.
    EXPECT_EQ(handler.GetEditMode(), emZoom);
}

TEST_F(MouseHandler, EscapeMarksAShownActionForResumption)
{
    Recorder* r = Install(emRect);
    engine.SetEditMode(emRect);
    Move(5, 5);
    Down(5, 5);
    ASSERT_TRUE(handler.TempActive);
    // The recorder's start has set TempActive, so this takes the branch that remembers the mode.
    // The mode's End is not called.
    handler.Escape();
    EXPECT_FALSE(handler.TempActive || handler.LeftDown);
    EXPECT_EQ(handler.ResumeMode, emRect);
    // With nothing shown only the left gesture ends.
    handler.ResumeMode = -1;
    Down(6, 6);
    // Cleared by hand, because the recorder's start sets it on each press.
    handler.TempActive = false;
    handler.Escape();
    EXPECT_EQ(handler.ResumeMode, -1);
    EXPECT_FALSE(handler.LeftDown);
    Up(6, 6);
    // Two starts and no end: both gestures were broken off by Escape, and the release that follows
    // has no press to belong to.
    EXPECT_EQ(Calls(r), (V{"cursor", "change", "start", "start"}));
}

TEST_F(MouseHandler, ModesWithoutAnObjectIgnoreTheMouseAndSaySoOncePerModeChange)
{
    Move(5, 5);
    // Covers numbers just past the 17 modes, one far outside the slots and a negative one.
    for (int mode : {17, 19, 20, 1000, -1}) {
        SCOPED_TRACE(mode);
        boxes.texts.clear();
        engine.SetEditMode(mode);
        Move(6, 6);
        // Repeats the move in the same mode; the message must not come a second time.
        Move(7, 7);
        Down(7, 7);
        EXPECT_FALSE(handler.LeftDown);
        Move(8, 8);
        Up(8, 8);
        RightDown(8, 8);
        EXPECT_FALSE(handler.RightDown);
        RightUp(8, 8);
        // These calls are passed on to the current mode elsewhere, so they must cope with there
        // being none.
        handler.LeaveOriginal();
        handler.DrawTempObject();
        EXPECT_FALSE(handler.Repainted());
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Invalid mode..."});
    }
    // Back in a real mode and out again: said again.
    engine.SetEditMode(emArrow);
    // A move in a valid mode in between makes the handler ready to report the next invalid one.
    Move(9, 9);
    boxes.texts.clear();
    engine.SetEditMode(18);
    Move(10, 10);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(MouseHandler, LeaveOriginalActsOnlyDuringALeftDragInTheArrowMode)
{
    Recorder* arrow = Install(emArrow);
    Recorder* rect = Install(emRect);
    Move(5, 5);
    handler.LeaveOriginal();
    Down(5, 5);
    Move(9, 7, ssShift);
    Calls(arrow);
    handler.LeaveOriginal();
    // During a left drag the call reaches the arrow mode as a right button release, the same path
    // as a real right click in the middle of a drag.
    EXPECT_EQ(Calls(arrow), V{"rup"});
    Up(9, 7);
    engine.SetEditMode(emRect);
    Move(5, 5);
    Down(5, 5);
    handler.LeaveOriginal();
    // The recorder also holds the calls of the move and the press, so just the right button
    // releases are counted.
    EXPECT_EQ(std::count(rect->calls.begin(), rect->calls.end(), "rup"), 0);
}
