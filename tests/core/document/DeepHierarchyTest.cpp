// Deep hierarchies as a file brings them: every writer, the picture, the
// flatten and the booleans take all of a chain the loader keeps, and a file
// whose placements multiply level by level is refused at once with a word.
#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/exchange/SavePS.h"
#include "core/files/SafeFile.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestEngine.h"
#include "tests/common/TestSupport.h"
#include "tests/core/formats/stream/GDSTestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kUm = 1000.0;

// The box of the chain's level i (from 0): 10 um squares 20 um apart, fifty
// to a row, so that no two touch.
std::string Box(int i)
{
    const double x = (i % 50) * 20 * kUm, y = (i / 50) * 20 * kUm;
    return gdstest::Boundary(1, {x, y, x + 10 * kUm, y, x + 10 * kUm, y + 10 * kUm, x, y + 10 * kUm, x, y});
}

std::string Placement(const std::string& name)
{
    using namespace gdstest;
    return Record(grSREF, gdNone) + Text(grSNAME, name) + XY({0, 0}) + Record(grENDEL, gdNone);
}

// K0 .. K(levels - 1), each with its box and (but the last) a placement of
// the next one.
std::string Chain(int levels)
{
    using namespace gdstest;
    std::string body;
    for (int i = 0; i < levels; ++i)
        body += BeginStructure("K" + std::to_string(i)) + Box(i) +
                (i + 1 < levels ? Placement("K" + std::to_string(i + 1)) : std::string()) + EndStructure();
    return Head() + body + EndLib();
}

// The same boxes in one structure, in the order the walk meets them.
std::string Flat(int levels)
{
    using namespace gdstest;
    std::string boxes;
    for (int i = 0; i < levels; ++i)
        boxes += Box(i);
    return File(boxes);
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Answers every writer's options dialog with OK: STL takes every shape,
// PostScript flattens at a scale of 1000 (or, keeping the hierarchy, takes
// the defaults), the bitmap covers the boxes at 2 um.
class WriterOptions {
public:
    explicit WriterOptions(bool keepHierarchy = false)
    {
        old_ = SetDialogHook([keepHierarchy](const char* entry, void* settings) {
            const std::string name = entry;
            if (name == "DoStlOptionsDlg")
                static_cast<STL_Settings*>(settings)->SelectedOnly = false;
            if (name == "DoPostscriptDlg" && !keepHierarchy) {
                auto* s = static_cast<PostscriptSettings*>(settings);
                s->KeepHierarchy = false;
                s->UseMaskDimensions = false;
                // A point on the page is 0.35 um: no level is below it.
                s->Scale = 1000;
            }
            if (name == "ShowBmpExportDlg")
                *static_cast<BmpExportSettings*>(settings) = {-5 * kUm, -5 * kUm, 1005 * kUm, 805 * kUm, 2 * kUm,
                                                              false};
            return true;
        });
    }
    ~WriterOptions() { SetDialogHook(old_); }
    WriterOptions(const WriterOptions&) = delete;
    WriterOptions& operator=(const WriterOptions&) = delete;

private:
    TKtDialogHook old_;
};

// How deep the procedure calls of a PostScript file nest when it runs,
// and how many procedures it defines.
std::pair<int, int> CallNesting(const std::string& ps)
{
    static const QRegularExpression call(QStringLiteral("(?:^| )sym(\\d+)\r?$"));
    std::unordered_map<int, std::vector<int>> calls;
    std::vector<int>* into = &calls[-1];
    int defined = 0;
    for (const QString& line : QString::fromStdString(ps).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("/sym"))) {
            into = &calls[line.mid(4).section(QLatin1Char(' '), 0, 0).toInt()];
            ++defined;
        } else if (line.startsWith(QStringLiteral("} def"))) {
            into = &calls[-1];
        } else if (const QRegularExpressionMatch m = call.match(line); m.hasMatch()) {
            into->push_back(m.captured(1).toInt());
        }
    }
    // Depth first without recursion: a file may nest ten thousand deep.
    std::unordered_map<int, int> depth;
    std::vector<std::pair<int, size_t>> path{{-1, 0}};
    while (!path.empty()) {
        auto& [at, next] = path.back();
        const std::vector<int>& below = calls[at];
        if (next < below.size()) {
            const int callee = below[next++];
            if (!depth.count(callee))
                path.emplace_back(callee, 0);
            continue;
        }
        int deepest = 0;
        for (const int callee : below)
            deepest = std::max(deepest, depth[callee] + 1);
        depth[at] = deepest;
        path.pop_back();
    }
    return {depth[-1], defined};
}

