// PostScript and Encapsulated PostScript output: the text written, and the
// picture that Ghostscript renders from it (skipped without gs).
#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SavePS.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestView.h"
#include "tests/common/TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kMm = 1000000.0;

// Answers the PostScript options dialog with the given settings (or
// Cancel) and counts the calls.
class OptionsAnswer {
public:
    explicit OptionsAnswer(bool ok, bool keepHierarchy = true, bool invert = false) : ok_(ok)
    {
        old_ = SetDialogHook([this, keepHierarchy, invert](const char* entry, void* settings) {
            if (std::string(entry) != "DoPostscriptDlg")
                return false;
            ++calls;
            auto* s = static_cast<PostscriptSettings*>(settings);
            EXPECT_EQ(s->Scale, 1.0);
            EXPECT_TRUE(s->UseMaskDimensions);
            EXPECT_FALSE(s->Invert);
            EXPECT_TRUE(s->KeepHierarchy);
            s->KeepHierarchy = keepHierarchy;
            s->Invert = invert;
            return ok_;
        });
    }
    ~OptionsAnswer() { SetDialogHook(old_); }
    int calls = 0;

private:
    bool ok_;
    TKtDialogHook old_;
};

using vortest::BoxTexts;

QString Ghostscript()
{
    return QStandardPaths::findExecutable(QStringLiteral("gs"));
}

// Renders a PostScript file to an RGB picture; EPS files are cropped to
// their bounding box. Null when gs failed.
QImage Render(const std::filesystem::path& file, int dpi, bool eps)
{
    const std::filesystem::path png = file.string() + ".png";
    QStringList args{QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                     QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=png16m"),
                     QStringLiteral("-r%1").arg(dpi), QStringLiteral("-sOutputFile=") + QString::fromStdString(png)};
    if (eps)
        args << QStringLiteral("-dEPSCrop");
    else
        args << QStringLiteral("-dDEVICEWIDTHPOINTS=612") << QStringLiteral("-dDEVICEHEIGHTPOINTS=792")
             << QStringLiteral("-dFIXEDMEDIA");
    args << QString::fromStdString(file.string());
    // Under limits of time and memory.
    args.prepend(Ghostscript());
    args = QStringList{QStringLiteral("--as=4000000000"), QStringLiteral("--cpu=300")} + args;
    QProcess gs;
    gs.start(QStandardPaths::findExecutable(QStringLiteral("prlimit")), args);
    if (!gs.waitForFinished(vortest::kPeerWaitMs) || gs.exitCode() != 0) {
        ADD_FAILURE() << gs.readAllStandardError().toStdString() << gs.readAllStandardOutput().toStdString();
        return {};
    }
    return QImage(QString::fromStdString(png.string()));
}

bool Dark(const QImage& image, double x, double y)
{
    return qGray(image.pixel(static_cast<int>(x), static_cast<int>(y))) < 128;
}

// The dark pixels of `a`, and the pixels dark in only one of two pictures of
// the same size.
std::pair<int, int> DarkAndDiffering(const QImage& a, const QImage& b)
{
    int dark = 0, differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            differ += Dark(a, x, y) != Dark(b, x, y);
            dark += Dark(a, x, y);
        }
    return {dark, differ};
}

// Ghostscript's pictures of "kept.eps" and "expanded.eps" in `dir` at
// `dpi`: the kept hierarchy draws what its expanded copy draws, at least
// `minDark` dark pixels, and no more than a fiftieth of them differ at the
// edges. Gives the kept picture (null where the pictures were not made).
QImage KeptDrawsAsExpanded(const std::filesystem::path& dir, int dpi, int minDark)
{
    const QImage a = Render(dir / "kept.eps", dpi, true);
    const QImage b = Render(dir / "expanded.eps", dpi, true);
    if (a.isNull() || a.size() != b.size()) {
        ADD_FAILURE() << "no pictures of the same size";
        return {};
    }
    const auto [dark, differ] = DarkAndDiffering(a, b);
    EXPECT_GT(dark, minDark);
    EXPECT_LT(differ, dark / 50) << dark;
    return a;
}

