/*
 * Treats a graph link as a line: tells on which side of it a point lies, finds where two links
 * cross and cuts a link at the crossings found on it. Intersecting two lines makes one node that
 * both crossing lists can share, while the links stay as they are until ProcessCrossings cuts
 * them, so the crossings of a link are collected first and applied together. The line's parameters
 * are computed on first need and kept until the line is bound to another link or its link is cut.
 */
#include "core/geometry/BoolLine.h"

#include "core/geometry/BoolEngine.h"
#include "core/geometry/BoolGraph.h"
#include "core/geometry/BoolLink.h"
#include "core/geometry/BoolNode.h"
#include "core/geometry/InsertionSort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

Bool_Line::Bool_Line(Bool_Link* link, Bool_Engine* engine) : m_engine(engine), m_link(link) {}

Bool_Line::~Bool_Line() noexcept = default;

// Drops only the cached parameters. Crossings already listed stay, and ProcessCrossings would
// apply them to the new link, so they have to be processed before rebinding.
void Bool_Line::Set(Bool_Link* link)
{
    m_link = link;
    m_valid = false;
}

// Stores the unit normal (a, b) and the offset c, so that a*x + b*y + c is a true distance. A link
// from (0, 0) to (4, 3) has d = 5, a = 0.6, b = -0.8 and c = 0. A link without length has no
// normal and is reported as an error.
void Bool_Line::CalculateLineParameters()
{
    if (m_valid) return;
    const Bool_Node* b = m_link->GetBeginNode();
    const Bool_Node* e = m_link->GetEndNode();
    const double x1 = double(b->GetX()), y1 = double(b->GetY());
    const double x2 = double(e->GetX()), y2 = double(e->GetY());
    const double d = std::sqrt((x1 - x2) * (x1 - x2) + (y2 - y1) * (y2 - y1));
    if (d == 0.0) m_engine->RaiseError("length = 0", "CalculateLineParameters");
    m_a = (y2 - y1) / d;
    m_b = (x1 - x2) / d;
    m_c = -(m_a * x1 + m_b * y1);
    m_valid = true;
}

double Bool_Line::Distance(int64_t x, int64_t y)
{
    CalculateLineParameters();
    // Measured from the begin node: the same value as a*x + b*y + c, without
    // the cancellation of large coordinates.
    const Bool_Node* b = m_link->GetBeginNode();
    return m_a * double(x - b->GetX()) + m_b * double(y - b->GetY());
}

PointStatus Bool_Line::PointOnLine(int64_t x, int64_t y, double tolerance)
{
    const Bool_Node* b = m_link->GetBeginNode();
    const Bool_Node* e = m_link->GetEndNode();
    // The link's own ends count as on the line whatever the tolerance, and are answered before the
    // parameters are needed.
    if ((x == b->GetX() && y == b->GetY()) || (x == e->GetX() && y == e->GetY())) return ON_AREA;
    const double s = Distance(x, y);
    // For a link from (0, 0) to (10, 0) the normal is (0, -1), so the point (5, 3) has distance -3
    // and lies left.
    if (s < -tolerance) return LEFT_SIDE;
    if (s > tolerance) return RIGHT_SIDE;
    return ON_AREA;
}

PointStatus Bool_Line::PointOnLine(const Bool_Node* node, double tolerance)
{
    return PointOnLine(node->GetX(), node->GetY(), tolerance);
}

PointStatus Bool_Line::PointInLine(int64_t x, int64_t y, double tolerance)
{
    const Bool_Node* b = m_link->GetBeginNode();
    const Bool_Node* e = m_link->GetEndNode();
    if ((x == b->GetX() && y == b->GetY()) || (x == e->GetX() && y == e->GetY())) return IN_AREA;
    const PointStatus side = PointOnLine(x, y, tolerance);
    // From here the point is within tolerance of the endless line; the bounding box of the link,
    // widened by the tolerance, decides whether it is on the segment (IN_AREA) or beyond its ends
    // (ON_AREA).
    if (side != ON_AREA) return side;
    const double xmin = double(std::min(b->GetX(), e->GetX())) - tolerance;
    const double xmax = double(std::max(b->GetX(), e->GetX())) + tolerance;
    const double ymin = double(std::min(b->GetY(), e->GetY())) - tolerance;
    const double ymax = double(std::max(b->GetY(), e->GetY())) + tolerance;
    if (double(x) >= xmin && double(x) <= xmax && double(y) >= ymin && double(y) <= ymax) return IN_AREA;
    return ON_AREA;
}

PointStatus Bool_Line::PointInLine(const Bool_Node* node, double tolerance)
{
    return PointInLine(node->GetX(), node->GetY(), tolerance);
}

