// The trapezoid dialog: one of the 26 standard shapes with 45-degree legs
// or a free shape given by the offsets of its legs, placed by a reference
// point of its enclosing box.
#pragma once

#include "components/KtDlgBase.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTabBar;
class QToolButton;
class TKtButtonGroup;
class TKtOrigin;
struct TrapezoidSettings;

// Number of standard shapes; they are numbered 0 to 25.
constexpr int kTrapezoidShapes = 26;

// Corners x1, y1 ... x4, y4 of standard shape `shape` with the typed width
// `w` and height `h` (a shape may widen or heighten itself to fit its
// legs), placed so that reference point `ref` (1 to 9, row by row from the
// top left) of the shape's final extent lies at (x, y). Another shape
// number gives four corners at (x, y).
void StandardTrapezoidCorners(int shape, double x, double y, double w, double h, int ref,
                              double points[8]);

// Corners of the free shape. Horizontal parallel sides: `a` is the x of the
// top-left corner minus that of the bottom-left corner, `b` the same on the
// right, and the width grows to fit both legs. Vertical sides: `a` is the y
// of the lower-left corner minus that of the lower-right corner, `b` the
// same at the top, and the height grows instead.
void FreeTrapezoidCorners(bool horizontal, double x, double y, double w, double h, double a,
                          double b, int ref, double points[8]);

// True when P1-P2 and P3-P4 are both horizontal or both vertical and the
// outline P1, P2, P3, P4 does not cross itself (the two sides run in
// opposite directions, or one of them is a single point).
bool IsParallelSidedTrapezoid(const double points[8]);

// True when the stored corners have vertical parallel sides, as the
// dialog's direction buttons show them.
bool TrapezoidHasVerticalSides(const double points[8]);

// Which of the width and height edits a standard shape uses.
void TrapezoidSizeEdits(int shape, bool* showWidth, bool* showHeight);

// Shown when the typed values give no trapezoid.
extern const char16_t* const kNoTrapezoidMessage;

class TDlgTrapezoid : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 520;
    static constexpr int kClientHeight = 300;
    static constexpr int kFreePage = 0;
    static constexpr int kStandardPage = 1;

    explicit TDlgTrapezoid(QWidget* owner);

    void DlgInit(TrapezoidSettings* settings);

    QTabBar* AngleTabs = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EditX = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* EditY = nullptr;
    QLabel* LabelW = nullptr;
    QLineEdit* EditW = nullptr;
    QLabel* LabelH = nullptr;
    QLineEdit* EditH = nullptr;
    QLabel* LabelA = nullptr;
    QLineEdit* EditA = nullptr;
    QLabel* LabelB = nullptr;
    QLineEdit* EditB = nullptr;
    QLabel* Label9 = nullptr;
    QComboBox* LayerCombo = nullptr;
    TKtOrigin* RefSelect = nullptr;
    TKtButtonGroup* ButtonsGroup = nullptr;
    QToolButton* SB[kTrapezoidShapes] = {};   // SB01 .. SB26
    TKtButtonGroup* HVButtons = nullptr;
    QToolButton* ButtonH = nullptr;
    QToolButton* ButtonV = nullptr;

    int CurrentShape() const { return shape_; }
    int ReferencePoint() const { return ref_; }

public slots:
    // `sender` is the picture button that was pressed, or null.
    void SBClick(QObject* sender = nullptr);
    void AngleTabsChange();
    void RefSelectChange();
    void HVButtonsChange();
    void OkButtonClick();

private:
    void SetPictures();

    TrapezoidSettings* settings_ = nullptr;
    int ref_ = 7;
    int shape_ = 3;
};

// Runs the dialog on the record: true on OK, the record then holding the
// new corners and layer; on Cancel the record is left as it came.
bool RunTrapezoidDlg(TrapezoidSettings* settings);

// Picture `index` of the shape buttons: 0 to 25 the shapes in the light
// set, 26 to 51 the same in the dark set.
QPixmap TrapezoidPicture(int index);
