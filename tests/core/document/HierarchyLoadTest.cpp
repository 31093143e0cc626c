// Large, deep and looping hierarchies through the layout's load and save:
// the symbol look-ups, the choice of the main symbol, loop repair and the
// depth limit.
#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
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
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TBoxes : vortest::BoxTexts {
    TBoxes() { answer = mrYes; }
    bool Has(const std::u16string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
};

const std::u16string kLoopText = u"The symbol hierarchy contained an infinite loop!\nOne or more symbol instances were "
                                 u"changed and now point to a dummy symbol.";

// Stored as a reader stores a file's placements, past the editing gate: the
// layouts written here may be as deep, or as looped, as a hostile file.
void Place(TQ5Symbol* s, int32_t index)
{
    const TQ5Layout::TReadScope asRead(s->Layout);
    std::vector<uint64_t> words(25, 0);
    reinterpret_cast<TDpSymbol*>(words.data())->Assign(index, nullptr);
    ASSERT_NE(s->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(words.data())] { return r; })).Record(), nullptr);
}

std::vector<int32_t> Placed(const TQ5Symbol* s)
{
    std::vector<int32_t> indices;
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        if (r->Kind() == okSymbol || r->Kind() == okArray)
            indices.push_back(r->SymbolIndex());
    return indices;
}

bool Save(TQ5Layout& layout, const fs::path& file)
{
    TKtFileDialog dialog(nullptr);
    dialog.SaveDialog = true;
    dialog.FileName = file.string();
    dialog.FilterIndex = TQ5Layout::GetLayoutFileType(file.string());
    return layout.SaveFile(&dialog);
}

// A chain of `cells` nested cells with a rectangle each; the main symbol is
// the top one.
void BuildChain(TQ5Layout& layout, int cells)
{
    layout.AddFirstLayer();
    for (int i = 1; i <= cells; ++i) {
        TQ5Symbol* s = i == cells ? layout.Symbols : layout.AddSymbol(i, "C" + std::to_string(i));
        ASSERT_NE(s, nullptr);
        vortest::Stored(s->AddRectangle(0, 0, 10.0 * i, 10, layout.Layers->Id).Record());
        if (i > 1)
            Place(s, i - 1);
    }
}

// The longest chain of placements below a symbol (the main symbol when none
// is given), in symbols.
int Depth(TQ5Layout& layout, TQ5Symbol* top = nullptr)
{
    int deepest = 0;
    TQ5Symbol* s = top ? top : layout.Symbols;
    for (int d = 1; s; ++d) {
        deepest = d;
        const std::vector<int32_t> placed = Placed(s);
        s = placed.empty() ? nullptr : layout.FindSymbol(placed.front());
    }
    return deepest;
}

bool HasMissingSymbol(const TQ5Layout& layout)
{
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        if (s->Name.starts_with("Missing"))
            return true;
    return false;
}

int NumSymbols(const TQ5Layout& layout)
{
    int n = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        ++n;
    return n;
}

} // namespace

TEST(HierarchyLoad, SymbolIndexFollowsAddRenameAndDelete)
{
    TQ5Layout layout;
    TQ5Symbol* a = layout.AddSymbol(4, "A");
    TQ5Symbol* b = layout.AddSymbol(9, "B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(layout.AddSymbol(4, "other"), nullptr);
    EXPECT_EQ(layout.AddSymbol(5, "B"), nullptr);
    EXPECT_EQ(layout.FindSymbol(std::string("B")), b);
    EXPECT_EQ(layout.FindSymbol(4), a);
    EXPECT_EQ(layout.FindSymbol(-1), layout.Symbols);

    a->SetName("Renamed");
    EXPECT_EQ(layout.FindSymbol(std::string("A")), nullptr);
    EXPECT_EQ(layout.FindSymbol(std::string("Renamed")), a);
    EXPECT_EQ(layout.FindSymbol(u"Renamed"), a);

    // An index changed in place is caught by the look-up that meets it.
    b->Index = 12;
    EXPECT_EQ(layout.FindSymbol(9), nullptr);
    EXPECT_EQ(layout.FindSymbol(12), b);

    EXPECT_TRUE(layout.DeleteSymbolDefinition(4));
    EXPECT_EQ(layout.FindSymbol(4), nullptr);
    EXPECT_EQ(layout.FindSymbol(std::string("Renamed")), nullptr);
    TQ5Symbol* c = layout.AddSymbol(4, "Renamed");
    EXPECT_EQ(layout.FindSymbol(std::string("Renamed")), c);
    EXPECT_EQ(layout.Symbols->Next, b);
    EXPECT_EQ(b->Next, c);
}

TEST(HierarchyLoad, ManyUnrelatedCellsAndTheMainSymbolChoice)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    layout.AddFirstLayer();
    // 3000 cells, all placed by the main symbol.
    const int cells = 3000;
    for (int i = 1; i <= cells; ++i) {
        TQ5Symbol* s = layout.AddSymbol(i, "C" + std::to_string(i));
        vortest::Stored(s->AddRectangle(0, 0, 10, 10, layout.Layers->Id).Record());
        Place(layout.Symbols, i);
    }
    ASSERT_TRUE(Save(layout, dir / "many.gds"));
    ASSERT_TRUE(layout.LoadFile((dir / "many.gds").string(), 0));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(layout.Symbols->Name, "MainSymbol");
    EXPECT_EQ(NumSymbols(layout), cells + 1);
    for (int i = 1; i <= cells; i += 499)
        EXPECT_EQ(layout.FindSymbol(std::string("C") + std::to_string(i))->NumInstances, 1);
}

