/*
 * A dock panel that reports its moves to TKtDockPanel, whose tab lists tell which dock holds it.
 * Hiding a docked panel records that dock in homeDock_; showing docks it there again, or just
 * shows it when homeDock_ is null.
 */
#include "components/KtFloatingTabWindow.h"

#include "components/KtDockPanel.h"

#include <QMainWindow>

TKtFloatingTabWindow::TKtFloatingTabWindow(QWidget* parent) : QDockWidget(QStringLiteral("ToolWindow"), parent)
{
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    resize(193, 184);
    // The docks keep their lists of tabs in step with what the user does.
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool) { TKtDockPanel::PanelMoved(this); });
    connect(this, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea) { TKtDockPanel::PanelMoved(this); });
    // Qt also sends this when the user switches tabs, so activeTab_ follows the tab in front.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (TKtDockPanel* dock = GetDock(); dock && visible)
            dock->activeTab_ = this;
    });
}

TKtDockPanel* TKtFloatingTabWindow::GetDock() const
{
    // The floating state wins over a list that still names the panel.
    if (isFloating())
        return nullptr;
    for (TKtDockPanel* dock : TKtDockPanel::DockList()) {
        for (const auto& panel : dock->tabPanels_) {
            if (panel == this)
                return dock;
        }
    }
    return nullptr;
}

TKtDockPanel* TKtFloatingTabWindow::HomeDock() const
{
    return homeDock_;
}

void TKtFloatingTabWindow::SetHomeDock(TKtDockPanel* dock)
{
    homeDock_ = dock;
}

void TKtFloatingTabWindow::UndockAndHide()
{
    if (TKtDockPanel* dock = GetDock()) {
        // MakeTabFloating subtracts (10, 10) again, so the corner keeps its place: a panel at
        // (300, 200) passes (310, 210).
        const QPoint where = mapToGlobal(QPoint(10, 10));
        dock->MakeTabFloating(this, where, false);
        homeDock_ = dock;
        return;
    }
    homeDock_ = nullptr;
    hide();
}

void TKtFloatingTabWindow::DockAndShow()
{
    if (!homeDock_) {
        show();
        return;
    }
    homeDock_->DockTabPanel(this, width());
}
