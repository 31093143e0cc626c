// Export layer as PostScript and EPS through the editor, with the real
// options dialog confirmed, checked against what Ghostscript makes of the
// files (skipped without gs); and the one-bit bitmap of a layer against
// Ghostscript's rendering of its EPS.
#include "common/BoxTexts.h"
#include "components/DlgExchangeOptions.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestSupport.h"
#include "tests/components/BoxTestSupport.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPoint>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

// Layout coordinates are nanometres, so a millimetre is a million units.
constexpr double kMm = 1000000.0;
// PostScript has 72 points to the inch, and an inch is 25,400,000 nm; 10 mm come to 28.35 points.
constexpr double kPointsPerNm = 72.0 / 25400000.0;

using vortest::BoxTexts;

// Empty when gs is not on PATH. The tests check the exported text first and skip only the
// comparison, so part of each runs without it.
QString Ghostscript()
{
    return QStandardPaths::findExecutable(QStringLiteral("gs"));
}

struct GsRun {
    bool ok = false;
    QString output;   // stdout and stderr
};

// Runs gs to its end without prompts or pauses. The channels are merged because the bbox device
// reports on stderr.
GsRun RunGs(const QStringList& args)
{
    QProcess gs;
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.start(Ghostscript(), QStringList{QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                                        QStringLiteral("-dNOPAUSE")} +
                                args);
    GsRun run;
    // waitForFinished is false on a timeout or a failed start, and the exit code means something
    // only after a normal exit, hence this order.
    run.ok = gs.waitForFinished(vortest::kPeerWaitMs) && gs.exitStatus() == QProcess::NormalExit && gs.exitCode() == 0;
    run.output = QString::fromUtf8(gs.readAll());
    return run;
}

// Ghostscript's bounding box of the ink (HiResBoundingBox), or nothing
// when it reported an error.
std::optional<std::array<double, 4>> GsBoundingBox(const std::filesystem::path& file)
{
    const GsRun run = RunGs({QStringLiteral("-sDEVICE=bbox"), QString::fromStdString(file.string())});
    EXPECT_TRUE(run.ok) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("Error"))) << run.output.toStdString();
    static const QRegularExpression box(
        QStringLiteral("%%HiResBoundingBox: (\\S+) (\\S+) (\\S+) (\\S+)"));
    const auto m = box.match(run.output);
    if (!run.ok || !m.hasMatch())
        return std::nullopt;
    // Left, bottom, right and top in points, with the origin at the lower left.
    return std::array<double, 4>{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                                 m.captured(4).toDouble()};
}

// Confirms the PostScript options as the dialog shows them, after checking
// it shows the defaults.
void ConfirmPostScriptOptions(bool encapsulated, int* shown)
{
    // Has to be set up before the export starts, because the export blocks inside the modal
    // dialog. The counter lives in the caller and shows that the dialog really appeared.
    vortest::OnModal([encapsulated, shown](TDlgEpsOptions* d) {
        ++*shown;
        EXPECT_EQ(d->windowTitle(), encapsulated ? QStringLiteral("Encapsulated postscript output...")
                                                 : QStringLiteral("Postscript output..."));
        EXPECT_EQ(d->Edit1->text().toDouble(), 1.0);
        EXPECT_TRUE(d->CB1->isChecked());
        EXPECT_FALSE(d->CB2->isChecked());
        EXPECT_TRUE(d->CB3->isChecked());
        d->OkButton->click();
    });
}

// Offers a layout with layers 1 and 2, a folder for the output and helpers that add shapes to the
// main symbol.
class EpsExport : public testing::Test {
protected:
    EpsExport()
    {
        // The layers form a linked list through Next. Layer 1 is the one exported; layer 2 takes
        // shapes whose ink must not show up.
        layout_.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        layout_.Layers->Next = new TQ5Layer(2, 2, 0, "", 0x00FF00, 0x00FF00, -1, 0, false);
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    // Without a symbol the rectangle goes into the main one. A failed ASSERT leaves only this
    // helper, so the test itself runs on, marked as failed.
    void AddRect(double x1, double y1, double x2, double y2, int layer, TQ5Symbol* symbol = nullptr)
    {
        ASSERT_NE(vortest::AddRect(symbol ? symbol : Main(), x1, y1, x2, y2, layer), nullptr);
    }
    void AddPolygon(const std::vector<double>& xy, int layer)
    {
        ASSERT_NE(vortest::AddPolygon(Main(), xy, layer), nullptr);
    }
    void AddInstance(int index, const TVorMatrix& m) { ASSERT_NE(vortest::AddInstance(Main(), index, m), nullptr); }
    // Export layer into `name` with the options dialog confirmed as shown.
    std::string ExportPostScript(const std::string& name, int layer)
    {
        // The bounding box and the placement on the page come from the drawing's extent, which has
        // to include the shapes just added.
        layout_.UpdateBounds();
        const auto file = dir_ / name;
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file.string();
        int shown = 0;
        // The extension decides between EPS and a plain PostScript page, and with it the title the
        // dialog should carry.
        ConfirmPostScriptOptions(file.extension() == ".eps", &shown);
        BoxTexts boxes;
        EXPECT_TRUE(layout_.ExportLayer(&dialog, layer));
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(boxes.texts.empty());
        // A missing file gives an empty string, so the caller's text checks fail instead of the
        // read.
        return std::filesystem::exists(file) ? vortest::ReadFile(file) : std::string();
    }

    TQ5Layout layout_;
    vortest::TempDir dir_;
};

} // namespace

