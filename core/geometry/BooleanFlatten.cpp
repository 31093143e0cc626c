#include "core/geometry/BooleanFlatten.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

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

// Products below this fit in 64 bits; most layouts stay below it, and the
// wide division is a call where the narrow one is an instruction.
constexpr int64_t kNarrow = int64_t{1} << 31;

int64_t Crossing(int64_t ya, int64_t yb, int64_t dx, int64_t span)
{
    if (ya == yb)
        return ya;
    const int64_t rise = yb - ya;
    if (rise > -kNarrow && rise < kNarrow && dx < kNarrow)
        return ya + rise * dx / span;
    return ya + static_cast<int64_t>(static_cast<__int128>(rise) * dx / span);
}

// Whether an edge crossing the ray at x meets it above the hole's top at
// height hy. The crossing height is truncated: an edge less than one unit
// above the top comes out at hy itself. Such an edge is still above, and
// still the first the ray meets; the bridge point then falls on the top.
bool CrossesAbove(int64_t hy, int64_t cross, int64_t ya, int64_t yb, int64_t dx, int64_t span)
{
    if (cross != hy)
        return hy < cross;
    const __int128 n = static_cast<__int128>(yb - ya) * dx;
    return n > 0 && n % span != 0;
}

// Whether an edge crossing the ray at x passes exactly through height hy.
bool Through(int64_t hy, int64_t ya, int64_t yb, int64_t dx, int64_t span)
{
    return static_cast<__int128>(ya) * span + static_cast<__int128>(yb - ya) * dx == static_cast<__int128>(hy) * span;
}

// The block spliced in for a hole whose top vertex lies on the outline: once
// round the hole from the top back to it, after the vertex at the top (the
// top then comes twice) or after the start of the edge through it.
void TouchingBlock(const vorclip::Path64& hole, int32_t top, bool onEdge, vorclip::Path64& block)
{
    block.clear();
    for (size_t i = onEdge ? 0 : 1; i <= hole.size(); ++i)
        block.push_back(hole[(static_cast<size_t>(top) + i) % hole.size()]);
}

// The working outline while holes are spliced into it. A hole takes the
// lowest hit of its upward ray and, among equal heights, the hit that comes
// first along the outline. Finding it must not cost a walk around the whole
// outline per hole (a merged layer may have many thousands of holes), so:
// - the vertices form a linked list and carry order labels that grow along
//   the outline, kept in order as blocks are spliced in;
// - vertices and edges are filed in the cells of a grid over the outline's
//   box that they pass through, so a ray at x walks up one column of cells
//   and stops at the row of the lowest hit found: it reads the edges near
//   the hole, not every edge whose x range holds x (a merged layer's
//   outline crosses thousands of them at any x).
class Outline {
public:
    // `box` holds the outline and every hole to be spliced in; `capacity`
    // is the number of vertices the outline will have.
    Outline(const vorclip::Path64& polygon, const vorclip::Box64& box, size_t capacity) : box_(box)
    {
        // About four vertices a cell.
        const auto side = static_cast<int64_t>(std::sqrt(static_cast<double>(capacity) / 4.0));
        cols_ = rows_ = std::clamp<int64_t>(side, 1, 2048);
        head_.assign(static_cast<size_t>(cols_ * rows_), -1);
        filed_.reserve(4 * capacity);
        pts_.reserve(capacity);
        next_.reserve(capacity);
        prev_.reserve(capacity);
        label_.reserve(capacity);
        const size_t n = polygon.size();
        for (size_t k = 0; k < n; ++k) {
            pts_.push_back(polygon[k]);
            next_.push_back(static_cast<int32_t>((k + 1) % n));
            prev_.push_back(static_cast<int32_t>(k) - 1);
            label_.push_back(static_cast<uint64_t>(static_cast<unsigned __int128>(kLabelEnd) * k / n));
        }
        tail_ = static_cast<int32_t>(n) - 1;
        for (int32_t k = 0; k < static_cast<int32_t>(n); ++k)
            FileVertex(k);
        for (int32_t k = 0; k < static_cast<int32_t>(n); ++k)
            FileEdge(k);
    }

