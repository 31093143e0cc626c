// Every primitive that stores a record answers the one cause it refused it
// for, and the words a caller shows are that cause's: a field past what it
// holds, the coordinate range, a loop, the depth a load keeps, memory. A
// refusal changes nothing; memory is run short for real, under an
// address-space limit in a child process.

#include "SymbolTestSupport.h"

#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5ListRebuild.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/StoreCause.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace symtest;

namespace {

const std::u16string kField = u"The value lies beyond what the record can hold! Nothing was changed.";
const std::u16string kRange = u"The value lies beyond the coordinate range of a layout! Nothing was changed.";
const std::u16string kLoop = u"Cannot insert parent symbol (A) into one of it's child symbols (T)!";
const std::u16string kTooDeep = u"The symbol hierarchy would be deeper than 10000 levels! Nothing was changed.";
const std::u16string kMemory = u"Unable to allocate more memory.";

// Bounds the address space of this (child) process to a quarter megabyte
// beyond what it holds; small blocks freed first serve the words shown
// under the bound. False when the bound could not be set.
bool BoundToAQuarterMegabyteMore()
{
    for (int i = 0; i < 256; ++i)
        std::make_unique<std::string>(200, 'x');
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = vortest::MappedBytes() + (uint64_t{1} << 18);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// T, the symbol stored into, holds a box and a placement of the leaf D and
// lies at the bottom of a chain of 5,000 cells; A places T; Q tops a chain
// of 5,005 cells. Placing A in T closes a loop, placing Q passes the depth.
struct TGateLayout {
    TQ5Layout layout;
    TQ5Symbol* t = nullptr;
    TQ5Symbol* a = nullptr;
    TQ5Symbol* q = nullptr;
    TQ5Symbol* d = nullptr;

    TGateLayout()
    {
        layout.AddFirstLayer();
        const int layer = layout.Layers->Id;
        const auto cell = [&](const std::string& name) {
            TQ5Symbol* s = layout.AddSymbol(layout.GetFreeSymbolIndex(), name);
            vortest::Stored(s->AddRectangle(0, 0, 10, 10, layer).Record());
            return s;
        };
        d = cell("D");
        t = cell("T");
        AddStored(t, InstRec(d->Index));
        a = cell("A");
        AddStored(a, InstRec(t->Index));
        {
            // As a file gives them.
            const TQ5Layout::TReadScope read(&layout);
            TQ5Symbol* below = t;
            for (int i = 0; i < 5000; ++i) {
                TQ5Symbol* p = cell("P" + std::to_string(i));
                vortest::Stored(p->AddSymbolRef(below->Index, nullptr).Record());
                below = p;
            }
            q = cell("Q0");
            for (int i = 1; i < 5005; ++i) {
                TQ5Symbol* above = cell("Q" + std::to_string(i));
                vortest::Stored(above->AddSymbolRef(q->Index, nullptr).Record());
                q = above;
            }
        }
        t->UndoList->SetRecording(true);
        t->RedoList()->SetRecording(true);
        t->UndoList->NewOperation();
        t->GetObjectList()->Select();
        t->EvaluateSelection();
    }
};

// The words of a record built under its own watch.
struct TRecord {
    std::vector<uint64_t> words = std::vector<uint64_t>(64, 0);
    vorrec::TBuilt built;
};

std::unique_ptr<TRecord> Made(const std::function<const TVorObject*(uint64_t*)>& assign)
{
    auto r = std::make_unique<TRecord>();
    r->built = vorrec::Build([&] { return assign(r->words.data()); });
    return r;
}

} // namespace

// Each primitive, given a record of each cause, answers that cause, stores
// nothing, leaves the records, the selection and the undo list as they
// were, and shows nothing itself; the words its caller then shows are the
// cause's.
TEST(StoreCause, EveryPrimitiveAnswersTheCauseAndItsCallerSaysItsWords)
{
    TGateLayout f;
    TQ5Symbol* t = f.t;
    const int layer = f.layout.Layers->Id;
    const struct {
        const char* name;
        std::function<const TVorObject*(uint64_t*)> assign;
        TStoreCause cause;
        std::u16string words;
    } records[] = {
        {"a field past what it holds",
         [&](uint64_t* w) {
             const bool made = reinterpret_cast<TDpRPoly*>(w)->Assign(0, 0, 1.5e11, 0, 6, layer);
             return made ? reinterpret_cast<const TVorObject*>(w) : nullptr;
         },
         TStoreCause::BeyondField, kField},
        {"a value past the range",
         [&](uint64_t* w) {
             reinterpret_cast<TDpRect*>(w)->Assign(0, 0, 1e16, 1, layer);
             return reinterpret_cast<const TVorObject*>(w);
         },
         TStoreCause::BeyondRange, kRange},
        {"nothing built", [](uint64_t*) { return static_cast<const TVorObject*>(nullptr); }, TStoreCause::BeyondField,
         kField},
        {"a loop",
         [&](uint64_t* w) {
             reinterpret_cast<TDpSymbol*>(w)->Assign(f.a->Index, nullptr);
             return reinterpret_cast<const TVorObject*>(w);
         },
         TStoreCause::Loop, kLoop},
        {"the depth",
         [&](uint64_t* w) {
             reinterpret_cast<TDpSymbol*>(w)->Assign(f.q->Index, nullptr);
             return reinterpret_cast<const TVorObject*>(w);
         },
         TStoreCause::TooDeep, kTooDeep},
    };
    const auto box = [t] { return t->GetObjectList(); };
    const struct {
        const char* name;
        std::function<TStored(const vorrec::TBuilt&)> store;
    } primitives[] = {
        {"AddObject", [&](const vorrec::TBuilt& b) { return t->AddObject(b); }},
        {"Append", [&](const vorrec::TBuilt& b) { return t->Append(b); }},
        {"InsertObj", [&](const vorrec::TBuilt& b) { return t->InsertObj(box(), b); }},
        {"ReplaceObjEx", [&](const vorrec::TBuilt& b) { return t->ReplaceObjEx(box(), b); }},
        {"ReplaceObjMulti", [&](const vorrec::TBuilt& b) { return t->ReplaceObjMulti(box(), b); }},
        {"AssignObj", [&](const vorrec::TBuilt& b) { return t->AssignObj(box(), b); }},
    };
    const Snapshot before = Take(t);
    const uint32_t top = t->UndoList->Top, selected = t->NumSelected, placed = t->NumSubsymbols;
    for (const auto& record : records)
        for (const auto& primitive : primitives) {
            SCOPED_TRACE(std::string(primitive.name) + ", " + record.name);
            const std::unique_ptr<TRecord> r = Made(record.assign);
            vortest::BoxTexts boxes;
            const TStored answer = primitive.store(r->built);
            EXPECT_EQ(answer.Cause(), record.cause);
            EXPECT_FALSE(answer.Stored());
            EXPECT_EQ(answer.Record(), nullptr);
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_EQ(Take(t), before);
            EXPECT_EQ(t->UndoList->Top, top);
            EXPECT_EQ(t->NumSelected, selected);
            EXPECT_EQ(t->NumSubsymbols, placed);
            EXPECT_FALSE(ShowStoreCause(answer));
            EXPECT_EQ(boxes.texts, std::vector<std::u16string>{record.words});
        }

    // The gate answers a loop or the depth the same way, for the placements
    // a command brings; the rebuild asks a placement in as AddObject does
    // and answers each cause alike.
    vortest::BoxTexts boxes;
    EXPECT_EQ(f.layout.AdmitPlacements(t, {f.a}).Cause(), TStoreCause::Loop);
    EXPECT_EQ(f.layout.AdmitPlacements(t, {f.q}).Cause(), TStoreCause::TooDeep);
    EXPECT_TRUE(f.layout.AdmitPlacements(t, {f.d}).Stored());
    for (const auto& record : records) {
        SCOPED_TRACE(std::string("rebuild, ") + record.name);
        const std::unique_ptr<TRecord> r = Made(record.assign);
        TQ5ListRebuild rebuild(t);
        rebuild.Change(0, r->built, true);
        EXPECT_EQ(rebuild.Finish().Cause(), record.cause);
        EXPECT_EQ(Take(t), before);
    }
    EXPECT_TRUE(boxes.texts.empty());

    // What a placement puts down is part of it: a placement of D at a
    // magnification that carries D past the range.
    const std::unique_ptr<TRecord> far = Made([&](uint64_t* w) {
        const TVorMatrix m(1e15, 0, 0, 1e15, 0, 0);
        reinterpret_cast<TDpSymbol*>(w)->Assign(f.d->Index, &m);
        return reinterpret_cast<const TVorObject*>(w);
    });
    ASSERT_TRUE(far->built.Holds());
    EXPECT_EQ(t->AddObject(far->built).Cause(), TStoreCause::BeyondRange);
    EXPECT_EQ(Take(t), before);
    // So through a rebuild, also of a symbol that nothing places.
    for (TQ5Symbol* into : {t, f.q}) {
        SCOPED_TRACE("rebuild into " + into->Name);
        const Snapshot was = Take(into);
        TQ5ListRebuild rebuild(into);
        rebuild.Change(0, far->built, false);
        EXPECT_EQ(rebuild.Finish().Cause(), TStoreCause::BeyondRange);
        EXPECT_EQ(Take(into), was);
    }
    // A placement admitted through a rebuild, of a symbol not placed there
    // before, is entered among the symbols placed.
    {
        TQ5Symbol* e = f.layout.AddSymbol(f.layout.GetFreeSymbolIndex(), "E");
        vortest::Stored(e->AddRectangle(0, 0, 10, 10, layer).Record());
        const std::unique_ptr<TRecord> placing = Made([&](uint64_t* w) {
            reinterpret_cast<TDpSymbol*>(w)->Assign(e->Index, nullptr);
            return reinterpret_cast<const TVorObject*>(w);
        });
        TQ5Symbol* into = f.layout.AddSymbol(f.layout.GetFreeSymbolIndex(), "F");
        vortest::Stored(into->AddRectangle(0, 0, 10, 10, layer).Record());
        TQ5ListRebuild rebuild(into);
        rebuild.Change(0, placing->built, false);
        EXPECT_TRUE(rebuild.Finish().Stored());
        EXPECT_EQ(into->GetObjectList()->Kind(), okSymbol);
        EXPECT_TRUE(EntriesFollowRecords(into));
        EXPECT_TRUE(f.layout.ClosesLoop(e, into));
    }

    // Stored: the record, at its address.
    const std::unique_ptr<TRecord> small = Made([&](uint64_t* w) {
        reinterpret_cast<TDpRect*>(w)->Assign(0, 0, 5, 5, layer);
        return reinterpret_cast<const TVorObject*>(w);
    });
    const TStored stored = t->AddObject(small->built);
    ASSERT_TRUE(stored.Stored());
    EXPECT_EQ(stored.Cause(), TStoreCause::Stored);
    EXPECT_EQ(t->Records().Offset(stored.Record()), before.words.size());
    EXPECT_TRUE(StoreCauseWords(stored).empty());
}

// Memory run short for real: the list at its capacity and no address space
// left to grow it. Each primitive that must grow the list answers memory,
// changes nothing, and its words are memory's; a refusal is never worded so.
TEST(StoreCause, MemoryIsAnsweredOnlyWhenTheListCannotGrow)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    EXPECT_EQ(vortest::ExitOfChild([] {
        TQ5Layout layout;
        layout.AddFirstLayer();
        const int layer = layout.Layers->Id;
        TQ5Symbol* s = layout.AddSymbol(1, "S");
        if (!s->AddRectangle(0, 0, 1, 1, layer).Stored() || !s->ReserveObjects(1 << 20))
            _exit(10);
        // Filled to its capacity: the next record needs the list to grow.
        const std::vector<uint64_t> rect = RectRec(0, 0, 2, 2, layer);
        const uint32_t length = Rec(rect)->Length();
        while (s->Records().Used() + length < s->Records().Capacity())
            if (!s->AddObject(Built(rect)).Stored())
                _exit(11);
        // Every record selected, for the group below.
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            r->Select();
        s->EvaluateSelection();
        const Snapshot before = Take(s);
        // A polygon of 40,000 points: the list must grow by more than half
        // a megabyte to take it, where the limit leaves a quarter.
        std::vector<double> xy;
        constexpr unsigned kPoints = 40000;
        for (unsigned i = 0; i < kPoints; ++i)
            xy.insert(xy.end(), {std::cos(i * 1.5e-4) * 1e6, std::sin(i * 1.5e-4) * 1e6});
        std::vector<uint64_t> words(TDpPoly::RecordLength(kPoints) + 1, 0);
        const vorrec::TBuilt longer = vorrec::Build([&] {
            reinterpret_cast<TDpPoly*>(words.data())->Assign(xy.data(), kPoints, layer);
            return reinterpret_cast<const TVorObject*>(words.data());
        });
        if (!longer.Holds() || longer.Record()->Length() < kPoints)
            _exit(13);
        vortest::BoxTexts boxes;
        boxes.texts.reserve(16);
        SetDialogHook([](const char*, void* settings) {
            auto* asked = static_cast<NewSymbolSettings*>(settings);
            asked->Name = "Cell";
            asked->OriginX = asked->OriginY = 0;
            return true;
        });
        if (!BoundToAQuarterMegabyteMore())
            _exit(12);
        int code = 20;
        const std::function<TStored()> roads[] = {
            [&] { return s->AddObject(longer); },
            [&] { return s->InsertObj(s->GetObjectList(), longer); },
            [&] { return s->Append(longer); },
            [&] { return s->ReplaceObjEx(s->GetObjectList(), longer); },
            [&] { return s->ReplaceObjMulti(s->GetObjectList(), longer); },
        };
        for (const auto& road : roads) {
            const TStored answer = road();
            if (answer.Cause() != TStoreCause::NoMemory || answer.Record())
                _exit(code);
            // Compared in place: a copy of the list would need memory.
            if (s->Records().Count() != before.count || s->Records().Used() != before.words.size() ||
                !std::equal(before.words.begin(), before.words.end(), s->Records().Data()))
                _exit(code + 1);
            if (ShowStoreCause(answer) || boxes.texts.size() != 1 || boxes.texts.back() != kMemory)
                _exit(code + 2);
            boxes.texts.clear();
            code += 10;
        }
        // A command: the group of megabytes finds no room for the copies of
        // its members before the selection goes, and says so in memory's
        // words.
        if (s->Group() || boxes.texts != std::vector<std::u16string>{kMemory})
            _exit(code);
        if (s->Records().Count() != before.count || s->Records().Used() != before.words.size() ||
            !std::equal(before.words.begin(), before.words.end(), s->Records().Data()))
            _exit(code + 1);
        // So does the new symbol of the selection: the selection stays
        // where it was, selected, and no symbol is made.
        boxes.texts.clear();
        const uint32_t selected = s->NumSelected;
        if (s->Combine() || boxes.texts != std::vector<std::u16string>{kMemory})
            _exit(code + 2);
        if (s->Records().Count() != before.count || s->Records().Used() != before.words.size() ||
            !std::equal(before.words.begin(), before.words.end(), s->Records().Data()))
            _exit(code + 3);
        if (s->NumSelected != selected || layout.FindSymbol(std::string("Cell")))
            _exit(code + 4);
        return 0;
    }), 0);
}

