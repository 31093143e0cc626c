/*
 * Drives the modal dialogs that align, duplicate, transform, clip and slice a selection, and
 * checks the arithmetic that ties origin picker buttons to points of a box. A dialog test fills a
 * settings record, hands OnModal a callback and then calls the matching Do function, which runs
 * the dialog. The callback works the widgets and closes the dialog with OK or Cancel; the checks
 * after the call read the return value, the record and the messages gathered by RecordingSink. The
 * callback must be set before the Do call, since that call returns after the dialog has closed.
 * Records hold lengths in nanometres and the edits show micrometres, so a typed 2.5 comes back as
 * 2500.
 */
#include "BoxTestSupport.h"

#include "components/DlgAlign.h"
#include "components/DlgClipSlice.h"
#include "components/DlgDuplicate.h"
#include "components/DlgTransform.h"
#include "components/KtDialogEntries.h"
#include "components/KtSmallControls.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tuple>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

// Keeps the order of the requests, so one comparison with an expected vector checks the number,
// order and wording of the messages.
std::vector<std::u16string> Texts(const RecordingSink& sink)
{
    std::vector<std::u16string> texts;
    for (const auto& r : sink.requests)
        texts.push_back(r.text);
    return texts;
}

// Copies the members into a tuple so that one EXPECT_EQ compares a whole record. A member left out
// of this list could change without the Cancel test noticing.
auto Fields(const AlignSettings& s)
{
    return std::make_tuple(s.Horizontal, s.Vertical, s.HorizontalMode, s.VerticalMode, s.HorizontalSpacing,
                           s.VerticalSpacing, s.HorizontalReference, s.VerticalReference);
}

// Page is part of the tuple, so a cancelled dialog that had switched tabs must also leave the page
// number alone.
auto Fields(const ClipSliceSettings& s)
{
    return std::make_tuple(s.Left, s.Right, s.Top, s.Bottom, s.Position, s.ClipLeft, s.ClipRight, s.ClipTop,
                           s.ClipBottom, s.SliceHorizontal, s.LeaveOriginal, s.Page);
}

// Sends real key events, so the dialog reacts after each character as it would for a user: "-1"
// passes through the empty text and "-" first. The tests use setText where the intermediate texts
// do not matter.
void Type(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

} // namespace

// Buttons count from 1 to 9 by rows, starting at xmin and ymax. Button 7 is the first column of
// the last row, hence (-1000, 2000), and button 5 is the centre: x = (-1000 + 3000) / 2 = 1000, y
// = (2000 + 4000) / 2 = 3000.
TEST(SelectionDialogArithmetic, PickerButtonsAndBoxPoints)
{
    // Box (-1000, 2000) - (3000, 4000).
    const struct {
        int button;
        double x, y;
    } cases[] = {{1, -1000, 4000}, {2, 1000, 4000}, {3, 3000, 4000}, {5, 1000, 3000},
                 {7, -1000, 2000}, {9, 3000, 2000}};
    for (const auto& c : cases) {
        double x = 0, y = 0;
        // A fatal check, because x and y mean nothing for the comparisons below if the call fails.
        ASSERT_TRUE(OriginPickerPoint(c.button, -1000, 2000, 3000, 4000, &x, &y)) << c.button;
        EXPECT_DOUBLE_EQ(x, c.x) << c.button;
        EXPECT_DOUBLE_EQ(y, c.y) << c.button;
        EXPECT_EQ(OriginPickerButton(c.x, c.y, -1000, 2000, 3000, 4000), c.button);
    }
    // The value 7 is a marker: a button outside 1 to 9 must return false without writing x.
    double x = 7, y = 7;
    EXPECT_FALSE(OriginPickerPoint(0, -1000, 2000, 3000, 4000, &x, &y));
    EXPECT_FALSE(OriginPickerPoint(10, -1000, 2000, 3000, 4000, &x, &y));
    EXPECT_EQ(x, 7);
    // A point off the box's columns or rows selects nothing.
    EXPECT_EQ(OriginPickerButton(0, 4000, -1000, 2000, 3000, 4000), 0);
    // The x lies on a column, but 2500 is between the rows 2000 and 3000; one matching coordinate
    // is not enough.
    EXPECT_EQ(OriginPickerButton(-1000, 2500, -1000, 2000, 3000, 4000), 0);
    // Tiny rounding differences still count as a hit, whereas a whole unit off, as with 2001
    // below, does not.
    EXPECT_EQ(OriginPickerButton(-1000 + 1e-7, 4000, -1000, 2000, 3000, 4000), 1);
    // A one-dimensional picker: the first end, the middle, the other end.
    EXPECT_EQ(OriginPickerButton1D(4000, 4000, 2000), 1);
    EXPECT_EQ(OriginPickerButton1D(3000, 4000, 2000), 2);
    EXPECT_EQ(OriginPickerButton1D(2000, 4000, 2000), 3);
    EXPECT_EQ(OriginPickerButton1D(2001, 4000, 2000), 0);
    // A full turn divided by the count: 360 / 8 = 45.
    EXPECT_DOUBLE_EQ(FullCircleStepAngle(8), 45.0);
}

