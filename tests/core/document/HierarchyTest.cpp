/*
 * Checks how symbols that place one another are walked, counted, bounded and repaired, and how a
 * symbol with parameters keeps one set of records per value in use. The tests build small layouts
 * in memory by appending raw records: an instance record carries the index of the symbol it
 * places, and parameter records right behind it belong to it. Two fixtures supply the common
 * starting points, a three-symbol hierarchy and a parameterised symbol placed from the main one.
 * Expected figures follow from the records added, so a change to a fixture changes the numbers in
 * the tests that use it.
 */
#include "SymbolTestSupport.h"

#include "common/TestSupport.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SymbolWalks.h"
#include "core/objects/DpRect.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace symtest;

namespace {

// A rectangle record as its raw words. The words are zeroed before Assign fills them, and the
// caller owns them, so a pointer into the record lasts only as long as the vector.
std::vector<uint64_t> Rect(int layer, double x1, double y1, double x2, double y2)
{
    std::vector<uint64_t> w(4, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(x1, y1, x2, y2, layer);
    return w;
}

// Stored as a reader stores a file's records: the hierarchies here may
// hold the loops of a hostile file.
void Add(TQ5Symbol* s, const std::vector<uint64_t>& record)
{
    const TQ5Layout::TReadScope asRead(s->Layout);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
    // without the record.
    ASSERT_NE(s->AddObject(vorrec::Build([r = Rec(record)] { return r; })).Record(), nullptr);
}

// An instance of `index` with its parameter records behind it.
void Place(TQ5Symbol* s, int index, const std::vector<std::pair<const char16_t*, double>>& params = {})
{
    // The instance has to come first: a parameter record has no link to its instance other than
    // standing behind it, which is also what ParamsOf relies on.
    Add(s, Instance(index));
    for (const auto& [name, value] : params)
        Add(s, Parameter(name, value));
}

// The index of every instance record in list order, with repeats kept, so that a test sees each
// reference and not just the distinct symbols.
std::vector<int> ReferencedIndices(const TQ5Symbol* s)
{
    std::vector<int> indices;
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        if (r->Kind() == okSymbol)
            indices.push_back(r->SymbolIndex());
    return indices;
}

// Reads the first record as a parameter without checking its kind, so the list must start with
// one. Parameterised adds "w" before the rectangle for this reason.
double FirstValue(TRecordsView list)
{
    return reinterpret_cast<const TDpParameter*>(list.Data())->Value();
}

// Main places A twice and B once; B places A three times.
struct Tree {
    // Must stay the first member: the initialisers of the pointers below use the layout, and
    // members are initialised in the order they are declared.
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    Tree()
    {
        Place(main, 1);
        Place(main, 1);
        Place(main, 2);
        for (int i = 0; i < 3; ++i)
            Place(b, 1);
        // With these the record counts are main 3, A 2 and B 4, and each of layers 0, 1 and 2 is
        // used in just one symbol. The counting and layer tests depend on both.
        Add(a, Rect(0, 0, 0, 10, 10));
        Add(a, Rect(1, 0, 0, 10, 10));
        Add(b, Rect(2, 0, 0, 10, 10));
    }
};

// A symbol with one parameter "w" (default 1) and a rectangle.
struct Parameterised {
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    TQ5Symbol* p = layout.AddSymbol(1, "P");
    Parameterised()
    {
        // Switched on before the first record goes in, so that tests can undo edits and can tell
        // when showing a variant turns recording off.
        p->UndoList->SetRecording(true);
        Add(p, Parameter(u"w", 1));
        Add(p, Rect(0, 0, 0, 10, 10));
    }
    // The n-th instance in the main symbol, counted from 0, or null when there are fewer. The
    // counter moves only on instance records, because the kind is tested first, so parameter
    // records in between do not shift the numbering.
    TVorObject* Placement(int n)
    {
        TVorObject* r = main->GetObjectList();
        for (int i = 0; r; r = r->NextObject())
            if (r->Kind() == okSymbol && i++ == n)
                return r;
        return nullptr;
    }
    // Steps to the record behind the placement. It is a parameter only if the placement was made
    // with some, and the placement must exist, as a null one is not caught here.
    const TDpParameter* ParamsOf(int n) { return static_cast<const TDpParameter*>(Placement(n)->NextObject()); }
};

} // namespace

// ---------------------------------------------------------------- hierarchy

TEST(SymbolHierarchy, ContainmentAndTopSymbols)
{
    Tree t;
    TQ5Symbol* c = t.layout.AddSymbol(3, "C");
    EXPECT_TRUE(t.main->ContainsSubsymbol(1));
    EXPECT_TRUE(t.b->ContainsSubsymbol(1));
    EXPECT_FALSE(t.a->ContainsSubsymbol(2));
    // -1 is the index of the main symbol itself, which nothing places.
    EXPECT_FALSE(t.main->ContainsSubsymbol(-1));
    EXPECT_FALSE(t.a->ContainsSubsymbol(1));
    EXPECT_FALSE(t.b->IsTopSymbol());
    EXPECT_TRUE(t.main->IsTopSymbol());
    EXPECT_TRUE(c->IsTopSymbol());

    // Cleared by hand so that the marks checked below can only come from the MainHierarchy call. C
    // is placed nowhere and must stay unmarked.
    for (TQ5Symbol* s = t.layout.Symbols; s; s = s->Next)
        s->InMainHierarchy = 0;
    t.main->MainHierarchy();
    EXPECT_TRUE(t.a->InMainHierarchy && t.b->InMainHierarchy);
    EXPECT_FALSE(c->InMainHierarchy);
}

TEST(SymbolHierarchy, TreeHasOneNodePerEntryUnderEveryPath)
{
    Tree t;
    TQ5Symbol* c = t.layout.AddSymbol(3, "C");
    QTreeWidget tree;
    auto* root = new QTreeWidgetItem(&tree, QStringList{"MainSymbol"});
    uint32_t counter = 0;
    t.main->AddSubSymbolCalls(&tree, root, counter);
    // One node per distinct child under each path, however often it is placed: A and B under main,
    // and A again under B, make 3, although main and B hold six placements.
    EXPECT_EQ(counter, 3u);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), "A");
    EXPECT_EQ(root->child(1)->text(0), "B");
    ASSERT_EQ(root->child(1)->childCount(), 1);
    EXPECT_EQ(root->child(1)->child(0)->text(0), "A");
    EXPECT_TRUE(t.a->Listed && t.b->Listed);
    EXPECT_FALSE(c->Listed);

    uint32_t walked = 0;
    // The same walk without a tree widget; it has to arrive at the same number of entries.
    t.main->IterateSymbolCalls(walked);
    EXPECT_EQ(walked, counter);
}

