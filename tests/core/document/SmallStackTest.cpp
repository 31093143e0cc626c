// A chain of as many levels as a loaded layout may hold, one box in each,
// taken through every walk of the hierarchy a user starts (the view, each
// writer, the clipboard picture, copy into another layout, the measuring
// tools, flatten) with every stack at 512 kB: the main thread's, as under
// `ulimit -s 512`, and that of every thread started after it (the drawing
// threads among them). A walk that recursed once per level without asking
// for room ended the program.
#include "common/BoxTexts.h"
#include "common/ModalWatch.h"
#include "components/DlgAreaCalculator.h"
#include "components/DlgCrossSection.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/objects/VorObject.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6SymbolPanel.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestEngine.h"
#include "tests/common/TestSupport.h"
#include "tests/common/TestView.h"
#include "tests/core/formats/stream/GDSTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

constexpr double kUm = 1000.0;
// A sanitizer's frames are several times larger: there the stacks are four
// times as large, and the plain build is the one that holds the walks to
// 512 kB.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VOR_SANITIZED 1
#endif
#endif
#ifdef VOR_SANITIZED
constexpr size_t kStack = 2048 * 1024;
#else
constexpr size_t kStack = 512 * 1024;
#endif

// K0 .. K(levels - 1), each with a 10 um box (fifty to a row, 20 um apart)
// and, but the last, a placement of the next one.
std::string Chain(int levels)
{
    using namespace gdstest;
    std::string body;
    for (int i = 0; i < levels; ++i) {
        const double x = (i % 50) * 20 * kUm, y = (i / 50) * 20 * kUm;
        body += BeginStructure("K" + std::to_string(i)) +
                Boundary(1, {x, y, x + 10 * kUm, y, x + 10 * kUm, y + 10 * kUm, x, y + 10 * kUm, x, y});
        if (i + 1 < levels)
            body += Record(grSREF, gdNone) + Text(grSNAME, "K" + std::to_string(i + 1)) + XY({0, 0}) +
                    Record(grENDEL, gdNone);
        body += EndStructure();
    }
    return Head() + body + EndLib();
}

int Primitives(const TQ5Symbol* s)
{
    int n = 0;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        n += r->IsPrimitive() ? 1 : 0;
    return n;
}

class SmallStack : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The kernel grows the main thread's stack no further than the
        // limit; the threads started from now on get the same size.
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
        limit.rlim_cur = kStack;
        ASSERT_EQ(setrlimit(RLIMIT_STACK, &limit), 0);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kStack);
        ASSERT_EQ(pthread_setattr_default_np(&attr), 0);
        pthread_attr_destroy(&attr);
    }
    void SetUp() override
    {
        engine_->AutoBoolean = -1;
        engine_->BooleanLib = 0;
        // Every writer's options taken as they come, but the flattening
        // PostScript at a scale where no level is below a point, and the
        // bitmap over the boxes.
        old_ = SetDialogHook([](const char* entry, void* settings) {
            const std::string name = entry;
            if (name == "DoStlOptionsDlg")
                static_cast<STL_Settings*>(settings)->SelectedOnly = false;
            if (name == "DoPostscriptDlg") {
                auto* s = static_cast<PostscriptSettings*>(settings);
                s->KeepHierarchy = keepHierarchy_;
                s->UseMaskDimensions = false;
                s->Scale = 1000;
            }
            if (name == "ShowBmpExportDlg")
                *static_cast<BmpExportSettings*>(settings) = {-5 * kUm, -5 * kUm, 1005 * kUm, 4005 * kUm, 5 * kUm,
                                                              false};
            return true;
        });
    }
    void TearDown() override
    {
        SetDialogHook(old_);
        vortest::WaitUntil([] { return TWaitingThread::Running() == 0; });
        engine_.Reset();
    }

    std::unique_ptr<TQ5Layout> Load()
    {
        vortest::WriteFile(dir_ / "chain.gds", Chain(TQ5Layout::kMaxHierarchyDepth));
        auto layout = std::make_unique<TQ5Layout>();
        EXPECT_TRUE(layout->LoadFile((dir_ / "chain.gds").string(), 0));
        return layout;
    }
    int LayerId(const TQ5Layout& layout)
    {
        for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
            if (l->LayerNumber == 1)
                return l->Id;
        return -1;
    }

    static inline bool keepHierarchy_ = false;
    TKtDialogHook old_;
    vortest::TempDir dir_;
    vortest::BoxTexts boxes_;
    vortest::TestEngine engine_;
};

} // namespace

