/*
 * Exercises a symbol of a layout through its storage: records lie back to back as 64-bit words in
 * one block, and a zero word ends them. A typical test builds a record as a word vector, adds it
 * to a symbol, edits or selects it, and then compares offsets, counters and raw words with values
 * worked out by hand. The counters, the bounds, the list of placed symbols and the undo data all
 * describe these same records, so many tests change one and check that the others followed.
 * Selecting a record sets a flag in the record itself, and the tests call EvaluateSelection before
 * they rely on the totals of the selection. Offsets are compared rather than pointers wherever an
 * edit may have moved the block.
 */
#include "SymbolTestSupport.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpRect.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObjectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include "common/StorageAccess.h"
#include "common/TestSupport.h"

using namespace symtest;

namespace {

// The word that closes an undo entry, with the action in the upper 32 bits and the entry's length
// in words in the lower 32. It stands last in its entry, so the undo data is read from Top
// downwards: take the trailer, then step back by its size.
uint64_t Trailer(uint32_t action, uint32_t size)
{
    // The action is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return (uint64_t{action} << 32) | size;
}

} // namespace

// ---------------------------------------------------------------- data model and life

TEST(SymbolLife, ObjectListGrowsFromEmpty)
{
    TVorObjectList l;
    // The first argument is the room asked for and the second the spare room on top, hence 10 + 20
    // = 30. Allocating stores nothing, so count and used stay 0.
    ASSERT_NE(l.AllocMore(10, 20), nullptr);
    EXPECT_EQ(l.capacity, 30u);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.used, 0u);
    l.FreeData();
}

TEST(SymbolLife, NewSymbolBoundsAndUpdate)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "cell");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Records().Count(), 0u);
    EXPECT_EQ(s->GetObjectList(), nullptr);
    EXPECT_TRUE(s->IsEmpty());
    // The bounds start inside out, the minima far above the maxima, so that the first record to
    // widen them sets all four sides whatever its position.
    EXPECT_EQ(s->Xmin, 4e9);
    EXPECT_EQ(s->Ymin, 4e9);
    EXPECT_EQ(s->Xmax, -4e9);
    EXPECT_EQ(s->Ymax, -4e9);
    EXPECT_EQ(s->GrowthReserve, 16384u);
    EXPECT_FALSE(s->UndoList->Recording);

    // Clearing BoundsValid is what makes the next update compute. With no records to measure, it
    // replaces the inside-out values by a square from 0 to 100, so an empty symbol still has an
    // area.
    s->BoundsValid = 0;
    s->UpdateSymbolBounds();
    EXPECT_EQ(s->Xmin, 0);
    EXPECT_EQ(s->Ymin, 0);
    EXPECT_EQ(s->Xmax, 100);
    EXPECT_EQ(s->Ymax, 100);
    double xy[8];
    s->GetOutline(xy);
    // The corners come as x, y pairs around the rectangle, starting at the two minima and going
    // along x first.
    const double expected[8] = {0, 0, 100, 0, 100, 100, 0, 100};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(xy[i], expected[i]);
}

// The bounds read after an edit are those of the records as they are,
// without a zoom or a change of symbol to mend them first.
TEST(SymbolLife, BoundsReadAfterAnEditAreTheRecordsOwn)
{
    struct Case {
        const char* edit;
        // A plain function pointer is enough because the lambdas in the table capture nothing; all
        // they need comes in as arguments.
        void (*run)(TQ5Symbol* s, TVorObject* far);
        std::array<double, 4> bounds;
    };
    // Bounds are listed as Xmin, Ymin, Xmax, Ymax. In the move case the far rectangle goes from
    // 100..110 on both axes to 50..60 in x and 40..50 in y; joined with the one at 0..10 this
    // gives 0, 0, 60, 50.
    const Case cases[] = {
        {"move", [](TQ5Symbol* s, TVorObject* far) { far->Select(); s->EvaluateSelection(); s->MoveSelection(-50, -60, false); },
         {0, 0, 60, 50}},
        {"delete", [](TQ5Symbol* s, TVorObject* far) { far->Select(); s->EvaluateSelection(); s->DeleteSelection(false); },
         {0, 0, 10, 10}},
        {"undo of an add", [](TQ5Symbol* s, TVorObject*) {
             // The added rectangle would push the maxima to 210. Undo must take them back to 110
             // and not leave the widened values behind.
             vortest::Stored(s->AddRectangle(200, 200, 210, 210, 1).Record());
             s->Undo();
         },
         {0, 0, 110, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        s->UndoList->SetRecording(true);
        ASSERT_NE(s->AddRectangle(0, 0, 10, 10, 1).Record(), nullptr);
        TVorObject* far = s->AddRectangle(100, 100, 110, 110, 1).Record();
        ASSERT_NE(far, nullptr);
        // Reading the bounds before the edit matters too: a result kept from this call would show
        // up as a wrong value after the edit.
        EXPECT_EQ(s->Bounds(), (std::array<double, 4>{0, 0, 110, 110}));
        // Starts a new undo step, so that the undo case takes back only its own add and not the
        // two rectangles placed before it.
        s->UndoList->NewOperation();
        c.run(s, far);
        EXPECT_EQ(s->Bounds(), c.bounds);
    }
}

TEST(SymbolLife, OnlyParametersIsEmptyWithDefaultBounds)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "p");
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Parameter(u"w", 2))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Parameter(u"h", 3))] { return r; })).Record());
    // Parameters are counted as records like others, yet they draw nothing. A Count above zero
    // therefore does not mean that IsEmpty is false.
    EXPECT_EQ(s->Records().Count(), 2u);
    EXPECT_TRUE(s->IsEmpty());
    // As nothing here has an extent, the update falls back to the same 0 to 100 square that a
    // symbol without records gets.
    s->BoundsValid = 0;
    s->UpdateSymbolBounds();
    EXPECT_EQ(s->Xmin, 0);
    EXPECT_EQ(s->Xmax, 100);
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    EXPECT_FALSE(s->IsEmpty());
}

