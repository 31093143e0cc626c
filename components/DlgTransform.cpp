/*
 * Edits the parameters of five transformations, one per tab page: move, scale, rotate, mirror and
 * grow or shrink. DlgInit copies the bounds of the record into members, and the origin pickers and
 * coordinate edits are then kept in step through them: choosing a button prints the matching point
 * of the bounds, and typing a coordinate selects the button it matches, or none. Both directions
 * rest on the free OriginPicker functions, which number the buttons from 1 in reading order. On OK
 * only the current page is parsed, into a copy that replaces the caller's record when every field
 * of that page was readable.
 */
#include "components/DlgTransform.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtSmallControls.h"
#include "foundation/KtMisc.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

constexpr int kPitch = 28;
constexpr int kTop = 12;
constexpr int kEditLeft = 190;
constexpr int kEditWidth = 100;
constexpr int kEditHeight = 22;

// Top of a row within a tab page: row 4 starts at 12 + 4 * 28 = 124.
int RowY(int row) { return kTop + row * kPitch; }

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

QLineEdit* Edit(TKtDlgBase* dialog, QWidget* page, const char* name, int x, int row)
{
    return KtFormEdit(dialog, page, name, QRect(x, RowY(row), kEditWidth, kEditHeight));
}

QLabel* Label(QWidget* page, const char* name, const QString& text, int x, int row, int width = kEditLeft - 16)
{
    return KtFormLabel(page, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QCheckBox* Check(QWidget* page, const char* name, const QString& caption, int x, int row)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, RowY(row), 240, kEditHeight);
    return box;
}

// Cells are 20 pixels wide and high with one pixel added to the total, so a 3 by 3 picker takes 61
// by 61 and one row of three takes 61 by 21.
TKtOrigin* Picker(QWidget* page, const char* name, int x, int row, int rows = 3, int cols = 3)
{
    auto* picker = new TKtOrigin(page);
    picker->setObjectName(QString::fromLatin1(name));
    picker->SetNumRows(rows);
    picker->SetNumCols(cols);
    picker->setGeometry(x, RowY(row), 20 * cols + 1, 20 * rows + 1);
    return picker;
}

} // namespace

// Turns button 1 to 9 into a point of the bounds. Buttons run left to right from the top row, and
// y grows upwards, so row 0 is ymax. With bounds 0 to 100 by 0 to 40, button 6 gives column 2 and
// row 1, the point (100, 20). Another number returns false and leaves x and y unset; here true
// means success, unlike with the coordinate readers.
bool OriginPickerPoint(int k, double xmin, double ymin, double xmax, double ymax, double* x, double* y)
{
    if (k < 1 || k > 9)
        return false;
    const int column = (k - 1) % 3;
    const int row = (k - 1) / 3;
    *x = column == 0 ? xmin : column == 1 ? (xmin + xmax) * 0.5 : xmax;
    *y = row == 0 ? ymax : row == 1 ? (ymin + ymax) * 0.5 : ymin;
    return true;
}

// Position of v along one axis: 1 at first, 2 in the middle, 3 at last, 0 elsewhere. The ends are
// tested before the middle, so a zero extent, where the three coincide, gives 1. First may be the
// larger value, which lets callers count from the top down.
int OriginPickerButton1D(double v, double first, double last)
{
    if (CoordinatesEqual(v, first))
        return 1;
    if (CoordinatesEqual(v, last))
        return 3;
    if (CoordinatesEqual(v, (first + last) * 0.5))
        return 2;
    return 0;
}

int OriginPickerButton(double x, double y, double xmin, double ymin, double xmax, double ymax)
{
    const int column = OriginPickerButton1D(x, xmin, xmax);
    // ymax is passed as first because the top row of buttons has the lowest numbers.
    const int row = OriginPickerButton1D(y, ymax, ymin);
    if (column == 0 || row == 0)
        return 0;
    // The inverse of OriginPickerPoint: column 3 in row 2 gives 3 + 6 - 3 = 6.
    return column + 3 * row - 3;
}

