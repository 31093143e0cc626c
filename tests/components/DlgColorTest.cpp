/*
 * Checks the colour dialog, the drop-down colour palette and the question asked before symbols are
 * replaced. Colours travel as integers with red in the low byte, and the dialog writes its result
 * through the pointer it was given when OK is clicked. The palette works on a colour box: moving
 * the mouse changes just the shown colour, a click on the palette sets the real one, and closing
 * by Escape restores the display. The replace question runs as a modal dialog unless a
 * RecordingSink is alive to answer for it.
 */
#include "BoxTestSupport.h"

#include "common/TestSupport.h"
#include "components/DlgColorSelect.h"
#include "components/DlgOverwrite.h"
#include "components/KtColorPopup.h"
#include "components/KtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

TKtBoxAnswer Cancelled()
{
    TKtBoxAnswer a;
    a.modalResult = mrCancel;
    return a;
}

} // namespace

namespace {

// Packs red lowest and blue highest, the reverse of Qt's QRgb order: Rgb(1, 2, 3) is 1 + 512 +
// 196608 = 197121.
constexpr int32_t Rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

} // namespace

TEST(ColorSelect, OpensWithTheChannelsAndGreyscaleOnlyForEqualOnes)
{
    const struct {
        int32_t color;
        const char* r;
        const char* g;
        const char* b;
        // Expected state of the greyscale box on opening, set when the three channels are equal.
        bool grey;
    } cases[] = {
        {Rgb(0, 128, 0), "0", "128", "0", false},
        {Rgb(255, 255, 255), "255", "255", "255", true},
        {Rgb(0, 0, 0), "0", "0", "0", true},
        // The top byte (a system colour) is ignored.
        {static_cast<int32_t>(0x80000000u) | Rgb(1, 2, 3), "1", "2", "3", false},
    };
    for (const auto& c : cases) {
        int32_t color = c.color;
        TKtDlgColorSelect dlg(nullptr, &color);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Select color..."));
        EXPECT_EQ(dlg.HelpContext(), 1700);
        EXPECT_EQ(dlg.EditR->text(), QString::fromLatin1(c.r));
        EXPECT_EQ(dlg.EditG->text(), QString::fromLatin1(c.g));
        EXPECT_EQ(dlg.EditB->text(), QString::fromLatin1(c.b));
        EXPECT_EQ(dlg.TrackBar2->value(), dlg.EditG->text().toInt());
        EXPECT_EQ(dlg.CB_Greyscale->isChecked(), c.grey) << c.r << c.g << c.b;
        EXPECT_EQ(dlg.PanelExample->palette().color(QPalette::Window), KtColor(c.color));
    }
}

TEST(ColorSelect, GreyscaleAveragesAndThenMovesAllThreeTogether)
{
    // The channels add up to 61, and a third of that is 20.33, so the average is cut to 20.
    int32_t color = Rgb(10, 20, 31);
    TKtDlgColorSelect dlg(nullptr, &color);
    dlg.CB_Greyscale->click();
    EXPECT_EQ(dlg.CurrentColor(), Rgb(20, 20, 20));
    EXPECT_EQ(dlg.EditB->text(), QStringLiteral("20"));
    EXPECT_EQ(dlg.TrackBar3->value(), 20);

    // Moving one bar is enough here: while greyscale is on, the other two channels follow it.
    dlg.TrackBar2->setValue(77);
    EXPECT_EQ(dlg.CurrentColor(), Rgb(77, 77, 77));
    EXPECT_EQ(dlg.EditR->text(), QStringLiteral("77"));

    dlg.CB_Greyscale->click();   // cleared: channels move alone again
    dlg.TrackBar1->setValue(5);
    EXPECT_EQ(dlg.CurrentColor(), Rgb(5, 77, 77));
}

TEST(ColorSelect, TypedChannelsAreHeldWithinRangeAndTextIsZero)
{
    int32_t color = Rgb(10, 20, 30);
    TKtDlgColorSelect dlg(nullptr, &color);
    // Emptied first so that the keys build 3, 30 and then 300; the last step exceeds 255 and the
    // edit's own text is replaced by the limit.
    dlg.EditR->clear();
    QTest::keyClicks(dlg.EditR, QStringLiteral("300"));
    EXPECT_EQ(dlg.EditR->text(), QStringLiteral("255"));
    EXPECT_EQ(dlg.Red(), 255);
    EXPECT_EQ(dlg.PanelExample->palette().color(QPalette::Window), QColor(255, 20, 30));

    dlg.EditG->setText(QStringLiteral("-4"));
    EXPECT_EQ(dlg.EditG->text(), QStringLiteral("0"));
    // No number: the channel reads 0, the track bar and the sample stay.
    dlg.EditB->setText(QStringLiteral("x"));
    EXPECT_EQ(dlg.Blue(), 0);
    EXPECT_EQ(dlg.TrackBar3->value(), 30);
    EXPECT_EQ(dlg.EditB->text(), QStringLiteral("x"));

    // OK accepts the unreadable blue text as 0, unlike the number fields of the circle dialog,
    // which refuse such input.
    dlg.OkButton->click();
    EXPECT_EQ(color, Rgb(255, 0, 0));
}

