/*
 * Seven modal option forms are built here from fixed pixel rows, and each edits one settings
 * record in place. The constructor creates the controls and connects the OK button, DlgInit must
 * then run to copy a record into the controls and keep its pointer, and OkButtonClick copies the
 * values back and closes with mrOk. The record therefore has to outlive the dialog's use. The
 * Get... readers return true on failure, so a handler that sees true returns with the dialog still
 * open. With a null record the dialog still closes with mrOk but writes nothing. Lengths are held
 * in nanometres and shown in micrometres or mils.
 */
#include "components/DlgExchangeOptions.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Layout in pixels. A control is 22 high on a pitch of 28, which leaves 6 between rows.
constexpr int kPitch = 28;
constexpr int kTop = 12;
constexpr int kLeft = 12;
constexpr int kEditHeight = 22;
constexpr int kClientWidth = 400;

// Rows count from 0, so row 0 starts at y = 12 and row 3 at 96. RowY(n) is also where the space
// below n rows begins, which is how the constructors derive the client height.
int RowY(int row) { return kTop + row * kPitch; }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int row, int width)
{
    return KtFormLabel(parent, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QLineEdit* MakeEdit(TKtDlgBase* dialog, const char* name, int x, int row, int width = 90)
{
    return KtFormEdit(dialog, dialog, name, QRect(x, RowY(row), width, kEditHeight));
}

// Radio buttons are exclusive among those with the same parent. Two separate choices in one dialog
// therefore need a QButtonGroup for one of them.
QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption, int x, int row, int width)
{
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, RowY(row), width, kEditHeight);
    return button;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, int row)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(kLeft, RowY(row), kClientWidth - 2 * kLeft, kEditHeight);
    return box;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The three unit buttons and the custom edit of the DXF and STL dialogs.
void MakeUnitChoice(TKtDlgBase* dialog, QLabel** label, QRadioButton** mm, QRadioButton** um, QRadioButton** custom,
                    QLineEdit** edit)
{
    *label = MakeLabel(dialog, "UnitLabel", QStringLiteral("Select the unit size in micrometers:"), kLeft, 0,
                       kClientWidth - 2 * kLeft);
    *mm = MakeRadio(dialog, "RadioButton1", QStringLiteral("1000"), kLeft + 8, 1, 70);
    *um = MakeRadio(dialog, "RadioButton2", QStringLiteral("1"), kLeft + 88, 1, 50);
    *custom = MakeRadio(dialog, "RadioButton3", QStringLiteral("Custom:"), kLeft + 148, 1, 80);
    *edit = MakeEdit(dialog, "Edit1", kLeft + 232, 1, 110);
}

// The edit is filled even when a preset button gets checked, so switching to the custom button
// starts from the current size. A unit of 1000000 checks the first button, 1000 the second and
// 25400 the custom one.
void ShowUnitChoice(double unit, QRadioButton* mm, QRadioButton* um, QRadioButton* custom, QLineEdit* edit)
{
    PrintMicrons(unit, edit);
    const int choice = ExchangeUnitChoice(unit);
    (choice == 0 ? mm : choice == 1 ? um : custom)->setChecked(true);
}

// True when the unit edit holds no number (after the message).
bool ReadUnitChoice(TKtDlgBase* dialog, const QRadioButton* mm, const QRadioButton* um, const QLineEdit* edit,
                    double* unit)
{
    // A preset button wins over whatever the edit holds, so unreadable text there matters only for
    // the custom choice. The presets are in nanometres: the button captioned 1000 (micrometres)
    // gives 1000000.
    if (mm->isChecked())
        *unit = 1000000;
    else if (um->isChecked())
        *unit = 1000;
    else if (dialog->GetCoordinate(Text(edit), unit))
        return true;
    *unit = ClampExchangeUnit(*unit);
    // False means success, as with GetCoordinate, so callers can chain this with || and return on
    // the first failure.
    return false;
}

} // namespace

// The comparison is exact, with no tolerance: 999999.9 counts as custom. The result must match the
// button order in ShowUnitChoice.
int ExchangeUnitChoice(double unit)
{
    return unit == 1000000 ? 0 : unit == 1000 ? 1 : 2;
}

// Zero and negative input both become 1, and 5e9 becomes 1e9. The user gets no message about the
// change.
double ClampExchangeUnit(double unit)
{
    return std::clamp(unit, 1.0, 1e9);
}

