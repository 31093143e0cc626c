/*
 * Asks for a range, a layer and a unit, has the area calculated by the callback calc_, and shows
 * it with its share of the range. The record given to DlgInit is the shared state: the Calculate
 * button writes the inputs and the area into it, and ShowValues formats what it finds there.
 * Without a record the handlers that need one return at once. The free functions hold the
 * arithmetic and the formatting and don't touch the dialog.
 */
#include "components/DlgAreaCalculator.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

} // namespace

// Picks the largest power of ten that is not above the side divided by the accuracy's divisor. A
// side of 5000000 at accuracy 1 gives 5000000 / 300000 = 16.7 and so a grid of 10; at accuracy 4,
// which takes the largest divisor, it gives 0.5 and a grid of 0.1.
double AreaCalcGrid(double smallerSide, int accuracy)
{
    static constexpr double kDivisors[] = {100000, 300000, 1000000, 3000000};
    const double divisor = accuracy >= 0 && accuracy <= 3 ? kDivisors[accuracy] : 10000000;
    // The lower limit equals the last entry of the table, so even a side of zero finds a grid.
    const double g = std::max(0.001, smallerSide / divisor);
    // Literal powers of ten: repeated division would drift below them.
    static constexpr double kGrids[] = {10000, 1000, 100, 10, 1, 0.1, 0.01, 0.001};
    for (double grid : kGrids)
        if (grid <= g)
            return grid;
    return 0.001;
}

// The area comes in um², and the factors stand in the order of the entries of ComboUnits: 2500000
// with unit 1 gives "2.500" mm². An index outside the table shows um².
std::string AreaCalcText(double area, int units)
{
    static constexpr double kFactors[] = {1, 1e6, 1e8, 1e12};
    const double shown = units >= 0 && units <= 3 ? area / kFactors[units] : area;
    // A point whatever the process locale.
    return QString::number(shown, 'f', 3).toStdString();
}

std::string AreaCalcPercentText(double area, double xmin, double ymin, double xmax, double ymax)
{
    // The sides are in nm, so their product is divided by 1e6 to get um² like the area. An area of
    // 25 in a range of 10000 by 10000 is 25 of 100 um², shown as "(25%)".
    const double p = area / ((xmax - xmin) * (ymax - ymin) / 1e6) * 100.0;
    // Adding 0.5 before the cut rounds to the nearest tenth: 12.36 becomes 124.1, then 124, then
    // 12.4.
    const double scaled = p * 10.0 + 0.5;
    // Truncated to a whole number of tenths; a value out of range is shown
    // as it is rather than wrapped.
    const double tenths = std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0 ? std::trunc(scaled) / 10.0 : p;
    return "(" + QString::number(tenths, 'g', 15).toStdString() + "%)";
}

