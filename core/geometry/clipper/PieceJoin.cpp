#include "core/geometry/clipper/PieceJoin.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace vorclip {

namespace {

using Wide = __int128;

// A polygon to join: its outline first, then its holes, each running the
// way it was given; `reversed` when the outline runs clockwise.
struct Piece {
    std::vector<const Path64*> rings;
    bool reversed = false;
};

// The line through two points: its direction in lowest terms, pointing to
// the right or straight up, and its offset across that direction. Points on
// one line are ordered by x, or by y on an upright line.
struct Line {
    int64_t dx = 0;
    int64_t dy = 0;
    Wide c = 0;
    bool operator==(const Line&) const = default;
};

bool Before(const Line& l, const Line& r)
{
    if (l.dx != r.dx)
        return l.dx < r.dx;
    if (l.dy != r.dy)
        return l.dy < r.dy;
    return l.c < r.c;
}

Line LineThrough(const Point64& a, const Point64& b)
{
    int64_t dx = b.x - a.x, dy = b.y - a.y;
    if (dy == 0)
        dx = 1;
    else if (dx == 0)
        dy = 1;
    else {
        const int64_t g = std::gcd(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
        dx /= g;
        dy /= g;
        if (dx < 0) {
            dx = -dx;
            dy = -dy;
        }
    }
    return {dx, dy, static_cast<Wide>(dx) * a.y - static_cast<Wide>(dy) * a.x};
}

int64_t Along(const Line& line, const Point64& p)
{
    return line.dx != 0 ? p.x : p.y;
}

uint64_t Mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ULL;
}

// Bits by a hash of a 64-bit key, about sixteen a key: what finds its own
// key's bit clear has no partner, and the sorts that pair things up need
// only handle what is left (a few in a hundred on most layouts).
class Sieve {
public:
    explicit Sieve(size_t keys)
    {
        int bits = 10;
        while (bits < 40 && (size_t{1} << bits) < 16 * keys)
            ++bits;
        shift_ = 64 - bits;
        words_.assign((size_t{1} << bits) / 64, 0);
    }
    void Set(uint64_t key)
    {
        const size_t b = Bit(key);
        words_[b >> 6] |= uint64_t{1} << (b & 63);
    }
    bool Has(uint64_t key) const
    {
        const size_t b = Bit(key);
        return (words_[b >> 6] >> (b & 63)) & 1;
    }

private:
    size_t Bit(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_); }

    int shift_;
    std::vector<uint64_t> words_;
};

// A stretch of edge for finding pieces that meet: the line by a key (equal
// lines, equal keys; rarely, other lines share one, which only costs a join
// that finds nothing to cancel) and where it lies along it.
struct Stretch {
    uint64_t key;
    int64_t lo;
    int64_t hi;
    uint32_t piece;
    int32_t forward;
};

uint64_t KeyOf(const Line& line)
{
    // Level and upright lines, nearly all of them, by their place alone.
    if (line.dy == 0)
        return static_cast<uint64_t>(static_cast<int64_t>(line.c)) << 1;
    if (line.dx == 0)
        return (static_cast<uint64_t>(static_cast<int64_t>(-line.c)) << 1) | 1;
    uint64_t h = Mix(static_cast<uint64_t>(line.dx), static_cast<uint64_t>(line.dy));
    h = Mix(h, static_cast<uint64_t>(line.c));
    return Mix(h, static_cast<uint64_t>(line.c >> 64));
}

struct Sets {
    std::vector<uint32_t> up;
    // The corners of each set, filed under its first member.
    std::vector<size_t> size;
    explicit Sets(size_t n) : up(n), size(n, 0) { std::iota(up.begin(), up.end(), 0u); }
    uint32_t Find(uint32_t k)
    {
        while (up[k] != k) {
            up[k] = up[up[k]];
            k = up[k];
        }
        return k;
    }
    // Unites the sets of `a` and `b` unless they are one already or would
    // hold more than `limit` corners with `extra` more for the join; true
    // when it did.
    bool Unite(uint32_t a, uint32_t b, size_t limit = SIZE_MAX, size_t extra = 0)
    {
        a = Find(a);
        b = Find(b);
        if (a == b || size[a] + size[b] + extra > limit)
            return false;
        up[std::max(a, b)] = std::min(a, b);
        size[std::min(a, b)] = size[a] + size[b] + extra;
        return true;
    }
};

