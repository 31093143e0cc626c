#pragma once
// The vertical scan beam that sweeps a graph from left to right.

#include "core/geometry/BoolLine.h"

#include <cstdint>
#include <vector>

class Bool_Engine;
class Bool_Graph;
class Bool_Link;
class Bool_Node;

enum SCANTYPE { NODELINK = 0, LINKLINK = 1, GENLR = 2, LINKHOLES = 3, INOUT = 4 };

// One link crossing the beam.
class Bool_Record
{
public:
    Bool_Record(Bool_Link* link, Bool_Engine* engine);
    ~Bool_Record() noexcept;
    Bool_Record(const Bool_Record&) = delete;
    Bool_Record& operator=(const Bool_Record&) = delete;

    Bool_Link* GetLink() const { return m_line.GetLink(); }
    Bool_Line& GetLine() { return m_line; }
    void SetLink(Bool_Link* link);
    // Made anew for another link (see Bool_ScanBeam's spare records).
    void Reuse(Bool_Link* link);
    // Lets go of the link before the record waits for reuse.
    void Release();
    int64_t Y() const { return m_y; }
    void SetY(int64_t y) { m_y = y; }
    void Calc_Ysp(int64_t x) { m_y = Bool_Line::YAt(m_bx, m_by, m_ex, m_ey, x); }
    int64_t BeginX() const { return m_bx; }
    int64_t BeginY() const { return m_by; }
    int64_t EndX() const { return m_ex; }
    int64_t EndY() const { return m_ey; }
    // y of the link's left and right end (the end node's y for a vertical link).
    int64_t LeftY() const { return m_leftY; }
    // Whether the height of the record changes with x.
    bool Sloped() const { return m_by != m_ey && m_bx != m_ex; }
    int64_t RightY() const { return m_rightY; }
    // 1 when the link runs left to right, or downwards when vertical.
    int Direction() const { return m_dir; }
    int CountA() const { return m_a; }
    int CountB() const { return m_b; }
    void SetCounts(int a, int b)
    {
        m_a = a;
        m_b = b;
    }
    // The signed windings of groups A and B just below the link, as the
    // direction flags count them.
    int InOutA() const { return m_inA; }
    int InOutB() const { return m_inB; }
    void SetInOut(int a, int b)
    {
        m_inA = a;
        m_inB = b;
    }

private:
    Bool_Line m_line;
    int64_t m_y = 0;
    // The link's ends, kept here so that the per-x recomputation and the
    // re-sorting of the beam stay within the record.
    int64_t m_bx = 0, m_by = 0, m_ex = 0, m_ey = 0;
    int64_t m_leftY = 0, m_rightY = 0;
    int m_dir = 0;
    int m_a = 0;
    int m_b = 0;
    int m_inA = 0;
    int m_inB = 0;
};

class Bool_ScanBeam
{
public:
    explicit Bool_ScanBeam(Bool_Engine* engine) : m_engine(engine) {}
    ~Bool_ScanBeam() noexcept;
    Bool_ScanBeam(const Bool_ScanBeam&) = delete;
    Bool_ScanBeam& operator=(const Bool_ScanBeam&) = delete;

    // One sweep of the given type over the graph; returns the number of
    // changes (nodes put on links, crossings, bridges).
    // `order`: the graph's nodes in sweep order when the caller has them.
    // The side scan (GENLR) of an engine with directional fill sets the
    // direction flags as the INOUT scan does.
    int FindScanBeam(Bool_Graph* graph, SCANTYPE type, const std::vector<Bool_Node*>* order = nullptr);
    // Since this beam was made, in the node and crossing scans: whether a
    // link that is neither horizontal nor vertical was met, and how many
    // nodes were put on links that do not pass exactly through them.
    bool SawSloped() const { return m_sawSloped; }
    int Inexact() const { return m_inexact; }
    // The nodes the crossing scans of this beam made, each now on the links
    // it splits, in the order they were made.
    const std::vector<Bool_Node*>& Made() const { return m_made; }

private:
    // `above`: a place in the beam, when known, where the records above the
    // link's top end (they keep their heights and order).
    int VerticalLinkTest(Bool_Graph* graph, Bool_Link* vertical, size_t above = SIZE_MAX);
    // The record was just inserted before position pos, which stays on the
    // same record (pos shrinks when the record goes again).
    void GenerateLR(size_t& pos, Bool_Record* record);
    // Direction flag of the record just inserted before position end.
    void InOut(size_t end);
    // Position of the node in a beam without crossings: below every record
    // that passes above it.
    size_t PlaceInBeam(const Bool_Node* n) const;
    int MakeBridges(Bool_Graph* graph, const std::vector<Bool_Node*>& nodes, size_t idx, size_t pos);
    // Records are kept for reuse while the beam lives: a scan makes and
    // drops one for every link it meets.
    Bool_Record* NewRecord(Bool_Link* link);
    void Recycle(Bool_Record* record) noexcept;

    Bool_Engine* m_engine;
    // The beam from top to bottom; in the node and crossing scans it is
    // ordered by y (greatest first), so positions are found by bisection.
    std::vector<Bool_Record*> m_records;
    Bool_Node* m_node = nullptr;
    int m_inserted = 0;
    // Records of the ordered scans whose height changes with x.
    int m_sloped = 0;
    bool m_sawSloped = false;
    // The links starting at the current node (kept to spare an allocation
    // per node).
    std::vector<Bool_Link*> m_starting;
    std::vector<Bool_Record*> m_spare;
    // Records at a node's height that stay while the node's own leave.
    std::vector<Bool_Record*> m_kept;
    int m_inexact = 0;
    bool m_samex = false;
    std::vector<Bool_Node*> m_made;
    // Where the records above the last node of an ordered scan ended.
    size_t m_lastPlace = 0;
};
