/*
 * Drives a tab strip, a menu bar and tool buttons with synthetic mouse, context-menu and leave
 * events, then checks signal counts, pop-ups and painted pixels. Tests that open a menu go through
 * PopupAfter, which catches the pop-up, closes it and hands back its address for comparison with
 * the expected menu. Widgets are sized by hand because hit points and title rectangles depend on
 * their size. Painting is judged by comparing grabs taken before and after a change of state.
 */
#include "common/TestSupport.h"
#include "components/KtButton.h"
#include "components/KtMenuPanel.h"
#include "components/KtTabControl.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Whatever pop-up is open after `open` ran; it is closed again.
QWidget* PopupAfter(const std::function<void()>& open)
{
    QWidget* seen = nullptr;
    // The timer is queued before the menu opens: if open blocks in the menu's own event loop, the
    // timer fires inside that loop and closing the pop-up lets open return. Set up afterwards, it
    // would come too late and the test would hang.
    QTimer::singleShot(0, [&] {
        seen = QApplication::activePopupWidget();
        if (seen)
            seen->close();
    });
    open();
    // If open returned at once, the timer has not run yet; it fires here, while the locals it
    // refers to still exist.
    QApplication::processEvents();
    if (QWidget* still = QApplication::activePopupWidget())
        still->close();
    return seen;
}

QPoint CentreOf(const QTabBar& bar, int tab) { return bar.tabRect(tab).center(); }

} // namespace

TEST(TabControl, ChangeFiresOnEveryReleaseOverATab)
{
    TKtTabControl tabs;
    EXPECT_EQ(tabs.GetTabIndex(), -1);
    tabs.SetTabs({"<no title - 0>", "<no title - 1>", "chip.cif"});
    tabs.resize(600, 24);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs, vortest::kEventWaitMs));
    EXPECT_EQ(tabs.Tabs(), (std::vector<std::string>{"<no title - 0>", "<no title - 1>", "chip.cif"}));
    EXPECT_EQ(tabs.GetTabIndex(), 0);

    QSignalSpy changes(&tabs, &TKtTabControl::Change);
    // Tab 0 is current already, so this click changes no index and still has to count; a signal
    // tied to the index changing would leave the count at 0.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, CentreOf(tabs, 0));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(tabs.GetTabIndex(), 0);
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, CentreOf(tabs, 2));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(tabs.GetTabIndex(), 2);
    // Beyond the last tab nothing happens.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, QPoint(590, 12));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(tabs.GetTabIndex(), 2);

    // Setting the index or the texts is no change by the user.
    tabs.SetTabIndex(1);
    tabs.SetTabs({"a", "b"});
    // Index 1 was set while there were three tabs and is still valid with two; 5 is out of range
    // and leaves it at 1.
    tabs.SetTabIndex(5);
    EXPECT_EQ(tabs.GetTabIndex(), 1);
    EXPECT_EQ(changes.count(), 2);
}

TEST(MenuPanel, DoMenuOpensTheMenuOfItsTitle)
{
    QWidget window;
    // Declared after its parent, so it is destroyed first and takes itself off the parent's child
    // list; the other way round the parent would delete an object on the stack.
    TKtMenuPanel bar(&window);
    const char* titles[] = {"File", "Edit", "Layout", "Arrange", "View", "Window", "Help"};
    std::vector<QMenu*> menus;
    for (const char* title : titles) {
        auto* menu = new QMenu(&bar);
        menu->addAction(QStringLiteral("item"));
        bar.AddMenu(title, menu);
        menus.push_back(menu);
    }
    bar.resize(600, bar.sizeHint().height());
    window.resize(600, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vortest::kEventWaitMs));
    EXPECT_EQ(bar.MenuCount(), 7);
    EXPECT_EQ(bar.MenuName(1), "Edit");

    EXPECT_EQ(PopupAfter([&] { bar.DoMenu(1); }), menus[1]);
    // Seven menus have indices 0 to 6, so 7 is the first one past the end; it and -1 open nothing.
    EXPECT_EQ(PopupAfter([&] { bar.DoMenu(7); }), nullptr);
    EXPECT_EQ(PopupAfter([&] { bar.DoMenu(-1); }), nullptr);
    // Titles carry no mnemonics: the main program's Alt commands open them.
    EXPECT_FALSE(menus[0]->title().contains(QLatin1Char('&')));
}

