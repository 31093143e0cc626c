/*
 * Collects changes to a symbol's record list and applies them together. Offsets refer to the old
 * list and must rise from call to call. While lengths stay the same, new words wait in inPlace_;
 * from the first change of length on, out_ receives a new tail, and cursor_ marks how far the old
 * list has been used up. Each new record passes Admit, which notes refusals in refused_ or gate_.
 * The list itself is written only in Finish, which does nothing after a refusal; Reserve can take
 * the memory beforehand.
 */
#include "core/document/Q5ListRebuild.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cmath>
#include <new>

TQ5ListRebuild::TQ5ListRebuild(TQ5Symbol* symbol) : symbol_(symbol) {}

void TQ5ListRebuild::Refuse(const vorrec::TBuilt& record)
{
    // A record not built at all counts as one that could not be.
    refused_ = std::max({refused_, record.Fit(), TFieldFit::BeyondField});
}

// Passes the record, or with chain each record linked behind it too, through the symbol's own
// check and hands it to keep. It stops at the first refusal, when keep has already run for the
// records before it, so Finish must look for a refusal before it writes.
bool TQ5ListRebuild::Admit(const vorrec::TBuilt& built, bool chain,
                           const std::function<void(const TAdmitted&)>& keep)
{
    if (!built.Holds()) {
        Refuse(built);
        return false;
    }
    for (vorrec::TBuilt c = built; c.Record() && c.Record()->Length() != 0; c = chain ? c.Next() : vorrec::TBuilt()) {
        const TAdmitted pass = symbol_->Admit(c);
        if (!pass.Admitted()) {
            // Values that do not fit go to refused_, which keeps the worst; of the other causes
            // gate_ keeps the first.
            const TStored& cause = pass.Cause();
            if (cause.Cause() == TStoreCause::BeyondField || cause.Cause() == TStoreCause::BeyondRange)
                refused_ = std::max(refused_, cause.Cause() == TStoreCause::BeyondRange ? TFieldFit::BeyondRange
                                                                                         : TFieldFit::BeyondField);
            else if (gate_.Stored())
                gate_ = cause;
            return false;
        }
        if ((c.Record()->Kind() == okSymbol || c.Record()->Kind() == okArray) && !ReserveEntry(c.Record()))
            return false;
        if (keep)
            keep(pass);
    }
    return true;
}

bool TQ5ListRebuild::ReserveEntry(const TVorObject* r)
{
    // A symbol not placed here before: its entry is made once the list is
    // in place, in room had now, before the record is written.
    if (!symbol_->FindSubsymbol(r->SymbolIndex()) && !linked_.count(r->SymbolIndex())) {
        // Entries noted earlier in linked_ are not made yet, so the room asked for covers them
        // too: with two noted, a third new symbol asks for 3.
        if (!symbol_->ReserveSubsymbols(static_cast<uint32_t>(linked_.size() + 1))) {
            if (gate_.Stored())
                gate_ = TStored::NoMemory();
            return false;
        }
        linked_.insert(r->SymbolIndex());
    }
    return true;
}

void TQ5ListRebuild::KeepInPlace(uint64_t off, const TAdmitted& pass)
{
    const TVorObject* record = pass.Record();
    try {
        // The offset goes in front of the record's words, so a record of 4 words takes 5 here. If
        // memory runs out between the two inserts, the lone offset stays, but gate_ then stops
        // Finish before it reads it.
        inPlace_.push_back(off);
        inPlace_.insert(inPlace_.end(), record->Words(), record->Words() + record->Length());
    } catch (const std::bad_alloc&) {
        if (gate_.Stored())
            gate_ = TStored::NoMemory();
    }
}

void TQ5ListRebuild::Start(uint64_t from)
{
    started_ = true;
    from_ = cursor_ = from;
    // The count starts from the whole list, including the part in front of from that stays; Drop
    // and Write adjust it.
    records_ = OwnList(*symbol_).count;
    const TQ5SymbolExtra* e = symbol_->MadeExtra();
    if (e && e->SingleSelected)
        single_ = static_cast<int64_t>(OwnList(*symbol_).Offset(e->SingleSelected));
    out_.reserve(static_cast<size_t>(OwnList(*symbol_).used - from));
}

bool TQ5ListRebuild::InPlace(uint64_t off, uint64_t end, const vorrec::TBuilt& unit)
{
    if (!unit.Holds()) {
        Refuse(unit);
        return false;
    }
    // Once a tail is being built, records from there on belong in out_, so the caller has to take
    // the other way.
    if (started_)
        return false;
    const uint64_t* records = unit.Record()->Words();
    // Every record must keep its own length, not just the unit its total: old lengths 4 and 6
    // against new 6 and 4 fail at the first record.
    for (uint64_t at = off; at < end;) {
        const uint32_t length = OwnList(*symbol_).Object(at)->Length();
        if (reinterpret_cast<const TVorObject*>(records + (at - off))->Length() != length)
            return false;
        at += length;
    }
    uint64_t at = off;
    return Admit(unit, true, [&](const TAdmitted& pass) {
        KeepInPlace(at, pass);
        at += pass.Record()->Length();
    });
}

bool TQ5ListRebuild::InPlace(uint64_t off, const vorrec::TBuilt& record)
{
    if (!record.Holds()) {
        Refuse(record);
        return false;
    }
    if (started_ || record.Record()->Length() != OwnList(*symbol_).Object(off)->Length())
        return false;
    return Admit(record, false, [&](const TAdmitted& pass) { KeepInPlace(off, pass); });
}

