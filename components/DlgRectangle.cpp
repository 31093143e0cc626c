/*
 * Runs the two modal editors for rectangles and boxes, and the trigonometry that converts between
 * a shape's centre, its corners and one of nine reference points. In the rectangle dialog the
 * centre, width, height and angle members are the working state: each text change updates them,
 * and a form switch reprints the edits from them. One flag mutes the change handlers while code
 * fills the edits. DlgInit has to run before the dialog can return data, and OK reads the texts
 * afresh, writing the caller's record only when every needed field parses. The box dialog has no
 * live state and simply reads its fields on OK.
 */
#include "components/DlgRectangle.h"

#include "components/KtButtonGroup.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtSmallControls.h"
#include "foundation/KtMisc.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include <cmath>
#include <numbers>

namespace {

// Shared by all rectangle dialogs of the process, so a new dialog opens in the form used last.
// Choosing either of the other two forms clears it.
bool g_cornerFlag = true;
// Numbered 1..9 row by row, so the initial 5 is the centre.
int g_reference = 5;

// Layout in pixels. The first edit column ends at 80 + 90 = 170 and the second starts at 182,
// which leaves 12 pixels for the comma label between them.
constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kLabelLeft = 12;
constexpr int kEdit1Left = 80;
constexpr int kEdit2Left = 182;
constexpr int kEditWidth = 90;
constexpr int kEditHeight = 22;

// Top of a zero-based form row: row 3 gives 14 + 3 * 28 = 98.
int RowY(int row) { return kTop + row * kPitch; }

// The default width of 66 ends a label at 12 + 66 = 78, just short of the first edit column at 80.
// The comma labels pass 8 instead to fit their gap.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int row, int width = 66)
{
    return KtFormLabel(parent, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QLineEdit* MakeEdit(TKtDlgBase* dialog, const char* name, int x, int row)
{
    return KtFormEdit(dialog, dialog, name, QRect(x, RowY(row), kEditWidth, kEditHeight));
}

// The pictures of the three input forms: two corners, a reference point
// with width and height, a turned box. Light lines under a dark style.
QIcon FormPicture(int form, bool light)
{
    // A new pixmap has undefined content, so it must be filled before anything is painted on it.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line = light ? QColor(230, 230, 230) : QColor(40, 40, 40);
    const QColor accent = light ? QColor(120, 200, 255) : QColor(0, 90, 200);
    p.setPen(QPen(line, 1.5));
    // The turned box is a closed outline with a dot at its centre. The brush is set after the path
    // is drawn, so the outline stays unfilled.
    if (form == 2) {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(21, 10);
        path.lineTo(12, 21);
        path.lineTo(3, 14);
        path.closeSubpath();
        p.drawPath(path);
        p.setBrush(accent);
        p.drawEllipse(QPointF(12, 12), 2, 2);
    } else {
        p.drawRect(QRectF(4, 6, 16, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        // Pixmap y grows downwards, so (4, 18) is the lower left corner and (20, 6) the upper
        // right one.
        if (form == 0) {
            p.drawEllipse(QPointF(4, 18), 2.5, 2.5);
            p.drawEllipse(QPointF(20, 6), 2.5, 2.5);
        } else {
            p.drawEllipse(QPointF(4, 18), 2.5, 2.5);
            // The pen was switched off for the dots and has to come back for the two dimension
            // lines, one below the rectangle and one to its right.
            p.setPen(QPen(accent, 1.2));
            p.drawLine(QPointF(4, 21.5), QPointF(20, 21.5));
            p.drawLine(QPointF(22.5, 6), QPointF(22.5, 18));
        }
    }
    return QIcon(pixmap);
}

// Auto-exclusion works among buttons with the same parent, so making the group the parent is what
// lets checking one form uncheck the other two. The buttons refuse focus themselves; the group
// takes it instead.
QToolButton* MakeFormButton(TKtButtonGroup* group, const char* name, const QString& tip, int form, bool light,
                            int index)
{
    auto* button = new QToolButton(group);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setIcon(FormPicture(form, light));
    button->setIconSize(QSize(24, 24));
    // Buttons stack 38 pixels apart. The third ends at 6 + 76 + 32 = 114, inside the group's
    // height of 120.
    button->setGeometry(6, 6 + 38 * index, 32, 32);
    return button;
}

} // namespace

// ---------------------------------------------------------------- arithmetic

TRefFactors ReferenceFactors(int point)
{
    // The range check also keeps zero and negative numbers away from the division and remainder
    // below.
    if (point < 1 || point > 9)
        return {};
    // Point 6 gives column 5 % 3 = 2 and row 5 / 3 = 1, hence u = 1 and v = 0, the middle of the
    // right side. The row is subtracted from 1 because rows count downwards while v points up.
    const int col = (point - 1) % 3;
    const int row = (point - 1) / 3;
    return {col - 1, 1 - row};
}

// Rotates the offset (u w/2, v h/2) by the angle and adds it to the centre. For a 100 by 40 box
// centred on (0, 0) and turned by 90 degrees, point 3 has the offset (50, 20), which lands on
// (-20, 50).
TPoint2 BoxReferencePoint(double cx, double cy, double w, double h, double angle, int point)
{
    const TRefFactors f = ReferenceFactors(point);
    const double a = angle * std::numbers::pi / 180.0;
    const double w2 = w / 2;
    const double h2 = h / 2;
    return {cx + f.u * w2 * std::cos(a) - f.v * h2 * std::sin(a), cy + f.u * w2 * std::sin(a) + f.v * h2 * std::cos(a)};
}

// Subtracts the same rotated offset that BoxReferencePoint adds, so the two must change together.
// With the 100 by 40 box at 90 degrees, point 3 at (-20, 50) leads back to the centre (0, 0).
TPoint2 BoxCentreFromReference(double x, double y, double w, double h, double angle, int point)
{
    const TRefFactors f = ReferenceFactors(point);
    const double a = angle * std::numbers::pi / 180.0;
    const double w2 = w / 2;
    const double h2 = h / 2;
    return {x - f.u * w2 * std::cos(a) + f.v * h2 * std::sin(a), y - f.u * w2 * std::sin(a) - f.v * h2 * std::cos(a)};
}

void RectCornersFromReference(double x, double y, double w, double h, int point, double* x1, double* y1,
                              double* x2, double* y2)
{
    // The factor (u + 1) / 2 is 0, 1/2 or 1, the share of the width lying left of the reference
    // point. With x = 100, w = 40 and point 5, x1 is 80 and x2 is 120.
    const TRefFactors f = ReferenceFactors(point);
    *x1 = x - w * (f.u + 1) / 2;
    *x2 = *x1 + w;
    *y1 = y - h * (f.v + 1) / 2;
    *y2 = *y1 + h;
}

// On failure the value is left as it was. A value already within -180..180 is not touched either.
bool NormaliseAngle(double* angle)
{
    if (!std::isfinite(*angle))
        return false;
    // By whole turns at once: stepping by 360 would never end for a huge
    // value.
    if (*angle > 180 || *angle < -180) {
        // The remainder keeps the sign of its input, so both sides need a correction: 270 becomes
        // -90, -200 becomes 160, and 540 leaves 180, which stays.
        double a = std::fmod(*angle, 360.0);
        if (a > 180)
            a -= 360;
        else if (a < -180)
            a += 360;
        *angle = a;
    }
    return true;
}

// ---------------------------------------------------------------- TDlgRectangle

bool TDlgRectangle::CornerFlag() { return g_cornerFlag; }
void TDlgRectangle::SetCornerFlag(bool corners) { g_cornerFlag = corners; }
int TDlgRectangle::RememberedReference() { return g_reference; }
void TDlgRectangle::SetRememberedReference(int point) { g_reference = point; }

// Builds the controls of all three forms at once; ButtonCornersClick later shows, hides and moves
// them. Values arrive only with DlgInit.
TDlgRectangle::TDlgRectangle(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Rectangle properties..."));
    SetHelpContext(kHelpContext);
    SetClientSize(350, RowY(5) + 8 + kBottomPanelHeight);

    Label1 = MakeLabel(this, "Label1", QStringLiteral("(x1,y1):"), kLabelLeft, 0);
    EditXmin = MakeEdit(this, "EditXmin", kEdit1Left, 0);
    Label3 = MakeLabel(this, "Label3", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 0, 8);
    EditYmin = MakeEdit(this, "EditYmin", kEdit2Left, 0);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("(x2,y2):"), kLabelLeft, 1);
    EditXmax = MakeEdit(this, "EditXmax", kEdit1Left, 1);
    Label4 = MakeLabel(this, "Label4", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 1, 8);
    EditYmax = MakeEdit(this, "EditYmax", kEdit2Left, 1);
    Label6 = MakeLabel(this, "Label6", QStringLiteral("Width:"), kLabelLeft, 2);
    Label7 = MakeLabel(this, "Label7", QStringLiteral("Height:"), kLabelLeft, 3);
    EditW = MakeEdit(this, "EditW", kEdit1Left, 2);
    EditH = MakeEdit(this, "EditH", kEdit1Left, 3);
    // Shares row 3 with EditH. PlaceSizeEdits moves EditH up to row 2 whenever the angle is shown.
    EditAngle = MakeEdit(this, "EditAngle", kEdit1Left, 3);
    Label5 = MakeLabel(this, "Label5", QStringLiteral("Layer:"), kLabelLeft, 4);
    LayerCombo = new QComboBox(this);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));
    LayerCombo->setGeometry(kEdit1Left, RowY(4), kEdit2Left + kEditWidth - kEdit1Left, kEditHeight + 2);

    RefSelect = new TKtOrigin(this);
    RefSelect->setObjectName(QStringLiteral("RefSelect"));
    // Covers the place of EditYmax in the second column, so the selector and the second corner
    // must not be visible together.
    RefSelect->setGeometry(kEdit2Left, RowY(1), 61, 61);
    RefSelect->hide();

    CWHButtons = new TKtButtonGroup(this);
    CWHButtons->setObjectName(QStringLiteral("CWHButtons"));
    CWHButtons->setGeometry(292, RowY(0) - 4, 44, 120);
    // Under a dark style the second picture set.
    const bool light = LightText();
    ButtonCorners = MakeFormButton(CWHButtons, "ButtonCorners", QStringLiteral("Two corners"), 0, light, 0);
    ButtonWH = MakeFormButton(CWHButtons, "ButtonWH", QStringLiteral("Width and height"), 1, light, 1);
    ButtonBox = MakeFormButton(CWHButtons, "ButtonBox", QStringLiteral("Box"), 2, light, 2);
    ButtonCorners->setChecked(true);

    // Each call puts the second widget directly after the first, so the chain has to be built in
    // this order.
    setTabOrder(EditXmin, EditYmin);
    setTabOrder(EditYmin, EditXmax);
    setTabOrder(EditXmax, EditYmax);
    setTabOrder(EditYmax, EditW);
    setTabOrder(EditW, EditH);
    setTabOrder(EditH, EditAngle);
    setTabOrder(EditAngle, RefSelect);
    setTabOrder(RefSelect, LayerCombo);
    setTabOrder(LayerCombo, CWHButtons);

    // Connected after the initial setChecked, so building the dialog does not run the handlers on
    // empty edits.
    connect(CWHButtons, &TKtButtonGroup::Change, this, &TDlgRectangle::ButtonCornersClick);
    for (QToolButton* b : {ButtonCorners, ButtonWH, ButtonBox})
        connect(b, &QToolButton::clicked, this, &TDlgRectangle::ButtonCornersClick);
    connect(RefSelect, &TKtOrigin::Change, this, &TDlgRectangle::OriginChange);
    connect(EditXmin, &QLineEdit::textChanged, this, &TDlgRectangle::EditXminChange);
    connect(EditYmin, &QLineEdit::textChanged, this, &TDlgRectangle::EditYminChange);
    connect(EditXmax, &QLineEdit::textChanged, this, &TDlgRectangle::EditXmaxChange);
    connect(EditYmax, &QLineEdit::textChanged, this, &TDlgRectangle::EditYmaxChange);
    connect(EditW, &QLineEdit::textChanged, this, &TDlgRectangle::EditWChange);
    connect(EditH, &QLineEdit::textChanged, this, &TDlgRectangle::EditHChange);
    connect(EditAngle, &QLineEdit::textChanged, this, &TDlgRectangle::EditAngleChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgRectangle::OkButtonClick);
}

// The parser reports failure with a true result, hence the negation. Live typing uses this quiet
// variant because half-typed text is normal there.
bool TDlgRectangle::ReadLength(const QLineEdit* edit, double* value)
{
    return !GetCoordinateNoMessage(edit->text().toStdString(), value);
}

bool TDlgRectangle::ReadNumber(const QLineEdit* edit, double* value)
{
    return !GetDoubleNoMessage(edit->text().toStdString(), value);
}

// The checked button is the only record of the current form; Box is the answer when neither of the
// other two is checked.
TDlgRectangle::Form TDlgRectangle::CurrentForm() const
{
    if (ButtonCorners->isChecked())
        return Corners;
    if (ButtonWH->isChecked())
        return WidthHeight;
    return Box;
}

int TDlgRectangle::Reference() const
{
    return RefSelect->SelectedButton();
}

// Loads the working state from the record and then lets the form switch print it. The pointer is
// kept but not owned, so the record and its layers must outlive the dialog's use of them. With
// null nothing is filled in, and OK merely closes.
void TDlgRectangle::DlgInit(RectangleSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    // While the group is disabled, ButtonCornersClick skips its setFocus, so loading does not move
    // the focus to the form buttons.
    CWHButtons->setEnabled(false);
    // Mode 1 means a box: X1 and Y1 hold its centre, and X2 and Y2 hold sizes instead of a second
    // corner.
    if (settings->Mode == 1) {
        ButtonBox->setChecked(true);
        cx_ = settings->X1;
        cy_ = settings->Y1;
        width_ = std::fabs(settings->X2);
        height_ = std::fabs(settings->Y2);
        angle_ = settings->Angle;
    } else {
        (g_cornerFlag ? ButtonCorners : ButtonWH)->setChecked(true);
        // Corners may come in any order: X1 = 300 and X2 = 100 give the centre 200 and the width
        // 200.
        cx_ = (settings->X1 + settings->X2) / 2;
        cy_ = (settings->Y1 + settings->Y2) / 2;
        width_ = std::fabs(settings->X2 - settings->X1);
        height_ = std::fabs(settings->Y2 - settings->Y1);
        angle_ = 0;
    }
    // setChecked does not emit clicked, so the switch is called by hand. It prints from the centre
    // and sizes, which must be set by now.
    ButtonCornersClick();
    // Muted because the size and angle handlers would otherwise parse the printed text back into
    // the state and recompute the centre.
    updating_ = true;
    PrintMicrons(width_, EditW);
    PrintMicrons(height_, EditH);
    PrintDouble(angle_, EditAngle);
    updating_ = false;
    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
    CWHButtons->setEnabled(true);
}

// The corner form passes 2, putting the sizes below both corners. The others pass 1, which frees
// row 3 for the angle.
void TDlgRectangle::PlaceSizeEdits(int firstRow)
{
    EditW->move(kEdit1Left, RowY(firstRow));
    EditH->move(kEdit1Left, RowY(firstRow + 1));
}

void TDlgRectangle::ShowCorners()
{
    // Without the flag, writing EditXmin would make its handler combine the new left side with the
    // old right side and overwrite the centre and width still needed for the next lines.
    updating_ = true;
    PrintMicrons(cx_ - width_ / 2, EditXmin);
    PrintMicrons(cy_ - height_ / 2, EditYmin);
    PrintMicrons(cx_ + width_ / 2, EditXmax);
    PrintMicrons(cy_ + height_ / 2, EditYmax);
    PrintDouble(0, EditAngle);
    updating_ = false;
}

// Switches the form while keeping the shape's centre and sizes. The state is brought up to date
// first, then the edits are given their new meaning and reprinted, and finally the unused controls
// are hidden.
void TDlgRectangle::ButtonCornersClick()
{
    const Form form = CurrentForm();
    // In the corner form the first edits hold a corner, not the reference
    // point, and the centre is already current: reading them back as a
    // reference point would move the shape.
    const bool fromReference = lastForm_ != Corners;
    // Updated only after the previous form has been looked at above.
    lastForm_ = form;
    // The box form clears the flag too, so the next record that is not a box opens with width and
    // height.
    g_cornerFlag = form == Corners;
    if (form == Corners) {
        Label1->setText(QStringLiteral("(x1,y1):"));
        Label2->setText(QStringLiteral("(x2,y2):"));
        Label6->setText(QStringLiteral("Width:"));
        Label7->setText(QStringLiteral("Height:"));
        EditAngle->hide();
        // Has to precede the reset of the angle: the edits still show the reference point of the
        // turned box, and only the old angle leads from it to the right centre.
        if (fromReference)
            CalcXY();
        angle_ = 0;
        ShowCorners();
        for (QWidget* w : {static_cast<QWidget*>(EditXmax), static_cast<QWidget*>(EditYmax),
                           static_cast<QWidget*>(Label4)}) {
            w->show();
            w->setEnabled(true);
        }
        // In this form the sizes follow from the corners and are display only.
        EditW->setEnabled(false);
        EditH->setEnabled(false);
        PlaceSizeEdits(2);
        RefSelect->hide();
    } else {
        Label1->setText(QStringLiteral("(x,y):"));
        Label2->setText(QStringLiteral("Width:"));
        Label6->setText(QStringLiteral("Height:"));
        Label7->setText(QStringLiteral("Angle:"));
        EditAngle->show();
        if (form == WidthHeight) {
            EditAngle->setEnabled(false);
            // As in the corner form, the centre is taken with the old angle before it drops to 0.
            // A turned box thus becomes upright about the same centre, and OriginChange then
            // prints its new reference point.
            if (fromReference)
                CalcXY();
            angle_ = 0;
            updating_ = true;
            PrintDouble(0, EditAngle);
            updating_ = false;
        } else {
            EditAngle->setEnabled(true);
        }
        // Must come before OriginChange, which reads the selector and stores it as the remembered
        // point; the other way round, a stale selection would replace the remembered one.
        RefSelect->SetSelectedButton(g_reference);
        OriginChange();
        for (QWidget* w : {static_cast<QWidget*>(EditXmax), static_cast<QWidget*>(EditYmax),
                           static_cast<QWidget*>(Label4)}) {
            w->hide();
            w->setEnabled(false);
        }
        EditW->setEnabled(true);
        EditH->setEnabled(true);
        PlaceSizeEdits(1);
        RefSelect->show();
    }
    if (CWHButtons->isEnabled())
        CWHButtons->setFocus();
}

// Choosing another reference point leaves the shape in place and only changes which of its points
// the first two edits show. For the centre (0, 0) and width 100, going from point 5 to point 6
// changes the shown x from 0 to 50.
void TDlgRectangle::OriginChange()
{
    const int ref = Reference();
    TPoint2 p{cx_, cy_};
    const Form form = CurrentForm();
    if (form == WidthHeight)
        p = BoxReferencePoint(cx_, cy_, width_, height_, 0, ref);
    else if (form == Box)
        p = BoxReferencePoint(cx_, cy_, width_, height_, angle_, ref);
    g_reference = ref;
    // Muted, since the new x beside the old y would otherwise be taken as a moved shape.
    updating_ = true;
    PrintMicrons(p.x, EditXmin);
    PrintMicrons(p.y, EditYmin);
    EditXmax->clear();
    EditYmax->clear();
    updating_ = false;
}

// Depends on the current width, height and angle, so callers store a changed one before calling.
// If either coordinate is unreadable, the old centre stays.
void TDlgRectangle::CalcXY()
{
    double x = 0;
    double y = 0;
    if (!ReadLength(EditXmin, &x) || !ReadLength(EditYmin, &y))
        return;
    const TPoint2 c = BoxCentreFromReference(x, y, width_, height_, angle_, Reference());
    cx_ = c.x;
    cy_ = c.y;
}

// The same edit holds a corner or a reference point depending on the form. Typing moves the shape
// and keeps its size, except in the corner form, where the width changes too.
void TDlgRectangle::EditXminChange()
{
    if (updating_)
        return;
    switch (CurrentForm()) {
    case Corners:
        // The corner calculation reads both x edits, so one handler serves either of them.
        EditXmaxChange();
        break;
    case WidthHeight: {
        double x = 0;
        // For an upright shape x depends on the width alone, so y need not be readable. With the
        // reference on the left side, x = 0 and a width of 100 give the centre 50.
        if (ReadLength(EditXmin, &x))
            cx_ = x - ReferenceFactors(Reference()).u * width_ / 2;
        break;
    }
    case Box:
        // In a turned box each coordinate of the centre depends on both sizes, so both are
        // computed together.
        CalcXY();
        break;
    }
}

void TDlgRectangle::EditYminChange()
{
    if (updating_)
        return;
    switch (CurrentForm()) {
    case Corners:
        EditYmaxChange();
        break;
    case WidthHeight: {
        double y = 0;
        if (ReadLength(EditYmin, &y))
            cy_ = y - ReferenceFactors(Reference()).v * height_ / 2;
        break;
    }
    case Box:
        CalcXY();
        break;
    }
}

// Returns early outside the corner form, where this edit is hidden and cleared.
void TDlgRectangle::EditXmaxChange()
{
    if (updating_ || CurrentForm() != Corners)
        return;
    double x1 = 0;
    double x2 = 0;
    if (!ReadLength(EditXmin, &x1) || !ReadLength(EditXmax, &x2))
        return;
    cx_ = (x1 + x2) / 2;
    // The absolute value lets the second corner lie left of the first; the edits keep the order
    // typed.
    width_ = std::fabs(x2 - x1);
    updating_ = true;
    PrintMicrons(width_, EditW);
    updating_ = false;
}

void TDlgRectangle::EditYmaxChange()
{
    if (updating_ || CurrentForm() != Corners)
        return;
    double y1 = 0;
    double y2 = 0;
    if (!ReadLength(EditYmin, &y1) || !ReadLength(EditYmax, &y2))
        return;
    cy_ = (y1 + y2) / 2;
    height_ = std::fabs(y2 - y1);
    updating_ = true;
    PrintMicrons(height_, EditH);
    updating_ = false;
}

// The reference point stays fixed while the width grows, so the centre moves. With the left side
// at x = 0, changing the width from 100 to 200 moves the centre from 50 to 100.
void TDlgRectangle::EditWChange()
{
    if (updating_)
        return;
    const Form form = CurrentForm();
    double w = 0;
    if (form == WidthHeight) {
        double x = 0;
        // Both texts must parse before either member changes, so width and centre stay consistent.
        if (ReadLength(EditXmin, &x) && ReadLength(EditW, &w)) {
            width_ = w;
            cx_ = x - ReferenceFactors(Reference()).u * w / 2;
        }
    } else if (form == Box && ReadLength(EditW, &w)) {
        // Stored first because CalcXY computes with it.
        width_ = w;
        CalcXY();
    }
}

void TDlgRectangle::EditHChange()
{
    if (updating_)
        return;
    const Form form = CurrentForm();
    double h = 0;
    if (form == WidthHeight) {
        double y = 0;
        if (ReadLength(EditYmin, &y) && ReadLength(EditH, &h)) {
            height_ = h;
            cy_ = y - ReferenceFactors(Reference()).v * h / 2;
        }
    } else if (form == Box && ReadLength(EditH, &h)) {
        height_ = h;
        CalcXY();
    }
}

// Turns the box about its reference point, not its centre. With point 1 at (0, 0) and a 100 by 40
// box, going from 0 to 90 degrees moves the centre from (50, -20) to (20, 50). The typed text is
// not rewritten, so 270 stays visible while the state holds -90.
void TDlgRectangle::EditAngleChange()
{
    if (updating_ || CurrentForm() != Box)
        return;
    double a = 0;
    if (!ReadNumber(EditAngle, &a) || !NormaliseAngle(&a))
        return;
    angle_ = a;
    CalcXY();
}

// Parses the texts again instead of using the working state, because the live handlers silently
// keep the last good value when a text is unreadable.
void TDlgRectangle::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
    // Works on a copy, so a field that fails halfway leaves the caller's record unchanged and the
    // dialog open.
    RectangleSettings result = *settings_;
    const Form form = CurrentForm();
    if (form == Corners) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // A true result means failure, and the chain stops at the first bad field.
        if (GetCoordinate(text(EditXmin), &x1) || GetCoordinate(text(EditYmin), &y1)
            || GetCoordinate(text(EditXmax), &x2) || GetCoordinate(text(EditYmax), &y2))
            return;
        result.Mode = 0;
        result.X1 = x1;
        result.Y1 = y1;
        result.X2 = x2;
        result.Y2 = y2;
        result.Angle = 0;
    } else {
        double x = 0, y = 0, w = 0, h = 0;
        if (GetCoordinate(text(EditXmin), &x) || GetCoordinate(text(EditYmin), &y)
            || GetCoordinate(text(EditW), &w) || GetCoordinate(text(EditH), &h))
            return;
        if (form == WidthHeight) {
            result.Mode = 0;
            // The record has no separate form for width and height; the result is stored as two
            // corners with Mode 0.
            RectCornersFromReference(x, y, w, h, g_reference, &result.X1, &result.Y1, &result.X2, &result.Y2);
            result.Angle = 0;
        } else {
            double a = 0;
            if (GetDouble(text(EditAngle), &a))
                return;
            // A text can parse as a number and still be infinite or not a number, so it is refused
            // here as well.
            if (!NormaliseAngle(&a)) {
                NotAValidNumber(text(EditAngle));
                return;
            }
            const TPoint2 c = BoxCentreFromReference(x, y, w, h, a, Reference());
            result.Mode = 1;
            result.X1 = c.x;
            result.Y1 = c.y;
            result.X2 = h;
            result.Y2 = w;
            result.Angle = a;
        }
    }
    // A negative index means no usable layer choice, and the record keeps its old LayerId.
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    if (layer >= 0)
        result.LayerId = layer;
    *settings_ = result;
    done(mrOk);
}

