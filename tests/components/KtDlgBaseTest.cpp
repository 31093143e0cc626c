/*
 * Checks what the dialogs have in common: edits that evaluate an expression when they are left or
 * when Enter presses OK, number readers that report bad input, the buttons, the text colour flag
 * and the font list. Bound edits need a shown and active dialog, which the fixture sets up; the
 * other tests build their own. The readers return true when they fail and send their message
 * through the box functions, where a RecordingSink picks it up. The help handler and the
 * application palette are global, so the tests that change them put them back.
 */
#include "BoxTestSupport.h"

#include "common/TestSupport.h"
#include "components/KtDlgBase.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using vortest::RecordingSink;

namespace {

// A dialog with two numeric edits and a plain one, shown and active.
class NumericDialog : public testing::Test {
protected:
    void SetUp() override
    {
        length = new QLineEdit(&dlg);
        length->setGeometry(20, 20, 200, 24);
        other = new QLineEdit(&dlg);
        other->setGeometry(20, 60, 200, 24);
        plain = new QLineEdit(&dlg);
        plain->setGeometry(20, 100, 200, 24);
        // Only bound edits evaluate what was typed. The plain edit is left out on purpose, as the
        // one to compare with.
        dlg.BindKtExit(length);
        dlg.BindKtExit(other);
        dlg.show();
        dlg.activateWindow();
        // Qt moves the keyboard focus only within an active window, and the evaluation hangs on
        // the focus leaving the edit. Without this wait a test could type before the window is
        // ready.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg, vortest::kEventWaitMs));
    }

    // Types into the length edit and leaves it for the other one.
    QString TypeAndLeave(const QString& typed)
    {
        length->setFocus();
        // Removes the result of the call before, so that one test can call this several times.
        length->clear();
        QTest::keyClicks(length, typed);
        // Tab goes to the edit created next, which is the other bound one. By the time the text is
        // read below, the exit has been handled.
        QTest::keyClick(length, Qt::Key_Tab);
        EXPECT_TRUE(other->hasFocus());
        return length->text();
    }

    // The dialog owns the three edits as its children and deletes them, so the pointers below are
    // plain references.
    TKtDlgBase dlg{nullptr};
    QLineEdit* length = nullptr;
    QLineEdit* other = nullptr;
    QLineEdit* plain = nullptr;
};

} // namespace

TEST_F(NumericDialog, LeavingAnEditEvaluatesItsExpression)
{
    EXPECT_EQ(TypeAndLeave(QStringLiteral("2*1.5")), QStringLiteral("3"));
    EXPECT_EQ(TypeAndLeave(QStringLiteral("-5")), QStringLiteral("-5"));
    // The root is 1.41421356..., and the result is written with six decimals, rounded: 1.414214.
    EXPECT_EQ(TypeAndLeave(QStringLiteral("sqrt(2)")), QStringLiteral("1.414214"));
    // Plain numbers and what does not evaluate stay as typed.
    EXPECT_EQ(TypeAndLeave(QStringLiteral("12.50")), QStringLiteral("12.50"));
    EXPECT_EQ(TypeAndLeave(QStringLiteral("2*(1")), QStringLiteral("2*(1"));
    // An expression takes no decimal comma, whereas the number readers tested below do read 1,5 as
    // 1.5.
    EXPECT_EQ(TypeAndLeave(QStringLiteral("1,5")), QStringLiteral("1,5"));

    // Unbound edits are left alone.
    plain->setFocus();
    QTest::keyClicks(plain, QStringLiteral("2*1.5"));
    other->setFocus();
    EXPECT_EQ(plain->text(), QStringLiteral("2*1.5"));
}

// Enter presses OK from inside the edit: the OK handler already reads the
// value.
TEST_F(NumericDialog, EnterEvaluatesBeforeOk)
{
    QString seen;
    // Return does not move the focus, so the evaluation cannot wait for the edit to be left. The
    // text is taken at the moment of the click, as an OK handler would do it.
    QObject::connect(dlg.OkButton, &QPushButton::clicked, &dlg, [&] { seen = length->text(); });
    length->setFocus();
    QTest::keyClicks(length, QStringLiteral("2*1.5"));
    QTest::keyClick(length, Qt::Key_Return);
    EXPECT_EQ(seen, QStringLiteral("3"));
}