TEST(SymbolLife, ClearEmptiesButKeepsIdentity)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // The instance gives the symbol a reference count and an entry in the list of placed symbols,
    // so that the zeros checked after Clear mean something.
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Instance(4))] { return r; })).Record());
    s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record()->Select();
    s->EvaluateSelection();
    s->Extra().GridOffsetX = 5;
    s->Extra().PanelRows = {1, 2};
    // A chain of two zoom levels, the second reached through the first, so clearing has to deal
    // with more than the head.
    s->Extra().ZoomHistory = new TVorZoomLevel(10, 5, 0, 20, new TVorZoomLevel(0, 0, 1, 1, nullptr));
    ASSERT_TRUE(s->UndoList->GetCanUndo());

    // What goes is the content and all that is derived from it: records, selection, references,
    // zoom levels, undo steps and bounds. Name and index stay, since they say which symbol this
    // is.
    s->Clear();
    EXPECT_EQ(s->Name, "MainSymbol");
    EXPECT_EQ(s->Index, -1);
    EXPECT_EQ(s->Records().Data(), nullptr);
    EXPECT_EQ(s->Records().Count(), 0u);
    EXPECT_EQ(s->NumSelected, 0u);
    EXPECT_EQ(s->CExtra().SingleSelected, nullptr);
    EXPECT_EQ(s->RefCount, 0);
    EXPECT_EQ(s->NumSubsymbols, 0u);
    EXPECT_EQ(s->CExtra().ZoomHistory, nullptr);
    EXPECT_EQ(s->CExtra().GridOffsetX, 0);
    EXPECT_TRUE(s->Extra().PanelRows.empty());
    EXPECT_FALSE(s->UndoList->GetCanUndo());
    // The bounds return to the inside-out start values and not to the 0 to 100 default, which only
    // an update puts in.
    EXPECT_EQ(s->Xmin, 4e9);
    // Recording survives the clearing: a cleared main symbol goes on recording.
    EXPECT_TRUE(s->UndoList->Recording);
}