TEST(AlignDialog, DirectionsModesAndReferences)
{
    vortest::VisibleMainForm main;
    AlignSettings s;
    s.Horizontal = true;
    s.HorizontalMode = 1;
    // The vertical direction is off but gets values of its own, so the checks at the end can tell
    // a kept value from a reset one.
    s.VerticalMode = 2;
    s.HorizontalSpacing = 2500;
    s.VerticalSpacing = 700;
    s.VerticalReference = 2;
    RecordingSink sink;
    OnModal([](TDlgAlign* dlg) {
        // Checks inside the callback are non-fatal on purpose: a fatal one would return from it
        // before the click that closes the dialog.
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Align..."));
        EXPECT_EQ(dlg->HelpContext(), 746);
        EXPECT_TRUE(dlg->AlignCenter->isChecked());
        EXPECT_TRUE(dlg->Edit_HSpace->isEnabled());
        EXPECT_FALSE(dlg->Edit_VSpace->isEnabled());
        EXPECT_FALSE(dlg->AlignTop->isEnabled());
        EXPECT_EQ(dlg->Edit_HSpace->text(), QStringLiteral("2.5"));
        // The speed button acts on the radio buttons, moving the choice from mode 1, shown as
        // AlignCenter, to mode 2, AlignRight.
        dlg->SpeedButton3->click();
        EXPECT_TRUE(dlg->AlignRight->isChecked());
        EXPECT_FALSE(dlg->AlignCenter->isChecked());
        // The index in RBH is the value stored in HorizontalReference, so 3 is expected below.
        dlg->RBH[3]->click();
        // The vertical group is off: its invalid text does not block OK.
        dlg->Edit_VSpace->setText(QStringLiteral("junk"));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoAlignDlg(&s));
    EXPECT_TRUE(sink.requests.empty());
    EXPECT_TRUE(s.Horizontal);
    EXPECT_FALSE(s.Vertical);
    EXPECT_EQ(s.HorizontalMode, 2);
    EXPECT_EQ(s.HorizontalReference, 3);
    EXPECT_DOUBLE_EQ(s.HorizontalSpacing, 2500);
    // The switched-off direction keeps what came in.
    EXPECT_EQ(s.VerticalMode, 2);
    EXPECT_EQ(s.VerticalReference, 2);
    EXPECT_DOUBLE_EQ(s.VerticalSpacing, 700);
}

TEST(AlignDialog, FailingSpacingThenCancelLeavesTheRecord)
{
    vortest::VisibleMainForm main;
    AlignSettings s;
    s.Horizontal = true;
    s.HorizontalSpacing = 1000;
    const AlignSettings before = s;
    RecordingSink sink;
    OnModal([](TDlgAlign* dlg) {
        // Switching the vertical direction on makes its spacing count, so the bad text below now
        // blocks OK.
        dlg->CBV->click();
        EXPECT_TRUE(dlg->Edit_VSpace->isEnabled());
        // A valid change placed beside the failing field: if OK stored fields one by one as it
        // parsed them, 3000 would be left in the record and the final comparison would fail.
        dlg->Edit_HSpace->setText(QStringLiteral("3"));
        dlg->Edit_VSpace->setText(QStringLiteral("x"));
        dlg->OkButton->click();
        // A refused OK leaves the dialog open, so the callback must press Cancel to let DoAlignDlg
        // return.
        EXPECT_TRUE(dlg->isVisible());
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoAlignDlg(&s));
    EXPECT_EQ(Texts(sink), (std::vector<std::u16string>{u"'x' is not a valid number"}));
    EXPECT_EQ(Fields(s), Fields(before));
}

TEST(DuplicateDialog, EnablingAndFullCircle)
{
    vortest::VisibleMainForm main;
    DuplicateSettings s;
    s.Rows = 1;
    // A spacing is enabled when its count is above 1, so two columns enable the column spacing
    // while one row disables the row spacing.
    s.Columns = 2;
    s.SymbolArray = false;
    s.FullCircle = true;
    s.RadialCount = 4;
    // Does not agree with 4 copies on a full circle, which would give 90; the angle is recomputed
    // from the count while the circle box is ticked.
    s.StepAngle = 12.5;
    s.Page = 1;
    OnModal([](TDlgDuplicate* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Duplicate..."));
        EXPECT_EQ(dlg->PageControl->currentIndex(), 1);
        // No symbol array can be made: cleared, disabled, shears on.
        EXPECT_FALSE(dlg->CheckBoxArray->isChecked());
        EXPECT_FALSE(dlg->CheckBoxArray->isEnabled());
        EXPECT_TRUE(dlg->EditRowShear->isEnabled());
        EXPECT_FALSE(dlg->EditRowSpacing->isEnabled());
        EXPECT_TRUE(dlg->EditColSpacing->isEnabled());
        Type(dlg->EditRows, QStringLiteral("3"));
        EXPECT_TRUE(dlg->EditRowSpacing->isEnabled());
        // Text that is no number leaves the enabling as it was: 3 switched the row spacing on, and
        // it stays on until 1 is typed.
        Type(dlg->EditRows, QStringLiteral("abc"));
        EXPECT_TRUE(dlg->EditRowSpacing->isEnabled());
        Type(dlg->EditRows, QStringLiteral("1"));
        EXPECT_FALSE(dlg->EditRowSpacing->isEnabled());

        EXPECT_FALSE(dlg->EditRotAngle->isEnabled());
        Type(dlg->EditRotNum, QStringLiteral("8"));
        EXPECT_EQ(dlg->EditRotAngle->text(), QStringLiteral("45"));
        // 360 / 7 = 51.428571..., shown with six decimals.
        Type(dlg->EditRotNum, QStringLiteral("7"));
        EXPECT_EQ(dlg->EditRotAngle->text(), QStringLiteral("51.428571"));
        // A count of 0 has no step angle, so the text computed for 7 stays.
        Type(dlg->EditRotNum, QStringLiteral("0"));
        EXPECT_EQ(dlg->EditRotAngle->text(), QStringLiteral("51.428571"));
        // Unticking the circle frees the angle edit and cuts its link to the count, so typing 5 no
        // longer changes the angle.
        dlg->CheckBoxCircle->click();
        EXPECT_TRUE(dlg->EditRotAngle->isEnabled());
        Type(dlg->EditRotNum, QStringLiteral("5"));
        EXPECT_EQ(dlg->EditRotAngle->text(), QStringLiteral("51.428571"));
        // Ticking it again recomputes at once from the current count: 360 / 5 = 72.
        dlg->CheckBoxCircle->click();
        EXPECT_EQ(dlg->EditRotAngle->text(), QStringLiteral("72"));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoDuplicateDlg(&s));
    EXPECT_EQ(s.Page, 1);
    EXPECT_EQ(s.RadialCount, 5);
    EXPECT_DOUBLE_EQ(s.StepAngle, 72);
    EXPECT_TRUE(s.FullCircle);
    // Fields of other pages are not read.
    EXPECT_EQ(s.Rows, 1);
}

TEST(DuplicateDialog, CurveExpressionsAreTestedAtTheStart)
{
    vortest::VisibleMainForm main;
    DuplicateSettings s;
    s.Page = 0;
    s.CurveX = "t";
    s.CurveY = "0";
    s.CurveAngle = "0";
    s.CurveOrigin = 5;
    const DuplicateSettings before = s;
    RecordingSink sink;
    // An unknown name fails with its own field's message; Cancel then leaves
    // the record, page and texts included, as it came.
    OnModal([](TDlgDuplicate* dlg) {
        dlg->PageControl->setCurrentIndex(3);
        dlg->EditCurveY->setText(QStringLiteral("2*t+nosuchname"));
        dlg->OkButton->click();
        EXPECT_TRUE(dlg->isVisible());
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoDuplicateDlg(&s));
    EXPECT_EQ(Texts(sink), (std::vector<std::u16string>{u"Error in expression for y(t)"}));
    // The callback had moved to tab 3, yet the page stays 0 because the page, too, is stored on OK
    // and not on Cancel.
    EXPECT_EQ(s.Page, before.Page);
    EXPECT_EQ(s.CurveY, before.CurveY);
    EXPECT_EQ(s.CurveOrigin, 5);

    OnModal([](TDlgDuplicate* dlg) {
        dlg->PageControl->setCurrentIndex(3);
        dlg->EditCurveX->setText(QStringLiteral("2*t+1"));
        dlg->EditCurveStart->setText(QStringLiteral("1"));
        dlg->EditCurveStep->setText(QStringLiteral("0.5"));
        dlg->EditCurveNum->setText(QStringLiteral("3"));
        // The arrow key moves the picker one column to the right, from button 5 to button 6, which
        // CurveOrigin shows below.
        QTest::keyClick(dlg->KtOrigin1, Qt::Key_Right);
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoDuplicateDlg(&s));
    EXPECT_EQ(s.Page, 3);
    EXPECT_EQ(s.CurveX, "2*t+1");
    EXPECT_DOUBLE_EQ(s.Start, 1);
    EXPECT_DOUBLE_EQ(s.Step, 0.5);
    EXPECT_EQ(s.Steps, 3);
    EXPECT_EQ(s.CurveOrigin, 6);

    // The line page accepts a count of 0.
    OnModal([](TDlgDuplicate* dlg) {
        // The record now holds page 3 from the run before, so the line page has to be selected
        // explicitly.
        dlg->PageControl->setCurrentIndex(2);
        dlg->EditLineNum->setText(QStringLiteral("0"));
        dlg->EditLineDx->setText(QStringLiteral("1.5"));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoDuplicateDlg(&s));
    EXPECT_EQ(s.LineCount, 0);
    EXPECT_DOUBLE_EQ(s.LineDx, 1500);
}

TEST(TransformDialog, PickersFollowTheTypedOrigin)
{
    vortest::VisibleMainForm main;
    TransformSettings s;
    s.Xmin = -1000;
    s.Ymin = 2000;
    s.Xmax = 3000;
    s.Ymax = 4000;
    // A button number from 1 to 9 takes precedence over OriginX and OriginY: the rotate edits show
    // the box centre (1, 3). ScaleOrigin 0 means a free point, so the scale edits show 0.123 from
    // OriginX.
    s.RotateOrigin = 5;
    s.ScaleOrigin = 0;
    s.OriginX = 123;
    s.OriginY = 456;
    s.MirrorOrigin = 3000;
    s.Page = 2;
    OnModal([](TDlgTransform* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Transform..."));
        EXPECT_EQ(dlg->HelpContext(), 2190);
        EXPECT_EQ(dlg->PageControl->currentIndex(), 2);
        EXPECT_EQ(dlg->EditRotX->text(), QStringLiteral("1"));
        EXPECT_EQ(dlg->EditRotY->text(), QStringLiteral("3"));
        EXPECT_EQ(dlg->OriginRotate->SelectedButton(), 5);
        // In the edits' units the columns are -1, 1, 3 and the rows 4, 3, 2. So (-1, 3) is button
        // 4, (-1, 3.5) lies on no row and gives 0, and (-1, 4) is button 1.
        Type(dlg->EditRotX, QStringLiteral("-1"));
        EXPECT_EQ(dlg->OriginRotate->SelectedButton(), 4);
        Type(dlg->EditRotY, QStringLiteral("3.5"));
        EXPECT_EQ(dlg->OriginRotate->SelectedButton(), 0);
        Type(dlg->EditRotY, QStringLiteral("4"));
        EXPECT_EQ(dlg->OriginRotate->SelectedButton(), 1);
        // The scale origin matches no box point: no button.
        EXPECT_EQ(dlg->OriginScale->SelectedButton(), 0);
        EXPECT_EQ(dlg->EditSOrgX->text(), QStringLiteral("0.123"));
        // 3000 nm is the middle in y and xmax in x.
        EXPECT_EQ(dlg->OrgVer->SelectedButton(), 2);
        dlg->RadioButtonH->click();
        // Tests isHidden because the mirror tab is not the current one; isVisible would be false
        // for both pickers here.
        EXPECT_TRUE(dlg->OrgVer->isHidden());
        EXPECT_FALSE(dlg->OrgHor->isHidden());
        EXPECT_EQ(dlg->OrgHor->SelectedButton(), 3);
        Type(dlg->EditAngle, QStringLiteral("30"));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoTransformDlg(&s));
    EXPECT_EQ(s.Page, 2);
    EXPECT_EQ(s.RotateOrigin, 1);
    // The point of the picked button is stored along with its number, replacing the 123 that came
    // in.
    EXPECT_DOUBLE_EQ(s.OriginX, -1000);
    EXPECT_DOUBLE_EQ(s.OriginY, 4000);
    EXPECT_DOUBLE_EQ(s.Angle, 30);
    // Only the rotate page was read.
    EXPECT_FALSE(s.MirrorHorizontal);
}

TEST(TransformDialog, KeepAspectMirrorPageAndFailingField)
{
    vortest::VisibleMainForm main;
    TransformSettings s;
    s.Xmin = 0;
    s.Ymin = 0;
    s.Xmax = 2000;
    s.Ymax = 2000;
    s.MoveX = 77;
    s.Amount = 5;
    s.MirrorOrigin = 500;
    s.ScaleX = 2;
    s.ScaleY = 3;
    OnModal([](TDlgTransform* dlg) {
        dlg->PageControl->setCurrentIndex(1);
        // Scale factors are shown as percentages: 3 appears as 300, and the typed 50 is stored as
        // 0.5.
        EXPECT_EQ(dlg->EditScaleY->text(), QStringLiteral("300"));
        // With the aspect kept, the y factor is locked and follows what is typed for x.
        dlg->CheckBoxKeepAspect->click();
        EXPECT_FALSE(dlg->EditScaleY->isEnabled());
        Type(dlg->EditScaleX, QStringLiteral("50"));
        EXPECT_EQ(dlg->EditScaleY->text(), QStringLiteral("50"));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoTransformDlg(&s));
    EXPECT_DOUBLE_EQ(s.ScaleX, 0.5);
    EXPECT_DOUBLE_EQ(s.ScaleY, 0.5);
    EXPECT_TRUE(s.KeepAspect);

    OnModal([](TDlgTransform* dlg) {
        dlg->PageControl->setCurrentIndex(3);
        // The origin 500 is none of the picker's points 2000, 1000 and 0, so no button is
        // selected.
        EXPECT_EQ(dlg->OrgVer->SelectedButton(), 0);
        // Home goes to the middle point, (0 + 2000) / 2 = 1000, shown as 1; Down then moves on to
        // ymin, shown as 0.
        QTest::keyClick(dlg->OrgVer, Qt::Key_Home);
        EXPECT_EQ(dlg->EditMirrorOrg->text(), QStringLiteral("1"));
        QTest::keyClick(dlg->OrgVer, Qt::Key_Down);
        EXPECT_EQ(dlg->EditMirrorOrg->text(), QStringLiteral("0"));
        dlg->CBLeaveOriginal->click();
        // This edit belongs to another page, so its bad text must neither block OK nor disturb
        // MoveX, which stays 77.
        dlg->EditMoveToX->setText(QStringLiteral("junk"));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoTransformDlg(&s));
    EXPECT_EQ(s.Page, 3);
    EXPECT_FALSE(s.MirrorHorizontal);
    EXPECT_DOUBLE_EQ(s.MirrorOrigin, 0);
    EXPECT_TRUE(s.LeaveOriginal);
    EXPECT_DOUBLE_EQ(s.MoveX, 77);
    EXPECT_DOUBLE_EQ(s.Amount, 5);

    const TransformSettings before = s;
    RecordingSink sink;
    OnModal([](TDlgTransform* dlg) {
        dlg->PageControl->setCurrentIndex(4);
        dlg->EditAmount->setText(QStringLiteral("bad"));
        dlg->OkButton->click();
        EXPECT_TRUE(dlg->isVisible());
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoTransformDlg(&s));
    EXPECT_EQ(Texts(sink), (std::vector<std::u16string>{u"'bad' is not a valid number"}));
    EXPECT_EQ(s.Page, before.Page);
    EXPECT_DOUBLE_EQ(s.Amount, before.Amount);
}

TEST(ClipSliceDialog, EdgesAndSlice)
{
    vortest::VisibleMainForm main;
    ClipSliceSettings s;
    s.Left = 1000;
    s.Right = 9000;
    s.Top = 8000;
    s.Bottom = 500;
    s.ClipLeft = true;
    s.ClipRight = true;
    OnModal([](TDlgClipSlice* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Clip and slice..."));
        EXPECT_EQ(dlg->HelpContext(), 2200);
        EXPECT_TRUE(dlg->EditLeft->isEnabled());
        EXPECT_FALSE(dlg->EditTop->isEnabled());
        dlg->CBRight->click();
        EXPECT_FALSE(dlg->EditRight->isEnabled());
        // A disabled edge with an invalid text does not block OK.
        dlg->EditRight->setText(QStringLiteral("junk"));
        Type(dlg->EditLeft, QStringLiteral("2.5"));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoClipSliceDlg(&s));
    EXPECT_TRUE(s.ClipLeft);
    EXPECT_FALSE(s.ClipRight);
    EXPECT_DOUBLE_EQ(s.Left, 2500);
    // Unlike the align dialog, an edge that is switched off comes back as 0 instead of keeping its
    // value: Right was 9000, Top 8000 and Bottom 500.
    EXPECT_DOUBLE_EQ(s.Right, 0);
    EXPECT_DOUBLE_EQ(s.Top, 0);
    EXPECT_DOUBLE_EQ(s.Bottom, 0);

    // ClipRight is off, so reading the clip page again would set Right to 0. A fresh 4000 that
    // survives the slice run proves that page was not read.
    s.Right = 4000;
    OnModal([](TDlgClipSlice* dlg) {
        dlg->PageControl->setCurrentIndex(1);
        dlg->RBHorizontal->click();
        Type(dlg->EditPosition, QStringLiteral("7"));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(DoClipSliceDlg(&s));
    EXPECT_EQ(s.Page, 1);
    EXPECT_TRUE(s.SliceHorizontal);
    EXPECT_DOUBLE_EQ(s.Position, 7000);
    EXPECT_DOUBLE_EQ(s.Left, 2500);
    EXPECT_DOUBLE_EQ(s.Right, 4000);

    const ClipSliceSettings before = s;
    RecordingSink sink;
    OnModal([](TDlgClipSlice* dlg) {
        dlg->PageControl->setCurrentIndex(0);
        // Switching the top edge on makes its text count, so the "?" stops OK and produces the one
        // message expected below.
        dlg->CBTop->click();
        dlg->EditTop->setText(QStringLiteral("?"));
        dlg->OkButton->click();
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoClipSliceDlg(&s));
    EXPECT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(Fields(s), Fields(before));
}
