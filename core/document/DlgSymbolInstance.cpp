/*
 * Edits one placement of a symbol through a settings record that the caller owns and that must
 * outlive its use here. DlgInit copies the record into the widgets, and OkButtonClick writes
 * position, scales and angle back once everything has parsed. The parameter grid is built from the
 * record's Defaults run; a change of symbol or data set first calls OnSymbolParams, which rewrites
 * those fields, and only then reads them. The filling_ flag keeps grid changes made by the code
 * itself from starting another recolouring.
 */
#include "core/document/DlgSymbolInstance.h"

#include "components/KtDialogs.h"
#include "core/objects/DpParameter.h"
#include "foundation/KtMisc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <cmath>
#include <numbers>

namespace {

constexpr int kHelpContext = 4300;
constexpr int kPitch = 30;
constexpr int kTop = 12;
constexpr int kEditHeight = 22;

// Row 0 starts at 12 and row 3 at 12 + 3 * 30 = 102.
int RowY(int row) { return kTop + row * kPitch; }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int row, int width)
{
    return KtFormLabel(parent, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QLineEdit* MakeEdit(TKtDlgBase* dialog, QWidget* parent, const char* name, int x, int row, int width, bool numeric)
{
    return KtFormEdit(dialog, parent, name, QRect(x, RowY(row), width, kEditHeight), numeric);
}

// The grid texts and the defaults they are compared with both come from here, which is what lets
// ValueDiffers compare strings.
QString Plain(double v)
{
    char16_t b[48];
    PrintDouble(v, b, 48);
    return QString::fromUtf16(b);
}

std::string Text(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

std::string CellText(const QTableWidget* grid, int row, int column)
{
    // A cell that was never set has no item; it reads as empty text instead of dereferencing null.
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

const TDpParameter* NextParameter(const TDpParameter* p)
{
    // Parameters lie one after another in the record list, so the first record of another kind
    // ends the run and gives null.
    const TVorObject* next = p->NextObject();
    return next && next->Kind() == okParameter ? static_cast<const TDpParameter*>(next) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- arithmetic

bool ScalesLocked(double scaleX, double scaleY)
{
    // There is no tolerance: scales that differ in the last bit, or only in sign, leave the lock
    // off.
    return scaleX == scaleY;
}

int PreviousDataSet(int index, int count)
{
    // With 3 data sets, index 0 goes to 2 and index 2 to 1.
    if (index <= 0)
        return count > 0 ? count - 1 : 0;
    return index - 1;
}

int NextDataSet(int index, int count)
{
    // With 3 data sets, index 2 goes to 0; a count of 0 also gives 0.
    const int next = index + 1;
    return next >= count ? 0 : next;
}

TVorMatrix InstancePlacement(double scaleX, double scaleY, double angleDegrees, double x, double y)
{
    TVorMatrix m;
    m.Scale(0, 0, scaleX, scaleY);
    m.Rotate(0, 0, angleDegrees);
    // The shift is added after scaling and turning, so neither acts on it and the symbol's origin
    // lands on (x, y) whatever the scales and angle are.
    m.dx += x;
    m.dy += y;
    return m;
}

void SettingsFromPlacement(const TVorMatrix& m, SymbolInstanceSettings* s)
{
    m.Decompose(s->ScaleX, s->ScaleY, s->Angle, s->X, s->Y);
}

// ---------------------------------------------------------------- dialog

TDlgSymbolInstance::TDlgSymbolInstance(QWidget* owner) : TKtDlgBase(owner)
{
    setObjectName(QStringLiteral("TDLGSYMBOLINSTANCE"));
    setWindowTitle(QStringLiteral("Symbol instance..."));
    SetHelpContext(kHelpContext);
    SetClientSize(420, 300 + kBottomPanelHeight);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setGeometry(8, 8, 404, 284);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    Pages->addTab(TabSheet1, QStringLiteral("Properties"));
    Label6 = MakeLabel(TabSheet1, "Label6", QStringLiteral("Symbol:"), 10, 0, 100);
    SymbolComboBox = new QComboBox(TabSheet1);
    SymbolComboBox->setObjectName(QStringLiteral("SymbolComboBox"));
    SymbolComboBox->setGeometry(120, RowY(0), 260, kEditHeight + 2);
    Label1 = MakeLabel(TabSheet1, "Label1", QStringLiteral("Position:"), 10, 1, 100);
    EditX = MakeEdit(this, TabSheet1, "EditX", 120, 1, 110, true);
    Label3 = MakeLabel(TabSheet1, "Label3", QStringLiteral(","), 234, 1, 10);
    EditY = MakeEdit(this, TabSheet1, "EditY", 246, 1, 110, true);
    Label2 = MakeLabel(TabSheet1, "Label2", QStringLiteral("X-scale:"), 10, 2, 100);
    EditXscale = MakeEdit(this, TabSheet1, "EditXscale", 120, 2, 110, true);
    Label7 = MakeLabel(TabSheet1, "Label7", QStringLiteral("%"), 234, 2, 20);
    Label4 = MakeLabel(TabSheet1, "Label4", QStringLiteral("Y-scale:"), 10, 3, 100);
    EditYscale = MakeEdit(this, TabSheet1, "EditYscale", 120, 3, 110, true);
    Label8 = MakeLabel(TabSheet1, "Label8", QStringLiteral("%"), 234, 3, 20);
    CheckLockAspect = new QCheckBox(QStringLiteral("Lock aspect ratio"), TabSheet1);
    CheckLockAspect->setObjectName(QStringLiteral("CheckLockAspect"));
    // Halfway between the two scale rows it ties together: row 2 starts at 72, row 3 at 102, the
    // box at 86.
    CheckLockAspect->setGeometry(260, RowY(2) + 14, 140, kEditHeight);
    Label5 = MakeLabel(TabSheet1, "Label5", QStringLiteral("Angle:"), 10, 4, 100);
    EditAngle = MakeEdit(this, TabSheet1, "EditAngle", 120, 4, 110, true);
    Label9 = MakeLabel(TabSheet1, "Label9", QStringLiteral("degrees"), 234, 4, 60);
    Label11 = MakeLabel(TabSheet1, "Label11", QStringLiteral("Symbol instance name:"), 10, 5, 150);
    EditInstanceName = MakeEdit(this, TabSheet1, "EditInstanceName", 10, 6, 370, false);
    EditInstanceName->setMaxLength(63);

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    Pages->addTab(TabSheet2, QStringLiteral("Parameters"));
    // Only the title row exists at first; FillGrid sets the row count and leaves row 0 alone.
    AdvGrid = new QTableWidget(1, 4, TabSheet2);
    AdvGrid->setObjectName(QStringLiteral("AdvGrid"));
    AdvGrid->setGeometry(8, 8, 384, 200);
    AdvGrid->horizontalHeader()->hide();
    AdvGrid->verticalHeader()->hide();
    const char* titles[4] = {"Name", "Value", "Minimum", "Maximum"};
    for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(QString::fromLatin1(titles[c]));
        // Enabled but neither editable nor selectable, so the titles cannot be overwritten.
        item->setFlags(Qt::ItemIsEnabled);
        AdvGrid->setItem(0, c, item);
    }
    ButtonDefault = new QPushButton(QStringLiteral("Use default values"), TabSheet2);
    ButtonDefault->setObjectName(QStringLiteral("ButtonDefault"));
    ButtonDefault->setGeometry(8, 216, 140, 25);
    BtnPrev = new QToolButton(TabSheet2);
    BtnPrev->setObjectName(QStringLiteral("BtnPrev"));
    BtnPrev->setArrowType(Qt::LeftArrow);
    BtnPrev->setGeometry(300, 216, 25, 25);
    LabelDS = new QLabel(QStringLiteral("0"), TabSheet2);
    LabelDS->setObjectName(QStringLiteral("LabelDS"));
    LabelDS->setAlignment(Qt::AlignCenter);
    LabelDS->setGeometry(326, 216, 34, 25);
    BtnNext = new QToolButton(TabSheet2);
    BtnNext->setObjectName(QStringLiteral("BtnNext"));
    BtnNext->setArrowType(Qt::RightArrow);
    BtnNext->setGeometry(361, 216, 25, 25);

    connect(OkButton, &QPushButton::clicked, this, &TDlgSymbolInstance::OkButtonClick);
    connect(ButtonDefault, &QPushButton::clicked, this, &TDlgSymbolInstance::ButtonDefaultClick);
    // This signal also fires while the caller fills the list; until DlgInit has supplied a record
    // the slot returns at once.
    connect(SymbolComboBox, &QComboBox::currentIndexChanged, this, &TDlgSymbolInstance::SymbolComboBoxChange);
    connect(BtnPrev, &QToolButton::clicked, this, &TDlgSymbolInstance::BtnPrevClick);
    connect(BtnNext, &QToolButton::clicked, this, &TDlgSymbolInstance::BtnNextClick);
    // Uses clicked, which setChecked does not emit, so DlgInit can set the box without running the
    // slot.
    connect(CheckLockAspect, &QCheckBox::clicked, this, &TDlgSymbolInstance::CheckLockAspectClick);
    connect(EditXscale, &QLineEdit::textChanged, this, &TDlgSymbolInstance::EditXscaleChange);
    // Fires for edits by the user and for changes made by the code alike; UpdateCellColors tells
    // them apart by filling_.
    connect(AdvGrid, &QTableWidget::itemChanged, this, [this] { UpdateCellColors(); });
}

bool TDlgSymbolInstance::ParametersShown() const
{
    return Pages->isTabVisible(1);
}

void TDlgSymbolInstance::ShowParameters(bool shown)
{
    Pages->setTabVisible(1, shown);
}

std::u16string TDlgSymbolInstance::ChosenSymbol() const
{
    return SymbolComboBox->currentText().toStdU16String();
}

void TDlgSymbolInstance::DlgInit(SymbolInstanceSettings* settings)
{
    // The pointer is kept, not the contents. With null the widgets stay as they are and OK just
    // closes the dialog.
    settings_ = settings;
    if (!settings)
        return;
    PrintMicrons(settings->X, EditX);
    PrintMicrons(settings->Y, EditY);
    // X must be written before Y: setText emits textChanged, and if the lock is still on from an
    // earlier call, EditXscaleChange copies the X text over Y.
    EditXscale->setText(Plain(settings->ScaleX * 100));
    EditYscale->setText(Plain(settings->ScaleY * 100));
    CheckLockAspect->setChecked(ScalesLocked(settings->ScaleX, settings->ScaleY));
    EditYscale->setEnabled(!CheckLockAspect->isChecked());
    // The record holds radians here: pi / 2 is shown as 90.
    EditAngle->setText(Plain(settings->Angle * 180 / std::numbers::pi));
    // Without parameters the first page is brought to the front before the second is hidden.
    if (settings->DefaultCount < 1) {
        Pages->setCurrentIndex(0);
        ShowParameters(false);
        return;
    }
    // The grid starts out with the defaults; the loop below then overlays the instance's own
    // values, matched by name and not by position.
    FillGrid(settings->Defaults, settings->DefaultCount);
    int i = 0;
    for (const TDpParameter* p = settings->InstanceParams; p && i < settings->InstanceParamCount;
         p = NextParameter(p), ++i) {
        const QString name = QString::fromStdU16String(p->Name());
        // Row 0 holds the titles, so 0 can stand for "no such name".
        int row = 0;
        for (int r = 1; r < AdvGrid->rowCount(); ++r) {
            if (AdvGrid->item(r, 0) && AdvGrid->item(r, 0)->text() == name) {
                row = r;
                break;
            }
        }
        // An instance parameter the symbol does not have is reported and skipped; the remaining
        // ones are still applied.
        if (!row) {
            ShowQ6Error((u"Parameter \"" + p->Name().substr(0, 32) + u"\" not found.").c_str(), 0);
            continue;
        }
        // Finds the default behind the row: row 1 is Defaults itself, row 3 is two steps further.
        const TDpParameter* d = settings->Defaults;
        for (int r = 1; r < row && d; ++r)
            d = NextParameter(d);
        if (d && p->Value() != d->Value())
            AdvGrid->item(row, 1)->setText(Plain(p->Value()));
    }
    UpdateCellColors();
    LabelDS->setText(QString::number(settings->DataSetIndex));
    ShowParameters(true);
    Pages->setCurrentIndex(1);
}

void TDlgSymbolInstance::FillGrid(const TDpParameter* first, int count)
{
    // Filling cells changes items, and without the flag a half-built grid would be recoloured
    // again and again. Callers run UpdateCellColors themselves once the record is in its final
    // state.
    filling_ = true;
    // One extra row for the titles; rows left over from a longer parameter list are dropped.
    AdvGrid->setRowCount(count + 1);
    const TDpParameter* p = first;
    // Stops at the end of the run even if count promises more.
    for (int row = 1; row <= count && p; ++row, p = NextParameter(p)) {
        auto* name = new QTableWidgetItem(QString::fromStdU16String(p->Name()));
        name->setFlags(Qt::ItemIsEnabled);
        AdvGrid->setItem(row, 0, name);
        AdvGrid->setItem(row, 1, new QTableWidgetItem(Plain(p->Value())));
        AdvGrid->setItem(row, 2, new QTableWidgetItem(Plain(p->Minimum())));
        AdvGrid->setItem(row, 3, new QTableWidgetItem(Plain(p->Maximum())));
    }
    AdvGrid->resizeColumnsToContents();
    filling_ = false;
}

bool TDlgSymbolInstance::ValueDiffers(int row) const
{
    if (!settings_ || row < 1)
        return false;
    const TDpParameter* d = settings_->Defaults;
    for (int r = 1; r < row && d; ++r)
        d = NextParameter(d);
    const QTableWidgetItem* item = AdvGrid->item(row, 1);
    // Compares texts, not numbers: a default typed again with an extra trailing zero counts as
    // different.
    return d && item && item->text() != Plain(d->Value());
}

void TDlgSymbolInstance::UpdateCellColors()
{
    if (filling_)
        return;
    // Setting a font or colour emits itemChanged as well, which would call this method again from
    // inside its own loop.
    filling_ = true;
    for (int row = 1; row < AdvGrid->rowCount(); ++row) {
        QTableWidgetItem* item = AdvGrid->item(row, 1);
        if (!item)
            continue;
        const bool differs = ValueDiffers(row);
        QFont font = item->font();
        font.setBold(differs);
        item->setFont(font);
        item->setForeground(differs ? QBrush(QColor(255, 0, 0)) : QBrush());
    }
    filling_ = false;
}

void TDlgSymbolInstance::OkButtonClick()
{
    // Without a record there is nothing to check or write.
    if (!settings_) {
        done(mrOk);
        return;
    }
    double x, y, sx, sy, angle;
    // Both readers return nonzero on failure. The first bad field ends the attempt with the dialog
    // open and the record untouched, because nothing is written before the end.
    if (GetCoordinate(Text(EditX), &x) || GetCoordinate(Text(EditY), &y) || GetDouble(Text(EditXscale), &sx) ||
        GetDouble(Text(EditYscale), &sy) || GetDouble(Text(EditAngle), &angle))
        return;
    if (settings_->DefaultCount != 0) {
        for (int row = 1; row < AdvGrid->rowCount(); ++row) {
            double value, minimum, maximum;
            if (GetDouble(CellText(AdvGrid, row, 1), &value) || GetDouble(CellText(AdvGrid, row, 2), &minimum) ||
                GetDouble(CellText(AdvGrid, row, 3), &maximum))
                return;
            // The limits are inclusive: with 5 to 10, both 5 and 10 pass.
            if (value < minimum || value > maximum) {
                ShowQ6Error("Parameter '" + CellText(AdvGrid, row, 0).substr(0, 100) + "' out of bounds", 0);
                return;
            }
        }
    }
    // Percent back to a factor: 150 becomes 1.5. Only the placement goes into the record; the
    // symbol, the instance name and the grid values stay in their widgets for the caller to read.
    settings_->ScaleX = sx / 100;
    settings_->ScaleY = sy / 100;
    // Stored in degrees as typed, the unit InstancePlacement takes. DlgInit expects radians, so
    // convert it before passing the same record in again.
    settings_->Angle = angle;
    settings_->X = x;
    settings_->Y = y;
    done(mrOk);
}

void TDlgSymbolInstance::CheckLockAspectClick()
{
    // Switching the lock on makes Y follow X at once; switching it off keeps the Y text and only
    // makes it editable again.
    if (CheckLockAspect->isChecked())
        EditYscale->setText(EditXscale->text());
    EditYscale->setEnabled(!CheckLockAspect->isChecked());
}

void TDlgSymbolInstance::EditXscaleChange()
{
    // The Y edit is disabled while locked, so this copy is what keeps it equal to X.
    if (CheckLockAspect->isChecked())
        EditYscale->setText(EditXscale->text());
}

void TDlgSymbolInstance::SymbolComboBoxChange()
{
    if (!settings_)
        return;
    LabelDS->setText(QStringLiteral("0"));
    // The callback must run before DefaultCount and Defaults are read, since it replaces them with
    // those of the newly chosen symbol.
    if (OnSymbolParams)
        OnSymbolParams(this, ChosenSymbol(), 0);
    if (settings_->DefaultCount < 1) {
        ShowParameters(false);
        return;
    }
    FillGrid(settings_->Defaults, settings_->DefaultCount);
    UpdateCellColors();
    ShowParameters(true);
}

void TDlgSymbolInstance::ButtonDefaultClick()
{
    if (!settings_ || settings_->DefaultCount <= 0)
        return;
    // Goes back to data set 0 first, so that the Defaults read below belong to that set and not to
    // the one on view.
    if (settings_->DataSetIndex != 0 && OnSymbolParams)
        OnSymbolParams(this, ChosenSymbol(), 0);
    LabelDS->setText(QStringLiteral("0"));
    const TDpParameter* d = settings_->Defaults;
    // Only the value column is rewritten.
    for (int row = 1; row < AdvGrid->rowCount() && d; ++row, d = NextParameter(d))
        if (QTableWidgetItem* item = AdvGrid->item(row, 1))
            item->setText(Plain(d->Value()));
    UpdateCellColors();
}

// Shows the values of one data set, marked where they differ from set 0. The record is switched to
// the wanted set, the grid is filled from it, and the record is switched back before the colours
// are worked out. Needs settings_ to be set; both callers check that.
void TDlgSymbolInstance::ShowDataSet(int index)
{
    LabelDS->setText(QString::number(index));
    if (OnSymbolParams)
        OnSymbolParams(this, ChosenSymbol(), index);
    if (settings_->DefaultCount < 1) {
        ShowParameters(false);
        return;
    }
    FillGrid(settings_->Defaults, settings_->DefaultCount);
    ShowParameters(true);
    // From here on Defaults describe set 0 again, the reference ValueDiffers compares with.
    // Without this call the grid would be compared with the set it was just filled from and show
    // no differences.
    if (OnSymbolParams)
        OnSymbolParams(this, ChosenSymbol(), 0);
    // Written after the callback, which may rewrite this field too; the previous and next buttons
    // count from it.
    settings_->DataSetIndex = index;
    UpdateCellColors();
}

void TDlgSymbolInstance::BtnPrevClick()
{
    if (settings_)
        ShowDataSet(PreviousDataSet(settings_->DataSetIndex, settings_->DataSetCount));
}

void TDlgSymbolInstance::BtnNextClick()
{
    if (settings_)
        ShowDataSet(NextDataSet(settings_->DataSetIndex, settings_->DataSetCount));
}