TEST(SymbolLife, ZoomLevelStoresSortedCorners)
{
    // The corners are given as x1, y1, x2, y2 with x running backwards. Each axis is sorted by
    // itself: x becomes 0..10 while y stays 5..20.
    TVorZoomLevel z(10, 5, 0, 20, nullptr);
    double a, b, c, d;
    z.GetZoomArea(a, b, c, d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(c, 10);
    EXPECT_EQ(d, 20);
}

// ---------------------------------------------------------------- naming

TEST(SymbolNaming, NameRule)
{
    // A name is refused if it holds a parenthesis of either kind or has more than 64 characters.
    // The empty name is accepted.
    struct Case {
        std::string name;
        bool accepted;
    };
    const std::string u64(64, 'n');
    // Separates counting characters from counting bytes: a limit on bytes would refuse this name
    // at half the permitted length.
    std::string umlauts;
    for (int i = 0; i < 64; ++i)
        umlauts += "\xC3\xA4";   // 64 characters in 128 bytes
    const std::vector<Case> cases = {
        {"a(b", false}, {"ab)", false}, {"()", false}, {u64 + "x", false}, {u64, true}, {umlauts, true},
        {umlauts + "x", false}, {"", true},
    };
    for (const Case& c : cases) {
        TQ5Layout layout;
        TQ5Symbol* s = layout.AddSymbol(1, "old");
        // A made-up width that shows whether SetName dropped the stored value. It belongs to the
        // old text, so an accepted name resets it to 0 and a refused one must leave it alone.
        s->Extra().NameWidth = 40;
        s->SetName(c.name);
        EXPECT_EQ(s->Name, c.accepted ? c.name : "old") << c.name;
        // A refused name must not mark the layout as changed, since nothing in it differs.
        EXPECT_EQ(layout.Changed, c.accepted) << c.name;
        EXPECT_EQ(s->Extra().NameWidth, c.accepted ? 0 : 40) << c.name;
    }
}

TEST(SymbolNaming, PrefixAndSuffixRenameTheSubtreeOnce)
{
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    TQ5Symbol* cell = layout.AddSymbol(1, "cell_x");
    TQ5Symbol* c = layout.AddSymbol(2, "c");
    TQ5Symbol* x = layout.AddSymbol(3, "_x");
    vortest::Stored(main->AddObject(vorrec::Build([r = Rec(Instance(1))] { return r; })).Record());
    vortest::Stored(main->AddObject(vorrec::Build([r = Rec(Instance(2))] { return r; })).Record());
    // c is reached twice: through main and through cell.
    vortest::Stored(cell->AddObject(vorrec::Build([r = Rec(Instance(2))] { return r; })).Record());
    vortest::Stored(cell->AddObject(vorrec::Build([r = Rec(Instance(3))] { return r; })).Record());

    // With true the text goes at the end. The call covers the symbol itself and those below it,
    // and a name that already ends in the text is left as it is, so cell_x does not become
    // cell_x_x.
    main->AddPrefixSuffix("_x", true);
    EXPECT_EQ(cell->Name, "cell_x");
    EXPECT_EQ(c->Name, "c_x");
    // A name not longer than the text is never compared.
    EXPECT_EQ(x->Name, "_x_x");
    EXPECT_EQ(main->Name, "MainSymbol_x");
    EXPECT_TRUE(layout.Changed);

    // With false the text goes in front. It works on the names the first call left, which is why c
    // is now p_c_x.
    main->AddPrefixSuffix("p_", false);
    EXPECT_EQ(c->Name, "p_c_x");
    EXPECT_EQ(cell->Name, "p_cell_x");
}

// ---------------------------------------------------------------- progress and self-check

TEST(SymbolProgress, MakeProgressReportsEachNewPercentBelow100)
{
    TQ5Layout layout;
    std::vector<int> reported;
    layout.OnProgress = [&](TQ5Layout* sender, int percent) {
        EXPECT_EQ(sender, &layout);
        reported.push_back(percent);
    };
    TQ5Symbol* s = layout.Symbols;
    // Steps add up in a running value, and a report is made only when its rounded percentage is a
    // new one. 0.3 rounds to 0, which is not reported; the second step makes 0.6, which rounds to
    // 1.
    s->MakeProgress(0.3);
    EXPECT_TRUE(reported.empty());
    s->MakeProgress(0.3);
    ASSERT_EQ(reported, std::vector<int>{1});
    s->MakeProgress(0.3);   // 0.9 rounds to 1 again
    EXPECT_EQ(reported.size(), 1u);
    // The steps add up to about 300, far past the end. The value is held at 99, so adding steps
    // alone never reports completion.
    for (int i = 0; i < 1000; ++i)
        s->MakeProgress(0.3);
    EXPECT_EQ(reported.back(), 99);
    EXPECT_EQ(s->Extra().ProgressValue, 99.0);

    // Starting again from 0 reports 1 again.
    reported.clear();
    // Setting the value directly reports it at once, 0 included, and puts both the sum and the
    // last reported percentage back. Without the latter the following 1 would count as already
    // reported.
    s->Progress(0);
    EXPECT_EQ(reported, std::vector<int>{0});
    s->MakeProgress(1.0);
    EXPECT_EQ(reported, (std::vector<int>{0, 1}));
}

TEST(SymbolCheck, CheckDataRepairsCountersAndReportsOnce)
{
    // Collects the texts of message boxes, so the test can check both the wording and how often
    // one appears.
    BoxRecorder boxes;
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "broken");
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 2))] { return r; })).Record());
    EXPECT_TRUE(s->CheckData());
    // The records take 3 + 4 = 7 words. Both counters are now off, used at 9 and count at 5, while
    // the records themselves are untouched and can be counted again.
    vortest::TStorageAccess::List(s).used += 2;
    vortest::TStorageAccess::List(s).count = 5;
    EXPECT_FALSE(s->CheckData());
    ASSERT_EQ(boxes.texts.size(), 1u);
    // Each line gives the value found by walking the records first and the wrong stored value in
    // brackets.
    EXPECT_EQ(boxes.texts[0], u"Error in symbol data!\nSymbol: broken\nData size: 7 (9)\nNum. objects: 2 (5)");
    EXPECT_EQ(s->Records().Used(), 7u);
    EXPECT_EQ(s->Records().Count(), 2u);
    // The failed check has already put the counters right, so a second one passes and shows no
    // further box.
    EXPECT_TRUE(s->CheckData());
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST(SymbolBounds, RecordsWidenTheBoundsAndTheSelection)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "r");
    // The record is built in a buffer of 64-bit words, which gives it the alignment that the cast
    // to a record type needs.
    std::vector<uint64_t> rect(4, 0);
    auto* r = reinterpret_cast<TDpRect*>(rect.data());
    r->Assign(0, 0, 10, 20, 1);
    vortest::Stored(s->AddObject(vorrec::Build([r = r] { return r; })).Record());
    EXPECT_EQ(s->Xmin, 0);
    EXPECT_EQ(s->Ymax, 20);
    // The same buffer is filled again for the next record. The rectangle added before keeps its
    // own values, since the symbol holds a copy.
    r->Assign(-5, 3, 4, 30, 1);
    s->AddObject(vorrec::Build([r = r] { return r; })).Record()->Select();
    r->Assign(-100, -100, 100, 100, 1);
    // With ofNoBounds set, this largest rectangle must count neither for the symbol's bounds nor,
    // being unselected, for those of the selection.
    s->AddObject(vorrec::Build([r = r] { return r; })).Record()->SetFlag(ofNoBounds, true);
    s->EvaluateSelection();
    EXPECT_EQ(s->CExtra().SelXmin, -5);
    EXPECT_EQ(s->CExtra().SelXmax, 4);
    EXPECT_EQ(s->CExtra().SelYmin, 3);
    EXPECT_EQ(s->CExtra().SelYmax, 30);
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_EQ(s->CExtra().SingleKind, okRect);
    EXPECT_EQ(s->CExtra().SingleLayer, 1);

    // Overwriting the bounds makes sure the next values come from the records. The two counted
    // rectangles span -5..10 in x and 0..30 in y; the flagged one would have given -100..100.
    s->Xmin = s->Ymin = s->Xmax = s->Ymax = 0;
    s->BoundsValid = 0;
    s->UpdateSymbolBounds();
    EXPECT_EQ(s->Xmin, -5);
    EXPECT_EQ(s->Ymin, 0);
    EXPECT_EQ(s->Xmax, 10);
    EXPECT_EQ(s->Ymax, 30);
    // Valid bounds are not computed again.
    s->Xmax = 7;
    s->UpdateSymbolBounds();
    EXPECT_EQ(s->Xmax, 7);
}

