#include "core/geometry/BoolScanBeam.h"

#include "core/geometry/BoolEngine.h"
#include "core/geometry/BoolGraph.h"
#include "core/geometry/BoolLink.h"
#include "core/geometry/BoolNode.h"
#include "core/geometry/InsertionSort.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

Bool_Record::Bool_Record(Bool_Link* link, Bool_Engine* engine) : m_line(link, engine)
{
    SetLink(link);
}

Bool_Record::~Bool_Record() noexcept
{
    if (GetLink() && GetLink()->GetRecord() == this) GetLink()->SetRecord(nullptr);
}

void Bool_Record::SetLink(Bool_Link* link)
{
    if (GetLink() && GetLink()->GetRecord() == this) GetLink()->SetRecord(nullptr);
    m_line.Set(link);
    link->SetRecord(this);
    const Bool_Node* b = link->GetBeginNode();
    const Bool_Node* e = link->GetEndNode();
    if (b->GetX() != e->GetX())
        m_dir = b->GetX() < e->GetX() ? 1 : 0;
    else
        m_dir = b->GetY() > e->GetY() ? 1 : 0;
    m_bx = b->GetX();
    m_by = b->GetY();
    m_ex = e->GetX();
    m_ey = e->GetY();
    m_leftY = m_bx < m_ex ? m_by : m_ey;
    m_rightY = m_bx < m_ex ? m_ey : m_by;
}

Bool_ScanBeam::~Bool_ScanBeam() noexcept
{
    for (Bool_Record* r : m_records) delete r;
    for (Bool_Record* r : m_spare) delete r;
}

void Bool_Record::Reuse(Bool_Link* link)
{
    SetLink(link);
    m_y = 0;
    m_a = m_b = m_inA = m_inB = 0;
}

void Bool_Record::Release()
{
    if (GetLink() && GetLink()->GetRecord() == this) GetLink()->SetRecord(nullptr);
    // The link may be gone before the record is used again.
    m_line.Set(nullptr);
}

Bool_Record* Bool_ScanBeam::NewRecord(Bool_Link* link)
{
    if (m_spare.empty()) return new Bool_Record(link, m_engine);
    Bool_Record* r = m_spare.back();
    m_spare.pop_back();
    r->Reuse(link);
    return r;
}

void Bool_ScanBeam::Recycle(Bool_Record* r) noexcept
{
    // A record whose crossings were not processed goes with them, as before.
    if (r->GetLine().CrossingCount() > 0) {
        delete r;
        return;
    }
    r->Release();
    // A spare only saves a later allocation: without room to keep it the
    // record goes. Recycle is called where the record has already left the
    // beam (in the middle of a walk over it): a shortage must not leave
    // from here.
    try {
        m_spare.push_back(r);
    } catch (const std::bad_alloc&) {
        delete r;
    }
}

