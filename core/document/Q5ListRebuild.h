// A symbol's objects list rebuilt in one pass by a command that changes many
// records. Records that keep their lengths are written in place as long as
// nothing in front of them moved; from the first change of length on, the
// runs between the changed records are copied, the changed ones written
// where they now belong, and the list from there on is put back at the end.
// Each record moves once however many change their size or are added or
// taken out; the old list behind the start stays as it was until Finish, so
// its addresses hold during the walk.
#pragma once

#include <cstdint>
#include <vector>

class TQ5Symbol;
class TVorObject;

class TQ5ListRebuild {
public:
    explicit TQ5ListRebuild(TQ5Symbol* symbol);

    // Whether the new list is being built (a length changed).
    bool Started() const { return started_; }
    // Builds the new list from word `from` on; the list in front stays.
    void Start(uint64_t from);
    // The offset in the new list of an old record not passed yet.
    uint64_t NewOffset(uint64_t old) const { return started_ ? At() + (old - cursor_) : old; }

    // Before the start: writes `records` (ended by a zero word) over the
    // old ones from `off` up to `end` when their lengths are the same one
    // by one; false (nothing written) otherwise or once started.
    bool InPlace(uint64_t off, uint64_t end, const std::vector<uint64_t>& records);
    bool InPlace(uint64_t off, uint64_t end, const uint64_t* records);
    // The same for one record replacing the one at `off`.
    bool InPlace(uint64_t off, const TVorObject* record);

    // Once started: the offset in the new list of the next word written.
    uint64_t At() const { return from_ + out_.size(); }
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
    void Replace(uint64_t end, const uint64_t* records);
    // Puts the new list in place; false (the list as it was from the start
    // on) when the buffer cannot take it. True when never started.
    bool Finish();

private:
    TQ5Symbol* symbol_;
    bool started_ = false;
    uint64_t from_ = 0;
    uint64_t cursor_ = 0;
    uint64_t records_ = 0;
    int64_t single_ = -1;
    int64_t newSingle_ = -1;
    std::vector<uint64_t> out_;
};
