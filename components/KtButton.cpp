#include "components/KtButton.h"

#include "components/KtToolBar.h"
#include "components/ShortPaint.h"

#include <QAction>
#include <QActionEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

TKtButton::TKtButton(QWidget* parent, TKtButtonType type) : QToolButton(parent), type_(type)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    ApplyType();
}

void TKtButton::SetButtonType(TKtButtonType type)
{
    if (type == type_)
        return;
    type_ = type;
    ApplyType();
}

void TKtButton::SetAction(QAction* action)
{
    setDefaultAction(action);
    ApplyType();
    ApplyImage();
}

void TKtButton::SetPopupMenu(QMenu* menu)
{
    popup_ = menu;
    ApplyType();
}

void TKtButton::SetImages(const QIcon& checked, const QIcon& unchecked)
{
    imageChecked_ = checked;
    imageUnchecked_ = unchecked;
    ApplyImage();
}

TKtButtonPanel* TKtButton::GetPanel() const { return qobject_cast<TKtButtonPanel*>(parentWidget()); }

bool TKtButton::InArrowPart(const QPoint& pos) const
{
    if (width() <= height())
        return pos.y() > height() - height() / 3;
    return pos.x() > width() - width() / 3;
}

QSize TKtButton::sizeHint() const
{
    if (type_ != ktSeparator)
        return QToolButton::sizeHint();
    const QSize full = QToolButton::sizeHint();
    return {full.width() / 3, full.height()};
}

// Only the drop-down and the menu button hand their menu to the tool button:
// Qt then draws the arrow and opens the menu itself. The others keep theirs
// for the right button.
void TKtButton::ApplyType()
{
    switch (type_) {
    case ktDropDown:
        setMenu(popup_);
        setPopupMode(QToolButton::MenuButtonPopup);
        break;
    case ktMenu:
        setMenu(popup_);
        setPopupMode(QToolButton::InstantPopup);
        break;
    default:
        setMenu(nullptr);
        setPopupMode(QToolButton::DelayedPopup);
        break;
    }
    if (type_ == ktSeparator)
        setFocusPolicy(Qt::NoFocus);
    update();
}

void TKtButton::ApplyImage()
{
    QAction* action = defaultAction();
    if (!action)
        return;
    const QIcon& chosen = action->isChecked() ? imageChecked_ : imageUnchecked_;
    setIcon(chosen.isNull() ? action->icon() : chosen);
}

void TKtButton::actionEvent(QActionEvent* event)
{
    QToolButton::actionEvent(event);
    // Setting the action again refreshes the image from the action.
    if (event->type() == QEvent::ActionChanged && event->action() == defaultAction())
        ApplyImage();
}

void TKtButton::OpenMenu()
{
    if (!popup_)
        return;
    setDown(false);
    // The menu opens under the button, its top two pixels over the button.
    popup_->exec(mapToGlobal(QPoint(0, height() - 2)));
    update();
}

void TKtButton::mousePressEvent(QMouseEvent* event)
{
    if (type_ == ktSeparator) {
        event->ignore();
        return;
    }
    if (popup_ && event->button() == Qt::RightButton) {
        event->accept();
        OpenMenu();
        return;
    }
    if (type_ == ktDropDown && popup_ && event->button() == Qt::LeftButton) {
        if (InArrowPart(event->position().toPoint())) {
            event->accept();
            showMenu();
            return;
        }
        // Outside our arrow part the press belongs to the button, even where
        // the style's own arrow would begin.
        QAbstractButton::mousePressEvent(event);
        return;
    }
    QToolButton::mousePressEvent(event);
}

void TKtButton::contextMenuEvent(QContextMenuEvent* event)
{
    if (!popup_ || type_ == ktSeparator) {
        QToolButton::contextMenuEvent(event);
        return;
    }
    // The button's own menu answers the right button (opened on the press);
    // passed on, the event would open the tool bar's menu after it.
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse)
        OpenMenu();
}

void TKtButton::paintEvent(QPaintEvent* event)
{
    PaintedWhole(this, [&] {
        if (type_ == ktSeparator) {
            QStylePainter p(this);
            QStyleOption opt;
            opt.initFrom(this);
            const TKtButtonPanel* panel = GetPanel();
            if (!panel || panel->orientation() == Qt::Horizontal)
                opt.state |= QStyle::State_Horizontal;
            p.drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, opt);
            return;
        }
        if (type_ != ktCheckButton) {
            QToolButton::paintEvent(event);
            return;
        }
        // A check button shows its image in colour, without a pressed background,
        // only while its action is checked; otherwise greyed.
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        if (isChecked()) {
            opt.state &= ~(QStyle::State_On | QStyle::State_Sunken);
        } else {
            opt.icon = QIcon(icon().pixmap(iconSize(), devicePixelRatio(), QIcon::Disabled));
        }
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
    });
}
