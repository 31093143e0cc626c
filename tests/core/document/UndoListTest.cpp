/*
 * Drives the undo and redo lists of a layout symbol and checks both the packed words on the lists
 * and the symbol they restore. A typical test opens a step with NewOperation, edits the symbol,
 * then compares Take snapshots across Undo and Redo. Undoing writes the inverse step onto the redo
 * list, and redoing writes it back, so one list's content depends on the replay of the other.
 * Edits made directly on a record's words must be announced through ObjectChanged first. Later
 * tests repeat this with random steps, very large steps and records spread through a long list.
 */
#include "SymbolTestSupport.h"

#include "core/document/PageFaultAhead.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "common/StorageAccess.h"
#include "common/TestSupport.h"

using namespace symtest;

namespace {

// Packs the word that closes an undo record: the action in the high 32 bits, the record's length
// in words in the low 32. The length includes this word itself, so an addition stored as an offset
// and a trailer has size 2. The cast before the shift matters, since shifting a 32-bit value by 32
// is undefined.
uint64_t Trailer(uint32_t action, uint32_t size)
{
    return (uint64_t{action} << 32) | size;
}

// Copies just the used words, from the bottom up to Top, so spare capacity never enters a
// comparison. A list without a buffer gives an empty vector.
std::vector<uint64_t> Stack(const TQ5UndoList* l)
{
    return l->Data ? std::vector<uint64_t>(l->Data, l->Data + l->Top) : std::vector<uint64_t>();
}

// The actions on a stack from the top down.
std::vector<uint32_t> Actions(const TQ5UndoList* l)
{
    // The trailer is the last word of its record, so the stack can be read only from the top. With
    // the words Trailer(100, 1), 3, Trailer(100, 2), Top is 3: word 2 gives action 100 and size 2,
    // top falls to 1, word 0 gives 100 and size 1, and top reaches 0. A size of zero would keep
    // the loop from ending.
    std::vector<uint32_t> out;
    for (uint32_t top = l->Top; top > 0;) {
        const uint64_t t = l->Data[top - 1];
        out.push_back(static_cast<uint32_t>(t >> 32));
        top -= static_cast<uint32_t>(t & 0xFFFFFFFFu);
    }
    return out;
}

// A symbol of the layout that records undo, as the main symbol does.
struct Fixture {
    // Must stay declared before s, because members are initialised in declaration order and s
    // reads layout.Symbols.
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
};

} // namespace

TEST(UndoList, FirstAddedRecordIsOneWord)
{
    Fixture f;
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    // The record added at offset 0 takes a trailer alone. The next one, at offset 3, has its
    // offset stored below the trailer, which makes its size 2.
    EXPECT_EQ(Stack(f.s->UndoList), std::vector<uint64_t>{uint64_t{100} << 32 | 1});
    EXPECT_EQ(f.s->UndoList->Count, 1);
    EXPECT_EQ(f.s->UndoList->Capacity, 501u);
    // The word above Top is kept zero, which is why the capacity has to exceed the words in use.
    EXPECT_EQ(f.s->UndoList->Data[1], 0u);
    EXPECT_TRUE(f.s->UndoList->GetCanUndo());
    EXPECT_TRUE(f.layout.BackupPending);
    EXPECT_EQ(f.s->DefinitionChanged, 1);
    EXPECT_TRUE(f.layout.GetHasChanged());

    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(2, 1, 2))] { return r; })).Record());
    EXPECT_EQ(Stack(f.s->UndoList), (std::vector<uint64_t>{Trailer(100, 1), 3, Trailer(100, 2)}));

    // Without a boundary one undo takes back everything.
    f.s->Undo();
    EXPECT_EQ(f.s->Records().Count(), 0u);
    EXPECT_EQ(f.s->Records().Used(), 0u);
    EXPECT_FALSE(f.s->UndoList->GetCanUndo());
    EXPECT_FALSE(f.layout.GetHasChanged());
}

// Undoing an addition removes the whole record, so an older copy of it from the same step would
// serve no purpose and ObjectChanged stores nothing. Once a new step has begun, the record existed
// before that step, so the same call must store a copy: 300 above its own 900.
TEST(UndoList, ChangeOfARecordAddedInTheSameStepIsNotRecorded)
{
    Fixture f;
    f.s->UndoList->NewOperation();
    TVorObject* r = f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record();
    f.s->UndoList->ObjectChanged(0, r);
    EXPECT_EQ(Actions(f.s->UndoList), (std::vector<uint32_t>{100, 900}));
    f.s->UndoList->NewOperation();
    f.s->UndoList->ObjectChanged(0, r);
    EXPECT_EQ(Actions(f.s->UndoList), (std::vector<uint32_t>{300, 900, 100, 900}));
}

// Records taken back (their changes could not be made) leave the stack and
// the record added last as they were before them.
TEST(UndoList, TakenBackRecordsLeaveTheStepAsBefore)
{
    Fixture f;
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    f.s->UndoList->NewOperation();
    const auto start = Take(f.s);
    TVorObject* added = f.s->AddObject(vorrec::Build([r = Rec(Plain(2, 1, 2))] { return r; })).Record();
    // The record is addressed by offset as well as by pointer, since undo records refer to offsets
    // in the buffer.
    const uint64_t at = f.s->Records().Offset(added);
    const auto stack = Stack(f.s->UndoList);
    // The mark is taken after the addition, so TakeBack has to restore two things: the height of
    // the stack and the knowledge of which record was added last.
    const TQ5UndoList::TMark mark = f.s->UndoList->Mark();
    f.s->UndoList->ObjectChanged(0, f.s->Records().Object(0));
    f.s->UndoList->ObjectChanged(at, added);
    f.s->UndoList->TakeBack(mark);
    EXPECT_EQ(Stack(f.s->UndoList), stack);
    // Taking records back lowers Top, so the zero word above the stack has to be written again at
    // the new place.
    EXPECT_EQ(f.s->UndoList->Data[f.s->UndoList->Top], 0u);
    // The addition is still the last: its change is not recorded.
    f.s->UndoList->ObjectChanged(at, added);
    EXPECT_EQ(Stack(f.s->UndoList), stack);
    f.s->Undo();
    EXPECT_EQ(Take(f.s), start);
}

