// Correction (grow and shrink through band rings), ring outlines and
// smoothing of the boolean engine's graphs.

#include "core/geometry/BoolEngine.h"
#include "core/geometry/BoolGraph.h"
#include "core/geometry/BoolLine.h"
#include "core/geometry/BoolNode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Offset points stay in doubles so that the miter and arc are worked out before anything is
// truncated to integers.
struct Pt {
    double x;
    double y;
};

// Cuts towards zero: 10.9 gives 10 and -10.9 gives -10, so an offset point can shift by almost one
// unit towards the origin.
int64_t Trunc(double v)
{
    return int64_t(std::trunc(v));
}

// Unit normal (a, b) of the line from p to q as the engine's lines have it:
// offsetting by +r moves a point to the left of the direction.
void Normal(const Bool_Node* p, const Bool_Node* q, double& a, double& b)
{
    // The points must differ: with d = 0 both results would be NaN, so BandRings skips coinciding
    // nodes. From (0,0) to (100,0) the normal is (0,-1); offsetting by +r subtracts r times the
    // normal, which gives y = +r.
    const double dx = double(q->GetX() - p->GetX());
    const double dy = double(q->GetY() - p->GetY());
    const double d = std::sqrt(dx * dx + dy * dy);
    a = dy / d;
    b = -dx / d;
}

// Adds a closed ring through the points as a new graph (collapsing repeated
// points), made clockwise; fewer than 3 distinct points give nothing.
void AddRing(Bool_Engine* engine, Bool_GraphList* rings, const std::vector<std::pair<int64_t, int64_t>>& pts)
{
    std::vector<std::pair<int64_t, int64_t>> clean;
    for (const auto& p : pts)
        if (clean.empty() || clean.back() != p) clean.push_back(p);
    while (clean.size() > 1 && clean.front() == clean.back()) clean.pop_back();
    if (clean.size() < 3) return;
    // Twice the signed area; products of two 64-bit coordinates need 128 bits. The square (0,0),
    // (10,0), (10,10), (0,10) sums to 200, is counterclockwise and gets reversed; a sum of 0
    // encloses nothing and is dropped.
    __int128 twice = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        const auto& a = clean[i];
        const auto& b = clean[(i + 1) % clean.size()];
        twice += __int128(a.first) * b.second - __int128(b.first) * a.second;
    }
    if (twice == 0) return;
    if (twice > 0) std::reverse(clean.begin(), clean.end());
    auto* g = new Bool_Graph(engine);
    Bool_Node* first = new (engine) Bool_Node(clean[0].first, clean[0].second, engine);
    Bool_Node* last = first;
    for (size_t i = 1; i < clean.size(); ++i) {
        auto* n = new (engine) Bool_Node(clean[i].first, clean[i].second, engine);
        g->AddLink(last, n);
        last = n;
    }
    // The closing link reuses the first node, so each node has the two links that RingNodes relies
    // on.
    g->AddLink(last, first);
    rings->insend(g);
}

// The ring's nodes in walking order (every node has two links).
std::vector<Bool_Node*> RingNodes(Bool_Graph* graph)
{
    std::vector<Bool_Node*> nodes;
    if (graph->GetLinkList().empty()) return nodes;
    Bool_Link* start = graph->GetLinkList().headitem();
    Bool_Link* l = start;
    Bool_Node* n = start->GetBeginNode();
    // Steps to the far end of the link, then to that node's other link, until the start link comes
    // round again. The size test ends the walk one node past the link count if the chain never
    // gets back to its start.
    do {
        nodes.push_back(n);
        n = l->GetOther(n);
        l = n->GetOtherLink(l);
    } while (l && l != start && nodes.size() <= size_t(graph->GetNumberOfLinks()));
    return nodes;
}

double Dist(const Bool_Node* a, const Bool_Node* b)
{
    return std::sqrt(a->Distance2(b));
}