// Ghostscript's one-bit picture of an EPS file at `dpi` (kept beside the
// build trees, see RunPeerCached); `said` receives anything it printed,
// which a file it runs to the end leaves empty. Null when it failed or is
// not installed.
QImage GhostscriptPicture(const fs::path& eps, int dpi, std::string& said)
{
    const fs::path png = eps.string() + ".png";
    vortest::PeerRun run;
    run.program = "gs";
    run.arguments = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pngmono", "-r" + std::to_string(dpi),
                     "-dEPSCrop", "-sOutputFile=" + png.string(), eps.string()};
    run.inputs = {eps};
    run.outputs = {png};
    const vortest::PeerResult result = vortest::RunPeerCached(run);
    said = result.out + result.err;
    if (!result.finished || result.exitCode != 0) {
        said += "\nexit " + std::to_string(result.exitCode);
        return {};
    }
    return QImage(QString::fromStdString(png.string()));
}

// What Ghostscript's bounding box device prints on a PostScript file (the
// box, or its error), run under limits of time and memory; the exit status
// follows when it failed.
std::string GhostscriptBox(const fs::path& ps)
{
    vortest::PeerRun run;
    run.program = "prlimit";
    run.arguments = {"--as=4000000000", "--cpu=300", "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                     "-sDEVICE=bbox", ps.string()};
    run.inputs = {ps};
    const vortest::PeerResult result = vortest::RunPeerCached(run);
    std::string said = result.out + result.err;
    if (!result.finished || result.exitCode != 0)
        said += "\nexit " + std::to_string(result.exitCode);
    return said;
}

// Whether Ghostscript ran the file to its end: its bounding box and nothing
// else.
testing::AssertionResult Drawn(const std::string& said)
{
    static const QRegularExpression box(QStringLiteral("^%%BoundingBox: \\d+ \\d+ \\d+ \\d+\\s+"
                                                       "%%HiResBoundingBox: [\\d. ]+$"));
    if (box.match(QString::fromStdString(said)).hasMatch())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << said.substr(0, 300);
}

class DeepHierarchy : public testing::Test {
protected:
    void SetUp() override
    {
        engine_->AutoBoolean = -1;
        engine_->BooleanLib = 0;
    }
    void TearDown() override
    {
        vortest::WaitUntil([] { return TWaitingThread::Running() == 0; });
        engine_.Reset();
    }

    // The layout the file (written under `name`) loads as.
    std::unique_ptr<TQ5Layout> Load(const std::string& name, const std::string& bytes)
    {
        vortest::WriteFile(dir_ / name, bytes);
        auto layout = std::make_unique<TQ5Layout>();
        EXPECT_TRUE(layout->LoadFile((dir_ / name).string(), 0)) << name;
        return layout;
    }
    // GDS-II layer 1 exported through the layout as a user does; the
    // file's bytes.
    std::string Export(TQ5Layout& layout, const std::string& name, bool expected = true)
    {
        int id = -1;
        for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
            if (l->LayerNumber == 1)
                id = l->Id;
        EXPECT_GE(id, 0);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / name).string();
        EXPECT_EQ(layout.ExportLayer(&dialog, id), expected) << name;
        return fs::exists(dialog.FileName) ? vortest::ReadFile(dialog.FileName) : std::string();
    }

    vortest::TempDir dir_;
    vortest::BoxTexts boxes_;
    vortest::TestEngine engine_;
};