// The file's top cell replaces the layout's own main symbol: the index
// follows without a rebuild, whichever end of the list the top came from.
TEST(HierarchyLoad, TheTakenTopKeepsTheSymbolIndexRight)
{
    for (const bool topLast : {false, true}) {
        SCOPED_TRACE(topLast);
        vortest::TempDir dir;
        TBoxes boxes;
        TQ5Layout layout;
        layout.AddFirstLayer();
        const int cells = 400;
        TQ5Symbol* top = topLast ? nullptr : layout.AddSymbol(cells + 1, "TOP");
        for (int i = 1; i <= cells; ++i)
            layout.AddSymbol(i, "C" + std::to_string(i))->AddRectangle(0, 0, 10, 10, layout.Layers->Id).Record();
        if (topLast)
            top = layout.AddSymbol(cells + 1, "TOP");
        for (int i = 1; i <= cells; ++i)
            Place(top, i);
        Place(layout.Symbols, cells + 1);
        ASSERT_TRUE(Save(layout, dir / "top.gds"));

        TQ5Layout read;
        ASSERT_TRUE(read.LoadFile((dir / "top.gds").string(), 0));
        const TQ5Symbol* main = read.Symbols;
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(read.FindSymbol(-1), main);
        EXPECT_EQ(read.FindSymbol(main->Name), main);
        for (int i = 1; i <= cells; ++i) {
            const TQ5Symbol* c = read.FindSymbol("C" + std::to_string(i));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(read.FindSymbol(c->Index), c);
            EXPECT_EQ(c->NumInstances, 1);
        }
        int listed = 0;
        for (const TQ5Symbol* s = read.Symbols; s; s = s->Next) {
            EXPECT_EQ(read.FindSymbol(s->Index), s);
            ++listed;
        }
        // An append after the load lands at the end of the list.
        TQ5Symbol* added = read.AddSymbol(read.GetFreeSymbolIndex(), "Added");
        ASSERT_NE(added, nullptr);
        const TQ5Symbol* tail = read.Symbols;
        while (tail->Next)
            tail = tail->Next;
        EXPECT_EQ(tail, added);
        EXPECT_EQ(NumSymbols(read), listed + 1);
        EXPECT_EQ(read.FindSymbol(std::string("Added")), added);
    }
}

// Cells read from a file carry no editing state until someone edits them:
// reading, the layout's walks, saving and freeing make none, in every format.
TEST(HierarchyLoad, ReadCellsStayWithoutEditingState)
{
    vortest::TempDir dir;
    for (const char* ext : {".gds", ".oas", ".cif"}) {
        SCOPED_TRACE(ext);
        TBoxes boxes;
        {
            TQ5Layout layout;
            layout.AddFirstLayer();
            for (int i = 1; i <= 4; ++i) {
                TQ5Symbol* s = layout.AddSymbol(i, "C" + std::to_string(i));
                vortest::Stored(s->AddRectangle(0, 0, 10.0 * i, 10, layout.Layers->Id).Record());
                if (i > 1)
                    Place(s, i - 1);
            }
            Place(layout.Symbols, 4);
            Place(layout.Symbols, 2);
            ASSERT_TRUE(Save(layout, dir / (std::string("plain") + ext)));
        }
        const fs::path again = dir / (std::string("again") + ext);
        {
            TQ5Layout layout;
            ASSERT_TRUE(layout.LoadFile((dir / (std::string("plain") + ext)).string(), 0));
            ASSERT_EQ(NumSymbols(layout), 5);
            layout.UpdateBounds();
            for (TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
                s->DeSelectAll();
                s->EvaluateSelection();
                s->ResetGridOffset();
                s->MinimizeMemory();
            }
            ASSERT_TRUE(Save(layout, again));
            for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
                EXPECT_EQ(s->MadeExtra(), nullptr) << s->Name;
                EXPECT_EQ(s->UndoList.Made(), nullptr) << s->Name;
                EXPECT_EQ(s->RedoList().Made(), nullptr) << s->Name;
                EXPECT_TRUE(s->UndoList.IsRecording()) << s->Name;
            }

            // The first edit makes it, and the symbol shows it.
            TQ5Symbol* c2 = layout.FindSymbol(std::string("C2"));
            ASSERT_NE(c2, nullptr);
            c2->OffsetGrid(3, 4);
            ASSERT_NE(c2->MadeExtra(), nullptr);
            EXPECT_EQ(c2->CExtra().GridOffsetX, 3);
            c2->Clear();
            EXPECT_EQ(c2->CExtra().GridOffsetY, 0);
        }
        TQ5Layout reread;
        ASSERT_TRUE(reread.LoadFile(again.string(), 0));
        EXPECT_EQ(NumSymbols(reread), 5);
        EXPECT_EQ(Depth(reread), 5);
        EXPECT_TRUE(boxes.texts.empty());
    }
}