TEST(SymbolBounds, MissingChildGetsAPlaceholder)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // Places symbol 7, which the layout does not have.
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Instance(7))] { return r; })).Record());
    s->BoundsValid = 0;
    // Measuring an instance needs the bounds of its child. For an unknown index the update adds a
    // symbol to the layout under that index, with the default square as its area, and links it
    // into the list entry.
    s->UpdateSymbolBounds();
    TQ5Symbol* missing = layout.FindSymbol(7);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Name, "Missing Symbol 7");
    EXPECT_EQ(missing->Xmax, 100);
    EXPECT_EQ(s->Subsymbols[0].child, missing);
}

// ---------------------------------------------------------------- storage

TEST(SymbolStorage, FirstAllocationAndStrictGrowth)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "a");
    // A small reserve, so that the capacities can be followed by hand: the first record of 5 words
    // gives 5 + 16 = 21.
    s->GrowthReserve = 16;
    TVorObject* r = s->Append(Built(Plain(5, 0, 0))).Record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Words(), s->Records().Data());
    EXPECT_EQ(s->Records().Count(), 1u);
    EXPECT_EQ(s->Records().Used(), 5u);
    EXPECT_EQ(s->Records().Capacity(), 21u);
    // The word behind the last record is the end marker. It is not part of Used, but there must be
    // room for it.
    EXPECT_EQ(s->Records().Data()[5], 0u);

    // used + n == capacity must grow: the end marker needs a word.
    ASSERT_NE(s->Append(Built(Plain(16, 0, 0))).Record(), nullptr);
    EXPECT_EQ(s->Records().Capacity(), 5u + 16 + 16);
    EXPECT_EQ(s->Records().Used(), 21u);
    EXPECT_EQ(s->Records().Count(), 2u);
    // 21 + 15 = 36 still leaves one word of the 37 for the marker, so this append must not grow
    // the block.
    ASSERT_NE(s->Append(Built(Plain(15, 0, 0))).Record(), nullptr);   // ends one word short of the capacity
    EXPECT_EQ(s->Records().Capacity(), 37u);
    EXPECT_EQ(s->Records().Used(), 36u);
}

TEST(SymbolStorage, SmallSymbolsStartSmallAndLargeOnesGrowByTheirSize)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "a");
    // A reader's large reserve is not given to a symbol's first record.
    s->GrowthReserve = TQ5Symbol::kReadingGrowthReserve;
    TVorObject* r = s->Append(Built(Plain(5, 0, 0))).Record();
    ASSERT_NE(r, nullptr);
    EXPECT_LT(s->Records().Capacity(), 64u);

    // Many appends take few re-allocations and at most about twice the room.
    int growths = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint64_t capacity = s->Records().Capacity();
        r = s->Append(Built(Plain(5, 0, 0))).Record();
        ASSERT_NE(r, nullptr);
            growths += s->Records().Capacity() != capacity;
    }
    EXPECT_EQ(s->Records().Count(), 20001u);
    // Over 100000 words go in here. Growing by a fixed small step would take far more
    // re-allocations than this limit allows.
    EXPECT_LE(growths, 16);
    EXPECT_LE(s->Records().Capacity(), 2 * s->Records().Used() + 64);

    // Past twice the growth reserve a step is half the list, not the
    // reserve: appending stays linear however long the list gets.
    s->GrowthReserve = TQ5Symbol::kGrowthReserve;
    // Appends until the capacity changes, keeping the fill from just before that append, because
    // the size of the step is derived from it.
    uint64_t before = 0;
    do {
        before = s->Records().Used();
        const uint64_t capacity = s->Records().Capacity();
        r = s->Append(Built(Plain(5, 0, 0))).Record();
        ASSERT_NE(r, nullptr);
            if (s->Records().Capacity() != capacity)
            break;
    } while (true);
    ASSERT_GT(before, 2 * TQ5Symbol::kGrowthReserve);
    // The new capacity is the old fill, the new record and half the old fill. From 100000 words,
    // for example, it would be 100000 + 5 + 50000 = 150005.
    EXPECT_EQ(s->Records().Capacity(), before + 5 + before / 2);
    EXPECT_EQ(s->Records().Data()[s->Records().Used()], 0u);

    // A reserve beyond what one block can be stays the largest, not cut short.
    s->GrowthReserve = uint64_t{1} << 40;
    // Cut down to its lower 32 bits, this value would be 0 and leave no reserve at all; it is
    // limited to the largest 32-bit number instead.
    EXPECT_EQ(static_cast<uint64_t>(s->GrowthReserve), uint64_t{UINT32_MAX});
}

TEST(SymbolStorage, SubsymbolListStartsWithFewEntries)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    EXPECT_TRUE(s->AddToSubsymbolList(7).Stored());
    EXPECT_EQ(s->SubsymbolCapacity, 4u);
    // The fifth different child no longer fits into the first four entries, and the list goes to
    // 20. Entries keep the order in which they were added, so the last one is 23.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(s->AddToSubsymbolList(20 + i).Stored());
    EXPECT_EQ(s->NumSubsymbols, 5u);
    EXPECT_EQ(s->SubsymbolCapacity, 20u);
    EXPECT_EQ(s->Subsymbols[0].index, 7);
    EXPECT_EQ(s->Subsymbols[4].index, 23);
}

