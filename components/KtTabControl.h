// The flat strip of tabs along the bottom of a layout window. Any mouse
// button selects the tab it is pressed on, and Change fires whenever a
// button is released over a tab, also over the tab that was already
// selected.
#pragma once

#include <QTabBar>

#include <string>
#include <vector>

class TKtTabControl : public QTabBar {
    Q_OBJECT
public:
    explicit TKtTabControl(QWidget* parent = nullptr);

    // The selected tab, -1 without tabs.
    int GetTabIndex() const { return currentIndex(); }
    void SetTabIndex(int index);
    std::vector<std::string> Tabs() const;
    void SetTabs(const std::vector<std::string>& tabs);

signals:
    void Change();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
