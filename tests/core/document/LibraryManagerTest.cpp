// Symbol libraries: tabs, the shared symbol tree, the ten-library limit and
// the libraries remembered in the settings file.
#include "core/document/Q5LibraryManager.h"

#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "foundation/KtIniFile.h"

#include <QTabBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using vortest::TempDir;
using vortest::WriteFile;

namespace {

using TBoxes = vortest::BoxTexts;

// The main symbol top places mid and leaf, mid places leaf; zeta and Alpha are
// placed by nobody.
const char* const kLibrary = "DS 1; 9 top; C 2; C 3 T 100 0; DF;\n"
                             "DS 2; 9 mid; C 3; DF;\n"
                             "DS 3; 9 leaf; L L1; B 10 10 0 0; DF;\n"
                             "DS 4; 9 zeta; L L1; B 20 20 0 0; DF;\n"
                             "DS 5; 9 Alpha; L L1; B 30 30 0 0; DF;\n"
                             "C 1; E\n";

// A library whose only symbol carries the file's own name.
std::string OneSymbol(const std::string& name)
{
    // The closing "C 1" places the symbol once at top level, so the tree shows a single row with
    // this name. The name goes into the text as it is and must not contain a semicolon, which
    // would end the command.
    return "DS 1; 9 " + name + "; L L1; B 10 10 0 0; DF; C 1; E\n";
}

// Lists the items depth first with two spaces for each ancestor, so nesting can be compared as
// plain text. Children of collapsed items are visited as well.
std::vector<std::string> Texts(QTreeWidget& tree)
{
    std::vector<std::string> texts;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        std::string indent;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            indent += "  ";
        texts.push_back(indent + (*it)->text(0).toStdString());
    }
    return texts;
}

std::vector<std::string> Tabs(QTabBar& tabs)
{
    std::vector<std::string> texts;
    for (int i = 0; i < tabs.count(); ++i)
        texts.push_back(tabs.tabText(i).toStdString());
    return texts;
}

// GoogleTest builds a new fixture for each test, so tests share neither tabs nor libraries. SetUp
// binds both controls first, because a manager without them refuses to open a library.
class LibraryManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        manager.SetFileTab(&tabs);
        manager.SetTreeView(&tree);
    }
    // Writes the text into the test's own folder and returns the full path. Using a name again
    // overwrites the earlier file.
    std::string Library(const std::string& name, const std::string& text)
    {
        const fs::path file = dir / name;
        WriteFile(file, text);
        return file.string();
    }

    // Members are destroyed in reverse order, so the manager goes first, while the tab bar and
    // tree it was given still exist. Keep it last.
    TempDir dir;
    TBoxes boxes;
    QTabBar tabs;
    QTreeWidget tree;
    TQ5LibraryManager manager;
};

} // namespace

TEST_F(LibraryManagerTest, BindingEmptiesTheControlsAndIsNeededToOpen)
{
    TQ5LibraryManager unbound;
    EXPECT_FALSE(unbound.OpenLibrary(Library("a.cif", kLibrary)));
    unbound.SetFileTab(&tabs);
    // A tab bar alone is not enough: without the tree the library is refused too, and neither
    // attempt is counted.
    EXPECT_FALSE(unbound.OpenLibrary(Library("a.cif", kLibrary)));
    EXPECT_EQ(unbound.GetNumLibs(), 0);

    QTabBar other;
    other.addTab("x");
    QTreeWidget otherTree;
    // The tree owns the item through the parent argument, so emptying the tree also deletes it.
    new QTreeWidgetItem(&otherTree, QStringList{"y"});
    unbound.SetFileTab(&other);
    unbound.SetTreeView(&otherTree);
    EXPECT_EQ(other.count(), 0);
    EXPECT_EQ(otherTree.topLevelItemCount(), 0);
    EXPECT_EQ(unbound.GetSymbolImageView(), nullptr);
}

TEST_F(LibraryManagerTest, TenLibrariesAtMost)
{
    for (int i = 0; i < 10; ++i) {
        const std::string name = "lib" + std::to_string(i);
        ASSERT_TRUE(manager.OpenLibrary(Library(name + ".cif", OneSymbol(name))));
        // A newly opened library becomes the current tab, and its symbols replace those of the
        // previous one in the shared tree instead of joining them.
        EXPECT_EQ(tabs.currentIndex(), i);
        EXPECT_EQ(Texts(tree), std::vector<std::string>{name});
    }
    EXPECT_TRUE(boxes.texts.empty());
    // The eleventh is refused with a message before it changes anything: the count, the last tab
    // and the tree still show the tenth library.
    EXPECT_FALSE(manager.OpenLibrary(Library("eleven.cif", OneSymbol("eleven"))));
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Only 10 libraries can be open simultaneously."});
    EXPECT_EQ(manager.GetNumLibs(), 10);
    EXPECT_EQ(tabs.count(), 10);
    EXPECT_EQ(tabs.tabText(9), "lib9.cif");
    EXPECT_EQ(Texts(tree), std::vector<std::string>{"lib9"});
}

