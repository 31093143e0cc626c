/*
 * Checks the rectangle and box dialogs and the geometry under them. The rectangle dialog shows one
 * shape as two corners, as width and height at a reference point, or as a box with an angle, and
 * converts the numbers when the form changes. The same four record fields serve all forms: corners
 * when Mode is 0, centre and sizes when it is 1. The corner flag and the reference point are
 * static and outlive a dialog, so the fixture resets them. Record lengths are 1000 times the
 * figures shown.
 */
#include "BoxTestSupport.h"

#include "components/DlgRectangle.h"
#include "components/KtButtonGroup.h"
#include "components/KtDialogEntries.h"
#include "components/KtSmallControls.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using vortest::OnModal;
using vortest::RecordingSink;

TEST(RectangleArithmetic, ReferenceFactorsRowByRowFromTheTopLeft)
{
    // Reference points are numbered like lines of text: 1 is top left, 5 the centre, 9 bottom
    // right. The factor u grows to the right and v upwards, so point 7, bottom left, is (-1, -1).
    // Index 0 is no reference point and gives (0, 0), the same as the centre.
    const int u[10] = {0, -1, 0, 1, -1, 0, 1, -1, 0, 1};
    const int v[10] = {0, 1, 1, 1, 0, 0, 0, -1, -1, -1};
    for (int p = 0; p <= 9; ++p) {
        EXPECT_EQ(ReferenceFactors(p).u, u[p]) << p;
        EXPECT_EQ(ReferenceFactors(p).v, v[p]) << p;
    }
    // Numbers outside 1 to 9 fall back to the centre on either side of the range.
    EXPECT_EQ(ReferenceFactors(10).u, 0);
    EXPECT_EQ(ReferenceFactors(-3).v, 0);
}

TEST(RectangleArithmetic, ReferencePointOfATurnedBoxAndBack)
{
    // A 20 by 10 box at 90 degrees about (0, 0): its top-left point.
    const TPoint2 p = BoxReferencePoint(0, 0, 20000, 10000, 90, 1);
    // Before turning, the point is at (-10000, 5000). A quarter turn counterclockwise takes (x, y)
    // to (-y, x), hence (-5000, -10000).
    EXPECT_NEAR(p.x, -5000, 1e-9);
    EXPECT_NEAR(p.y, -10000, 1e-9);
    // The two functions must undo each other for each point. Unequal sides and a centre away from
    // the origin make an exchange of width and height, or of x and y, show up.
    for (int ref = 1; ref <= 9; ++ref) {
        for (double angle : {0.0, 30.0, -135.0}) {
            const TPoint2 r = BoxReferencePoint(100, -200, 3000, 7000, angle, ref);
            const TPoint2 c = BoxCentreFromReference(r.x, r.y, 3000, 7000, angle, ref);
            EXPECT_NEAR(c.x, 100, 1e-9);
            EXPECT_NEAR(c.y, -200, 1e-9);
        }
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    RectCornersFromReference(0, 0, 10, 20, 1, &x1, &y1, &x2, &y2);   // top-left at the origin
    EXPECT_EQ(x1, 0);
    // The y axis points up, so a box 20 high that hangs from a top edge at 0 reaches down to -20.
    EXPECT_EQ(y1, -20);
    EXPECT_EQ(x2, 10);
    EXPECT_EQ(y2, 0);
    // From the centre, half of each size goes either way: 5 - 5 = 0 and 5 + 5 = 10, 10 - 10 = 0
    // and 10 + 10 = 20.
    RectCornersFromReference(5, 10, 10, 20, 5, &x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 10);
    EXPECT_EQ(y2, 20);
}

TEST(RectangleArithmetic, AnglesComeIntoHalfATurnEitherWay)
{
    // Both ends of the range are kept and not folded into one: 540 - 360 stops at 180, while -900
    // + 720 stops at -180. An angle already within the range is left as it is.
    const struct {
        double in, out;
    } cases[] = {{370, 10}, {-190, 170}, {180, 180}, {-180, -180}, {540, 180}, {-900, -180}, {45, 45}, {721, 1}};
    for (const auto& c : cases) {
        double a = c.in;
        ASSERT_TRUE(NormaliseAngle(&a));
        EXPECT_DOUBLE_EQ(a, c.out) << c.in;
    }
    // A huge angle ends at once, within the half turns.
    double huge = 1e300;
    // At this size subtracting 360 no longer changes a double, so a loop taking off one turn at a
    // time would never end.
    ASSERT_TRUE(NormaliseAngle(&huge));
    EXPECT_LE(std::fabs(huge), 180);
    double inf = INFINITY;
    // Infinity and NaN have no remainder within a turn; they are reported through the return
    // value.
    EXPECT_FALSE(NormaliseAngle(&inf));
    double nan = NAN;
    EXPECT_FALSE(NormaliseAngle(&nan));
}

namespace {

// Holds two linked layers and builds records for the dialog. The records point at these layers
// without owning them, so they must not be used after the fixture is gone.
class RectangleDialog : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests below change both static values, so each starts from the corner form and the
        // centre.
        TDlgRectangle::SetCornerFlag(true);
        TDlgRectangle::SetRememberedReference(5);
        a = std::make_unique<TQ5Layer>(3, 30, 0, "Metal 1", -1, -1, -1, 0, true);
        b = std::make_unique<TQ5Layer>(7, 70, 0, "Poly", -1, -1, -1, 0, true);
        a->Next = b.get();
    }

    // Sets neither Mode nor Angle and so relies on the record's defaults, which the dialog opens
    // in the corner form.
    RectangleSettings Corners(double x1, double y1, double x2, double y2)
    {
        RectangleSettings s;
        s.X1 = x1;
        s.Y1 = y1;
        s.X2 = x2;
        s.Y2 = y2;
        s.LayerId = 7;
        s.Layers = a.get();
        return s;
    }

    // Reuses the corner fields: X1 and Y1 carry the centre, X2 and Y2 the width and height. Mode =
    // 1 is what tells the dialog to read them that way.
    RectangleSettings Box(double cx, double cy, double w, double h, double angle)
    {
        RectangleSettings s = Corners(cx, cy, w, h);
        s.Mode = 1;
        s.Angle = angle;
        return s;
    }

    static QString Text(const QLineEdit* e) { return e->text(); }

    std::unique_ptr<TQ5Layer> a, b;
};

} // namespace

