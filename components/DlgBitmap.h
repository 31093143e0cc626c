// The bitmap dialog: the placement of a picture in the layout as pixel
// size, position of the top-left corner, rotation and shear, and the
// conversions between these and the placement matrix.
#pragma once

#include "components/KtDlgBase.h"

class QLabel;
class QLineEdit;
struct BitmapSettings;

// Builds the matrix m11, m12, m21, m22, dx, dy that scales a pixel by
// `xScale` and `yScale`, shears it by `shear` and turns it by `angle` (both
// in radians), then moves it by dx, dy. `yScale` is the matrix's own: it is
// negative for a picture whose rows run downwards.
void Compose(double* m, double xScale, double yScale, double angle, double shear, double dx, double dy);
// Splits the matrix into the values that Compose takes; the angle comes out
// in -pi..pi and the shear in -pi..pi.
void Decompose(const double* m, double* xScale, double* yScale, double* angle, double* shear, double* dx,
               double* dy);

class TDlgBitmap : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4067;

    explicit TDlgBitmap(QWidget* owner);

    // Shows the record's placement and keeps the pointer.
    void DlgInit(BitmapSettings* settings);

    QLabel* LabelFileName = nullptr;
    QLabel* LabelSize = nullptr;
    QLineEdit* EditXscale = nullptr;
    QLineEdit* EditYscale = nullptr;
    QLineEdit* EditXpos = nullptr;
    QLineEdit* EditYpos = nullptr;
    QLineEdit* EditAngle = nullptr;
    QLineEdit* EditShear = nullptr;

public slots:
    void OkButtonClick();

private:
    BitmapSettings* settings_ = nullptr;
};
