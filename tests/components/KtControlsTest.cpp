/*
 * Drives the small custom controls with simulated keys, mouse events and direct timer calls, and
 * compares their state with the number of Change signals caught by a QSignalSpy. The counts matter
 * as much as the state: they show which actions report even without a change and which stay
 * silent. Tests that use the mouse or the focus show the control first and wait for its window.
 */
#include "common/TestSupport.h"
#include "components/KtButtonGroup.h"
#include "components/KtSmallControls.h"
#include "components/KtTabControl.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A column of three 32 x 32 speed buttons at top 6, 44 and 82.
class GroupColumn : public testing::Test {
protected:
    // The buttons are children of group, which deletes them. As exclusive siblings they release
    // each other, so checking one of them is enough to move the down state.
    void SetUp() override
    {
        group.resize(44, 120);
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new QToolButton(&group);
            buttons[i]->setCheckable(true);
            buttons[i]->setAutoExclusive(true);
            buttons[i]->setGeometry(6, 6 + 38 * i, 32, 32);
        }
    }

    TKtButtonGroup group;
    QToolButton* buttons[3] = {};
};

} // namespace

TEST_F(GroupColumn, ArrowsMoveTheDownStateToTheNeighbour)
{
    // Lets the spy store the button pointer carried by the signal.
    qRegisterMetaType<QAbstractButton*>();
    buttons[0]->setChecked(true);
    QSignalSpy spy(&group, &TKtButtonGroup::Change);
    QTest::keyClick(&group, Qt::Key_Down);
    EXPECT_TRUE(buttons[1]->isChecked());
    EXPECT_FALSE(buttons[0]->isChecked());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<QAbstractButton*>(), buttons[1]);

    QTest::keyClick(&group, Qt::Key_Up);
    QTest::keyClick(&group, Qt::Key_Up);   // the first has nothing above it
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_EQ(spy.count(), 2);
    QTest::keyClick(&group, Qt::Key_Right);   // nothing to the right
    // Neither PageDown nor End moves the state, though two buttons lie below.
    QTest::keyClick(&group, Qt::Key_PageDown);
    QTest::keyClick(&group, Qt::Key_End);
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_EQ(spy.count(), 2);

    // Checking from code sends no Change; the one added to the count below is from Home.
    buttons[2]->setChecked(true);
    QTest::keyClick(&group, Qt::Key_Home);
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(GroupColumn, SpaceWrapsAndWorksWithoutADownButton)
{
    QSignalSpy spy(&group, &TKtButtonGroup::Change);
    QTest::keyClick(&group, Qt::Key_Down);   // no reference: arrows do nothing
    EXPECT_EQ(spy.count(), 0);
    // With no button down Space takes the first one, and from the last it goes round to the first
    // again.
    QTest::keyClick(&group, Qt::Key_Space);
    EXPECT_TRUE(buttons[0]->isChecked());
    buttons[2]->setChecked(true);
    QTest::keyClick(&group, Qt::Key_Space);
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(GroupColumn, KeysAreConsumedButTabMovesOn)
{
    QWidget form;
    group.setParent(&form);
    group.show();
    auto* after = new QToolButton(&form);
    after->setFocusPolicy(Qt::StrongFocus);
    after->move(60, 0);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, vortest::kEventWaitMs));
    group.setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The event starts out ignored, so an accepted one proves that the group took the key.
    key.ignore();
    QApplication::sendEvent(&group, &key);
    EXPECT_TRUE(key.isAccepted());
    QTest::keyClick(&group, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    // The form deletes its children when the test ends, but the group is a member of the fixture
    // and must be taken out first.
    group.setParent(nullptr);
}

TEST_F(GroupColumn, HoverFollowsTheMouse)
{
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group, vortest::kEventWaitMs));
    QCursor::setPos(group.mapToGlobal(QPoint(20, 20)));
    // The tick is made by hand, so the test does not depend on when the timer fires. (20, 20) lies
    // inside the 44 by 120 group, (200, 200) outside.
    group.DoTimer();
    EXPECT_TRUE(group.Hot());
    EXPECT_TRUE(group.Timer()->isActive());   // started by the first paint
    QCursor::setPos(group.mapToGlobal(QPoint(200, 200)));
    group.DoTimer();
    EXPECT_FALSE(group.Hot());
    group.hide();
    // After a tick in the hidden state the timer no longer runs.
    group.DoTimer();
    EXPECT_FALSE(group.Timer()->isActive());
}

TEST(Origin, KeysMoveTheReferencePoint)
{
    TKtOrigin origin;
    QSignalSpy spy(&origin, &TKtOrigin::Change);
    // The nine buttons are numbered by rows from the top left, with 5 in the middle: Right adds 1,
    // Down adds 3.
    QTest::keyClick(&origin, Qt::Key_Right);   // from the middle
    EXPECT_EQ(origin.SelectedButton(), 6);
    QTest::keyClick(&origin, Qt::Key_Right);   // at the edge
    EXPECT_EQ(spy.count(), 1);
    QTest::keyClick(&origin, Qt::Key_Home);
    EXPECT_EQ(origin.SelectedButton(), 5);
    QTest::keyClick(&origin, Qt::Key_Home);    // the same button still reports
    EXPECT_EQ(spy.count(), 3);
    QTest::keyClick(&origin, Qt::Key_Up);
    QTest::keyClick(&origin, Qt::Key_Left);
    EXPECT_EQ(origin.SelectedButton(), 1);
    QTest::keyClick(&origin, Qt::Key_Up);
    QTest::keyClick(&origin, Qt::Key_Left);
    EXPECT_EQ(spy.count(), 5);
    // A selection made from code is silent.
    origin.SetSelectedButton(9);
    EXPECT_EQ(spy.count(), 5);
    QTest::keyClick(&origin, Qt::Key_Space);   // after the last back to 1
    EXPECT_EQ(origin.SelectedButton(), 1);
    QTest::keyClick(&origin, Qt::Key_Down);
    EXPECT_EQ(origin.SelectedButton(), 4);
}

