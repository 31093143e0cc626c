// The DXF write beside the GDS-II write of the same layout, both through the
// layout's save: the median wall time of each over five saves, the two
// formats alternating (GDS-II, DXF, GDS-II, ...) so that a change of the
// machine's load hits both alike, and the ratio of the medians; the same for
// the processor time of the saves.
//     bench_dxfwrite [NAME...]       the layouts made here (all, or those named)
//     bench_dxfwrite FILE...         layouts read from files
//     --keep DIR                      keeps the last files written of each
//                                     layout as DIR/NAME.gds and DIR/NAME.dxf
// The layouts made here: "wires", 20,000 wide wires of 40 points on random
// bends; "arcs", 2,000 wide wires along arcs sampled at half a degree whose
// segments are shorter than their half width; "shapes", 200,000 rectangles
// and 20-point polygons in 100 symbols placed as instances and arrays;
// "mixed", 5,000 such wires beside 100,000 rectangles and polygons, flat.
// Runs without a main window: boxes go to standard error, the DXF options
// dialog answers OK with the unit of the settings file.

#include "BenchStored.h"
#include "foundation/KtProgramInfo.h"
#include "BenchLayoutFiles.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

void Layers(TQ5Layout& layout, int count)
{
    TQ5Layer** tail = &layout.Layers;
    for (int i = 0; i < count; ++i) {
        *tail = new TQ5Layer(i, i + 1, 0, "metal " + std::to_string(i + 1), 0xff, 0xff, -1, 0, true);
        tail = &(*tail)->Next;
    }
}

void AddWires(TQ5Symbol* symbol, int count)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(2000, 20000), turn(-1.2, 1.2), place(0, 1e8);
    std::vector<double> xy;
    for (int w = 0; w < count; ++w) {
        xy.clear();
        double x = place(random), y = place(random), a = 0;
        for (int i = 0; i < 40; ++i) {
            xy.push_back(std::round(x));
            xy.push_back(std::round(y));
            a += turn(random);
            const double d = step(random);
            x += d * std::cos(a);
            y += d * std::sin(a);
        }
        benchrec::Stored(symbol->AddWire(xy.data(), 40, 1000 + 100 * (w % 20), w % 3, w % 4).Record());
    }
}

void Wires(TQ5Layout& layout)
{
    Layers(layout, 4);
    AddWires(layout.Symbols, 20000);
}

void Arcs(TQ5Layout& layout)
{
    Layers(layout, 2);
    std::vector<double> xy;
    for (int w = 0; w < 2000; ++w) {
        xy.clear();
        const double cx = (w % 50) * 400000.0, cy = (w / 50) * 400000.0, r = 100000 + 100 * w;
        // Half a degree apart: segments of about 1 um under a 10 um width.
        for (int i = 0; i <= 540; ++i) {
            const double a = i * std::numbers::pi / 360;
            xy.push_back(std::round(cx + r * std::cos(a)));
            xy.push_back(std::round(cy + r * std::sin(a)));
        }
        benchrec::Stored(layout.Symbols->AddWire(xy.data(), 541, 10000 + 1000 * (w % 5), w % 2 == 0 ? 0 : 1, w % 2).Record());
    }
}

// Rectangles and, every tenth, 20-point polygons in the symbol.
void AddShapes(TQ5Symbol* symbol, int count, std::mt19937& random)
{
    std::uniform_real_distribution<double> place(0, 1e6), size(100, 5000);
    std::vector<double> xy;
    for (int i = 0; i < count; ++i) {
        const double x = std::round(place(random)), y = std::round(place(random)), d = std::round(size(random));
        if (i % 10 == 0) {
            xy.clear();
            for (int k = 0; k < 20; ++k) {
                const double a = k * std::numbers::pi / 10;
                xy.push_back(std::round(x + d * std::cos(a)));
                xy.push_back(std::round(y + d * std::sin(a)));
            }
            benchrec::Stored(symbol->AddPoly(xy.data(), 20, i % 8).Record());
        } else {
            benchrec::Stored(symbol->AddRectangle(x, y, x + d, y + d / 2, i % 8).Record());
        }
    }
}

