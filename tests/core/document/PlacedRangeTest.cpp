// An edit inside a symbol answers for every place the symbol is put down at:
// a record that fits the symbol's own coordinates is refused, with the
// range's words and nothing changed, where a chain of placements above,
// magnified, would carry it past the coordinate range. The check reads the
// placements above once per edit, never chain by chain.

#include "EngineLayoutTest.h"
#include "SymbolTestSupport.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/DlgSelectSymbol.h"
#include "core/document/NestingDepths.h"
#include "core/document/PlacementFrames.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/StoreCause.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "foundation/LogFont.h"
#include "common/ModalWatch.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace symtest;

namespace {

const std::u16string kSelection =
    u"The transformed selection would lie beyond the coordinate range of a layout! Nothing was changed.";
const std::u16string kMoved = u"The moved objects would lie beyond the coordinate range of a layout! Nothing was changed.";
const std::u16string kPasted =
    u"The pasted objects would lie beyond the coordinate range of a layout! Nothing was changed.";
const std::u16string kValue = u"The value lies beyond the coordinate range of a layout! Nothing was changed.";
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
    // A layout of its own, its main symbol's edits recorded.
    void Fresh()
    {
        layout_ = std::make_unique<TQ5Layout>();
        layout_->AddFirstLayer();
        main_ = layout_->Symbols;
        Edited(main_);
    }

