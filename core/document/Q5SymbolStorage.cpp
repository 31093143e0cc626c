// How records enter, change size in and leave a symbol's objects list.
// Every change is reported to the undo list by word offset.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/LargePages.h"
#include "core/objects/VorObject.h"
#include "foundation/KtStackRoom.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSubsymbolStep = 20;
// Most symbols place few others: the list starts with this many entries.
constexpr uint32_t kFirstSubsymbols = 4;

// A list of this many entries or more keeps an index behind its entries,
// in the same block: a head (entries covered, cell count) and open-addressed
// cells holding an entry's position + 1 (0: free), keyed by the child index.
// Shorter lists are searched from the start. The head lets a list that was
// cut short or rewritten be indexed again before the next look-up.
constexpr uint32_t kIndexedFrom = 40;
constexpr uint32_t kIndexHead = 2;
constexpr uint32_t kIndexStale = UINT32_MAX;
// More children than symbol indices exist; keeps the index's sizes in 32 bits.
constexpr uint32_t kMaxSubsymbols = uint32_t{1} << 30;

uint32_t IndexCells(uint32_t capacity)
{
    // At most two thirds of the cells are taken.
    return capacity < kIndexedFrom ? 0 : std::bit_ceil(capacity + capacity / 2 + 1);
}

size_t SubsymbolBlockBytes(uint32_t capacity)
{
    const uint32_t cells = IndexCells(capacity);
    return sizeof(SubsymbolEntry) * capacity + (cells ? sizeof(uint32_t) * (kIndexHead + cells) : 0);
}

uint32_t* ChildIndex(SubsymbolEntry* entries, uint32_t capacity)
{
    return entries && IndexCells(capacity) ? reinterpret_cast<uint32_t*>(entries + capacity) : nullptr;
}

// A fresh block's index covers no entry yet.
void MarkIndexStale(SubsymbolEntry* entries, uint32_t capacity)
{
    if (uint32_t* index = ChildIndex(entries, capacity)) {
        index[0] = kIndexStale;
        index[1] = IndexCells(capacity);
    }
}

uint32_t HomeCell(int32_t key, uint32_t mask)
{
    // Child indices are mostly consecutive: the multiply spreads them.
    return static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(key)} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Indexes the entry at `position` unless an earlier one has the same child,
// so that a look-up finds the first, as a search from the start would.
void IndexEntry(const SubsymbolEntry* entries, uint32_t* index, uint32_t position)
{
    uint32_t* cells = index + kIndexHead;
    const uint32_t mask = index[1] - 1;
    const int32_t key = entries[position].index;
    for (uint32_t i = HomeCell(key, mask);; i = (i + 1) & mask) {
        if (cells[i] == 0) {
            cells[i] = position + 1;
            return;
        }
        if (entries[cells[i] - 1].index == key)
            return;
    }
}

constexpr uint64_t kResizeSpare = 1000;

// The record behind a record and its members, the members found the way a
// deletion reports them: up to the member count, while they carry ofMember,
// each with its own members. Null at the end of the list.
TVorObject* BehindWithMembers(const TVorObject* record)
{
    TVorObject* p = record->NextObject();
    const unsigned members = record->NumObjects();
    // Once per level of groups in groups.
    for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i)
        ktstack::WithRoom([&] { p = BehindWithMembers(p); });
    return p;
}

template <class F> void ForEachRecord(const TVorObjectList& list, F f)
{
    if (!list.data || list.count == 0)
        return;
    for (auto* r = reinterpret_cast<TVorObject*>(list.data); r; r = r->NextObject())
        f(r);
}

bool IsReference(const TVorObject* r)
{
    return r->Kind() == okSymbol || r->Kind() == okArray;
}

} // namespace

// ---------------------------------------------------------------- buffer moves

std::atomic<uint64_t> ListWordsMoved{0};

void TQ5Symbol::MoveWords(uint64_t to, uint64_t from, uint64_t count)
{
    ListWordsMoved.fetch_add(count, std::memory_order_relaxed);
    if (count && to != from)
        std::memmove(objects_.data + to, objects_.data + from, static_cast<size_t>(count) * 8);
}

