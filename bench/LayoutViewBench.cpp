// Times a finished frame of a layout of about a million shapes: 20 symbols of
// 500 rectangles on 10 layers, each placed as a 10 x 10 array and once as an
// instance, drawn into a 1920 x 1080 view fully zoomed out and zoomed in to
// a tenth, with 1, 2 and all cores.

#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutPaint.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr int kSymbols = 20, kShapes = 500, kLayers = 10, kGrid = 10;
constexpr double kCell = 100000, kPitch = 120000;

int64_t Build(TQ5Layout& layout)
{
    TQ5Layer* last = nullptr;
    for (int l = 0; l < kLayers; ++l) {
        auto* layer = new TQ5Layer(l, l + 1, 0, "", 0x1F3F7F * (l + 1) & 0xFFFFFF, 0x1F3F7F * (l + 1) & 0xFFFFFF,
                                   -1, 0, false);
        (last ? last->Next : layout.Layers) = layer;
        last = layer;
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<double> at(0, kCell - 5000), size(200, 5000);
    alignas(8) uint64_t words[32];
    TQ5Symbol* main = layout.Symbols;
    int64_t shapes = 0;
    for (int s = 1; s <= kSymbols; ++s) {
        TQ5Symbol* symbol = layout.AddSymbol(s, "Cell" + std::to_string(s));
        for (int i = 0; i < kShapes; ++i) {
            std::fill(std::begin(words), std::end(words), 0);
            auto* r = new (words) TDpRect();
            const double x = at(random), y = at(random);
            r->Assign(x, y, x + size(random), y + size(random), i % kLayers);
            symbol->AddObject(r);
        }
        // The symbols in a 5 x 4 field, each an array of 10 x 10 elements.
        const double x0 = ((s - 1) % 5) * kGrid * kPitch * 1.1, y0 = ((s - 1) / 5) * kGrid * kPitch * 1.1;
        std::fill(std::begin(words), std::end(words), 0);
        auto* array = new (words) TDpArray();
        array->Assign(s, kGrid, kGrid, x0, y0, x0 + kGrid * kPitch, y0, x0, y0 + kGrid * kPitch, 1, 0);
        main->AddObject(array);
        std::fill(std::begin(words), std::end(words), 0);
        auto* instance = new (words) TDpSymbol();
        const TVorMatrix m(1, 0, 0, 1, x0 - kPitch, y0 - kPitch);
        instance->Assign(s, &m);
        main->AddObject(instance);
        shapes += int64_t{kShapes} * (kGrid * kGrid + 1);
    }
    layout.UpdateBounds();
    return shapes;
}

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

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TQ5Layout layout;
    const int64_t shapes = Build(layout);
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
    std::printf("%lld shapes in %d symbols, view 1920 x 1080\n", static_cast<long long>(shapes), kSymbols);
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
