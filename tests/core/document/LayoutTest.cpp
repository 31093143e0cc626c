/*
 * Builds small layouts in memory and checks how a layout keeps its symbol list, picks its main
 * symbol, manages layers, selects objects and fills the instance dialog. Record helpers produce
 * word buffers, Add stores them in a symbol as a file reader would, and the tests then call the
 * layout. Linked lists are flattened into vectors so that one comparison covers both content and
 * order. Questions to the user go through a replaceable box sink; a test that installs one has to
 * put the old sink back, because later tests share it.
 */
#include "SymbolTestSupport.h"

#include "core/document/DlgSymbolInstance.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpRect.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace symtest;

namespace {

// The four zeroed words give 32 bytes, which must cover all that Assign writes. The layer argument
// is a layer's Id, not its LayerNumber: a layer numbered 1 that was added first is addressed here
// as 0.
std::vector<uint64_t> Rect(int layer, double x1, double y1, double x2, double y2)
{
    std::vector<uint64_t> w(4, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(x1, y1, x2, y2, layer);
    return w;
}

// Takes a plain instance record from the support code and overwrites its matrix, so a test can
// place a symbol scaled or moved instead of at identity.
std::vector<uint64_t> Placement(int index, const TVorMatrix& m)
{
    std::vector<uint64_t> w = Instance(index);
    reinterpret_cast<TDpSymbol*>(w.data())->SetMatrix(m);
    return w;
}

// Stored as a reader stores a file's records: the hierarchies here may
// hold the loops of a freshly read file.
void Add(TQ5Symbol* s, const std::vector<uint64_t>& record)
{
    // The scope has to be a named local: it then lasts until the function returns and covers the
    // AddObject call, while a temporary would end at its own semicolon.
    const TQ5Layout::TReadScope asRead(s->Layout);
    // ASSERT_NE needs a void function and leaves just this helper. If storing fails, the calling
    // test is marked as failed but still runs on.
    ASSERT_NE(s->AddObject(vorrec::Build([r = Rec(record)] { return r; })).Record(), nullptr);
}

// Number and datatype of the layers in list order; a null head gives an empty vector.
std::vector<std::pair<int, int>> Keys(const TQ5Layer* head)
{
    std::vector<std::pair<int, int>> keys;
    for (const TQ5Layer* l = head; l; l = l->Next)
        keys.emplace_back(l->LayerNumber, l->Datatype);
    return keys;
}

// Ids tell layers apart that share number and datatype, which Keys cannot do. The sort test needs
// this to see whether equal layers kept their order.
std::vector<int> Ids(const TQ5Layer* head)
{
    std::vector<int> ids;
    for (const TQ5Layer* l = head; l; l = l->Next)
        ids.push_back(l->Id);
    return ids;
}

// Writes symbols as "name/index" in list order, the main symbol included, so "MainSymbol/-1"
// normally comes first.
std::vector<std::string> Names(const TQ5Layout& layout)
{
    std::vector<std::string> names;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        names.push_back(s->Name + "/" + std::to_string(s->Index));
    return names;
}

// Answers the choice box with a given entry and records what it offered.
class ChoiceSink : public TKtBoxSink {
public:
    // Installs itself at once and keeps the previous sink for the destructor. Nested sinks must
    // therefore end in reverse order, which block scope ensures.
    explicit ChoiceSink(std::u16string answer) : answer_(std::move(answer)) { old_ = SetBoxSink(this); }
    ~ChoiceSink() override { SetBoxSink(old_); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        requests.push_back(request);
        // The current answer holds what the box would start with, so it is kept before the sink's
        // own answer replaces it.
        preset = current.text;
        TKtBoxAnswer a;
        // An empty answer stands for Cancel, so ChoiceSink(u"") both refuses a question and
        // records that it was asked.
        a.modalResult = answer_.empty() ? mrCancel : mrOk;
        a.text = answer_;
        return a;
    }
    std::vector<TKtBoxRequest> requests;
    std::u16string preset;

private:
    std::u16string answer_;
    TKtBoxSink* old_ = nullptr;
};

} // namespace

// ---------------------------------------------------------------- symbols

TEST(LayoutSymbols, FreshLayoutHasAnActiveRecordingMainSymbol)
{
    TQ5Layout layout;
    ASSERT_NE(layout.Symbols, nullptr);
    // Index -1 marks the main symbol, and an ActiveIndex of -1 means that it is the active one. No
    // active symbol at all is -2.
    EXPECT_EQ(layout.Symbols->Index, -1);
    EXPECT_EQ(layout.Symbols->Name, "MainSymbol");
    EXPECT_EQ(layout.Symbols->Next, nullptr);
    EXPECT_TRUE(layout.Symbols->UndoList->Recording);
    EXPECT_EQ(layout.GetActiveSymbol(), layout.Symbols);
    EXPECT_EQ(layout.ActiveIndex, -1);
    EXPECT_FALSE(layout.GetHasChanged());

    TQ5Layout second;
    // Compared relative to the first layout, because other tests in the same process create
    // layouts too and move the absolute number.
    EXPECT_EQ(second.InstanceNumber, layout.InstanceNumber + 1);
}

TEST(LayoutSymbols, FreeIndexAndRefusedClashes)
{
    TQ5Layout layout;
    EXPECT_EQ(layout.GetFreeSymbolIndex(), 1);
    ASSERT_NE(layout.AddSymbol(7, "seven"), nullptr);
    // The next index lies above the highest one in use and does not fill gaps: after 7 it is 8,
    // although 1 to 6 are free.
    EXPECT_EQ(layout.GetFreeSymbolIndex(), 8);

    ASSERT_NE(layout.AddSymbol(3, "three"), nullptr);
    EXPECT_EQ(layout.AddSymbol(5, "three"), nullptr);   // name taken
    EXPECT_EQ(layout.AddSymbol(3, "new"), nullptr);     // index taken
    EXPECT_NE(layout.AddSymbol(4, "Three"), nullptr);     // names compare with case
    // The two refused symbols left nothing behind, and the order is that of adding, not of the
    // indices: 7, 3, 4.
    EXPECT_EQ(Names(layout), (std::vector<std::string>{"MainSymbol/-1", "seven/7", "three/3", "Three/4"}));

    EXPECT_EQ(layout.FindSymbol(3)->Name, "three");
    EXPECT_EQ(layout.FindSymbol(u"seven"), layout.FindSymbol(7));
    // The cast selects the overload for char16_t text, where a null name finds nothing.
    EXPECT_EQ(layout.FindSymbol(static_cast<const char16_t*>(nullptr)), nullptr);
    EXPECT_EQ(layout.FindSymbol(99), nullptr);
}

// A layout counts as changed through its own flag or through records in a symbol's undo list. The
// steps below raise and drop the undo part first, then make a change by renaming.
TEST(LayoutSymbols, ChangeStateFollowsTheFlagAndTheUndoLists)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "cell");
    EXPECT_FALSE(layout.GetHasChanged());
    s->UndoList->SetRecording(true);
    // A step opened is no change until its first record.
    s->UndoList->NewOperation();
    EXPECT_FALSE(layout.GetHasChanged());
    s->UndoList->ObjectChanged(0, nullptr);
    EXPECT_TRUE(layout.GetHasChanged());
    EXPECT_TRUE(layout.BackupPending);
    // Emptying the undo list takes the change back, so the record above did not set a lasting
    // flag.
    s->UndoList->Clear();
    EXPECT_FALSE(layout.GetHasChanged());
    // A rename counts as a change without a new undo step being opened for it.
    s->SetName("renamed");
    EXPECT_TRUE(layout.GetHasChanged());
}