    // C holds a box from x = 5e15 to 5.1e15 nm (5e12 um on). The main
    // symbol places it, or (`deep`) places P, which places C; that
    // placement is then scaled 1.8 through the editor, which is within the
    // range: the box lies at 9e15 to 9.18e15 there.
    void Build(bool deep)
    {
        Fresh();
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

namespace {

// A placement of `index` under `m`, as an edit builds it.
TStored Place(TQ5Symbol* into, int32_t index, const TVorMatrix& m)
{
    alignas(8) uint64_t words[32] = {};
    auto* r = new (words) TDpSymbol();
    r->Assign(index, &m);
    return into->AddObject(vorrec::Build([r] { return r; }));
}

// The placement records of `s`.
std::vector<TVorObject*> Placements(TQ5Symbol* s)
{
    std::vector<TVorObject*> out;
    for (TVorObject* r = s->GetObjectList(); r && r->Length() != 0; r = r->NextObject())
        if (r->Kind() == okSymbol || r->Kind() == okArray)
            out.push_back(r);
    return out;
}

} // namespace

// The frames kept between queries answer what a frame made afresh for each
// query answers, on edits made to catch a kept frame out: records added to
// the symbols in turn, placements added, magnified, turned, mirrored and
// removed in the symbols above between queries, arrays, symbols placed by
// several parents, a deep chain. Boxes are drawn near the edge of the range.
TEST_F(PlacedRange, KeptFramesAnswerAsFramesMadeAfresh)
{
    uint64_t admitted = 0, refused = 0;
    for (const int symbols : {6, 40})
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::to_string(symbols) + " symbols, seed " + std::to_string(seed));
            layout_ = std::make_unique<TQ5Layout>();
            layout_->AddFirstLayer();
            const int32_t layer = layout_->Layers->Id;
            std::vector<TQ5Symbol*> s{layout_->Symbols};
            for (int i = 1; i <= symbols; ++i)
                s.push_back(layout_->AddSymbol(i, "S" + std::to_string(i)));
            std::mt19937_64 random(seed);
            const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(random); };
            const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
            // A magnification, a turn, a mirror and an offset.
            const auto matrix = [&] {
                const double magnification = std::vector<double>{1, 1, 1.5, 2, 3, 10}[pick(0, 5)];
                const double angle = std::vector<double>{0, 90, 45, 30, 180}[pick(0, 4)] * M_PI / 180;
                const double mirror = pick(0, 3) == 0 ? -1 : 1;
                const double reach = std::vector<double>{0, 1e9, 1e13, 1e15}[pick(0, 3)];
                return TVorMatrix(magnification * std::cos(angle), -magnification * std::sin(angle) * mirror,
                                  magnification * std::sin(angle), magnification * std::cos(angle) * mirror,
                                  uniform(-reach, reach), uniform(-reach, reach));
            };
            // A parent for `child`: near it in the deep chain.
            const auto parentOf = [&](int child) { return symbols > 10 ? std::max(0, child - pick(1, 3)) : pick(0, child - 1); };
            for (int i = 1; i <= symbols; ++i)
                static_cast<void>(Place(s[parentOf(i)], i, TVorMatrix(1.2, 0, 0, 1.2, 1e12, 0)));
            TNestingDepths depths(layout_.get());
            TPlacementFrames fresh(depths);
            const auto ask = [&](int n) {
                const double far = std::pow(10, uniform(10, 16)), wide = far * uniform(0, 0.3);
                const double x = uniform(-far, far), y = uniform(-far, far);
                const double box[4] = {x - wide, y - wide, x + wide, y + wide};
                depths.Invalidate();
                fresh.Invalidate();
                const bool expected = fresh.Admits(s[n], box);
                ASSERT_EQ(layout_->FitsWherePlaced(s[n], box), expected) << n << " " << box[0] << " " << box[1];
                ++(expected ? admitted : refused);
            };
            for (int step = 0; step < 300; ++step) {
                const int n = pick(1, symbols);
                switch (pick(0, 5)) {
                case 0: {
                    const double far = std::pow(10, uniform(6, 15));
                    static_cast<void>(s[n]->AddRectangle(far, far, far + 1000, far + 1000, layer));
                    break;
                }
                case 1:
                    static_cast<void>(Place(s[parentOf(n)], n, matrix()));
                    break;
                case 2: {
                    alignas(8) uint64_t words[32] = {};
                    auto* r = new (words) TDpArray();
                    const double pitch = std::pow(10, uniform(6, 14));
                    r->Assign(n, pick(1, 50), pick(1, 50), uniform(-1e14, 1e14), 0, pitch, 0, 0, pitch,
                              std::vector<double>{1, 2, 5}[pick(0, 2)], std::vector<double>{0, 90, 30}[pick(0, 2)]);
                    static_cast<void>(s[parentOf(n)]->AddObject(vorrec::Build([r] { return r; })));
                    break;
                }
                case 3: {
                    // A placement above magnified or moved.
                    TQ5Symbol* p = s[pick(0, n - 1)];
                    const std::vector<TVorObject*> placed = Placements(p);
                    if (placed.empty() || placed.front()->Kind() != okSymbol)
                        break;
                    alignas(8) uint64_t words[32] = {};
                    auto* r = new (words) TDpSymbol();
                    const TVorMatrix m = matrix();
                    r->Assign(placed.front()->SymbolIndex(), &m);
                    static_cast<void>(p->ReplaceObjEx(placed.front(), vorrec::Build([r] { return r; })));
                    break;
                }
                case 4: {
                    TQ5Symbol* p = s[pick(0, n - 1)];
                    const std::vector<TVorObject*> placed = Placements(p);
                    if (!placed.empty()) {
                        p->DeleteObj(placed[pick(0, static_cast<int>(placed.size()) - 1)]);
                        ASSERT_TRUE(p->UpdateSubsymbolList().Stored());
                    }
                    break;
                }
                default:
                    break;
                }
                for (int q = 0; q < 3; ++q) {
                    ask(q == 0 ? n : pick(1, symbols));
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    // Both answers were asked for many times.
    EXPECT_GT(admitted, 1000u);
    EXPECT_GT(refused, 1000u);
}

// Records added to K cells in turn under a common placed parent make one
// frame per cell, not one per record; shapes added or changed in other
// symbols, and placements in symbols not above the cells, make none; a
// placement changed above one cell makes that cell's frame again.
TEST_F(PlacedRange, FramesAreMadeOncePerCellWhateverTheOrderOfRecords)
{
    constexpr int kCells = 20, kRounds = 100;
    layout_->AddFirstLayer();
    const int32_t layer = layout_->Layers->Id;
    TQ5Symbol* p = layout_->AddSymbol(1, "P");
    std::vector<TQ5Symbol*> cells;
    for (int i = 0; i < kCells; ++i) {
        cells.push_back(layout_->AddSymbol(10 + i, "C" + std::to_string(i)));
        ASSERT_TRUE(Place(p, cells.back()->Index, TVorMatrix(1, 0, 0, 1, 1e6 * i, 0)).Stored());
    }
    ASSERT_TRUE(Place(main_, p->Index, TVorMatrix(2, 0, 0, 2, 0, 0)).Stored());
    TQ5Symbol* q = layout_->AddSymbol(2, "Q");
    TQ5Symbol* d = layout_->AddSymbol(3, "D");
    ASSERT_TRUE(Place(q, d->Index, TVorMatrix()).Stored());
    const auto fill = [&](int rounds) {
        for (int round = 0; round < rounds; ++round)
            for (TQ5Symbol* c : cells)
                ASSERT_TRUE(c->AddRectangle(0, 0, 1000.0 * (round + 1), 1000, layer).Stored());
    };
    uint64_t made = layout_->PlacedFramesMade();
    const uint64_t steps = layout_->PlacedFitSteps();
    fill(kRounds);
    // The cells, P and the main symbol.
    EXPECT_LE(layout_->PlacedFramesMade() - made, uint64_t{kCells} + 2);
    EXPECT_LE(layout_->PlacedFitSteps() - steps, uint64_t{20} * kCells * kRounds);
    // Shapes in P and the main symbol, added and changed; a placement in Q.
    ASSERT_TRUE(p->AddRectangle(0, 0, 10, 10, layer).Stored());
    ASSERT_TRUE(main_->AddRectangle(0, 0, 10, 10, layer).Stored());
    alignas(8) uint64_t words[32] = {};
    {
        const TVorObject* box = cells.front()->GetObjectList();
        std::copy(box->Words(), box->Words() + box->Length(), words);
        ASSERT_TRUE(p->ReplaceObjEx(p->Records().Object(p->Records().Used() - box->Length()),
                                    vorrec::Build([&] { return reinterpret_cast<const TVorObject*>(words); }))
                        .Stored());
    }
    ASSERT_TRUE(Place(q, d->Index, TVorMatrix(3, 0, 0, 3, 0, 0)).Stored());
    made = layout_->PlacedFramesMade();
    fill(2);
    EXPECT_EQ(layout_->PlacedFramesMade(), made);
    // The placement of the first cell magnified: its frame alone is made
    // again.
    ASSERT_TRUE(p->ReplaceObjEx(Placements(p).front(), vorrec::Build([&] {
                                    auto* r = new (words) TDpSymbol();
                                    const TVorMatrix m(4, 0, 0, 4, 0, 0);
                                    r->Assign(cells.front()->Index, &m);
                                    return r;
                                }))
                    .Stored());
    made = layout_->PlacedFramesMade();
    fill(2);
    EXPECT_EQ(layout_->PlacedFramesMade(), made + 1);
}

// Records appended by several threads at once while a file is read, each
// thread into its own parents, a placement that magnifies a cell among
// thousands of boxes: the frames kept from before the read answer as frames
// made afresh, and the placements read reach them.
TEST_F(PlacedRange, PlacementsAppendedByThreadsReachTheKeptFrames)
{
    constexpr int kThreads = 4, kBoxes = 3000;
    layout_->AddFirstLayer();
    const int32_t layer = layout_->Layers->Id;
    std::vector<TQ5Symbol*> parents, cells;
    for (int k = 0; k < kThreads; ++k) {
        parents.push_back(layout_->AddSymbol(10 + k, "P" + std::to_string(k)));
        cells.push_back(layout_->AddSymbol(20 + k, "C" + std::to_string(k)));
        ASSERT_TRUE(cells.back()->AddRectangle(0, 0, 1000, 1000, layer).Stored());
        ASSERT_TRUE(Place(parents.back(), cells.back()->Index, TVorMatrix()).Stored());
        ASSERT_TRUE(Place(main_, parents.back()->Index, TVorMatrix()).Stored());
    }
    const double wide[4] = {-1e12, -1e12, 1e12, 1e12};
    // Every frame is made and every mark taken before the read.
    for (TQ5Symbol* c : cells)
        ASSERT_TRUE(layout_->FitsWherePlaced(c, wide));
    {
        const TQ5Layout::TReadScope reading(layout_.get());
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k)
            threads.emplace_back([&, k] {
                TQ5Symbol* p = parents[static_cast<size_t>(k)];
                for (int i = 0; i < kBoxes; ++i) {
                    static_cast<void>(p->AddRectangle(0, 0, 10.0 + i, 10, layer));
                    // Cells 0 and 2 are magnified at different points of
                    // the run, cell 1 moved far, cell 3 left as it was.
                    if ((k == 0 && i == 1) || (k == 2 && i == kBoxes - 2))
                        static_cast<void>(Place(p, cells[static_cast<size_t>(k)]->Index, TVorMatrix(5000, 0, 0, 5000, 0, 0)));
                    if (k == 1 && i == kBoxes / 2)
                        static_cast<void>(Place(p, cells[1]->Index, TVorMatrix(1, 0, 0, 1, 8.5e15, 0)));
                }
            });
        for (std::thread& t : threads)
            t.join();
    }
    TNestingDepths depths(layout_.get());
    TPlacementFrames fresh(depths);
    std::vector<bool> admitted;
    for (TQ5Symbol* c : cells)
        for (const double far : {1e9, 1e11, 1e12, 1e14, 1e15}) {
            const double box[4] = {-far, -far, far, far};
            admitted.push_back(fresh.Admits(c, box));
            EXPECT_EQ(layout_->FitsWherePlaced(c, box), admitted.back()) << c->Name << " " << far;
        }
    // x5000 carries 1e14 past the range, 8.5e15 away 1e15 passes it, and
    // nothing carries cell 3 away.
    EXPECT_EQ(admitted, (std::vector<bool>{true, true, true, false, false, true, true, true, true, false,
                                           true, true, true, false, false, true, true, true, true, true}));
}

// A step replayed in a parent brings back a placement as it was recorded,
// but puts its child down as the child is now: a magnification undone,
// the child's records then moved far out where the placement at x1 still
// holds them, and the magnification redone (or undone) would carry them
// past the range. The replay is refused with its words before anything
// changes, both histories included; through a chain (TOP places M1 x2,
// M1 places A x3) alike, whichever of the two symbols replays.
TEST_F(PlacedRange, AReplayedPlacementAnswersForItsChildAsItIsNow)
{
    // The first placement of `parent` selected and scaled by `f`.
    const auto scale = [this](TQ5Symbol* parent, double f) {
        SelectFirst(*layout_, parent);
        parent->UndoList->NewOperation();
        layout_->Scale(0, 0, f, f);
    };
    const auto moveFirst = [this](TQ5Symbol* s, double dx) {
        SelectFirst(*layout_, s);
        s->UndoList->NewOperation();
        layout_->Move(dx, 0);
    };
    const struct {
        const char* name;
        bool chain;
        bool redo;
        // Which symbol replays: the main one, else M1.
        bool inMain;
    } cases[] = {
        {"redo", false, true, true},
        {"undo", false, false, true},
        {"redo through a chain, in TOP", true, true, true},
        {"redo through a chain, in M1", true, true, false},
        {"undo through a chain, in TOP", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layout_ = std::make_unique<TQ5Layout>();
        layout_->AddFirstLayer();
        main_ = layout_->Symbols;
        Edited(main_);
        TQ5Symbol* a = layout_->AddSymbol(1, "A");
        Edited(a);
        ASSERT_TRUE(a->AddRectangle(0, 0, 1e6, 1e6, layout_->Layers->Id).Stored());
        TQ5Symbol* replaying = main_;
        double far = 5e15, f = 1e6;
        if (c.chain) {
            TQ5Symbol* m1 = layout_->AddSymbol(2, "M1");
            Edited(m1);
            ASSERT_TRUE(m1->AddSymbolRef(a->Index, nullptr).Stored());
            ASSERT_TRUE(main_->AddSymbolRef(m1->Index, nullptr).Stored());
            layout_->UpdateBounds();
            // A at 2e15 nm: x2 holds it (4e15), x2 x3 does not (1.2e16).
            far = 2e15;
            if (c.inMain) {
                scale(m1, 3);
                f = 2;
            } else {
                scale(main_, 2);
                replaying = m1;
                f = 3;
            }
        } else {
            ASSERT_TRUE(main_->AddSymbolRef(a->Index, nullptr).Stored());
            layout_->UpdateBounds();
        }
        ASSERT_TRUE(boxes_.texts.empty());
        if (c.redo) {
            scale(replaying, f);
            layout_->SetActiveSymbol(replaying);
            ASSERT_TRUE(layout_->Undo());
        } else {
            scale(replaying, f);
            scale(replaying, 1 / f);
        }
        moveFirst(a, far);
        ASSERT_TRUE(boxes_.texts.empty());
        layout_->SetActiveSymbol(replaying);
        const std::vector<uint64_t> before = State(*layout_);
        EXPECT_FALSE(c.redo ? layout_->Redo() : layout_->Undo());
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{kBroughtBack});
        EXPECT_EQ(State(*layout_), before);
        boxes_.texts.clear();
        // Brought back near the origin, the step replays.
        moveFirst(a, -far);
        layout_->SetActiveSymbol(replaying);
        EXPECT_TRUE(c.redo ? layout_->Redo() : layout_->Undo());
        EXPECT_TRUE(boxes_.texts.empty());
    }
}

// C is placed x1000 at the origin and x1 near the far edge, 9e15 nm out:
// the frame that pairs the one's magnification with the other's offset
// would refuse a move of C's box by 1e12 nm, which both placements hold.
// The placements are asked before the refusal: the move goes through,
// and one that the x1000 placement truly carries past the range is
// refused. Below them a chain of thin arrays (and thousands of placements
// of C beside) makes the walk long: the check reads each placement once,
// its steps within a few per symbol and record above.
TEST_F(PlacedRange, ACoarseRefusalIsAskedOfThePlacementsThemselves)
{
    for (const int levels : {0, 3000}) {
        SCOPED_TRACE(std::to_string(levels) + " levels of arrays above");
        constexpr int kBeside = 4000;
        layout_ = std::make_unique<TQ5Layout>();
        layout_->AddFirstLayer();
        main_ = layout_->Symbols;
        c_ = layout_->AddSymbol(1, "C");
        Edited(c_);
        ASSERT_TRUE(c_->AddRectangle(0, 0, 1e6, 1e6, layout_->Layers->Id).Stored());
        uint64_t records = 0;
        {
            const TQ5Layout::TReadScope reading(layout_.get());
            TQ5Symbol* p = layout_->AddSymbol(2, "P");
            const TVorMatrix big(1000, 0, 0, 1000, 0, 0), far(1, 0, 0, 1, 9e15, 0);
            ASSERT_TRUE(p->AddSymbolRef(c_->Index, &big).Stored());
            ASSERT_TRUE(p->AddSymbolRef(c_->Index, &far).Stored());
            for (int i = 0; i < kBeside; ++i) {
                const TVorMatrix at(1, 0, 0, 1, 1e9 * i, -1e9);
                ASSERT_TRUE(p->AddSymbolRef(c_->Index, &at).Stored());
            }
            records += kBeside + 2;
            TQ5Symbol* below = p;
            for (int level = 0; level < levels; ++level) {
                TQ5Symbol* s = layout_->AddSymbol(level + 3, "level" + std::to_string(level + 1));
                ASSERT_TRUE(s->AddArray(below->Index, 0, 0, 2, 0, 0, 1, 2, 1, 1, 0).Stored());
                below = s;
            }
            records += levels + 1;
            ASSERT_TRUE(main_->AddSymbolRef(below->Index, nullptr).Stored());
        }
        layout_->UpdateBounds();
        const uint64_t bound = 8 * (records + levels + 3);
        SelectFirst(*layout_, c_);
        const std::vector<uint64_t> before = State(*layout_);
        uint64_t steps = layout_->PlacedFitSteps();
        layout_->Move(1e13, 0);
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{kSelection});
        EXPECT_EQ(State(*layout_), before);
        EXPECT_LE(layout_->PlacedFitSteps() - steps, bound);
        boxes_.texts.clear();
        steps = layout_->PlacedFitSteps();
        layout_->Move(1e12, 0);
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_NE(State(*layout_), before);
        EXPECT_LE(layout_->PlacedFitSteps() - steps, bound);
    }
}