void TQ5Symbol::TranslateSingleSelected(const uint64_t* oldData)
{
    if (CExtra().SingleSelected && oldData)
        Extra().SingleSelected = objects_.Object(static_cast<uint64_t>(CExtra().SingleSelected->Words() - oldData));
}

void TQ5Symbol::StoreShownSet(const uint64_t* oldData)
{
    if (!oldData)
        return;
    for (uint32_t k = 0; k < CExtra().NumAltData; ++k)
        if (CExtra().AltData[k].data == oldData)
            CExtra().AltData[k] = objects_;
}

bool TQ5Symbol::GrowObjects(uint64_t words, uint64_t reserve, uint64_t least)
{
    const uint64_t* old = objects_.data;
    // Offsets are taken before the old block may be released.
    const bool hasSingle = CExtra().SingleSelected && old;
    const uint64_t single = hasSingle ? static_cast<uint64_t>(CExtra().SingleSelected->Words() - old) : 0;
    if (!objects_.AllocMore(words, reserve, least))
        return false;
    // A list of many records faults its growth in 2 MB steps instead of
    // pages, as the readers' own blocks do.
    HintLargePages(objects_.data);
    if (hasSingle)
        Extra().SingleSelected = objects_.Object(single);
    StoreShownSet(old);
    return true;
}

// ---------------------------------------------------------------- appending and resizing

TVorObject* TQ5Symbol::AllocObject(uint32_t words)
{
    // The new record goes behind the others, which stay as they are.
    RecordsChanged(objects_.data ? objects_.used : 0);
    // One word must always stay free for the end marker.
    const uint64_t reserve = TVorObjectList::GrowthFor(objects_.data ? objects_.used : 0, GrowthReserve);
    // A file being read grows the symbol in steps of its growth reserve at
    // least: a step that cannot be had ends the read for want of memory,
    // and what the step would have taken stays for the rest of the load and
    // the editor.
    const uint64_t least = Layout && Layout->Reading() ? static_cast<uint64_t>(GrowthReserve) : 0;
    if (!objects_.data) {
        if (TQ5SymbolExtra* e = MadeExtra())
            e->SingleSelected = nullptr;
        if (!objects_.AllocMore(words, reserve)) {
            ++StoreFailures;
            return nullptr;
        }
        objects_.data[0] = 0;
        objects_.count = 1;
        objects_.used = words;
        objects_.AddZero();
        return objects_.Object(0);
    }
    const uint64_t at = objects_.used;
    if (objects_.used + words >= objects_.capacity && !GrowObjects(words, reserve, least)) {
        ++StoreFailures;
        if (TQ5SymbolExtra* e = MadeExtra())
            e->SingleSelected = nullptr;
        return nullptr;
    }
    objects_.used += words;
    objects_.AddZero();
    ++objects_.count;
    return objects_.Object(at);
}

bool TQ5Symbol::DropLastRecord(uint64_t offset)
{
    if (!objects_.data || offset >= objects_.used || objects_.count == 0)
        return false;
    const TVorObject* record = objects_.Object(offset);
    if (record->Length() == 0 || offset + record->Length() != objects_.used)
        return false;
    return DropRecordsFrom(offset);
}

bool TQ5Symbol::DropRecordsFrom(uint64_t offset)
{
    if (!objects_.data || offset >= objects_.used)
        return false;
    uint64_t records = 0;
    for (uint64_t at = offset; at < objects_.used; ++records) {
        const uint32_t length = objects_.Object(at)->Length();
        if (length == 0 || records >= objects_.count)
            return false;
        at += length;
    }
    RecordsChanged();
    if (TQ5SymbolExtra* e = MadeExtra(); e && e->SingleSelected && objects_.Offset(e->SingleSelected) >= offset)
        e->SingleSelected = nullptr;
    objects_.used = offset;
    objects_.count -= records;
    objects_.AddZero();
    return true;
}

bool TQ5Symbol::ReserveObjects(uint64_t words)
{
    if (!objects_.data || objects_.used + words < objects_.capacity)
        return true;
    return GrowObjects(words + 1, 0);
}

