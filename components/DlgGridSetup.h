// The grid setup dialog: spacings, visibility, snapping, colour and point
// shape of the drawing grid, and ten presets to recall and overwrite.
#pragma once

#include "components/KtDlgBase.h"

#include <cstdint>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TKtColorBox;
class TKtColorPopup;
struct GridSettings;

// The spacing a step button gives: the text read as a length (`current`
// when it is no number) and moved to the next larger (up) or smaller value
// of the 1-2-5 sequence.
double GridStep(const std::string& text, double current, bool up);
// A spacing typed as a length that is above 0; false otherwise.
bool ReadGridSpacing(const std::string& text, double* value);
// The point shapes drawn for the shape button and menu (0 dots, 1 small
// crosses, 2 large crosses), in the dialog's text colour.
QPixmap GridShapePicture(int shape, const QColor& ink);

class TDlgGridSetup : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2420;

    explicit TDlgGridSetup(QWidget* owner);

    void DlgInit(GridSettings* settings);
    // Enables "Set" while a preset button is down.
    void EnablePreset();
    // 1..9 for Button1..Button9, 0 for Button0, -1 when none is down.
    int GetPreset() const;
    void DoPreset(int preset);

    QLineEdit* EditX = nullptr;
    QWidget* UpDownX = nullptr;
    QToolButton* UpX = nullptr;
    QToolButton* DownX = nullptr;
    QLineEdit* EditY = nullptr;
    QWidget* UpDownY = nullptr;
    QToolButton* UpY = nullptr;
    QToolButton* DownY = nullptr;
    QCheckBox* Check_Vertical = nullptr;
    QCheckBox* Check_Show = nullptr;
    QCheckBox* Check_Snap = nullptr;
    TKtColorBox* PBC = nullptr;
    QMenu* ColorMenu = nullptr;
    QToolButton* ShapeButton = nullptr;
    QMenu* ShapeMenu = nullptr;
    QToolButton* PresetButtons[10] = {};   // indexed by preset number: [0] is Button0
    QPushButton* ButtonSet = nullptr;

    // The shape button's picture index: the shape, plus 3 under a dark style.
    int ShapePicture() const { return shapePicture_; }
    TKtColorPopup* ColorPopup() const { return popup_; }

public slots:
    void OkButtonClick();
    void EditXChange();
    void EditYChange();
    void UpDownXClick(bool up);
    void UpDownYClick(bool up);
    void Check_VerticalClick();
    void ButtonSetClick();
    void PBCClick();
    void Showcolordialog1Click();
    void ShapeButtonClick();
    void ShapeClick(int shape);

private:
    void SetShapePicture(int shape);
    int Shape() const;
    void SetSquare(bool square);

    GridSettings* settings_ = nullptr;
    // The presets as "Set" leaves them; they reach the record on OK.
    double presetX_[10] = {};
    double presetY_[10] = {};
    int32_t presetColor_[10] = {};
    int32_t presetShape_[10] = {};
    QButtonGroup* presets_ = nullptr;
    TKtColorPopup* popup_ = nullptr;
    int shapePicture_ = 0;
};
