// Symbol libraries: layouts without a view, read from files and shown as
// tabs with a shared symbol tree.
#include "core/document/Q5LibraryManager.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"

#include <QFileInfo>
#include <QSignalBlocker>
#include <QString>
#include <QTabBar>
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

// Adds k to the character '0', so 3 gives "Lib3". That yields a digit only for k from 0 to 9, the
// range kMaxLibraries allows.
std::u16string LibKey(int k)
{
    return u"Lib" + std::u16string(1, static_cast<char16_t>(u'0' + k));
}

// False for a directory as well as for a missing name; stat follows links, so a link to a regular
// file counts.
bool IsFile(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasSettingsFile()
{
    return Engine && Engine->IniFileName();
}

} // namespace

TQ5LibraryManager::~TQ5LibraryManager()
{
    for (int i = 0; i < count_; ++i)
        delete libraries_[i];
}

void TQ5LibraryManager::SetFileTab(QTabBar* tabs)
{
    if (tabs == FileTab)
        return;
    FileTab = tabs;
    if (FileTab) {
        // Blocked signals keep the tab bar's listeners from reacting to each tab that goes.
        const QSignalBlocker block(FileTab);
        while (FileTab->count() > 0)
            FileTab->removeTab(FileTab->count() - 1);
    }
}

void TQ5LibraryManager::SetTreeView(QTreeWidget* tree)
{
    if (tree == TreeView)
        return;
    TreeView = tree;
    if (TreeView)
        TreeView->clear();
}

void TQ5LibraryManager::SetTree(bool asTree)
{
    if (asTree == treeMode_)
        return;
    treeMode_ = asTree;
    RefreshTreeView();
}

void TQ5LibraryManager::EmptyTree()
{
    if (TreeView)
        TreeView->clear();
}

void TQ5LibraryManager::RefreshTreeView()
{
    if (!FileTab || !TreeView)
        return;
    // A tab's position is also the index of its library in libraries_; the index is -1 when there
    // is no tab.
    const int selected = FileTab->currentIndex();
    if (count_ > 0 && selected >= 0 && selected < count_) {
        TQ5Layout* library = libraries_[selected];
        // FillTreeView fills the tree the layout holds and returns at once without one, so the
        // tree is set first.
        library->SetSymbolTreeView(TreeView);
        library->FillTreeView(treeMode_, 0);
    } else {
        EmptyTree();
    }
}

TQ5Symbol* TQ5LibraryManager::GetSelectedSymbol() const
{
    if (!FileTab || !TreeView || count_ == 0)
        return nullptr;
    const int selected = FileTab->currentIndex();
    if (selected < 0 || selected >= count_)
        return nullptr;
    const QTreeWidgetItem* item = TreeView->currentItem();
    // An item can be current without being selected, and only a selected one counts as the user's
    // choice.
    if (!item || !item->isSelected())
        return nullptr;
    return libraries_[selected]->FindSymbol(item->text(0).toStdString());
}

bool TQ5LibraryManager::OpenLibrary(const std::string& fileName)
{
    if (!FileTab || !TreeView)
        return false;
    if (count_ >= kMaxLibraries) {
        ShowQ6Error(u"Only 10 libraries can be open simultaneously.");
        return false;
    }
    auto* library = new TQ5Layout();
    library->LoadFile(fileName, 0);
    // The new library takes the slot at count_ and its tab goes to the end of the bar, which keeps
    // tab positions and array indices equal.
    libraries_[count_++] = library;
    {
        // The tree is filled once below, not by each tab change on the way.
        const QSignalBlocker block(FileTab);
        const int tab = FileTab->addTab(QFileInfo(QString::fromStdString(fileName)).fileName());
        FileTab->setCurrentIndex(tab);
    }
    library->SetSymbolTreeView(TreeView);
    library->FillTreeView(treeMode_, 0);
    return true;
}

void TQ5LibraryManager::CloseLibrary()
{
    if (!FileTab || !TreeView)
        return;
    const int selected = FileTab->currentIndex();
    if (selected < 0 || selected >= count_)
        return;
    delete libraries_[selected];
    // The later libraries move down one slot, as their tabs do when the tab is removed below. With
    // three open and the middle one closed, the third moves to slot 1, count_ becomes 2 and slot 2
    // is null.
    for (int i = selected; i + 1 < count_; ++i)
        libraries_[i] = libraries_[i + 1];
    libraries_[--count_] = nullptr;
    {
        const QSignalBlocker block(FileTab);
        FileTab->removeTab(selected);
        if (count_ > 0)
            FileTab->setCurrentIndex(count_ - 1);
    }
    if (count_ > 0) {
        // The tab signals were blocked above, so the tree is refilled here for the library now
        // selected, the last one.
        RefreshTreeView();
    } else {
        EmptyTree();
        if (OnLastClosed)
            OnLastClosed(this);
    }
}

void TQ5LibraryManager::StoreMRULibs() const
{
    if (!HasSettingsFile())
        return;
    // All ten keys are written, with an empty name past the open libraries. With three open, Lib3
    // to Lib9 are emptied, so a library closed since the last store is not reopened.
    for (int k = 0; k < kMaxLibraries; ++k) {
        const std::u16string name =
            k < count_ ? QString::fromStdString(libraries_[k]->FileName).toStdU16String() : std::u16string();
        Engine->WriteIniFileString(u"MRULibs", LibKey(k).c_str(), name.c_str());
    }
    Engine->WriteIniFileString(u"TessFlow", u"Foundry", u"");
}

void TQ5LibraryManager::OpenMRULibs()
{
    if (!HasSettingsFile())
        return;
    for (int k = 0; k < kMaxLibraries; ++k) {
        std::string name;
        Engine->GetIniFileString(u"MRULibs", LibKey(k).c_str(), nullptr, &name);
        // A skipped name leaves no gap: if the file of Lib1 is gone, the library of Lib2 gets the
        // tab behind Lib0.
        if (!name.empty() && IsFile(name))
            OpenLibrary(name);
    }
}