    // Lowest hit above (hx, hy); false when the ray meets nothing. `touch`
    // is the first vertex at (hx, hy) or, with `onEdge`, the first edge
    // through it (-1: none).
    bool Hit(int64_t hx, int64_t hy, int32_t& a, int64_t& best, int32_t& touch, bool& onEdge) const
    {
        best = kNoHit;
        a = -1;
        touch = -1;
        onEdge = false;
        auto meet = [&](int32_t k, bool edge) {
            if (touch < 0 || (onEdge && !edge) ||
                (onEdge == edge && label_[static_cast<size_t>(k)] < label_[static_cast<size_t>(touch)])) {
                touch = k;
                onEdge = edge;
            }
        };
        auto take = [&](int32_t k, int64_t h, bool above) {
            if (above && (h < best || (h == best && a >= 0 && label_[static_cast<size_t>(k)] < label_[static_cast<size_t>(a)]))) {
                best = h;
                a = k;
            }
        };
        // An edge is filed in every row its crossing of a column can lie in:
        // once a hit is found, the rows above its own hold nothing lower.
        const int64_t col = Cell(hx, box_.x0, box_.x1, cols_);
        for (int64_t row = Cell(hy, box_.y0, box_.y1, rows_); row < rows_; ++row) {
            for (int32_t f = head_[static_cast<size_t>(row * cols_ + col)]; f >= 0; f = filed_[static_cast<size_t>(f)].link) {
                const Filed& e = filed_[static_cast<size_t>(f)];
                const vorclip::Point64& p = pts_[static_cast<size_t>(e.from)];
                if (e.to < 0) {
                    if (p.x != hx)
                        continue;
                    if (p.y == hy)
                        meet(e.from, false);
                    take(e.from, p.y, hy < p.y);
                    continue;
                }
                if (next_[static_cast<size_t>(e.from)] != e.to)
                    continue;
                const vorclip::Point64& q = pts_[static_cast<size_t>(e.to)];
                const vorclip::Point64& l = p.x < q.x ? p : q;
                const vorclip::Point64& r = p.x < q.x ? q : p;
                // A ray through an end meets that vertex instead.
                if (!(l.x < hx && hx < r.x))
                    continue;
                const int64_t h = Crossing(l.y, r.y, hx - l.x, r.x - l.x);
                if (Through(hy, l.y, r.y, hx - l.x, r.x - l.x))
                    meet(e.from, true);
                take(e.from, h, CrossesAbove(hy, h, l.y, r.y, hx - l.x, r.x - l.x));
            }
            if (a >= 0 && Cell(best, box_.y0, box_.y1, rows_) <= row)
                break;
        }
        return a >= 0;
    }

    const vorclip::Point64& At(int32_t k) const { return pts_[static_cast<size_t>(k)]; }

    // Puts `points` between vertex a and the one after it.
    void Splice(int32_t a, const vorclip::Path64& points)
    {
        const int32_t after = next_[static_cast<size_t>(a)];
        const bool atEnd = a == tail_;
        int32_t last = a;
        for (const vorclip::Point64& p : points) {
            const auto k = static_cast<int32_t>(pts_.size());
            pts_.push_back(p);
            next_.push_back(after);
            prev_.push_back(last);
            label_.push_back(0);
            next_[static_cast<size_t>(last)] = k;
            last = k;
        }
        if (atEnd)
            tail_ = last;
        else
            prev_[static_cast<size_t>(after)] = last;
        Label(a, points.size());
        for (int32_t k = next_[static_cast<size_t>(a)]; k != after; k = next_[static_cast<size_t>(k)])
            FileVertex(k);
        FileEdge(a);
        for (int32_t k = next_[static_cast<size_t>(a)]; k != after; k = next_[static_cast<size_t>(k)])
            FileEdge(k);
    }

    vorclip::Path64 Path() const
    {
        vorclip::Path64 path;
        if (pts_.empty())
            return path;
        path.reserve(pts_.size());
        int32_t k = 0;
        do {
            path.push_back(pts_[static_cast<size_t>(k)]);
            k = next_[static_cast<size_t>(k)];
        } while (k != 0);
        return path;
    }

private:
    // An entry of the segment tree: the edge from `from` to `to` (gone once
    // `from` is followed by another vertex), or with `to` -1 the vertex
    // `from` itself, filed under its x. Entries of one tree node are chained.
    struct Filed {
        int32_t from;
        int32_t to;
        int32_t link;
    };

