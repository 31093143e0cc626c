// Rastrel's working steps on a 4000 x 4000 picture of ragged blobs:
// thresholding, then CIF as row boxes and as polygons of at most 200 nodes.
#include "foundation/KtProgramInfo.h"
#include "tools/rastrel/RastrelCore.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <cmath>

namespace {

// Draws the picture on the first call and returns the same one afterwards. The callers here fetch
// it before their timed loops, so drawing it is not measured.
const QImage& Scan()
{
    static const QImage picture = [] {
        QImage image(4000, 4000, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y) {
            uchar* p = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x, p += 3) {
                const double v = std::sin(x / 37.0) * std::cos(y / 53.0) + 0.3 * std::sin((x + y) / 11.0);
                // The waves sum to between -1.3 and 1.3, and tanh steepens them into mostly dark
                // or light areas with narrow grey edges. The result stays within 0 to 255, so the
                // cast cannot wrap: v = 0 gives 128, v = 1.3 gives 255.
                const uchar grey = static_cast<uchar>(std::lround(127.5 + 127.5 * std::tanh(3 * v)));
                p[0] = p[1] = p[2] = grey;
            }
        }
        return image;
    }();
    return picture;
}

void BM_Threshold(benchmark::State& state)
{
    const QImage& scan = Scan();
    for (auto _ : state)
        benchmark::DoNotOptimize(rastrel::ApplyThreshold(scan, 127, false));
}

// Shared body of both CIF benchmarks. Thresholding is done once before the loop, so only the
// writing is timed.
void WriteCIF(benchmark::State& state, bool polygons)
{
    const QImage result = rastrel::ApplyThreshold(Scan(), 127, false);
    rastrel::TRastrelParams params;
    params.UsePolygons = polygons;
    params.MaxNodes = 200;
    const QString file = QDir::tempPath() + "/rastrel_bench.cif";
    const std::u16string name = file.toStdU16String();
    for (auto _ : state)
        if (!rastrel::WriteCIFFile(name.c_str(), result, params))
            state.SkipWithError("the CIF file could not be written");
    // Each pass writes to the same path, so this is the size of one file in units of 10^6 bytes,
    // not a sum. It has to be read before the file is removed.
    state.counters["MB"] = QFile(file).size() / 1e6;
    QFile::remove(file);
}

void BM_CIFBoxes(benchmark::State& state)
{
    WriteCIF(state, false);
}

void BM_CIFPolygons(benchmark::State& state)
{
    WriteCIF(state, true);
}

} // namespace

BENCHMARK(BM_Threshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CIFBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CIFPolygons)->Unit(benchmark::kMillisecond);
static const char* const kUsage =
    "Usage: bench_rastrel [--benchmark_...]\n"
    "Rastrel's thresholding and CIF output on a 4000 x 4000 picture; the options\n"
    "are Google Benchmark's (--benchmark_filter=REGEX, --benchmark_format=json, ...).\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_rastrel", kUsage, {"--benchmark_"}); status >= 0)
        return status;
    // Takes Google Benchmark's own options out of argv, after KtDeveloperOptions has let those
    // with the --benchmark_ prefix through.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
