/*
 * Builds the form for a symbol array and converts between what the user types and the record's
 * origin, column end and row end. DlgInit keeps a pointer to the record and fills the edits
 * through ArrayDialogValuesOf. OkButtonClick reads the edits into an ArrayDialogValues and hands
 * it to ArrayFromDialogValues, which writes the record. The two conversions have to undo each
 * other's origin shift, or opening the dialog and pressing OK would move the array. The record
 * belongs to the caller and must stay alive until OK has written it.
 */
#include "components/DlgArray.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kLabelLeft = 12;
constexpr int kEdit1Left = 110;
constexpr int kEdit2Left = 212;
constexpr int kEditWidth = 90;
constexpr int kEditHeight = 22;

// Row 0 starts at 14 and row 3 at 14 + 3 * 28 = 98.
int RowY(int row) { return kTop + row * kPitch; }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int row, int width = 96)
{
    return KtFormLabel(parent, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QLineEdit* MakeEdit(TKtDlgBase* dialog, const char* name, int x, int row)
{
    // The dialog is passed twice because it is also the parent here; a form with tabs passes the
    // page second.
    return KtFormEdit(dialog, dialog, name, QRect(x, RowY(row), kEditWidth, kEditHeight));
}

// Brings an angle into -180 .. 180 by whole turns: 270 becomes -90 and -190 becomes 170, while 180
// and -180 both stay. Infinity has to leave early, since adding 360 to it changes nothing and a
// loop below would not end.
double NormalAngle(double a)
{
    if (!std::isfinite(a))
        return a;
    // Far beyond a turn, adding 360 no longer changes the value.
    if (std::fabs(a) > 1e6)
        a = std::fmod(a, 360.0);
    // Larger values were reduced above, so this takes at most about 1e6 / 360, or 2800, steps.
    while (a < -180)
        a += 360;
    while (a > 180)
        a -= 360;
    return a;
}

} // namespace

void ArrayFromDialogValues(const ArrayDialogValues& t, ArraySettings* s)
{
    // Bounded before the shifts below, which use count - 1: a count of 0 would move the origin the
    // wrong way.
    const int columns = std::max(t.Columns, 1);
    const int rows = std::max(t.Rows, 1);
    double magnification = t.Size / 100.0;
    const double angle = NormalAngle(t.Angle);
    if (t.Mirror)
        magnification = -magnification;
    // The rows of a mirrored array run downwards.
    const double down = t.Mirror ? -1.0 : 1.0;
    // With X 100 and 3 columns spaced -10 the origin becomes 100 + 2 * -10 = 80. Before rotation
    // the elements stand at 80, 90 and 100, so the typed position is that of the last one.
    double ox = t.X, oy = t.Y;
    if (t.ColumnSpacing < 0)
        ox = t.X + (columns - 1) * t.ColumnSpacing;
    // In a mirrored array the shift goes up instead: Y 0 with 3 rows spaced -10 starts at 20 and
    // runs down to 0.
    if (t.RowSpacing < 0)
        oy = t.Y + (rows - 1) * t.RowSpacing * down;
    const double cs = std::fabs(t.ColumnSpacing), rs = std::fabs(t.RowSpacing);
    // The end points lie one spacing beyond the last element: origin 80 with 3 columns of 10 ends
    // at 110, not at 100.
    double cx = ox + columns * cs, cy = oy;
    double rx = ox, ry = oy + rows * rs * down;
    // Both ends turn about the shifted origin, so the shift must be finished before this.
    RotatePoint(cx, cy, ox, oy, angle);
    RotatePoint(rx, ry, ox, oy, angle);
    s->OriginX = ox;
    s->OriginY = oy;
    s->ColumnEndX = cx;
    s->ColumnEndY = cy;
    s->RowEndX = rx;
    s->RowEndY = ry;
    s->Magnification = magnification;
    s->Angle = angle;
    // The spacings keep their sign; ArrayDialogValuesOf needs it to see that the origin was
    // shifted.
    s->ColumnSpacing = t.ColumnSpacing;
    s->RowSpacing = t.RowSpacing;
    s->Columns = columns;
    s->Rows = rows;
}

ArrayDialogValues ArrayDialogValuesOf(const ArraySettings& s)
{
    ArrayDialogValues t;
    t.Mirror = s.Magnification < 0;
    t.Size = std::fabs(s.Magnification) * 100.0;
    t.Angle = s.Angle;
    t.ColumnSpacing = s.ColumnSpacing;
    t.RowSpacing = s.RowSpacing;
    t.Columns = s.Columns;
    t.Rows = s.Rows;
    // Undoes the shift: origin 80 with 3 columns spaced -10 gives 80 - (-10 * 2) = 100.
    t.X = s.ColumnSpacing >= 0 ? s.OriginX : s.OriginX - s.ColumnSpacing * (s.Columns - 1);
    t.Y = s.RowSpacing >= 0 ? s.OriginY : s.OriginY + (s.Rows - 1) * s.RowSpacing * (t.Mirror ? 1.0 : -1.0);
    return t;
}

TDlgArray::TDlgArray(QWidget* owner) : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Array properties..."));
    SetHelpContext(kHelpContext);
    // Rows 0 to 8 are in use and RowY(9) is where the next would start; adding a row means raising
    // this too.
    SetClientSize(330, RowY(9) + 8 + kBottomPanelHeight);

    MakeLabel(this, "Label1", QStringLiteral("Symbol:"), kLabelLeft, 0);
    SymbolComboBox = new QComboBox(this);
    SymbolComboBox->setObjectName(QStringLiteral("SymbolComboBox"));
    SymbolComboBox->setGeometry(kEdit1Left, RowY(0), kEdit2Left + kEditWidth - kEdit1Left, kEditHeight + 2);
    MakeLabel(this, "Label2", QStringLiteral("Position:"), kLabelLeft, 1);
    EditX = MakeEdit(this, "EditX", kEdit1Left, 1);
    MakeLabel(this, "Label3", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 1, 8);
    EditY = MakeEdit(this, "EditY", kEdit2Left, 1);
    MakeLabel(this, "Label4", QStringLiteral("Size:"), kLabelLeft, 2);
    EditSize = MakeEdit(this, "EditSize", kEdit1Left, 2);
    MakeLabel(this, "Label5", QStringLiteral("%"), kEdit1Left + kEditWidth + 4, 2, 40);
    MakeLabel(this, "Label6", QStringLiteral("Angle:"), kLabelLeft, 3);
    EditAngle = MakeEdit(this, "EditAngle", kEdit1Left, 3);
    MakeLabel(this, "Label7", QStringLiteral("degrees"), kEdit1Left + kEditWidth + 4, 3, 60);
    MakeLabel(this, "Label8", QStringLiteral("Rows:"), kLabelLeft, 4);
    EditRows = MakeEdit(this, "EditRows", kEdit1Left, 4);
    EditRows->setText(QStringLiteral("2"));
    MakeLabel(this, "Label9", QStringLiteral("Row spacing:"), kLabelLeft, 5);
    EditRowSpacing = MakeEdit(this, "EditRowSpacing", kEdit1Left, 5);
    EditRowSpacing->setText(QStringLiteral("1"));
    MakeLabel(this, "Label10", QStringLiteral("Columns:"), kLabelLeft, 6);
    EditColumns = MakeEdit(this, "EditColumns", kEdit1Left, 6);
    EditColumns->setText(QStringLiteral("1"));
    MakeLabel(this, "Label11", QStringLiteral("Column spacing:"), kLabelLeft, 7);
    EditColSpacing = MakeEdit(this, "EditColSpacing", kEdit1Left, 7);
    EditColSpacing->setText(QStringLiteral("1"));
    CheckBoxMirror = new QCheckBox(QStringLiteral("Mirror vertically"), this);
    CheckBoxMirror->setObjectName(QStringLiteral("CheckBoxMirror"));
    CheckBoxMirror->setGeometry(kEdit1Left, RowY(8), 180, kEditHeight);

    connect(OkButton, &QPushButton::clicked, this, &TDlgArray::OkButtonClick);
}

