// The background dialog: mask plate, wafer outline and the outlines of
// nested symbols. It takes no record: the background component fills the
// public fields, shows the form and takes the fields back after OK.
#pragma once

#include "components/KtDlgBase.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class TKtColorBox;
class TKtColorPopup;

// The size of a mask preset 1..6 in nm (square); 0 for "Custom" and others.
double MaskPresetSize(int index);
// The transparency OK stores: the text read silently as a whole number
// (`previous` when it is none), bounded to 0..100.
int ReadTransparency(const std::string& text, int previous);

class TDlgBackground : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2750;

    explicit TDlgBackground(QWidget* owner);

    int32_t MaskColor;
    bool ShowMask = true;
    bool WarnMask = true;
    double MaskWidth = 127000000.0;
    double MaskHeight = 127000000.0;
    int MaskSizeIndex = 3;
    int32_t WaferColor;
    bool ShowWafer = true;
    int WaferSizeIndex = 2;
    bool ShowBounds = true;
    int32_t BoundsColor;
    int BoundsLineStyle = 2;
    bool ShowParent = true;
    int Transparency = 70;

    QTabWidget* PageControl = nullptr;
    TKtColorBox* PBC = nullptr;
    QCheckBox* CBShow = nullptr;
    QCheckBox* CBWarn = nullptr;
    QComboBox* ComboMask = nullptr;
    QLineEdit* HSize = nullptr;
    QLineEdit* VSize = nullptr;
    TKtColorBox* PBCWafer = nullptr;
    QCheckBox* CBWafer = nullptr;
    QComboBox* ComboWaferSize = nullptr;
    QCheckBox* CBBounds = nullptr;
    TKtColorBox* PBCBounds = nullptr;
    QToolButton* LineStyleButton = nullptr;
    QMenu* PopupLineStyles = nullptr;
    QCheckBox* CBParent = nullptr;
    QLineEdit* TransparencyEdit = nullptr;   // "Transparency"

    // The line-style button's picture: the style, plus 5 under a dark style.
    int LineStylePicture() const { return linePicture_; }
    TKtColorPopup* ColorPopup() const { return popup_; }

public slots:
    void OnDialogShow();
    void OkButtonClick();
    void ComboMaskSizeChange();
    void PBCClick();
    void PBCWaferClick();
    void PBCBoundsClick();
    void ShowColorDialog1Click();
    void ShowColorDialog2Click();
    void ShowColorDialog3Click();
    void LineStyleButtonClick();
    void LineStyleClick(int style);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OpenPopup(TKtColorBox* box);
    void ColorDialog(TKtColorBox* box, const char16_t* caption);

    TKtColorPopup* popup_ = nullptr;
    int linePicture_ = 2;
};
