#include "core/geometry/BooleanFlatten.h"

#include <cstddef>
#include <cstdint>
#include <set>

namespace {

struct Hole {
    int32_t child;
    int32_t top;
    int64_t y;
    int64_t x;
    // Highest top first; equal tops in child order.
    bool operator<(const Hole& o) const { return y != o.y ? y > o.y : child < o.child; }
};

constexpr int64_t kNoHit = (int64_t{1} << 61) - 1;

int64_t Crossing(int64_t ya, int64_t yb, int64_t dx, int64_t span)
{
    return ya + static_cast<int64_t>(static_cast<__int128>(yb - ya) * dx / span);
}

} // namespace

void AddPolyNodeToVorantPaths(const vorclip::PolyPath64& node, vorclip::Paths64& out, int level)
{
    if (node.children.empty()) {
        out.push_back(node.polygon);
        return;
    }
    vorclip::Path64 outline = node.polygon;
    std::set<Hole> holes;
    const int childLevel = level + 1;
    for (size_t c = 0; c < node.children.size(); ++c) {
        if (childLevel < 2 || childLevel % 2 != 0)
            continue;
        const vorclip::PolyPath64& hole = node.children[c];
        if (hole.polygon.empty())
            continue;
        int32_t top = 0;
        for (size_t i = 1; i < hole.polygon.size(); ++i)
            if (hole.polygon[i].y > hole.polygon[static_cast<size_t>(top)].y)
                top = static_cast<int32_t>(i);
        holes.insert({static_cast<int32_t>(c), top, hole.polygon[static_cast<size_t>(top)].y,
                      hole.polygon[static_cast<size_t>(top)].x});
        for (const vorclip::PolyPath64& island : hole.children)
            AddPolyNodeToVorantPaths(island, out, childLevel + 1);
    }
    for (const Hole& h : holes) {
        const vorclip::Path64& hole = node.children[static_cast<size_t>(h.child)].polygon;
        const size_t n = outline.size();
        int64_t best = kNoHit;
        size_t a = n;
        for (size_t k = 0; k < n; ++k) {
            const vorclip::Point64& p = outline[k];
            const vorclip::Point64& q = outline[(k + 1) % n];
            if (p.x == h.x && h.y < p.y && p.y < best) {
                best = p.y;
                a = k;
            }
            int64_t cross = kNoHit;
            if (p.x < h.x && h.x < q.x)
                cross = Crossing(p.y, q.y, h.x - p.x, q.x - p.x);
            else if (q.x < h.x && h.x < p.x)
                cross = Crossing(q.y, p.y, h.x - q.x, p.x - q.x);
            if (cross != kNoHit && h.y < cross && cross < best) {
                best = cross;
                a = k;
            }
        }
        if (a == n) {
            // Nothing above the hole: it cannot lie inside this outline, so
            // it is kept as a path of its own rather than spliced anywhere.
            out.push_back(hole);
            continue;
        }
        vorclip::Path64 spliced;
        spliced.reserve(n + hole.size() + 3);
        spliced.insert(spliced.end(), outline.begin(), outline.begin() + static_cast<std::ptrdiff_t>(a) + 1);
        const bool bridge = outline[a].x != h.x;
        if (bridge)
            spliced.push_back({h.x, best});
        for (size_t i = 0; i <= hole.size(); ++i)
            spliced.push_back(hole[(static_cast<size_t>(h.top) + i) % hole.size()]);
        spliced.push_back(bridge ? vorclip::Point64{h.x, best} : outline[a]);
        spliced.insert(spliced.end(), outline.begin() + static_cast<std::ptrdiff_t>(a) + 1, outline.end());
        outline = std::move(spliced);
    }
    out.push_back(std::move(outline));
}

void PolyTreeToVorantPaths(const vorclip::PolyTree64& tree, vorclip::Paths64& out)
{
    for (const vorclip::PolyPath64& node : tree.children)
        AddPolyNodeToVorantPaths(node, out, 1);
}
