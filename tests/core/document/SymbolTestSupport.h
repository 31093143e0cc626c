// Records, snapshots and a box sink for the symbol and undo tests.
#pragma once

#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace symtest {

// A layout with the layers 1 to 3 whose main symbol is active.
struct LayeredLayout {
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    LayeredLayout()
    {
        for (int i = 0; i < 3; ++i)
            layout.AddLayer(i + 1, 0, u"");
        layout.ActiveSymbol = s;
    }
};

// A kind with a layer and no geometry of its own: its words are free to
// carry any pattern, and no dispatch reads them.
constexpr int kPlain = 28;

// One record (plus a zero end word) of `length` words whose payload words
// are derived from `tag`.
inline std::vector<uint64_t> Plain(uint32_t length, int layer, uint64_t tag)
{
    std::vector<uint64_t> w(length + 1, 0);
    auto* r = reinterpret_cast<TVorObject*>(w.data());
    r->SetHeader(kPlain, length, layer);
    r->SetFlags(0);
    for (uint32_t i = 1; i < length; ++i)
        w[i] = tag * 1000003u + i;
    return w;
}

inline const TVorObject* Rec(const std::vector<uint64_t>& w)
{
    return reinterpret_cast<const TVorObject*>(w.data());
}

// A record the test wrote by hand, handed to a storing primitive as built:
// its fields were written before, so the build notes nothing.
inline vorrec::TBuilt Built(const TVorObject* record)
{
    return vorrec::Build([record] { return record; });
}

inline vorrec::TBuilt Built(const std::vector<uint64_t>& w)
{
    return Built(Rec(w));
}

inline std::vector<uint64_t> Instance(int index)
{
    std::vector<uint64_t> w(25, 0);
    auto* r = reinterpret_cast<TDpSymbol*>(w.data());
    r->Assign(index, nullptr);
    return w;
}

