// The undo and redo stacks of one symbol.
//
// A stack of records packed in 8-byte words. Each record ends with a trailer
// word (action << 32 | size in words); before it lie, when present, a value
// word (the record's word offset in the symbol, or for a multiple removal
// records << 32 | words) and a complete copy of the object record as it was.
// A boundary record (uaNewOperation) separates user steps. A step is opened
// when its first record comes: a command that opens one and then changes
// nothing (a cancelled dialog, settings that match already) leaves no empty
// step for undo to spend and keeps the redo list. The redo list a step's
// opening set aside comes back when the step is taken back whole
// (TakeBack): a refused command changes neither list.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class TQ5Symbol;
class TVorObject;

enum UndoAction : uint32_t {
    uaObjectAdded = 100,
    uaObjectRemoved = 200,
    uaObjectChanged = 300,
    uaRemovedMulti = 400,
    uaNewOperation = 900,
};

class TQ5UndoList {
public:
    explicit TQ5UndoList(TQ5Symbol* symbol);
    ~TQ5UndoList();
    TQ5UndoList(const TQ5UndoList&) = delete;
    TQ5UndoList& operator=(const TQ5UndoList&) = delete;

    bool Push(uint32_t action, uint64_t value, const TVorObject* copy);
    void ObjectAdded(uint64_t offset);
    void ObjectRemoved(uint64_t offset, const TVorObject* record);
    void ObjectChanged(uint64_t offset, const TVorObject* record);
    void RemovedMulti(uint32_t records, uint32_t words);
    void NewOperation();
    void NewOperationRedo();
    // Takes back a step that stayed empty; false when the step holds
    // anything.
    bool DropEmptyOperation();
    // Whether a step was opened and has no record yet.
    bool OperationPending() const { return pending_ != kNoStep; }
    void Clear();
    void PreAlloc(uint32_t words);
    uint64_t* AllocItem(uint32_t words);
    bool Pop(uint32_t& action, uint64_t& value, const TVorObject*& copy);
    // Drops the records below the top without replaying them; returns the
    // trailer that was on top before. The stack's end word is not written
    // (the dropped records are still read by the caller).
    const uint64_t* PopMulti(uint64_t value);
    void SetCanUndo(bool on);
    void ChangeLayerIndex(int32_t oldLayer, int32_t newLayer);
    uint32_t UndoOne();
    // Replays the step on top; false when a record could not be replayed
    // or memory was short (the objects list is then as it was; the history
    // is dropped with its notice unless the symbol's Undo or Redo takes the
    // step back whole). While it runs, the records popped keep every word,
    // so that Restore can bring them back.
    bool Undo();
    // The symbol indices that the placement records of the step on top
    // would bring back (the copies of removed and changed records down to
    // the step's boundary), each once; the list stays as it is.
    std::vector<int32_t> StepPlacements() const;
    // The copies of the removed and changed records of the step on top,
    // which its replay would bring back, newest first.
    void ForEachStepCopy(const std::function<void(const TVorObject*)>& each) const;
    // Whether a copy of a placement may lie anywhere in the list; false
    // when none does (a list of shapes and labels brings back no link and
    // nothing a child puts down).
    bool MayHoldPlacements() const { return placementsTo_ != 0; }

    void SetRecording(bool on) { Recording = on; }
    bool GetCanUndo() const { return CanUndo != 0; }
    // Whether this list's `Undo` is running.
    bool IsReplaying() const { return replaying_; }
    // After a lost history the list takes no records until the next boundary.
    void Suspend() { suspended_ = true; }
    // The top of the stack, so that the records pushed after it can be taken
    // back when the changes they describe could not be made after all.
    // The step still to be opened and whether there was anything to undo
    // come back with them.
    struct TMark {
        uint32_t top;
        int32_t count;
        int64_t lastAdded;
        uint8_t pending;
        bool canUndo;
        uint32_t placementsTo;
    };
    TMark Mark() const { return {Top, Count, LastAdded, pending_, CanUndo != 0, placementsTo_}; }
    // Back to the mark; a step opened since goes with its records, and the
    // redo list its opening set aside comes back.
    void TakeBack(const TMark& mark);
    // Replays the records pushed after `mark`, newest first, without
    // offering their inverse to the other list, and takes them back: the
    // changes they describe are undone as if never made. False when the
    // history since the mark was lost or a record could not be replayed.
    bool RollBack(const TMark& mark);
    // Back to `mark`, above or below the top: records popped since come
    // back as they lie, records pushed since go.
    void Restore(const TMark& mark);
    // The offsets of the selection marks (changes without a copy) pushed
    // above `top`, newest first.
    void ForEachMarkAbove(uint32_t top, const std::function<void(uint64_t)>& each) const;

    uint64_t* Data = nullptr;
    uint32_t Capacity = 0;
    uint32_t Top = 0;
    int32_t Count = 0;
    TQ5Symbol* Symbol = nullptr;
    int64_t LastAdded = -1;
    uint8_t CanUndo = 0;
    uint8_t Recording = 0;

private:
    // Room for `size` more words at Top; false (nothing changed) on failure.
    bool Reserve(uint64_t size);
    void Discard();
    // Writes the boundary of a step opened before this record.
    void OpenPendingStep();
    // The redo list that the opening of the user's step on top set aside:
    // kept until the step is taken back (and it returns) or the next step
    // or replay begins (and it goes).
    struct TSetAside {
        uint64_t* data = nullptr;
        uint32_t capacity = 0;
        uint32_t top = 0;
        uint32_t placementsTo = 0;
        int32_t count = 0;
        bool canUndo = false;
        bool held = false;
    };
    void SetRedoAside();
    void BringRedoBack();
    void DropRedoAside();

    enum TPendingStep : uint8_t { kNoStep, kStep, kRedoStep };
    TPendingStep pending_ = kNoStep;

    // No copy of a placement lies above this height of the stack; 0 when
    // the list holds none. Raised by each such copy pushed, lowered with
    // the top, so it may stay above the highest one left, never below.
    uint32_t placementsTo_ = 0;
    bool replaying_ = false;
    // A replayed step of this symbol is under way, whose change is noted
    // at its ends: the records it pushes and pops note none of their own.
    bool stepNoted_ = false;
    bool suspended_ = false;
    bool replayFailed_ = false;
    TSetAside redoAside_;
};
