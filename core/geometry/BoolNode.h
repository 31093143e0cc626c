#pragma once
// Node of a boolean-engine graph: an integer point and the links at it.

#include "core/geometry/DlList.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

class Bool_Engine;
class Bool_Link;

// The links at a node in the order they came. A node nearly always has two
// or four, so they are kept inside the node: the sweeps read these lists at
// every node and a separate allocation per entry cost most of their time.
class Bool_NodeLinks
{
public:
    Bool_NodeLinks() = default;
    ~Bool_NodeLinks() noexcept
    {
        if (m_data != m_inline) delete[] m_data;
    }
    Bool_NodeLinks(const Bool_NodeLinks&) = delete;
    Bool_NodeLinks& operator=(const Bool_NodeLinks&) = delete;

    int count() const { return m_count; }
    bool empty() const { return m_count == 0; }
    template <class F> void for_each(F f) const
    {
        for (int i = 0; i < m_count; ++i) f(m_data[i]);
    }
    std::vector<Bool_Link*> items() const { return std::vector<Bool_Link*>(m_data, m_data + m_count); }
    void insend(Bool_Link* link)
    {
        if (m_count == m_capacity) Grow();
        m_data[m_count++] = link;
    }
    // Removes the first occurrence, keeping the order of the others.
    bool removeitem(Bool_Link* link)
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_data[i] != link) continue;
            for (int j = i + 1; j < m_count; ++j) m_data[j - 1] = m_data[j];
            --m_count;
            return true;
        }
        return false;
    }

private:
    void Grow()
    {
        const int capacity = m_capacity * 2;
        auto* data = new Bool_Link*[size_t(capacity)];
        for (int i = 0; i < m_count; ++i) data[i] = m_data[i];
        if (m_data != m_inline) delete[] m_data;
        m_data = data;
        m_capacity = capacity;
    }

    static constexpr int kInline = 4;
    Bool_Link* m_inline[kInline] = {};
    Bool_Link** m_data = m_inline;
    int m_count = 0;
    int m_capacity = kInline;
};

class Bool_Node
{
public:
    Bool_Node(int64_t x, int64_t y, Bool_Engine* engine);
    // Copies the position of another node; a missing node is a creation error.
    Bool_Node(const Bool_Node* other, Bool_Engine* engine);
    Bool_Node(const Bool_Node&) = delete;
    Bool_Node& operator=(const Bool_Node&) = delete;

    // Nodes live in their engine's pool: `new (engine) Bool_Node(..., engine)`.
    static void* operator new(size_t size, Bool_Engine* engine);
    static void operator delete(void* block, Bool_Engine* engine);
    static void operator delete(Bool_Node* node, std::destroying_delete_t);

    int64_t GetX() const { return m_x; }
    int64_t GetY() const { return m_y; }
    void SetX(int64_t x) { m_x = x; }
    void SetY(int64_t y) { m_y = y; }
    Bool_Engine* GetEngine() const { return m_engine; }
    // Creation number within the engine: nodes at one position are taken in
    // this order, so that a result does not depend on where nodes were allocated.
    uint64_t GetSeq() const { return m_seq; }
    // Stamp of the last walk that took this node (see Bool_Engine::NextVisit).
    uint64_t GetVisit() const { return m_visit; }
    void SetVisit(uint64_t visit) const { m_visit = visit; }

    Bool_NodeLinks& GetLinkList() { return m_links; }
    const Bool_NodeLinks& GetLinkList() const { return m_links; }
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
    mutable uint64_t m_visit = 0;
    Bool_NodeLinks m_links;
};
