// The rectangle dialog (corners, reference point with width and height, or a
// rotated box) and the plain box dialog, with the arithmetic behind them.
#pragma once

#include "components/KtDlgBase.h"

class QLabel;
class QLineEdit;
class QToolButton;
class TKtButtonGroup;
class TKtOrigin;
struct BoxSettings;
struct RectangleSettings;

// Column factor u (-1 left, 0 middle, +1 right) and row factor v (+1 top,
// 0 middle, -1 bottom) of a reference point 1..9 numbered row by row from
// the top left; any other number counts as the centre.
struct TRefFactors {
    int u = 0;
    int v = 0;
};
TRefFactors ReferenceFactors(int point);

struct TPoint2 {
    double x = 0;
    double y = 0;
};

// The reference point of a w by h box centred on (cx, cy) and turned by
// `angle` degrees counter-clockwise about its centre.
TPoint2 BoxReferencePoint(double cx, double cy, double w, double h, double angle, int point);
// The centre of that box from its reference point (the inverse).
TPoint2 BoxCentreFromReference(double x, double y, double w, double h, double angle, int point);
// The corners of an axis-parallel w by h rectangle whose reference point
// lies at (x, y): x1 = x - w (u + 1) / 2, x2 = x1 + w, likewise in y.
void RectCornersFromReference(double x, double y, double w, double h, int point, double* x1, double* y1,
                              double* x2, double* y2);
// The angle brought into -180..180 by whole turns (180 and -180 stay).
// False for an infinite or not-a-number angle, which has no direction.
bool NormaliseAngle(double* angle);

class TDlgRectangle : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4010;

    explicit TDlgRectangle(QWidget* owner);

    // Copies the record into the controls and keeps the pointer.
    void DlgInit(RectangleSettings* settings);
    // Centre from the reference point in EditXmin, EditYmin.
    void CalcXY();

    // The form chosen last in any rectangle dialog of the process (corner
    // flag) and the reference point chosen last (1..9).
    static bool CornerFlag();
    static void SetCornerFlag(bool corners);
    static int RememberedReference();
    static void SetRememberedReference(int point);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* EditXmin = nullptr;
    QLineEdit* EditYmin = nullptr;
    QLineEdit* EditXmax = nullptr;
    QLineEdit* EditYmax = nullptr;
    QLineEdit* EditW = nullptr;
    QLineEdit* EditH = nullptr;
    QLineEdit* EditAngle = nullptr;
    QComboBox* LayerCombo = nullptr;
    TKtOrigin* RefSelect = nullptr;
    TKtButtonGroup* CWHButtons = nullptr;
    QToolButton* ButtonCorners = nullptr;
    QToolButton* ButtonWH = nullptr;
    QToolButton* ButtonBox = nullptr;

    // The working state: centre, sizes (nm) and angle (degrees).
    double CentreX() const { return cx_; }
    double CentreY() const { return cy_; }
    double WidthNm() const { return width_; }
    double HeightNm() const { return height_; }
    double AngleDeg() const { return angle_; }

public slots:
    void ButtonCornersClick();
    void OriginChange();
    void EditXminChange();
    void EditYminChange();
    void EditXmaxChange();
    void EditYmaxChange();
    void EditWChange();
    void EditHChange();
    void EditAngleChange();
    void OkButtonClick();

private:
    enum Form { Corners, WidthHeight, Box };
    Form CurrentForm() const;
    void PlaceSizeEdits(int firstRow);
    void ShowCorners();
    int Reference() const;
    // Reads a length or a number without a message; false when it is none.
    static bool ReadLength(const QLineEdit* edit, double* value);
    static bool ReadNumber(const QLineEdit* edit, double* value);

    double cx_ = 0;
    double cy_ = 0;
    double width_ = 0;
    double height_ = 0;
    double angle_ = 0;
    bool updating_ = false;
    Form lastForm_ = Corners;
    RectangleSettings* settings_ = nullptr;
};

class TDlgBox : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4015;

    explicit TDlgBox(QWidget* owner);
    void DlgInit(BoxSettings* settings);

    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLineEdit* EditL = nullptr;
    QLineEdit* EditW = nullptr;
    QLineEdit* EditA = nullptr;
    QComboBox* LayerCombo = nullptr;

public slots:
    void OkButtonClick();

private:
    BoxSettings* settings_ = nullptr;
};
