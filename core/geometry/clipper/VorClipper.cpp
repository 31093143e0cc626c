#include "core/geometry/clipper/VorClipper.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

// Weak: null where the allocator front is not linked.
__attribute__((weak)) uint64_t MemoryRefusalsOfThisThread();
__attribute__((weak)) void BeginHeldFrees();
__attribute__((weak)) void EndHeldFrees();

namespace vorclip {

PolyPath64::~PolyPath64()
{
    std::vector<PolyPath64> below = std::move(children);
    while (!below.empty()) {
        PolyPath64 last = std::move(below.back());
        below.pop_back();
        for (PolyPath64& child : last.children)
            below.push_back(std::move(child));
        // What is left of them holds no children: each goes at once.
        last.children.clear();
    }
}

namespace {

ClipperLib::Path ToLib(const Path64& path)
{
    ClipperLib::Path out;
    out.reserve(path.size());
    for (const Point64& p : path)
        out.emplace_back(p.x, p.y);
    return out;
}

ClipperLib::Paths ToLib(const Paths64& paths)
{
    ClipperLib::Paths out;
    out.reserve(paths.size());
    for (const Path64& p : paths)
        out.push_back(ToLib(p));
    return out;
}

Path64 FromLib(const ClipperLib::Path& path)
{
    Path64 out;
    out.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path)
        out.push_back({p.X, p.Y});
    return out;
}

Paths64 FromLib(const ClipperLib::Paths& paths)
{
    Paths64 out;
    out.reserve(paths.size());
    for (const ClipperLib::Path& p : paths)
        out.push_back(FromLib(p));
    return out;
}

// Whether `outer` holds `inner` (rings that do not cross): the first vertex
// of `inner` off the outline of `outer` tells.
bool Holds(const Path64& outer, const Path64& inner)
{
    for (const Point64& p : inner)
        if (const int where = PointInRing(outer, p); where >= 0)
            return where == 1;
    return false;
}

void ReverseTree(std::vector<PolyPath64>& nodes)
{
    // A stack of its own: rings in rings nest as deep as a layout draws them.
    std::vector<std::vector<PolyPath64>*> pending{&nodes};
    while (!pending.empty()) {
        std::vector<PolyPath64>* level = pending.back();
        pending.pop_back();
        for (PolyPath64& node : *level) {
            std::reverse(node.polygon.begin(), node.polygon.end());
            pending.push_back(&node.children);
        }
    }
}

// Rings whose box spans more grid cells than this are tried for every ring
// instead of being filed in each cell.
constexpr uint64_t kWideRingCells = 16;

// The rings of a result nested into a tree: each ring goes into the smallest
// ring of the other orientation that holds it (outer rings run
// counter-clockwise, holes clockwise). The library's own tree cannot be
// taken: on large results it files holes under islands far from them, and
// those holes then come out filled. A grid of the rings' boxes finds the
// rings that may hold a ring without testing every pair.
void NestRings(Paths64& rings, std::vector<PolyPath64>& top)
{
    const size_t n = rings.size();
    std::vector<__int128> area(n);
    std::vector<Box64> box(n);
    std::vector<size_t> used;
    for (size_t i = 0; i < n; ++i) {
        if (rings[i].size() < 3)
            continue;
        area[i] = TwiceRingArea(rings[i]);
        box[i] = BoundsOf(rings[i]);
        used.push_back(i);
    }
    if (used.empty())
        return;
    Box64 all = box[used[0]];
    for (const size_t i : used)
        all = {std::min(all.x0, box[i].x0), std::min(all.y0, box[i].y0), std::max(all.x1, box[i].x1),
               std::max(all.y1, box[i].y1)};
    const uint64_t side = std::max<uint64_t>(1, static_cast<uint64_t>(std::sqrt(static_cast<double>(used.size()))));
    const auto cellOf = [&](int64_t v, int64_t lo, int64_t hi) {
        const unsigned __int128 span = static_cast<unsigned __int128>(static_cast<__int128>(hi) - lo) + 1;
        const unsigned __int128 at = static_cast<unsigned __int128>(static_cast<__int128>(v) - lo);
        return static_cast<uint64_t>(at * side / span);
    };
    std::vector<std::vector<uint32_t>> cells(side * side);
    std::vector<uint32_t> wide;
    for (const size_t i : used) {
        const uint64_t cx0 = cellOf(box[i].x0, all.x0, all.x1), cx1 = cellOf(box[i].x1, all.x0, all.x1);
        const uint64_t cy0 = cellOf(box[i].y0, all.y0, all.y1), cy1 = cellOf(box[i].y1, all.y0, all.y1);
        if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kWideRingCells) {
            wide.push_back(static_cast<uint32_t>(i));
            continue;
        }
        for (uint64_t cy = cy0; cy <= cy1; ++cy)
            for (uint64_t cx = cx0; cx <= cx1; ++cx)
                cells[cy * side + cx].push_back(static_cast<uint32_t>(i));
    }
    const auto magnitude = [&](size_t i) { return area[i] < 0 ? -area[i] : area[i]; };
    constexpr size_t kRoot = SIZE_MAX;
    std::vector<size_t> parent(n, kRoot);
    std::vector<uint32_t> candidates;
    for (const size_t i : used) {
        const Box64& b = box[i];
        candidates.clear();
        const auto consider = [&](uint32_t k) {
            const Box64& o = box[k];
            if (k != i && (area[k] < 0) != (area[i] < 0) && magnitude(k) > magnitude(i) && o.x0 <= b.x0 &&
                o.y0 <= b.y0 && o.x1 >= b.x1 && o.y1 >= b.y1)
                candidates.push_back(k);
        };
        for (const uint32_t k : cells[cellOf(b.y0, all.y0, all.y1) * side + cellOf(b.x0, all.x0, all.x1)])
            consider(k);
        for (const uint32_t k : wide)
            consider(k);
        std::sort(candidates.begin(), candidates.end(),
                  [&](uint32_t u, uint32_t v) { return magnitude(u) != magnitude(v) ? magnitude(u) < magnitude(v) : u < v; });
        const bool hole = area[i] < 0;
        for (size_t c = 0; c < candidates.size(); ++c) {
            // A hole lies in some outer ring: the last one left needs no test.
            if ((hole && c + 1 == candidates.size()) || Holds(rings[candidates[c]], rings[i])) {
                parent[i] = candidates[c];
                break;
            }
        }
    }
    std::vector<std::vector<size_t>> children(n);
    std::vector<size_t> roots;
    for (const size_t i : used)
        (parent[i] == kRoot ? roots : children[parent[i]]).push_back(i);
    // Built on a stack of its own, as deep as the rings nest. Each node's
    // children are made at once, so the nodes waiting stay where they are.
    top.resize(roots.size());
    std::vector<std::pair<size_t, PolyPath64*>> pending;
    for (size_t r = 0; r < roots.size(); ++r)
        pending.emplace_back(roots[r], &top[r]);
    while (!pending.empty()) {
        const auto [i, node] = pending.back();
        pending.pop_back();
        node->polygon = std::move(rings[i]);
        node->isHole = area[i] < 0;
        node->children.resize(children[i].size());
        for (size_t c = 0; c < children[i].size(); ++c)
            pending.emplace_back(children[i][c], &node->children[c]);
    }
}

