// A few cells that place each other many ways: at each level two cells, each
// placing both cells of the level below, one of them as a 2 x 1 array. Fifty
// levels are a hundred cells and some 2^50 ways down. The walks a user starts
// on such a file (copies into another layout, the symbol panel's search and
// its opening of the tree, the cross section) take each cell once, or, where
// the answer is one per way down, refuse with their words and change nothing.
#include "common/BoxTexts.h"
#include "common/ModalWatch.h"
#include "components/DlgCrossSection.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/objects/VorObject.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/Q6SymbolPanel.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestEngine.h"
#include "tests/common/TestSupport.h"
#include "tests/common/TestView.h"
#include "tests/core/formats/stream/GDSTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLevels = 50;
constexpr double kUm = 1000.0;

std::string Ref(const std::string& name)
{
    using namespace gdstest;
    return Record(grSREF, gdNone) + Text(grSNAME, name) + XY({0, 0}) + Record(grENDEL, gdNone);
}

std::string TwoByOne(const std::string& name)
{
    using namespace gdstest;
    return Record(grAREF, gdNone) + Text(grSNAME, name) + Record(grCOLROW, gdInt2, Int2({2, 1})) +
           XY({0, 0, 20 * kUm, 0, 0, 10 * kUm}) + Record(grENDEL, gdNone);
}

// TOP places A1, B1 and then C; Ai and Bi place A(i+1) (Ai as an array)
// and B(i+1); the last level and Z hold a 10 um box. Z is placed by C only.
std::string Diamond(int levels)
{
    using namespace gdstest;
    const auto a = [](int i) { return "A" + std::to_string(i); };
    const auto b = [](int i) { return "B" + std::to_string(i); };
    const std::string box = Boundary(1, {0, 0, 10 * kUm, 0, 10 * kUm, 10 * kUm, 0, 10 * kUm, 0, 0});
    std::string body = BeginStructure("TOP") + Ref(a(1)) + Ref(b(1)) + Ref("C") + EndStructure();
    for (int i = 1; i <= levels; ++i) {
        const std::string below = i < levels ? Ref(b(i + 1)) : box;
        body += BeginStructure(a(i)) + (i < levels ? TwoByOne(a(i + 1)) : "") + below + EndStructure();
        body += BeginStructure(b(i)) + (i < levels ? Ref(a(i + 1)) : "") + below + EndStructure();
    }
    body += BeginStructure("C") + Ref("Z") + EndStructure() + BeginStructure("Z") + box + EndStructure();
    return Head() + body + EndLib();
}

size_t SymbolCount(const TQ5Layout& layout)
{
    size_t n = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        ++n;
    return n;
}

// The copy as it was: every definition below, made or replaced by name,
// once per way down.
bool PlainCopy(TQ5Symbol* target, TQ5Symbol* source)
{
    TQ5Layout* layout = target->Layout;
    for (uint32_t i = 0; i < source->NumSubsymbols; ++i) {
        TQ5Symbol* child = source->ResolveChild(source->Subsymbols[i]);
        if (!child)
            continue;
        TQ5Symbol* to = layout->FindSymbol(child->Name);
        if (!to)
            to = layout->AddSymbol(layout->FindSymbol(child->Index) ? layout->GetFreeSymbolIndex() : child->Index,
                                   child->Name);
        if (!to || !PlainCopy(to, child))
            return false;
    }
    return target->CopyData(source).Stored();
}

// The search as it was: the first symbol, depth first, that places `wanted`.
TQ5Symbol* PlainParent(TQ5Symbol* s, const TQ5Symbol* wanted)
{
    for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
        if (s->ResolveChild(s->Subsymbols[i]) == wanted)
            return s;
    for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
        if (TQ5Symbol* child = s->ResolveChild(s->Subsymbols[i]))
            if (TQ5Symbol* hit = PlainParent(child, wanted))
                return hit;
    return nullptr;
}

// The rows of the whole tree below a symbol, one per way down.
int PlainRows(TQ5Symbol* s)
{
    int rows = 0;
    for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
        if (TQ5Symbol* child = s->ResolveChild(s->Subsymbols[i]))
            rows += std::max(1, s->Subsymbols[i].refCount) * (1 + PlainRows(child));
    return rows;
}

