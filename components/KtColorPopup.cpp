/*
 * Paints a colour swatch and a frameless palette, and turns mouse movement over the palette into a
 * choice for the swatch. A move sends a preview to the target box; a left release inside the
 * palette stores the colour and closes it. Showing the palette installs an event filter on the
 * application and records the pop-up in g_open; hiding undoes both. The target is a plain pointer,
 * neither owned nor watched, so the box has to outlive its use here.
 */
#include "components/KtColorPopup.h"

#include "components/ShortPaint.h"

#include <QApplication>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

QPointer<TKtColorPopup> g_open;

// Hue from left to right (red, yellow, green, cyan, blue, magenta, red);
// each column from white at the top through the full colour (rows 63 and
// 64) to black at the bottom.
QImage MakePalette()
{
    const int n = TKtColorPopup::kSize;
    QImage image(n, n, QImage::Format_RGB32);
    for (int x = 0; x < n; ++x) {
        // With n = 128, column 64 gives 64 * 360 / 128 = 180 (cyan) and the last column gives 357.
        const QColor full = QColor::fromHsv(x * 360 / n % 360, 255, 255);
        for (int y = 0; y < n; ++y) {
            double r = full.red(), g = full.green(), b = full.blue();
            if (y < n / 2) {
                // Dividing by 63 rather than 64 lets row 63 reach the full colour exactly. In the
                // red column, row 21 has t = 1/3 and becomes (255, 170, 170).
                const double t = y / double(n / 2 - 1);   // 0 white .. 1 full
                r = 255 + (r - 255) * t;
                g = 255 + (g - 255) * t;
                b = 255 + (b - 255) * t;
            } else {
                const double t = (n - 1 - y) / double(n / 2 - 1);   // 1 full .. 0 black
                r *= t;
                g *= t;
                b *= t;
            }
            image.setPixel(x, y, qRgb(int(r + 0.5), int(g + 0.5), int(b + 0.5)));
        }
    }
    return image;
}

// The button messages that close the pop-up when they happen outside it:
// every release and double click, and a press of any button but the left.
bool ClosingMouseEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseButtonPress:
        return static_cast<const QMouseEvent*>(event)->button() != Qt::LeftButton;
    default:
        return false;
    }
}

} // namespace

QColor KtColor(int32_t color)
{
    // For example, 33023 gives red 255, green 128 and blue 0.
    return QColor(color & 255, (color >> 8) & 255, (color >> 16) & 255);
}

int32_t KtColorValue(const QColor& color)
{
    return color.red() + 256 * color.green() + 65536 * color.blue();
}

// ---------------------------------------------------------------- TKtColorBox

TKtColorBox::TKtColorBox(QWidget* parent)
    : QWidget(parent)
{
}

void TKtColorBox::SetColor(int32_t color)
{
    // Masked before the comparison, so values that differ only in the top byte count as equal.
    color &= 0xFFFFFF;
    const bool changed = color != color_;
    color_ = color;
    update();
    if (changed)
        emit ColorChanged();
}

void TKtColorBox::SetPreview(int32_t color)
{
    preview_ = color & 0xFFFFFF;
    previewing_ = true;
    update();
}

void TKtColorBox::EndPreview()
{
    previewing_ = false;
    update();
}

void TKtColorBox::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        QPainter p(this);
        p.fillRect(rect(), KtColor(ShownColor()));
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        // The painter is still active here, so a directly connected slot must not open a second
        // one on the box.
        emit Painted();
    });
}

void TKtColorBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// ---------------------------------------------------------------- TKtColorPopup

TKtColorPopup::TKtColorPopup(QWidget* owner, TKtColorBox* target)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , target_(target)
    , palette_(MakePalette())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves arrive only while a button is held, and hovering would give no
    // preview.
    setMouseTracking(true);
    setFixedSize(kSize, kSize);
}

TKtColorPopup::~TKtColorPopup()
{
    RemoveFilter();
}

TKtColorPopup* TKtColorPopup::OpenPopup()
{
    return g_open;
}

void TKtColorPopup::SetTarget(TKtColorBox* target)
{
    // Without this the old box would keep showing the preview. It is dereferenced, so rebind
    // before it is destroyed.
    if (target_ && target_ != target)
        target_->EndPreview();
    target_ = target;
}

void TKtColorPopup::Popup()
{
    if (target_)
        move(target_->mapToGlobal(QPoint(0, target_->height())));
    show();
}

void TKtColorPopup::ClosePopup()
{
    // hide() can lead to hideEvent, which calls RemoveFilter again; by then filtering_ and g_open
    // are cleared and the second call does nothing.
    RemoveFilter();
    hide();
    if (target_) {
        target_->EndPreview();
        target_->repaint();
    }
}

int32_t TKtColorPopup::ColorAt(const QPoint& pos) const
{
    // A drag can report positions outside the widget: at full size x = 128 is clamped to column
    // 127 and x = -3 to 0. The max prevents a division by zero.
    const int x = std::clamp(pos.x() * kSize / std::max(width(), 1), 0, kSize - 1);
    const int y = std::clamp(pos.y() * kSize / std::max(height(), 1), 0, kSize - 1);
    return KtColorValue(QColor(palette_.pixel(x, y)));
}

void TKtColorPopup::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        QPainter p(this);
        p.drawImage(rect(), palette_);
    });
}

void TKtColorPopup::mouseMoveEvent(QMouseEvent* event)
{
    current_ = ColorAt(event->position().toPoint());
    if (target_)
        target_->SetPreview(current_);
}

void TKtColorPopup::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    current_ = ColorAt(event->position().toPoint());
    // Stored before ClosePopup, whose immediate repaint would otherwise show the old colour first.
    if (target_)
        target_->SetColor(current_);
    ClosePopup();
}

void TKtColorPopup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    InstallFilter();
}

void TKtColorPopup::hideEvent(QHideEvent* event)
{
    // Covers a direct hide(); a filter left behind would go on swallowing keys.
    RemoveFilter();
    QWidget::hideEvent(event);
}

void TKtColorPopup::InstallFilter()
{
    if (g_open && g_open != this)
        g_open->ClosePopup();
    g_open = this;
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
}

void TKtColorPopup::RemoveFilter()
{
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    if (g_open == this)
        g_open = nullptr;
}

bool TKtColorPopup::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // While the palette is open the keyboard reaches nothing else.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ClosePopup();
        // Swallowing Escape too keeps this press from reaching the dialog. Its release comes after
        // ClosePopup has removed the filter, so it passes through.
        return true;
    case QEvent::ApplicationDeactivate:
        ClosePopup();
        return false;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            ClosePopup();
        return false;
    default:
        break;
    }
    // Qt delivers a mouse event to the window object as well as to the widget; only the widget's
    // delivery counts here.
    if (ClosingMouseEvent(event) && watched->isWidgetType()) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        // Compared in global coordinates because watched may be any widget. The click still
        // reaches the widget it hit, as the filter returns false.
        if (!frameGeometry().contains(mouse->globalPosition().toPoint()))
            ClosePopup();
    }
    return false;
}