// Unites the pieces that have edges running opposite ways along a common
// stretch of one line (a stretch of positive length: pieces meeting at a
// point are not joined), on the `seams` only where given. `shared` receives the keys of the lines where edges
// lie on each other running opposite ways (between pieces, or along the
// bridges of one), sorted: only those have stretches to cancel.
void FindMeetings(const std::vector<Piece>& pieces, const Seams* seams, Sets& sets, std::vector<uint64_t>& shared)
{
    const auto onSeam = [seams](const Point64& a, const Point64& b) {
        if (a.x == b.x)
            return std::binary_search(seams->upright.begin(), seams->upright.end(), a.x);
        return a.y == b.y && std::binary_search(seams->level.begin(), seams->level.end(), a.y);
    };
    std::vector<Stretch> stretches;
    size_t edges = 0;
    for (const Piece& piece : pieces)
        for (const Path64* ring : piece.rings)
            edges += ring->size();
    stretches.reserve(edges);
    for (uint32_t k = 0; k < pieces.size(); ++k)
        for (const Path64* ring : pieces[k].rings) {
            const size_t n = ring->size();
            for (size_t i = 0; i < n; ++i) {
                const Point64& a = (*ring)[i];
                const Point64& b = (*ring)[i + 1 == n ? 0 : i + 1];
                if (a == b || (seams && !onSeam(a, b)))
                    continue;
                const Line line = LineThrough(a, b);
                const int64_t pa = Along(line, a), pb = Along(line, b);
                const bool forward = (pb > pa) != pieces[k].reversed;
                stretches.push_back({KeyOf(line), std::min(pa, pb), std::max(pa, pb), k, forward ? 1 : 0});
            }
        }
    // Only lines with edges running both ways can hold a meeting.
    Sieve ways[2] = {Sieve(stretches.size()), Sieve(stretches.size())};
    for (const Stretch& s : stretches)
        ways[s.forward].Set(s.key);
    std::erase_if(stretches, [&ways](const Stretch& s) { return !ways[1 - s.forward].Has(s.key); });
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& l, const Stretch& r) {
        return l.key != r.key ? l.key < r.key : l.lo < r.lo;
    });
    for (size_t i = 0; i < stretches.size();) {
        size_t j = i + 1;
        while (j < stretches.size() && stretches[j].key == stretches[i].key)
            ++j;
        // The farthest reach so far of the stretches running each way.
        bool seen[2] = {false, false};
        int64_t reach[2] = {0, 0};
        uint32_t who[2] = {0, 0};
        for (size_t k = i; k < j; ++k) {
            const Stretch& s = stretches[k];
            const int own = s.forward, other = 1 - s.forward;
            if (seen[other] && s.lo < reach[other]) {
                if (shared.empty() || shared.back() != s.key)
                    shared.push_back(s.key);
                if (who[other] != s.piece)
                    sets.Unite(s.piece, who[other]);
            }
            if (!seen[own] || s.hi > reach[own]) {
                seen[own] = true;
                reach[own] = s.hi;
                who[own] = s.piece;
            }
        }
        i = j;
    }
}

struct Segment {
    Point64 a;
    Point64 b;
};

bool PointBefore(const Point64& l, const Point64& r)
{
    return l.x != r.x ? l.x < r.x : l.y < r.y;
}