class PostScript : public testing::Test {
protected:
    ~PostScript() override
    {
        if (view_)
            view_->SetLayout(nullptr);
    }
    void AddLayer(int id, int32_t colour)
    {
        auto* layer = new TQ5Layer(id, id, 0, "", colour, colour, -1, 0, false);
        if (!last_)
            layout_.Layers = layer;
        else
            last_->Next = layer;
        last_ = layer;
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    void AddRect(double x1, double y1, double x2, double y2, int layer, TQ5Symbol* symbol = nullptr)
    {
        ASSERT_NE(vortest::AddRect(symbol ? symbol : Main(), x1, y1, x2, y2, layer), nullptr);
    }
    void AddInstance(TQ5Symbol* into, int index, const TVorMatrix& m)
    {
        ASSERT_NE(vortest::AddInstance(into, index, m), nullptr);
    }
    // The layer exported through the layout as the menu does; the file's
    // bytes.
    std::string ExportLayer(const std::string& name, int layer)
    {
        layout_.UpdateBounds();
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / name).string();
        EXPECT_TRUE(layout_.ExportLayer(&dialog, layer)) << name;
        return std::filesystem::exists(dialog.FileName) ? vortest::ReadFile(dialog.FileName) : std::string();
    }
    std::string Export(const std::string& name, int layer, bool encapsulated)
    {
        layout_.UpdateBounds();
        const auto file = dir_ / name;
        TSavePS writer(&layout_, file.string());
        EXPECT_TRUE(writer.Save(layer, encapsulated));
        return std::filesystem::exists(file) ? vortest::ReadFile(file) : std::string();
    }

    TQ5Layout layout_;
    TQ5Layer* last_ = nullptr;
    std::unique_ptr<TQ6PaintBox> view_;
    vortest::TempDir dir_;
};

} // namespace

TEST_F(PostScript, EncapsulatedLayerHasItsBoundingBoxAndRendersInPlace)
{
    AddLayer(1, 0x0000FF);
    AddLayer(2, 0x00FF00);
    AddRect(0, 0, 10 * kMm, 5 * kMm, 1);
    AddRect(20 * kMm, 0, 30 * kMm, 10 * kMm, 1);
    AddRect(10 * kMm, 5 * kMm, 20 * kMm, 10 * kMm, 2);   // other layer: not written
    OptionsAnswer answer(true);
    const std::string eps = Export("layer.eps", 1, true);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\r\n", 0), 0u);
    // 30 mm x 10 mm in points, rounded.
    EXPECT_NE(eps.find("%%BoundingBox: 0 0 85 28\r\n"), std::string::npos);
    EXPECT_NE(eps.find("%%Creator: Vorant5\r\n"), std::string::npos);
    EXPECT_EQ(eps.substr(eps.size() - 7), "%%EOF\r\n");
    // Every coordinate is written with a decimal point, whatever the locale.
    static const QRegularExpression point(QStringLiteral("^-?\\d+\\.\\d{6} -?\\d+\\.\\d{6} (moveto|lineto)\\r$"));
    int points = 0;
    for (const QString& line : QString::fromStdString(eps).split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("moveto")) || line.contains(QStringLiteral("lineto"))) {
            EXPECT_TRUE(point.match(line).hasMatch()) << line.toStdString();
            ++points;
        }
    EXPECT_EQ(points, 2 * 5);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    // 254 dpi: ten pixels per millimetre, rows from the top.
    const QImage image = Render(dir_ / "layer.eps", 254, true);
    ASSERT_FALSE(image.isNull());
    EXPECT_NEAR(image.width(), 300, 2);
    EXPECT_NEAR(image.height(), 100, 2);
    const double h = image.height();
    EXPECT_TRUE(Dark(image, 50, h - 25));    // first rectangle
    EXPECT_FALSE(Dark(image, 50, h - 75));
    EXPECT_FALSE(Dark(image, 150, h - 75));  // the other layer's rectangle
    EXPECT_TRUE(Dark(image, 250, h - 75));   // second rectangle
    EXPECT_FALSE(Dark(image, 150, h - 25));
}

TEST_F(PostScript, KeptHierarchyDrawsLikeTheExpandedOne)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(0, 0, 8 * kMm, 2 * kMm, 1, cell);
    AddRect(0, 0, 2 * kMm, 4 * kMm, 1, cell);
    TVorMatrix rotated;
    rotated.Rotate(0, 0, 90.0);
    rotated.dx = 30 * kMm;
    rotated.dy = 5 * kMm;
    AddInstance(Main(), 5, rotated);
    const TVorMatrix mirrored(-1, 0, 0, 1, 50 * kMm, 20 * kMm);
    AddInstance(Main(), 5, mirrored);
    AddRect(0, 0, 1 * kMm, 1 * kMm, 1);
    std::string kept, expanded;
    {
        OptionsAnswer answer(true, true);
        kept = Export("kept.eps", 1, true);
    }
    {
        OptionsAnswer answer(true, false);
        expanded = Export("expanded.eps", 1, true);
    }
    EXPECT_NE(kept.find("/sym5 {\r\n"), std::string::npos);
    EXPECT_NE(kept.find("} def\r\n"), std::string::npos);
    EXPECT_NE(kept.find("gsave\r\n30.000000 5.000000 translate 90.000000 rotate sym5\r\ngrestore\r\n"),
              std::string::npos)
        << kept;
    EXPECT_NE(kept.find("translate -1.0 1.0 scale sym5\r\n"), std::string::npos);
    EXPECT_EQ(expanded.find("sym5"), std::string::npos);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    const QImage a = KeptDrawsAsExpanded(dir_.Path(), 127, 500);
    ASSERT_FALSE(a.isNull());
    // The rotated cell's long arm runs upwards from (30, 5) mm: x 28..30 mm.
    const double h = a.height();
    EXPECT_TRUE(Dark(a, 29 * 5, h - 10 * 5));
    EXPECT_FALSE(Dark(a, 34 * 5, h - 6 * 5));
}

