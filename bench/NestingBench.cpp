// Placing thousands of different cells into a large layout, as a script
// does: each new placement passes the gate against loops and against the
// depth a loaded layout keeps. Times 5,000 placements of different cells
// into the main symbol of a layout of 20,000 cells (or the counts given)
// through the editor's placement, which checks, beside the same instance
// records stored as a file's reader stores them, unchecked, and reports the
// walks of the whole hierarchy and the steps the check took.
//
//   bench_nesting [cells placements]

#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"
#include "BenchCounts.h"
#include "BenchStored.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TRun {
    double seconds;
    uint64_t walks;
    uint64_t steps;
};

// A layout of `cells` cells of one rectangle (every hundredth placing the
// next, so that heights differ) and `placements` of them placed into the
// main symbol, with the check or as plain records.
TRun Place(int cells, int placements, bool checked)
{
    TQ5Layout layout;
    layout.AddFirstLayer();
    const int32_t layer = layout.Layers->Id;
    for (int i = 0; i < cells; ++i) {
        TQ5Symbol* s = layout.AddSymbol(i + 1, "cell" + std::to_string(i + 1));
        benchrec::Stored(s->AddRectangle(0, 0, 1000, 1000, layer).Record());
        if (i % 100 == 1) {
            std::vector<uint64_t> words(TDpSymbol::kLength + 1, 0);
            reinterpret_cast<TDpSymbol*>(words.data())->Assign(i, nullptr);
            benchrec::Stored(s->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(words.data())] { return r; })).Record());
        }
    }
    TQ5Symbol* top = layout.Symbols;
    const uint64_t walks = layout.NestingWalks(), steps = layout.NestingSteps();
    std::vector<uint64_t> words(TDpSymbol::kLength + 1, 0);
    auto* instance = reinterpret_cast<TDpSymbol*>(words.data());
    // Unchecked, the records go in as a file's reader stores them.
    std::optional<TQ5Layout::TReadScope> reading;
    if (!checked)
        reading.emplace(&layout);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < placements; ++i) {
        const int32_t index = 1 + static_cast<int32_t>((int64_t{i} * 3) % cells);
        const TVorMatrix at(1, 0, 0, 1, 2000.0 * i, 0);
        if (checked) {
            benchrec::Stored(top->AddSymbolRef(index, &at).Record());
        } else {
            instance->Assign(index, &at);
            benchrec::Stored(top->AddObject(vorrec::Build([r = instance] { return r; })).Record());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, layout.NestingWalks() - walks, layout.NestingSteps() - steps};
}

} // namespace

static const char* const kUsage = "Usage: bench_nesting [cells placements]\n"
                                  "Places different cells into the main symbol of a layout of many cells, with\n"
                                  "the depth check and without: 5,000 into 20,000 unless counts are given.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_nesting", kUsage, {}); status >= 0)
        return status;
    int counts[2] = {20000, 5000};
    if (!benchrec::ReadCounts(argc, argv, counts, kUsage))
        return 2;
    QCoreApplication app(argc, argv);
    const TRun plain = Place(counts[0], counts[1], false);
    const TRun checked = Place(counts[0], counts[1], true);
    std::printf("%d placements into %d cells: %.3f s checked (%llu walks of the hierarchy, %llu steps), "
                "%.3f s without the check\n",
                counts[1], counts[0], checked.seconds, static_cast<unsigned long long>(checked.walks),
                static_cast<unsigned long long>(checked.steps), plain.seconds);
    return 0;
}