// A rectangle record.
inline std::vector<uint64_t> RectRec(double x1, double y1, double x2, double y2, int layer = 0)
{
    std::vector<uint64_t> w(6, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(x1, y1, x2, y2, layer);
    return w;
}

// An instance record with its matrix, or shifted by (dx, dy).
inline std::vector<uint64_t> InstRec(int index, const TVorMatrix& m = TVorMatrix())
{
    std::vector<uint64_t> w(TDpSymbol::kLength + 1, 0);
    reinterpret_cast<TDpSymbol*>(w.data())->Assign(index, &m);
    return w;
}

inline std::vector<uint64_t> InstRec(int index, double dx, double dy)
{
    TVorMatrix m;
    m.dx = dx;
    m.dy = dy;
    return InstRec(index, m);
}

inline std::vector<uint64_t> Parameter(const char16_t* name, double value)
{
    std::vector<uint64_t> w(13, 0);
    reinterpret_cast<TDpParameter*>(w.data())->Assign(name, value, 0, 100);
    return w;
}

inline std::vector<uint64_t> Group(unsigned members)
{
    std::vector<uint64_t> w(5, 0);
    reinterpret_cast<TDpGroup*>(w.data())->Assign(nullptr, members, members);
    return w;
}

inline std::vector<uint64_t> Member(std::vector<uint64_t> w)
{
    auto* r = reinterpret_cast<TVorObject*>(w.data());
    r->SetFlag(ofMember, true);
    return w;
}

// Stores a copy of the record in the symbol, selected and marked as a
// member as asked, and brings the selection summary up to date.
inline TVorObject* AddStored(TQ5Symbol* s, std::vector<uint64_t> w, bool selected = false, bool member = false)
{
    auto* r = reinterpret_cast<TVorObject*>(w.data());
    r->SetFlag(ofSelected, selected);
    r->SetFlag(ofMember, member);
    TVorObject* stored = s->AddObject(vorrec::Build([r = r] { return r; })).Record();
    s->EvaluateSelection();
    return stored;
}

// The record words and the count of a symbol's objects list.
struct Snapshot {
    std::vector<uint64_t> words;
    uint64_t count = 0;
    bool operator==(const Snapshot&) const = default;
};

inline void PrintTo(const Snapshot& s, std::ostream* os)
{
    *os << "count " << s.count << ", words";
    for (uint64_t w : s.words)
        *os << ' ' << std::hex << w << std::dec;
}

inline Snapshot Take(const TQ5Symbol* s)
{
    Snapshot snap;
    if (s->Records().Data())
        snap.words.assign(s->Records().Data(), s->Records().Data() + s->Records().Used());
    snap.count = s->Records().Count();
    return snap;
}

// Whether a symbol's placed-symbol entries are those its records give (each
// child once, in the order of its first placement, with its count, from
// the shown contents and the variants from 1 on) and a look-up of each
// child in `probes` finds its entry, or none for a child not placed.
inline ::testing::AssertionResult EntriesFollowRecords(const TQ5Symbol* s, const std::vector<int32_t>& probes = {})
{
    std::vector<std::pair<int32_t, int32_t>> expected;
    int32_t refs = 0;
    const auto walk = [&](TRecordsView list) {
        if (!list.Data() || list.Count() == 0)
            return;
        for (const TVorObject* r = list.Object(0); r; r = r->NextObject()) {
            if (r->Kind() != okSymbol && r->Kind() != okArray)
                continue;
            ++refs;
            auto it = std::find_if(expected.begin(), expected.end(),
                                   [r](const auto& e) { return e.first == r->SymbolIndex(); });
            if (it == expected.end())
                expected.push_back({r->SymbolIndex(), 1});
            else
                ++it->second;
        }
    };
    walk(s->Records());
    for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k)
        walk(s->CExtra().AltData[k]);
    std::vector<std::pair<int32_t, int32_t>> actual;
    for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
        actual.push_back({s->Subsymbols[i].index, s->Subsymbols[i].refCount});
    if (actual != expected || s->RefCount != refs)
        return ::testing::AssertionFailure() << s->Name << ": " << actual.size() << " entries and " << s->RefCount
                                             << " references where the records give " << expected.size()
                                             << " and " << refs;
    std::vector<int32_t> keys = probes;
    for (const auto& e : expected)
        keys.push_back(e.first);
    for (const int32_t key : keys) {
        const SubsymbolEntry* found = s->FindSubsymbol(key);
        const auto it = std::find_if(expected.begin(), expected.end(), [key](const auto& e) { return e.first == key; });
        const SubsymbolEntry* want = it == expected.end() ? nullptr : &s->Subsymbols[it - expected.begin()];
        if (found != want)
            return ::testing::AssertionFailure() << s->Name << ": the look-up of child " << key << " finds "
                                                 << (found ? "an entry" : "none") << " where "
                                                 << (want ? "its entry" : "none") << " is due";
    }
    return ::testing::AssertionSuccess();
}

using BoxRecorder = vortest::BoxTexts;

// Three selected records among others, one of them a group with a member.
inline void FillForDeletion(TQ5Symbol* s)
{
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 2))] { return r; })).Record()->Select();
    s->AddObject(vorrec::Build([r = Rec(Group(1))] { return r; })).Record()->Select();
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Member(Plain(2, 1, 3)))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(5, 1, 4))] { return r; })).Record());
    s->AddObject(vorrec::Build([r = Rec(Plain(6, 1, 5))] { return r; })).Record()->Select();
    s->EvaluateSelection();
}

// Records and both histories of every symbol.
inline std::vector<uint64_t> State(const TQ5Layout& layout)
{
    std::vector<uint64_t> words;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        words.push_back(s->Records().Used());
        if (s->Records().Data())
            words.insert(words.end(), s->Records().Data(), s->Records().Data() + s->Records().Used());
        for (const TQ5UndoList* list : {s->UndoList.Made(), s->RedoList().Made()}) {
            words.push_back(list ? list->Top : 0);
            words.push_back(list ? list->CanUndo : 0);
        }
    }
    return words;
}

} // namespace symtest
