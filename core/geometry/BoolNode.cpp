/*
 * Holds a position and the links that meet there, and lets two nodes be fused into one. Nodes come
 * from the engine's pool, so they need an engine, and each draws a sequence number from it. Links
 * normally end a node's life: RemoveLink reports an empty list and the caller decides on deletion.
 */
#include "core/geometry/BoolNode.h"

#include "core/geometry/BoolEngine.h"
#include "core/geometry/BoolLink.h"

#include <cmath>
#include <cstdlib>

Bool_Node::Bool_Node(int64_t x, int64_t y, Bool_Engine* engine)
    : m_x(x), m_y(y), m_engine(engine), m_seq(engine->NextNodeSeq())
{
}

// Copies the position only; the new node starts without the other's links and with its own
// sequence number.
Bool_Node::Bool_Node(const Bool_Node* other, Bool_Engine* engine)
    : m_x(0), m_y(0), m_engine(engine), m_seq(engine->NextNodeSeq())
{
    if (!other) throw Bool_Engine_Error("Bool_Node::Bool_Node(Bool_Node*) no node", "Fatal Creation Error", 0, 1);
    m_x = other->m_x;
    m_y = other->m_y;
}

void* Bool_Node::operator new(size_t, Bool_Engine* engine)
{
    return engine->NodePool().Get();
}

void Bool_Node::operator delete(void* block, Bool_Engine* engine)
{
    engine->NodePool().Put(block);
}

void Bool_Node::operator delete(Bool_Node* node, std::destroying_delete_t)
{
    Bool_Engine* engine = node->m_engine;
    node->~Bool_Node();
    engine->NodePool().Put(node);
}

bool Bool_Node::RemoveLink(Bool_Link* link)
{
    m_links.removeitem(link);
    return m_links.empty();
}

void Bool_Node::Merge(Bool_Node* other)
{
    if (other == this) return;
    for (Bool_Link* l : other->m_links.items()) {
        // A link between the two nodes is registered twice at 'other'
        // only when it begins and ends there.
        if (l->GetBeginNode() == other || l->GetEndNode() == other) l->Replace(other, this);
        // The second call moves the other end of a link that both began and ended at 'other'. A
        // link between the two nodes stays, now beginning and ending at this node.
        if (l->GetBeginNode() == other || l->GetEndNode() == other) l->Replace(other, this);
    }
    delete other;
}

Bool_Link* Bool_Node::GetIncomingLink() const
{
    Bool_Link* found = nullptr;
    m_links.for_each([&](Bool_Link* l) {
        // The visit runs through the whole list, so the test on 'found' keeps the first match;
        // without one the result is null.
        if (!found && l->GetEndNode() == this) found = l;
    });
    return found;
}

Bool_Link* Bool_Node::GetOutgoingLink() const
{
    Bool_Link* found = nullptr;
    m_links.for_each([&](Bool_Link* l) {
        if (!found && l->GetBeginNode() == this) found = l;
    });
    return found;
}

Bool_Link* Bool_Node::GetOtherLink(const Bool_Link* link) const
{
    Bool_Link* found = nullptr;
    m_links.for_each([&](Bool_Link* l) {
        if (!found && l != link) found = l;
    });
    return found;
}

bool Bool_Node::Equal(const Bool_Node* other, double tolerance) const
{
    return Equal(other->m_x, other->m_y, tolerance);
}

// Compares each axis separately, limits included: with tolerance 5, (0, 0) and (5, 5) are equal
// although they are about 7.07 apart.
bool Bool_Node::Equal(int64_t x, int64_t y, double tolerance) const
{
    return std::fabs(double(m_x) - double(x)) <= tolerance && std::fabs(double(m_y) - double(y)) <= tolerance;
}

// The squared distance, so limits compared with it must be squared too.
double Bool_Node::Distance2(const Bool_Node* other) const
{
    const double dx = double(other->m_x) - double(m_x);
    const double dy = double(other->m_y) - double(m_y);
    return dx * dx + dy * dy;
}