TEST(HierarchyLoad, DeepChainsLoadAndTooDeepOnesAreCutWithTheText)
{
    const std::u16string depthText = u"The symbol hierarchy is deeper than 10000 levels.";
    const int limit = TQ5Layout::kMaxHierarchyDepth;
    const int cells = limit + 2500;
    vortest::TempDir dir;
    for (const char* ext : {".gds", ".oas", ".cif"}) {
        SCOPED_TRACE(ext);
        // Within the limit: kept as it is.
        {
            TBoxes boxes;
            TQ5Layout layout;
            BuildChain(layout, 3000);
            const fs::path file = dir / (std::string("chain") + ext);
            ASSERT_TRUE(Save(layout, file));
            ASSERT_TRUE(layout.LoadFile(file.string(), 0));
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_FALSE(layout.Incomplete);
            EXPECT_EQ(Depth(layout), 3000);
            EXPECT_EQ(layout.Symbols->Xmax, 30000);
        }
        // Beyond it, children written before their parents (C1 first): the
        // read stops at the placement that would make C10001 one level too
        // deep. C1 to C10000 are whole, C10001 keeps what came before that
        // placement, nothing behind it is read; the text comes once.
        TBoxes boxes;
        TQ5Layout layout;
        BuildChain(layout, cells);
        const fs::path file = dir / (std::string("deep") + ext);
        ASSERT_TRUE(Save(layout, file));
        ASSERT_TRUE(layout.LoadFile(file.string(), 0));
        EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), depthText), 1);
        EXPECT_TRUE(layout.Incomplete);
        TQ5Symbol* deepest = layout.FindSymbol("C" + std::to_string(limit));
        ASSERT_NE(deepest, nullptr);
        EXPECT_EQ(Depth(layout, deepest), limit);
        EXPECT_EQ(deepest->Xmax, 10.0 * limit);
        TQ5Symbol* cut = layout.FindSymbol("C" + std::to_string(limit + 1));
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->Records().Count(), 1u);
        EXPECT_TRUE(Placed(cut).empty());
        EXPECT_EQ(layout.FindSymbol("C" + std::to_string(limit + 2)), nullptr);
        EXPECT_EQ(layout.FindSymbol(std::string("DummySymbol")), nullptr);
        EXPECT_LT(NumSymbols(layout), limit + 5);

        const fs::path again = dir / (std::string("again") + ext);
        ASSERT_TRUE(Save(layout, again));
        TBoxes reread;
        TQ5Layout second;
        ASSERT_TRUE(second.LoadFile(again.string(), 0));
        EXPECT_FALSE(reread.Has(depthText));
        EXPECT_FALSE(second.Incomplete);
        EXPECT_EQ(NumSymbols(second), NumSymbols(layout));
    }

    // Symbol numbers far apart and negative ones are followed as well.
    std::string cif = "DS -7; 9 C0; L L1; B 100 100 50 50; DF;\n";
    for (int i = 1; i <= limit; ++i)
        cif += "DS " + std::to_string(i * 200000) + "; 9 C" + std::to_string(i) + "; C " +
               (i == 1 ? std::string("-7") : std::to_string((i - 1) * 200000)) + "; DF;\n";
    cif += "DS 3; 9 Behind; DF; E";
    vortest::WriteFile(dir / "sparse.cif", cif);
    TBoxes boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "sparse.cif").string(), 0));
    EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), depthText), 1);
    EXPECT_TRUE(Placed(layout.FindSymbol("C" + std::to_string(limit))).empty());
    EXPECT_EQ(layout.FindSymbol(std::string("Behind")), nullptr);
}