TDlgAreaCalculator::TDlgAreaCalculator(QWidget* owner) : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Area calculator..."));
    SetHelpContext(kHelpContext);
    SetClientSize(420, 250 + kBottomPanelHeight);
    InfoLabel = KtFormLabel(this, "InfoLabel",
                            QStringLiteral("Select range and layer and press 'Calculate' to start calculation"),
                            QRect(12, 8, 396, 22));
    KtFormLabel(this, "LabelLayer", QStringLiteral("Layer:"), QRect(12, 38, 60, 22));
    ComboLayers = new QComboBox(this);
    ComboLayers->setObjectName(QStringLiteral("ComboLayers"));
    ComboLayers->setGeometry(80, 38, 328, 24);
    KtFormLabel(this, "LabelXmin", QStringLiteral("Xmin:"), QRect(12, 70, 60, 22));
    EditXmin = KtFormEdit(this, this, "EditXmin", QRect(80, 70, 110, 22));
    KtFormLabel(this, "LabelYmin", QStringLiteral("Ymin:"), QRect(210, 70, 60, 22));
    EditYmin = KtFormEdit(this, this, "EditYmin", QRect(278, 70, 110, 22));
    KtFormLabel(this, "LabelXmax", QStringLiteral("Xmax:"), QRect(12, 98, 60, 22));
    EditXmax = KtFormEdit(this, this, "EditXmax", QRect(80, 98, 110, 22));
    KtFormLabel(this, "LabelYmax", QStringLiteral("Ymax:"), QRect(210, 98, 60, 22));
    EditYmax = KtFormEdit(this, this, "EditYmax", QRect(278, 98, 110, 22));
    KtFormLabel(this, "LabelAccuracy", QStringLiteral("Accuracy:"), QRect(12, 130, 64, 22));
    KtFormLabel(this, "LabelLow", QStringLiteral("low"), QRect(80, 130, 30, 22));
    AccuracyTB = new QSlider(Qt::Horizontal, this);
    AccuracyTB->setObjectName(QStringLiteral("AccuracyTB"));
    // Five steps, as many as AreaCalcGrid tells apart: 0 to 3 have a divisor of their own and 4
    // takes the fallback.
    AccuracyTB->setRange(0, 4);
    AccuracyTB->setValue(2);
    AccuracyTB->setTickPosition(QSlider::TicksBelow);
    AccuracyTB->setGeometry(112, 128, 180, 26);
    KtFormLabel(this, "LabelHigh", QStringLiteral("high"), QRect(296, 130, 40, 22));
    BtnCalculate = new QPushButton(QStringLiteral("Calculate"), this);
    BtnCalculate->setObjectName(QStringLiteral("BtnCalculate"));
    BtnCalculate->setGeometry(12, 164, 90, kButtonHeight);
    KtFormLabel(this, "LabelCalculated", QStringLiteral("Calculated area:"), QRect(12, 200, 110, 22));
    LabelArea = KtFormLabel(this, "LabelArea", QStringLiteral("-"), QRect(124, 200, 130, 22));
    ComboUnits = new QComboBox(this);
    ComboUnits->setObjectName(QStringLiteral("ComboUnits"));
    // The index is used as the unit number, so the order has to match the factors in AreaCalcText.
    ComboUnits->addItems({QStringLiteral("um²"), QStringLiteral("mm²"), QStringLiteral("cm²"), QStringLiteral("m²")});
    ComboUnits->setCurrentIndex(0);
    ComboUnits->setGeometry(258, 200, 70, 24);
    LabelPerc = KtFormLabel(this, "LabelPerc", QStringLiteral("-"), QRect(334, 200, 80, 22));
    PopupMenu = new QMenu(this);
    QAction* copy = PopupMenu->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("Copy1"));

    // Calculate, not OK, answers Return.
    OkButton->setDefault(false);
    OkButton->setAutoDefault(false);
    OkButton->hide();
    BtnCalculate->setDefault(true);
    CancelButton->setText(QStringLiteral("Done"));

    LabelArea->setContextMenuPolicy(Qt::CustomContextMenu);
    LabelPerc->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LabelArea, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The label is noted before the menu opens, because popup returns at once and Copy1Click
        // runs later without knowing where the menu was opened.
        LabelAreaContextPopup();
        PopupMenu->popup(LabelArea->mapToGlobal(at));
    });
    connect(LabelPerc, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        LabelPercContextPopup();
        PopupMenu->popup(LabelPerc->mapToGlobal(at));
    });
    connect(copy, &QAction::triggered, this, &TDlgAreaCalculator::Copy1Click);
    connect(BtnCalculate, &QPushButton::clicked, this, &TDlgAreaCalculator::ButtonCalcClick);
    connect(ComboUnits, &QComboBox::currentIndexChanged, this, &TDlgAreaCalculator::ComboUnitsChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgAreaCalculator::OkButtonClick);
}

// Keeps the pointer, since later clicks write straight into the record; it has to outlive the use
// of the dialog.
void TDlgAreaCalculator::DlgInit(AreaCalcSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintMicrons(settings->Xmin, EditXmin);
    PrintMicrons(settings->Ymin, EditYmin);
    PrintMicrons(settings->Xmax, EditXmax);
    PrintMicrons(settings->Ymax, EditYmax);
    FillComboBoxExWithLayers(ComboLayers, settings->Layers, settings->LayerId);
}

