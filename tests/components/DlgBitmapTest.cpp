/*
 * Checks the bitmap placement dialog and the matrix arithmetic beneath it. A placement is stored
 * as six numbers: the step for one pixel to the right, the step for one row, and the position.
 * Decompose splits them into pixel sizes, rotation, shear and offset for the edits, and Compose
 * builds the matrix again on OK. The dialog tests change one or more edits and compare the matrix,
 * which must stay untouched when a field is refused. The arithmetic uses radians, the edits use
 * degrees.
 */
#include "BoxTestSupport.h"

#include "components/DlgBitmap.h"
#include "components/KtDialogEntries.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <numbers>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

constexpr double kPi = std::numbers::pi;

// Copies at most 259 characters and then ends the text, so the terminator still fits into the
// field of 260. Longer names are cut.
void SetFileName(BitmapSettings* s, const char16_t* name)
{
    int i = 0;
    for (; name[i] && i < 259; ++i)
        s->FileName[i] = name[i];
    s->FileName[i] = 0;
}

// The shear in degrees that a matrix shows.
double ShearOf(const double* m)
{
    double x, y, a, shear, dx, dy;
    Decompose(m, &x, &y, &a, &shear, &dx, &dy);
    return shear * 180 / kPi;
}

} // namespace

// The matrix must come back whatever mix of mirroring, rotation and shear it holds, because
// opening a bitmap and pressing OK goes through both functions. In the sheared case 363.97 is 1000
// * tan(20 degrees).
TEST(BitmapArithmetic, DecomposeAndComposeAreInverse)
{
    const struct {
        const char* what;
        double m[6];
    } cases[] = {
        {"plain", {1000, 0, 0, -1000, 5000, -7000}},
        {"rotated", {866.0254037844386, 500, 500, -866.0254037844386, 0, 0}},
        {"sheared", {1000, 0, 363.97023426620234, -1000, 1, 2}},
        {"rotated and sheared", {707.1, 707.1, -250, -1300, -4e6, 3e6}},
        {"mirrored", {1000, 0, 0, 1000, 0, 0}},
        {"mirrored in x", {-1000, 0, 0, -1000, 0, 0}},
        {"mirrored, rotated, sheared", {-300, 955, 1200, 420.5, 17, -3}},
        {"tiny pixels", {0.5, 0.001, 0.002, -0.25, 0, 0}},
    };
    for (const auto& c : cases) {
        double x, y, a, shear, dx, dy;
        Decompose(c.m, &x, &y, &a, &shear, &dx, &dy);
        EXPECT_GE(a, -kPi) << c.what;
        EXPECT_LE(a, kPi) << c.what;
        EXPECT_GE(shear, -kPi) << c.what;
        EXPECT_LE(shear, kPi) << c.what;
        double m[6];
        Compose(m, x, y, a, shear, dx, dy);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(m[k], c.m[k], 1e-9) << c.what << " m[" << k << "]";
    }

    // The values themselves: 2 um wide, 3 um high (rows down), turned by 30
    // degrees and sheared by 20.
    double m[6];
    Compose(m, 2000, -3000, kPi / 6, kPi / 9, 10, 20);
    double x, y, a, shear, dx, dy;
    Decompose(m, &x, &y, &a, &shear, &dx, &dy);
    // A round trip would also succeed if both functions exchanged two values, so each value is
    // checked against what went into Compose.
    EXPECT_NEAR(x, 2000, 1e-9);
    EXPECT_NEAR(y, -3000, 1e-9);
    EXPECT_NEAR(a, kPi / 6, 1e-12);
    EXPECT_NEAR(shear, kPi / 9, 1e-12);
    EXPECT_EQ(dx, 10);
    EXPECT_EQ(dy, 20);
}

namespace {

// Starts each test with pixels of 1000 by 1000 units, no rotation or shear, and the position
// (5000, -2500). The row step is negative because rows run downwards.
class BitmapDialog : public testing::Test {
protected:
    void SetUp() override
    {
        SetFileName(&s, u"/home/ann/scans/wafer map.png");
        s.PixelsWide = 640;
        s.PixelsHigh = 480;
        const double m[6] = {1000, 0, 0, -1000, 5000, -2500};
        std::copy(m, m + 6, s.Matrix);
    }