// The editor never makes what its loader would cut: on a chain as deep as
// a loaded layout may be, combining the main symbol's selection, placing a
// symbol in the deepest cell and pasting a placement there are refused
// before anything changes. One level less deep, the combined layout is
// saved and read back whole. Each layout holds more symbols than a chain
// may have levels, so that the depth is measured.
TEST(HierarchyLoad, AnEditThatWouldPassTheDepthIsRefused)
{
    const std::u16string refusal = u"The symbol hierarchy would be deeper than 10000 levels! Nothing was changed.";
    const int limit = TQ5Layout::kMaxHierarchyDepth;
    const TKtDialogHook old = SetDialogHook([](const char*, void*) { return true; });
    // A chain of `cells` levels, the main symbol's placement selected, and
    // a leaf "X" beside it.
    const auto build = [](TQ5Layout& layout, int cells) {
        BuildChain(layout, cells);
        vortest::Stored(layout.AddSymbol(limit + 1, "X")->AddRectangle(0, 0, 10, 10, layout.Layers->Id).Record());
        layout.Symbols->GetObjectList()->NextObject()->Select();
        layout.Symbols->EvaluateSelection();
    };
    const auto state = [](const TQ5Layout& layout) {
        std::vector<uint64_t> words;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
            words.push_back(s->Records().Used());
            words.push_back(s->UndoList->Top);
            if (s->Records().Data())
                words.insert(words.end(), s->Records().Data(), s->Records().Data() + s->Records().Used());
        }
        return words;
    };
    const struct {
        const char* name;
        std::function<void(TQ5Layout&)> edit;
    } roads[] = {
        {"combine", [](TQ5Layout& l) { l.Combine(); }},
        {"place a symbol in the deepest cell",
         [](TQ5Layout& l) { EXPECT_FALSE(ShowStoreCause(l.FindSymbol("C1")->InsertSymbolInstance(limit + 1, 0, 0))); }},
        {"paste a placement into the deepest cell",
         [](TQ5Layout& l) {
             TQ5Layout clipboard;
             clipboard.CopyLayers(&l);
             vortest::Stored(clipboard.AddSymbol(1, "Y")->AddRectangle(0, 0, 10, 10, l.Layers->Id).Record());
             Place(clipboard.Symbols, 1);
             clipboard.Symbols->GetObjectList()->Select();
             clipboard.Symbols->EvaluateSelection();
             l.SetActiveSymbol(l.FindSymbol("C1"));
             l.Paste(&clipboard);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        TQ5Layout layout;
        build(layout, limit);
        const std::vector<uint64_t> before = state(layout);
        TBoxes boxes;
        road.edit(layout);
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>{refusal});
        EXPECT_EQ(state(layout), before);
        EXPECT_EQ(NumSymbols(layout), limit + 1);
    }

    // Below the main symbol: the new symbol's chain (the main symbol places
    // the leaf first).
    const auto depth = [](TQ5Layout& l) { return 1 + Depth(l, l.FindSymbol(Placed(l.Symbols).back())); };
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    build(layout, limit - 1);
    Place(layout.Symbols, limit + 1);
    layout.Combine();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(depth(layout), limit);
    const fs::path file = dir / "combined.gds";
    ASSERT_TRUE(Save(layout, file));
    ASSERT_TRUE(layout.LoadFile(file.string(), 0));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(layout.Incomplete);
    EXPECT_EQ(depth(layout), limit);
    SetDialogHook(old);
}

// A paste that would make a symbol place itself is refused as a loop, by
// the symbols' names, however deep the hierarchy: the placement that would
// close the loop stays out, the rest of the selection arrives, and the
// depth is measured without it. From this layout's own copy and from
// another layout's that holds the same chain alike.
TEST(HierarchyLoad, APasteThatWouldMakeASymbolPlaceItselfNamesTheLoop)
{
    const int limit = TQ5Layout::kMaxHierarchyDepth;
    const std::string number = std::to_string(limit - 1);
    const std::u16string loop = u"Cannot insert parent symbol (C" + std::u16string(number.begin(), number.end()) +
                                u") into one of it's child symbols (C1)!";
    const TKtDialogHook old = SetDialogHook([](const char*, void*) { return true; });
    for (const bool fromAnother : {false, true}) {
        SCOPED_TRACE(fromAnother ? "from another layout" : "from this layout");
        TQ5Layout layout, other;
        BuildChain(layout, limit);
        TQ5Layout& from = fromAnother ? other : layout;
        if (fromAnother)
            BuildChain(other, limit);
        // The main symbol's rectangle and its placement of the chain.
        for (TVorObject* r = from.Symbols->GetObjectList(); r; r = r->NextObject())
            r->Select();
        from.Symbols->EvaluateSelection();
        TQ5Layout clipboard;
        from.Copy(&clipboard);
        TQ5Symbol* c1 = layout.FindSymbol("C1");
        layout.SetActiveSymbol(c1);
        TBoxes boxes;
        layout.Paste(&clipboard);
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>{loop});
        EXPECT_FALSE(c1->ContainsSubsymbol(c1->Index));
        EXPECT_TRUE(Placed(c1).empty());
        EXPECT_EQ(c1->Records().Count(), 2u);
        EXPECT_EQ(NumSymbols(layout), limit);
    }
    SetDialogHook(old);
}