TEST(LayoutSymbols, ClearStartsAgainWithAnEmptyMainSymbol)
{
    int stops = 0;   // outlives the layout, whose end stops the threads too
    TQ5Layout layout;
    layout.AddSymbol(4, "cell");
    layout.AddLayer(1, 0, nullptr);
    layout.SelectLayer(0);
    // Set before Clear to show that Clear leaves the flag as it is; a caller that wants an
    // unchanged layout has to reset it.
    layout.Changed = true;
    layout.OnStopThreads = [&] { ++stops; };
    layout.Clear();
    // How often the threads are stopped is left open; it just has to happen during Clear.
    EXPECT_GT(stops, 0);
    EXPECT_EQ(Names(layout), (std::vector<std::string>{"MainSymbol/-1"}));
    EXPECT_EQ(layout.Layers, nullptr);
    EXPECT_EQ(layout.CurrentLayer, nullptr);
    EXPECT_EQ(layout.GetActiveSymbol(), layout.Symbols);
    // Unlike the main symbol of a fresh layout, the one made by Clear does not record. Code that
    // needs undo after Clear must switch recording on.
    EXPECT_FALSE(layout.Symbols->UndoList->Recording);
    EXPECT_TRUE(layout.Changed);
}

TEST(LayoutSymbols, ActiveSymbolCountsPlacementsAndIsFoundAgainByIndex)
{
    TQ5Layout layout;
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    // B places A twice and A holds the one rectangle, so A should be counted twice and B's bounds
    // come entirely from A.
    Add(b, Instance(1));
    Add(b, Instance(1));
    Add(a, Rect(1, 0, 0, 10, 10));
    // A wrong count on purpose: SetActiveSymbol must count anew, not add to what is there.
    a->NumInstances = 9;

    layout.SetActiveSymbol(b);
    EXPECT_EQ(layout.ActiveIndex, 2);
    // Nobody places B, yet it counts 1 because it is the active symbol. The main symbol, neither
    // active nor placed, gets 0.
    EXPECT_EQ(b->NumInstances, 1);
    EXPECT_EQ(a->NumInstances, 2);
    EXPECT_EQ(layout.Symbols->NumInstances, 0);

    // Leaving B recomputes its bounds, and those of the symbols above it.
    Add(layout.Symbols, Instance(2));
    // B's bounds are wiped and the main symbol's are marked valid, so the 10 expected below can
    // come just from a recomputation that also reaches the symbols above B.
    b->Xmin = b->Ymin = b->Xmax = b->Ymax = 0;
    layout.Symbols->BoundsValid = 1;
    layout.SetActiveSymbol(a);
    EXPECT_EQ(b->Xmax, 10);
    EXPECT_EQ(layout.Symbols->Xmax, 10);

    // This drops the pointer but leaves ActiveIndex at 1, and GetActiveSymbol finds A again
    // through that index.
    layout.ActiveSymbol = nullptr;
    EXPECT_EQ(layout.GetActiveSymbol(), a);
    layout.SetActiveSymbol(nullptr);
    // With -2 there is no index to look up, so the result is null and not the main symbol, which
    // would be -1.
    EXPECT_EQ(layout.ActiveIndex, -2);
    EXPECT_EQ(layout.GetActiveSymbol(), nullptr);
}

