// The symbol instance dialog: the symbol placed, position, scales with an
// aspect lock, angle, instance name and, for a parameterised symbol, its
// parameter values with a view of the symbol's data sets.
#pragma once

#include "components/KtDlgBase.h"
#include "core/objects/VorMatrix.h"

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QWidget;
class TDpParameter;
class TDlgSymbolInstance;

// Owned by the caller; the parameter callback rewrites the data-set fields
// while the dialog is open.
struct SymbolInstanceSettings {
    double ScaleX = 1.0;                       // factor, 1.0 = 100 %
    double ScaleY = 1.0;
    double Angle = 0.0;                        // radians in, degrees after OK
    double X = 0.0;                            // nm
    double Y = 0.0;
    const TDpParameter* Defaults = nullptr;    // the symbol's (or data set's) parameters
    int32_t DefaultCount = 0;
    const TDpParameter* InstanceParams = nullptr;
    int32_t InstanceParamCount = 0;
    int32_t DataSetIndex = 0;
    int32_t DataSetCount = 0;
};

// Rewrites the record's data-set fields for the named symbol and data set.
using TSymbolParamsCallback = std::function<void(TDlgSymbolInstance* sender, const std::u16string& name, int dataSet)>;

// ---- the dialog's arithmetic
// The aspect lock is on when both scales are exactly equal.
bool ScalesLocked(double scaleX, double scaleY);
// The data set shown after "previous" or "next": previous from the first
// goes to the last (0 when there is none), next from the last to the first.
int PreviousDataSet(int index, int count);
int NextDataSet(int index, int count);
// Scaled about the origin, then turned by the angle in degrees, then moved
// to (x, y).
TVorMatrix InstancePlacement(double scaleX, double scaleY, double angleDegrees, double x, double y);
// The record's placement fields from a matrix (angle in radians).
void SettingsFromPlacement(const TVorMatrix& m, SymbolInstanceSettings* s);

class TDlgSymbolInstance : public TKtDlgBase {
    Q_OBJECT
public:
    explicit TDlgSymbolInstance(QWidget* owner);

    void DlgInit(SymbolInstanceSettings* settings);

    QTabWidget* Pages = nullptr;
    QWidget* TabSheet1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label11 = nullptr;
    QComboBox* SymbolComboBox = nullptr;
    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLineEdit* EditXscale = nullptr;
    QLineEdit* EditYscale = nullptr;
    QCheckBox* CheckLockAspect = nullptr;
    QLineEdit* EditAngle = nullptr;
    QLineEdit* EditInstanceName = nullptr;
    QWidget* TabSheet2 = nullptr;
    // Row 0 holds the column titles; row i the i-th parameter.
    QTableWidget* AdvGrid = nullptr;
    QPushButton* ButtonDefault = nullptr;
    QToolButton* BtnPrev = nullptr;
    QToolButton* BtnNext = nullptr;
    QLabel* LabelDS = nullptr;

    TSymbolParamsCallback OnSymbolParams;
    SymbolInstanceSettings* Settings() const { return settings_; }
    // Whether the "Parameters" page is offered.
    bool ParametersShown() const;
    // Red and bold: a value cell whose text differs from the default's.
    bool ValueDiffers(int row) const;

public slots:
    void OkButtonClick();
    void ButtonDefaultClick();
    void SymbolComboBoxChange();
    void BtnPrevClick();
    void BtnNextClick();
    void CheckLockAspectClick();
    void EditXscaleChange();

private:
    void ShowParameters(bool shown);
    // Rows from a run of parameter records: name, value, minimum, maximum.
    void FillGrid(const TDpParameter* first, int count);
    void UpdateCellColors();
    void ShowDataSet(int index);
    std::u16string ChosenSymbol() const;

    SymbolInstanceSettings* settings_ = nullptr;
    bool filling_ = false;
};
