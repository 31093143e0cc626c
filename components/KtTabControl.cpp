/*
 * Adapts QTabBar so that a press with any mouse button selects a tab and a release over a tab
 * reports Change. Selection from code goes through SetTabIndex, which ignores an index out of
 * range, and SetTabs swaps the titles without emitting signals.
 */
#include "components/KtTabControl.h"

#include <QMouseEvent>

TKtTabControl::TKtTabControl(QWidget* parent) : QTabBar(parent)
{
    setShape(QTabBar::RoundedSouth);
    setDocumentMode(true);
    setExpanding(false);
    setDrawBase(false);
    setFocusPolicy(Qt::NoFocus);
}

void TKtTabControl::SetTabIndex(int index)
{
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}

std::vector<std::string> TKtTabControl::Tabs() const
{
    std::vector<std::string> tabs;
    for (int i = 0; i < count(); ++i)
        tabs.push_back(tabText(i).toStdString());
    return tabs;
}

void TKtTabControl::SetTabs(const std::vector<std::string>& tabs)
{
    const int selected = currentIndex();
    // Removing tabs and selecting again would otherwise emit currentChanged for what is only a
    // change of titles.
    const QSignalBlocker quiet(this);
    while (count() > static_cast<int>(tabs.size()))
        removeTab(count() - 1);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const QString text = QString::fromStdString(tabs[i]);
        if (static_cast<int>(i) < count())
            setTabText(static_cast<int>(i), text);
        else
            addTab(text);
    }
    // The selection is kept by position, not by title; if that position is gone, the choice
    // QTabBar made during removal stands.
    if (selected >= 0 && selected < count())
        setCurrentIndex(selected);
}

void TKtTabControl::mousePressEvent(QMouseEvent* event)
{
    // Qt's strip leaves the other buttons to its parent, which would then
    // receive their release too.
    if (event->button() == Qt::LeftButton) {
        QTabBar::mousePressEvent(event);
        return;
    }
    event->accept();
    // Off the tabs tabAt gives -1, which SetTabIndex ignores.
    SetTabIndex(tabAt(event->position().toPoint()));
}

void TKtTabControl::mouseReleaseEvent(QMouseEvent* event)
{
    const int tab = tabAt(event->position().toPoint());
    QTabBar::mouseReleaseEvent(event);
    if (tab < 0)
        return;
    // The release selects too, so a press on one tab that ends over another leaves the second one
    // selected.
    setCurrentIndex(tab);
    emit Change();
}
