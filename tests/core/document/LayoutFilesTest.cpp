// Loading and saving by file type, layer map files and the automatic backup.
#include "common/BoxTexts.h"
#include "tests/components/BoxTestSupport.h"
#include "components/DlgCancel.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/PassProgress.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/files/SafeFile.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/view/Q5Background.h"
#include "core/view/Q6PaintBox.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include "common/TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QGuiApplication>
#include <QWidget>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Records every box and answers questions Yes unless told otherwise.
struct TBoxes : vortest::BoxTexts {
    TBoxes() { answer = mrYes; }
};

std::vector<std::u16string> U(std::initializer_list<const char16_t*> list)
{
    return std::vector<std::u16string>(list.begin(), list.end());
}

TQ5Layer* Layer(int id, int number, int datatype, const char* name)
{
    return new TQ5Layer(id, number, datatype, name, 0xff, 0xff, -1, 0, true);
}

int NumLayers(const TQ5Layout& l)
{
    int n = 0;
    for (const TQ5Layer* x = l.Layers; x; x = x->Next)
        ++n;
    return n;
}

bool SaveAs(TQ5Layout& layout, const fs::path& file, int filterIndex = 1)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file.string();
    dialog.FilterIndex = filterIndex;
    return layout.SaveFile(&dialog);
}

std::u16string U16(const std::string& s)
{
    return QString::fromStdString(s).toStdU16String();
}

// Reading as another user for a while: root reads every file whatever its
// permissions, so a test of an unreadable file reads as "nobody".
class TAsNobody {
public:
    TAsNobody() : switched_(::geteuid() == 0 && ::seteuid(65534) == 0) {}
    ~TAsNobody()
    {
        if (switched_ && ::seteuid(0) != 0)
            std::abort();
    }
    TAsNobody(const TAsNobody&) = delete;
    TAsNobody& operator=(const TAsNobody&) = delete;
    // Whether file permissions now hold for this process.
    bool PermissionsHold() const { return ::geteuid() != 0; }

private:
    bool switched_;
};

// Writes of the safe file fail as on a full disk while this lives.
struct TFullDisk {
    explicit TFullDisk(uint64_t bytes) { VorFailWritesBeyond(bytes, ENOSPC); }
    ~TFullDisk() { VorFailWritesBeyond(0, 0); }
};

} // namespace

TEST(LayoutFiles, FileTypeByExtension)
{
    EXPECT_EQ(TQ5Layout::GetLayoutFileType("chip.Cif"), 1);
    EXPECT_EQ(TQ5Layout::GetLayoutFileType("/a.b/chip.CIF"), 1);
    EXPECT_EQ(TQ5Layout::GetLayoutFileType(""), 1);
    EXPECT_EQ(TQ5Layout::GetLayoutFileType("chip"), 0);
    EXPECT_EQ(TQ5Layout::GetLayoutFileType("/a.b/chip"), 0);
    EXPECT_EQ(TQ5Layout::GetLayoutFileType("x.gds"), 3);
    EXPECT_EQ(TQ5Layout::GetLayoutFileType("x.man"), 6);
    EXPECT_EQ(TQ5Layout::GetLayoutFileType("x.eps"), 10);
    // The names PCB tools give Gerber layers and drill files.
    for (const char* name : {"a.gbr", "a.gbx", "a.GER", "a.gtl", "a.gbl", "a.gto", "a.gbo", "a.gts", "a.gbs"})
        EXPECT_EQ(TQ5Layout::GetLayoutFileType(name), 7) << name;
    for (const char* name : {"a.tap", "a.drl", "a.XLN", "a.exc", "a.ncd", "a.cnc"})
        EXPECT_EQ(TQ5Layout::GetLayoutFileType(name), 8) << name;
}

TEST(LayoutFiles, LoadRepairsAndDefaults)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    EXPECT_FALSE(layout.LoadFile((dir / "missing.cif").string(), 0));
    EXPECT_TRUE(boxes.texts.empty());

    vortest::WriteFile(dir / "x.man", "x");
    EXPECT_FALSE(layout.LoadFile((dir / "x.man").string(), 0));
    EXPECT_EQ(boxes.texts, U({u"Unknown file type!"}));

    // No layer at all: one "Layer 1".
    vortest::WriteFile(dir / "plain.cif", "DS 1; 9 a; DF; C 1; E");
    boxes.texts.clear();
    ASSERT_TRUE(layout.LoadFile((dir / "plain.cif").string(), 0));
    EXPECT_TRUE(boxes.texts.empty());
    ASSERT_NE(layout.Layers, nullptr);
    EXPECT_EQ(layout.Layers->LongName, "Layer 1");
    EXPECT_EQ(layout.CurrentLayer, layout.Layers);
    EXPECT_FALSE(layout.GetHasChanged());

    // A looping hierarchy gets a dummy symbol.
    vortest::WriteFile(dir / "loop.cif", "DS 1; 9 A; C 2; DF; DS 2; 9 B; C 1; DF; C 1; E");
    ASSERT_TRUE(layout.LoadFile((dir / "loop.cif").string(), 0));
    EXPECT_NE(layout.FindSymbol(std::string("DummySymbol")), nullptr);
    EXPECT_EQ(boxes.texts.back(), u"The symbol hierarchy contained an infinite loop!\nOne or more symbol instances "
                                  u"were changed and now point to a dummy symbol.");
}