TDlgTransform::TDlgTransform(QWidget* owner) : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Transform..."));
    SetHelpContext(kHelpContext);
    SetClientSize(520, 250 + kBottomPanelHeight);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(8, 8, 504, 234);
    const int second = kEditLeft + kEditWidth + 12;

    // The pages are created without a parent; addTab hands each one to the tab widget. The order
    // of the addTab calls fixes the page numbers that DlgInit and OkButtonClick use, so a page
    // moved here must be renumbered in the switch there.
    auto* move = new QWidget;
    Label(move, "LabelMoveX", QStringLiteral("Move horizontally to/by:"), 12, 0);
    EditMoveToX = Edit(this, move, "EditMoveToX", kEditLeft, 0);
    Label(move, "LabelMoveY", QStringLiteral("Move vertically to/by:"), 12, 1);
    EditMoveToY = Edit(this, move, "EditMoveToY", kEditLeft, 1);
    CheckBoxMoveRelative = Check(move, "CheckBoxMoveRelative", QStringLiteral("Move relative"), kEditLeft, 2);
    OriginMove = Picker(move, "OriginMove", second + 40, 0);
    PageControl->addTab(move, QStringLiteral("Move"));

    auto* scale = new QWidget;
    Label(scale, "LabelScaleX", QStringLiteral("Scale horizontally by:"), 12, 0);
    EditScaleX = Edit(this, scale, "EditScaleX", kEditLeft, 0);
    Label(scale, "LabelPercentX", QStringLiteral("%"), kEditLeft + kEditWidth + 4, 0, 20);
    Label(scale, "LabelScaleY", QStringLiteral("Scale vertically by:"), 12, 1);
    EditScaleY = Edit(this, scale, "EditScaleY", kEditLeft, 1);
    Label(scale, "LabelPercentY", QStringLiteral("%"), kEditLeft + kEditWidth + 4, 1, 20);
    CheckBoxKeepAspect = Check(scale, "CheckBoxKeepAspect", QStringLiteral("Keep aspect ratio"), kEditLeft, 2);
    Label(scale, "LabelAspectNote", QStringLiteral("By changing the aspect ratio objects may be converted into polygons"),
          12, 3, 480);
    Label(scale, "LabelSOrg", QStringLiteral("Origin:"), 12, 4);
    EditSOrgX = Edit(this, scale, "EditSOrgX", kEditLeft, 4);
    Label(scale, "LabelSComma", QStringLiteral(","), kEditLeft + kEditWidth + 3, 4, 8);
    EditSOrgY = Edit(this, scale, "EditSOrgY", second, 4);
    OriginScale = Picker(scale, "OriginScale", second + kEditWidth + 10, 0);
    PageControl->addTab(scale, QStringLiteral("Scale"));

    auto* rotate = new QWidget;
    Label(rotate, "LabelRotCenter", QStringLiteral("Center of rotation:"), 12, 0);
    OriginRotate = Picker(rotate, "OriginRotate", kEditLeft, 0);
    EditRotX = Edit(this, rotate, "EditRotX", kEditLeft, 3);
    Label(rotate, "LabelRComma", QStringLiteral(","), kEditLeft + kEditWidth + 3, 3, 8);
    EditRotY = Edit(this, rotate, "EditRotY", second, 3);
    Label(rotate, "LabelAngle", QStringLiteral("Angle in degrees:"), 12, 4);
    EditAngle = Edit(this, rotate, "EditAngle", kEditLeft, 4);
    Label(rotate, "LabelCcw", QStringLiteral("Positive angles are counter clockwise"), 12, 5, 480);
    PageControl->addTab(rotate, QStringLiteral("Rotate"));

    auto* mirror = new QWidget;
    Label(mirror, "LabelDirection", QStringLiteral("Direction:"), 12, 0);
    RadioButtonH = new QRadioButton(QStringLiteral("Horizontal"), mirror);
    RadioButtonH->setObjectName(QStringLiteral("RadioButtonH"));
    RadioButtonH->setGeometry(kEditLeft, RowY(0), 120, kEditHeight);
    RadioButtonV = new QRadioButton(QStringLiteral("Vertical"), mirror);
    RadioButtonV->setObjectName(QStringLiteral("RadioButtonV"));
    RadioButtonV->setGeometry(kEditLeft, RowY(1), 120, kEditHeight);
    Label(mirror, "LabelMirrorOrg", QStringLiteral("Origin:"), 12, 2);
    EditMirrorOrg = Edit(this, mirror, "EditMirrorOrg", kEditLeft, 2);
    // The two mirror pickers start at the same spot, and the direction decides which one is
    // visible.
    OrgHor = Picker(mirror, "OrgHor", second, 2, 1, 3);
    OrgVer = Picker(mirror, "OrgVer", second, 2, 3, 1);
    PageControl->addTab(mirror, QStringLiteral("Mirror"));

    auto* grow = new QWidget;
    Label(grow, "LabelAmount", QStringLiteral("Amount in micrometers:"), 12, 0);
    EditAmount = Edit(this, grow, "EditAmount", kEditLeft, 0);
    CheckBoxRoundCorners = Check(grow, "CheckBoxRoundCorners", QStringLiteral("Round corners"), kEditLeft, 1);
    Label(grow, "LabelGrowNote", QStringLiteral("Positive amounts grow, negative amounts shrink the objects"), 12, 2,
          480);
    PageControl->addTab(grow, QStringLiteral("Grow/shrink"));

    // Placed on the bottom panel, outside the pages, since it applies whichever page is current.
    CBLeaveOriginal = new QCheckBox(QStringLiteral("Leave original"), BottomPanel);
    CBLeaveOriginal->setObjectName(QStringLiteral("CBLeaveOriginal"));
    CBLeaveOriginal->setGeometry(12, kButtonTop, 200, kButtonHeight);

    connect(CheckBoxMoveRelative, &QCheckBox::toggled, this, &TDlgTransform::CheckBoxMoveRelativeClick);
    connect(CheckBoxKeepAspect, &QCheckBox::toggled, this, &TDlgTransform::CheckBoxKeepAspectClick);
    connect(EditScaleX, &QLineEdit::textChanged, this, &TDlgTransform::EditScaleXChange);
    connect(OriginScale, &TKtOrigin::Change, this, &TDlgTransform::OriginScaleChange);
    // textEdited fires for typing but not for setText, so coordinates printed by a picker do not
    // come back through the edit handler and change the selection again.
    connect(EditSOrgX, &QLineEdit::textEdited, this, &TDlgTransform::EditSOrgChange);
    connect(EditSOrgY, &QLineEdit::textEdited, this, &TDlgTransform::EditSOrgChange);
    connect(OriginRotate, &TKtOrigin::Change, this, &TDlgTransform::OriginRotateChange);
    connect(EditRotX, &QLineEdit::textEdited, this, &TDlgTransform::EditRotOrgChange);
    connect(EditRotY, &QLineEdit::textEdited, this, &TDlgTransform::EditRotOrgChange);
    connect(RadioButtonH, &QRadioButton::clicked, this, &TDlgTransform::RadioButtonHClick);
    connect(RadioButtonV, &QRadioButton::clicked, this, &TDlgTransform::RadioButtonVClick);
    connect(EditMirrorOrg, &QLineEdit::textEdited, this, &TDlgTransform::EditMirrorOrgChange);
    connect(OrgHor, &TKtOrigin::Change, this, &TDlgTransform::OrgHorChange);
    connect(OrgVer, &TKtOrigin::Change, this, &TDlgTransform::OrgVerChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgTransform::OkButtonClick);
    // Vertical is the state until DlgInit says otherwise. setChecked does not emit clicked, so the
    // horizontal picker has to be hidden by hand.
    RadioButtonV->setChecked(true);
    OrgHor->hide();
}