// The placements are asked through an index of them per parent, made once
// for the parent's records as they stand: a parent holding many records
// besides its two placements of C, and a move of many records of C (each
// asked in), cost one reading of the parent, not one per record moved.
TEST_F(PlacedRange, AConfirmationReadsThePlacementsNotTheRecordsAround)
{
    constexpr int kBeside = 20000, kMoved = 200;
    layout_ = std::make_unique<TQ5Layout>();
    layout_->AddFirstLayer();
    main_ = layout_->Symbols;
    c_ = layout_->AddSymbol(1, "C");
    Edited(c_);
    const int layer = layout_->Layers->Id;
    for (int i = 0; i < kMoved; ++i)
        ASSERT_TRUE(c_->AddRectangle(0, 1e4 * i, 1e6, 1e4 * i + 1e3, layer).Stored());
    {
        const TQ5Layout::TReadScope reading(layout_.get());
        TQ5Symbol* p = layout_->AddSymbol(2, "P");
        const TVorMatrix big(1000, 0, 0, 1000, 0, 0), far(1, 0, 0, 1, 9e15, 0);
        ASSERT_TRUE(p->AddSymbolRef(c_->Index, &big).Stored());
        for (int i = 0; i < kBeside; ++i)
            ASSERT_TRUE(p->AddRectangle(0, 0, 10, 10, layer).Stored());
        ASSERT_TRUE(p->AddSymbolRef(c_->Index, &far).Stored());
        ASSERT_TRUE(main_->AddSymbolRef(p->Index, nullptr).Stored());
    }
    layout_->UpdateBounds();
    layout_->SetActiveSymbol(c_);
    for (const TVorObject* r = c_->GetObjectList(); r; r = r->NextObject())
        r->Select();
    c_->EvaluateSelection();
    const std::vector<uint64_t> before = State(*layout_);
    const uint64_t steps = layout_->PlacedFitSteps();
    layout_->Move(1e12, 0);
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_NE(State(*layout_), before);
    EXPECT_LE(layout_->PlacedFitSteps() - steps, uint64_t{8} * (kBeside + kMoved + 8));
}