TEST(SymbolHierarchy, LoopRepairGivesTheClosingReferenceAFreshIndex)
{
    TQ5Layout layout;
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    // A places B, and B places A twice, so both of B's references close the loop.
    Place(a, 2);
    Place(b, 1);
    Place(b, 1);
    EXPECT_TRUE(a->ContainsSubsymbol(1));   // a loop: A reaches itself

    // True means that something was repaired. Starting at A, the reference to B is kept and B's
    // two references back to A are changed. Both get the same new index, 3, the next after the 1
    // and 2 in use, so they still name one common symbol.
    EXPECT_TRUE(a->CheckHierarchy({}));
    EXPECT_EQ(ReferencedIndices(a), (std::vector<int>{2}));
    EXPECT_EQ(ReferencedIndices(b), (std::vector<int>{3, 3}));
    EXPECT_EQ(b->Subsymbols[0].index, 3);
    EXPECT_FALSE(a->ContainsSubsymbol(1));
    // With the loop gone a second pass finds nothing to change, from either end.
    EXPECT_FALSE(a->CheckHierarchy({}));
    EXPECT_FALSE(b->CheckHierarchy({}));
}

TEST(SymbolHierarchy, PlacementAndObjectCounts)
{
    Tree t;
    // Children count only once their entries are resolved.
    EXPECT_EQ(t.main->CountObjectsInHierarchy(), 3u);

    // Both counters start from zero, so the totals below come from the calls in this test alone.
    for (TQ5Symbol* s = t.layout.Symbols; s; s = s->Next)
        s->NumInstances = s->Extra().NumInstancesUnder = 0;
    t.main->CountNumInstances(1);
    // A is placed twice by main directly and three times through the one B: 2 + 1 * 3 = 5.
    EXPECT_EQ(t.a->NumInstances, 5);
    EXPECT_EQ(t.b->NumInstances, 1);

    // This form counts the placements of one given symbol and keeps them in a separate counter, so
    // B's stays at 0 although the walk to A passes through it.
    t.main->CountNumInstances(t.a, 1);
    EXPECT_EQ(t.a->Extra().NumInstancesUnder, 5);
    EXPECT_EQ(t.b->Extra().NumInstancesUnder, 0);

    // A: 2 records; B: 4 + 3 * (2 - 1); main: 3 + 2 * (2 - 1) + (7 - 1).
    EXPECT_EQ(t.b->CountObjectsInHierarchy(), 7u);
    EXPECT_EQ(t.main->CountObjectsInHierarchy(), 11u);
}

