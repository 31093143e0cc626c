// A focusable frame around speed buttons that work as radio buttons: one
// of them is down, and the keyboard moves the down state while the group
// has the focus.
#pragma once

#include <QWidget>

class QAbstractButton;
class QTimer;

class TKtButtonGroup : public QWidget {
    Q_OBJECT
public:
    explicit TKtButtonGroup(QWidget* parent = nullptr);

    bool Hot() const { return hot_; }
    void SetHot(bool hot);
    // Re-checks whether the mouse is over the group.
    void DoTimer();
    QTimer* Timer() const { return timer_; }

signals:
    // A key made `button` the one that is down.
    void Change(QAbstractButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Speed buttons never take the focus: the group has it for them. Set
    // once a child is polished (when it is added it is no button yet).
    void childEvent(QChildEvent* event) override;

private:
    bool hot_ = false;
    QTimer* timer_ = nullptr;
};