// The edges of the pieces with every stretch they share cancelled: the
// outline of their union, counter-clockwise round what it covers. Edges on
// lines that are not `shared` go through as they are.
void OutlineEdges(const std::vector<const Piece*>& group, const std::vector<uint64_t>& shared,
                  std::vector<Segment>& out)
{
    struct Placed {
        Line line;
        int64_t lo;
        int64_t hi;
        uint32_t segment;
    };
    std::vector<Segment> all;
    std::vector<Placed> placed;
    for (const Piece* piece : group)
        for (const Path64* ring : piece->rings) {
            const size_t n = ring->size();
            for (size_t i = 0; i < n; ++i) {
                Point64 a = (*ring)[i], b = (*ring)[i + 1 == n ? 0 : i + 1];
                if (a == b)
                    continue;
                if (piece->reversed)
                    std::swap(a, b);
                const Line line = LineThrough(a, b);
                if (!std::binary_search(shared.begin(), shared.end(), KeyOf(line))) {
                    out.push_back({a, b});
                    continue;
                }
                const int64_t pa = Along(line, a), pb = Along(line, b);
                placed.push_back({line, std::min(pa, pb), std::max(pa, pb), static_cast<uint32_t>(all.size())});
                all.push_back({a, b});
            }
        }
    std::sort(placed.begin(), placed.end(), [](const Placed& l, const Placed& r) {
        if (!(l.line == r.line))
            return Before(l.line, r.line);
        return l.lo < r.lo;
    });
    struct Event {
        int64_t at;
        Point64 point;
        int count;
    };
    std::vector<Event> events;
    for (size_t i = 0; i < placed.size();) {
        size_t j = i + 1;
        while (j < placed.size() && placed[j].line == placed[i].line)
            ++j;
        const Line& line = placed[i].line;
        bool overlap = false;
        int64_t reach = placed[i].hi;
        for (size_t k = i + 1; k < j && !overlap; ++k) {
            overlap = placed[k].lo < reach;
            reach = std::max(reach, placed[k].hi);
        }
        if (!overlap) {
            for (size_t k = i; k < j; ++k)
                out.push_back(all[placed[k].segment]);
            i = j;
            continue;
        }
        // Along the line each stretch counts once for every edge running
        // forward over it, less every edge running back.
        events.clear();
        for (size_t k = i; k < j; ++k) {
            const Segment& s = all[placed[k].segment];
            const int64_t pa = Along(line, s.a), pb = Along(line, s.b);
            const int way = pb > pa ? 1 : -1;
            events.push_back({std::min(pa, pb), pb > pa ? s.a : s.b, way});
            events.push_back({std::max(pa, pb), pb > pa ? s.b : s.a, -way});
        }
        std::sort(events.begin(), events.end(), [](const Event& l, const Event& r) { return l.at < r.at; });
        int count = 0;
        for (size_t e = 0; e < events.size(); ++e) {
            count += events[e].count;
            if (e + 1 == events.size() || events[e + 1].at == events[e].at || count == 0)
                continue;
            const Point64& p = events[e].point;
            const Point64& q = events[e + 1].point;
            for (int c = 0; c < std::abs(count); ++c)
                out.push_back(count > 0 ? Segment{p, q} : Segment{q, p});
        }
        i = j;
    }
}

// Where a direction lies turning clockwise from `from`: 0 for less than a
// half turn, 1 for a half turn, 2 for more, 3 for a whole turn.
int Turn(const Point64& from, const Point64& d)
{
    const Wide cross = static_cast<Wide>(from.x) * d.y - static_cast<Wide>(from.y) * d.x;
    if (cross < 0)
        return 0;
    if (cross > 0)
        return 2;
    const Wide dot = static_cast<Wide>(from.x) * d.x + static_cast<Wide>(from.y) * d.y;
    return dot < 0 ? 1 : 3;
}

// Whether `l` comes before `r` turning clockwise from `from`.
bool TurnsFirst(const Point64& from, const Point64& l, const Point64& r)
{
    const int tl = Turn(from, l), tr = Turn(from, r);
    if (tl != tr)
        return tl < tr;
    if (tl == 1 || tl == 3)
        return false;
    return static_cast<Wide>(l.x) * r.y - static_cast<Wide>(l.y) * r.x < 0;
}

