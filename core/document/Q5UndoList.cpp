#include "core/document/Q5UndoList.h"

#include "components/KtDialogs.h"
#include "core/document/PageFaultAhead.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/LargePages.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr uint64_t kFirstSpare = 500;
constexpr uint64_t kGrowSpare = 1000;
constexpr uint64_t kLargePage = uint64_t{2} << 20;
// Message type that shows a single OK button.
constexpr int kOkOnly = 3;

constexpr uint64_t Trailer(uint32_t action, uint64_t size)
{
    return (uint64_t{action} << 32) | size;
}

constexpr uint32_t TrailerSize(uint64_t trailer)
{
    return static_cast<uint32_t>(trailer & 0xFFFFFFFFu);
}

constexpr uint32_t TrailerAction(uint64_t trailer)
{
    return static_cast<uint32_t>(trailer >> 32);
}

// A block for `words` words; a large one begins on a large page, so that
// none of it is left to small pages ahead of the first boundary.
uint64_t* NewBlock(uint64_t words)
{
    const uint64_t bytes = words * 8;
    if (bytes >= kLargePage) {
        const uint64_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
        if (void* p = std::aligned_alloc(kLargePage, static_cast<size_t>(rounded)))
            return static_cast<uint64_t*>(p);
    }
    return static_cast<uint64_t*>(std::malloc(static_cast<size_t>(bytes)));
}

// The words the inverse of the step on top of `list` takes on the other
// list: an added record comes back as a removal with its copy, a change as
// a change with a copy of the same size, anything else as a two-word
// record. An estimate: a wrong one only costs a growth. An added record's
// length is read where it lies until a later removal or change of the step
// may have moved it; from there on the mean record length stands for it.
uint64_t InverseWords(const TQ5UndoList& list, TRecordsView objects)
{
    const uint64_t used = objects.Data() ? objects.Used() : 0;
    const uint64_t mean = objects.Count() ? std::max<uint64_t>(used / objects.Count(), 1) : 1;
    uint64_t words = 1 + kGrowSpare;
    uint64_t added = 0;
    uint64_t taken = used;
    bool moved = false;
    uint32_t top = list.Top;
    while (list.Data && top > 0) {
        const uint64_t trailer = list.Data[top - 1];
        const uint32_t size = TrailerSize(trailer);
        if (size == 0 || size > top)
            break;
        top -= size;
        switch (TrailerAction(trailer)) {
        case uaNewOperation:
            return words + std::min(added, taken);
        case uaObjectAdded: {
            const uint64_t offset = size >= 2 ? list.Data[top] : 0;
            uint64_t length = mean;
            if (!moved && offset < used)
                length = std::min<uint64_t>(objects.Object(offset)->Length(), used - offset);
            words += 2;
            added += length;
            break;
        }
        case uaObjectChanged:
            words += size;
            taken += size;
            moved = moved || size > 2;
            break;
        default:
            // A record put back may be taken again by an earlier addition.
            words += 2;
            taken += size;
            moved = true;
            break;
        }
    }
    return words + std::min(added, taken);
}

} // namespace

TQ5UndoList::TQ5UndoList(TQ5Symbol* symbol) : Symbol(symbol) {}

TQ5UndoList::~TQ5UndoList()
{
    std::free(Data);
    std::free(redoAside_.data);
}

void TQ5UndoList::SetCanUndo(bool on)
{
    const uint8_t value = on ? 1 : 0;
    if (value == CanUndo)
        return;
    CanUndo = value;
    // The symbol panel marks edited symbols.
    if (SymbolsViewer)
        SymbolsViewer->Invalidate();
}

void TQ5UndoList::Discard()
{
    std::free(Data);
    Data = nullptr;
    Capacity = 0;
    Top = 0;
    Count = 0;
    placementsTo_ = 0;
}

void TQ5UndoList::Clear()
{
    DropRedoAside();
    Discard();
    SetCanUndo(false);
    suspended_ = false;
    pending_ = kNoStep;
}