// A load reports its progress to the end: the reader's share while the
// records come in, then the passes that complete the layout (bounds,
// missing layers, counts) before the 100 of the finished load.
TEST(LayoutFiles, ProgressCoversThePassesAfterTheRecords)
{
    vortest::TempDir dir;
    TBoxes boxes;
    for (const char* name : {"rects.gds", "rects.cif"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        {
            TQ5Layout source;
            source.Layers = Layer(0, 1, 0, "M");
            for (int i = 0; i < 3000; ++i)
                source.FindSymbol(-1)->AddRectangle(i * 100, 0, i * 100 + 50, 50, 0).Record();
            ASSERT_TRUE(SaveAs(source, file, TQ5Layout::GetLayoutFileType(file.string())));
        }
        TQ5Layout layout;
        struct TReport {
            int percent;
            bool loading;
            double width;   // of the main symbol's bounds as known then
        };
        std::vector<TReport> seen;
        layout.OnProgress = [&](TQ5Layout* l, int percent) {
            const TQ5Symbol* main = l->Symbols;
            seen.push_back({percent, l->Loading, main ? main->Xmax - main->Xmin : 0});
        };
        ASSERT_TRUE(layout.LoadFile(file.string(), 0));
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front().percent, 0);
        EXPECT_EQ(seen.back().percent, 100);
        for (size_t k = 1; k < seen.size(); ++k)
            EXPECT_GE(seen[k].percent, seen[k - 1].percent) << k;
        // Between the reader's last report and the end, the passes report
        // while the load is still under way and after the bounds are known.
        const auto pass = std::find_if(seen.begin(), seen.end(), [](const TReport& r) {
            return r.percent > 80 && r.percent < 100;
        });
        ASSERT_NE(pass, seen.end());
        EXPECT_TRUE(pass->loading);
        EXPECT_TRUE(std::any_of(pass, seen.end() - 1, [](const TReport& r) { return r.width >= 299950; }));
        EXPECT_TRUE(std::all_of(seen.begin(), pass, [](const TReport& r) { return r.percent <= 80; }));
    }
    EXPECT_TRUE(boxes.texts.empty());
}

namespace {

// A top symbol placing three cells of rectangles on two layers, saved as
// GDS-II.
fs::path SaveCells(const fs::path& file)
{
    TQ5Layout source;
    source.Layers = Layer(0, 1, 0, "M");
    source.Layers->Next = Layer(1, 2, 0, "P");
    for (int c = 1; c <= 3; ++c) {
        TQ5Symbol* cell = source.AddSymbol(c, "C" + std::to_string(c));
        for (int i = 0; i < 1000 * c; ++i)
            cell->AddRectangle(i * 100, c * 1000, i * 100 + 50, c * 1000 + 50, i % 2).Record();
        vortest::Stored(source.FindSymbol(-1)->AddSymbolRef(c, nullptr).Record());
    }
    EXPECT_TRUE(SaveAs(source, file, 3));
    return file;
}

// The steps a walk tells the host of the passes.
struct TRecordedPasses : TPassProgress {
    std::vector<std::pair<uint64_t, uint64_t>> steps;
    void Step(uint64_t done, uint64_t total) override { steps.emplace_back(done, total); }
};

} // namespace

// Each pass after the records takes its stretch of the box, in order, while
// the load is under way; a layout shown in a view has the drawing lists of
// its first frame made among them, before the view may draw.
TEST(LayoutFiles, EveryPassAfterTheRecordsReportsInOrder)
{
    vortest::TempDir dir;
    TBoxes boxes;
    const fs::path file = SaveCells(dir / "cells.gds");
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        TQ5Layout layout;
        std::optional<TQ6PaintBox> view;
        if (shown) {
            view.emplace();
            view->SetLayout(&layout);
        }
        std::vector<std::pair<int, bool>> seen;
        layout.OnProgress = [&](TQ5Layout* l, int percent) { seen.emplace_back(percent, l->Loading); };
        ASSERT_TRUE(layout.LoadFile(file.string(), 0));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), std::make_pair(100, false));
        for (size_t k = 1; k < seen.size(); ++k)
            EXPECT_GE(seen[k].first, seen[k - 1].first) << k;
        // The hierarchy, the bounds, the layers, the selection and counts,
        // the drawing lists and the zoom of a view.
        std::vector<int> starts = {80, 82, 88, 90};
        if (shown)
            starts.insert(starts.end(), {91, 99});
        auto at = seen.begin();
        for (const int start : starts) {
            at = std::find_if(at, seen.end(), [start](const auto& r) { return r.first == start; });
            ASSERT_NE(at, seen.end()) << start;
        }
        // Loading ends before the zoom lets the view draw.
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& r) { return r.second || r.first >= 99; }));
        if (view)
            view->SetLayout(nullptr);
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// The drawing lists of a first frame tell the host of the passes how far
// they are, up to every record they walk, and nothing without a host.
TEST(LayoutFiles, TheDrawingListsTellHowFarTheyAre)
{
    vortest::TempDir dir;
    TBoxes boxes;
    const fs::path file = SaveCells(dir / "cells.gds");
    TQ5Layout layout;
    TQ6PaintBox view;
    view.SetLayout(&layout);
    ASSERT_TRUE(layout.LoadFile(file.string(), 0));
    std::vector<TQ5Symbol*> cells;
    for (const char* name : {"C1", "C2", "C3"}) {
        cells.push_back(layout.FindSymbol(std::string(name)));
        ASSERT_NE(cells.back(), nullptr) << name;
        // Their lists are made again.
        cells.back()->RecordsChanged();
    }
    TRecordedPasses passes;
    {
        const TPassProgressScope scope(&passes);
        layout.PreparePaint();
    }
    ASSERT_GE(passes.steps.size(), 3u);
    // The cells' records twice (list and bin), the top's three placements once.
    const uint64_t total = 2 * (1000 + 2000 + 3000) + 3;
    for (size_t k = 0; k < passes.steps.size(); ++k) {
        EXPECT_EQ(passes.steps[k].second, total) << k;
        if (k > 0)
            EXPECT_GE(passes.steps[k].first, passes.steps[k - 1].first) << k;
    }
    EXPECT_EQ(passes.steps.back().first, total);
    passes.steps.clear();
    cells.front()->RecordsChanged();
    layout.PreparePaint();
    EXPECT_TRUE(passes.steps.empty());
    view.SetLayout(nullptr);
    EXPECT_TRUE(boxes.texts.empty());
}