TEST_F(LibraryManagerTest, ClosingSelectsTheLastTab)
{
    for (int i = 0; i < 5; ++i) {
        const std::string name = "lib" + std::to_string(i);
        ASSERT_TRUE(manager.OpenLibrary(Library(name + ".cif", OneSymbol(name))));
    }
    tabs.setCurrentIndex(2);
    // After the tab is changed from code, the test refreshes the tree itself, so the check does
    // not depend on a signal from the tab bar.
    manager.RefreshTreeView();
    EXPECT_EQ(Texts(tree), std::vector<std::string>{"lib2"});
    // Closes the current library, lib2. The selection then jumps to the last tab, now index 3 with
    // lib4, and not to the neighbour lib3.
    manager.CloseLibrary();
    EXPECT_EQ(manager.GetNumLibs(), 4);
    EXPECT_EQ(Tabs(tabs), (std::vector<std::string>{"lib0.cif", "lib1.cif", "lib3.cif", "lib4.cif"}));
    EXPECT_EQ(tabs.currentIndex(), 3);
    EXPECT_EQ(Texts(tree), std::vector<std::string>{"lib4"});
    // Libraries move up together with their tabs, so index 2 now leads to lib3.
    EXPECT_EQ(manager.GetLibrary(2)->FindSymbol(std::string("lib3"))->Name, "lib3");

    int lastClosed = 0;
    manager.OnLastClosed = [&](TQ5LibraryManager* sender) {
        EXPECT_EQ(sender, &manager);
        ++lastClosed;
    };
    // Four libraries are left, so the counts run 3, 2, 1, 0. The callback may come just once, at
    // 0, and not again when there is nothing to close.
    for (int left = 3; left >= 0; --left) {
        manager.CloseLibrary();
        EXPECT_EQ(manager.GetNumLibs(), left);
    }
    EXPECT_EQ(lastClosed, 1);
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_EQ(manager.GetSelectedSymbol(), nullptr);
    // Nothing is left to close.
    manager.CloseLibrary();
    EXPECT_EQ(lastClosed, 1);
}

TEST_F(LibraryManagerTest, TreeAndFlatList)
{
    ASSERT_TRUE(manager.OpenLibrary(Library("lib.cif", kLibrary)));
    // Main symbol first with its hierarchy, then the unplaced symbols.
    const std::vector<std::string> asTree{"top", "  mid", "    leaf", "  leaf", "zeta", "Alpha"};
    // The symbol leaf has two rows because both mid and top place it. The unplaced symbols follow
    // in file order, zeta before Alpha.
    EXPECT_EQ(Texts(tree), asTree);
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
    EXPECT_EQ(manager.GetLibrary(0)->TreeRows, 3);
    EXPECT_EQ(tree.currentItem()->text(0), "top");
    ASSERT_NE(manager.GetSelectedSymbol(), nullptr);
    EXPECT_EQ(manager.GetSelectedSymbol()->Name, "top");

    manager.SetTree(false);
    // The flat form lists symbols once and by name, so there are five rows instead of six.
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"Alpha", "leaf", "mid", "top", "zeta"}));
    EXPECT_FALSE(manager.GetLibrary(0)->TreeMode);
    tree.setCurrentItem(tree.topLevelItem(1));
    // Row 1 is leaf in this form. The selected symbol has to follow the tree's current item and
    // not a row number from the tree form.
    EXPECT_EQ(manager.GetSelectedSymbol(), manager.GetLibrary(0)->FindSymbol(std::string("leaf")));

    manager.SetTree(true);
    EXPECT_EQ(Texts(tree), asTree);
    // A library opened now takes the current form.
    manager.SetTree(false);
    ASSERT_TRUE(manager.OpenLibrary(Library("two.cif", kLibrary)));
    EXPECT_EQ(Texts(tree).front(), "Alpha");

    // An unreadable file still gets its tab and an empty library.
    ASSERT_TRUE(manager.OpenLibrary((dir / "missing.cif").string()));
    // The unreadable file counts as opened, so it is the third tab.
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(2), "missing.cif");
}

