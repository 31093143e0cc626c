// The common base of every modal dialog: the bottom row of OK, Cancel and
// Help, the colours of the current style, the arithmetic in numeric edits,
// the number readers with the dialog's own help, and the layer and font
// combo boxes.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QPixmap>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QRect;
class QString;
class QLineEdit;
class QPushButton;
class QWidget;
class TQ5Layer;

// True when the colour's red, green and blue add up to more than 381.
bool IsLightColor(const QColor& color);

class TKtDlgBase;

// A named label and a named line edit placed in a form built in code; a
// numeric edit evaluates a typed expression when it is left.
QLabel* KtFormLabel(QWidget* parent, const char* name, const QString& text, const QRect& place);
QLineEdit* KtFormEdit(TKtDlgBase* dialog, QWidget* parent, const char* name, const QRect& place, bool numeric = true);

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
    static constexpr int kSwatchWidth = 22;
    static constexpr int kSwatchHeight = 16;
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

    // Binds a numeric edit to KtExit: a typed expression is replaced by its
    // value when the edit is left (and when OK is pressed from inside it).
    void BindKtExit(QLineEdit* edit);

    // Readers of an edit's text as a length in micrometres (stored in
    // nanometres), a plain number or a whole number. True when the text is
    // no number, after the number message with this dialog's help.
    bool GetCoordinate(const std::string& text, double* value);
    bool GetDouble(const std::string& text, double* value);
    bool GetNumber(const std::string& text, int* value);
    // "'<text>' is not a valid number" with this dialog's help.
    void NotAValidNumber(const std::string& text);

    // Fills the combo box with the installed outline fonts and selects
    // `name` (nothing when it is missing or null).
    void FillComboBoxWithFonts(QComboBox* combo, const char16_t* name);

    // Fills the combo box with the layers of the list and their swatches,
    // selects the layer with the id (the first when none has it) and
    // returns the number of entries.
    int FillComboBoxExWithLayers(QComboBox* combo, const TQ5Layer* layers, int selectedId);
    // The id of the layer chosen in a combo box filled from the list; -1
    // when nothing is chosen.
    int GetLayerIndex(const QComboBox* combo, const TQ5Layer* layers) const;

public slots:
    // Exit handler of numeric edits.
    void KtExit(QObject* sender);
    void HelpButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Puts the bottom panel at the bottom and its buttons at their anchors;
    // also done at once by SetClientSize, so a dialog not yet shown is
    // already laid out.
    void LayoutBottomPanel();
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A modal dialog gives the focus back to where it was when it opened,
    // should nothing have taken it (without a window manager nothing does).
    void hideEvent(QHideEvent* event) override;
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
    QPointer<QWidget> returnFocus_;
    int helpContext_ = 0;
    bool sizeable_ = false;
    QColor backgroundColor_;
    QColor textColor_;
    bool lightText_ = false;
};
