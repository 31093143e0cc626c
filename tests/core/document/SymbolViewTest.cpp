/*
 * Checks what a symbol derives from its records for drawing and snapping, and the view state it
 * keeps beside them: guide lines, grid offset and zoom levels. Small builders return single
 * records as word vectors, and Add stores them in a symbol, where their order gives the record
 * numbers the tests expect. PreparePaint then sorts the records into draw lists, which Lists turns
 * back from pointers into those numbers. The snap tests instead hand GetSnapNodes an instance
 * record, whose matrix and following parameters decide the items that come out.
 */
#include "SymbolTestSupport.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorSnapItem.h"
#include "foundation/KtLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace symtest;

namespace {

std::vector<uint64_t> Rect(int layer)
{
    std::vector<uint64_t> w(4, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(0, 0, 10, 10, layer);
    return w;
}

std::vector<uint64_t> SnapNode(int layer, double x, double y, double angle)
{
    std::vector<uint64_t> w(5, 0);
    reinterpret_cast<TDpSnapNode*>(w.data())->Assign(x, y, angle, layer);
    return w;
}

// The record length is known only after Assign, so the buffer starts at the maximum for three
// points and is then cut to the record plus one zero end word.
std::vector<uint64_t> Wire(int layer)
{
    const double xy[6] = {0, 0, 100, 0, 100, 50};
    std::vector<uint64_t> w(TDpWire::MaxRecordLength(3) + 1, 0);
    reinterpret_cast<TDpWire*>(w.data())->Assign(xy, 3, 10, 0, layer);
    w.resize(reinterpret_cast<TVorObject*>(w.data())->Length() + 1);
    return w;
}

// `members` is only the count written into the text; the caller must add that many member records
// directly behind it. The buffer is trimmed as in Wire.
std::vector<uint64_t> Text(int layer, int members)
{
    std::vector<uint64_t> w(TDpScript::TextRecordLength(2) + 1, 0);
    reinterpret_cast<TDpScript*>(w.data())->AssignText(nullptr, nullptr, 100, u"ab", members, layer);
    w.resize(reinterpret_cast<TVorObject*>(w.data())->Length() + 1);
    return w;
}

// The build captures a pointer into `record`, so the vector must live until AddObject returns; a
// temporary argument does. The returned pointer is to the stored record, not to the caller's
// words.
TVorObject* Add(TQ5Symbol* s, const std::vector<uint64_t>& record)
{
    TVorObject* r = s->AddObject(vorrec::Build([r = Rec(record)] { return r; })).Record();
    EXPECT_NE(r, nullptr);
    return r;
}

// Record numbers (0 = first record) of each draw list.
std::vector<std::vector<int>> Lists(const TQ5Symbol* s)
{
    std::vector<std::vector<int>> lists;
    for (uint32_t i = 0; i < s->Extra().NumLayerLists; ++i) {
        std::vector<int> numbers;
        for (uint64_t k = 0; k < s->Extra().LayerLists[i]->count; ++k) {
            int n = 0;
            // Walks from the first record until the pointers match, so the number is the count of
            // records passed. A pointer that is not in the symbol would give the total number of
            // records.
            for (const TVorObject* r = s->GetObjectList(); r && r != s->Extra().LayerLists[i]->objects[k]; r = r->NextObject())
                ++n;
            numbers.push_back(n);
        }
        lists.push_back(numbers);
    }
    return lists;
}

// A layout with layers of ids 0 and 2 and a symbol holding one record of
// each interesting kind.
struct DrawFixture {
    // The layout is declared before `s` because `s` is initialised from it.
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    DrawFixture()
    {
        layout.AddLayer(1, 0, nullptr);              // id 0
        layout.AddLayer(3, 0, nullptr)->Id = 2;
        Add(s, Rect(2));                             // 0
        Add(s, SnapNode(2, 0, 0, 0));                // 1
        Add(s, Text(2, 1));                          // 2: the text itself
        Add(s, Member(Rect(0)));                     // 3: its member
        Add(s, Instance(4));                         // 4
        Add(s, Parameter(u"w", 1));                  // 5: in no list
        Add(s, Group(1));                            // 6
        Add(s, Member(Rect(2)));                     // 7
        Add(s, Rect(9));                             // 8: a layer id without a layer
    }
};

} // namespace

TEST(SymbolView, DrawListsFollowTheKindsAndTheSnapNodeSettings)
{
    struct Case {
        bool show, black;
        std::vector<std::vector<int>> lists;
    };
    // Lists stand in layer order, the one without a layer last. The text (2), instance (4) and
    // group (6) go there even though the text has layer 2, while the members 3 and 7 follow their
    // own layers. Snap node 1 is in its layer's list when shown, moves to the last list when
    // black, and is in none when hidden. Records 5 and 8 appear nowhere.
    const Case cases[] = {
        {true, false, {{3}, {0, 1, 7}, {2, 4, 6}}},
        {true, true, {{3}, {0, 7}, {1, 2, 4, 6}}},
        {false, false, {{3}, {0, 7}, {2, 4, 6}}},
    };
    TQ5Engine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.show) + std::to_string(c.black));
        engine.ShowSnapNodes = c.show;
        engine.BlackSnapNodes = c.black;
        // A new symbol for each case has its lists built under the settings just made, so they
        // must be set before PreparePaint.
        DrawFixture f;
        f.s->PreparePaint();
        ASSERT_EQ(f.s->Extra().NumLayerLists, 3u);
        EXPECT_EQ(f.s->Extra().LayerLists[0]->layer, f.layout.Layers);
        EXPECT_EQ(f.s->Extra().LayerLists[1]->layer, f.layout.Layers->Next);
        EXPECT_EQ(f.s->Extra().LayerLists[2]->layer, nullptr);
        EXPECT_EQ(Lists(f.s), c.lists);
        // The count must agree with the list for a null layer too, which stands for the last list.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(f.s->CountObjectsInLayer(f.s->Extra().LayerLists[i]->layer), c.lists[i].size());
    }
}

