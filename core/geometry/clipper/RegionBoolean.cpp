#include "core/geometry/clipper/RegionBoolean.h"

#include "core/geometry/clipper/PieceJoin.h"
#include "foundation/JoinedThread.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vorclip {

namespace {

using Box = Box64;

struct Item {
    const Path64* path;
    bool clip;
    Box box;
};

struct Leaf {
    Box area;
    std::vector<uint32_t> items;
};

// Paths this long count only their vertices inside a region.
constexpr size_t kCountedInside = 64;

bool Within(const Box& inner, const Box& outer)
{
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

size_t VerticesIn(const Path64& p, const Box& b)
{
    size_t n = 0;
    for (const Point64& q : p)
        n += q.x >= b.x0 && q.x <= b.x1 && q.y >= b.y0 && q.y <= b.y1;
    return n;
}

// The items of `candidates` that overlap the area, and their work.
size_t Gather(const std::vector<Item>& items, const std::vector<uint32_t>& candidates, const Box& area,
              std::vector<uint32_t>& inside)
{
    inside.clear();
    size_t work = 0;
    for (const uint32_t k : candidates) {
        const Box& b = items[k].box;
        // Paths that only touch the area's border cover nothing of it.
        if (!(b.x0 < area.x1 && b.x1 > area.x0 && b.y0 < area.y1 && b.y1 > area.y0))
            continue;
        inside.push_back(k);
        const Path64& p = *items[k].path;
        work += p.size() >= kCountedInside ? VerticesIn(p, area) : p.size();
    }
    return work;
}

// Halves the area, holding `inside` of `work`, until each part holds at
// most `limit` vertices; the parts go to `leaves` in order. A cut that
// leaves both halves all the work (paths stacked over one place) does not
// help, and the area stays whole.
void Split(const std::vector<Item>& items, std::vector<uint32_t>& inside, size_t work, const Box& area,
           size_t limit, std::vector<Leaf>& leaves)
{
    if (inside.empty())
        return;
    const int64_t w = area.x1 - area.x0, h = area.y1 - area.y0;
    const bool splitX = w > h;
    if (work > limit && (splitX ? w : h) >= 2) {
        Box low = area, high = area;
        if (splitX)
            low.x1 = high.x0 = area.x0 + w / 2;
        else
            low.y1 = high.y0 = area.y0 + h / 2;
        std::vector<uint32_t> lowInside, highInside;
        const size_t lowWork = Gather(items, inside, low, lowInside);
        const size_t highWork = Gather(items, inside, high, highInside);
        if (lowWork < work || highWork < work) {
            inside = {};
            Split(items, lowInside, lowWork, low, limit, leaves);
            lowInside = {};
            Split(items, highInside, highWork, high, limit, leaves);
            return;
        }
    }
    leaves.push_back({area, std::move(inside)});
}

// Where the segment a-b crosses the line x = m (`vertical`) or y = m,
// rounded half away from zero. The ends are taken in a fixed order, so
// that the regions on both sides of a cut find the same point.
Point64 Crossing(Point64 a, Point64 b, bool vertical, int64_t m)
{
    const auto along = [vertical](const Point64& p) { return vertical ? p.x : p.y; };
    const auto across = [vertical](const Point64& p) { return vertical ? p.y : p.x; };
    if (along(b) < along(a) || (along(b) == along(a) && across(b) < across(a)))
        std::swap(a, b);
    const __int128 num = (static_cast<__int128>(across(b)) - across(a)) * (static_cast<__int128>(m) - along(a));
    const __int128 den = static_cast<__int128>(along(b)) - along(a);
    __int128 q = num / den;
    const __int128 r = num % den;
    if (2 * (r < 0 ? -r : r) >= den)
        q += num < 0 ? -1 : 1;
    const int64_t c = static_cast<int64_t>(across(a) + q);
    return vertical ? Point64{m, c} : Point64{c, m};
}

// Cuts loops at a line, keeping the side up to m (`keepLow`) or from m on.
// Each run of a loop on the kept side goes from where it enters to where it
// leaves; the runs are closed into loops by steps along the line from a
// leaving point to an entering one. Any such pairing keeps the winding
// number of every point off the line on the kept side; pairs taken in
// nested order along the line never have steps that overlap running
// opposite ways, which the clipping library does not always resolve (a
// ring whose hole the line crosses would otherwise leave its outline and
// its hole as two loops lying on each other along the line). The loops of
// one winding count, one path's or a whole set's, are cut together.
void ClipLoops(const Paths64& loops, bool vertical, int64_t m, bool keepLow, Paths64& out)
{
    const auto kept = [&](const Point64& p) {
        const int64_t v = vertical ? p.x : p.y;
        return keepLow ? v <= m : v >= m;
    };
    Paths64 runs;
    for (const Path64& in : loops) {
        const size_t n = in.size();
        size_t start = 0;
        while (start < n && kept(in[start]))
            ++start;
        if (start == n) {
            out.push_back(in);
            continue;
        }
        // From a vertex beyond the line round to it again: every run that
        // enters also leaves.
        for (size_t k = 1; k <= n; ++k) {
            const Point64& prev = in[(start + k - 1) % n];
            const Point64& cur = in[(start + k) % n];
            const bool c = kept(cur), p = kept(prev);
            if (c && !p)
                runs.emplace_back().push_back(Crossing(prev, cur, vertical, m));
            if (c)
                runs.back().push_back(cur);
            if (!c && p)
                runs.back().push_back(Crossing(prev, cur, vertical, m));
        }
    }
    if (runs.size() <= 1) {
        // One run closes on itself (the common case of a small path).
        if (!runs.empty() && runs[0].size() >= 3)
            out.push_back(std::move(runs[0]));
        return;
    }
    struct End {
        int64_t at;   // along the line
        uint32_t run;
        bool leaving;
    };
    std::vector<End> ends;
    ends.reserve(2 * runs.size());
    const auto across = [vertical](const Point64& p) { return vertical ? p.y : p.x; };
    for (uint32_t r = 0; r < runs.size(); ++r) {
        ends.push_back({across(runs[r].front()), r, false});
        ends.push_back({across(runs[r].back()), r, true});
    }
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.at < b.at; });
    // The run that follows each run.
    std::vector<uint32_t> next(runs.size());
    std::vector<const End*> open;
    for (const End& e : ends) {
        if (!open.empty() && open.back()->leaving != e.leaving) {
            const End* o = open.back();
            open.pop_back();
            if (e.leaving)
                next[e.run] = o->run;
            else
                next[o->run] = e.run;
        } else {
            open.push_back(&e);
        }
    }
    std::vector<char> used(runs.size(), 0);
    for (uint32_t r = 0; r < runs.size(); ++r) {
        if (used[r])
            continue;
        Path64 loop;
        for (uint32_t k = r; !used[k]; k = next[k]) {
            used[k] = 1;
            loop.insert(loop.end(), runs[k].begin(), runs[k].end());
        }
        if (loop.size() >= 3)
            out.push_back(std::move(loop));
    }
}