bool InRange(const Paths64& paths)
{
    for (const Path64& path : paths)
        for (const Point64& p : path)
            if (p.x > kMaxCoord || p.x < -kMaxCoord || p.y > kMaxCoord || p.y < -kMaxCoord)
                return false;
    return true;
}

ClipperLib::ClipType LibClip(ClipType t)
{
    switch (t) {
    case ClipType::Intersection: return ClipperLib::ctIntersection;
    case ClipType::Union: return ClipperLib::ctUnion;
    case ClipType::Difference: return ClipperLib::ctDifference;
    case ClipType::Xor: return ClipperLib::ctXor;
    }
    return ClipperLib::ctUnion;
}

ClipperLib::PolyFillType LibFill(FillRule f)
{
    switch (f) {
    case FillRule::EvenOdd: return ClipperLib::pftEvenOdd;
    case FillRule::NonZero: return ClipperLib::pftNonZero;
    case FillRule::Positive: return ClipperLib::pftPositive;
    case FillRule::Negative: return ClipperLib::pftNegative;
    }
    return ClipperLib::pftNonZero;
}

ClipperLib::JoinType LibJoin(JoinType j)
{
    switch (j) {
    case JoinType::Square: return ClipperLib::jtSquare;
    case JoinType::Round: return ClipperLib::jtRound;
    case JoinType::Miter: return ClipperLib::jtMiter;
    }
    return ClipperLib::jtMiter;
}