void DropStraightPoints(Path64& ring)
{
    Path64 kept;
    kept.reserve(ring.size());
    const auto straight = [](const Point64& a, const Point64& b, const Point64& c) {
        const Wide cross = static_cast<Wide>(b.x - a.x) * (c.y - b.y) - static_cast<Wide>(b.y - a.y) * (c.x - b.x);
        const Wide dot = static_cast<Wide>(b.x - a.x) * (c.x - b.x) + static_cast<Wide>(b.y - a.y) * (c.y - b.y);
        return cross == 0 && dot > 0;
    };
    for (const Point64& p : ring) {
        while (kept.size() >= 2 && straight(kept[kept.size() - 2], kept.back(), p))
            kept.pop_back();
        kept.push_back(p);
    }
    // Round the seam where the ring closes.
    size_t first = 0;
    while (kept.size() - first >= 3) {
        if (straight(kept[kept.size() - 2], kept.back(), kept[first]))
            kept.pop_back();
        else if (straight(kept.back(), kept[first], kept[first + 1]))
            ++first;
        else
            break;
    }
    ring.assign(kept.begin() + static_cast<std::ptrdiff_t>(first), kept.end());
}

// Links the edges into rings. Where several edges leave a point a ring
// takes the one that turns most to the left of where it came from, so that
// what meets only at that point comes out apart.
void LinkRings(const std::vector<Segment>& edges, Paths64& rings)
{
    // The edges by where they start, each with its place in the order
    // given: most were given round their rings, so the edge after one is
    // usually the one that leaves where it ends, found without a search.
    struct Placed {
        Segment s;
        uint32_t given;
    };
    const size_t n = edges.size();
    std::vector<Placed> sorted(n);
    for (uint32_t k = 0; k < n; ++k)
        sorted[k] = {edges[k], k};
    std::sort(sorted.begin(), sorted.end(), [](const Placed& l, const Placed& r) { return PointBefore(l.s.a, r.s.a); });
    std::vector<uint32_t> place(n);
    for (uint32_t i = 0; i < n; ++i)
        place[sorted[i].given] = i;
    const auto leaving = [&](size_t at, const Point64& p) {
        const size_t given = sorted[at].given;
        size_t first;
        if (given + 1 < n && edges[given + 1].a == p) {
            first = place[given + 1];
        } else {
            first = static_cast<size_t>(
                std::lower_bound(sorted.begin(), sorted.end(), p,
                                 [](const Placed& e, const Point64& q) { return PointBefore(e.s.a, q); }) -
                sorted.begin());
        }
        while (first > 0 && sorted[first - 1].s.a == p)
            --first;
        size_t last = first;
        while (last < n && sorted[last].s.a == p)
            ++last;
        return std::make_pair(first, last);
    };
    std::vector<bool> used(n, false);
    for (size_t start = 0; start < n; ++start) {
        if (used[start])
            continue;
        Path64 ring;
        size_t at = start;
        for (size_t steps = 0; steps < n; ++steps) {
            used[at] = true;
            const Segment& e = sorted[at].s;
            ring.push_back(e.a);
            const Point64 end = e.b;
            const Point64 back{e.a.x - end.x, e.a.y - end.y};
            const auto [first, last] = leaving(at, end);
            size_t next = n;
            for (size_t k = first; k < last; ++k) {
                // The ring's first edge closes it when the rule takes it.
                if (used[k] && k != start)
                    continue;
                const Point64 d{sorted[k].s.b.x - end.x, sorted[k].s.b.y - end.y};
                if (next == n || TurnsFirst(back, d, Point64{sorted[next].s.b.x - end.x, sorted[next].s.b.y - end.y}))
                    next = k;
            }
            if (next == n || next == start)
                break;
            at = next;
        }
        DropStraightPoints(ring);
        if (ring.size() >= 3)
            rings.push_back(std::move(ring));
    }
}

