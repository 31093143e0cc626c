#pragma once
// A graph of the boolean engine: one input polygon, the working graph of an
// operation, or one result ring. Holds the planarisation, classification,
// ring extraction, correction and smoothing algorithms.

#include "core/geometry/BoolLink.h"
#include "core/geometry/DlList.h"

#include <cstdint>
#include <vector>

class Bool_Engine;
class Bool_GraphList;
class Bool_Node;

class Bool_Graph
{
public:
    explicit Bool_Graph(Bool_Engine* engine);
    ~Bool_Graph() noexcept;
    Bool_Graph(const Bool_Graph&) = delete;
    Bool_Graph& operator=(const Bool_Graph&) = delete;

    Bool_Engine* GetEngine() const { return m_engine; }
    DL_List<Bool_Link*>& GetLinkList() { return m_links; }
    int GetNumberOfLinks() const { return m_links.count(); }

    // Data model.
    Bool_Link* AddLink(Bool_Node* begin, Bool_Node* end, int32_t graphnumber = 0);
    void AddLink(Bool_Link* link) { m_links.insend(link); }
    void SetGroup(GroupType group);
    void SetNumber(int32_t number);
    void TakeOver(Bool_Graph* other);
    void Reverse();
    void ResetMarks();
    void DeleteAllLinks();
    // Deletes (and drops from the list) every link the predicate accepts.
    template <class Pred> int DeleteIf(Pred pred);
    // The distinct nodes of the graph in creation order.
    std::vector<Bool_Node*> GetNodes() const;
    // The nodes in the order of the sweeps: x ascending, equal x by y
    // descending, equal positions in creation order.
    std::vector<Bool_Node*> GetSweepNodes() const;

    // Snapping, simplification and intersections.
    // With `order`, the nodes in sweep order when no link was deleted, else
    // empty. `known`, when not empty, is the sweep order of the graph as it
    // stands.
    int MergeNodes(double tolerance, std::vector<Bool_Node*>* order = nullptr,
                   const std::vector<Bool_Node*>* known = nullptr);
    bool Simplify(double tolerance);
    // With `order`, the nodes in sweep order at the end, or empty when the
    // last merge deleted links; an order given on entry must be that of the
    // graph as it stands.
    // `planar` tells when another pass would change nothing.
    bool CalculateCrossings(int64_t marge, std::vector<Bool_Node*>* order = nullptr, bool* planar = nullptr);
    // Every node of the graph once; `nodes` saves collecting them.
    void Rotate(bool minus90, const std::vector<Bool_Node*>* nodes = nullptr);
    int DeleteZeroLines(double minlength);

    // Whether the graph is one ring that neither crosses nor touches itself.
    bool IsSimpleRing() const;
    // Replaces an input polygon by the outlines of what it covers by the
    // non-zero rule over its own links alone (directional fill must be on):
    // links run with the covered side on their right, so that outlines of
    // holes run the other way round than outer ones. A polygon that crosses
    // itself then adds to its group only where it covers, never cancels what
    // other polygons of the group cover.
    void ResolveOwnFill();

    // Classification and ring extraction.
    void MakeClockWise();
    void Prepare(int64_t marge);
    // `order`: the nodes in sweep order when the caller has them.
    void SetGroupFlags(const std::vector<Bool_Node*>* order = nullptr);
    void SetOperationFlags();
    int DeleteDoubles();
    int DeleteNonCond(BOOL_OP op);
    int DeleteUnusedLinks();
    void Extract(BOOL_OP op, Bool_GraphList* result, bool linkholes = true);
    // Walks the rings of op; returns whether a hole was found.
    bool CollectGraph(BOOL_OP op, bool followBridges);
    // `order`: the nodes in sweep order when the caller has them.
    int ScanBridges(const std::vector<Bool_Node*>* order = nullptr);
    void Split(Bool_GraphList* result);

    // Correction, ring outlines and smoothing.
    void Correction(Bool_GraphList* result, double factor);
    void MakeRing(Bool_GraphList* result, double factor);
    bool Smoothen(double tolerance);

    bool Is_Closed() const;
    // Signed area (positive for a clockwise ring, y upwards) of a graph whose
    // links run along a ring.
    double Area() const;

private:
    Bool_Engine* m_engine;
    DL_List<Bool_Link*> m_links;

    void CleanIntoSimple(Bool_GraphList* simples);
    void BandRings(Bool_GraphList* rings, double r);
    void CopyOutline(Bool_Graph* to) const;
    bool SmoothPass(double t, int64_t maxmerge);
    bool SmoothCleanup();
};

template <class Pred> int Bool_Graph::DeleteIf(Pred pred)
{
    int removed = 0;
    DL_Iter<Bool_Link*> it(&m_links);
    it.tohead();
    while (!it.hitroot()) {
        Bool_Link* l = it.item();
        if (pred(l)) {
            it.remove();
            delete l;
            ++removed;
        } else {
            it++;
        }
    }
    return removed;
}

class Bool_GraphList
{
public:
    explicit Bool_GraphList(Bool_Engine* engine) : m_engine(engine) {}
    ~Bool_GraphList() noexcept;
    Bool_GraphList(const Bool_GraphList&) = delete;
    Bool_GraphList& operator=(const Bool_GraphList&) = delete;

    DL_List<Bool_Graph*>& GetList() { return m_graphs; }
    int count() const { return m_graphs.count(); }
    bool empty() const { return m_graphs.empty(); }
    void insend(Bool_Graph* g) { m_graphs.insend(g); }
    void DeleteAll();

    void Boolean(BOOL_OP op);
    void Correction();
    void MakeRings();
    void Smoothen(double tolerance);
    void MakeClockWise();
    // Simplifies every graph until it no longer changes; drops graphs of 2 links or fewer.
    void Simplify(double tolerance);

private:
    Bool_Engine* m_engine;
    DL_List<Bool_Graph*> m_graphs;
};