constexpr int kLevels = 2000;

} // namespace

// A chain of 2000 levels, one box in each, writes what the same boxes side
// by side in one symbol write, through every writer of the layer export.
TEST_F(DeepHierarchy, EveryWriterTakesAChainOfTwoThousandLevels)
{
    const auto deep = Load("deep.gds", Chain(kLevels));
    const auto flat = Load("flat.gds", Flat(kLevels));
    ASSERT_TRUE(boxes_.texts.empty());
    WriterOptions options;
    for (const char* type : {".gbr", ".stl", ".bmp", ".eps"}) {
        SCOPED_TRACE(type);
        std::string ours = Export(*deep, std::string("deep") + type);
        std::string theirs = Export(*flat, std::string("flat") + type);
        EXPECT_TRUE(boxes_.texts.empty());
        ASSERT_FALSE(ours.empty());
        if (std::string(type) == ".eps") {
            // The header names the file and its time.
            ours = ours.substr(ours.find("%%EndComments"));
            theirs = theirs.substr(theirs.find("%%EndComments"));
        }
        EXPECT_TRUE(ours == theirs) << ours.size() << " " << theirs.size();
        if (std::string(type) == ".gbr")
            EXPECT_EQ(Occurrences(ours, "G36*"), static_cast<size_t>(kLevels));
        if (std::string(type) == ".stl")
            EXPECT_EQ(Occurrences(ours, "outer loop"), static_cast<size_t>(12 * kLevels));
    }
}

// The loader and the walks share one depth: a chain of as many levels as a
// loaded layout may hold loads whole and is written whole; one level more
// is cut by the load, which says so.
TEST_F(DeepHierarchy, TheLoaderAndTheWritersShareOneDepth)
{
    const auto deepest = Load("deepest.gds", Chain(TQ5Layout::kMaxHierarchyDepth));
    EXPECT_TRUE(boxes_.texts.empty());
    WriterOptions options;
    EXPECT_EQ(Occurrences(Export(*deepest, "deepest.gbr"), "G36*"), static_cast<size_t>(TQ5Layout::kMaxHierarchyDepth));
    EXPECT_TRUE(boxes_.texts.empty());
    const auto deeper = Load("deeper.gds", Chain(TQ5Layout::kMaxHierarchyDepth + 1));
    EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{u"The symbol hierarchy is deeper than 10000 levels."});
}

// Kept as PostScript procedures (the default), a chain calls no deeper than
// a printer runs: a chain that fits is as it was, every level its
// procedure; in a deeper one each level, placed once, is written out where
// it is placed (in the main symbol). Every box is drawn once, Ghostscript
// runs the file to its end, and the chain of ten thousand levels looks as
// its flat export does.
TEST_F(DeepHierarchy, PostScriptProceduresNestNoDeeperThanAPrinterRuns)
{
    constexpr int kCalls = TSavePS::kMaxCallDepth;
    for (const int levels : {kCalls + 1, kCalls + 2, TQ5Layout::kMaxHierarchyDepth}) {
        SCOPED_TRACE(levels);
        const auto deep = Load("deep.gds", Chain(levels));
        ASSERT_TRUE(boxes_.texts.empty());
        std::string kept;
        {
            WriterOptions options(true);
            kept = Export(*deep, "deep.eps");
        }
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_EQ(Occurrences(kept, "closepath\r\nfill\r\n"), static_cast<size_t>(levels));
        EXPECT_EQ(CallNesting(kept), levels <= kCalls + 1 ? std::make_pair(kCalls, kCalls) : std::make_pair(0, 0));
        if (levels < TQ5Layout::kMaxHierarchyDepth)
            continue;
        if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
            GTEST_SKIP() << "gs is not installed";
        const auto flat = Load("flat.gds", Flat(levels));
        {
            WriterOptions options(true);
            Export(*flat, "flat.eps");
        }
        // Boxes of two pixels, two apart.
        std::string said, flatSaid;
        const QImage ours = GhostscriptPicture(dir_ / "deep.eps", 5080, said);
        const QImage theirs = GhostscriptPicture(dir_ / "flat.eps", 5080, flatSaid);
        EXPECT_TRUE(said.empty()) << said.substr(0, 200);
        EXPECT_TRUE(flatSaid.empty()) << flatSaid.substr(0, 200);
        ASSERT_FALSE(ours.isNull());
        ASSERT_EQ(ours.size(), theirs.size());
        int black = 0, differ = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                black += qGray(ours.pixel(x, y)) < 128;
                differ += ours.pixel(x, y) != theirs.pixel(x, y);
            }
        // Some pixels a box.
        EXPECT_GE(black, 2 * levels);
        EXPECT_EQ(differ, 0);
    }
}