// 10 x 5 mm are 28.35 x 14.17 points, which the header gives as the whole numbers 28 and 14.
TEST_F(EpsExport, RectangleWithDefaultsHasTheBoundingBoxGhostscriptFinds)
{
    AddRect(0, 0, 10 * kMm, 5 * kMm, 1);
    const std::string eps = ExportPostScript("rect.eps", 1);
    EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 28 14\r\n", 0), 0u) << eps;
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    const auto box = GsBoundingBox(dir_ / "rect.eps");
    ASSERT_TRUE(box);
    // The tolerance of one point covers the fraction lost by rounding.
    const double expected[4] = {0, 0, 28, 14};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR((*box)[i], expected[i], 1.0) << i;
}

// The drawing starts at x = 10 mm, so the shift must remove that offset before adding the margin:
// 18 - 28.35 = -10.35 points. Vertically its middle, 10 mm up, is brought to 432.
TEST_F(EpsExport, WideDrawingOnAPageStartsAtTheLeftMargin)
{
    AddRect(10 * kMm, 0, 260 * kMm, 20 * kMm, 1);
    const std::string ps = ExportPostScript("wide.ps", 1);
    // 250 mm are 708.7 points, more than fit centred: a quarter inch margin.
    const double tx = 18 - 10 * kMm * kPointsPerNm, ty = 432 - 10 * kMm * kPointsPerNm;
    EXPECT_NE(ps.find(QString::asprintf("%.12f %.12f translate\n", tx, ty).toStdString()), std::string::npos) << ps;
    // A page has the short header only, without the EPSF marker or a bounding box on the next
    // line.
    EXPECT_EQ(ps.rfind("%!\r\n", 0), 0u);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    const auto box = GsBoundingBox(dir_ / "wide.ps");
    ASSERT_TRUE(box);
    EXPECT_NEAR((*box)[0], 18, 1.0);
    // 20 mm of height around 432 run from about 403.7 to 460.3 points.
    EXPECT_NEAR((*box)[1], 432 - 10 * kMm * kPointsPerNm, 1.0);
    EXPECT_NEAR((*box)[3], 432 + 10 * kMm * kPointsPerNm, 1.0);
}

// The cell is written once as a procedure, and the mirrored instance calls it under a negative x
// scale instead of repeating mirrored shapes.
TEST_F(EpsExport, InstanceMirroredInXKeepsItsProcedureUnderAScale)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(0, 0, 10 * kMm, 5 * kMm, 1, cell);
    // Taller than the rectangle on layer 1, so the extent of the whole drawing differs from that
    // of the exported ink.
    AddRect(0, 0, 2 * kMm, 20 * kMm, 2, cell);
    // Mirrored about the y axis, then moved: the rectangle spans 20..30 mm.
    AddInstance(5, TVorMatrix(-1, 0, 0, 1, 30 * kMm, 0));
    // The instance maps x to 30 mm - x, so 0..10 becomes 30..20 mm.
    const std::string eps = ExportPostScript("mirrored.eps", 1);
    EXPECT_NE(eps.find("/sym5 {\r\n"), std::string::npos);
    EXPECT_NE(eps.find("translate -1.0 1.0 scale sym5\r\ngrestore\r\n"), std::string::npos) << eps;
    // The drawing spans 20..30 mm by 0..20 mm (both layers); the rectangle
    // of layer 1 is ink from its left edge, 10 mm wide and 5 mm high.
    EXPECT_NE(eps.find("%%BoundingBox: 0 0 28 57\r\n"), std::string::npos);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    const auto box = GsBoundingBox(dir_ / "mirrored.eps");
    ASSERT_TRUE(box);
    // The ink is 14.17 points high although the header says 57 (20 mm are 56.69 points): layer 2
    // counts for the extent but is not drawn.
    const double expected[4] = {0, 0, 10 * kMm * kPointsPerNm, 5 * kMm * kPointsPerNm};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR((*box)[i], expected[i], 1.0) << i;
}

