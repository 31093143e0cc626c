/*
 * Checks how an array of symbols is converted between the values typed in the dialog and the
 * stored record. The record keeps three points, a signed magnification and an angle, besides the
 * counts and spacings. ArrayFromDialogValues derives the points, and ArrayDialogValuesOf recovers
 * the typed values from the record. The dialog tests then open TDlgArray on such a record and
 * check what OK writes and what a refused OK leaves alone.
 */
#include "BoxTestSupport.h"

#include "components/DlgArray.h"
#include "components/KtDialogEntries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

using vortest::RecordingSink;

namespace {

// Puts the derived fields into one list; the expected lists below use the same order.
std::vector<double> Points(const ArraySettings& s)
{
    return {s.OriginX, s.OriginY, s.ColumnEndX, s.ColumnEndY, s.RowEndX, s.RowEndY, s.Magnification, s.Angle};
}

// The grid is fixed at 3 columns and 2 rows, which the expected points rely on. Spacings are in
// record units, the angle is in degrees and the size in percent.
ArrayDialogValues Typed(double columnSpacing, double rowSpacing, bool mirror = false, double angle = 0,
                        double size = 100)
{
    ArrayDialogValues t;
    t.Columns = 3;
    t.Rows = 2;
    t.ColumnSpacing = columnSpacing;
    t.RowSpacing = rowSpacing;
    t.Mirror = mirror;
    t.Angle = angle;
    t.Size = size;
    return t;
}

} // namespace

// Each end point lies count times spacing from the origin, one step beyond the last element: 3 *
// 10000 = 30000 and 2 * 20000 = 40000. A negative spacing moves the origin to the far element
// instead: -(3 - 1) * 10000 = -20000, with the column end at -20000 + 30000 = 10000.
TEST(ArrayArithmetic, PointsFromTheTypedGrid)
{
    struct Case {
        const char* what;
        ArrayDialogValues typed;
        std::vector<double> points;
    };
    // Mirroring sends the rows towards negative Y and makes the magnification negative. The angle
    // turns the finished points, so at 90 degrees (30000, 0) becomes (0, 30000). Angles are stored
    // between -180 and 180: 270 - 360 = -90 and -190 + 360 = 170.
    const Case cases[] = {
        {"3 columns at 10, 2 rows at 20", Typed(10000, 20000), {0, 0, 30000, 0, 0, 40000, 1, 0}},
        {"mirrored", Typed(10000, 20000, true), {0, 0, 30000, 0, 0, -40000, -1, 0}},
        {"columns to the left", Typed(-10000, 20000), {-20000, 0, 10000, 0, -20000, 40000, 1, 0}},
        {"rows downwards", Typed(10000, -20000), {0, -20000, 30000, -20000, 0, 20000, 1, 0}},
        {"rows upwards when mirrored", Typed(10000, -20000, true), {0, 20000, 30000, 20000, 0, -20000, -1, 0}},
        {"turned by 90", Typed(10000, 20000, false, 90), {0, 0, 0, 30000, -40000, 0, 1, 90}},
        {"270 is -90", Typed(10000, 20000, false, 270), {0, 0, 0, -30000, 40000, 0, 1, -90}},
        {"-190 is 170", Typed(0, 0, false, -190), {0, 0, 0, 0, 0, 0, 1, 170}},
        {"size 50 mirrored", Typed(0, 0, true, 0, 50), {0, 0, 0, 0, 0, 0, -0.5, 0}},
    };
    for (const Case& k : cases) {
        ArraySettings s;
        ArrayFromDialogValues(k.typed, &s);
        const std::vector<double> p = Points(s);
        for (size_t i = 0; i < p.size(); ++i)
            EXPECT_NEAR(p[i], k.points[i], 1e-9) << k.what << " value " << i;
        // The points run the same way for either sign of the spacing, so the sign has to be kept
        // in the spacing fields.
        EXPECT_EQ(s.ColumnSpacing, k.typed.ColumnSpacing) << k.what;
        EXPECT_EQ(s.RowSpacing, k.typed.RowSpacing) << k.what;
        // Opening the record shows what was typed.
        const ArrayDialogValues back = ArrayDialogValuesOf(s);
        // The position shown is that of the first element as typed, not the stored origin. For
        // columns to the left the origin is -20000, yet X must read 0 again.
        EXPECT_NEAR(back.X, 0, 1e-9) << k.what;
        EXPECT_NEAR(back.Y, 0, 1e-9) << k.what;
        EXPECT_EQ(back.Mirror, k.typed.Mirror) << k.what;
        EXPECT_NEAR(back.Size, k.typed.Size, 1e-9) << k.what;
    }
    // Counts below 1 become 1; a huge angle comes into range at once.
    ArrayDialogValues t = Typed(10000, 10000, false, 1e300);
    t.Columns = 0;
    t.Rows = -5;
    ArraySettings s;
    ArrayFromDialogValues(t, &s);
    EXPECT_EQ(s.Columns, 1);
    EXPECT_EQ(s.Rows, 1);
    // Repeated subtraction of 360 could not achieve this, because 360 is far below the precision
    // of a double at 1e300.
    EXPECT_GE(s.Angle, -180);
    EXPECT_LE(s.Angle, 180);
}