TVorObject* TQ5Symbol::ResizeObject(TVorObject* record, uint32_t length)
{
    const uint32_t old = record->Length();
    if (length == old)
        return record;
    if (length == 0 || !objects_.data)
        return nullptr;
    RecordsChanged();
    const uint64_t off = objects_.Offset(record);
    const int64_t diff = static_cast<int64_t>(length) - static_cast<int64_t>(old);
    if (diff > 0 && objects_.used + static_cast<uint64_t>(diff) >= objects_.capacity &&
        !GrowObjects(static_cast<uint64_t>(diff) + kResizeSpare, 0)) {
        ++StoreFailures;
        return nullptr;
    }
    const uint64_t tail = off + old;
    MoveWords(off + length, tail, objects_.used - tail);
    objects_.used = static_cast<uint64_t>(static_cast<int64_t>(objects_.used) + diff);
    objects_.AddZero();
    record = objects_.Object(off);
    record->SetLength(length);
    if (CExtra().SingleSelected) {
        const uint64_t single = objects_.Offset(CExtra().SingleSelected);
        if (single > off)
            Extra().SingleSelected = objects_.Object(static_cast<uint64_t>(static_cast<int64_t>(single) + diff));
    }
    return record;
}

vorrec::TBuilt TQ5Symbol::StoredRecord(const TQ5Symbol& holder, const TVorObject* record)
{
    bool stored = OwnList(holder).Holds(record);
    if (const TQ5SymbolExtra* e = holder.MadeExtra(); e && e->AltData)
        for (uint32_t i = 0; i < e->NumAltData && !stored; ++i)
            stored = e->AltData[i].Holds(record);
    return stored ? vorrec::TBuilt(record, TFieldFit::Holds, true) : vorrec::TBuilt();
}

TStored TQ5Symbol::Append(const vorrec::TBuilt& built)
{
    if (!built.Holds() || built.Record()->Length() == 0)
        return TStored::Unbuilt(built);
    const TVorObject* record = built.Record();
    // A placement built afresh outside a read takes the checked road.
    if (IsReference(record) && !built.Stored() && !(Layout && Layout->Reading()))
        return AddObject(built);
    // A placement read from a file is weighed by the range pass after the
    // load, its children then complete.
    const TAdmitted pass = Admit(built, nullptr, false);
    if (!pass.Admitted())
        return pass.Cause();
    return TStored::Allocated(CopyToEnd(pass));
}

TAdmitted TQ5Symbol::Admit(const vorrec::TBuilt& built, const TQ5Symbol* child, bool ownBox)
{
    const TVorObject* record = built.Record();
    if (!built.Holds() || record->Length() == 0)
        return TAdmitted(this, record, TStored::Unbuilt(built));
    // A record copied out of a symbol's list passed the gate where it lay:
    // the road that copies it answers for its links (a flatten lifts
    // placements a level up, which adds none that could close a loop).
    const bool stored = built.Stored();
    if (!stored)
        if (TStored admitted = PlacementAdmitted(record, child); !admitted.Stored())
            return TAdmitted(this, record, admitted);
    double box[4];
    const TStored fits = FitsWherePlaced(record, child, box, ownBox && !stored);
    return TAdmitted(this, record, fits, box);
}

TVorObject* TQ5Symbol::CopyToEnd(const TAdmitted& pass)
{
    if (!pass.Admitted() || pass.Symbol() != this)
        return nullptr;
    const TVorObject* record = pass.Record();
    const uint32_t length = record->Length();
    // A record of this very list is found again by its offset after growth.
    const bool own = objects_.Holds(record);
    const uint64_t source = own ? objects_.Offset(record) : 0;
    TVorObject* stored = AllocObject(length);
    if (!stored)
        return nullptr;
    if (own)
        record = objects_.Object(source);
    std::memcpy(stored->Words(), record->Words(), size_t{length} * 8);
    return stored;
}

