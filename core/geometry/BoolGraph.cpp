#include "core/geometry/BoolGraph.h"

#include "core/geometry/BoolEngine.h"
#include "core/geometry/BoolLine.h"
#include "core/geometry/BoolNode.h"
#include "core/geometry/BoolScanBeam.h"
#include "core/geometry/PolygonOutline.h"
#include "foundation/ThreadScratch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

struct NodePos {
    int64_t x;
    int64_t y;
    Bool_Node* node;
};

// Ring order: higher end's y descending, then the smaller x descending.
bool TopOrder(const Bool_Link* p, const Bool_Link* q)
{
    const int64_t yp = p->GetHigherNode()->GetY(), yq = q->GetHigherNode()->GetY();
    if (yp != yq) return yp > yq;
    const int64_t xp = std::min(p->GetBeginNode()->GetX(), p->GetEndNode()->GetX());
    const int64_t xq = std::min(q->GetBeginNode()->GetX(), q->GetEndNode()->GetX());
    return xp > xq;
}

std::string FormatAt(const char* text, const Bool_Node* node, const Bool_Engine* engine)
{
    (void)engine;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s at %15.3lf , %15.3lf", text, double(node->GetX()), double(node->GetY()));
    return buffer;
}

// The link at the node with the least |dy/dx| (vertical counts as the largest).
Bool_Link* MostHorizontal(Bool_Node* node, bool unmarkedOnly)
{
    Bool_Link* best = nullptr;
    __int128 bdx = 0, bdy = 0;
    node->GetLinkList().for_each([&](Bool_Link* l) {
        if (unmarkedOnly && l->IsMarked()) return;
        const Bool_Node* o = l->GetOther(node);
        const __int128 dx = o->GetX() > node->GetX() ? o->GetX() - node->GetX() : node->GetX() - o->GetX();
        const __int128 dy = o->GetY() > node->GetY() ? o->GetY() - node->GetY() : node->GetY() - o->GetY();
        if (!best) {
            best = l, bdx = dx, bdy = dy;
            return;
        }
        // dy/dx < bdy/bdx, with dx == 0 as infinite
        bool flatter;
        if (dx == 0)
            flatter = false;
        else if (bdx == 0)
            flatter = true;
        else
            flatter = dy * bdx < bdy * dx;
        if (flatter) best = l, bdx = dx, bdy = dy;
    });
    return best;
}

struct Vec {
    __int128 x;
    __int128 y;
};

__int128 Cross(const Vec& a, const Vec& b) { return a.x * b.y - a.y * b.x; }
__int128 Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y; }

int TurnRank(const Vec& in, const Vec& v)
{
    const __int128 c = Cross(in, v);
    if (c > 0 || (c == 0 && Dot(in, v) < 0)) return 2;
    if (c == 0) return 1;
    return 0;
}

// Whether turning onto a is further left than turning onto b, arriving along in.
bool MoreLeft(const Vec& in, const Vec& a, const Vec& b)
{
    const int ra = TurnRank(in, a), rb = TurnRank(in, b);
    if (ra != rb) return ra > rb;
    if (ra == 1) return false;
    return Cross(b, a) > 0;
}

Vec Direction(const Bool_Node* from, const Bool_Node* to)
{
    return Vec{__int128(to->GetX()) - from->GetX(), __int128(to->GetY()) - from->GetY()};
}

} // namespace

// ---------------------------------------------------------------- data model

Bool_Graph::Bool_Graph(Bool_Engine* engine)
    : m_engine(engine), m_links(engine ? &engine->ListPool() : nullptr)
{
}

Bool_Graph::~Bool_Graph() noexcept
{
    DeleteAllLinks();
}

Bool_Link* Bool_Graph::AddLink(Bool_Node* begin, Bool_Node* end, int32_t graphnumber)
{
    auto* link = new (m_engine) Bool_Link(graphnumber, begin, end, m_engine);
    m_links.insend(link);
    return link;
}

void Bool_Graph::SetGroup(GroupType group)
{
    m_links.for_each([group](Bool_Link* l) { l->SetGroup(group); });
}

void Bool_Graph::SetNumber(int32_t number)
{
    m_links.for_each([number](Bool_Link* l) { l->SetGraphNum(number); });
}

void Bool_Graph::TakeOver(Bool_Graph* other)
{
    m_links.takeover(&other->m_links);
}