// ---------------------------------------------------------------- TDlgBox

TDlgBox::TDlgBox(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Box properties..."));
    SetHelpContext(kHelpContext);
    SetClientSize(300, RowY(5) + 8 + kBottomPanelHeight);
    MakeLabel(this, "Label1", QStringLiteral("Centre:"), kLabelLeft, 0);
    EditX = MakeEdit(this, "EditX", kEdit1Left, 0);
    MakeLabel(this, "Label2", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 0, 8);
    EditY = MakeEdit(this, "EditY", kEdit2Left, 0);
    MakeLabel(this, "Label3", QStringLiteral("Length:"), kLabelLeft, 1);
    EditL = MakeEdit(this, "EditL", kEdit1Left, 1);
    MakeLabel(this, "Label4", QStringLiteral("Width:"), kLabelLeft, 2);
    EditW = MakeEdit(this, "EditW", kEdit1Left, 2);
    MakeLabel(this, "Label6", QStringLiteral("Angle:"), kLabelLeft, 3);
    EditA = MakeEdit(this, "EditA", kEdit1Left, 3);
    MakeLabel(this, "Label5", QStringLiteral("Layer:"), kLabelLeft, 4);
    LayerCombo = new QComboBox(this);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));
    LayerCombo->setGeometry(kEdit1Left, RowY(4), kEdit2Left + kEditWidth - kEdit1Left, kEditHeight + 2);
    connect(OkButton, &QPushButton::clicked, this, &TDlgBox::OkButtonClick);
}