// Loops clipped to the area on the sides where their box reaches out, as
// loops of the same winding numbers inside the area.
void ClipToArea(Paths64& loops, const Box& box, const Box& area)
{
    Paths64 cut;
    const auto pass = [&](bool vertical, int64_t m, bool keepLow) {
        cut.clear();
        ClipLoops(loops, vertical, m, keepLow, cut);
        std::swap(loops, cut);
    };
    if (box.x0 < area.x0)
        pass(true, area.x0, false);
    if (box.x1 > area.x1)
        pass(true, area.x1, true);
    if (box.y0 < area.y0)
        pass(false, area.y0, false);
    if (box.y1 > area.y1)
        pass(false, area.y1, true);
}

// How many times a loop runs round the whole area when it runs only along
// the area's border (counter-clockwise positive); 0 for any other loop. A
// path around the region leaves such loops, which change the winding by the
// same amount everywhere in the region.
int64_t AroundArea(const Path64& loop, const Box& area)
{
    const size_t n = loop.size();
    __int128 twice = 0;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point64& p = loop[j];
        const Point64& q = loop[i];
        const bool alongX = p.y == q.y && (p.y == area.y0 || p.y == area.y1);
        const bool alongY = p.x == q.x && (p.x == area.x0 || p.x == area.x1);
        if (!alongX && !alongY)
            return 0;
        twice += static_cast<__int128>(p.x) * q.y - static_cast<__int128>(q.x) * p.y;
    }
    const __int128 whole = 2 * static_cast<__int128>(area.x1 - area.x0) * (area.y1 - area.y0);
    if (whole == 0 || twice % whole != 0)
        return 0;
    return static_cast<int64_t>(twice / whole);
}