// A mil is 25400 nm, so 25400 nm gives 1000, which PrintMicrons then shows as 1. The factor is
// 25.4 and not 25400 because the micrometre printing takes out the other 1000.
double NanometresToShownMils(double nm)
{
    return nm / 25.4;
}

// The inverse for values read by GetCoordinate: a typed 1 arrives as 1000 and becomes 25400 nm.
double ShownMilsToNanometres(double shown)
{
    return shown * 25.4;
}

bool GerberFormatValid(int integers, int decimals)
{
    return integers >= 0 && integers <= 7 && decimals >= 0 && decimals <= 7;
}

std::string BitmapSizeText(double xmin, double ymin, double xmax, double ymax, double resolution)
{
    // The negated comparisons also reject NaN, which a plain <= 0 test would let through. This
    // check must come before the divisions by the resolution.
    if (!(resolution > 0) || !(xmax - xmin > 0) || !(ymax - ymin > 0))
        return {};
    // The rounding is upward, so a tiny picture shows 1 byte and not 0. The branches below pass in
    // values of at most 9000, well inside the range of the integer cast.
    const auto rounded = [](double v, const char* unit) {
        return std::to_string(static_cast<long long>(std::ceil(v))) + unit;
    };
    // One bit per pixel is 0.125 bytes. A window of 1000000 by 1000000 nm at 1000 nm has 1000 x
    // 1000 pixels, so 125000 bytes, which is 122.07 kB and shows as "123 kB". Fractional pixels
    // and row padding are not accounted for, so this is an estimate.
    const double bytes = ((xmax - xmin) / resolution) * ((ymax - ymin) / resolution) * 0.125;
    if (bytes < 9000)
        return rounded(bytes, " bytes");
    const double kb = bytes / 1024;
    if (kb < 9000)
        return rounded(kb, " kB");
    const double mb = kb / 1024;
    // The limit is tested before rounding: 99.2 shows as "100 MB", while 100.1 gives the error
    // text.
    return mb <= 100 ? rounded(mb, " MB") : std::string("error (>100MB)");
}

// ---------------------------------------------------------------- DXF

TDlgDxfImport::TDlgDxfImport(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("DXF options..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, RowY(8) + 8 + kBottomPanelHeight);
    MakeUnitChoice(this, &UnitLabel, &RadioButton1, &RadioButton2, &RadioButton3, &Edit1);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("Default line width in micrometers:"), kLeft, 2, 270);
    Edit2 = MakeEdit(this, "Edit2", kLeft + 286, 2);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Angular resolution for curved lines in degrees:"), kLeft, 3,
                       270);
    Edit3 = MakeEdit(this, "Edit3", kLeft + 286, 3);
    CheckBox1 = MakeCheck(this, "CheckBox1", QStringLiteral("Use default width for all lines"), 4);
    CheckBox2 = MakeCheck(this, "CheckBox2", QStringLiteral("Automatically connect wires"), 5);
    CheckBox3 = MakeCheck(this, "CheckBox3", QStringLiteral("Automatically perform XOR"), 6);
    connect(OkButton, &QPushButton::clicked, this, &TDlgDxfImport::OkButtonClick);
}

// The controls are filled first and then, for a record without the import flag, the import-only
// ones are hidden. Nothing here shows them again, so a dialog set up for export keeps the short
// form.
void TDlgDxfImport::DlgInit(DXF_Settings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    ShowUnitChoice(settings->Unit, RadioButton1, RadioButton2, RadioButton3, Edit1);
    PrintMicrons(settings->DefLineWidth, Edit2);
    PrintDouble(settings->AngleResolution, Edit3);
    CheckBox1->setChecked(settings->OnlyDefLine);
    CheckBox2->setChecked(settings->AutoConnect);
    CheckBox3->setChecked(settings->AutoXOR);
    if (!settings->Import) {
        // The casts give the braced list a single element type; with mixed QLabel, QLineEdit and
        // QCheckBox pointers the loop could not deduce one.
        for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit2),
                           static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit3),
                           static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CheckBox2),
                           static_cast<QWidget*>(CheckBox3)})
            w->hide();
        // Edit2 sits in row 2, the first hidden one, so its y of 68 is the height still needed
        // above the bottom panel.
        SetClientSize(kClientWidth, Edit2->y() + kBottomPanelHeight);
    }
}

