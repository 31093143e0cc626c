#include "core/geometry/PolygonOutline.h"

#include "foundation/ThreadScratch.h"

#include <algorithm>
#include <vector>

namespace {

struct P {
    int64_t x;
    int64_t y;
    bool operator==(const P&) const = default;
};

// Coordinates within this bound keep every cross product below 2^127.
constexpr int64_t kSafe = int64_t(1) << 62;

bool Safe(const P& p)
{
    return p.x <= kSafe && p.x >= -kSafe && p.y <= kSafe && p.y >= -kSafe;
}

// Sign of the cross product (b - a) x (c - a), for safe coordinates.
int Orient(const P& a, const P& b, const P& c)
{
    const __int128 v = (__int128(b.x) - a.x) * (__int128(c.y) - a.y) - (__int128(b.y) - a.y) * (__int128(c.x) - a.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Whether b lies on the line through a and c, for any coordinates: exact
// where the products fit, else as near as long doubles tell.
bool Collinear(const P& a, const P& b, const P& c)
{
    // Level and upright edges first, as most of a layout's are.
    if (a.x == b.x && a.y != b.y)
        return c.x == b.x;
    if (a.y == b.y && a.x != b.x)
        return c.y == b.y;
    if (Safe(a) && Safe(b) && Safe(c))
        return Orient(a, b, c) == 0;
    const long double ux = (long double)b.x - a.x, uy = (long double)b.y - a.y;
    const long double vx = (long double)c.x - b.x, vy = (long double)c.y - b.y;
    return ux * vy == uy * vx;
}

// c lies in the box of a and b (on their line already).
bool Within(const P& a, const P& b, const P& c)
{
    return c.x >= std::min(a.x, b.x) && c.x <= std::max(a.x, b.x) && c.y >= std::min(a.y, b.y) &&
           c.y <= std::max(a.y, b.y);
}

// Whether the closed segments ab and cd have a point in common.
bool Meet(const P& a, const P& b, const P& c, const P& d)
{
    const int o1 = Orient(a, b, c), o2 = Orient(a, b, d);
    const int o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0)
        return true;
    return (o1 == 0 && Within(a, b, c)) || (o2 == 0 && Within(a, b, d)) || (o3 == 0 && Within(c, d, a)) ||
           (o4 == 0 && Within(c, d, b));
}

} // namespace

bool OutlineIsSimple(const int64_t* xy, size_t n)
{
    // Reused per thread: the back ends ask this of every input polygon.
    struct TPoints;
    struct TOrder;
    std::vector<P>& pts = ThreadScratch<TPoints, std::vector<P>>();
    std::vector<uint32_t>& order = ThreadScratch<TOrder, std::vector<uint32_t>>();
    pts.clear();
    for (size_t i = 0; i < n; ++i) {
        const P p{xy[2 * i], xy[2 * i + 1]};
        if (!Safe(p))
            return false;
        if (pts.empty() || !(pts.back() == p))
            pts.push_back(p);
    }
    while (pts.size() > 1 && pts.front() == pts.back())
        pts.pop_back();
    const size_t m = pts.size();
    if (m < 3 || m > UINT32_MAX)
        return false;
    // Neighbours share their vertex only: no turning back along the line.
    for (size_t i = 0; i < m; ++i) {
        const P& a = pts[(i + m - 1) % m];
        const P& b = pts[i];
        const P& c = pts[(i + 1) % m];
        if (Orient(a, b, c) == 0 &&
            (__int128(b.x) - a.x) * (__int128(c.x) - b.x) + (__int128(b.y) - a.y) * (__int128(c.y) - b.y) < 0)
            return false;
    }
    // Edges that overlap in x, in the order of their left ends; a pair
    // further apart in x cannot meet.
    order.resize(m);
    for (size_t i = 0; i < m; ++i)
        order[i] = uint32_t(i);
    const auto left = [&](uint32_t i) { return std::min(pts[i].x, pts[(i + 1) % m].x); };
    const auto right = [&](uint32_t i) { return std::max(pts[i].x, pts[(i + 1) % m].x); };
    std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) { return left(i) < left(j); });
    int64_t budget = 32 * int64_t(m) + 1024;
    for (size_t k = 0; k < m; ++k) {
        const uint32_t i = order[k];
        const int64_t r = right(i);
        const P& a = pts[i];
        const P& b = pts[(i + 1) % m];
        for (size_t l = k + 1; l < m; ++l) {
            const uint32_t j = order[l];
            if (left(j) > r)
                break;
            if (--budget < 0)
                return false;
            if ((i + 1) % m == j || (j + 1) % m == i)
                continue;
            const P& c = pts[j];
            const P& d = pts[(j + 1) % m];
            if (std::max(c.y, d.y) < std::min(a.y, b.y) || std::min(c.y, d.y) > std::max(a.y, b.y))
                continue;
            if (Meet(a, b, c, d))
                return false;
        }
    }
    return true;
}

size_t CleanOutline(int64_t* xy, size_t n)
{
    const auto at = [xy](size_t i) { return P{xy[2 * i], xy[2 * i + 1]}; };
    const auto put = [xy](size_t i, const P& p) {
        xy[2 * i] = p.x;
        xy[2 * i + 1] = p.y;
    };
    // A forward pass keeps the vertices as a stack, dropping the top while
    // it is a repeat or lies on the line through its neighbours.
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        const P p = at(i);
        if (m > 0 && at(m - 1) == p)
            continue;
        while (m >= 2 && Collinear(at(m - 2), at(m - 1), p))
            --m;
        if (m > 0 && at(m - 1) == p)
            continue;
        put(m++, p);
    }
    // Then the joint where the outline closes, from both sides.
    size_t s = 0;
    for (bool changed = true; changed && m - s >= 3;) {
        changed = false;
        if (at(m - 1) == at(s)) {
            --m;
            changed = true;
        } else if (Collinear(at(m - 2), at(m - 1), at(s))) {
            --m;
            changed = true;
        } else if (Collinear(at(m - 1), at(s), at(s + 1))) {
            ++s;
            changed = true;
        }
    }
    if (m - s < 3)
        return 0;
    if (s > 0)
        std::copy(xy + 2 * s, xy + 2 * m, xy);
    return m - s;
}
