#include "components/DlgDuplicate.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtSmallControls.h"
#include "foundation/KtMisc.h"
#include "foundation/KtParser.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

constexpr int kPitch = 28;
constexpr int kTop = 12;
constexpr int kEditLeft = 190;
constexpr int kEditWidth = 110;
constexpr int kEditHeight = 22;

int RowY(int row) { return kTop + row * kPitch; }

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

QLineEdit* Row(TKtDlgBase* dialog, QWidget* page, const char* label, const QString& caption, const char* name,
               int row, bool numeric = true)
{
    KtFormLabel(page, label, caption, QRect(12, RowY(row), kEditLeft - 16, kEditHeight));
    return KtFormEdit(dialog, page, name, QRect(kEditLeft, RowY(row), kEditWidth, kEditHeight), numeric);
}

QCheckBox* Check(QWidget* page, const char* name, const QString& caption, int x, int row)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, RowY(row), 220, kEditHeight);
    return box;
}

} // namespace

double FullCircleStepAngle(int count) { return 360.0 / count; }

TDlgDuplicate::TDlgDuplicate(QWidget* owner) : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Duplicate..."));
    SetHelpContext(kHelpContext);
    SetClientSize(520, 290 + kBottomPanelHeight);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(8, 8, 504, 274);

    auto* array = new QWidget;
    CheckBoxArray = Check(array, "CheckBoxArray", QStringLiteral("Create symbol array"), 12, 0);
    EditRows = Row(this, array, "LabelRows", QStringLiteral("Rows:"), "EditRows", 1);
    EditColumns = Row(this, array, "LabelColumns", QStringLiteral("Columns:"), "EditColumns", 2);
    EditRowSpacing = Row(this, array, "LabelRowSpacing", QStringLiteral("Row spacing:"), "EditRowSpacing", 3);
    EditColSpacing = Row(this, array, "LabelColSpacing", QStringLiteral("Column spacing:"), "EditColSpacing", 4);
    EditRowShear = Row(this, array, "LabelRowShear", QStringLiteral("Row shear:"), "EditRowShear", 5);
    EditColShear = Row(this, array, "LabelColShear", QStringLiteral("Column shear:"), "EditColShear", 6);
    PageControl->addTab(array, QStringLiteral("Array"));

    auto* radial = new QWidget;
    EditRotNum = Row(this, radial, "LabelRotNum", QStringLiteral("Number of instances:"), "EditRotNum", 0);
    EditRotAngle = Row(this, radial, "LabelRotAngle", QStringLiteral("Step angle:"), "EditRotAngle", 1);
    CheckBoxCircle = Check(radial, "CheckBoxCircle", QStringLiteral("Full circle"), kEditLeft + kEditWidth + 10, 1);
    CheckBoxRotate = Check(radial, "CheckBoxRotate", QStringLiteral("Rotate object(s)"), kEditLeft, 2);
    EditRotX = Row(this, radial, "LabelRotOrigin", QStringLiteral("Origin:"), "EditRotX", 3);
    KtFormLabel(radial, "LabelComma", QStringLiteral(","), QRect(kEditLeft + kEditWidth + 3, RowY(3), 8, kEditHeight));
    EditRotY = KtFormEdit(this, radial, "EditRotY", QRect(kEditLeft + kEditWidth + 12, RowY(3), kEditWidth, kEditHeight));
    KtFormLabel(radial, "LabelCcw", QStringLiteral("Positive angles are counter clockwise"),
                QRect(12, RowY(5), 400, kEditHeight));
    PageControl->addTab(radial, QStringLiteral("Radial"));

    auto* line = new QWidget;
    EditLineNum = Row(this, line, "LabelLineNum", QStringLiteral("Number of instances:"), "EditLineNum", 0);
    EditLineDx = Row(this, line, "LabelLineDx", QStringLiteral("Horizontal displacement:"), "EditLineDx", 1);
    EditLineDy = Row(this, line, "LabelLineDy", QStringLiteral("Vertical displacement:"), "EditLineDy", 2);
    PageControl->addTab(line, QStringLiteral("Line"));

    auto* curve = new QWidget;
    KtFormLabel(curve, "LabelCurveNote", QStringLiteral("Enter equations for parametrized curve as function of t"),
                QRect(12, RowY(0), 480, kEditHeight));
    EditCurveX = Row(this, curve, "LabelCurveX", QStringLiteral("x(t) ="), "EditCurveX", 1, false);
    EditCurveY = Row(this, curve, "LabelCurveY", QStringLiteral("y(t) ="), "EditCurveY", 2, false);
    EditCurveA = Row(this, curve, "LabelCurveA", QStringLiteral("angle(t) ="), "EditCurveA", 3, false);
    EditCurveStart = Row(this, curve, "LabelCurveStart", QStringLiteral("start:"), "EditCurveStart", 4);
    EditCurveStep = Row(this, curve, "LabelCurveStep", QStringLiteral("step:"), "EditCurveStep", 5);
    EditCurveNum = Row(this, curve, "LabelCurveNum", QStringLiteral("number of steps:"), "EditCurveNum", 6);
    KtOrigin1 = new TKtOrigin(curve);
    KtOrigin1->setObjectName(QStringLiteral("KtOrigin1"));
    KtOrigin1->setGeometry(kEditLeft + kEditWidth + 30, RowY(1), 61, 61);
    PageControl->addTab(curve, QStringLiteral("Curve"));

    connect(EditRows, &QLineEdit::textChanged, this, &TDlgDuplicate::EditRowsChange);
    connect(EditColumns, &QLineEdit::textChanged, this, &TDlgDuplicate::EditColumnsChange);
    connect(CheckBoxArray, &QCheckBox::toggled, this, &TDlgDuplicate::CheckBoxArrayClick);
    connect(CheckBoxCircle, &QCheckBox::toggled, this, &TDlgDuplicate::CheckBoxCircleClick);
    connect(EditRotNum, &QLineEdit::textChanged, this, &TDlgDuplicate::EditRotNumChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgDuplicate::OkButtonClick);
}

