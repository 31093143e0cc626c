#include "core/geometry/PolygonCut.h"

#include "core/geometry/PolygonOutline.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using vorclip::Path64;
using vorclip::Paths64;
using vorclip::Point64;

// The cut works in a frame turned so that the kept side is x <= m there; a
// turn keeps the sense in which rings run.
struct Frame {
    int turn; // quarter turns counter-clockwise
    Point64 In(const Point64& p) const
    {
        switch (turn) {
        case 1: return {-p.y, p.x};
        case 2: return {-p.x, -p.y};
        case 3: return {p.y, -p.x};
        default: return p;
        }
    }
    Point64 Out(const Point64& p) const
    {
        switch (turn) {
        case 1: return {p.y, -p.x};
        case 2: return {-p.x, -p.y};
        case 3: return {-p.y, p.x};
        default: return p;
        }
    }
};

struct Edge {
    Point64 a, b;
};

struct Event {
    int64_t y;
    int step;
};

// Edge numbers by one end of each (the start, or the end point), in a table
// of open addressing: the edges at one point follow each other in
// ascending number.
class PointIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    void Build(const std::vector<Edge>& edges, bool byEnd)
    {
        edges_ = &edges;
        byEnd_ = byEnd;
        const size_t count = edges.size();
        int bits = 4;
        while ((size_t{1} << bits) < 2 * count)
            ++bits;
        shift_ = 64 - bits;
        mask_ = (size_t{1} << bits) - 1;
        slots_.assign(size_t{1} << bits, kNone);
        next_.assign(count, kNone);
        for (size_t e = count; e-- > 0;) {
            uint32_t& head = slots_[Find(At(static_cast<uint32_t>(e)))];
            next_[e] = head;
            head = static_cast<uint32_t>(e);
        }
        alone_.assign(count, 0);
        for (const uint32_t head : slots_)
            if (head != kNone && next_[head] == kNone)
                alone_[head] = 1;
    }
    // The first edge at p, or kNone.
    uint32_t First(const Point64& p) const { return slots_[Find(p)]; }
    uint32_t Next(uint32_t e) const { return next_[e]; }
    // Whether no other edge shares the point of edge e.
    bool Alone(size_t e) const { return alone_[e] != 0; }
    bool Empty() const { return edges_ == nullptr; }

private:
    const Point64& At(uint32_t e) const { return byEnd_ ? (*edges_)[e].b : (*edges_)[e].a; }
    // The slot of p's edges, or the empty one where they would go.
    size_t Find(const Point64& p) const
    {
        uint64_t h = static_cast<uint64_t>(p.x) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(p.y);
        h ^= h >> 31;
        h *= 0xC2B2AE3D27D4EB4Full;
        for (size_t i = static_cast<size_t>(h >> shift_);; i = (i + 1) & mask_)
            if (slots_[i] == kNone || At(slots_[i]) == p)
                return i;
    }

    const std::vector<Edge>* edges_ = nullptr;
    bool byEnd_ = false;
    int shift_ = 60;
    size_t mask_ = 0;
    std::vector<uint32_t> slots_, next_;
    std::vector<char> alone_;
};

// Half away from zero of num / den, den > 0.
int64_t RoundedQuotient(__int128 num, __int128 den, bool& inexact)
{
    __int128 q = num / den;
    const __int128 r = num % den;
    if (r != 0) {
        inexact = true;
        if (2 * (r < 0 ? -r : r) >= den)
            q += num < 0 ? -1 : 1;
    }
    return static_cast<int64_t>(q);
}

__int128 Cross(const Point64& u, const Point64& v)
{
    return static_cast<__int128>(u.x) * v.y - static_cast<__int128>(u.y) * v.x;
}

__int128 Dot(const Point64& u, const Point64& v)
{
    return static_cast<__int128>(u.x) * v.x + static_cast<__int128>(u.y) * v.y;
}

// Whether direction d turns further left than e after arriving along a
// link whose way back is r: the counter-clockwise angle from r, where going
// straight back counts least.
bool FurtherLeft(const Point64& r, const Point64& d, const Point64& e)
{
    const auto half = [&r](const Point64& v) {
        const __int128 c = Cross(r, v);
        return c > 0 || (c == 0 && Dot(r, v) > 0) ? 0 : 1;
    };
    const int hd = half(d), he = half(e);
    if (hd != he)
        return hd > he;
    return Cross(e, d) > 0;
}

} // namespace

__int128 TwiceArea(const Path64& ring)
{
    return vorclip::TwiceRingArea(ring);
}

