// The measure and cross-section modes: the line kept in the symbol, its
// status text, taking it up again, cancelling and resuming it.

#include "ModeTestSupport.h"

#include "components/BoxTestSupport.h"
#include "components/DlgCrossSection.h"
#include "core/modes/ModeMeasure.h"
#include "core/objects/DpMeasurement.h"
#include "core/view/EditCursors.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include <string>
#include <vector>
#include "common/TestSupport.h"

using namespace modetest;
using vortest::OnModal;

namespace {

// Draws lines with simulated clicks and drags and checks the four coordinates the symbol keeps for
// them, together with the status text, cursor and gesture flags. The cross-section mode uses the
// same stored line but opens a modal dialog once the line is finished, so those tests arm a dialog
// callback before the closing event. The line is not an object of the symbol until
// InsertMeasurement turns it into one.
class MeasureMode : public ModeFixture {
protected:
    void SetUp() override
    {
        ModeFixture::SetUp();
        engine.SetEditMode(emMeasure);
    }
    // The fixed end comes first, then the moving end, each as x, y; the tests on taking a line up
    // again rely on this order.
    std::vector<double> Line() const
    {
        const double* m = s->Extra().Measurement;
        return std::vector<double>(m, m + 4);
    }
};

} // namespace

TEST_F(MeasureMode, ClickMoveClickMeasuresAndTheStatusShowsTheLine)
{
    MoveTo(20000, 20000);
    EXPECT_EQ(status, u"New measurement...");
    // Press and release at one pixel start the line but do not finish it; the gesture goes on
    // without a held button until the second click.
    ClickAt(0, 0);
    EXPECT_TRUE(handler.TempActive);
    MoveTo(5000, 0);
    EXPECT_EQ(status, u"(0,0)->(5,0) dx: 5 dy: 0");
    MoveTo(3000, 4000);
    // Length and angle appear once the line is oblique: 3 and 4 give length 5 and an angle of
    // atan(4/3), about 53.13 degrees. The horizontal line before it showed just dx and dy.
    EXPECT_EQ(status, u"(0,0)->(3,4) dx: 3 dy: 4 length: 5 angle: 53.130102");
    ClickAt(3000, 4000);
    EXPECT_FALSE(handler.TempActive);
    EXPECT_TRUE(s->MeasurementShown);
    EXPECT_EQ(Line(), (std::vector<double>{0, 0, 3000, 4000}));
    // The line stays where it was.
    MoveTo(9000, 9000);
    EXPECT_EQ(Line(), (std::vector<double>{0, 0, 3000, 4000}));
    // Hovering at 9000, 9000 is far from both ends, so the cursor stays an arrow; over the end at
    // 3000, 4000 it becomes a cross to show that a press there would take the line up.
    EXPECT_EQ(view.CursorNumber, crArrow);
    MoveTo(3000, 4000);
    EXPECT_EQ(view.CursorNumber, ecCross);
    // Nothing was added to the symbol.
    EXPECT_TRUE(Records().empty());
}

TEST_F(MeasureMode, APressNearAnEndTakesTheLineUpAgain)
{
    // Unlike two separate clicks, a drag finishes the line with its release, so each call here is
    // a complete gesture.
    DragWorld(10000, 10000, 30000, 10000);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 30000, 10000}));
    // At the moving end it goes on from the fixed end.
    DragWorld(30000, 10000, 30000, 20000);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 30000, 20000}));
    // At the fixed end the ends swap.
    DragWorld(10000, 10000, 0, 10000);
    EXPECT_EQ(Line(), (std::vector<double>{30000, 20000, 0, 10000}));
    // Elsewhere a new line begins.
    DragWorld(50000, 50000, 60000, 50000);
    EXPECT_EQ(Line(), (std::vector<double>{50000, 50000, 60000, 50000}));
}

TEST_F(MeasureMode, WithCtrlTheLineKeepsToAnAxisAndCollapsesWhenShort)
{
    // One pixel per snap step. With the fixture's step of 1000 the point 10800, 10300 further down
    // would become 11000, 10000, and the short distance could not be tested.
    grid.SnapStepX = grid.SnapStepY = 100;
    ClickAt(10000, 10000);
    MoveTo(30000, 12000, ssCtrl);
    // The x offset of 20000 outweighs the 2000 in y, so y is held at the start value. In the next
    // move 5000 in y outweighs 1000 in x and the line turns vertical.
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 30000, 10000}));
    MoveTo(11000, 15000, ssCtrl);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 10000, 15000}));
    // Eight pixels along the axis.
    MoveTo(10800, 10300, ssCtrl);
    // The larger offset is 800 in x, too short for a line, so the moving end falls back onto the
    // start instead of leaving a stub.
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 10000, 10000}));
}

TEST_F(MeasureMode, ARightClickCancelsTheGestureOrOpensTheLineMenu)
{
    std::vector<int> kinds;
    // Notes the kind of each requested menu instead of showing one, so the test can count them.
    view.OnPopup = [&](TQ6PaintBox*, int, int, int kind) { kinds.push_back(kind); };
    DragWorld(10000, 10000, 30000, 10000);
    RightDown(Px(50000), Py(50000));
    RightUp(Px(50000), Py(50000));
    EXPECT_EQ(kinds, std::vector<int>{-5});
    // Starts a line that is still open when the right button comes; this time the click must drop
    // and hide it, and the menu count must stay at one.
    ClickAt(50000, 50000);
    MoveTo(60000, 50000);
    RightDown(Px(60000), Py(50000));
    RightUp(Px(60000), Py(50000));
    EXPECT_FALSE(handler.TempActive);
    EXPECT_FALSE(s->MeasurementShown);
    EXPECT_EQ(kinds.size(), 1u);
}

