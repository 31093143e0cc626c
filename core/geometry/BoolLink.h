#pragma once
// Directed link between two nodes of a boolean-engine graph; all per-edge
// state of the algorithms lives in one flag word.

#include <cstddef>
#include <cstdint>
#include <new>

class Bool_Engine;
class Bool_Node;
class Bool_Record;

enum BOOL_OP {
    BOOL_NON = 0,
    BOOL_OR = 1,
    BOOL_AND = 2,
    BOOL_EXOR = 3,
    BOOL_A_SUB_B = 4,
    BOOL_B_SUB_A = 5,
    BOOL_CORRECTION = 6,
    BOOL_SMOOTHEN = 7,
    BOOL_MAKERING = 8
};

enum GroupType { GROUP_A = 0, GROUP_B = 1 };

namespace BoolFlag {
constexpr uint32_t Mark = 1u << 0;
constexpr uint32_t Hole = 1u << 1;
constexpr uint32_t HoleTop = 1u << 2;
constexpr uint32_t Direction = 1u << 3;
constexpr uint32_t LeftA = 1u << 4;
constexpr uint32_t RightA = 1u << 5;
constexpr uint32_t LeftB = 1u << 6;
constexpr uint32_t RightB = 1u << 7;
constexpr uint32_t Mark2 = 1u << 8;
constexpr uint32_t Bridge = 1u << 9;
constexpr uint32_t OrLeft = 1u << 10;
constexpr uint32_t ASubBLeft = 1u << 11;
constexpr uint32_t BSubALeft = 1u << 12;
constexpr uint32_t AndLeft = 1u << 13;
constexpr uint32_t ExorLeft = 1u << 14;
constexpr uint32_t OrRight = 1u << 15;
constexpr uint32_t ASubBRight = 1u << 16;
constexpr uint32_t BSubARight = 1u << 17;
constexpr uint32_t AndRight = 1u << 18;
constexpr uint32_t ExorRight = 1u << 19;
constexpr uint32_t GroupB = 1u << 20;
constexpr uint32_t AllOpBits = 0x3FFu << 10;
} // namespace BoolFlag

// The left and right result bits of a boolean operation (codes 1 to 5).
uint32_t BoolOpLeftBit(BOOL_OP op);
uint32_t BoolOpRightBit(BOOL_OP op);

class Bool_Link
{
public:
    // Registers the link in both nodes' link lists; flags start cleared.
    Bool_Link(int32_t graphnumber, Bool_Node* begin, Bool_Node* end, Bool_Engine* engine);
    // Unregisters the link from its nodes; a node left without links is deleted.
    ~Bool_Link();
    Bool_Link(const Bool_Link&) = delete;
    Bool_Link& operator=(const Bool_Link&) = delete;

    // Links live in their engine's pool (the general heap without one):
    // `new (engine) Bool_Link(..., engine)`.
    static void* operator new(size_t size, Bool_Engine* engine);
    static void operator delete(void* block, Bool_Engine* engine);
    static void operator delete(Bool_Link* link, std::destroying_delete_t);

    Bool_Engine* GetEngine() const { return m_engine; }
    Bool_Node* GetBeginNode() const { return m_begin; }
    Bool_Node* GetEndNode() const { return m_end; }
    Bool_Node* GetOther(const Bool_Node* node) const { return node == m_begin ? m_end : m_begin; }
    // The end with the greater y (the begin node on a tie) and the other one.
    Bool_Node* GetHigherNode() const;
    Bool_Node* GetLowerNode() const;

    // Moves one end of the link from node 'from' to node 'to' (both lists kept right).
    void Replace(Bool_Node* from, Bool_Node* to);
    // Makes the node the begin node; swaps the side bits with the ends.
    void Redirect(Bool_Node* node);
    // Swaps the ends only (input graphs, before any side bits exist).
    void Reverse();

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    bool Has(uint32_t bits) const { return (m_flags & bits) != 0; }
    void Set(uint32_t bits, bool on = true) { m_flags = on ? (m_flags | bits) : (m_flags & ~bits); }

    bool IsMarked() const { return Has(BoolFlag::Mark); }
    void SetMark(bool on = true) { Set(BoolFlag::Mark, on); }
    void UnMark() { Set(BoolFlag::Mark | BoolFlag::Mark2, false); }
    bool GetHole() const { return Has(BoolFlag::Hole); }
    bool IsBridge() const { return Has(BoolFlag::Bridge); }
    GroupType GetGroup() const { return Has(BoolFlag::GroupB) ? GROUP_B : GROUP_A; }
    void SetGroup(GroupType g) { Set(BoolFlag::GroupB, g == GROUP_B); }

    int32_t GetGraphNum() const { return m_graphnum; }
    void SetGraphNum(int32_t n) { m_graphnum = n; }

    Bool_Record* GetRecord() const { return m_record; }
    void SetRecord(Bool_Record* r) { m_record = r; }

    // Whether the region on the left / right lies inside the result of op.
    bool IsLeftOp(BOOL_OP op) const { return Has(BoolOpLeftBit(op)); }
    bool IsRightOp(BOOL_OP op) const { return Has(BoolOpRightBit(op)); }
    // Whether the link bounds the result of op (exactly one side inside).
    bool BoundsOp(BOOL_OP op) const { return IsLeftOp(op) != IsRightOp(op); }
    // Sets the operation bits of all five operations from the side bits.
    void SetOperationFlags();

    // Edge type for the reader: 2 bridge, 1 hole link, 0 otherwise.
    int GetEdgeType() const { return IsBridge() ? 2 : (GetHole() ? 1 : 0); }

private:
    Bool_Engine* m_engine;
    Bool_Node* m_begin;
    Bool_Node* m_end;
    uint32_t m_flags = 0;
    int32_t m_graphnum;
    Bool_Record* m_record = nullptr;
};
