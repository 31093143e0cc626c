// Gerber files of other tools, read by us and written back as regions, look
// the same to gerbv as the originals: both rendered with one origin, window
// and resolution, they differ only within two pixels of an edge.
#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "foundation/KtLayer.h"
#include "tests/common/TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr double kNmPerInch = 25400000.0;

QString Gerbv()
{
    return QStandardPaths::findExecutable(QStringLiteral("gerbv"));
}

struct Window {
    double x, y, width, height;   // inches
    int dpi;
};

// Black on white, no antialiasing; null when gerbv failed.
QImage Render(const std::filesystem::path& file, const Window& w, const std::filesystem::path& png)
{
    const QStringList args{QStringLiteral("-x"),
                           QStringLiteral("png"),
                           QStringLiteral("-o"),
                           QString::fromStdString(png.string()),
                           QStringLiteral("--origin=%1;%2").arg(w.x, 0, 'f', 6).arg(w.y, 0, 'f', 6),
                           QStringLiteral("--window_inch=%1x%2").arg(w.width, 0, 'f', 6).arg(w.height, 0, 'f', 6),
                           QStringLiteral("--dpi=%1").arg(w.dpi),
                           QStringLiteral("--border=0"),
                           QStringLiteral("--background=#FFFFFF"),
                           QStringLiteral("--foreground=#000000FF"),
                           QString::fromStdString(file.string())};
    QProcess gerbv;
    // gerbv reads its numbers in the process locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    gerbv.setProcessEnvironment(environment);
    gerbv.start(Gerbv(), args);
    if (!gerbv.waitForFinished(60000) || gerbv.exitCode() != 0) {
        ADD_FAILURE() << gerbv.readAllStandardError().toStdString();
        return {};
    }
    return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_Grayscale8);
}

bool Dark(const QImage& image, int x, int y)
{
    return image.constScanLine(y)[x] < 128;
}

// True when the 5 x 5 pixels around (x, y) hold both dark and light ones.
bool NearEdge(const QImage& image, int x, int y)
{
    bool dark = false, light = false;
    for (int j = std::max(0, y - 2); j <= std::min(image.height() - 1, y + 2); ++j)
        for (int i = std::max(0, x - 2); i <= std::min(image.width() - 1, x + 2); ++i)
            (Dark(image, i, j) ? dark : light) = true;
    return dark && light;
}

class GerberPeer : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(GerberPeer, WrittenBackRendersLikeTheOriginal)
{
    if (Gerbv().isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    const std::filesystem::path original = vortest::TestDataDir() / "gerber" / GetParam();
    ASSERT_TRUE(std::filesystem::exists(original)) << original;
    vortest::TempDir dir;
    vortest::BoxTexts boxes;
    const TKtDialogHook old = SetDialogHook([](const char*, void*) { return true; });

    TQ5Layout layout;
    // The reader takes ".gbr" files; the samples are ".gbx".
    const std::filesystem::path copy = dir / "original.gbr";
    std::filesystem::copy_file(original, copy);
    ASSERT_TRUE(layout.LoadFile(copy.string(), 0));
    layout.UpdateBounds();
    const TQ5Symbol* main = layout.Symbols;
    ASSERT_NE(main, nullptr);
    ASSERT_LT(main->Xmin, main->Xmax);
    ASSERT_NE(layout.Layers, nullptr);
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "written.gbr").string();
    EXPECT_TRUE(layout.ExportLayer(&dialog, layout.Layers->Id));
    SetDialogHook(old);