namespace {

// +1 when the record's link passes above the node at the node's x, -1
// below, 0 through.
int LinkAboveNode(const Bool_Record* rec, const Bool_Node* n)
{
    const int64_t bx = rec->BeginX(), by = rec->BeginY(), ex = rec->EndX(), ey = rec->EndY();
    if (bx == ex) {
        const int64_t lo = std::min(by, ey);
        const int64_t hi = std::max(by, ey);
        if (lo > n->GetY()) return 1;
        if (hi < n->GetY()) return -1;
        return 0;
    }
    // Most links of a layout are horizontal: the sign of the cross product
    // below is that of the heights.
    if (by == ey) return by > n->GetY() ? 1 : by < n->GetY() ? -1 : 0;
    const bool beginLeft = bx < ex;
    const int64_t lx = beginLeft ? bx : ex, ly = beginLeft ? by : ey;
    const int64_t rx = beginLeft ? ex : bx, ry = beginLeft ? ey : by;
    const __int128 cross = (__int128(rx) - lx) * (__int128(n->GetY()) - ly) - (__int128(ry) - ly) * (__int128(n->GetX()) - lx);
    if (cross > 0) return -1;
    if (cross < 0) return 1;
    return 0;
}

// First position whose record's y is not above the given y (the beam of an
// ordered scan has its greatest y first).
size_t FirstNotAbove(const std::vector<Bool_Record*>& beam, int64_t y)
{
    return size_t(std::partition_point(beam.begin(), beam.end(), [y](const Bool_Record* r) { return r->Y() > y; }) -
                  beam.begin());
}

// FirstNotAbove for a position known to be at least `from`: the next node
// of a sweep at the same x lies below the last one, mostly not far down the
// beam, so the search gallops from there before it bisects.
size_t FirstNotAboveFrom(const std::vector<Bool_Record*>& beam, int64_t y, size_t from)
{
    size_t lo = from, hi = from, step = 1;
    while (hi < beam.size() && beam[hi]->Y() > y) {
        lo = hi + 1;
        hi = from + step;
        step *= 2;
    }
    hi = std::min(hi, beam.size());
    return size_t(std::partition_point(beam.begin() + std::ptrdiff_t(lo), beam.begin() + std::ptrdiff_t(hi),
                                       [y](const Bool_Record* r) { return r->Y() > y; }) -
                  beam.begin());
}

// Bubble sort in both directions; every swapped pair goes to the action,
// first the record that moves down, then the one that moves up.
template <class Compare, class Action> void CocktailSort(std::vector<Bool_Record*>& v, Compare cmp, Action swapaction)
{
    if (v.size() < 2) return;
    size_t lo = 0, hi = v.size() - 1;
    for (;;) {
        bool swapped = false;
        size_t lastswap = 0;
        for (size_t i = lo; i != hi; ++i) {
            if (cmp(v[i], v[i + 1]) < 0) {
                swapaction(v[i], v[i + 1]);
                std::swap(v[i], v[i + 1]);
                swapped = true;
                lastswap = i;
            }
        }
        if (!swapped) return;
        hi = lastswap;
        if (lo == hi) return;
        swapped = false;
        size_t firstswap = 0;
        for (size_t i = hi; i != lo; --i) {
            if (cmp(v[i - 1], v[i]) < 0) {
                swapaction(v[i - 1], v[i]);
                std::swap(v[i - 1], v[i]);
                swapped = true;
                firstswap = i;
            }
        }
        if (!swapped) return;
        lo = firstswap;
        if (lo == hi) return;
    }
}

int CompareCrossing(Bool_Record* a, Bool_Record* b)
{
    if (b->Y() != a->Y()) return b->Y() > a->Y() ? -1 : 1;
    if (b->LeftY() > a->LeftY()) return -1;
    return 1;
}

int CompareNodeLink(Bool_Record* a, Bool_Record* b)
{
    if (b->Y() != a->Y()) return b->Y() > a->Y() ? -1 : 1;
    if (b->RightY() > a->RightY()) return -1;
    return 1;
}

bool ShareNode(const Bool_Link* a, const Bool_Link* b)
{
    return a->GetBeginNode() == b->GetBeginNode() || a->GetBeginNode() == b->GetEndNode() ||
           a->GetEndNode() == b->GetBeginNode() || a->GetEndNode() == b->GetEndNode();
}

bool InBox(const Bool_Link* l, int64_t x, int64_t y, int64_t margin)
{
    const Bool_Node* b = l->GetBeginNode();
    const Bool_Node* e = l->GetEndNode();
    return x >= std::min(b->GetX(), e->GetX()) - margin && x <= std::max(b->GetX(), e->GetX()) + margin &&
           y >= std::min(b->GetY(), e->GetY()) - margin && y <= std::max(b->GetY(), e->GetY()) + margin;
}

// Orders the links leaving a node rightwards (or straight down) by
// decreasing slope; straight down comes last.
bool SteeperFirst(const Bool_Node* n, const Bool_Link* p, const Bool_Link* q)
{
    const Bool_Node* op = p->GetOther(n);
    const Bool_Node* oq = q->GetOther(n);
    const __int128 dxp = op->GetX() - n->GetX(), dyp = op->GetY() - n->GetY();
    const __int128 dxq = oq->GetX() - n->GetX(), dyq = oq->GetY() - n->GetY();
    if (dxp == 0 || dxq == 0) return dxq == 0 && dxp != 0;
    return dyp * dxq > dyq * dxp;
}

// Whether the region straight above the node lies inside the result. The
// collected links run with the result on their right, so the link met first
// turning clockwise from straight up tells. A hole whose top node touches the
// outer ring there needs no bridge: the ring walk joins them at that node.
bool UpwardsInside(const Bool_Node* n)
{
    const Bool_Link* first = nullptr;
    __int128 fx = 0, fy = 0;
    bool straightUp = false;
    auto half = [](__int128 x, __int128 y) { return (x > 0 || (x == 0 && y < 0)) ? 0 : 1; };
    n->GetLinkList().for_each([&](Bool_Link* l) {
        const Bool_Node* o = l->GetOther(n);
        const __int128 x = __int128(o->GetX()) - n->GetX();
        const __int128 y = __int128(o->GetY()) - n->GetY();
        if (x == 0 && y > 0) {
            straightUp = true;
            return;
        }
        bool earlier = !first;
        if (first) {
            const int h = half(x, y), fh = half(fx, fy);
            earlier = h != fh ? h < fh : (fx * y - fy * x) > 0;
        }
        if (earlier) {
            first = l;
            fx = x;
            fy = y;
        }
    });
    return !straightUp && first && first->GetEndNode() == n;
}

} // namespace