TEST(SymbolStorage, MinimizeMemoryFitsThePlacedSymbolList)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    EXPECT_TRUE(s->AddToSubsymbolList(7).Stored());
    EXPECT_TRUE(s->AddToSubsymbolList(8).Stored());
    // Symbol 7 is in the list already, so this raises its reference count to 2 and adds no entry.
    EXPECT_TRUE(s->AddToSubsymbolList(7).Stored());
    s->MinimizeMemory();
    ASSERT_EQ(s->NumSubsymbols, 2u);
    EXPECT_EQ(s->SubsymbolCapacity, 2u);
    EXPECT_EQ(s->Subsymbols[0].index, 7);
    EXPECT_EQ(s->Subsymbols[0].refCount, 2);
    EXPECT_EQ(s->Subsymbols[1].index, 8);
    // A list that is full grows again as usual.
    EXPECT_TRUE(s->AddToSubsymbolList(9).Stored());
    EXPECT_EQ(s->NumSubsymbols, 3u);
    EXPECT_EQ(s->SubsymbolCapacity, 20u);
    EXPECT_EQ(s->Subsymbols[2].index, 9);
    // An empty list is given back.
    s->NumSubsymbols = 0;
    s->MinimizeMemory();
    EXPECT_EQ(s->Subsymbols, nullptr);
    EXPECT_EQ(s->SubsymbolCapacity, 0u);
    EXPECT_TRUE(s->AddToSubsymbolList(5).Stored());
    EXPECT_EQ(s->SubsymbolCapacity, 4u);
    EXPECT_EQ(s->Subsymbols[0].index, 5);
}

TEST(SymbolStorage, ResizeMovesTheSingleSelectedOnlyWhenBehind)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "a");
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(4, 1, 2))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(5, 1, 3))] { return r; })).Record());
    // The records start at 0, 3 and 7. The selected one is the middle one, which has a record on
    // either side to be resized.
    s->Extra().SingleSelected = vortest::TStorageAccess::At(s, 3);

    // Three more words at the front shift all that follows: the selected record goes from 3 to 6,
    // and the used words from 12 to 15. The return value must be used from here on, as the block
    // may have moved.
    TVorObject* first = vortest::TStorageAccess::Resize(s, s->Records().Object(0), 6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s->Records().Offset(s->CExtra().SingleSelected), 6u);
    EXPECT_EQ(s->CExtra().SingleSelected->Words()[1], Plain(4, 1, 2)[1]);
    EXPECT_EQ(s->Records().Used(), 15u);
    EXPECT_EQ(s->Records().Data()[15], 0u);

    // The third record has moved from 7 to 10. Shrinking it from 5 words to 2 changes nothing in
    // front of it, so the selected record stays at 6.
    TVorObject* last = vortest::TStorageAccess::At(s, 10);
    EXPECT_EQ(vortest::TStorageAccess::Resize(s, last, 2), last);
    EXPECT_EQ(s->Records().Offset(s->CExtra().SingleSelected), 6u);
    EXPECT_EQ(s->Records().Used(), 12u);
    // A size of 0 leaves no record to point to, hence the null result.
    EXPECT_EQ(vortest::TStorageAccess::Resize(s, last, 0), nullptr);

    // Growing beyond the capacity asks for 1000 spare words.
    const uint64_t used = s->Records().Used();
    // Just enough to fill the block to its last word. The end marker then has no place, which
    // forces the re-allocation.
    const uint64_t grow = s->Records().Capacity() - used;
    ASSERT_NE(vortest::TStorageAccess::Resize(s, s->Records().Object(0), static_cast<uint32_t>(6 + grow)), nullptr);
    EXPECT_EQ(s->Records().Capacity(), used + grow + 1000);
    // The first record is now 6 + grow words long, and the selected one begins right behind it.
    // Its pointer has to follow both the shift and the move to a new block.
    EXPECT_EQ(s->Records().Offset(s->CExtra().SingleSelected), 6u + grow);
}

TEST(SymbolStorage, DuplicateGroupCopiesMembersBehindTheEnd)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "a");
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 9))] { return r; })).Record());
    TVorObject* g = s->AddObject(vorrec::Build([r = Rec(Group(2))] { return r; })).Record();
    // Selected at once, as the pointer may no longer hold after the next add.
    g->Select();
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Member(Plain(3, 1, 1)))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Member(Plain(4, 2, 2)))] { return r; })).Record());
    const uint64_t end = s->Records().Used();
    // All words from the group at offset 3 to the end, that is the group with its two members.
    // They are copied out because duplicating may move the block.
    const std::vector<uint64_t> source(s->Records().Data() + 3, s->Records().Data() + end);

    TVorObject* copy = nullptr;
    // Returns the source at its possibly new address and hands out the copy through the second
    // argument. A caller must go on with these two and not with the pointer passed in.
    TVorObject* src = s->DuplicateObj(vortest::TStorageAccess::At(s, 3), &copy);
    EXPECT_EQ(s->Records().Offset(src), 3u);
    EXPECT_EQ(s->Records().Offset(copy), end);
    // The selection passes from the source to the copy. The words saved above had the group
    // selected, so they match the copy bit for bit.
    EXPECT_FALSE(src->IsSelected());
    EXPECT_TRUE(copy->IsSelected());
    // One plain record, then a group with two members twice over: 1 + 3 + 3.
    EXPECT_EQ(s->Records().Count(), 7u);
    ASSERT_EQ(s->Records().Used(), end + source.size());
    EXPECT_EQ(std::vector<uint64_t>(s->Records().Data() + end, s->Records().Data() + s->Records().Used()), source);
}

