// An edit inside a symbol answers for every place the symbol is put down at:
// a record that fits the symbol's own coordinates is refused, with the
// range's words and nothing changed, where a chain of placements above,
// magnified, would carry it past the coordinate range. The check reads the
// placements above once per edit, never chain by chain.

#include "EngineLayoutTest.h"
#include "SymbolTestSupport.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/StoreCause.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "foundation/LogFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace symtest;

namespace {

const std::u16string kSelection =
    u"The transformed selection would lie beyond the coordinate range of a layout! Nothing was changed.";
const std::u16string kMoved = u"The moved objects would lie beyond the coordinate range of a layout! Nothing was changed.";
const std::u16string kPasted =
    u"The pasted objects would lie beyond the coordinate range of a layout! Nothing was changed.";
const std::u16string kBroughtBack =
    u"The objects brought back would lie beyond the coordinate range of a layout! Nothing was changed.";

void Edited(TQ5Symbol* s)
{
    s->UndoList->SetRecording(true);
    s->RedoList()->SetRecording(true);
}

// The first record of `s` selected alone, `s` the symbol shown.
void SelectFirst(TQ5Layout& layout, TQ5Symbol* s)
{
    layout.SetActiveSymbol(s);
    s->DeSelectAll();
    s->GetObjectList()->Select();
    s->EvaluateSelection();
}

class PlacedRange : public EngineLayoutTest {
protected:
    // C holds a box from x = 5e15 to 5.1e15 nm (5e12 um on). The main
    // symbol places it, or (`deep`) places P, which places C; that
    // placement is then scaled 1.8 through the editor, which is within the
    // range: the box lies at 9e15 to 9.18e15 there.
    void Build(bool deep)
    {
        layout_ = std::make_unique<TQ5Layout>();
        layout_->AddFirstLayer();
        main_ = layout_->Symbols;
        Edited(main_);
        c_ = layout_->AddSymbol(1, "C");
        Edited(c_);
        ASSERT_TRUE(c_->AddRectangle(5e15, 0, 5.1e15, 1e6, layout_->Layers->Id).Stored());
        TQ5Symbol* top = main_;
        if (deep) {
            TQ5Symbol* p = layout_->AddSymbol(2, "P");
            Edited(p);
            ASSERT_TRUE(p->AddSymbolRef(c_->Index, nullptr).Stored());
            ASSERT_TRUE(top->AddSymbolRef(p->Index, nullptr).Stored());
        } else {
            ASSERT_TRUE(top->AddSymbolRef(c_->Index, nullptr).Stored());
        }
        layout_->UpdateBounds();
        SelectFirst(*layout_, main_);
        boxes_.texts.clear();
        layout_->Scale(0, 0, 1.8, 1.8);
        ASSERT_TRUE(boxes_.texts.empty());
        SelectFirst(*layout_, c_);
    }

    TQ5Symbol* c_ = nullptr;
};

} // namespace