// A symbol that places itself (a loaded file cannot hold one, but editing
// may make a chain deeper than a load keeps) is refused by every exact
// writer with that reason, not written down to some depth without a word;
// so is PostScript that keeps the hierarchy, not written as a procedure
// that calls itself for ever. (The pictures pass over its levels beyond
// their window.)
TEST_F(DeepHierarchy, AHierarchyDeeperThanALoadKeepsIsRefusedByEveryWriter)
{
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
    TQ5Symbol* loop = layout.AddSymbol(7, "loop");
    ASSERT_NE(loop, nullptr);
    vortest::AddRect(loop, 0, 0, 10 * kUm, 10 * kUm, 1);
    vortest::AddInstance(loop, 7, TVorMatrix(1, 0, 0, 1, 20 * kUm, 0));
    vortest::AddInstance(layout.Symbols, 7, TVorMatrix());
    layout.UpdateBounds();
    WriterOptions options;
    for (const char* name : {"loop.gbr", "loop.tap", "loop.stl", "kept.eps"}) {
        SCOPED_TRACE(name);
        boxes_.texts.clear();
        WriterOptions kept(std::string(name) == "kept.eps");
        Export(layout, name, false);
        EXPECT_EQ(boxes_.texts,
                  std::vector<std::u16string>{u"The symbol hierarchy is deeper than 10000 levels. Nothing was written."});
        EXPECT_FALSE(fs::exists(dir_ / name));
    }
}

// The picture of the clipboard (drawn as print and graphics files draw
// it) shows the box of every level where the same boxes side by side show
// theirs.
TEST_F(DeepHierarchy, ThePictureShowsEveryLevel)
{
    const auto deep = Load("deep.gds", Chain(kLevels));
    const auto flat = Load("flat.gds", Flat(kLevels));
    const QImage ours = QImage::fromData(deep->ClipboardPicture(QStringLiteral("image/png")), "PNG");
    const QImage theirs = QImage::fromData(flat->ClipboardPicture(QStringLiteral("image/png")), "PNG");
    ASSERT_FALSE(ours.isNull());
    ASSERT_EQ(ours.size(), theirs.size());
    // The window is the boxes' extent, 990 x 790 um.
    const double sx = (ours.width() - 1) / (990 * kUm), sy = (ours.height() - 1) / (790 * kUm);
    int drawn = 0;
    for (int i = 0; i < kLevels; ++i) {
        const double cx = (i % 50) * 20 * kUm + 5 * kUm, cy = (i / 50) * 20 * kUm + 5 * kUm;
        const QPoint p(static_cast<int>(std::lround(cx * sx)), static_cast<int>(std::lround((790 * kUm - cy) * sy)));
        ASSERT_NE(theirs.pixel(p), qRgb(255, 255, 255)) << i;
        drawn += ours.pixel(p) == theirs.pixel(p) ? 1 : 0;
    }
    EXPECT_EQ(drawn, kLevels);
}

