// The text object dialog: text, position, scales, outline font, style,
// character height, angle and layer.
#pragma once

#include "components/KtDlgBase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class TKtOnOffButton;
struct TextobjSettings;

class TDlgText : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4060;

    // Fills the font list with the installed outline fonts.
    explicit TDlgText(QWidget* owner);

    // Copies the record into the controls and keeps the pointer.
    void DlgInit(TextobjSettings* settings);

    QLineEdit* EditText = nullptr;
    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLineEdit* EditXscale = nullptr;
    QLineEdit* EditYscale = nullptr;
    QCheckBox* CheckLockAspect = nullptr;
    QComboBox* FontCombo = nullptr;
    TKtOnOffButton* BoldButton = nullptr;
    TKtOnOffButton* ItalicButton = nullptr;
    QLineEdit* EditHeight = nullptr;
    QLineEdit* EditAngle = nullptr;
    QComboBox* LayerCombo = nullptr;

    // The face a list entry is drawn in: its own for fonts of Latin script,
    // the dialog's for the others (symbol fonts) and for the edit part
    // (index -1).
    QFont ItemFont(int index) const;
    // Paints one entry of the font list: the colours of the list or of the
    // selection, the name on one line, vertically centred, cut with an
    // ellipsis where it does not fit.
    void FontComboDrawItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

public slots:
    void CheckLockAspectClick();
    void EditXscaleChange();
    void OkButtonClick();

private:
    TextobjSettings* settings_ = nullptr;
    // List background, highlight, text and highlighted text.
    QColor listColor_, highlightColor_, textColor_, highlightTextColor_;
};