TEST_F(RectangleDialog, CornersToWidthHeightWithBottomLeftAndCentre)
{
    RectangleSettings s = Corners(0, 0, 10000, 20000);
    {
        TDlgRectangle dlg(nullptr);
        dlg.DlgInit(&s);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Rectangle properties..."));
        EXPECT_EQ(dlg.HelpContext(), 4010);
        EXPECT_TRUE(dlg.ButtonCorners->isChecked());
        EXPECT_EQ(dlg.Label1->text(), QStringLiteral("(x1,y1):"));
        // Derived from the corners, (10000 - 0) / 1000 = 10, and locked while the corners are the
        // input.
        EXPECT_EQ(Text(dlg.EditW), QStringLiteral("10"));
        EXPECT_EQ(Text(dlg.EditH), QStringLiteral("20"));
        EXPECT_FALSE(dlg.EditW->isEnabled());
        EXPECT_TRUE(dlg.EditAngle->isHidden());
        EXPECT_TRUE(dlg.RefSelect->isHidden());
        EXPECT_EQ(dlg.LayerCombo->currentText(), QStringLiteral("Poly"));

        // Changed while the dialog is open: the reference point is looked up when the form
        // switches, not only in DlgInit.
        TDlgRectangle::SetRememberedReference(7);
        dlg.ButtonWH->click();
        EXPECT_FALSE(TDlgRectangle::CornerFlag());
        EXPECT_EQ(dlg.Label1->text(), QStringLiteral("(x,y):"));
        EXPECT_EQ(dlg.Label2->text(), QStringLiteral("Width:"));
        EXPECT_EQ(dlg.RefSelect->SelectedButton(), 7);
        // The position edits now show the bottom-left point of the rectangle, which for 0 to 10 by
        // 0 to 20 is (0, 0).
        EXPECT_EQ(Text(dlg.EditXmin), QStringLiteral("0"));
        EXPECT_EQ(Text(dlg.EditYmin), QStringLiteral("0"));
        EXPECT_TRUE(dlg.EditXmax->isHidden());
        EXPECT_TRUE(dlg.EditW->isEnabled());
        EXPECT_FALSE(dlg.EditAngle->isEnabled());
        dlg.OkButton->click();
        EXPECT_EQ(dlg.result(), mrOk);
    }
    // The width-height form also writes corners; only the box form returns Mode 1.
    EXPECT_EQ(s.Mode, 0);
    EXPECT_EQ(s.X1, 0);
    EXPECT_EQ(s.Y1, 0);
    EXPECT_EQ(s.X2, 10000);
    EXPECT_EQ(s.Y2, 20000);
    EXPECT_EQ(s.Angle, 0);

    // The width-height form is offered again, with the centre this time.
    TDlgRectangle::SetRememberedReference(5);
    TDlgRectangle dlg(nullptr);
    dlg.DlgInit(&s);
    // Mode 0 covers two forms, so the record alone cannot tell them apart. The corner flag,
    // cleared by the earlier click, decides which one opens.
    EXPECT_TRUE(dlg.ButtonWH->isChecked());
    // The same rectangle given by its centre: (0 + 10) / 2 = 5 and (0 + 20) / 2 = 10.
    EXPECT_EQ(Text(dlg.EditXmin), QStringLiteral("5"));
    EXPECT_EQ(Text(dlg.EditYmin), QStringLiteral("10"));
    dlg.OkButton->click();
    EXPECT_EQ(s.X1, 0);
    EXPECT_EQ(s.Y1, 0);
    EXPECT_EQ(s.X2, 10000);
    EXPECT_EQ(s.Y2, 20000);
}