// Every road that changes C's records, with C placed directly and through
// P: what would pass the range at the magnified placement is refused with
// its words, and nothing changes, the histories included; what stays
// within it goes through.
TEST_F(PlacedRange, EveryRoadIntoAPlacedSymbolAnswersForThePlacement)
{
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> road;
        std::vector<std::u16string> texts;
        bool refused = true;
    } roads[] = {
        {"move", nullptr, [this] { layout_->Move(1e15, 0); }, {kSelection}},
        {"move just past the edge", nullptr, [this] { layout_->Move(2e13, 0); }, {kSelection}},
        {"move just within the edge", nullptr, [this] { layout_->Move(1e13, 0); }, {}, false},
        {"move towards the origin", nullptr, [this] { layout_->Move(-4e15, 0); }, {}, false},
        {"scale", nullptr, [this] { layout_->Scale(0, 0, 1.1, 1.1); }, {kSelection}},
        {"rotate", nullptr, [this] { layout_->Rotate(0, 0, 1); }, {}, false},
        {"grow", nullptr, [this] { layout_->GrowShrink(5e13, false); }, {kSelection}},
        {"origin", nullptr, [this] { EXPECT_FALSE(c_->ChangeOrigin(-1e15, 0)); }, {kMoved}},
        {"new record", nullptr,
         [this] {
             EXPECT_EQ(c_->AddRectangle(6e15, 0, 6.1e15, 10, layout_->Layers->Id).Cause(), TStoreCause::BeyondRange);
         },
         {}},
        {"paste",
         [this] {
             TQ5Symbol* d = layout_->AddSymbol(3, "D");
             ASSERT_TRUE(d->AddRectangle(6e15, 0, 6.1e15, 10, layout_->Layers->Id).Stored());
             // A paste deselects what the symbol had selected first.
             c_->DeSelectAll();
         },
         [this] {
             TQ5Layout clipboard;
             SelectFirst(*layout_, layout_->FindSymbol("D"));
             layout_->Copy(&clipboard);
             layout_->SetActiveSymbol(c_);
             layout_->Paste(&clipboard);
             layout_->FindSymbol("D")->DeSelectAll();
         },
         {kPasted}},
        {"undo",
         [this] {
             // C's box moves near the origin; the placement is scaled twice
             // more; C's undo would bring the box back to 3.6 x 5.1e15.
             c_->UndoList->NewOperation();
             layout_->Move(-4e15, 0);
             SelectFirst(*layout_, main_);
             layout_->Scale(0, 0, 2, 2);
             layout_->SetActiveSymbol(c_);
         },
         [this] { EXPECT_FALSE(layout_->Undo()); }, {kBroughtBack}},
    };
    for (const bool deep : {false, true})
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(road.name) + (deep ? ", through P" : ""));
            Build(deep);
            if (road.prepare)
                road.prepare();
            ASSERT_TRUE(boxes_.texts.empty());
            const std::vector<uint64_t> before = State(*layout_);
            road.road();
            EXPECT_EQ(boxes_.texts, road.texts);
            if (road.refused)
                EXPECT_EQ(State(*layout_), before);
            else
                EXPECT_NE(State(*layout_), before);
            boxes_.texts.clear();
        }
}

// A cell placed 5,000 times at the foot of a chain of 9,990 cells, each
// placing the one below twice: 5,000 x 2^9,989 chains lead to it. A move
// that keeps the box within the cell's own range but not within the
// farthest chain (some 3e7 nm further) is refused; a small one goes
// through. Each edit reads the chain once: its steps stay within a few
// per symbol and placement.
TEST_F(PlacedRange, TheCheckReadsEachPlacementAboveOnce)
{
    constexpr int kLevels = 9990, kPlacements = 5000;
    layout_->AddFirstLayer();
    TQ5Symbol* leaf = layout_->AddSymbol(1, "leaf");
    ASSERT_TRUE(leaf->AddRectangle(0, 0, 1000, 1000, layout_->Layers->Id).Stored());
    {
        const TQ5Layout::TReadScope reading(layout_.get());
        TQ5Symbol* below = leaf;
        for (int level = 0; level < kLevels; ++level) {
            TQ5Symbol* s = layout_->AddSymbol(level + 2, "level" + std::to_string(level + 1));
            for (int i = 0; i < (level == 0 ? kPlacements : 2); ++i) {
                const TVorMatrix at(1, 0, 0, 1, 2000.0 * i, 0);
                ASSERT_TRUE(s->AddSymbolRef(below->Index, &at).Stored());
            }
            below = s;
        }
        ASSERT_TRUE(main_->AddSymbolRef(below->Index, nullptr).Stored());
    }
    Edited(leaf);
    SelectFirst(*layout_, leaf);
    const uint64_t bound = 4 * (uint64_t{kLevels} * 3 + kPlacements);
    const std::vector<uint64_t> before = State(*layout_);
    uint64_t steps = layout_->PlacedFitSteps();
    layout_->Move(9.2e15 - 1e7, 0);
    EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{kSelection});
    EXPECT_EQ(State(*layout_), before);
    EXPECT_LE(layout_->PlacedFitSteps() - steps, bound);
    boxes_.texts.clear();
    steps = layout_->PlacedFitSteps();
    layout_->Move(1000, 0);
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_NE(State(*layout_), before);
    EXPECT_LE(layout_->PlacedFitSteps() - steps, bound);
    // The frame is kept while only the edited cell changes.
    steps = layout_->PlacedFitSteps();
    layout_->Move(-1000, 0);
    EXPECT_LE(layout_->PlacedFitSteps() - steps, 10u);
}