TEST_F(PostScript, InvertedOutputIsWhiteOnBlack)
{
    AddLayer(1, 0x0000FF);
    AddRect(0, 0, 10 * kMm, 10 * kMm, 1);
    AddRect(20 * kMm, 0, 30 * kMm, 10 * kMm, 1);
    OptionsAnswer answer(true, true, true);
    const std::string eps = Export("inverted.eps", 1, true);
    EXPECT_NE(eps.find("closepath\r\nfill\r\n1 setgray\r\n"), std::string::npos);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    const QImage image = Render(dir_ / "inverted.eps", 254, true);
    ASSERT_FALSE(image.isNull());
    EXPECT_FALSE(Dark(image, 50, 50));
    EXPECT_TRUE(Dark(image, 150, 50));
}

TEST_F(PostScript, CancelledExportKeepsTheOldFile)
{
    AddLayer(1, 0x0000FF);
    AddRect(0, 0, kMm, kMm, 1);
    const auto file = dir_ / "old.ps";
    vortest::WriteFile(file, "old contents");
    OptionsAnswer answer(false);
    {
        TSavePS writer(&layout_, file.string());
        EXPECT_TRUE(writer.Save(1, false));
    }
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(vortest::ReadFile(file), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

TEST_F(PostScript, ViewPictureColoursEachLayerAndClipsToTheView)
{
    AddLayer(1, 0x0000FF);   // red
    AddLayer(2, 0xFF0000);   // blue
    AddRect(10, 10, 60, 60, 1);
    AddRect(200, 200, 300, 300, 1);  // outside: not written
    AddRect(70, 70, 90, 90, 2);
    AddRect(80, -40, 120, 20, 2);    // half outside: clipped
    view_ = vortest::MakeTestView(&layout_);
    layout_.UpdateBounds();
    view_->SetActiveSymbol(layout_.Symbols);
    view_->SetMinMax(0, 0, 100, 100);
    layout_.StopThreads();
    const auto file = dir_ / "view.ps";
    BoxTexts boxes;
    for (int run = 0; run < 2; ++run) {
        // A second picture starts again with a colour line.
        layout_.SaveGraphicsFile(file.string(), false);
        const std::string ps = vortest::ReadFile(file);
        EXPECT_EQ(ps.rfind("%!\r\n% Postscript created by Vorant 5\r\n%%BeginProlog\r\n", 0), 0u);
        EXPECT_EQ(ps.find("1.000000 0.000000 0.000000 setcolor\r\n"), ps.rfind("1.000000 0.000000 0.000000 setcolor"));
        EXPECT_NE(ps.find("1.000000 0.000000 0.000000 setcolor\r\n"), std::string::npos);
        EXPECT_NE(ps.find("0.000000 0.000000 1.000000 setcolor\r\n"), std::string::npos);
        size_t colours = 0;
        for (size_t at = ps.find("setcolor\r"); at != std::string::npos; at = ps.find("setcolor\r", at + 1))
            ++colours;
        EXPECT_EQ(colours, 2u);
        size_t paths = 0;
        for (size_t at = ps.find("newpath"); at != std::string::npos; at = ps.find("newpath", at + 1))
            ++paths;
        EXPECT_EQ(paths, 3u);
        EXPECT_EQ(ps.substr(ps.size() - 10), "showpage\r\n");
    }
    EXPECT_TRUE(boxes.texts.empty());
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    // The view's 100 nm are 100 mm, centred on a letter page at 72 dpi.
    const QImage image = Render(file, 72, false);
    ASSERT_FALSE(image.isNull());
    const double s = 72 / 25.4;
    auto at = [&](double x, double y) { return image.pixel(qRound(288 + (x - 50) * s), qRound(792 - (432 + (y - 50) * s))) & 0xFFFFFF; };
    EXPECT_EQ(at(35, 35), 0xFF0000u);
    EXPECT_EQ(at(80, 80), 0x0000FFu);
    EXPECT_EQ(at(90, 10), 0x0000FFu);
    EXPECT_EQ(at(65, 65), 0xFFFFFFu);
    // Clipped at the view's bottom edge.
    EXPECT_EQ(at(90, -5), 0xFFFFFFu);
}

TEST_F(PostScript, ExportLayerWritesPsAndEpsByExtension)
{
    AddLayer(1, 0x0000FF);
    AddRect(0, 0, kMm, 2 * kMm, 1);
    OptionsAnswer answer(true);
    BoxTexts boxes;
    TKtFileDialog dialog(nullptr);
    for (const char* name : {"export.ps", "export.EPS"}) {
        dialog.FileName = (dir_ / name).string();
        EXPECT_TRUE(layout_.ExportLayer(&dialog, 1)) << name;
    }
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(vortest::ReadFile(dir_ / "export.ps").rfind("%!\r\n", 0), 0u);
    EXPECT_NE(vortest::ReadFile(dir_ / "export.EPS").find("%%BoundingBox: 0 0 3 6\r\n"), std::string::npos);
}

namespace {

// Written by the writer as it stood before the shared walk.
const std::string kKeptFixture =
    "%!\r\n"
    "% Postscript created by Vorant 5\r\n"
    "218.285433070866 356.304626530654 translate\n"
    "2.834645669291 2.834645669291 scale\n"
    "0 setgray\r\n"
    "0 setlinewidth\r\n"
    "/sym6 {\r\n"
    "newpath\r\n"
    "0.000000 0.000000 moveto\r\n"
    "0.500000 0.000000 lineto\r\n"
    "0.500000 0.250000 lineto\r\n"
    "0.000000 0.250000 lineto\r\n"
    "0.000000 0.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "} def\r\n"
    "/sym5 {\r\n"
    "newpath\r\n"
    "0.000000 0.000000 moveto\r\n"
    "8.000000 0.000000 lineto\r\n"
    "8.000000 2.000000 lineto\r\n"
    "0.000000 2.000000 lineto\r\n"
    "0.000000 0.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "gsave\r\n"
    "3.000000 3.000000 translate sym6\r\n"
    "grestore\r\n"
    "} def\r\n"
    "gsave\r\n"
    "30.000000 5.000000 translate 90.000000 rotate sym5\r\n"
    "grestore\r\n"
    "gsave\r\n"
    "50.000000 20.000000 translate -1.0 1.0 scale sym5\r\n"
    "grestore\r\n"
    "gsave\r\n"
    "0.000000 40.000000 translate 30.000000 rotate 0.500000 0.500000 scale sym5\r\n"
    "grestore\r\n"
    "gsave\r\n"
    "0.000000 50.000000 translate 30.000000 rotate 0.500000 0.500000 scale sym5\r\n"
    "grestore\r\n"
    "gsave\r\n"
    "10.000000 40.000000 translate 30.000000 rotate 0.500000 0.500000 scale sym5\r\n"
    "grestore\r\n"
    "gsave\r\n"
    "10.000000 50.000000 translate 30.000000 rotate 0.500000 0.500000 scale sym5\r\n"
    "grestore\r\n"
    "gsave\r\n"
    "20.000000 40.000000 translate 30.000000 rotate 0.500000 0.500000 scale sym5\r\n"
    "grestore\r\n"
    "gsave\r\n"
    "20.000000 50.000000 translate 30.000000 rotate 0.500000 0.500000 scale sym5\r\n"
    "grestore\r\n"
    "newpath\r\n"
    "0.000000 0.000000 moveto\r\n"
    "1.000000 0.000000 lineto\r\n"
    "1.000000 1.000000 lineto\r\n"
    "0.000000 1.000000 lineto\r\n"
    "0.000000 0.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "showpage\r\n";
const std::string kExpandedFixture =
    "%!\r\n"
    "% Postscript created by Vorant 5\r\n"
    "218.285433070866 356.304626530654 translate\n"
    "2.834645669291 2.834645669291 scale\n"
    "0 setgray\r\n"
    "0 setlinewidth\r\n"
    "newpath\r\n"
    "30.000000 5.000000 moveto\r\n"
    "30.000000 13.000000 lineto\r\n"
    "28.000000 13.000000 lineto\r\n"
    "28.000000 5.000000 lineto\r\n"
    "30.000000 5.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "27.000000 8.000000 moveto\r\n"
    "27.000000 8.500000 lineto\r\n"
    "26.750000 8.500000 lineto\r\n"
    "26.750000 8.000000 lineto\r\n"
    "27.000000 8.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "50.000000 20.000000 moveto\r\n"
    "42.000000 20.000000 lineto\r\n"
    "42.000000 22.000000 lineto\r\n"
    "50.000000 22.000000 lineto\r\n"
    "50.000000 20.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "47.000000 23.000000 moveto\r\n"
    "46.500000 23.000000 lineto\r\n"
    "46.500000 23.250000 lineto\r\n"
    "47.000000 23.250000 lineto\r\n"
    "47.000000 23.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "0.000000 40.000000 moveto\r\n"
    "3.464102 42.000000 lineto\r\n"
    "2.964102 42.866025 lineto\r\n"
    "-0.500000 40.866025 lineto\r\n"
    "0.000000 40.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "0.549038 42.049038 moveto\r\n"
    "0.765544 42.174038 lineto\r\n"
    "0.703044 42.282291 lineto\r\n"
    "0.486538 42.157291 lineto\r\n"
    "0.549038 42.049038 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "0.000000 50.000000 moveto\r\n"
    "3.464102 52.000000 lineto\r\n"
    "2.964102 52.866025 lineto\r\n"
    "-0.500000 50.866025 lineto\r\n"
    "0.000000 50.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "0.549038 52.049038 moveto\r\n"
    "0.765544 52.174038 lineto\r\n"
    "0.703044 52.282291 lineto\r\n"
    "0.486538 52.157291 lineto\r\n"
    "0.549038 52.049038 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "10.000000 40.000000 moveto\r\n"
    "13.464102 42.000000 lineto\r\n"
    "12.964102 42.866025 lineto\r\n"
    "9.500000 40.866025 lineto\r\n"
    "10.000000 40.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "10.549038 42.049038 moveto\r\n"
    "10.765544 42.174038 lineto\r\n"
    "10.703044 42.282291 lineto\r\n"
    "10.486538 42.157291 lineto\r\n"
    "10.549038 42.049038 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "10.000000 50.000000 moveto\r\n"
    "13.464102 52.000000 lineto\r\n"
    "12.964102 52.866025 lineto\r\n"
    "9.500000 50.866025 lineto\r\n"
    "10.000000 50.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "10.549038 52.049038 moveto\r\n"
    "10.765544 52.174038 lineto\r\n"
    "10.703044 52.282291 lineto\r\n"
    "10.486538 52.157291 lineto\r\n"
    "10.549038 52.049038 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "20.000000 40.000000 moveto\r\n"
    "23.464102 42.000000 lineto\r\n"
    "22.964102 42.866025 lineto\r\n"
    "19.500000 40.866025 lineto\r\n"
    "20.000000 40.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "20.549038 42.049038 moveto\r\n"
    "20.765544 42.174038 lineto\r\n"
    "20.703044 42.282291 lineto\r\n"
    "20.486538 42.157291 lineto\r\n"
    "20.549038 42.049038 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "20.000000 50.000000 moveto\r\n"
    "23.464102 52.000000 lineto\r\n"
    "22.964102 52.866025 lineto\r\n"
    "19.500000 50.866025 lineto\r\n"
    "20.000000 50.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "20.549038 52.049038 moveto\r\n"
    "20.765544 52.174038 lineto\r\n"
    "20.703044 52.282291 lineto\r\n"
    "20.486538 52.157291 lineto\r\n"
    "20.549038 52.049038 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "newpath\r\n"
    "0.000000 0.000000 moveto\r\n"
    "1.000000 0.000000 lineto\r\n"
    "1.000000 1.000000 lineto\r\n"
    "0.000000 1.000000 lineto\r\n"
    "0.000000 0.000000 lineto\r\n"
    "closepath\r\n"
    "fill\r\n"
    "showpage\r\n";

// A cell that places another cell, the first under a rotation, a mirror and
// a magnified, turned array; one rectangle on another layer.
void BuildHierarchy(TQ5Layout& layout)
{
    auto add = [](TQ5Symbol* into, TVorObject* record) { ASSERT_NE(into->AddObject(vorrec::Build([r = record] { return r; })).Record(), nullptr); };
    auto rect = [&](TQ5Symbol* into, double x1, double y1, double x2, double y2, int layer) {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(x1, y1, x2, y2, layer);
        add(into, r);
    };
    auto instance = [&](TQ5Symbol* into, int index, const TVorMatrix& m) {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpSymbol();
        r->Assign(index, &m);
        add(into, r);
    };
    layout.Layers = new TQ5Layer(1, 1, 0, "", 0xFF, 0xFF, -1, 0, false);
    layout.Layers->Next = new TQ5Layer(2, 2, 0, "", 0xFF00, 0xFF00, -1, 0, false);
    TQ5Symbol* leaf = layout.AddSymbol(6, "leaf");
    TQ5Symbol* cell = layout.AddSymbol(5, "cell");
    ASSERT_TRUE(leaf && cell);
    rect(leaf, 0, 0, 500000, 250000, 1);
    rect(cell, 0, 0, 8 * kMm, 2 * kMm, 1);
    rect(cell, 0, 0, 1 * kMm, 1 * kMm, 2);
    instance(cell, 6, TVorMatrix(1, 0, 0, 1, 3 * kMm, 3 * kMm));
    TVorMatrix rotated;
    rotated.Rotate(0, 0, 90.0);
    rotated.dx = 30 * kMm;
    rotated.dy = 5 * kMm;
    instance(layout.Symbols, 5, rotated);
    instance(layout.Symbols, 5, TVorMatrix(-1, 0, 0, 1, 50 * kMm, 20 * kMm));
    alignas(8) uint64_t words[16] = {};
    auto* array = new (words) TDpArray();
    array->Assign(5, 3, 2, 0, 40 * kMm, 30 * kMm, 40 * kMm, 0, 60 * kMm, 0.5, 30.0);
    add(layout.Symbols, array);
    rect(layout.Symbols, 0, 0, 1 * kMm, 1 * kMm, 1);
    rect(layout.Symbols, 0, 0, 2 * kMm, 2 * kMm, 2);
    layout.UpdateBounds();
}

} // namespace

// The procedures and the expanded copies, byte for byte as they were written
// before the writer moved onto the shared walk.
TEST_F(PostScript, HierarchyIsWrittenByteForByte)
{
    BuildHierarchy(layout_);
    std::string kept, expanded;
    {
        OptionsAnswer answer(true, true);
        kept = Export("kept.ps", 1, false);
    }
    {
        OptionsAnswer answer(true, false);
        expanded = Export("expanded.ps", 1, false);
    }
    EXPECT_EQ(kept, kKeptFixture);
    EXPECT_EQ(expanded, kExpandedFixture);
}

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

// Four levels of 100 x 100 arrays: 10^16 boxes when expanded (the picture
// of them ends at its budget: LayerExportPeerTest). Kept as procedures, the
// arrays would be loops of a few lines that no interpreter ends: the
// layer is refused with that reason, and nothing is written.
TEST_F(PostScript, NestedArraysKeptAsProceduresAreRefusedPastTheBudget)
{
    AddLayer(1, 0x0000FF);
    ASSERT_TRUE(vortest::AddNestedArrays(layout_, 10, 4, 100, 1000, 1));
    OptionsAnswer answer(true, true);
    BoxTexts boxes;
    {
        TSavePS writer(&layout_, (dir_ / "kept.ps").string());
        EXPECT_FALSE(writer.Save(1, false));
        EXPECT_TRUE(writer.Refused());
    }
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"The layer expands to more than 33554432 shapes and symbol "
                                                       u"placements, more than a printer draws in reasonable time. "
                                                       u"Nothing was written."});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 0);
}

