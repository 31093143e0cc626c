#pragma once
// The line through one link: parameters, side and position tests,
// intersections and the crossings found on the link during a scan.

#include "core/geometry/DlList.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class Bool_Engine;
class Bool_Graph;
class Bool_Link;
class Bool_Node;

enum PointStatus { LEFT_SIDE = 0, RIGHT_SIDE = 1, ON_AREA = 2, IN_AREA = 3 };

class Bool_Line
{
public:
    explicit Bool_Line(Bool_Link* link, Bool_Engine* engine);
    ~Bool_Line() noexcept;
    Bool_Line(const Bool_Line&) = delete;
    Bool_Line& operator=(const Bool_Line&) = delete;

    Bool_Link* GetLink() const { return m_link; }
    // Binds the line to another link (parameters are computed anew).
    void Set(Bool_Link* link);

    void CalculateLineParameters();
    double GetA() { CalculateLineParameters(); return m_a; }
    double GetB() { CalculateLineParameters(); return m_b; }
    double GetC() { CalculateLineParameters(); return m_c; }

    // Signed distance a*x + b*y + c (negative: left of the link's direction).
    double Distance(int64_t x, int64_t y);
    // Side test with tolerance: LEFT_SIDE, RIGHT_SIDE or ON_AREA.
    PointStatus PointOnLine(int64_t x, int64_t y, double tolerance);
    PointStatus PointOnLine(const Bool_Node* node, double tolerance);
    // Position test: IN_AREA on the segment, else as the side test.
    PointStatus PointInLine(int64_t x, int64_t y, double tolerance);
    PointStatus PointInLine(const Bool_Node* node, double tolerance);

    // The intersection point of the two lines (truncated), or a
    // "colliniar lines" error for parallel lines.
    void IntersectionPoint(Bool_Line& other, int64_t& x, int64_t& y);
    // Intersects and adds one new node there to the crossings of both lines.
    Bool_Node* Intersect(Bool_Line& other);

    // y of the link at x (truncated); an end node's x gives that node's y.
    int64_t Calculate_Y(int64_t x);
    // The same for a link from (bx, by) to (ex, ey).
    static int64_t YAt(int64_t bx, int64_t by, int64_t ex, int64_t ey, int64_t x);
    // The node's position moved by r along the line's normal.
    void OffsetPoint(const Bool_Node* node, double r, int64_t& x, int64_t& y);

    // Crossings found on the link; a node at one of the link's ends, or one
    // already listed, is not added. Returns whether it was added.
    bool AddCrossing(Bool_Node* node);
    int CrossingCount() const { return int(m_crossings.size()); }
    // Splits the link at its crossings, in its own direction; the new links
    // go into the graph with the link's graph number and group.
    int ProcessCrossings(Bool_Graph* graph);

private:
    Bool_Engine* m_engine;
    Bool_Link* m_link;
    bool m_valid = false;
    double m_a = 0;
    double m_b = 0;
    double m_c = 0;
    std::vector<Bool_Node*> m_crossings;
    // The crossings again for the duplicate test once the list is long.
    std::unordered_set<const Bool_Node*> m_crossingSet;
};