// Position of p against the segment s-e with tolerance t: IN_AREA on the
// segment, ON_AREA on the line outside it, else the side.
PointStatus Position(const Bool_Node* s, const Bool_Node* e, const Bool_Node* p, double t)
{
    // The ends count as on the segment whatever the tolerance, so with t = 0 a point on an end is
    // not taken for one beyond it.
    if (p->SamePosition(s) || p->SamePosition(e)) return IN_AREA;
    const double dx = double(e->GetX() - s->GetX());
    const double dy = double(e->GetY() - s->GetY());
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) return p->Equal(s, t) ? IN_AREA : LEFT_SIDE;
    // Signed distance from the line, negative on the left: for (0,0) to (10,0) the point (5,3)
    // gives -3.
    const double dist = (dy * double(p->GetX() - s->GetX()) - dx * double(p->GetY() - s->GetY())) / len;
    if (dist < -t) return LEFT_SIDE;
    if (dist > t) return RIGHT_SIDE;
    const double x = double(p->GetX()), y = double(p->GetY());
    if (x >= double(std::min(s->GetX(), e->GetX())) - t && x <= double(std::max(s->GetX(), e->GetX())) + t &&
        y >= double(std::min(s->GetY(), e->GetY())) - t && y <= double(std::max(s->GetY(), e->GetY())) + t)
        return IN_AREA;
    return ON_AREA;
}

// Measured to the endless line, not to the segment; SmoothPass uses it to compare two points that
// Position has already found within tolerance.
double LineDistance(const Bool_Node* s, const Bool_Node* e, const Bool_Node* p)
{
    const double dx = double(e->GetX() - s->GetX());
    const double dy = double(e->GetY() - s->GetY());
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) return Dist(s, p);
    return std::fabs(dy * double(p->GetX() - s->GetX()) - dx * double(p->GetY() - s->GetY())) / len;
}

} // namespace

// ---------------------------------------------------------------- correction

void Bool_Graph::CopyOutline(Bool_Graph* to) const
{
    // Each node is copied once and looked up afterwards, so links that shared a node share its
    // copy and the rings stay closed.
    std::map<const Bool_Node*, Bool_Node*> copies;
    auto copy = [&](const Bool_Node* n) {
        auto it = copies.find(n);
        if (it != copies.end()) return it->second;
        auto* c = new (m_engine) Bool_Node(n, m_engine);
        copies.emplace(n, c);
        return c;
    };
    m_links.for_each([&](Bool_Link* l) { to->AddLink(copy(l->GetBeginNode()), copy(l->GetEndNode())); });
}

// Runs a union with this graph as the only operand and collects the simple polygons in simples.
// Prepare works on this graph itself, which is why Correction copies the outline first.
void Bool_Graph::CleanIntoSimple(Bool_GraphList* simples)
{
    SetNumber(1);
    SetGroup(GROUP_A);
    Prepare(m_engine->GetInternalMarge());
    // Holes stay rings of their own: a band along a bridge would cut a slot
    // into a shrunk polygon.
    Extract(BOOL_OR, simples, false);
}