// The list of the symbols placed runs short of memory for a new entry: it
// answers memory and keeps every entry it had, and a placement of a symbol
// new to it is not stored, also through a rebuild (its entry would be
// missing from the walks that find loops); the objects list stays as it
// was and the words are memory's.
TEST(StoreCause, APlacementWhoseEntryFindsNoRoomIsNotStored)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    EXPECT_EQ(vortest::ExitOfChild([] {
        TQ5Layout layout;
        layout.AddFirstLayer();
        TQ5Symbol* s = layout.AddSymbol(1, "S");
        TQ5Symbol* placed = layout.AddSymbol(2, "P");
        if (!s->AddRectangle(0, 0, 1, 1, layout.Layers->Id).Stored() || !s->ReserveObjects(1 << 12) ||
            !placed->AddRectangle(0, 0, 1, 1, layout.Layers->Id).Stored())
            _exit(10);
        // Entries up to the list's capacity, which is large enough that its
        // next step needs more than the limit leaves.
        int32_t next = 1000;
        while (s->NumSubsymbols < 300000 || s->NumSubsymbols < s->SubsymbolCapacity)
            if (!s->AddToSubsymbolList(next++).Stored())
                _exit(11);
        const uint32_t entries = s->NumSubsymbols, capacity = s->SubsymbolCapacity;
        const int32_t refs = s->RefCount;
        const Snapshot before = Take(s);
        std::vector<uint64_t> words(TDpSymbol::kLength + 1, 0);
        reinterpret_cast<TDpSymbol*>(words.data())->Assign(placed->Index, nullptr);
        const vorrec::TBuilt placement =
            vorrec::Build([&] { return reinterpret_cast<const TVorObject*>(words.data()); });
        vortest::BoxTexts boxes;
        boxes.texts.reserve(16);
        if (!BoundToAQuarterMegabyteMore())
            _exit(12);
        if (s->AddToSubsymbolList(next).Cause() != TStoreCause::NoMemory)
            _exit(20);
        if (s->NumSubsymbols != entries || s->SubsymbolCapacity != capacity || !s->FindSubsymbol(1000) ||
            !s->FindSubsymbol(next - 1))
            _exit(21);
        for (const bool read : {false, true}) {
            // As a file gives it too: a reader stores it past the gate.
            std::optional<TQ5Layout::TReadScope> asRead;
            if (read)
                asRead.emplace(&layout);
            const TStored answer = s->AddObject(placement);
            if (answer.Cause() != TStoreCause::NoMemory || answer.Record())
                _exit(30 + read);
            if (s->Records().Count() != before.count || s->Records().Used() != before.words.size() ||
                !std::equal(before.words.begin(), before.words.end(), s->Records().Data()) || s->RefCount != refs ||
                s->NumSubsymbols != entries || s->FindSubsymbol(placed->Index))
                _exit(40 + read);
            if (ShowStoreCause(answer) || boxes.texts != std::vector<std::u16string>{kMemory})
                _exit(50 + read);
            boxes.texts.clear();
        }
        // So through a rebuild: the placement is not written.
        TQ5ListRebuild rebuild(s);
        rebuild.Change(0, placement, false);
        if (rebuild.Finish().Cause() != TStoreCause::NoMemory)
            _exit(60);
        if (s->Records().Count() != before.count || s->Records().Used() != before.words.size() ||
            !std::equal(before.words.begin(), before.words.end(), s->Records().Data()) || s->NumSubsymbols != entries)
            _exit(61);
        return 0;
    }), 0);
}

