// Times merging (OR of one group) random rectangles and 1000-vertex polygons
// with the scan-beam engine and with libpolyclipping on the same input.

#include "foundation/KtProgramInfo.h"
#include "core/geometry/BoolEngine.h"

#include <polyclipping/clipper.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Ring = std::vector<std::pair<int64_t, int64_t>>;

// Each ring runs up, right and down from its lower left corner, clockwise with y upwards, the same
// direction as the stars.
std::vector<Ring> Rectangles(int count, uint32_t seed)
{
    // A fixed seed repeats the same input on every run, so times from different builds can be
    // compared.
    std::mt19937 rng(seed);
    // Density about constant: the field grows with the count.
    const int64_t field = int64_t(std::sqrt(double(count)) * 1000);
    // For 10,000 rectangles the field is 100,000 wide, which leaves 1,000 x 1,000 for each. The
    // mean side is 1,050, so neighbours overlap often at any count.
    std::uniform_int_distribution<int64_t> pos(0, field), size(100, 2000);
    std::vector<Ring> rings;
    for (int i = 0; i < count; ++i) {
        const int64_t x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
        rings.push_back({{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}});
    }
    return rings;
}

// Polygons round random centres with a fresh radius at every vertex. Neighbouring vertices may lie
// 20,000 and 60,000 from the centre, which gives long spikes, and with centres within 200,000 the
// polygons cross each other many times.
std::vector<Ring> Stars(int count, int vertices, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, 200000), radius(20000, 60000);
    std::vector<Ring> rings;
    for (int i = 0; i < count; ++i) {
        const double cx = pos(rng), cy = pos(rng);
        Ring r;
        for (int k = 0; k < vertices; ++k) {
            const double a = -2 * 3.14159265358979 * k / vertices; // clockwise
            const double rr = radius(rng);
            r.emplace_back(std::llround(cx + rr * std::cos(a)), std::llround(cy + rr * std::sin(a)));
        }
        rings.push_back(r);
    }
    return rings;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The time covers feeding the points in and reading the result out as well as the merge, as it
// does in ClipperMerge.
double EngineMerge(const std::vector<Ring>& rings, size_t& outRings)
{
    const auto start = std::chrono::steady_clock::now();
    Bool_Engine engine;
    engine.SetMarge(0.01);
    engine.SetGrid(100);
    engine.SetDGrid(2.0);
    engine.SetDirectionalFill(true);
    for (const auto& r : rings) {
        // All rings go into the one group, so the OR merges them with each other.
        engine.StartPolygonAdd(GROUP_A);
        for (const auto& [x, y] : r) engine.AddPoint(double(x), double(y));
        engine.EndPolygonAdd();
    }
    engine.Do_Operation(BOOL_OR);
    outRings = 0;
    // Every point is fetched and dropped, so that handing out the result is part of the time.
    while (engine.StartPolygonGet()) {
        while (engine.PolygonHasMorePoints()) {
            (void)engine.GetPolygonXPoint();
            (void)engine.GetPolygonYPoint();
        }
        engine.EndPolygonGet();
        ++outRings;
    }
    return Seconds(start);
}

// Copying into the library's own path type falls within the time, as the counterpart of the
// engine's AddPoint calls.
double ClipperMerge(const std::vector<Ring>& rings, size_t& outRings)
{
    const auto start = std::chrono::steady_clock::now();
    ClipperLib::Paths paths;
    for (const auto& r : rings) {
        ClipperLib::Path p;
        for (const auto& [x, y] : r) p.emplace_back(x, y);
        paths.push_back(p);
    }
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    // With the non-zero rule, places covered by several rings of the same direction stay filled;
    // even-odd would cut out those covered twice.
    c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Paths out;
    // Flattens the tree into one list in which a hole is a path of its own, so `outRings` counts
    // outlines and holes alike.
    ClipperLib::PolyTreeToPaths(tree, out);
    outRings = out.size();
    // Evaluated before the locals are destroyed, so freeing the paths and the tree is not counted.
    return Seconds(start);
}

void Run(const char* name, const std::vector<Ring>& rings)
{
    size_t engineRings = 0, clipperRings = 0;
    const double e = EngineMerge(rings, engineRings);
    const double c = ClipperMerge(rings, clipperRings);
    std::printf("%-28s engine %9.3f s (%zu rings)  libpolyclipping %9.3f s (%zu rings)  ratio %.1f\n", name, e,
                engineRings, c, clipperRings, c > 0 ? e / c : 0.0);
}

} // namespace

static const char* const kUsage =
    "Usage: bench_boolengine\n"
    "Merges random rectangles and 1000-vertex polygons with the scan-beam engine\n"
    "and with libpolyclipping.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_boolengine", kUsage); status >= 0)
        return status;
    Run("10,000 rectangles", Rectangles(10000, 1));
    Run("100,000 rectangles", Rectangles(100000, 2));
    Run("20 polygons of 1,000 vertices", Stars(20, 1000, 3));
    return 0;
}