TEST(UndoList, ChangeBehindAMovedAddedRecordIsRecorded)
{
    // X(3) Y(2) and an added R behind them: growing X moves Y onto R's old
    // offset, and Y's change must still be recorded.
    Fixture f;
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(2, 1, 2))] { return r; })).Record());
    f.s->UndoList->NewOperation();
    const auto start = Take(f.s);
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 3))] { return r; })).Record());
    // The copy must be stored before Resize, while the record still has its old three words.
    f.s->UndoList->ObjectChanged(0, f.s->Records().Object(0));
    TVorObject* x = vortest::TStorageAccess::Resize(f.s, f.s->Records().Object(0), 5);
    x->Words()[4] = 77;
    x->Words()[3] = 78;
    // X grows from 3 to 5 words, so Y moves from offset 3 to 5 and R from 5 to 7. Offset 5 was R's
    // when it was added, so a list that compared the stale offset would take Y for the record just
    // added and lose its change.
    TVorObject* y = vortest::TStorageAccess::At(f.s, 5);
    f.s->UndoList->ObjectChanged(5, y);
    y->Words()[1] = 99;
    f.s->Undo();
    // The snapshot was taken with nothing selected, so whatever selection the undo leaves is
    // cleared before the words are compared.
    f.s->DeSelectAll();
    EXPECT_EQ(Take(f.s), start);
}

TEST(UndoList, DeletionOfThreeSelectedRecordsUndoesAndRedoesWordForWord)
{
    Fixture f;
    FillForDeletion(f.s);
    f.s->UndoList->NewOperation();
    const auto before = Take(f.s);
    f.s->DeleteSelection(false);
    const auto after = Take(f.s);
    // The deletion in one pass closes with a 400 record on top. It is undone as a whole, yet its
    // inverse is written as separate additions, as the redo list shows below.
    EXPECT_EQ(Actions(f.s->UndoList)[0], 400u);

    f.s->Undo();
    EXPECT_EQ(Take(f.s), before);
    EXPECT_EQ(f.s->NumSelected, 3u);
    // The record buffer also ends in a zero word just behind the used ones, and restoring records
    // has to put it back.
    EXPECT_EQ(f.s->Records().Data()[f.s->Records().Used()], 0u);
    // One added record per restored record (the member included) above the boundary.
    EXPECT_EQ(Actions(f.s->RedoList()), (std::vector<uint32_t>{100, 100, 100, 100, 900}));
    EXPECT_TRUE(f.s->RedoList()->GetCanUndo());

    // The selection is not part of the history: from here on the records
    // come back unselected.
    f.s->DeSelectAll();
    // A fresh snapshot is needed because the earlier one holds the records as selected. The redo
    // now copies unselected records, and the last undo brings those back.
    const auto plain = Take(f.s);
    f.s->Redo();
    EXPECT_EQ(Take(f.s), after);
    const auto undo = Actions(f.s->UndoList);
    // Stops the test before the range below reaches past the end of a shorter vector.
    ASSERT_GE(undo.size(), 5u);
    // Redoing takes the additions back one at a time, so the undo list now holds four single
    // removals where the original deletion had a 400 record on top.
    EXPECT_EQ(std::vector<uint32_t>(undo.begin(), undo.begin() + 5), (std::vector<uint32_t>{200, 200, 200, 200, 900}));
    EXPECT_FALSE(f.s->RedoList()->GetCanUndo());

    f.s->Undo();
    EXPECT_EQ(Take(f.s), plain);
}

TEST(UndoList, ThreeSelectedPlainRecords)
{
    // The records lie at offsets 0, 3, 7 and 12, with lengths 3, 4, 5 and 6. Those at 0, 7 and 12
    // are selected, so the deletion has to close two gaps around the survivor of 4 words.
    Fixture f;
    f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record()->Select();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 2))] { return r; })).Record());
    f.s->AddObject(vorrec::Build([r = Rec(Plain(5, 1, 3))] { return r; })).Record()->Select();
    f.s->AddObject(vorrec::Build([r = Rec(Plain(6, 1, 4))] { return r; })).Record()->Select();
    f.s->EvaluateSelection();
    f.s->UndoList->NewOperation();
    const auto before = Take(f.s);
    f.s->DeleteSelection(false);
    const auto after = Take(f.s);
    EXPECT_EQ(after.count, 1u);
    EXPECT_EQ(after.words.size(), 4u);
    const auto actions = Actions(f.s->UndoList);
    EXPECT_EQ(std::vector<uint32_t>(actions.begin(), actions.begin() + 5),
              (std::vector<uint32_t>{400, 200, 200, 200, 900}));
    // The word below the 400 trailer holds the totals: 3 records in the high half and 3 + 5 + 6 =
    // 14 words in the low half.
    EXPECT_EQ(f.s->UndoList->Data[f.s->UndoList->Top - 2], (uint64_t{3} << 32) | 14);
    f.s->Undo();
    EXPECT_EQ(Take(f.s), before);
    // The 400 record leaves no entry of its own on the redo list; there is one addition for each
    // of the three removals it closes.
    EXPECT_EQ(Actions(f.s->RedoList()), (std::vector<uint32_t>{100, 100, 100, 900}));
    f.s->Redo();
    EXPECT_EQ(Take(f.s), after);
}

TEST(UndoList, NewStepAfterUndoEmptiesTheRedoList)
{
    Fixture f;
    f.s->UndoList->NewOperation();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    f.s->UndoList->NewOperation();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 2))] { return r; })).Record());
    f.s->Undo();
    ASSERT_TRUE(f.s->RedoList()->GetCanUndo());
    // Going forward and back once more shows that a replay, although it writes to the undo list,
    // does not empty the redo list the way a new command does.
    f.s->Redo();
    f.s->Undo();
    EXPECT_TRUE(f.s->RedoList()->GetCanUndo());
    // A step that changes nothing is no step: what can be redone stays, and
    // undo takes back the last real step.
    const uint32_t top = f.s->UndoList->Top;
    // NewOperation only notes that a step is wanted. The boundary is written with the first
    // record, so Top stays where it was and the redo list survives.
    f.s->UndoList->NewOperation();
    EXPECT_EQ(f.s->UndoList->Top, top);
    EXPECT_TRUE(f.s->RedoList()->GetCanUndo());
    // Its first record opens it and empties the redo list.
    f.s->UndoList->NewOperation();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 3))] { return r; })).Record());
    // The addition is on top and a boundary lies directly below it, although NewOperation was
    // called twice: two calls with nothing recorded between them open one step.
    EXPECT_EQ(Actions(f.s->UndoList)[1], 900u);
    EXPECT_FALSE(f.s->RedoList()->GetCanUndo());
    // Emptying the redo list here also gives up its buffer, so a pointer into Data must not be
    // kept across a recorded change.
    EXPECT_EQ(f.s->RedoList()->Data, nullptr);
    EXPECT_EQ(f.s->RedoList()->Capacity, 0u);
}