TEST_F(SmallStack, EveryWalkTakesTheDeepestChainOnStacksOf512kB)
{
    const auto layout = Load();
    ASSERT_TRUE(boxes_.texts.empty());
    TQ5Symbol* main = layout->Symbols;
    ASSERT_NE(main, nullptr);
    layout->UpdateBounds();

    // The view: its drawing threads look below every placement for labels.
    {
        const auto view = vortest::MakeTestView(layout.get(), 200, 200);
        view->Painting->SlotCount = 2;
        // As many levels as the editor's setting shows.
        view->NumLevels = 100;
        view->SetActiveSymbol(main);
        view->SetMinMax(-10 * kUm, -10 * kUm, 1010 * kUm, 4010 * kUm);
        QElapsedTimer timer;
        timer.start();
        while (view->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(view->Painting->Running());
        // The first level's box, at the lower left, is drawn.
        const QImage& image = *view->Renderer->GetSymbolDC();
        EXPECT_NE(image.pixel(2, 197) & 0xFFFFFF, image.pixel(100, 2) & 0xFFFFFF);

        // The symbol panel opens the whole tree, a row a level, and closes
        // it again.
        engine_->SetActiveView(view.get());
        TQ6SymbolPanel panel;
        panel.resize(240, 400);
        panel.Expand();
        EXPECT_FALSE(panel.Rows().empty());
        EXPECT_EQ(panel.GetSubtreeSize(main, 0), TQ5Layout::kMaxHierarchyDepth - 1);
        panel.Collapse();
        EXPECT_EQ(panel.GetSubtreeSize(main, 0), 0);
        engine_->SetActiveView(nullptr);
    }

    // Every writer of a layer, and of the whole layout: the CIF file
    // flattened too.
    const int id = LayerId(*layout);
    ASSERT_GE(id, 0);
    for (const bool keep : {false, true}) {
        keepHierarchy_ = keep;
        for (const char* type : {".gbr", ".tap", ".stl", ".bmp", ".eps", ".dxf", ".cif", ".gds", ".oas"}) {
            if (keep && std::string(type) != ".eps")
                continue;
            SCOPED_TRACE(type);
            TKtFileDialog dialog(nullptr);
            dialog.FileName = (dir_ / (std::string("layer") + type)).string();
            EXPECT_TRUE(layout->ExportLayer(&dialog, id));
            // A drill file holds holes only.
            const std::vector<std::u16string> said =
                std::string(type) == ".tap"
                    ? std::vector<std::u16string>{u"The layer contains shapes other than circles and rings. "
                                                  u"These objects have been ignored."}
                    : std::vector<std::u16string>{};
            EXPECT_EQ(boxes_.texts, said);
            boxes_.texts.clear();
        }
    }
    for (const bool flatten : {false, true}) {
        for (int filter = 1; filter <= 4; ++filter) {
            SCOPED_TRACE(filter);
            TKtFileDialog dialog(nullptr);
            dialog.FilterIndex = filter;
            dialog.Flatten = flatten;
            dialog.FileName = (dir_ / ("whole" + std::to_string(filter) + (flatten ? "f" : ""))).string();
            EXPECT_TRUE(layout->SaveFile(&dialog));
            boxes_.texts.clear();
        }
    }
    EXPECT_FALSE(layout->ClipboardPicture(QStringLiteral("image/png")).isEmpty());

    // Copied into another layout, the chain comes along whole.
    for (TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
        r->Select();
    main->EvaluateSelection();
    EXPECT_TRUE(main->SelectionContainsSymbolWithId(layout->FindSymbol("K9999")->Index, true));
    {
        TQ5Layout other;
        other.AddLayer(1, 0, u"one");
        EXPECT_EQ(other.Symbols->CopySelectionFrom(main), CopyResult::Copied);
        EXPECT_NE(other.FindSymbol("K9999"), nullptr);
    }
    main->DeSelectAll();
    main->EvaluateSelection();

    // The area of the layer and a cross section through every level.
    QString area;
    vortest::OnModal([&](TDlgAreaCalculator* d) {
        d->BtnCalculate->click();
        area = d->LabelArea->text();
        d->CancelButton->click();
    });
    layout->AreaCalculator();
    EXPECT_FALSE(area.isEmpty());
    main->Extra().Measurement[0] = 0;
    main->Extra().Measurement[1] = 5 * kUm;
    main->Extra().Measurement[2] = 1000 * kUm;
    main->Extra().Measurement[3] = 5 * kUm;
    main->MeasurementShown = 1;
    std::string section;
    vortest::OnModal([&](TDlgCrossSection* d) {
        section = d->CrossSectionText;
        d->CancelButton->click();
    });
    layout->ViewCrossSection();
    EXPECT_FALSE(section.empty());
    boxes_.texts.clear();

    // Flattened, the chain is its boxes.
    main->UndoList->NewOperation();
    EXPECT_TRUE(main->Flatten());
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(Primitives(main), TQ5Layout::kMaxHierarchyDepth);
}

// Groups in groups ten thousand deep, as a file may bring them, one box
// inside: drawn, merged, deleted with the group and taken back, and
// written again.
TEST_F(SmallStack, GroupsInGroupsTenThousandDeep)
{
    constexpr int kDepth = 10000;
    std::string cif = "L L1;\n";
    for (int i = 0; i < kDepth; ++i)
        cif += "(VorGroup 0 0 " + std::to_string(kDepth - i) + " 1);\n";
    cif += "B 10000 10000 5000 5000;\nE\n";
    vortest::WriteFile(dir_ / "groups.cif", cif);
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir_ / "groups.cif").string(), 0));
    ASSERT_TRUE(boxes_.texts.empty());
    TQ5Symbol* main = layout.Symbols;
    layout.UpdateBounds();
    {
        const auto view = vortest::MakeTestView(&layout, 100, 100);
        view->SetActiveSymbol(main);
        view->SetMinMax(-1000, -1000, 11000, 11000);
        QElapsedTimer timer;
        timer.start();
        while (view->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(view->Painting->Running());
    }
    const auto selectAll = [&] {
        for (TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (!r->HasFlag(ofMember))
                r->Select();
        main->EvaluateSelection();
    };
    selectAll();
    main->UndoList->NewOperation();
    layout.Merge();
    boxes_.texts.clear();
    main->Undo();
    selectAll();
    main->UndoList->NewOperation();
    main->DeleteSelection(false);
    EXPECT_EQ(main->GetObjectList() ? main->GetObjectList()->Length() : 0u, 0u);
    main->Undo();
    int records = 0;
    for (const TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
        ++records;
    EXPECT_EQ(records, kDepth + 1);
    TKtFileDialog dialog(nullptr);
    dialog.FilterIndex = 1;
    dialog.FileName = (dir_ / "again.cif").string();
    EXPECT_TRUE(layout.SaveFile(&dialog));
}

// Rings in rings two thousand deep, as a zone plate draws them: merged by
// the Clipper back end, whose result nests them, then written to Gerber and
// STL.
TEST_F(SmallStack, RingsInRingsTwoThousandDeep)
{
    constexpr int kRings = 2000;
    engine_->BooleanLib = 1;
    TQ5Layout layout;
    const int id = layout.AddLayer(1, 0, u"one")->Id;
    TQ5Symbol* main = layout.Symbols;
    // Each a square frame cut open along a line of no width.
    for (int k = 0; k < kRings; ++k) {
        const double o = (2 * k + 2) * kUm, i = (2 * k + 1) * kUm;
        vortest::AddPolygon(main, {-o, -o, o, -o, o, o, -o, o, -o, 0, -i, 0, -i, i, i, i, i, -i, -i, -i, -i, 0, -o, 0},
                            id);
    }
    layout.UpdateBounds();
    for (TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
        r->Select();
    main->EvaluateSelection();
    main->UndoList->NewOperation();
    layout.Merge();
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(Primitives(main), kRings);
    for (const char* type : {".gbr", ".stl"}) {
        SCOPED_TRACE(type);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / (std::string("rings") + type)).string();
        EXPECT_TRUE(layout.ExportLayer(&dialog, id));
        EXPECT_TRUE(boxes_.texts.empty());
    }
}