TEST(ColorSelect, TheEntryGivesTheChosenColourOrTheGivenOneOnCancel)
{
    vortest::VisibleMainForm main;
    OnModal([](TKtDlgColorSelect* dlg) {
        // Changes green before cancelling, so returning the given colour shows that the edit was
        // dropped.
        dlg->EditG->setText(QStringLiteral("99"));
        dlg->CancelButton->click();
    });
    EXPECT_EQ(DoSelectColorDlg(Rgb(1, 2, 3)), Rgb(1, 2, 3));

    OnModal([](TKtDlgColorSelect* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Select fill color..."));
        // Without help the two buttons sit at the right edge.
        EXPECT_TRUE(dlg->HelpButton->isHidden());
        // Each button moves one place to the right: OK takes the design position of Cancel, and
        // Cancel that of Help. The width difference is added because the real dialog may not be as
        // wide as the design.
        EXPECT_EQ(dlg->OkButton->x(), TKtDlgBase::kCancelLeft + dlg->width() - TKtDlgBase::kDesignWidth);
        EXPECT_EQ(dlg->CancelButton->x(), TKtDlgBase::kHelpLeft + dlg->width() - TKtDlgBase::kDesignWidth);
        dlg->EditG->setText(QStringLiteral("99"));
        dlg->OkButton->click();
    });
    // The last argument is the help context, and 0 hides the Help button. Just green was edited,
    // so red 1 and blue 3 come back as given.
    EXPECT_EQ(DoSelectColorDlg(Rgb(1, 2, 3), u"Select fill color...", 0), Rgb(1, 99, 3));
}

namespace {

// A dialog-like window with a colour box and an edit beside it.
class PopupFixture : public testing::Test {
protected:
    void SetUp() override
    {
        window.setGeometry(100, 100, 400, 300);
        box = new TKtColorBox(&window);
        box->setGeometry(20, 20, 40, 20);
        box->SetColor(Rgb(1, 2, 3));
        edit = new QLineEdit(&window);
        edit->setGeometry(20, 200, 100, 22);
        window.show();
        // The window has to be on screen before the popup opens, because the popup's place is
        // derived from the box's global position. A failed assertion in SetUp keeps the test body
        // from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vortest::kEventWaitMs));
        popup = new TKtColorPopup(&window, box);
        popup->Popup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, vortest::kEventWaitMs));
    }

    QWidget window;
    TKtColorBox* box = nullptr;
    // Created with window as its parent, which deletes it; the fixture must not.
    QLineEdit* edit = nullptr;
    TKtColorPopup* popup = nullptr;
};

} // namespace

TEST_F(PopupFixture, PaletteRunsFromWhiteThroughTheHuesToBlack)
{
    // Positions are pixels within the popup: x runs through the hues and y from white at the top
    // to black at the bottom, with the pure hue on the two middle rows 63 and 64.
    EXPECT_EQ(popup->ColorAt({0, 0}), Rgb(255, 255, 255));
    EXPECT_EQ(popup->ColorAt({0, 63}), Rgb(255, 0, 0));
    EXPECT_EQ(popup->ColorAt({0, 64}), Rgb(255, 0, 0));
    EXPECT_EQ(popup->ColorAt({127, 127}), Rgb(0, 0, 0));
    // The mask keeps red and blue and drops green, so this demands that neither of them is mixed
    // in and leaves the exact green value open. Column 43 of 128 is just past a third.
    EXPECT_EQ(popup->ColorAt({43, 63}) & 0xFF00FF, 0);   // a third of the way: green
    // Blue sits in the high byte, so 0xFF0000 means full blue and no red.
    EXPECT_EQ(popup->ColorAt({85, 64}) & 0xFF00FF, 0xFF0000);   // two thirds: blue
}