TEST(UndoList, AnEmptyStepIsDroppedAndUndoPassesIt)
{
    Fixture f;
    f.s->UndoList->NewOperation();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    f.s->UndoList->NewOperation();
    // The first call finds the step just begun still without a record and drops it. The second
    // finds no such step and returns false, leaving the addition before it alone.
    EXPECT_TRUE(f.s->UndoList->DropEmptyOperation());
    EXPECT_FALSE(f.s->UndoList->DropEmptyOperation());
    f.s->UndoList->NewOperation();
    // Undo with the step still empty takes back the addition before it.
    f.s->Undo();
    EXPECT_EQ(f.s->Records().Count(), 0u);
    EXPECT_FALSE(f.s->UndoList->GetCanUndo());
    // A record after the undo is not taken as the empty step's.
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 2))] { return r; })).Record());
    // The undo also ended the step that was begun before it, so the new addition is stored without
    // a boundary below it.
    EXPECT_EQ(Actions(f.s->UndoList), std::vector<uint32_t>{100});
}

TEST(UndoList, RestoredInstanceOfADeletedSymbolGetsAnEmptyDefinition)
{
    Fixture f;
    // The definition with handle 8 takes the name that a definition made for handle 7 would get,
    // which forces the suffix seen below.
    f.layout.AddSymbol(8, "Empty symbol 7");
    f.s->UndoList->NewOperation();
    f.s->AddObject(vorrec::Build([r = Rec(Instance(7))] { return r; })).Record()->Select();
    f.s->EvaluateSelection();
    f.s->UndoList->NewOperation();
    f.s->DeleteSelection(false);
    // Cleared so that the check after the undo can only be met by the undo itself.
    f.layout.Changed = false;
    f.s->Undo();
    TQ5Symbol* made = f.layout.FindSymbol(7);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name, "Empty symbol 7a");
    // A definition made during a replay must record like others in the layout, in both of its
    // lists, or later edits to it could not be undone.
    EXPECT_TRUE(made->UndoList->Recording);
    EXPECT_TRUE(made->RedoList()->Recording);
    EXPECT_TRUE(f.layout.Changed);
    // RefCount and Subsymbols are read on the symbol that holds the instance, not on the
    // definition made for it. The link must point to the new definition.
    EXPECT_EQ(f.s->RefCount, 1);
    EXPECT_EQ(f.s->Subsymbols[0].child, made);
}

// A replayed step notes the change of the symbol's records at its ends,
// not once or twice for each record it brings back or takes away (the
// stamp counts every note): a million records pay no million notes.
TEST(UndoList, AReplayedStepNotesTheChangeOfItsRecordsOnce)
{
    Fixture f;
    f.s->UndoList->NewOperation();
    for (int i = 0; i < 1000; ++i)
        vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    for (const bool undo : {true, false, true}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        // Read anew for each replay, since the stamp only has to grow from one replay to the next
        // and its absolute value means nothing here.
        const uint64_t before = f.s->RecordsStamp();
        ASSERT_TRUE(undo ? f.s->Undo() : f.s->Redo());
        EXPECT_EQ(f.s->Records().Count(), undo ? 0u : 1000u);
        EXPECT_GT(f.s->RecordsStamp(), before);
        // The bound leaves room for a few notes at the ends of the step. One note per record would
        // raise the stamp by at least 1000.
        EXPECT_LE(f.s->RecordsStamp() - before, 8u);
    }
}

// A replay asks the gate only about lists that may hold a placement's
// copy: every road that moves copies in or out keeps that answer, the
// redo list a refused command set aside and brought back included.
TEST(UndoList, EachRoadKeepsWhetherAListMayHoldAPlacement)
{
    Fixture f;
    f.layout.AddSymbol(8, "child");
    // The plain pointers are taken once and used for the whole test, so the lists must stay the
    // same objects through Clear, replay and RollBack.
    TQ5UndoList* undo = f.s->UndoList.Get();
    TQ5UndoList* redo = f.s->RedoList().Get();
    const auto deleteAll = [&] {
        f.s->UndoList->NewOperation();
        f.layout.SelectAll(true);
        f.s->DeleteSelection(false);
    };
    const auto add = [&](bool placement) {
        f.s->UndoList->NewOperation();
        vortest::Stored(f.s->AddObject(vorrec::Build([placement, box = Rec(Plain(3, 1, 1)), link = Rec(Instance(8))] {
                                 return placement ? link : box;
                             })).Record());
    };
    // The two flags are the answers expected after the step, for the undo list and the redo list.
    struct TRoad {
        const char* name;
        std::function<void()> step;
        bool undoMay, redoMay;
    };
    // The rows form one sequence on one symbol, each starting from what the row before it left, so
    // they can't be reordered. An added placement leaves the undo list at false, because an
    // addition stores no copy. Deleting it puts a copy on the undo list, and undoing an addition
    // puts one on the redo list.
    const TRoad roads[] = {
        {"boxes added and deleted", [&] { add(false), add(false), deleteAll(); }, false, false},
        {"their deletion undone", [&] { f.s->Undo(); }, false, false},
        {"a placement added", [&] { add(true); }, false, false},
        {"and deleted", [&] { deleteAll(); }, true, false},
        {"the history cleared", [&] { undo->Clear(), redo->Clear(); }, false, false},
        {"a placement undone into the redo list", [&] { add(true), f.s->Undo(); }, false, true},
        {"a command taken back brings that list back",
         [&] {
             f.s->UndoList->NewOperation();
             // The mark is taken while the redo list still holds the placement. The NewOperation
             // inside add writes nothing, so it is the added box that sets the redo list aside,
             // and RollBack has to return it together with its answer.
             const TQ5UndoList::TMark mark = undo->Mark();
             add(false);
             // An ASSERT returns from the function it stands in, which is why the steps return
             // void. A failure here leaves only this lambda; the checks after road.step() still
             // run.
             ASSERT_FALSE(redo->MayHoldPlacements());
             ASSERT_TRUE(undo->RollBack(mark));
         },
         false, true},
        {"and redone", [&] { f.s->Redo(); }, false, false},
    };
    for (const TRoad& road : roads) {
        SCOPED_TRACE(road.name);
        road.step();
        EXPECT_EQ(undo->MayHoldPlacements(), road.undoMay);
        EXPECT_EQ(redo->MayHoldPlacements(), road.redoMay);
    }
}