namespace {

// The crossing of the lines through p1-p2 and q1-q2, each coordinate the
// exact value truncated toward zero: the same point whichever line comes
// first and whichever way the links run, so that the result of an operation
// does not depend on the order of its input. False when the coordinates are
// too large for exact products (or the lines are parallel).
bool ExactCrossing(const Bool_Node* p1, const Bool_Node* p2, const Bool_Node* q1, const Bool_Node* q2, int64_t& x,
                   int64_t& y)
{
    // Below 2^40 the differences stay under 2^41, den and t under 2^83 and the sums divided below
    // under 2^125, which fits a signed 128-bit integer.
    constexpr int64_t kLimit = int64_t(1) << 40;
    for (const Bool_Node* n : {p1, p2, q1, q2})
        if (n->GetX() >= kLimit || n->GetX() <= -kLimit || n->GetY() >= kLimit || n->GetY() <= -kLimit) return false;
    const __int128 dx1 = __int128(p2->GetX()) - p1->GetX(), dy1 = __int128(p2->GetY()) - p1->GetY();
    const __int128 dx2 = __int128(q2->GetX()) - q1->GetX(), dy2 = __int128(q2->GetY()) - q1->GetY();
    const __int128 den = dx1 * dy2 - dy1 * dx2;
    if (den == 0) return false;
    // t / den is the position of the crossing along p1-p2. For (0, 0)-(10, 10) and (0, 5)-(10, 0),
    // den = -150 and t = -50, a third of the way, and both coordinates become 500 / 150 = 3.
    // Nothing limits the fraction to 0..1, so the point may lie outside either segment.
    const __int128 t = (__int128(q1->GetX()) - p1->GetX()) * dy2 - (__int128(q1->GetY()) - p1->GetY()) * dx2;
    x = int64_t((__int128(p1->GetX()) * den + t * dx1) / den);
    y = int64_t((__int128(p1->GetY()) * den + t * dy1) / den);
    return true;
}

} // namespace

void Bool_Line::IntersectionPoint(Bool_Line& other, int64_t& x, int64_t& y)
{
    if (ExactCrossing(m_link->GetBeginNode(), m_link->GetEndNode(), other.m_link->GetBeginNode(),
                      other.m_link->GetEndNode(), x, y))
        return;
    CalculateLineParameters();
    other.CalculateLineParameters();
    const double det = m_a * other.m_b - other.m_a * m_b;
    if (det == 0.0) m_engine->RaiseError("colliniar lines", "line");
    // Solved around this link's begin node to keep the numbers small.
    const int64_t x0 = m_link->GetBeginNode()->GetX();
    const int64_t y0 = m_link->GetBeginNode()->GetY();
    // This line passes through its own begin node, so its offset there is zero; the other line's
    // offset is its signed distance from that node.
    const double c1 = 0.0;
    const double c2 = other.Distance(x0, y0);
    const double xr = (m_b * c2 - other.m_b * c1) / det;
    const double yr = (other.m_a * c1 - m_a * c2) / det;
    x = int64_t(std::trunc(double(x0) + xr));
    y = int64_t(std::trunc(double(y0) + yr));
}

Bool_Node* Bool_Line::Intersect(Bool_Line& other)
{
    int64_t x = 0, y = 0;
    IntersectionPoint(other, x, y);
    auto* node = new (m_engine) Bool_Node(x, y, m_engine);
    // Both lines must be asked, since each may refuse the node on its own: where one link ends on
    // the middle of another, only the other one takes it. A node refused by both belongs to no
    // list and is deleted here.
    const bool here = AddCrossing(node);
    const bool there = other.AddCrossing(node);
    if (!here && !there) {
        delete node;
        return nullptr;
    }
    return node;
}

int64_t Bool_Line::Calculate_Y(int64_t x)
{
    const Bool_Node* b = m_link->GetBeginNode();
    const Bool_Node* e = m_link->GetEndNode();
    return YAt(b->GetX(), b->GetY(), e->GetX(), e->GetY(), x);
}

