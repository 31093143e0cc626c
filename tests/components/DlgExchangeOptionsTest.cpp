// The option dialogs of the exchange formats: their arithmetic, and each
// dialog through its entry or offscreen with its record.
#include "BoxTestSupport.h"

#include "components/DlgExchangeOptions.h"
#include "components/KtDialogEntries.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using vortest::OnModal;
using vortest::RecordingSink;

TEST(ExchangeOptions, Arithmetic)
{
    // The result is the index of the unit button: 0 for a millimetre, 1 for a micrometre, 2 for a
    // typed value. The match is exact, so 999999.9 nm counts as typed.
    EXPECT_EQ(ExchangeUnitChoice(1000000), 0);
    EXPECT_EQ(ExchangeUnitChoice(1000), 1);
    EXPECT_EQ(ExchangeUnitChoice(999999.9), 2);
    // The unit is held between 1 nm and 1e9 nm, that is one metre.
    EXPECT_EQ(ClampExchangeUnit(0), 1);
    EXPECT_EQ(ClampExchangeUnit(5e9), 1e9);
    // One mil is 25400 nm, yet the result is 1000: the edits show a length divided by 1000, so
    // this value appears as 1.
    EXPECT_DOUBLE_EQ(NanometresToShownMils(25400), 1000);
    EXPECT_DOUBLE_EQ(ShownMilsToNanometres(1000), 25400);
    // Each digit count may run from 0 to 7, and one bad count is enough to refuse the pair.
    EXPECT_TRUE(GerberFormatValid(0, 7));
    EXPECT_TRUE(GerberFormatValid(7, 0));
    EXPECT_FALSE(GerberFormatValid(8, 2));
    EXPECT_FALSE(GerberFormatValid(2, -1));
    const struct {
        // The size is x / resolution times y / resolution bits, divided by 8. With 1e7 each way at
        // 1000 that is 1e8 bits. Plain bytes are shown below 9000; 9000 bytes are 8.79 kB, shown
        // as 9. A zero resolution or an empty area gives no text.
        double x, y, resolution;
        const char* text;
    } sizes[] = {
        {1e7, 1e7, 1000, "12 MB"},          // 12.5 million bytes = 11.92 MB
        {1e7, 1e7, 100, "error (>100MB)"},
        {8999 * 8, 1, 1, "8999 bytes"},
        {9000 * 8, 1, 1, "9 kB"},
        {1000, 1000, 0, ""},
        {0, 1000, 1, ""},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(BitmapSizeText(0, 0, c.x, c.y, c.resolution), c.text) << c.x << " " << c.resolution;
}

TEST(ExchangeOptions, DxfThroughItsEntry)
{
    vortest::VisibleMainForm main;
    DXF_Settings s;
    // A tenth of a nanometre below a millimetre, so the dialog must pick the typed unit and show
    // it with all its digits.
    s.Unit = 999999.9;
    s.DefLineWidth = 2500;
    s.AngleResolution = 0.5;
    // Reading a file brings up the line width and angle fields, which stay hidden for writing.
    s.Import = true;
    OnModal([](TDlgDxfImport* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("DXF options..."));
        EXPECT_EQ(dlg->HelpContext(), 730);
        EXPECT_TRUE(dlg->RadioButton3->isChecked());
        EXPECT_EQ(dlg->Edit1->text(), QStringLiteral("999.9999"));
        EXPECT_EQ(dlg->Edit2->text(), QStringLiteral("2.5"));
        EXPECT_EQ(dlg->Edit3->text(), QStringLiteral("0.5"));
        EXPECT_FALSE(dlg->Edit2->isHidden());
        // Edit1 still holds 999.9999, but the chosen button decides, so the unit comes back as
        // exactly 1000000.
        dlg->RadioButton1->setChecked(true);
        dlg->Edit3->setText(QStringLiteral("1"));
        dlg->CheckBox2->setChecked(true);
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoDxfOptionsDlg(&s));
    EXPECT_EQ(s.Unit, 1000000);
    EXPECT_EQ(s.AngleResolution, 1);
    EXPECT_EQ(s.DefLineWidth, 2500);
    EXPECT_TRUE(s.AutoConnect);
    EXPECT_FALSE(s.AutoXOR);
}

TEST(ExchangeOptions, DxfWriterAsksOnlyTheUnit)
{
    RecordingSink sink;
    DXF_Settings s;
    s.Unit = 1000;
    s.DefLineWidth = 7;
    s.AngleResolution = 3;
    // These two flags are the opposite of what the hidden boxes are set to below. They must come
    // back unchanged, since hidden controls are not read.
    s.OnlyDefLine = false;
    s.AutoXOR = true;
    TDlgDxfImport dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_TRUE(dlg.RadioButton2->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(dlg.Edit2), static_cast<QWidget*>(dlg.Edit3),
                       static_cast<QWidget*>(dlg.CheckBox1), static_cast<QWidget*>(dlg.CheckBox3)})
        EXPECT_TRUE(w->isHidden());
    dlg.CheckBox1->setChecked(true);
    dlg.CheckBox3->setChecked(false);
    // Selects the typed unit, so the text of Edit1 counts. The record keeps 1000 until an OK
    // succeeds.
    dlg.RadioButton3->setChecked(true);
    dlg.Edit1->setText(QStringLiteral("abc"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'abc' is not a valid number");
    EXPECT_EQ(s.Unit, 1000);
    // A unit of 0 would divide by zero: the smallest unit is 1 nm.
    dlg.Edit1->setText(QStringLiteral("0"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(s.Unit, 1);
    EXPECT_EQ(s.DefLineWidth, 7);
    EXPECT_EQ(s.AngleResolution, 3);
    EXPECT_FALSE(s.OnlyDefLine);
    EXPECT_TRUE(s.AutoXOR);
}

TEST(ExchangeOptions, EmkSwitchesBetweenMilsAndMicrometres)
{
    EMK_Settings s;
    // In mils these are 1, 0.01 and 100, as one mil is 25400 nm.
    s.Unit = 25400;
    s.MinFlash = 254;
    s.MaxFlash = 2540000;
    s.Metric = false;
    TDlgEmkOptions dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("EMK options..."));
    EXPECT_EQ(dlg.HelpContext(), 232);
    EXPECT_EQ(dlg.Edit1->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg.UnitLabel2->text(), QStringLiteral("mils"));
    // Switching converts the texts in place, 1 mil to 25.4 um, and the unit labels change with
    // them.
    dlg.RadioButton1->click();
    EXPECT_EQ(dlg.Edit1->text(), QStringLiteral("25.4"));
    EXPECT_EQ(dlg.UnitLabel3->text(), QStringLiteral("um"));
    // Switching back has to restore the earlier texts, so the round trip must not add rounding
    // digits.
    dlg.RadioButton2->click();
    EXPECT_EQ(dlg.Edit1->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg.Edit3->text(), QStringLiteral("100"));
    // Typed in the unit now shown: 2 mils are stored as 50800 nm.
    dlg.Edit2->setText(QStringLiteral("2"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_FALSE(s.Metric);
    // Compared with a tolerance because the value passes through a text and a conversion factor.
    EXPECT_DOUBLE_EQ(s.Unit, 25400);
    EXPECT_DOUBLE_EQ(s.MinFlash, 50800);
    EXPECT_DOUBLE_EQ(s.MaxFlash, 2540000);
}

TEST(ExchangeOptions, GerberDigitsAndCharacters)
{
    RecordingSink sink;
    GBR_Settings s;
    s.Integers = 2;
    s.Decimals = 4;
    s.EndOfBlock = ';';
    s.ParamDelimiter = '%';
    s.Inches = true;
    TDlgGbrOptions dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Gerber RS-274X options..."));
    EXPECT_EQ(dlg.Edit3->text(), QStringLiteral(";"));
    EXPECT_TRUE(dlg.RadioInches->isChecked());
    // One above the limit of 7. It is a number, so it draws the format message, while the x below
    // fails earlier as no number.
    dlg.Edit1->setText(QStringLiteral("8"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    dlg.Edit1->setText(QStringLiteral("x"));
    dlg.OkButton->click();
    // Each refused OK adds one message and leaves the dialog open, so the two appear in click
    // order.
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].text, u"Invalid coordinate format.");
    EXPECT_EQ(sink.requests[1].text, u"'x' is not a valid number");
    EXPECT_EQ(s.Integers, 2);
    // 0 and 7 are the two ends of the permitted range, and both must be accepted.
    dlg.Edit1->setText(QStringLiteral("0"));
    dlg.Edit2->setText(QStringLiteral("7"));
    dlg.Edit4->clear();
    dlg.RadioMillimeters->setChecked(true);
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(s.Integers, 0);
    EXPECT_EQ(s.Decimals, 7);
    EXPECT_EQ(s.EndOfBlock, ';');
    // An empty edit keeps its character: a NUL would end every block.
    EXPECT_EQ(s.ParamDelimiter, '%');
    EXPECT_FALSE(s.Inches);
}

// Reading a file, the dialog shows the zeros it omits and what that rests
// on; a choice of its own beside the unit, fixed where the file states it.
TEST(ExchangeOptions, DrillZeros)
{
    const struct {
        // The layout of zeros found for the file and what that finding is based on.
        int32_t zeros, from;
        const char* label;
        // False just for the header case: what the file states itself cannot be overridden, while
        // a finding from numbers or a guess can.
        bool changeable;
    } cases[] = {
        {TAP_Settings::kZerosLeading, TAP_Settings::kZerosFromNumbers, "as the file's numbers show", true},
        {TAP_Settings::kZerosLeading, TAP_Settings::kZerosFromGuess, "the file's numbers do not show it", true},
        {TAP_Settings::kZerosTrailing, TAP_Settings::kZerosFromHeader, "as the file states", false},
    };
    for (const auto& c : cases) {
        // Adds the label to failures in this pass, which would otherwise not tell which case
        // broke.
        SCOPED_TRACE(c.label);
        TAP_Settings t;
        t.Integers = 2;
        t.Decimals = 4;
        t.Inches = true;
        t.Zeros = c.zeros;
        t.ZerosFrom = c.from;
        TDlgTapOptions tap(nullptr);
        tap.DlgInit(&t);
        EXPECT_FALSE(tap.RadioLeading->isHidden());
        EXPECT_EQ(tap.LabelZerosFrom->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(tap.RadioLeading->isChecked(), c.zeros == TAP_Settings::kZerosLeading);
        EXPECT_EQ(tap.RadioTrailing->isEnabled(), c.changeable);
        if (c.changeable)
            (c.zeros == TAP_Settings::kZerosLeading ? tap.RadioTrailing : tap.RadioLeading)->click();
        // Qt radio buttons under one parent exclude each other unless grouped, so a click on the
        // zeros must not have cleared the unit.
        EXPECT_TRUE(tap.RadioInches->isChecked());
        tap.OkButton->click();
        EXPECT_EQ(tap.result(), mrOk);
        EXPECT_TRUE(t.Inches);
        // Covers both outcomes at once: a changeable case was clicked to the other value and must
        // differ, while the fixed one must be the same.
        EXPECT_EQ(t.Zeros == c.zeros, !c.changeable);
    }
}

TEST(ExchangeOptions, DrillStlAndPostScript)
{
    TAP_Settings t;
    t.Integers = 2;
    t.Decimals = 4;
    TDlgTapOptions tap(nullptr);
    tap.DlgInit(&t);
    EXPECT_EQ(tap.windowTitle(), QStringLiteral("Drill file options..."));
    EXPECT_EQ(tap.HelpContext(), 746);
    EXPECT_TRUE(tap.RadioMillimeters->isChecked());
    // Nine digits are accepted here, whereas the Gerber dialog stops at 7.
    tap.Edit1->setText(QStringLiteral("9"));
    tap.RadioInches->setChecked(true);
    tap.OkButton->click();
    EXPECT_EQ(tap.result(), mrOk);
    EXPECT_EQ(t.Integers, 9);
    EXPECT_TRUE(t.Inches);

    // An export is not asked for zeros.
    EXPECT_TRUE(tap.RadioLeading->isHidden());
    EXPECT_TRUE(tap.LabelZerosFrom->isHidden());
    // Still the default after OK, so the hidden choice wrote nothing into the record.
    EXPECT_EQ(t.Zeros, 0);

    STL_Settings s;
    s.Unit = 1000000;
    s.Thickness = 1500;
    TDlgStlExport stl(nullptr);
    stl.DlgInit(&s);
    EXPECT_EQ(stl.windowTitle(), QStringLiteral("STL export options..."));
    EXPECT_TRUE(stl.RadioButton1->isChecked());
    EXPECT_EQ(stl.Edit2->text(), QStringLiteral("1.5"));
    // With the third button the typed value counts, and 2.5 um becomes 2500 nm.
    stl.RadioButton3->setChecked(true);
    stl.Edit1->setText(QStringLiteral("2.5"));
    stl.CheckBox1->setChecked(true);
    stl.OkButton->click();
    EXPECT_EQ(s.Unit, 2500);
    EXPECT_TRUE(s.SelectedOnly);

    PostscriptSettings p;
    // A plain factor, not a length: 2 is shown as 2 and 0.5 is stored as 0.5, without the division
    // by 1000.
    p.Scale = 2;
    p.Encapsulated = true;
    TDlgEpsOptions eps(nullptr);
    eps.DlgInit(&p);
    EXPECT_EQ(eps.windowTitle(), QStringLiteral("Encapsulated postscript output..."));
    EXPECT_EQ(eps.HelpContext(), 740);
    EXPECT_EQ(eps.Edit1->text(), QStringLiteral("2"));
    eps.Edit1->setText(QStringLiteral("0.5"));
    eps.CB2->setChecked(true);
    eps.OkButton->click();
    EXPECT_EQ(p.Scale, 0.5);
    EXPECT_TRUE(p.Invert);
    // The flag selects the window title, so a second dialog is opened on the same record.
    p.Encapsulated = false;
    TDlgEpsOptions ps(nullptr);
    ps.DlgInit(&p);
    EXPECT_EQ(ps.windowTitle(), QStringLiteral("Postscript output..."));
}

TEST(ExchangeOptions, BitmapExportShowsItsSize)
{
    BmpExportSettings s;
    s.Xmin = 0;
    s.Ymin = 0;
    // In nanometres, so the area is 10 mm square. At a resolution of 1000 it gives the 12 MB
    // worked out in the arithmetic test.
    s.Xmax = 1e7;
    s.Ymax = 1e7;
    s.Resolution = 1000;
    TKtDlgBmpExport dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Bitmap export..."));
    EXPECT_EQ(dlg.LabelSize->text(), QStringLiteral("12 MB"));
    // 0.1 um is 100 nm, ten times finer each way and so a hundred times the size. The label
    // follows the text at once, without OK.
    dlg.EditResolution->setText(QStringLiteral("0.1"));
    EXPECT_EQ(dlg.LabelSize->text(), QStringLiteral("error (>100MB)"));
    // A field that is no number leaves the size as it was.
    dlg.EditXmax->setText(QStringLiteral("wide"));
    EXPECT_EQ(dlg.LabelSize->text(), QStringLiteral("error (>100MB)"));
    // The same 1e7 nm as at the start, now as micrometres; OK needs a readable number here again.
    dlg.EditXmax->setText(QStringLiteral("10000"));
    dlg.CBInvert->setChecked(true);
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    // OK took the value although the label reported an error, so the size text informs and does
    // not block.
    EXPECT_EQ(s.Resolution, 100);
    EXPECT_TRUE(s.Invert);
}