// Both lists live behind one word of the symbol until one is made: whichever
// comes first, each keeps its own recording state and its owner.
TEST(UndoList, EachListKeepsItsOwnStateWhicheverIsMadeFirst)
{
    for (const bool redoFirst : {false, true}) {
        SCOPED_TRACE(redoFirst ? "redo list first" : "undo list first");
        TQ5Layout layout;
        TQ5Symbol* s = layout.AddSymbol(1, "cell");
        // Set before either list exists, so the state has to be kept on the symbol's side and
        // handed to the undo list when it is made.
        s->UndoList.SetRecording(true);
        const TQ5UndoListRef first = redoFirst ? s->RedoList() : s->UndoList.Undo();
        TQ5UndoListRef second = redoFirst ? s->UndoList.Undo() : s->RedoList();
        // Holding a reference must not create a list. Made only looks, while Get below creates the
        // list when there is none.
        ASSERT_EQ(first.Made(), nullptr);
        TQ5UndoList* made = first.Get();
        EXPECT_EQ(made->Symbol, s);
        EXPECT_EQ(made->Recording != 0, !redoFirst);

        EXPECT_EQ(second.Made(), nullptr);
        EXPECT_EQ(second.IsRecording(), redoFirst);
        // Turns the second list's state round while it is still unmade. With the redo list first,
        // the undo list goes from recording to not recording; in the other order the redo list
        // goes from off to on. The list made later must show this value and not its default.
        second.SetRecording(!redoFirst);
        EXPECT_EQ(second.IsRecording(), !redoFirst);
        // Clearing and asking about an unmade list must work without creating it, so Made is still
        // null afterwards.
        second.Clear();
        EXPECT_FALSE(second.GetCanUndo());
        EXPECT_EQ(second.Made(), nullptr);
        TQ5UndoList* other = second.Get();
        EXPECT_NE(other, made);
        EXPECT_EQ(other->Symbol, s);
        EXPECT_EQ(other->Recording != 0, !redoFirst);
        EXPECT_EQ(first.Made(), made);
        // The reference kept by the symbol must lead to the undo list in both orders, not to
        // whichever list was made first.
        EXPECT_EQ(s->UndoList.Made(), redoFirst ? other : made);
    }
}

TEST(UndoList, NotRecordingStoresNothingButMarksTheRecordsChanged)
{
    TQ5Layout layout;
    // The Fixture is not used here because its main symbol records; a symbol added this way starts
    // with recording off.
    TQ5Symbol* s = layout.AddSymbol(1, "quiet");
    const uint64_t stamp = s->RecordsStamp();
    EXPECT_FALSE(s->UndoList->Push(uaObjectAdded, 5, nullptr));
    EXPECT_EQ(s->UndoList->Count, 0);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
    // Push has a second effect besides storing: it notes that the records changed. That must
    // happen even when the call returns false.
    EXPECT_NE(s->RecordsStamp(), stamp);
    EXPECT_EQ(s->UndoList->Data, nullptr);
}

TEST(UndoList, UndoOfAnEmptyListDoesNothing)
{
    Fixture f;
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    f.s->UndoList->Clear();
    const auto before = Take(f.s);
    // Zero is the answer for nothing to undo, so a loop over UndoOne can end on it.
    EXPECT_EQ(f.s->UndoList->UndoOne(), 0u);
    f.s->Undo();
    EXPECT_EQ(Take(f.s), before);
}

TEST(UndoList, ReplayGrowsAShrunkenBuffer)
{
    Fixture f;
    for (int i = 0; i < 5; ++i)
        f.s->AddObject(vorrec::Build([r = Rec(Plain(10, 1, i))] { return r; })).Record()->Select();
    f.s->EvaluateSelection();
    f.s->UndoList->NewOperation();
    const auto before = Take(f.s);
    f.s->DeleteSelection(false);
    // Leaves a buffer of one word for the closing zero, although 5 records of 10 words have to
    // come back. The undo therefore has to grow the buffer itself before it copies anything.
    f.s->MinimizeMemory();
    ASSERT_EQ(f.s->Records().Capacity(), 1u);
    f.s->Undo();
    EXPECT_EQ(Take(f.s), before);
    f.s->Redo();
    f.s->UndoList->NewOperation();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 9))] { return r; })).Record());
    f.s->UndoList->NewOperation();
    f.s->DeleteObj(f.s->Records().Object(0));
    f.s->MinimizeMemory();
    f.s->Undo();   // a single removal, restored into a one-word buffer
    EXPECT_EQ(f.s->Records().Count(), 1u);
    EXPECT_EQ(f.s->Records().Object(0)->Words()[1], Plain(4, 1, 9)[1]);
}

TEST(UndoList, PushWithoutMemoryDropsTheHistoryAndTellsTheUser)
{
    // Collects the message texts so that the test can count and read them.
    BoxRecorder boxes;
    Fixture f;
    f.s->UndoList->NewOperation();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    f.s->UndoList->NewOperation();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 2))] { return r; })).Record());
    // Leaves one step on each list, so the failure below can be seen to clear both.
    f.s->Undo();
    ASSERT_TRUE(f.s->RedoList()->GetCanUndo());
    f.layout.Changed = false;

    // A copy whose length no undo list can hold.
    std::vector<uint64_t> huge(2, 0);
    // Only two words stand behind this header, so Push has to refuse on the stated length before
    // it copies from the record.
    reinterpret_cast<TVorObject*>(huge.data())->SetHeader(kPlain, 0xFFFFFFF0u, 1);
    EXPECT_FALSE(f.s->UndoList->Push(uaObjectChanged, 0, Rec(huge)));
    EXPECT_FALSE(f.s->UndoList->GetCanUndo());
    EXPECT_FALSE(f.s->RedoList()->GetCanUndo());
    EXPECT_EQ(f.s->UndoList->Count, 0);
    EXPECT_EQ(f.s->RedoList()->Count, 0);
    EXPECT_TRUE(f.layout.Changed);
    EXPECT_TRUE(f.layout.GetHasChanged());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], u"Not enough memory for the undo history of symbol 'MainSymbol'.\n"
                              u"The undo history of this symbol has been cleared.");

    // The rest of the step is not recorded; the next step is.
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 3))] { return r; })).Record());
    // After the history is lost the current step stays unrecorded. Storing just its remainder
    // would let an undo go back to a state that never existed between two steps.
    EXPECT_EQ(f.s->UndoList->Count, 0);
    f.s->UndoList->NewOperation();
    const auto before = Take(f.s);
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 4))] { return r; })).Record());
    EXPECT_EQ(Actions(f.s->UndoList), (std::vector<uint32_t>{100, 900}));
    f.s->Undo();
    EXPECT_EQ(Take(f.s), before);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST(UndoList, UnknownActionStopsTheStep)
{
    BoxRecorder boxes;
    Fixture f;
    f.s->UndoList->Push(555, 0, nullptr);
    // Zero is also the answer for an empty list, so what sets this case apart is the message.
    EXPECT_EQ(f.s->UndoList->UndoOne(), 0u);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], u"Unknown undo action...");
}

