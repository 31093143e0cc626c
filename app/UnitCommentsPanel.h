// The dockable panel of every comment of the active layout: the comments
// panel control with its scroll bar.
#pragma once

// The floating window's inline members need the dock class complete.
#include "components/KtDockPanel.h"
#include "components/KtFloatingTabWindow.h"

class QScrollBar;
class TQ6CommentsPanel;

class TCommentsPanel : public TKtFloatingTabWindow {
    Q_OBJECT
public:
    explicit TCommentsPanel(QWidget* parent = nullptr);
    ~TCommentsPanel() override;

    void ApplyAppearance();
    // The wheel: one card per notch while the pointer (global) lies inside
    // the control; true when handled.
    bool Wheel(QPoint globalPos, int notches);

    TQ6CommentsPanel* CommentsViewPanel = nullptr;
    QScrollBar* ScrollBar = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool applying_ = false;
};

extern TCommentsPanel* CommentsPanel;