// Builds the band of half-width r along one closed contour as overlapping clockwise rings: a
// rectangle per link and a corner piece per turn. Correction merges them in its final operation,
// MakeRing hands them out as they are. Needs r > 0.
void Bool_Graph::BandRings(Bool_GraphList* rings, double r)
{
    ResetMarks();
    const std::vector<Bool_Node*> nodes = RingNodes(this);
    const size_t n = nodes.size();
    if (n < 2) return;
    const double aber = m_engine->GetInternalCorrectionAber();
    const double roundfactor = m_engine->GetRoundfactor();
    // One ring per link: the rectangle of half-width r around it.
    for (size_t i = 0; i < n; ++i) {
        const Bool_Node* p = nodes[i];
        const Bool_Node* q = nodes[(i + 1) % n];
        if (p->SamePosition(q)) continue;
        double a = 0, b = 0;
        Normal(p, q, a, b);
        // For p = (0,0), q = (100,0) and r = 10 this gives (0,10), (100,10), (100,-10), (0,-10).
        AddRing(m_engine, rings,
                {{Trunc(double(p->GetX()) - a * r), Trunc(double(p->GetY()) - b * r)},
                 {Trunc(double(q->GetX()) - a * r), Trunc(double(q->GetY()) - b * r)},
                 {Trunc(double(q->GetX()) + a * r), Trunc(double(q->GetY()) + b * r)},
                 {Trunc(double(p->GetX()) + a * r), Trunc(double(p->GetY()) + b * r)}});
    }
    // One ring per vertex for the outer side of its turn: the sharp miter
    // point when it lies within round factor * r, else an arc.
    for (size_t i = 0; i < n; ++i) {
        const Bool_Node* u = nodes[(i + n - 1) % n];
        const Bool_Node* v = nodes[i];
        const Bool_Node* w = nodes[(i + 1) % n];
        if (u->SamePosition(v) || v->SamePosition(w)) continue;
        double a1 = 0, b1 = 0, a2 = 0, b2 = 0;
        Normal(u, v, a1, b1);
        Normal(v, w, a2, b2);
        const double cross = double(v->GetX() - u->GetX()) * double(w->GetY() - v->GetY()) -
                             double(v->GetY() - u->GetY()) * double(w->GetX() - v->GetX());
        // The angle between the normals equals the turn at v. cross is 0 for a straight run and
        // for a full reversal alike; the angle tells them apart, so a reversal, with its turn of
        // pi, still gets a corner piece.
        const double turn = std::atan2(a1 * b2 - b1 * a2, a1 * a2 + b1 * b2);
        if (cross == 0 && std::fabs(turn) < 1e-12) continue; // straight on
        // A left turn has its outer side on the right (-r), a right turn on the left (+r).
        const double s = cross > 0 ? -1.0 : 1.0;
        // The corner piece runs from the end of the first link's offset edge to the start of the
        // second's, with v as its inner point, and so fills the wedge the two rectangles leave
        // open.
        const Pt from{double(v->GetX()) - s * a1 * r, double(v->GetY()) - s * b1 * r};
        const Pt to{double(v->GetX()) - s * a2 * r, double(v->GetY()) - s * b2 * r};
        std::vector<std::pair<int64_t, int64_t>> pts;
        pts.emplace_back(v->GetX(), v->GetY());
        pts.emplace_back(Trunc(from.x), Trunc(from.y));
        const double half = std::fabs(turn) / 2;
        // Distance from v to where the offset edges meet. A 90 degree turn with r = 100 gives 100
        // / cos 45 = 141.4: sharp with a round factor of 1.5, an arc with 1.2. At a reversal the
        // cosine is near 0, and the huge value selects the arc.
        const double miter = std::cos(half) > 1e-12 ? r / std::cos(half) : 1e300;
        if (miter < std::fabs(roundfactor * r)) {
            // Both offset lines meet at the miter point.
            const double mx = (from.x + to.x) / 2 - double(v->GetX());
            const double my = (from.y + to.y) / 2 - double(v->GetY());
            const double ml = std::sqrt(mx * mx + my * my);
            if (ml > 0) pts.emplace_back(Trunc(double(v->GetX()) + mx / ml * miter), Trunc(double(v->GetY()) + my / ml * miter));
        } else {
            const double start = std::atan2(from.y - double(v->GetY()), from.x - double(v->GetX()));
            // The arc turns the way the path does: clockwise for a right turn, where s is 1,
            // otherwise counterclockwise.
            const double sweep = s > 0 ? -std::fabs(turn) : std::fabs(turn);
            // A chord spanning the angle step departs from the circle by aber. With r = 100 and
            // aber = 1, c is 0.99 and step 0.283, so a 60 degree turn (1.047) needs 3.7 segments,
            // rounded up to 4.
            const double c = std::clamp((r - aber) / r, -1.0, 1.0);
            const double step = 2 * std::acos(c);
            int segments = step > 0 ? int(std::ceil(std::fabs(sweep) / step)) : 6;
            // Six is the limit whatever the tolerance asks for: with the same numbers a reversal
            // would take 12 segments and gets 6.
            segments = std::clamp(segments, 1, 6);
            for (int k = 1; k < segments; ++k) {
                const double ang = start + sweep * k / segments;
                pts.emplace_back(Trunc(double(v->GetX()) + r * std::cos(ang)), Trunc(double(v->GetY()) + r * std::sin(ang)));
            }
        }
        pts.emplace_back(Trunc(to.x), Trunc(to.y));
        AddRing(m_engine, rings, pts);
    }
}