TEST(HierarchyLoad, ParentsFirstChainsAreCutAfterReading)
{
    // A file that defines each cell before the cells it places cannot tell
    // the depth while it is read: every cell is kept, and the main symbol's
    // first levels stay whole down to the limit, where a dummy symbol takes
    // the rest's place.
    const std::u16string depthText = u"The symbol hierarchy is deeper than 10000 levels.";
    const int limit = TQ5Layout::kMaxHierarchyDepth;
    const int cells = limit + 2500;
    vortest::TempDir dir;
    std::string cif;
    for (int i = cells - 1; i >= 1; --i) {
        cif += "DS " + std::to_string(i) + "; 9 C" + std::to_string(i) + "; L L1; B 100 100 50 50;";
        if (i > 1)
            cif += " C " + std::to_string(i - 1) + ";";
        cif += " DF;\n";
    }
    cif += "L L1; B 100 100 50 50; C " + std::to_string(cells - 1) + "; E";
    vortest::WriteFile(dir / "deep.cif", cif);
    for (const char* ext : {".gds", ".oas", ".cif"}) {
        SCOPED_TRACE(ext);
        const fs::path file = dir / (std::string("deep") + ext);
        if (std::string(ext) != ".cif") {
            // The writers keep the order of the symbol list: the parents first.
            TQ5Layout layout;
            layout.AddFirstLayer();
            std::vector<TQ5Symbol*> made(cells);
            for (int i = cells - 1; i >= 1; --i)
                made[i] = layout.AddSymbol(i, "C" + std::to_string(i));
            for (int i = 1; i < cells; ++i) {
                vortest::Stored(made[i]->AddRectangle(0, 0, 10.0 * i, 10, layout.Layers->Id).Record());
                if (i > 1)
                    Place(made[i], i - 1);
            }
            vortest::Stored(layout.Symbols->AddRectangle(0, 0, 10, 10, layout.Layers->Id).Record());
            Place(layout.Symbols, cells - 1);
            ASSERT_TRUE(Save(layout, file));
        }
        TBoxes boxes;
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile(file.string(), 0));
        EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), depthText), 1);
        EXPECT_TRUE(layout.Incomplete);
        EXPECT_EQ(NumSymbols(layout), cells + 1);   // the cells and the dummy symbol
        EXPECT_EQ(Depth(layout), limit);
        EXPECT_NE(layout.FindSymbol(std::string("DummySymbol")), nullptr);
        EXPECT_FALSE(HasMissingSymbol(layout));

        const fs::path again = dir / (std::string("again") + ext);
        ASSERT_TRUE(Save(layout, again));
        boxes.texts.clear();
        ASSERT_TRUE(layout.LoadFile(again.string(), 0));
        EXPECT_FALSE(boxes.Has(depthText));
        EXPECT_EQ(NumSymbols(layout), cells + 1);
    }
}

TEST(HierarchyLoad, EveryLoopGetsTheLoopTextAndADummySymbol)
{
    vortest::TempDir dir;
    struct {
        const char* name;
        const char* cif;
        const char* main;
    } cases[] = {
        {"self", "DS 1; 9 A; L L1; B 10 10 5 5; C 1; DF; C 1; E", "A"},
        {"pair without top", "DS 1; 9 A; C 2; DF; DS 2; 9 B; L L1; B 10 10 5 5; C 1; DF; E", "A"},
        {"pair beside a top", "DS 1; 9 A; C 2; DF; DS 2; 9 B; C 1; DF; DS 3; 9 T; L L1; B 10 10 5 5; DF; C 3; E",
         "T"},
        {"below the top", "DS 1; 9 A; C 2; DF; DS 2; 9 B; C 1; DF; DS 3; 9 T; C 1; DF; C 3; E", "T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "loop.cif";
        vortest::WriteFile(file, c.cif);
        TBoxes boxes;
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile(file.string(), 0));
        EXPECT_TRUE(boxes.Has(kLoopText));
        EXPECT_EQ(layout.Symbols->Name, c.main);
        const TQ5Symbol* dummy = layout.FindSymbol(std::string("DummySymbol"));
        ASSERT_NE(dummy, nullptr);
        EXPECT_EQ(dummy->Records().Count(), 0u);
        EXPECT_FALSE(HasMissingSymbol(layout));
        // Nothing reaches itself any more.
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            EXPECT_FALSE(s->ContainsSubsymbol(s->Index)) << s->Name;

        // Saved and read again: no loop, nothing missing.
        for (const char* ext : {".gds", ".oas", ".cif"}) {
            const fs::path out = dir / (std::string("fixed") + ext);
            ASSERT_TRUE(Save(layout, out));
            TBoxes again;
            TQ5Layout reread;
            ASSERT_TRUE(reread.LoadFile(out.string(), 0));
            EXPECT_FALSE(again.Has(kLoopText)) << ext;
            EXPECT_FALSE(HasMissingSymbol(reread)) << ext;
        }
    }
}

