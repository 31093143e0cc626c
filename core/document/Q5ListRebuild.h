// A symbol's objects list rebuilt in one pass by a command that changes many
// records: the runs between the changed records are copied, the changed
// ones written where they now belong, and the list from the first changed
// record on is put back at the end. Each record moves once however many
// change their size or are added or taken out; the old list stays as it
// was until Finish, so its addresses hold during the walk.
#pragma once

#include <cstdint>
#include <vector>

class TQ5Symbol;
class TVorObject;

class TQ5ListRebuild {
public:
    // The list stays as it is in front of word `from`.
    TQ5ListRebuild(TQ5Symbol* symbol, uint64_t from);

    // The offset in the new list of the next word written.
    uint64_t At() const { return from_ + out_.size(); }
    // The offset in the new list of an old record not passed yet.
    uint64_t NewOffset(uint64_t old) const { return At() + (old - cursor_); }

    // Copies the old list from the cursor up to `off`.
    void CopyTo(uint64_t off);
    // Leaves out the old list from the cursor up to `end`, `records` records.
    void Drop(uint64_t end, uint64_t records);
    // Writes a record; `old` is the offset in the old list of the record it
    // stands for (negative: a new record), which the single selected record
    // follows.
    void Write(const TVorObject* record, int64_t old);
    // The old records from the cursor up to `end`, one for one by those of
    // `records` (ended by a zero word).
    void Replace(uint64_t end, const std::vector<uint64_t>& records);
    // False (the list as it was) when the buffer cannot take the new list.
    bool Finish();

private:
    TQ5Symbol* symbol_;
    uint64_t from_;
    uint64_t cursor_;
    uint64_t records_;
    int64_t single_ = -1;
    int64_t newSingle_ = -1;
    std::vector<uint64_t> out_;
};
