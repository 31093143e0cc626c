/*
 * Draws an edit-box frame around the child buttons and turns key presses into changes of which one
 * is checked. Painting starts a timer whose ticks go through DoTimer to SetHot, which repaints
 * when the mouse has come over the group or left it; the ticking ends once the group is hidden.
 * The group takes the focus itself and its buttons refuse it, so keys arrive in keyPressEvent,
 * which finds the checked button, picks a target from it, checks that and emits Change.
 */
#include "components/KtButtonGroup.h"

#include "components/ShortPaint.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTimer>

namespace {

constexpr int kHoverInterval = 300;

} // namespace

TKtButtonGroup::TKtButtonGroup(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    timer_ = new QTimer(this);
    timer_->setInterval(kHoverInterval);
    connect(timer_, &QTimer::timeout, this, &TKtButtonGroup::DoTimer);
}

void TKtButtonGroup::SetHot(bool hot)
{
    if (hot_ == hot)
        return;
    hot_ = hot;
    update();
}

// Polls the cursor position instead of relying on enter events. A hidden group stops its own timer
// here, and the next paint starts it again.
void TKtButtonGroup::DoTimer()
{
    if (!isVisible()) {
        timer_->stop();
        return;
    }
    SetHot(rect().contains(mapFromGlobal(QCursor::pos())));
}

void TKtButtonGroup::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (event->polished()) {
        if (auto* button = qobject_cast<QAbstractButton*>(event->child()))
            button->setFocusPolicy(Qt::NoFocus);
    }
}

void TKtButtonGroup::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Checks at once, so the hot look does not linger until the next tick.
    DoTimer();
}

void TKtButtonGroup::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TKtButtonGroup::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TKtButtonGroup::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        if (!timer_->isActive())
            timer_->start();
        QPainter painter(this);
        // The frame of an edit box, in its focused look while the group has
        // the focus or the mouse is over it.
        QStyleOptionFrame option;
        option.initFrom(this);
        option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        // initFrom() has already set these flags from the widget's state; setting or clearing both
        // makes the look depend on hasFocus() and hot_ alone.
        if (hasFocus() || hot_)
            option.state |= QStyle::State_HasFocus | QStyle::State_MouseOver;
        else
            option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
        painter.fillRect(QRect(2, 2, width() - 4, height() - 4), palette().color(QPalette::Button));
    });
}

void TKtButtonGroup::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Enter and Escape belong to the dialog's default and cancel buttons.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted before it is known whether the key does anything, so keys other than Enter and
    // Escape do not travel on to the parent.
    event->accept();

    QList<QAbstractButton*> buttons;
    const QObjectList& children = this->children();
    QList<QWidget*> widgets;
    for (QObject* o : children) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
            widgets.push_back(w);
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                buttons.push_back(b);
        }
    }
    if (buttons.isEmpty())
        return;

    // The last button that is down is the reference.
    int refIndex = -1;
    // refIndex counts in `widgets`, not in `buttons`, because Space steps through the child
    // widgets; -1 means that no button is down.
    QRect refRect;
    for (int i = 0; i < widgets.size(); ++i) {
        auto* b = qobject_cast<QAbstractButton*>(widgets[i]);
        if (b && b->isChecked()) {
            refIndex = i;
            refRect = b->geometry();
        }
    }

    QAbstractButton* pressed = nullptr;
    switch (key) {
    case Qt::Key_Space: {
        // With three widgets and the last one down, 2 + 1 is not below 3 and the step wraps to 0;
        // with none down, -1 + 1 gives 0 as well. A widget that is no button makes the cast null,
        // and nothing changes.
        const int next = refIndex + 1 < widgets.size() ? refIndex + 1 : 0;
        pressed = qobject_cast<QAbstractButton*>(widgets[next]);
        break;
    }
    case Qt::Key_Home:
        pressed = buttons.front();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: {
        if (refIndex < 0)
            break;
        // An arrow moves the centre of the reference button by one button size and looks for the
        // button under that point. From a 24 by 24 button at (4, 4), Right moves (16, 16) to (40,
        // 16), which hits a neighbour at (28, 4) since 40 lies between 28 and 52. The hit test
        // uses the reference's size for the others too.
        const int w = refRect.width();
        const int h = refRect.height();
        int x = refRect.left() + w / 2;
        int y = refRect.top() + h / 2;
        if (key == Qt::Key_Left)
            x -= w;
        else if (key == Qt::Key_Up)
            y -= h;
        else if (key == Qt::Key_Right)
            x += w;
        else
            y += h;
        // A point outside the group ends the move: arrows do not wrap round.
        if (x <= 0 || y <= 0 || x >= width() || y >= height())
            break;
        for (QAbstractButton* b : buttons) {
            const int left = b->x();
            const int top = b->y();
            if (x > left && x < left + w && y > top && y < top + h) {
                pressed = b;
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    if (!pressed)
        return;
    pressed->setChecked(true);
    emit Change(pressed);
    update();
}
