// The dockable panel of the active layout's symbols: the symbol panel
// control with its buttons (tree or list, expand or collapse all) and the
// commands on one symbol definition, which act on the symbol last
// right-clicked or double-clicked in the control.
#pragma once

// The floating window's inline members need the dock class complete.
#include "components/KtDockPanel.h"
#include "components/KtFloatingTabWindow.h"

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QScrollBar;
class QToolButton;
class TQ5Layout;
class TQ5Symbol;
class TQ6SymbolPanel;

class TSymbolsPanel : public TKtFloatingTabWindow {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 30;
    static constexpr int kButtonHeight = 23;

    // Sets SymbolsPanel, puts the control in tree mode and takes the
    // colours of the current palette.
    explicit TSymbolsPanel(QWidget* parent = nullptr);
    ~TSymbolsPanel() override;

    void ApplyAppearance();

    // Handlers.
    void ShowTreeExecute();
    void ShowListExecute();
    void ButtonPanelResize();
    void ExpandAllExecute();
    void CollapseAllExecute();
    void DefinitionPropertiesExecute();
    void FlattenAllInstancesExecute();
    void SelectAllInstancesExecute();
    void PrefixExecute();
    void SuffixExecute();
    void DeleteDefinitionExecute();
    void ExpandExecute();
    void CollapseExecute();
    void ActionCopyCIFExecute();
    void ActionCopyCExecute();
    void ActionCopyMatlabExecute();
    void ActionCopyLuaExecute();
    // Lists the chosen symbol's records in the layout window's message pane.
    void ActionDebugListExecute();
    void ShowEditedExecute();
    // Brings the enabled, visible and checked states of the popup's
    // actions up to date for the chosen symbol.
    void UpdateActions();
    // The wheel over the panel: scrolls when the pointer (global) lies
    // inside the control; true when handled.
    bool Wheel(QPoint globalPos, int notches);

    // Called when the panel is closed: the main window unchecks its item.
    std::function<void()> OnClosed;

    QWidget* ButtonPanel = nullptr;
    QToolButton* BtnShowTree = nullptr;
    QToolButton* BtnShowList = nullptr;
    QToolButton* BtnExpandAll = nullptr;
    QToolButton* BtnCollapseAll = nullptr;
    TQ6SymbolPanel* SymbolPanel = nullptr;
    QScrollBar* ScrollBar = nullptr;
    QScrollBar* HScrollBar = nullptr;
    QLineEdit* TVEditBox = nullptr;
    QMenu* TreeviewPopup = nullptr;
    QAction* ShowTree = nullptr;
    QAction* ShowList = nullptr;
    QAction* ExpandAll = nullptr;
    QAction* CollapseAll = nullptr;
    QAction* DefinitionProperties = nullptr;
    QAction* FlattenAllInstances = nullptr;
    QAction* SelectAllInstances = nullptr;
    QAction* Prefix = nullptr;
    QAction* Suffix = nullptr;
    QAction* DeleteDefinition = nullptr;
    QAction* ActionCopyCIF = nullptr;
    QAction* ActionCopyC = nullptr;
    QAction* ActionCopyMatlab = nullptr;
    QAction* ActionCopyLua = nullptr;
    QAction* ActionDebugList = nullptr;
    QAction* ExpandSeparator = nullptr;
    QAction* Expand = nullptr;
    QAction* Collapse = nullptr;
    QAction* ShowEdited = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The chosen symbol when it belongs to the active layout.
    TQ5Symbol* Chosen() const;
    TQ5Layout* ActiveLayout() const;
    void Repaint();
    bool applying_ = false;
};

extern TSymbolsPanel* SymbolsPanel;
