// A symbol's objects list rebuilt in one pass by a command that changes many
// records. Records that keep their lengths are written in place as long as
// nothing in front of them moved; from the first change of length on, the
// runs between the changed records are copied, the changed ones written
// where they now belong, and the list from there on is put back at the end.
// Each record moves once however many change their size or are added or
// taken out. Nothing of the list changes before Finish: the records kept
// for writing in place wait beside the new list, so the old one stays as
// it was during the walk and a refusal leaves all of it as it was.
// Every record written comes built (vorrec::TBuilt) and is let in by the
// symbol's one check (TQ5Symbol::Admit): one that a field could not hold,
// that the gate refuses, or that would pass the range where the symbol is
// placed is not written, and the rebuild then writes nothing at all.
#pragma once

#include "core/document/Q5UndoList.h"
#include "core/document/StoreCause.h"
#include "core/objects/VorObject.h"

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

class TAdmitted;
class TQ5Symbol;

class TQ5ListRebuild {
public:
    explicit TQ5ListRebuild(TQ5Symbol* symbol);

    // Whether the new list is being built (a length changed).
    bool Started() const { return started_; }
    // Builds the new list from word `from` on; the list in front stays.
    void Start(uint64_t from);
    // The offset in the new list of an old record not passed yet.
    uint64_t NewOffset(uint64_t old) const { return started_ ? At() + (old - cursor_) : old; }

    // Before the start: the records of `unit` (a chain ended by a zero
    // word) are to be written over the old ones from `off` up to `end` when
    // their lengths are the same one by one; false (nothing kept)
    // otherwise, once started, or when the unit is not let in (which Finish
    // then refuses).
    bool InPlace(uint64_t off, uint64_t end, const vorrec::TBuilt& unit);
    // The same for one record replacing the one at `off`.
    bool InPlace(uint64_t off, const vorrec::TBuilt& record);

    // Once started: the offset in the new list of the next word written.
    uint64_t At() const { return from_ + out_.size(); }
    // Copies the old list from the cursor up to `off`.
    void CopyTo(uint64_t off);
    // Leaves out the old list from the cursor up to `end`, `records` records.
    void Drop(uint64_t end, uint64_t records);
    // Writes a record; `old` is the offset in the old list of the record it
    // stands for (negative: a new record), which the single selected record
    // follows.
    void Write(const vorrec::TBuilt& record, int64_t old);
    // The old records from the cursor up to `end`, one for one by those of
    // `unit` (a chain ended by a zero word).
    void Replace(uint64_t end, const vorrec::TBuilt& unit);
    // The old record at `off` (not passed yet) replaced by `record`, in
    // place while nothing in front moved and its length stays, else in the
    // new list; `recorded`: recorded as a change on the undo list (the
    // caller took the mark to take back before the rebuild began). Nothing
    // is recorded or written of a record that is not let in.
    void Change(uint64_t off, const vorrec::TBuilt& record, bool recorded);
    // What Finish would answer for the records given, writing nothing: the
    // check of a command that rebuilds several lists and writes none
    // before all of them were let in.
    TStored Refusal() const;
    // Refusal, and then makes now all the room Finish needs (the rest of
    // the old list taken into the new one, the symbol's buffer grown to
    // hold it): Done, or NoMemory with nothing written. A command that
    // finishes several rebuilds reserves them all first, so that none
    // runs short after another was written.
    TStored Reserve();
    // Puts the records in place: Done (no one record to name), also when
    // nothing was given; else the list as it was, answering the gate's
    // refusal of a placement (Loop, TooDeep) or memory for its entry, else
    // the worst fit of a record given that was not let in (BeyondField,
    // BeyondRange), or NoMemory when the buffer cannot take the new list.
    TStored Finish();

private:
    void Refuse(const vorrec::TBuilt& record);
    // Room for the entry of a placement let in; else refused.
    bool ReserveEntry(const TVorObject* r);
    // Whether the record (or every record of the chain) is let in; else
    // refused. `keep` is given the pass of each record let in: the words
    // this rebuild writes of a record given come from a pass, and only the
    // symbol's check makes one.
    bool Admit(const vorrec::TBuilt& built, bool chain, const std::function<void(const TAdmitted&)>& keep = nullptr);
    // Keeps the words of a record let in for writing over the one at `off`.
    void KeepInPlace(uint64_t off, const TAdmitted& pass);
    // Writes the words of a record let in at the end of the new list.
    void Put(const TAdmitted& pass);
    TQ5Symbol* symbol_;
    bool started_ = false;
    TFieldFit refused_ = TFieldFit::Holds;
    // The first refusal of a placement by the gate (a loop, the depth) or
    // for want of room for its entry (memory).
    TStored gate_ = TStored::Done();
    // The symbols not placed here before that written placements place.
    std::unordered_set<int32_t> linked_;
    uint64_t from_ = 0;
    uint64_t cursor_ = 0;
    uint64_t records_ = 0;
    int64_t single_ = -1;
    int64_t newSingle_ = -1;
    std::vector<uint64_t> out_;
    // The records to write in place, each its offset then its words.
    std::vector<uint64_t> inPlace_;
};