TEST(HierarchyLoad, SelfPlacementInEveryFormat)
{
    vortest::TempDir dir;
    for (const char* ext : {".gds", ".oas", ".cif"}) {
        SCOPED_TRACE(ext);
        TBoxes boxes;
        TQ5Layout layout;
        layout.AddFirstLayer();
        TQ5Symbol* a = layout.AddSymbol(1, "A");
        vortest::Stored(a->AddRectangle(0, 0, 10, 10, layout.Layers->Id).Record());
        Place(a, 1);
        Place(layout.Symbols, 1);
        const fs::path file = dir / (std::string("self") + ext);
        ASSERT_TRUE(Save(layout, file));

        TQ5Layout reread;
        ASSERT_TRUE(reread.LoadFile(file.string(), 0));
        EXPECT_TRUE(boxes.Has(kLoopText));
        EXPECT_FALSE(HasMissingSymbol(reread));
        const TQ5Symbol* dummy = reread.FindSymbol(std::string("DummySymbol"));
        ASSERT_NE(dummy, nullptr);
        const TQ5Symbol* selfPlacing = reread.FindSymbol(std::string("A"));
        ASSERT_NE(selfPlacing, nullptr);
        EXPECT_EQ(Placed(selfPlacing), (std::vector<int32_t>{dummy->Index}));
    }
}

TEST(HierarchyLoad, AnEarlierDummySymbolKeepsItsContents)
{
    vortest::TempDir dir;
    const fs::path file = dir / "again.cif";
    vortest::WriteFile(file, "DS 5; 9 DummySymbol; L L1; B 10 10 5 5; DF; DS 1; 9 A; C 1; C 5; DF; C 1; E");
    TBoxes boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(file.string(), 0));
    EXPECT_TRUE(boxes.Has(kLoopText));
    const TQ5Symbol* old = layout.FindSymbol(std::string("DummySymbol"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->Records().Count(), 1u);
    const TQ5Symbol* fresh = layout.FindSymbol(std::string("DummySymbol_6"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Placed(layout.FindSymbol(std::string("A"))), (std::vector<int32_t>{6, 5}));
}

TEST(HierarchyLoad, CifCallOfAnUndefinedSymbolIsNamed)
{
    vortest::TempDir dir;
    const fs::path file = dir / "undefined.cif";
    vortest::WriteFile(file, "DS 1; 9 A; L L1; B 10 10 5 5; C 7; DF; C 1; E");
    TBoxes boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(file.string(), 0));
    EXPECT_TRUE(boxes.Has(u"Symbol 7 is called but not defined.\nIt is replaced by an empty symbol."));
    EXPECT_FALSE(boxes.Has(kLoopText));
}

namespace {

// The depth check as it was: the longest chain through `parent` and the
// tallest of `placed`, from every symbol's list of placed symbols.
bool PlainKeepsDepth(TQ5Layout& layout, TQ5Symbol* parent, TQ5Symbol* placed)
{
    std::vector<TQ5Symbol*> symbols;
    for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        symbols.push_back(s);
    std::unordered_map<const TQ5Symbol*, int> height, level;
    std::unordered_map<const TQ5Symbol*, std::vector<TQ5Symbol*>> children;
    for (TQ5Symbol* s : symbols)
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            if (TQ5Symbol* c = layout.FindSymbol(s->Subsymbols[i].index))
                children[s].push_back(c);
    // Heights in a post-order, without recursion: chains are 10,000 deep.
    for (TQ5Symbol* first : symbols) {
        if (height.count(first))
            continue;
        std::vector<std::pair<TQ5Symbol*, size_t>> stack{{first, 0}};
        height[first] = 0;
        while (!stack.empty()) {
            auto& [s, next] = stack.back();
            if (next < children[s].size()) {
                TQ5Symbol* c = children[s][next++];
                if (height.emplace(c, 0).second)
                    stack.push_back({c, 0});
                continue;
            }
            int h = 1;
            for (TQ5Symbol* c : children[s])
                h = std::max(h, height[c] + 1);
            height[s] = h;
            stack.pop_back();
        }
    }
    const auto tall = [&height](TQ5Symbol* s) { return height[s]; };
    // Levels in the order of decreasing height: a symbol stands higher
    // than everything it places.
    std::vector<TQ5Symbol*> order = symbols;
    std::stable_sort(order.begin(), order.end(), [&](TQ5Symbol* a, TQ5Symbol* b) { return tall(a) > tall(b); });
    for (TQ5Symbol* s : order) {
        level.emplace(s, 1);
        for (TQ5Symbol* c : children[s])
            level[c] = std::max(level[c], level[s] + 1);
    }
    return level[parent] + tall(placed) <= TQ5Layout::kMaxHierarchyDepth;
}

} // namespace