    static constexpr uint64_t kLabelEnd = uint64_t{1} << 62;

    uint64_t LabelAfter(int32_t k) const { return k == tail_ ? kLabelEnd : label_[static_cast<size_t>(next_[static_cast<size_t>(k)])]; }

    // Labels the m vertices just linked in after a. When the gap is too
    // narrow, the smallest aligned label range around a that is sparse enough
    // is spread out evenly again, which keeps the relabelling work per
    // insertion logarithmic on average.
    void Label(int32_t a, size_t m)
    {
        int32_t last = a;
        for (size_t i = 0; i < m; ++i)
            last = next_[static_cast<size_t>(last)];
        const uint64_t lo = label_[static_cast<size_t>(a)];
        const uint64_t hi = LabelAfter(last);
        if (hi - lo > m) {
            int32_t k = a;
            for (size_t i = 1; i <= m; ++i) {
                k = next_[static_cast<size_t>(k)];
                label_[static_cast<size_t>(k)] =
                    lo + static_cast<uint64_t>(static_cast<unsigned __int128>(hi - lo) * i / (m + 1));
            }
            return;
        }
        for (int bits = 1; bits <= 62; ++bits) {
            const uint64_t size = uint64_t{1} << bits;
            const uint64_t base = lo & ~(size - 1);
            int32_t first = a;
            size_t count = 1 + m;
            while (prev_[static_cast<size_t>(first)] >= 0 && label_[static_cast<size_t>(prev_[static_cast<size_t>(first)])] >= base) {
                first = prev_[static_cast<size_t>(first)];
                ++count;
            }
            for (int32_t k = last; k != tail_ && label_[static_cast<size_t>(next_[static_cast<size_t>(k)])] - base < size;
                 k = next_[static_cast<size_t>(k)])
                ++count;
            if (count > size || (bits < 62 && static_cast<double>(count) * std::pow(1.5, bits) > static_cast<double>(size)))
                continue;
            int32_t k = first;
            for (size_t i = 0; i < count; ++i) {
                label_[static_cast<size_t>(k)] = base + static_cast<uint64_t>(static_cast<unsigned __int128>(size) * i / count);
                k = next_[static_cast<size_t>(k)];
            }
            return;
        }
    }

    // The cell of v along one side of the box, of `count` cells.
    static int64_t Cell(int64_t v, int64_t lo, int64_t hi, int64_t count)
    {
        const __int128 span = static_cast<__int128>(hi) - lo + 1;
        const __int128 at = std::clamp<__int128>(static_cast<__int128>(v) - lo, 0, span - 1);
        if (span < kNarrow)
            return static_cast<int64_t>(static_cast<uint64_t>(at) * static_cast<uint64_t>(count) /
                                        static_cast<uint64_t>(span));
        return static_cast<int64_t>(at * count / span);
    }

    // The first coordinate of cell c along one side (its cells as Cell
    // gives them).
    static int64_t CellStart(int64_t c, int64_t lo, int64_t hi, int64_t count)
    {
        const __int128 span = static_cast<__int128>(hi) - lo + 1;
        if (span < kNarrow)
            return lo + static_cast<int64_t>((static_cast<uint64_t>(c) * static_cast<uint64_t>(span) +
                                              static_cast<uint64_t>(count) - 1) /
                                             static_cast<uint64_t>(count));
        return lo + static_cast<int64_t>((static_cast<__int128>(c) * span + count - 1) / count);
    }

    void FileVertex(int32_t k)
    {
        const vorclip::Point64& p = pts_[static_cast<size_t>(k)];
        File(Cell(p.y, box_.y0, box_.y1, rows_) * cols_ + Cell(p.x, box_.x0, box_.x1, cols_), k, -1);
    }

