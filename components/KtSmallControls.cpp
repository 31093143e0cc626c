/*
 * Implements three self-painted widgets whose handlers change a few fields and call update,
 * leaving all drawing to paintEvent. TKtOrigin turns mouse positions and keys into a cell of its
 * grid and emits Change when the user picks one. TKtOnOffButton flips its state on a press or on
 * Space without a signal. TKtProgress moves a gap round a ring of blocks at each timer tick. The
 * first two pass Enter and Escape to the base class, so that these keys can reach the dialog, and
 * keep the other keys.
 */
#include "components/KtSmallControls.h"

#include "components/KtDlgBase.h"
#include "components/ShortPaint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace {

// Enter and Escape go on to the dialog's default and cancel buttons; every
// other key stays with the control.
bool IsDialogKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// The focus look comes from the argument and not from the widget's real state, because TKtOrigin
// also wants it while the mouse is over a cell.
void DrawEditFrame(QWidget* w, QPainter* painter, bool focused)
{
    QStyleOptionFrame option;
    option.initFrom(w);
    option.lineWidth = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, w);
    option.state |= QStyle::State_Sunken;
    if (focused)
        option.state |= QStyle::State_HasFocus | QStyle::State_MouseOver;
    else
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    w->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, painter, w);
}

} // namespace

// ---------------------------------------------------------------- TKtOrigin

TKtOrigin::TKtOrigin(QWidget* parent)
    : QWidget(parent)
{
    resize(61, 61);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void TKtOrigin::SetNumRows(int rows)
{
    if (rows < 1 || rows == numRows_)
        return;
    numRows_ = rows;
    update();
}

void TKtOrigin::SetNumCols(int cols)
{
    if (cols < 1 || cols == numCols_)
        return;
    numCols_ = cols;
    update();
}

void TKtOrigin::SetSelectedButton(int button)
{
    if (button == selected_)
        return;
    selected_ = button;
    // In 3 columns button 6 gives row 5 / 3 = 1 and column 5 - 3 = 2. Button 0 gives column -1,
    // which matches no cell, so nothing is drawn as selected.
    selRow_ = (button - 1) / numCols_;
    selCol_ = button - 1 - selRow_ * numCols_;
    update();
}

// Emits nothing itself; the mouse and key handlers emit Change after it, so the signal's receivers
// already see the new selection.
void TKtOrigin::Select(int button)
{
    selected_ = button;
    selRow_ = (button - 1) / numCols_;
    selCol_ = button - 1 - selRow_ * numCols_;
    update();
}

void TKtOrigin::SetHotCell(int col, int row)
{
    if (col == hotCol_ && row == hotRow_)
        return;
    hotCol_ = col;
    hotRow_ = row;
    update();
}

void TKtOrigin::mouseMoveEvent(QMouseEvent* event)
{
    // At least 1, so that the divisions below hold in a control narrower than its number of
    // columns.
    const int cw = std::max(1, width() / numCols_);
    const int ch = std::max(1, height() / numRows_);
    const QPoint p = event->position().toPoint();
    // Left of or above the control (the mouse is held and has left it)
    // counts as no cell, so a release there changes nothing.
    const int col = p.x() < 0 ? -1 : std::min(p.x() / cw, numCols_);
    // Positions beyond the last cell are capped at the row or column count, which is no valid
    // cell. At 61 pixels and 3 columns a cell is 20 wide, so x = 60 gives column 3 and counts as
    // outside.
    const int row = p.y() < 0 ? -1 : std::min(p.y() / ch, numRows_);
    SetHotCell(col, row);
}

void TKtOrigin::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    SetHotCell(-1, -1);
}

void TKtOrigin::mousePressEvent(QMouseEvent* event)
{
    // Brings the hot cell up to date with the press position, which need not be that of the last
    // move.
    mouseMoveEvent(event);
    pressed_ = true;
    setFocus(Qt::MouseFocusReason);
    // SetHotCell repaints only when the cell changes, but pressed_ alters the drawing even over
    // the same cell.
    update();
}