// Cancel in the load's box during any pass after the records ends the load
// as a cancelled read does: false, nothing of the file left in the layout,
// no box.
TEST(LayoutFiles, CancelDuringThePassesLeavesNoHalfLayout)
{
    vortest::TempDir dir;
    const fs::path file = SaveCells(dir / "cells.gds");
    vortest::VisibleMainForm form;
    for (const int at : {82, 88, 90, 91}) {
        SCOPED_TRACE(at);
        TQ5Layout layout;
        TQ6PaintBox view;
        view.SetLayout(&layout);
        bool clicked = false;
        layout.OnProgress = [&](TQ5Layout*, int percent) {
            if (percent != at || clicked)
                return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<TDlgCancel*>(w); box && box->isVisible()) {
                    EXPECT_TRUE(box->CancelButton->isEnabled());
                    box->CancelButton->click();
                    clicked = true;
                }
        };
        EXPECT_FALSE(layout.LoadFile(file.string(), 0));
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(layout.FileName.empty());
        EXPECT_FALSE(layout.Loading);
        EXPECT_EQ(layout.Symbols->Next, nullptr);
        EXPECT_EQ(layout.Symbols->Records().Count(), 0u);
        EXPECT_EQ(layout.Layers, nullptr);
        view.SetLayout(nullptr);
    }
}

TEST(LayoutFiles, AMainSymbolNamedAfterTheLoadIsFoundByThatName)
{
    // Cancels every box.
    struct TCancelBoxes : TKtBoxSink {
        TKtBoxSink* old = SetBoxSink(this);
        ~TCancelBoxes() override { SetBoxSink(old); }
        TKtBoxAnswer Show(const TKtBoxRequest&, const TKtBoxAnswer& current) override
        {
            TKtBoxAnswer a = current;
            a.modalResult = mrCancel;
            return a;
        }
    };
    vortest::TempDir dir;
    TCancelBoxes boxes;
    // Two top symbols and the choice between them cancelled: the empty main
    // symbol stays and gets its default name.
    vortest::WriteFile(dir / "two.cif", "DS 1; 9 a; L L1; B 10 10 0 0; DF; DS 2; 9 b; L L1; B 10 10 0 0; DF; E");
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "two.cif").string(), 0));
    EXPECT_EQ(layout.Symbols->Name, "MainSymbol");
    EXPECT_EQ(layout.FindSymbol(std::string("MainSymbol")), layout.Symbols);
    EXPECT_EQ(layout.FindSymbol(std::string("")), nullptr);
    EXPECT_EQ(layout.FindSymbol(-1), layout.Symbols);
    EXPECT_NE(layout.FindSymbol(std::string("a")), nullptr);

    // The main symbol the load made is no cell of the file: written in every
    // stream format and read back, the layout is the one the file held (an
    // added empty cell would be a third top and a fourth symbol).
    const auto count = [](const TQ5Layout& l) {
        int n = 0;
        for (const TQ5Symbol* s = l.Symbols; s; s = s->Next)
            ++n;
        return n;
    };
    EXPECT_EQ(count(layout), 3);
    for (const auto& [name, filter] : {std::pair{"back.gds", 3}, std::pair{"back.oas", 2}, std::pair{"back.cif", 1}}) {
        ASSERT_TRUE(SaveAs(layout, dir / name, filter)) << name;
        TQ5Layout back;
        ASSERT_TRUE(back.LoadFile((dir / name).string(), 0)) << name;
        EXPECT_EQ(count(back), 3) << name;
        EXPECT_TRUE(back.Symbols->IsEmpty()) << name;
        EXPECT_NE(back.FindSymbol(std::string("a")), nullptr) << name;
        EXPECT_NE(back.FindSymbol(std::string("b")), nullptr) << name;
    }
}

TEST(LayoutFiles, LoadRefusesWhatNoReaderCanReadWithItsReason)
{
    vortest::TempDir dir;
    TBoxes boxes;
    vortest::WriteFile(dir / "good.cif", "DS 1; 9 top; L L1; B 10 10 0 0; DF; C 1; E");
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "good.cif").string(), 0));
    ASSERT_TRUE(boxes.texts.empty());

    fs::create_directory(dir / "folder.gds");
    vortest::WriteFile(dir / "empty.cif", "");
    vortest::WriteFile(dir / "empty.oas", "");
    ASSERT_EQ(::mkfifo((dir / "pipe.gds").c_str(), 0600), 0);
    const struct {
        std::string name;
        std::string text;
    } cases[] = {
        {"folder.gds", "\"" + (dir / "folder.gds").string() + "\" is a folder, not a file."},
        {"empty.cif", "The file \"" + (dir / "empty.cif").string() + "\" is empty."},
        {"empty.oas", "The file \"" + (dir / "empty.oas").string() + "\" is empty."},
        {"pipe.gds", "\"" + (dir / "pipe.gds").string() + "\" is not a regular file."},
        {"good.cif/inside.gds", ""},
        {"missing.oas", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        EXPECT_FALSE(layout.LoadFile((dir / c.name).string(), 0));
        if (c.text.empty())
            EXPECT_TRUE(boxes.texts.empty());
        else
            EXPECT_EQ(boxes.texts, std::vector<std::u16string>{U16(c.text)});
        // A refused file leaves the layout as it was.
        EXPECT_EQ(layout.FileName, (dir / "good.cif").string());
        EXPECT_NE(layout.FindSymbol(std::string("top")), nullptr);
    }
}

