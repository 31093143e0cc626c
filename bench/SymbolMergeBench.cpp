// Times merging 200,000 random rectangles of one layer through the symbol's
// threaded merge on 1, 2 and all cores with both boolean back ends, beside a
// single union of the same rectangles by the clipping library (through the
// adapter). The worker pool follows the process's processor affinity, which
// is narrowed for the 1- and 2-core runs.
//
//   bench_symbolmerge [--skip-raw] [--only scanbeam|clipper]... [count]
//
// count defaults to 200000; --skip-raw leaves out the single union (which
// takes minutes at the default count), --only runs the named back end(s)
// alone and also leaves out the single union.

#include "BenchClock.h"
#include "BenchPrivateConfig.h"
#include "foundation/KtProgramInfo.h"
#include "RandomRectangles.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanEngine.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/VorObject.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sched.h>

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

// Measures how the symbol's merge scales with processors. One set of random rectangles is made
// once and used by every run: first by RawUnion as the yardstick, unless it is left out, then by
// SymbolMerge for each back end and core count. UseCores sets the processor affinity before each
// merge, always choosing from the set saved at the start. The back end is switched through the
// engine object, which therefore has to exist before the merges run.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Narrows the process (this thread and the threads it starts from now on)
// to the first n processors it may use; 0 restores the whole set.
bool UseCores(const cpu_set_t& all, int n)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    // Takes the lowest-numbered allowed processors: from 2, 3, 6 and 7 with n = 2 it keeps 2 and
    // 3. If n exceeds the allowed number, it takes them all.
    for (int cpu = 0; cpu < CPU_SETSIZE && (n == 0 || taken < n); ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Shared by both kinds of run. The elapsed time falls as cores are added, while the processor time
// shows what the extra threads cost in total.
struct MergeResult {
    double seconds = 0;
    double cpu = 0;
    uint64_t polygons = 0;
};

// Builds a fresh layout for every run, because a merge changes the records and the selection;
// reusing one would hand the next run already merged shapes. Filling, selecting and opening the
// undo step happen before the clock starts, so only Merge is timed.
MergeResult SymbolMerge(const std::vector<Rect>& rects)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    for (const Rect& r : rects)
        s->AddRectangle(r.x1, r.y1, r.x2, r.y2, 1).Record();
    // The walk ends at a null pointer or at a record of length zero.
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        r->Select();
    s->Extra().SingleSelected = s->GetObjectList();
    s->EvaluateSelection();
    s->Extra().SingleLayer = 1;
    s->UndoList->NewOperation();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = benchrec::ProcessSeconds();
    const bool ok = s->Merge();
    MergeResult result;
    result.seconds = Seconds(start);
    result.cpu = benchrec::ProcessSeconds() - cpu;
    // A failed merge still reports its time, but with 0 polygons.
    result.polygons = ok ? s->NumSelected : 0;
    return result;
}