void Bool_Graph::Reverse()
{
    m_links.for_each([](Bool_Link* l) { l->Reverse(); });
}

void Bool_Graph::ResetMarks()
{
    m_links.for_each([](Bool_Link* l) { l->UnMark(); });
}

void Bool_Graph::DeleteAllLinks()
{
    m_links.remove_all(true);
}

std::vector<Bool_Node*> Bool_Graph::GetNodes() const
{
    // Creation order, never addresses: the sweeps sort these stably by
    // position, so this order decides between nodes at one position.
    std::vector<std::pair<uint64_t, Bool_Node*>> keyed;
    keyed.reserve(size_t(m_links.count()) * 2);
    m_links.for_each([&](Bool_Link* l) {
        keyed.emplace_back(l->GetBeginNode()->GetSeq(), l->GetBeginNode());
        keyed.emplace_back(l->GetEndNode()->GetSeq(), l->GetEndNode());
    });
    std::sort(keyed.begin(), keyed.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    std::vector<Bool_Node*> nodes;
    nodes.reserve(keyed.size());
    for (const auto& [seq, node] : keyed)
        if (nodes.empty() || nodes.back() != node) nodes.push_back(node);
    return nodes;
}

namespace {

// Sorts by the key and keeps the order of equal keys: byte by byte from
// the lowest, each pass stable, and only over the bytes in which the keys
// differ (a region's coordinates span a few of them).
void StableSortByKey(std::vector<std::pair<int64_t, Bool_Node*>>& items)
{
    if (items.size() < 256) {
        std::stable_sort(items.begin(), items.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
        return;
    }
    int64_t lo = items[0].first, hi = items[0].first;
    for (const auto& it : items) {
        lo = std::min(lo, it.first);
        hi = std::max(hi, it.first);
    }
    const uint64_t span = uint64_t(hi) - uint64_t(lo);
    std::vector<std::pair<int64_t, Bool_Node*>> other(items.size());
    for (int shift = 0; shift < 64 && (span >> shift) != 0; shift += 8) {
        size_t start[257] = {};
        for (const auto& it : items) ++start[((uint64_t(it.first) - uint64_t(lo)) >> shift & 0xFF) + 1];
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (const auto& it : items) other[start[(uint64_t(it.first) - uint64_t(lo)) >> shift & 0xFF]++] = it;
        items.swap(other);
    }
}

// The order of GetSweepNodes.
bool SweepBefore(const Bool_Node* p, const Bool_Node* q)
{
    if (p->GetX() != q->GetX()) return p->GetX() < q->GetX();
    if (p->GetY() != q->GetY()) return p->GetY() > q->GetY();
    return p->GetSeq() < q->GetSeq();
}

} // namespace

std::vector<Bool_Node*> Bool_Graph::GetSweepNodes() const
{
    // One sort by position and creation order gives what a stable sort by
    // position of the creation-ordered list gives; a node's ends sit side by
    // side then and are kept once.
    struct Keyed {
        int64_t x, y;
        uint64_t seq;
        Bool_Node* node;
    };
    // Each node is taken once (visit stamps), so the sort handles half as
    // many entries as the links have ends.
    const uint64_t visit = m_engine->NextVisit();
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(m_links.count()) + 1);
    auto take = [&](Bool_Node* n) {
        if (n->GetVisit() == visit) return;
        n->SetVisit(visit);
        keyed.push_back({n->GetX(), n->GetY(), n->GetSeq(), n});
    };
    m_links.for_each([&](Bool_Link* l) {
        take(l->GetBeginNode());
        take(l->GetEndNode());
    });
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& p, const Keyed& q) {
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y > q.y;
        return p.seq < q.seq;
    });
    std::vector<Bool_Node*> nodes;
    nodes.reserve(keyed.size());
    for (const Keyed& k : keyed) nodes.push_back(k.node);
    return nodes;
}

bool Bool_Graph::Is_Closed() const
{
    bool closed = true;
    for (Bool_Node* n : GetNodes())
        if (n->GetNumberOfLinks() % 2) closed = false;
    return closed;
}

double Bool_Graph::Area() const
{
    long double sum = 0;
    m_links.for_each([&](Bool_Link* l) {
        const Bool_Node* b = l->GetBeginNode();
        const Bool_Node* e = l->GetEndNode();
        sum += (long double)b->GetX() * e->GetY() - (long double)e->GetX() * b->GetY();
    });
    return double(-sum / 2);
}