// Replacing the placements of A by B writes each placement as it will
// stand, B's box where A's placement lies: A placed at 9e15 nm and B's box
// 1e15 nm out would put B down past the range. Refused with its words,
// nothing changed (both histories too), also when another placement of A
// before it fits; B near the origin replaces them all.
TEST_F(PlacedRange, ReplacedPlacementsAnswerForTheNewChild)
{
    for (const double bAt : {1e15, 0.0}) {
        SCOPED_TRACE(bAt);
        Fresh();
        TQ5Symbol* a = layout_->AddSymbol(1, "A");
        TQ5Symbol* b = layout_->AddSymbol(2, "B");
        ASSERT_TRUE(a->AddRectangle(0, 0, 1e6, 1e6, layout_->Layers->Id).Stored());
        ASSERT_TRUE(b->AddRectangle(bAt, 0, bAt + 1e6, 1e6, layout_->Layers->Id).Stored());
        const TVorMatrix near(1, 0, 0, 1, 0, 0), far(1, 0, 0, 1, 9e15, 0);
        ASSERT_TRUE(main_->AddSymbolRef(a->Index, &near).Stored());
        ASSERT_TRUE(main_->AddSymbolRef(a->Index, &far).Stored());
        layout_->UpdateBounds();
        layout_->SetActiveSymbol(main_);
        for (TVorObject* r = main_->GetObjectList(); r && r->Length() != 0; r = r->NextObject())
            r->Select();
        main_->EvaluateSelection();
        const std::vector<uint64_t> before = State(*layout_);
        vortest::OnModal([](TDlgReplaceInstances* d) {
            d->SymbolComboBox->setCurrentText(QStringLiteral("A"));
            d->NewSymbolComboBox->setCurrentText(QStringLiteral("B"));
            d->OkButton->click();
        });
        main_->UndoList->NewOperation();
        main_->ReplaceInstances();
        if (bAt != 0) {
            EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{kValue});
            EXPECT_EQ(State(*layout_), before);
        } else {
            EXPECT_TRUE(boxes_.texts.empty());
            for (const TVorObject* r : Placements(main_))
                EXPECT_EQ(r->SymbolIndex(), b->Index);
        }
        boxes_.texts.clear();
    }
}