TEST_F(LibraryManagerTest, SelectionFollowsTheActiveSymbol)
{
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(Library("lib.cif", kLibrary), 0));
    layout.SetSymbolTreeView(&tree);
    layout.SetActiveSymbol(layout.FindSymbol(std::string("leaf")));
    // Returns the current item's position in depth-first order, or -1 without one. In the tree
    // form the rows are 0 top, 1 mid, 2 and 3 leaf, 4 zeta, 5 Alpha.
    auto current = [&] {
        int n = 0;
        for (QTreeWidgetItemIterator it(&tree); *it; ++it, ++n)
            if (*it == tree.currentItem())
                return n;
        return -1;
    };
    // The given row when it shows the active symbol, else its first row.
    layout.FillTreeView(true, 3);
    // Row 3 is the second leaf and is kept. Row 1 shows mid and row 99 does not exist, so both
    // calls below fall back to the first leaf, row 2.
    EXPECT_EQ(current(), 3);
    layout.FillTreeView(true, 1);
    EXPECT_EQ(current(), 2);
    layout.FillTreeView(true, 99);
    EXPECT_EQ(current(), 2);
    // In the flat list row 3 is top, so the selection goes to leaf's single row instead.
    layout.FillTreeView(false, 3);
    EXPECT_EQ(tree.currentItem()->text(0), "leaf");

    layout.SetActiveSymbol(nullptr);
    layout.FillTreeView(false, 0);
    // Without an active symbol the given row is taken as it is.
    EXPECT_EQ(current(), 0);

    // Nothing is filled while the layout loads or without a tree.
    layout.Loading = true;
    layout.FillTreeView(true, 0);
    // The last fill was the flat list, which starts with Alpha. A new tree fill would put top
    // first, so Alpha shows that nothing was filled.
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "Alpha");
    layout.Loading = false;
    layout.SetSymbolTreeView(nullptr);
    layout.FillTreeView(true, 0);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "Alpha");
}

TEST_F(LibraryManagerTest, RememberedLibraries)
{
    TempDir config;
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one both read as empty, so whether it was set is kept
    // separately for restoring it at the end.
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // Points the settings folder to a temporary one before the engine is created, so the user's
    // own settings are neither read nor changed.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
    {
        // The engine lives just inside this block; the last part of the test needs it gone, to
        // have no settings file.
        TQ5Engine engine;
        engine.LoadDefaults();
        ASSERT_NE(engine.IniFileName(), nullptr);
        const std::string ini = (config / "Tarnex/Vorant6/vorant.ini").string();

        const std::string a = Library("a.cif", OneSymbol("a"));
        const std::string b = Library("b.cif", OneSymbol("b"));
        const std::string c = Library("c.cif", OneSymbol("c"));
        // Opened as b, then a, so the stored order can be told apart from an alphabetical one.
        ASSERT_TRUE(manager.OpenLibrary(b));
        ASSERT_TRUE(manager.OpenLibrary(a));
        manager.StoreMRULibs();
        EXPECT_EQ(ReadProfileString(ini, "MRULibs", "Lib0").value_or("?"), b);
        EXPECT_EQ(ReadProfileString(ini, "MRULibs", "Lib1").value_or("?"), a);
        // The unused slots are written as empty values. The fallback "?" tells a missing key from
        // an empty one.
        for (int k = 2; k < 10; ++k)
            EXPECT_EQ(ReadProfileString(ini, "MRULibs", "Lib" + std::to_string(k)).value_or("?"), "") << k;
        EXPECT_EQ(ReadProfileString(ini, "TessFlow", "Foundry").value_or("?"), "");

        // A missing file and a folder are passed over; the order is kept.
        engine.WriteIniFileString(u"MRULibs", u"Lib0", QString::fromStdString(b).toStdU16String().c_str());
        engine.WriteIniFileString(u"MRULibs", u"Lib1", QString::fromStdString(dir.Path().string()).toStdU16String().c_str());
        engine.WriteIniFileString(u"MRULibs", u"Lib5", QString::fromStdString(c).toStdU16String().c_str());
        engine.WriteIniFileString(u"MRULibs", u"Lib7", QString::fromStdString(a).toStdU16String().c_str());
        fs::remove(b);
        QTabBar tabs2;
        QTreeWidget tree2;
        TQ5LibraryManager reopened;
        reopened.SetFileTab(&tabs2);
        reopened.SetTreeView(&tree2);
        reopened.OpenMRULibs();
        // Slot order decides, so c comes before a. The tree shows a, the one opened last.
        EXPECT_EQ(Tabs(tabs2), (std::vector<std::string>{"c.cif", "a.cif"}));
        EXPECT_EQ(Texts(tree2), std::vector<std::string>{"a"});
        // The bad entries are skipped silently and get no tab, although OpenLibrary itself would
        // give a missing file one.
        EXPECT_TRUE(boxes.texts.empty());
    }
    // Without a settings file nothing is read or written.
    QTabBar tabs3;
    QTreeWidget tree3;
    TQ5LibraryManager none;
    none.SetFileTab(&tabs3);
    none.SetTreeView(&tree3);
    none.StoreMRULibs();
    none.OpenMRULibs();
    EXPECT_EQ(none.GetNumLibs(), 0);
    // Setting an empty value is not the same as removing the variable, so the two cases are
    // restored differently for the tests that follow.
    if (hadXdg)
        qputenv("XDG_CONFIG_HOME", oldXdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
}