TEST(SymbolView, DrawListsAreRebuiltOnlyAfterAChange)
{
    DrawFixture f;
    f.s->PreparePaint();
    TLayerObjectList** lists = f.s->Extra().LayerLists;
    TVorObject** first = lists[0]->objects;
    f.s->PreparePaint();
    // Equal addresses show that the second call kept the arrays; equal contents alone would not
    // tell a rebuild apart.
    EXPECT_EQ(f.s->Extra().LayerLists, lists);
    EXPECT_EQ(f.s->Extra().LayerLists[0]->objects, first);
    EXPECT_EQ(f.s->CExtra().LayerListsStamp, f.s->RecordsStamp());

    Add(f.s, Rect(0));
    // Adding a record moves only the records' stamp; the lists stay out of date until the next
    // PreparePaint.
    EXPECT_NE(f.s->CExtra().LayerListsStamp, f.s->RecordsStamp());
    f.s->PreparePaint();
    EXPECT_EQ(Lists(f.s)[0], (std::vector<int>{3, 9}));

    // Placement totals per layer: each list counted as often as the symbol
    // is placed; the list without a layer counts nothing.
    f.s->NumInstances = 3;
    f.s->ObjectsPerLayer();
    // Layer id 0 has records 3 and 9, so 2 * 3 = 6. Layer id 2 has 0, 1 and 7, so 3 * 3 = 9, which
    // counts the snap node as shown in its own layer.
    EXPECT_EQ(f.layout.Layers->PaintedObjectCount, 6);
    EXPECT_EQ(f.layout.Layers->Next->PaintedObjectCount, 9);
}

TEST(SymbolView, SnapItemsOfAnInstance)
{
    TQ5Layout layout;
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    Add(cell, SnapNode(3, 10, 0, 0));
    Add(cell, Wire(4));
    Add(cell, Rect(3));
    std::vector<uint64_t> placed = Instance(1);
    // This matrix takes (x, y) to (1000 - y, x).
    reinterpret_cast<TDpSymbol*>(placed.data())->SetMatrix(TVorMatrix(0, 1, -1, 0, 1000, 0));   // 90 degrees

    // One entry is there beforehand to show that items are appended: 1 + 3 = 4, with the new ones
    // from index 1.
    std::vector<TVorSnapItem> items(1);
    EXPECT_EQ(cell->GetSnapNodes(&items, reinterpret_cast<const TDpSymbol*>(placed.data())), 3u);
    ASSERT_EQ(items.size(), 4u);
    // The node at (10, 0) lands on (1000, 10), and its angle 0 turns to 90.
    EXPECT_NEAR(items[1].x, 1000, 1e-9);
    EXPECT_NEAR(items[1].y, 10, 1e-9);
    EXPECT_NEAR(items[1].angle, 90, 1e-9);
    EXPECT_EQ(items[1].layer, 3);
    // The wire gives items for its two ends but none for the corner at (100, 0), and the rectangle
    // gives none. Both ends report exactly -200.0 despite the turn.
    EXPECT_NEAR(items[2].x, 1000, 1e-9);
    EXPECT_NEAR(items[2].y, 0, 1e-9);
    EXPECT_EQ(items[2].angle, -200.0);
    EXPECT_EQ(items[2].layer, 4);
    // The far end (100, 50) becomes (1000 - 50, 100).
    EXPECT_NEAR(items[3].x, 950, 1e-9);
    EXPECT_NEAR(items[3].y, 100, 1e-9);
    EXPECT_EQ(items[3].angle, -200.0);
}

