// The layer commands: typed lists of layers to add or remove, removing the
// unused layers, the layer dialog, and clearing or renumbering a layer in
// every symbol.

#include "SymbolTestSupport.h"
#include "components/BoxTestSupport.h"

#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpRect.h"
#include "foundation/KtLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "common/TestSupport.h"

using namespace symtest;

namespace {

// Runs the layer commands against a small two-symbol layout and checks three results: the boxes
// shown, the layer list, and the objects left in the symbols. A test queues replies in
// box.answers, calls one command, then reads box.requests and box.currents for what was asked and
// Keys() for the list. The replies are used in order, so a queue has to match the expected
// sequence of boxes. The fixture's layout persists between rounds of a loop, so a round either
// leaves it unchanged or rebuilds it. Layers are handled by id in most calls but by number and
// datatype in typed text, and the two differ: layer 4/1 has id 3.
const std::u16string kHint = u"\nPlease enter indices separated by spaces, colons or semicolons.";
const std::u16string kQuestionTail =
    u" still contains objects. Do you want to remove all these objects?\nThis action cannot be undone and may "
    u"give unexpected results when using scripts and parameterized symbols!";

// Builds the rectangle in place in a zeroed buffer of 16 words, then cuts the buffer to the
// record's own length plus one zero word. The length is read from the object, so this has to
// follow Assign. The layer argument is a layer id, not a layer number.
std::vector<uint64_t> RectWords(int layer)
{
    std::vector<uint64_t> w(16, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(0, 0, 100, 50, layer);
    w.resize(reinterpret_cast<TVorObject*>(w.data())->Length() + 1);
    w.back() = 0;
    return w;
}

// Scripts an input box closed with OK and holding this text.
TKtBoxAnswer Typed(const std::u16string& text)
{
    TKtBoxAnswer a;
    a.modalResult = mrOk;
    a.text = text;
    return a;
}

// Scripts a box closed by a button alone: mrOk dismisses an error message, mrYes or mrNo answers a
// question, and mrCancel also ends an input box that was opened again.
TKtBoxAnswer Answer(int result)
{
    TKtBoxAnswer a;
    a.modalResult = result;
    return a;
}

// (id, number, datatype) of every layer in list order.
using LayerKey = std::tuple<int, int, int>;

// Layers 1 (id 0), 2 (id 1), 3 (id 2) and 4/1 (id 3), layer 2 current. The
// main symbol holds a rectangle on ids 0 and 3, a child symbol one on id 1
// and one on id 0.
class LayerCommands : public ::testing::Test {
public:
    // Ids follow the order of the AddLayer calls, starting at 0. One test calls this again after
    // Clear, so both symbol pointers are fetched anew here.
    void SetUp() override
    {
        layout.AddLayer(1, 0, u"");
        layout.AddLayer(2, 0, u"");
        layout.AddLayer(3, 0, u"");
        layout.AddLayer(4, 1, u"");
        layout.SelectLayer(1);
        main = layout.Symbols;
        vortest::Stored(main->AddObject(vorrec::Build([r = Rec(RectWords(0))] { return r; })).Record());
        vortest::Stored(main->AddObject(vorrec::Build([r = Rec(RectWords(3))] { return r; })).Record());
        child = layout.AddSymbol(1, "child");
        vortest::Stored(child->AddObject(vorrec::Build([r = Rec(RectWords(1))] { return r; })).Record());
        vortest::Stored(child->AddObject(vorrec::Build([r = Rec(RectWords(0))] { return r; })).Record());
    }

    std::vector<LayerKey> Keys() const
    {
        std::vector<LayerKey> keys;
        // The list is linked through Next and kept in order of number and datatype, so ids need
        // not ascend in the result.
        for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
            keys.emplace_back(l->Id, l->LayerNumber, l->Datatype);
        return keys;
    }

    // Leaves out the input boxes, so a test can compare just the questions and errors in the order
    // they appeared.
    std::vector<std::u16string> Messages() const
    {
        std::vector<std::u16string> texts;
        for (const TKtBoxRequest& r : box.requests)
            if (r.kind == TKtBoxRequest::Message)
                texts.push_back(r.text);
        return texts;
    }

    // Only "Layer 1" (id 0) is left, and it is current.
    void ExpectOnlyFirstLayer() const
    {
        EXPECT_EQ(Keys(), (std::vector<LayerKey>{{0, 1, 0}}));
        EXPECT_EQ(layout.Layers->LongName, "Layer 1");
        EXPECT_EQ(layout.CurrentLayer, layout.Layers);
        EXPECT_TRUE(layout.Layers->Selected);
    }

    // Declared before the layout so that it is destroyed after it.
    TQ5Engine engine;
    TQ5Layout layout;
    // Both symbols belong to the layout; the fixture only borrows them.
    TQ5Symbol* main = nullptr;
    TQ5Symbol* child = nullptr;
    vortest::RecordingSink box;
};

TEST_F(LayerCommands, AddLayersTakesEveryEntryOfTheTypedList)
{
    // Ids show the order of typing, positions the order of sorting. "1234" is split after three
    // digits: 123 gets id 4, then 4 gets id 5 and sorts ahead of it. A missing datatype counts as
    // 0, and a slash with no number before it is skipped. Typing 9/2 twice adds two layers,
    // because neither existed when the box opened.
    const struct {
        std::u16string typed;
        std::vector<LayerKey> added;   // after the four of the fixture, in list order
    } cases[] = {
        {u"1234", {{5, 4, 0}, {4, 123, 0}}},
        {u"5/", {{4, 5, 0}}},
        {u"/7", {{4, 7, 0}}},
        {u"9/2;9/2", {{4, 9, 2}, {5, 9, 2}}},
        {u"4/0, 0", {{5, 0, 0}, {4, 4, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        // Each round starts from the four fixture layers, so the first added layer has id 4 again.
        layout.Clear();
        layout.Changed = false;
        SetUp();
        box.requests.clear();
        box.answers = {Typed(c.typed)};
        layout.AddLayers();

        // A single request means the list was accepted without an error box.
        ASSERT_EQ(box.requests.size(), 1u);
        EXPECT_EQ(box.requests[0].kind, TKtBoxRequest::Input);
        EXPECT_EQ(box.requests[0].caption, u"Add layers...");
        EXPECT_EQ(box.requests[0].text, u"Enter layer indices:");
        EXPECT_EQ(box.requests[0].helpContext, 2450);
        EXPECT_EQ(box.requests[0].allowed, u" 1234567890,;/");
        EXPECT_EQ(box.currents[0].text, u"");

        std::vector<LayerKey> expected{{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 1}};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        // The added layers belong among the old ones: 4/0 with id 4 goes before 4/1 with id 3. The
        // stable sort keeps two equal 9/2 entries in id order, 4 then 5.
        std::stable_sort(expected.begin(), expected.end(), [](const LayerKey& a, const LayerKey& b) {
            return std::make_pair(std::get<1>(a), std::get<2>(a)) < std::make_pair(std::get<1>(b), std::get<2>(b));
        });
        EXPECT_EQ(Keys(), expected);
        EXPECT_TRUE(layout.Changed);
        // Adding layers leaves the current layer as it was.
        EXPECT_EQ(layout.CurrentLayer->LayerNumber, 2);
    }
}

TEST_F(LayerCommands, AddLayersRefusalsAskAgainWithTheTypedText)
{
    // One bad entry refuses the whole list: in "12 3/256" the valid 12 is not added either. The
    // datatype message comes without the hint. A list of separators alone gets the hint as its
    // whole message, hence the dropped leading newline.
    const struct {
        std::u16string typed;
        std::u16string message;
    } cases[] = {
        {u"256", u"Index must be between 0 and 255." + kHint},
        {u"12 3/256", u"Datatype values must be between 0 and 255."},
        {u"7 1", u"Layer 1 already exists!" + kHint},
        {u"4/1", u"Layer 4/1 already exists!" + kHint},
        {u" ,;/", kHint.substr(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        box.requests.clear();
        box.currents.clear();
        // Three replies for three boxes: the typed list, OK on the error, and Cancel on the input
        // box that opens again.
        box.answers = {Typed(c.typed), Answer(mrOk), Answer(mrCancel)};
        layout.AddLayers();

        ASSERT_EQ(box.requests.size(), 3u);
        EXPECT_EQ(box.requests[1].kind, TKtBoxRequest::Message);
        EXPECT_EQ(box.requests[1].type, mtError);
        EXPECT_EQ(box.requests[1].text, c.message);
        EXPECT_EQ(box.requests[1].helpContext, 2450);
        EXPECT_EQ(box.requests[2].kind, TKtBoxRequest::Input);
        EXPECT_EQ(box.currents[2].text, c.typed);
        // The later rounds rely on this too, since the layout is not rebuilt between them.
        EXPECT_EQ(Keys(), (std::vector<LayerKey>{{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 1}}));
        EXPECT_FALSE(layout.Changed);
    }

    // A corrected list after a refusal is taken.
    box.answers = {Typed(u"256"), Answer(mrOk), Typed(u"25")};
    layout.AddLayers();
    // 25 is the highest number present, so the new layer is last in the list.
    EXPECT_EQ(std::get<1>(Keys().back()), 25);
}

TEST_F(LayerCommands, RemoveLayersDeletesOnlyAfterEveryAnswerWasYes)
{
    // Snapshots catch a deletion in either symbol, even one made before a later question was
    // cancelled.
    const Snapshot mainBefore = Take(main), childBefore = Take(child);
    const auto layers = Keys();

    // Yes for layer 1, then Cancel for layer 2: nothing is deleted.
    box.answers = {Typed(u"1 2"), Answer(mrYes), Answer(mrCancel)};
    layout.RemoveLayers(0);
    // Both questions appear although nothing is deleted, so asking is finished before deleting
    // starts.
    ASSERT_EQ(Messages(), (std::vector<std::u16string>{u"Layer 1" + kQuestionTail, u"Layer 2" + kQuestionTail}));
    EXPECT_EQ(box.requests[0].caption, u"Remove layers...");
    EXPECT_EQ(box.requests[0].text, u"Enter layer indices:");
    EXPECT_EQ(box.requests[0].helpContext, 2460);
    EXPECT_EQ(box.requests[0].allowed, u" 1234567890,;/");
    EXPECT_EQ(box.requests[1].type, mtYesNoCancel);
    EXPECT_EQ(box.requests[1].helpContext, 2460);
    EXPECT_EQ(Take(main), mainBefore);
    EXPECT_EQ(Take(child), childBefore);
    EXPECT_EQ(Keys(), layers);
    EXPECT_FALSE(layout.Changed);

    // No asks for the list again, with the text kept; nothing is deleted.
    box.requests.clear();
    box.currents.clear();
    box.answers = {Typed(u"4/1"), Answer(mrNo), Answer(mrCancel)};
    layout.RemoveLayers(0);
    // The list, the question, and the list again.
    ASSERT_EQ(box.requests.size(), 3u);
    EXPECT_EQ(box.requests[1].text, u"Layer 4/1" + kQuestionTail);
    EXPECT_EQ(box.currents[2].text, u"4/1");
    EXPECT_EQ(Take(main), mainBefore);
    EXPECT_EQ(Keys(), layers);

    // Yes to both: the objects go in every symbol, then the layers; the
    // current layer 2 goes too, and the first layer left becomes current.
    box.requests.clear();
    box.answers = {Typed(u"2;1 3"), Answer(mrYes), Answer(mrYes)};
    layout.RemoveLayers(0);
    // Questions follow the typed order, 2 before 1. Layer 3 is empty and goes without one, so two
    // replies are enough for three layers.
    EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"Layer 2" + kQuestionTail, u"Layer 1" + kQuestionTail}));
    EXPECT_EQ(Keys(), (std::vector<LayerKey>{{3, 4, 1}}));
    EXPECT_EQ(layout.CurrentLayer, layout.Layers);
    EXPECT_TRUE(layout.Layers->Selected);
    // The main symbol loses its rectangle on id 0 and keeps the one on id 3. The child held ids 1
    // and 0 and ends up empty.
    EXPECT_EQ(main->Records().Count(), 1u);
    EXPECT_EQ(main->GetObjectList()->GetLayer(), 3);
    EXPECT_EQ(child->Records().Count(), 0u);
    EXPECT_TRUE(layout.Changed);
}

TEST_F(LayerCommands, RemoveLayersRefusalsAskAgainWithTheTypedText)
{
    // As with adding, one bad entry stops the whole list: "3 9" leaves layer 3 in place although
    // it exists and is empty. Here the range and existence messages carry no hint.
    const struct {
        std::u16string typed;
        std::u16string message;
    } cases[] = {
        {u"256", u"Index must be between 0 and 255."},
        {u"3/999", u"Datatype values must be between 0 and 255."},
        {u"3 9", u"Layer 9 does not exist!"},
        {u"4/2", u"Layer 4/2 does not exist!"},
        {u";", kHint.substr(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        box.requests.clear();
        box.currents.clear();
        box.answers = {Typed(c.typed), Answer(mrOk), Answer(mrCancel)};
        layout.RemoveLayers(0);
        ASSERT_EQ(box.requests.size(), 3u);
        EXPECT_EQ(box.requests[1].text, c.message);
        EXPECT_EQ(box.requests[1].type, mtError);
        EXPECT_EQ(box.requests[1].helpContext, 2460);
        EXPECT_EQ(box.currents[2].text, c.typed);
        EXPECT_EQ(layout.GetNumLayers(), 4);
        EXPECT_FALSE(layout.Changed);
    }
}

TEST_F(LayerCommands, RemovingEveryLayerLeavesLayerOne)
{
    // An empty layer goes without a question; a layer typed twice once.
    box.answers = {Typed(u"3 3")};
    layout.RemoveLayers(0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(layout.GetNumLayers(), 3);
    // These are ids: 2 is the removed layer 3, and 3 is layer 4/1.
    EXPECT_FALSE(layout.LayerExists(2));
    EXPECT_TRUE(layout.LayerExists(3));

    box.requests.clear();
    // These are all the layers still left, and each holds objects, so three questions come up.
    box.answers = {Typed(u"1 2 4/1"), Answer(mrYes), Answer(mrYes), Answer(mrYes)};
    layout.RemoveLayers(0);
    EXPECT_EQ(Messages().size(), 3u);
    ExpectOnlyFirstLayer();
    EXPECT_EQ(main->Records().Count(), 0u);
    EXPECT_EQ(child->Records().Count(), 0u);
}

TEST_F(LayerCommands, EqualLayersTypedTwiceAreEachAskedFor)
{
    box.answers = {Typed(u"5 5")};
    layout.AddLayers();
    // The two new layers get ids 4 and 5. Being equal in number they stay in id order at the end
    // of the list, so the last is the second one, id 5.
    const int second = std::get<0>(Keys().back());
    vortest::Stored(child->AddObject(vorrec::Build([r = Rec(RectWords(second))] { return r; })).Record());

    // Only the second layer 5 holds objects: the question names it.
    box.requests.clear();
    // Each repeated entry takes the next matching layer. The first 5 means id 4, which is empty
    // and raises no question; the second means id 5, and cancelling there keeps both.
    box.answers = {Typed(u"5 5"), Answer(mrCancel)};
    layout.RemoveLayers(0);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Layer 5" + kQuestionTail});
    EXPECT_TRUE(layout.LayerExists(second));

    // One entry removes the first layer 5 only.
    box.answers = {Typed(u"5")};
    layout.RemoveLayers(0);
    // The id just below is the first layer 5, which is empty, so the single reply suffices.
    EXPECT_FALSE(layout.LayerExists(second - 1));
    EXPECT_TRUE(layout.LayerExists(second));
}

TEST_F(LayerCommands, RemoveEmptyLayersKeepsLayersAnySymbolUses)
{
    // Id 2 is layer 3, the one layer without objects, so the current layer is the one removed.
    // Layer 2 stays because the child symbol uses it, though the main symbol does not.
    layout.SelectLayer(2);
    layout.RemoveEmptyLayers();
    EXPECT_EQ(Keys(), (std::vector<LayerKey>{{0, 1, 0}, {1, 2, 0}, {3, 4, 1}}));
    // The current layer 3 was removed: the first layer is current.
    EXPECT_EQ(layout.CurrentLayer, layout.Layers);
    EXPECT_TRUE(layout.Changed);
    EXPECT_TRUE(box.requests.empty());

    // With these three emptied no layer is in use, yet the list must not end up empty.
    for (int id : {0, 1, 3})
        layout.ClearLayer(id);
    layout.RemoveEmptyLayers();
    ExpectOnlyFirstLayer();
}

TEST_F(LayerCommands, LayerPropertiesEditsTheLayerAtThePositionOrTheCurrentOne)
{
    std::vector<const TQ5Layer*> edited;
    bool ok = true;
    // The hook stands in for the dialog: it records which layer was offered, and changes the
    // number only when it is going to report OK. It refers to locals of this test, so the old hook
    // has to be put back before the test returns.
    const TKtDialogHook old = SetDialogHook([&](const char* entry, void* p) {
        EXPECT_STREQ(entry, "DoLayerSettingsDlg");
        auto* s = static_cast<LayerSettings*>(p);
        EXPECT_EQ(s->Layers, layout.Layers);
        EXPECT_TRUE(s->BlackBackground);
        edited.push_back(s->Layer);
        if (ok)
            s->Layer->LayerNumber = 9;
        return ok;
    });
    engine.Black = true;
    TQ5Layer* second = layout.CurrentLayer;

    ok = false;
    layout.LayerProperties(3);
    layout.LayerProperties(-1);
    layout.LayerProperties(4);
    // Position 3 is the fourth layer. Positions -1 and 4 lie outside 0 to 3 and fall back to the
    // current layer.
    EXPECT_EQ(edited, (std::vector<const TQ5Layer*>{layout.GetLayerFromButton(3), second, second}));
    EXPECT_FALSE(layout.Changed);

    // OK re-sorts the list by the new number.
    edited.clear();
    ok = true;
    layout.LayerProperties(-1);
    EXPECT_EQ(edited, std::vector<const TQ5Layer*>{second});
    EXPECT_TRUE(layout.Changed);
    // Layer 2 became 9, so id 1 moves from second place to last while the other layers keep their
    // order.
    EXPECT_EQ(Keys(), (std::vector<LayerKey>{{0, 1, 0}, {2, 3, 0}, {3, 4, 1}, {1, 9, 0}}));

    // Without a current layer a position that names none does nothing.
    edited.clear();
    layout.SetSelectedLayer(nullptr);
    layout.LayerProperties(-1);
    EXPECT_TRUE(edited.empty());
    SetDialogHook(old);
}

TEST_F(LayerCommands, ShowAndHideAllLayers)
{
    // One layer is switched first, so that hiding starts from a mixed state, where merely flipping
    // each layer would not reach zero.
    layout.ShowHideLayer(2);
    layout.HideAllLayers();
    EXPECT_EQ(layout.GetNumVisibleLayers(), 0);
    layout.ShowAllLayers();
    EXPECT_EQ(layout.GetNumVisibleLayers(), 4);
}

TEST_F(LayerCommands, ClearAndRenumberALayerInEverySymbol)
{
    // Moves the objects from id 0 to id 2; the layers themselves stay in the list.
    layout.ChangeLayerIndex(0, 2);
    EXPECT_TRUE(layout.Changed);
    EXPECT_FALSE(layout.LayerContainsObjects(0));
    EXPECT_EQ(main->GetObjectList()->GetLayer(), 2);
    // The child's second rectangle was the one on id 0; its first stays on id 1.
    EXPECT_EQ(child->GetObjectList()->NextObject()->GetLayer(), 2);

    // Reset so that the next check shows ClearLayer setting the flag by itself.
    layout.Changed = false;
    layout.ClearLayer(2);
    EXPECT_TRUE(layout.Changed);
    // Each symbol loses the rectangle just moved to id 2, leaving id 3 in the main symbol and id 1
    // in the child.
    EXPECT_EQ(main->Records().Count(), 1u);
    EXPECT_EQ(child->Records().Count(), 1u);
    EXPECT_FALSE(layout.LayerContainsObjects(2));
    EXPECT_TRUE(layout.LayerContainsObjects(1));
    EXPECT_TRUE(layout.LayerContainsObjects(3));

    EXPECT_TRUE(layout.LayerExists(3));
    // The argument is an id: there is a layer numbered 4, but the ids end at 3.
    EXPECT_FALSE(layout.LayerExists(4));
}

} // namespace
