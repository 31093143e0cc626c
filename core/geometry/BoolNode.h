#pragma once
// Node of a boolean-engine graph: an integer point and the links at it.

#include "core/geometry/DlList.h"

#include <cstdint>

class Bool_Engine;
class Bool_Link;

class Bool_Node
{
public:
    Bool_Node(int64_t x, int64_t y, Bool_Engine* engine);
    // Copies the position of another node; a missing node is a creation error.
    Bool_Node(const Bool_Node* other, Bool_Engine* engine);
    Bool_Node(const Bool_Node&) = delete;
    Bool_Node& operator=(const Bool_Node&) = delete;

    int64_t GetX() const { return m_x; }
    int64_t GetY() const { return m_y; }
    void SetX(int64_t x) { m_x = x; }
    void SetY(int64_t y) { m_y = y; }
    Bool_Engine* GetEngine() const { return m_engine; }
    // Creation number within the engine: nodes at one position are taken in
    // this order, so that a result does not depend on where nodes were allocated.
    uint64_t GetSeq() const { return m_seq; }

    DL_List<Bool_Link*>& GetLinkList() { return m_links; }
    const DL_List<Bool_Link*>& GetLinkList() const { return m_links; }
    int GetNumberOfLinks() const { return m_links.count(); }
    void AddLink(Bool_Link* link) { m_links.insend(link); }
    // Removes one registration of the link; true when no link is left.
    bool RemoveLink(Bool_Link* link);

    // Repoints every link of the other node to this one and deletes it.
    void Merge(Bool_Node* other);

    // Of a node with two links: the one ending here, the one starting here,
    // and the one that is not the given link.
    Bool_Link* GetIncomingLink() const;
    Bool_Link* GetOutgoingLink() const;
    Bool_Link* GetOtherLink(const Bool_Link* link) const;

    bool Equal(const Bool_Node* other, double tolerance) const;
    bool Equal(int64_t x, int64_t y, double tolerance) const;
    bool SamePosition(const Bool_Node* other) const { return m_x == other->m_x && m_y == other->m_y; }
    // Squared distance to another node, in doubles.
    double Distance2(const Bool_Node* other) const;

    // Nodes are deleted by their last link; only a node that never got a
    // link is deleted directly.
    ~Bool_Node() noexcept = default;

private:

    int64_t m_x;
    int64_t m_y;
    Bool_Engine* m_engine;
    uint64_t m_seq;
    DL_List<Bool_Link*> m_links;
};