bool TQ5UndoList::Reserve(uint64_t size)
{
    if (Data) {
        if (uint64_t{Top} + size < Capacity)
            return true;
        // Grown by half at a time, so that a step of a million records
        // costs a few dozen moves of the list, not one per thousand words;
        // when that much is not to be had, by what this record needs.
        const uint64_t capacity = uint64_t{Top} + size + kGrowSpare;
        if (capacity > std::numeric_limits<uint32_t>::max())
            return false;
        const uint64_t ample = std::min<uint64_t>(std::max(capacity, uint64_t{Capacity} + Capacity / 2),
                                                  std::numeric_limits<uint32_t>::max());
        uint64_t chosen = ample;
        auto* grown = static_cast<uint64_t*>(std::realloc(Data, static_cast<size_t>(ample) * 8));
        if (!grown && ample > capacity) {
            chosen = capacity;
            grown = static_cast<uint64_t*>(std::realloc(Data, static_cast<size_t>(capacity) * 8));
        }
        if (!grown)
            return false;
        Data = grown;
        Capacity = static_cast<uint32_t>(chosen);
        HintLargePages(Data);
        return true;
    }
    const uint64_t capacity = size + kFirstSpare;
    auto* fresh = capacity > std::numeric_limits<uint32_t>::max() ? nullptr : NewBlock(capacity);
    if (!fresh) {
        Capacity = 0;
        return false;
    }
    HintLargePages(fresh);
    Data = fresh;
    Capacity = static_cast<uint32_t>(capacity);
    Top = 0;
    Count = 0;
    return true;
}

bool TQ5UndoList::Push(uint32_t action, uint64_t value, const TVorObject* copy)
{
    // Every recorded change passes here; a step's start changes nothing.
    // A record added, removed or changed at an offset leaves those before
    // it as they were.
    if (action != uaNewOperation && !stepNoted_)
        Symbol->RecordsChanged(action == uaObjectAdded || action == uaObjectRemoved || action == uaObjectChanged ? value
                                                                                                                 : 0);
    if (!Recording)
        return false;
    // After a lost history the rest of the step would replay against records
    // that were never recorded: nothing is taken until the next step begins.
    if (suspended_) {
        if (action != uaNewOperation)
            return false;
        suspended_ = false;
    }
    if (action != uaNewOperation && pending_ != kNoStep) {
        OpenPendingStep();
        if (suspended_)
            return false;
    }
    const uint64_t copyLength = copy ? copy->Length() : 0;
    const uint64_t size = (copy || value != 0 ? 2 : 1) + copyLength;
    if (!Reserve(size)) {
        Symbol->UndoHistoryLost(this);
        return false;
    }
    uint64_t* at = Data + Top;
    Top += static_cast<uint32_t>(size);
    Data[Top] = 0;
    ++Count;
    if (size > 1)
        *at++ = value;
    if (copy) {
        std::memcpy(at, copy->Words(), static_cast<size_t>(copyLength) * 8);
        at += copyLength;
        if (copy->Kind() == okSymbol || copy->Kind() == okArray)
            placementsTo_ = Top;
    }
    *at = Trailer(action, size);
    if (!CanUndo)
        SetCanUndo(true);
    Symbol->OnUndoPush();
    return true;
}

void TQ5UndoList::ObjectAdded(uint64_t offset)
{
    Push(uaObjectAdded, offset, nullptr);
    LastAdded = static_cast<int64_t>(offset);
}

void TQ5UndoList::ObjectRemoved(uint64_t offset, const TVorObject* record)
{
    Push(uaObjectRemoved, offset, record);
    // The record added last has moved or is gone: another record may now lie
    // at its offset, and a change of that one must be recorded.
    if (LastAdded >= 0 && static_cast<int64_t>(offset) <= LastAdded)
        LastAdded = -1;
}

void TQ5UndoList::ObjectChanged(uint64_t offset, const TVorObject* record)
{
    if (static_cast<int64_t>(offset) == LastAdded) {
        // Not recorded (undoing the addition removes it whole), but changed.
        if (!stepNoted_)
            Symbol->RecordsChanged(offset);
        return;
    }
    Push(uaObjectChanged, offset, record);
    // A change before the record added last may resize it and move that one.
    if (LastAdded >= 0 && static_cast<int64_t>(offset) < LastAdded)
        LastAdded = -1;
}

void TQ5UndoList::RemovedMulti(uint32_t records, uint32_t words)
{
    Push(uaRemovedMulti, (uint64_t{records} << 32) | words, nullptr);
}

void TQ5UndoList::TakeBack(const TMark& mark)
{
    // A history lost in between has nothing of them left.
    if (!Data || Top < mark.top || Count < mark.count)
        return;
    Top = mark.top;
    placementsTo_ = std::min(placementsTo_, Top);
    Count = mark.count;
    Data[Top] = 0;
    LastAdded = mark.lastAdded;
    const bool stepGone = mark.pending == kStep && pending_ == kNoStep;
    pending_ = static_cast<TPendingStep>(mark.pending);
    SetCanUndo(mark.canUndo);
    if (stepGone)
        BringRedoBack();
}