bool TQ5Symbol::ReplaceTail(uint64_t from, const std::vector<uint64_t>& words, uint64_t records, int64_t single)
{
    if (!objects_.data)
        return words.empty();
    RecordsChanged();
    const uint64_t used = from + words.size();
    if (used >= objects_.capacity && !GrowObjects(used - objects_.used + kResizeSpare, 0))
        return false;
    if (!words.empty())
        std::memcpy(objects_.data + from, words.data(), words.size() * 8);
    objects_.used = used;
    objects_.count = records;
    objects_.AddZero();
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SingleSelected = single >= 0 ? objects_.Object(static_cast<uint64_t>(single)) : nullptr;
    return true;
}

TStored TQ5Symbol::PlacementAdmitted(const TVorObject* record, const TQ5Symbol* child)
{
    // A symbol placed here already adds no link.
    if (!IsReference(record) || !Layout || Layout->Reading() || FindSubsymbol(record->SymbolIndex()))
        return TStored::Done();
    const int32_t index = record->SymbolIndex();
    const TQ5Symbol* placed = child && child->Index == index ? child : Layout->FindSymbol(index);
    return placed ? Layout->AdmitPlacements(this, {placed}) : TStored::Done();
}

TStored TQ5Symbol::FitsWherePlaced(const TVorObject* record, const TQ5Symbol* child)
{
    if (Layout && Layout->Reading())
        return TStored::Done();
    double box[4];
    return FitsWherePlaced(record, child, box, true);
}

TStored TQ5Symbol::FitsWherePlaced(const TVorObject* record, const TQ5Symbol* child, double* box, bool ownBox)
{
    box[0] = box[1] = kEmptyMin;
    box[2] = box[3] = kEmptyMax;
    if (record->Length() == 0)
        return TStored::Done();
    // A group's or a text's box is that of its members, which answer for
    // themselves (a copy of the head alone has none behind it).
    if (IsReference(record)) {
        const int32_t index = record->SymbolIndex();
        // What a placement puts down is its child as the child is now, which
        // may have changed since the record was made (a step replayed): a
        // box past the range keeps it out like a field that could not hold
        // its value, wherever this symbol is placed or not.
        PlacementBounds(record, child && child->Index == index ? child : Layout ? Layout->FindSymbol(index) : nullptr,
                        box);
        if (ownBox && box[0] <= box[2] && box[1] <= box[3] && !WithinCoordinateRange(box, 4)) {
            vorrec::NoteFit(TFieldFit::BeyondRange);
            return TStored::Unfit(TFieldFit::BeyondRange);
        }
    } else if (record->NumObjects() == 0) {
        record->GetMinMax(box);
    }
    if (!Layout || Layout->Reading() || Layout->FitsWherePlaced(this, box))
        return TStored::Done();
    return TStored::Unfit(TFieldFit::BeyondRange);
}

TStored TQ5Symbol::AddObject(const vorrec::TBuilt& built, TQ5Symbol* child)
{
    if (!built.Holds() || built.Record()->Length() == 0)
        return TStored::Unbuilt(built);
    const TVorObject* record = built.Record();
    TInstanceLayoutScope scope(Layout);
    const bool reference = IsReference(record);
    const int32_t index = reference ? record->SymbolIndex() : 0;
    const bool known = reference && child && child->Index == index;
    const TAdmitted pass = Admit(built, known ? child : nullptr);
    if (!pass.Admitted())
        return pass.Cause();
    double box[4];
    std::copy(pass.Box(), pass.Box() + 4, box);
    TVorObject* stored = CopyToEnd(pass);
    if (!stored)
        return TStored::NoMemory();
    if (reference) {
        // Without its entry the placement would be hidden from the walks
        // that find loops: it goes again.
        if (TStored entered = AddToSubsymbolList(index, known ? child : nullptr); !entered.Stored()) {
            DropLastRecord(objects_.Offset(stored));
            return entered;
        }
        AdjustMinMax(box);
        ++RefCount;
    } else {
        stored->GetMinMax(box);
        AdjustMinMax(box);
    }
    UndoList.ObjectAdded(objects_.Offset(stored));
    return TStored::Allocated(stored);
}

