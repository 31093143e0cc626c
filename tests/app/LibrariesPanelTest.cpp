// The libraries panel: its buttons for the width and the mode, the close
// command's state, the hooks and the tree it shares with the library manager.
#include "app/UnitLibrariesPanel.h"

#include "common/TestSupport.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LibraryManager.h"
#include "core/document/Q5Symbol.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

using vortest::TempDir;
using vortest::WriteFile;

namespace {

// Symbol 1 calls 2 and 2 calls 3, while nothing calls 4. The tree therefore has two roots, top and
// apart, and the flat list has four rows. The tests below count on both numbers and on the names.
const char* const kLibrary = "DS 1; 9 top; C 2; DF;\n"
                             "DS 2; 9 mid; C 3; DF;\n"
                             "DS 3; 9 leaf; L L1; B 10 10 0 0; DF;\n"
                             "DS 4; 9 apart; L L1; B 10 10 0 0; DF;\n"
                             "C 1; E\n";

// The fixture joins a real library manager to the panel's own tab bar and tree, so opening a file
// in the manager shows at once in the widgets under test. The members are destroyed in reverse
// order, the panel first and the manager after it, so the manager outlives the widgets it was
// given.
class LibrariesPanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        Engine->LibraryManager = &manager;
        manager.SetFileTab(panel.FileTab);
        manager.SetTreeView(panel.TheTreeView);
    }
    // TearDown runs before the members are destroyed, so the engine has let go of the manager by
    // the time the manager goes.
    void TearDown() override { Engine->LibraryManager = nullptr; }
    // Lays the button row out for a width; the panel's own minimum width
    // (its title bar) may be larger than the narrowest rows tested.
    void Width(int width)
    {
        // A hidden widget gets no resize event until it is shown, so the layout method is called
        // by hand after the resize.
        panel.BtnPanel->resize(width, TLibrariesPanel::kButtonHeight);
        panel.BtnPanelResize();
    }
    // isVisible() is false for any child of a window that is not shown. isHidden() tells whether
    // the button itself was hidden, which is what the tests on the unshown panel need.
    static bool Shown(const QWidget* w) { return !w->isHidden(); }
    std::string Library(const std::string& name)
    {
        WriteFile(dir / name, kLibrary);
        return (dir / name).string();
    }

    TempDir dir;
    TQ5Engine engine;
    TQ5LibraryManager manager;
    TLibrariesPanel panel;
};

} // namespace

TEST_F(LibrariesPanelTest, GlobalCaptionsAndHooks)
{
    EXPECT_EQ(LibrariesPanel, &panel);
    EXPECT_EQ(panel.windowTitle(), "Libraries");
    EXPECT_EQ(panel.ActLibOpen->text(), "Open library...");
    // Qt drops the dots when it derives a tooltip from the text, so this text with its dots has to
    // be set on the action explicitly.
    EXPECT_EQ(panel.ActLibOpen->toolTip(), "Open library...");
    EXPECT_EQ(panel.ActLibOpen->statusTip(), "Open a layout file for use as symbol library");
    EXPECT_EQ(panel.ActLibClose->text(), "Close library");
    EXPECT_EQ(panel.ActLibClose->statusTip(), "Close the active library file");
    EXPECT_EQ(panel.ActLibTree->text(), "Show tree");
    EXPECT_EQ(panel.ActLibList->text(), "Show list");
    EXPECT_EQ(panel.ActLibExpand->text(), "Expand all");
    EXPECT_EQ(panel.ActLibCollapse->text(), "Collapse all");
    ASSERT_EQ(panel.LibPopup->actions().size(), 2);
    EXPECT_EQ(panel.LibPopup->actions()[0], panel.ActLibOpen);
    EXPECT_EQ(panel.LibPopup->actions()[1], panel.ActLibClose);

    int opened = 0, closed = 0;
    // No hook is set yet, so this trigger must pass without effect. The count of 1 below comes
    // from the second trigger alone.
    panel.ActLibOpen->trigger();
    panel.OnOpenLibrary = [&] { ++opened; };
    panel.OnCloseLibrary = [&] { ++closed; };
    panel.ActLibOpen->trigger();
    // With no library open the close action is disabled, and Qt ignores trigger() on a disabled
    // action.
    panel.ActLibClose->setEnabled(true);
    panel.ActLibClose->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    {
        // The newest panel takes over the global pointer, and its destructor clears it. The
        // pointer does not go back to the fixture's panel, although that one is still alive.
        TLibrariesPanel second;
        EXPECT_EQ(LibrariesPanel, &second);
    }
    EXPECT_EQ(LibrariesPanel, nullptr);
}