void TQ5UndoList::NewOperation()
{
    LastAdded = -1;
    DropRedoAside();
    if (!Recording)
        return;
    // A lost history takes records again from this step on.
    suspended_ = false;
    pending_ = kStep;
}

void TQ5UndoList::NewOperationRedo()
{
    LastAdded = -1;
    DropRedoAside();
    if (!Recording)
        return;
    suspended_ = false;
    pending_ = kRedoStep;
}

void TQ5UndoList::OpenPendingStep()
{
    const TPendingStep step = pending_;
    pending_ = kNoStep;
    if (!Push(uaNewOperation, 0, nullptr))
        return;
    // A new step of the user's discards what could be redone, unless the
    // step is taken back.
    if (step == kStep && this == Symbol->UndoList.Made())
        SetRedoAside();
}

void TQ5UndoList::SetRedoAside()
{
    DropRedoAside();
    TQ5UndoList* redo = Symbol->RedoList().Made();
    if (!redo || redo == this)
        return;
    redoAside_ = {redo->Data, redo->Capacity, redo->Top, redo->placementsTo_, redo->Count, redo->CanUndo != 0, true};
    redo->Data = nullptr;
    redo->Capacity = 0;
    redo->Top = 0;
    redo->Count = 0;
    redo->Clear();
}

void TQ5UndoList::BringRedoBack()
{
    TQ5UndoList* redo = Symbol->RedoList().Made();
    // Only onto a redo list that took nothing meanwhile.
    if (!redoAside_.held || !redo || redo == this || redo->Data || redo->Count != 0) {
        DropRedoAside();
        return;
    }
    redo->Data = redoAside_.data;
    redo->Capacity = redoAside_.capacity;
    redo->Top = redoAside_.top;
    redo->placementsTo_ = redoAside_.placementsTo;
    redo->Count = redoAside_.count;
    redo->SetCanUndo(redoAside_.canUndo);
    redoAside_ = {};
}

void TQ5UndoList::DropRedoAside()
{
    std::free(redoAside_.data);
    redoAside_ = {};
}

bool TQ5UndoList::DropEmptyOperation()
{
    if (pending_ != kNoStep) {
        pending_ = kNoStep;
        return true;
    }
    if (!Data || Top == 0 || Count <= 0 || TrailerAction(Data[Top - 1]) != uaNewOperation)
        return false;
    uint32_t action = 0;
    uint64_t value = 0;
    const TVorObject* copy = nullptr;
    if (!Pop(action, value, copy))
        return false;
    BringRedoBack();
    return true;
}

void TQ5UndoList::PreAlloc(uint32_t words)
{
    if (Data) {
        if (uint64_t{Top} + words < Capacity)
            return;
        const uint64_t capacity = uint64_t{Top} + words;
        if (capacity > std::numeric_limits<uint32_t>::max())
            return;
        if (auto* grown = static_cast<uint64_t*>(std::realloc(Data, static_cast<size_t>(capacity) * 8))) {
            Data = grown;
            Capacity = static_cast<uint32_t>(capacity);
            HintLargePages(Data);
        }
        return;
    }
    if (words == 0)
        return;
    Data = NewBlock(words);
    if (!Data) {
        Capacity = 0;
        return;
    }
    HintLargePages(Data);
    Capacity = words;
    Top = 0;
    Count = 0;
    Data[0] = 0;
}

uint64_t* TQ5UndoList::AllocItem(uint32_t words)
{
    Symbol->RecordsChanged();
    if (!Recording || suspended_ || words == 0)
        return nullptr;
    if (pending_ != kNoStep) {
        OpenPendingStep();
        if (suspended_)
            return nullptr;
    }
    if (!Reserve(words)) {
        Symbol->UndoHistoryLost(this);
        return nullptr;
    }
    uint64_t* at = Data + Top;
    Top += words;
    Data[Top] = 0;
    ++Count;
    // The caller writes the item: it may be a placement's copy.
    placementsTo_ = Top;
    return at;
}

bool TQ5UndoList::Pop(uint32_t& action, uint64_t& value, const TVorObject*& copy)
{
    if (!Data || Top == 0 || Count <= 0) {
        SetCanUndo(false);
        return false;
    }
    const uint64_t trailer = Data[Top - 1];
    const uint32_t size = TrailerSize(trailer);
    if (size == 0 || size > Top)
        return false;
    const uint32_t start = Top - size;
    action = TrailerAction(trailer);
    value = size >= 2 ? Data[start] : 0;
    copy = size >= 3 ? reinterpret_cast<const TVorObject*>(Data + start + 1) : nullptr;
    Top = start;
    placementsTo_ = std::min(placementsTo_, Top);
    // The copy behind the value word stays readable until the next push.
    // A replay leaves the end word for its end, so that a step it cannot
    // finish comes back as it was.
    if (!replaying_)
        Data[Top] = 0;
    if (--Count == 0)
        SetCanUndo(false);
    return true;
}