// A script placing 5,000 different cells into a layout of 20,000 pays for
// its placements, not for a walk of the hierarchy at each: the depths are
// walked once and then kept. Old main walked the whole hierarchy for every
// placement (5,000 walks of 20,000 symbols).
TEST(HierarchyLoad, ThousandsOfPlacementsWalkTheHierarchyOnce)
{
    constexpr int kCells = 20000, kPlaced = 5000;
    TQ5Layout layout;
    BuildChain(layout, 3);
    const int32_t layer = layout.Layers->Id;
    std::vector<int32_t> cells;
    for (int i = 0; i < kCells; ++i) {
        TQ5Symbol* s = layout.AddSymbol(100 + i, "cell" + std::to_string(i));
        vortest::Stored(s->AddRectangle(0, 0, 10, 10, layer).Record());
        cells.push_back(s->Index);
    }
    // A few cells place others, so that heights differ.
    for (int i = 0; i < 100; ++i)
        Place(layout.FindSymbol(cells[i]), cells[kCells - 1 - i]);
    TQ5Symbol* top = layout.Symbols;
    const uint64_t walks = layout.NestingWalks(), steps = layout.NestingSteps();
    TBoxes boxes;
    for (int i = 0; i < kPlaced; ++i)
        ASSERT_NE(top->InsertSymbolInstance(cells[i * 3], 100.0 * i, 0).Record(), nullptr);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_LE(layout.NestingWalks() - walks, 1u);
    // One walk reads each entry once; each placement after it reads its
    // own entry and raises the figures of the main symbol.
    EXPECT_LE(layout.NestingSteps() - steps, uint64_t(4 * (kCells + kPlaced)));
}

// Random placements, deletions, undos and new symbols on a layout whose
// chains come near the depth: each placement is refused exactly where the
// check made from scratch refuses it, and the figures kept between
// placements never refuse what it allows.
TEST(HierarchyLoad, KeptDepthsAnswerAsAWalkFromScratch)
{
    const int limit = TQ5Layout::kMaxHierarchyDepth;
    const std::u16string refusal = u"The symbol hierarchy would be deeper than 10000 levels! Nothing was changed.";
    TQ5Layout layout;
    // A chain C1 (bottom) .. C(limit - 31) below the main symbol, and a
    // chain of 60 free cells F0 (top) .. F59 beside it.
    BuildChain(layout, limit - 30);
    const int32_t layer = layout.Layers->Id;
    std::vector<TQ5Symbol*> free;
    for (int i = 0; i < 60; ++i) {
        free.push_back(layout.AddSymbol(limit + 100 + i, "F" + std::to_string(i)));
        vortest::Stored(free.back()->AddRectangle(0, 0, 10, 10, layer).Record());
        if (i > 0)
            Place(free[size_t(i) - 1], free.back()->Index);
    }
    const auto chain = [&layout](int k) { return layout.FindSymbol("C" + std::to_string(k)); };
    std::mt19937 rng(7);
    const auto any = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int refused = 0, placed = 0, gone = 0;
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int op = int(any(10));
        if (op < 6) {
            // A free cell into a free cell, or into a cell near the
            // chain's bottom; a cell near the chain's top into a free cell.
            TQ5Symbol* parent = free[any(free.size())];
            TQ5Symbol* child = free[any(free.size())];
            if (op < 3)
                parent = chain(1 + int(any(10)));
            else if (op == 3)
                child = chain(limit - 31 - int(any(30)));
            if (parent == child || child->ContainsSubsymbol(parent->Index) || parent->FindSubsymbol(child->Index))
                continue;
            const bool plain = PlainKeepsDepth(layout, parent, child);
            TBoxes boxes;
            parent->UndoList->NewOperation();
            const bool made = ShowStoreCause(parent->InsertSymbolInstance(child->Index, 0, 0));
            EXPECT_EQ(made, plain);
            EXPECT_EQ(boxes.texts, made ? std::vector<std::u16string>{} : std::vector<std::u16string>{refusal});
            (made ? placed : refused) += 1;
        } else if (op < 8) {
            // The last placement made here goes again, by delete or by undo;
            // the chains keep theirs.
            const size_t k = any(free.size() + 10);
            TQ5Symbol* s = k < free.size() ? free[k] : chain(int(k - free.size()) + 1);
            const bool link = s->Name.starts_with("C") ? s != chain(1) : s->Name.starts_with("F") && s != free[59];
            int count = 0;
            TVorObject* last = nullptr;
            for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                if (r->Kind() == okSymbol) {
                    last = r;
                    ++count;
                }
            if (count <= (link ? 1 : 0))
                continue;
            if (op == 6 && s->UndoList->GetCanUndo()) {
                s->Undo();
            } else {
                s->DeSelectAll();
                last->Select();
                s->EvaluateSelection();
                s->DeleteSelection(false);
            }
            EXPECT_TRUE(s->UpdateSubsymbolList().Stored());
        } else if (op == 8) {
            // A new cell, which places a cell near the top of the chain.
            TQ5Symbol* s = layout.AddSymbol(layout.GetFreeSymbolIndex(), "N" + std::to_string(round));
            TBoxes boxes;
            vortest::Stored(s->InsertSymbolInstance(chain(limit - 31 - int(any(5)))->Index, 0, 0).Record());
            free.push_back(s);
        } else {
            // A new cell nobody places goes.
            const size_t k = any(free.size());
            bool placedSomewhere = false;
            for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
                placedSomewhere = placedSomewhere || s->FindSubsymbol(free[k]->Index);
            if (k < 60 || placedSomewhere || !layout.CanDeleteDefinition(free[k]))
                continue;
            ASSERT_TRUE(layout.DeleteSymbolDefinition(free[k]->Index));
            free.erase(free.begin() + std::ptrdiff_t(k));
            ++gone;
        }
    }
    EXPECT_GT(refused, 20);
    EXPECT_GT(placed, 20);
    // A walk of the whole hierarchy only after a symbol went, or before a
    // refusal on figures a removal left too large.
    EXPECT_LE(layout.NestingWalks(), uint64_t(refused + gone + 1));
}