int Bool_ScanBeam::FindScanBeam(Bool_Graph* graph, SCANTYPE type, const std::vector<Bool_Node*>* order)
{
    // The node and crossing scans neither read nor set marks.
    const bool ordered = type == NODELINK || type == LINKLINK;
    if (!ordered) graph->ResetMarks();
    const std::vector<Bool_Node*> own = order ? std::vector<Bool_Node*>() : graph->GetSweepNodes();
    const std::vector<Bool_Node*>& nodes = order ? *order : own;

    const int64_t marge = m_engine->GetInternalMarge();
    // Only the node and crossing scans order the beam by y; the others
    // place nodes by side tests.
    int changes = 0;
    std::vector<Bool_Record*>& beam = m_records;

    for (size_t idx = 0; idx < nodes.size(); ++idx) {
        Bool_Node* n = nodes[idx];
        // The sweep visits nodes, their links and the links' other ends all
        // over memory: each is asked for a few nodes ahead.
        if (idx + 8 < nodes.size()) __builtin_prefetch(nodes[idx + 8]);
        if (idx + 4 < nodes.size()) nodes[idx + 4]->GetLinkList().for_each([](Bool_Link* l) { __builtin_prefetch(l); });
        if (idx + 2 < nodes.size()) {
            const Bool_Node* ahead = nodes[idx + 2];
            ahead->GetLinkList().for_each([ahead](Bool_Link* l) {
                __builtin_prefetch(l->GetOther(ahead));
                __builtin_prefetch(l->GetRecord());
            });
        }
        m_node = n;
        m_inserted = 0;
        m_samex = idx > 0 && nodes[idx - 1]->GetX() == n->GetX();

        // Horizontal records keep their height and their order; only a beam
        // with sloped records is brought to the new x and sorted again.
        if (!m_samex && m_sloped > 0 && ordered) {
            for (Bool_Record* r : beam)
                if (r->Sloped()) r->Calc_Ysp(n->GetX());
            if (type == NODELINK) {
                StableInsertionSort(beam,
                                    [](Bool_Record* d, Bool_Record* above) { return CompareNodeLink(above, d) < 0; });
            } else {
                CocktailSort(beam, CompareCrossing, [&](Bool_Record* down, Bool_Record* up) {
                    Bool_Link* l1 = down->GetLink();
                    Bool_Link* l2 = up->GetLink();
                    if (ShareNode(l1, l2)) return;
                    Bool_Line& line1 = down->GetLine();
                    Bool_Line& line2 = up->GetLine();
                    const double det = line1.GetA() * line2.GetB() - line2.GetA() * line1.GetB();
                    // Parallel links that touch were put on each other by the node scans.
                    if (det == 0.0) return;
                    int64_t x = 0, y = 0;
                    line1.IntersectionPoint(line2, x, y);
                    if (!InBox(l1, x, y, marge) || !InBox(l2, x, y, marge)) return;
                    auto* node = new (m_engine) Bool_Node(x, y, m_engine);
                    const bool a = line1.AddCrossing(node);
                    const bool b = line2.AddCrossing(node);
                    if (!a && !b) {
                        delete node;
                    } else {
                        m_made.push_back(node);
                        ++changes;
                        ++m_inexact;
                    }
                });
            }
        }

        // Where the records above the node end in an ordered beam. The
        // records the last node at this x left or put in sit at that node's
        // height, above this node: the search starts there.
        size_t place = 0;
        if (ordered)
            place = m_samex ? FirstNotAboveFrom(beam, n->GetY(), m_lastPlace) : FirstNotAbove(beam, n->GetY());
        if (type == NODELINK) {
            // The records within the marge above the node lie just above its
            // place.
            size_t from = place;
            while (from > 0 && beam[from - 1]->Y() <= n->GetY() + marge) --from;
            for (size_t i = from; i < beam.size(); ++i) {
                Bool_Record* r = beam[i];
                if (r->Y() < n->GetY() - marge) break;
                Bool_Link* l = r->GetLink();
                if (l->GetBeginNode() == n || l->GetEndNode() == n) continue;
                if (r->GetLine().AddCrossing(n)) {
                    ++changes;
                    if (r->Sloped() || r->Y() != n->GetY()) ++m_inexact;
                }
            }
        }

        // Links that start here: to the right, or straight down. Splitting
        // the links that end here changes none of them.
        std::vector<Bool_Link*>& starting = m_starting;
        starting.clear();
        n->GetLinkList().for_each([&](Bool_Link* l) {
            const Bool_Node* o = l->GetOther(n);
            if (o == n) return;
            if (o->GetX() > n->GetX() || (o->GetX() == n->GetX() && o->GetY() < n->GetY())) starting.push_back(l);
        });
        // Few links start at a node.
        StableInsertionSort(starting, [n](const Bool_Link* p, const Bool_Link* q) { return SteeperFirst(n, p, q); });

        // Records of links that end here leave the beam (each link knows its
        // record). A beam ordered by height holds them at the node's own
        // height, top to bottom, and splits their links in that order.
        // In an ordered beam the node's place is found once: removing the
        // records at its height leaves the records above it where they are.
        // The records that start here take the place of those that leave,
        // so that the beam moves at most once per node.
        if (ordered) {
            int ending = 0;
            n->GetLinkList().for_each([&](Bool_Link* l) {
                if (l->GetRecord()) ++ending;
            });
            m_lastPlace = place;
            m_kept.clear();
            size_t end = place;
            for (; ending > 0 && end < beam.size(); ++end) {
                Bool_Record* r = beam[end];
                if (r->Y() < n->GetY()) break;
                Bool_Link* l = r->GetLink();
                if (l->GetBeginNode() == n || l->GetEndNode() == n) {
                    if (r->Sloped()) --m_sloped;
                    r->GetLine().ProcessCrossings(graph);
                    // Out of the beam before it is recycled: a shortage
                    // further on must not leave it in both to be deleted twice.
                    beam[end] = nullptr;
                    Recycle(r);
                    --ending;
                } else {
                    m_kept.push_back(r);
                }
            }
            size_t entering = 0;
            for (Bool_Link* l : starting)
                if (l->GetOther(n)->GetX() != n->GetX()) ++entering;
            const size_t had = end - place, want = entering + m_kept.size();
            if (want > had)
                beam.insert(beam.begin() + std::ptrdiff_t(end), want - had, nullptr);
            else if (want < had)
                beam.erase(beam.begin() + std::ptrdiff_t(place + want), beam.begin() + std::ptrdiff_t(end));
            std::copy(m_kept.begin(), m_kept.end(), beam.begin() + std::ptrdiff_t(place + entering));
            // The new records fill the slots before the kept ones; the
            // vertical tests pass over every record at this node, so they
            // may come after.
            size_t pos = place;
            for (Bool_Link* l : starting) {
                if (l->GetOther(n)->GetX() == n->GetX()) continue;
                Bool_Record* r = NewRecord(l);
                r->SetY(n->GetY());
                if (r->Sloped()) {
                    ++m_sloped;
                    m_sawSloped = true;
                }
                beam[pos++] = r;
                ++m_inserted;
            }
            if (type == LINKLINK)
                for (Bool_Link* l : starting)
                    if (l->GetOther(n)->GetX() == n->GetX()) changes += VerticalLinkTest(graph, l, place);
            continue;
        }
        {
            // The records of links ending here pass through the node: they
            // sit where the records above it end.
            size_t first = std::numeric_limits<size_t>::max();
            n->GetLinkList().for_each([&](Bool_Link* l) {
                Bool_Record* r = l->GetRecord();
                if (!r) return;
                if (first == std::numeric_limits<size_t>::max()) first = PlaceInBeam(n);
                auto at = beam.end();
                for (size_t i = first; i < beam.size() && LinkAboveNode(beam[i], n) == 0; ++i)
                    if (beam[i] == r) {
                        at = beam.begin() + std::ptrdiff_t(i);
                        break;
                    }
                if (at == beam.end()) at = std::find(beam.begin(), beam.end(), r);
                if (at != beam.end()) beam.erase(at);
                Recycle(r);
            });
        }

        // Position of the node in the beam: below every record above it.
        size_t pos = PlaceInBeam(n);

        if (type == LINKHOLES) {
            changes += MakeBridges(graph, nodes, idx, pos);
        }

        for (Bool_Link* l : starting) {
            const bool vertical = l->GetOther(n)->GetX() == n->GetX();
            if (vertical && type != GENLR && type != INOUT) {
                if (type == LINKLINK) changes += VerticalLinkTest(graph, l);
                continue;
            }
            Bool_Record* r = NewRecord(l);
            r->SetY(n->GetY());
            if (ordered && r->Sloped()) {
                ++m_sloped;
                m_sawSloped = true;
            }
            beam.insert(beam.begin() + std::ptrdiff_t(pos), r);
            ++pos;
            ++m_inserted;
            if (type == GENLR) {
                // With directional fill the link's direction flag is settled
                // in the same sweep, just before it is used.
                if (m_engine->GetDirectionalFill()) InOut(pos);
                GenerateLR(pos, r);
            } else if (type == INOUT) {
                InOut(pos);
            }
        }
    }

    for (size_t i = 0; i < beam.size(); ++i) {
        Bool_Record* r = beam[i];
        beam[i] = nullptr;
        if (ordered) r->GetLine().ProcessCrossings(graph);
        Recycle(r);
    }
    beam.clear();
    m_sloped = 0;
    m_node = nullptr;
    return changes;
}