// New wire widths applied to wires of C, which the main symbol places
// magnified near the edge of the range: the first wire, near C's origin,
// takes the width; the second, at C's far edge, would pass the range where
// C is placed. Refused whole, with its words: the first wire keeps its
// width and nothing is recorded for undo, to the selection or to every object
// (where a wire of the main symbol, whose list comes first, stays too).
TEST_F(PlacedRange, WireDefaultsAreLetInWholeOrNotAtAll)
{
    for (const bool selectionOnly : {true, false}) {
        SCOPED_TRACE(selectionOnly ? "selection" : "every object");
        Build(false);
        const int32_t layer = layout_->Layers->Id;
        const double nearWire[4] = {0, 0, 1e6, 0}, farWire[4] = {5.1e15, 0, 5.1111e15, 0};
        ASSERT_TRUE(c_->AddWire(nearWire, 2, 20, 0, layer).Stored());
        ASSERT_TRUE(c_->AddWire(farWire, 2, 20, 0, layer).Stored());
        ASSERT_TRUE(main_->AddWire(nearWire, 2, 20, 0, layer).Stored());
        layout_->UpdateBounds();
        layout_->SetActiveSymbol(c_);
        for (TVorObject* r = c_->GetObjectList(); r && r->Length() != 0; r = r->NextObject())
            r->Select();
        c_->EvaluateSelection();
        boxes_.texts.clear();
        const std::vector<uint64_t> before = State(*layout_);
        engine_->WireThickness = 1e12;
        WireAndRingSettings w;
        w.ApplyWireWidth = true;
        w.SelectionOnly = selectionOnly;
        EXPECT_FALSE(layout_->ApplyWireSettings(w));
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{kValue});
        EXPECT_EQ(State(*layout_), before);
        boxes_.texts.clear();
        // Within the range the widths are taken.
        engine_->WireThickness = 1e6;
        EXPECT_TRUE(layout_->ApplyWireSettings(w));
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_NE(State(*layout_), before);
    }
}

