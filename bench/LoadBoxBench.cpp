// What a person sees of a load: opens a layout file through the layout's own
// load behind a visible main window, so that the wait-and-cancel box shows as
// in the editor, and samples the box every few milliseconds from the event
// loop. Every visible change (percentage, time, first line, Cancel enabled)
// is printed with its time, then the longest stretch in which the box stood
// still, the longest stretch in which the event loop ran no timer at all,
// and the load's total time:
//     bench_loadbox FILE [--view] [--quiet]
// With --view the layout has a view of 1600 x 900 pixels, as in a layout
// window, and the time until its first frame is drawn is given too. Pin it
// beside a processor hog to see a busy machine:
//     stress-ng --cpu 2 --taskset 2,3 & taskset -c 2,3 bench_loadbox big.gds

#include "BenchPrivateConfig.h"
#include "foundation/KtProgramInfo.h"
#include "components/DlgCancel.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6PaintBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kUsage = "Usage: bench_loadbox FILE [--view] [--quiet]\n"
                           "Loads FILE behind a visible main window and prints each change of the load's box.\n";

struct TBoxState {
    bool shown = false;
    std::string line, percent, time;
    bool cancel = false;
    bool operator==(const TBoxState&) const = default;
};

TBoxState Sample()
{
    TBoxState state;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<TDlgCancel*>(w);
        if (!box || !box->isVisible())
            continue;
        state.shown = true;
        state.line = box->Label1->text().toStdString();
        state.percent = box->NumObjects->text().toStdString();
        state.time = box->Time->text().toStdString();
        state.cancel = box->CancelButton->isEnabled();
    }
    return state;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_loadbox", kUsage, {"--view", "--quiet"});
        status >= 0)
        return status;
    const char* file = nullptr;
    bool withView = false, quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--view") == 0)
            withView = true;
        else if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (!file)
            file = argv[i];
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!file) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QTemporaryDir config;
    if (!PrivateConfig(config))
        return 1;
    QApplication app(argc, argv);

    QWidget form;
    form.resize(1600, 900);
    form.show();
    SetKtMainForm(&form);
    TQ5Grid grid;
    TQ5Engine engine;
    engine.SetGrid(&grid);
    TQ5Layout layout;
    std::unique_ptr<TQ6PaintBox> view;
    if (withView) {
        view = std::make_unique<TQ6PaintBox>(&form);
        view->setGeometry(0, 0, 1600, 900);
        view->Grid = &grid;
        view->show();
        view->SetLayout(&layout);
        engine.SetActiveView(view.get());
    }

    QElapsedTimer clock;
    TBoxState last;
    qint64 lastChange = 0, lastTick = 0, stillest = 0, stillFrom = 0, stall = 0, stallFrom = 0;
    bool seen = false;
    // The moments at which the box stood still the longest and the event
    // loop was away the longest, from the box's first showing to its going.
    auto note = [&](const TBoxState& now) {
        const qint64 t = clock.elapsed();
        if (seen && t - lastTick > stall) {
            stall = t - lastTick;
            stallFrom = lastTick;
        }
        lastTick = t;
        if (now == last)
            return;
        if (seen && t - lastChange > stillest) {
            stillest = t - lastChange;
            stillFrom = lastChange;
        }
        if (!quiet)
            std::printf("%8.3f s  %-5s %-6s %-8s %-6s %s\n", t / 1000.0, now.shown ? "box" : "-", now.percent.c_str(),
                        now.time.c_str(), now.cancel ? "cancel" : "grey", now.line.c_str());
        seen = seen || now.shown;
        last = now;
        lastChange = t;
    };
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] { note(Sample()); });
    sampler.start();

    clock.start();
    const bool loaded = layout.LoadFile(file, 0);
    note(Sample());
    const qint64 loadMs = clock.elapsed();
    qint64 frameMs = -1;
    if (view && loaded) {
        while (view->Painting->Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        frameMs = clock.elapsed();
    }
    sampler.stop();
    std::printf("loaded=%d load_s=%.3f longest_still_s=%.3f (from %.3f) longest_stall_s=%.3f (from %.3f)", loaded,
                loadMs / 1000.0, stillest / 1000.0, stillFrom / 1000.0, stall / 1000.0, stallFrom / 1000.0);
    if (frameMs >= 0)
        std::printf(" first_frame_s=%.3f", frameMs / 1000.0);
    std::printf("\n");
    engine.SetActiveView(nullptr);
    if (view)
        view->SetLayout(nullptr);
    SetKtMainForm(nullptr);
    return loaded ? 0 : 1;
}
