// Every road that brings a placement into a symbol's records passes one
// gate: no symbol may come to place itself, and no chain may grow deeper
// than a load keeps. Undo and redo are roads like any other: each symbol
// keeps its own history, so a step recorded when it was sound may no
// longer be.

#include "SymbolTestSupport.h"

#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const int kLimit = TQ5Layout::kMaxHierarchyDepth;
const std::u16string kTooDeep = u"The symbol hierarchy would be deeper than 10000 levels! Nothing was changed.";

std::u16string Loop(const std::string& placed, const std::string& parent)
{
    const std::string text = "Cannot insert parent symbol (" + placed + ") into one of it's child symbols (" +
                             parent + ")!";
    return std::u16string(text.begin(), text.end());
}

// Its changes from now on are recorded, as those of a symbol the user
// opened.
void Edited(TQ5Symbol* s)
{
    s->UndoList->SetRecording(true);
    s->RedoList()->SetRecording(true);
}

// A cell with a box, `edited` or as a file gave it.
TQ5Symbol* Cell(TQ5Layout& layout, const std::string& name, bool edited = true)
{
    TQ5Symbol* s = layout.AddSymbol(layout.GetFreeSymbolIndex(), name);
    vortest::Stored(s->AddRectangle(0, 0, 10, 10, layout.Layers->Id).Record());
    if (edited)
        Edited(s);
    return s;
}

// The symbols each symbol's records place, read from the records.
std::vector<TQ5Symbol*> Children(TQ5Layout& layout, const TQ5Symbol* s)
{
    std::vector<TQ5Symbol*> out;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (r->Kind() == okSymbol || r->Kind() == okArray)
            if (TQ5Symbol* c = layout.FindSymbol(r->SymbolIndex()))
                out.push_back(c);
    return out;
}

// The plain answer from the records: 0 when a symbol places itself, else
// the levels of the longest chain.
int Levels(TQ5Layout& layout)
{
    enum { kNew, kOpen, kDone };
    std::unordered_map<const TQ5Symbol*, int> state, height;
    std::unordered_map<const TQ5Symbol*, std::vector<TQ5Symbol*>> children;
    for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        children[s] = Children(layout, s);
    int deepest = 0;
    for (TQ5Symbol* top = layout.Symbols; top; top = top->Next) {
        if (state[top] != kNew)
            continue;
        struct TFrame {
            TQ5Symbol* s;
            size_t next;
        };
        std::vector<TFrame> stack{{top, 0}};
        state[top] = kOpen;
        while (!stack.empty()) {
            TFrame& f = stack.back();
            const std::vector<TQ5Symbol*>& below = children[f.s];
            if (f.next < below.size()) {
                TQ5Symbol* c = below[f.next++];
                if (state[c] == kOpen)
                    return 0;
                if (state[c] == kNew) {
                    state[c] = kOpen;
                    stack.push_back({c, 0});
                }
                continue;
            }
            int h = 1;
            for (TQ5Symbol* c : below)
                h = std::max(h, height[c] + 1);
            height[f.s] = h;
            state[f.s] = kDone;
            deepest = std::max(deepest, h);
            stack.pop_back();
        }
    }
    return deepest;
}

void SelectAll(TQ5Layout& layout, TQ5Symbol* s)
{
    layout.SetActiveSymbol(s);
    layout.SelectAll(true);
}

// The first placement record of `s`, selected alone.
void SelectPlacement(TQ5Symbol* s)
{
    s->DeSelectAll();
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (r->Kind() == okSymbol || r->Kind() == okArray) {
            r->Select();
            break;
        }
    s->EvaluateSelection();
}

