// The common base of every modal dialog: the bottom row of OK, Cancel and
// Help, the colours of the current style, the arithmetic in numeric edits,
// the number readers with the dialog's own help, and the layer and font
// combo boxes.
#pragma once

#include <QColor>
#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

// True when the colour's red, green and blue add up to more than 381.
bool IsLightColor(const QColor& color);

// Shows a help topic. The main program installs it; without one the Help
// button says that there is no help.
using TKtHelpHandler = void (*)(int helpContext);
TKtHelpHandler SetKtHelpHandler(TKtHelpHandler handler);

class TKtDlgBase : public QDialog {
    Q_OBJECT
public:
    // Height of the bottom panel and size and row of its buttons.
    static constexpr int kBottomPanelHeight = 45;
    static constexpr int kButtonWidth = 75;
    static constexpr int kButtonHeight = 25;
    static constexpr int kButtonTop = 10;
    // Design places of OK, Cancel and Help in the design client width.
    static constexpr int kDesignWidth = 520;
    static constexpr int kDesignHeight = 332;
    static constexpr int kOkLeft = 244;
    static constexpr int kCancelLeft = 334;
    static constexpr int kHelpLeft = 424;

    explicit TKtDlgBase(QWidget* owner);

    QWidget* BottomPanel = nullptr;
    QPushButton* OkButton = nullptr;       // default button, no result of its own
    QPushButton* CancelButton = nullptr;   // closes with Cancel, answers Escape
    QPushButton* HelpButton = nullptr;

    // Swatches of the layer combo boxes, at the combo box's scale.
    std::vector<QPixmap> LyrImages;

    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int context) { helpContext_ = context; }

    QColor BackgroundColor() const { return backgroundColor_; }
    QColor TextColor() const { return textColor_; }
    // True under a dark style: the derived dialogs take their second
    // picture set and lighter colours.
    bool LightText() const { return lightText_; }

    // Places a button of the bottom panel at x of the panel's current width;
    // it keeps its distance from the right edge when the dialog is resized.
    void PlaceButton(QPushButton* button, int x);
    // Sets the client size; the dialog is fixed in size unless sizeable.
    void SetClientSize(int width, int height);
    void SetSizeable(bool sizeable);

public slots:
    void HelpButtonClick();

protected:
    // Puts the bottom panel at the bottom and its buttons at their anchors;
    // also done at once by SetClientSize, so a dialog not yet shown is
    // already laid out.
    void LayoutBottomPanel();
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A window closed without a button answers Cancel.
    void reject() override;
    // The button that Escape clicks: Cancel while it can be clicked.
    virtual QPushButton* EscapeButton() const;
    // Adds a button to the bottom panel at design place x.
    QPushButton* AddButton(const QString& caption, int x);

private:
    struct Anchor {
        QPushButton* button;
        int rightGap;
    };
    std::vector<Anchor> anchors_;
    int helpContext_ = 0;
    bool sizeable_ = false;
    QColor backgroundColor_;
    QColor textColor_;
    bool lightText_ = false;
};