// Flatten and merge take the whole chain: 2000 boxes, no refusal.
TEST_F(DeepHierarchy, FlattenAndMergeTakeTheWholeChain)
{
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "flatten");
        const auto layout = Load("deep.gds", Chain(kLevels));
        TQ5Symbol* main = layout->Symbols;
        main->UndoList->NewOperation();
        if (merge) {
            for (TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
                r->Select();
            main->EvaluateSelection();
            layout->Merge();
        } else {
            main->Flatten();
        }
        EXPECT_TRUE(boxes_.texts.empty())
            << (boxes_.texts.empty() ? "" : QString::fromStdU16String(boxes_.texts[0]).toStdString());
        int shapes = 0;
        for (const TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            EXPECT_TRUE(r->IsPrimitive()) << r->Kind();
            shapes += r->IsPrimitive() ? 1 : 0;
        }
        EXPECT_EQ(shapes, kLevels);
        boxes_.texts.clear();
    }
}

// K0 .. K1001 each hold a 2 x 1 array of the next, 20 nm apart, K1002 one
// box: 2^1002 boxes in a file of 92 kB. Every exact writer, which writes
// each shape however close its array's elements, refuses it at once with
// its limit and leaves neither a file nor a temporary one; so does
// PostScript that keeps the hierarchy, whose procedures would draw them
// all, and a file of that name stays as it was.
TEST_F(DeepHierarchy, PlacementsThatDoubleEveryLevelAreRefusedAtOnce)
{
    const auto layout = Load("doubling.gds", vortest::ReadFile(vortest::SourceDir() / "tests" / "data" / "fuzz" /
                                                               "fuzz_exports" / "arrays-doubling-1003-levels.gds"));
    ASSERT_TRUE(boxes_.texts.empty());
    WriterOptions options;
    Export(*layout, "out.gbr", false);
    Export(*layout, "out.tap", false);
    Export(*layout, "out.stl", false);
    vortest::WriteFile(dir_ / "old.eps", "old contents");
    {
        WriterOptions kept(true);
        Export(*layout, "old.eps", false);
    }
    EXPECT_EQ(boxes_.texts,
              (std::vector<std::u16string>{u"The layer expands to more than 4194304 shapes, more than "
                                           u"the file can sensibly hold. Nothing was written.",
                                           u"The layer expands to more than 4194304 shapes, more than "
                                           u"the file can sensibly hold. Nothing was written.",
                                           u"The layer expands to more than 262144 shapes, more than "
                                           u"the file can sensibly hold. Nothing was written.",
                                           u"The layer expands to more than 33554432 shapes and symbol "
                                           u"placements, more than a printer draws in reasonable time. "
                                           u"Nothing was written."}));
    EXPECT_TRUE(vortest::ReadFile(dir_ / "old.eps") == "old contents");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"doubling.gds", "old.eps"}));
}

namespace {

// Symbols `first` .. `first + levels - 1`, each with a box on layer 1 and
// (but the last) a placement of the next; `into` places the first.
TQ5Symbol* AddChain(TQ5Layout& layout, TQ5Symbol* into, int first, int levels)
{
    TQ5Symbol* last = nullptr;
    for (int i = 0; i < levels; ++i) {
        last = layout.AddSymbol(first + i, "K" + std::to_string(first + i));
        if (!last || !vortest::AddRect(last, i * 20 * kUm, 0, i * 20 * kUm + 10 * kUm, 10 * kUm, 1))
            return nullptr;
        if (!vortest::AddInstance(i ? layout.FindSymbol(first + i - 1) : into, first + i, TVorMatrix()))
            return nullptr;
    }
    return last;
}

} // namespace

