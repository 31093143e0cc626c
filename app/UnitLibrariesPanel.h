// The dockable panel of the open symbol libraries: a row of buttons, one tab
// per library file and, below the tabs, the symbols of the selected library
// as a tree or a list, from which symbols are dragged into a layout view.
//
// The engine's library manager fills the tabs and the tree; the main window
// hands them to it, and sets the two hooks that open and close a library.
#pragma once

// The floating window's inline members need the dock class complete.
#include "components/KtDockPanel.h"
#include "components/KtFloatingTabWindow.h"

#include <QColor>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidget>

#include <functional>

class QAction;
class QMenu;
class QToolButton;
class TQ5LibraryManager;

// The symbol tree, drawn row by row in the panel's colours: the hot row
// follows the mouse, a node with children shows its expander image.
class TLibraryTreeView : public QTreeWidget {
public:
    explicit TLibraryTreeView(QWidget* parent = nullptr);
    QColor BackgroundColor;
    QColor HighlightColor;
    QColor SelectedColor;
    QColor TextColor;
    QColor SelectedTextColor;
    // Collapsed and expanded expander images, 9 x 9, in the text colour.
    QPixmap Expander[2];
    void MakeExpanders();

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool viewportEvent(QEvent* event) override;

private:
    void SetHot(const QModelIndex& index);
    QPersistentModelIndex hot_;
};

// Tells the panel whenever a tab comes or goes, whoever adds or removes it.
class TLibraryTabBar : public QTabBar {
public:
    explicit TLibraryTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}
    std::function<void()> OnTabsChanged;

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
};

class TLibrariesPanel : public TKtFloatingTabWindow {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 30;
    static constexpr int kButtonHeight = 23;

    // Sets LibrariesPanel and takes its colours from the current palette.
    explicit TLibrariesPanel(QWidget* parent = nullptr);
    ~TLibrariesPanel() override;

    // Colours from the palette: the panel and the tree take the background.
    void ApplyAppearance();

    // Handlers.
    void FileTabChange();
    void ActLibOpenExecute();
    void ActLibCloseExecute();
    // "Close library" is enabled while a library tab exists.
    void ActLibCloseUpdate();
    void ActLibTreeExecute();
    void ActLibListExecute();
    void ActLibExpandExecute();
    void ActLibCollapseExecute();
    // Places the buttons for the width of the button row.
    void BtnPanelResize();

    // The main window's open and close commands.
    std::function<void()> OnOpenLibrary;
    std::function<void()> OnCloseLibrary;

    QWidget* BtnPanel = nullptr;
    QToolButton* BtnLibOpen = nullptr;
    QToolButton* BtnLibClose = nullptr;
    QToolButton* BtnShowTree = nullptr;
    QToolButton* BtnShowList = nullptr;
    QToolButton* BtnLibExpand = nullptr;
    QToolButton* BtnLibCollapse = nullptr;
    TLibraryTabBar* FileTab = nullptr;
    TLibraryTreeView* TheTreeView = nullptr;
    QMenu* LibPopup = nullptr;
    QAction* ActLibOpen = nullptr;
    QAction* ActLibClose = nullptr;
    QAction* ActLibTree = nullptr;
    QAction* ActLibList = nullptr;
    QAction* ActLibExpand = nullptr;
    QAction* ActLibCollapse = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static TQ5LibraryManager* Manager();
    bool treeMode_ = true;
    bool applying_ = false;
};

extern TLibrariesPanel* LibrariesPanel;