void TKtOrigin::mouseReleaseEvent(QMouseEvent* event)
{
    mouseMoveEvent(event);
    pressed_ = false;
    const bool inGrid = hotCol_ >= 0 && hotCol_ < numCols_ && hotRow_ >= 0 && hotRow_ < numRows_;
    // A click on the button already selected reports no Change, unlike Space and Home.
    if (inGrid && (hotCol_ != selCol_ || hotRow_ != selRow_)) {
        Select(hotCol_ + hotRow_ * numCols_ + 1);
        emit Change();
    }
    update();
}

void TKtOrigin::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (IsDialogKey(key)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const int count = numRows_ * numCols_;
    // Without a selection the keys start from the middle button: in 3 by 3 that is (9 + 1) / 2 =
    // 5, so Left selects 4 and Space selects 6.
    int s = selected_ < 1 ? (count + 1) / 2 : selected_;
    int row = (s - 1) / numCols_;
    int col = s - 1 - row * numCols_;
    bool always = false;   // Space and Home report even the same button
    switch (key) {
    case Qt::Key_Space:
        // Steps through the buttons row by row and wraps from the last one to the first.
        s = s >= count ? 1 : s + 1;
        always = true;
        break;
    case Qt::Key_Home:
        s = (count + 1) / 2;
        always = true;
        break;
    case Qt::Key_Left:
        // The arrow keys stop at the edge of the grid, with neither wrapping nor a Change.
        if (col == 0)
            return;
        --col;
        s = col + row * numCols_ + 1;
        break;
    case Qt::Key_Right:
        if (col >= numCols_ - 1)
            return;
        ++col;
        s = col + row * numCols_ + 1;
        break;
    case Qt::Key_Up:
        if (row == 0)
            return;
        --row;
        s = col + row * numCols_ + 1;
        break;
    case Qt::Key_Down:
        if (row >= numRows_ - 1)
            return;
        ++row;
        s = col + row * numCols_ + 1;
        break;
    default:
        return;
    }
    const bool changed = s != selected_;
    if (changed)
        Select(s);
    if (changed || always)
        emit Change();
}

void TKtOrigin::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TKtOrigin::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TKtOrigin::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        QPainter painter(this);
        DrawEditFrame(this, &painter, hasFocus() || hotCol_ >= 0);
        painter.fillRect(QRect(2, 2, width() - 4, height() - 4), palette().color(QPalette::Button));
        const int cw = width() / numCols_;
        const int ch = height() / numRows_;
        const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this);
        for (int c = 0; c < numCols_; ++c) {
            for (int r = 0; r < numRows_; ++r) {
                const bool selected = c == selCol_ && r == selRow_;
                const bool hot = c == hotCol_ && r == hotRow_;
                QStyleOptionButton option;
                option.initFrom(this);
                option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
                // Centres the indicator in its cell: with cells 20 wide and an indicator of 14,
                // column 1 starts at 20 + 3 = 23.
                option.rect = QRect(c * cw + (cw - indicator) / 2, r * ch + (ch - indicator) / 2, indicator, indicator);
                bool checked = false;
                // While a mouse button is held, only the cell under the mouse is shown checked and
                // sunken; the old selection is hidden until the release and comes back if that
                // falls outside the grid.
                if (!pressed_) {
                    checked = selected;
                    if (hot)
                        option.state |= QStyle::State_MouseOver;
                } else if (hot) {
                    checked = true;
                    option.state |= QStyle::State_Sunken;
                }
                option.state |= checked ? QStyle::State_On : QStyle::State_Off;
                style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, &painter, this);
            }
        }
    });
}

// ---------------------------------------------------------------- TKtOnOffButton

TKtOnOffButton::TKtOnOffButton(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , caption_(caption)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

QSize TKtOnOffButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Leaves 8 pixels on either side of the caption and 4 above and below it.
    return {fm.horizontalAdvance(caption_) + 16, fm.height() + 8};
}