// Kept as procedures, what lies deeper than calls nest is written out where
// it is placed, but an array below it or above it is a loop all the same,
// and only what the exported symbol places is defined. Ghostscript runs
// every file.
TEST_F(DeepHierarchy, PostScriptBelowTheCallDepthKeepsLoopsAndDefinesOnlyWhatIsPlaced)
{
    const bool gs = !QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty();
    {
        SCOPED_TRACE("26 levels, a 200 x 200 array at the bottom");
        TQ5Layout layout;
        layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        TQ5Symbol* bottom = AddChain(layout, layout.Symbols, 10, 25);
        ASSERT_NE(bottom, nullptr);
        TQ5Symbol* contact = layout.AddSymbol(100, "contact");
        ASSERT_NE(contact, nullptr);
        vortest::AddRect(contact, 0, 0, kUm, kUm, 1);
        vortest::AddArray(bottom, 100, 200, 200, 2 * kUm);
        vortest::AddRect(layout.Symbols, -20 * kUm, 0, -10 * kUm, 10 * kUm, 1);
        layout.UpdateBounds();
        WriterOptions kept(true);
        const std::string eps = Export(layout, "chain.eps");
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_LT(eps.size(), 20000u);
        EXPECT_EQ(Occurrences(eps, "} for pop\r\n} for\r\n"), 1u);
        // A box each level, the main symbol's and the contact's.
        EXPECT_EQ(Occurrences(eps, "closepath\r\nfill\r\n"), 27u);
        EXPECT_LE(CallNesting(eps).first, TSavePS::kMaxCallDepth);
        if (gs)
            EXPECT_TRUE(Drawn(GhostscriptBox(dir_ / "chain.eps")));
    }
    {
        SCOPED_TRACE("a 100 x 100 array of a chain of 26 levels");
        TQ5Layout layout;
        layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        TQ5Symbol* cell = layout.AddSymbol(5, "cell");
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(AddChain(layout, cell, 10, 25), nullptr);
        vortest::AddRect(cell, 0, 20 * kUm, 10 * kUm, 30 * kUm, 1);
        vortest::AddArray(layout.Symbols, 5, 100, 100, 1000 * kUm);
        layout.UpdateBounds();
        WriterOptions kept(true);
        const std::string eps = Export(layout, "array of a chain.eps");
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_LT(eps.size(), 20000u);
        EXPECT_EQ(Occurrences(eps, "} for pop\r\n} for\r\n"), 1u);
        EXPECT_EQ(Occurrences(eps, "closepath\r\nfill\r\n"), 26u);
        EXPECT_LE(CallNesting(eps).first, TSavePS::kMaxCallDepth);
        if (gs)
            EXPECT_TRUE(Drawn(GhostscriptBox(dir_ / "array of a chain.eps")));
    }
    {
        SCOPED_TRACE("26 levels, each placed by the one above and by the main symbol");
        TQ5Layout layout;
        layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        ASSERT_NE(AddChain(layout, layout.Symbols, 10, 26), nullptr);
        for (int i = 1; i < 26; ++i)
            vortest::AddInstance(layout.Symbols, 10 + i, TVorMatrix(1, 0, 0, 1, 0, i * 20 * kUm));
        layout.UpdateBounds();
        WriterOptions kept(true);
        const std::string eps = Export(layout, "twice placed.eps");
        EXPECT_TRUE(boxes_.texts.empty());
        // The lowest levels are procedures; the two above them are written
        // out where they are placed, the lower one twice.
        EXPECT_EQ(CallNesting(eps), std::make_pair(TSavePS::kMaxCallDepth, TSavePS::kMaxCallDepth));
        EXPECT_EQ(Occurrences(eps, "closepath\r\nfill\r\n"), 24u + 2 + 1);
        if (gs)
            EXPECT_TRUE(Drawn(GhostscriptBox(dir_ / "twice placed.eps")));
    }
    {
        SCOPED_TRACE("a second top cell: 24 levels, then 40 that double");
        TQ5Layout layout;
        layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        vortest::AddRect(layout.Symbols, 0, 0, 10 * kUm, 10 * kUm, 1);
        TQ5Symbol* top = layout.AddSymbol(5, "other top");
        ASSERT_NE(top, nullptr);
        TQ5Symbol* plain = AddChain(layout, top, 10, 24);
        ASSERT_NE(plain, nullptr);
        TQ5Symbol* above = plain;
        for (int i = 0; i < 40; ++i) {
            TQ5Symbol* doubling = layout.AddSymbol(100 + i, "D" + std::to_string(i));
            ASSERT_NE(doubling, nullptr);
            vortest::AddRect(doubling, 0, 0, kUm, kUm, 1);
            vortest::AddInstance(above, 100 + i, TVorMatrix());
            if (above != plain)
                vortest::AddInstance(above, 100 + i, TVorMatrix(1, 0, 0, 1, 0, 2 * kUm));
            above = doubling;
        }
        layout.UpdateBounds();
        // The old writer wrote on until the disk was full.
        VorFailWritesBeyond(uint64_t{16} << 20, EFBIG);
        std::string eps;
        {
            WriterOptions kept(true);
            eps = Export(layout, "one box.eps");
        }
        VorFailWritesBeyond(0, 0);
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_EQ(eps.find("/sym"), std::string::npos);
        EXPECT_EQ(Occurrences(eps, "closepath\r\nfill\r\n"), 1u);
        if (gs)
            EXPECT_TRUE(Drawn(GhostscriptBox(dir_ / "one box.eps")));
        // Placed by the main symbol, the doubling levels draw 2^40 boxes:
        // refused, and the file stays as it was.
        vortest::AddInstance(layout.Symbols, 5, TVorMatrix());
        layout.UpdateBounds();
        {
            WriterOptions kept(true);
            Export(layout, "one box.eps", false);
        }
        EXPECT_EQ(boxes_.texts,
                  std::vector<std::u16string>{u"The layer expands to more than 33554432 shapes and symbol "
                                              u"placements, more than a printer draws in reasonable time. "
                                              u"Nothing was written."});
        EXPECT_TRUE(vortest::ReadFile(dir_ / "one box.eps") == eps);
    }
}

