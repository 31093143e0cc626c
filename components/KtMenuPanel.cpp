#include "components/KtMenuPanel.h"

#include "components/ShortPaint.h"

#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {

// A title as plain text: an ampersand in a name is no mnemonic.
QString Plain(const std::string& name) { return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

TKtMenuPanel::TKtMenuPanel(QWidget* parent) : QMenuBar(parent), basePointSize_(font().pointSizeF())
{
    setNativeMenuBar(false);
    SetHotColor(palette().color(QPalette::Highlight));
}

void TKtMenuPanel::AddMenu(const std::string& name, QMenu* popup)
{
    popup->setTitle(Plain(name));
    QAction* title = addMenu(popup);
    menus_.push_back({name, popup, title});
}

void TKtMenuPanel::DoMenu(int index)
{
    if (index < 0 || index >= MenuCount())
        return;
    setActiveAction(menus_[index].title);
}

void TKtMenuPanel::SetShowUnderscores(bool show)
{
    if (show == showUnderscores_)
        return;
    showUnderscores_ = show;
    update();
}

void TKtMenuPanel::SetTextScaleFactor(float scale)
{
    if (scale == textScale_ || scale <= 0)
        return;
    textScale_ = scale;
    QFont scaled = font();
    scaled.setPointSizeF(basePointSize_ * scale);
    setFont(scaled);
    updateGeometry();
    update();
}

QColor TKtMenuPanel::HotColor() const { return palette().color(QPalette::Highlight); }

void TKtMenuPanel::SetHotColor(const QColor& color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, color);
    setPalette(colours);
}

void TKtMenuPanel::paintEvent(QPaintEvent* event)
{
    PaintedWhole(this, [&] {
        QMenuBar::paintEvent(event);
        // Titles drawn again: the hovered one filled with the hot colour (not
        // every style marks a title before its menu opens), and each with its
        // first letter marked as a mnemonic while underscores are on.
        QPainter painter(this);
        for (const Menu& menu : menus_) {
            const bool hot = menu.title == activeAction();
            if (!hot && !showUnderscores_)
                continue;
            const QRect rect = actionGeometry(menu.title);
            if (rect.isEmpty() || !menu.title->isVisible() || !event->rect().intersects(rect))
                continue;
            QStyleOptionMenuItem option;
            initStyleOption(&option, menu.title);
            option.rect = rect;
            if (hot)
                option.state |= QStyle::State_Selected | QStyle::State_Sunken;
            if (showUnderscores_)
                option.text = QLatin1Char('&') + option.text;
            painter.setClipRect(rect);
            style()->drawControl(QStyle::CE_MenuBarItem, &option, &painter, this);
        }
    });
}