TEST(LayoutFiles, UnreadableFilesSayTheSystemsReason)
{
    vortest::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    TBoxes boxes;
    vortest::WriteFile(dir / "locked.gds", std::string("\x00\x06\x00\x02\x02\x58", 6));
    vortest::WriteFile(dir / "locked.oas", "%SEMI-OASIS\r\n");
    for (const char* name : {"locked.gds", "locked.oas"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        ::chmod(file.c_str(), 0);
        boxes.texts.clear();
        TQ5Layout layout;
        {
            const TAsNobody nobody;
            if (!nobody.PermissionsHold())
                GTEST_SKIP() << "file permissions do not hold for this user";
            EXPECT_FALSE(layout.LoadFile(file.string(), 0));
        }
        EXPECT_EQ(boxes.texts,
                  std::vector<std::u16string>{U16("Unable to read the file \"" + file.string() + "\": " +
                                                  std::strerror(EACCES))});
    }
}

TEST(LayoutFiles, AFullDiskSaysSoAndKeepsTheOldFile)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    layout.Layers = Layer(0, 1, 0, "M");
    vortest::Stored(layout.FindSymbol(-1)->AddRectangle(0, 0, 100, 100, 0).Record());
    for (const auto& [index, name] : {std::pair{1, "chip.cif"}, {2, "chip.oas"}, {3, "chip.gds"}}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        const std::string reason = "\n\"" + file.string() + "\": " + std::strerror(ENOSPC);
        boxes.texts.clear();
        {
            const TFullDisk disk(16);
            EXPECT_FALSE(SaveAs(layout, file, index));
        }
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>{U16(
                                   "Unable to save file! Please try again using a different folder or file name or "
                                   "contact Tarnex software for support." +
                                   reason)});
        EXPECT_FALSE(fs::exists(file));

        // Over an existing file: the old file stays and so does its backup.
        vortest::WriteFile(file, "old");
        boxes.texts.clear();
        {
            const TFullDisk disk(16);
            EXPECT_FALSE(SaveAs(layout, file, index));
        }
        EXPECT_EQ(boxes.texts,
                  std::vector<std::u16string>{
                      U16("Errors while saving file. A backup copy was kept with extension .vortmp" + reason)});
        EXPECT_EQ(vortest::ReadFile(file), "old");
        EXPECT_EQ(vortest::ReadFile(dir / (std::string(name) + ".vortmp")), "old");
    }
    // Nothing else is left in the folder: no temporary file of any save.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chip.cif", "chip.cif.vortmp", "chip.gds", "chip.gds.vortmp",
                                               "chip.oas", "chip.oas.vortmp"}));

    // A later export on a full disk says it too.
    boxes.texts.clear();
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "layer.gds").string();
    {
        const TFullDisk disk(16);
        EXPECT_FALSE(layout.ExportLayer(&dialog, 0));
    }
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{U16(
                               "Unable to save file! Please try again using a different folder or file name.\n\"" +
                               dialog.FileName + "\": " + std::strerror(ENOSPC))});
}

TEST(LayoutFiles, AFolderRenamedDuringTheSaveKeepsNoTemporaryFile)
{
    // Halfway through the save the folder gets another name: the save
    // fails, says why, and leaves nothing in the folder under its new name.
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    layout.Layers = Layer(0, 1, 0, "M");
    for (int i = 0; i < 2000; ++i)
        layout.FindSymbol(-1)->AddRectangle(i * 200, 0, i * 200 + 100, 100, 0).Record();
    fs::create_directory(dir / "work");
    const fs::path file = dir / "work" / "chip.gds";
    bool renamed = false;
    layout.OnProgress = [&](TQ5Layout*, int percent) {
        if (percent >= 50 && !renamed) {
            fs::rename(dir / "work", dir / "elsewhere");
            renamed = true;
        }
    };
    EXPECT_FALSE(SaveAs(layout, file, 3));
    EXPECT_TRUE(renamed);
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{U16(
                               "Unable to save file! Please try again using a different folder or file name or "
                               "contact Tarnex software for support.\n\"" +
                               file.string() + "\": " + std::strerror(ENOENT))});
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(LayoutFiles, BackupsOfFilesThatDifferOnlyByExtensionKeepApart)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    layout.Layers = Layer(0, 1, 0, "M");
    vortest::Stored(layout.FindSymbol(-1)->AddRectangle(0, 0, 100, 100, 0).Record());
    // foo.oas failed to save earlier and kept its backup.
    vortest::WriteFile(dir / "foo.oas", "oasis");
    vortest::WriteFile(dir / "foo.oas.vortmp", "oasis backup");
    vortest::WriteFile(dir / "foo.gds", "old gds");
    ASSERT_TRUE(SaveAs(layout, dir / "foo.gds", 3));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(vortest::ReadFile(dir / "foo.oas.vortmp"), "oasis backup");
    EXPECT_FALSE(fs::exists(dir / "foo.gds.vortmp"));
    EXPECT_FALSE(fs::exists(dir / "foo.vortmp"));

    // A save killed earlier left its hidden temporary file; the next save of
    // that file removes it.
    vortest::WriteFile(dir / ".foo.gds.k1LLed.vortmp", "half");
    ASSERT_TRUE(SaveAs(layout, dir / "foo.gds", 3));
    EXPECT_FALSE(fs::exists(dir / ".foo.gds.k1LLed.vortmp"));
    EXPECT_TRUE(fs::exists(dir / "foo.oas.vortmp"));
}