void TDlgDxfImport::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    // The unit is read for both directions, before the import flag decides whether the hidden
    // fields matter.
    double unit = 0;
    if (ReadUnitChoice(this, RadioButton1, RadioButton2, Edit1, &unit))
        return;
    // The writer asks only for the unit: nothing else of its record changes.
    if (!settings_->Import) {
        settings_->Unit = unit;
        done(mrOk);
        return;
    }
    double width = 0, resolution = 0;
    // The || stops at the first field that fails, so one press of OK reports one problem. The
    // record is still untouched at this point.
    if (GetCoordinate(Text(Edit2), &width) || GetDouble(Text(Edit3), &resolution))
        return;
    settings_->Unit = unit;
    settings_->OnlyDefLine = CheckBox1->isChecked();
    settings_->AutoConnect = CheckBox2->isChecked();
    settings_->AutoXOR = CheckBox3->isChecked();
    settings_->DefLineWidth = width;
    settings_->AngleResolution = resolution;
    done(mrOk);
}

// ---------------------------------------------------------------- EMK

TDlgEmkOptions::TDlgEmkOptions(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("EMK options..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, RowY(4) + 8 + kBottomPanelHeight);
    // These parallel tables are indexed by row, so an entry added to one needs its counterpart in
    // the others. The last two hold the addresses of the member pointers, through which the loop
    // stores the new controls.
    const char* const captions[] = {"Unit:", "Min. flash size:", "Max. flash size:"};
    const char* const labels[] = {"Label1", "Label2", "Label3"};
    const char* const edits[] = {"Edit1", "Edit2", "Edit3"};
    const char* const units[] = {"UnitLabel1", "UnitLabel2", "UnitLabel3"};
    QLineEdit** edit[] = {&Edit1, &Edit2, &Edit3};
    QLabel** unit[] = {&UnitLabel1, &UnitLabel2, &UnitLabel3};
    for (int i = 0; i < 3; ++i) {
        MakeLabel(this, labels[i], QString::fromLatin1(captions[i]), kLeft, i, 130);
        *edit[i] = MakeEdit(this, edits[i], kLeft + 140, i, 110);
        *unit[i] = MakeLabel(this, units[i], QStringLiteral("um"), kLeft + 258, i, 60);
    }
    RadioButton1 = MakeRadio(this, "RadioButton1", QStringLiteral("um"), kLeft + 140, 3, 60);
    RadioButton2 = MakeRadio(this, "RadioButton2", QStringLiteral("mils"), kLeft + 210, 3, 60);
    // The clicked signal fires for user clicks but not for setChecked, so DlgInit can select a
    // button without converting the values it is about to show.
    connect(RadioButton1, &QRadioButton::clicked, this, &TDlgEmkOptions::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TDlgEmkOptions::RadioButton2Click);
    connect(OkButton, &QPushButton::clicked, this, &TDlgEmkOptions::OkButtonClick);
}

void TDlgEmkOptions::DlgInit(EMK_Settings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    // The order is that of Edit1 to Edit3 and of v in OkButtonClick. The record is in nanometres
    // whatever Metric says; the flag selects only how the values are shown.
    const double values[] = {settings->Unit, settings->MinFlash, settings->MaxFlash};
    QLineEdit* edits[] = {Edit1, Edit2, Edit3};
    const QString unit = settings->Metric ? QStringLiteral("um") : QStringLiteral("mils");
    (settings->Metric ? RadioButton1 : RadioButton2)->setChecked(true);
    for (int i = 0; i < 3; ++i)
        PrintMicrons(settings->Metric ? values[i] : NanometresToShownMils(values[i]), edits[i]);
    // The labels have to agree with the checked button, because Convert takes the text of
    // UnitLabel1 as the unit the fields are in now.
    for (QLabel* label : {UnitLabel1, UnitLabel2, UnitLabel3})
        label->setText(unit);
}

// Rewrites the fields in the other unit by reading back their text. A shown 1 mil reads as 1000,
// times 25.4 is 25400, and prints as 25.4 um.
void TDlgEmkOptions::Convert(const QString& unit, double factor)
{
    // A click on the button that is already checked also emits clicked. Without this test it would
    // scale the values a second time.
    if (UnitLabel1->text() == unit)
        return;
    for (QLabel* label : {UnitLabel1, UnitLabel2, UnitLabel3})
        label->setText(unit);
    for (QLineEdit* edit : {Edit1, Edit2, Edit3}) {
        double v = 0;
        // A field that does not read keeps its text, and the others are still converted.
        if (!GetCoordinate(Text(edit), &v))
            PrintMicrons(v * factor, edit);
    }
}

void TDlgEmkOptions::RadioButton1Click()
{
    if (RadioButton1->isChecked())
        Convert(QStringLiteral("um"), 25.4);
}

// The factor is the reciprocal of the one for micrometres: 25.4 um reads as 25400 and becomes
// 1000, shown as 1 mil.
void TDlgEmkOptions::RadioButton2Click()
{
    if (RadioButton2->isChecked())
        Convert(QStringLiteral("mils"), 1 / 25.4);
}

void TDlgEmkOptions::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const bool metric = RadioButton1->isChecked();
    double v[3] = {};
    if (GetCoordinate(Text(Edit1), &v[0]) || GetCoordinate(Text(Edit2), &v[1]) || GetCoordinate(Text(Edit3), &v[2]))
        return;
    // The conversion waits until all three fields have read, so v holds nanometres in both cases
    // when it is stored below.
    if (!metric)
        for (double& x : v)
            x = ShownMilsToNanometres(x);
    settings_->Metric = metric;
    settings_->Unit = v[0];
    settings_->MinFlash = v[1];
    settings_->MaxFlash = v[2];
    done(mrOk);
}