// ---------------------------------------------------------------- main symbol

TEST(LayoutMainSymbol, SingleIdentityInstanceIsReplacedByItsSymbol)
{
    // The main symbol holds nothing but one unmoved, unscaled instance of top, and no other symbol
    // places top. The wrapper adds nothing, so top takes its place and its index -1.
    TQ5Layout layout;
    TQ5Symbol* top = layout.AddSymbol(5, "top");
    layout.AddSymbol(6, "leaf");
    Add(top, Instance(6));
    Add(layout.Symbols, Instance(5));
    // The active symbol is set to leaf beforehand to show that LocateMainSymbol makes the new main
    // symbol active.
    layout.ActiveSymbol = layout.FindSymbol(6);
    layout.LocateMainSymbol();
    EXPECT_EQ(Names(layout), (std::vector<std::string>{"top/-1", "leaf/6"}));
    EXPECT_EQ(layout.GetActiveSymbol(), top);
    EXPECT_EQ(layout.ActiveIndex, -1);
    EXPECT_EQ(top->NumSubsymbols, 1u);
    // The child entry must still resolve after the list was rearranged; leaf keeps index 6, so
    // top's placement stays right.
    EXPECT_EQ(top->ResolveChild(top->Subsymbols[0]), layout.FindSymbol(6));
}