// Wire widths applied to every object: each of two symbols holds a wire
// that the new width turns into the longer fine form, so both lists are
// rebuilt; the later one holds a long polygon behind its wire and finds
// no room for its new list (in the walk, or when the lists are written). Refused in memory's words before the first
// list is written: the earlier symbol's wire keeps its width.
TEST(StoreCause, WidthsForEveryObjectAreWrittenWholeOrNotAtAll)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    EXPECT_EQ(vortest::ExitOfChild([] {
        TQ5Layout layout;
        layout.AddFirstLayer();
        const int32_t layer = layout.Layers->Id;
        layout.AddSymbol(1, "A");
        layout.AddSymbol(2, "B");
        TQ5Symbol* earlier = nullptr;
        TQ5Symbol* later = nullptr;
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            if (s->Name == "A" || s->Name == "B")
                (earlier ? later : earlier) = s;
        const double wire[4] = {0, 0, 1000, 0};
        if (!earlier->AddWire(wire, 2, 20, 0, layer).Stored() || !later->AddWire(wire, 2, 20, 0, layer).Stored())
            _exit(10);
        // Longer than any block the heap may hold free from earlier work.
        constexpr unsigned kPoints = 2000000;
        std::vector<double> xy;
        xy.reserve(2 * kPoints);
        for (unsigned i = 0; i < kPoints; ++i)
            xy.insert(xy.end(), {std::cos(i * 3e-6) * 1e6, std::sin(i * 3e-6) * 1e6});
        std::vector<uint64_t> words(TDpPoly::RecordLength(kPoints) + 1, 0);
        if (!later->AddObject(vorrec::Build([&] {
                       reinterpret_cast<TDpPoly*>(words.data())->Assign(xy.data(), kPoints, layer);
                       return reinterpret_cast<const TVorObject*>(words.data());
                   }))
                 .Stored())
            _exit(11);
        const Snapshot before = Take(earlier);
        const uint64_t laterUsed = later->Records().Used();
        WireAndRingSettings w;
        w.WireWidth = 1e12;
        w.ApplyWireWidth = true;
        w.SelectionOnly = false;
        vortest::BoxTexts boxes;
        boxes.texts.reserve(16);
        if (!BoundToAQuarterMegabyteMore())
            _exit(12);
        if (layout.ApplyWireSettings(w) || boxes.texts != std::vector<std::u16string>{kMemory})
            _exit(20);
        if (earlier->Records().Count() != before.count || earlier->Records().Used() != before.words.size() ||
            !std::equal(before.words.begin(), before.words.end(), earlier->Records().Data()))
            _exit(21);
        if (later->Records().Used() != laterUsed)
            _exit(22);
        return 0;
    }), 0);
}