// A places B (B holds a box), ZA places A, TOP places A and ZA.
struct TAbz {
    TQ5Layout layout;
    TQ5Symbol *a, *b, *za, *top;
    TAbz()
    {
        layout.AddFirstLayer();
        top = layout.Symbols;
        top->UndoList->SetRecording(true);
        top->RedoList()->SetRecording(true);
        b = Cell(layout, "B");
        a = Cell(layout, "A");
        za = Cell(layout, "ZA");
        vortest::Stored(a->AddSymbolRef(b->Index, nullptr).Record());
        vortest::Stored(za->AddSymbolRef(a->Index, nullptr).Record());
        vortest::Stored(top->AddSymbolRef(a->Index, nullptr).Record());
        vortest::Stored(top->AddSymbolRef(za->Index, nullptr).Record());
    }
    // ZA's contents copied; A emptied; the copy pasted into B, which A no
    // longer places: B now places A.
    void CopyDeletePaste()
    {
        TQ5Layout clipboard;
        SelectAll(layout, za);
        layout.Copy(&clipboard);
        SelectAll(layout, a);
        layout.Delete();
        layout.SetActiveSymbol(b);
        layout.Paste(&clipboard);
    }
};

} // namespace

// The repeat: an undo in A that would give A back its placement of B,
// while B now places A, is refused with the loop's words and changes
// nothing; the step stays for a later undo once B lets A go.
TEST(PlacementGate, AnUndoThatWouldCloseALoopIsRefused)
{
    TAbz f;
    {
        vortest::BoxTexts boxes;
        f.CopyDeletePaste();
        EXPECT_TRUE(boxes.texts.empty());
    }
    ASSERT_EQ(Children(f.layout, f.b), std::vector<TQ5Symbol*>{f.a});
    ASSERT_TRUE(Children(f.layout, f.a).empty());
    f.layout.SetActiveSymbol(f.a);
    ASSERT_TRUE(f.layout.GetCanUndo());
    const std::vector<uint64_t> before = symtest::State(f.layout);
    {
        vortest::BoxTexts boxes;
        EXPECT_FALSE(f.a->Undo());
        f.layout.Undo();
        EXPECT_EQ(boxes.texts, (std::vector<std::u16string>{Loop("B", "A"), Loop("B", "A")}));
    }
    EXPECT_EQ(symtest::State(f.layout), before);
    EXPECT_TRUE(f.layout.GetCanUndo());
    EXPECT_GT(Levels(f.layout), 0);
    // B takes back its paste; A's undo then goes through.
    vortest::BoxTexts boxes;
    EXPECT_TRUE(f.b->Undo());
    EXPECT_TRUE(f.a->Undo());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Children(f.layout, f.a), std::vector<TQ5Symbol*>{f.b});
    EXPECT_TRUE(Children(f.layout, f.b).empty());
    // And B's redo of the paste is the one refused now.
    EXPECT_FALSE(f.b->Redo());
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{Loop("A", "B")});
    EXPECT_TRUE(f.b->RedoList().GetCanUndo());
    EXPECT_EQ(Levels(f.layout), 4);
}