// Without a selected button the edits keep their text, which may be an origin that lies on none of
// the nine points.
void TDlgTransform::PickerToEdits(const TKtOrigin* picker, QLineEdit* ex, QLineEdit* ey) const
{
    double x = 0, y = 0;
    if (!OriginPickerPoint(picker->SelectedButton(), xmin_, ymin_, xmax_, ymax_, &x, &y))
        return;
    PrintMicrons(x, ex);
    PrintMicrons(y, ey);
}

void TDlgTransform::EditsToPicker(const QLineEdit* ex, const QLineEdit* ey, TKtOrigin* picker) const
{
    double x = 0, y = 0;
    // Text that cannot be read, such as a half-typed number, leaves the selection alone and raises
    // no message. Readable coordinates that match no point set it to 0.
    if (GetCoordinateNoMessage(Text(ex), &x) || GetCoordinateNoMessage(Text(ey), &y))
        return;
    picker->SetSelectedButton(OriginPickerButton(x, y, xmin_, ymin_, xmax_, ymax_));
}

// A stored button takes precedence over the stored coordinates: button 5 prints the centre of the
// current bounds over whatever the edits held. With another value the coordinates stay and the
// button is worked out from them.
void TDlgTransform::InitPicker(int button, TKtOrigin* picker, QLineEdit* ex, QLineEdit* ey) const
{
    if (button >= 1 && button <= 9) {
        picker->SetSelectedButton(button);
        PickerToEdits(picker, ex, ey);
    } else {
        // Cleared first because EditsToPicker leaves the picker untouched when an edit cannot be
        // read.
        picker->SetSelectedButton(0);
        EditsToPicker(ex, ey, picker);
    }
}