// The same layer goes out as EPS, rendered by Ghostscript, and as a bitmap drawn by the editor.
// The two pictures must agree except along edges.
TEST_F(EpsExport, BitmapOfALayerMatchesGhostscriptsRenderingOfItsEps)
{
    // 25.4 x 12.7 mm (72 x 36 points), marked by two corner squares.
    AddRect(0, 0, 1 * kMm, 1 * kMm, 1);
    // Together the two squares span the full window, so the crop to the EPS bounding box covers
    // the same area as the bitmap.
    AddRect(24.4 * kMm, 11.7 * kMm, 25.4 * kMm, 12.7 * kMm, 1);
    AddPolygon({3 * kMm, 1 * kMm, 12 * kMm, 2.5 * kMm, 5 * kMm, 11 * kMm}, 1);
    // An overlapping star: non-zero fill leaves no hole in the middle.
    std::vector<double> star;
    // Each step turns by 144 degrees, so the outline crosses itself and winds twice around the
    // middle, which even-odd filling would leave empty.
    for (int i = 0; i < 5; ++i) {
        const double a = std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        star.push_back(18 * kMm + 5 * kMm * std::cos(a));
        star.push_back(6.5 * kMm + 5 * kMm * std::sin(a));
    }
    AddPolygon(star, 1);
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    // Two overlapping rectangles form an L, so a wrong turn or a mirrored instance would show.
    AddRect(0, 0, 4 * kMm, 1.5 * kMm, 1, cell);
    AddRect(0, 0, 1.5 * kMm, 3 * kMm, 1, cell);
    TVorMatrix turned;
    // Turning about the origin adds no offset, so the displacement can simply be assigned
    // afterwards.
    turned.Rotate(0, 0, 30.0);
    turned.dx = 8 * kMm;
    turned.dy = 7 * kMm;
    AddInstance(5, turned);
    AddRect(2 * kMm, 2 * kMm, 20 * kMm, 10 * kMm, 2);   // other layer

    ExportPostScript("layer.eps", 1);
    // 500 dpi: 50,800 nm a pixel.
    const double pixel = 50800;
    {
        // The window is 25.4 x 12.7 mm; at 50,800 nm a pixel that makes 500 x 250 pixels.
        BmpExportSettings put;
        put.Xmin = 0;
        put.Ymin = 0;
        put.Xmax = 25.4 * kMm;
        put.Ymax = 12.7 * kMm;
        put.Resolution = pixel;
        // The previous hook is kept and put back once the export is done, since the new one refers
        // to locals of this block.
        const TKtDialogHook old = SetDialogHook([&](const char* entry, void* settings) {
            EXPECT_STREQ(entry, "ShowBmpExportDlg");
            *static_cast<BmpExportSettings*>(settings) = put;
            return true;
        });
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / "layer.bmp").string();
        EXPECT_TRUE(layout_.ExportLayer(&dialog, 1));
        SetDialogHook(old);
    }
    const QImage ours(QString::fromStdString((dir_ / "layer.bmp").string()));
    ASSERT_EQ(ours.size(), QSize(500, 250));
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    const auto png = dir_ / "layer.png";
    // The resolution matches the bitmap's, and cropping to the bounding box of 72 x 36 points
    // gives the same 500 x 250 pixels.
    const GsRun run = RunGs({QStringLiteral("-sDEVICE=pngmono"), QStringLiteral("-r500"), QStringLiteral("-dEPSCrop"),
                             QStringLiteral("-sOutputFile=") + QString::fromStdString(png.string()),
                             QString::fromStdString((dir_ / "layer.eps").string())});
    ASSERT_TRUE(run.ok) << run.output.toStdString();
    const QImage theirs(QString::fromStdString(png.string()));
    // An ASSERT, because the loops below read both images with the coordinates of the first.
    ASSERT_EQ(theirs.size(), ours.size());

    const auto black = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    // Next to an edge: some neighbour within one pixel has the other colour.
    const auto nearEdge = [&](const QImage& image, int x, int y) {
        // Neighbours outside the picture are left out, so its border does not count as an edge.
        const bool here = black(image, x, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < image.width() && ny < image.height() && black(image, nx, ny) != here)
                    return true;
            }
        return false;
    };
    int inkOurs = 0, inkTheirs = 0, differ = 0, farFromEdges = 0;
    QPoint firstFar;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            inkOurs += black(ours, x, y);
            inkTheirs += black(theirs, x, y);
            if (black(ours, x, y) == black(theirs, x, y))
                continue;
            ++differ;
            // Renderers may round an edge to different pixels, so a difference counts only if
            // neither picture has an edge next to it. The counter rises after both tests have
            // passed, and its old value of 0 picks the first such pixel for the message.
            if (!nearEdge(ours, x, y) && !nearEdge(theirs, x, y) && farFromEdges++ == 0)
                firstFar = QPoint(x, y);
        }
    EXPECT_EQ(farFromEdges, 0) << "pixels differ away from any edge, the first at " << firstFar.x() << ","
                               << firstFar.y();
    // About a fifth of the picture is ink, and the two agree on almost all of it.
    EXPECT_GT(inkOurs, 500 * 250 / 8);
    // The ink may differ by a twentieth, and the pixels that disagree must stay under a tenth of
    // the ink.
    EXPECT_NEAR(inkOurs, inkTheirs, inkTheirs / 20);
    EXPECT_LT(differ, inkTheirs / 10);
    // The corner squares sit where Ghostscript has them.
    EXPECT_TRUE(black(ours, 5, 245));
    // Image rows run downwards, so the square at the drawing's lower left is near row 245 and the
    // upper right one near row 5. Each is about 19.7 pixels wide, so a point 5 pixels in is clear
    // of its edges.
    EXPECT_TRUE(black(ours, 495, 5));
    EXPECT_TRUE(black(theirs, 5, 245));
    EXPECT_TRUE(black(theirs, 495, 5));
}