// Enough symbols that the walk's table grows several times, a child shared
// by all of them, and an entry back up that closes a loop and counts nothing.
TEST(SymbolHierarchy, PlacementCountsOverManySymbolsAndALoop)
{
    constexpr int kMiddle = 300;
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    std::vector<TQ5Symbol*> middle;
    for (int i = 0; i < kMiddle; ++i) {
        middle.push_back(layout.AddSymbol(i + 1, "M" + std::to_string(i)));
        Place(main, i + 1);
    }
    TQ5Symbol* leaf = layout.AddSymbol(kMiddle + 1, "LEAF");
    // M0, M1, M2 place the leaf once, twice and three times, and so on in turn. That is 2 on
    // average, hence 2 * 300 = 600 placements in all.
    for (int i = 0; i < kMiddle; ++i)
        for (int k = 0; k <= i % 3; ++k)
            Place(middle[static_cast<size_t>(i)], kMiddle + 1);
    // Index 1 is M0, so this closes the loop main, M0, LEAF, M0. M0 must still count 1 below, not
    // one more for each time the leaf is reached.
    Place(leaf, 1);

    main->CountNumInstances(1);
    for (int i = 0; i < kMiddle; ++i)
        EXPECT_EQ(middle[static_cast<size_t>(i)]->NumInstances, 1) << i;
    EXPECT_EQ(leaf->NumInstances, 2 * kMiddle);

    // The second argument is the weight of the starting symbol: begun with 2 in place of 1, the
    // 600 placements count as 1200.
    main->CountNumInstances(leaf, 2);
    EXPECT_EQ(leaf->Extra().NumInstancesUnder, 4 * kMiddle);
    EXPECT_EQ(middle[0]->Extra().NumInstancesUnder, 0);
}

TEST(SymbolHierarchy, LayersReachedThroughChildren)
{
    Tree t;
    // Main has no rectangle of its own, so layer 1 can only be found by going down into A. B has
    // layer 2 itself and layer 0 through A, while the search never goes upwards: A does not have
    // B's layer 2.
    EXPECT_TRUE(t.main->HasLayer(1));
    EXPECT_TRUE(t.b->HasLayer(0));
    EXPECT_TRUE(t.b->HasLayer(2));
    EXPECT_FALSE(t.a->HasLayer(2));
    EXPECT_FALSE(t.main->HasLayer(5));
}

TEST(SymbolHierarchy, ParentBoundsFollowAChild)
{
    // Main places A and B, B places A: main must see B's new bounds too.
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    Add(a, Rect(0, 0, 0, 10, 10));
    std::vector<uint64_t> shifted = Instance(1);
    // A plain shift by 100 in x. A's box from 0 to 10 therefore ends at 110 in B, and main takes
    // that over from B.
    reinterpret_cast<TDpSymbol*>(shifted.data())->SetMatrix(TVorMatrix(1, 0, 0, 1, 100, 0));
    Add(b, shifted);
    Place(main, 1);
    Place(main, 2);
    layout.UpdateBounds();
    EXPECT_EQ(b->Xmax, 110);
    EXPECT_EQ(main->Xmax, 110);
    EXPECT_EQ(main->Ymax, 10);

    Add(a, Rect(0, 0, 0, 50, 20));
    // The order matters: A's bounds are marked out of date, then worked out anew, and only then
    // passed up to the symbols that place A. B now ends at 100 + 50 = 150, and so does main, two
    // levels up.
    a->BoundsValid = 0;
    a->UpdateSymbolBounds();
    a->UpdateParentCalls();
    EXPECT_EQ(b->Xmax, 150);
    EXPECT_EQ(main->Xmax, 150);
    EXPECT_EQ(main->Ymax, 20);
}

