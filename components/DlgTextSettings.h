// The defaults of new texts: outline font, height, style and angle.
#pragma once

#include "components/KtDlgBase.h"

class QComboBox;
class QLineEdit;
class TKtFontListDelegate;
class TKtOnOffButton;
struct TextSettings;

class TDlgTextSettings : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 233;

    // Fills the font list with the installed outline fonts.
    explicit TDlgTextSettings(QWidget* owner);

    // Fills the form from the record, shows it until OK finds height and
    // angle readable, then writes the record; false on Cancel, record
    // untouched.
    static bool Execute(QWidget* owner, TextSettings* settings);

    QComboBox* FontCombo = nullptr;
    QLineEdit* EditHeight = nullptr;
    QLineEdit* EditAngle = nullptr;
    TKtOnOffButton* BoldButton = nullptr;
    TKtOnOffButton* ItalicButton = nullptr;
    TKtFontListDelegate* FontList = nullptr;

public slots:
    void OkButtonClick();

private:
    void Fill(const TextSettings& s);
    bool Read(TextSettings* s);
};
