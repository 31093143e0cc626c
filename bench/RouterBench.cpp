// The Lua host's grid router on radial netlists of 16, 64 and 256 nets
// among square obstacles, sized as autowiremulti sizes them: time and cost
// of each of the six attempts. Then the editor's multi-wire router on its
// 1000 x 1000 grid: time per net.
#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/AutoRouteSettings.h"
#include "core/objects/DpRect.h"
#include "hosts/lua/Router.h"
#include "BenchStored.h"

#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Lays out nets on two rings around the origin and times two routers on them. Bench feeds one
// vroute::router a netlist and runs it six times; BenchSymbol fills a symbol with obstacles and
// routes its nets in a single call. Each call builds its own router, or its own engine and layout,
// so no routing state passes from one size to the next. The optional argument sets the limit of
// Bench's attempts and has no effect on BenchSymbol.
constexpr double kPi = 3.14159265358979323846;

void Bench(int count, double limit)
{
    const double width = 5, spacing = 5;
    // The inner ring grows with the netlist so that its ends don't crowd: 16 and 64 nets use the
    // radius 300, 256 nets use 1024, where neighbouring ends lie about 25 units apart against a
    // width plus spacing of 10.
    const double outer = 2000, inner = std::max(300.0, count * 4.0);
    std::vector<double> nets;
    for (int i = 0; i < count; ++i) {
        const double a = 2 * kPi * i / count;
        // Four numbers per net, outer end then inner end, which is why net i starts at index 4 * i
        // below.
        nets.insert(nets.end(), {outer * std::cos(a), outer * std::sin(a), inner * std::cos(a), inner * std::sin(a)});
    }
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (size_t i = 0; i < nets.size(); i += 2) {
        lx = std::min(lx, nets[i]), hx = std::max(hx, nets[i]);
        ly = std::min(ly, nets[i + 1]), hy = std::max(hy, nets[i + 1]);
    }
    lx = std::floor(lx), ly = std::floor(ly), hx = std::ceil(hx), hy = std::ceil(hy);
    // With width and spacing both 5, each term is capped at 20, so the margin is 40.
    const double m = std::ceil(std::min(20.0, 10 * width) + std::min(20.0, 10 * spacing));
    const double W = hx - lx + 2 * m, H = hy - ly + 2 * m;
    // The scale aims at about 500 cells per side for a square area. With 16 nets W and H are 4080,
    // the sum 0.1225 is cut to 0.122, and the grid becomes 499 x 499.
    const double s = std::floor((250 / W + 250 / H) * 1000) * 0.001;
    vroute::router r(std::ceil(W * s) + 1, std::ceil(H * s) + 1, m - lx, m - ly, s);
    for (int i = 0; i < count; ++i)
        r.add_net(i, width, spacing, nets[4 * i], nets[4 * i + 1], nets[4 * i + 2], nets[4 * i + 3]);
    // A square obstacle between every fourth pair of neighbouring nets.
    for (int i = 0; i < count; i += 4) {
        // The half step puts the square midway between nets i and i + 1, and its radius halfway
        // between the rings.
        const double a = 2 * kPi * (i + 0.5) / count, rad = (outer + inner) / 2, h = 10;
        const double cx = rad * std::cos(a), cy = rad * std::sin(a);
        const double sq[] = {cx - h, cy - h, cx + h, cy - h, cx + h, cy + h, cx - h, cy + h};
        // Obstacle numbers start at count, so they don't repeat a net number.
        r.add_obstacle(count + i, 4, sq, true);
    }
    std::printf("%d nets, grid %d x %d, attempt limit %.1f s\n", count, r.width, r.height, limit);
    for (int attempt = 1; attempt <= 6; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        const bool complete = r.run(limit);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  attempt %d: %s in %.3f s, cost %lld\n", attempt, complete ? "complete" : "timed out", took,
                    static_cast<long long>(r.cost()));
        // The router is kept between attempts. Only a timed-out attempt changes the quantization;
        // after a complete one the next attempt runs with the setting unchanged.
        if (!complete)
            r.increase_quantization();
    }
}

// Nodes on a small circle, their terminals on a large one with a spare
// terminal between neighbours; a few rectangles in the way.
void BenchSymbol(int count)
{
    TQ5Engine engine;
    TQ5Layout layout;
    layout.AddLayer(0, 0, u"");
    TQ5Symbol* symbol = layout.Symbols;
    for (int i = 0; i < count; i += 4) {
        // Radius 60000 lies midway between the nodes at 20000 and the terminals at 100000.
        const double a = 2 * kPi * (i + 0.5) / count, rad = 60000;
        uint64_t w[6] = {};
        reinterpret_cast<TDpRect*>(w)->Assign(rad * std::cos(a) - 500, rad * std::sin(a) - 500,
                                              rad * std::cos(a) + 500, rad * std::sin(a) + 500, 0);
        benchrec::Stored(symbol->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w)] { return r; })).Record());
    }
    std::vector<double> terminals, nodes, radii;
    std::vector<int32_t> counts;
    const double step = 2 * kPi / count;
    for (int i = 0; i < count; ++i) {
        const double a = step * i;
        // Offsets of 0.66 and 0.33 steps leave gaps of 0.33 and 0.34 steps, so the 2 * count
        // terminals are spread almost evenly.
        for (double t : {a - 0.66 * step, a - 0.33 * step})
            terminals.insert(terminals.end(), {100000 * std::cos(t), 100000 * std::sin(t)});
        nodes.insert(nodes.end(), {20000 * std::cos(a), 20000 * std::sin(a)});
        radii.push_back(300);
        counts.push_back(1);
    }
    AutoRouteSettings settings;
    int failed = 0;
    // Lines from the router are counted instead of shown; the number reported as failed is the
    // number of these lines.
    settings.PrintLine = [&](const QString&) { ++failed; };
    const auto start = std::chrono::steady_clock::now();
    symbol->AutorouteWireMulti(2 * count, terminals.data(), count, nodes.data(), radii.data(), counts.data(), 100,
                               0, 0, &settings);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("AutorouteWireMulti, %d nets on a 1000 x 1000 grid: %.1f ms per net, %d failed\n", count,
                ms / count, failed);
}

} // namespace

static const char* const kUsage =
    "Usage: bench_router [SECONDS]\n"
    "The grid router on radial netlists of 16, 64 and 256 nets, and the\n"
    "editor's multi-wire router.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_router", kUsage); status >= 0)
        return status;
    QGuiApplication app(argc, argv);
    const double limit = argc > 1 ? std::atof(argv[1]) : 3.0;
    for (int count : {16, 64, 256})
        Bench(count, limit);
    for (int count : {16, 64})
        BenchSymbol(count);
    return 0;
}
