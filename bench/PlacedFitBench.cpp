// An edit inside a cell answers for every place the cell is put down at.
// Times moves of a box inside a cell that a chain of cells places in more
// ways than can be counted: the cell is placed 5,000 times in the first
// cell of the chain, and each of the 9,990 cells above places the one below
// twice (or the counts given), so that 5,000 x 2^9,989 chains lead to it.
// Beside them the same moves inside a cell nobody places; reports the
// steps of the check per move.
//
//   bench_placedfit [levels placements moves]

#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "BenchCounts.h"
#include "BenchStored.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct TRun {
    double build;
    // The first move, which brings the layout's nesting depths up to date
    // after the set-up, and the others.
    double first;
    double seconds;
    uint64_t steps;
};

// Moves the box of `cell` to and fro `moves` times through the editor's
// move of the selection; `fresh` moves the main symbol's placement to and
// fro before each, so that each move makes the frames of the chain anew.
TRun Moves(TQ5Layout& layout, TQ5Symbol* cell, int moves, bool fresh)
{
    layout.SetActiveSymbol(cell);
    cell->GetObjectList()->Select();
    cell->EvaluateSelection();
    auto start = std::chrono::steady_clock::now();
    layout.Move(1000.0, 0);
    layout.Move(-1000.0, 0);
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t steps = layout.PlacedFitSteps();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < moves; ++i) {
        if (TVorObject* top = fresh ? layout.Symbols->GetObjectList() : nullptr) {
            alignas(8) uint64_t words[32] = {};
            auto* placement = new (words) TDpSymbol();
            const TVorMatrix at(1, 0, 0, 1, i % 2 ? 0 : 1000.0, 0);
            placement->Assign(top->SymbolIndex(), &at);
            benchrec::Stored(layout.Symbols->ReplaceObjEx(top, vorrec::Build([placement] { return placement; })).Record());
        }
        layout.Move(i % 2 ? -1000.0 : 1000.0, 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {0, first, seconds, layout.PlacedFitSteps() - steps};
}

TRun Run(int levels, int placements, int moves, bool placed, bool fresh)
{
    const auto start = std::chrono::steady_clock::now();
    TQ5Layout layout;
    layout.AddFirstLayer();
    const int32_t layer = layout.Layers->Id;
    TQ5Symbol* leaf = layout.AddSymbol(1, "leaf");
    benchrec::Stored(leaf->AddRectangle(0, 0, 1000, 1000, layer).Record());
    if (placed) {
        // As a file's reader stores them: the set-up is not what is timed.
        const TQ5Layout::TReadScope reading(&layout);
        TQ5Symbol* below = leaf;
        for (int level = 0; level < levels; ++level) {
            TQ5Symbol* s = layout.AddSymbol(level + 2, "level" + std::to_string(level + 1));
            const int count = level == 0 ? placements : 2;
            for (int i = 0; i < count; ++i) {
                const TVorMatrix at(1, 0, 0, 1, 2000.0 * i, 0);
                benchrec::Stored(s->AddSymbolRef(below->Index, &at).Record());
            }
            below = s;
        }
        benchrec::Stored(layout.Symbols->AddSymbolRef(below->Index, nullptr).Record());
    }
    const double build = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TRun run = Moves(layout, leaf, moves, fresh);
    run.build = build;
    return run;
}

} // namespace

static const char* const kUsage =
    "Usage: bench_placedfit [levels placements moves]\n"
    "Moves a box inside a cell placed 5,000 times at the foot of a chain of 9,990 cells, each placing the\n"
    "one below twice, 200 times, and inside a cell nobody places, unless counts are given.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_placedfit", kUsage, {}); status >= 0)
        return status;
    int counts[3] = {9990, 5000, 200};
    if (!benchrec::ReadCounts(argc, argv, counts, kUsage))
        return 2;
    QCoreApplication app(argc, argv);
    const TRun alone = Run(counts[0], counts[1], counts[2], false, true);
    const TRun kept = Run(counts[0], counts[1], counts[2], true, false);
    const TRun fresh = Run(counts[0], counts[1], counts[2], true, true);
    std::printf("%d moves inside a cell placed %d times under %d levels, each placing the one below twice "
                "(layout built in %.2f s, first two moves %.0f ms):\n",
                counts[2], counts[1], counts[0], fresh.build, 1e3 * fresh.first);
    std::printf("  frame made anew for each move: %.4f ms a move, %.0f steps of the check a move\n",
                1e3 * fresh.seconds / counts[2], static_cast<double>(fresh.steps) / counts[2]);
    std::printf("  frame kept from move to move:  %.4f ms a move, %.0f steps of the check a move\n",
                1e3 * kept.seconds / counts[2], static_cast<double>(kept.steps) / counts[2]);
    std::printf("%d moves inside a cell nobody places: %.4f ms a move, %.0f steps of the check a move\n", counts[2],
                1e3 * alone.seconds / counts[2], static_cast<double>(alone.steps) / counts[2]);
    return 0;
}
