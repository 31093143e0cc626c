// The dockable panel of the active symbol's objects: the object panel
// control below a row of option buttons and a block of kind buttons that
// choose which kinds the list shows (and, linked, the view draws).
#pragma once

// The floating window's inline members need the dock class complete.
#include "components/KtDockPanel.h"
#include "components/KtFloatingTabWindow.h"

#include <array>
#include <vector>

class QAction;
class QScrollBar;
class QToolButton;
class TQ5Layout;
class TQ6ObjectPanel;

class TObjectsPanel : public TKtFloatingTabWindow {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 23;
    static constexpr int kNumKinds = 19;

    explicit TObjectsPanel(QWidget* parent = nullptr);
    ~TObjectsPanel() override;

    void ApplyAppearance();

    // The filter of 33 places (kind code modulo 32, texts at 28) from the
    // check marks of the kind actions.
    std::array<bool, 33> Filter() const;
    // Hands the filter and the options to the active layout when its object
    // list is this panel's control.
    void ApplyFilter();
    void ActShowAllExecute();
    void ActHideAllExecute();
    void ActNumbersExecute();
    void ObjectViewPanelPosChange();
    bool Wheel(QPoint globalPos, int notches);
    void ButtonPanelResize();
    void ShowHidePanelResize();

    QWidget* ButtonPanel = nullptr;
    QWidget* ShowHidePanel = nullptr;
    TQ6ObjectPanel* ObjectViewPanel = nullptr;
    QScrollBar* ScrollBar = nullptr;
    QToolButton* BtnShowAll = nullptr;
    QToolButton* BtnHideAll = nullptr;
    QToolButton* BtnNumbers = nullptr;
    QToolButton* BtnSubObjects = nullptr;
    QToolButton* BtnVisible = nullptr;
    QToolButton* BtnLinkToPB = nullptr;
    QAction* ActShowAll = nullptr;
    QAction* ActHideAll = nullptr;
    QAction* ActNumbers = nullptr;
    QAction* ActSubObjects = nullptr;
    QAction* ActOnlyVisible = nullptr;
    QAction* ActLinkPB = nullptr;
    // Rectangles, boxes, trapezoids, regular polygons, polygons, wires,
    // circles, arcs, arc-shaped wires, texts, scripts, groups, symbols,
    // arrays, measurements, snap nodes, parameters, bitmaps, comments.
    std::vector<QAction*> KindActions;
    std::vector<QToolButton*> KindButtons;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TQ5Layout* ShownLayout() const;
    bool applying_ = false;
};

extern TObjectsPanel* ObjectsPanel;