// A marker selects its record on undo; the redo step gets the markers of
// the selection that undo found, so redo gives that selection back.
TEST(UndoList, SelectionMarkerSelectsAndRedoGetsTheSelectionUndoFound)
{
    Fixture f;
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 2))] { return r; })).Record());
    f.s->UndoList->NewOperation();
    // A change pushed with a null copy is a marker: it restores no words and names only the record
    // at the offset, here the second one at 3.
    f.s->UndoList->Push(uaObjectChanged, 3, nullptr);
    f.s->Records().Object(0)->Select();
    f.s->EvaluateSelection();
    f.s->Undo();
    EXPECT_TRUE(f.s->Records().Object(3)->IsSelected());
    EXPECT_FALSE(f.s->Records().Object(0)->IsSelected());
    EXPECT_EQ(f.s->NumSelected, 1u);
    // The redo step holds a single marker, for the record at offset 0 that was selected when the
    // undo began. The selection made by the undo itself is not what gets stored.
    EXPECT_EQ(Actions(f.s->RedoList()), (std::vector<uint32_t>{300, 900}));
    f.s->Redo();
    EXPECT_TRUE(f.s->Records().Object(0)->IsSelected());
    EXPECT_FALSE(f.s->Records().Object(3)->IsSelected());
    EXPECT_EQ(f.s->NumSelected, 1u);
}

TEST(UndoList, PreAllocAndAllocItem)
{
    Fixture f;
    TQ5UndoList* l = f.s->UndoList;
    l->PreAlloc(40);
    EXPECT_EQ(l->Capacity, 40u);
    EXPECT_EQ(l->Top, 0u);
    // PreAlloc asks for room above Top and never shrinks. 10 words already fit in 40, so nothing
    // changes; later, with Top at 2, asking for 50 gives 2 + 50 = 52.
    l->PreAlloc(10);
    EXPECT_EQ(l->Capacity, 40u);
    // The size includes the trailer, and the caller has to fill in the words. The trailer must go
    // into the last one, because a walk from the top starts there. Count and the closing zero are
    // already up to date when the call returns.
    uint64_t* item = l->AllocItem(2);
    ASSERT_NE(item, nullptr);
    item[0] = 4;
    item[1] = Trailer(uaObjectAdded, 2);
    EXPECT_EQ(l->Count, 1);
    EXPECT_EQ(l->Data[2], 0u);
    l->PreAlloc(50);
    EXPECT_EQ(l->Capacity, 52u);
    // Growing must carry the words in use over into the new buffer.
    EXPECT_EQ(Stack(l), (std::vector<uint64_t>{4, Trailer(uaObjectAdded, 2)}));
}

TEST(UndoList, TwoMultipleRemovalsInOneStepRedoCleanly)
{
    // Two composites deleted one by one in the same step: the second
    // removal's undo must not report the first one's records again.
    Fixture f;
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    f.s->AddObject(vorrec::Build([r = Rec(Group(2))] { return r; })).Record()->Select();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Member(Plain(2, 1, 2)))] { return r; })).Record());
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Member(Plain(3, 1, 3)))] { return r; })).Record());
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 4))] { return r; })).Record());
    f.s->AddObject(vorrec::Build([r = Rec(Group(1))] { return r; })).Record()->Select();
    vortest::Stored(f.s->AddObject(vorrec::Build([r = Rec(Member(Plain(5, 1, 5)))] { return r; })).Record());
    f.s->DeSelectAll();
    const auto before = Take(f.s);
    // The first group starts at 3, behind the plain record. It takes 4 words and its members 2 and
    // 3, and the plain record after it 4, so the second group starts at 3 + 4 + 2 + 3 + 4 = 16.
    f.s->Records().Object(3)->Select();
    f.s->Records().Object(16)->Select();
    f.s->UndoList->NewOperation();
    f.s->DeleteObj(f.s->Records().Object(3));
    // The first deletion took out 4 + 2 + 3 = 9 words, so the second group has moved from 16 to 7.
    f.s->DeleteObj(f.s->Records().Object(7));
    const auto after = Take(f.s);
    ASSERT_EQ(after.count, 2u);
    f.s->Undo();
    f.s->DeSelectAll();
    EXPECT_EQ(Take(f.s), before);
    f.s->Redo();
    f.s->DeSelectAll();
    EXPECT_EQ(Take(f.s), after);
}

