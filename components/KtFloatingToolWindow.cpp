/*
 * A tool window around a toolbar's strip: TakePanel moves the strip in, and closing the window
 * passes control back to the strip.
 */
#include "components/KtFloatingToolWindow.h"

#include "components/KtToolBar.h"

#include <QCloseEvent>
#include <QVBoxLayout>

TKtFloatingToolWindow::TKtFloatingToolWindow(TKtButtonPanel* panel, QWidget* parent)
    : QWidget(parent, Qt::Tool), panel_(panel)
{
    setWindowTitle(QStringLiteral("ToolWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TKtFloatingToolWindow::TakePanel()
{
    panel_->setParent(this);
    panel_->setOrientation(Qt::Horizontal);
    panel_->AdjustSizeToButtons();
    layout()->addWidget(panel_);
    // Changing the parent hides a widget, so the strip has to be shown again.
    panel_->show();
    adjustSize();
}

void TKtFloatingToolWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    panel_->FloatingWindowClosed();
}
