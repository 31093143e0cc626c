// The transform dialog: move, scale, rotate, mirror, grow or shrink the
// selection, with reference points typed or picked from its bounding box.
#pragma once

#include "components/KtDlgBase.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class TKtOrigin;
struct TransformSettings;

// The point of the box that picker button 1..9 stands for (row by row from
// the top left); false for any other button.
bool OriginPickerPoint(int button, double xmin, double ymin, double xmax, double ymax, double* x, double* y);
// The picker button whose box point is (x, y), 0 when none is.
int OriginPickerButton(double x, double y, double xmin, double ymin, double xmax, double ymax);
// The button (1..3) of a one-row or one-column picker whose value is `v`
// along [low, high]: 1 for `first`, 2 for the middle, 3 for the other end,
// 0 for none.
int OriginPickerButton1D(double v, double first, double last);

class TDlgTransform : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2190;

    explicit TDlgTransform(QWidget* owner);

    // Keeps the record and shows it; the record changes only on a
    // successful OK.
    void DlgInit(TransformSettings* settings);

    QTabWidget* PageControl = nullptr;
    QLineEdit* EditMoveToX = nullptr;
    QLineEdit* EditMoveToY = nullptr;
    QCheckBox* CheckBoxMoveRelative = nullptr;
    TKtOrigin* OriginMove = nullptr;
    QLineEdit* EditScaleX = nullptr;
    QLineEdit* EditScaleY = nullptr;
    QCheckBox* CheckBoxKeepAspect = nullptr;
    QLineEdit* EditSOrgX = nullptr;
    QLineEdit* EditSOrgY = nullptr;
    TKtOrigin* OriginScale = nullptr;
    TKtOrigin* OriginRotate = nullptr;
    QLineEdit* EditRotX = nullptr;
    QLineEdit* EditRotY = nullptr;
    QLineEdit* EditAngle = nullptr;
    QRadioButton* RadioButtonH = nullptr;
    QRadioButton* RadioButtonV = nullptr;
    QLineEdit* EditMirrorOrg = nullptr;
    TKtOrigin* OrgHor = nullptr;
    TKtOrigin* OrgVer = nullptr;
    QLineEdit* EditAmount = nullptr;
    QCheckBox* CheckBoxRoundCorners = nullptr;
    QCheckBox* CBLeaveOriginal = nullptr;

public slots:
    void OkButtonClick();
    void CheckBoxMoveRelativeClick();
    void CheckBoxKeepAspectClick();
    void EditScaleXChange();
    void OriginScaleChange();
    void EditSOrgChange();
    void OriginRotateChange();
    void EditRotOrgChange();
    void RadioButtonHClick();
    void RadioButtonVClick();
    void EditMirrorOrgChange();
    void OrgHorChange();
    void OrgVerChange();

private:
    void PickerToEdits(const TKtOrigin* picker, QLineEdit* x, QLineEdit* y) const;
    void EditsToPicker(const QLineEdit* x, const QLineEdit* y, TKtOrigin* picker) const;
    void InitPicker(int button, TKtOrigin* picker, QLineEdit* x, QLineEdit* y) const;

    TransformSettings* settings_ = nullptr;
    double xmin_ = 0, ymin_ = 0, xmax_ = 0, ymax_ = 0;
};