size_t Bool_ScanBeam::PlaceInBeam(const Bool_Node* n) const
{
    // The beam runs from top to bottom without crossings, so the records
    // above the node come first; a bisection finds where they end. Should
    // the beam not be ordered at the node, the walk from the top decides.
    const auto& beam = m_records;
    const size_t pos = size_t(std::partition_point(beam.begin(), beam.end(),
                                                   [n](const Bool_Record* r) { return LinkAboveNode(r, n) > 0; }) -
                              beam.begin());
    if ((pos == 0 || LinkAboveNode(beam[pos - 1], n) > 0) && (pos == beam.size() || LinkAboveNode(beam[pos], n) <= 0))
        return pos;
    size_t walk = 0;
    while (walk < beam.size() && LinkAboveNode(beam[walk], n) > 0) ++walk;
    return walk;
}

int Bool_ScanBeam::VerticalLinkTest(Bool_Graph* graph, Bool_Link* vertical, size_t above)
{
    const int64_t marge = m_engine->GetInternalMarge();
    const int64_t x = vertical->GetBeginNode()->GetX();
    const int64_t ylow = std::min(vertical->GetBeginNode()->GetY(), vertical->GetEndNode()->GetY());
    const int64_t yhigh = std::max(vertical->GetBeginNode()->GetY(), vertical->GetEndNode()->GetY());
    Bool_Line line(vertical, m_engine);
    int changes = 0;
    // The beam is ordered by height here: only the records within the
    // link's height range are visited. Those within the marge above the
    // top lie just above the given place.
    size_t from = 0;
    if (above <= m_records.size()) {
        from = above;
        while (from > 0 && m_records[from - 1]->Y() < yhigh + marge) --from;
    } else {
        from = size_t(std::partition_point(m_records.begin(), m_records.end(),
                                           [&](const Bool_Record* r) { return r->Y() >= yhigh + marge; }) -
                      m_records.begin());
    }
    for (size_t i = from; i < m_records.size(); ++i) {
        Bool_Record* r = m_records[i];
        if (!(r->Y() > ylow - marge)) break;
        if (!(r->Y() < yhigh + marge)) continue;
        Bool_Link* l = r->GetLink();
        if (ShareNode(l, vertical)) continue;
        Bool_Node* node = nullptr;
        if (l->GetBeginNode()->GetX() == x && l->GetBeginNode()->GetY() == r->Y())
            node = l->GetBeginNode();
        else if (l->GetEndNode()->GetX() == x && l->GetEndNode()->GetY() == r->Y())
            node = l->GetEndNode();
        // Exact: the point lies on both links.
        const bool exact = !r->Sloped() && r->Y() >= ylow && r->Y() <= yhigh;
        if (node) {
            if (line.AddCrossing(node)) {
                ++changes;
                if (!exact) ++m_inexact;
            }
            continue;
        }
        node = new (m_engine) Bool_Node(x, r->Y(), m_engine);
        const bool a = r->GetLine().AddCrossing(node);
        const bool b = line.AddCrossing(node);
        if (!a && !b) {
            delete node;
        } else {
            m_made.push_back(node);
            ++changes;
            if (!exact) ++m_inexact;
        }
    }
    line.ProcessCrossings(graph);
    return changes;
}

