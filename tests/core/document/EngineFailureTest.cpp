// A failed engine is never an empty result: every command that sends shapes
// through the boolean front end, with a failure planted in the engine,
// leaves the shapes as they were, says the engine's words and keeps the
// undo list as it was; and growing the sample layout by a distance beyond
// the coordinate range is refused the same way whatever the corners.

#include "EngineLayoutTest.h"
#include "SymbolTestSupport.h"

#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenCIF.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace symtest;

namespace {

constexpr double um = 1000.0;

const std::u16string kGrowWords =
    u"Unexpected error while performing grow/shrink operation. Please contact Tarnex software for support.";
const std::u16string kBooleanWords =
    u"Unexpected error while performing boolean operation. Please contact Tarnex software for support.";

// Plants the failure for a scope.
class PlantedFailure {
public:
    PlantedFailure() { TBoolEngine::PlantFailure(true); }
    ~PlantedFailure() { TBoolEngine::PlantFailure(false); }
};

class EngineFailure : public EngineLayoutTest {
protected:
    TVorObject* Poly(std::vector<double> xy)
    {
        TVorObject* r = main_->AddPoly(xy.data(), static_cast<uint32_t>(xy.size() / 2), 1).Record();
        r->Select();
        return r;
    }

};

} // namespace

TEST_F(EngineFailure, EveryCallerOfTheEnginesKeepsTheShapesAndSaysSo)
{
    struct Case {
        const char* name;
        std::function<void(TQ5Layout*, TQ5Symbol*)> command;
        std::u16string words;
    };
    const std::vector<Case> cases = {
        {"grow", [](TQ5Layout* l, TQ5Symbol*) { l->GrowShrink(1 * um, false); }, kGrowWords},
        {"grow round", [](TQ5Layout* l, TQ5Symbol*) { l->GrowShrink(1 * um, true); }, kGrowWords},
        {"shrink", [](TQ5Layout* l, TQ5Symbol*) { l->GrowShrink(-1 * um, false); }, kGrowWords},
        {"shrink round", [](TQ5Layout* l, TQ5Symbol*) { l->GrowShrink(-1 * um, true); }, kGrowWords},
        {"grow a copy", [](TQ5Layout*, TQ5Symbol* s) { static_cast<void>(s->GrowShrinkSelection(um, true, true)); },
         kGrowWords},
        {"merge", [](TQ5Layout* l, TQ5Symbol*) { l->Merge(); }, kBooleanWords},
        {"split large polygons", [](TQ5Layout*, TQ5Symbol* s) { s->SplitLargePolygons(); }, kBooleanWords},
        {"simplify", [](TQ5Layout*, TQ5Symbol* s) { s->SimplifyPolygons(); }, kBooleanWords},
        {"cut on the left", [](TQ5Layout*, TQ5Symbol* s) { s->ClipLeft(5 * um, false); }, kBooleanWords},
        {"slice", [](TQ5Layout*, TQ5Symbol* s) { s->SliceVertical(5 * um, false); }, kBooleanWords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout_ = std::make_unique<TQ5Layout>();
        main_ = layout_->Symbols;
        main_->Extra().SingleLayer = 1;
        engine_->MaxPolyNodes = 4;
        // Two shapes of five nodes across x = 5 um, one rectangle beside.
        Poly({0, 0, 10 * um, 0, 10 * um, 10 * um, 5 * um, 15 * um, 0, 10 * um});
        Poly({2 * um, 20 * um, 9 * um, 20 * um, 9 * um, 30 * um, 5 * um, 32 * um, 2 * um, 30 * um});
        main_->AddRectangle(20 * um, 0, 30 * um, 10 * um, 1).Record()->Select();
        main_->EvaluateSelection();
        main_->UndoList->Clear();
        // One step to undo that the failed command must leave alone.
        layout_->Move(1 * um, 0);
        const Snapshot moved = Take(main_);
        const uint32_t selected = main_->NumSelected;
        boxes_.texts.clear();
        {
            PlantedFailure planted;
            c.command(layout_.get(), main_);
        }
        EXPECT_EQ(Take(main_), moved);
        EXPECT_EQ(main_->NumSelected, selected);
        ASSERT_FALSE(boxes_.texts.empty());
        EXPECT_EQ(boxes_.texts.front(), c.words);
        // The move is still the step undo takes back, and it takes back all.
        ASSERT_TRUE(layout_->GetCanUndo());
        boxes_.texts.clear();
        layout_->Undo();
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_NEAR(main_->CExtra().SelXmin, 0, 1e-6);
        EXPECT_FALSE(layout_->GetCanUndo());
    }
}

// Connected shapes are found through the engine: a failure ends the search
// with the engine's words instead of leaving out what it could not test.
TEST_F(EngineFailure, SelectingConnectedShapesStopsAtAFailure)
{
    main_->Extra().SingleLayer = 1;
    TVorObject* first = Poly({0, 0, 10 * um, 0, 10 * um, 10 * um, 0, 10 * um});
    Poly({5 * um, 5 * um, 20 * um, 5 * um, 20 * um, 20 * um, 5 * um, 20 * um});
    main_->EvaluateSelection();
    const Snapshot before = Take(main_);
    boxes_.texts.clear();
    {
        PlantedFailure planted;
        main_->SelectConnected(first);
    }
    EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{kBooleanWords});
    EXPECT_EQ(main_->Records().Count(), before.count);
}

// The sample layout grown by a distance no layout can hold: refused with
// the layout's words and nothing changed, round corners as square ones;
// the step before stays the one undo takes back.
TEST_F(EngineFailure, GrowingTheSampleBeyondTheRangeIsRefusedWithNothingChanged)
{
    struct Case {
        double micrometres;
        bool round;
        const char16_t* words;
    };
    const std::u16string beyond =
        u"The transformed selection would lie beyond the coordinate range of a layout! Nothing was changed.";
    const std::u16string value = u"The value lies beyond the coordinate range of a layout! Nothing was changed.";
    const Case cases[] = {
        {1e13, false, beyond.c_str()}, {1e13, true, beyond.c_str()},   {1e15, false, beyond.c_str()},
        {1e15, true, beyond.c_str()},  {1e20, true, beyond.c_str()},   {1e308, true, beyond.c_str()},
        {-1e308, true, value.c_str()}, {-1e308, false, value.c_str()}, {-1e15, true, value.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.micrometres << (c.round ? " round" : " square"));
        layout_ = std::make_unique<TQ5Layout>();
        layout_->Clear();
        TFormatHost host;
        TOpenCIF reader(layout_.get(), (vortest::SourceDir() / "examples" / "demo.cif").string(), 0, &host);
        ASSERT_TRUE(reader.Read());
        layout_->LocateMainSymbol();
        layout_->SelectAll(true);
        main_ = layout_->GetActiveSymbol();
        ASSERT_NE(main_, nullptr);
        // The placements of the transistors and pads, two boxes, a polygon.
        const uint32_t all = main_->NumSelected;
        ASSERT_EQ(all, 29u);
        // As the editor's load leaves it.
        main_->UndoList.SetRecording(true);
        main_->UndoList->Clear();
        const Snapshot loaded = Take(main_);
        layout_->Move(1 * um, 0);
        const Snapshot moved = Take(main_);
        boxes_.texts.clear();
        layout_->GrowShrink(c.micrometres * um, c.round);
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{c.words});
        EXPECT_EQ(Take(main_), moved);
        EXPECT_EQ(main_->NumSelected, all);
        boxes_.texts.clear();
        layout_->Undo();
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_EQ(Take(main_), loaded);
    }
}
