// Times the convex hull of 10^4, 10^5 and 10^6 points on a circle, every
// one a vertex, in shuffled order: as 64-bit integers (radius 2^40) and as
// doubles (radius 1e9 nm, the size of a layout's world). Prints the median
// of five runs, in wall time and in the thread's processor time (which a
// loaded machine stretches less), and the steps counted by the integer hull.

#include "core/geometry/ConvexHull.h"
#include "foundation/KtProgramInfo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct TTimes {
    double wall, processor;
};

// The angles of `n` points round a circle, shuffled.
std::vector<double> Angles(size_t n)
{
    std::vector<double> angles(n);
    for (size_t i = 0; i < n; ++i)
        angles[i] = 2 * std::acos(-1.0) * static_cast<double>(i) / static_cast<double>(n);
    std::mt19937_64 random(n);
    std::shuffle(angles.begin(), angles.end(), random);
    return angles;
}

template <class Hull>
TTimes Median(Hull&& hull)
{
    std::vector<double> wall, processor;
    for (int run = 0; run < 5; ++run) {
        const auto start = TClock::now();
        const double used = ThreadMs();
        hull();
        processor.push_back(ThreadMs() - used);
        wall.push_back(Ms(TClock::now() - start));
    }
    std::sort(wall.begin(), wall.end());
    std::sort(processor.begin(), processor.end());
    return {wall[2], processor[2]};
}

} // namespace

static const char* const kUsage =
    "Usage: bench_convexhull\n"
    "The convex hull of 10^4, 10^5 and 10^6 points on a circle, as integers and\n"
    "as doubles.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_convexhull", kUsage); status >= 0)
        return status;
    std::printf("%10s %10s %14s %12s %12s %12s %12s\n", "points", "vertices", "comparisons", "sides", "int64_ms",
                "int64_cpu_ms", "double_ms");
    for (const size_t n : {size_t{10000}, size_t{100000}, size_t{1000000}}) {
        std::vector<int64_t> whole;
        std::vector<double> world;
        for (const double a : Angles(n)) {
            whole.push_back(std::llround(std::ldexp(std::cos(a), 40)));
            whole.push_back(std::llround(std::ldexp(std::sin(a), 40)));
            world.push_back(1e9 * std::cos(a));
            world.push_back(1e9 * std::sin(a));
        }
        TConvexHullSteps steps;
        const size_t vertices = ConvexHullVertices(whole.data(), n, &steps).size();
        const TTimes wholeMs = Median([&] { ConvexHullVertices(whole.data(), n); });
        const TTimes worldMs = Median([&] { ConvexHullVertices(world.data(), n); });
        std::printf("%10zu %10zu %14llu %12llu %12.1f %12.1f %12.1f\n", n, vertices,
                    static_cast<unsigned long long>(steps.comparisons), static_cast<unsigned long long>(steps.sides),
                    wholeMs.wall, wholeMs.processor, worldMs.wall);
    }
    return 0;
}