// What a road outside the symbol reaches of its records: every word and
// record to read, none to write, and the list itself not at all. Only the
// view state of the flag byte (selection, marks) is set through a record
// read so; a field, the form or the members' flag needs the gate.
namespace {
template <class S> concept ListReachable = requires(S& s) { s.Objects; };
template <class S> concept OwnListReachable = requires(S& s) { s.objects_; };
template <class R> concept FieldWritable = requires(R r) { r->SetLayer(1); };
template <class R> concept FormWritable = requires(R r) { r->SetFlag(ofFine, false); };
template <class R> concept MarkWritable = requires(R r) {
    r->Select();
    r->SetMarked(true);
};
using TRead = decltype(std::declval<const TQ5Symbol&>().Records());
} // namespace
static_assert(!ListReachable<TQ5Symbol> && !OwnListReachable<TQ5Symbol>);
static_assert(std::is_same_v<decltype(std::declval<TRead>().Object(0)), const TVorObject*>);
static_assert(std::is_same_v<decltype(std::declval<TRead>().Data()), const uint64_t*>);
static_assert(!std::is_assignable_v<TVorObjectList&, TRead>);
static_assert(!FieldWritable<const TVorObject*> && !FormWritable<const TVorObject*>);
static_assert(MarkWritable<const TVorObject*>);