// ---------------------------------------------------------------- snapping

int Bool_Graph::MergeNodes(double tolerance, std::vector<Bool_Node*>* order, const std::vector<Bool_Node*>* known)
{
    // Marks play no part here; every sweep that reads them clears them first.
    std::vector<Bool_Node*> sweep = known && !known->empty() ? *known : GetSweepNodes();
    std::vector<NodePos> nodes;
    nodes.reserve(sweep.size());
    for (Bool_Node* n : sweep) nodes.push_back({n->GetX(), n->GetY(), n});
    std::vector<char> gone(nodes.size(), 0);
    // Where the column of nodes at each one's x ends: in the sweep a column
    // runs downwards, so past a node too far below another of its own
    // column the rest of that column is too.
    std::vector<uint32_t> columnEnd(nodes.size());
    for (size_t i = nodes.size(); i-- > 0;)
        columnEnd[i] = i + 1 < nodes.size() && nodes[i + 1].x == nodes[i].x ? columnEnd[i + 1] : uint32_t(i + 1);
    int merges = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (gone[i]) continue;
        Bool_Node* p = nodes[i].node;
        for (size_t j = i + 1; j < nodes.size() && double(nodes[j].x - nodes[i].x) <= tolerance; ++j) {
            if (gone[j]) continue;
            const double dy = double(nodes[j].y) - double(nodes[i].y);
            if (std::fabs(dy) <= tolerance) {
                p->Merge(nodes[j].node);
                gone[j] = 1;
                ++merges;
            } else if (dy < 0 && nodes[j].x == nodes[i].x) {
                j = columnEnd[j] - 1;
            }
        }
    }
    const int zero = DeleteIf([](Bool_Link* l) { return l->GetBeginNode() == l->GetEndNode(); });
    if (order) {
        // A merge keeps the node merged into where it was and deletes the
        // other: the sweep without the deleted ones is the graph's order
        // still. A deleted link may have taken its nodes with it.
        if (zero != 0) {
            order->clear();
        } else if (merges == 0) {
            *order = std::move(sweep);
        } else {
            order->clear();
            order->reserve(sweep.size() - size_t(merges));
            for (size_t i = 0; i < sweep.size(); ++i)
                if (!gone[i]) order->push_back(sweep[i]);
        }
    }
    return merges;
}

int Bool_Graph::DeleteZeroLines(double minlength)
{
    const double min2 = minlength * minlength;
    for (Bool_Link* l : m_links.items()) {
        Bool_Node* b = l->GetBeginNode();
        Bool_Node* e = l->GetEndNode();
        if (b != e && b->Distance2(e) < min2) b->Merge(e);
    }
    return DeleteIf([](Bool_Link* l) { return l->GetBeginNode() == l->GetEndNode(); });
}

namespace {

// Whether p lies on the line through from and to within t (an end point
// lies on it).
bool OnLine(Bool_Node* from, Bool_Node* to, Bool_Node* p, double t)
{
    if (from->SamePosition(to)) return from->Equal(p, t);
    if (p->SamePosition(from) || p->SamePosition(to)) return true;
    const double dx = double(to->GetX() - from->GetX());
    const double dy = double(to->GetY() - from->GetY());
    const double cross = dx * double(p->GetY() - from->GetY()) - dy * double(p->GetX() - from->GetX());
    return std::fabs(cross) <= t * std::sqrt(dx * dx + dy * dy);
}

// The only unmarked link at the node, or null when there are more or none.
Bool_Link* SingleUnmarked(Bool_Node* node)
{
    Bool_Link* found = nullptr;
    int count = 0;
    node->GetLinkList().for_each([&](Bool_Link* l) {
        if (!l->IsMarked()) {
            found = l;
            ++count;
        }
    });
    return count == 1 ? found : nullptr;
}

} // namespace