void TKtOnOffButton::SetDown(bool down)
{
    if (down == down_)
        return;
    down_ = down;
    update();
}

void TKtOnOffButton::SetCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

void TKtOnOffButton::mousePressEvent(QMouseEvent*)
{
    setFocus(Qt::MouseFocusReason);
    // Toggles on the press, not on the release, so moving off the button before letting go does
    // not undo it.
    down_ = !down_;
    update();
}

void TKtOnOffButton::mouseMoveEvent(QMouseEvent*)
{
    // Mouse tracking delivers moves without a button held; only the first one after entering needs
    // a repaint.
    if (!hot_) {
        hot_ = true;
        update();
    }
}

void TKtOnOffButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hot_ = false;
    update();
}

void TKtOnOffButton::keyPressEvent(QKeyEvent* event)
{
    if (IsDialogKey(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->key() == Qt::Key_Space) {
        down_ = !down_;
        update();
    }
}

void TKtOnOffButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TKtOnOffButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TKtOnOffButton::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        // Neither hovered nor down, the button stays flat: just the caption on the form's button
        // colour.
        if (hot_ || down_) {
            QStyleOptionButton option;
            option.initFrom(this);
            option.state &= ~QStyle::State_HasFocus;
            if (hot_)
                option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
            else
                option.state |= QStyle::State_On | QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
        }
        // In a window that is no TKtDlgBase the cast gives null and the caption is black.
        const auto* dialog = qobject_cast<const TKtDlgBase*>(window());
        painter.setPen(dialog && dialog->LightText() ? Qt::white : Qt::black);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
        if (hasFocus()) {
            const QFontMetrics fm(font());
            // A quarter of the free width on each side puts the focus frame halfway between
            // caption and edge: width 60 and a caption of 20 give 10.
            const int dx = (width() - fm.horizontalAdvance(caption_)) / 4;
            const int dy = (height() - fm.height() - 1) / 2;
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(dx, dy, -dx, -dy);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    });
}

// ---------------------------------------------------------------- TKtProgress

const QColor TKtProgress::kBlockColor(0, 207, 238);

TKtProgress::TKtProgress(QWidget* parent)
    : QWidget(parent)
{
}

QRect TKtProgress::BlockRect(int block) const
{
    // Column and row of the blocks clockwise from the top-left, then the
    // centre.
    static constexpr int kCol[9] = {0, 1, 2, 2, 2, 1, 0, 0, 1};
    static constexpr int kRow[9] = {0, 0, 0, 1, 2, 2, 2, 1, 1};
    // Any other number gives an empty rectangle and keeps the table lookups in range.
    if (block < 0 || block > 8)
        return {};
    // Two gaps separate three blocks: a width of 62 gives (62 - 8) / 3 = 18, with columns at 0, 22
    // and 44.
    const int bw = (width() - 2 * kGap) / 3;
    const int bh = (height() - 2 * kGap) / 3;
    return {kCol[block] * (bw + kGap), kRow[block] * (bh + kGap), bw, bh};
}

void TKtProgress::OnTimer()
{
    // Runs from 0 to 7 and back to 0; the centre, block 8, never becomes the gap and is always
    // painted.
    current_ = current_ >= 7 ? 0 : current_ + 1;
    update();
}

void TKtProgress::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        for (int k = 0; k < 9; ++k) {
            if (k != current_)
                painter.fillRect(BlockRect(k), kBlockColor);
        }
        // Waiting for a paint means that an indicator never shown starts no timer, and the null
        // check keeps later paints from creating a second one.
        if (autonomous_ && !timer_) {
            timer_ = new QTimer(this);
            timer_->setInterval(kInterval);
            connect(timer_, &QTimer::timeout, this, &TKtProgress::OnTimer);
            timer_->start();
        }
    });
}