TEST_F(LibrariesPanelTest, CloseFollowsTheTabs)
{
    EXPECT_FALSE(panel.ActLibClose->isEnabled());
    EXPECT_FALSE(panel.BtnLibClose->isEnabled());
    ASSERT_TRUE(manager.OpenLibrary(Library("a.cif")));
    EXPECT_TRUE(panel.ActLibClose->isEnabled());
    EXPECT_TRUE(panel.BtnLibClose->isEnabled());
    // Two libraries are open now. The first close leaves one, so the command must stay enabled;
    // the second leaves none and disables it.
    ASSERT_TRUE(manager.OpenLibrary(Library("b.cif")));
    panel.OnCloseLibrary = [&] { manager.CloseLibrary(); };
    panel.ActLibClose->trigger();
    EXPECT_TRUE(panel.ActLibClose->isEnabled());
    panel.ActLibClose->trigger();
    EXPECT_EQ(manager.GetNumLibs(), 0);
    EXPECT_FALSE(panel.ActLibClose->isEnabled());
}

TEST_F(LibrariesPanelTest, TabChangeRefillsTheTree)
{
    WriteFile(dir / "one.cif", "DS 1; 9 one; L L1; B 10 10 0 0; DF; C 1; E\n");
    ASSERT_TRUE(manager.OpenLibrary((dir / "one.cif").string()));
    ASSERT_TRUE(manager.OpenLibrary(Library("lib.cif")));
    // The library opened last becomes the current tab, so the tree shows lib.cif and not one.cif.
    EXPECT_EQ(panel.TheTreeView->topLevelItem(0)->text(0), "top");
    panel.FileTab->setCurrentIndex(0);
    ASSERT_EQ(panel.TheTreeView->topLevelItemCount(), 1);
    EXPECT_EQ(panel.TheTreeView->topLevelItem(0)->text(0), "one");

    panel.FileTab->setCurrentIndex(1);
    panel.ActLibList->trigger();
    // The list shows the four symbols as separate rows, called or not. The symbol named apart
    // comes first although the file defines it last, so the rows do not follow the file's order.
    EXPECT_EQ(panel.TheTreeView->topLevelItemCount(), 4);
    EXPECT_EQ(panel.TheTreeView->topLevelItem(0)->text(0), "apart");
    EXPECT_TRUE(panel.ActLibList->isChecked());
    EXPECT_FALSE(panel.ActLibTree->isChecked());
    panel.ActLibTree->trigger();
    EXPECT_TRUE(panel.ActLibTree->isChecked());
    EXPECT_FALSE(panel.ActLibList->isChecked());
    ASSERT_EQ(panel.TheTreeView->topLevelItemCount(), 2);
    QTreeWidgetItem* main = panel.TheTreeView->topLevelItem(0);
    // A refilled tree has its first root open, but mid below it may still be closed. The next
    // check on child(0) therefore shows that Expand all reaches the deeper levels.
    EXPECT_TRUE(main->isExpanded());
    panel.ActLibExpand->trigger();
    EXPECT_TRUE(main->child(0)->isExpanded());
    panel.ActLibCollapse->trigger();
    EXPECT_FALSE(main->isExpanded());

    // Symbols are dragged from the tree; the selected one is what a view gets.
    EXPECT_TRUE(panel.TheTreeView->dragEnabled());
    panel.TheTreeView->setCurrentItem(main->child(0));
    ASSERT_NE(manager.GetSelectedSymbol(), nullptr);
    EXPECT_EQ(manager.GetSelectedSymbol()->Name, "mid");
}