int64_t Bool_Line::YAt(int64_t bx, int64_t by, int64_t ex, int64_t ey, int64_t x)
{
    if (x == bx) return by;
    if (x == ex) return ey;
    if (by == ey) return by;
    const bool beginLeft = bx < ex;
    const int64_t lx = beginLeft ? bx : ex, ly = beginLeft ? by : ey;
    const int64_t rx = beginLeft ? ex : bx, ry = beginLeft ? ey : by;
    // A vertical link has no single y at another x; the begin node's y is returned, which also
    // keeps the divisor below from being zero.
    if (rx == lx) return by;
    // The scans ask this for every record at every x: 64-bit arithmetic
    // when nothing overflows, which gives the same truncated quotient.
    int64_t dx = 0, off = 0, dy = 0, p = 0, q = 0, num = 0;
    // Puts y over the common divisor dx before dividing, so only the final result is truncated,
    // toward zero: from (0, 0) to (10, -3) at x = 5 this is -15 / 10 = -1. Any overflow on the way
    // leads to the 128-bit form below.
    if (!__builtin_sub_overflow(rx, lx, &dx) && !__builtin_sub_overflow(x, lx, &off) &&
        !__builtin_sub_overflow(ry, ly, &dy) && !__builtin_mul_overflow(ly, dx, &p) &&
        !__builtin_mul_overflow(off, dy, &q) && !__builtin_add_overflow(p, q, &num))
        return num / dx;
    const __int128 wdx = __int128(rx) - lx;
    const __int128 wnum = __int128(ly) * wdx + (__int128(x) - lx) * (__int128(ry) - ly);
    return int64_t(wnum / wdx);
}

// A positive r moves the point to the left of the link's direction: with the link from (0, 0) to
// (10, 0) and r = 2, the begin node gives (0, 2).
void Bool_Line::OffsetPoint(const Bool_Node* node, double r, int64_t& x, int64_t& y)
{
    CalculateLineParameters();
    x = int64_t(std::trunc(double(node->GetX()) - m_a * r));
    y = int64_t(std::trunc(double(node->GetY()) - m_b * r));
}

bool Bool_Line::AddCrossing(Bool_Node* node)
{
    const Bool_Node* b = m_link->GetBeginNode();
    const Bool_Node* e = m_link->GetEndNode();
    if (node == b || node == e || node->SamePosition(b) || node->SamePosition(e)) return false;
    // A short list is searched; a long one keeps a set beside it.
    constexpr size_t kSearched = 16;
    if (m_crossings.size() < kSearched) {
        if (std::find(m_crossings.begin(), m_crossings.end(), node) != m_crossings.end()) return false;
    } else {
        // The set is filled when the 17th node is offered and then grows with the list. Duplicates
        // are recognised by node, not by position, so two nodes at one place can both be listed.
        if (m_crossingSet.empty()) m_crossingSet.insert(m_crossings.begin(), m_crossings.end());
        if (!m_crossingSet.insert(node).second) return false;
    }
    m_crossings.push_back(node);
    return true;
}

int Bool_Line::ProcessCrossings(Bool_Graph* graph)
{
    if (m_crossings.empty()) return 0;
    std::vector<Bool_Node*> nodes = std::move(m_crossings);
    m_crossings.clear();
    m_crossingSet.clear();
    Bool_Node* b = m_link->GetBeginNode();
    Bool_Node* e = m_link->GetEndNode();
    const int64_t dx = e->GetX() - b->GetX();
    const int64_t dy = e->GetY() - b->GetY();
    // Sorting along the axis on which the link is longer keeps the order clear for steep and flat
    // links alike; crossings with equal values stay in the order they were found.
    const bool byx = std::llabs(dx) > std::llabs(dy);
    const bool ascending = byx ? dx > 0 : dy > 0;
    const auto before = [&](const Bool_Node* p, const Bool_Node* q) {
        const int64_t vp = byx ? p->GetX() : p->GetY();
        const int64_t vq = byx ? q->GetX() : q->GetY();
        return ascending ? vp < vq : vp > vq;
    };
    // Mostly a link has a crossing or two.
    if (nodes.size() <= 16)
        StableInsertionSort(nodes, before);
    else
        std::stable_sort(nodes.begin(), nodes.end(), before);
    const int32_t number = m_link->GetGraphNum();
    const GroupType group = m_link->GetGroup();
    // The last piece is attached to the old end before the link lets go of it.
    Bool_Link* last = graph->AddLink(nodes.back(), e, number);
    last->SetGroup(group);
    // The link itself becomes the first piece. With crossings at x = 7 and x = 3 on a link from
    // (0, 0) to (10, 0), the new last piece runs 7 to 10, the link shrinks to 0 to 3, the loop
    // adds 3 to 7, and 2 is returned for the two added links.
    m_link->Replace(e, nodes.front());
    for (size_t i = 1; i < nodes.size(); ++i) {
        Bool_Link* piece = graph->AddLink(nodes[i - 1], nodes[i], number);
        piece->SetGroup(group);
    }
    // The link now ends at a truncated crossing point, so its direction may differ slightly from
    // the cached one.
    m_valid = false;
    return int(nodes.size());
}