// ---------------------------------------------------------------- PostScript

TDlgEpsOptions::TDlgEpsOptions(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Postscript options..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, RowY(4) + 8 + kBottomPanelHeight);
    MakeLabel(this, "Label1", QStringLiteral("Scaling factor:"), kLeft, 0, 130);
    Edit1 = MakeEdit(this, "Edit1", kLeft + 140, 0, 110);
    CB1 = MakeCheck(this, "CB1", QStringLiteral("Use mask dimensions"), 1);
    CB2 = MakeCheck(this, "CB2", QStringLiteral("Invert output"), 2);
    CB3 = MakeCheck(this, "CB3", QStringLiteral("Keep hierarchy"), 3);
    connect(OkButton, &QPushButton::clicked, this, &TDlgEpsOptions::OkButtonClick);
}

void TDlgEpsOptions::DlgInit(PostscriptSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintDouble(settings->Scale, Edit1);
    CB1->setChecked(settings->UseMaskDimensions);
    CB2->setChecked(settings->Invert);
    CB3->setChecked(settings->KeepHierarchy);
    // This replaces the title set by the constructor. Encapsulated is only read here;
    // OkButtonClick does not change it.
    setWindowTitle(settings->Encapsulated ? QStringLiteral("Encapsulated postscript output...")
                                          : QStringLiteral("Postscript output..."));
}

void TDlgEpsOptions::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double scale = 0;
    // The scale is a plain number and not a length, so it goes through GetDouble and PrintDouble
    // without any unit conversion.
    if (GetDouble(Text(Edit1), &scale))
        return;
    settings_->UseMaskDimensions = CB1->isChecked();
    settings_->Invert = CB2->isChecked();
    settings_->KeepHierarchy = CB3->isChecked();
    settings_->Scale = scale;
    done(mrOk);
}

// ---------------------------------------------------------------- Gerber and drill files