TVorObject* TQ5Symbol::DuplicateObj(TVorObject* record, TVorObject** copy)
{
    const uint64_t off = objects_.Offset(record);
    const uint32_t length = record->Length();
    const bool withMembers = !record->HasFlag(ofMember) && record->NumObjects() > 0;
    const unsigned members = withMembers ? record->NumObjects() : 0;
    TVorObject* stored = AllocObject(length);
    if (copy)
        *copy = nullptr;
    if (!stored)
        return nullptr;
    const uint64_t storedOff = objects_.Offset(stored);
    TVorObject* source = objects_.Object(off);
    std::memcpy(stored->Words(), source->Words(), size_t{length} * 8);
    source->Deselect();
    UndoList->ObjectAdded(storedOff);
    uint64_t memberOff = off + length;
    for (unsigned i = 0; i < members; ++i) {
        TVorObject* member = objects_.Object(memberOff);
        if (member->Length() == 0 || !member->HasFlag(ofMember))
            break;
        const uint32_t memberLength = member->Length();
        if (!DuplicateObj(member, nullptr))
            break;
        memberOff += memberLength;
    }
    if (copy)
        *copy = objects_.Object(storedOff);
    return objects_.Object(off);
}

// ---------------------------------------------------------------- subsymbols

SubsymbolEntry* TQ5Symbol::FindSubsymbol(int32_t childIndex) const
{
    uint32_t* index = ChildIndex(Subsymbols, SubsymbolCapacity);
    if (!index) {
        for (uint32_t i = 0; i < NumSubsymbols; ++i)
            if (Subsymbols[i].index == childIndex)
                return &Subsymbols[i];
        return nullptr;
    }
    if (index[0] > NumSubsymbols) {
        std::fill_n(index + kIndexHead, index[1], 0u);
        index[0] = 0;
    }
    for (; index[0] < NumSubsymbols; ++index[0])
        IndexEntry(Subsymbols, index, index[0]);
    const uint32_t* cells = index + kIndexHead;
    const uint32_t mask = index[1] - 1;
    for (uint32_t i = HomeCell(childIndex, mask); cells[i]; i = (i + 1) & mask)
        if (Subsymbols[cells[i] - 1].index == childIndex)
            return &Subsymbols[cells[i] - 1];
    return nullptr;
}

void TQ5Symbol::SubsymbolsRewritten()
{
    ++SubsymbolGeneration;
    MarkIndexStale(Subsymbols, SubsymbolCapacity);
}

bool TQ5Symbol::ReserveSubsymbols(uint32_t more)
{
    const uint64_t needed = uint64_t{NumSubsymbols} + more;
    if (Subsymbols && needed <= SubsymbolCapacity)
        return true;
    if (needed > kMaxSubsymbols)
        return false;
    if (!Subsymbols) {
        const auto capacity = std::max(kFirstSubsymbols, static_cast<uint32_t>(needed));
        auto* first = static_cast<SubsymbolEntry*>(std::malloc(SubsymbolBlockBytes(capacity)));
        if (!first)
            return false;
        Subsymbols = first;
        SubsymbolCapacity = capacity;
        NumSubsymbols = 0;
        MarkIndexStale(Subsymbols, SubsymbolCapacity);
        return true;
    }
    // Geometric beyond the first steps, so that a symbol placing many
    // others is not copied at every step.
    const uint32_t step =
        SubsymbolCapacity < kSubsymbolStep
            ? kSubsymbolStep
            : std::min(kMaxSubsymbols, SubsymbolCapacity + std::max(kSubsymbolStep, SubsymbolCapacity / 2));
    const auto capacity = std::max(step, static_cast<uint32_t>(needed));
    // A block that cannot grow stays as it was, every entry with it.
    auto* grown = static_cast<SubsymbolEntry*>(std::realloc(Subsymbols, SubsymbolBlockBytes(capacity)));
    if (!grown)
        return false;
    Subsymbols = grown;
    SubsymbolCapacity = capacity;
    MarkIndexStale(Subsymbols, SubsymbolCapacity);
    return true;
}

