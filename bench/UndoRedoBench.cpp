// Times undo and redo of large editing steps beside the steps themselves:
// random boxes of 100 to 2000 nm in a 3 mm field, all selected and merged,
// then undone and redone twice; as many boxes appended in one step (as a
// script run leaves them); and, on every other box, a deletion, a
// move, a change of layer, a rotation by 45 degrees (boxes become
// polygons, so every record changes its size) and a growth with round
// corners (likewise). Each figure is the elapsed time and, in brackets,
// the processor time of the process, which a busy machine inflates less.
//
//   bench_undoredo [--merge-only] [count]...
//
// Without a count: every step at 100000 and at 1000000 boxes;
// --merge-only leaves out the steps on every other box.

#include "BenchClock.h"
#include "BenchStored.h"
#include "BenchPrivateConfig.h"
#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sched.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kField = 3e6;

struct TTimes {
    double elapsed;
    double processor;
};

TTimes Timed(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    const double processor = benchrec::ProcessSeconds();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            benchrec::ProcessSeconds() - processor};
}

struct Boxes {
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    int32_t first = 0, second = 0;

    explicit Boxes(int count)
    {
        first = layout.AddLayer(1, 0, u"")->Id;
        second = layout.AddLayer(2, 0, u"")->Id;
        layout.CurrentLayer = layout.Layers;
        s = layout.GetActiveSymbol();
        Append(count, 11);
        s->UndoList->Clear();
    }

    void Append(int count, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int64_t> pos(0, int64_t(kField)), size(100, 2000);
        for (int i = 0; i < count; ++i) {
            const double x = double(pos(rng)), y = double(pos(rng));
            benchrec::Stored(s->AddRectangle(x, y, x + double(size(rng)), y + double(size(rng)), first).Record());
        }
    }

    void SelectEveryOther()
    {
        s->DeSelectAll();
        bool on = true;
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject(), on = !on)
            if (on)
                r->Select();
        s->EvaluateSelection();
    }
};

// One step on the boxes, undone, redone, undone and redone again; each
// figure is shown as soon as it is taken.
void Step(Boxes& b, const char* name, const std::function<void()>& command)
{
    const TTimes c = Timed(command);
    std::printf("  %-14s %9llu records  step %8.3f s (%.3f)", name,
                static_cast<unsigned long long>(b.s->Records().Count()), c.elapsed, c.processor);
    std::fflush(stdout);
    for (const char* what : {"undo", "redo", "undo", "redo"}) {
        const bool undo = what[0] == 'u';
        const TTimes t = Timed([&] { undo ? b.layout.Undo() : b.layout.Redo(); });
        std::printf("  %s %8.3f s (%.3f)", what, t.elapsed, t.processor);
        std::fflush(stdout);
    }
    std::printf("\n");
    b.layout.Undo();
}

const char* const kUsage = "Usage: bench_undoredo [--merge-only] [count]...\n"
                           "  count         boxes (default: 100000 and 1000000)\n"
                           "  --merge-only  leave out the steps on every other box\n";

} // namespace

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_undoredo", kUsage, {"--merge-only"}); status >= 0)
        return status;
    std::vector<int> counts;
    bool others = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--merge-only") == 0) {
            others = false;
            continue;
        }
        const char* end = argv[i] + std::strlen(argv[i]);
        int count = 0;
        if (std::from_chars(argv[i], end, count).ptr != end || count <= 0) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        counts.push_back(count);
    }
    if (counts.empty())
        counts = {100000, 1000000};
    QTemporaryDir config;
    if (!PrivateConfig(config))
        return 1;
    QApplication app(argc, argv);
    auto engine = std::make_unique<TQ5Engine>();
    engine->PolygonGrid = 1.0;
    engine->AutoBoolean = -1;

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("%d cores available\n", CPU_COUNT(&cpus));
    for (const int count : counts) {
        std::printf("%d random boxes in a 3 mm field:\n", count);
        std::fflush(stdout);
        Boxes b(count);
        b.layout.SelectAll(false);
        Step(b, "merge all", [&] { b.layout.Merge(); });
        Step(b, "append", [&] {
            b.s->UndoList->NewOperation();
            b.Append(count, 12);
        });
        if (!others)
            continue;
        b.SelectEveryOther();
        Step(b, "delete half", [&] { b.layout.Delete(); });
        b.SelectEveryOther();
        Step(b, "move half", [&] { b.layout.Move(1000, 500); });
        b.SelectEveryOther();
        Step(b, "layer of half", [&] {
            b.s->UndoList->NewOperation();
            b.s->AssignLayer(b.second, false);
        });
        b.SelectEveryOther();
        Step(b, "rotate half", [&] { b.layout.Rotate(kField / 2, kField / 2, 45); });
        b.SelectEveryOther();
        Step(b, "grow half", [&] {
            b.s->UndoList->NewOperation();
            b.s->GrowShrinkSelection(50, false, true);
        });
    }
    FreeBoolEngine();
    engine.reset();
    return 0;
}