namespace {

// "Coordinate format:" with the two digit edits around a point, and the
// "Units:" choice, shared by the Gerber and drill file dialogs.
void MakeFormat(TKtDlgBase* dialog, QLineEdit** integers, QLineEdit** decimals, QRadioButton** inches,
                QRadioButton** millimeters, int unitsRow)
{
    // Rows 0 and 1 hold the format. The units take unitsRow and the row below it: 4 and 5 for
    // Gerber, where rows 2 and 3 hold the characters, and 2 and 3 for drill files.
    MakeLabel(dialog, "Label1", QStringLiteral("Coordinate format:"), kLeft, 0, 200);
    *integers = MakeEdit(dialog, "Edit1", kLeft + 8, 1, 30);
    MakeLabel(dialog, "Label2", QStringLiteral("."), kLeft + 42, 1, 8);
    *decimals = MakeEdit(dialog, "Edit2", kLeft + 54, 1, 30);
    MakeLabel(dialog, "LabelUnits", QStringLiteral("Units:"), kLeft, unitsRow, 100);
    *inches = MakeRadio(dialog, "RadioInches", QStringLiteral("Inches"), kLeft + 8, unitsRow + 1, 100);
    *millimeters = MakeRadio(dialog, "RadioMillimeters", QStringLiteral("Millimeters"), kLeft + 118, unitsRow + 1, 120);
}

// The cast keeps a byte above 127 from being sign-extended where char is signed: 0xE9 becomes
// U+00E9. NUL gives an empty edit, which FirstByte in turn reads as no change.
QString OneCharacter(char c)
{
    return c ? QString(QChar(static_cast<unsigned char>(c))) : QString();
}

// The first byte of the UTF-8 form of the edit's first 32 characters; an
// empty edit keeps the character it had, since a NUL would end every block.
char FirstByte(const QLineEdit* edit, char current)
{
    const QByteArray bytes = edit->text().left(32).toUtf8();
    return bytes.isEmpty() ? current : bytes.at(0);
}

} // namespace

TDlgGbrOptions::TDlgGbrOptions(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Gerber RS-274X options..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, RowY(6) + 8 + kBottomPanelHeight);
    MakeFormat(this, &Edit1, &Edit2, &RadioInches, &RadioMillimeters, 4);
    MakeLabel(this, "Label3", QStringLiteral("End-of-block character:"), kLeft, 2, 180);
    // The two character edits hold text and not numbers. They call KtFormEdit directly to pass
    // false as its last argument, which MakeEdit leaves at its default.
    Edit3 = KtFormEdit(this, this, "Edit3", QRect(kLeft + 190, RowY(2), 30, kEditHeight), false);
    MakeLabel(this, "Label4", QStringLiteral("Parameter delimiter:"), kLeft, 3, 180);
    Edit4 = KtFormEdit(this, this, "Edit4", QRect(kLeft + 190, RowY(3), 30, kEditHeight), false);
    connect(OkButton, &QPushButton::clicked, this, &TDlgGbrOptions::OkButtonClick);
}

void TDlgGbrOptions::DlgInit(GBR_Settings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintNumber(settings->Integers, Edit1);
    PrintNumber(settings->Decimals, Edit2);
    Edit3->setText(OneCharacter(settings->EndOfBlock));
    Edit4->setText(OneCharacter(settings->ParamDelimiter));
    (settings->Inches ? RadioInches : RadioMillimeters)->setChecked(true);
}

void TDlgGbrOptions::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const bool inches = RadioInches->isChecked();
    // The current characters are passed in as the fallback for an empty edit. The results stay in
    // locals because the number checks below can still refuse.
    const char endOfBlock = FirstByte(Edit3, settings_->EndOfBlock);
    const char delimiter = FirstByte(Edit4, settings_->ParamDelimiter);
    int integers = 0, decimals = 0;
    if (GetNumber(Text(Edit1), &integers) || GetNumber(Text(Edit2), &decimals))
        return;
    // Both limits are inclusive, so 7.7 passes and 8.3 is refused. After the message the dialog
    // stays open with the user's input in place.
    if (!GerberFormatValid(integers, decimals)) {
        ShowQ6Error("Invalid coordinate format.", 0);
        return;
    }
    settings_->Integers = integers;
    settings_->Decimals = decimals;
    settings_->EndOfBlock = endOfBlock;
    settings_->ParamDelimiter = delimiter;
    settings_->Inches = inches;
    done(mrOk);
}

TDlgTapOptions::TDlgTapOptions(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Drill file options..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, RowY(6) + 8 + kBottomPanelHeight);
    MakeFormat(this, &Edit1, &Edit2, &RadioInches, &RadioMillimeters, 2);
    LabelZeros = MakeLabel(this, "LabelZeros", QStringLiteral("Zeros:"), kLeft, 4, 100);
    // The label starts at x = 122 and is 266 wide, so it ends at 388 and leaves the same margin of
    // 12 on the right.
    LabelZerosFrom = MakeLabel(this, "LabelZerosFrom", QString(), kLeft + 110, 4, kClientWidth - kLeft - 122);
    RadioLeading = MakeRadio(this, "RadioLeading", QStringLiteral("Leading omitted"), kLeft + 8, 5, 150);
    RadioTrailing = MakeRadio(this, "RadioTrailing", QStringLiteral("Trailing omitted"), kLeft + 168, 5, 150);
    // A choice of its own beside the unit's buttons.
    auto* zeros = new QButtonGroup(this);
    // Without this group all four radio buttons would form one exclusive set through their common
    // parent, and choosing "Leading omitted" would uncheck "Inches". The unit buttons stay in the
    // parent's automatic set.
    zeros->addButton(RadioLeading);
    zeros->addButton(RadioTrailing);
    connect(OkButton, &QPushButton::clicked, this, &TDlgTapOptions::OkButtonClick);
}