const uint64_t* TQ5UndoList::PopMulti(uint64_t value)
{
    if (!Data || Top == 0)
        return nullptr;
    const uint64_t records = value >> 32;
    if (records > static_cast<uint64_t>(Count < 0 ? 0 : Count))
        return nullptr;
    // The records are checked before any is dropped.
    uint32_t top = Top;
    for (uint64_t i = 0; i < records; ++i) {
        const uint32_t size = top ? TrailerSize(Data[top - 1]) : 0;
        if (size == 0 || size > top)
            return nullptr;
        top -= size;
    }
    const uint64_t* trailer = Data + Top - 1;
    Top = top;
    placementsTo_ = std::min(placementsTo_, Top);
    Count -= static_cast<int32_t>(records);
    if (Count == 0)
        SetCanUndo(false);
    return trailer;
}

void TQ5UndoList::ChangeLayerIndex(int32_t oldLayer, int32_t newLayer)
{
    Symbol->RecordsChanged();
    uint32_t top = Top;
    while (Data && top > 0) {
        const uint64_t trailer = Data[top - 1];
        const uint32_t size = TrailerSize(trailer);
        if (size == 0 || size > top)
            break;
        top -= size;
        const uint32_t action = TrailerAction(trailer);
        if (size >= 3 && (action == uaObjectRemoved || action == uaObjectChanged)) {
            auto* copy = reinterpret_cast<TVorObject*>(Data + top + 1);
            if (copy->NeedsLayer() && copy->GetLayer() == oldLayer)
                copy->SetLayer(newLayer);
        }
    }
}

void TQ5UndoList::ForEachStepCopy(const std::function<void(const TVorObject*)>& each) const
{
    uint32_t top = Top;
    while (Data && top > 0) {
        const uint64_t trailer = Data[top - 1];
        const uint32_t size = TrailerSize(trailer);
        const uint32_t action = TrailerAction(trailer);
        if (size == 0 || size > top || action == uaNewOperation)
            break;
        top -= size;
        if (size >= 3 && (action == uaObjectRemoved || action == uaObjectChanged))
            each(reinterpret_cast<const TVorObject*>(Data + top + 1));
    }
}