TEST(MenuPanel, UnderscoresAndTextScale)
{
    TKtMenuPanel bar;
    for (const char* title : {"File", "Edit", "Layout", "Arrange", "View", "Window", "Help"})
        bar.AddMenu(title, new QMenu(&bar));
    bar.resize(600, bar.sizeHint().height());
    // The bar is painted without being shown, so neither window focus nor the pointer plays a part
    // in the comparison.
    const QImage plain = bar.grab().toImage();
    bar.SetShowUnderscores(true);
    EXPECT_TRUE(bar.ShowUnderscores());
    const QImage marked = bar.grab().toImage();
    // Every title is marked, not only the first.
    for (int i = 0; i < bar.MenuCount(); ++i) {
        const QRect title = bar.actionGeometry(bar.PopupMenu(i)->menuAction());
        // Copying a null rectangle gives the whole picture, so a title without a place would pass
        // on another title's underscore.
        ASSERT_FALSE(title.isEmpty()) << bar.MenuName(i);
        EXPECT_NE(plain.copy(title), marked.copy(title)) << bar.MenuName(i);
    }
    bar.SetShowUnderscores(false);
    EXPECT_EQ(bar.grab().toImage(), plain);

    const int height = bar.sizeHint().height();
    bar.SetTextScaleFactor(1.5f);
    EXPECT_GT(bar.sizeHint().height(), height);
    bar.SetHotColor(Qt::red);
    EXPECT_EQ(bar.HotColor(), QColor(Qt::red));
}

TEST(MenuPanel, AHoveredTitleIsFilledWithTheHotColour)
{
    QWidget window;
    TKtMenuPanel bar(&window);
    bar.AddMenu("File", new QMenu(&bar));
    bar.AddMenu("Edit", new QMenu(&bar));
    bar.SetHotColor(QColor(200, 0, 0));
    bar.resize(300, bar.sizeHint().height());
    window.resize(300, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, vortest::kEventWaitMs));
    const QRect edit = bar.actionGeometry(bar.PopupMenu(1)->menuAction());
    // Three pixels in from the left edge at half height, to sample the fill and not the letters: a
    // title at (40, 0) and 20 high gives (43, 10).
    const QPoint inside = edit.topLeft() + QPoint(3, edit.height() / 2);
    // Red must differ from 200 first, or the equality after the move would prove nothing.
    EXPECT_NE(bar.grab().toImage().pixelColor(inside).red(), 200);
    QMouseEvent move(QEvent::MouseMove, edit.center(), bar.mapToGlobal(edit.center()), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QApplication::processEvents();
    EXPECT_EQ(bar.grab().toImage().pixelColor(inside).red(), 200);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_NE(bar.grab().toImage().pixelColor(inside).red(), 200);
}