TEST(SymbolStorage, SubsymbolEntriesCountReferences)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Instance(3))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Instance(3))] { return r; })).Record());
    ASSERT_EQ(s->NumSubsymbols, 1u);
    EXPECT_EQ(s->Subsymbols[0].index, 3);
    EXPECT_EQ(s->Subsymbols[0].refCount, 2);
    // The symbol keeps a total over all placements next to the count in each entry. Two instances
    // of one child make one entry, but two references.
    EXPECT_EQ(s->RefCount, 2);
    for (int i = 0; i < 45; ++i)
        EXPECT_TRUE(s->AddToSubsymbolList(100 + i).Stored());
    EXPECT_EQ(s->NumSubsymbols, 46u);
    EXPECT_EQ(s->SubsymbolCapacity, 60u);
    // Counts again from the records. The 45 entries added by hand have no instance behind them and
    // disappear, while child 3 gets back its count of 2.
    EXPECT_TRUE(s->UpdateSubsymbolList().Stored());
    EXPECT_EQ(s->NumSubsymbols, 1u);
    EXPECT_EQ(s->Subsymbols[0].refCount, 2);
    EXPECT_EQ(s->RefCount, 2);
}

// A long list is looked up through its index: whatever the list went
// through, a look-up finds what a search from the start finds.
TEST(SymbolStorage, LongSubsymbolListFindsWhatASearchFromTheStartFinds)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // The expected list as pairs of child and reference count, in the order of first use. It is
    // kept by plain searching and so does not depend on the index under test.
    std::vector<std::pair<int32_t, int32_t>> model;
    const auto add = [&](int32_t child) {
        EXPECT_TRUE(s->AddToSubsymbolList(child).Stored());
        auto it = std::find_if(model.begin(), model.end(), [child](const auto& e) { return e.first == child; });
        if (it == model.end())
            model.push_back({child, 1});
        else
            ++it->second;
    };
    // Checks the list twice, entry by entry against the model and then by look-up for a range of
    // keys. An assertion that fails in here leaves only this lambda, not the test.
    const auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::pair<int32_t, int32_t>> entries;
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            entries.push_back({s->Subsymbols[i].index, s->Subsymbols[i].refCount});
        ASSERT_EQ(entries, model);
        // The children drawn below lie in 0..1199, so the keys on either side of that range check
        // that a look-up of an absent child gives null.
        for (int32_t key = -3; key < 1300; ++key) {
            const SubsymbolEntry* first = nullptr;
            for (uint32_t i = 0; i < s->NumSubsymbols && !first; ++i)
                if (s->Subsymbols[i].index == key)
                    first = &s->Subsymbols[i];
            ASSERT_EQ(s->FindSubsymbol(key), first) << key;
        }
    };
    // Children in a scattered order, most of them placed more than once.
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i)
        add(static_cast<int32_t>(random() % 1200));
    same("grown");
    s->MinimizeMemory();
    EXPECT_EQ(s->SubsymbolCapacity, s->NumSubsymbols);
    same("fitted");
    add(5000);
    same("grown again");
    // An entry renamed in place, also to a child an entry behind it has:
    // the look-up finds the first of the two.
    const int32_t later = s->Subsymbols[700].index;
    s->Subsymbols[10].index = 4000;
    s->Subsymbols[20].index = later;
    // Has to follow direct writes to the entries: they bypass AddToSubsymbolList, and look-ups
    // must go by the new children.
    s->SubsymbolsRewritten();
    model[10].first = 4000;
    model[20].first = later;
    same("rewritten");
    EXPECT_EQ(s->FindSubsymbol(later), &s->Subsymbols[20]);
    // Counted again from records that place nothing, then filled anew.
    EXPECT_TRUE(s->UpdateSubsymbolList().Stored());
    model.clear();
    same("emptied");
    for (int32_t child = 900; child > 800; --child)
        add(child);
    // Child 850 came in with the loop before, so its count becomes 2 and the list stays at 100
    // entries.
    add(850);
    same("filled anew");
}

// Past its first steps the list grows by half its size at a time.
TEST(SymbolStorage, SubsymbolListGrowsGeometrically)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // Pairs of entries held and capacity expected, taken just as a step is passed. The 61st entry
    // turns 60 into 60 + 30 = 90 and the 91st makes 135; then follow 202, 303, 454, 681 and 1021,
    // each half rounded down.
    const std::pair<int, uint32_t> steps[] = {{1, 4}, {5, 20}, {21, 40}, {41, 60}, {61, 90}, {91, 135}, {1000, 1021}};
    int added = 0;
    for (const auto& [entries, capacity] : steps) {
        while (added < entries)
            EXPECT_TRUE(s->AddToSubsymbolList(added++).Stored());
        EXPECT_EQ(s->SubsymbolCapacity, capacity) << entries;
    }
}

TEST(SymbolStorage, MarksBecomeTheSelection)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "a");
    s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record()->SetFlag(ofMarked, true);
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 2))] { return r; })).Record());
    // Moves the mark into the selection flag and clears the mark. The flags alone change:
    // NumSelected stays 0 until the selection is evaluated.
    s->SelectMarkedObjects();
    EXPECT_TRUE(s->Records().Object(0)->IsSelected());
    EXPECT_FALSE(s->Records().Object(0)->HasFlag(ofMarked));
    EXPECT_FALSE(s->Records().Object(3)->IsSelected());
    EXPECT_EQ(s->NumSelected, 0u);
    vortest::TStorageAccess::At(s, 3)->SetFlag(ofMarked, true);
    s->ClearMarks();
    EXPECT_FALSE(s->Records().Object(3)->HasFlag(ofMarked));
}