TEST(LayoutMainSymbol, InstancesThatAreNotPlainIdentitiesKeepTheMainSymbol)
{
    struct Case {
        const char* what;
        TVorMatrix matrix;
        bool usedElsewhere;
    };
    // Dropping the main symbol would lose the factor 2 in the first case and the shift by 1 in the
    // second. In the third, the cell would change from index 5 to -1 and leave the other symbol's
    // placement of 5 without a target.
    const Case cases[] = {
        {"scaled", TVorMatrix(2, 0, 0, 2, 0, 0), false},
        {"moved", TVorMatrix(1, 0, 0, 1, 0, 1), false},
        {"placed by another symbol too", TVorMatrix(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TQ5Layout layout;
        layout.AddSymbol(5, "cell");
        TQ5Symbol* other = layout.AddSymbol(6, "other");
        if (c.usedElsewhere)
            Add(other, Instance(5));
        Add(layout.Symbols, Placement(5, c.matrix));
        layout.LocateMainSymbol();
        EXPECT_EQ(layout.Symbols->Name, "MainSymbol");
        EXPECT_EQ(layout.FindSymbol(5)->Name, "cell");
    }
}

// With nothing in the main symbol, the candidates are the symbols nobody places. The four blocks
// go from a single candidate, through a preferred name, to a question answered and a question
// cancelled.
TEST(LayoutMainSymbol, EmptyMainSymbolTakesTheTopSymbol)
{
    {
        SCOPED_TRACE("one top symbol: no question");
        TQ5Layout layout;
        TQ5Symbol* top = layout.AddSymbol(1, "top");
        layout.AddSymbol(2, "leaf");
        Add(top, Instance(2));
        // A sink that would cancel: if the question were asked after all, both the request list
        // and the resulting names would show it.
        ChoiceSink sink(u"");
        layout.LocateMainSymbol();
        EXPECT_TRUE(sink.requests.empty());
        EXPECT_EQ(Names(layout), (std::vector<std::string>{"top/-1", "leaf/2"}));
    }
    {
        SCOPED_TRACE("\"Vorant Main\" before any top symbol");
        TQ5Layout layout;
        layout.AddSymbol(1, "a");
        layout.AddSymbol(2, "Vorant Main");
        layout.AddSymbol(3, "b");
        ChoiceSink sink(u"");
        layout.LocateMainSymbol();
        EXPECT_TRUE(sink.requests.empty());
        // The preferred symbol moves from second place to the head of the list, while a and b keep
        // their order and indices.
        EXPECT_EQ(Names(layout), (std::vector<std::string>{"Vorant Main/-1", "a/1", "b/3"}));
    }
    {
        SCOPED_TRACE("three top symbols: the user chooses from their names in order");
        TQ5Layout layout;
        layout.AddSymbol(1, "c");
        layout.AddSymbol(2, "B");
        layout.AddSymbol(3, "a");
        ChoiceSink sink(u"B");
        layout.LocateMainSymbol();
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests[0].kind, TKtBoxRequest::InputComboBox);
        EXPECT_EQ(sink.requests[0].caption, u"Main symbol...");
        EXPECT_EQ(sink.requests[0].text, u"Select the main symbol, i.e. the symbol at the top of the hierarchy:");
        // The choices are sorted without regard to case; by character code "B" would come before
        // "a".
        EXPECT_EQ(sink.requests[0].choices, (std::vector<std::u16string>{u"a", u"B", u"c"}));
        // The box starts on the file's first top, as a run nobody sees takes it.
        EXPECT_EQ(sink.preset, u"c");
        // The chosen symbol moves to the front with index -1. The others stay in file order, not
        // in the sorted order of the box.
        EXPECT_EQ(Names(layout), (std::vector<std::string>{"B/-1", "c/1", "a/3"}));
    }
    {
        SCOPED_TRACE("cancelled: the empty main symbol stays");
        TQ5Layout layout;
        layout.AddSymbol(1, "a");
        layout.AddSymbol(2, "b");
        ChoiceSink sink(u"");
        layout.LocateMainSymbol();
        EXPECT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(Names(layout), (std::vector<std::string>{"MainSymbol/-1", "a/1", "b/2"}));
    }
}

// The question starts on the first top, in file order, that holds anything
// and is no other tool's metadata cell (written first, empty or placing its
// variant cells at the origin); that is also what a run nobody sees takes.
TEST(LayoutMainSymbol, TheQuestionStartsOnTheFirstTopThatIsTheDesign)
{
    // Describes one symbol of a case: whether it gets a rectangle and which symbol it places.
    struct TCell {
        std::string name;
        bool shape;
        int places;   // index of the placed symbol, 0 for none
    };
    struct Case {
        const char* what;
        std::vector<TCell> cells;   // indices 1, 2, ... in this order
        std::u16string start;
    };
    // In the second case symbols 1, 3 and 4 are tops, as 2 is placed. Symbol 1 is not empty but is
    // passed over as metadata, so TOP starts. In the fourth, a placement alone is content enough.
    // In the last no top qualifies and the first in file order is taken: y, not the alphabetically
    // first x.
    const Case cases[] = {
        {"an empty metadata cell first", {{"$$$CONTEXT_INFO$$$", false, 0}, {"TOP", true, 0}, {"B", true, 0}}, u"TOP"},
        {"a metadata cell placing a variant",
         {{"$$$CONTEXT_INFO$$$", false, 2}, {"CIRCLE", true, 0}, {"TOP", true, 2}, {"B", true, 0}},
         u"TOP"},
        {"an empty top before the design", {{"spare", false, 0}, {"B", true, 0}, {"TOP", true, 0}}, u"B"},
        {"a top that only places", {{"spare", false, 0}, {"TOP", false, 4}, {"B", true, 0}, {"leaf", true, 0}}, u"TOP"},
        {"nothing but empty tops", {{"y", false, 0}, {"x", false, 0}}, u"y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TQ5Layout layout;
        int index = 0;
        for (const TCell& cell : c.cells) {
            // A cell may place one that is added later, such as 1 placing 2. Placements go by
            // index, so the target need not exist yet when the record is stored.
            TQ5Symbol* s = layout.AddSymbol(++index, cell.name);
            if (cell.shape)
                Add(s, RectRec(0, 0, 100, 100));
            if (cell.places)
                Add(s, Instance(cell.places));
        }
        // The question is cancelled, but the sink has noted the preset by then, and that is all
        // this test compares.
        ChoiceSink sink(u"");
        layout.LocateMainSymbol();
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.preset, c.start);
    }
}

// Renames the symbols by SetName, by a suffix and by the change of main symbol, and checks after
// each step that the new name is found and the old one is not.
TEST(LayoutSymbols, EveryRenameKeepsTheLookUpByName)
{
    TQ5Layout layout;
    TQ5Symbol* top = layout.AddSymbol(1, "top");
    TQ5Symbol* leaf = layout.AddSymbol(2, "leaf");
    Add(top, Instance(2));
    ASSERT_EQ(layout.FindSymbol(std::string("leaf")), leaf);

    top->SetName("chip");
    EXPECT_EQ(layout.FindSymbol(std::string("chip")), top);
    EXPECT_EQ(layout.FindSymbol(std::string("top")), nullptr);

    // Called on top, this also renames the leaf that top places, so two old names have to vanish
    // from the look-up.
    top->AddPrefixSuffix("_v2", true);
    EXPECT_EQ(layout.FindSymbol(std::string("chip_v2")), top);
    EXPECT_EQ(layout.FindSymbol(std::string("leaf_v2")), leaf);
    EXPECT_EQ(layout.FindSymbol(std::string("chip")), nullptr);
    EXPECT_EQ(layout.FindSymbol(std::string("leaf")), nullptr);

    // The empty main symbol gives way to the top symbol, which takes its
    // index.
    layout.LocateMainSymbol();
    ASSERT_EQ(layout.Symbols, top);
    EXPECT_EQ(layout.FindSymbol(-1), top);
    // Top gave up index 1 for -1, and the former main symbol's name went with it. Neither may lead
    // to a symbol any more.
    EXPECT_EQ(layout.FindSymbol(1), nullptr);
    EXPECT_EQ(layout.FindSymbol(std::string("chip_v2")), top);
    EXPECT_EQ(layout.FindSymbol(std::string("MainSymbol")), nullptr);

    // Many renames in a row among many symbols.
    for (int i = 0; i < 200; ++i)
        layout.AddSymbol(10 + i, "s" + std::to_string(i));
    // Renames just the even ones, so renamed and untouched names lie side by side: s0 becomes t0,
    // s1 stays.
    for (int i = 0; i < 200; i += 2)
        layout.FindSymbol(10 + i)->SetName("t" + std::to_string(i));
    for (int i = 0; i < 200; ++i) {
        const std::string now = (i % 2 ? "s" : "t") + std::to_string(i);
        const std::string before = (i % 2 ? "t" : "s") + std::to_string(i);
        // For i = 4 this expects "t4" and no "s4"; for i = 5 it expects "s5" and no "t5", a name
        // that was never given. The look-up by index 10 + i supplies the right symbol.
        EXPECT_EQ(layout.FindSymbol(now), layout.FindSymbol(10 + i)) << now;
        EXPECT_EQ(layout.FindSymbol(before), nullptr) << before;
    }
}

// The symbols a and b place each other, so both have a parent and neither is a top. That leaves c
// as the one candidate, taken without a question.
TEST(LayoutMainSymbol, LoopInAFreshlyReadFileDoesNotHangTheSearch)
{
    TQ5Layout layout;
    TQ5Symbol* a = layout.AddSymbol(1, "a");
    TQ5Symbol* b = layout.AddSymbol(2, "b");
    Add(a, Instance(2));
    Add(b, Instance(1));
    layout.AddSymbol(3, "c");
    layout.LocateMainSymbol();
    EXPECT_EQ(Names(layout), (std::vector<std::string>{"c/-1", "a/1", "b/2"}));
}

// ---------------------------------------------------------------- layers

TEST(LayoutLayers, AddLayerNumbersAndIds)
{
    TQ5Layout layout;
    // Number -1 asks for a free number. The datatype 4 passed with it is dropped, and the layer
    // gets datatype 0.
    TQ5Layer* first = layout.AddLayer(-1, 4, u"");
    EXPECT_EQ(first->LayerNumber, 0);
    EXPECT_EQ(first->Datatype, 0);
    EXPECT_EQ(first->Id, 0);
    EXPECT_EQ(first->LongName, "Layer 0");

    TQ5Layout two;
    two.AddLayer(1, 0, u"poly");
    two.AddLayer(9, 2, nullptr);
    // Number 10 is one above the 9 in use, while the id is 2 because ids 0 and 1 are taken: number
    // and id are counted separately.
    TQ5Layer* next = two.AddLayer(-1, 3, u"");
    EXPECT_EQ(next->LayerNumber, 10);
    EXPECT_EQ(next->Datatype, 0);
    EXPECT_EQ(next->Id, 2);
    EXPECT_EQ(Keys(two.Layers), (std::vector<std::pair<int, int>>{{1, 0}, {9, 2}, {10, 0}}));
    EXPECT_EQ(two.Layers->LongName, "poly");
    // An empty or null name is replaced by a built one, which mentions the datatype when it is not
    // 0.
    EXPECT_EQ(two.Layers->Next->LongName, "Layer 9 Datatype 2");
    EXPECT_TRUE(next->Polarity);
    EXPECT_EQ(next->FillColor, TQ5Layer::DefaultColor(2));
}

// The first layer is numbered 1 here, while AddLayer(-1) on an empty list starts at 0. A second
// call adds nothing and returns the layer already there.
TEST(LayoutLayers, FirstLayerOfAnEmptyListHasIdZero)
{
    TQ5Layout layout;
    TQ5Layer* l = layout.AddFirstLayer();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Id, 0);
    EXPECT_EQ(l->LayerNumber, 1);
    EXPECT_EQ(l->Datatype, 0);
    EXPECT_EQ(l->LongName, "Layer 1");
    EXPECT_TRUE(l->Polarity);
    EXPECT_EQ(l->Next, nullptr);
    EXPECT_EQ(layout.AddFirstLayer(), l);
    EXPECT_EQ(layout.GetNumLayers(), 1);
}