void TDlgArray::DlgInit(ArraySettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    const bool blocked = SymbolComboBox->blockSignals(true);
    SymbolComboBox->clear();
    for (const std::u16string& name : settings->Symbols)
        SymbolComboBox->addItem(QString::fromStdU16String(name));
    // A name that is not in the list gives index -1, which leaves nothing selected.
    SymbolComboBox->setCurrentIndex(SymbolComboBox->findText(QString::fromStdU16String(settings->SymbolName)));
    SymbolComboBox->blockSignals(blocked);
    const ArrayDialogValues t = ArrayDialogValuesOf(*settings);
    PrintMicrons(t.RowSpacing, EditRowSpacing);
    PrintMicrons(t.ColumnSpacing, EditColSpacing);
    PrintDouble(t.Size, EditSize);
    PrintDouble(t.Angle, EditAngle);
    CheckBoxMirror->setChecked(t.Mirror);
    PrintMicrons(t.X, EditX);
    PrintMicrons(t.Y, EditY);
    PrintNumber(t.Rows, EditRows);
    PrintNumber(t.Columns, EditColumns);
}

void TDlgArray::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
    ArrayDialogValues t;
    // The readers return true on failure and the chain stops at the first one. Values go to a
    // local first, so a refused entry leaves the record untouched and the dialog open.
    if (GetCoordinate(text(EditX), &t.X) || GetCoordinate(text(EditY), &t.Y) || GetDouble(text(EditSize), &t.Size)
        || GetDouble(text(EditAngle), &t.Angle) || GetCoordinate(text(EditRowSpacing), &t.RowSpacing)
        || GetCoordinate(text(EditColSpacing), &t.ColumnSpacing) || GetNumber(text(EditRows), &t.Rows)
        || GetNumber(text(EditColumns), &t.Columns))
        return;
    // An infinite angle would never come into range.
    if (!std::isfinite(t.Angle)) {
        NotAValidNumber(text(EditAngle));
        return;
    }
    t.Mirror = CheckBoxMirror->isChecked();
    ArrayFromDialogValues(t, settings_);
    settings_->SymbolName = SymbolComboBox->currentText().toStdU16String();
    done(mrOk);
}
