// Overlapping rectangles at about the density of a dense mask layer, the
// same for every benchmark that merges them: the field grows with the
// count, so that most rectangles overlap others. Coordinates are whole
// nanometres.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct BenchRect {
    double x1, y1, x2, y2;
};

inline std::vector<BenchRect> RandomRectangles(int count, uint32_t seed)
{
    std::mt19937 rng(seed);
    const double field = std::sqrt(double(count)) * 1000;
    std::uniform_int_distribution<int64_t> pos(0, int64_t(field)), size(100, 2000);
    std::vector<BenchRect> rects;
    rects.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double x = double(pos(rng)), y = double(pos(rng));
        rects.push_back({x, y, x + double(size(rng)), y + double(size(rng))});
    }
    return rects;
}