// A text grown in a symbol placed so magnified that its grown lettering
// would pass the range: the pieces are refused with the range's cause
// before the text goes, and the text stays whole, the histories as they
// were. Grown a little less, the text gives way to its pieces.
TEST_F(PlacedRange, AGrownTextThatWouldPassTheRangeStaysWhole)
{
    layout_->AddFirstLayer();
    c_ = layout_->AddSymbol(1, "C");
    Edited(c_);
    LOGFONTW font{};
    const char16_t face[] = u"Liberation Sans";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    font.lfHeight = -2048;
    ASSERT_TRUE(c_->AddText(u"Ab", 1000, &font, nullptr, 0, layout_->Layers->Id).Stored());
    c_->UpdateSymbolBounds();
    const double reach = std::max({std::fabs(c_->Xmin), std::fabs(c_->Xmax), std::fabs(c_->Ymin), std::fabs(c_->Ymax)});
    ASSERT_GT(reach, 100);
    // The text's farthest corner lies at 8e15 nm where C is placed.
    const double m = 8e15 / reach;
    const TVorMatrix placement(m, 0, 0, m, 0, 0);
    ASSERT_TRUE(main_->AddSymbolRef(c_->Index, &placement).Stored());
    layout_->UpdateBounds();
    layout_->SetActiveSymbol(c_);
    c_->UndoList->NewOperation();
    const std::vector<uint64_t> before = State(*layout_);
    const TStored refused = c_->GrowShrinkObj(c_->GetObjectList(), 0.2 * reach, false);
    EXPECT_EQ(refused.Cause(), TStoreCause::BeyondRange);
    EXPECT_EQ(State(*layout_), before);
    EXPECT_TRUE(boxes_.texts.empty());
    ASSERT_EQ(c_->GetObjectList()->Kind(), okScript);

    const TStored grown = c_->GrowShrinkObj(c_->GetObjectList(), 0.01 * reach, false);
    ASSERT_TRUE(grown.Stored());
    for (const TVorObject* r = c_->GetObjectList(); r && r->Length(); r = r->NextObject())
        EXPECT_NE(r->Kind(), okScript);
}

// The selection of D combined into the definition of C, which the main
// symbol places magnified: moved to C's origin it would pass the range
// there, so the replacement is refused in the selection's words before
// anything changes, D's selection included.
TEST_F(PlacedRange, CombineIntoAPlacedDefinitionAnswersForThePlacement)
{
    Build(false);
    TQ5Symbol* d = layout_->AddSymbol(3, "D");
    Edited(d);
    ASSERT_TRUE(d->AddRectangle(5.2e15, 0, 5.21e15, 10, layout_->Layers->Id).Stored());
    SelectFirst(*layout_, d);
    const TKtDialogHook old = SetDialogHook([](const char*, void* settings) {
        auto* asked = static_cast<NewSymbolSettings*>(settings);
        asked->Name = "C";
        asked->OriginX = asked->OriginY = 0;
        return true;
    });
    boxes_.answer = mrYes;
    boxes_.texts.clear();
    const std::vector<uint64_t> before = State(*layout_);
    d->UndoList->NewOperation();
    EXPECT_EQ(d->Combine(), nullptr);
    SetDialogHook(old);
    EXPECT_EQ(boxes_.texts, (std::vector<std::u16string>{
                                u"Symbol already exists! Do you want to replace the existing definition?", kSelection}));
    EXPECT_EQ(State(*layout_), before);
    EXPECT_EQ(d->NumSelected, 1u);
}