bool Bool_Graph::Simplify(double t)
{
    bool changed = false;
    ResetMarks();
    DL_Iter<Bool_Link*> it(&m_links);
    it.tohead();
    int passed = 0;
    while (!it.empty() && passed < it.count()) {
        if (it.hitroot()) it.tohead();
        Bool_Link* l = it.item();
        if (l->IsMarked()) {
            it.remove();
            delete l;
            changed = true;
            passed = 0;
            continue;
        }
        Bool_Node* s = l->GetBeginNode();
        Bool_Node* e = l->GetEndNode();
        if (s->Equal(e, t)) {
            it.remove();
            s->Merge(e);
            delete l;
            changed = true;
            passed = 0;
            continue;
        }
        l->SetMark();
        bool extended = false;
        for (;;) {
            Bool_Link* pred = SingleUnmarked(s);
            if (!pred || pred->GetEndNode() != s) break;
            Bool_Node* p = pred->GetBeginNode();
            if (!(s->Equal(p, t) || s->Equal(e, t) || OnLine(s, e, p, t) || OnLine(e, p, s, t))) break;
            pred->SetMark();
            s = p;
            extended = true;
        }
        for (;;) {
            Bool_Link* succ = SingleUnmarked(e);
            if (!succ || succ->GetBeginNode() != e) break;
            Bool_Node* f = succ->GetEndNode();
            if (!(e->Equal(s, t) || e->Equal(f, t) || OnLine(s, e, f, t) || OnLine(e, f, s, t))) break;
            succ->SetMark();
            e = f;
            extended = true;
        }
        if (extended) {
            Bool_Link* merged = new (m_engine) Bool_Link(l->GetGraphNum(), s, e, m_engine);
            merged->SetGroup(l->GetGroup());
            it.insbefore(merged);
            it.remove();
            delete l;
            it--;
            changed = true;
            passed = 0;
        } else {
            l->UnMark();
            ++passed;
            it++;
        }
    }
    return changed;
}

void Bool_Graph::Rotate(bool minus90, const std::vector<Bool_Node*>* nodes)
{
    for (Bool_Node* n : nodes ? *nodes : GetNodes()) {
        const int64_t x = n->GetX(), y = n->GetY();
        if (minus90) {
            n->SetX(y);
            n->SetY(-x);
        } else {
            n->SetX(-y);
            n->SetY(x);
        }
    }
}

bool Bool_Graph::CalculateCrossings(int64_t marge, std::vector<Bool_Node*>* order, bool* planar)
{
    if (planar) *planar = false;
    // The node scans put existing nodes on links and add none, so the
    // crossing scan sweeps the nodes of the first in the same order.
    // A given order is that of the graph as it stands (the last merge of
    // the previous pass deleted no link).
    std::vector<Bool_Node*> sweep;
    bool changed = MergeNodes(double(marge), &sweep, order) > 0;
    if (m_links.count() > 2) {
        Bool_ScanBeam beam(m_engine);
        if (sweep.empty()) sweep = GetSweepNodes();
        int found = beam.FindScanBeam(this, NODELINK, &sweep);
        Rotate(true, &sweep);
        // The turned graph's sweep order from the sweep: the nodes of one
        // turned x keep their order in it (turned y falling, then creation).
        std::vector<std::pair<int64_t, Bool_Node*>> keyed;
        keyed.reserve(sweep.size());
        for (Bool_Node* n : sweep) keyed.emplace_back(n->GetX(), n);
        StableSortByKey(keyed);
        std::vector<Bool_Node*> turned;
        turned.reserve(keyed.size());
        for (const auto& k : keyed) turned.push_back(k.second);
        keyed = {};
        found += beam.FindScanBeam(this, NODELINK, &turned);
        Rotate(false, &sweep);
        found += beam.FindScanBeam(this, LINKLINK, &sweep);
        if (found > 0) {
            changed = true;
            // The scans only put nodes on links, and the crossing scan made
            // the new ones: those, sorted, merged into the sweep give the
            // graph's sweep order without sorting all of its nodes again
            // (new nodes come after every old one of the same position).
            std::vector<Bool_Node*> made = beam.Made();
            std::sort(made.begin(), made.end(), SweepBefore);
            std::vector<Bool_Node*> now;
            now.reserve(sweep.size() + made.size());
            std::merge(sweep.begin(), sweep.end(), made.begin(), made.end(), std::back_inserter(now), SweepBefore);
            const int merged = MergeNodes(double(marge), order, &now);
            changed |= merged > 0;
            // Links only along the axes, each split at points exactly on
            // it, and no nodes merged: every new node is where a horizontal
            // and a vertical link cross, and a node near another link
            // would have met a node of that link's crossing within the
            // marge. Another pass would find nothing.
            if (planar) *planar = order && merged == 0 && !order->empty() && !beam.SawSloped() && beam.Inexact() == 0;
        } else if (order) {
            // Nothing was put on a link: the graph is that of the merge
            // above, which left no two nodes within the marge.
            *order = std::move(sweep);
            if (planar) *planar = true;
        }
    } else if (order) {
        *order = std::move(sweep);
    }
    return changed;
}