TEST(LayoutFiles, SaveChecksAndBackupCopy)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    layout.Layers = Layer(0, 1, 0, "M");
    vortest::Stored(layout.FindSymbol(-1)->AddRectangle(0, 0, 100, 100, 0).Record());
    const fs::path file = dir / "chip.cif";
    ASSERT_TRUE(SaveAs(layout, file));
    EXPECT_EQ(layout.FileName, file.string());
    EXPECT_FALSE(fs::exists(dir / "chip.cif.vortmp"));
    const std::string saved = vortest::ReadFile(file);

    // Another program rewrote the file: No writes nothing, no backup.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    vortest::WriteFile(file, "changed");
    boxes.answer = mrNo;
    EXPECT_FALSE(SaveAs(layout, file));
    EXPECT_EQ(vortest::ReadFile(file), "changed");
    EXPECT_FALSE(fs::exists(dir / "chip.cif.vortmp"));
    EXPECT_EQ(boxes.texts.back(), u"The file on disk has changed.\nDo you want to save anyway and overwrite its contents?");

    // A stale backup is replaced; success removes it.
    boxes.answer = mrYes;
    vortest::WriteFile(dir / "chip.cif.vortmp", "stale");
    ASSERT_TRUE(SaveAs(layout, file));
    EXPECT_FALSE(fs::exists(dir / "chip.cif.vortmp"));
    EXPECT_EQ(vortest::ReadFile(file), saved);

    // Read-only targets are refused.
    ::chmod(file.c_str(), 0444);
    if (::access(file.c_str(), W_OK) != 0) {
        EXPECT_FALSE(SaveAs(layout, file));
        EXPECT_EQ(boxes.texts.back(), u"The file is readonly! Please try again using a different file name.");
    }
    ::chmod(file.c_str(), 0644);

    // An incomplete load asks before it is saved over.
    vortest::WriteFile(dir / "cut.cif", "DS 1; 9 open; L L1; B 10 10 0 0;");
    TQ5Layout cut;
    ASSERT_TRUE(cut.LoadFile((dir / "cut.cif").string(), 0));
    EXPECT_TRUE(cut.Incomplete);
    boxes.answer = mrNo;
    EXPECT_FALSE(SaveAs(cut, dir / "cut.cif"));
    EXPECT_EQ(vortest::ReadFile(dir / "cut.cif"), "DS 1; 9 open; L L1; B 10 10 0 0;");
}

// The texts of one save or load come in one box: all of them when they are
// few, the first ones and the count when they are many.
TEST(LayoutFiles, NoticesOfOneSaveOrLoadComeInOneBox)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    layout.Layers = Layer(0, 1, 0, "M");
    for (int i = 0; i < 12; ++i) {
        TQ5Symbol* s = layout.AddSymbol(i + 1, "cell_" + std::to_string(i) + std::string(70, 'x'));
        ASSERT_NE(s, nullptr);
        vortest::Stored(s->AddRectangle(0, 0, 10, 10, 0).Record());
    }
    ASSERT_TRUE(SaveAs(layout, dir / "long.oas", 2));
    ASSERT_EQ(boxes.texts.size(), 1u);
    const std::string text = QString::fromStdU16String(boxes.texts[0]).toStdString();
    EXPECT_EQ(text.rfind("12 messages; the first 10:\n\nThe symbol name:\n'cell_0", 0), 0u) << text;
    EXPECT_NE(text.find("'\nwas truncated to the maximum of 64 characters\n\nThe symbol name:\n'cell_1"),
              std::string::npos);
    EXPECT_EQ(text.find("cell_10"), std::string::npos);
    const std::string tail = "\n\n... and 2 more.";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    boxes.texts.clear();
    vortest::WriteFile(dir / "bad.cif", "L L1; X 1; Y 2; B 10 10 0 0; E\n");
    TQ5Layout read;
    ASSERT_TRUE(read.LoadFile((dir / "bad.cif").string(), 0));
    EXPECT_EQ(boxes.texts, U({u"Syntax error.\nStatement: 2\nX 1;\n\nSyntax error.\nStatement: 3\nY 2;"}));
}

// The main symbol and "Cell" each with a step done and one undone, "Other"
// with a step done only.
struct TEditedLayout {
    TQ5Layout layout;
    TQ5Symbol* main = nullptr;
    TQ5Symbol* cell = nullptr;
    TQ5Symbol* other = nullptr;

    TEditedLayout()
    {
        layout.Layers = Layer(0, 1, 0, "M");
        main = layout.FindSymbol(-1);
        cell = layout.AddSymbol(1, "Cell");
        other = layout.AddSymbol(2, "Other");
        for (TQ5Symbol* s : {main, cell, other}) {
            s->UndoList->SetRecording(true);
            s->UndoList->NewOperation();
            vortest::Stored(s->AddRectangle(0, 0, 100, 100, 0).Record());
        }
        for (TQ5Symbol* s : {main, cell}) {
            s->UndoList->NewOperation();
            vortest::Stored(s->AddRectangle(200, 0, 300, 100, 0).Record());
            s->Undo();
        }
    }
};

// A save is the layout's new start: nothing before it can be undone in any
// symbol, but what was undone can be redone on it; the file keeps what was
// shown when it was written.
TEST(LayoutFiles, ASaveEmptiesEveryUndoListAndKeepsTheRedoLists)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TEditedLayout e;
    ASSERT_TRUE(SaveAs(e.layout, dir / "u.cif"));
    for (TQ5Symbol* s : {e.main, e.cell, e.other})
        EXPECT_FALSE(s->UndoList->GetCanUndo()) << s->Name;
    EXPECT_TRUE(e.main->RedoList()->GetCanUndo());
    EXPECT_TRUE(e.cell->RedoList()->GetCanUndo());
    EXPECT_FALSE(e.other->RedoList()->GetCanUndo());
    EXPECT_FALSE(e.layout.GetHasChanged());

    for (TQ5Symbol* s : {e.main, e.cell}) {
        e.layout.SetActiveSymbol(s);
        ASSERT_TRUE(e.layout.GetCanRedo()) << s->Name;
        e.layout.Redo();
        EXPECT_EQ(s->Records().Count(), 2u) << s->Name;
        EXPECT_TRUE(e.layout.GetHasChanged());
        EXPECT_TRUE(e.layout.GetCanUndo());
    }
    TQ5Layout read;
    ASSERT_TRUE(read.LoadFile((dir / "u.cif").string(), 0));
    for (const char* name : {"Cell", "Other"}) {
        const TQ5Symbol* s = read.FindSymbol(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->Records().Count(), 1u) << name;
    }
    EXPECT_EQ(read.Symbols->Records().Count(), 1u);

    // Undone again, the symbol is as saved.
    e.layout.Undo();
    EXPECT_EQ(e.cell->Records().Count(), 1u);
    e.layout.SetActiveSymbol(e.main);
    e.layout.Undo();
    EXPECT_FALSE(e.layout.GetHasChanged());
    EXPECT_TRUE(boxes.texts.empty());
}