bool CutRingAtLine(const Path64& ring, bool vertical, int64_t m, bool low, Paths64& out, bool& rounded)
{
    const Frame frame{vertical ? (low ? 0 : 2) : (low ? 3 : 1)};
    if (!low)
        m = -m;
    const size_t n = ring.size();
    if (n < 3)
        return false;
    // The edges on the kept side, those that cross the line cut at it.
    // Where an edge meets the line from the kept side the cover just inside
    // the line changes: by one up when the edge runs towards the line (what
    // it covers lies on its left, above it), by one down when it runs away.
    std::vector<Edge> edges;
    edges.reserve(n + 8);
    std::vector<Event> events;
    Point64 a = frame.In(ring[n - 1]);
    for (size_t i = 0; i < n; ++i) {
        const Point64 b = frame.In(ring[i]);
        const Point64 from = a;
        a = b;
        if (from == b || (from.x >= m && b.x >= m))
            continue;
        if (from.x <= m && b.x <= m) {
            edges.push_back({from, b});
            if (b.x == m)
                events.push_back({b.y, 1});
            if (from.x == m)
                events.push_back({from.y, -1});
            continue;
        }
        // One end beyond the line, the other strictly on the kept side. The
        // crossing is taken from the end on the kept side, so that the
        // other side, turned half round, rounds the same value.
        const Point64& in = from.x < m ? from : b;
        const Point64& beyond = from.x < m ? b : from;
        Point64 c{m, in.y};
        if (beyond.y != in.y) {
            const __int128 span = static_cast<__int128>(beyond.x) - in.x;
            const __int128 num =
                static_cast<__int128>(in.y) * span + (static_cast<__int128>(beyond.y) - in.y) * (m - in.x);
            c.y = RoundedQuotient(num, span, rounded);
        }
        if (from.x < m) {
            edges.push_back({from, c});
            events.push_back({c.y, 1});
        } else {
            edges.push_back({c, b});
            events.push_back({c.y, -1});
        }
    }
    // The line closes the part where it is covered just inside, upwards
    // (what a ring covers lies on its left).
    std::sort(events.begin(), events.end(), [](const Event& p, const Event& q) { return p.y < q.y; });
    int cover = 0;
    for (size_t i = 0; i < events.size();) {
        const int64_t y = events[i].y;
        for (; i < events.size() && events[i].y == y; ++i)
            cover += events[i].step;
        if (cover < 0 || cover > 1 || (cover == 1 && i == events.size()))
            return false;
        if (cover == 1)
            edges.push_back({{m, y}, {m, events[i].y}});
    }
    if (cover != 0)
        return false;

    // Rings follow the edges; where several leave a point, the one turning
    // furthest left, so that rings meeting at a point come out apart.
    const size_t count = edges.size();
    if (count >= PointIndex::kNone)
        return false;
    PointIndex starts, ends;
    starts.Build(edges, false);
    std::vector<char> used(count, 0);
    Path64 path;
    for (size_t first = 0; first < count; ++first) {
        if (used[first])
            continue;
        used[first] = 1;
        path.clear();
        path.push_back(edges[first].a);
        size_t at = first;
        for (;;) {
            const Point64 v = edges[at].b;
            size_t next = count;
            // Mostly the next edge of the input leaves here, and alone.
            const size_t follow = at + 1 < count ? at + 1 : 0;
            const bool simple = edges[follow].a == v && starts.Alone(follow);
            const uint32_t leaving = simple ? static_cast<uint32_t>(follow) : starts.First(v);
            if (leaving == PointIndex::kNone) {
                // Nothing leaves: not a ring.
            } else if (simple || starts.Next(leaving) == PointIndex::kNone) {
                next = leaving;
            } else {
                const Point64 back{edges[at].a.x - v.x, edges[at].a.y - v.y};
                // Along the line, a bridge that reaches it from a hole is
                // not followed: the hole comes out as a ring of its own and
                // is joined again as any hole, rather than through a bridge
                // the cut left standing.
                const bool alongLine = v.x == m && edges[at].a.x == m;
                if (alongLine && ends.Empty())
                    ends.Build(edges, true);
                const auto slit = [&](const Point64& d) {
                    for (uint32_t e = ends.First(v); e != PointIndex::kNone; e = ends.Next(e)) {
                        const Point64 from{edges[e].a.x - v.x, edges[e].a.y - v.y};
                        if (Cross(from, d) == 0 && Dot(from, d) > 0)
                            return true;
                    }
                    return false;
                };
                Point64 best{};
                for (uint32_t e = leaving; e != PointIndex::kNone; e = starts.Next(e)) {
                    if (used[e] && e != first)
                        continue;
                    const Point64 d{edges[e].b.x - v.x, edges[e].b.y - v.y};
                    if (alongLine && d.x != 0 && slit(d))
                        continue;
                    // A bridge's way in leads back out of it the same way.
                    if (v.x == m && !alongLine && Cross(back, d) == 0 && Dot(back, d) > 0) {
                        next = e;
                        break;
                    }
                    if (next == count || FurtherLeft(back, d, best)) {
                        next = e;
                        best = d;
                    }
                }
            }
            if (next == count)
                return false;
            if (next == first)
                break;
            if (used[next] || path.size() > count)
                return false;
            used[next] = 1;
            path.push_back(v);
            at = next;
        }
        std::vector<int64_t> xy(2 * path.size());
        for (size_t i = 0; i < path.size(); ++i) {
            const Point64 p = frame.Out(path[i]);
            xy[2 * i] = p.x;
            xy[2 * i + 1] = p.y;
        }
        const size_t kept = CleanOutline(xy.data(), path.size());
        if (kept == 0)
            continue;
        Path64& r = out.emplace_back(kept);
        for (size_t i = 0; i < kept; ++i)
            r[i] = {xy[2 * i], xy[2 * i + 1]};
    }
    return true;
}