// A definition copied from another layout takes this layout's children by
// name: T, placed far out here, is given the records of a T whose child C
// lies at the origin, while this layout's C lies 1e15 nm out. The
// placement would then put C past the range: refused with its words and
// nothing changed; with this layout's C at the origin the copy goes
// through and names this layout's C.
TEST_F(PlacedRange, ACopiedDefinitionAnswersForTheChildrenItComesToPlace)
{
    for (const double cAt : {1e15, 0.0}) {
        SCOPED_TRACE(cAt);
        Fresh();
        TQ5Symbol* c = layout_->AddSymbol(2, "C");
        TQ5Symbol* t = layout_->AddSymbol(3, "T");
        ASSERT_TRUE(c->AddRectangle(cAt, 0, cAt + 1e6, 1e6, layout_->Layers->Id).Stored());
        ASSERT_TRUE(t->AddRectangle(0, 0, 1e6, 1e6, layout_->Layers->Id).Stored());
        const TVorMatrix far(1, 0, 0, 1, 9e15, 0);
        ASSERT_TRUE(main_->AddSymbolRef(t->Index, &far).Stored());
        layout_->UpdateBounds();

        TQ5Layout source;
        source.AddFirstLayer();
        TQ5Symbol* sourceC = source.AddSymbol(5, "C");
        TQ5Symbol* sourceT = source.AddSymbol(6, "T");
        ASSERT_TRUE(sourceC->AddRectangle(0, 0, 1e6, 1e6, source.Layers->Id).Stored());
        ASSERT_TRUE(sourceT->AddSymbolRef(sourceC->Index, nullptr).Stored());
        source.UpdateBounds();

        const std::vector<uint64_t> before = State(*layout_);
        const TStored copied = t->CopyData(sourceT);
        if (cAt != 0) {
            EXPECT_EQ(copied.Cause(), TStoreCause::BeyondRange);
            EXPECT_EQ(State(*layout_), before);
        } else {
            ASSERT_TRUE(copied.Stored());
            const std::vector<TVorObject*> placed = Placements(t);
            ASSERT_EQ(placed.size(), 1u);
            EXPECT_EQ(placed[0]->SymbolIndex(), c->Index);
        }
        EXPECT_TRUE(boxes_.texts.empty());
    }
}
