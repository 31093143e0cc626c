// Toolbars: a named item of a dock's toolbar list and its strip of tool
// buttons. A strip lives in its dock's edge of the main window (and can be
// dragged along it or into another edge there), or floats in a small tool
// window of its own. Its placement is written to and read from the
// application's settings as seven whole numbers.
#pragma once

#include "components/KtButton.h"
#include "components/KtFloatingToolWindow.h"

#include <QPointer>
#include <QToolBar>

#include <memory>
#include <string>
#include <vector>

class TKtDockPanel;
class TKtToolBarPanel;

// The strip of a toolbar.
class TKtButtonPanel : public QToolBar {
    Q_OBJECT
public:
    TKtButtonPanel(TKtToolBarPanel* toolBar, QWidget* parent);
    ~TKtButtonPanel() override;

    TKtToolBarPanel* ToolBar() const { return toolBar_; }

    // Appends a tool button; the strip owns it.
    TKtButton* AddButton(TKtButtonType type, QAction* action = nullptr, QMenu* popup = nullptr);
    const std::vector<QPointer<TKtButton>>& Buttons() const { return buttons_; }

    // Button size of the dock, used for every button and for an empty strip.
    int ButtonWidth() const { return buttonWidth_; }
    int ButtonHeight() const { return buttonHeight_; }
    void SetButtonSize(int width, int height);

    // Number of buttons; `size` becomes the thickness of the first button
    // across the strip, or the button height (horizontal) or width
    // (vertical) without buttons.
    int GetActualButtonSize(int& size) const;

    // Sizes every button from the button size by its kind: a drop-down is a
    // third longer, a separator a third as long as a plain button.
    void AdjustSizeToButtons();

    // The window while the toolbar floats, none while it is docked.
    TKtFloatingToolWindow* FloatingWindow() const { return floating_; }
    // Moves the strip into its floating window at screen point (x, y).
    void MakeFloating(int x, int y, bool show);
    // Docks a floating toolbar in `dock` at screen point (x, y).
    void MakeDocked(TKtDockPanel* dock, int x, int y);

private:
    friend class TKtFloatingToolWindow;
    friend class TKtDockPanel;
    friend class TKtToolBarPanel;
    // The floating window was closed: the toolbar docks where it was.
    void FloatingWindowClosed();

    TKtToolBarPanel* toolBar_;
    std::vector<QPointer<TKtButton>> buttons_;
    int buttonWidth_ = 24;
    int buttonHeight_ = 24;
    QPointer<TKtFloatingToolWindow> floating_;
    // A deleted toolbar's item, kept until the strip itself goes.
    std::unique_ptr<TKtToolBarPanel> ownedToolBar_;
};

// A toolbar: its name and its strip, an item of one dock's toolbar list.
// The item stays the same object when the toolbar moves into another dock,
// so pointers that callers hold stay valid.
class TKtToolBarPanel {
public:
    TKtToolBarPanel(TKtDockPanel* dock, const std::string& name);
    ~TKtToolBarPanel();
    TKtToolBarPanel(const TKtToolBarPanel&) = delete;
    TKtToolBarPanel& operator=(const TKtToolBarPanel&) = delete;

    const std::string& Name() const { return name_; }
    TKtButtonPanel* Panel() const { return panel_; }
    // The dock whose list holds the toolbar.
    TKtDockPanel* Dock() const { return dock_; }

    bool Visible() const { return visible_; }
    // Whether the toolbar is (or was, when it was hidden) docked.
    bool Docked() const { return docked_; }
    bool IsFloating() const;

    // Shows or hides the toolbar where it is, docked or floating.
    void SetVisible(bool visible);
    // Docks the toolbar in `dock` at `pos` along the dock: it goes before
    // the first other toolbar of that dock that lies at `pos` or beyond.
    void DockTo(TKtDockPanel* dock, int pos);

    // Writes and reads the placement under `subkey` of the settings group
    // `key` (a path with "\" or "/" between its parts). RestoreState applies
    // the stored dock and place and returns the stored visibility, which the
    // caller applies; false when nothing usable is stored.
    void SaveState(const std::string& key, const std::string& subkey) const;
    bool RestoreState(const std::string& key, const std::string& subkey);

private:
    friend class TKtDockPanel;
    friend class TKtButtonPanel;

    std::string name_;
    TKtDockPanel* dock_;
    QPointer<TKtButtonPanel> panel_;
    bool visible_ = true;
    bool docked_ = true;
    // Where the toolbar goes back when its floating window closes.
    int homePos_ = 0;
};