void TDlgTapOptions::DlgInit(TAP_Settings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintNumber(settings->Integers, Edit1);
    PrintNumber(settings->Decimals, Edit2);
    (settings->Inches ? RadioInches : RadioMillimeters)->setChecked(true);
    // Any other value means there is no question about zeros. The controls of rows 4 and 5 are
    // hidden, the form ends after row 3, and neither zeros button gets checked.
    if (settings->Zeros != TAP_Settings::kZerosLeading && settings->Zeros != TAP_Settings::kZerosTrailing) {
        for (QWidget* w : std::initializer_list<QWidget*>{LabelZeros, LabelZerosFrom, RadioLeading, RadioTrailing})
            w->hide();
        SetClientSize(kClientWidth, RowY(4) + 8 + kBottomPanelHeight);
        return;
    }
    (settings->Zeros == TAP_Settings::kZerosLeading ? RadioLeading : RadioTrailing)->setChecked(true);
    const bool stated = settings->ZerosFrom == TAP_Settings::kZerosFromHeader;
    LabelZerosFrom->setText(stated ? QStringLiteral("as the file states")
                            : settings->ZerosFrom == TAP_Settings::kZerosFromNumbers
                                ? QStringLiteral("as the file's numbers show")
                                : QStringLiteral("the file's numbers do not show it"));
    // What the file states is read as stated.
    RadioLeading->setEnabled(!stated);
    // A disabled button keeps its checked state, so OK writes the stated choice back unchanged.
    RadioTrailing->setEnabled(!stated);
}

void TDlgTapOptions::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    int integers = 0, decimals = 0;
    if (GetNumber(Text(Edit1), &integers) || GetNumber(Text(Edit2), &decimals))
        return;
    settings_->Inches = RadioInches->isChecked();
    settings_->Integers = integers;
    settings_->Decimals = decimals;
    // The record is tested again because the buttons may be hidden. With neither checked, the
    // assignment would otherwise turn a record that does not ask into kZerosTrailing.
    if (settings_->Zeros == TAP_Settings::kZerosLeading || settings_->Zeros == TAP_Settings::kZerosTrailing)
        settings_->Zeros = RadioLeading->isChecked() ? TAP_Settings::kZerosLeading : TAP_Settings::kZerosTrailing;
    done(mrOk);
}

// ---------------------------------------------------------------- STL

TDlgStlExport::TDlgStlExport(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("STL export options..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, RowY(4) + 8 + kBottomPanelHeight);
    MakeUnitChoice(this, &UnitLabel, &RadioButton1, &RadioButton2, &RadioButton3, &Edit1);
    MakeLabel(this, "Label2", QStringLiteral("Structure thickness in um:"), kLeft, 2, 270);
    Edit2 = MakeEdit(this, "Edit2", kLeft + 286, 2);
    CheckBox1 = MakeCheck(this, "CheckBox1", QStringLiteral("Export selection only"), 3);
    connect(OkButton, &QPushButton::clicked, this, &TDlgStlExport::OkButtonClick);
}

void TDlgStlExport::DlgInit(STL_Settings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    ShowUnitChoice(settings->Unit, RadioButton1, RadioButton2, RadioButton3, Edit1);
    PrintMicrons(settings->Thickness, Edit2);
    CheckBox1->setChecked(settings->SelectedOnly);
}

void TDlgStlExport::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double unit = 0, thickness = 0;
    // The unit comes first, so an unreadable custom unit is reported before the thickness is
    // looked at.
    if (ReadUnitChoice(this, RadioButton1, RadioButton2, Edit1, &unit) || GetCoordinate(Text(Edit2), &thickness))
        return;
    settings_->Unit = unit;
    settings_->SelectedOnly = CheckBox1->isChecked();
    settings_->Thickness = thickness;
    done(mrOk);
}