// An array as a loop draws the same elements as one call each.
TEST_F(PostScript, ALoopOfCallsDrawsLikeTheExpandedArray)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(0, 0, 2 * kMm, kMm, 1, cell);
    alignas(8) uint64_t words[16] = {};
    auto* array = new (words) TDpArray();
    // 64 x 64 elements, 3 mm apart along x turned by 30 degrees, 4 mm along y.
    array->Assign(5, 64, 64, 0, 0, 192 * kMm * 0.866, 192 * kMm * 0.5, 0, 256 * kMm, 0.5, 30.0);
    ASSERT_NE(Main()->AddObject(vorrec::Build([r = array] { return r; })).Record(), nullptr);
    std::string kept, expanded;
    {
        OptionsAnswer answer(true, true);
        kept = Export("kept.eps", 1, true);
    }
    {
        OptionsAnswer answer(true, false);
        expanded = Export("expanded.eps", 1, true);
    }
    EXPECT_EQ(Count(kept, "} for pop\r\n} for\r\n"), 1u);
    EXPECT_EQ(Count(kept, "sym5\r\n"), 1u);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    KeptDrawsAsExpanded(dir_.Path(), 100, 1000);
}

// A disk that fills up stops the walk and leaves neither the file nor its
// temporary file.
TEST_F(PostScript, AFailedWriteStopsAndLeavesNoTemporaryFile)
{
    AddLayer(1, 0x0000FF);
    ASSERT_TRUE(vortest::AddNestedArrays(layout_, 10, 4, 100, 1000, 1));
    layout_.UpdateBounds();
    VorFailWritesBeyond(100000, ENOSPC);
    {
        TSavePS writer(&layout_, (dir_ / "full.ps").string());
        EXPECT_FALSE(writer.Save(-1, false));
    }
    VorFailWritesBeyond(0, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 0);
}

