// The symbol's side of undo and redo: replaying one recorded change on the
// objects list and reporting its inverse to the other list.

#include "core/document/Q5Symbol.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/VorObject.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kReplaySpare = 1000;

} // namespace

TQ5UndoList* TQ5Symbol::InverseList() const
{
    return Redoing ? UndoList.Get() : RedoList().Get();
}

void TQ5Symbol::OnUndoPush()
{
    DefinitionChanged = 1;
    if (Layout)
        Layout->BackupPending = true;
}

void TQ5Symbol::UndoHistoryLost(TQ5UndoList* failed)
{
    if (failed) {
        failed->Clear();
        failed->Suspend();
    }
    for (TQ5UndoList* list : {UndoList.Get(), RedoList().Get()})
        if (list != failed && !list->IsReplaying())
            list->Clear();
    // Nothing shows these changes any more: closing must still ask to save.
    if (Layout)
        Layout->Changed = true;
    ShowQ6Error("Not enough memory for the undo history of symbol '" + Name +
                "'.\nThe undo history of this symbol has been cleared.");
}

namespace {

// The step that undo or redo opens on the other list starts with a marker
// per record selected now: replayed last, they give back the selection as
// it is before this undo or redo (that a command left, say, for its redo).
void MarkSelection(TQ5Symbol* s, TQ5UndoList* list)
{
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject())
        list->Push(uaObjectChanged, s->Objects.Offset(r), nullptr);
}

} // namespace

void TQ5Symbol::Undo()
{
    Redoing = 0;
    RedoList()->SetRecording(true);
    RedoList()->NewOperation();
    MarkSelection(this, RedoList().Get());
    UndoList->Undo();
    UpdateSubsymbolList();
    for (uint32_t i = 0; i < NumSubsymbols; ++i)
        ResolveChild(Subsymbols[i]);
}

void TQ5Symbol::Redo()
{
    Redoing = 1;
    UndoList->NewOperationRedo();
    MarkSelection(this, UndoList.Get());
    RedoList()->Undo();
    Redoing = 0;
    UpdateSubsymbolList();
    for (uint32_t i = 0; i < NumSubsymbols; ++i)
        ResolveChild(Subsymbols[i]);
}

bool TQ5Symbol::UndoAdd(uint64_t offset)
{
    if (!Objects.data || offset >= Objects.used)
        return false;
    TVorObject* record = Objects.Object(offset);
    const uint64_t length = record->Length();
    if (length == 0 || offset + length > Objects.used)
        return false;
    InverseList()->ObjectRemoved(offset, record);
    MoveWords(offset, offset + length, Objects.used - offset - length);
    Objects.used -= length;
    Objects.AddZero();
    --Objects.count;
    return true;
}

bool TQ5Symbol::UndoRemove(uint64_t offset, const TVorObject* copy)
{
    const uint64_t length = copy->Length();
    const uint64_t used = Objects.data ? Objects.used : 0;
    if (length == 0 || offset > used)
        return false;
    // Other edits may have shrunk the buffer since the record was removed.
    if ((!Objects.data || Objects.used + length >= Objects.capacity) && !GrowObjects(length + 1, kReplaySpare))
        return false;
    InverseList()->ObjectAdded(offset);
    MoveWords(offset + length, offset, Objects.used - offset);
    std::memcpy(Objects.data + offset, copy->Words(), static_cast<size_t>(length) * 8);
    Objects.used += length;
    Objects.AddZero();
    ++Objects.count;
    const TVorObject* restored = Objects.Object(offset);
    if ((restored->Kind() == okSymbol || restored->Kind() == okArray) && Layout) {
        const int32_t index = restored->SymbolIndex();
        if (!Layout->FindSymbol(index)) {
            std::string name = "Empty symbol " + std::to_string(index);
            while (Layout->FindSymbol(name))
                name += "a";
            if (TQ5Symbol* symbol = Layout->AddSymbol(index, name)) {
                symbol->UndoList->SetRecording(true);
                symbol->RedoList()->SetRecording(true);
                symbol->UpdateSubsymbolList();
                // A new definition that no undo list shows.
                Layout->Changed = true;
            }
        }
    }
    return true;
}

bool TQ5Symbol::UndoChange(uint64_t offset, const TVorObject* copy)
{
    if (!Objects.data || offset >= Objects.used)
        return false;
    TVorObject* record = Objects.Object(offset);
    if (record->Length() == 0 || offset + record->Length() > Objects.used)
        return false;
    if (!copy) {
        // A selection marker.
        record->Select();
        return true;
    }
    const uint32_t length = copy->Length();
    if (length == 0)
        return false;
    // Not ObjectChanged: its shortcut for a record added in the same step
    // holds only in the order of editing. The inverse list is replayed the
    // other way round, and the records between depend on this change's size.
    InverseList()->Push(uaObjectChanged, offset, record);
    if (length != record->Length()) {
        record = ResizeObject(record, length);
        if (!record)
            return false;
    }
    std::memcpy(record->Words(), copy->Words(), size_t{length} * 8);
    return true;
}

bool TQ5Symbol::UndoRemoveMulti(uint64_t value, const uint64_t* trailer)
{
    const uint64_t records = value >> 32;
    const uint64_t words = value & 0xFFFFFFFFu;
    if (records == 0)
        return words == 0;
    // The removal records lie below the trailer, the highest offset first.
    // They are checked against the list before anything moves.
    std::vector<const uint64_t*> starts;
    starts.reserve(static_cast<size_t>(records));
    uint64_t total = 0;
    uint64_t boundary = (Objects.data ? Objects.used : 0) + words;
    const uint64_t* t = trailer;
    for (uint64_t i = 0; i < records; ++i) {
        const uint32_t size = static_cast<uint32_t>(*t & 0xFFFFFFFFu);
        if (static_cast<uint32_t>(*t >> 32) != uaObjectRemoved || size < 3)
            return false;
        const uint64_t* start = t - size + 1;
        const uint64_t offset = start[0];
        const uint64_t length = reinterpret_cast<const TVorObject*>(start + 1)->Length();
        if (length != size - 2 || offset + length > boundary)
            return false;
        boundary = offset;
        total += length;
        starts.push_back(start);
        t = start - 1;
    }
    if (total != words)
        return false;
    if ((!Objects.data || Objects.used + words >= Objects.capacity) && !GrowObjects(words + 1, kReplaySpare))
        return false;
    // From the old end towards the start: the words between this copy's end
    // and the previous copy move up to their old place, then the copy goes in.
    uint64_t shift = words;
    boundary = Objects.used + words;
    for (const uint64_t* start : starts) {
        const uint64_t offset = start[0];
        const auto* copy = reinterpret_cast<const TVorObject*>(start + 1);
        const uint64_t length = copy->Length();
        const uint64_t behind = offset + length;
        MoveWords(behind, behind - shift, boundary - behind);
        std::memcpy(Objects.data + offset, copy->Words(), static_cast<size_t>(length) * 8);
        shift -= length;
        boundary = offset;
    }
    Objects.used += words;
    Objects.AddZero();
    Objects.count += records;
    // Redo removes exactly the restored records, highest offset first. (A
    // walk over the selection would also catch records that an earlier
    // removal of the same step restored, and remove those twice.)
    if (!Redoing)
        for (auto it = starts.rbegin(); it != starts.rend(); ++it)
            RedoList()->ObjectAdded((*it)[0]);
    return true;
}