void TDlgTransform::DlgInit(TransformSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    // The bounds must be in place before the pickers are set up below, since those compute their
    // points from them.
    xmin_ = settings->Xmin;
    ymin_ = settings->Ymin;
    xmax_ = settings->Xmax;
    ymax_ = settings->Ymax;
    PrintMicrons(settings->MoveX, EditMoveToX);
    PrintMicrons(settings->MoveY, EditMoveToY);
    CheckBoxMoveRelative->setChecked(settings->MoveRelative);
    OriginMove->SetSelectedButton(settings->MoveOrigin);
    // Called directly because toggled fires only when the state changes, and the picker's
    // visibility must be right in either case.
    CheckBoxMoveRelativeClick();

    PrintMicrons(settings->OriginX, EditSOrgX);
    PrintMicrons(settings->OriginY, EditSOrgY);
    // X is printed before Y: if the aspect box is still checked from an earlier call, the X change
    // overwrites Y, and the next line puts the stored factor back.
    PrintDouble(settings->ScaleX * 100.0, EditScaleX);
    PrintDouble(settings->ScaleY * 100.0, EditScaleY);
    {
        // Both stored factors are shown as they are.
        const bool blocked = CheckBoxKeepAspect->blockSignals(true);
        // If toggled got through, checking the box would copy X into Y, so stored factors of 0.5
        // and 0.8 would show as 50 and 50.
        CheckBoxKeepAspect->setChecked(settings->KeepAspect);
        CheckBoxKeepAspect->blockSignals(blocked);
    }
    // The blocked handler would have done this, so it is repeated here.
    EditScaleY->setEnabled(!settings->KeepAspect);
    InitPicker(settings->ScaleOrigin, OriginScale, EditSOrgX, EditSOrgY);

    // The scale and rotate pages start from the same stored origin, though each has its own picker
    // button and may replace the printed point.
    PrintMicrons(settings->OriginX, EditRotX);
    PrintMicrons(settings->OriginY, EditRotY);
    PrintDouble(settings->Angle, EditAngle);
    InitPicker(settings->RotateOrigin, OriginRotate, EditRotX, EditRotY);

    // Printed before the direction is chosen, because the two direction handlers read this edit to
    // find their button.
    PrintMicrons(settings->MirrorOrigin, EditMirrorOrg);
    if (settings->MirrorHorizontal) {
        RadioButtonH->setChecked(true);
        RadioButtonHClick();
    } else {
        RadioButtonV->setChecked(true);
        RadioButtonVClick();
    }
    PrintMicrons(settings->Amount, EditAmount);
    CheckBoxRoundCorners->setChecked(settings->RoundCorners);
    CBLeaveOriginal->setChecked(settings->LeaveOriginal);
    // A page number out of range leaves the current tab as it is.
    if (settings->Page >= 0 && settings->Page < PageControl->count())
        PageControl->setCurrentIndex(settings->Page);
}

// A relative move is a distance and has no reference point, so the picker is hidden.
void TDlgTransform::CheckBoxMoveRelativeClick() { OriginMove->setVisible(!CheckBoxMoveRelative->isChecked()); }

// Checking the box replaces the Y text with X; unchecking keeps that text and enables the edit
// again.
void TDlgTransform::CheckBoxKeepAspectClick()
{
    if (CheckBoxKeepAspect->isChecked())
        EditScaleY->setText(EditScaleX->text());
    EditScaleY->setEnabled(!CheckBoxKeepAspect->isChecked());
}

// Also reached when the X text is set from code, as DlgInit does.
void TDlgTransform::EditScaleXChange()
{
    if (CheckBoxKeepAspect->isChecked())
        EditScaleY->setText(EditScaleX->text());
}

void TDlgTransform::OriginScaleChange() { PickerToEdits(OriginScale, EditSOrgX, EditSOrgY); }

void TDlgTransform::EditSOrgChange() { EditsToPicker(EditSOrgX, EditSOrgY, OriginScale); }

void TDlgTransform::OriginRotateChange() { PickerToEdits(OriginRotate, EditRotX, EditRotY); }