// The union of pieces that meet, as outer polygons with their holes. False,
// with nothing added, where the rings linked do not cover what the pieces
// cover (pieces that overlap after all): they are then left apart.
bool Join(const std::vector<const Piece*>& group, bool reversed, const std::vector<uint64_t>& shared,
          std::vector<PolyPath64>& out)
{
    Wide covered = 0;
    for (const Piece* piece : group)
        for (const Path64* ring : piece->rings)
            if (!ring->empty())
                covered += piece->reversed ? -TwiceRingArea(*ring) : TwiceRingArea(*ring);
    std::vector<Segment> edges;
    OutlineEdges(group, shared, edges);
    Paths64 rings;
    LinkRings(edges, rings);
    edges = {};
    std::vector<size_t> outers, holes;
    Wide linked = 0;
    for (size_t k = 0; k < rings.size(); ++k) {
        const Wide area = TwiceRingArea(rings[k]);
        linked += area;
        if (area > 0)
            outers.push_back(k);
        else if (area < 0)
            holes.push_back(k);
    }
    if (outers.empty() || linked != covered)
        return false;
    const size_t base = out.size();
    std::vector<Box64> boxes;
    std::vector<size_t> candidates;
    for (const size_t k : outers) {
        boxes.push_back(BoundsOf(rings[k]));
        PolyPath64& node = out.emplace_back();
        node.polygon = std::move(rings[k]);
    }
    for (const size_t h : holes) {
        size_t home = 0;
        if (outers.size() > 1) {
            // The outline whose box holds the hole's; of several such, the
            // smaller ones are tried first and the largest is left when none
            // of them holds a point of it (one large outline with many holes
            // is read once).
            const Box64 hb = BoundsOf(rings[h]);
            candidates.clear();
            for (size_t o = 0; o < outers.size(); ++o) {
                const Box64& ob = boxes[o];
                if (hb.x0 >= ob.x0 && hb.y0 >= ob.y0 && hb.x1 <= ob.x1 && hb.y1 <= ob.y1)
                    candidates.push_back(o);
            }
            std::sort(candidates.begin(), candidates.end(), [&](size_t l, size_t r) {
                return out[base + l].polygon.size() < out[base + r].polygon.size();
            });
            home = candidates.empty() ? 0 : candidates.back();
            for (size_t c = 0; c + 1 < candidates.size(); ++c) {
                int where = -1;
                for (size_t i = 0; i < rings[h].size() && where < 0; ++i)
                    where = PointInRing(out[base + candidates[c]].polygon, rings[h][i]);
                if (where == 1) {
                    home = candidates[c];
                    break;
                }
            }
        }
        PolyPath64& hole = out[base + home].children.emplace_back();
        hole.polygon = std::move(rings[h]);
        hole.isHole = true;
    }
    if (reversed)
        for (size_t k = base; k < out.size(); ++k) {
            std::reverse(out[k].polygon.begin(), out[k].polygon.end());
            for (PolyPath64& hole : out[k].children)
                std::reverse(hole.polygon.begin(), hole.polygon.end());
        }
    return true;
}

// The pieces of each group that meets, by the first piece of the group;
// empty where a piece meets nothing.
std::vector<std::vector<uint32_t>> Groups(const std::vector<Piece>& pieces, const Seams* seams,
                                          std::vector<uint64_t>& shared)
{
    Sets sets(pieces.size());
    FindMeetings(pieces, seams, sets, shared);
    std::vector<std::vector<uint32_t>> groups(pieces.size());
    // The first piece of a group is the one all the others are filed under.
    for (uint32_t k = 0; k < pieces.size(); ++k)
        if (const uint32_t first = sets.Find(k); first != k) {
            if (groups[first].empty())
                groups[first].push_back(first);
            groups[first].push_back(k);
        }
    return groups;
}

// Joins each group of pieces that meet into what `into(first)` returns, for
// the first piece of the group, and marks its pieces `taken`; false when
// nothing was joined.
template <class Into>
bool JoinGroups(const std::vector<Piece>& pieces, const Seams* seams, std::vector<bool>& taken, Into into)
{
    std::vector<uint64_t> shared;
    const std::vector<std::vector<uint32_t>> groups = Groups(pieces, seams, shared);
    taken.assign(pieces.size(), false);
    bool any = false;
    std::vector<const Piece*> group;
    for (uint32_t k = 0; k < pieces.size(); ++k) {
        if (groups[k].empty())
            continue;
        group.clear();
        for (const uint32_t m : groups[k])
            group.push_back(&pieces[m]);
        if (!Join(group, pieces[k].reversed, shared, into(k)))
            continue;
        for (const uint32_t m : groups[k])
            taken[m] = true;
        any = true;
    }
    return any;
}