void TDlgDuplicate::DlgInit(DuplicateSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintNumber(settings->Rows, EditRows);
    PrintNumber(settings->Columns, EditColumns);
    PrintNumber(settings->RadialCount, EditRotNum);
    PrintNumber(settings->LineCount, EditLineNum);
    PrintMicrons(settings->RowSpacing, EditRowSpacing);
    PrintMicrons(settings->ColumnSpacing, EditColSpacing);
    PrintMicrons(settings->RowShear, EditRowShear);
    PrintMicrons(settings->ColumnShear, EditColShear);
    PrintMicrons(settings->RadialCenterX, EditRotX);
    PrintMicrons(settings->RadialCenterY, EditRotY);
    PrintMicrons(settings->LineDx, EditLineDx);
    PrintMicrons(settings->LineDy, EditLineDy);
    PrintDouble(settings->StepAngle, EditRotAngle);
    PrintDouble(settings->Start, EditCurveStart);
    PrintDouble(settings->Step, EditCurveStep);
    PrintNumber(settings->Steps, EditCurveNum);
    CheckBoxRotate->setChecked(settings->Rotate);
    {
        // The stored angle is shown as it is; only a change of the count
        // recomputes it.
        const bool blocked = CheckBoxCircle->blockSignals(true);
        CheckBoxCircle->setChecked(settings->FullCircle);
        CheckBoxCircle->blockSignals(blocked);
    }
    CheckBoxArray->setChecked(settings->SymbolArray);
    CheckBoxArray->setEnabled(settings->SymbolArray);
    KtOrigin1->SetSelectedButton(settings->CurveOrigin);
    EditCurveX->setText(QString::fromStdString(settings->CurveX));
    EditCurveY->setText(QString::fromStdString(settings->CurveY));
    EditCurveA->setText(QString::fromStdString(settings->CurveAngle));
    if (settings->Page >= 0 && settings->Page < PageControl->count())
        PageControl->setCurrentIndex(settings->Page);
    EditRowSpacing->setEnabled(settings->Rows >= 2);
    EditColSpacing->setEnabled(settings->Columns >= 2);
    CheckBoxArrayClick();
    EditRotAngle->setEnabled(!CheckBoxCircle->isChecked());
}

