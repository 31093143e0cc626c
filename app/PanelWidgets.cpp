/*
 * Makes parent-owned actions and the flat buttons that mirror them, and colours widget backgrounds
 * through the palette.
 */
#include "app/PanelWidgets.h"

#include <QAction>
#include <QPalette>
#include <QToolButton>
#include <QWidget>

QAction* MakePanelAction(QObject* owner, const QString& caption, const QString& hint, const QIcon& icon)
{
    auto* a = new QAction(caption, owner);
    // Only the first bar splits: "Open|Open a|b" gives the tooltip "Open" and the status tip "Open
    // a|b".
    const qsizetype bar = hint.indexOf(u'|');
    a->setToolTip(bar < 0 ? hint : hint.left(bar));
    a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    if (!icon.isNull())
        a->setIcon(icon);
    return a;
}

QToolButton* MakePanelButton(QWidget* parent, QAction* action, int width, int height)
{
    auto* b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    b->setFixedSize(width, height);
    return b;
}

void FillPanelBackground(QWidget* area, const QColor& color)
{
    QPalette back = area->palette();
    back.setColor(QPalette::Window, color);
    area->setPalette(back);
    // A plain child widget does not paint its Window colour by itself; without this the palette
    // change would not show.
    area->setAutoFillBackground(true);
}