// A chain of 10,000 cells read after the depths were kept, each cell placing
// the one below twice and the first a leaf 5,000 times: the depths catch up
// with one walk, one step per placed symbol's entry, where placements taken
// one by one raised the figures of the whole chain below at each.
TEST(HierarchyLoad, ManyCellsReadAtOnceAreCaughtUpWithOneWalk)
{
    constexpr int kLevels = 10000, kPlacements = 5000;
    TQ5Layout layout;
    layout.AddFirstLayer();
    TQ5Symbol* leaf = layout.AddSymbol(1, "leaf");
    vortest::Stored(leaf->AddRectangle(0, 0, 1000, 1000, layout.Layers->Id).Record());
    EXPECT_EQ(layout.NestingLevel(leaf), 1u);
    {
        const TQ5Layout::TReadScope reading(&layout);
        TQ5Symbol* below = leaf;
        for (int level = 0; level < kLevels; ++level) {
            TQ5Symbol* s = layout.AddSymbol(level + 2, "level" + std::to_string(level + 1));
            for (int i = 0; i < (level == 0 ? kPlacements : 2); ++i) {
                const TVorMatrix at(1, 0, 0, 1, 2000.0 * i, 0);
                vortest::Stored(s->AddSymbolRef(below->Index, &at).Record());
            }
            below = s;
        }
    }
    const uint64_t walks = layout.NestingWalks(), steps = layout.NestingSteps();
    EXPECT_EQ(layout.NestingLevel(leaf), uint32_t(kLevels) + 1);
    EXPECT_LE(layout.NestingWalks() - walks, 1u);
    EXPECT_LE(layout.NestingSteps() - steps, uint64_t(4 * (kLevels + kPlacements)));
}

// A chain of cells defined bottom up through the editor's placements, each
// new cell placing the last: every placement raises the levels of the whole
// chain below, which are taken again only when asked. The steps stay within
// a few per placement, and the level of the bottom cell comes out exact.
TEST(HierarchyLoad, AChainDefinedBottomUpRaisesItsLevelsWhenAsked)
{
    constexpr int kCells = 3000;
    TQ5Layout layout;
    layout.AddFirstLayer();
    TQ5Symbol* bottom = layout.AddSymbol(1, "C1");
    vortest::Stored(bottom->AddRectangle(0, 0, 10, 10, layout.Layers->Id).Record());
    const uint64_t walks = layout.NestingWalks(), steps = layout.NestingSteps();
    TQ5Symbol* below = bottom;
    for (int i = 2; i <= kCells; ++i) {
        TQ5Symbol* s = layout.AddSymbol(i, "C" + std::to_string(i));
        ASSERT_TRUE(s->AddSymbolRef(below->Index, nullptr).Stored());
        below = s;
    }
    EXPECT_EQ(layout.NestingLevel(bottom), uint32_t(kCells));
    EXPECT_LE(layout.NestingWalks() - walks, 1u);
    EXPECT_LE(layout.NestingSteps() - steps, uint64_t(16) * kCells);
}