TStored TQ5Symbol::AddToSubsymbolList(int32_t childIndex, TQ5Symbol* child)
{
    if (!Subsymbols && !ReserveSubsymbols(1))
        return TStored::NoMemory();
    if (SubsymbolEntry* entry = FindSubsymbol(childIndex)) {
        ++entry->refCount;
        return TStored::Done();
    }
    if (!ReserveSubsymbols(1))
        return TStored::NoMemory();
    Subsymbols[NumSubsymbols++] = SubsymbolEntry{childIndex, 1, 0, child};
    // The look-up above brought the index up to the new entry.
    if (uint32_t* index = ChildIndex(Subsymbols, SubsymbolCapacity); index && index[0] == NumSubsymbols - 1)
        IndexEntry(Subsymbols, index, index[0]++);
    return TStored::Done();
}

TStored TQ5Symbol::UpdateSubsymbolList()
{
    RefCount = 0;
    NumSubsymbols = 0;
    ++SubsymbolGeneration;
    TStored answer = TStored::Done();
    auto add = [&](const TVorObject* r) {
        if (IsReference(r) && answer.Stored()) {
            ++RefCount;
            answer = AddToSubsymbolList(r->SymbolIndex());
        }
    };
    ForEachRecord(objects_, add);
    for (uint32_t k = 1; k < CExtra().NumAltData; ++k)
        ForEachRecord(CExtra().AltData[k], add);
    return answer;
}

// ---------------------------------------------------------------- marks

void TQ5Symbol::ClearMarks()
{
    ForEachRecord(objects_, [](TVorObject* r) { r->SetFlag(ofMarked, false); });
}

void TQ5Symbol::SelectMarkedObjects()
{
    ForEachRecord(objects_, [](TVorObject* r) {
        if (r->HasFlag(ofMarked)) {
            r->SetFlag(ofMarked, false);
            r->Select();
        }
    });
}

// ---------------------------------------------------------------- deletion

TVorObject* TQ5Symbol::MarkDeleteObj(TVorObject* record)
{
    UndoList->ObjectRemoved(objects_.Offset(record), record);
    ++Extra().RemovedRecords;
    Extra().RemovedWords += record->Length();
    TVorObject* p = record->NextObject();
    const unsigned members = record->NumObjects();
    for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i)
        ktstack::WithRoom([&] { p = MarkDeleteObj(p); });
    return p;
}

void TQ5Symbol::DeleteMarkedObjects()
{
    if (!objects_.data || objects_.count == 0)
        return;
    RecordsChanged();
    // Whole objects are walked the way MarkDeleteObj reported them, so the
    // removed words are exactly the recorded copies.
    uint64_t write = 0;
    uint64_t read = 0;
    uint64_t removedWords = 0;
    uint64_t removedRecords = 0;
    while (read < objects_.used) {
        TVorObject* head = objects_.Object(read);
        TVorObject* behind = BehindWithMembers(head);
        const uint64_t end = behind ? objects_.Offset(behind) : objects_.used;
        if (head->IsSelected()) {
            for (uint64_t at = read; at < end; at += objects_.Object(at)->Length())
                ++removedRecords;
            removedWords += end - read;
        } else {
            MoveWords(write, read, end - read);
            write += end - read;
        }
        read = end;
    }
    objects_.used -= removedWords;
    objects_.AddZero();
    objects_.count -= removedRecords;
    UndoList->RemovedMulti(static_cast<uint32_t>(removedRecords), static_cast<uint32_t>(removedWords));
}

TVorObject* TQ5Symbol::DeleteObj(const TVorObject* named)
{
    RecordsChanged();
    const uint64_t off = objects_.Offset(named);
    TVorObject* record = objects_.Object(off);
    uint64_t words = record->Length();
    TVorObject* behind = record->NextObject();
    const bool composite = record->NumObjects() > 0 && behind && behind->HasFlag(ofMember);
    if (composite) {
        Extra().RemovedRecords = 0;
        Extra().RemovedWords = 0;
        MarkDeleteObj(record);
        words = Extra().RemovedWords;
    } else {
        UndoList->ObjectRemoved(off, record);
    }
    const uint64_t end = off + words;
    MoveWords(off, end, objects_.used - end);
    objects_.used -= words;
    objects_.AddZero();
    objects_.count -= composite ? Extra().RemovedRecords : 1;
    if (CExtra().SingleSelected) {
        const uint64_t single = objects_.Offset(CExtra().SingleSelected);
        if (single >= end)
            Extra().SingleSelected = objects_.Object(single - words);
        else if (single >= off)
            Extra().SingleSelected = nullptr;
    }
    if (composite) {
        const TQ5SymbolExtra& extra = Extra();
        UndoList->RemovedMulti(static_cast<uint32_t>(extra.RemovedRecords), static_cast<uint32_t>(extra.RemovedWords));
        return objects_.Object(off);
    }
    return off < objects_.used ? objects_.Object(off) : nullptr;
}