    BitmapSettings s;
};

} // namespace

TEST_F(BitmapDialog, ShowsThePlacementThroughTheEntry)
{
    vortest::VisibleMainForm main;
    OnModal([](TDlgBitmap* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Bitmap properties..."));
        EXPECT_EQ(dlg->HelpContext(), 4067);
        EXPECT_EQ(dlg->LabelFileName->text(), QStringLiteral("wafer map.png"));
        EXPECT_EQ(dlg->LabelSize->text(), QStringLiteral("640 pixels wide x 480 pixels high"));
        EXPECT_EQ(dlg->EditXscale->text(), QStringLiteral("1"));
        // The downward direction of the rows is not shown as a sign: the matrix holds -1000 and
        // the edit shows 1. In the same way a typed 0.5 is stored as -500.
        EXPECT_EQ(dlg->EditYscale->text(), QStringLiteral("1"));
        EXPECT_EQ(dlg->EditXpos->text(), QStringLiteral("5"));
        EXPECT_EQ(dlg->EditYpos->text(), QStringLiteral("-2.5"));
        EXPECT_EQ(dlg->EditAngle->text(), QStringLiteral("0"));
        EXPECT_EQ(dlg->EditShear->text(), QStringLiteral("0"));
        dlg->EditXscale->setText(QStringLiteral("2"));
        // A comma is accepted as the decimal separator.
        dlg->EditYscale->setText(QStringLiteral("0,5"));
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoBitmapDlg(&s));
    EXPECT_NEAR(s.Matrix[0], 2000, 1e-9);
    EXPECT_NEAR(s.Matrix[1], 0, 1e-9);
    EXPECT_NEAR(s.Matrix[2], 0, 1e-9);
    EXPECT_NEAR(s.Matrix[3], -500, 1e-9);
    EXPECT_EQ(s.Matrix[4], 5000);
    EXPECT_EQ(s.Matrix[5], -2500);

    // One micrometre pixels typed in give the plain matrix.
    OnModal([](TDlgBitmap* dlg) {
        // This dialog opens on the matrix the first one left, 2000 by -500, and has to bring it
        // back to 1000 by -1000.
        dlg->EditXscale->setText(QStringLiteral("1"));
        dlg->EditYscale->setText(QStringLiteral("1"));
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoBitmapDlg(&s));
    EXPECT_NEAR(s.Matrix[0], 1000, 1e-9);
    EXPECT_NEAR(s.Matrix[3], -1000, 1e-9);
}

// Both kinds of slash end the folder part whatever system the program runs on. A name without a
// folder is shown whole, and an empty one stays empty.
TEST_F(BitmapDialog, FileNamesFromEitherSystem)
{
    const struct {
        const char16_t* path;
        const char* shown;
    } cases[] = {{u"C:\\Masks\\die.bmp", "die.bmp"}, {u"plain.png", "plain.png"}, {u"", ""}};
    for (const auto& c : cases) {
        SetFileName(&s, c.path);
        TDlgBitmap dlg(nullptr);
        dlg.DlgInit(&s);
        EXPECT_EQ(dlg.LabelFileName->text(), QString::fromLatin1(c.shown));
    }
    // A name that fills the whole field without its terminator is cut at
    // the field's end.
    std::fill(std::begin(s.FileName), std::end(s.FileName), u'a');
    TDlgBitmap dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.LabelFileName->text(), QString(260, u'a'));
}

TEST_F(BitmapDialog, ShearAngles)
{
    // A shear repeats every 180 degrees, so the input is first brought near zero and then refused
    // if it lies less than 5 degrees from 90. 275 - 360 = -85 and 95 - 180 = -85 are just
    // accepted, while 266 - 180 = 86 is refused.
    const struct {
        const char* typed;
        bool accepted;
        double shear;   // as stored, degrees
    } cases[] = {{"275", true, -85}, {"266", false, 0}, {"85", true, 85},     {"95", true, -85},
                 {"85.5", false, 0}, {"-90", false, 0}, {"-84.9", true, -84.9}, {"540", true, 0},
                 {"1e300", true, 0}};
    for (const auto& c : cases) {
        // A new sink for each case starts the message count at zero.
        RecordingSink sink;
        const BitmapSettings before = s;
        TDlgBitmap dlg(nullptr);
        dlg.DlgInit(&s);
        dlg.EditShear->setText(QString::fromLatin1(c.typed));
        dlg.OkButton->click();
        if (c.accepted) {
            EXPECT_EQ(dlg.result(), mrOk) << c.typed;
            EXPECT_TRUE(sink.requests.empty()) << c.typed;
            // The record has no shear field, so the stored angle is worked out from the matrix.
            EXPECT_NEAR(ShearOf(s.Matrix), c.shear, 1e-9) << c.typed;
        } else {
            EXPECT_EQ(dlg.result(), 0) << c.typed;
            ASSERT_EQ(sink.requests.size(), 1u) << c.typed;
            EXPECT_EQ(sink.requests[0].text,
                      u"Invalid shear angle. Value cannot be within 5 degrees of a 90 degree angle.");
            EXPECT_EQ(sink.requests[0].type, mtError);
            EXPECT_EQ(sink.requests[0].helpContext, 4067);
            EXPECT_TRUE(std::equal(s.Matrix, s.Matrix + 6, before.Matrix)) << c.typed;
        }
        // An accepted case has changed the matrix, so the plain one is put back before the next.
        const double m[6] = {1000, 0, 0, -1000, 5000, -2500};
        std::copy(m, m + 6, s.Matrix);
    }
}

TEST_F(BitmapDialog, RotationIsKeptAndShownWithinATurn)
{
    {
        // The inner block ends the first dialog before a second one opens on the same record.
        TDlgBitmap dlg(nullptr);
        dlg.DlgInit(&s);
        dlg.EditAngle->setText(QStringLiteral("400"));
        dlg.OkButton->click();
        EXPECT_EQ(dlg.result(), mrOk);
    }
    EXPECT_NEAR(s.Matrix[0], 1000 * std::cos(400 * kPi / 180), 1e-9);
    EXPECT_NEAR(s.Matrix[1], 1000 * std::sin(400 * kPi / 180), 1e-9);
    TDlgBitmap dlg(nullptr);
    dlg.DlgInit(&s);
    // The matrix holds sines and cosines, which are the same for 400 and 40 degrees, so the extra
    // turn is gone: 400 - 360 = 40.
    EXPECT_EQ(dlg.EditAngle->text(), QStringLiteral("40"));
    EXPECT_EQ(dlg.EditXscale->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg.EditYscale->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg.EditShear->text(), QStringLiteral("0"));
}

TEST_F(BitmapDialog, RefusedFieldsKeepTheDialogOpen)
{
    // Negative zero counts as zero, since a pixel size of 0 would make the matrix collapse.
    // Infinities are refused as unreadable and do not get as far as the range checks.
    const struct {
        const char* field;
        const char* typed;
        std::u16string message;
    } cases[] = {
        {"EditXscale", "0", u"Pixel size cannot be 0."},
        {"EditYscale", "-0", u"Pixel size cannot be 0."},
        {"EditYpos", "1..2", u"'1..2' is not a valid number"},
        {"EditAngle", "-INF", u"'-INF' is not a valid number"},
        {"EditShear", "INF", u"'INF' is not a valid number"},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        const BitmapSettings before = s;
        TDlgBitmap dlg(nullptr);
        dlg.DlgInit(&s);
        // The edit is found by its object name, so the names in the table must match those the
        // dialog gives its controls.
        auto* edit = dlg.findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(edit, nullptr) << c.field;
        edit->setText(QString::fromLatin1(c.typed));
        dlg.OkButton->click();
        EXPECT_EQ(dlg.result(), 0) << c.field;
        ASSERT_EQ(sink.requests.size(), 1u) << c.field;
        EXPECT_EQ(sink.requests[0].text, c.message) << c.field;
        EXPECT_EQ(sink.requests[0].helpContext, 4067) << c.field;
        // The other fields were readable, yet none of them may reach the matrix when one is
        // refused.
        EXPECT_TRUE(std::equal(s.Matrix, s.Matrix + 6, before.Matrix)) << c.field;
    }
}
