// Times a finished frame of a layout of about a million shapes: 20 symbols of
// 500 rectangles on 10 layers, each placed as a 10 x 10 array and once as an
// instance, drawn into a 1920 x 1080 view fully zoomed out and zoomed in to
// a tenth, with 1, 2 and all cores.

#include "foundation/KtProgramInfo.h"
#include "ViewBenchLayout.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6PaintBox.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

double FrameMs(TQ6PaintBox& view)
{
    QElapsedTimer timer;
    timer.start();
    view.SetFullRepaint(true);
    while (view.Painting->Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

static const char* const kUsage =
    "Usage: bench_layoutview\n"
    "A finished frame of about a million shapes, zoomed out and in, on 1, 2 and\n"
    "all cores.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_layoutview", kUsage); status >= 0)
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TQ5Layout layout;
    const int64_t shapes = viewbench::Build(layout);
    TQ6PaintBox view;
    view.LockAspect = false;
    view.ShowRulers = false;
    view.ScaleFactor = 1;
    view.PixelWidth = view.DrawWidth = 1920;
    view.PixelHeight = view.DrawHeight = 1080;
    view.SetLayout(&layout);
    view.SetActiveSymbol(layout.Symbols);
    const TQ5Symbol* main = layout.Symbols;
    const double xmin = main->Xmin, ymin = main->Ymin, xmax = main->Xmax, ymax = main->Ymax;
    const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2, w = xmax - xmin, h = ymax - ymin;
    std::printf("%lld shapes in %d symbols, view 1920 x 1080\n", static_cast<long long>(shapes), viewbench::kSymbols);
    const int all = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
    for (int cores : {1, 2, all}) {
        view.Painting->SlotCount = cores;
        for (int zoom : {1, 10}) {
            view.SetMinMax(cx - w / (2 * zoom), cy - h / (2 * zoom), cx + w / (2 * zoom), cy + h / (2 * zoom));
            FrameMs(view);   // first frame allocates the pictures
            double best = 1e300;
            for (int run = 0; run < 3; ++run)
                best = std::min(best, FrameMs(view));
            std::printf("%d core%s, %s: %.1f ms to a finished frame\n", cores, cores == 1 ? "" : "s",
                        zoom == 1 ? "zoomed out" : "zoomed in to a tenth", best);
        }
    }
    return 0;
}