TEST_F(RectangleDialog, LeavingTheCornerFormKeepsTheShapeWhereItIs)
{
    // The corner edits are no reference point: with the centre chosen the
    // rectangle must not jump to its first corner.
    RectangleSettings s = Corners(0, 0, 10000, 20000);
    TDlgRectangle dlg(nullptr);
    dlg.DlgInit(&s);
    // Clicking the checked button again must not run a conversion, or the corner edits would
    // change their meaning.
    dlg.ButtonCorners->click();   // the form that is down already
    EXPECT_EQ(Text(dlg.EditXmin), QStringLiteral("0"));
    EXPECT_EQ(Text(dlg.EditXmax), QStringLiteral("10"));
    // EditXmin turns from the first corner, 0, into the x of the centre, 5. CentreX gives the same
    // place in record units.
    dlg.ButtonBox->click();
    EXPECT_EQ(Text(dlg.EditXmin), QStringLiteral("5"));
    EXPECT_EQ(Text(dlg.EditYmin), QStringLiteral("10"));
    EXPECT_EQ(dlg.CentreX(), 5000);
    EXPECT_EQ(dlg.CentreY(), 10000);
}

TEST_F(RectangleDialog, BoxSizesComeBackExchanged)
{
    RectangleSettings s = Box(0, 0, 30000, 10000, 0);
    TDlgRectangle dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_TRUE(dlg.ButtonBox->isChecked());
    // Loading a box record also clears the corner flag, though no button was clicked.
    EXPECT_FALSE(TDlgRectangle::CornerFlag());
    EXPECT_EQ(Text(dlg.EditW), QStringLiteral("30"));
    EXPECT_EQ(Text(dlg.EditH), QStringLiteral("10"));
    EXPECT_TRUE(dlg.EditAngle->isEnabled());
    dlg.OkButton->click();
    EXPECT_EQ(s.Mode, 1);
    EXPECT_EQ(s.X1, 0);
    EXPECT_EQ(s.Y1, 0);
    // The record came in with X2 = 30000 and Y2 = 10000 and leaves with the two exchanged. Callers
    // must not expect X2 to be the width shown in EditW after OK.
    EXPECT_EQ(s.X2, 10000);
    EXPECT_EQ(s.Y2, 30000);
}

TEST_F(RectangleDialog, TurnedBoxShowsItsTurnedReferencePoint)
{
    // Has to come before DlgInit, which fills the position edits for this point.
    TDlgRectangle::SetRememberedReference(1);
    RectangleSettings s = Box(0, 0, 20000, 10000, 90);
    TDlgRectangle dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(Text(dlg.EditXmin), QStringLiteral("-5"));
    EXPECT_EQ(Text(dlg.EditYmin), QStringLiteral("-10"));
    // Choosing the centre shows the centre; OK keeps the box in place.
    dlg.RefSelect->setFocus();
    // Home selects the centre point. The choice is remembered at once, without waiting for OK.
    QTest::keyClick(dlg.RefSelect, Qt::Key_Home);
    EXPECT_EQ(TDlgRectangle::RememberedReference(), 5);
    EXPECT_EQ(Text(dlg.EditXmin), QStringLiteral("0"));
    dlg.OkButton->click();
    // The box went through sines and cosines on the way, so the centre is compared with a
    // tolerance.
    EXPECT_NEAR(s.X1, 0, 1e-9);
    EXPECT_NEAR(s.Y1, 0, 1e-9);
    EXPECT_EQ(s.Angle, 90);
}