TEST(LayoutLayers, SortIsStableByNumberThenDatatype)
{
    TQ5Layout layout;
    // The ids follow the order of adding: 5/0 is 0, 2/1 is 1, 2/0 is 2 and the second 5/0 is 3.
    // Sorted, this must give 2, 1, 0, 3, with 0 still before 3. Two layers may share number and
    // datatype.
    for (auto [n, d] : {std::pair{5, 0}, {2, 1}, {2, 0}, {5, 0}})
        layout.AddLayer(n, d, nullptr);
    // Sorting returns the new head, which must be stored. The old head may now stand in the middle
    // of the list, as layer 5/0 does here.
    layout.Layers = layout.SortLayers(layout.Layers);
    EXPECT_EQ(Keys(layout.Layers), (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {5, 0}, {5, 0}}));
    EXPECT_EQ(Ids(layout.Layers), (std::vector<int>{2, 1, 0, 3}));
    EXPECT_EQ(layout.SortLayers(nullptr), nullptr);

    // Lengths around the run sizes, against the standard stable sort.
    std::mt19937 random(7);
    for (int n : {1, 2, 3, 7, 8, 9, 33, 100}) {
        // Six numbers and three datatypes make 18 different keys, so lists of 33 and 100 layers
        // surely hold equal ones and test stability. The fixed seed keeps the runs repeatable.
        TQ5Layout big;
        for (int i = 0; i < n; ++i)
            big.AddLayer(static_cast<int>(random() % 6), static_cast<int>(random() % 3), nullptr);
        std::vector<TQ5Layer*> expected;
        for (TQ5Layer* l = big.Layers; l; l = l->Next)
            expected.push_back(l);
        std::stable_sort(expected.begin(), expected.end(), [](const TQ5Layer* a, const TQ5Layer* b) {
            return std::pair(a->LayerNumber, a->Datatype) < std::pair(b->LayerNumber, b->Datatype);
        });
        big.Layers = big.SortLayers(big.Layers);
        std::vector<TQ5Layer*> sorted;
        for (TQ5Layer* l = big.Layers; l; l = l->Next)
            sorted.push_back(l);
        // Compares pointers, not keys: the same layer objects must be relinked, and equal ones
        // must keep their order.
        EXPECT_EQ(sorted, expected) << n << " layers";
    }
}

