// Times the editor's exclusive or of a selection of many objects: random
// overlapping rectangles, half on layer 1 and half on layer 2, all
// selected, combined by the layout's XOR command as a user runs it (one
// undo step, the symbol's threaded operation). Reports the time, the
// polygons left and their area. With --plain the same rectangles also go
// through the running exclusive or of one engine step by step (each
// rectangle against the result so far), the road the one sweep replaced,
// and the two areas are compared.
//
//   bench_selectionxor [--engine scanbeam|clipper] [--plain] count...
//
// count defaults to 1000 2000 4000 10000.

#include "BenchPrivateConfig.h"
#include "RandomRectangles.h"
#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorObject.h"

#include <QApplication>
#include <QTemporaryDir>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Rect = BenchRect;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct XorResult {
    double seconds = 0;
    uint64_t polygons = 0;
    double area = 0;   // square micrometres
};

// The area of the selected polygons, which lie apart from each other.
double SelectedArea(TQ5Symbol* s)
{
    double area = 0;
    std::vector<double> xy;
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        if (r->Kind() != okPoly)
            continue;
        const auto* poly = static_cast<const TDpPoly*>(r);
        const unsigned n = poly->GetNumPoints();
        xy.resize(2 * size_t{n});
        poly->GetData(xy.data(), n);
        double twice = 0;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned j = (i + 1) % n;
            twice += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
        }
        area += std::fabs(twice) / 2e6;
    }
    return area;
}

XorResult EditorXor(const std::vector<Rect>& rects)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    for (size_t i = 0; i < rects.size(); ++i)
        s->AddRectangle(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2, i < rects.size() / 2 ? 1 : 2).Record();
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        r->Select();
    s->Extra().SingleSelected = s->GetObjectList();
    s->EvaluateSelection();
    const auto start = std::chrono::steady_clock::now();
    layout.XOR();
    XorResult result;
    result.seconds = Seconds(start);
    result.polygons = s->NumSelected;
    result.area = SelectedArea(s);
    return result;
}

// The running road: one engine, each rectangle against the result so far.
XorResult PlainXor(const std::vector<Rect>& rects)
{
    const auto start = std::chrono::steady_clock::now();
    TBoolEngine e;
    e.SetShowErrors(false);
    e.StartBool(0.1);
    e.AddRectangle(rects[0].x1, rects[0].y1, rects[0].x2, rects[0].y2, 0);
    for (size_t i = 1; i < rects.size(); ++i) {
        e.AddRectangle(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2, 1);
        if (!e.BooleanOperation(boExor, i + 1 == rects.size()))
            break;
        if (i + 1 < rects.size())
            e.GetPolygonsAndSendBack();
    }
    XorResult result;
    result.seconds = Seconds(start);
    const PolygonListBuffer* list = e.GetPolys();
    for (const PolygonListBuffer* p = list; p && *p > 0; p += 1 + 2 * p[0]) {
        ++result.polygons;
        // Engine units of 0.1 nm.
        result.area += polygonarea(p + 1, p[0]) * 0.01;
    }
    return result;
}

const char* const kUsage = "Usage: bench_selectionxor [--engine scanbeam|clipper] [--plain] count...\n"
                           "  count     rectangles selected and combined (default 1000 2000 4000 10000)\n"
                           "  --engine  the boolean back end (default scanbeam, the editor's default)\n"
                           "  --plain   also run the step-by-step running exclusive or of one engine\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_selectionxor", kUsage, {"--engine", "--plain"});
        status >= 0)
        return status;
    int lib = 0;
    bool plain = false;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--plain") == 0) {
            plain = true;
        } else if (std::strcmp(arg, "--engine") == 0) {
            if (++i >= argc)
                return Usage();
            lib = std::strcmp(argv[i], "scanbeam") == 0 ? 0 : std::strcmp(argv[i], "clipper") == 0 ? 1 : -1;
            if (lib < 0)
                return Usage();
        } else {
            int count = 0;
            const char* end = arg + std::strlen(arg);
            if (std::from_chars(arg, end, count).ptr != end || count < 2)
                return Usage();
            counts.push_back(count);
        }
    }
    if (counts.empty())
        counts = {1000, 2000, 4000, 10000};
    QTemporaryDir config;
    if (!PrivateConfig(config))
        return 1;
    QApplication app(argc, argv);
    auto engine = std::make_unique<TQ5Engine>();
    engine->PolygonGrid = 1.0;
    engine->AutoBoolean = -1;
    engine->BooleanLib = lib;
    FreeBoolEngine();
    std::printf("engine=%s\n", lib ? "clipper" : "scanbeam");
    for (const int count : counts) {
        const std::vector<Rect> rects = RandomRectangles(count, 8);
        const XorResult x = EditorXor(rects);
        std::printf("objects=%d seconds=%.3f polygons=%llu area_um2=%.6f", count, x.seconds,
                    static_cast<unsigned long long>(x.polygons), x.area);
        if (plain) {
            const XorResult p = PlainXor(rects);
            std::printf(" plain_seconds=%.3f plain_area_um2=%.6f", p.seconds, p.area);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    FreeBoolEngine();
    engine.reset();
    return 0;
}