class SharedCellWalks : public testing::Test {
protected:
    std::unique_ptr<TQ5Layout> Load(const fs::path& file)
    {
        auto layout = std::make_unique<TQ5Layout>();
        EXPECT_TRUE(layout->LoadFile(file.string(), 0));
        layout->UpdateBounds();
        // A library of many top cells asks for its main one: the default.
        boxes_.texts.clear();
        return layout;
    }
    std::unique_ptr<TQ5Layout> LoadDiamond(int levels)
    {
        vortest::WriteFile(dir_ / "diamond.gds", Diamond(levels));
        auto layout = Load(dir_ / "diamond.gds");
        EXPECT_EQ(SymbolCount(*layout), 2u * levels + 3u);
        return layout;
    }
    std::vector<fs::path> Samples() const
    {
        const fs::path data = vortest::TestDataDir();
        return {data / "cif" / "npn_array16.cif", data / "cif" / "gas-sensor.cif", data / "cif" / "memslib.cif",
                data / "cif" / "micro-hot-plate.cif", data / "cif" / "qq.cif", data / "gds" / "librecell.gds",
                data / "gds" / "proof_lib.gds"};
    }

    vortest::TempDir dir_;
    vortest::BoxTexts boxes_;
    vortest::TestEngine engine_;
};

} // namespace

// Pasted into another layout and dropped there, the cells come along once
// each; the overwrite check looks at each once too.
TEST_F(SharedCellWalks, CopiesTakeEachCellOnce)
{
    const auto layout = LoadDiamond(kLevels);
    TQ5Symbol* main = layout->FindSymbol("TOP");
    ASSERT_NE(main, nullptr);
    const size_t symbols = SymbolCount(*layout);
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "drop" : "paste");
        TQ5Layout other;
        other.AddLayer(1, 0, u"one");
        if (drop) {
            ASSERT_NE(other.InsertDroppedSymbol(main), nullptr);
        } else {
            for (TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
                r->Select();
            main->EvaluateSelection();
            EXPECT_EQ(other.Symbols->CopySelectionFrom(main), CopyResult::Copied);
            main->DeSelectAll();
            main->EvaluateSelection();
        }
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{});
        EXPECT_NE(other.FindSymbol("A" + std::to_string(kLevels)), nullptr);
        EXPECT_NE(other.FindSymbol("Z"), nullptr);
        // The copy and the check before it: each cell twice at most.
        EXPECT_LE(other.SymbolVisits, 2 * symbols);

        // A second copy would replace what differs here: named once, each
        // cell looked at once.
        ASSERT_NE(vortest::AddRect(other.FindSymbol("Z"), 0, 0, 20 * kUm, 20 * kUm, other.Layers->Id), nullptr);
        const uint64_t before = other.SymbolVisits;
        std::vector<std::string> names;
        std::unordered_set<const TQ5Symbol*> checked;
        EXPECT_FALSE(main->CheckOverwrite(&names, &other, other.Symbols->Index, checked));
        EXPECT_EQ(names, std::vector<std::string>{"Z"});
        EXPECT_LE(other.SymbolVisits - before, symbols);
    }
}

// On ordinary libraries the copy is the one the plain walk made.
TEST_F(SharedCellWalks, CopiesMatchThePlainWalkOnSamples)
{
    std::vector<fs::path> files = Samples();
    vortest::WriteFile(dir_ / "small.gds", Diamond(8));
    files.push_back(dir_ / "small.gds");
    int copies = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto layout = Load(file);
        TQ5Layout walked, plain;
        // Every cell that places others, each into a copy of its own.
        int copied = 0;
        for (TQ5Symbol* s = layout->Symbols; s && copied < 100; s = s->Next) {
            if (s->NumSubsymbols == 0)
                continue;
            const std::string name = "copy" + std::to_string(++copied);
            ASSERT_TRUE(walked.AddSymbol(walked.GetFreeSymbolIndex(), name)->CopyFrom(s).Stored());
            ASSERT_TRUE(PlainCopy(plain.AddSymbol(plain.GetFreeSymbolIndex(), name), s));
        }
        copies += copied;
        EXPECT_EQ(SymbolCount(walked), SymbolCount(plain));
        for (TQ5Symbol* s = walked.Symbols; s; s = s->Next) {
            TQ5Symbol* twin = plain.FindSymbol(s->Name);
            ASSERT_NE(twin, nullptr) << s->Name;
            EXPECT_EQ(s->Index, twin->Index) << s->Name;
            EXPECT_TRUE(s->IsIdentical(twin)) << s->Name;
        }
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{});
    }
    // The chain's sixteen, and the samples'.
    EXPECT_GT(copies, 16);
}

