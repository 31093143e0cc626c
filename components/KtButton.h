// The editor's tool button: an action-driven tool button with five kinds.
// A drop-down button is a split button whose arrow part opens its menu, a
// menu button opens its menu on any press, and any button with a menu opens
// it on a right-button press too (the mode buttons carry their options
// there). A check button shows its image greyed while its action is not
// checked.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <cstdint>

class TKtButtonPanel;

enum TKtButtonType : std::uint8_t {
    ktNormalButton = 0,
    ktDropDown = 1,
    ktSeparator = 2,
    ktMenu = 3,
    ktCheckButton = 4,
};

class TKtButton : public QToolButton {
    Q_OBJECT
public:
    explicit TKtButton(QWidget* parent = nullptr, TKtButtonType type = ktNormalButton);

    TKtButtonType ButtonType() const { return type_; }
    void SetButtonType(TKtButtonType type);

    QAction* Action() const { return defaultAction(); }
    void SetAction(QAction* action);

    QMenu* PopupMenu() const { return popup_; }
    void SetPopupMenu(QMenu* menu);

    // Images shown while the action is checked and while it is not; a null
    // icon stands for the action's own image.
    QIcon ImageChecked() const { return imageChecked_; }
    QIcon ImageUnchecked() const { return imageUnchecked_; }
    void SetImages(const QIcon& checked, const QIcon& unchecked);

    // The toolbar strip holding the button, none for a standalone button.
    TKtButtonPanel* GetPanel() const;

    // True when a press at `pos` lies in the arrow part of a drop-down
    // button: the bottom third of a button no wider than high, else the
    // right third.
    bool InArrowPart(const QPoint& pos) const;

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    void ApplyType();
    void ApplyImage();
    void OpenMenu();

    TKtButtonType type_ = ktNormalButton;
    QPointer<QMenu> popup_;
    QIcon imageChecked_;
    QIcon imageUnchecked_;
};