// One union of all rectangles by the clipping library, in the engine units
// of the merge's workers.
MergeResult RawUnion(const std::vector<Rect>& rects, double accuracy)
{
    // The clock includes the conversion to integer paths, but not the polygon count further down.
    const auto start = std::chrono::steady_clock::now();
    const double cpu = benchrec::ProcessSeconds();
    vorclip::Paths64 paths;
    paths.reserve(rects.size());
    for (const Rect& r : rects) {
        // At the accuracy 0.1 a coordinate of 1234.5 becomes 12345. Rounding matters because the
        // division can end just below the whole number, which truncation would lower by one.
        const int64_t x1 = std::llround(r.x1 / accuracy), y1 = std::llround(r.y1 / accuracy);
        const int64_t x2 = std::llround(r.x2 / accuracy), y2 = std::llround(r.y2 / accuracy);
        // The corners go round in the same order for every rectangle. Under the nonzero rule,
        // rings wound in opposite directions would cancel where they overlap.
        paths.push_back({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
    }
    vorclip::PolyTree64 tree;
    vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, paths, {}, tree);
    MergeResult result;
    result.seconds = Seconds(start);
    result.cpu = benchrec::ProcessSeconds() - cpu;
    std::vector<const vorclip::PolyPath64*> stack;
    for (const auto& c : tree.children)
        stack.push_back(&c);
    // Visits the whole tree with a stack of its own instead of recursion. Holes aren't counted but
    // their children are: an outline with a hole that holds an island gives 2.
    while (!stack.empty()) {
        const vorclip::PolyPath64* p = stack.back();
        stack.pop_back();
        if (!p->isHole)
            ++result.polygons;
        for (const auto& c : p->children)
            stack.push_back(&c);
    }
    return result;
}

const char* const kUsage = "Usage: bench_symbolmerge [--skip-raw] [--only scanbeam|clipper]... [count]\n"
                           "  count       rectangles to merge (default 200000)\n"
                           "  --skip-raw  leave out the single clipping library union\n"
                           "  --only LIB  run only this back end (scanbeam or clipper; may be repeated);\n"
                           "              leaves out the single union as well\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_symbolmerge", kUsage, {"--skip-raw", "--only"});
        status >= 0)
        return status;
    int count = 200000;
    bool rawUnion = true, only = false;
    // The index is also the number given to BooleanLib: 0 and 1.
    bool backEnds[2] = {true, true}; // scan-beam, clipping library
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--skip-raw") == 0) {
            rawUnion = false;
        } else if (std::strcmp(arg, "--only") == 0) {
            if (++i >= argc)
                return Usage();
            const int lib = std::strcmp(argv[i], "scanbeam") == 0 ? 0 : std::strcmp(argv[i], "clipper") == 0 ? 1 : -1;
            if (lib < 0)
                return Usage();
            // The first --only clears both entries and later ones just add, so naming both back
            // ends runs both, still without the single union.
            if (!only)
                backEnds[0] = backEnds[1] = false;
            only = true;
            rawUnion = false;
            backEnds[lib] = true;
        } else {
            const char* end = arg + std::strlen(arg);
            // The number must use up the whole argument, so "200k" gets the usage text.
            if (std::from_chars(arg, end, count).ptr != end || count <= 0)
                return Usage();
        }
    }
    QTemporaryDir config;
    if (!PrivateConfig(config))
        return 1;
    QApplication app(argc, argv);
    auto engine = std::make_unique<TQ5Engine>();
    engine->PolygonGrid = 1.0;
    engine->AutoBoolean = -1;

    // Saved before any narrowing; every later set is drawn from this one, and the number of cores
    // is its size.
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0)
        return 1;
    const int cores = CPU_COUNT(&all);

    const std::vector<Rect> rects = RandomRectangles(count, 8);
    // A tenth of the grid, but at least 0.001: the grid of 1.0 gives 0.1.
    const double accuracy = std::max(0.001, engine->PolygonGrid / 10.0);
    std::printf("%d random rectangles, %d cores available\n", count, cores);
    MergeResult raw;
    if (rawUnion) {
        raw = RawUnion(rects, accuracy);
        std::printf("single clipping library union: %8.3f s, processor %8.3f s (%llu polygons)\n", raw.seconds,
                    raw.cpu, static_cast<unsigned long long>(raw.polygons));
    }
    std::fflush(stdout);

    // Eight cores give runs on 1, 2 and 8. On a single core the run on 2 is skipped in the loop.
    std::vector<int> runs = {1, 2};
    if (cores > 2)
        runs.push_back(cores);
    for (const int lib : {0, 1}) {
        if (!backEnds[lib])
            continue;
        engine->BooleanLib = lib;
        // Comes after the change of back end and before its first merge.
        FreeBoolEngine();
        std::printf("%s back end:\n", lib == 0 ? "scan-beam" : "clipping library");
        // Stays 0 if the run on one core was skipped, and the speed-ups then print as 0.
        double one = 0;
        for (const int n : runs) {
            if (n > cores || !UseCores(all, n == cores ? 0 : n))
                continue;
            const MergeResult m = SymbolMerge(rects);
            if (n == 1)
                one = m.seconds;
            // 8.0 s on one core and 2.5 s on this many give 3.20.
            std::printf("  %2d core%s %8.3f s  speed-up %5.2f", n, n == 1 ? " " : "s", m.seconds,
                        m.seconds > 0 ? one / m.seconds : 0.0);
            // Above 1 the symbol's merge took longer than the single union.
            if (rawUnion)
                std::printf("  to the single union %6.2f", raw.seconds > 0 ? m.seconds / raw.seconds : 0.0);
            std::printf("  processor %8.3f s  (%llu polygons)\n", m.cpu, static_cast<unsigned long long>(m.polygons));
            std::fflush(stdout);
        }
        // Gives back the whole set, so the next back end doesn't start on narrowed processors.
        UseCores(all, 0);
    }
    FreeBoolEngine();
    engine.reset();
    return 0;
}