// ---------------------------------------------------------------- bitmap export

TKtDlgBmpExport::TKtDlgBmpExport(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Bitmap export..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, RowY(5) + 8 + kBottomPanelHeight);
    MakeLabel(this, "LabelXmin", QStringLiteral("Xmin:"), kLeft, 0, 50);
    EditXmin = MakeEdit(this, "EditXmin", kLeft + 56, 0, 110);
    MakeLabel(this, "LabelYmin", QStringLiteral("Ymin:"), kLeft + 190, 0, 50);
    EditYmin = MakeEdit(this, "EditYmin", kLeft + 246, 0, 110);
    MakeLabel(this, "LabelXmax", QStringLiteral("Xmax:"), kLeft, 1, 50);
    EditXmax = MakeEdit(this, "EditXmax", kLeft + 56, 1, 110);
    MakeLabel(this, "LabelYmax", QStringLiteral("Ymax:"), kLeft + 190, 1, 50);
    EditYmax = MakeEdit(this, "EditYmax", kLeft + 246, 1, 110);
    MakeLabel(this, "LabelResolution", QStringLiteral("Resolution:"), kLeft, 2, 80);
    EditResolution = MakeEdit(this, "EditResolution", kLeft + 86, 2, 80);
    CBInvert = MakeCheck(this, "CBInvert", QStringLiteral("Invert"), 3);
    MakeLabel(this, "LabelSizeCaption", QStringLiteral("Bitmap size:"), kLeft, 4, 90);
    LabelSize = MakeLabel(this, "LabelSize", QStringLiteral("-"), kLeft + 96, 4, 200);
    // The connections are made before DlgInit fills the fields, and textChanged also fires for
    // changes made by code, so CalcSize may run while only some fields hold the new values.
    for (QLineEdit* edit : {EditXmin, EditYmin, EditXmax, EditYmax, EditResolution})
        connect(edit, &QLineEdit::textChanged, this, &TKtDlgBmpExport::EditChange);
    connect(OkButton, &QPushButton::clicked, this, &TKtDlgBmpExport::OkButtonClick);
}

void TKtDlgBmpExport::DlgInit(BmpExportSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintMicrons(settings->Xmin, EditXmin);
    PrintMicrons(settings->Ymin, EditYmin);
    PrintMicrons(settings->Xmax, EditXmax);
    PrintMicrons(settings->Ymax, EditYmax);
    PrintMicrons(settings->Resolution, EditResolution);
    CBInvert->setChecked(settings->Invert);
    // This call sees all five new values. It is also needed when a field already held the same
    // text, since then no textChanged is emitted.
    CalcSize();
}

void TKtDlgBmpExport::CalcSize()
{
    // The order of v follows the edits array and matches the parameters of BitmapSizeText: xmin,
    // ymin, xmax, ymax, resolution.
    double v[5] = {};
    const QLineEdit* edits[] = {EditXmin, EditYmin, EditXmax, EditYmax, EditResolution};
    // This runs on every keystroke, so it uses the reader without a message. While a field is half
    // typed, the last computed size stays on the label.
    for (int i = 0; i < 5; ++i)
        if (GetCoordinateNoMessage(Text(edits[i]), &v[i]))
            return;
    const std::string text = BitmapSizeText(v[0], v[1], v[2], v[3], v[4]);
    // An empty text means a window or resolution that is not positive; the label then also keeps
    // what it showed.
    if (!text.empty())
        LabelSize->setText(QString::fromStdString(text));
}

void TKtDlgBmpExport::EditChange()
{
    CalcSize();
}

void TKtDlgBmpExport::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double v[5] = {};
    const QLineEdit* edits[] = {EditXmin, EditYmin, EditXmax, EditYmax, EditResolution};
    // Unlike CalcSize, this reader reports the bad field, and the return leaves the dialog open
    // and the record unchanged.
    for (int i = 0; i < 5; ++i)
        if (GetCoordinate(Text(edits[i]), &v[i]))
            return;
    settings_->Xmin = v[0];
    settings_->Ymin = v[1];
    settings_->Xmax = v[2];
    settings_->Ymax = v[3];
    settings_->Resolution = v[4];
    settings_->Invert = CBInvert->isChecked();
    done(mrOk);
}