TEST(SymbolHierarchy, BoundsTakeEveryPlacementInAnyOrder)
{
    // The records meet A and B in the placed-symbol list's order, then
    // again out of it.
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    Add(layout.AddSymbol(1, "A"), Rect(0, 0, 0, 10, 10));
    Add(layout.AddSymbol(2, "B"), Rect(0, 0, 0, 20, 20));
    // The first entry is spelled as a tuple to give the list its element type; the others convert
    // to it. Each later placement sets one edge: B at x 100 gives Xmax 120, A at -300 gives Xmin,
    // and B at y 500 gives Ymax 520. Skipping any of them would show.
    for (const auto& [index, x, y] : {std::tuple{1, 0.0, 0.0}, {2, 100.0, 0.0}, {1, -300.0, 0.0}, {2, 0.0, 500.0}}) {
        std::vector<uint64_t> placed = Instance(index);
        reinterpret_cast<TDpSymbol*>(placed.data())->SetMatrix(TVorMatrix(1, 0, 0, 1, x, y));
        Add(main, placed);
    }
    layout.UpdateBounds();
    EXPECT_EQ(main->Xmin, -300);
    EXPECT_EQ(main->Ymin, 0);
    EXPECT_EQ(main->Xmax, 120);
    EXPECT_EQ(main->Ymax, 520);
}

// A numbering keeps its numbers while another one numbers the same
// symbols in another order, and a number left in a symbol by an earlier
// numbering counts for nothing.
TEST(SymbolHierarchy, SymbolNumbersHoldWhileAnotherNumbers)
{
    TQ5Layout layout;
    std::vector<TQ5Symbol*> symbols;
    for (int i = 1; i <= 3; ++i)
        symbols.push_back(layout.AddSymbol(i, "S" + std::to_string(i)));
    {
        const TSymbolNumbers outer(layout.Symbols);
        const size_t mainNumber = outer.Of(layout.Symbols);
        {
            // Numbers follow the order of Add, so S3 gets 0 and S1 gets 1. Adding S3 again is
            // refused and leaves its number alone. A symbol that was not added is answered with
            // Size(), here 2, which is no valid number.
            TSymbolNumbers inner;
            EXPECT_TRUE(inner.Add(symbols[2]));
            EXPECT_TRUE(inner.Add(symbols[0]));
            EXPECT_FALSE(inner.Add(symbols[2]));
            EXPECT_EQ(inner.Of(symbols[2]), 0u);
            EXPECT_EQ(inner.Of(symbols[0]), 1u);
            EXPECT_EQ(inner.Of(symbols[1]), inner.Size());
        }
        // The main symbol and the three added ones. Each must still map to its own place after the
        // inner numbering has used the same symbols.
        EXPECT_EQ(outer.Size(), 4u);
        for (size_t n = 0; n < outer.Size(); ++n)
            EXPECT_EQ(outer.Of(outer.Symbols()[n]), n);
        EXPECT_EQ(outer.Symbols()[mainNumber], layout.Symbols);
    }
    TSymbolNumbers fresh;
    EXPECT_TRUE(fresh.Add(symbols[1]));
    EXPECT_EQ(fresh.Of(symbols[1]), 0u);
    // These carried numbers in the earlier numberings, yet here they must count as not added,
    // which is Size(), now 1.
    for (TQ5Symbol* s : {symbols[0], symbols[2], layout.Symbols})
        EXPECT_EQ(fresh.Of(s), 1u);
}

TEST(SymbolHierarchy, InstanceIndicesAreRenumbered)
{
    Tree t;
    t.b->UpdateSymbolInstanceIndices(1, 7);
    EXPECT_EQ(ReferencedIndices(t.b), (std::vector<int>{7, 7, 7}));
    // The table of children has to follow the records: still a single entry with its three
    // references, now under the new index.
    ASSERT_EQ(t.b->NumSubsymbols, 1u);
    EXPECT_EQ(t.b->Subsymbols[0].index, 7);
    EXPECT_EQ(t.b->Subsymbols[0].refCount, 3);
    // Nothing when either index is the symbol's own, or without children.
    t.b->UpdateSymbolInstanceIndices(7, 2);
    EXPECT_EQ(ReferencedIndices(t.b), (std::vector<int>{7, 7, 7}));
    t.a->UpdateSymbolInstanceIndices(0, 5);
    EXPECT_EQ(t.a->NumSubsymbols, 0u);
}

