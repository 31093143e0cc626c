#pragma once
// The system's own polygon boolean engine on an integer grid: polygons are
// fed in vertex by vertex into groups A and B, one operation replaces them by
// result rings, which are read out vertex by vertex. An engine serves one
// thread; errors are thrown as Bool_Engine_Error.

#include "core/geometry/BoolEngineError.h"
#include "core/geometry/BoolGraph.h"
#include "core/geometry/BoolLink.h"
#include "core/geometry/BoolNode.h"
#include "core/geometry/BoolPool.h"

#include <cstdint>
#include <string>

class Bool_Node;

class Bool_Engine
{
public:
    Bool_Engine();
    virtual ~Bool_Engine() noexcept;
    Bool_Engine(const Bool_Engine&) = delete;
    Bool_Engine& operator=(const Bool_Engine&) = delete;

    // Told the name of each step as it starts; no visible effect here.
    virtual void ReportPhase(const std::string& phase);
    // Throws Bool_Engine_Error with the given texts (code 9, degree 1).
    [[noreturn]] virtual void RaiseError(const std::string& message, const std::string& header);
    virtual void ReportInfo(const std::string& message, const std::string& header);

    // Settings (user units unless noted; none is checked).
    void SetMarge(double marge) { m_marge = marge; }
    double GetMarge() const { return m_marge; }
    void SetInternalMarge(int64_t marge);
    int64_t GetInternalMarge() const;
    void SetGrid(int64_t grid) { m_grid = grid; }
    int64_t GetGrid() const { return m_grid; }
    void SetDGrid(double dgrid) { m_dgrid = dgrid; }
    double GetDGrid() const { return m_dgrid; }
    void SetCorrectionAber(double aber) { m_correctionAber = aber; }
    double GetCorrectionAber() const { return m_correctionAber; }
    double GetInternalCorrectionAber() const;
    void SetCorrectionFactor(double factor) { m_correctionFactor = factor; }
    double GetCorrectionFactor() const { return m_correctionFactor; }
    double GetInternalCorrectionFactor() const;
    void SetSmoothAber(double aber) { m_smoothAber = aber; }
    double GetSmoothAber() const { return m_smoothAber; }
    double GetInternalSmoothAber() const;
    void SetMaxlinemerge(double maxline) { m_maxlinemerge = maxline; }
    double GetMaxlinemerge() const { return m_maxlinemerge; }
    int64_t GetInternalMaxlinemerge() const;
    void SetRoundfactor(double factor) { m_roundfactor = factor; }
    double GetRoundfactor() const { return m_roundfactor; }
    void SetDirectionalFill(bool on) { m_directionalFill = on; }
    bool GetDirectionalFill() const { return m_directionalFill; }
    double GetAccur() const { return m_accuracy; }
    bool GetOrientationEntryMode() const { return true; }
    bool GetLinkHoles() const { return true; }

    // Input.
    bool StartPolygonAdd(GroupType group);
    // Raises kXTooBig or kYTooBig for a coordinate beyond the internal
    // integer range.
    bool AddPoint(double x, double y);
    static constexpr const char* kXTooBig = "X coordinate of vertex to big";
    static constexpr const char* kYTooBig = "Y coordinate of vertex to big";
    // `v` in grid units (truncated to whole steps, times the grid); false
    // when that does not fit a signed 64-bit integer.
    bool GridCoordinate(double v, int64_t& scaled) const;
    // Closes the open polygon's current contour and begins another one of
    // the same polygon: its contours count together, each by its own
    // direction, as the loops of one outline cut apart do. False when no
    // polygon is open.
    bool NextContour();
    bool EndPolygonAdd();

    // Operation: 1 OR, 2 AND, 3 EXOR, 4 A-B, 5 B-A, 6 correction,
    // 7 smoothing, 8 ring outlines.
    bool Do_Operation(BOOL_OP operation);

    // Output.
    bool StartPolygonGet();
    bool PolygonHasMorePoints();
    double GetPolygonXPoint() const;
    double GetPolygonYPoint() const;
    void EndPolygonGet();
    bool GetHoleSegment() const;
    bool GetHoleConnectionSegment() const;
    int GetPolygonPointEdgeType() const;

    Bool_GraphList& GetGraphList() { return m_graphlist; }
    // The next node creation number (see Bool_Node::GetSeq).
    uint64_t NextNodeSeq() { return ++m_nodeSeq; }
    // A new stamp for a walk that takes every node once.
    uint64_t NextVisit() { return ++m_visit; }
    // Where this engine's nodes, links and the graphs' entries of links live.
    Bool_Pool& NodePool() { return m_nodePool; }
    Bool_Pool& LinkPool() { return m_linkPool; }
    Bool_Pool& ListPool() { return m_listPool; }

private:

    double m_marge = 0;
    int64_t m_grid = 1;
    double m_dgrid = 1;
    double m_correctionAber = 0;
    double m_correctionFactor = 0;
    double m_smoothAber = 0;
    double m_maxlinemerge = 0;
    double m_roundfactor = 0;
    bool m_directionalFill = false;
    double m_accuracy = 0.0001;
    uint64_t m_nodeSeq = 0;
    uint64_t m_visit = 0;

    // Before the graphs: they hand their nodes and links back on the way out.
    Bool_Pool m_nodePool{sizeof(Bool_Node)};
    Bool_Pool m_linkPool{sizeof(Bool_Link)};
    Bool_Pool m_listPool{sizeof(DL_Node<Bool_Link*>)};
    Bool_GraphList m_graphlist;

    Bool_Graph* m_addGraph = nullptr;
    Bool_Node* m_firstNode = nullptr;
    Bool_Node* m_lastNode = nullptr;
    GroupType m_addGroup = GROUP_A;

    Bool_Graph* m_getGraph = nullptr;
    Bool_Link* m_getLink = nullptr;
    Bool_Node* m_getNode = nullptr;
    int m_numPointsInPolygon = 0;
    int m_pointIndex = 0;
};