TEST_F(RectangleDialog, TypedAnglesAreKeptWithinHalfATurn)
{
    const struct {
        const char* typed;
        double kept;
    } cases[] = {{"370", 10}, {"-190", 170}, {"180", 180}, {"-180", -180}};
    for (const auto& c : cases) {
        RectangleSettings s = Box(0, 0, 30000, 10000, 0);
        TDlgRectangle dlg(nullptr);
        dlg.DlgInit(&s);
        dlg.EditAngle->setText(QString::fromLatin1(c.typed));
        // The kept angle is normalised, -190 + 360 = 170, while the edit keeps the user's text so
        // that typing is not disturbed.
        EXPECT_EQ(dlg.AngleDeg(), c.kept) << c.typed;
        EXPECT_EQ(Text(dlg.EditAngle), QString::fromLatin1(c.typed));   // shown as typed
        dlg.OkButton->click();
        EXPECT_EQ(s.Angle, c.kept) << c.typed;
    }
}

TEST_F(RectangleDialog, BoxToCornersMakesItAxisParallel)
{
    RectangleSettings s = Box(1000, 2000, 30000, 10000, 30);
    TDlgRectangle dlg(nullptr);
    dlg.DlgInit(&s);
    // The angle is dropped; the corners do not enclose the turned box. Around the centre (1, 2), x
    // runs over 1 ± 15, from -14 to 16, and y over 2 ± 5, from -3 to 7.
    dlg.ButtonCorners->click();
    EXPECT_TRUE(TDlgRectangle::CornerFlag());
    EXPECT_EQ(Text(dlg.EditXmin), QStringLiteral("-14"));
    EXPECT_EQ(Text(dlg.EditYmax), QStringLiteral("7"));
    dlg.OkButton->click();
    EXPECT_EQ(s.Mode, 0);
    EXPECT_EQ(s.X1, -14000);
    EXPECT_EQ(s.Y1, -3000);
    EXPECT_EQ(s.X2, 16000);
    EXPECT_EQ(s.Y2, 7000);
    EXPECT_EQ(s.Angle, 0);
}

TEST_F(RectangleDialog, LiveEditsFollowTheForm)
{
    RectangleSettings s = Corners(0, 0, 10000, 20000);
    TDlgRectangle dlg(nullptr);
    dlg.DlgInit(&s);
    dlg.EditXmax->setText(QStringLiteral("4"));   // corners as typed, unsorted
    EXPECT_EQ(Text(dlg.EditW), QStringLiteral("4"));
    // Now x1 = 10 lies right of x2 = 4. The width is the distance, 6, and the centre is (10 + 4) /
    // 2 = 7, whichever corner comes first.
    dlg.EditXmin->setText(QStringLiteral("10"));
    EXPECT_EQ(Text(dlg.EditW), QStringLiteral("6"));
    EXPECT_EQ(dlg.CentreX(), 7000);
    dlg.EditYmax->setText(QStringLiteral("abc"));   // unreadable: nothing follows
    EXPECT_EQ(Text(dlg.EditH), QStringLiteral("20"));

    // Width and height with the bottom-left point: the point stays put.
    TDlgRectangle::SetRememberedReference(7);
    // The field must be readable again before the switch, so that the new form starts from a
    // height of 20.
    dlg.EditYmax->setText(QStringLiteral("20"));
    dlg.ButtonWH->click();
    // The left edge is the smaller x, 4, although the corner typed first was 10.
    EXPECT_EQ(Text(dlg.EditXmin), QStringLiteral("4"));
    // The left edge stays at 4, so the centre moves to 4 + 8 / 2 = 8. Moving that edge to 0 then
    // gives 0 + 4 = 4.
    dlg.EditW->setText(QStringLiteral("8"));
    EXPECT_EQ(dlg.CentreX(), 8000);
    dlg.EditXmin->setText(QStringLiteral("0"));
    EXPECT_EQ(dlg.CentreX(), 4000);
    // The bottom edge stays at 0, so a height of 2 puts the centre at 1.
    dlg.EditH->setText(QStringLiteral("2"));
    EXPECT_EQ(dlg.CentreY(), 1000);
    dlg.OkButton->click();
    EXPECT_EQ(s.X1, 0);
    EXPECT_EQ(s.Y1, 0);
    EXPECT_EQ(s.X2, 8000);
    EXPECT_EQ(s.Y2, 2000);
}