TEST(Origin, OneRowAndIgnoredSizes)
{
    TKtOrigin origin;
    origin.SetNumRows(1);
    // A count of 0 is ignored and the three columns stay. In a single row Up and Down have nowhere
    // to go.
    origin.SetNumCols(0);
    EXPECT_EQ(origin.NumCols(), 3);
    origin.SetSelectedButton(2);
    QSignalSpy spy(&origin, &TKtOrigin::Change);
    QTest::keyClick(&origin, Qt::Key_Up);
    QTest::keyClick(&origin, Qt::Key_Down);
    EXPECT_EQ(origin.SelectedButton(), 2);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(&origin, Qt::Key_Right);
    EXPECT_EQ(origin.SelectedButton(), 3);
}

TEST(Origin, MouseSelectsOnReleaseInsideTheGrid)
{
    TKtOrigin origin;
    origin.resize(60, 60);
    origin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&origin, vortest::kEventWaitMs));
    QSignalSpy spy(&origin, &TKtOrigin::Change);
    QTest::mouseClick(&origin, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(origin.SelectedButton(), 9);
    // A click on the selected cell reports nothing, unlike Home on the selected button.
    QTest::mouseClick(&origin, Qt::LeftButton, {}, QPoint(50, 50));   // the same cell
    EXPECT_EQ(spy.count(), 1);
    // Pressed inside, released beyond the right edge: nothing changes.
    QTest::mousePress(&origin, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&origin, Qt::LeftButton, {}, QPoint(90, 5));
    EXPECT_EQ(origin.SelectedButton(), 9);
    QTest::mouseClick(&origin, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(origin.SelectedButton(), 1);
    EXPECT_EQ(spy.count(), 2);
}

TEST(OnOffButton, SpaceAndClickToggle)
{
    TKtOnOffButton button(QStringLiteral("B"));
    button.resize(30, 24);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button, vortest::kEventWaitMs));
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_TRUE(button.Down());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button.Down());
    // A key other than Space, here X, leaves the state alone.
    QTest::keyClick(&button, Qt::Key_X);
    EXPECT_FALSE(button.Down());
    button.SetDown(true);
    EXPECT_TRUE(button.Down());
}

TEST(Progress, BlocksAndTheWalkingGap)
{
    TKtProgress progress;
    progress.resize(50, 50);
    // Three blocks of 14 with gaps of 4 fill 50 pixels, so a block starts at 0, 18 or 36. Blocks 0
    // to 7 run clockwise round the edge and 8 is the centre.
    EXPECT_EQ(progress.BlockRect(0), QRect(0, 0, 14, 14));
    EXPECT_EQ(progress.BlockRect(2), QRect(36, 0, 14, 14));
    EXPECT_EQ(progress.BlockRect(4), QRect(36, 36, 14, 14));
    EXPECT_EQ(progress.BlockRect(7), QRect(0, 18, 14, 14));
    EXPECT_EQ(progress.BlockRect(8), QRect(18, 18, 14, 14));
    // The gap visits the eight outer blocks only, so step 8 wraps to 0 and the centre is never
    // left out.
    for (int i = 1; i <= 8; ++i) {
        progress.OnTimer();
        EXPECT_EQ(progress.CurrentBlock(), i % 8);
    }

    // The gap's colour is the background: the block of the gap is not drawn.
    progress.SetAutonomous(true);
    const QImage picture = progress.grab().toImage();
    // grab() returns device pixels, so points are scaled before the colour is read.
    const qreal dpr = picture.devicePixelRatio();
    const auto at = [&](QPoint p) { return picture.pixelColor((QPointF(p) * dpr).toPoint()); };
    EXPECT_NE(at(QPoint(5, 5)), TKtProgress::kBlockColor);   // block 0 is the gap
    EXPECT_EQ(at(QPoint(40, 5)), TKtProgress::kBlockColor);
    EXPECT_EQ(at(QPoint(25, 25)), TKtProgress::kBlockColor);
    ASSERT_NE(progress.Timer(), nullptr);
    EXPECT_EQ(progress.Timer()->interval(), 120);
    EXPECT_TRUE(progress.Timer()->isActive());
}

TEST(TabControl, EveryMouseButtonSelectsAndFiresChange)
{
    TKtTabControl tabs;
    tabs.SetTabs({"chip.cif", "ring.gds", "pads.oas"});
    tabs.resize(400, 24);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs, vortest::kEventWaitMs));
    QSignalSpy changes(&tabs, &TKtTabControl::Change);

    // The press already selects the tab, but Change comes with the release, once per click.
    QTest::mousePress(&tabs, Qt::RightButton, {}, tabs.tabRect(2).center());
    EXPECT_EQ(tabs.GetTabIndex(), 2);
    EXPECT_EQ(changes.count(), 0);
    QTest::mouseRelease(&tabs, Qt::RightButton, {}, tabs.tabRect(2).center());
    EXPECT_EQ(changes.count(), 1);

    // The release decides: pressed on one tab, released over another.
    QTest::mousePress(&tabs, Qt::MiddleButton, {}, tabs.tabRect(0).center());
    QTest::mouseRelease(&tabs, Qt::MiddleButton, {}, tabs.tabRect(1).center());
    EXPECT_EQ(tabs.GetTabIndex(), 1);
    EXPECT_EQ(changes.count(), 2);
}