std::vector<int32_t> TQ5UndoList::StepPlacements() const
{
    std::vector<int32_t> indices;
    ForEachStepCopy([&](const TVorObject* copy) {
        if (copy->Kind() == okSymbol || copy->Kind() == okArray)
            indices.push_back(copy->SymbolIndex());
    });
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

uint32_t TQ5UndoList::UndoOne()
{
    if (!stepNoted_)
        Symbol->RecordsChanged();
    if (!Data || Top == 0 || Count <= 0) {
        SetCanUndo(false);
        return 0;
    }
    uint32_t action = 0;
    uint64_t value = 0;
    const TVorObject* copy = nullptr;
    if (!Pop(action, value, copy)) {
        replayFailed_ = true;
        return 0;
    }
    bool replayed = true;
    switch (action) {
    case uaObjectAdded:
        replayed = Symbol->UndoAdd(value);
        break;
    case uaObjectRemoved:
        replayed = copy && Symbol->UndoRemove(value, copy);
        break;
    case uaObjectChanged:
        replayed = Symbol->UndoChange(value, copy);
        break;
    case uaRemovedMulti: {
        const uint64_t* trailer = PopMulti(value);
        replayed = trailer && Symbol->UndoRemoveMulti(value, trailer);
        if (Data && !replaying_)
            Data[Top] = 0;
        break;
    }
    case uaNewOperation:
        break;
    default:
        ShowQ6Message(u"Unknown undo action...", kOkOnly);
        return 0;
    }
    if (!replayed) {
        replayFailed_ = true;
        return 0;
    }
    return action;
}

bool TQ5UndoList::RollBack(const TMark& mark)
{
    if (!Data || Top < mark.top || Count < mark.count)
        return false;
    TQ5UndoList* inverse = this == Symbol->UndoList.Get() ? Symbol->RedoList().Get() : Symbol->UndoList.Get();
    const uint8_t recording = inverse->Recording;
    inverse->Recording = 0;
    replaying_ = true;
    bool replayed = true;
    while (replayed && Top > mark.top) {
        // A record added at the end, as a command's results are, goes by
        // shortening the list: that needs no memory, which a command that
        // ran out of it has none of. Anything else is replayed on its own.
        const uint64_t trailer = Data[Top - 1];
        const uint32_t size = TrailerSize(trailer);
        if (TrailerAction(trailer) == uaObjectAdded && size <= Top &&
            Symbol->DropLastRecord(size >= 2 ? Data[Top - 2] : 0)) {
            uint32_t action = 0;
            uint64_t value = 0;
            const TVorObject* copy = nullptr;
            Pop(action, value, copy);
            continue;
        }
        replayed = UndoOne() != 0;
    }
    replaying_ = false;
    replayFailed_ = false;
    inverse->Recording = recording;
    TakeBack(mark);
    return replayed;
}

bool TQ5UndoList::Undo()
{
    // A step that holds nothing yet is not the one to take back.
    pending_ = kNoStep;
    DropRedoAside();
    Symbol->DeSelectAll();
    // The other list takes the whole step's inverse in one block, not in
    // dozens of growths each touched anew.
    TQ5UndoList* inverse = this == Symbol->UndoList.Get() ? Symbol->RedoList().Get() : Symbol->UndoList.Get();
    const uint64_t* block = nullptr;
    uint32_t from = 0;
    if (inverse != this && inverse->Recording && !inverse->suspended_) {
        inverse->PreAlloc(static_cast<uint32_t>(
            std::min<uint64_t>(InverseWords(*this, Symbol->Records()), std::numeric_limits<uint32_t>::max() / 2)));
        block = inverse->Data;
        from = inverse->Top;
    }
    TPageFaultAhead ahead(block ? block + from : nullptr, block ? block + inverse->Capacity : nullptr);
    replaying_ = true;
    bool whole = false;
    // The step's records count as changed once here, before any of them
    // is, and once when it ends (EndReplay): in between nothing reads them
    // but the replay, and a million of them pay no note each.
    Symbol->RecordsChanged();
    // Whichever way the loop is left, records note their changes again.
    struct TNoted {
        TQ5UndoList* one;
        TQ5UndoList* other;
        ~TNoted() { one->stepNoted_ = other->stepNoted_ = false; }
    } noted{this, inverse};
    try {
        Symbol->BeginReplay();
        // Without a step each record would be written on its own, and a
        // shortage part-way would leave half of them written.
        if (!Symbol->CExtra().Replay)
            replayFailed_ = true;
        stepNoted_ = inverse->stepNoted_ = true;
        while (!replayFailed_) {
            const uint32_t action = UndoOne();
            // A block that moved or went is not faulted in any further.
            if (inverse->Data != block)
                ahead.Stop();
            if (action == uaNewOperation || action == 0)
                break;
        }
        stepNoted_ = inverse->stepNoted_ = false;
        whole = Symbol->EndReplay(!replayFailed_);
    } catch (const std::bad_alloc&) {
        stepNoted_ = inverse->stepNoted_ = false;
        // This list could not be replayed for memory: nothing of it stays.
        Symbol->EndReplay(false);
        if (Symbol->ReplayGuarded)
            Symbol->ReplayShort = 1;
    }
    ahead.Stop();
    replaying_ = false;
    replayFailed_ = false;
    if (!whole) {
        Symbol->UndoHistoryLost(nullptr);
        return false;
    }
    if (Data)
        Data[Top] = 0;
    // The records are whole; the status line is only a view of them.
    try {
        Symbol->EvaluateSelection();
    } catch (const std::bad_alloc&) {
    }
    return true;
}

void TQ5UndoList::Restore(const TMark& mark)
{
    Top = Data ? mark.top : 0;
    placementsTo_ = Data ? mark.placementsTo : 0;
    Count = Data ? mark.count : 0;
    if (Data)
        Data[Top] = 0;
    LastAdded = mark.lastAdded;
    pending_ = static_cast<TPendingStep>(mark.pending);
    SetCanUndo(mark.canUndo && Data != nullptr);
}

void TQ5UndoList::ForEachMarkAbove(uint32_t top, const std::function<void(uint64_t)>& each) const
{
    uint32_t at = Top;
    while (Data && at > top) {
        const uint64_t trailer = Data[at - 1];
        const uint32_t size = TrailerSize(trailer);
        if (size == 0 || size > at - top)
            break;
        at -= size;
        // A mark of the record at offset 0 has no value word.
        if (size <= 2 && TrailerAction(trailer) == uaObjectChanged)
            each(size == 2 ? Data[at] : 0);
    }
}
