// The layer settings dialog: names, number, datatype, look and polarity of
// one layer, checked against the other layers of its layout, with a live
// example of how two shapes of the layer combine.
#pragma once

#include "components/KtDlgBase.h"

#include <QImage>

#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTabWidget;
class QToolButton;
class TKtColorBox;
class TKtColorPopup;
class TQ5Layer;
struct LayerSettings;

// "L<number>" for datatype 0, else "L<number>D<datatype>".
std::string DefaultShortName(int layerNumber, int datatype);
// True when every layer of the list (or an empty list) has its default
// short name.
bool AllShortNamesDefault(const TQ5Layer* layers);
// Gives every layer of the list its default short name.
void ApplyDefaultShortNames(TQ5Layer* layers);

// Fill styles and the pictures that stand for them (0 solid, 1 backward
// diagonal, 2 forward diagonal, 3 diagonal cross, 4 horizontal, 5 vertical,
// 6 cross, 7 hollow). A style outside 0..6 gives the solid picture.
int FillStylePicture(int fillStyle);
int PictureFillStyle(int picture);

// The messages the checks of the two pages give, in the order they are
// shown; empty when the page passes. `edited` is skipped in the
// comparisons with the other layers of the list.
std::vector<std::u16string> LayerBasicErrors(const std::string& name, const std::string& index,
                                             const std::string& datatype, const TQ5Layer* layers,
                                             const TQ5Layer* edited);
std::vector<std::u16string> LayerShortNameErrors(bool defaultShortNames, const std::string& shortName,
                                                 const TQ5Layer* layers, const TQ5Layer* edited);

// The look of a layer: the example's rectangle and ellipse drawn into a
// 77 by 77 picture on black (colours combine by OR) or white (by AND).
QImage LayerExample(int fillPicture, int32_t fillColor, int linePicture, int32_t lineColor, bool black);

class TDlgLayerSettings : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2470;
    static constexpr int kExampleSize = 77;

    explicit TDlgLayerSettings(QWidget* owner);

    void DlgInit(LayerSettings* settings);
    // True when a check failed and its message was shown.
    bool CheckPage1();
    bool CheckPage2();

    QTabWidget* PageControl1 = nullptr;
    QLineEdit* EditLayerName = nullptr;
    QLineEdit* EditIndex = nullptr;
    QLineEdit* EditDatatype = nullptr;
    QToolButton* FillStyleButton = nullptr;
    TKtColorBox* PBC1 = nullptr;
    QToolButton* LineStyleButton = nullptr;
    TKtColorBox* PBC2 = nullptr;
    QCheckBox* CheckBox2 = nullptr;   // "Use fill color for outline"
    QFrame* PanelExample = nullptr;
    QWidget* ExampleBox = nullptr;
    QCheckBox* CheckBox1 = nullptr;   // "Use default short names"
    QLineEdit* EditShortName = nullptr;
    QRadioButton* RadioButtonCF = nullptr;
    QRadioButton* RadioButtonDF = nullptr;
    QMenu* FillMenu = nullptr;
    QMenu* LineMenu = nullptr;
    QMenu* FillColorMenu = nullptr;
    QMenu* LineColorMenu = nullptr;

    int FillPicture() const { return fillPicture_; }
    int LinePicture() const { return linePicture_; }
    bool BlackExample() const { return black_; }
    // The example as the paint box shows it, unstretched.
    QImage Example() const;
    TKtColorPopup* ColorPopup() const { return popup_; }

public slots:
    void OkButtonClick();
    void CheckBox1Click();
    void CheckBox2Click();
    void PBC1Click();
    void PBC2Click();
    void ShowColorDialog1Click();
    void ShowColorDialog2Click();
    void FillClick(int picture);
    void LineStyleClick(int picture);

private:
    void PageChanging(int index);
    void OpenPopup(TKtColorBox* box);
    void SetFillPicture(int picture);
    void SetLinePicture(int picture);
    void ShowErrors(const std::vector<std::u16string>& errors);

    LayerSettings* settings_ = nullptr;
    TKtColorPopup* popup_ = nullptr;
    int fillPicture_ = 0;
    int linePicture_ = 0;
    bool black_ = false;
    int page_ = 0;
};