TEST(SymbolStorage, DeletingThreeSelectedRecordsIsOneMultipleRemoval)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    std::vector<int> progress;
    layout.OnProgress = [&](TQ5Layout*, int p) { progress.push_back(p); };
    FillForDeletion(s);
    ASSERT_EQ(s->NumSelected, 3u);
    s->UndoList->NewOperation();
    // Remembered so that the walk back through the undo data can prove that it ends exactly where
    // this step began.
    const uint32_t top = s->UndoList->Top;

    s->DeleteSelection(true);
    EXPECT_EQ(s->Records().Count(), 2u);
    // The records kept have 3 and 5 words. The second of them was at 13 and closes up to 3, right
    // behind the first.
    EXPECT_EQ(s->Records().Used(), 8u);
    EXPECT_EQ(s->Records().Data()[8], 0u);
    EXPECT_EQ(s->Records().Object(3)->Words()[1], Plain(5, 1, 4)[1]);
    EXPECT_EQ(s->NumSelected, 0u);
    // Passing true to DeleteSelection asks for these progress reports.
    EXPECT_EQ(progress, (std::vector<int>{0, 30, 60}));

    // Four removal records (three objects, one member) and the summary.
    const uint64_t* d = s->UndoList->Data;
    uint32_t at = s->UndoList->Top;
    // The summary is two words long: below its trailer stands one word with the number of removal
    // entries above and the sum of their record words, 16, below.
    EXPECT_EQ(d[at - 1], Trailer(uaRemovedMulti, 2));
    EXPECT_EQ(d[at - 2], (uint64_t{4} << 32) | (4 + 4 + 2 + 6));
    at -= 2;
    // Offset and length of each removed record, in the order in which the walk back meets them, so
    // the last one removed comes first. The offsets are those from before the deletion: the record
    // at 18 is still given as 18 although those in front of it are gone.
    const uint64_t expected[4][2] = {{18, 6}, {11, 2}, {7, 4}, {3, 4}};
    for (const auto& e : expected) {
        // An entry holds the offset, the record's words and the trailer, so it is two words longer
        // than the record. The offset is its lowest word.
        const uint32_t size = static_cast<uint32_t>(e[1] + 2);
        EXPECT_EQ(d[at - 1], Trailer(uaObjectRemoved, size));
        EXPECT_EQ(d[at - size], e[0]);
        at -= size;
    }
    // Below them the boundary of the step, written with its first record.
    EXPECT_EQ(d[at - 1], Trailer(uaNewOperation, 1));
    EXPECT_EQ(at - 1, top);
}

TEST(SymbolStorage, DeletingOneSelectedCompositeRemovesItsMembers)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    s->AddObject(vorrec::Build([r = Rec(Instance(3))] { return r; })).Record()->Select();
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Parameter(u"w", 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    s->EvaluateSelection();
    // Only the instance itself is counted, 24 words long; the parameter behind it belongs to it
    // but is not in this size.
    EXPECT_EQ(s->CExtra().SelectionSize, 24u);
    // The parameter goes with its instance, so two records leave although one was selected. That
    // also makes it a multiple removal in the undo data, and the reference to symbol 3 is given
    // back.
    s->DeleteSelection(false);
    EXPECT_EQ(s->Records().Count(), 1u);
    EXPECT_EQ(s->Records().Used(), 3u);
    EXPECT_EQ(s->RefCount, 0);
    EXPECT_EQ(s->NumSubsymbols, 0u);
    EXPECT_EQ(s->UndoList->Data[s->UndoList->Top - 1], Trailer(uaRemovedMulti, 2));
}

TEST(SymbolStorage, MinimizeMemoryKeepsTheSingleSelectedRecord)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "a");
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 2))] { return r; })).Record());
    s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 3))] { return r; })).Record()->Select();
    s->EvaluateSelection();
    s->MinimizeMemory();
    // Three records of 3 words and the end marker: 9 + 1.
    EXPECT_EQ(s->Records().Capacity(), 10u);
    // Fitting the block may move it, so the pointer to the selected record must be set again at
    // the same offset.
    EXPECT_EQ(s->Records().Offset(s->CExtra().SingleSelected), 6u);
    EXPECT_EQ(s->CExtra().SingleSelected->Words()[1], Plain(3, 1, 3)[1]);
}

TEST(SymbolStorage, ChangeLayerIndexRenumbersRecordsAndUndoCopies)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 5, 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 6, 2))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Instance(2))] { return r; })).Record());
    s->UndoList->NewOperation();
    // Puts a copy of the first record, still with layer 5, into the undo data.
    s->UndoList->ObjectChanged(0, s->Records().Object(0));
    EXPECT_TRUE(s->UsesLayer(5));
    // The undo copies are renumbered along with the records. Otherwise undoing an older change
    // would bring back a layer number that no longer means the same layer.
    s->ChangeLayerIndex(5, 9);
    EXPECT_FALSE(s->UsesLayer(5));
    EXPECT_TRUE(s->UsesLayer(9));
    EXPECT_EQ(s->Records().Object(3)->GetLayer(), 6);
    const uint64_t* d = s->UndoList->Data;
    // The copy has 3 words and one trailer follows it, so it starts 4 words below Top.
    const auto* copy = reinterpret_cast<const TVorObject*>(d + s->UndoList->Top - 4);
    EXPECT_EQ(copy->GetLayer(), 9);
}

