/*
 * Checks the area calculator: the choice of the grid, the texts for area and percentage, and the
 * dialog around them. The dialog does not compute the area itself; it checks the window, calls the
 * callback given to SetCalcCallback and formats the area that comes back. The callback's return
 * value says whether the calculation was carried out, and a refused one must leave a dash instead
 * of a number. Window coordinates are 1000 times the displayed ones, while areas are in displayed
 * units squared.
 */
#include "BoxTestSupport.h"

#include "components/DlgAreaCalculator.h"
#include "components/KtDialogEntries.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

// At accuracy 0 the expected grid is the window side divided by 100000, lowered to a power of ten
// and held between 0.001 and 10000. A side of 500 gives 0.005 and so 0.001; a side of 1e10 gives
// 100000 and is capped at 10000. For a side of 1e6, accuracy 2 refines the grid to 1 and accuracy
// 3 to 0.1, and accuracy 4 goes no further.
TEST(AreaCalculatorArithmetic, GridFollowsTheWindowAndAccuracy)
{
    const struct {
        double side;
        int accuracy;
        double grid;
    } cases[] = {{1e6, 0, 10},     {1e6, 3, 0.1},   {1e10, 0, 10000}, {1e3, 0, 0.01},
                 {500, 0, 0.001},  {1e6, 2, 1},     {1e6, 4, 0.1},    {1e15, 0, 10000},
                 {0, 0, 0.001}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(AreaCalcGrid(c.side, c.accuracy), c.grid) << c.side << " at " << c.accuracy;
}

TEST(AreaCalculatorArithmetic, UnitsAndPercentage)
{
    // The second argument is the unit index. The expected texts amount to dividing by 1, 1e6, 1e8
    // and 1e12, with three decimals kept.
    EXPECT_EQ(AreaCalcText(1e6, 0), "1000000.000");
    EXPECT_EQ(AreaCalcText(1e6, 1), "1.000");
    EXPECT_EQ(AreaCalcText(1e6, 2), "0.010");
    EXPECT_EQ(AreaCalcText(2.5e12, 3), "2.500");
    // The window side of 1e6 is 1000 displayed units, so the full window is 1000 * 1000 = 1e6 and
    // an equal area is 100%. One decimal is shown, and it is left out when the value is whole.
    EXPECT_EQ(AreaCalcPercentText(1e6, 0, 0, 1e6, 1e6), "(100%)");
    EXPECT_EQ(AreaCalcPercentText(1e6 / 3, 0, 0, 1e6, 1e6), "(33.3%)");
    EXPECT_EQ(AreaCalcPercentText(0, 0, 0, 1e6, 1e6), "(0%)");
    EXPECT_EQ(AreaCalcPercentText(1e6 * 0.12345, 0, 0, 1e6, 1e6), "(12.3%)");
}

TEST(AreaCalculatorDialog, CalculatesShowsAndCopies)
{
    vortest::VisibleMainForm main;
    AreaCalcSettings s;
    s.Xmin = 0;
    s.Ymin = 0;
    s.Xmax = 1e6;
    s.Ymax = 1e6;
    TDlgAreaCalculator dlg(main.Form());
    // The callback reads this variable at each call, so assigning it later changes the next
    // result.
    double covered = 1e6;
    int calls = 0;
    // The checks inside run in the middle of a click on Calculate. At that moment the button must
    // be locked, so a second calculation cannot be started from it, and the progress text must
    // already be set.
    dlg.SetCalcCallback([&](TDlgAreaCalculator* sender, double x1, double y1, double x2, double y2, int,
                            double* area) {
        ++calls;
        EXPECT_EQ(sender, &dlg);
        EXPECT_FALSE(sender->BtnCalculate->isEnabled());
        EXPECT_EQ(sender->InfoLabel->text(), QStringLiteral("Creating object list..."));
        EXPECT_EQ(sender->AccuracyTB->value(), 2);
        EXPECT_DOUBLE_EQ(x2 - x1, 1e6);
        EXPECT_DOUBLE_EQ(y2 - y1, 1e6);
        *area = covered;
        return true;
    });
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Area calculator..."));
    EXPECT_EQ(dlg.HelpContext(), 2520);
    // There is no OK to confirm with, so choices such as the unit go into the record as they are
    // made.
    EXPECT_TRUE(dlg.OkButton->isHidden());
    EXPECT_EQ(dlg.CancelButton->text(), QStringLiteral("Done"));
    EXPECT_EQ(dlg.EditXmax->text(), QStringLiteral("1000"));
    // Before any calculation a unit change keeps the dash.
    dlg.ComboUnits->setCurrentIndex(1);
    EXPECT_EQ(dlg.LabelArea->text(), QStringLiteral("-"));
    dlg.ComboUnits->setCurrentIndex(0);

    dlg.BtnCalculate->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dlg.InfoLabel->text(), QStringLiteral("Ready"));
    EXPECT_TRUE(dlg.BtnCalculate->isEnabled());
    EXPECT_EQ(dlg.LabelArea->text(), QStringLiteral("1000000.000"));
    EXPECT_EQ(dlg.LabelPerc->text(), QStringLiteral("(100%)"));
    // Changing the unit formats the last area again. The call count stays tied to the clicks on
    // Calculate, which the later check for 2 confirms.
    dlg.ComboUnits->setCurrentIndex(1);
    EXPECT_EQ(dlg.LabelArea->text(), QStringLiteral("1.000"));
    dlg.ComboUnits->setCurrentIndex(2);
    EXPECT_EQ(dlg.LabelArea->text(), QStringLiteral("0.010"));
    EXPECT_EQ(s.Units, 2);

    covered = 1e6 / 3;
    dlg.ComboUnits->setCurrentIndex(0);
    dlg.BtnCalculate->click();
    EXPECT_EQ(dlg.LabelPerc->text(), QStringLiteral("(33.3%)"));
    // The popup handler decides which label the copy command takes its text from, so it has to
    // come before Copy1Click.
    dlg.LabelPercContextPopup();
    dlg.Copy1Click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("(33.3%)"));
    dlg.LabelAreaContextPopup();
    dlg.Copy1Click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("333333.333"));

    // An empty or inverted window is refused in red; nothing is calculated.
    dlg.EditXmax->setText(QStringLiteral("0"));
    // Xmax equals Xmin here, so a window of zero width is refused just like an inverted one.
    dlg.BtnCalculate->click();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dlg.InfoLabel->text(), QStringLiteral("Error: Xmax must be larger than Xmin!"));
    // X is made valid first; otherwise its message would appear again instead of the one for Y.
    dlg.EditXmax->setText(QStringLiteral("5"));
    dlg.EditYmax->setText(QStringLiteral("-1"));
    dlg.BtnCalculate->click();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dlg.InfoLabel->text(), QStringLiteral("Error: Ymax must be larger than Ymin!"));
}