// Random steps of adding, resizing, replacing and deleting, each followed
// by a snapshot; then every step is undone and redone and compared word for
// word. The selection is not part of the history, so it is cleared before
// each comparison.
TEST(UndoList, RandomStepsUndoAndRedoToIdenticalBuffers)
{
    BoxRecorder boxes;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        // Gives a value from 0 to n - 1. n must not be zero, so choices from a vector are made
        // only after checking that it holds something.
        auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
        Fixture f;
        f.layout.AddSymbol(3, "child");
        TQ5Symbol* s = f.s;
        s->GrowthReserve = 16;   // small buffers: growth happens all the time
        // Each record gets its own tag, so two records that changed places would show in a
        // snapshot. An operation uses at most 3 tags, so a seed uses at most 60 * 4 * 3 = 720 and
        // stays below the start of the next seed's range.
        uint64_t tag = 1000 * seed;
        std::vector<Snapshot> snaps{Take(s)};

        auto heads = [&] {
            std::vector<uint64_t> out;
            // NextFullObject steps over the members of a group or instance, so the offsets name
            // whole objects that can be deleted or selected. Offsets are collected because a
            // pointer would not outlive a change of the buffer.
            for (TVorObject* r = s->GetObjectList(); r; r = r->NextFullObject())
                out.push_back(s->Records().Offset(r));
            return out;
        };
        auto plainHeads = [&] {
            std::vector<uint64_t> out;
            for (uint64_t off : heads())
                if (s->Records().Object(off)->Kind() == kPlain)
                    out.push_back(off);
            return out;
        };

        for (int step = 0; step < 60; ++step) {
            // Compared after the step to see whether anything was recorded; NewOperation alone
            // does not move Top.
            const uint32_t top = s->UndoList->Top;
            s->UndoList->NewOperation();
            const unsigned ops = 1 + pick(4);
            for (unsigned op = 0; op < ops; ++op) {
                switch (pick(6)) {
                case 0:
                case 1: {   // add a plain record, a group or an instance
                    const unsigned what = pick(3);
                    if (what == 0) {
                        vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(2 + pick(10), pick(4), ++tag))] { return r; })).Record());
                    } else if (what == 1) {
                        const unsigned n = 1 + pick(3);
                        vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Group(n))] { return r; })).Record());
                        for (unsigned i = 0; i < n; ++i)
                            vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Member(Plain(2 + pick(5), 1, ++tag)))] { return r; })).Record());
                    } else {
                        vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Instance(3))] { return r; })).Record());
                        for (unsigned i = pick(3); i > 0; --i)
                            vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Parameter(u"p", static_cast<double>(++tag)))] { return r; })).Record());
                    }
                    break;
                }
                case 2:
                case 3: {   // resize or replace a plain record in place
                    const auto candidates = plainHeads();
                    if (candidates.empty())
                        break;
                    const uint64_t off = candidates[pick(static_cast<unsigned>(candidates.size()))];
                    // Has to come before Resize: it copies the old words, which the resize and the
                    // copy below overwrite.
                    s->UndoList->ObjectChanged(off, s->Records().Object(off));
                    const auto fresh = Plain(2 + pick(12), pick(4), ++tag);
                    // The vector from Plain is one word longer than the record it describes, so
                    // the last word counts neither for the length nor for the copy.
                    TVorObject* r = vortest::TStorageAccess::Resize(s, s->Records().Object(off), static_cast<uint32_t>(fresh.size() - 1));
                    ASSERT_NE(r, nullptr);
                    std::copy(fresh.begin(), fresh.end() - 1, r->Words());
                    break;
                }
                case 4: {   // delete one object with its members
                    const auto all = heads();
                    if (!all.empty())
                        s->DeleteObj(s->Records().Object(all[pick(static_cast<unsigned>(all.size()))]));
                    break;
                }
                default: {   // delete a random selection in one pass
                    s->DeSelectAll();
                    for (uint64_t off : heads())
                        if (pick(3) == 0)
                            s->Records().Object(off)->Select();
                    // Brings the symbol's own selection data in line with the records just
                    // selected one by one, before DeleteSelection relies on it.
                    s->EvaluateSelection();
                    s->DeleteSelection(pick(2) == 0);
                    break;
                }
                }
            }
            // In about one step of five the spare room is given back, so the next operation or
            // replay has to start by growing the buffer.
            if (pick(5) == 0)
                s->MinimizeMemory();
            s->DeSelectAll();
            ASSERT_TRUE(s->CheckData());
            // A step that recorded nothing changed nothing and is no step.
            if (s->UndoList->Top == top)
                ASSERT_EQ(Take(s), snaps.back()) << "seed " << seed << ", step " << step;
            else
                snaps.push_back(Take(s));
        }

        for (size_t k = snaps.size() - 1; k > 0; --k) {
            s->Undo();
            s->DeSelectAll();
            ASSERT_EQ(Take(s), snaps[k - 1]) << "seed " << seed << ", undoing step " << k;
        }
        EXPECT_FALSE(s->UndoList->GetCanUndo());
        for (size_t k = 1; k < snaps.size(); ++k) {
            s->Redo();
            s->DeSelectAll();
            ASSERT_EQ(Take(s), snaps[k]) << "seed " << seed << ", redoing step " << k;
        }
        // The second pass back runs on an undo list written by the redos and no longer by the
        // commands, so it checks the inverse of the inverse.
        for (size_t k = snaps.size() - 1; k > 0; --k)
            s->Undo();
        s->DeSelectAll();
        EXPECT_EQ(Take(s), snaps[0]) << "seed " << seed;
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(UndoList, UndoOfALargeStepSizesTheOtherListOnceAndReplaysWordForWord)
{
    // Large enough for large pages; the larger one's inverse is also
    // faulted in ahead while it is written.
    for (const uint64_t adds : {uint64_t{60000}, uint64_t{300000}}) {
        Fixture f;
        TQ5Symbol* s = f.s;
        s->UndoList->NewOperation();
        for (uint64_t i = 0; i < 20; ++i)
            vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3 + i % 4, 1, i))] { return r; })).Record());
        const auto before = Take(s);
        // A change, a removal and adds.
        s->UndoList->NewOperation();
        s->UndoList->ObjectChanged(0, s->Records().Object(0));
        // The length of the first record is the offset of the second, so this removes the second
        // one.
        s->DeleteObj(s->Records().Object(s->Records().Object(0)->Length()));
        for (uint64_t i = 0; i < adds; ++i)
            vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(4 + i % 5, 1, 1000 + i))] { return r; })).Record());
        const auto after = Take(s);

        s->Undo();
        EXPECT_EQ(Take(s), before) << adds;
        const TQ5UndoList* redo = s->RedoList();
        // Undoing the additions copies the records into the redo list. With lengths of 4 to 8
        // words, 6 on average, the smaller case already gives about 360000 words.
        ASSERT_GT(redo->Top, uint32_t{300000});
        // One block sized for the whole inverse: no growth by half left spare.
        EXPECT_LT(redo->Capacity - redo->Top, 3000u) << adds;
        s->Redo();
        EXPECT_EQ(Take(s), after) << adds;
        s->Undo();
        EXPECT_EQ(Take(s), before) << adds;
    }
    // Checks that the larger case is large enough for faulting ahead: 300000 records of 6 words of
    // 8 bytes are 14400000 bytes. If the minimum rises above that, the case no longer covers that
    // path and needs more records.
    EXPECT_GT(uint64_t{300000} * 6 * 8, uint64_t{TPageFaultAhead::kMinimumBytes});
}

TEST(UndoList, PagesFaultedAheadKeepTheWordsWrittenMeanwhile)
{
    // Three times the minimum, so the range left after the first quarter, 2.25 times the minimum,
    // is still large enough to be faulted in ahead.
    const size_t words = TPageFaultAhead::kMinimumBytes / 8 * 3;
    // Not yet touched, as a fresh block is.
    const std::unique_ptr<uint64_t[]> block(new uint64_t[words]);
    // The factor is odd, so multiplying modulo 2^64 gives a different value for each index and
    // never zero here. A word that was cleared or overwritten is therefore noticed.
    const auto word = [](size_t i) { return (i + 1) * 0x9E3779B97F4A7C15u; };
    const size_t early = words / 4;
    for (size_t i = 0; i < early; ++i)
        block[i] = word(i);
    {
        // The range begins right behind words already written, so its first page may hold some of
        // them. Faulting in must keep those as well as the words the loop writes at the same time.
        TPageFaultAhead ahead(block.get() + early, block.get() + words);
        for (size_t i = early; i < words; ++i)
            block[i] = word(i);
        ahead.Stop();
        // Stop must bear being called again, and the destructor follows at the end of the block.
        ahead.Stop();
    }
    size_t wrong = 0;
    for (size_t i = 0; i < words; ++i)
        wrong += block[i] != word(i);
    EXPECT_EQ(wrong, 0u);
    // Too small a block, or none, is left alone.
    TPageFaultAhead small(block.get(), block.get() + 1000);
    TPageFaultAhead none(nullptr, nullptr);
}