void Bool_ScanBeam::GenerateLR(size_t& pos, Bool_Record* record)
{
    Bool_Record* above = pos >= 2 ? m_records[pos - 2] : nullptr;
    Bool_Link* link = record->GetLink();
    int a = above ? above->CountA() : 0;
    int b = above ? above->CountB() : 0;
    const bool upLeft = record->Direction() == 1;
    const bool upA = a > 0, upB = b > 0;
    int& own = link->GetGroup() == GROUP_A ? a : b;
    if (m_engine->GetDirectionalFill())
        own += link->Has(BoolFlag::Direction) ? 1 : -1;
    else
        own = own > 0 ? 0 : 1;
    const bool downA = a > 0, downB = b > 0;

    if (above) {
        Bool_Link* al = above->GetLink();
        const bool coincident = (al->GetBeginNode() == link->GetBeginNode() && al->GetEndNode() == link->GetEndNode()) ||
                                (al->GetBeginNode() == link->GetEndNode() && al->GetEndNode() == link->GetBeginNode());
        if (coincident) {
            // The upper link takes the lower side of both; this one is a duplicate.
            const bool aboveUpLeft = above->Direction() == 1;
            al->Set(aboveUpLeft ? BoolFlag::RightA : BoolFlag::LeftA, downA);
            al->Set(aboveUpLeft ? BoolFlag::RightB : BoolFlag::LeftB, downB);
            above->SetCounts(a, b);
            // The upper record stands for both now: the windings below the
            // pair are those below this one.
            above->SetInOut(record->InOutA(), record->InOutB());
            link->SetMark();
            m_records.erase(m_records.begin() + std::ptrdiff_t(pos - 1));
            --pos;
            Recycle(record);
            --m_inserted;
            return;
        }
    }
    link->Set(upLeft ? BoolFlag::LeftA : BoolFlag::RightA, upA);
    link->Set(upLeft ? BoolFlag::LeftB : BoolFlag::RightB, upB);
    link->Set(upLeft ? BoolFlag::RightA : BoolFlag::LeftA, downA);
    link->Set(upLeft ? BoolFlag::RightB : BoolFlag::LeftB, downB);
    record->SetCounts(a, b);
}

