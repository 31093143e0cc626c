// The clip-and-slice dialog: clip the selection at up to four axis-parallel
// edges, or slice it in two at one horizontal or vertical line.
#pragma once

#include "components/KtDlgBase.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;
struct ClipSliceSettings;

class TDlgClipSlice : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2200;

    explicit TDlgClipSlice(QWidget* owner);

    // Keeps the record and shows it; the record changes only on a
    // successful OK.
    void DlgInit(ClipSliceSettings* settings);

    QTabWidget* PageControl = nullptr;
    QCheckBox* CBLeft = nullptr;
    QCheckBox* CBRight = nullptr;
    QCheckBox* CBTop = nullptr;
    QCheckBox* CBBottom = nullptr;
    QLineEdit* EditLeft = nullptr;
    QLineEdit* EditRight = nullptr;
    QLineEdit* EditTop = nullptr;
    QLineEdit* EditBottom = nullptr;
    QLineEdit* EditPosition = nullptr;
    QRadioButton* RBHorizontal = nullptr;
    QRadioButton* RBVertical = nullptr;
    QCheckBox* CBLeaveOriginal = nullptr;

public slots:
    void OkButtonClick();
    void CBLeftClick();
    void CBRightClick();
    void CBTopClick();
    void CBBottomClick();

private:
    ClipSliceSettings* settings_ = nullptr;
};