// A flattened CIF file writes every placement out, as the exact writers of
// a layer do: a layout whose placements double every level, or a symbol
// that places itself, is refused at once with their words, and a file of
// that name stays as it was. The deepest chain a load keeps is written
// whole, a box a level.
TEST_F(DeepHierarchy, AFlattenedCifFileIsRefusedWhereTheExactWritersRefuse)
{
    const auto save = [&](TQ5Layout& layout, const std::string& name, bool expected) {
        TKtFileDialog dialog(nullptr);
        dialog.FilterIndex = 1;
        dialog.Flatten = true;
        dialog.FileName = (dir_ / name).string();
        EXPECT_EQ(layout.SaveFile(&dialog), expected) << name;
        return vortest::ReadFile(dir_ / name);
    };
    const auto doubling = Load("doubling.gds", vortest::ReadFile(vortest::SourceDir() / "tests" / "data" / "fuzz" /
                                                                 "fuzz_exports" / "arrays-doubling-1003-levels.gds"));
    TQ5Layout loop;
    loop.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
    TQ5Symbol* self = loop.AddSymbol(7, "loop");
    ASSERT_NE(self, nullptr);
    vortest::AddRect(self, 0, 0, 10 * kUm, 10 * kUm, 1);
    vortest::AddInstance(self, 7, TVorMatrix(1, 0, 0, 1, 20 * kUm, 0));
    vortest::AddInstance(loop.Symbols, 7, TVorMatrix());
    loop.UpdateBounds();
    ASSERT_TRUE(boxes_.texts.empty());
    vortest::WriteFile(dir_ / "old.cif", "old contents");
    save(*doubling, "old.cif", false);
    save(loop, "old.cif", false);
    EXPECT_EQ(boxes_.texts, (std::vector<std::u16string>{u"The layout expands to more than 4194304 shapes, more "
                                                         u"than the file can sensibly hold. Nothing was written.",
                                                         u"The symbol hierarchy is deeper than 10000 levels. "
                                                         u"Nothing was written."}));
    EXPECT_TRUE(vortest::ReadFile(dir_ / "old.cif") == "old contents");
    boxes_.texts.clear();
    const auto deepest = Load("deepest.gds", Chain(TQ5Layout::kMaxHierarchyDepth));
    const std::string flat = save(*deepest, "deepest.cif", true);
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(Occurrences(flat, "\nB "), static_cast<size_t>(TQ5Layout::kMaxHierarchyDepth));
}