namespace {

// A long list of rectangles among records of other lengths; the records a
// step works on lie spread through it, the first and the last among them.
struct LongList : Fixture {
    static constexpr uint64_t kRecords = 3001;

    // Rectangles stand at the touched places and plain records of 2 to 10 words elsewhere, so
    // offsets can't be computed from an index. Building the list is no step of the tests, so its
    // history is cleared at the end.
    LongList()
    {
        for (uint64_t i = 0; i < kRecords; ++i) {
            const double x = double(i) * 1000;
            if (Touched(i))
                vortest::Stored(s->AddObject(vorrec::Build([r = Rec(RectRec(x, 0, x + 500, 700, 1))] { return r; })).Record());
            else
                vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(2 + i % 9, 1 + i % 3, i))] { return r; })).Record());
        }
        s->UndoList->Clear();
    }

    // Index 2999 is touched because 2999 % 7 is 3, and 3000 because it is the last, so the list
    // ends in two touched neighbours. Together with index 0 that makes 431 touched records.
    static bool Touched(uint64_t i) { return i == 0 || i == kRecords - 1 || i % 7 == 3; }

    // The offsets of the touched records, in list order.
    std::vector<uint64_t> TouchedOffsets() const
    {
        // Counts records by position, so this holds only while the list is as the constructor
        // built it. Steps that need the offsets fetch them before their first change.
        std::vector<uint64_t> out;
        uint64_t i = 0;
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject(), ++i)
            if (Touched(i))
                out.push_back(s->Records().Offset(r));
        return out;
    }

    void SelectTouched()
    {
        s->DeSelectAll();
        for (const uint64_t off : TouchedOffsets())
            s->Records().Object(off)->Select();
        s->EvaluateSelection();
    }
};

} // namespace