// Appends `times` loops round the area, clockwise when negative.
void AddAround(int64_t times, const Box& area, Paths64& into)
{
    for (int64_t k = 0; k < (times < 0 ? -times : times); ++k) {
        Path64& loop = into.emplace_back(
            Path64{{area.x0, area.y0}, {area.x1, area.y0}, {area.x1, area.y1}, {area.x0, area.y1}});
        if (times < 0)
            std::reverse(loop.begin(), loop.end());
    }
}

// Moves the loops into `into`; those round the whole area are counted and
// put back as few as the count needs.
void KeepLoops(Paths64& loops, const Box& area, Paths64& into)
{
    int64_t around = 0;
    for (Path64& loop : loops) {
        const int64_t t = AroundArea(loop, area);
        around += t;
        if (t == 0)
            into.push_back(std::move(loop));
    }
    loops.clear();
    AddAround(around, area, into);
}

int Processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

struct RegionSplit::Plan {
    std::vector<Item> items;
    std::vector<Leaf> leaves;
};

RegionSplit::RegionSplit() = default;
RegionSplit::~RegionSplit() = default;

bool RegionSplit::Make(const Paths64& subjects, const Paths64& clips, size_t regionVertices)
{
    plan_ = std::make_unique<Plan>();
    std::vector<Item>& items = plan_->items;
    for (const Paths64* set : {&subjects, &clips})
        for (const Path64& p : *set) {
            // The library takes no part of a path of fewer than three points.
            if (p.size() < 3)
                continue;
            const Box b = BoundsOf(p);
            if (b.x0 < -kMaxCoord || b.y0 < -kMaxCoord || b.x1 > kMaxCoord || b.y1 > kMaxCoord) {
                plan_.reset();
                return false;
            }
            items.push_back({&p, set == &clips, b});
        }
    if (items.empty())
        return true;
    Box all = items[0].box;
    std::vector<uint32_t> candidates(items.size());
    for (uint32_t k = 0; k < items.size(); ++k) {
        const Box& b = items[k].box;
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
        candidates[k] = k;
    }
    std::vector<uint32_t> inside;
    const size_t work = Gather(items, candidates, all, inside);
    candidates = {};
    Split(items, inside, work, all, std::max<size_t>(regionVertices, 1), plan_->leaves);
    return true;
}

size_t RegionSplit::Count() const
{
    return plan_ ? plan_->leaves.size() : 0;
}

void RegionSplit::Borders(std::vector<int64_t>& upright, std::vector<int64_t>& level) const
{
    upright.clear();
    level.clear();
    if (!plan_)
        return;
    for (const Leaf& leaf : plan_->leaves) {
        upright.insert(upright.end(), {leaf.area.x0, leaf.area.x1});
        level.insert(level.end(), {leaf.area.y0, leaf.area.y1});
    }
    for (std::vector<int64_t>* lines : {&upright, &level}) {
        std::sort(lines->begin(), lines->end());
        lines->erase(std::unique(lines->begin(), lines->end()), lines->end());
    }
}

