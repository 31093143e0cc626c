// Times the area calculator on a layer of overlapping random rectangles
// (200,000 by default) with both boolean back ends, the window being the
// symbol's bounds at the dialog's default accuracy, beside klayout's merged
// region area of the same rectangles (when klayout is installed).
//
//   bench_area [--only scanbeam|clipper]... [count]

#include "BenchPrivateConfig.h"
#include "foundation/KtProgramInfo.h"
#include "RandomRectangles.h"
#include "components/DlgAreaCalculator.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/BooleanEngine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Rect = BenchRect;

// The same rectangles in nanometres (database unit 1 nm), merged by
// klayout; the time covers the merge and the area, not the reading.
const char* const kPeer = R"(import pya, time
rects = []
with open(path) as f:
    for line in f:
        x1, y1, x2, y2 = map(int, line.split())
        rects.append(pya.Box(x1, y1, x2, y2))
r = pya.Region()
for b in rects:
    r.insert(b)
t = time.perf_counter()
a = r.merged().area()
ms = (time.perf_counter() - t) * 1000
print('%.3f %.0f' % (a * 1e-6, ms))
)";

// Writes the rectangles and the script into `dir`, runs klayout on them in a process of its own
// and prints the two figures it answers with. Every way out returns quietly or with a note, so a
// missing klayout never fails the benchmark.
void RunPeer(const std::vector<Rect>& rects, const QTemporaryDir& dir)
{
    const QString klayout = QStandardPaths::findExecutable(QStringLiteral("klayout"));
    if (klayout.isEmpty()) {
        std::printf("klayout:          not installed\n");
        return;
    }
    // One line a rectangle, four whole numbers parted by spaces, which is what the script's
    // `split()` and `map(int, ...)` read back.
    QFile data(dir.filePath(QStringLiteral("rects.txt")));
    QFile script(dir.filePath(QStringLiteral("area.py")));
    if (!data.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly))
        return;
    for (const Rect& r : rects)
        data.write(QByteArray::number(qlonglong(r.x1)) + ' ' + QByteArray::number(qlonglong(r.y1)) + ' '
                   + QByteArray::number(qlonglong(r.x2)) + ' ' + QByteArray::number(qlonglong(r.y2)) + '\n');
    // Closed, and so flushed, before klayout starts; otherwise the end of the list could still sit
    // in this process's buffer.
    data.close();
    script.write(kPeer);
    script.close();
    QProcess p;
    // `-b` runs without a window, and `-rd path=...` defines the variable `path` that the script
    // opens without ever setting it.
    p.start(klayout, {QStringLiteral("-b"), QStringLiteral("-rd"), QStringLiteral("path=") + data.fileName(),
                      QStringLiteral("-r"), script.fileName()});
    // Half an hour at most, 1,800,000 ms, in place of Qt's default of 30 seconds, which a big
    // merge could outlast.
    p.waitForFinished(30 * 60 * 1000);
    // The script prints area and milliseconds with one space between, so "12.345 678" splits into
    // two parts. Empty output splits into a single empty part and counts as no answer.
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    if (out.size() != 2) {
        std::printf("klayout:          no answer\n");
        return;
    }
    // Both figures are printed as the text they came in; the script has already turned nm² into
    // µm² with its factor 1e-6.
    std::printf("%-17s area: %s µm² in %s ms\n", "klayout:", out[0].constData(), out[1].constData());
}

const char* const kUsage = "Usage: bench_area [--only scanbeam|clipper]... [count]\n"
                           "  count       rectangles on the layer (default 200000)\n"
                           "  --only LIB  run only this back end (scanbeam or clipper; may be repeated)\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // A status of zero or more ends the program with it; a negative one means the arguments are
    // left for the loop below.
    if (const int status = KtDeveloperOptions(argc, argv, "bench_area", kUsage, {"--only"}); status >= 0)
        return status;
    int count = 200000;
    bool only = false;
    // The index is also the value given to `engine->BooleanLib` further down, so the order here
    // must match it.
    bool backEnds[2] = {true, true}; // scan-beam, clipping library
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--only") == 0) {
            if (++i >= argc)
                return Usage();
            const int lib = std::strcmp(argv[i], "scanbeam") == 0 ? 0 : std::strcmp(argv[i], "clipper") == 0 ? 1 : -1;
            if (lib < 0)
                return Usage();
            // Only the first `--only` clears the defaults; later ones add to the choice. `--only
            // clipper --only scanbeam` thus runs both.
            if (!only)
                backEnds[0] = backEnds[1] = false;
            only = true;
            backEnds[lib] = true;
        } else {
            const char* end = arg + std::strlen(arg);
            // The number has to reach the end of the argument: "5000x" stops at the x and is
            // refused, as are 0 and negative counts.
            if (std::from_chars(arg, end, count).ptr != end || count <= 0)
                return Usage();
        }
    }
    // Set up before QApplication, which reads the platform variable as it is constructed. Being
    // declared first, the folder is also removed last, after everything that may use it.
    QTemporaryDir config;
    if (!PrivateConfig(config))
        return 1;
    QApplication app(argc, argv);
    auto engine = std::make_unique<TQ5Engine>();
    engine->PolygonGrid = 1.0;

    const std::vector<Rect> rects = RandomRectangles(count, 8);
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    layout.AddLayer(1, 0, u"");
    for (const Rect& r : rects)
        s->AddRectangle(double(r.x1), double(r.y1), double(r.x2), double(r.y2), 0).Record();
    // The bounds must be up to date here: the accuracy grid, the printed window and the area runs
    // all read them.
    s->UpdateSymbolBounds();
    const double side = std::min(s->Xmax - s->Xmin, s->Ymax - s->Ymin);
    TDlgAreaCalculator dialog(nullptr);
    // Coordinates are in nanometres, so dividing by 1000 gives micrometres. The grid is worked out
    // from the shorter side and the dialog's untouched slider.
    std::printf("%d random rectangles, window %.0f x %.0f um, grid %g nm\n", count, (s->Xmax - s->Xmin) / 1000,
                (s->Ymax - s->Ymin) / 1000, AreaCalcGrid(side, dialog.AccuracyTB->value()));
    std::fflush(stdout);

    // Both runs share the layout, the window and the dialog; only the back end changes, so their
    // areas and times can be compared.
    for (const int lib : {0, 1}) {
        if (!backEnds[lib])
            continue;
        engine->BooleanLib = lib;
        // Done after the switch of back end and before the clock starts, so its cost stays out of
        // the measured time.
        FreeBoolEngine();
        double area = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool calculated = layout.CalcArea(&dialog, s->Xmin, s->Ymin, s->Xmax, s->Ymax, 0, &area);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const char* name = lib == 0 ? "scan-beam:" : "clipping library:";
        if (calculated)
            std::printf("%-17s area: %.3f µm² in %.0f ms\n", name, area, ms);
        else
            std::printf("%-17s refused after %.0f ms\n", name, ms);
        // Shows this figure at once, since the next run may take long.
        std::fflush(stdout);
    }
    FreeBoolEngine();

    QTemporaryDir work;
    if (work.isValid())
        RunPeer(rects, work);
    // Ends the engine while the layout, the dialog and the application still exist; left to the
    // end of scope, it would go after the layout and the dialog.
    engine.reset();
    return 0;
}
