// Edge docks of a main window: one per edge, each holding the toolbars of
// that edge of the window, the left and right ones also side panels docked
// as tabs, and the bottom one the status line with the message or progress,
// the grid text and the cursor's x and y.
//
// Every dock of the process is entered in one list in construction order;
// toolbars are found by name across all of them.
#pragma once

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QStatusBar>
#include <QPointer>

#include "components/KtFloatingTabWindow.h"

#include <memory>
#include <string>
#include <vector>

class QMainWindow;
class QPoint;
class TKtButtonPanel;
class TKtStatusFields;
class TKtToolBarPanel;

// The edge of a dock; the values are the codes stored with a toolbar's
// placement.
enum class TKtDockAlign : int {
    None = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
};

class TKtDockPanel : public QObject {
    Q_OBJECT
public:
    TKtDockPanel(QMainWindow* window, TKtDockAlign align);
    ~TKtDockPanel() override;

    // Every dock of the process in construction order.
    static const std::vector<TKtDockPanel*>& DockList();

    QMainWindow* Window() const { return window_; }
    TKtDockAlign Align() const { return align_; }
    // Toolbars run left to right in the top and bottom docks.
    bool Horizontal() const { return align_ == TKtDockAlign::Top || align_ == TKtDockAlign::Bottom || align_ == TKtDockAlign::None; }

    // Size given to every tool button of the dock's toolbars.
    int ButtonWidth() const { return buttonWidth_; }
    int ButtonHeight() const { return buttonHeight_; }
    void SetButtonSize(int width, int height);

    // Appends a new toolbar after the dock's last one.
    TKtToolBarPanel* AddToolBar(const std::string& name);
    // Removes a toolbar. The strip goes once control returns to the event
    // loop, so a button of the toolbar may remove it from its own handler.
    void DeleteToolBar(TKtToolBarPanel* toolBar);
    // The dock's toolbars in list order.
    std::vector<TKtToolBarPanel*> ToolBars();
    // The first toolbar named `name` of the first dock that has one.
    TKtToolBarPanel* GetToolBar(const std::string& name) const;
    int GetNumVisiblePanels();
    // Whether the dock shows anything: a visible toolbar, a docked panel,
    // or, for the bottom dock, the status line.
    bool IsVisible();

    // Position along the dock of a strip docked in it: relative to the
    // dock's first toolbar, in pixels of the main window.
    int PositionOf(const TKtButtonPanel* panel);
    // Position along the dock of a point of the screen.
    int PositionAt(const QPoint& screenPoint);

    // Status line (bottom dock; the other docks keep the texts only).
    void SetStatusMessage(const std::string& text);
    void SetProgress(int percent);
    void SetX(const std::string& text);
    void SetY(const std::string& text);
    void SetGrid(const std::string& text);
    // Cursor position and grid in nanometres, shown in micrometres.
    void SetXY(double x, double y);
    void SetGrid(double a, double b, double c, double d);
    const std::string& Message() const { return message_; }
    const std::string& XText() const { return xText_; }
    const std::string& YText() const { return yText_; }
    const std::string& GridText() const { return gridText_; }
    int Progress() const { return progress_; }
    QStatusBar* StatusLine() const { return statusLine_; }
    // Height of the status line: 18 pixels at text scale 1.
    int StatusHeight() const;
    float TextScaleFactor() const { return textScale_; }
    void SetTextScaleFactor(float scale);

    // prefix + value / 1000 with six decimals, trailing zeros and then a
    // trailing point removed, cut to size - 1 characters: "x: 1.5".
    static std::string PrintMicrons(const std::string& prefix, double value, int size);
    // The grid text: a and c the grid values, b and d the companion values
    // shown in brackets where they differ: "grid: 1 (0.5), 2".
    static std::string PrintGridval(const std::string& prefix, double a, double b, double c, double d, int size);

    // Side panels docked as tabs (left and right docks).
    void DockTabPanel(TKtFloatingTabWindow* window, int width);
    // Takes a panel out of the dock; it floats at point - (10, 10).
    void MakeTabFloating(TKtFloatingTabWindow* window, const QPoint& point, bool shown);
    void SetTabIndex(int index);
    int GetTabIndex() const;
    TKtFloatingTabWindow* GetTabPanel(int index) const;
    int TabCount() const { return static_cast<int>(tabPanels_.size()); }
    int TabAreaWidth() const { return tabAreaWidth_; }
    // Width of the docked panels, 0 before the first one was docked.
    int GetTabClientWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TKtToolBarPanel;
    friend class TKtButtonPanel;
    friend class TKtFloatingTabWindow;

    // Brings the toolbar lists up to date with toolbars that the user moved
    // into another edge of the window.
    static void SyncToolBars();
    // Takes the item into this dock's list and places its strip at `pos`.
    void PlaceToolBar(TKtToolBarPanel* toolBar, int pos);
    std::unique_ptr<TKtToolBarPanel> Release(TKtToolBarPanel* toolBar);
    void CreateStatusLine();
    static void PanelMoved(TKtFloatingTabWindow* window);
    void ShowTab(int index);

    QMainWindow* window_;
    TKtDockAlign align_;
    int buttonWidth_ = 24;
    int buttonHeight_ = 24;
    std::vector<std::unique_ptr<TKtToolBarPanel>> toolBars_;

    double lastX_ = 1000000, lastY_ = 1000000;
    double grid_[4] = {1000000, 1000000, 1000000, 1000000};
    std::string xText_, yText_, gridText_, message_;
    int progress_ = 100;
    float textScale_ = 1.0f;
    QPointer<QStatusBar> statusLine_;
    QPointer<TKtStatusFields> statusFields_;

    std::vector<QPointer<TKtFloatingTabWindow>> tabPanels_;
    QPointer<TKtFloatingTabWindow> activeTab_;
    int tabAreaWidth_ = 0;
};

// The strip of the first toolbar named `name` in any dock.
TKtButtonPanel* GetKtToolBar(const std::string& name);
