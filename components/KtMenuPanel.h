// The editor's menu bar: a row of titles, each opening its pop-up menu.
// The main program opens menus from its own Alt+letter commands (DoMenu)
// and underlines the first letter of each title while Alt is held, so the
// titles carry no mnemonics of their own.
#pragma once

#include <QMenuBar>

#include <string>
#include <vector>

class QMenu;

class TKtMenuPanel : public QMenuBar {
    Q_OBJECT
public:
    explicit TKtMenuPanel(QWidget* parent = nullptr);

    // Appends a title that opens `popup`.
    void AddMenu(const std::string& name, QMenu* popup);
    int MenuCount() const { return static_cast<int>(menus_.size()); }
    const std::string& MenuName(int index) const { return menus_[index].name; }
    QMenu* PopupMenu(int index) const { return menus_[index].popup; }

    // Opens the menu of title `index` as if it had been clicked; nothing
    // outside 0 ... count - 1.
    void DoMenu(int index);

    bool ShowUnderscores() const { return showUnderscores_; }
    void SetShowUnderscores(bool show);
    // The system's text scale, applied on top of the screen's scale.
    float TextScaleFactor() const { return textScale_; }
    void SetTextScaleFactor(float scale);
    // Fill of a highlighted title.
    QColor HotColor() const;
    void SetHotColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Menu {
        std::string name;
        QMenu* popup;
        QAction* title;
    };
    std::vector<Menu> menus_;
    bool showUnderscores_ = false;
    float textScale_ = 1.0f;
    qreal basePointSize_;
};
