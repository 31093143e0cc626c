/*
 * Keeps links and nodes tied together and carries the inside/outside state of each link as flag
 * bits. Creating, moving or deleting a link updates the link lists of its nodes, and a node that
 * loses its last link through a deletion goes with it. The side bits for groups A and B are turned
 * into result bits per operation, which the queries for an operation then read.
 */
#include "core/geometry/BoolLink.h"

#include "core/geometry/BoolEngine.h"
#include "core/geometry/BoolNode.h"

#include <utility>

uint32_t BoolOpLeftBit(BOOL_OP op)
{
    switch (op) {
    case BOOL_OR: return BoolFlag::OrLeft;
    case BOOL_A_SUB_B: return BoolFlag::ASubBLeft;
    case BOOL_B_SUB_A: return BoolFlag::BSubALeft;
    case BOOL_AND: return BoolFlag::AndLeft;
    case BOOL_EXOR: return BoolFlag::ExorLeft;
    // Without a bit, other codes make the side queries answer false, so no link bounds such an
    // operation.
    default: return 0;
    }
}

uint32_t BoolOpRightBit(BOOL_OP op)
{
    switch (op) {
    case BOOL_OR: return BoolFlag::OrRight;
    case BOOL_A_SUB_B: return BoolFlag::ASubBRight;
    case BOOL_B_SUB_A: return BoolFlag::BSubARight;
    case BOOL_AND: return BoolFlag::AndRight;
    case BOOL_EXOR: return BoolFlag::ExorRight;
    default: return 0;
    }
}

// The engine given here must be the one given to the constructor, because deletion picks pool or
// heap by the stored engine.
void* Bool_Link::operator new(size_t size, Bool_Engine* engine)
{
    return engine ? engine->LinkPool().Get() : ::operator new(size);
}

void Bool_Link::operator delete(void* block, Bool_Engine* engine)
{
    if (engine)
        engine->LinkPool().Put(block);
    else
        ::operator delete(block);
}

void Bool_Link::operator delete(Bool_Link* link, std::destroying_delete_t)
{
    // Read before the destructor runs, as the link's members are gone afterwards; the destroying
    // form of delete has to call the destructor itself.
    Bool_Engine* engine = link->m_engine;
    link->~Bool_Link();
    if (engine)
        engine->LinkPool().Put(link);
    else
        ::operator delete(link);
}

Bool_Link::Bool_Link(int32_t graphnumber, Bool_Node* begin, Bool_Node* end, Bool_Engine* engine)
    : m_engine(engine), m_begin(begin), m_end(end), m_graphnum(graphnumber)
{
    begin->AddLink(this);
    end->AddLink(this);
}

Bool_Link::~Bool_Link()
{
    Bool_Node* b = m_begin;
    Bool_Node* e = m_end;
    if (b->RemoveLink(this)) {
        if (b != e) delete b;
    }
    // A link that begins and ends at one node is registered there twice, so the node may be
    // deleted only after the second removal.
    if (b == e) {
        if (b->RemoveLink(this)) delete b;
    } else if (e->RemoveLink(this)) {
        delete e;
    }
}

Bool_Node* Bool_Link::GetHigherNode() const
{
    return m_end->GetY() > m_begin->GetY() ? m_end : m_begin;
}

Bool_Node* Bool_Link::GetLowerNode() const
{
    return m_end->GetY() > m_begin->GetY() ? m_begin : m_end;
}

// Moves one end per call, the begin node first, so a link with both ends at 'from' needs two
// calls. 'from' is not deleted even when its list becomes empty.
void Bool_Link::Replace(Bool_Node* from, Bool_Node* to)
{
    if (from == to) return;
    if (m_begin == from) {
        from->RemoveLink(this);
        m_begin = to;
        to->AddLink(this);
    } else if (m_end == from) {
        from->RemoveLink(this);
        m_end = to;
        to->AddLink(this);
    }
}

static uint32_t SwapBits(uint32_t flags, uint32_t a, uint32_t b)
{
    const bool hasA = flags & a;
    const bool hasB = flags & b;
    flags &= ~(a | b);
    if (hasA) flags |= b;
    if (hasB) flags |= a;
    return flags;
}

// The node must be one of the link's ends, as it is compared with the begin node only. A link P to
// Q with just LeftA set becomes Q to P with just RightA; the region described is the same.
void Bool_Link::Redirect(Bool_Node* node)
{
    if (node == m_begin) return;
    std::swap(m_begin, m_end);
    uint32_t f = m_flags;
    f = SwapBits(f, BoolFlag::LeftA, BoolFlag::RightA);
    f = SwapBits(f, BoolFlag::LeftB, BoolFlag::RightB);
    f = SwapBits(f, BoolFlag::OrLeft, BoolFlag::OrRight);
    f = SwapBits(f, BoolFlag::ASubBLeft, BoolFlag::ASubBRight);
    f = SwapBits(f, BoolFlag::BSubALeft, BoolFlag::BSubARight);
    f = SwapBits(f, BoolFlag::AndLeft, BoolFlag::AndRight);
    f = SwapBits(f, BoolFlag::ExorLeft, BoolFlag::ExorRight);
    m_flags = f;
}

void Bool_Link::Reverse()
{
    std::swap(m_begin, m_end);
}

// A link of B inside A, with LeftA, RightA and RightB set, gets AndRight, ASubBLeft and ExorLeft,
// but no bit for OR, as both its sides are covered. Each pair ends with at most one bit set.
void Bool_Link::SetOperationFlags()
{
    const bool la = Has(BoolFlag::LeftA), ra = Has(BoolFlag::RightA);
    const bool lb = Has(BoolFlag::LeftB), rb = Has(BoolFlag::RightB);
    auto put = [&](uint32_t lbit, uint32_t rbit, bool l, bool r) {
        // Inside on both sides: the link lies inside the result.
        if (l && r) l = r = false;
        Set(lbit, l);
        Set(rbit, r);
    };
    put(BoolFlag::OrLeft, BoolFlag::OrRight, la || lb, ra || rb);
    put(BoolFlag::ASubBLeft, BoolFlag::ASubBRight, la && !lb, ra && !rb);
    put(BoolFlag::BSubALeft, BoolFlag::BSubARight, lb && !la, rb && !ra);
    put(BoolFlag::AndLeft, BoolFlag::AndRight, la && lb, ra && rb);
    put(BoolFlag::ExorLeft, BoolFlag::ExorRight, la != lb, ra != rb);
}
