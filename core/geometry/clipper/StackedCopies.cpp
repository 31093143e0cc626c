#include "core/geometry/clipper/StackedCopies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorclip {

namespace {

// The first of the smallest points: copies that start elsewhere are read
// from there.
size_t StartOf(const Path64& p)
{
    size_t s = 0;
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i].x < p[s].x || (p[i].x == p[s].x && p[i].y < p[s].y))
            s = i;
    return s;
}

uint64_t Mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ULL;
}

uint64_t HashFrom(const Path64& p, size_t start)
{
    uint64_t h = Mix(0, p.size());
    const auto add = [&h](const Point64& q) { h = Mix(Mix(h, static_cast<uint64_t>(q.x)), static_cast<uint64_t>(q.y)); };
    std::for_each(p.begin() + static_cast<std::ptrdiff_t>(start), p.end(), add);
    std::for_each(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(start), add);
    return h;
}

bool SameFrom(const Path64& a, size_t sa, const Path64& b, size_t sb)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (!(a[(sa + k) % a.size()] == b[(sb + k) % b.size()]))
            return false;
    return true;
}

bool InRange(const Point64& p)
{
    return p.x >= -kMaxCoord && p.x <= kMaxCoord && p.y >= -kMaxCoord && p.y <= kMaxCoord;
}

// Whether the path runs once counter-clockwise round a convex area: every
// turn strictly to the left, and its direction passes the positive x axis
// once. Such a path winds 1 inside and 0 outside.
bool ConvexCounterClockwise(const Path64& p)
{
    const size_t n = p.size();
    if (n < 3 || !std::all_of(p.begin(), p.end(), InRange))
        return false;
    const auto edge = [&](size_t i) {
        const Point64& a = p[i];
        const Point64& b = p[(i + 1) % n];
        return Point64{b.x - a.x, b.y - a.y};
    };
    // Directions from pi (included) to 2 pi (excluded).
    const auto lowerHalf = [](const Point64& e) { return e.y < 0 || (e.y == 0 && e.x < 0); };
    int turns = 0;
    Point64 prev = edge(n - 1);
    for (size_t i = 0; i < n; ++i) {
        const Point64 e = edge(i);
        if (static_cast<__int128>(prev.x) * e.y - static_cast<__int128>(prev.y) * e.x <= 0)
            return false;
        // A left turn of less than a half turn passes the positive x axis
        // only from the lower half to the upper.
        turns += lowerHalf(prev) && !lowerHalf(e);
        prev = e;
    }
    return turns == 1;
}

// Whether no point has a negative winding number round the path.
bool NeverNegative(const Path64& p)
{
    // The library takes no part of a path of fewer than three points.
    if (p.size() < 3 || ConvexCounterClockwise(p))
        return true;
    Paths64 negative;
    return BooleanOp(ClipType::Union, FillRule::Negative, {p}, {}, negative) && negative.empty();
}

bool Overlap(const Box64& a, const Box64& b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

} // namespace

size_t DropStackedCopies(Paths64& set)
{
    if (set.size() < 2)
        return 0;
    struct Entry {
        uint64_t hash;
        uint32_t index;
        uint32_t start;
    };
    std::vector<Entry> entries(set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        const size_t start = StartOf(set[i]);
        entries[i] = {HashFrom(set[i], start), static_cast<uint32_t>(i), static_cast<uint32_t>(start)};
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    // copyOf[i]: the earlier path that path i repeats, or i itself.
    std::vector<uint32_t> copyOf(set.size());
    for (size_t i = 0; i < set.size(); ++i)
        copyOf[i] = static_cast<uint32_t>(i);
    std::vector<bool> repeated(set.size(), false);
    size_t copies = 0;
    std::vector<const Entry*> kept;
    for (size_t run = 0; run < entries.size();) {
        size_t end = run;
        while (end < entries.size() && entries[end].hash == entries[run].hash)
            ++end;
        kept.clear();
        for (size_t k = run; k < end; ++k) {
            const Entry& e = entries[k];
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const Entry* o) {
                return SameFrom(set[o->index], o->start, set[e.index], e.start);
            });
            if (same == kept.end()) {
                kept.push_back(&e);
                continue;
            }
            copyOf[e.index] = (*same)->index;
            repeated[(*same)->index] = true;
            ++copies;
        }
        run = end;
    }
    if (copies == 0)
        return 0;

    // The winding numbers of the repeated paths are zero outside this box:
    // only paths that reach into it can meet them.
    bool first = true;
    Box64 stacked{};
    for (size_t i = 0; i < set.size(); ++i) {
        if (!repeated[i] || set[i].empty())
            continue;
        const Box64 b = BoundsOf(set[i]);
        stacked = first ? b
                        : Box64{std::min(stacked.x0, b.x0), std::min(stacked.y0, b.y0), std::max(stacked.x1, b.x1),
                                std::max(stacked.y1, b.y1)};
        first = false;
    }
    for (size_t i = 0; i < set.size(); ++i) {
        if (copyOf[i] != i || set[i].empty())
            continue;
        if (Overlap(BoundsOf(set[i]), stacked) && !NeverNegative(set[i]))
            return 0;
    }
    size_t to = 0;
    for (size_t i = 0; i < set.size(); ++i)
        if (copyOf[i] == i) {
            if (to != i)
                set[to] = std::move(set[i]);
            ++to;
        }
    set.resize(to);
    return copies;
}

} // namespace vorclip
