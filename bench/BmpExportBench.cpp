// One layer of the view benchmark's layout (about a million shapes in 20
// symbols) as a one-bit bitmap of about 10,000 pixels across: wall time and
// peak memory, beside Ghostscript rendering our EPS of the same layer to a
// one-bit PNG at the same resolution.
//
//   bench_bmpexport [pixels across]

#include "foundation/KtProgramInfo.h"
#include "ViewBenchLayout.h"

#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SaveBMP.h"
#include "core/formats/exchange/SavePS.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long StatusKb(const char* key, const std::string& process = "self")
{
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Starts the peak resident size afresh from the present one.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

static const char* const kUsage =
    "Usage: bench_bmpexport [PIXELS]\n"
    "One layer of about a million shapes as a one-bit bitmap PIXELS (10000)\n"
    "across, beside Ghostscript rendering its EPS.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_bmpexport", kUsage); status >= 0)
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double across = argc > 1 ? std::atof(argv[1]) : 10000;
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("BENCH_KEEP"))
        dir.setAutoRemove(false);
    TQ5Layout layout;
    const int64_t shapes = viewbench::Build(layout);
    const TQ5Symbol* main = layout.Symbols;
    const double xmin = main->Xmin, ymin = main->Ymin, xmax = main->Xmax, ymax = main->Ymax;
    const double pixel = (xmax - xmin) / across;
    const int layer = 0;
    if (qEnvironmentVariableIsSet("BENCH_KEEP"))
        std::printf("files in %s\n", dir.path().toUtf8().constData());
    std::printf("layout: %lld shapes placed, layer %d, window %.0f x %.0f nm, %.1f nm a pixel\n",
                static_cast<long long>(shapes), layer, xmax - xmin, ymax - ymin, pixel);

    TKtFileDialog dialog(nullptr);
    dialog.FileName = dir.filePath(QStringLiteral("layer.bmp")).toStdString();
    const long before = StatusKb("VmRSS");
    ResetPeak();
    auto start = std::chrono::steady_clock::now();
    const bool written = layout.ExportLayerAsBmp(&dialog, layer, xmin, ymin, xmax, ymax, pixel, false);
    const double bmpSeconds = Seconds(start);
    const long peak = StatusKb("VmHWM");
    std::printf("bmp export: seconds=%.2f peak_kb=%ld (%ld kB above the %ld kB before)%s\n", bmpSeconds, peak,
                peak - before, before, written ? "" : " FAILED");

    // The EPS of the same layer, as the options dialog's defaults give it.
    SetDialogHook([](const char*, void*) { return true; });
    const std::string eps = dir.filePath(QStringLiteral("layer.eps")).toStdString();
    start = std::chrono::steady_clock::now();
    {
        TSavePS writer(&layout, eps);
        writer.Save(layer, true);
    }
    std::printf("eps export: seconds=%.2f\n", Seconds(start));

    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty()) {
        std::printf("gs: not installed\n");
        return written ? 0 : 1;
    }
    const double dpi = 25400000.0 / pixel;
    QProcess p;
    start = std::chrono::steady_clock::now();
    p.start(gs, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                 QStringLiteral("-sDEVICE=pngmono"), QStringLiteral("-r%1").arg(dpi, 0, 'f', 4),
                 QStringLiteral("-dEPSCrop"), QStringLiteral("-sOutputFile=") + dir.filePath(QStringLiteral("gs.png")),
                 QString::fromStdString(eps)});
    // The child's own peak, sampled while it runs: the peak the system
    // reports for children counts the copy of this process it started from.
    const std::string pid = std::to_string(p.processId());
    long gsPeak = 0;
    bool finished = false;
    while (!(finished = p.waitForFinished(5)) && p.state() != QProcess::NotRunning)
        gsPeak = std::max(gsPeak, StatusKb("VmHWM", pid));
    const double gsSeconds = Seconds(start);
    std::printf("gs pngmono of our eps: seconds=%.2f peak_kb=%ld%s\n", gsSeconds, gsPeak,
                finished && p.exitCode() == 0 ? "" : " FAILED");
    // How far the two pictures agree.
    QImageReader::setAllocationLimit(2048);
    const QImage ours(dir.filePath(QStringLiteral("layer.bmp")));
    const QImage theirs(dir.filePath(QStringLiteral("gs.png")));
    if (!ours.isNull() && !theirs.isNull()) {
        // The EPS page is the bounding box rounded to whole points: both
        // pictures start at the lower left corner of the drawing.
        const QImage a = ours.convertToFormat(QImage::Format_Grayscale8);
        const QImage b = theirs.convertToFormat(QImage::Format_Grayscale8);
        const int width = std::min(a.width(), b.width()), height = std::min(a.height(), b.height());
        // Rows counted from the bottom.
        const auto black = [](const QImage& image, int x, int y) {
            return image.constScanLine(image.height() - 1 - y)[x] < 128;
        };
        const auto nearEdge = [&](const QImage& image, int x, int y) {
            const bool here = black(image, x, y);
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx)
                    if (black(image, nx, ny) != here)
                        return true;
            return false;
        };
        long long differ = 0, far = 0, inkOurs = 0, inkTheirs = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool pa = black(a, x, y), pb = black(b, x, y);
                inkOurs += pa;
                inkTheirs += pb;
                if (pa != pb) {
                    ++differ;
                    far += !nearEdge(a, x, y) && !nearEdge(b, x, y);
                }
            }
        std::printf("pictures %d x %d and gs's %d x %d: black %lld and %lld; of the common pixels %lld differ, %lld "
                    "of them away from an edge\n",
                    a.width(), a.height(), b.width(), b.height(), inkOurs, inkTheirs, differ, far);
    }
    return written ? 0 : 1;
}