TEST(ToolButton, MenusOpenFromTheArrowPartOrTheRightButton)
{
    QWidget panel;
    panel.resize(200, 100);
    QMenu recent;
    recent.addAction(QStringLiteral("chip.cif"));
    QAction open(QStringLiteral("Open"));
    QSignalSpy opened(&open, &QAction::triggered);

    TKtButton dropDown(&panel, ktDropDown);
    dropDown.SetAction(&open);
    dropDown.SetPopupMenu(&recent);
    dropDown.setGeometry(0, 0, 37, 28);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, vortest::kEventWaitMs));
    EXPECT_EQ(dropDown.GetPanel(), nullptr);
    // At a width of 37 the arrow part begins at x = 26, leaving 11 pixels up to the right edge; 25
    // still belongs to the main part.
    EXPECT_FALSE(dropDown.InArrowPart(QPoint(25, 14)));
    EXPECT_TRUE(dropDown.InArrowPart(QPoint(26, 14)));

    EXPECT_EQ(PopupAfter([&] { QTest::mousePress(&dropDown, Qt::LeftButton, {}, QPoint(30, 14)); }), &recent);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(PopupAfter([&] { QTest::mouseClick(&dropDown, Qt::LeftButton, {}, QPoint(24, 14)); }), nullptr);
    EXPECT_EQ(opened.count(), 1);

    // A plain button with a menu: the right button opens it, the left one
    // runs the action.
    QAction wire(QStringLiteral("Wire"));
    QSignalSpy wired(&wire, &QAction::triggered);
    QMenu styles;
    styles.addAction(QStringLiteral("flat"));
    TKtButton mode(&panel);
    mode.SetAction(&wire);
    mode.SetPopupMenu(&styles);
    mode.setGeometry(50, 0, 28, 28);
    mode.show();
    EXPECT_EQ(PopupAfter([&] { QTest::mousePress(&mode, Qt::RightButton, {}, QPoint(14, 14)); }), &styles);
    // The menu's closing must not leave the button looking pressed, nor may the right press run
    // the action.
    EXPECT_FALSE(mode.isDown());
    EXPECT_EQ(wired.count(), 0);
    // The context-menu event that follows the right press stays with the
    // button: passed on, the tool bar would open its own menu as well. From
    // the keyboard it opens the button's menu.
    struct Counter : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            seen += event->type() == QEvent::ContextMenu;
            return event->type() == QEvent::ContextMenu;
        }
    } passedOn;
    // Qt passes an ignored context-menu event on to the parent widget, so one the button did not
    // accept would be seen by this filter.
    panel.installEventFilter(&passedOn);
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(14, 14), mode.mapToGlobal(QPoint(14, 14)));
    EXPECT_EQ(PopupAfter([&] { QApplication::sendEvent(&mode, &byMouse); }), nullptr);
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(14, 14), mode.mapToGlobal(QPoint(14, 14)));
    EXPECT_EQ(PopupAfter([&] { QApplication::sendEvent(&mode, &byKey); }), &styles);
    EXPECT_EQ(passedOn.seen, 0);
    panel.removeEventFilter(&passedOn);
    QTest::mouseClick(&mode, Qt::LeftButton, {}, QPoint(14, 14));
    EXPECT_EQ(wired.count(), 1);

    // A menu button opens its menu on any press.
    TKtButton menuButton(&panel, ktMenu);
    menuButton.SetPopupMenu(&styles);
    menuButton.setGeometry(100, 0, 28, 28);
    menuButton.show();
    EXPECT_EQ(PopupAfter([&] { QTest::mousePress(&menuButton, Qt::LeftButton, {}, QPoint(14, 14)); }), &styles);
}

TEST(ToolButton, CheckedAndUncheckedImages)
{
    QPixmap red(16, 16), green(16, 16), blue(16, 16);
    red.fill(Qt::red);
    green.fill(Qt::green);
    blue.fill(Qt::blue);
    QAction snap(QIcon(blue), QStringLiteral("Snap"));
    snap.setCheckable(true);

    TKtButton button(nullptr, ktCheckButton);
    button.SetAction(&snap);
    // Copies of a QIcon share their cache key, so equal keys mean the same icon without comparing
    // pixels.
    EXPECT_EQ(button.icon().cacheKey(), snap.icon().cacheKey());
    const QIcon on(red), off(green);
    button.SetImages(on, off);
    EXPECT_EQ(button.icon().cacheKey(), off.cacheKey());
    snap.setChecked(true);
    EXPECT_EQ(button.icon().cacheKey(), on.cacheKey());
    snap.setChecked(false);
    EXPECT_EQ(button.icon().cacheKey(), off.cacheKey());

    // Only the checked state shows the image in colour.
    button.resize(28, 28);
    const QImage greyed = button.grab().toImage();
    // Both states now get the same green that was just grabbed unchecked, so the difference comes
    // from how the state is painted and not from the image.
    button.SetImages(QIcon(green), QIcon(green));
    snap.setChecked(true);
    const QImage coloured = button.grab().toImage();
    EXPECT_NE(greyed.pixelColor(14, 14), coloured.pixelColor(14, 14));
    EXPECT_EQ(coloured.pixelColor(14, 14), QColor(Qt::green));
}