// The same sequence where the step would make a chain deeper than a load
// keeps: A placed a chain of 5,000 cells and is pasted below the bottom of
// another of 5,000; its undo would stack 10,001 levels.
TEST(PlacementGate, AnUndoThatWouldPassTheDepthIsRefused)
{
    TQ5Layout layout;
    layout.AddFirstLayer();
    const auto chain = [&layout](const std::string& name, int cells) {
        std::vector<TQ5Symbol*> c;
        // As a file gave it.
        const TQ5Layout::TReadScope read(&layout);
        for (int i = 0; i < cells; ++i) {
            c.push_back(Cell(layout, name + std::to_string(i), false));
            if (i > 0)
                c.back()->AddSymbolRef(c[size_t(i) - 1]->Index, nullptr).Record();
        }
        Edited(c.front());
        return c;
    };
    const std::vector<TQ5Symbol*> p = chain("P", kLimit / 2), q = chain("Q", kLimit / 2);
    TQ5Symbol* a = Cell(layout, "A");
    TQ5Symbol* za = Cell(layout, "ZA");
    vortest::Stored(a->AddSymbolRef(p.back()->Index, nullptr).Record());
    vortest::Stored(za->AddSymbolRef(a->Index, nullptr).Record());
    {
        vortest::BoxTexts boxes;
        TQ5Layout clipboard;
        SelectAll(layout, za);
        layout.Copy(&clipboard);
        SelectAll(layout, a);
        layout.Delete();
        layout.SetActiveSymbol(q.front());
        layout.Paste(&clipboard);
        EXPECT_TRUE(boxes.texts.empty());
    }
    ASSERT_EQ(Children(layout, q.front()), std::vector<TQ5Symbol*>{a});
    EXPECT_EQ(Levels(layout), kLimit / 2 + 1);
    const std::vector<uint64_t> before = symtest::State(layout);
    vortest::BoxTexts boxes;
    EXPECT_FALSE(a->Undo());
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{kTooDeep});
    EXPECT_EQ(symtest::State(layout), before);
    EXPECT_EQ(Levels(layout), kLimit / 2 + 1);
}