// ---------------------------------------------------------------- parameters

TEST(SymbolParameters, InstanceParamsCompleteTheDefaults)
{
    Parameterised f;
    Add(f.p, Rect(0, 0, 0, 1, 1));
    TQ5Symbol* q = f.layout.AddSymbol(2, "Q");
    Add(q, Parameter(u"w", 1));
    Add(q, Parameter(u"h", 2));
    Place(f.main, 2, {{u"h", 7}, {u"x", 9}});
    Place(f.main, 2);
    const std::vector<uint64_t> set = q->GetInstanceParams(static_cast<const TDpSymbol*>(f.Placement(0)));
    // The set is a run of parameter records closed by a zero word. It follows Q's own order, not
    // the instance's: "w", which the instance leaves out, comes first with its default 1, then "h"
    // with the instance's 7.
    ASSERT_EQ(set.size(), 25u);
    EXPECT_EQ(set.back(), 0u);
    const auto* first = reinterpret_cast<const TDpParameter*>(set.data());
    EXPECT_EQ(first->Value(), 1);
    EXPECT_EQ(static_cast<const TDpParameter*>(first->NextObject())->Value(), 7);
    EXPECT_EQ(static_cast<const TDpParameter*>(first->NextObject())->Name(), u"h");
    // No set is made when the instance has no parameter records, nor, on the next line, when the
    // symbol asked declares no parameters.
    EXPECT_TRUE(q->GetInstanceParams(static_cast<const TDpSymbol*>(f.Placement(1))).empty());
    EXPECT_TRUE(f.main->GetInstanceParams(static_cast<const TDpSymbol*>(f.Placement(0))).empty());
}

TEST(SymbolParameters, OneDataSetPerValueSetInUse)
{
    Parameterised f;
    // Taken before any refresh, to show later that the plain records are the same with the
    // variants made and with them gone again.
    const Snapshot plain = Take(f.p);
    Place(f.main, 1, {{u"w", 1}});
    Place(f.main, 1, {{u"w", 2}});
    Place(f.main, 1, {{u"w", 1}});

    f.p->RefreshParameters();
    // Three placements but two sets: set 0 holds the defaults, which the instances with w = 1
    // share, and set 1 holds w = 2.
    ASSERT_EQ(f.p->CExtra().NumAltData, 2u);
    EXPECT_EQ(f.p->Records().Data(), f.p->CExtra().AltData[0].data);
    EXPECT_EQ(FirstValue(f.p->CExtra().AltData[0]), 1);
    EXPECT_EQ(FirstValue(f.p->CExtra().AltData[1]), 2);
    EXPECT_EQ(f.p->CExtra().AltData[1].count, f.p->CExtra().AltData[0].count);
    EXPECT_EQ(Take(f.p), plain);
    EXPECT_EQ(f.p->GetAltDataIndex(f.ParamsOf(0)), 0);
    EXPECT_EQ(f.p->GetAltDataIndex(f.ParamsOf(1)), 1);
    EXPECT_EQ(f.p->GetAltDataIndex(f.ParamsOf(2)), 0);
    ASSERT_NE(f.p->CExtra().AltBounds, nullptr);
    EXPECT_EQ(f.p->CExtra().AltBounds[1]->xmax, 10);
    EXPECT_TRUE(f.p->UndoList->Recording);

    // The value-2 instance goes; the variant is no longer used.
    f.main->DeleteObj(f.Placement(1));
    f.p->RefreshParameters();
    // Only the default value is left in use, so the sets are dropped altogether instead of keeping
    // set 0 alone, and the symbol is back to its plain records.
    EXPECT_EQ(f.p->CExtra().NumAltData, 0u);
    EXPECT_EQ(f.p->CExtra().AltData, nullptr);
    EXPECT_EQ(f.p->CExtra().AltBounds, nullptr);
    EXPECT_EQ(Take(f.p), plain);
    EXPECT_TRUE(f.p->UndoList->Recording);

    // Edits of the definition still work on the plain contents.
    Add(f.p, Rect(0, 0, 0, 3, 3));
    EXPECT_EQ(f.p->Records().Count(), plain.count + 1);
}

