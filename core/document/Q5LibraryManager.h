// Up to ten layout files kept open as read-only symbol libraries: one tab per
// library and, in a tree shared by all of them, the symbols of the library
// whose tab is selected, as the hierarchy or as a flat list. Symbols are
// dragged from the tree into a layout; the view asks the manager which one.
//
// The tab bar and the tree belong to the panel that shows them; the manager
// owns the library layouts.
#pragma once

#include "core/document/Q5Engine.h"

#include <functional>
#include <string>

class QListWidget;
class QTabBar;
class QTreeWidget;
class TQ5Layout;
class TQ5Symbol;

class TQ5LibraryManager {
public:
    static constexpr int kMaxLibraries = 10;

    TQ5LibraryManager() = default;
    ~TQ5LibraryManager();
    TQ5LibraryManager(const TQ5LibraryManager&) = delete;
    TQ5LibraryManager& operator=(const TQ5LibraryManager&) = delete;

    // Bind a control and remove its tabs or items; binding the bound
    // control again does nothing.
    void SetFileTab(QTabBar* tabs);
    void SetTreeView(QTreeWidget* tree);
    QTabBar* GetFileTab() const { return FileTab; }
    QTreeWidget* GetTreeView() const { return TreeView; }
    // The picture list of foundry building blocks; this editor offers no
    // foundry libraries, so there is none.
    QListWidget* GetSymbolImageView() const { return nullptr; }

    // Hierarchy (true) or flat sorted list; a change refills the tree.
    void SetTree(bool asTree);
    bool GetTree() const { return treeMode_; }
    // Fills the tree from the library of the selected tab, or empties it.
    void RefreshTreeView();
    int GetNumLibs() const { return count_; }
    // The library's layout at a tab position; null outside the open ones.
    TQ5Layout* GetLibrary(int n) const { return n >= 0 && n < count_ ? libraries_[n] : nullptr; }
    // The symbol of the selected tree item in the selected library.
    TQ5Symbol* GetSelectedSymbol() const;

    // Adds the file as a new library behind the others and shows it; false
    // when the controls are not bound or ten libraries are open. A file that
    // cannot be read still gets its (empty) library.
    bool OpenLibrary(const std::string& fileName);
    // Closes the library of the selected tab.
    void CloseLibrary();
    // The open libraries in the settings file ("MRULibs", "Lib0" to "Lib9"),
    // and reopened from it in the same order, passing over missing files.
    void StoreMRULibs() const;
    void OpenMRULibs();

    // Called after the last library was closed.
    std::function<void(TQ5LibraryManager* sender)> OnLastClosed;
    TOnStatusEvent OnStatus;

private:
    void EmptyTree();

    QTabBar* FileTab = nullptr;
    QTreeWidget* TreeView = nullptr;
    TQ5Layout* libraries_[kMaxLibraries] = {};
    int count_ = 0;
    bool treeMode_ = true;
};