// Each road that stores a placement, asked to make B place A while A places
// B: refused with the loop's words (or the road's own refusal), nothing
// changed. A primitive shows nothing itself: its caller shows the cause.
TEST(PlacementGate, EveryRoadRefusesALoop)
{
    const TVorMatrix at(1, 0, 0, 1, 0, 0);
    const struct {
        const char* name;
        std::function<void(TAbz&)> prepare;
        std::function<void(TAbz&)> road;
        std::vector<std::u16string> texts;
    } roads[] = {
        {"instance", nullptr, [&](TAbz& f) { EXPECT_FALSE(ShowStoreCause(f.b->AddSymbolRef(f.a->Index, &at))); },
         {Loop("A", "B")}},
        {"array", nullptr,
         [](TAbz& f) { EXPECT_FALSE(ShowStoreCause(f.b->AddArray(f.a->Index, 0, 0, 100, 0, 0, 100, 2, 2, 1, 0))); },
         {Loop("A", "B")}},
        {"instance record", nullptr,
         [&](TAbz& f) {
             std::vector<uint64_t> words(TDpSymbol::kLength + 1, 0);
             reinterpret_cast<TDpSymbol*>(words.data())->Assign(f.a->Index, &at);
             EXPECT_FALSE(ShowStoreCause(f.b->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(words.data())] { return r; }))));
         },
         {Loop("A", "B")}},
        {"itself", nullptr, [&](TAbz& f) { EXPECT_FALSE(ShowStoreCause(f.b->AddSymbolRef(f.b->Index, &at))); },
         {Loop("B", "B")}},
        {"insert", nullptr, [](TAbz& f) { EXPECT_FALSE(ShowStoreCause(f.b->InsertSymbolInstance(f.za->Index, 0, 0))); },
         {Loop("ZA", "B")}},
        {"paste from this layout", nullptr,
         [](TAbz& f) {
             TQ5Layout clipboard;
             f.layout.SetActiveSymbol(f.za);
             SelectPlacement(f.za);
             f.layout.Copy(&clipboard);
             f.za->DeSelectAll();
             f.layout.SetActiveSymbol(f.b);
             f.layout.Paste(&clipboard);
         },
         {Loop("A", "B")}},
        {"undo",
         [](TAbz& f) {
             // A lets B go, B takes A, A asks for B back.
             f.CopyDeletePaste();
         },
         [](TAbz& f) {
             f.layout.SetActiveSymbol(f.a);
             f.layout.Undo();
         },
         {Loop("B", "A")}},
        {"redo",
         [](TAbz& f) {
             // A lets B go, B takes A and gives it up, A takes B back.
             f.CopyDeletePaste();
             f.b->Undo();
             f.a->Undo();
         },
         [](TAbz& f) {
             f.layout.SetActiveSymbol(f.b);
             f.layout.Redo();
         },
         {Loop("A", "B")}},
        {"undo of a replacement",
         [](TAbz& f) {
             // A's placement of B becomes one of a leaf; B takes A.
             TQ5Symbol* leaf = Cell(f.layout, "L");
             TVorObject* r = f.a->GetObjectList()->NextObject();
             ASSERT_EQ(r->Kind(), okSymbol);
             std::vector<uint64_t> words(r->Words(), r->Words() + r->Length() + 1);
             reinterpret_cast<TVorObject*>(words.data())->SetSymbolIndex(leaf->Index);
             f.a->UndoList->NewOperation();
             vortest::Stored(f.a->ReplaceObjEx(
                 r, vorrec::Build([&] { return reinterpret_cast<const TVorObject*>(words.data()); })).Record());
             EXPECT_TRUE(f.a->UpdateSubsymbolList().Stored());
             f.b->UndoList->NewOperation();
             ASSERT_NE(f.b->AddSymbolRef(f.a->Index, nullptr).Record(), nullptr);
         },
         [](TAbz& f) {
             f.layout.SetActiveSymbol(f.a);
             f.layout.Undo();
         },
         {Loop("B", "A")}},
        {"replacement", nullptr,
         [](TAbz& f) {
             // B's box becomes a placement of ZA.
             TVorObject* box = f.b->GetObjectList();
             std::vector<uint64_t> words(TDpSymbol::kLength + 1, 0);
             reinterpret_cast<TDpSymbol*>(words.data())->Assign(f.za->Index, nullptr);
             EXPECT_FALSE(ShowStoreCause(f.b->ReplaceObjEx(
                           box, vorrec::Build([&] { return reinterpret_cast<const TVorObject*>(words.data()); }))));
         },
         {Loop("ZA", "B")}},
        {"insertion", nullptr,
         [](TAbz& f) {
             std::vector<uint64_t> words(TDpSymbol::kLength + 1, 0);
             reinterpret_cast<TDpSymbol*>(words.data())->Assign(f.a->Index, nullptr);
             EXPECT_FALSE(ShowStoreCause(f.b->InsertObj(f.b->GetObjectList(),
                                     vorrec::Build([&] { return reinterpret_cast<const TVorObject*>(words.data()); }))));
         },
         {Loop("A", "B")}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        TAbz f;
        {
            vortest::BoxTexts boxes;
            if (road.prepare)
                road.prepare(f);
            ASSERT_TRUE(boxes.texts.empty());
        }
        ASSERT_GT(Levels(f.layout), 0);
        const std::vector<uint64_t> before = symtest::State(f.layout);
        vortest::BoxTexts boxes;
        road.road(f);
        EXPECT_EQ(boxes.texts, road.texts);
        EXPECT_EQ(symtest::State(f.layout), before);
        EXPECT_GT(Levels(f.layout), 0);
    }
}

// A script that places one cell thousands of times asks the gate each
// time: a cell placed already adds no link, so only the first placement
// walks below it. Building a chain walks below each new placement once.
TEST(PlacementGate, PlacingACellAgainWalksNothing)
{
    constexpr int kCells = 1000, kPlacements = 5000;
    TQ5Layout layout;
    layout.AddFirstLayer();
    std::vector<TQ5Symbol*> chain;
    uint64_t visits = layout.LoopSearchVisits;
    vortest::BoxTexts boxes;
    for (int i = 0; i < kCells; ++i) {
        chain.push_back(Cell(layout, "C" + std::to_string(i)));
        if (i > 0)
            ASSERT_NE(chain.back()->AddSymbolRef(chain[size_t(i) - 1]->Index, nullptr).Record(), nullptr);
    }
    EXPECT_LE(layout.LoopSearchVisits - visits, uint64_t(kCells) * kCells / 2);
    visits = layout.LoopSearchVisits;
    TQ5Symbol* top = layout.Symbols;
    for (int i = 0; i < kPlacements; ++i) {
        const TVorMatrix at(1, 0, 0, 1, 10.0 * i, 0);
        ASSERT_NE(top->AddSymbolRef(chain.back()->Index, &at).Record(), nullptr);
    }
    EXPECT_LE(layout.LoopSearchVisits - visits, uint64_t(kCells));
    // The chain's top into its bottom: a loop, named, refused.
    EXPECT_FALSE(ShowStoreCause(chain.front()->AddSymbolRef(chain.back()->Index, nullptr)));
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{Loop("C" + std::to_string(kCells - 1), "C0")});
}

