// Times the fill of a long outline (TOutlineFill) by itself, in a 1920 x
// 1080 picture: stars of 100,000 and 1,000,000 points fitted into the
// picture as the view fits them (radii of 540 pixels and 486 or 270), and
// how soon a stop ends the set-up and fill of stars of 10,000,000 points:
// the fitted one, and one whose spikes reach from the centre far past the
// picture's sides, so that its edges cross most rows. The stop is set at a
// few moments from the start of the set-up; the latency is the time from
// setting it to the end of the fill's last call.

#include "core/view/OutlineFill.h"
#include "foundation/KtProgramInfo.h"

#include <QPolygon>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

QPolygon Star(int points, double outer, double inner)
{
    QPolygon star;
    star.reserve(points);
    for (int i = 0; i < points; ++i) {
        const double a = 2 * std::acos(-1.0) * i / points, r = i % 2 ? inner : outer;
        star << QPoint(static_cast<int>(std::lround(960 + r * std::cos(a))),
                       static_cast<int>(std::lround(540 + r * std::sin(a))));
    }
    return star;
}

// The whole fill, bands of 32 rows as the drawing thread asks for them.
uint64_t Fill(TOutlineFill& fill, const QPolygon& outline, const std::atomic<bool>* stop)
{
    std::vector<TOutlineFill::TSpan> spans;
    uint64_t pixels = 0;
    if (fill.Begin(outline.constData(), outline.size(), 1920, 1080, true, stop))
        while (fill.NextRows(32, spans))
            for (const TOutlineFill::TSpan& s : spans)
                pixels += static_cast<uint64_t>(s.length);
    return pixels;
}

} // namespace

static const char* const kUsage =
    "Usage: bench_outlinefill\n"
    "The fill of stars of 10^5 and 10^6 points in a 1920 x 1080 picture, and the\n"
    "time a stop takes to end the fill of stars of 10^7 points.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_outlinefill", kUsage); status >= 0)
        return status;
    TOutlineFill fill;
    std::printf("%-44s %10s %12s %14s\n", "star in 1920 x 1080", "fill_ms", "pixels", "units of work");
    for (const int points : {100000, 1000000})
        for (const double inner : {486.0, 270.0}) {
            const QPolygon star = Star(points, 540, inner);
            std::vector<double> ms;
            uint64_t pixels = 0;
            for (int run = 0; run < 5; ++run) {
                const auto start = TClock::now();
                pixels = Fill(fill, star, nullptr);
                ms.push_back(Ms(TClock::now() - start));
            }
            std::sort(ms.begin(), ms.end());
            std::printf("%9d points, radii 540 and %3.0f pixels      %10.1f %12llu %14llu\n", points, inner, ms[2],
                        static_cast<unsigned long long>(pixels), static_cast<unsigned long long>(fill.Work()));
        }
    std::printf("\n%-44s %10s %12s\n", "stop of a 10^7-point star, set after", "latency_ms", "whole_ms");
    struct TCase {
        const char* name;
        double outer, inner;
    };
    for (const TCase& c : {TCase{"fitted", 540, 270}, TCase{"spikes from the centre", 50000, 0}}) {
        const QPolygon star = Star(10000000, c.outer, c.inner);
        const auto start = TClock::now();
        Fill(fill, star, nullptr);
        const double whole = Ms(TClock::now() - start);
        double worst = 0;
        for (const double after : {1.0, 10.0, 50.0, 200.0, 500.0, 1000.0, 2000.0}) {
            if (after >= whole)
                break;
            std::atomic<bool> stop{false};
            TClock::time_point set;
            std::thread stopper([&] {
                std::this_thread::sleep_until(TClock::now() + std::chrono::microseconds(static_cast<int64_t>(after * 1000)));
                set = TClock::now();
                stop = true;
            });
            Fill(fill, star, &stop);
            const auto ended = TClock::now();
            stopper.join();
            const double latency = Ms(ended - set);
            worst = std::max(worst, latency);
            std::printf("  %-22s %7.0f ms %10.2f %12.1f\n", c.name, after, latency, whole);
        }
        std::printf("  %-22s worst      %10.2f\n", c.name, worst);
    }
    return 0;
}