TEST(SymbolParameters, ShowingAVariantStopsRecordingUntilTheDefaultsAreBack)
{
    Parameterised f;
    Place(f.main, 1, {{u"w", 3}});
    Place(f.main, 1, {{u"w", 2}});
    Place(f.main, 1);
    f.p->RefreshParameters();
    ASSERT_EQ(f.p->CExtra().NumAltData, 3u);
    // Set 0 is the defaults; the others come in the order the instances are met, not by value, so
    // 3 is ahead of 2.
    EXPECT_EQ(FirstValue(f.p->CExtra().AltData[1]), 3);
    EXPECT_EQ(FirstValue(f.p->CExtra().AltData[2]), 2);

    // Returns true only when the shown set changes, so asking for the same values again gives
    // false. A null pointer asks for the defaults.
    EXPECT_TRUE(f.p->SelectParameters(f.ParamsOf(1)));
    EXPECT_EQ(f.p->Records().Data(), f.p->CExtra().AltData[2].data);
    EXPECT_FALSE(f.p->UndoList->Recording);
    EXPECT_FALSE(f.p->SelectParameters(f.ParamsOf(1)));
    EXPECT_TRUE(f.p->SelectParameters(nullptr));
    EXPECT_EQ(f.p->Records().Data(), f.p->CExtra().AltData[0].data);
    EXPECT_TRUE(f.p->UndoList->Recording);
    EXPECT_FALSE(f.p->SelectParameters(nullptr));

    // Variants get consecutive numbers from the counter, which is left at the next free one: 10
    // and 11 are given out and 12 remains. The defaults take no number and answer with the
    // symbol's own index, 1.
    int32_t counter = 10;
    f.p->EnumerateAltData(counter);
    EXPECT_EQ(counter, 12);
    EXPECT_EQ(f.p->GetAltIndex(f.ParamsOf(0)), 10);
    EXPECT_EQ(f.p->GetAltIndex(f.ParamsOf(1)), 11);
    EXPECT_EQ(f.p->GetAltIndex(nullptr), 1);
}

TEST(SymbolParameters, ValuesNoInstanceUsesAreReported)
{
    Parameterised f;
    Place(f.main, 1, {{u"w", 2}});
    Place(f.main, 1);
    f.p->RefreshParameters();
    ASSERT_EQ(f.p->CExtra().NumAltData, 2u);
    // Must outlive `set`, which points into these words.
    const std::vector<uint64_t> stray = Parameter(u"w", 2.5);
    const auto* set = reinterpret_cast<const TDpParameter*>(stray.data());

    // Has to be in place before the calls that report, since it collects the boxes they show.
    // GetAltIndex reports and falls back to the symbol's own index, 1.
    BoxRecorder boxes;
    EXPECT_EQ(f.p->GetAltIndex(set), 1);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              u"Symbol instance of symbol 'P' with invalid parameter values!\n w = 2.500000\nThe parameters were ignored.");

    // A rebuild does not help: the defaults are shown.
    EXPECT_FALSE(f.p->SelectParameters(set));
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], u"Symbol instance with invalid parameter values.\nThe parameters were ignored.");
    EXPECT_EQ(f.p->Records().Data(), f.p->CExtra().AltData[0].data);
    EXPECT_EQ(f.p->CExtra().NumAltData, 2u);
}