namespace {

// The most tokens the interpreter holds on its operand stack while it reads
// the file: those of every procedure still open (a closed one is one token
// of the procedure around it).
size_t OpenTokens(const std::string& ps)
{
    std::vector<size_t> open;
    size_t held = 0, most = 0;
    for (const QString& line : QString::fromStdString(ps).split(QLatin1Char('\n'))) {
        for (const QString& token : line.section(QLatin1Char('%'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString t = token.trimmed();
            if (t.isEmpty())
                continue;
            if (t == QStringLiteral("{")) {
                open.push_back(0);
            } else if (t == QStringLiteral("}")) {
                if (open.empty())
                    return SIZE_MAX;
                held -= open.back();
                open.pop_back();
                if (!open.empty()) {
                    ++open.back();
                    ++held;
                }
            } else if (!open.empty()) {
                ++open.back();
                ++held;
            }
            most = std::max(most, held);
        }
    }
    return most;
}

} // namespace

// A cell of 20,000 boxes and an outline of 1,000 points, placed twice: kept
// as procedures, no procedure holds more tokens than an interpreter reads
// into one, each box is written once, and Ghostscript draws what the
// expanded export draws.
TEST_F(PostScript, ABigSymbolIsWrittenInPartsAnInterpreterReads)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    for (int i = 0; i < 20000; ++i) {
        const double x = (i % 200) * kMm, y = (i / 200) * kMm;
        AddRect(x, y, x + 0.5 * kMm, y + 0.5 * kMm, 1, cell);
    }
    // A star round (100, 150) mm, reaching out 40 mm.
    std::vector<double> star;
    for (int k = 0; k < 1000; ++k) {
        const double r = (k % 2 ? 10 : 40) * kMm, a = k * 2 * 3.141592653589793 / 1000;
        star.push_back(100 * kMm + r * std::cos(a));
        star.push_back(150 * kMm + r * std::sin(a));
    }
    ASSERT_NE(vortest::AddPolygon(cell, star, 1), nullptr);
    AddInstance(Main(), 5, TVorMatrix());
    AddInstance(Main(), 5, TVorMatrix(-1, 0, 0, 1, 400 * kMm, 0));
    BoxTexts boxes;
    std::string kept, expanded;
    {
        OptionsAnswer answer(true, true);
        kept = ExportLayer("kept.eps", 1);
    }
    {
        OptionsAnswer answer(true, false);
        expanded = ExportLayer("expanded.eps", 1);
    }
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_LE(OpenTokens(kept), static_cast<size_t>(TSavePS::kMaxProcedureTokens));
    EXPECT_EQ(Count(kept, "closepath\r\nfill\r\n"), 20001u);
    EXPECT_EQ(Count(kept, "sym5\r\n"), 2u);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    // Two pixels a millimetre: a box is a pixel.
    KeptDrawsAsExpanded(dir_.Path(), 51, 40000);
}

// A 2100 x 2100 array of a one-box cell (4.4 million contacts, a realistic
// layer) is a loop of calls. It draws more shapes than an exact output
// holds, but fewer than Ghostscript draws in a minute: written as EPS and
// as PS, each with a word that a printer takes its time. Only past the
// minute is an array refused.
TEST_F(PostScript, ArraysOfMillionsOfContactsAreWrittenUpToWhatAnInterpreterFinishes)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(5, "contact");
    ASSERT_NE(cell, nullptr);
    AddRect(0, 0, 500, 500, 1, cell);
    const std::u16string notice =
        u"The layer expands to more than 4194304 shapes; a printer may take some minutes to draw the file.";
    const std::u16string refusal = u"The layer expands to more than 33554432 shapes and symbol placements, more "
                                   u"than a printer draws in reasonable time. Nothing was written.";
    const struct {
        int columns, rows;
        std::u16string said;
    } cases[] = {
        {2048, 2048, u""},
        {2100, 2100, notice},
        // One shape and one placement each: the budget to the last.
        {4096, 4096, notice},
        {4097, 4096, refusal},
    };
    OptionsAnswer answer(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        ASSERT_NE(vortest::AddArray(Main(), 5, c.columns, c.rows, 1000), nullptr);
        for (const char* name : {"contacts.eps", "contacts.ps"}) {
            SCOPED_TRACE(name);
            std::filesystem::remove(dir_ / name);
            BoxTexts boxes;
            TKtFileDialog dialog(nullptr);
            dialog.FileName = (dir_ / name).string();
            layout_.UpdateBounds();
            EXPECT_EQ(layout_.ExportLayer(&dialog, 1), c.said != refusal);
            EXPECT_EQ(boxes.texts, c.said.empty() ? std::vector<std::u16string>{}
                                                  : std::vector<std::u16string>{c.said});
            if (c.said == refusal) {
                EXPECT_FALSE(std::filesystem::exists(dir_ / name));
                continue;
            }
            const std::string ps = vortest::ReadFile(dir_ / name);
            EXPECT_EQ(Count(ps, "} for pop\r\n} for\r\n"), 1u);
            EXPECT_EQ(Count(ps, "closepath\r\nfill\r\n"), 1u);
            EXPECT_LT(ps.size(), 4096u);
        }
        Main()->Clear();
    }
}