TEST(SymbolView, SnapItemsOfAVariantComeFromItsDataSet)
{
    TQ5Layout layout;
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    cell->UndoList->SetRecording(true);
    Add(cell, Parameter(u"w", 1));
    Add(cell, SnapNode(3, 10, 0, 45));
    Add(layout.Symbols, Instance(1));
    Add(layout.Symbols, Parameter(u"w", 2));
    Add(layout.Symbols, Instance(1));
    cell->RefreshParameters();
    // Set 0 is the cell's own with w = 1, set 1 the variant for the instance followed by w = 2. In
    // a set the parameter record fills the first 12 words, so the node starts at word 12.
    ASSERT_EQ(cell->CExtra().NumAltData, 2u);
    // Give the variant a node of its own to tell the sets apart.
    reinterpret_cast<TDpSnapNode*>(cell->CExtra().AltData[1].data + 12)->Assign(20, 0, 45, 3);

    const auto* withValue = reinterpret_cast<const TDpSymbol*>(layout.Symbols->GetObjectList());
    std::vector<TVorSnapItem> items;
    EXPECT_EQ(cell->GetSnapNodes(&items, withValue), 1u);
    EXPECT_EQ(items[0].x, 20);
    EXPECT_NEAR(items[0].angle, 45, 1e-9);

    // Puts w = 7 behind the instance but before the last word, so the zero end word still closes
    // the sequence. No data set exists for that value, so nothing is appended and the item from
    // the call before stays.
    std::vector<uint64_t> stray = Instance(1);
    const auto p = Parameter(u"w", 7);
    stray.insert(stray.end() - 1, p.begin(), p.end() - 1);
    BoxRecorder boxes;
    EXPECT_EQ(cell->GetSnapNodes(&items, reinterpret_cast<const TDpSymbol*>(stray.data())), 0u);
    EXPECT_EQ(items.size(), 1u);
}

TEST(SymbolView, GuideLinesAreStoredAsCopies)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    std::vector<double> x = {1, 2, 3};
    const double y[] = {5};
    s->SetGuideLines(x.data(), 3, y, 1);
    // Changing the caller's array afterwards must not reach the stored lines.
    x[0] = 99;
    const double* gx = nullptr;
    const double* gy = nullptr;
    int32_t nx = 0, ny = 0;
    s->GetGuideLines(gx, nx, gy, ny);
    ASSERT_EQ(nx, 3);
    ASSERT_EQ(ny, 1);
    EXPECT_EQ(gx[0], 1);
    EXPECT_EQ(gy[0], 5);

    // Each direction is replaced on its own: no x lines leaves a null pointer and a zero count,
    // while y keeps its one line.
    s->SetGuideLines(nullptr, 0, y, 1);
    s->GetGuideLines(gx, nx, gy, ny);
    EXPECT_EQ(gx, nullptr);
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(ny, 1);
}

TEST(SymbolView, GridOffsetTakesTheOneSelectedNode)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // Nodes are x, y pairs, so node 1 is (3, 4).
    s->Extra().Nodes = new double[4]{1, 2, 3, 4};
    s->Extra().NumNodes = 2;
    s->Extra().SelectedNodes = new uint32_t[2]{1, 0};
    s->Extra().NumSelectedNodes = 2;
    s->OffsetGrid(7, 8);
    // Without arguments the offset comes from the selected node; with two selected there is no
    // single one, and (7, 8) stays.
    s->OffsetGrid();
    EXPECT_EQ(s->CExtra().GridOffsetX, 7);
    EXPECT_EQ(s->CExtra().GridOffsetY, 8);
    // Only the first index, 1, counts now.
    s->Extra().NumSelectedNodes = 1;
    s->OffsetGrid();
    EXPECT_EQ(s->CExtra().GridOffsetX, 3);
    EXPECT_EQ(s->CExtra().GridOffsetY, 4);
    s->ResetGridOffset();
    EXPECT_EQ(s->CExtra().GridOffsetX, 0);
    EXPECT_EQ(s->CExtra().GridOffsetY, 0);
}

TEST(SymbolView, ZoomHistoryIsDeletedWholly)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    s->Extra().ZoomHistory = new TVorZoomLevel(10, 5, 0, 20, nullptr);
    // The newer level becomes the head and links to the older one.
    s->Extra().ZoomHistory = new TVorZoomLevel(0, 0, 1, 1, s->CExtra().ZoomHistory);
    double a, b, c, d;
    s->CExtra().ZoomHistory->GetNextLevel()->GetZoomArea(a, b, c, d);
    // The corners were given as x 10 to 0, and the area comes back with x in rising order.
    EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({0, 5, 10, 20}));
    s->DeleteZoomLevels();
    EXPECT_EQ(s->CExtra().ZoomHistory, nullptr);
}