// Every kind of step on records spread through a long list: undo gives back
// the records in their order and the selection as they were before the
// step, redo those after it, again and again.
TEST(UndoList, StepsOnRecordsSpreadThroughALongListGiveBackRecordsAndSelection)
{
    using Step = void (*)(LongList&);
    struct Case {
        const char* name;
        bool selected;
        Step step;
    };
    const Case cases[] = {
        {"merge: results added, the selection deleted in one pass", true,
         [](LongList& l) {
             TQ5Symbol* s = l.s;
             // The results are marked and not selected, because the deletion that follows would
             // otherwise take them too. The marks let them be selected afterwards.
             for (uint64_t i = 0; i < 200; ++i)
                 s->AddObject(vorrec::Build([r = Rec(Plain(3 + i % 5, 1, 90000 + i))] { return r; })).Record()->SetFlag(ofMarked, true);
             s->DeleteSelection(false);
             s->SelectMarkedObjects();
             s->EvaluateSelection();
         }},
        {"deletion of the selection", true, [](LongList& l) { l.s->DeleteSelection(false); }},
        {"change of layer", true, [](LongList& l) { l.s->AssignLayer(2, false); }},
        {"move", true, [](LongList& l) { l.s->MoveSelection(300, -200, false); }},
        {"duplicate and move", true, [](LongList& l) { l.s->MoveSelection(300, -200, true); }},
        {"rotation into polygons", true, [](LongList& l) { l.s->RotateSelection(0, 0, 45, false); }},
        {"replacement by longer and shorter records", true,
         [](LongList& l) {
             uint64_t tag = 50000;
             for (TVorObject* r = l.s->GetFirstSelectedObject(); r;) {
                 // Tags start at 50000, so the lengths alternate 11, 3, 11 and so on, and the
                 // records behind move both ways within one step.
                 const auto fresh = Plain(tag % 2 ? 3 : 11, 1, tag);
                 ++tag;
                 // The walk goes on from the record that the call returns, since the replaced one
                 // is gone and the buffer may have moved.
                 r = vortest::Stored(l.s->ReplaceObjEx(r, Built(fresh)).Record())->NextSelectedObject();
             }
             l.s->EvaluateSelection();
         }},
        {"deletions one by one from the front", false,
         [](LongList& l) {
             const auto offsets = l.TouchedOffsets();
             uint64_t gone = 0;
             for (const uint64_t off : offsets) {
                 const uint64_t before = l.s->Records().Used();
                 // The offsets date from before the step. If the deletions so far took out 16
                 // words, a record noted at 50 is now at 34.
                 l.s->DeleteObj(l.s->Records().Object(off - gone));
                 gone += before - l.s->Records().Used();
             }
         }},
        {"deletions one by one from the back", false,
         [](LongList& l) {
             const auto offsets = l.TouchedOffsets();
             // Going backwards needs no correction, as a deletion moves only the records behind
             // it.
             for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
                 l.s->DeleteObj(l.s->Records().Object(*it));
         }},
        {"each record deleted and two put in its place, a neighbour changed", false,
         [](LongList& l) {
             auto offsets = l.TouchedOffsets();
             uint64_t shift = 0, tag = 70000;
             for (const uint64_t off : offsets) {
                 // shift is unsigned and wraps round when a deleted record was longer than the 13
                 // words put in its place. The addition here wraps back, so the offset is still
                 // right.
                 const uint64_t at = off + shift;
                 const uint64_t length = l.s->Records().Object(at)->Length();
                 l.s->DeleteObj(l.s->Records().Object(at));
                 const auto a = Plain(4, 1, ++tag), b = Plain(9, 2, ++tag);
                 // b goes in first and a is then put before it, so the order in the list is a, b.
                 // After the last record is deleted nothing is left at this offset, and a null
                 // position puts b at the end.
                 vortest::Stored(l.s->InsertObj(at < l.s->Records().Used() ? vortest::TStorageAccess::At(l.s, at) : nullptr, Built(b)).Record());
                 vortest::Stored(l.s->InsertObj(vortest::TStorageAccess::At(l.s, at), Built(a)).Record());
                 shift += 4 + 9 - length;
                 const uint64_t behind = at + 13;
                 // For the last record the offset behind a and b equals the used length, so there
                 // is no neighbour to change. For index 2999 the neighbour is record 3000, which
                 // is changed here and deleted in the next pass.
                 if (behind < l.s->Records().Used()) {
                     TVorObject* n = vortest::TStorageAccess::At(l.s, behind);
                     l.s->UndoList->ObjectChanged(behind, n);
                     n->SetLayer(5);
                 }
             }
         }},
        // Records that go in at the end are gathered behind the list while
        // the step is replayed; these steps work on them there and around.
        {"a script's output appended, then its script record changed", false,
         [](LongList& l) {
             TQ5Symbol* s = l.s;
             // The used length before the addition is the offset where the new record will start.
             const uint64_t script = s->Records().Used();
             vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(7, 1, 80000))] { return r; })).Record());
             for (uint64_t i = 0; i < 500; ++i)
                 vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(2 + i % 6, 1 + i % 2, 81000 + i))] { return r; })).Record());
             // By now 500 more records have been added behind this one, so the change concerns an
             // addition of this step that is no longer the last.
             s->UndoList->ObjectChanged(script, s->Records().Object(script));
             vortest::TStorageAccess::At(s, script)->SetLayer(4);
         }},
        {"appended records resized, deleted, put before and appended again", false,
         [](LongList& l) {
             TQ5Symbol* s = l.s;
             const uint64_t first = s->Records().Used();
             for (uint64_t i = 0; i < 50; ++i)
                 vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3 + i % 4, 1, 82000 + i))] { return r; })).Record());
             TVorObject* r = vortest::TStorageAccess::At(s, first);
             for (int i = 0; i < 10; ++i)
                 r = r->NextObject();
             vortest::Stored(s->ReplaceObjEx(r, Built(Plain(12, 2, 83000))).Record());
             TVorObject* last = vortest::TStorageAccess::At(s, first);
             // Stops at the end of the list, whether that shows as null or as the closing word
             // with length zero, and leaves last on the final record.
             for (TVorObject* n = last; n && n->Length(); n = n->NextObject())
                 last = n;
             s->DeleteObj(last);
             for (uint64_t i = 0; i < 50; ++i)
                 vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(2 + i % 3, 1, 84000 + i))] { return r; })).Record());
             // Goes in before the first appended record, right where the old list ended, so the
             // appended ones are moved as a block.
             vortest::Stored(s->InsertObj(vortest::TStorageAccess::At(s, first), Built(Plain(5, 3, 85000))).Record());
             TVorObject* front = vortest::TStorageAccess::At(s, 0);
             s->UndoList->ObjectChanged(0, front);
             front->SetLayer(6);
             for (uint64_t i = 0; i < 10; ++i)
                 vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 86000 + i))] { return r; })).Record());
         }},
        // Replayed, the removals come first and the records appended behind
        // the list as it was need more than the buffer ever held.
        {"most of the list deleted and as many words appended", false,
         [](LongList& l) {
             TQ5Symbol* s = l.s;
             std::vector<uint64_t> front;
             uint64_t words = 0;
             // kRecords * 9 / 10 is 2700 in whole numbers, so 301 records remain. words adds up
             // what the deletion will free.
             for (TVorObject* r = s->GetObjectList(); r && front.size() < LongList::kRecords * 9 / 10;
                  r = r->NextObject()) {
                 front.push_back(s->Records().Offset(r));
                 words += r->Length();
             }
             for (auto it = front.rbegin(); it != front.rend(); ++it)
                 s->DeleteObj(s->Records().Object(*it));
             // Appends records of 6 words until fewer than 6 of the freed words are left, so the
             // list ends up at most 5 words shorter than before.
             for (uint64_t tag = 87000; words >= 6; words -= 6)
                 vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(6, 1, tag++))] { return r; })).Record());
         }},
    };
    BoxRecorder boxes;
    for (const Case& c : cases) {
        LongList l;
        TQ5Symbol* s = l.s;
        if (c.selected)
            l.SelectTouched();
        // Comes after the selecting, so the selection belongs to the state that an undo has to
        // give back. No DeSelectAll precedes the comparisons below, unlike in the random test.
        s->UndoList->NewOperation();
        const Snapshot before = Take(s);
        const uint32_t selectedBefore = s->NumSelected;
        c.step(l);
        const Snapshot after = Take(s);
        const uint32_t selectedAfter = s->NumSelected;
        // A step that changed nothing would pass the rounds below without testing anything.
        ASSERT_NE(after, before) << c.name;
        // The first undo replays what the command recorded. The second replays what the redo
        // wrote, which may be made up of different records.
        for (int round = 0; round < 2; ++round) {
            s->Undo();
            ASSERT_EQ(Take(s), before) << c.name << ", undo " << round;
            EXPECT_EQ(s->NumSelected, selectedBefore) << c.name;
            s->Redo();
            ASSERT_EQ(Take(s), after) << c.name << ", redo " << round;
            EXPECT_EQ(s->NumSelected, selectedAfter) << c.name;
            EXPECT_TRUE(s->CheckData()) << c.name;
        }
        EXPECT_FALSE(s->RedoList()->GetCanUndo()) << c.name;
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// A record replayed by itself, outside an undo step, is a step of its own:
// the list is written at once and the single selected record followed.
TEST(UndoList, ARecordReplayedOnItsOwnKeepsTheSingleSelectedRecord)
{
    Fixture f;
    TQ5Symbol* s = f.s;
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 2))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(5, 1, 3))] { return r; })).Record());
    const Snapshot before = Take(s);
    s->UndoList->NewOperation();
    s->UndoList->ObjectChanged(0, s->Records().Object(0));
    // Points at the third record, at 3 + 4 = 7, which is not the one being changed, so the pointer
    // has to follow the shift alone.
    s->Extra().SingleSelected = vortest::TStorageAccess::At(s, 7);
    // Growing the first record from 3 to 9 words moves those behind it by 6, so the single
    // selected record goes from 7 to 13.
    ASSERT_NE(vortest::TStorageAccess::Resize(s, s->Records().Object(0), 9), nullptr);
    ASSERT_EQ(s->CExtra().SingleSelected, s->Records().Object(13));

    EXPECT_EQ(s->UndoList->UndoOne(), uint32_t{uaObjectChanged});
    EXPECT_EQ(Take(s), before);
    EXPECT_EQ(s->CExtra().SingleSelected, s->Records().Object(7));
    // UndoOne takes one record at a time and reports its action, so the boundary is returned as a
    // result of its own.
    EXPECT_EQ(s->UndoList->UndoOne(), uint32_t{uaNewOperation});
}
