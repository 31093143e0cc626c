/*
 * Tests how a cross section is turned into text, mask values and coloured bands, first as plain
 * functions and then through the dialog. Each text line holds a layer number, a quoted name and
 * the positions where coverage changes, starting as covered at 0. A compute callback supplies the
 * text and its length; the dialog paints one band per visible layer from it and copies it to the
 * clipboard. Painting goes to an image, so single pixels can be compared.
 */
#include "BoxTestSupport.h"

#include "components/DlgCrossSection.h"
#include "components/KtDialogEntries.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using Stretches = std::vector<std::pair<int, int>>;

TEST(CrossSectionArithmetic, StretchesAndBands)
{
    const struct {
        // At 400 pixels for a length of 40, one unit is 10 pixels. The first position ends a
        // stretch begun at 0, and later ones start and end stretches in pairs: 10 20 30 covers 0
        // to 100 and 200 to 300. A leading 0 makes the first stretch empty, and it is left out.
        std::string line;
        Stretches stretches;
    } cases[] = {
        {"1 \"Metal 1\" 0 10 20", {{100, 200}}},
        {"1 \"Metal 1\" 10 20 30", {{0, 100}, {200, 300}}},
        {"2 \"empty\" 0", {}},
        {"3 \"all\" 40", {{0, 400}}},
        // A first position without a second ends the line.
        {"4 \"odd\" 0 10 20 30", {{100, 200}}},
        {"5 \"x\"   0 1.5 2.5\r", {{15, 25}}},
        {"6 no quotes 10 20", {}},
        {"7 \"a b\" ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrossSectionStretches(c.line, 400, 40), c.stretches) << c.line;
    // A length of 0 gives no scale to divide by, so the result is empty.
    EXPECT_TRUE(CrossSectionStretches("1 \"L\" 10 0 5", 400, 0).empty());

    // Height is shared among the layers and capped at 8 rows: 1000 over 3 stays at 8, while 20
    // over 4 gives 5.
    EXPECT_EQ(CrossSectionBandHeight(20 * 8 + 16, 20), 8);
    EXPECT_EQ(CrossSectionBandHeight(1000, 3), 8);
    EXPECT_EQ(CrossSectionBandHeight(20, 4), 5);
}

TEST(CrossSectionArithmetic, TextLinesAndMaskValues)
{
    // Positions are in nanometres and are written in micrometres. Passing false inverts the
    // coverage by dropping a leading 0 or adding a missing one: 0 40 covers nothing, 40 covers the
    // full length.
    const std::vector<double> empty = {0, 40000};
    EXPECT_EQ(CrossSectionTextLine(3, "Metal 1", empty, true), "3 \"Metal 1\" 0 40\r\n");
    EXPECT_EQ(CrossSectionTextLine(3, "Metal 1", empty, false), "3 \"Metal 1\" 40\r\n");
    // The flag works the other way round here, with true toggling the leading 0. The last
    // position, the end of the section, is left out of the list.
    EXPECT_EQ(CrossSectionMaskValues(empty, false), "0");
    EXPECT_EQ(CrossSectionMaskValues(empty, true), "");
    const std::vector<double> covered = {10000, 20000, 30000, 40000};
    EXPECT_EQ(CrossSectionTextLine(1, "L", covered, true), "1 \"L\" 10 20 30 40\r\n");
    EXPECT_EQ(CrossSectionTextLine(1, "L", covered, false), "1 \"L\" 0 10 20 30 40\r\n");
    EXPECT_EQ(CrossSectionMaskValues(covered, false), "10,20,30");
    EXPECT_EQ(CrossSectionMaskValues(covered, true), "0,10,20,30");
    EXPECT_EQ(CrossSectionMaskValues({5000}, false), "");
    // What the text says is what the bands show.
    EXPECT_EQ(CrossSectionStretches(CrossSectionTextLine(1, "L", {0, 10000, 20000, 40000}, true), 400, 40),
              (Stretches{{100, 200}}));
}

namespace {

// Owns the layers and chains them through Next, so it has to outlive a dialog that was given
// Head().
struct Layers {
    explicit Layers(int n)
    {
        for (int i = 0; i < n; ++i) {
            // Red is the low byte of a layer colour, so 0x0000ff paints the pixels that the tests
            // compare with qRgb(255, 0, 0).
            all.push_back(std::make_unique<TQ5Layer>(i, i, 0, "", 0x0000ff, 0x0000ff, -1, 0, true));
            if (i > 0)
                all[i - 1]->Next = all[i].get();
        }
    }
    TQ5Layer* Head() { return all.empty() ? nullptr : all.front().get(); }
    std::vector<std::unique_ptr<TQ5Layer>> all;
};

QImage Picture(TDlgCrossSection& dlg)
{
    // Takes its size from the paint box, so resize that before calling.
    QImage image(dlg.CSPaintBox->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    dlg.PaintToCanvas(&painter);
    return image;
}

} // namespace

TEST(CrossSectionDialog, BandsPerVisibleLayer)
{
    vortest::VisibleMainForm main;
    Layers layers(3);
    layers.all[1]->Visible = false;
    CrossSectionSettings s;
    s.XStop = 40000;
    s.Layers = layers.Head();
    TDlgCrossSection dlg(main.Form());
    int calls = 0;
    // Set before DlgInit, which already runs it once. The callback itself disables the button;
    // editing a coordinate enables it again.
    dlg.SetComputeCallback([&](TDlgCrossSection* sender) {
        ++calls;
        sender->CrossSectionText = "0 \"L0\" 0 10 20\r\n2 \"L2\" 10 20 30\r\n";
        sender->Length = 40;
        sender->ButtonCalc->setEnabled(false);
    });
    dlg.DlgInit(&s);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Cross section..."));
    EXPECT_EQ(dlg.HelpContext(), 231);
    EXPECT_EQ(dlg.EditXstop->text(), QStringLiteral("40"));
    EXPECT_FALSE(dlg.ButtonCalc->isEnabled());
    dlg.EditYstop->setText(QStringLiteral("1"));
    EXPECT_TRUE(dlg.ButtonCalc->isEnabled());
    dlg.ButtonCalc->click();
    EXPECT_EQ(calls, 2);

    // Makes one unit 10 pixels wide, so the stretch from 10 to 20 fills columns 100 to 199.
    dlg.CSPaintBox->resize(400, 100);
    const QImage image = Picture(dlg);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // First band rows 8..15: a quarter to a half.
    EXPECT_EQ(image.pixel(99, 8), white);
    EXPECT_EQ(image.pixel(100, 8), red);
    EXPECT_EQ(image.pixel(199, 15), red);
    EXPECT_EQ(image.pixel(200, 15), white);
    EXPECT_EQ(image.pixel(150, 7), white);
    // The hidden layer takes no band: the third layer draws at 16..23.
    EXPECT_EQ(image.pixel(0, 16), red);
    EXPECT_EQ(image.pixel(99, 23), red);
    EXPECT_EQ(image.pixel(100, 16), white);
    EXPECT_EQ(image.pixel(250, 20), red);
    EXPECT_EQ(image.pixel(300, 20), white);
    EXPECT_EQ(image.pixel(50, 24), white);

    dlg.CopyTextClick();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("0 \"L0\" 0 10 20\r\n2 \"L2\" 10 20 30\r\n"));
}

TEST(CrossSectionDialog, TwentyLayersGiveEightPixelBands)
{
    vortest::VisibleMainForm main;
    Layers layers(20);
    CrossSectionSettings s;
    s.Layers = layers.Head();
    TDlgCrossSection dlg(main.Form());
    dlg.DlgInit(&s);
    // Without a text nothing is drawn or copied.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    dlg.CopyTextClick();
    dlg.CopyPictureClick();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    for (int i = 0; i < 20; ++i)
        dlg.CrossSectionText += std::to_string(i) + " \"L\" 40\r\n";
    dlg.Length = 40;
    // Leaves 8 free rows above and below the 20 bands, which fill rows 8 to 167.
    dlg.CSPaintBox->resize(20, 20 * 8 + 16);
    const QImage image = Picture(dlg);
    EXPECT_EQ(image.pixel(10, 7), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(10, 8), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(19, 167), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10, 168), qRgb(255, 255, 255));
}
