#include "core/document/Q5ListRebuild.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cmath>

TQ5ListRebuild::TQ5ListRebuild(TQ5Symbol* symbol) : symbol_(symbol) {}

void TQ5ListRebuild::Refuse(const vorrec::TBuilt& record)
{
    // A record not built at all counts as one that could not be.
    refused_ = std::max({refused_, record.Fit(), TFieldFit::BeyondField});
}

bool TQ5ListRebuild::Admit(const vorrec::TBuilt& built, bool chain)
{
    if (!built.Holds()) {
        Refuse(built);
        return false;
    }
    for (const TVorObject* r = built.Record(); r && r->Length() != 0; r = chain ? r->NextObject() : nullptr) {
        if ((r->Kind() == okSymbol || r->Kind() == okArray) && !AdmitPlacement(r))
            return false;
        if (!symbol_->FitsWherePlaced(r).Stored()) {
            refused_ = std::max(refused_, TFieldFit::BeyondRange);
            return false;
        }
    }
    return true;
}

bool TQ5ListRebuild::AdmitPlacement(const TVorObject* r)
{
    // As through AddObject: the gate (a loop, the depth), then the box of
    // what the placement puts down, then the room for its entry.
    if (TStored admitted = symbol_->PlacementAdmitted(r); !admitted.Stored()) {
        if (gate_.Stored())
            gate_ = admitted;
        return false;
    }
    const TQ5Symbol* placed = symbol_->Layout ? symbol_->Layout->FindSymbol(r->SymbolIndex()) : nullptr;
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    PlacementBounds(r, placed, box);
    if (box[0] <= box[2] && box[1] <= box[3] && !WithinCoordinateRange(box, 4)) {
        refused_ = std::max(refused_, TFieldFit::BeyondRange);
        return false;
    }
    // A symbol not placed here before: its entry is made once the list is
    // in place, in room had now, before the record is written.
    if (!symbol_->FindSubsymbol(r->SymbolIndex()) && !linked_.count(r->SymbolIndex())) {
        if (!symbol_->ReserveSubsymbols(static_cast<uint32_t>(linked_.size() + 1))) {
            if (gate_.Stored())
                gate_ = TStored::NoMemory();
            return false;
        }
        linked_.insert(r->SymbolIndex());
    }
    return true;
}

void TQ5ListRebuild::Start(uint64_t from)
{
    started_ = true;
    from_ = cursor_ = from;
    records_ = symbol_->Objects.count;
    const TQ5SymbolExtra* e = symbol_->MadeExtra();
    if (e && e->SingleSelected)
        single_ = static_cast<int64_t>(symbol_->Objects.Offset(e->SingleSelected));
    out_.reserve(static_cast<size_t>(symbol_->Objects.used - from));
}

bool TQ5ListRebuild::InPlace(uint64_t off, uint64_t end, const vorrec::TBuilt& unit)
{
    if (!Admit(unit, true) || started_)
        return false;
    const uint64_t* records = unit.Record()->Words();
    for (uint64_t at = off; at < end;) {
        const uint32_t length = symbol_->Objects.Object(at)->Length();
        if (reinterpret_cast<const TVorObject*>(records + (at - off))->Length() != length)
            return false;
        at += length;
    }
    std::copy(records, records + (end - off), symbol_->Objects.data + off);
    return true;
}

bool TQ5ListRebuild::InPlace(uint64_t off, const vorrec::TBuilt& record)
{
    if (!Admit(record, false))
        return false;
    TVorObject* old = symbol_->Objects.Object(off);
    if (started_ || record.Record()->Length() != old->Length())
        return false;
    const TVorObject* r = record.Record();
    std::copy(r->Words(), r->Words() + r->Length(), old->Words());
    return true;
}

void TQ5ListRebuild::CopyTo(uint64_t off)
{
    if (single_ >= static_cast<int64_t>(cursor_) && single_ < static_cast<int64_t>(off))
        newSingle_ = static_cast<int64_t>(NewOffset(static_cast<uint64_t>(single_)));
    const uint64_t* d = symbol_->Objects.data;
    ListWordsMoved.fetch_add(off - cursor_, std::memory_order_relaxed);
    out_.insert(out_.end(), d + cursor_, d + off);
    cursor_ = off;
}

void TQ5ListRebuild::Drop(uint64_t end, uint64_t records)
{
    cursor_ = end;
    records_ -= records;
}

void TQ5ListRebuild::Write(const vorrec::TBuilt& record, int64_t old)
{
    if (!Admit(record, false))
        return;
    const TVorObject* r = record.Record();
    if (old >= 0 && old == single_)
        newSingle_ = static_cast<int64_t>(At());
    ListWordsMoved.fetch_add(r->Length(), std::memory_order_relaxed);
    out_.insert(out_.end(), r->Words(), r->Words() + r->Length());
    ++records_;
}

void TQ5ListRebuild::Replace(uint64_t end, const vorrec::TBuilt& unit)
{
    if (!Admit(unit, true))
        return;
    uint64_t old = cursor_;
    uint64_t count = 0;
    for (const TVorObject* r = unit.Record(); r && r->Length() != 0; r = r->NextObject()) {
        if (static_cast<int64_t>(old) == single_)
            newSingle_ = static_cast<int64_t>(At());
        old += old < end ? symbol_->Objects.Object(old)->Length() : 0;
        ListWordsMoved.fetch_add(r->Length(), std::memory_order_relaxed);
        out_.insert(out_.end(), r->Words(), r->Words() + r->Length());
        ++count;
    }
    Drop(end, count);
    records_ += count;
}

void TQ5ListRebuild::Change(uint64_t off, const vorrec::TBuilt& record, TQ5UndoList::TMark* mark)
{
    if (!Admit(record, false))
        return;
    const TVorObject* r = symbol_->Objects.Object(off);
    if (mark) {
        if (!started_)
            *mark = symbol_->UndoList->Mark();
        symbol_->UndoList->ObjectChanged(NewOffset(off), r);
    }
    if (InPlace(off, record))
        return;
    if (!started_)
        Start(off);
    CopyTo(off);
    Drop(off + r->Length(), 1);
    Write(record, static_cast<int64_t>(off));
}

TStored TQ5ListRebuild::Finish()
{
    if (!gate_.Stored())
        return gate_;
    if (refused_ != TFieldFit::Holds)
        return TStored::Unfit(refused_);
    if (started_) {
        CopyTo(symbol_->Objects.used);
        if (!symbol_->ReplaceTail(from_, out_, records_, newSingle_))
            return TStored::NoMemory();
    }
    return linked_.empty() ? TStored::Done() : symbol_->UpdateSubsymbolList();
}
