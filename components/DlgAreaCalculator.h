// The area calculator: how much of a rectangular window the shapes of one
// layer cover. The dialog collects the window, layer and accuracy and shows
// the result; the calculation is a callback of the caller.
#pragma once

#include "components/KtDlgBase.h"

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
struct AreaCalcSettings;

// The grid (nm) of an area calculation of a window whose smaller side is
// `smallerSide` nm at accuracy position `accuracy`: the largest power of ten
// from 0.001 to 10000 not above max(0.001, side / divisor).
double AreaCalcGrid(double smallerSide, int accuracy);
// The area (um2) in the unit 0 um2, 1 mm2, 2 cm2, 3 m2 with three decimals.
std::string AreaCalcText(double area, int units);
// The covered part of the window (nm) as "(33.3%)".
std::string AreaCalcPercentText(double area, double xmin, double ymin, double xmax, double ymax);

class TDlgAreaCalculator : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2520;

    // Called with the dialog, the window (nm), the layer id and where the
    // covered area (um2) goes; false when the calculation was refused (the
    // callback has said why), which leaves no result to show.
    using TCalcCallback = std::function<bool(TDlgAreaCalculator* sender, double xmin, double ymin, double xmax,
                                             double ymax, int layerId, double* area)>;

    explicit TDlgAreaCalculator(QWidget* owner);

    void SetCalcCallback(TCalcCallback callback) { calc_ = std::move(callback); }
    void DlgInit(AreaCalcSettings* settings);
    void ShowValues();

    QLabel* InfoLabel = nullptr;
    QComboBox* ComboLayers = nullptr;
    QLineEdit* EditXmin = nullptr;
    QLineEdit* EditYmin = nullptr;
    QLineEdit* EditXmax = nullptr;
    QLineEdit* EditYmax = nullptr;
    QSlider* AccuracyTB = nullptr;
    QPushButton* BtnCalculate = nullptr;
    QLabel* LabelArea = nullptr;
    QComboBox* ComboUnits = nullptr;
    QLabel* LabelPerc = nullptr;
    QMenu* PopupMenu = nullptr;

public slots:
    void ButtonCalcClick();
    void ComboUnitsChange();
    void Copy1Click();
    void LabelAreaContextPopup();
    void LabelPercContextPopup();
    void OkButtonClick();

private:
    void SetBusy(bool busy);

    TCalcCallback calc_;
    AreaCalcSettings* settings_ = nullptr;
    QLabel* popupLabel_ = nullptr;
};