// The readers give the dialog's help context to the number message and
// quote what the free readers quote.
TEST(KtDlgBase, NumberReadersReportWithTheDialogsHelp)
{
    RecordingSink sink;
    TKtDlgBase dlg(nullptr);
    dlg.SetHelpContext(77);
    double d = -1;
    int n = -1;
    // False means success. Coordinates are stored in thousandths of the unit typed, and a comma
    // works as a decimal point: 1,5 gives 1500.
    EXPECT_FALSE(dlg.GetCoordinate("1,5", &d));
    EXPECT_EQ(d, 1500.0);
    // Spaces in front are skipped and reading ends at the space after the number, so this gives
    // 2500 just like a plain 2.5. The same letters without the space make the number invalid, as
    // 1.5mm shows below.
    EXPECT_FALSE(dlg.GetCoordinate("  2.5 mm", &d));
    EXPECT_EQ(d, 2500.0);
    EXPECT_FALSE(dlg.GetDouble("1,25", &d));
    EXPECT_EQ(d, 1.25);
    EXPECT_FALSE(dlg.GetNumber("-2.5", &n));
    // A half goes to -3 here, not to -2 as cutting off the fraction would give.
    EXPECT_EQ(n, -3);
    EXPECT_TRUE(sink.requests.empty());

    // Both get a value that none of the inputs contains. After six failed reads they must still
    // hold it, because a failing reader leaves the caller's variable alone.
    d = 7;
    n = 7;
    EXPECT_TRUE(dlg.GetCoordinate("1,5,3", &d));
    EXPECT_TRUE(dlg.GetCoordinate("abc,5", &d));
    EXPECT_TRUE(dlg.GetCoordinate("1.5mm", &d));
    EXPECT_TRUE(dlg.GetDouble("1,5,3", &d));
    EXPECT_TRUE(dlg.GetNumber("twelve and a half thousand", &n));
    EXPECT_TRUE(dlg.GetDouble("", &d));
    EXPECT_EQ(d, 7.0);
    EXPECT_EQ(n, 7);
    // GetCoordinate quotes 1,5,3 with the first comma already turned into a point, while GetDouble
    // quotes the same input as typed. A long input is cut to 20 characters, so "twelve and a half
    // thousand" ends after "th".
    const std::u16string expected[] = {
        u"'1.5,3' is not a valid number",
        u"'abc,5' is not a valid number",
        u"'1.5mm' is not a valid number",
        u"'1,5,3' is not a valid number",
        u"'twelve and a half th' is not a valid number",
        u"'' is not a valid number",
    };
    ASSERT_EQ(sink.requests.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sink.requests[i].text, expected[i]);
        EXPECT_EQ(sink.requests[i].type, mtError);
        EXPECT_EQ(sink.requests[i].helpContext, 77);
    }
}

namespace {
// The handler is a free function, so a variable of the file takes the context out to the test.
int g_helpShown = 0;
void RecordHelp(int context) { g_helpShown = context; }
} // namespace

TEST(KtDlgBase, HelpButton)
{
    RecordingSink sink;
    TKtDlgBase dlg(nullptr);
    EXPECT_EQ(dlg.OkButton->text(), QStringLiteral("Ok"));
    EXPECT_EQ(dlg.CancelButton->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dlg.HelpButton->text(), QStringLiteral("Help"));
    EXPECT_EQ(dlg.OkButton->x(), 244);
    EXPECT_EQ(dlg.CancelButton->x(), 334);
    EXPECT_EQ(dlg.HelpButton->x(), 424);
    EXPECT_EQ(dlg.size(), QSize(520, 332));

    // With no help handler set, the click ends in a message. The sink takes it, so no real box is
    // opened.
    dlg.HelpButton->click();
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"No Help available");

    // The handler is one setting for the whole program. The old one is kept and put back at the
    // end, so that later tests find it unchanged.
    TKtHelpHandler old = SetKtHelpHandler(&RecordHelp);
    dlg.SetHelpContext(1200);
    dlg.HelpButton->click();
    EXPECT_EQ(g_helpShown, 1200);
    // Still the one message from before: with a handler set, the click calls it instead of showing
    // the text.
    EXPECT_EQ(sink.requests.size(), 1u);
    SetKtHelpHandler(old);
}

TEST(KtDlgBase, CancelAndEscapeAnswerCancel)
{
    TKtDlgBase dlg(nullptr);
    // show() returns at once, unlike a modal call, so the key can be sent directly and the result
    // read afterwards.
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), mrCancel);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(KtDlgBase, LightTextFlagFollowsTheStyle)
{
    // The two colours lie on either side of the limit: 128, 128 and 126 add up to 382 and count as
    // light, three times 127 gives 381 and does not.
    EXPECT_TRUE(IsLightColor(QColor(128, 128, 126)));
    EXPECT_FALSE(IsLightColor(QColor(127, 127, 127)));

    const QPalette saved = QApplication::palette();
    {
        TKtDlgBase light(nullptr);
        EXPECT_FALSE(light.LightText());
    }
    QPalette dark = saved;
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    // The palette is changed before the second dialog is built, so that dialog has the dark style
    // from the start: light button text (230) on a dark button colour (45), which is also its
    // background.
    QApplication::setPalette(dark);
    {
        TKtDlgBase darkDlg(nullptr);
        EXPECT_TRUE(darkDlg.LightText());
        EXPECT_EQ(darkDlg.BackgroundColor(), QColor(45, 45, 45));
    }
    QApplication::setPalette(saved);
}

TEST(KtDlgBase, FontCombo)
{
    TKtDlgBase dlg(nullptr);
    QComboBox combo(&dlg);
    // The font has to be installed where the test runs, since the list comes from the system.
    dlg.FillComboBoxWithFonts(&combo, u"DejaVu Sans");
    ASSERT_GT(combo.count(), 0);
    EXPECT_EQ(combo.currentText(), QStringLiteral("DejaVu Sans"));
    // On Windows a leading @ marks the variant of a font for vertical text, which is of no use in
    // this list.
    for (int i = 0; i < combo.count(); ++i)
        EXPECT_FALSE(combo.itemText(i).startsWith(u'@'));
    const int count = combo.count();
    dlg.FillComboBoxWithFonts(&combo, u"No Such Font 123");
    // The second filling replaces the first; if it added to it, the count would double.
    EXPECT_EQ(combo.count(), count);
    // An unknown name leaves nothing selected instead of falling back to some other font. A null
    // name, below, does the same.
    EXPECT_EQ(combo.currentIndex(), -1);
    dlg.FillComboBoxWithFonts(&combo, nullptr);
    EXPECT_EQ(combo.currentIndex(), -1);
}