void TDlgTransform::EditRotOrgChange() { EditsToPicker(EditRotX, EditRotY, OriginRotate); }

// The typed number is kept when the direction changes and is merely compared with the other axis.
// With x from 0 to 10000 and y from 0 to 4000, a value of 4000 is button 1 for vertical, yet
// selects nothing for horizontal.
void TDlgTransform::RadioButtonHClick()
{
    OrgVer->hide();
    OrgHor->show();
    double v = 0;
    if (!GetCoordinateNoMessage(Text(EditMirrorOrg), &v))
        OrgHor->SetSelectedButton(OriginPickerButton1D(v, xmin_, xmax_));
}

void TDlgTransform::RadioButtonVClick()
{
    OrgHor->hide();
    OrgVer->show();
    double v = 0;
    // The top comes first, so button 1 is ymax, as in OrgVerChange.
    if (!GetCoordinateNoMessage(Text(EditMirrorOrg), &v))
        OrgVer->SetSelectedButton(OriginPickerButton1D(v, ymax_, ymin_));
}

// Runs the handler of the checked direction again for its selection step; the matching picker is
// already the visible one.
void TDlgTransform::EditMirrorOrgChange()
{
    if (RadioButtonH->isChecked())
        RadioButtonHClick();
    else
        RadioButtonVClick();
}

// Button 2 prints the middle of the width. With no button selected the typed value stays.
void TDlgTransform::OrgHorChange()
{
    const int k = OrgHor->SelectedButton();
    if (k >= 1 && k <= 3)
        PrintMicrons(k == 1 ? xmin_ : k == 2 ? (xmin_ + xmax_) * 0.5 : xmax_, EditMirrorOrg);
}

void TDlgTransform::OrgVerChange()
{
    const int k = OrgVer->SelectedButton();
    if (k >= 1 && k <= 3)
        PrintMicrons(k == 1 ? ymax_ : k == 2 ? (ymin_ + ymax_) * 0.5 : ymin_, EditMirrorOrg);
}

void TDlgTransform::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    // Read into a copy: a field that fails leaves the caller's record, page
    // too, as it came.
    TransformSettings r = *settings_;
    // Only this page is parsed below. Text typed on the other pages is neither checked nor stored,
    // so an unreadable field there cannot hold up OK.
    r.Page = PageControl->currentIndex();
    switch (r.Page) {
    case 0:
        if (GetCoordinate(Text(EditMoveToX), &r.MoveX) || GetCoordinate(Text(EditMoveToY), &r.MoveY))
            return;
        r.MoveRelative = CheckBoxMoveRelative->isChecked();
        r.MoveOrigin = OriginMove->SelectedButton();
        break;
    case 1: {
        double sx = 0, sy = 0;
        // With the aspect box checked both edits hold the same text, so the two factors come out
        // equal. A percentage of 150 is stored as 1.5.
        if (GetDouble(Text(EditScaleX), &sx) || GetDouble(Text(EditScaleY), &sy)
            || GetCoordinate(Text(EditSOrgX), &r.OriginX) || GetCoordinate(Text(EditSOrgY), &r.OriginY))
            return;
        r.ScaleX = sx / 100.0;
        r.ScaleY = sy / 100.0;
        r.KeepAspect = CheckBoxKeepAspect->isChecked();
        r.ScaleOrigin = OriginScale->SelectedButton();
        break;
    }
    case 2:
        // Writes the same OriginX and OriginY as the scale page; ScaleOrigin keeps its old button.
        if (GetDouble(Text(EditAngle), &r.Angle) || GetCoordinate(Text(EditRotX), &r.OriginX)
            || GetCoordinate(Text(EditRotY), &r.OriginY))
            return;
        r.RotateOrigin = OriginRotate->SelectedButton();
        break;
    case 3:
        // One number serves both directions: an x position when horizontal is checked, a y
        // position otherwise.
        if (GetCoordinate(Text(EditMirrorOrg), &r.MirrorOrigin))
            return;
        r.MirrorHorizontal = RadioButtonH->isChecked();
        break;
    case 4:
        // The sign is kept, as it tells growing from shrinking.
        if (GetCoordinate(Text(EditAmount), &r.Amount))
            return;
        r.RoundCorners = CheckBoxRoundCorners->isChecked();
        break;
    default:
        break;
    }
    r.LeaveOriginal = CBLeaveOriginal->isChecked();
    *settings_ = r;
    done(mrOk);
}