    // Files the edge from k to its successor in the cells its points with x
    // strictly between its ends lie in (a ray through an end meets that
    // vertex instead), column by column.
    void FileEdge(int32_t k)
    {
        const int32_t to = next_[static_cast<size_t>(k)];
        const vorclip::Point64& p = pts_[static_cast<size_t>(k)];
        const vorclip::Point64& q = pts_[static_cast<size_t>(to)];
        const vorclip::Point64& l = p.x < q.x ? p : q;
        const vorclip::Point64& r = p.x < q.x ? q : p;
        if (r.x - l.x < 2)
            return;
        const int64_t first = Cell(l.x + 1, box_.x0, box_.x1, cols_), last = Cell(r.x - 1, box_.x0, box_.x1, cols_);
        for (int64_t c = first; c <= last; ++c) {
            const int64_t xa = std::max(l.x + 1, CellStart(c, box_.x0, box_.x1, cols_));
            const int64_t xb = std::min(r.x - 1, CellStart(c + 1, box_.x0, box_.x1, cols_) - 1);
            // The heights at the column's ends, widened by a unit for the
            // rounding of crossings.
            const int64_t ya = Crossing(l.y, r.y, xa - l.x, r.x - l.x), yb = Crossing(l.y, r.y, xb - l.x, r.x - l.x);
            const int64_t y0 = Cell(std::min(ya, yb) - 1, box_.y0, box_.y1, rows_);
            const int64_t y1 = Cell(std::max(ya, yb) + 1, box_.y0, box_.y1, rows_);
            for (int64_t row = y0; row <= y1; ++row)
                File(row * cols_ + c, k, to);
        }
    }

    void File(int64_t cell, int32_t from, int32_t to)
    {
        filed_.push_back({from, to, head_[static_cast<size_t>(cell)]});
        head_[static_cast<size_t>(cell)] = static_cast<int32_t>(filed_.size()) - 1;
    }

    vorclip::Box64 box_;
    int64_t cols_ = 1;
    int64_t rows_ = 1;
    std::vector<int32_t> head_;
    std::vector<Filed> filed_;
    vorclip::Path64 pts_;
    std::vector<int32_t> next_, prev_;
    std::vector<uint64_t> label_;
    int32_t tail_ = -1;
};

// Below this many holes one walk around the outline per hole costs less than
// building the index of Outline.
constexpr size_t kFewHoles = 6;

// The same splicing by walking the outline for every hole, for few holes.
void SpliceByScan(const vorclip::PolyPath64& node, const std::set<Hole>& holes, vorclip::Paths64& out)
{
    vorclip::Path64 outline = node.polygon;
    for (const Hole& h : holes) {
        const vorclip::Path64& hole = node.children[static_cast<size_t>(h.child)].polygon;
        const size_t n = outline.size();
        int64_t best = kNoHit;
        size_t a = n;
        size_t touch = n;
        bool onEdge = false;
        for (size_t k = 0; k < n; ++k) {
            const vorclip::Point64& p = outline[k];
            const vorclip::Point64& q = outline[(k + 1) % n];
            if (p.x == h.x && h.y < p.y && p.y < best) {
                best = p.y;
                a = k;
            }
            if (p.x == h.x && p.y == h.y && (touch == n || onEdge)) {
                touch = k;
                onEdge = false;
            }
            if ((p.x < h.x && h.x < q.x) || (q.x < h.x && h.x < p.x)) {
                const vorclip::Point64& l = p.x < q.x ? p : q;
                const vorclip::Point64& r = p.x < q.x ? q : p;
                const int64_t cross = Crossing(l.y, r.y, h.x - l.x, r.x - l.x);
                if (CrossesAbove(h.y, cross, l.y, r.y, h.x - l.x, r.x - l.x) && cross < best) {
                    best = cross;
                    a = k;
                }
                if (touch == n && Through(h.y, l.y, r.y, h.x - l.x, r.x - l.x)) {
                    touch = k;
                    onEdge = true;
                }
            }
        }
        if (a == n && touch != n) {
            // Nothing above, but the hole meets the outline at its top: it
            // is joined there (left apart it would be filled).
            vorclip::Path64 block;
            TouchingBlock(hole, h.top, onEdge, block);
            outline.insert(outline.begin() + static_cast<std::ptrdiff_t>(touch) + 1, block.begin(), block.end());
            continue;
        }
        if (a == n) {
            out.push_back(hole);
            continue;
        }
        const bool bridge = outline[a].x != h.x;
        const vorclip::Point64 close = bridge ? vorclip::Point64{h.x, best} : outline[a];
        auto at = outline.begin() + static_cast<std::ptrdiff_t>(a) + 1;
        at = outline.insert(at, hole.size() + (bridge ? 3 : 2), close);
        if (bridge)
            ++at;
        for (size_t i = 0; i <= hole.size(); ++i)
            *at++ = hole[(static_cast<size_t>(h.top) + i) % hole.size()];
    }
    out.push_back(std::move(outline));
}