TEST(LayoutLayers, PositionsVisibilityLockAndCurrentLayer)
{
    TQ5Layout layout;
    for (int n : {1, 2, 3})
        layout.AddLayer(n, 0, nullptr);
    // Buttons count from 0 along the list, so button 2 shows the third layer.
    EXPECT_EQ(layout.GetLayerFromButton(2)->LayerNumber, 3);
    EXPECT_EQ(layout.GetLayerFromButton(3), nullptr);
    EXPECT_EQ(layout.GetLayerFromButton(-1), nullptr);
    // LayerExists searches by number and datatype, GetLayer by id. Layer number 2 was added second
    // and has id 1.
    EXPECT_EQ(layout.LayerExists(2, 0), layout.GetLayer(1));
    EXPECT_EQ(layout.LayerExists(2, 1), nullptr);

    TQ5Layer* second = layout.SelectLayer(1);
    EXPECT_EQ(layout.CurrentLayer, second);
    EXPECT_TRUE(second->Selected);
    // A position past the end returns null and leaves the current layer as it was. A valid one, as
    // below, takes the selection away from the layer before it.
    EXPECT_EQ(layout.SelectLayer(5), nullptr);
    EXPECT_EQ(layout.CurrentLayer, second);
    layout.SelectLayer(0);
    EXPECT_FALSE(second->Selected);
    EXPECT_TRUE(layout.Layers->Selected);
    layout.SetSelectedLayer(nullptr);
    EXPECT_FALSE(layout.Layers->Selected);
    EXPECT_EQ(layout.CurrentLayer, nullptr);

    layout.ShowHideLayer(1);
    EXPECT_FALSE(second->Visible);
    // IsValidLayer goes by id and wants a layer that exists, is visible and is not locked. Id 1
    // fails as hidden, id 0 as locked once LockUnlockLayer has run, and id 7 as missing; id 2
    // passes.
    EXPECT_FALSE(layout.IsValidLayer(second->Id));
    EXPECT_EQ(layout.GetNumLayers(), 3);
    EXPECT_EQ(layout.GetNumVisibleLayers(), 2);
    EXPECT_EQ(layout.LockUnlockLayer(0), layout.Layers);
    EXPECT_FALSE(layout.IsValidLayer(layout.Layers->Id));
    EXPECT_TRUE(layout.IsValidLayer(2));
    EXPECT_FALSE(layout.IsValidLayer(7));
}