ClipperLib::EndType LibEnd(EndType e)
{
    switch (e) {
    case EndType::Polygon: return ClipperLib::etClosedPolygon;
    case EndType::Joined: return ClipperLib::etClosedLine;
    case EndType::Butt: return ClipperLib::etOpenButt;
    case EndType::Square: return ClipperLib::etOpenSquare;
    case EndType::Round: return ClipperLib::etOpenRound;
    }
    return ClipperLib::etClosedPolygon;
}

// The library catches what it meets inside a run, memory's failures too,
// and answers a plain false or nothing: an allocation of this thread that
// got nothing meanwhile makes the run memory's, never a refusal or a result.
// When an allocation fails while the library works through the crossings
// of a sweep line, its cleanup frees again the crossings it had freed: the
// run's frees are held until it has ended, and that second free does no
// harm. A run that met no such failure lets go of them before its engine
// is destroyed; one that did holds them through the destruction too (the
// run is made before the engine). The count and the hold live in the
// editor's allocator front (foundation/MemoryReserve), which the programs
// that link only this library (the script hosts) lack.
class TLibraryRun {
public:
    TLibraryRun() : refusals_(Refusals())
    {
        if (BeginHeldFrees)
            BeginHeldFrees();
    }
    ~TLibraryRun() { LetGo(); }
    TLibraryRun(const TLibraryRun&) = delete;
    TLibraryRun& operator=(const TLibraryRun&) = delete;
    // Called once the library has returned, its engine still standing.
    void ThrowWhenShort()
    {
        if (Refusals() != refusals_)
            throw std::bad_alloc();
        LetGo();
    }
    static uint64_t Refusals() { return MemoryRefusalsOfThisThread ? MemoryRefusalsOfThisThread() : 0; }

private:
    void LetGo()
    {
        if (holding_ && EndHeldFrees)
            EndHeldFrees();
        holding_ = false;
    }
    uint64_t refusals_;
    bool holding_ = true;
};

// One run of the library into a flat solution; false when it refuses a
// coordinate or fails, std::bad_alloc when memory failed it.
bool Execute(ClipperLib::ClipType clipType, ClipperLib::PolyFillType fill, const ClipperLib::Paths& subjects,
             const ClipperLib::Paths& clips, const BooleanOptions& options, bool reverse, ClipperLib::Paths& solution)
{
    solution.clear();
    TLibraryRun run;
    ClipperLib::Clipper clipper;
    clipper.PreserveCollinear(options.preserveCollinear);
    clipper.ReverseSolution(reverse);
    clipper.StrictlySimple(options.strictlySimple);
    bool done = false;
    try {
        // Paths the library cannot use (fewer than three distinct points)
        // are skipped by it and take no part; it reports a run without
        // edges as a failure, which here is an empty result.
        bool any = clipper.AddPaths(subjects, ClipperLib::ptSubject, true);
        any = clipper.AddPaths(clips, ClipperLib::ptClip, true) || any;
        done = !any || clipper.Execute(clipType, solution, fill, fill);
    } catch (const ClipperLib::clipperException&) {
        done = false;
    }
    run.ThrowWhenShort();
    if (!done)
        solution.clear();
    return done;
}

// The boolean into a flat solution.
bool Solve(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
           const BooleanOptions& options, bool reverse, ClipperLib::Paths& solution)
{
    if (!InRange(subjects) || !InRange(clips))
        return false;
    const ClipperLib::Paths libSubjects = ToLib(subjects);
    const ClipperLib::Paths libClips = ToLib(clips);
    if (clipType != ClipType::Xor)
        return Execute(LibClip(clipType), LibFill(fillRule), libSubjects, libClips, options, reverse, solution);
    // The library's own exclusive or can cover places that neither or both
    // operands cover where edges of one set run along edges of the other.
    // The two differences never overlap; uniting them joins them where they
    // meet, as one exclusive or would.
    ClipperLib::Paths onlySubjects;
    ClipperLib::Paths onlyClips;
    if (!Execute(ClipperLib::ctDifference, LibFill(fillRule), libSubjects, libClips, options, false, onlySubjects) ||
        !Execute(ClipperLib::ctDifference, LibFill(fillRule), libClips, libSubjects, options, false, onlyClips))
        return false;
    onlySubjects.insert(onlySubjects.end(), std::make_move_iterator(onlyClips.begin()),
                        std::make_move_iterator(onlyClips.end()));
    return Execute(ClipperLib::ctUnion, ClipperLib::pftNonZero, onlySubjects, {}, options, reverse, solution);
}

} // namespace