// ---------------------------------------------------------------- own fill

bool Bool_Graph::IsSimpleRing() const
{
    const int count = m_links.count();
    if (count < 3) return false;
    // Reused per thread: every input polygon of an operation is tested.
    struct TRing;
    std::vector<int64_t>& xy = ThreadScratch<TRing, std::vector<int64_t>>();
    xy.clear();
    const Bool_Link* start = m_links.headitem();
    const Bool_Link* l = start;
    const Bool_Node* n = start->GetBeginNode();
    do {
        if (n->GetNumberOfLinks() != 2) return false;
        xy.push_back(n->GetX());
        xy.push_back(n->GetY());
        n = l->GetOther(n);
        l = n->GetOtherLink(l);
    } while (l && l != start && xy.size() <= 2 * size_t(count));
    if (l != start || xy.size() != 2 * size_t(count)) return false;
    return OutlineIsSimple(xy.data(), size_t(count));
}

void Bool_Graph::ResolveOwnFill()
{
    if (m_links.empty()) return;
    const GroupType group = m_links.headitem()->GetGroup();
    const int32_t number = m_links.headitem()->GetGraphNum();
    SetGroup(GROUP_A);
    Prepare(m_engine->GetInternalMarge());
    DeleteNonCond(BOOL_OR);
    m_links.for_each([&](Bool_Link* l) {
        if (l->IsLeftOp(BOOL_OR)) l->Reverse();
        l->SetFlags(0);
        l->SetGroup(group);
        l->SetGraphNum(number);
    });
}

// ---------------------------------------------------------------- classification

void Bool_Graph::MakeClockWise()
{
    if (m_links.empty()) return;
    ResetMarks();
    std::vector<Bool_Link*> order = m_links.items();
    Bool_Link* first = *std::min_element(order.begin(), order.end(), TopOrder);
    Bool_Node* top = first->GetHigherNode();
    Bool_Link* flat = MostHorizontal(top, false);
    if (!flat) throw Bool_Engine_Error(FormatAt("no NON flat link MakeClockWise", top, m_engine), "Error", 9, 0);
    if (flat->GetEndNode()->GetX() < flat->GetBeginNode()->GetX()) Reverse();
}

void Bool_Graph::SetGroupFlags(const std::vector<Bool_Node*>* order)
{
    // The scan only sets flags: it sweeps one order of the nodes.
    std::vector<Bool_Node*> own;
    if (!order || order->empty()) {
        own = GetSweepNodes();
        order = &own;
    }
    Bool_ScanBeam beam(m_engine);
    // With directional fill the side scan sets the direction flags too.
    beam.FindScanBeam(this, GENLR, order);
}

void Bool_Graph::SetOperationFlags()
{
    m_links.for_each([](Bool_Link* l) { l->SetOperationFlags(); });
}

int Bool_Graph::DeleteDoubles()
{
    return DeleteIf([](Bool_Link* l) { return l->IsMarked(); });
}

int Bool_Graph::DeleteNonCond(BOOL_OP op)
{
    return DeleteIf([op](Bool_Link* l) { return !l->IsLeftOp(op) && !l->IsRightOp(op); });
}

int Bool_Graph::DeleteUnusedLinks()
{
    return DeleteIf([](Bool_Link* l) { return !l->Has(BoolFlag::AllOpBits); });
}

void Bool_Graph::Prepare(int64_t marge)
{
    m_engine->ReportPhase("Calculate Crossings");
    // Snapped crossings can bring nodes within the marge of other links;
    // repeat until the graph is planar.
    std::vector<Bool_Node*> sweep;
    bool planar = false;
    for (int pass = 0; pass < 8 && !planar && CalculateCrossings(marge, &sweep, &planar); ++pass) {
    }
    ResetMarks();
    m_engine->ReportPhase("Set Group Flags");
    SetGroupFlags(&sweep);
    SetOperationFlags();
    DeleteDoubles();
    DeleteUnusedLinks();
}

