// The colour dialog: red, green and blue by track bar and edit, a sample and
// a grey-scale switch that keeps the three channels equal.
#pragma once

#include "components/KtDlgBase.h"

#include <cstdint>

class QCheckBox;
class QFrame;
class QLineEdit;
class QSlider;

class TKtDlgColorSelect : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1700;

    // `color` (may be null) is read now and written on OK. A help context
    // of 0 hides Help and moves OK and Cancel to the right edge.
    TKtDlgColorSelect(QWidget* owner, int32_t* color, int helpContext = kHelpContext);

    QSlider* TrackBar1 = nullptr;
    QSlider* TrackBar2 = nullptr;
    QSlider* TrackBar3 = nullptr;
    QLineEdit* EditR = nullptr;
    QLineEdit* EditG = nullptr;
    QLineEdit* EditB = nullptr;
    QFrame* PanelExample = nullptr;
    QCheckBox* CB_Greyscale = nullptr;

    int Red() const { return red_; }
    int Green() const { return green_; }
    int Blue() const { return blue_; }
    // blue * 65536 + green * 256 + red.
    int32_t CurrentColor() const;

public slots:
    void OkButtonClick();
    void CB_GreyscaleClick();

private:
    void TrackBarChange(int channel);
    void EditChange(int channel);
    void ShowSample();

    int32_t* color_ = nullptr;
    int red_ = 0;
    int green_ = 0;
    int blue_ = 0;
};

// The colour box's entry: returns the chosen colour, the given one when
// cancelled. The caption replaces "Select color..." when not null; a help
// context of 0 hides Help. Shown even while the main window is hidden.
int32_t DoSelectColorDlg(int32_t color, const char16_t* caption = nullptr,
                         int helpContext = TKtDlgColorSelect::kHelpContext);
