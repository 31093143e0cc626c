#include "hosts/lua/LuaBoolean.h"

#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/clipper/PieceJoin.h"
#include "core/geometry/clipper/RegionBoolean.h"
#include "core/geometry/clipper/StackedCopies.h"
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
// saturate (and are then refused by the clipper) and NaN gives 0. A product
// within a few ulps (and a millionth) of a whole unit is that unit: 1.001
// is stored a hair below itself, and truncating its product would move
// every edge a script draws on a decimal grid by a unit.
int64_t ToUnits(double v)
{
    const double product = v * BooleanScale;
    const double nearest = std::round(product);
    const double slack = std::min(1e-6, std::fabs(product) * 64 * std::numeric_limits<double>::epsilon());
    const double scaled = std::fabs(product - nearest) <= slack ? nearest : std::trunc(product);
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
    // Scripts that stack copies of one path would otherwise make the sweep
    // slow beyond use; the fill of each set stays the same.
    DropStackedCopies(PathSetA);
    DropStackedCopies(PathSetB);
    // A refused coordinate leaves the tree empty: the result is then empty.
    // Large sets are computed region by region, their polygons cut on the
    // regions' borders.
    BooleanOpByRegions(clipType, FillRule::NonZero, PathSetA, PathSetB, ResultTree, kJoinedRegionVertices);
    PathSetA.clear();
    PathSetB.clear();
    result.clear();
    for (const PolyPath64& child : ResultTree.children)
        FlattenPolyPath(child, result);
    ResultTree.Clear();
    // The parts covered by one set alone meet those covered by the other
    // alone at the crossings of their edges: joined there.
    if (clipType == ClipType::Xor)
        JoinRingsAtCorners(result);
    PathSetA = result;
    if (send)
        SendPaths(result);
}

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
    DropStackedCopies(PathSetA);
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
    AddPolyNodeToVorantPaths(node, list);
}
