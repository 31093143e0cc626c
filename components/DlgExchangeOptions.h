// The option dialogs of the exchange formats, each asked before its file is
// read or written: DXF, EMK flash lists, PostScript, Gerber, drill files,
// STL and the bitmap export, with their arithmetic as free functions.
// Every dialog reads its fields into locals and writes its record only when
// all of them read.
#pragma once

#include "components/KtDlgBase.h"

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
struct BmpExportSettings;
struct DXF_Settings;
struct EMK_Settings;
struct GBR_Settings;
struct PostscriptSettings;
struct STL_Settings;
struct TAP_Settings;

// The unit choice of a length per file unit in nanometres: 0 for exactly
// 1000 um, 1 for exactly 1 um, 2 for any other (custom) size.
int ExchangeUnitChoice(double unit);
// A unit as the settings file keeps it: 1 nm to 1e9 nm (0 would divide by
// zero).
double ClampExchangeUnit(double unit);
// A length in nanometres as the mils value the EMK dialog shows, times 1000
// (so that it prints like micrometres), and back.
double NanometresToShownMils(double nm);
double ShownMilsToNanometres(double shown);
// Digit counts a Gerber coordinate format may have: 0 to 7 each.
bool GerberFormatValid(int integers, int decimals);
// The size of the one-bit picture of the window at the resolution (all in
// nanometres): "N bytes" below 9000 bytes, else "N kB" below 9000 kB, else
// "N MB" up to 100 MB, else "error (>100MB)", each rounded up; empty when
// the window or the resolution is not positive.
std::string BitmapSizeText(double xmin, double ymin, double xmax, double ymax, double resolution);

class TDlgDxfImport : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 730;

    explicit TDlgDxfImport(QWidget* owner);

    // Copies the record into the controls and keeps the pointer; without
    // the import flag only the unit is shown.
    void DlgInit(DXF_Settings* settings);

    QLabel* UnitLabel = nullptr;
    QRadioButton* RadioButton1 = nullptr;   // "1000"
    QRadioButton* RadioButton2 = nullptr;   // "1"
    QRadioButton* RadioButton3 = nullptr;   // "Custom:"
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;

public slots:
    void OkButtonClick();

private:
    DXF_Settings* settings_ = nullptr;
};

class TDlgEmkOptions : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 232;

    explicit TDlgEmkOptions(QWidget* owner);
    void DlgInit(EMK_Settings* settings);

    QLineEdit* Edit1 = nullptr;   // unit
    QLineEdit* Edit2 = nullptr;   // min. flash size
    QLineEdit* Edit3 = nullptr;   // max. flash size
    QLabel* UnitLabel1 = nullptr;
    QLabel* UnitLabel2 = nullptr;
    QLabel* UnitLabel3 = nullptr;
    QRadioButton* RadioButton1 = nullptr;   // "um"
    QRadioButton* RadioButton2 = nullptr;   // "mils"

public slots:
    // Switch the three values to micrometres or to mils.
    void RadioButton1Click();
    void RadioButton2Click();
    void OkButtonClick();

private:
    void Convert(const QString& unit, double factor);
    EMK_Settings* settings_ = nullptr;
};

class TDlgEpsOptions : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 740;

    explicit TDlgEpsOptions(QWidget* owner);
    void DlgInit(PostscriptSettings* settings);

    QLineEdit* Edit1 = nullptr;   // scaling factor
    QCheckBox* CB1 = nullptr;     // use mask dimensions
    QCheckBox* CB2 = nullptr;     // invert output
    QCheckBox* CB3 = nullptr;     // keep hierarchy

public slots:
    void OkButtonClick();

private:
    PostscriptSettings* settings_ = nullptr;
};

class TDlgGbrOptions : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 232;

    explicit TDlgGbrOptions(QWidget* owner);
    void DlgInit(GBR_Settings* settings);

    QLineEdit* Edit1 = nullptr;   // integer digits
    QLineEdit* Edit2 = nullptr;   // decimal digits
    QLineEdit* Edit3 = nullptr;   // end-of-block character
    QLineEdit* Edit4 = nullptr;   // parameter delimiter
    QRadioButton* RadioInches = nullptr;
    QRadioButton* RadioMillimeters = nullptr;

public slots:
    void OkButtonClick();

private:
    GBR_Settings* settings_ = nullptr;
};

class TDlgTapOptions : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 746;

    explicit TDlgTapOptions(QWidget* owner);
    void DlgInit(TAP_Settings* settings);

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QRadioButton* RadioInches = nullptr;
    QRadioButton* RadioMillimeters = nullptr;
    // The zeros a file to read leaves out, with what the choice rests on;
    // hidden when the record does not ask.
    QLabel* LabelZeros = nullptr;
    QLabel* LabelZerosFrom = nullptr;
    QRadioButton* RadioLeading = nullptr;
    QRadioButton* RadioTrailing = nullptr;

public slots:
    void OkButtonClick();

private:
    TAP_Settings* settings_ = nullptr;
};

class TDlgStlExport : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 730;

    explicit TDlgStlExport(QWidget* owner);
    void DlgInit(STL_Settings* settings);

    QLabel* UnitLabel = nullptr;
    QRadioButton* RadioButton1 = nullptr;   // "1000"
    QRadioButton* RadioButton2 = nullptr;   // "1"
    QRadioButton* RadioButton3 = nullptr;   // "Custom:"
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;             // thickness
    QCheckBox* CheckBox1 = nullptr;         // selection only

public slots:
    void OkButtonClick();

private:
    STL_Settings* settings_ = nullptr;
};

class TKtDlgBmpExport : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 232;

    explicit TKtDlgBmpExport(QWidget* owner);
    void DlgInit(BmpExportSettings* settings);

    QLineEdit* EditXmin = nullptr;
    QLineEdit* EditYmin = nullptr;
    QLineEdit* EditXmax = nullptr;
    QLineEdit* EditYmax = nullptr;
    QLineEdit* EditResolution = nullptr;
    QCheckBox* CBInvert = nullptr;
    QLabel* LabelSize = nullptr;

public slots:
    // Shows the picture size of the fields as they read now.
    void CalcSize();
    void EditChange();
    void OkButtonClick();

private:
    BmpExportSettings* settings_ = nullptr;
};
