// The DXF write beside the GDS-II write of the same layout, both through the
// layout's save: wall time of each and their ratio.
//     bench_dxfwrite                 three layouts made here
//     bench_dxfwrite FILE...         layouts read from files
// The layouts made here: "wires", 20,000 wide wires of 40 points on random
// bends; "arcs", 2,000 wide wires along arcs sampled at half a degree whose
// segments are shorter than their half width; "shapes", 200,000 rectangles
// and 20-point polygons in 100 symbols placed as instances and arrays.
// Runs without a main window: boxes go to standard error, the DXF options
// dialog answers OK with the unit of the settings file.

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

struct TStderrBoxes : TKtBoxSink {
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        std::fprintf(stderr, "%s\n", QString::fromStdU16String(request.text).toUtf8().constData());
        TKtBoxAnswer answer = current;
        answer.modalResult = request.type == mtYesNo || request.type == mtYesNoCancel ? mrYes : mrOk;
        return answer;
    }
};

void Layers(TQ5Layout& layout, int count)
{
    TQ5Layer** tail = &layout.Layers;
    for (int i = 0; i < count; ++i) {
        *tail = new TQ5Layer(i, i + 1, 0, "metal " + std::to_string(i + 1), 0xff, 0xff, -1, 0, true);
        tail = &(*tail)->Next;
    }
}

void Wires(TQ5Layout& layout)
{
    Layers(layout, 4);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(2000, 20000), turn(-1.2, 1.2), place(0, 1e8);
    std::vector<double> xy;
    for (int w = 0; w < 20000; ++w) {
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
        layout.Symbols->AddWire(xy.data(), 40, 1000 + 100 * (w % 20), w % 3, w % 4);
    }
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
        layout.Symbols->AddWire(xy.data(), 541, 10000 + 1000 * (w % 5), w % 2 == 0 ? 0 : 1, w % 2);
    }
}

void Shapes(TQ5Layout& layout)
{
    Layers(layout, 8);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(0, 1e6), size(100, 5000);
    std::vector<double> xy;
    for (int s = 1; s <= 100; ++s) {
        TQ5Symbol* cell = layout.AddSymbol(s, "cell " + std::to_string(s));
        for (int i = 0; i < 2000; ++i) {
            const double x = std::round(place(random)), y = std::round(place(random)), d = std::round(size(random));
            if (i % 10 == 0) {
                xy.clear();
                for (int k = 0; k < 20; ++k) {
                    const double a = k * std::numbers::pi / 10;
                    xy.push_back(std::round(x + d * std::cos(a)));
                    xy.push_back(std::round(y + d * std::sin(a)));
                }
                cell->AddPoly(xy.data(), 20, i % 8);
            } else {
                cell->AddRectangle(x, y, x + d, y + d / 2, i % 8);
            }
        }
        const TVorMatrix at(1, 0, 0, 1, s * 2e6, 0);
        layout.Symbols->AddSymbolRef(s, &at);
        layout.Symbols->AddArray(s, s * 2e6, 3e6, s * 2e6 + 4e6, 3e6, s * 2e6, 7e6, 2, 2, 1, 0);
    }
}

// Seconds of one save of the layout to the file (its type by extension).
double TimedSave(TQ5Layout& layout, const std::string& file, bool& ok)
{
    TKtFileDialog dialog(nullptr);
    dialog.SaveDialog = true;
    dialog.FileName = file;
    dialog.FilterIndex = TQ5Layout::GetLayoutFileType(file);
    const auto start = std::chrono::steady_clock::now();
    ok = layout.SaveFile(&dialog);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Compare(const std::string& name, TQ5Layout& layout, const QTemporaryDir& dir)
{
    const std::string base = dir.path().toStdString() + "/out";
    bool gdsOk = false, dxfOk = false;
    const double gds = TimedSave(layout, base + ".gds", gdsOk);
    const double dxf = TimedSave(layout, base + ".dxf", dxfOk);
    std::printf("%-24s gds=%.3fs (%ju kB)  dxf=%.3fs (%ju kB)  ratio=%.2f\n", name.c_str(), gds,
                static_cast<uintmax_t>(gdsOk ? std::filesystem::file_size(base + ".gds") / 1024 : 0), dxf,
                static_cast<uintmax_t>(dxfOk ? std::filesystem::file_size(base + ".dxf") / 1024 : 0),
                gds > 0 ? dxf / gds : 0.0);
    return gdsOk && dxfOk;
}

} // namespace

int main(int argc, char** argv)
{
    SetDialogHook([](const char* entry, void*) { return std::strcmp(entry, "DoDxfOptionsDlg") == 0; });
    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    QTemporaryDir dir;
    int status = 0;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            TQ5Layout layout;
            if (!layout.LoadFile(argv[i], 0)) {
                std::fprintf(stderr, "bench_dxfwrite: could not read %s\n", argv[i]);
                status = 1;
                continue;
            }
            if (!Compare(std::filesystem::path(argv[i]).filename().string(), layout, dir))
                status = 1;
        }
    } else {
        const std::pair<const char*, std::function<void(TQ5Layout&)>> made[] = {
            {"wires", Wires}, {"arcs", Arcs}, {"shapes", Shapes}};
        for (const auto& [name, make] : made) {
            TQ5Layout layout;
            make(layout);
            if (!Compare(name, layout, dir))
                status = 1;
        }
    }
    SetBoxSink(nullptr);
    return status;
}