// Random places, deletions, pastes, undos and redos over a few cells,
// each keeping its own history: after every step no symbol places itself
// and no chain passes the depth. (Steps near the depth, with undo, are
// those of HierarchyLoad.KeptDepthsAnswerAsAWalkFromScratch.)
TEST(PlacementGate, RandomStepsNeverMakeALoopOrPassTheDepth)
{
    TQ5Layout layout;
    layout.AddFirstLayer();
    std::vector<TQ5Symbol*> cells;
    for (int i = 0; i < 8; ++i)
        cells.push_back(Cell(layout, "S" + std::to_string(i)));
    const std::vector<TQ5Symbol*>& parents = cells;
    const std::vector<TQ5Symbol*>& children = cells;
    std::mt19937 rng(105);
    const auto any = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    vortest::BoxTexts boxes;
    int placed = 0, refusedReplays = 0, replays = 0;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        TQ5Symbol* s = parents[any(parents.size())];
        const size_t texts = boxes.texts.size();
        switch (any(5)) {
        case 0: {
            s->UndoList->NewOperation();
            placed += s->InsertSymbolInstance(children[any(children.size())]->Index, 0, 0).Record() != nullptr;
            break;
        }
        case 1: {
            // One record of it, or all, goes.
            layout.SetActiveSymbol(s);
            if (any(3) == 0) {
                layout.SelectAll(true);
            } else {
                s->DeSelectAll();
                uint32_t n = uint32_t(any(std::max<uint64_t>(s->Records().Count(), 1)));
                for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                    if (n-- == 0) {
                        r->Select();
                        break;
                    }
                s->EvaluateSelection();
            }
            layout.Delete();
            break;
        }
        case 2: {
            TQ5Symbol* from = children[any(children.size())];
            if (any(2) == 0)
                SelectPlacement(from);
            else
                SelectAll(layout, from);
            layout.SetActiveSymbol(from);
            if (from->NumSelected == 0)
                break;
            TQ5Layout clipboard;
            layout.Copy(&clipboard);
            layout.SetActiveSymbol(s);
            layout.Paste(&clipboard);
            break;
        }
        default: {
            const bool undo = any(2) == 0;
            if (!(undo ? s->UndoList.GetCanUndo() : s->RedoList().GetCanUndo()))
                break;
            ++replays;
            const std::vector<uint64_t> before = symtest::State(layout);
            const bool done = undo ? s->Undo() : s->Redo();
            if (!done) {
                ++refusedReplays;
                EXPECT_EQ(symtest::State(layout), before);
                EXPECT_EQ(boxes.texts.size(), texts + 1);
            }
            break;
        }
        }
        for (size_t i = texts; i < boxes.texts.size(); ++i)
            EXPECT_TRUE(boxes.texts[i].starts_with(u"Cannot insert parent symbol (") || boxes.texts[i] == kTooDeep)
                << std::string(boxes.texts[i].begin(), boxes.texts[i].end());
        const int levels = Levels(layout);
        ASSERT_GT(levels, 0);
        ASSERT_LE(levels, kLimit);
    }
    EXPECT_GT(placed, 100);
    EXPECT_GT(replays, 300);
    EXPECT_GT(refusedReplays, 20);
}