// A node's outline with its holes spliced in, and the holes of no outline;
// the islands in its holes are walked apart (AddPolyNodeToVorantPaths).
void OwnPaths(const vorclip::PolyPath64& node, vorclip::Paths64& out, int level)
{
    if (node.children.empty()) {
        out.push_back(node.polygon);
        return;
    }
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
    }
    if (holes.empty() || node.polygon.empty()) {
        for (const Hole& h : holes)
            out.push_back(node.children[static_cast<size_t>(h.child)].polygon);
        out.push_back(node.polygon);
        return;
    }
    if (holes.size() < kFewHoles) {
        SpliceByScan(node, holes, out);
        return;
    }
    vorclip::Box64 box = vorclip::BoundsOf(node.polygon);
    size_t capacity = node.polygon.size();
    for (const Hole& h : holes) {
        const vorclip::Path64& hole = node.children[static_cast<size_t>(h.child)].polygon;
        const vorclip::Box64 b = vorclip::BoundsOf(hole);
        box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1), std::max(box.y1, b.y1)};
        capacity += hole.size() + 3;
    }
    Outline outline(node.polygon, box, capacity);
    vorclip::Path64 block;
    for (const Hole& h : holes) {
        const vorclip::Path64& hole = node.children[static_cast<size_t>(h.child)].polygon;
        int32_t a = 0;
        int64_t best = 0;
        int32_t touch = -1;
        bool onEdge = false;
        const bool hit = outline.Hit(h.x, h.y, a, best, touch, onEdge);
        if (!hit && touch >= 0) {
            // Nothing above, but the hole meets the outline at its top: it
            // is joined there (left apart it would be filled).
            TouchingBlock(hole, h.top, onEdge, block);
            outline.Splice(touch, block);
            continue;
        }
        if (!hit) {
            // Nothing above the hole: it cannot lie inside this outline, so
            // it is kept as a path of its own rather than spliced anywhere.
            out.push_back(hole);
            continue;
        }
        const vorclip::Point64 above = outline.At(a);
        const bool bridge = above.x != h.x;
        block.clear();
        if (bridge)
            block.push_back({h.x, best});
        for (size_t i = 0; i <= hole.size(); ++i)
            block.push_back(hole[(static_cast<size_t>(h.top) + i) % hole.size()]);
        block.push_back(bridge ? vorclip::Point64{h.x, best} : above);
        outline.Splice(a, block);
    }
    out.push_back(outline.Path());
}

} // namespace

void AddPolyNodeToVorantPaths(const vorclip::PolyPath64& node, vorclip::Paths64& out, int level)
{
    // The islands in a node's holes (where the holes lie at an even level
    // from 2 and have an outline) before the node itself, on a stack of its
    // own: rings in rings nest as deep as a layout draws them.
    struct TFrame {
        const vorclip::PolyPath64* node;
        int level;
        size_t hole;
        size_t island;
    };
    std::vector<TFrame> pending{{&node, level, 0, 0}};
    while (!pending.empty()) {
        TFrame& f = pending.back();
        const vorclip::PolyPath64* next = nullptr;
        const int childLevel = f.level + 1;
        if (childLevel >= 2 && childLevel % 2 == 0)
            while (!next && f.hole < f.node->children.size()) {
                const vorclip::PolyPath64& hole = f.node->children[f.hole];
                if (!hole.polygon.empty() && f.island < hole.children.size()) {
                    next = &hole.children[f.island++];
                } else {
                    ++f.hole;
                    f.island = 0;
                }
            }
        if (next) {
            pending.push_back({next, childLevel + 1, 0, 0});
            continue;
        }
        OwnPaths(*f.node, out, f.level);
        pending.pop_back();
    }
}

void PolyTreeToVorantPaths(const vorclip::PolyTree64& tree, vorclip::Paths64& out)
{
    for (const vorclip::PolyPath64& node : tree.children)
        AddPolyNodeToVorantPaths(node, out, 1);
}