// A refused calculation shows no number: the results go back to "-", a unit
// change keeps them, and the next calculation that runs shows its own.
TEST(AreaCalculatorDialog, ARefusedCalculationLeavesNoArea)
{
    vortest::VisibleMainForm main;
    AreaCalcSettings s;
    s.Xmax = 1e6;
    s.Ymax = 1e6;
    TDlgAreaCalculator dlg(main.Form());
    bool refuse = false;
    // A refusal still writes 0 to the area, so the dialog has to go by the return value and must
    // not show that 0 as a result.
    dlg.SetCalcCallback([&](TDlgAreaCalculator*, double, double, double, double, int, double* area) {
        *area = refuse ? 0 : 5e5;
        return !refuse;
    });
    dlg.DlgInit(&s);
    dlg.BtnCalculate->click();
    EXPECT_EQ(dlg.LabelArea->text(), QStringLiteral("500000.000"));

    refuse = true;
    dlg.BtnCalculate->click();
    EXPECT_EQ(dlg.LabelArea->text(), QStringLiteral("-"));
    EXPECT_EQ(dlg.LabelPerc->text(), QStringLiteral("-"));
    EXPECT_EQ(dlg.InfoLabel->text(), QStringLiteral("The calculation was refused; no area was calculated."));
    EXPECT_TRUE(dlg.BtnCalculate->isEnabled());
    EXPECT_TRUE(dlg.EditXmin->isEnabled());
    // An override cursor applies to the whole application, so one left behind by a refusal would
    // stay on after the calculation.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    dlg.ComboUnits->setCurrentIndex(1);
    EXPECT_EQ(dlg.LabelArea->text(), QStringLiteral("-"));

    refuse = false;
    dlg.BtnCalculate->click();
    // The unit chosen after the refusal is still in force: 500000 / 1e6 = 0.500, which is half of
    // the window.
    EXPECT_EQ(dlg.LabelArea->text(), QStringLiteral("0.500"));
    EXPECT_EQ(dlg.LabelPerc->text(), QStringLiteral("(50%)"));
    EXPECT_EQ(dlg.InfoLabel->text(), QStringLiteral("Ready"));
}