void TDlgDuplicate::EditRowsChange()
{
    int n = 0;
    if (!GetNumberNoMessage(Text(EditRows), &n))
        EditRowSpacing->setEnabled(n >= 2);
}

void TDlgDuplicate::EditColumnsChange()
{
    int n = 0;
    if (!GetNumberNoMessage(Text(EditColumns), &n))
        EditColSpacing->setEnabled(n >= 2);
}

void TDlgDuplicate::CheckBoxArrayClick()
{
    // A symbol array has no shear.
    EditRowShear->setEnabled(!CheckBoxArray->isChecked());
    EditColShear->setEnabled(!CheckBoxArray->isChecked());
}

void TDlgDuplicate::CheckBoxCircleClick()
{
    EditRotAngle->setEnabled(!CheckBoxCircle->isChecked());
    EditRotNumChange();
}

void TDlgDuplicate::EditRotNumChange()
{
    int n = 0;
    if (CheckBoxCircle->isChecked() && !GetNumberNoMessage(Text(EditRotNum), &n) && n >= 1)
        PrintDouble(FullCircleStepAngle(n), EditRotAngle);
}

void TDlgDuplicate::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    // Read into a copy: a field that fails leaves the caller's record, page
    // too, as it came.
    DuplicateSettings r = *settings_;
    r.Page = PageControl->currentIndex();
    switch (r.Page) {
    case 0:
        r.SymbolArray = CheckBoxArray->isChecked();
        if (GetNumber(Text(EditRows), &r.Rows) || GetNumber(Text(EditColumns), &r.Columns)
            || GetCoordinate(Text(EditRowSpacing), &r.RowSpacing)
            || GetCoordinate(Text(EditColSpacing), &r.ColumnSpacing)
            || GetCoordinate(Text(EditRowShear), &r.RowShear) || GetCoordinate(Text(EditColShear), &r.ColumnShear))
            return;
        break;
    case 1:
        r.Rotate = CheckBoxRotate->isChecked();
        r.FullCircle = CheckBoxCircle->isChecked();
        if (GetNumber(Text(EditRotNum), &r.RadialCount) || GetDouble(Text(EditRotAngle), &r.StepAngle)
            || GetCoordinate(Text(EditRotX), &r.RadialCenterX) || GetCoordinate(Text(EditRotY), &r.RadialCenterY))
            return;
        break;
    case 2:
        if (GetNumber(Text(EditLineNum), &r.LineCount) || GetCoordinate(Text(EditLineDx), &r.LineDx)
            || GetCoordinate(Text(EditLineDy), &r.LineDy))
            return;
        break;
    case 3: {
        r.CurveOrigin = KtOrigin1->SelectedButton();
        r.CurveX = Text(EditCurveX);
        r.CurveY = Text(EditCurveY);
        r.CurveAngle = Text(EditCurveA);
        if (GetDouble(Text(EditCurveStart), &r.Start) || GetDouble(Text(EditCurveStep), &r.Step)
            || GetNumber(Text(EditCurveNum), &r.Steps))
            return;
        // A test evaluation at the first t; its values are not kept.
        const struct {
            const std::string& text;
            const char16_t* message;
        } tests[] = {{r.CurveX, u"Error in expression for x(t)"},
                     {r.CurveY, u"Error in expression for y(t)"},
                     {r.CurveAngle, u"Error in expression for angle(t)"}};
        for (const auto& test : tests) {
            double value = 0;
            if (EvaluateExpression(test.text, r.Start, &value) != 0) {
                ShowQ6Error(test.message);
                return;
            }
        }
        break;
    }
    default:
        break;
    }
    *settings_ = r;
    done(mrOk);
}
