// The threads a frame draws on belong to one pool of the process. A frame
// that can have no thread draws on fewer or on the calling thread, the same
// picture; a forked child starts threads of its own; the process ends with
// a frame running, the pool waiting for its workers.
#include "common/TestSupport.h"
#include "common/TestView.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q6D2DCanvas.h"
#include "tests/common/LayoutRecords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Twelve layers of thin boxes, half of them enough for a mask of their own.
void FillLayout(TQ5Layout& layout, int boxes)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(-20000, 120000), size(200, 30000);
    for (int l = 1; l <= 12; ++l) {
        layout.AddLayer(l, 0, u"");
        for (int i = 0; i < (l % 2 ? boxes : boxes / 8); ++i) {
            const double x = at(random), y = at(random);
            vortest::AddRect(layout.Symbols, x, y, x + size(random), y + size(random) / 10, l);
        }
    }
    layout.UpdateBounds();
}

// A finished frame of the whole layout; null when it did not end or ended
// short of memory.
QImage Frame(TQ5Layout& layout)
{
    const auto view = vortest::MakeTestView(&layout, 200, 200);
    view->SetActiveSymbol(layout.Symbols);
    view->SetMinMax(-20000, -20000, 150000, 150000);
    if (!vortest::WaitForFrame(*view) || view->ShowsMemoryNote())
        return QImage();
    const QImage* picture = view->Renderer->GetSymbolDC();
    return picture ? picture->copy() : QImage();
}

uint64_t AddressSpace()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The exit status of `body` run in a forked child, or minus its signal.
int InChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // A hang ends by a signal.
        ::alarm(120);
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace

// The parent's workers are asleep in its own process; the child's frames
// find none of them, whether the child can start threads of its own or not
// (no room for a thread's stack), and draw the parent's picture.
TEST(DrawingWorkers, AFrameWithoutThreadsAndAForkedChildsFrameDrawTheSamePicture)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer's shadow memory takes the address space";
    TQ5Layout layout;
    FillLayout(layout, 400);
    const QImage reference = Frame(layout);
    ASSERT_FALSE(reference.isNull());
    const int outcome = InChild([&] {
        // Room for the frame's pictures, none for a thread's stack.
        rlimit bound{};
        ::getrlimit(RLIMIT_AS, &bound);
        const rlimit unbound = bound;
        bound.rlim_cur = AddressSpace() + (6u << 20);
        if (::setrlimit(RLIMIT_AS, &bound) != 0)
            return 10;
        const QImage without = Frame(layout);
        ::setrlimit(RLIMIT_AS, &unbound);
        const QImage with = Frame(layout);
        return without.isNull() ? 1 : without != reference ? 2 : with.isNull() ? 3 : with != reference ? 4 : 0;
    });
    EXPECT_EQ(outcome, 0) << "1, 3: no whole frame; 2, 4: another picture; below 0: a signal";
}

// The process ends (exit, views and all left as they are) while a frame
// runs: the pool lets its workers finish their jobs and joins them.
TEST(DrawingWorkers, TheProcessEndsWhileAFrameRuns)
{
    const int outcome = InChild([] {
        // Never freed: the view draws on as the process ends.
        auto* layout = new TQ5Layout;
        FillLayout(*layout, 30000);
        auto* view = vortest::MakeTestView(layout, 800, 800).release();
        view->SetActiveSymbol(layout->Symbols);
        view->SetMinMax(-20000, -20000, 150000, 150000);
        QElapsedTimer timer;
        timer.start();
        while (!view->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!view->Painting->Running())
            return 1;
        std::exit(0);
    });
    EXPECT_EQ(outcome, 0);
}