TEST_F(LibrariesPanelTest, ButtonsForTheWidthAndTheMode)
{
    // The cases sit on both sides of the limits: open and close are missing at 120 and there at
    // 150, while expand and collapse are missing at 180 and appear at 181.
    struct Case {
        int width;
        bool openClose, expandCollapse;
    } cases[] = {{100, false, false}, {120, false, false}, {150, true, false}, {180, true, false}, {181, true, true},
                 {400, true, true}};
    for (const Case& c : cases) {
        Width(c.width);
        EXPECT_EQ(Shown(panel.BtnLibOpen), c.openClose) << c.width;
        EXPECT_EQ(Shown(panel.BtnLibClose), c.openClose) << c.width;
        EXPECT_EQ(Shown(panel.BtnLibExpand), c.expandCollapse) << c.width;
        EXPECT_EQ(Shown(panel.BtnLibCollapse), c.expandCollapse) << c.width;
        // QRect::right() is the left edge plus the width minus one, so in a row 150 wide the last
        // button ends at 149. The tree button ends one button width before that, whichever other
        // buttons are shown.
        EXPECT_EQ(panel.BtnShowList->geometry().right(), c.width - 1) << c.width;
        EXPECT_EQ(panel.BtnShowTree->geometry().right(), c.width - TLibrariesPanel::kButtonWidth - 1) << c.width;
    }

    // The list hides expand and collapse however wide the panel is.
    panel.ActLibList->trigger();
    EXPECT_FALSE(Shown(panel.BtnLibExpand));
    EXPECT_FALSE(Shown(panel.BtnLibCollapse));
    // In list mode the actions are hidden along with their buttons, so a menu that holds them
    // loses the entries too.
    EXPECT_FALSE(panel.ActLibExpand->isVisible());
    EXPECT_FALSE(panel.ActLibCollapse->isVisible());
    Width(500);
    EXPECT_FALSE(Shown(panel.BtnLibExpand));
    EXPECT_TRUE(Shown(panel.BtnLibOpen));

    panel.ActLibTree->trigger();
    EXPECT_TRUE(Shown(panel.BtnLibExpand));
    EXPECT_TRUE(panel.ActLibExpand->isVisible());
    // Mode and width both have a say over the buttons, but the mode alone over the actions. At 150
    // the return to the tree brings the action back, while its button stays hidden for lack of
    // room.
    Width(150);
    panel.ActLibList->trigger();
    panel.ActLibTree->trigger();
    EXPECT_FALSE(Shown(panel.BtnLibExpand));
    EXPECT_TRUE(panel.ActLibExpand->isVisible());

    // A real resize of the shown panel lays the row out again.
    panel.resize(400, 300);
    panel.show();
    QApplication::processEvents();
    const int width = panel.BtnPanel->width();
    // The row holds six buttons, so this width must leave room for them before the check that
    // expand is visible means anything.
    ASSERT_GT(width, 6 * TLibrariesPanel::kButtonWidth);
    EXPECT_EQ(panel.BtnShowList->geometry().right(), width - 1);
    EXPECT_TRUE(panel.BtnLibExpand->isVisible());
}

TEST_F(LibrariesPanelTest, RowsInThePanelColours)
{
    ASSERT_TRUE(manager.OpenLibrary(Library("lib.cif")));
    panel.resize(300, 300);
    panel.show();
    QApplication::processEvents();
    // Tabs added while the panel was hidden still get their room.
    EXPECT_EQ(panel.FileTab->height(), panel.FileTab->sizeHint().height());
    EXPECT_GT(panel.FileTab->height(), 0);
    QTreeWidget* tree = panel.TheTreeView;
    // The second root is selected so that the first keeps the plain background, and one picture
    // holds both colours.
    tree->setCurrentItem(tree->topLevelItem(1));
    QApplication::processEvents();
    const QImage shot = tree->viewport()->grab().toImage();
    const QRect mainRow = tree->visualItemRect(tree->topLevelItem(0));
    const QRect selectedRow = tree->visualItemRect(tree->topLevelItem(1));
    const qreal dpr = shot.devicePixelRatio();
    // Positions are given in logical pixels and the picture is in device pixels. With a ratio of
    // 2, the point (1, 10) is read at (2, 20).
    auto at = [&](int x, int y) { return QColor(shot.pixelColor(QPoint(x, y) * dpr)).rgb(); };
    // The row is filled from the viewport's left edge, in front of the text.
    EXPECT_EQ(at(1, mainRow.center().y()), panel.TheTreeView->BackgroundColor.rgb());
    EXPECT_EQ(at(1, selectedRow.center().y()), panel.TheTreeView->SelectedColor.rgb());
    EXPECT_EQ(at(tree->viewport()->width() - 2, selectedRow.center().y()), panel.TheTreeView->SelectedColor.rgb());
    // The main symbol has children: its expander sits in the first indent.
    const int ex = (tree->indentation() - 9) / 2 + 1;
    // The sum centres a mark nine pixels wide in the indent and steps one pixel into it: an indent
    // of 20 gives 11 / 2 + 1 = 6. At the row's middle height that point must have the text colour.
    EXPECT_EQ(at(ex, mainRow.center().y()), panel.TheTreeView->TextColor.rgb());
}