void CollectPieces(PolyPath64& top, std::vector<Piece>& pieces, std::vector<PolyPath64*>& nodes)
{
    // Depth first on a stack of its own, as deep as rings in rings nest:
    // the islands go on it last first, so that each comes out in its turn.
    std::vector<PolyPath64*> pending{&top};
    std::vector<PolyPath64*> islands;
    while (!pending.empty()) {
        PolyPath64& node = *pending.back();
        pending.pop_back();
        Piece& piece = pieces.emplace_back();
        piece.rings.push_back(&node.polygon);
        piece.reversed = !node.polygon.empty() && TwiceRingArea(node.polygon) < 0;
        nodes.push_back(&node);
        islands.clear();
        for (PolyPath64& hole : node.children) {
            piece.rings.push_back(&hole.polygon);
            for (PolyPath64& island : hole.children)
                islands.push_back(&island);
        }
        pending.insert(pending.end(), islands.rbegin(), islands.rend());
    }
}

} // namespace

void JoinAbuttingPolygons(PolyTree64& tree, const Seams* seams)
{
    std::vector<Piece> pieces;
    std::vector<PolyPath64*> nodes;
    for (PolyPath64& node : tree.children)
        CollectPieces(node, pieces, nodes);
    // Collected depth first, so the rings of a piece stay where they are
    // while the pieces are gathered.
    std::vector<std::vector<PolyPath64>> joined(pieces.size());
    std::vector<bool> taken;
    if (!JoinGroups(pieces, seams, taken, [&](uint32_t first) -> std::vector<PolyPath64>& { return joined[first]; }))
        return;
    std::vector<PolyPath64> out;
    for (uint32_t k = 0; k < pieces.size(); ++k) {
        for (PolyPath64& node : joined[k])
            out.push_back(std::move(node));
        if (taken[k])
            continue;
        // Moving a node keeps its holes' islands where they are: they are
        // moved out in their own turn, and the holes emptied at the end.
        out.push_back(std::move(*nodes[k]));
        out.back().isHole = false;
    }
    for (PolyPath64& node : out)
        for (PolyPath64& hole : node.children)
            hole.children.clear();
    tree.children = std::move(out);
}

void JoinAbuttingRings(Paths64& rings, std::vector<PolyPath64>& joined, const Seams* seams)
{
    std::vector<Piece> pieces(rings.size());
    for (size_t k = 0; k < rings.size(); ++k) {
        pieces[k].rings.push_back(&rings[k]);
        pieces[k].reversed = rings[k].size() >= 3 && TwiceRingArea(rings[k]) < 0;
    }
    std::vector<bool> taken;
    if (!JoinGroups(pieces, seams, taken, [&](uint32_t) -> std::vector<PolyPath64>& { return joined; }))
        return;
    size_t kept = 0;
    for (size_t k = 0; k < rings.size(); ++k)
        if (!taken[k]) {
            if (kept != k)
                rings[kept] = std::move(rings[k]);
            ++kept;
        }
    rings.resize(kept);
}

