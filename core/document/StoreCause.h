// What a storing primitive of a symbol answers: the record stored, or the
// one cause it was refused for. The answer has no conversion to a truth
// value or an address, so a caller cannot take a refusal for "nothing
// stored" and guess why: it reads Cause(), and the words it says come from
// here, memory's only for NoMemory.
//
// The gate (TQ5Layout::AdmitPlacements) and the primitives show nothing:
// the caller that reports a refusal shows the words once (ShowStoreCause)
// or turns them into its own notice (StoreCauseWords).
#pragma once

#include "core/document/SelectionRange.h"

#include <cstdint>
#include <string>

class TQ5Symbol;
class TVorObject;
namespace vorrec {
class TBuilt;
}

enum class TStoreCause : uint8_t {
    Stored,
    BeyondField, // a value past what its record's field holds
    BeyondRange, // a value, or what a placement puts down, past the coordinate range
    Loop,        // a placement that would make its symbol place itself
    TooDeep,     // a placement that makes the hierarchy deeper than a load keeps
    NoMemory,    // the objects list could not grow
};

class [[nodiscard]] TStored {
public:
    // A record the list found room for; NoMemory for null (no room).
    static TStored Allocated(TVorObject* record) { return TStored(record, record ? TStoreCause::Stored : TStoreCause::NoMemory); }
    // Done, with no one record to name (a rebuild, the gate's consent).
    static TStored Done() { return TStored(nullptr, TStoreCause::Stored); }
    // A record whose build did not hold: past the range when a value was,
    // else past a field (also for a record not built at all).
    static TStored Unbuilt(const vorrec::TBuilt& built);
    static TStored Unfit(TFieldFit fit) { return TStored(nullptr, fit == TFieldFit::BeyondRange ? TStoreCause::BeyondRange : TStoreCause::BeyondField); }
    // `placed` would come to place `parent`, which it was to enter.
    static TStored Loop(const TQ5Symbol* placed, const TQ5Symbol* parent);
    static TStored TooDeep() { return TStored(nullptr, TStoreCause::TooDeep); }
    static TStored NoMemory() { return TStored(nullptr, TStoreCause::NoMemory); }

    // The stored record (for a replacement: its address now), valid until
    // the list next moves; null unless stored (and for Done).
    TVorObject* Record() const { return cause_ == TStoreCause::Stored ? record_ : nullptr; }
    TStoreCause Cause() const { return cause_; }
    bool Stored() const { return cause_ == TStoreCause::Stored; }
    // The two symbols of a Loop, for its words; null otherwise.
    const TQ5Symbol* Placed() const { return cause_ == TStoreCause::Loop ? placed_ : nullptr; }
    const TQ5Symbol* Parent() const { return cause_ == TStoreCause::Loop ? parent_ : nullptr; }

private:
    TStored(TVorObject* record, TStoreCause cause) : record_(record), cause_(cause) {}
    union {
        TVorObject* record_;
        const TQ5Symbol* placed_;
    };
    const TQ5Symbol* parent_ = nullptr;
    TStoreCause cause_;
};

// The system's words of a refusal (empty for Stored): memory
// "Unable to allocate more memory."; a field and the range as the edits
// word them of `subject` (FitRefusalWords); a loop "Cannot insert parent
// symbol (placed) into one of it's child symbols (parent)!"; the depth "The
// symbol hierarchy would be deeper than 10000 levels! Nothing was changed."
std::string StoreCauseWords(const TStored& answer, TFitSubject subject = TFitSubject::Value);
// Shows those words through the message sink unless stored; whether stored.
bool ShowStoreCause(const TStored& answer, TFitSubject subject = TFitSubject::Value);