TEST_F(RectangleDialog, UnreadableFieldKeepsTheDialogOpenAndTheRecord)
{
    RecordingSink sink;
    RectangleSettings s = Corners(0, 0, 10000, 20000);
    TDlgRectangle dlg(nullptr);
    dlg.DlgInit(&s);
    // The first corner and the layer are readable changes. Since another field fails, neither may
    // reach the record: X1 stays 0 and LayerId stays 7.
    dlg.EditXmin->setText(QStringLiteral("3"));
    dlg.EditYmax->setText(QStringLiteral("12x"));
    dlg.LayerCombo->setCurrentIndex(0);
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'12x' is not a valid number");
    EXPECT_EQ(sink.requests[0].helpContext, 4010);
    EXPECT_EQ(s.X1, 0);
    EXPECT_EQ(s.Y2, 20000);
    EXPECT_EQ(s.LayerId, 7);

    // An infinite angle has no direction either.
    dlg.ButtonBox->click();
    dlg.EditAngle->setText(QStringLiteral("INF"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    // Only the angle is complained of. The "12x" left in a corner edit no longer counts once the
    // box form is chosen.
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[1].text, u"'INF' is not a valid number");

    dlg.EditAngle->setText(QStringLiteral("0"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    // The layer picked before the refused attempts is still selected and goes into the record with
    // the first OK that succeeds.
    EXPECT_EQ(s.LayerId, 3);
}

TEST_F(RectangleDialog, KeysOfTheFormGroupSwitchTheForm)
{
    RectangleSettings s = Corners(0, 0, 10000, 20000);
    TDlgRectangle dlg(nullptr);
    dlg.DlgInit(&s);
    // The keys walk through the group in the order corners, width-height, box, and must adapt the
    // form just as a click does.
    QTest::keyClick(dlg.CWHButtons, Qt::Key_Down);
    EXPECT_TRUE(dlg.ButtonWH->isChecked());
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("(x,y):"));
    QTest::keyClick(dlg.CWHButtons, Qt::Key_Down);
    EXPECT_TRUE(dlg.ButtonBox->isChecked());
    EXPECT_TRUE(dlg.EditAngle->isEnabled());
}

TEST_F(RectangleDialog, EntryRunsTheDialogModally)
{
    vortest::VisibleMainForm main;
    RectangleSettings s = Corners(0, 0, 10000, 20000);
    OnModal([](TDlgRectangle* dlg) {
        // 2 * 1.5 is 3, stored as 3000. A click from code does not move the focus, so the field
        // still holds the expression when OK runs.
        dlg->EditXmin->setText(QStringLiteral("2*1.5"));
        dlg->EditXmin->setFocus();
        dlg->OkButton->click();   // the expression is evaluated first
    });
    EXPECT_TRUE(DoRectangleDlg(&s));
    EXPECT_EQ(s.X1, 3000);

    // A copy, so the record can be compared after Cancel.
    const RectangleSettings before = s;
    OnModal([](TDlgRectangle* dlg) {
        dlg->EditXmin->setText(QStringLiteral("7"));
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoRectangleDlg(&s));
    EXPECT_EQ(s.X1, before.X1);

    // The test hook still answers in place of the dialog.
    TKtDialogHook old = SetDialogHook([](const char* entry, void*) { return std::string(entry) == "DoBoxDlg"; });
    BoxSettings box;
    EXPECT_TRUE(DoBoxDlg(&box));
    // The hook answers false for this entry. No dialog may open here: with no callback waiting to
    // close it, the call would not return.
    EXPECT_FALSE(DoRectangleDlg(&s));
    // The hook would otherwise stay in force and answer for the dialogs of later tests.
    SetDialogHook(old);
}

TEST_F(RectangleDialog, PlainBoxDialog)
{
    RecordingSink sink;
    BoxSettings s;
    s.CenterX = 1000;
    s.CenterY = -2000;
    s.Length = 30000;
    s.Width = 10000;
    s.Angle = 45;
    s.LayerId = 3;
    s.Layers = a.get();
    TDlgBox dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Box properties..."));
    EXPECT_EQ(dlg.HelpContext(), 4015);
    EXPECT_EQ(Text(dlg.EditX), QStringLiteral("1"));
    EXPECT_EQ(Text(dlg.EditY), QStringLiteral("-2"));
    EXPECT_EQ(Text(dlg.EditL), QStringLiteral("30"));
    EXPECT_EQ(Text(dlg.EditW), QStringLiteral("10"));
    EXPECT_EQ(Text(dlg.EditA), QStringLiteral("45"));
    dlg.EditW->setText(QStringLiteral("x"));
    // A readable length beside an unreadable width: the record must keep 30000 until the whole
    // form can be read.
    dlg.EditL->setText(QStringLiteral("40"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].helpContext, 4015);
    EXPECT_EQ(s.Length, 30000);
    // A decimal comma is accepted like a point, so this is 12.5, stored as 12500.
    dlg.EditW->setText(QStringLiteral("12,5"));
    dlg.LayerCombo->setCurrentIndex(1);
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    // The 40 typed before the refused OK was still in its field.
    EXPECT_EQ(s.Length, 40000);
    EXPECT_EQ(s.Width, 12500);
    EXPECT_EQ(s.LayerId, 7);
}