    // The layout's box in inches with a margin of 0.05 inch, at most 500 dpi
    // and 2000 pixels a side.
    Window w;
    w.x = std::floor((main->Xmin / kNmPerInch - 0.05) * 100) / 100;
    w.y = std::floor((main->Ymin / kNmPerInch - 0.05) * 100) / 100;
    w.width = std::ceil((main->Xmax / kNmPerInch + 0.05 - w.x) * 100) / 100;
    w.height = std::ceil((main->Ymax / kNmPerInch + 0.05 - w.y) * 100) / 100;
    w.dpi = static_cast<int>(std::min(500.0, std::floor(2000 / std::max(w.width, w.height))));
    const QImage a = Render(original, w, dir / "original.png");
    const QImage b = Render(dir / "written.gbr", w, dir / "written.png");
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    int dark = 0, differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            dark += Dark(a, x, y);
            if (Dark(a, x, y) != Dark(b, x, y) && !NearEdge(a, x, y) && !NearEdge(b, x, y))
                ++differ;
        }
    EXPECT_GT(dark, 100);
    EXPECT_EQ(differ, 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Samples, GerberPeer,
                         testing::Values("test-aperture-circle-1.gbx", "test-aperture-circle-flash-1.gbx",
                                         "test-aperture-obround-flash-1.gbx", "test-aperture-polygon-flash-1.gbx",
                                         "test-aperture-rectangle-flash-1.gbx", "test-aperture-circle-full.gbx",
                                         "test-circular-interpolation-zero-error.gbx", "test-polygon-fill-1.gbx",
                                         "test-layer-step-and_repeat-1.gbx", "test-layer-step-and_repeat-2.gbx"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Every Gerber and drill sample: our reading, written back as regions, and
// the original cover the same dark area in gerbv's pictures (within 1 %),
// unless the load said which construct it did not read.
TEST(GerberPeerArea, EverySampleWithinOnePercent)
{
    if (Gerbv().isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    vortest::TempDir dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(vortest::TestDataDir() / "gerber")) {
        const std::filesystem::path original = entry.path();
        const std::string name = original.filename().string();
        SCOPED_TRACE(name);
        ++files;
        vortest::BoxTexts boxes;
        // The drill options dialog answers OK with its defaults.
        const TKtDialogHook old = SetDialogHook([](const char*, void*) { return true; });
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile(original.string(), 0));
        layout.UpdateBounds();
        const TQ5Symbol* main = layout.Symbols;
        ASSERT_NE(main, nullptr);
        std::string said;
        for (const auto& t : boxes.texts)
            said += QString::fromStdU16String(t).toStdString() + "\n";
        const bool refused = said.find("not read") != std::string::npos;
        if (!(main->Xmin < main->Xmax)) {
            // Nothing drawn: gerbv draws nothing either.
            SetDialogHook(old);
            continue;
        }
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir / (name + ".written.gbr")).string();
        ASSERT_TRUE(layout.ExportLayer(&dialog, layout.Layers->Id));
        SetDialogHook(old);

        // gerbv fills the whole window of a negative image: the window is
        // then the image itself.
        std::string text;
        {
            std::ifstream in(original);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const double margin = text.find("IPNEG") != std::string::npos ? 0 : 0.05;
        Window w;
        w.x = main->Xmin / kNmPerInch - margin;
        w.y = main->Ymin / kNmPerInch - margin;
        w.width = (main->Xmax - main->Xmin) / kNmPerInch + 2 * margin;
        w.height = (main->Ymax - main->Ymin) / kNmPerInch + 2 * margin;
        w.dpi = static_cast<int>(std::min(4000.0, std::floor(4000 / std::max(w.width, w.height))));
        const QImage a = Render(original, w, dir / (name + ".original.png"));
        const QImage b = Render(dir / (name + ".written.gbr"), w, dir / (name + ".written.png"));
        ASSERT_FALSE(a.isNull());
        ASSERT_EQ(a.size(), b.size());
        int64_t theirs = 0, ours = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                theirs += Dark(a, x, y);
                ours += Dark(b, x, y);
            }
        const double inch2 = 1.0 / (static_cast<double>(w.dpi) * w.dpi);
        std::printf("%-45s gerbv %12.6f in2  ours %12.6f in2  ratio %.4f%s\n", name.c_str(),
                    static_cast<double>(theirs) * inch2, static_cast<double>(ours) * inch2,
                    theirs ? static_cast<double>(ours) / static_cast<double>(theirs) : 0.0,
                    refused ? "  (says what it did not read)" : "");
        if (!refused) {
            EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(theirs), 0.01 * static_cast<double>(theirs))
                << said;
        }
    }
    EXPECT_GE(files, 40);
}