// Deeper than calls nest, the levels above are written out where they are
// placed, turned, mirrored and magnified on the way; the array at the
// bottom is a loop all the same, under the placement composed down to it.
// Ghostscript draws what the expanded export draws.
TEST_F(PostScript, AnArrayBelowLevelsWrittenOutIsALoopUnderTheirPlacement)
{
    AddLayer(1, 0x0000FF);
    constexpr int kLevels = TSavePS::kMaxCallDepth + 3;
    TQ5Symbol* above = Main();
    for (int i = 0; i < kLevels; ++i) {
        TQ5Symbol* level = layout_.AddSymbol(10 + i, "L" + std::to_string(i));
        ASSERT_NE(level, nullptr);
        AddRect(0, 0, 2 * kMm, kMm, 1, level);
        TVorMatrix m;
        // (Bounds of bounds turned by other angles would grow level by level.)
        m.Rotate(0, 0, i % 4 == 1 ? 90.0 : 0.0);
        if (i % 3 == 2)
            m = TVorMatrix(&m, std::make_unique<TVorMatrix>(-1, 0, 0, 1, 0, 0).get());
        if (i == 5)
            m = TVorMatrix(&m, std::make_unique<TVorMatrix>(0.5, 0, 0, 0.5, 0, 0).get());
        m.dx = 3 * kMm;
        m.dy = kMm;
        AddInstance(above, 10 + i, m);
        above = level;
    }
    TQ5Symbol* contact = layout_.AddSymbol(5, "contact");
    ASSERT_NE(contact, nullptr);
    AddRect(0, 0, 0.5 * kMm, 0.5 * kMm, 1, contact);
    alignas(8) uint64_t words[16] = {};
    auto* array = new (words) TDpArray();
    // 64 x 64 elements 1 mm apart, magnified by 1.5 and turned by 20 degrees.
    array->Assign(5, 64, 64, 0, 0, 64 * kMm, 0, 0, 64 * kMm, 1.5, 20.0);
    ASSERT_NE(above->AddObject(vorrec::Build([r = array] { return r; })).Record(), nullptr);
    std::string kept, expanded;
    {
        OptionsAnswer answer(true, true);
        kept = ExportLayer("kept.eps", 1);
    }
    {
        OptionsAnswer answer(true, false);
        expanded = ExportLayer("expanded.eps", 1);
    }
    EXPECT_EQ(Count(kept, "} for pop\r\n} for\r\n"), 1u);
    EXPECT_EQ(Count(kept, "closepath\r\nfill\r\n"), static_cast<size_t>(kLevels + 1));
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    KeptDrawsAsExpanded(dir_.Path(), 100, 10000);
}