// Grows the polygon for a positive factor and shrinks it for a negative one: the band around the
// cleaned contours is united with the original outline or subtracted from it. The outcome goes to
// result; this graph serves as the work area and loses its own links.
void Bool_Graph::Correction(Bool_GraphList* result, double factor)
{
    const int before = GetNumberOfLinks();
    const bool changed = Simplify(double(m_engine->GetGrid()));
    if ((changed || before != GetNumberOfLinks()) && GetNumberOfLinks() < 3) return;
    // With result left empty, the calling list loses this polygon.
    if (GetNumberOfLinks() < 3) return;

    // Copied before CleanIntoSimple works on the links, since the final operation needs the
    // original polygon as its operand A.
    Bool_Graph outline(m_engine);
    CopyOutline(&outline);

    Bool_GraphList simples(m_engine);
    CleanIntoSimple(&simples);

    const double r = std::fabs(factor);
    const bool fill = m_engine->GetDirectionalFill();
    // On only while the rings are built; the final Prepare and Extract run with the caller's
    // setting.
    m_engine->SetDirectionalFill(true);
    Bool_GraphList rings(m_engine);
    for (Bool_Graph* g : simples.GetList().items()) {
        g->MakeClockWise();
        g->BandRings(&rings, r);
    }
    // The rings have nodes of their own, made by AddRing, so the simple polygons can go.
    simples.DeleteAll();
    m_engine->SetDirectionalFill(fill);

    DeleteAllLinks();
    TakeOver(&outline);
    SetNumber(1);
    SetGroup(GROUP_A);
    ResetMarks();
    // The outline is number 1 in group A; the rings count on from 2 in group B, which keeps them
    // distinct although all of them end up in one graph.
    int32_t number = 2;
    for (Bool_Graph* g : rings.GetList().items()) {
        g->SetNumber(number++);
        g->SetGroup(GROUP_B);
        g->ResetMarks();
        TakeOver(g);
    }
    rings.DeleteAll();

    const double marge = m_engine->GetMarge();
    int64_t internal = m_engine->GetInternalMarge();
    // Keeps the margin small against the band: at most a hundredth of r, but not below 1. With r =
    // 5000 a margin of 200 becomes 50; with r = 50 the quotient truncates to 0 and 1 is used.
    if (double(internal) > r / 100) {
        internal = int64_t(r / 100);
        if (internal <= 0) internal = 1;
        m_engine->SetInternalMarge(internal);
    }
    try {
        Prepare(m_engine->GetInternalMarge());
        Extract(factor > 0 ? BOOL_OR : BOOL_A_SUB_B, result);
    } catch (...) {
        // The margin belongs to the engine, which the next polygon shares, so it has to be put
        // back on failure too.
        m_engine->SetMarge(marge);
        throw;
    }
    m_engine->SetMarge(marge);
}

// Hands back the band rings themselves, neither merged with each other nor combined with the
// polygon. Only the size of factor counts, not its sign.
void Bool_Graph::MakeRing(Bool_GraphList* result, double factor)
{
    Bool_GraphList simples(m_engine);
    CleanIntoSimple(&simples);
    const bool fill = m_engine->GetDirectionalFill();
    m_engine->SetDirectionalFill(true);
    for (Bool_Graph* g : simples.GetList().items()) {
        g->MakeClockWise();
        g->BandRings(result, std::fabs(factor));
    }
    m_engine->SetDirectionalFill(fill);
}

void Bool_GraphList::Correction()
{
    const double factor = m_engine->GetInternalCorrectionFactor();
    if (factor == 0) return;
    std::vector<Bool_Graph*> results;
    for (Bool_Graph* g : m_graphs.items()) {
        g->MakeClockWise();
        Bool_GraphList temp(m_engine);
        g->Correction(&temp, factor);
        for (Bool_Graph* r : temp.GetList().items()) results.push_back(r);
        // results now holds these graphs, so temp must let go of them without deleting them before
        // its scope ends.
        temp.GetList().remove_all(false);
    }
    DeleteAll();
    for (Bool_Graph* r : results) m_graphs.insend(r);
}