bool Bool_Graph::CollectGraph(BOOL_OP op, bool followBridges)
{
    ResetMarks();
    // The ring order of TopOrder, stable: keys taken once per link.
    std::vector<Bool_Link*> order;
    {
        struct Keyed {
            int64_t y, x;
            size_t at;
            Bool_Link* link;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(size_t(m_links.count()));
        m_links.for_each([&](Bool_Link* l) {
            keyed.push_back({l->GetHigherNode()->GetY(), std::min(l->GetBeginNode()->GetX(), l->GetEndNode()->GetX()),
                             keyed.size(), l});
        });
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& p, const Keyed& q) {
            if (p.y != q.y) return p.y > q.y;
            if (p.x != q.x) return p.x > q.x;
            return p.at < q.at;
        });
        order.reserve(keyed.size());
        for (const Keyed& k : keyed) order.push_back(k.link);
    }
    int32_t number = 1;
    bool foundHole = false;
    size_t pos = 0;
    for (;;) {
        while (pos < order.size() && order[pos]->IsMarked()) ++pos;
        if (pos == order.size()) break;
        Bool_Node* start = order[pos]->GetHigherNode();
        Bool_Link* first = MostHorizontal(start, true);
        if (!first) {
            throw Bool_Engine_Error(FormatAt(followBridges ? "no NON flat link Collectgraph" : "no NON flat link Collectgraph for operation",
                                             start, m_engine),
                                    "Error", 9, 0);
        }
        Bool_Node* far = first->GetOther(start);
        // The first link is the ring's top edge: the ring is a hole exactly
        // when the result does not lie below it. (A ring collected as a hole
        // may touch its outer ring, so after bridging its hole bit no longer
        // tells which way the ring runs.)
        first->Redirect(start);
        const bool downInside = far->GetX() >= start->GetX() ? first->IsRightOp(op) : first->IsLeftOp(op);
        const bool hole = !downInside;
        Bool_Node* left = far->GetX() < start->GetX() ? far : start;
        Bool_Node* right = left == start ? far : start;
        first->Redirect(hole ? right : left);
        first->SetMark();
        first->SetGraphNum(number);
        if (!followBridges) {
            first->Set(BoolFlag::Hole, hole);
            first->Set(BoolFlag::HoleTop, hole);
        }
        if (hole) foundHole = true;
        const bool wantLeft = first->IsLeftOp(op);
        const bool wantRight = first->IsRightOp(op);
        const bool leftmost = !hole && !followBridges;

        Bool_Node* ringStart = first->GetBeginNode();
        Bool_Node* cur = first->GetEndNode();
        Bool_Link* in = first;
        for (;;) {
            const Bool_Node* prev = in->GetBeginNode();
            const Vec din = Direction(prev, cur);
            Bool_Link* best = nullptr;
            Vec bestDir{0, 0};
            bool bestBack = false;
            cur->GetLinkList().for_each([&](Bool_Link* c) {
                if (c == in || c->IsMarked()) return;
                const bool fromHere = c->GetBeginNode() == cur;
                const bool l = fromHere ? c->IsLeftOp(op) : c->IsRightOp(op);
                const bool r = fromHere ? c->IsRightOp(op) : c->IsLeftOp(op);
                if (l != wantLeft || r != wantRight) return;
                const Bool_Node* o = c->GetOther(cur);
                const Vec d = Direction(cur, o);
                const bool back = o == prev || o->SamePosition(prev);
                bool take;
                if (!best)
                    take = true;
                else if (back != bestBack)
                    take = bestBack;
                else
                    take = leftmost ? MoreLeft(din, d, bestDir) : MoreLeft(din, bestDir, d);
                if (take) {
                    best = c;
                    bestDir = d;
                    bestBack = back;
                }
            });
            if (!best) break;
            best->Redirect(cur);
            best->SetMark();
            best->SetGraphNum(number);
            if (!followBridges) best->Set(BoolFlag::Hole, hole);
            if (cur->GetNumberOfLinks() > 2) {
                // Each pass through a shared point gets a node of its own.
                auto* own = new (m_engine) Bool_Node(cur->GetX(), cur->GetY(), m_engine);
                in->Replace(cur, own);
                best->Replace(cur, own);
            }
            in = best;
            cur = best->GetEndNode();
        }
        if (cur != ringStart) {
            if (!cur->Equal(ringStart, 1)) {
                if (followBridges) throw Bool_Engine_Error("in collect graph endpoint != beginpoint", "Error", 9, 0);
                throw Bool_Engine_Error("no next (endpoint != beginpoint)", "graph", 9, 0);
            }
            in->Replace(cur, ringStart);
        }
        if (ringStart->GetNumberOfLinks() > 2) {
            auto* own = new (m_engine) Bool_Node(ringStart->GetX(), ringStart->GetY(), m_engine);
            in->Replace(ringStart, own);
            first->Replace(ringStart, own);
        }
        ++number;
    }
    return foundHole;
}