void RegionSplit::Part(size_t region, Paths64& subjects, Paths64& clips, std::vector<uint32_t>* subjectLoops,
                       std::vector<uint32_t>* clipLoops) const
{
    const Leaf& leaf = plan_->leaves[region];
    // Loops round the whole region are counted and put back as few as the
    // count needs: the clipping library loses area among many of them lying
    // on each other in both directions (outlines and their holes around the
    // region). With counts asked for, each path keeps its own loops;
    // without, a set's paths are cut together.
    Paths64 loops;
    for (const bool clip : {false, true}) {
        Paths64& into = clip ? clips : subjects;
        std::vector<uint32_t>* counts = clip ? clipLoops : subjectLoops;
        into.clear();
        if (counts)
            counts->clear();
        Box reach = leaf.area;
        for (const uint32_t k : leaf.items) {
            const Item& item = plan_->items[k];
            if (item.clip != clip)
                continue;
            if (Within(item.box, leaf.area)) {
                into.push_back(*item.path);
                if (counts)
                    counts->push_back(1);
                continue;
            }
            loops.push_back(*item.path);
            if (!counts) {
                reach = {std::min(reach.x0, item.box.x0), std::min(reach.y0, item.box.y0),
                         std::max(reach.x1, item.box.x1), std::max(reach.y1, item.box.y1)};
                continue;
            }
            ClipToArea(loops, item.box, leaf.area);
            const size_t before = into.size();
            KeepLoops(loops, leaf.area, into);
            counts->push_back(static_cast<uint32_t>(into.size() - before));
        }
        if (!counts) {
            ClipToArea(loops, reach, leaf.area);
            KeepLoops(loops, leaf.area, into);
        }
    }
}

bool RegionSplit::Run(size_t count, int threads, const std::function<bool(size_t)>& part)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> short_{false};
    const auto run = [&] {
        for (size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
            bool ok = false;
            try {
                ok = part(i);
            } catch (const std::bad_alloc&) {
                short_ = true;
            } catch (const std::exception&) {
                ok = false;
            }
            if (!ok)
                failed = true;
        }
    };
    const size_t helpers = std::min(count, static_cast<size_t>(std::max(1, threads > 0 ? threads : Processors())));
    // Fewer threads only take longer.
    std::vector<TJoinedThread> pool(helpers > 1 ? helpers - 1 : 0);
    for (TJoinedThread& t : pool)
        if (!t.Start(run))
            break;
    run();
    for (TJoinedThread& t : pool)
        t.Join();
    // A shortage is the caller's to word, not a failed operation.
    if (short_)
        throw std::bad_alloc();
    return !failed;
}

bool BooleanOpByRegions(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
                        PolyTree64& result, size_t regionVertices, int threads, bool joinPieces)
{
    result.Clear();
    size_t vertices = 0;
    for (const Paths64* set : {&subjects, &clips})
        for (const Path64& p : *set)
            vertices += p.size();
    // An exclusive or comes out with the parts of both operands joined where
    // they meet along edges, whether split or not: every part of one region
    // may meet another.
    const bool xorJoin = joinPieces && clipType == ClipType::Xor;
    if (vertices <= regionVertices) {
        if (!BooleanOp(clipType, fillRule, subjects, clips, result))
            return false;
        if (xorJoin)
            JoinAbuttingPolygons(result);
        return true;
    }
    RegionSplit split;
    if (!split.Make(subjects, clips, regionVertices))
        return false;
    std::vector<PolyTree64> trees(split.Count());
    const bool ok = RegionSplit::Run(trees.size(), threads, [&](size_t i) {
        Paths64 s, c;
        split.Part(i, s, c);
        // Without subjects an intersection or a difference is empty.
        if (s.empty() && (clipType == ClipType::Intersection || clipType == ClipType::Difference))
            return true;
        return BooleanOp(clipType, fillRule, s, c, trees[i]);
    });
    if (!ok)
        return false;
    size_t outer = 0;
    for (const PolyTree64& tree : trees)
        outer += tree.children.size();
    result.children.reserve(outer);
    for (PolyTree64& tree : trees)
        for (PolyPath64& child : tree.children)
            result.children.push_back(std::move(child));
    trees = {};
    if (joinPieces) {
        // The parts of an exclusive or may meet anywhere; other pieces
        // only on the regions' borders.
        Seams seams;
        split.Borders(seams.upright, seams.level);
        JoinAbuttingPolygons(result, xorJoin ? nullptr : &seams);
    }
    return true;
}

} // namespace vorclip