TEST(LayoutLayers, MissingLayersAreAddedWithTheirIds)
{
    TQ5Layout layout;
    layout.AddLayer(1, 0, nullptr);   // id 0
    layout.AddLayer(2, 0, nullptr);   // id 1
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    Add(layout.Symbols, Rect(0, 0, 0, 1, 1));
    // Layer id 7 has no layer yet and is used in two symbols, but may be added just once. The
    // unused ids between 1 and 7 are not filled in.
    Add(layout.Symbols, Rect(7, 0, 0, 1, 1));
    Add(cell, Rect(1, 0, 0, 1, 1));
    Add(cell, Rect(7, 0, 0, 1, 1));
    Add(cell, Instance(4));           // no layer
    // The stamps are taken after the last Add, so a difference later on comes from
    // CheckMissingLayers alone.
    const uint64_t mainStamp = layout.Symbols->RecordsStamp(), cellStamp = cell->RecordsStamp();

    layout.CheckMissingLayers();
    EXPECT_EQ(Keys(layout.Layers), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {7, 0}}));
    EXPECT_EQ(Ids(layout.Layers), (std::vector<int>{0, 1, 7}));
    EXPECT_EQ(layout.GetLayer(7)->LongName, "Layer 7");
    // Both symbols hold a rectangle on the added layer, so both must get a new stamp.
    EXPECT_NE(layout.Symbols->RecordsStamp(), mainStamp);
    EXPECT_NE(cell->RecordsStamp(), cellStamp);
    EXPECT_TRUE(layout.LayerContainsObjects(7));
    EXPECT_FALSE(layout.LayerContainsObjects(3));

    // Now nothing is missing, so a second check must neither add a layer nor touch the stamp.
    const uint64_t checked = cell->RecordsStamp();
    layout.CheckMissingLayers();
    EXPECT_EQ(layout.GetNumLayers(), 3);
    EXPECT_EQ(cell->RecordsStamp(), checked);
}

TEST(LayoutLayers, LayerDialogPreselectsTheSelectionsLayer)
{
    TQ5Layout layout;
    layout.AddLayer(1, 0, nullptr);
    layout.AddLayer(2, 0, nullptr);
    layout.SelectLayer(0);
    Add(layout.Symbols, Rect(1, 0, 0, 1, 1));

    struct LayerSink : TKtBoxSink {
        // Starts at -2, which is no layer id, so a box that was never shown would be noticed.
        int offered = -2;
        TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer&) override
        {
            offered = request.selectedLayerId;
            TKtBoxAnswer a;
            a.modalResult = mrOk;
            a.layerId = 1;
            return a;
        }
    } sink;
    TKtBoxSink* old = SetBoxSink(&sink);
    EXPECT_EQ(layout.SelectLayerDialog(u"Layer..."), 1);
    // With nothing selected, the box starts on the current layer, id 0. Once the rectangle on
    // layer 1 is selected, that layer takes precedence.
    EXPECT_EQ(sink.offered, 0);
    layout.Symbols->GetObjectList()->Select();
    // Select marks the object itself; the symbol has to evaluate its selection before the dialog
    // asks for it.
    layout.Symbols->EvaluateSelection();
    layout.SelectLayerDialog(u"Layer...");
    EXPECT_EQ(sink.offered, 1);
    // This sink does not restore the old one by itself. It is a local object, so it must be taken
    // out before the test returns.
    SetBoxSink(old);
}