__int128 TwiceRingArea(const Path64& ring)
{
    __int128 sum = 0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        sum += static_cast<__int128>(ring[j].x) * ring[i].y - static_cast<__int128>(ring[i].x) * ring[j].y;
    return sum;
}

Box64 BoundsOf(const Path64& path)
{
    Box64 b{path[0].x, path[0].y, path[0].x, path[0].y};
    for (const Point64& q : path) {
        b.x0 = std::min(b.x0, q.x);
        b.y0 = std::min(b.y0, q.y);
        b.x1 = std::max(b.x1, q.x);
        b.y1 = std::max(b.y1, q.y);
    }
    return b;
}

int PointInRing(const Path64& ring, const Point64& pt)
{
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point64& a = ring[j];
        const Point64& b = ring[i];
        if ((a.y > pt.y) != (b.y > pt.y)) {
            const __int128 cross =
                static_cast<__int128>(b.x - a.x) * (pt.y - a.y) - static_cast<__int128>(pt.x - a.x) * (b.y - a.y);
            if (cross == 0)
                return -1;
            if ((cross > 0) == (b.y > a.y))
                in = !in;
        } else if (a.y == pt.y && b.y == pt.y && pt.x >= std::min(a.x, b.x) && pt.x <= std::max(a.x, b.x)) {
            return -1;
        } else if (b == pt) {
            return -1;
        }
    }
    return in ? 1 : 0;
}

const char* ClipperVersion()
{
    return CLIPPER_VERSION;
}

bool BooleanOp(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
               PolyTree64& result, const BooleanOptions& options)
{
    result.Clear();
    ClipperLib::Paths solution;
    // The nesting reads the orientation: the tree is turned round afterwards.
    if (!Solve(clipType, fillRule, subjects, clips, options, false, solution))
        return false;
    Paths64 rings = FromLib(solution);
    solution.clear();
    NestRings(rings, result.children);
    if (options.reverseSolution)
        ReverseTree(result.children);
    return true;
}

bool BooleanOp(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
               Paths64& result, const BooleanOptions& options)
{
    result.clear();
    ClipperLib::Paths solution;
    if (!Solve(clipType, fillRule, subjects, clips, options, options.reverseSolution, solution))
        return false;
    result = FromLib(solution);
    return true;
}

bool InflatePaths(const Paths64& paths, double delta, JoinType joinType, EndType endType,
                  double miterLimit, double arcTolerance, Paths64& result)
{
    result.clear();
    // The offset points must stay representable: the library rounds them to
    // 64 bits without a check.
    if (!std::isfinite(delta) || !std::isfinite(miterLimit) || !std::isfinite(arcTolerance))
        return false;
    if (!InRange(paths))
        return false;
    const double reach = std::fabs(delta) * std::max(miterLimit, 2.0);
    int64_t extent = 0;
    for (const Path64& path : paths)
        for (const Point64& p : path)
            extent = std::max({extent, p.x < 0 ? -p.x : p.x, p.y < 0 ? -p.y : p.y});
    if (static_cast<double>(extent) + reach > static_cast<double>(kMaxCoord))
        return false;
    TLibraryRun run;
    ClipperLib::Paths solution;
    try {
        ClipperLib::ClipperOffset offset(miterLimit, arcTolerance);
        offset.AddPaths(ToLib(paths), LibJoin(joinType), LibEnd(endType));
        offset.Execute(solution, delta);
        run.ThrowWhenShort();
    } catch (const ClipperLib::clipperException&) {
        run.ThrowWhenShort();
        return false;
    }
    result = FromLib(solution);
    return true;
}

} // namespace vorclip
