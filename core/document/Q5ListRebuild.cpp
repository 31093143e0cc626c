#include "core/document/Q5ListRebuild.h"

#include "core/document/Q5Symbol.h"
#include "core/objects/VorObject.h"

#include <algorithm>

TQ5ListRebuild::TQ5ListRebuild(TQ5Symbol* symbol) : symbol_(symbol) {}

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

bool TQ5ListRebuild::InPlace(uint64_t off, uint64_t end, const std::vector<uint64_t>& records)
{
    return records.size() == end - off + 1 && InPlace(off, end, records.data());
}

bool TQ5ListRebuild::InPlace(uint64_t off, uint64_t end, const uint64_t* records)
{
    if (started_)
        return false;
    for (uint64_t at = off; at < end;) {
        const uint32_t length = symbol_->Objects.Object(at)->Length();
        if (reinterpret_cast<const TVorObject*>(records + (at - off))->Length() != length)
            return false;
        at += length;
    }
    std::copy(records, records + (end - off), symbol_->Objects.data + off);
    return true;
}

bool TQ5ListRebuild::InPlace(uint64_t off, const TVorObject* record)
{
    TVorObject* old = symbol_->Objects.Object(off);
    if (started_ || record->Length() != old->Length())
        return false;
    std::copy(record->Words(), record->Words() + record->Length(), old->Words());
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

void TQ5ListRebuild::Write(const TVorObject* record, int64_t old)
{
    if (old >= 0 && old == single_)
        newSingle_ = static_cast<int64_t>(At());
    ListWordsMoved.fetch_add(record->Length(), std::memory_order_relaxed);
    out_.insert(out_.end(), record->Words(), record->Words() + record->Length());
    ++records_;
}

void TQ5ListRebuild::Replace(uint64_t end, const std::vector<uint64_t>& records)
{
    Replace(end, records.data());
}

void TQ5ListRebuild::Replace(uint64_t end, const uint64_t* records)
{
    uint64_t old = cursor_;
    uint64_t count = 0;
    for (auto* r = reinterpret_cast<const TVorObject*>(records); r->Length() != 0;
         r = reinterpret_cast<const TVorObject*>(r->Words() + r->Length())) {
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

bool TQ5ListRebuild::Finish()
{
    if (!started_)
        return true;
    CopyTo(symbol_->Objects.used);
    return symbol_->ReplaceTail(from_, out_, records_, newSingle_);
}
