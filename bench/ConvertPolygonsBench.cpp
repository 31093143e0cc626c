// Times Convert into polygons of one selected array, as the Edit command
// runs it: the array is flattened into its shapes and every shape becomes
// its polygon (with --flatten: Flatten selection alone, the shapes kept).
// The cell holds one rectangle; with --mix it holds a rectangle, a box, a
// circle, a regular polygon, an arc, a wire, a ring and a trapezoid.
// Reports the seconds at 57,200 and at 600,000 shapes (or at the counts
// given), the records made and the peak resident memory so far, and the
// ratio of the two figures to the ratio of the shapes: a convert in linear
// time keeps them near each other; and the peak bytes a record beside what
// the command's memory bound counts for a record. Run each count in a
// process of its own for the peak of that count alone. Where the command made nothing, the
// message it gave says why.
//
//   bench_convertpolygons [--mix] [--flatten] [shapes]...

#include "BenchStored.h"
#include "BenchKeptBoxes.h"
#include "foundation/KtProgramInfo.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QString>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

long PeakMb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The cell's shapes on layer `layer`, within 10 um of the origin.
int FillCell(TQ5Symbol* cell, bool mix, int32_t layer)
{
    benchrec::Stored(cell->AddRectangle(0, 0, 2000, 1000, layer).Record());
    if (!mix)
        return 1;
    benchrec::Stored(cell->AddBox(5000, 500, 2000, 800, 30, layer).Record());
    benchrec::Stored(cell->AddCircle(1000, 4000, 800, layer).Record());
    benchrec::Stored(cell->AddRPoly(5000, 4000, 5800, 4000, 6, layer).Record());
    benchrec::Stored(cell->AddArc(1000, 7000, 2000, 7000, 1000, 8000, 24, false, true, layer).Record());
    const double line[] = {4000, 7000, 6000, 7000, 6000, 9000};
    benchrec::Stored(cell->AddWire(line, 3, 300, 0, layer).Record());
    benchrec::Stored(cell->AddRing(8000, 2000, 900, 200, layer).Record());
    benchrec::Stored(cell->AddTrapezoid(7000, 6000, 9000, 6000, 8800, 7000, 7200, 7000, layer).Record());
    return 8;
}

// Seconds of one convert (or flatten) of an array of about `shapes` shapes;
// `counted` receives the bytes a record that the command's bound counts.
double Convert(int64_t shapes, bool mix, bool flatten, int64_t* made, double* counted)
{
    TQ5Layout layout;
    const int32_t layer = layout.AddLayer(1, 0, u"")->Id;
    layout.CurrentLayer = layout.Layers;
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    const int perCell = FillCell(cell, mix, layer);
    const auto elements = static_cast<int32_t>((shapes + perCell - 1) / perCell);
    // The most square grid of exactly that many elements.
    auto columns = static_cast<int32_t>(std::sqrt(static_cast<double>(elements)));
    while (elements % columns != 0)
        --columns;
    const int32_t rows = elements / columns;
    TQ5Symbol* main = layout.GetActiveSymbol();
    constexpr double kPitch = 12000;
    TVorObject* array = main->AddArray(1, 0, 0, columns * kPitch, 0, 0, rows * kPitch, columns, rows, 1, 0).Record();
    if (!array)
        return -1;
    array->Select();
    main->EvaluateSelection();
    main->UndoList->Clear();
    const TFlattenNeed need = flatten ? TFlattenCount(&layout, TFlattenReach::Selection, false, UINT64_MAX - 1).Need(main)
                                      : ConvertNeed(main, UINT64_MAX - 1);
    *counted = double(need.bytes) / double(need.records);
    const auto start = std::chrono::steady_clock::now();
    if (flatten)
        layout.FlattenSelection();
    else
        layout.ConvertIntoPolygons();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *made = 0;
    for (const TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
        *made += flatten ? r->Kind() != okArray : r->Kind() == okPoly;
    return seconds;
}

} // namespace

static const char* const kUsage =
    "Usage: bench_convertpolygons [--mix] [--flatten] [shapes]...\n"
    "Converts one selected array into polygons: 57,200 and 600,000 shapes\n"
    "unless counts are given; --mix fills the cell with eight kinds of shape,\n"
    "--flatten flattens the array instead.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_convertpolygons", kUsage, {"--mix", "--flatten"}); status >= 0)
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool mix = false, flatten = false;
    std::vector<int64_t> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mix") == 0 || std::strcmp(argv[i], "--flatten") == 0) {
            (argv[i][2] == 'm' ? mix : flatten) = true;
            continue;
        }
        int64_t n = 0;
        const char* end = argv[i] + std::strlen(argv[i]);
        if (std::from_chars(argv[i], end, n).ptr != end || n <= 0) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        counts.push_back(n);
    }
    if (counts.empty())
        counts = {57200, 600000};
    double first = 0;
    int64_t firstShapes = 0;
    for (const int64_t n : counts) {
        int64_t made = 0;
        double counted = 0;
        TKeptBoxes boxes;
        SetBoxSink(&boxes);
        const double seconds = Convert(n, mix, flatten, &made, &counted);
        SetBoxSink(nullptr);
        if (seconds < 0) {
            std::fprintf(stderr, "The array of %lld shapes could not be made.\n", static_cast<long long>(n));
            return 1;
        }
        std::printf("%9lld shapes -> %9lld %s: %8.3f s, peak %ld MB", static_cast<long long>(n),
                    static_cast<long long>(made), flatten ? "records" : "polygons", seconds, PeakMb());
        if (firstShapes > 0 && first > 0)
            std::printf("  (%.1f times the shapes, %.1f times the time)", double(n) / double(firstShapes),
                        seconds / first);
        // Peak bytes a record, beside what the command's memory bound counts.
        std::printf("\n    %.0f bytes a record at the peak, %.0f counted by the bound\n", PeakMb() * 1048576.0 / double(n),
                    counted);
        for (const std::string& text : boxes.texts)
            std::printf("    %s said: %s\n", flatten ? "Flatten selection" : "Convert into polygons", text.c_str());
        std::fflush(stdout);
        if (firstShapes == 0) {
            first = seconds;
            firstShapes = n;
        }
    }
    return 0;
}