// ---------------------------------------------------------------- select all

TEST(LayoutSelection, SelectAllTakesEditableLayersAndOptionallyPlacementsAndGroups)
{
    TQ5Layout layout;
    layout.AddLayer(1, 0, nullptr);                   // id 0: visible
    layout.AddLayer(2, 0, nullptr)->Locked = true;   // id 1
    layout.AddLayer(3, 0, nullptr)->Visible = false;  // id 2
    TQ5Symbol* main = layout.Symbols;
    Add(main, Rect(0, 0, 0, 1, 1));
    Add(main, Rect(1, 0, 0, 1, 1));
    Add(main, Rect(2, 0, 0, 1, 1));
    Add(main, Rect(5, 0, 0, 1, 1));   // layer id without a layer
    Add(main, Instance(1));
    Add(main, Group(1));
    Add(main, Member(Rect(0, 2, 2, 3, 3)));

    // Reads the flags of all records in list order, so one vector shows which were taken: four
    // rectangles, the instance, the group and its member.
    auto selected = [&] {
        std::vector<bool> s;
        for (const TVorObject* r = main->GetObjectList(); r; r = r->NextObject())
            s.push_back(r->IsSelected());
        return s;
    };
    layout.SelectAll(false);
    // Just the rectangle on layer 0 qualifies. Locked, hidden and unknown layers drop out, and so
    // does the group's member, although it lies on layer 0.
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, false, false, false, false}));
    EXPECT_EQ(main->NumSelected, 1u);
    layout.SelectAll(true);
    // The flag adds the instance and the group's own record. The member stays unselected because
    // the group stands for it, which makes three and not four.
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, false, true, true, false}));
    EXPECT_EQ(main->NumSelected, 3u);
}

// ---------------------------------------------------------------- instance dialog

TEST(LayoutSymbols, SymbolParamsForTheInstanceDialog)
{
    TQ5Layout layout;
    TQ5Symbol* p = layout.AddSymbol(1, "P");
    p->UndoList->SetRecording(true);
    Add(p, Parameter(u"w", 1));
    Add(p, Parameter(u"h", 4));
    Add(p, Rect(0, 0, 0, 10, 10));
    layout.AddSymbol(2, "plain");
    // The first placement of P is followed by its own value w = 2; the second carries none and so
    // uses the defaults w = 1 and h = 4. That makes two different data sets.
    Add(layout.Symbols, Instance(1));
    Add(layout.Symbols, Parameter(u"w", 2));
    Add(layout.Symbols, Instance(1));
    p->RefreshParameters();
    // The table below relies on the two sets, so the test stops here if RefreshParameters did not
    // collect them.
    ASSERT_EQ(p->CExtra().NumAltData, 2u);

    TDlgSymbolInstance dialog(nullptr);
    SymbolInstanceSettings settings;
    // Ties the dialog to these settings; what GetSymbolParams hands to the dialog is read back
    // from them.
    dialog.DlgInit(&settings);
    struct Case {
        const char16_t* name;
        int set;
        int index, count, params;
        double firstValue;
    };
    // Set 0 holds P's defaults, so its first value is 1, and set 1 the placement's w = 2. With two
    // sets, indices 2 and -1 fall back to 0. A symbol without parameters and an unknown name give
    // the same result: one set, no defaults.
    const Case cases[] = {
        {u"P", 1, 1, 2, 2, 2},
        {u"P", 0, 0, 2, 2, 1},
        {u"P", 2, 0, 2, 2, 1},    // out of range: set 0
        {u"P", -1, 0, 2, 2, 1},
        {u"plain", 0, 0, 1, 0, 0},
        {u"none", 1, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.set));
        layout.GetSymbolParams(&dialog, c.name, c.set);
        EXPECT_EQ(settings.DataSetIndex, c.index);
        EXPECT_EQ(settings.DataSetCount, c.count);
        EXPECT_EQ(settings.DefaultCount, c.params);
        if (c.params)
            EXPECT_EQ(settings.Defaults->Value(), c.firstValue);
        else
            EXPECT_EQ(settings.Defaults, nullptr);
    }
}