TEST(ArrayDialog, OpensOnTheRecordAndWritesItOnOk)
{
    ArraySettings s;
    s.Symbols = {u"a", u"cell", u"pad"};
    s.SymbolName = u"cell";
    // Building the record from typed values keeps its points, counts and spacings consistent with
    // each other.
    ArrayFromDialogValues(Typed(-10000, 20000, true, 0, 50), &s);
    TDlgArray dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Array properties..."));
    EXPECT_EQ(dlg.HelpContext(), 2170);
    EXPECT_EQ(dlg.SymbolComboBox->count(), 3);
    EXPECT_EQ(dlg.SymbolComboBox->currentText(), QStringLiteral("cell"));
    EXPECT_EQ(dlg.EditX->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.EditY->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.EditSize->text(), QStringLiteral("50"));
    EXPECT_EQ(dlg.EditColSpacing->text(), QStringLiteral("-10"));
    EXPECT_EQ(dlg.EditRowSpacing->text(), QStringLiteral("20"));
    EXPECT_EQ(dlg.EditColumns->text(), QStringLiteral("3"));
    EXPECT_EQ(dlg.EditRows->text(), QStringLiteral("2"));
    EXPECT_TRUE(dlg.CheckBoxMirror->isChecked());

    dlg.SymbolComboBox->setCurrentIndex(2);
    dlg.CheckBoxMirror->setChecked(false);
    dlg.EditColSpacing->setText(QStringLiteral("10"));
    // A count of 0 is accepted and becomes 1, so the row end expected below is 1 * 20000.
    dlg.EditRows->setText(QStringLiteral("0"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(s.SymbolName, u"pad");
    EXPECT_EQ(s.Rows, 1);
    // With the mirror off the magnification is +0.5 and the rows run upwards. The size does not
    // scale the spacings: the columns still end at 30000.
    EXPECT_EQ(Points(s), (std::vector<double>{0, 0, 30000, 0, 0, 20000, 0.5, 0}));
}

TEST(ArrayDialog, AnUnreadableNumberKeepsTheDialogOpen)
{
    RecordingSink sink;
    ArraySettings s;
    s.Columns = 2;
    s.Rows = 2;
    s.ColumnSpacing = s.RowSpacing = 1000;
    // Fills in the points that belong to the counts and spacings just set, so the record is
    // complete before it is copied for comparison.
    ArrayFromDialogValues(ArrayDialogValuesOf(s), &s);
    const ArraySettings before = s;
    TDlgArray dlg(nullptr);
    dlg.DlgInit(&s);
    dlg.EditAngle->setText(QStringLiteral("abc"));
    dlg.OkButton->click();
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'abc' is not a valid number");
    EXPECT_NE(dlg.result(), mrOk);
    // A refused OK must not write a part of the fields, so the whole set of points is compared.
    EXPECT_EQ(Points(s), Points(before));
    EXPECT_TRUE(DialogAvailable("DoArrayDlg"));
}