// Planning the procedures looks at each symbol's records once, however
// often they are placed: a thousand placements of a cell that places
// another a thousand times (a million boxes drawn, two thousand calls
// written).
TEST_F(PostScript, PlanningTheProceduresLooksAtEachRecordOnce)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* inner = layout_.AddSymbol(5, "inner");
    TQ5Symbol* outer = layout_.AddSymbol(6, "outer");
    ASSERT_TRUE(inner && outer);
    AddRect(0, 0, kMm, kMm, 1, inner);
    for (int i = 0; i < 1000; ++i) {
        AddInstance(outer, 5, TVorMatrix(1, 0, 0, 1, (i % 40) * 2 * kMm, (i / 40) * 2 * kMm));
        AddInstance(Main(), 6, TVorMatrix(1, 0, 0, 1, (i % 40) * 100 * kMm, (i / 40) * 100 * kMm));
    }
    layout_.UpdateBounds();
    OptionsAnswer answer(true);
    TSavePS writer(&layout_, (dir_ / "fan.ps").string());
    EXPECT_TRUE(writer.Save(1, false));
    // Placements, heights and sizes: the main symbol's records, the
    // outer's, the inner's box, each three times.
    EXPECT_EQ(writer.PlanSteps(), 3u * (1000 + 1000 + 1));
    const std::string ps = vortest::ReadFile(dir_ / "fan.ps");
    EXPECT_EQ(Count(ps, "sym6\r\n"), 1000u);
    EXPECT_EQ(Count(ps, "sym5\r\n"), 1000u);
}