// A save that wrote nothing leaves the history alone.
TEST(LayoutFiles, ASaveThatWroteNothingKeepsUndoAndRedo)
{
    vortest::TempDir dir;
    TBoxes boxes;
    const fs::path file = dir / "chip.cif";
    struct TCase {
        const char* name;
        std::function<bool(TQ5Layout&)> save;
    };
    const TCase cases[] = {
        {"unknown type", [&](TQ5Layout& l) { return SaveAs(l, file, 0); }},
        {"changed on disk, not saved over",
         [&](TQ5Layout& l) {
             vortest::WriteFile(file, "changed");
             l.FileName = file.string();
             l.FileTime = 1;
             boxes.answer = mrNo;
             const bool saved = SaveAs(l, file);
             boxes.answer = mrYes;
             return saved;
         }},
        {"full disk",
         [&](TQ5Layout& l) {
             const TFullDisk disk(16);
             return SaveAs(l, file, 3);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TEditedLayout e;
        EXPECT_FALSE(c.save(e.layout));
        for (TQ5Symbol* s : {e.main, e.cell, e.other})
            EXPECT_TRUE(s->UndoList->GetCanUndo()) << s->Name;
        EXPECT_TRUE(e.main->RedoList()->GetCanUndo());
        EXPECT_TRUE(e.cell->RedoList()->GetCanUndo());
        EXPECT_TRUE(e.layout.GetHasChanged());
        const uint64_t before = e.main->Records().Count();
        e.layout.Redo();
        EXPECT_EQ(e.main->Records().Count(), before + 1);
        fs::remove(file);
        fs::remove(dir / "chip.cif.vortmp");
    }
}

TEST(LayoutFiles, ExportMessages)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "x.emk").string();
    EXPECT_FALSE(layout.ExportLayer(&dialog, 0));
    EXPECT_EQ(boxes.texts, U({u"Unknown file type: EMK",
                              u"Unable to save file! Please try again using a different folder or file name."}));
    boxes.texts.clear();
    dialog.FileName = (dir / "x.man").string();
    EXPECT_FALSE(layout.ExportLayer(&dialog, 0));
    EXPECT_EQ(boxes.texts, U({u"Unknown file type: MAN",
                              u"Unable to save file! Please try again using a different folder or file name."}));
}

TEST(LayerMaps, WrittenLines)
{
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "Metal", 0x0000ff, 0x0000ff, -1, 0, true);
    layout.Layers->Next = new TQ5Layer(1, 1, 0, "Metal", 0x0000ff, 0x00ff00, -1, 0, true);
    layout.WriteLayerMap((dir / "a.map").string());
    EXPECT_EQ(vortest::ReadFile(dir / "a.map"),
              "# Vorant 6 Layer Map\r\n1 Metal/0f0000ff\r\n1 Metal/0f0000ff00ff0000001\r\n");
    TBoxes boxes;
    layout.WriteLayerMap((dir / "no" / "a.map").string());
    EXPECT_EQ(boxes.texts, U({u"Unable to save layermap file!"}));
}

// A map beside the file that differs from the layout's layers is replaced
// only when a person says so; a run without one keeps it and says so. The
// layout is saved either way.
TEST(LayerMaps, ADifferentMapBesideTheFileIsReplacedOnlyWhenAPersonAgrees)
{
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "Metal", 0x0000ff, 0x0000ff, -1, 0, true);
    vortest::Stored(layout.FindSymbol(-1)->AddRectangle(0, 0, 100, 100, 0).Record());
    const fs::path gds = dir / "chip.gds", map = dir / "chip.map";
    const std::string ours = "# Vorant 6 Layer Map\r\n1 Metal/0f0000ff\r\n";
    const std::string theirs = "# Vorant 6 Layer Map\r\n1 Metal one/0f00ff00\r\n";
    const std::u16string question = u"The layer map file\n" + U16(map.string()) +
                                    u"\ndiffers from the layers of this layout.\nDo you want to replace it?";
    const std::u16string kept = u"The layer map file\n" + U16(map.string()) +
                                u"\ndiffers from the layers of this layout and was kept unchanged.";
    const auto save = [&](bool unattended) {
        TKtFileDialog dialog(nullptr);
        dialog.FileName = gds.string();
        dialog.FilterIndex = 3;
        dialog.Unattended = unattended;
        fs::remove(gds);
        return layout.SaveFile(&dialog) && fs::exists(gds);
    };
    {
        // No map yet, then the same map: nothing to ask.
        vortest::RecordingSink sink;
        ASSERT_TRUE(save(false));
        EXPECT_EQ(vortest::ReadFile(map), ours);
        ASSERT_TRUE(save(false));
        EXPECT_TRUE(sink.requests.empty());
    }
    // Nobody there (no visible main window, or a program's save): kept.
    for (bool visible : {false, true}) {
        std::unique_ptr<vortest::VisibleMainForm> form;
        if (visible)
            form = std::make_unique<vortest::VisibleMainForm>();
        vortest::RecordingSink sink;
        vortest::WriteFile(map, theirs);
        ASSERT_TRUE(save(visible));
        EXPECT_EQ(vortest::ReadFile(map), theirs);
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests[0].text, kept);
    }
    // A person: Cancel keeps the map, OK replaces it.
    vortest::VisibleMainForm form;
    for (int answer : {mrCancel, mrOk}) {
        vortest::RecordingSink sink;
        TKtBoxAnswer a;
        a.modalResult = answer;
        sink.answers.push_back(a);
        vortest::WriteFile(map, theirs);
        ASSERT_TRUE(save(false));
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests[0].text, question);
        EXPECT_EQ(sink.requests[0].type, mtOkCancel);
        EXPECT_EQ(vortest::ReadFile(map), answer == mrOk ? ours : theirs);
    }
}

