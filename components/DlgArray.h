// The symbol array dialog: the symbol, the position of the first element,
// size, angle, mirror, and the count and spacing of rows and columns, turned
// into the three points an array record holds.
#pragma once

#include "components/KtDlgBase.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
struct ArraySettings;

// The values as typed in the dialog.
struct ArrayDialogValues {
    double X = 0.0;
    double Y = 0.0;
    double Size = 100.0;   // percent
    double Angle = 0.0;
    double RowSpacing = 0.0;
    double ColumnSpacing = 0.0;
    int Rows = 1;
    int Columns = 1;
    bool Mirror = false;
};

// The record's points, magnification, angle (-180 .. 180), spacings and
// counts from the typed values; counts below 1 become 1. A negative
// spacing moves the origin so that the grid runs from the typed position
// towards smaller coordinates.
void ArrayFromDialogValues(const ArrayDialogValues& typed, ArraySettings* settings);
// The values the dialog shows for a record: the inverse of the above for
// the position.
ArrayDialogValues ArrayDialogValuesOf(const ArraySettings& settings);

class TDlgArray : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2170;

    explicit TDlgArray(QWidget* owner);

    // Keeps the record and shows it; the symbol list comes from the record.
    void DlgInit(ArraySettings* settings);

    QComboBox* SymbolComboBox = nullptr;
    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLineEdit* EditSize = nullptr;
    QLineEdit* EditAngle = nullptr;
    QLineEdit* EditRows = nullptr;
    QLineEdit* EditRowSpacing = nullptr;
    QLineEdit* EditColumns = nullptr;
    QLineEdit* EditColSpacing = nullptr;
    QCheckBox* CheckBoxMirror = nullptr;

public slots:
    void OkButtonClick();

private:
    ArraySettings* settings_ = nullptr;
};