TEST_F(MeasureMode, EscapeSuspendsTheLineAndTheNextMoveBringsItBack)
{
    ClickAt(10000, 10000);
    MoveTo(20000, 10000);
    handler.Escape();
    EXPECT_FALSE(handler.TempActive);
    // Escape hides the gesture but remembers its mode here; -1 means that there is nothing to
    // resume.
    EXPECT_EQ(handler.ResumeMode, emMeasure);
    // A move alone brings the gesture back, with no new click, and uses up the mark. The start at
    // 10000, 10000 is kept, as the last check shows.
    MoveTo(25000, 10000);
    EXPECT_TRUE(handler.TempActive);
    EXPECT_EQ(handler.ResumeMode, -1);
    MoveTo(30000, 10000);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 30000, 10000}));
}

// What the cross-section dialog showed when it came up: its line and its
// result text; it is then closed.
struct CrossSectionSeen {
    bool shown = false;
    QStringList line;
    std::string text;
    // Call this before the event that opens the dialog: the event does not return while the modal
    // dialog is up, so the callback must read the fields and close it. The callback holds this
    // object's address, which therefore has to outlive the event.
    void Expect()
    {
        OnModal([this](TDlgCrossSection* d) {
            shown = true;
            line = {d->EditXstart->text(), d->EditYstart->text(), d->EditXstop->text(), d->EditYstop->text()};
            text = d->CrossSectionText;
            d->CancelButton->click();
        });
    }
};

TEST_F(MeasureMode, TheCrossSectionLineEndsItsGestureAndOpensTheCrossSection)
{
    // The line at y 10000 runs through this rectangle from x 20000 to 30000. Starting at x 10000,
    // it enters after 10 um and leaves after 20.
    Rect(20000, 5000, 30000, 15000, 1);
    engine.SetEditMode(emCrossSection);
    MoveTo(20000, 20000);
    EXPECT_EQ(status, u"New cross-section...");
    ClickAt(10000, 10000);
    MoveTo(40000, 10000);
    Move(Px(40000), Py(10000));
    CrossSectionSeen seen;
    seen.Expect();
    // The dialog opens inside the second press, before any release is sent.
    Down(Px(40000), Py(10000));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.line, (QStringList{"10", "10", "40", "10"}));
    // Layer 1 is covered from 10 to 20 um along the 30 um line; the other
    // layers are empty.
    EXPECT_EQ(seen.text, "0 \"Layer 0\" 0 30\r\n1 \"Layer 1\" 0 10 20 30\r\n2 \"Layer 2\" 0 30\r\n"
                         "3 \"Layer 3\" 0 30\r\n4 \"Layer 4\" 0 30\r\n");
    EXPECT_FALSE(handler.TempActive);
    // The press must not stay pending after the dialog, since no release follows for it here.
    EXPECT_FALSE(handler.LeftDown);
    EXPECT_TRUE(s->MeasurementShown);
    EXPECT_EQ(Line(), (std::vector<double>{10000, 10000, 40000, 10000}));

    // A press-drag-release gesture opens it on the release.
    CrossSectionSeen dragged;
    // The first callback has served its one dialog, so the second gesture needs its own.
    dragged.Expect();
    DragWorld(50000, 50000, 50000, 80000);
    ASSERT_TRUE(dragged.shown);
    EXPECT_EQ(dragged.line, (QStringList{"50", "50", "50", "80"}));
}

TEST_F(MeasureMode, ADoubleClickOnAMeasurementOpensItsCrossSection)
{
    // Replaces the measure mode set in SetUp: here the line is a stored object that is
    // double-clicked, not a line being drawn.
    engine.SetEditMode(emArrow);
    // Zeroed, aligned words serve as raw storage for the record until AddObject takes it.
    alignas(8) uint64_t w[8] = {};
    reinterpret_cast<TDpMeasurement*>(w)->Assign(20000, 30000, 60000, 30000);
    vortest::Stored(s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w)] { return r; })).Record());
    CrossSectionSeen seen;
    seen.Expect();
    DoubleClick(Px(40000), Py(30000));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.line, (QStringList{"20", "30", "60", "30"}));
    // The cross-section comes up in place of a dialog that would pass through the hook.
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(MeasureMode, AShownLineBecomesAMeasurementObjectInOneUndoStep)
{
    DragWorld(10000, 10000, 30000, 20000);
    // The drawn line is not among the objects, so these words are those of an empty list, and undo
    // has to lead back to that.
    const auto before = Words();
    static_cast<TModeMeasure*>(handler.Mode(emMeasure))->InsertMeasurement();
    // The object takes the place of the drawn line, which would otherwise lie on top of it.
    EXPECT_FALSE(s->MeasurementShown);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0]->Kind(), okMeasurement);
    EXPECT_TRUE(Records()[0]->IsSelected());
    s->Undo();
    EXPECT_EQ(Words(), before);
}
