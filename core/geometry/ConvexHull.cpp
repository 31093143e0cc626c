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

// Whether b lies farther from o than a, both on one ray from o.
bool Farther(const int64_t* o, const int64_t* a, const int64_t* b)
{
    const TUWide ax = SizeOf(TWide{a[0]} - o[0]), bx = SizeOf(TWide{b[0]} - o[0]);
    if (ax != bx)
        return bx > ax;
    return SizeOf(TWide{b[1]} - o[1]) > SizeOf(TWide{a[1]} - o[1]);
}

// The hull of the points listed in `use` (indices into xy). From a vertex
// the next one counter-clockwise is the point that has no other to its
// right: every point lies left of or on the edge to it. Of several on that
// edge the farthest is the vertex, the nearer ones lie on the edge. The
// first point of least x and y is a vertex to start from.
std::vector<size_t> Wrap(const int64_t* xy, const std::vector<size_t>& use)
{
    std::vector<size_t> hull;
    if (use.empty())
        return hull;
    const auto at = [xy](size_t i) { return xy + 2 * i; };
    size_t start = use[0];
    for (const size_t i : use)
        if (at(i)[0] < at(start)[0] || (at(i)[0] == at(start)[0] && at(i)[1] < at(start)[1]))
            start = i;
    hull.push_back(start);
    // Each turn adds a distinct vertex; the bound only makes that plain.
    for (size_t turn = 0, from = start; turn < use.size(); ++turn) {
        bool found = false;
        size_t next = from;
        for (const size_t i : use) {
            if (Same(at(i), at(from)))
                continue;
            if (!found) {
                next = i;
                found = true;
                continue;
            }
            const int side = Side(at(from), at(next), at(i));
            if (side < 0 || (side == 0 && Farther(at(from), at(next), at(i))))
                next = i;
        }
        if (!found || Same(at(next), at(start)))
            break;
        hull.push_back(next);
        from = next;
    }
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

std::vector<size_t> ConvexHullVertices(const int64_t* xy, size_t n)
{
    return Wrap(xy, Every(n));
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
    return Wrap(grid.data(), use);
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