// A field of a stored record changes through the gate like any
// replacement: a change that a field or the placements above cannot hold
// is refused with its cause and changes nothing, the history included; one
// that holds is stored in place and recorded once. The marks set through a
// record read leave every other bit of its flag byte.
TEST(StoreCause, ARecordRewrittenInPlaceIsAskedInLikeAnyOther)
{
    TGateLayout f;
    TQ5Symbol* t = f.t;
    const int layer = f.layout.Layers->Id;
    const TVorObject* box = t->Records().Object(0);
    const uint64_t placement = box->Length();
    const struct {
        const char* name;
        uint64_t at;
        std::function<TVorObject*(TVorObject*)> change;
        TStoreCause cause;
    } changes[] = {
        {"a corner past the range", 0,
         [&](TVorObject* r) {
             static_cast<TDpRect*>(r)->Assign(0, 0, 1e16, 1, layer);
             return r;
         },
         TStoreCause::BeyondRange},
        {"a placement carrying its child past the range", placement,
         [&](TVorObject* r) {
             const TVorMatrix m(1e15, 0, 0, 1e15, 0, 0);
             static_cast<TDpSymbol*>(r)->Assign(f.d->Index, &m);
             return r;
         },
         TStoreCause::BeyondRange},
        {"a placement closing a loop", placement,
         [&](TVorObject* r) {
             static_cast<TDpSymbol*>(r)->Assign(f.a->Index, nullptr);
             return r;
         },
         TStoreCause::Loop},
        {"a corner within the range", 0,
         [&](TVorObject* r) {
             static_cast<TDpRect*>(r)->Assign(0, 0, 20, 20, layer);
             return r;
         },
         TStoreCause::Stored},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const Snapshot before = Take(t);
        const uint32_t top = t->UndoList->Top;
        const TStored answer = t->RewriteObj(t->Records().Object(c.at), c.change);
        EXPECT_EQ(answer.Cause(), c.cause);
        if (c.cause == TStoreCause::Stored) {
            EXPECT_NE(Take(t), before);
            EXPECT_GT(t->UndoList->Top, top);
        } else {
            EXPECT_EQ(Take(t), before);
            EXPECT_EQ(t->UndoList->Top, top);
        }
    }

    const TVorObject* r = t->Records().Object(0);
    const uint8_t kept = r->Flags() & ~(ofSelected | ofMarked);
    for (const uint8_t mark : {uint8_t(ofSelected), uint8_t(ofMarked), uint8_t(ofMember), uint8_t(ofFine)})
        for (const bool on : {true, false}) {
            r->SetMark(mark, on);
            EXPECT_EQ(r->Flags() & ~(ofSelected | ofMarked), kept);
        }
    r->SetMarked(true);
    r->Select();
    EXPECT_TRUE(r->HasFlag(ofMarked) && r->IsSelected());
}