void Bool_ScanBeam::InOut(size_t end)
{
    // Counted down the beam, a link of the group either moves the group's
    // winding away from zero (it gets the direction flag) or back towards
    // it. The winding above a link is the same along the whole link in a
    // planar graph, so each record keeps the windings below it and a new
    // record takes them from the record above.
    Bool_Record* r = m_records[end - 1];
    const Bool_Record* above = end >= 2 ? m_records[end - 2] : nullptr;
    Bool_Link* l = r->GetLink();
    int a = above ? above->InOutA() : 0;
    int b = above ? above->InOutB() : 0;
    int& own = l->GetGroup() == GROUP_A ? a : b;
    const int step = r->Direction() == 1 ? 1 : -1;
    l->Set(BoolFlag::Direction, own == 0 || (own > 0) == (step > 0));
    own += step;
    r->SetInOut(a, b);
}

int Bool_ScanBeam::MakeBridges(Bool_Graph* graph, const std::vector<Bool_Node*>& nodes, size_t idx, size_t pos)
{
    Bool_Node* n = nodes[idx];
    std::vector<Bool_Link*> tops;
    n->GetLinkList().for_each([&](Bool_Link* l) {
        if (l->Has(BoolFlag::HoleTop) && l->GetHigherNode() == n) tops.push_back(l);
    });
    if (tops.empty() || !UpwardsInside(n)) return 0;
    int made = 0;
    for (Bool_Link* top : tops) {
        Bool_Record* above = pos > 0 ? m_records[pos - 1] : nullptr;
        Bool_Node* v = nullptr;
        if (idx > 0 && nodes[idx - 1]->GetX() == n->GetX() && nodes[idx - 1]->GetY() > n->GetY()) v = nodes[idx - 1];
        Bool_Node* target = nullptr;
        Bool_Link* met = nullptr;
        int64_t yr = 0;
        if (above) yr = above->GetLine().Calculate_Y(n->GetX());
        if (v && (!above || v->GetY() <= yr)) {
            target = v;
        } else if (above && yr > n->GetY()) {
            met = above->GetLink();
            Bool_Node* p = met->GetBeginNode();
            Bool_Node* q = met->GetEndNode();
            if (p->GetX() == n->GetX() && p->GetY() == yr) {
                target = p;
            } else if (q->GetX() == n->GetX() && q->GetY() == yr) {
                target = q;
            } else {
                target = new (m_engine) Bool_Node(n->GetX(), yr, m_engine);
                Bool_Link* piece = graph->AddLink(target, q, met->GetGraphNum());
                piece->SetFlags(met->GetFlags() & ~(BoolFlag::Mark | BoolFlag::Mark2 | BoolFlag::HoleTop));
                met->Replace(q, target);
                // The record goes on with the piece right of the bridge.
                above->SetLink(q->GetX() > n->GetX() ? piece : met);
            }
        }
        if (!target) continue;
        const uint32_t opbits = (met ? met->GetFlags() : top->GetFlags()) & BoolFlag::AllOpBits;
        const int32_t number = met ? met->GetGraphNum() : top->GetGraphNum();
        Bool_Link* up = graph->AddLink(n, target, number);
        Bool_Link* down = graph->AddLink(target, n, number);
        up->SetFlags(opbits | BoolFlag::Bridge | BoolFlag::Hole | (top->GetFlags() & BoolFlag::GroupB));
        down->SetFlags(opbits | BoolFlag::Bridge | BoolFlag::Hole | (top->GetFlags() & BoolFlag::GroupB));
        top->Set(BoolFlag::HoleTop, false);
        ++made;
        // Further holes with the same top node touch this one there.
        break;
    }
    return made;
}