void TQ5ListRebuild::Put(const TAdmitted& pass)
{
    const TVorObject* r = pass.Record();
    ListWordsMoved.fetch_add(r->Length(), std::memory_order_relaxed);
    out_.insert(out_.end(), r->Words(), r->Words() + r->Length());
}

void TQ5ListRebuild::CopyTo(uint64_t off)
{
    // The range leaves out off itself: a selected record there is handled by the step that
    // replaces it.
    if (single_ >= static_cast<int64_t>(cursor_) && single_ < static_cast<int64_t>(off))
        newSingle_ = static_cast<int64_t>(NewOffset(static_cast<uint64_t>(single_)));
    const uint64_t* d = OwnList(*symbol_).data;
    ListWordsMoved.fetch_add(off - cursor_, std::memory_order_relaxed);
    out_.insert(out_.end(), d + cursor_, d + off);
    cursor_ = off;
}

void TQ5ListRebuild::Drop(uint64_t end, uint64_t records)
{
    cursor_ = end;
    records_ -= records;
}

// A non-negative old is the offset of the record this one replaces; if that was the single
// selected one, the selection passes to the new record.
void TQ5ListRebuild::Write(const vorrec::TBuilt& record, int64_t old)
{
    Admit(record, false, [&](const TAdmitted& pass) {
        if (old >= 0 && old == single_)
            newSingle_ = static_cast<int64_t>(At());
        Put(pass);
        ++records_;
    });
}

void TQ5ListRebuild::Replace(uint64_t end, const vorrec::TBuilt& unit)
{
    uint64_t old = cursor_;
    uint64_t count = 0;
    // A record refused leaves the rest unwritten: Finish refuses them all.
    Admit(unit, true, [&](const TAdmitted& pass) {
        // Old and new records are walked in step, so the selection passes to the new record at the
        // same place in the unit.
        if (static_cast<int64_t>(old) == single_)
            newSingle_ = static_cast<int64_t>(At());
        old += old < end ? OwnList(*symbol_).Object(old)->Length() : 0;
        Put(pass);
        ++count;
    });
    Drop(end, count);
    // Adds back what Drop took off: a unit counts as replacing as many records as it brings.
    records_ += count;
}

void TQ5ListRebuild::Change(uint64_t off, const vorrec::TBuilt& record, bool recorded)
{
    // A trial without keep, so that a refused record never reaches the undo list.
    if (!Admit(record, false))
        return;
    const TVorObject* r = OwnList(*symbol_).Object(off);
    // The old record is still intact here, since the list is not written before Finish.
    if (recorded)
        symbol_->UndoList->ObjectChanged(NewOffset(off), r);
    if (InPlace(off, record))
        return;
    if (!started_)
        Start(off);
    // Example: a record of 5 words at 20 becomes 7 words long. If no tail was begun, it starts at
    // 20, this copies nothing, Drop moves cursor_ to 25, and whatever follows ends up 2 words
    // further on.
    CopyTo(off);
    Drop(off + r->Length(), 1);
    Write(record, static_cast<int64_t>(off));
}

TStored TQ5ListRebuild::Refusal() const
{
    if (!gate_.Stored())
        return gate_;
    if (refused_ != TFieldFit::Holds)
        return TStored::Unfit(refused_);
    return TStored::Done();
}

TStored TQ5ListRebuild::Reserve()
{
    if (TStored refused = Refusal(); !refused.Stored())
        return refused;
    if (!started_)
        return TStored::Done();
    try {
        // This uses up the old list, so no change may follow; the same call in Finish then copies
        // nothing.
        CopyTo(OwnList(*symbol_).used);
    } catch (const std::bad_alloc&) {
        return TStored::NoMemory();
    }
    // ReplaceTail grows the buffer only when the new list reaches its end.
    const uint64_t used = from_ + out_.size();
    // Example: a tail from 20 with 30 words ends at 50; against 48 words in use, 3 more are asked
    // for.
    if (used >= OwnList(*symbol_).used && !symbol_->ReserveObjects(used - OwnList(*symbol_).used + 1))
        return TStored::NoMemory();
    return TStored::Done();
}

TStored TQ5ListRebuild::Finish()
{
    if (TStored refused = Refusal(); !refused.Stored())
        return refused;
    if (started_) {
        CopyTo(OwnList(*symbol_).used);
        // The tail goes first because it can fail; the changes in place are then still unwritten.
        if (!symbol_->ReplaceTail(from_, out_, records_, newSingle_))
            return TStored::NoMemory();
    }
    // In front of the start: the new tail moved none of them.
    if (!inPlace_.empty()) {
        for (size_t at = 0; at < inPlace_.size();) {
            const uint64_t off = inPlace_[at++];
            const uint32_t length = reinterpret_cast<const TVorObject*>(&inPlace_[at])->Length();
            std::copy(&inPlace_[at], &inPlace_[at] + length, OwnList(*symbol_).data + off);
            at += length;
        }
        if (!started_)
            symbol_->RecordsChanged(inPlace_[0]);
    }
    // Runs last, when the records that place the new symbols are in the list.
    return linked_.empty() ? TStored::Done() : symbol_->UpdateSubsymbolList();
}