TEST(SymbolParameters, ChangedDefinitionRebuildsEveryVariant)
{
    Parameterised f;
    Place(f.main, 1, {{u"w", 2}});
    Place(f.main, 1);
    f.p->RefreshParameters();
    ASSERT_EQ(f.p->CExtra().NumAltData, 2u);

    // Opens an undo step of its own, so that the Undo further down takes back this rectangle and
    // nothing else.
    f.p->UndoList->NewOperation();
    Add(f.p, Rect(0, 0, 0, 40, 40));
    EXPECT_EQ(f.p->DefinitionChanged, 1);
    // Selecting notices the changed definition and rebuilds the sets first, which clears the flag.
    // The w = 2 variant then has the parameter and both rectangles, 3 records.
    EXPECT_TRUE(f.p->SelectParameters(f.ParamsOf(0)));
    EXPECT_EQ(f.p->DefinitionChanged, 0);
    ASSERT_EQ(f.p->CExtra().NumAltData, 2u);
    EXPECT_EQ(f.p->Records().Data(), f.p->CExtra().AltData[1].data);
    EXPECT_EQ(f.p->Records().Count(), 3u);
    EXPECT_EQ(f.p->CExtra().AltBounds[1]->xmax, 40);
    EXPECT_EQ(f.p->Xmax, 40);
    // Back to the defaults before undoing: recording is off while a variant is shown, and the edit
    // to take back was made on the definition.
    f.p->SelectAltData(0);

    // Undoing the addition reaches the variant through the next refresh.
    f.p->Undo();
    EXPECT_EQ(f.p->Records().Count(), 2u);
    EXPECT_TRUE(f.p->SelectParameters(f.ParamsOf(0)));
    EXPECT_EQ(f.p->Records().Count(), 2u);
    EXPECT_EQ(FirstValue(f.p->Records()), 2);
    f.p->SelectAltData(0);
    EXPECT_EQ(FirstValue(f.p->Records()), 1);
}

TEST(SymbolParameters, ImportedContentsBecomeOneMoreVariant)
{
    Parameterised f;
    TQ5Symbol* other = f.layout.AddSymbol(2, "P_variant");
    Add(other, Parameter(u"w", 5));
    Add(other, Rect(0, 0, 0, 30, 20));
    // Taken before the import, which hands the records over and leaves the source symbol empty.
    const Snapshot imported = Take(other);

    f.p->ImportAsAltData(other);
    ASSERT_EQ(f.p->CExtra().NumAltData, 2u);
    EXPECT_EQ(f.p->Records().Data(), f.p->CExtra().AltData[0].data);
    EXPECT_EQ(other->Records().Data(), nullptr);
    EXPECT_EQ(other->GetObjectList(), nullptr);
    const std::vector<uint64_t> words(f.p->CExtra().AltData[1].data, f.p->CExtra().AltData[1].data + f.p->CExtra().AltData[1].used);
    EXPECT_EQ(words, imported.words);
    // Each set keeps bounds of its own. The symbol goes on showing the defaults, so its Xmax stays
    // 10 and not the 30 of the import.
    EXPECT_EQ(f.p->CExtra().AltBounds[1]->xmax, 30);
    EXPECT_EQ(f.p->CExtra().AltBounds[0]->xmax, 10);
    EXPECT_EQ(f.p->Xmax, 10);
}

TEST(SymbolParameters, VariantsAreWrittenWithoutRenamingTheSymbol)
{
    Parameterised f;
    Place(f.main, 1, {{u"w", 1}});
    Place(f.main, 1, {{u"w", 2}});
    f.p->RefreshParameters();
    ASSERT_EQ(f.p->CExtra().NumAltData, 2u);

    vortest::TempDir dir;
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "variants.cif").string();
    dialog.FilterIndex = 1;
    ASSERT_TRUE(f.layout.SaveFile(&dialog));

    // The variant is a definition of its own in the file, under a name of
    // the writer's that the layout does not know.
    const std::string text = vortest::ReadFile(dir / "variants.cif");
    std::vector<std::string> written;
    // Picks the name out of each CIF "9 name;" statement, at the start or after the semicolon that
    // ends the statement before.
    const std::regex nameStatement(R"((?:^|;)\s*9 ([^;]*);)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), nameStatement); it != std::sregex_iterator(); ++it)
        written.push_back((*it)[1]);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], "P");
    EXPECT_EQ(f.layout.FindSymbol(written[1]), nullptr);
    EXPECT_NE(written[1], "P");

    // Saving gives the variant a name in the file only: the symbol's name and index, and the
    // lookups by either, must be as they were before.
    EXPECT_EQ(f.p->Name, "P");
    EXPECT_EQ(f.p->Index, 1);
    EXPECT_EQ(f.layout.FindSymbol(std::string("P")), f.p);
    EXPECT_EQ(f.layout.FindSymbol(1), f.p);
    EXPECT_EQ(f.layout.FindSymbol(-1), f.main);
}