void Shapes(TQ5Layout& layout)
{
    Layers(layout, 8);
    std::mt19937 random(11);
    for (int s = 1; s <= 100; ++s) {
        AddShapes(layout.AddSymbol(s, "cell " + std::to_string(s)), 2000, random);
        const TVorMatrix at(1, 0, 0, 1, s * 2e6, 0);
        benchrec::Stored(layout.Symbols->AddSymbolRef(s, &at).Record());
        benchrec::Stored(layout.Symbols->AddArray(s, s * 2e6, 3e6, s * 2e6 + 4e6, 3e6, s * 2e6, 7e6, 2, 2, 1, 0).Record());
    }
}

void Mixed(TQ5Layout& layout)
{
    Layers(layout, 8);
    std::mt19937 random(13);
    AddShapes(layout.Symbols, 100000, random);
    AddWires(layout.Symbols, 5000);
}

// Wall and processor seconds of one save of the layout to the file (its
// type by extension). The processor time leaves out the waits for the disk,
// which grow with the bytes written when the machine writes back slowly.
struct TTimes {
    double wall, cpu;
};

TTimes TimedSave(TQ5Layout& layout, const std::string& file, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    ok = SaveLayoutAs(layout, file) && ok;
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC};
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool Compare(const std::string& name, TQ5Layout& layout, const QTemporaryDir& dir, const std::string& keep)
{
    const std::string base = keep.empty() ? dir.path().toStdString() + "/out" : keep + "/" + name;
    bool ok = true;
    std::vector<double> gds, dxf, gdsCpu, dxfCpu;
    for (int run = 0; run < 5; ++run) {
        const TTimes g = TimedSave(layout, base + ".gds", ok);
        const TTimes d = TimedSave(layout, base + ".dxf", ok);
        gds.push_back(g.wall);
        dxf.push_back(d.wall);
        gdsCpu.push_back(g.cpu);
        dxfCpu.push_back(d.cpu);
    }
    const double g = Median(gds), d = Median(dxf), gc = Median(gdsCpu), dc = Median(dxfCpu);
    std::printf("%-8s gds=%.3fs (cpu %.3fs, %ju kB)  dxf=%.3fs (cpu %.3fs, %ju kB)  ratio=%.2f (cpu %.2f)\n",
                name.c_str(), g, gc, static_cast<uintmax_t>(ok ? std::filesystem::file_size(base + ".gds") / 1024 : 0),
                d, dc, static_cast<uintmax_t>(ok ? std::filesystem::file_size(base + ".dxf") / 1024 : 0),
                g > 0 ? d / g : 0.0, gc > 0 ? dc / gc : 0.0);
    std::fflush(stdout);
    return ok;
}

} // namespace

static const char* const kUsage =
    "Usage: bench_dxfwrite [--keep DIR] [NAME...|FILE...]\n"
    "The DXF write beside the GDS-II write of the layouts made here (wires, arcs,\n"
    "shapes) or of layout files.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_dxfwrite", kUsage, {"--keep"}); status >= 0)
        return status;
    // Pictures of a layout are read through Qt's image support, which
    // needs an application object that outlives the layouts. Qt takes the
    // locale of the environment: the figures printed keep their point.
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    SetDialogHook([](const char* entry, void*) { return std::strcmp(entry, "DoDxfOptionsDlg") == 0; });
    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    QTemporaryDir dir;
    int status = 0;
    const std::pair<const char*, std::function<void(TQ5Layout&)>> made[] = {
        {"wires", Wires}, {"arcs", Arcs}, {"shapes", Shapes}, {"mixed", Mixed}};
    std::vector<std::string> names, files;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            keep = argv[++i];
            continue;
        }
        const bool known = std::any_of(std::begin(made), std::end(made),
                                       [&](const auto& m) { return std::strcmp(m.first, argv[i]) == 0; });
        (known ? names : files).push_back(argv[i]);
    }
    for (const std::string& file : files) {
        TQ5Layout layout;
        if (!layout.LoadFile(file, 0)) {
            std::fprintf(stderr, "bench_dxfwrite: could not read %s\n", file.c_str());
            status = 1;
            continue;
        }
        if (!Compare(std::filesystem::path(file).filename().string(), layout, dir, keep))
            status = 1;
    }
    if (files.empty())
        for (const auto& [name, make] : made) {
            if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end())
                continue;
            TQ5Layout layout;
            make(layout);
            if (!Compare(name, layout, dir, keep))
                status = 1;
        }
    SetBoxSink(nullptr);
    return status;
}