TEST_F(PopupFixture, OpensBelowItsBoxPreviewsAndTakesTheReleasedColour)
{
    EXPECT_EQ(TKtColorPopup::OpenPopup(), popup);
    EXPECT_EQ(popup->pos(), box->mapToGlobal(QPoint(0, box->height())));
    // The popup must not take activation or focus from the window, which keeps the keyboard while
    // the palette is open.
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowDoesNotAcceptFocus);

    // Sent with no button held: hovering alone gives a preview, and Color() still returns the old
    // value.
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 63), popup->mapToGlobal(QPointF(0, 63)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &move);
    EXPECT_EQ(box->ShownColor(), Rgb(255, 0, 0));
    EXPECT_EQ(box->Color(), Rgb(1, 2, 3));
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(127, 127));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(box->Color(), Rgb(0, 0, 0));
    EXPECT_EQ(box->ShownColor(), Rgb(0, 0, 0));
    // OpenPopup() names the popup currently open, so it has to fall back to null once the colour
    // is taken.
    EXPECT_EQ(TKtColorPopup::OpenPopup(), nullptr);
}

TEST_F(PopupFixture, ClosesOnReleaseOrOtherButtonsOutsideAndOnEscape)
{
    // A left press outside leaves it open; the release closes it.
    QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(popup->isVisible());
    // Both events go to the edit, not to the popup, which still has to notice them.
    QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(popup->isVisible());

    // The same object is opened again; closing hides it and does not destroy it.
    popup->Popup();
    QTest::mousePress(edit, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(popup->isVisible());

    // Keys reach nothing while it is open; Escape closes it unchanged.
    popup->Popup();
    // Gives the box a shown colour different from its real one, so that the reset by Escape can be
    // observed.
    box->SetPreview(Rgb(9, 9, 9));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(popup->isVisible());
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(box->ShownColor(), Rgb(1, 2, 3));
    // Once the popup is closed, typing reaches the edit again, so the key blocking ends with it.
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));

    popup->Popup();
    // Stands for the user switching to another application, which also has to close the popup.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(popup->isVisible());
}

TEST(Overwrite, ShowsTheNamesEvenNoneWithTheWarningIcon)
{
    vortest::VisibleMainForm main;
    // The empty list is answered with OK and the other with Cancel, so both results are covered.
    // The second name has letters outside ASCII, which must survive the conversion from UTF-8.
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{}, std::vector<std::string>{"Cell A", "Grüße"}}) {
        // Capturing by reference holds because ShowOverwriteMessage runs this handler before it
        // returns, within the same pass of the loop.
        OnModal([&names](TDlgOverwrite* dlg) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Replace existing symbols?"));
            EXPECT_EQ(dlg->Content->text(), QStringLiteral("The following symbol definitions already exist:"));
            EXPECT_EQ(dlg->Question->text(), QStringLiteral("Do you want to replace these symbol definitions?"));
            EXPECT_EQ(dlg->NoUndo->text(), QStringLiteral("This action cannot be undone!"));
            EXPECT_FALSE(dlg->Image1->pixmap().isNull());
            ASSERT_EQ(dlg->ListBox1->count(), static_cast<int>(names.size()));
            for (int i = 0; i < dlg->ListBox1->count(); ++i)
                EXPECT_EQ(dlg->ListBox1->item(i)->text(), QString::fromStdString(names[i]));
            EXPECT_TRUE(dlg->HelpButton->isHidden());
            EXPECT_EQ(dlg->CancelButton->x(), TKtDlgBase::kHelpLeft + dlg->width() - TKtDlgBase::kDesignWidth);
            (names.empty() ? dlg->OkButton : dlg->CancelButton)->click();
        });
        EXPECT_EQ(ShowOverwriteMessage(names, 0), names.empty() ? mrOk : mrCancel);
    }

    OnModal([](TDlgOverwrite* dlg) {
        EXPECT_FALSE(dlg->HelpButton->isHidden());
        EXPECT_EQ(dlg->HelpContext(), 77);
        dlg->OkButton->click();
    });
    // A help context other than 0 keeps the Help button and is passed on to the dialog.
    EXPECT_EQ(ShowOverwriteMessage({"A"}, 77), mrOk);

    // A sink answers in the dialog's place with the names as choices.
    RecordingSink sink;
    // The answer must be queued before the call, since no dialog opens that a handler could click.
    // The sink is created this late because the calls above need the real dialog.
    sink.answers.push_back(Cancelled());
    EXPECT_EQ(ShowOverwriteMessage({"A"}, 0), mrCancel);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].caption, u"Replace existing symbols?");
    EXPECT_EQ(sink.requests[0].choices, std::vector<std::u16string>{u"A"});
}