void TQ5Symbol::DeleteSelection(bool withProgress)
{
    if (!objects_.data || objects_.count == 0)
        return;
    TVorObject* first = GetFirstSelectedObject();
    if (!first)
        return;
    if (NumSelected == 1) {
        DeleteObj(first);
        if (withProgress)
            Progress(90);
    } else {
        Extra().RemovedRecords = 0;
        Extra().RemovedWords = 0;
        const uint64_t n = NumSelected;
        uint64_t done = 0;
        TVorObject* p = GetObjectList();
        while (p) {
            if (!p->IsSelected()) {
                p = BehindWithMembers(p);
                continue;
            }
            if (withProgress && n)
                Progress(static_cast<int32_t>(done * 90 / n));
            p = MarkDeleteObj(p);
            ++done;
        }
        DeleteMarkedObjects();
    }
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SingleSelected = nullptr;
    EvaluateSelection();
    ShowStoreCause(UpdateSubsymbolList());
}

// ---------------------------------------------------------------- memory and layers

void TQ5Symbol::MinimizeMemory()
{
    // The records move into a block of their size; none of them changes.
    RecordsChanged(objects_.data ? objects_.used : 0);
    // The placed-symbol list moves into a block of its size, not shrunk in
    // place: the larger block is then whole for the next symbol's list.
    if (Subsymbols && NumSubsymbols < SubsymbolCapacity) {
        if (NumSubsymbols == 0) {
            std::free(Subsymbols);
            Subsymbols = nullptr;
            SubsymbolCapacity = 0;
        } else if (auto* fitted = static_cast<SubsymbolEntry*>(std::malloc(SubsymbolBlockBytes(NumSubsymbols)))) {
            std::memcpy(fitted, Subsymbols, sizeof(SubsymbolEntry) * NumSubsymbols);
            std::free(Subsymbols);
            Subsymbols = fitted;
            SubsymbolCapacity = NumSubsymbols;
            MarkIndexStale(Subsymbols, SubsymbolCapacity);
        }
    }
    const uint64_t* old = objects_.data;
    const bool hasSingle = CExtra().SingleSelected && old;
    const uint64_t single = hasSingle ? static_cast<uint64_t>(CExtra().SingleSelected->Words() - old) : 0;
    if (!objects_.Minimize())
        return;
    if (hasSingle)
        Extra().SingleSelected = objects_.Object(single);
    StoreShownSet(old);
}

void TQ5Symbol::ChangeLayerIndex(int32_t oldLayer, int32_t newLayer)
{
    RecordsChanged();
    auto renumber = [oldLayer, newLayer](TVorObject* r) {
        if (r->NeedsLayer() && r->GetLayer() == oldLayer)
            r->SetLayer(newLayer);
    };
    ForEachRecord(objects_, renumber);
    UndoList.ChangeLayerIndex(oldLayer, newLayer);
    RedoList().ChangeLayerIndex(oldLayer, newLayer);
    if (CExtra().AltBounds)
        for (uint32_t k = 1; k < CExtra().NumAltData; ++k)
            ForEachRecord(CExtra().AltData[k], renumber);
}

bool TQ5Symbol::UsesLayer(int32_t layer) const
{
    bool used = false;
    auto test = [layer, &used](const TVorObject* r) { used = used || r->GetLayer() == layer; };
    ForEachRecord(objects_, test);
    if (CExtra().AltBounds)
        for (uint32_t k = 1; k < CExtra().NumAltData && !used; ++k)
            ForEachRecord(CExtra().AltData[k], test);
    return used;
}