void JoinRingsAtCorners(Paths64& rings, size_t limit)
{
    std::vector<int> sign(rings.size(), 0);
    for (size_t k = 0; k < rings.size(); ++k)
        if (rings[k].size() >= 3) {
            const Wide area = TwiceRingArea(rings[k]);
            sign[k] = area > 0 ? 1 : area < 0 ? -1 : 0;
        }
    struct Corner {
        Point64 at;
        uint32_t ring;
        uint32_t index;
    };
    // Only points that more than one corner has can be shared: those are
    // found by two sieves (seen, seen again) before the sort.
    const auto hash = [](const Point64& p) { return Mix(static_cast<uint64_t>(p.x), static_cast<uint64_t>(p.y)); };
    size_t count = 0;
    for (size_t k = 0; k < rings.size(); ++k)
        if (sign[k] != 0)
            count += rings[k].size();
    Sieve seen(count), again(count);
    for (size_t k = 0; k < rings.size(); ++k)
        if (sign[k] != 0)
            for (const Point64& p : rings[k]) {
                const uint64_t h = hash(p);
                if (seen.Has(h))
                    again.Set(h);
                seen.Set(h);
            }
    std::vector<Corner> corners;
    for (uint32_t k = 0; k < rings.size(); ++k)
        if (sign[k] != 0)
            for (uint32_t i = 0; i < rings[k].size(); ++i)
                if (again.Has(hash(rings[k][i])))
                    corners.push_back({rings[k][i], k, i});
    std::sort(corners.begin(), corners.end(), [](const Corner& l, const Corner& r) {
        return l.at == r.at ? l.ring < r.ring : PointBefore(l.at, r.at);
    });
    // The links of a tree of rings per group: each ring taken into the
    // group through one corner only, so that the rings come out in one pass.
    struct Link {
        uint32_t ring;
        uint32_t index;
        uint32_t other;
        uint32_t otherIndex;
    };
    std::vector<Link> links;
    Sets sets(rings.size());
    for (size_t k = 0; k < rings.size(); ++k)
        sets.size[k] = rings[k].size();
    for (size_t i = 0; i < corners.size();) {
        size_t j = i + 1;
        while (j < corners.size() && corners[j].at == corners[i].at)
            ++j;
        const Corner& a = corners[i];
        const Corner& b = corners[i + 1 < j ? i + 1 : i];
        // A ring joined to another passes the shared corner twice.
        if (j - i == 2 && a.ring != b.ring && sign[a.ring] == sign[b.ring] && sets.Unite(a.ring, b.ring, limit, 1)) {
            links.push_back({a.ring, a.index, b.ring, b.index});
            links.push_back({b.ring, b.index, a.ring, a.index});
        }
        i = j;
    }
    if (links.empty())
        return;
    corners = {};
    std::sort(links.begin(), links.end(), [](const Link& l, const Link& r) {
        return l.ring != r.ring ? l.ring < r.ring : l.index < r.index;
    });
    std::vector<size_t> firstLink(rings.size() + 1, links.size());
    for (size_t k = links.size(); k-- > 0;)
        firstLink[links[k].ring] = k;
    for (size_t k = rings.size(); k-- > 0;)
        if (firstLink[k] == links.size())
            firstLink[k] = firstLink[k + 1];
    // Walks each group from its first ring: at a corner where another ring
    // hangs, that ring is walked from the corner round to it again before
    // the walk goes on.
    struct Walk {
        uint32_t ring;
        uint32_t start;
        uint32_t step;
        uint32_t from; // the ring this one hangs from
    };
    std::vector<bool> taken(rings.size(), false);
    std::vector<Walk> stack;
    Paths64 joined(rings.size());
    for (uint32_t root = 0; root < rings.size(); ++root) {
        if (taken[root] || firstLink[root] == firstLink[root + 1] || sets.Find(root) != root)
            continue;
        Path64& out = joined[root];
        stack.push_back({root, 0, 0, root});
        taken[root] = true;
        while (!stack.empty()) {
            Walk& w = stack.back();
            const Path64& ring = rings[w.ring];
            if (w.step == ring.size()) {
                stack.pop_back();
                continue;
            }
            const uint32_t index = static_cast<uint32_t>((w.start + w.step) % ring.size());
            ++w.step;
            out.push_back(ring[index]);
            const Walk here = w;
            for (size_t l = firstLink[here.ring]; l < firstLink[here.ring + 1]; ++l) {
                const Link& link = links[l];
                if (link.index != index || link.other == here.from || taken[link.other])
                    continue;
                taken[link.other] = true;
                // From the corner after the shared one round to it again.
                const uint32_t n = static_cast<uint32_t>(rings[link.other].size());
                stack.push_back({link.other, (link.otherIndex + 1) % n, 0, here.ring});
                break;
            }
        }
    }
    size_t kept = 0;
    for (size_t k = 0; k < rings.size(); ++k) {
        if (taken[k] && joined[k].empty())
            continue;
        Path64 ring = joined[k].empty() ? std::move(rings[k]) : std::move(joined[k]);
        rings[kept++] = std::move(ring);
    }
    rings.resize(kept);
}

} // namespace vorclip