// Each ring becomes a polygon of its own in the list: one square contour gives eight, four link
// rectangles and four corner pieces.
void Bool_GraphList::MakeRings()
{
    const double factor = m_engine->GetInternalCorrectionFactor();
    std::vector<Bool_Graph*> results;
    for (Bool_Graph* g : m_graphs.items()) {
        g->MakeClockWise();
        Bool_GraphList temp(m_engine);
        g->MakeRing(&temp, factor);
        for (Bool_Graph* r : temp.GetList().items()) {
            r->MakeClockWise();
            results.push_back(r);
        }
        temp.GetList().remove_all(false);
    }
    DeleteAll();
    for (Bool_Graph* r : results) m_graphs.insend(r);
}

// ---------------------------------------------------------------- smoothing

void Bool_GraphList::Smoothen(double tolerance)
{
    // Repeats until a pass changes nothing, which must come, since each change collapses a link.
    for (Bool_Graph* g : m_graphs.items())
        if (g->GetNumberOfLinks() > 3)
            while (g->Smoothen(tolerance)) {
            }
    // Smoothing can leave two links or fewer, which enclose nothing. Removing already moves the
    // iterator to the following item, so it is advanced only in the other branch.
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

bool Bool_Graph::Smoothen(double tolerance)
{
    // Stored first and tested last, so that SmoothPass runs whether or not the cleanup changed
    // something.
    const bool cleaned = SmoothCleanup();
    return SmoothPass(tolerance, m_engine->GetInternalMaxlinemerge()) || cleaned;
}

namespace {

// Collapses the link into 'keep', removing the other end.
void Collapse(DL_List<Bool_Link*>& links, Bool_Link* l, Bool_Node* keep)
{
    // keep must be an end of l. Once this returns, neither l nor the other end may be used, so
    // callers go on with another link.
    Bool_Node* gone = l->GetOther(keep);
    links.removeitem(l);
    keep->Merge(gone);
    delete l;
}

} // namespace

bool Bool_Graph::SmoothCleanup()
{
    bool changed = false;
    // Works from a snapshot because Collapse takes links out of the list and deletes them; has()
    // must therefore be asked before a pointer is followed.
    std::vector<Bool_Link*> walk = m_links.items();
    for (size_t i = 0; i < walk.size() && m_links.count() >= 3; ++i) {
        Bool_Link* l = walk[i];
        if (!m_links.has(l)) continue;
        Bool_Node* p = l->GetBeginNode();
        Bool_Node* q = l->GetEndNode();
        // A squared distance of at most 1 means equal points or direct neighbours along one axis.
        if (p->Distance2(q) <= 1.0) {
            Collapse(m_links, l, p);
            changed = true;
            continue;
        }
        Bool_Link* prev = p->GetOtherLink(l);
        Bool_Link* next = q->GetOtherLink(l);
        if (!prev || !next) continue;
        Bool_Node* v = prev->GetOther(p);
        Bool_Node* w = next->GetOther(q);
        // When v is on the line of p-q but outside the segment, p is superfluous: either the
        // middle of a straight run (v 0, p 10, q 20) or the tip of a spike without width (p 0, q
        // 20, v 30).
        if (Position(p, q, v, 0) == ON_AREA) {
            Collapse(m_links, l, q);
            changed = true;
        } else if (Position(p, q, w, 0) == ON_AREA) {
            Collapse(m_links, l, p);
            changed = true;
        }
    }
    return changed;
}

// Does one collapse at a time, shortest link first, then starts over, because a collapse deletes a
// link and changes its neighbours. t is the tolerance for near points; maxmerge limits the line
// that replaces two nearly straight links.
bool Bool_Graph::SmoothPass(double t, int64_t maxmerge)
{
    bool changed = false;
    const double m = double(maxmerge);
    for (;;) {
        if (m_links.count() < 3) break;
        std::vector<Bool_Link*> order = m_links.items();
        std::stable_sort(order.begin(), order.end(), [](const Bool_Link* a, const Bool_Link* b) {
            return a->GetBeginNode()->Distance2(a->GetEndNode()) < b->GetBeginNode()->Distance2(b->GetEndNode());
        });
        bool acted = false;
        for (Bool_Link* l : order) {
            Bool_Node* p = l->GetBeginNode();
            Bool_Node* q = l->GetEndNode();
            Bool_Link* prev = p->GetOtherLink(l);
            Bool_Link* next = q->GetOtherLink(l);
            // In a ring of two links both neighbours are the same link, and there is nothing to
            // simplify.
            if (!prev || !next || prev == next) continue;
            Bool_Node* v = prev->GetOther(p);
            Bool_Node* w = next->GetOther(q);
            if (p->Distance2(q) <= 1.0) {
                Collapse(m_links, l, p);
            } else if (Dist(q, v) <= t) {
                // The path runs from v to p and back to within t of v, so p is the tip of a narrow
                // spike.
                Collapse(m_links, l, q);
            } else if (Dist(p, w) <= t) {
                Collapse(m_links, l, p);
            } else {
                // p may go when it lies within t of the direct line v-q and that line is no longer
                // than maxmerge; qOn asks the same of q and p-w.
                const bool pOn = Position(v, q, p, t) == IN_AREA && Dist(v, q) <= m;
                const bool qOn = Position(p, w, q, t) == IN_AREA && Dist(p, w) <= m;
                if (pOn && qOn) {
                    // Only one point goes per step, the one that deviates less: with p 3 off its
                    // line and q 5 off, p is removed.
                    if (LineDistance(v, q, p) <= LineDistance(p, w, q))
                        Collapse(m_links, l, q);
                    else
                        Collapse(m_links, l, p);
                } else if (pOn) {
                    Collapse(m_links, l, q);
                } else if (qOn) {
                    Collapse(m_links, l, p);
                } else if (Position(p, q, v, 0) == ON_AREA) {
                    // No length limit here: an exactly straight point or a spike without width
                    // adds no area, however long the merged line becomes.
                    Collapse(m_links, l, q);
                } else if (Position(p, q, w, 0) == ON_AREA) {
                    Collapse(m_links, l, p);
                } else {
                    // A narrow fold: the path doubles back so that p lies within t of the next
                    // link, or q within t of the previous one.
                    const bool pOnNext = Position(q, w, p, t) == IN_AREA;
                    const bool qOnPrev = !pOnNext && Position(v, p, q, t) == IN_AREA;
                    if (!pOnNext && !qOnPrev) continue;
                    // Lines of the previous and the next link.
                    const double x1 = double(v->GetX()), y1 = double(v->GetY());
                    const double x2 = double(p->GetX()), y2 = double(p->GetY());
                    const double x3 = double(q->GetX()), y3 = double(q->GetY());
                    const double x4 = double(w->GetX()), y4 = double(w->GetY());
                    const double det = (x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3);
                    Bool_Node* onNode = pOnNext ? p : q;
                    Bool_Node* partner = pOnNext ? q : p;
                    bool moved = false;
                    if (det != 0) {
                        // Place of the crossing along v-p, where 1 is p. For v (0,0), p (80,0), q
                        // (60,4), w (260,-16) and t = 3, s is 1.25 and the crossing (100,0): q
                        // moves there and p goes.
                        const double s = ((x3 - x1) * (y4 - y3) - (y3 - y1) * (x4 - x3)) / det;
                        const int64_t ix = Trunc(x1 + s * (x2 - x1));
                        const int64_t iy = Trunc(y1 + s * (y2 - y1));
                        Bool_Node probe(ix, iy, m_engine);
                        // The truncated crossing must lie exactly on the neighbouring segment. If
                        // it does not, or the lines are parallel, the link collapses into the node
                        // already close to that segment.
                        const bool onSegment = pOnNext ? Position(q, w, &probe, 0) == IN_AREA : Position(v, p, &probe, 0) == IN_AREA;
                        if (onSegment) {
                            partner->SetX(ix);
                            partner->SetY(iy);
                            Collapse(m_links, l, partner);
                            moved = true;
                        }
                    }
                    if (!moved) Collapse(m_links, l, onNode);
                }
            }
            acted = true;
            changed = true;
            break;
        }
        if (!acted) break;
    }
    return changed;
}