// ---------------------------------------------------------------- parameter variants

namespace {

// A list holding the given records back to back.
TVorObjectList ListOf(const std::vector<std::vector<uint64_t>>& records)
{
    TVorObjectList l;
    uint64_t words = 0;
    for (const auto& r : records)
        words += r.size() - 1;
    // Each vector ends with a zero word of its own, which is left out of the sum and of the
    // copying. Only one marker is needed for the whole list, hence the single extra word.
    l.AllocMore(words + 1, 0);
    for (const auto& r : records) {
        std::copy(r.begin(), r.end() - 1, l.data + l.used);
        l.used += r.size() - 1;
        ++l.count;
    }
    l.AddZero();
    return l;
}

// An instance of symbol 1 followed by its parameter records, in a buffer.
std::vector<uint64_t> PlacedWith(const std::vector<std::pair<const char16_t*, double>>& params)
{
    std::vector<uint64_t> w = Instance(1);
    // The end marker has to go first, since a zero between the instance and its parameters would
    // end the record sequence there.
    w.pop_back();
    auto* inst = reinterpret_cast<TDpSymbol*>(w.data());
    // No rotation or scaling, only a shift by 10 and 20, so that outlines can be checked by
    // adding. It is set before parameters are inserted, because inserting may move the buffer and
    // leave this pointer invalid.
    inst->SetMatrix(TVorMatrix(1, 0, 0, 1, 10, 20));
    for (const auto& [name, value] : params) {
        const auto p = Parameter(name, value);
        w.insert(w.end(), p.begin(), p.end() - 1);
    }
    w.push_back(0);
    return w;
}

} // namespace

TEST(SymbolVariants, PlacementsFindTheirDataSet)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "param");
    s->Extra().AltData = new TVorObjectList[2];
    // A data set begins with the parameter values it was made for, followed by its drawing. The
    // two sets differ in w, and h is 2 in both.
    s->CExtra().AltData[0] = ListOf({Parameter(u"w", 1), Parameter(u"h", 2), Plain(3, 1, 1)});
    s->CExtra().AltData[1] = ListOf({Parameter(u"w", 5), Parameter(u"h", 2), Plain(3, 1, 2)});
    // After the first value, the bounds are given as minimum and maximum of x, then of y. The
    // second set is therefore 50 wide and 30 high.
    s->Extra().AltBounds = new AltDataBounds*[2]{new AltDataBounds{1, 0, 100, 0, 100}, new AltDataBounds{1, 0, 50, 0, 30}};
    s->Extra().NumAltData = 2;
    // The symbol's own list is that of set 0, so its parameters, w = 1 and h = 2, serve as the
    // defaults.
    vortest::TStorageAccess::List(s) = s->CExtra().AltData[0];
    s->Xmin = s->Ymin = 0;
    s->Xmax = s->Ymax = 100;

    struct Case {
        std::vector<std::pair<const char16_t*, double>> params;
        int index;
    };
    // Sets are matched by name and value, whatever the order of the parameters. A known name with
    // a value that no set has, such as w = 7, gives -1, whereas an unknown name leaves the
    // defaults and so set 0.
    const std::vector<Case> cases = {
        {{{u"w", 1}, {u"h", 2}}, 0},
        {{{u"w", 5}, {u"h", 2}}, 1},
        {{{u"w", 5}}, 1},   // completed by the default of h
        {{{u"h", 2}, {u"w", 5}}, 1},
        {{{u"w", 7}}, -1},
        {{{u"x", 5}}, 0},   // unknown names are ignored
    };
    for (const Case& c : cases) {
        const auto placed = PlacedWith(c.params);
        // The parameters begin right behind the instance, which is 24 words long.
        const auto* params = reinterpret_cast<const TDpParameter*>(placed.data() + 24);
        EXPECT_EQ(s->GetAltDataIndex(params), c.index);
        // Gives the start of the set's own list, or null when no set fits; a caller has to be
        // ready for that.
        TVorObject* first = s->GetFirstObject(params);
        if (c.index < 0)
            EXPECT_EQ(first, nullptr);
        else
            EXPECT_EQ(first ? first->Words() : nullptr, s->CExtra().AltData[c.index].data);
    }
    // Without parameters there is nothing to match, and the symbol's own list is used.
    EXPECT_EQ(s->GetFirstObject(nullptr), s->GetObjectList());

    double xy[8];
    const auto variant = PlacedWith({{u"w", 5}});
    s->GetInstanceOutline(xy, reinterpret_cast<const TDpSymbol*>(variant.data()));
    // The outline comes from the bounds of the set chosen by w = 5, not from those of the symbol:
    // 0..50 and 0..30, shifted by 10 and 20, give 10..60 and 20..50.
    const double expectedVariant[8] = {10, 20, 60, 20, 60, 50, 10, 50};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(xy[i], expectedVariant[i]);
    // An instance without parameters takes the symbol's own bounds of 0..100, which the shift
    // turns into 10..110 and 20..120.
    const auto plain = PlacedWith({});
    s->GetInstanceOutline(xy, reinterpret_cast<const TDpSymbol*>(plain.data()));
    const double expectedPlain[8] = {10, 20, 110, 20, 110, 120, 10, 120};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(xy[i], expectedPlain[i]);
}
