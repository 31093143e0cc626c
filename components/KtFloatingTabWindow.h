// A side panel that lives docked as a tab of the left or right dock, or
// floating as a sizeable tool window. The user drags it between the two
// states; the main program hides and shows it with UndockAndHide and
// DockAndShow, which bring it back to the dock it was hidden from.
#pragma once

#include <QDockWidget>
#include <QPointer>

class TKtDockPanel;

class TKtFloatingTabWindow : public QDockWidget {
    Q_OBJECT
public:
    // Caption "ToolWindow" and a client of 193 x 184 until the derived
    // panel sets its own.
    explicit TKtFloatingTabWindow(QWidget* parent = nullptr);

    // The dock DockAndShow returns the panel to; none after the user took
    // it out or while it floats.
    TKtDockPanel* HomeDock() const;
    void SetHomeDock(TKtDockPanel* dock);

    // Takes the panel out of its dock (remembering the dock) and hides it;
    // a floating panel is only hidden.
    void UndockAndHide();
    // Docks the panel again as the last tab of its home dock, or shows it
    // floating when it has none.
    void DockAndShow();
    // The dock that holds the panel as a tab; none while it floats.
    TKtDockPanel* GetDock() const;

private:
    QPointer<TKtDockPanel> homeDock_;
};
