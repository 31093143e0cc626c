// Times two reshaping commands of the selection on many records: rounding
// the corners of selected rectangles (each becomes a rounded polygon) and
// joining selected wires that form one long chain stored in mixed order
// (each wire's partner lies at the other end of the list). Reports the
// seconds at 5,000 and at 20,000 records (or at the counts given) and the
// ratio of the two figures to the ratio of the records: a command in linear
// time keeps them near each other. With --align, lines up scattered boxes
// instead (the dialog's alignments: centres on the old centre along both
// axes, left edges from the left, packed from the top), at 100,000 records
// unless counts are given.
//
//   bench_reshape [--align] [records]...

#include "BenchStored.h"
#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/VorObject.h"

#include <QApplication>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr double um = 1000.0;

// Seconds of `command` on the main symbol after `fill` made `n` selected
// records; `made` receives the records left.
double Run(int64_t n, const std::function<void(TQ5Symbol*, int64_t)>& fill,
           const std::function<void(TQ5Layout&)>& command, int64_t* made)
{
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"");
    TQ5Symbol* main = layout.Symbols;
    layout.ActiveSymbol = main;
    fill(main, n);
    for (TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
        r->Select();
    main->EvaluateSelection();
    main->UndoList->Clear();
    const auto start = std::chrono::steady_clock::now();
    command(layout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *made = main->Records().Count();
    return seconds;
}

void Boxes(TQ5Symbol* s, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        s->AddRectangle(i * 20 * um, 0, i * 20 * um + 10 * um, 10 * um, 1).Record();
}

void Chain(TQ5Symbol* s, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        const int64_t k = i % 2 ? n - 1 - i / 2 : i / 2;
        const double xy[] = {k * um, (k % 2) * um, (k + 1) * um, ((k + 1) % 2) * um};
        benchrec::Stored(s->AddWire(xy, 2, 0, 0, 1).Record());
    }
}

// Boxes of several sizes, not in the order of their places.
void Scattered(TQ5Symbol* s, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        const double x = static_cast<double>((i * 7919) % n) * 20 * um, y = static_cast<double>(i % 13) * um;
        benchrec::Stored(s->AddRectangle(x, y, x + static_cast<double>(5 + i % 11) * um, y + static_cast<double>(2 + i % 5) * um, 1).Record());
    }
}

// The dialog's alignment as one undo step: `reference` the side the row
// starts from, `mode` the edges placed.
std::function<void(TQ5Layout&)> Align(bool horizontal, bool vertical, int reference, int mode)
{
    return [=](TQ5Layout& l) {
        TQ5Symbol* s = l.GetActiveSymbol();
        s->UndoList->NewOperation();
        if (!s->AlignBoth(horizontal, reference, 1 * um, mode, vertical, reference, 1 * um, mode))
            std::fputs("alignment refused\n", stderr);
    };
}

} // namespace

static const char* const kUsage =
    "Usage: bench_reshape [--align] [records]...\n"
    "Rounds the corners of selected rectangles and joins a chain of selected\n"
    "wires: 5,000 and 20,000 records unless counts are given. With --align,\n"
    "lines up selected boxes instead: 100,000 unless counts are given.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_reshape", kUsage, {"--align"}); status >= 0)
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int64_t> counts;
    const bool align = argc > 1 && std::strcmp(argv[1], "--align") == 0;
    for (int i = align ? 2 : 1; i < argc; ++i) {
        int64_t n = 0;
        const char* end = argv[i] + std::strlen(argv[i]);
        if (std::from_chars(argv[i], end, n).ptr != end || n <= 0 || n > 10000000) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        counts.push_back(n);
    }
    if (counts.empty())
        counts = align ? std::vector<int64_t>{100000} : std::vector<int64_t>{5000, 20000};
    TQ5Engine engine;
    engine.RoundingRadius = 1 * um;
    engine.CircleNumSegments = 72;
    engine.ConnectWiresTol = 50;
    struct Command {
        const char* name;
        std::function<void(TQ5Symbol*, int64_t)> fill;
        std::function<void(TQ5Layout&)> run;
    };
    const std::vector<Command> reshapes = {
        {"round corners", Boxes, [](TQ5Layout& l) { l.RoundCornersR(1 * um); }},
        {"connect wires", Chain, [](TQ5Layout& l) { l.ConnectWires(); }},
    };
    const std::vector<Command> alignments = {
        {"align centres", Scattered, Align(true, true, 1, 1)},
        {"align left", Scattered, Align(true, false, 0, 0)},
        {"align packed", Scattered, Align(false, true, 0, 3)},
    };
    for (const Command& c : align ? alignments : reshapes) {
        double first = 0;
        int64_t firstCount = 0;
        for (const int64_t n : counts) {
            int64_t made = 0;
            FieldCheckRecords = 0;
            const double seconds = Run(n, c.fill, c.run, &made);
            std::printf("%-14s %9lld records -> %9lld: %8.3f s", c.name, static_cast<long long>(n),
                        static_cast<long long>(made), seconds);
            if (align)
                std::printf(", %llu records built", static_cast<unsigned long long>(FieldCheckRecords));
            if (firstCount > 0 && first > 0)
                std::printf("  (%.1f times the records, %.1f times the time)", double(n) / double(firstCount),
                            seconds / first);
            std::printf("\n");
            std::fflush(stdout);
            if (firstCount == 0) {
                first = seconds;
                firstCount = n;
            }
        }
    }
    return 0;
}
