// The align dialog: whether, how and with which spacing the selected
// objects are aligned, separately in x and in y.
#pragma once

#include "components/KtDlgBase.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
struct AlignSettings;

class TDlgAlign : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 746;

    explicit TDlgAlign(QWidget* owner);

    // Keeps the record and shows it; the record changes only on a
    // successful OK.
    void DlgInit(AlignSettings* settings);

    QCheckBox* CBH = nullptr;
    QGroupBox* GroupH = nullptr;
    QAction* AlignLeft = nullptr;
    QAction* AlignCenter = nullptr;
    QAction* AlignRight = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QLabel* L1 = nullptr;
    QLineEdit* Edit_HSpace = nullptr;
    QRadioButton* RBH[4] = {};

    QCheckBox* CBV = nullptr;
    QGroupBox* GroupV = nullptr;
    QAction* AlignTop = nullptr;
    QAction* AlignMiddle = nullptr;
    QAction* AlignBottom = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QLabel* L2 = nullptr;
    QLineEdit* Edit_VSpace = nullptr;
    QRadioButton* RBV[4] = {};

public slots:
    void OkButtonClick();
    void CBHClick();
    void CBVClick();
    void AlignLeftExecute();

private:
    AlignSettings* settings_ = nullptr;
};
