#include "hosts/lua/LuaBoolean.h"

#include "core/geometry/clipper/RegionBoolean.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

using namespace vorclip;

Paths64 PathSetA;
Paths64 PathSetB;
PolyTree64 ResultTree;

namespace {

// Micrometres to set units, truncated toward zero; values beyond 64 bits
// saturate (and are then refused by the clipper) and NaN gives 0.
int64_t ToUnits(double v)
{
    const double scaled = std::trunc(v * BooleanScale);
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (scaled <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);
}

void AddPath(Paths64& set, int count, const double* xy)
{
    Path64 path;
    path.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i)
        path.push_back({ToUnits(xy[2 * i]), ToUnits(xy[2 * i + 1])});

    if (count > 0) {
        // The leftmost (then lowest) vertex and its neighbours decide the
        // orientation, on the coordinates as the script gave them.
        int m = 0;
        for (int i = 1; i < count; ++i) {
            const double x = xy[2 * i], y = xy[2 * i + 1];
            if (x < xy[2 * m] || (x == xy[2 * m] && y < xy[2 * m + 1]))
                m = i;
        }
        const int p = m == 0 ? count - 1 : m - 1;
        const int n = m == count - 1 ? 0 : m + 1;
        const double mx = xy[2 * m], my = xy[2 * m + 1];
        const double cross = (mx - xy[2 * p]) * (xy[2 * n + 1] - my) - (my - xy[2 * p + 1]) * (xy[2 * n] - mx);
        if (cross < 0)
            std::reverse(path.begin(), path.end());
    }
    set.push_back(std::move(path));
}

void RunOperation(ClipType clipType, Paths64& result, bool send)
{
    ResultTree.Clear();
    // A refused coordinate leaves the tree empty: the result is then empty.
    // Large sets are computed region by region, their polygons cut on the
    // regions' borders.
    BooleanOpByRegions(clipType, FillRule::NonZero, PathSetA, PathSetB, ResultTree);
    PathSetA.clear();
    PathSetB.clear();
    result.clear();
    for (const PolyPath64& child : ResultTree.children)
        FlattenPolyPath(child, result);
    ResultTree.Clear();
    PathSetA = result;
    if (send)
        SendPaths(result);
}

// The height at which the vertical line x = tx crosses the edge from v to
// u, v being the end left of it; the quotient is truncated toward zero.
// 128-bit intermediates keep it exact at any size.
int64_t CrossingHeight(const Point64& v, const Point64& u, int64_t tx)
{
    const __int128 num = static_cast<__int128>(u.y - v.y) * (static_cast<__int128>(tx) - v.x);
    const __int128 den = static_cast<__int128>(u.x) - v.x;
    return static_cast<int64_t>(v.y + num / den);
}

struct THoleEntry {
    int64_t ty;
    size_t index;
    size_t top;
};

} // namespace

void ClearPathSets()
{
    PathSetA.clear();
    PathSetB.clear();
    ResultTree.Clear();
}

void AddPathToSetA(int count, const double* xy)
{
    AddPath(PathSetA, count, xy);
}

void AddPathToSetB(int count, const double* xy)
{
    AddPath(PathSetB, count, xy);
}

void BooleanMerge(Paths64& result, bool send)
{
    RunOperation(ClipType::Union, result, send);
}

void BooleanIntersect(Paths64& result, bool send)
{
    RunOperation(ClipType::Intersection, result, send);
}

void BooleanXor(Paths64& result, bool send)
{
    RunOperation(ClipType::Xor, result, send);
}

void BooleanSubtract(Paths64& result, bool send)
{
    RunOperation(ClipType::Difference, result, send);
}

void GrowShrink(Paths64& result, double delta, bool rounded, bool send)
{
    PathSetB.clear();
    Paths64 merged;
    BooleanOp(ClipType::Union, FillRule::NonZero, PathSetA, PathSetB, merged);
    // The arc tolerance is positive for both signs of delta: the library
    // would otherwise fall back to a tolerance of a fraction of a unit.
    const double units = delta * BooleanScale;
    InflatePaths(merged, units, rounded ? JoinType::Round : JoinType::Miter, EndType::Polygon, 2.0,
                 std::fabs(units) / 300.0, PathSetA);
    RunOperation(ClipType::Union, result, send);
}

void SendPaths(const Paths64& paths)
{
    std::vector<double> xy;
    for (const Path64& path : paths) {
        xy.clear();
        for (const Point64& p : path) {
            xy.push_back(static_cast<double>(p.x) / BooleanScale);
            xy.push_back(static_cast<double>(p.y) / BooleanScale);
        }
        SendPoly(static_cast<int32_t>(path.size()), xy.data());
    }
}

void FlattenPolyPath(const PolyPath64& node, Paths64& list)
{
    if (node.children.empty()) {
        list.push_back(node.polygon);
        return;
    }
    Path64 w = node.polygon;

    std::vector<THoleEntry> holes;
    for (size_t i = 0; i < node.children.size(); ++i) {
        const PolyPath64& hole = node.children[i];
        if (hole.polygon.empty())
            continue;
        size_t top = 0;
        for (size_t k = 1; k < hole.polygon.size(); ++k)
            if (hole.polygon[k].y > hole.polygon[top].y)
                top = k;
        holes.push_back({hole.polygon[top].y, i, top});
        for (const PolyPath64& island : hole.children)
            FlattenPolyPath(island, list);
    }
    std::stable_sort(holes.begin(), holes.end(), [](const THoleEntry& a, const THoleEntry& b) {
        return a.ty > b.ty || (a.ty == b.ty && a.index < b.index);
    });

    for (const THoleEntry& entry : holes) {
        const Path64& hole = node.children[entry.index].polygon;
        const int64_t tx = hole[entry.top].x;
        const int64_t ty = entry.ty;
        int64_t best = (int64_t(1) << 61) - 1;
        size_t a = SIZE_MAX;
        for (size_t k = 0; k < w.size(); ++k) {
            const Point64& v = w[k];
            const Point64& u = w[k + 1 == w.size() ? 0 : k + 1];
            if (v.y < best && v.x == tx && v.y > ty) {
                best = v.y;
                a = k;
            }
            if ((v.x < tx && tx < u.x) || (u.x < tx && tx < v.x)) {
                const int64_t y = v.x < tx ? CrossingHeight(v, u, tx) : CrossingHeight(u, v, tx);
                if (y < best && y > ty) {
                    best = y;
                    a = k;
                }
            }
        }
        // A hole outside its outline has nothing above it to join to; it is
        // left out rather than joined across the outside.
        if (a == SIZE_MAX)
            continue;

        Path64 joined;
        joined.reserve(w.size() + hole.size() + 3);
        joined.insert(joined.end(), w.begin(), w.begin() + static_cast<std::ptrdiff_t>(a) + 1);
        const bool onVertex = w[a].x == tx;
        if (!onVertex)
            joined.push_back({tx, best});
        for (size_t k = 0; k <= hole.size(); ++k)
            joined.push_back(hole[(entry.top + k) % hole.size()]);
        if (onVertex) {
            joined.insert(joined.end(), w.begin() + static_cast<std::ptrdiff_t>(a), w.end());
        } else {
            joined.push_back({tx, best});
            joined.insert(joined.end(), w.begin() + static_cast<std::ptrdiff_t>(a) + 1, w.end());
        }
        w = std::move(joined);
    }
    list.push_back(std::move(w));
}