TEST(LayerMaps, ReadLines)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    vortest::WriteFile(dir / "m.map", "# Vorant 6 Layer Map\r\n1 Metal/0f0000ff\n  12 Poly 2 /0500ff00\nabc\n70000 X\n"
                                      "3 /ff\n8 Nameless\n");
    ASSERT_TRUE(layout.ReadLayerMap((dir / "m.map").string()));
    ASSERT_EQ(NumLayers(layout), 3);
    const TQ5Layer* metal = layout.Layers;
    EXPECT_EQ(metal->LineColor, 0x0000ff);
    EXPECT_EQ(metal->Datatype, 0);
    EXPECT_TRUE(metal->Polarity);
    EXPECT_EQ(metal->FillStyle, -1);
    const TQ5Layer* poly = metal->Next;
    EXPECT_EQ(poly->LayerNumber, 12);
    EXPECT_EQ(poly->LongName, "Poly 2");
    EXPECT_EQ(poly->FillStyle, 5);
    EXPECT_EQ(poly->LineStyle, 0);
    EXPECT_EQ(poly->FillColor, 0x00ff00);
    EXPECT_EQ(poly->LineColor, 0x00ff00);
    EXPECT_EQ(poly->Next->LayerNumber, 8);
    EXPECT_TRUE(boxes.texts.empty());

    vortest::WriteFile(dir / "bad.map", "hello\n1 A/0f0000ff\n");
    EXPECT_FALSE(layout.ReadLayerMap((dir / "bad.map").string()));
    EXPECT_EQ(boxes.texts, U({u"Invalid layer map file."}));
    EXPECT_EQ(NumLayers(layout), 3);

    // Long UTF-8 names are cut at a character boundary.
    std::string longName;
    for (int i = 0; i < 300; ++i)
        longName += "\xc3\xa4";
    vortest::WriteFile(dir / "long.map", "# Vorant\n5 " + longName + "/0f0000ff\n");
    ASSERT_TRUE(layout.ReadLayerMap((dir / "long.map").string()));
    EXPECT_EQ(QString::fromStdString(layout.Layers->LongName), QString(256, QChar(0xe4)));

    TQ5Layout fresh;
    fresh.Clear();
    EXPECT_FALSE(fresh.ReadLayerMap((dir / "none.map").string()));
    ASSERT_EQ(NumLayers(fresh), 1);
    EXPECT_EQ(fresh.Layers->Id, 1);
    EXPECT_EQ(fresh.Layers->LongName, "Layer 1");
}

TEST(LayerMaps, UsedLayerIdsAreKept)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    layout.Layers = Layer(4, 7, 0, "Seven");
    layout.Layers->Next = Layer(1, 2, 0, "Two");
    TQ5Symbol* main = layout.FindSymbol(-1);
    vortest::Stored(main->AddRectangle(0, 0, 10, 10, 4).Record());
    vortest::Stored(main->AddRectangle(0, 0, 10, 10, 1).Record());
    // Position 1 is id 1, which the objects of number 2 use; number 9 there
    // must move out of the way.
    vortest::WriteFile(dir / "m.map", "# Vorant\n2 Two/0f0000ff\n9 Nine/0f0000ff\n");
    ASSERT_TRUE(layout.ReadLayerMap((dir / "m.map").string()));
    ASSERT_EQ(NumLayers(layout), 3);
    const TQ5Layer* two = layout.LayerExists(2, 0);
    const TQ5Layer* nine = layout.LayerExists(9, 0);
    const TQ5Layer* seven = layout.LayerExists(7, 0);
    ASSERT_TRUE(two && nine && seven);
    EXPECT_EQ(two->Id, 1);
    EXPECT_EQ(seven->Id, 4);
    EXPECT_EQ(seven->LongName, "Layer7 - created by Vorant");
    EXPECT_NE(nine->Id, 1);
    EXPECT_NE(nine->Id, 4);
    EXPECT_EQ(boxes.texts, U({u"The layout contains objects in a layer with index 7, which is not present in the "
                              u"layer map. A layer was added automatically."}));
}

TEST(LayerMaps, InMemoryMap)
{
    TBoxes boxes;
    TQ5Layout layout;
    EXPECT_FALSE(layout.ReadTESSLayerMap("nothing"));
    EXPECT_EQ(boxes.texts, U({u"Invalid TESS layer map."}));
    ASSERT_TRUE(layout.ReadTESSLayerMap("# Vorant\n3 A/0f0000ff\n300 B\n4 C\n"));
    ASSERT_EQ(NumLayers(layout), 2);
    EXPECT_EQ(layout.Layers->Next->Id, 1);
    EXPECT_EQ(layout.CurrentLayer, layout.Layers);
}

TEST(AutoBackup, WrittenWhenDueAndChanged)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Engine* saved = Engine;
    TQ5Engine engine;
    Engine = &engine;
    engine.SetAutoSavePath(QString::fromStdString(dir.Path().string()).toStdU16String().c_str());
    engine.AutoSaveInterval = 2;
    TQ5Layout a, b;
    a.Layers = Layer(0, 1, 0, "M");
    a.FileName = "/somewhere/chip.gds";
    const std::string nameA = TSaveCIF::BackupFileName(&a);
    const std::string nameB = TSaveCIF::BackupFileName(&b);
    EXPECT_EQ(nameA, (dir / ("Vorant_" + std::to_string(::getpid()) + "_" + std::to_string(a.InstanceNumber) +
                             "_chip.cif")).string());
    EXPECT_NE(nameA, nameB);
    EXPECT_NE(nameB.find("noname.cif"), std::string::npos);

    a.FindSymbol(-1)->UndoList->NewOperation();
    vortest::Stored(a.FindSymbol(-1)->AddRectangle(0, 0, 10, 10, 0).Record());
    ASSERT_TRUE(a.BackupPending);
    // The backup runs only while the editor is the active application.
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    {
        a.AutoSaveMessage();
        EXPECT_FALSE(fs::exists(nameA));
        a.AutoSaveMessage();
        EXPECT_TRUE(fs::exists(nameA));
        EXPECT_FALSE(a.BackupPending);
        EXPECT_FALSE(a.GetHasChanged() == false && a.Changed);
        a.ClearAutoSave();
        EXPECT_FALSE(fs::exists(nameA));
    }
    engine.AutoSaveInterval = 0;
    a.BackupPending = true;
    for (int i = 0; i < 5; ++i)
        a.AutoSaveMessage();
    EXPECT_FALSE(fs::exists(nameA));
    EXPECT_EQ(a.AutoSaveCalls, 0);
    EXPECT_TRUE(boxes.texts.empty());
    Engine = saved;
}