int Bool_Graph::ScanBridges(const std::vector<Bool_Node*>* order)
{
    Bool_ScanBeam beam(m_engine);
    return beam.FindScanBeam(this, LINKHOLES, order && !order->empty() ? order : nullptr);
}

void Bool_Graph::Split(Bool_GraphList* result)
{
    std::vector<Bool_Link*> links = m_links.items();
    m_links.remove_all(false);
    std::stable_sort(links.begin(), links.end(),
                     [](const Bool_Link* p, const Bool_Link* q) { return p->GetGraphNum() < q->GetGraphNum(); });
    Bool_Graph* current = nullptr;
    int32_t currentNumber = 0;
    for (Bool_Link* l : links) {
        if (l->GetGraphNum() <= 0) {
            delete l;
            continue;
        }
        if (!current || l->GetGraphNum() != currentNumber) {
            current = new Bool_Graph(m_engine);
            currentNumber = l->GetGraphNum();
            result->insend(current);
        }
        current->AddLink(l);
    }
}

void Bool_Graph::Extract(BOOL_OP op, Bool_GraphList* result, bool linkholes)
{
    ResetMarks();
    DeleteNonCond(op);
    if (m_links.empty()) return;
    m_engine->ReportPhase("Collect Graphs");
    const bool holes = CollectGraph(op, false);
    if (holes && linkholes) {
        m_engine->ReportPhase("Link Holes");
        std::vector<Bool_Node*> sweep;
        MergeNodes(0, &sweep);
        ScanBridges(&sweep);
        DeleteZeroLines(1);
        ResetMarks();
        DeleteNonCond(op);
        CollectGraph(op, true);
    }
    Split(result);
}

// ---------------------------------------------------------------- graph list

Bool_GraphList::~Bool_GraphList() noexcept
{
    DeleteAll();
}

void Bool_GraphList::DeleteAll()
{
    m_graphs.remove_all(true);
}

void Bool_GraphList::Simplify(double tolerance)
{
    for (Bool_Graph* g : m_graphs.items())
        while (g->Simplify(tolerance)) {
        }
    DL_Iter<Bool_Graph*> it(&m_graphs);
    for (it.tohead(); !it.hitroot();) {
        Bool_Graph* g = it.item();
        if (g->GetNumberOfLinks() <= 2) {
            it.remove();
            delete g;
        } else {
            it++;
        }
    }
}

void Bool_GraphList::MakeClockWise()
{
    m_graphs.for_each([](Bool_Graph* g) { g->MakeClockWise(); });
}

void Bool_GraphList::Boolean(BOOL_OP op)
{
    if (m_graphs.empty()) return;
    m_engine->ReportPhase("Simplify Graphs");
    Simplify(double(m_engine->GetGrid()));
    // Each polygon covers what its own outline winds around (non-zero), as
    // the stream formats have it; only one that crosses or touches itself
    // needs resolving first. (Parity fill counts the group as a whole.)
    if (m_engine->GetDirectionalFill())
        m_graphs.for_each([](Bool_Graph* g) {
            if (!g->IsSimpleRing()) g->ResolveOwnFill();
        });
    MakeClockWise();
    auto* work = new Bool_Graph(m_engine);
    int32_t number = 1;
    for (Bool_Graph* g : m_graphs.items()) {
        g->SetNumber(number++);
        work->TakeOver(g);
    }
    DeleteAll();
    try {
        if (work->GetNumberOfLinks() > 0) {
            work->Prepare(m_engine->GetInternalMarge());
            work->Extract(op, this);
        }
    } catch (...) {
        delete work;
        throw;
    }
    delete work;
}
