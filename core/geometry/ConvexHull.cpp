#include "core/geometry/ConvexHull.h"

#include <algorithm>
#include <cmath>

namespace {

using TWide = __int128;
using TUWide = unsigned __int128;

// A product of two differences of 64-bit integers, as its sign and size:
// the size may reach 2^128 - 2^65 + 1, past what a signed 128-bit value
// holds, though not an unsigned one.
struct TProduct {
    int sign;
    TUWide size;
};

int SignOf(TWide v)
{
    return (v > 0) - (v < 0);
}

TUWide SizeOf(TWide v)
{
    return v < 0 ? TUWide{0} - static_cast<TUWide>(v) : static_cast<TUWide>(v);
}

TProduct Times(TWide u, TWide v)
{
    return {SignOf(u) * SignOf(v), SizeOf(u) * SizeOf(v)};
}

// The sign of p - q.
int Compare(const TProduct& p, const TProduct& q)
{
    if (p.sign != q.sign)
        return p.sign < q.sign ? -1 : 1;
    if (p.size == q.size)
        return 0;
    return (p.size > q.size) == (p.sign > 0) ? 1 : -1;
}

// Which side of the line from o through a the point b lies on: 1 left
// (a turn counter-clockwise), -1 right, 0 on the line.
int Side(const int64_t* o, const int64_t* a, const int64_t* b)
{
    const TWide ax = TWide{a[0]} - o[0], ay = TWide{a[1]} - o[1];
    const TWide bx = TWide{b[0]} - o[0], by = TWide{b[1]} - o[1];
    return Compare(Times(ax, by), Times(ay, bx));
}

bool Same(const int64_t* a, const int64_t* b)
{
    return a[0] == b[0] && a[1] == b[1];
}

// A point with its index among those given.
struct TEntry {
    int64_t xy[2];
    size_t index;
};

// The hull of the points listed in `use` (indices into xy). Sorted by x and
// then y, the points are swept left to right for the lower chain and right
// to left for the upper one. A chain keeps only left turns: its last point
// goes while it and the new point do not turn left from the point before
// it, for it lies inside the hull or on the edge that replaces it. The
// least point starts the outline, and the chains meet at the greatest.
std::vector<size_t> Sweep(const int64_t* xy, const std::vector<size_t>& use, TConvexHullSteps* steps)
{
    // The points are sorted as copies side by side: sorting indices into
    // the caller's array would fetch two scattered points per comparison.
    std::vector<TEntry> sorted;
    sorted.reserve(use.size());
    for (const size_t i : use)
        sorted.push_back({{xy[2 * i], xy[2 * i + 1]}, i});
    uint64_t comparisons = 0, sides = 0;
    // Ties of equal points go by index, so that the first of them given
    // is kept.
    std::sort(sorted.begin(), sorted.end(), [&comparisons](const TEntry& a, const TEntry& b) {
        ++comparisons;
        if (a.xy[0] != b.xy[0])
            return a.xy[0] < b.xy[0];
        if (a.xy[1] != b.xy[1])
            return a.xy[1] < b.xy[1];
        return a.index < b.index;
    });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const TEntry& a, const TEntry& b) { return Same(a.xy, b.xy); }),
                 sorted.end());
    // Positions in `sorted`.
    std::vector<size_t> chain;
    if (sorted.size() < 3) {
        for (size_t k = 0; k < sorted.size(); ++k)
            chain.push_back(k);
    } else {
        chain.reserve(sorted.size() + 1);
        // The lower chain from the least point to the greatest, then the
        // upper one back; neither pops below its own first point.
        const auto add = [&](size_t k, size_t floor) {
            while (chain.size() > floor + 1) {
                ++sides;
                if (Side(sorted[chain[chain.size() - 2]].xy, sorted[chain.back()].xy, sorted[k].xy) > 0)
                    break;
                chain.pop_back();
            }
            chain.push_back(k);
        };
        for (size_t k = 0; k < sorted.size(); ++k)
            add(k, 0);
        const size_t upper = chain.size() - 1;
        for (size_t k = sorted.size() - 1; k-- > 0;)
            add(k, upper);
        // The upper chain ends where the outline began.
        chain.pop_back();
    }
    if (steps) {
        steps->comparisons += comparisons;
        steps->sides += sides;
    }
    std::vector<size_t> hull;
    hull.reserve(chain.size());
    for (const size_t k : chain)
        hull.push_back(sorted[k].index);
    return hull;
}

std::vector<size_t> Every(size_t n)
{
    std::vector<size_t> use(n);
    for (size_t i = 0; i < n; ++i)
        use[i] = i;
    return use;
}

} // namespace

std::vector<size_t> ConvexHullVertices(const int64_t* xy, size_t n, TConvexHullSteps* steps)
{
    return Sweep(xy, Every(n), steps);
}

std::vector<size_t> ConvexHullVertices(const double* xy, size_t n)
{
    std::vector<size_t> use;
    double largest = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::isfinite(xy[2 * i]) && std::isfinite(xy[2 * i + 1])) {
            use.push_back(i);
            largest = std::max({largest, std::fabs(xy[2 * i]), std::fabs(xy[2 * i + 1])});
        }
    // Every coordinate scaled below 2^62 in size, so that differences and
    // their products stay within the integer sides' range.
    int exponent = 0;
    std::frexp(largest, &exponent);
    std::vector<int64_t> grid(2 * n, 0);
    for (const size_t i : use)
        for (int k = 0; k < 2; ++k)
            grid[2 * i + k] = std::llround(std::ldexp(xy[2 * i + k], 62 - exponent));
    return Sweep(grid.data(), use, nullptr);
}

std::vector<int64_t> ConvexHull(const std::vector<int64_t>& xy)
{
    std::vector<int64_t> hull;
    for (const size_t i : ConvexHullVertices(xy.data(), xy.size() / 2)) {
        hull.push_back(xy[2 * i]);
        hull.push_back(xy[2 * i + 1]);
    }
    return hull;
}

std::vector<double> ConvexHull(const std::vector<double>& xy)
{
    std::vector<double> hull;
    for (const size_t i : ConvexHullVertices(xy.data(), xy.size() / 2)) {
        hull.push_back(xy[2 * i]);
        hull.push_back(xy[2 * i + 1]);
    }
    return hull;
}

std::vector<double> ConvexHullOfSums(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> sums;
    sums.reserve(a.size() / 2 * b.size());
    for (size_t i = 0; i + 1 < a.size(); i += 2)
        for (size_t j = 0; j + 1 < b.size(); j += 2) {
            sums.push_back(a[i] + b[j]);
            sums.push_back(a[i + 1] + b[j + 1]);
        }
    return ConvexHull(sums);
}