// The pointer is kept for OK to write through, so the record must still exist then. With null the
// fields stay empty.
void TDlgBox::DlgInit(BoxSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintMicrons(settings->CenterX, EditX);
    PrintMicrons(settings->CenterY, EditY);
    PrintMicrons(settings->Length, EditL);
    PrintMicrons(settings->Width, EditW);
    PrintDouble(settings->Angle, EditA);
    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
}

// All five fields are parsed into locals before the first assignment, so a bad one leaves the
// record untouched and the dialog open. Without a record, OK just closes.
void TDlgBox::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
    double x = 0, y = 0, l = 0, w = 0, a = 0;
    if (GetCoordinate(text(EditX), &x) || GetCoordinate(text(EditY), &y) || GetCoordinate(text(EditL), &l)
        || GetCoordinate(text(EditW), &w) || GetDouble(text(EditA), &a))
        return;
    // An infinite angle has no direction.
    if (!std::isfinite(a)) {
        NotAValidNumber(text(EditA));
        return;
    }
    settings_->CenterX = x;
    settings_->CenterY = y;
    settings_->Length = l;
    settings_->Width = w;
    settings_->Angle = a;
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    // As in the rectangle dialog, a negative index keeps the previous layer.
    if (layer >= 0)
        settings_->LayerId = layer;
    done(mrOk);
}