// Without a private folder (no runtime folder, the cache folder a plain
// file), backups go to a 0700 folder of the user's under the temporary
// folder, also for settings that still name the shared temporary folder.
TEST(AutoBackup, WithoutAPrivateFolderBackupsStayInAFolderOfTheUsers)
{
    vortest::TempDir dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
        const char* v = std::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    vortest::WriteFile(dir / "cache", "x");
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    TBoxes boxes;
    TQ5Engine* before = Engine;
    {
        TQ5Engine engine;
        Engine = &engine;
        const fs::path folder = QString::fromStdU16String(engine.GetAutoSavePath()).toStdString();
        EXPECT_EQ(folder.parent_path().parent_path(), dir.Path()) << folder;
        struct stat st;
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        TQ5Layout layout;
        EXPECT_EQ(fs::path(TSaveCIF::BackupFileName(&layout)).parent_path(), folder.parent_path());
        engine.SetAutoSavePath(QString::fromStdString(dir.Path().string() + "/").toStdU16String().c_str());
        EXPECT_EQ(fs::path(TSaveCIF::BackupFileName(&layout)).parent_path(), folder.parent_path());
    }
    Engine = before;
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// Closing a layout, changed and not saved, takes its backup with it; only a
// crash leaves one behind. The file written is deleted even when the name
// the layout would give it has changed since.
TEST(AutoBackup, ClosingTheLayoutDeletesItsBackup)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Engine* saved = Engine;
    TQ5Engine engine;
    Engine = &engine;
    engine.SetAutoSavePath(QString::fromStdString(dir.Path().string()).toStdU16String().c_str());
    engine.AutoSaveInterval = 1;
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    for (bool renamed : {false, true}) {
        {
            TQ5Layout layout;
            layout.Layers = Layer(0, 1, 0, "M");
            layout.FindSymbol(-1)->UndoList->NewOperation();
            vortest::Stored(layout.FindSymbol(-1)->AddRectangle(0, 0, 10, 10, 0).Record());
            layout.AutoSaveMessage();
            ASSERT_TRUE(fs::exists(TSaveCIF::BackupFileName(&layout)));
            if (renamed)
                layout.FileName = "/elsewhere/other.gds";
            else {
                // What the backup cannot hold goes to the window's message
                // pane: no box interrupts the user for a backup.
                std::vector<std::u16string> pane;
                layout.OnMessage = [&pane](TQ5Layout*, const char16_t* text) { pane.emplace_back(text); };
                uint64_t words[8] = {};
                // A record of a kind this version has no form for (one
                // written by a later version, say).
                reinterpret_cast<TDpGroup*>(words)->Assign(nullptr, 0, 0);
                reinterpret_cast<TVorObject*>(words)->SetKind(200);
                layout.FindSymbol(-1)->UndoList->NewOperation();
                ASSERT_NE(layout.FindSymbol(-1)->AddObject(vorrec::Build([r = reinterpret_cast<TDpGroup*>(words)] { return r; })).Record(), nullptr);
                layout.AutoSaveMessage();
                EXPECT_EQ(pane, U({u"The layout contains 1 object of unknown kind that is not written to the CIF backup file."}));
                layout.OnMessage = nullptr;
            }
            EXPECT_TRUE(layout.GetHasChanged());
        }
        EXPECT_TRUE(fs::is_empty(dir.Path())) << renamed;
    }
    EXPECT_TRUE(boxes.texts.empty());
    Engine = saved;
}

// Saving takes the view's guide lines into the active symbol (the file
// keeps them) and warns, after writing, of objects beyond the mask shown.
TEST(LayoutFiles, SaveStoresGuidesAndWarnsOutsideTheMask)
{
    vortest::TempDir dir;
    TBoxes boxes;
    TQ5Layout layout;
    TQ6PaintBox view;
    TQ5Background background;
    view.Background = &background;
    view.SetLayout(&layout);
    layout.Layers = Layer(0, 1, 0, "M");
    vortest::Stored(layout.FindSymbol(-1)->AddRectangle(0, 0, 1000, 1000, 0).Record());
    view.HGuides.AddGuideLineAt(-300000, true);
    view.VGuides.AddGuideLineAt(100000, true);
    background.Size = 3;
    ASSERT_TRUE(SaveAs(layout, dir / "in.cif"));
    EXPECT_TRUE(boxes.texts.empty());
    const TQ5Symbol* main = layout.FindSymbol(-1);
    ASSERT_EQ(main->CExtra().NumHGuides, 1u);
    EXPECT_EQ(main->CExtra().HGuides[0], -300000);
    ASSERT_EQ(main->CExtra().NumVGuides, 1u);
    EXPECT_EQ(main->CExtra().VGuides[0], 100000);
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile((dir / "in.cif").string(), 0));
    ASSERT_EQ(back.FindSymbol(-1)->CExtra().NumHGuides, 1u);
    EXPECT_EQ(back.FindSymbol(-1)->CExtra().HGuides[0], -300000);

    // A 3 inch mask reaches 38.1 mm from the middle; the file is written all the same.
    layout.FindSymbol(-1)->AddRectangle(38e6, 0, 38.2e6, 1000, 0).Record();
    layout.UpdateBounds();
    background.Size = 1;
    ASSERT_TRUE(SaveAs(layout, dir / "out.cif"));
    EXPECT_EQ(boxes.texts, U({u"The layout contains objects outside the mask dimensions!"}));
    boxes.texts.clear();
    background.ShowMask = false;
    ASSERT_TRUE(SaveAs(layout, dir / "out.cif"));
    EXPECT_TRUE(boxes.texts.empty());
    view.SetLayout(nullptr);
}