// Qt stacks override cursors, so a call with true needs exactly one with false after it, on every
// way out. CancelButton is not in the list and stays enabled.
void TDlgAreaCalculator::SetBusy(bool busy)
{
    for (QWidget* w : std::initializer_list<QWidget*>{EditXmin, EditYmin, EditXmax, EditYmax, ComboLayers, HelpButton,
                                                      OkButton, BtnCalculate})
        w->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TDlgAreaCalculator::ButtonCalcClick()
{
    if (!settings_)
        return;
    AreaCalcSettings& s = *settings_;
    s.LayerId = GetLayerIndex(ComboLayers, s.Layers);
    s.Units = ComboUnits->currentIndex();
    // The values go directly into the record, so when a later field fails the earlier ones have
    // already been stored.
    if (GetCoordinate(Text(EditXmin), &s.Xmin) || GetCoordinate(Text(EditYmin), &s.Ymin)
        || GetCoordinate(Text(EditXmax), &s.Xmax) || GetCoordinate(Text(EditYmax), &s.Ymax))
        return;
    // Written as a negated comparison so that equal limits and undefined numbers are refused too.
    // The percentage divides by the size of this range.
    if (!(s.Xmin < s.Xmax) || !(s.Ymin < s.Ymax)) {
        InfoLabel->setStyleSheet(QStringLiteral("color: red"));
        InfoLabel->setText(!(s.Xmin < s.Xmax) ? QStringLiteral("Error: Xmax must be larger than Xmin!")
                                              : QStringLiteral("Error: Ymax must be larger than Ymin!"));
        return;
    }
    InfoLabel->setStyleSheet(QString());
    InfoLabel->setText(QStringLiteral("Creating object list..."));
    LabelArea->setText(QStringLiteral("-"));
    LabelPerc->clear();
    SetBusy(true);
    // Paints the message now; the calculation runs inside this handler, before the event loop gets
    // its next turn.
    repaint();
    // The callback fills in the area and returns false to refuse. With no callback set, the area
    // already in the record is shown.
    if (calc_ && !calc_(this, s.Xmin, s.Ymin, s.Xmax, s.Ymax, s.LayerId, &s.Area)) {
        // A refused calculation has no area: a zero would read as a result.
        s.Area = 0;
        LabelArea->setText(QStringLiteral("-"));
        LabelPerc->setText(QStringLiteral("-"));
        InfoLabel->setStyleSheet(QStringLiteral("color: red"));
        InfoLabel->setText(QStringLiteral("The calculation was refused; no area was calculated."));
        SetBusy(false);
        return;
    }
    ShowValues();
    InfoLabel->setText(QStringLiteral("Ready"));
    SetBusy(false);
}

void TDlgAreaCalculator::ShowValues()
{
    if (!settings_)
        return;
    const AreaCalcSettings& s = *settings_;
    LabelArea->setText(QString::fromStdString(AreaCalcText(s.Area, s.Units)));
    LabelPerc->setText(QString::fromStdString(AreaCalcPercentText(s.Area, s.Xmin, s.Ymin, s.Xmax, s.Ymax)));
}

void TDlgAreaCalculator::ComboUnitsChange()
{
    if (!settings_)
        return;
    settings_->Units = ComboUnits->currentIndex();
    // A zero area is either no result or reads the same in any unit, so the labels can stay as
    // they are.
    if (settings_->Area != 0)
        ShowValues();
}

void TDlgAreaCalculator::LabelAreaContextPopup() { popupLabel_ = LabelArea; }

void TDlgAreaCalculator::LabelPercContextPopup() { popupLabel_ = LabelPerc; }

// Copies the text as shown, without the unit for the area and with its brackets for the
// percentage. Before a context menu has been opened there is no label to copy from.
void TDlgAreaCalculator::Copy1Click()
{
    if (popupLabel_)
        QApplication::clipboard()->setText(popupLabel_->text());
}

// Has nothing to store, because the inputs and the area were written to the record by the
// Calculate button.
void TDlgAreaCalculator::OkButtonClick() { done(mrOk); }