// The panel: closing a symbol that was made active elsewhere finds its
// parent with a look at each cell; opening the whole tree, or a row with
// everything below it, is refused with its words and leaves the tree as it
// was, while a row opened one level shows its placements.
TEST_F(SharedCellWalks, SymbolPanelSearchesEachCellOnceAndOpensOnlyWhatFits)
{
    const auto layout = LoadDiamond(kLevels);
    const auto view = vortest::MakeTestView(layout.get(), 200, 200);
    engine_->SetActiveView(view.get());
    TQ6SymbolPanel panel;
    panel.resize(240, 400);
    // The rows of the tree, as the next paint numbers them.
    const auto shown = [&panel] {
        panel.Rows();
        return panel.ItemCount();
    };
    panel.Collapse();
    ASSERT_EQ(shown(), 1);
    TQ5Symbol* main = layout->GetActiveSymbol();
    const size_t symbols = SymbolCount(*layout);

    view->SetActiveSymbol(layout->FindSymbol("Z"));
    const uint64_t before = layout->SymbolVisits;
    panel.CloseSymbol();
    EXPECT_EQ(layout->GetActiveSymbol(), layout->FindSymbol("C"));
    EXPECT_LE(layout->SymbolVisits - before, symbols);

    // The memory the tree may fill set to 4194304 rows.
    SymbolPanelMemory = 4194304 * 16;
    const std::u16string refused = u"The tree opens into more than 4194304 rows, more than the symbol panel can "
                                   u"sensibly show. Nothing was changed.";
    view->SetActiveSymbol(main);
    panel.Collapse();
    panel.Expand();
    EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{refused});
    EXPECT_EQ(shown(), 1);
    boxes_.texts.clear();
    panel.PopupSymbol = main;
    panel.PopupRow = 0;
    panel.ExpandSubtree(0);
    EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{refused});
    EXPECT_EQ(shown(), 1);
    EXPECT_LE(layout->SymbolVisits - before, 4 * symbols);
    boxes_.texts.clear();

    // One level at a time, as far as the user opens it.
    panel.ToggleSubtree(0, false);
    EXPECT_EQ(shown(), 4);
    panel.ToggleSubtree(1, false);
    EXPECT_EQ(shown(), 6);
    EXPECT_EQ(panel.GetSubtreeSize(main, 0), 5);
    EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{});
    SymbolPanelMemory = 0;
    engine_->SetActiveView(nullptr);
}

// On ordinary libraries and a small chain the search finds the parent the
// plain walk found, and the whole tree still opens.
TEST_F(SharedCellWalks, SymbolPanelSearchMatchesThePlainWalk)
{
    std::vector<fs::path> files = Samples();
    vortest::WriteFile(dir_ / "small.gds", Diamond(5));
    files.push_back(dir_ / "small.gds");
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto layout = Load(file);
        const auto view = vortest::MakeTestView(layout.get(), 200, 200);
        engine_->SetActiveView(view.get());
        TQ6SymbolPanel panel;
        panel.resize(240, 400);
        panel.Collapse();
        TQ5Symbol* main = layout->GetActiveSymbol();
        int tried = 0;
        for (TQ5Symbol* s = layout->Symbols; s && tried < 200; s = s->Next, ++tried) {
            if (s == main)
                continue;
            panel.Collapse();
            view->SetActiveSymbol(s);
            panel.CloseSymbol();
            TQ5Symbol* parent = PlainParent(main, s);
            EXPECT_EQ(layout->GetActiveSymbol(), parent ? parent : s) << s->Name;
        }
        panel.Expand();
        panel.Rows();
        EXPECT_EQ(panel.ItemCount(), 1 + PlainRows(layout->Symbols));
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{});
        engine_->SetActiveView(nullptr);
    }
}

// The cross section of the chain would cut each of its 2^50 boxes: it is
// refused before the walk; that of an ordinary library is cut as before.
TEST_F(SharedCellWalks, CrossSectionIsRefusedPastTheBudget)
{
    for (const bool hostile : {true, false}) {
        SCOPED_TRACE(hostile ? "chain" : "sample");
        const auto layout = hostile ? LoadDiamond(kLevels) : Load(Samples()[0]);
        TQ5Symbol* main = layout->FindSymbol(-1);
        ASSERT_NE(main, nullptr);
        layout->SetActiveSymbol(main);
        const double y = (main->Ymin + main->Ymax) / 2;
        main->Extra().Measurement[0] = main->Xmin - 1;
        main->Extra().Measurement[1] = y;
        main->Extra().Measurement[2] = main->Xmax + 1;
        main->Extra().Measurement[3] = y;
        main->MeasurementShown = 1;
        std::string section;
        vortest::OnModal([&](TDlgCrossSection* d) {
            section = d->CrossSectionText;
            d->CancelButton->click();
        });
        layout->ViewCrossSection();
        if (hostile) {
            EXPECT_TRUE(section.empty());
            EXPECT_EQ(boxes_.texts,
                      std::vector<std::u16string>{u"The active symbol expands to more than 4194304 shapes or 67108864 "
                                                  u"symbol placements, more than a cross section can sensibly cut. "
                                                  u"Nothing was calculated."});
        } else {
            EXPECT_FALSE(section.empty());
            EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{});
        }
        boxes_.texts.clear();
    }
}
