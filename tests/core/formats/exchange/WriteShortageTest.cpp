// Every save and export with memory failing at one allocation after
// another: each run ends (no exception leaves the save), and leaves either
// the whole new file or the old one under its name, with no temporary file
// beside it; a run that kept the old file says memory.
#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/formats/stream/FormatHost.h"
#include "foundation/KtLayer.h"

#include <QScopeGuard>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

// Allocations left until the one that fails; 0: none fails.
std::atomic<int64_t> g_countdown {0};
std::atomic<bool> g_failed {false};

} // namespace

void* operator new(std::size_t n)
{
    if (g_countdown.load(std::memory_order_relaxed) > 0 && g_countdown.fetch_sub(1) == 1) {
        g_failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

namespace fs = std::filesystem;

// A cell placed once and turned, boxes and a round flash on one layer.
const char* const kLayout = "DS1 1 1;\n9 CELL;\nL L1;\nB 2000 1000 1000 500;\nR 1000 5000 5000;\nDF;\n"
                            "DS2 1 1;\n9 TOP;\nL L1;\nB 4000 4000 0 0;\nC 1 T 10000 0;\nC 1 R 0 1 T 20000 0;\nDF;\n"
                            "C 2;\nE\n";

struct TRoad {
    const char* name;
    const char* file;
    int filter;   // a save of that type, 0: an export of the first layer
};

// The write, with the nth allocation from its start failing (none for 0).
bool WriteBy(TQ5Layout& layout, const TRoad& road, const fs::path& target, int64_t n)
{
    // Each save finds the old file that the test put there, not its own.
    layout.FileName.clear();
    TKtFileDialog dialog(nullptr);
    dialog.FileName = target.string();
    dialog.SaveDialog = road.filter != 0;
    dialog.FilterIndex = road.filter;
    dialog.CreateLayermap = false;
    g_failed = false;
    g_countdown = n;
    const auto disarm = qScopeGuard([] { g_countdown = 0; });
    return road.filter == 0 ? layout.ExportLayer(&dialog, layout.Layers->Id) : layout.SaveFile(&dialog);
}

std::string Joined(const vortest::BoxTexts& boxes)
{
    QString all;
    for (const std::u16string& t : boxes.texts)
        all += QString::fromStdU16String(t) + "\n";
    return all.toStdString();
}

bool SaysMemory(const vortest::BoxTexts& boxes)
{
    for (const std::u16string& t : boxes.texts)
        if (QString::fromStdU16String(t).contains("memory", Qt::CaseInsensitive))
            return true;
    return false;
}

TEST(WriteShortage, EveryWriterEndsWithTheWholeFileOrTheOldOne)
{
    const TKtDialogHook before = SetDialogHook([](const char*, void*) { return true; });
    vortest::TempDir dir;
    vortest::WriteFile(dir / "in.cif", kLayout);
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "in.cif").string(), 0));
    ASSERT_NE(layout.Layers, nullptr);
    // The export to STL writes what is selected.
    layout.SelectAll(false);
    const TRoad roads[] = {{"CIF", "out.cif", 1},     {"OASIS", "out.oas", 2}, {"GDS-II", "out.gds", 3},
                           {"DXF", "out.dxf", 4},     {"Gerber", "out.gbr", 0}, {"drill", "out.tap", 0},
                           {"PostScript", "out.ps", 0}, {"STL", "out.stl", 0}};
    const std::string old = "OLD\n";
    for (const TRoad& road : roads) {
        const fs::path folder = dir / road.name;
        fs::create_directory(folder);
        const fs::path target = folder / road.file;
        uintmax_t whole = 0;
        {
            vortest::BoxTexts boxes;
            ASSERT_TRUE(WriteBy(layout, road, target, 0)) << road.name << ": " << Joined(boxes);
            whole = fs::file_size(target);
        }
        int64_t kept = 0, written = 0;
        for (int64_t n = 1;; ++n) {
            ASSERT_LT(n, 1000000) << road.name << ": the run never ends short of allocations";
            vortest::WriteFile(target, old);
            vortest::BoxTexts boxes;
            bool done = false;
            try {
                done = WriteBy(layout, road, target, n);
            } catch (...) {
                ADD_FAILURE() << road.name << ": an exception left the write at allocation " << n;
                continue;
            }
            if (!g_failed)
                break;
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(folder))
                names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string> {road.file}) << road.name << " at allocation " << n;
            if (done) {
                ++written;
                EXPECT_EQ(fs::file_size(target), whole) << road.name << " at allocation " << n;
            } else {
                ++kept;
                EXPECT_EQ(vortest::ReadFile(target), old) << road.name << " at allocation " << n;
                EXPECT_TRUE(SaysMemory(boxes)) << road.name << " at allocation " << n << ": " << Joined(boxes);
            }
        }
        // The sweep reached the writer: most failures end it.
        EXPECT_GT(kept, 0) << road.name;
        RecordProperty(std::string(road.name) + "_kept_written", std::to_string(kept) + "/" + std::to_string(written));
    }
    SetDialogHook(before);
}

} // namespace
