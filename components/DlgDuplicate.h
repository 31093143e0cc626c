// The duplicate dialog: copies of the selection as an array, around a
// centre, along a line or along a curve given as expressions in t.
#pragma once

#include "components/KtDlgBase.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;
class TKtOrigin;
struct DuplicateSettings;

// The step angle of a full circle of `count` instances.
double FullCircleStepAngle(int count);

class TDlgDuplicate : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2170;

    explicit TDlgDuplicate(QWidget* owner);

    // Keeps the record and shows it; the record changes only on a
    // successful OK.
    void DlgInit(DuplicateSettings* settings);

    QTabWidget* PageControl = nullptr;
    QCheckBox* CheckBoxArray = nullptr;
    QLineEdit* EditRows = nullptr;
    QLineEdit* EditColumns = nullptr;
    QLineEdit* EditRowSpacing = nullptr;
    QLineEdit* EditColSpacing = nullptr;
    QLineEdit* EditRowShear = nullptr;
    QLineEdit* EditColShear = nullptr;
    QLineEdit* EditRotNum = nullptr;
    QLineEdit* EditRotAngle = nullptr;
    QCheckBox* CheckBoxCircle = nullptr;
    QCheckBox* CheckBoxRotate = nullptr;
    QLineEdit* EditRotX = nullptr;
    QLineEdit* EditRotY = nullptr;
    QLineEdit* EditLineNum = nullptr;
    QLineEdit* EditLineDx = nullptr;
    QLineEdit* EditLineDy = nullptr;
    QLineEdit* EditCurveX = nullptr;
    QLineEdit* EditCurveY = nullptr;
    QLineEdit* EditCurveA = nullptr;
    QLineEdit* EditCurveStart = nullptr;
    QLineEdit* EditCurveStep = nullptr;
    QLineEdit* EditCurveNum = nullptr;
    TKtOrigin* KtOrigin1 = nullptr;

public slots:
    void OkButtonClick();
    void EditRowsChange();
    void EditColumnsChange();
    void CheckBoxArrayClick();
    void CheckBoxCircleClick();
    void EditRotNumChange();

private:
    DuplicateSettings* settings_ = nullptr;
};
