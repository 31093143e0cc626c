// Polygons of whole and of fine coordinates keep their points exactly on
// the roads a record travels: saved and read back as CIF, OASIS and GDS-II,
// a node moved from whole to fine and back with undo and redo, and copied
// and pasted. The record is always 5 + 2n words of doubles; the fine flag
// only reports a coordinate that is not whole or lies beyond 1e9.
#include "SaveTestSupport.h"
#include "common/StorageAccess.h"
#include "SymbolTestSupport.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorObject.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace vortest;
using symtest::Snapshot;
using symtest::Take;

namespace {

struct Case {
    const char* name;
    std::vector<double> xy;
    bool fine;
    // The formats that hold the points exactly; GDS-II rounds fine ones to
    // whole nanometres, and OASIS takes nothing beyond its 32-bit range.
    std::string files;
};

// The fine flag's edge is 1e9; the cases sit on both sides of it and of
// the files' 32-bit range.
const Case kCases[] = {
    {"whole", {0, 0, 1000, 0, 1000, 500, 0, 700}, false, ".cif.oas.gds"},
    {"half", {0.5, 0, 1000, 0, 1000, 500.5, 0, 500}, true, ".cif.oas"},
    {"at the edge", {-1e9, -1e9, 1e9, -1e9, 1e9, 1e9}, false, ".cif.gds"},
    {"beyond the edge", {-1e9 - 1, 0, 1e9 + 1, 0, 0, 1e9 + 1}, true, ".cif.gds"},
    {"32-bit ends", {-2147483647.0, 0, 2147483647.0, 0, 0, 2147483647.0}, true, ".cif.gds"},
    {"hundred points", {}, false, ".cif.oas.gds"},
};

std::vector<double> PointsOf(const Case& c)
{
    if (!c.xy.empty())
        return c.xy;
    std::vector<double> xy;
    for (int i = 0; i < 100; ++i) {
        xy.push_back(i * 10);
        xy.push_back(i % 2 ? 700 : 0);
    }
    xy.push_back(500);
    xy.push_back(-5000);
    return xy;
}

std::vector<double> AllPoints(const TDpPoly* p)
{
    return std::vector<double>(p->Points(), p->Points() + 2 * size_t{p->GetNumPoints()});
}

const TDpPoly* FirstPoly(const TQ5Symbol* s)
{
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        if (r->Kind() == okPoly)
            return static_cast<const TDpPoly*>(r);
    return nullptr;
}

// A layout of one layer (id 0) whose main symbol takes the polygons.
struct Layout {
    Layout() { layout.AddLayer(1, 0, u""); }
    const TDpPoly* Add(const std::vector<double>& xy, bool selected = false)
    {
        const unsigned n = static_cast<unsigned>(xy.size() / 2);
        std::vector<uint64_t> w(TDpPoly::RecordLength(n) + 1, 0);
        reinterpret_cast<TDpPoly*>(w.data())->Assign(xy.data(), n, 0);
        return static_cast<const TDpPoly*>(symtest::AddStored(layout.Symbols, w, selected));
    }

    TQ5Layout layout;
};

} // namespace

TEST(PolygonForms, FilesKeepThePoints)
{
    TempDir dir;
    TReport boxes;
    for (const Case& c : kCases) {
        Layout l;
        TQ5Layout& source = l.layout;
        const std::vector<double> xy = PointsOf(c);
        const TDpPoly* stored = l.Add(xy);
        ASSERT_NE(stored, nullptr) << c.name;
        EXPECT_EQ(stored->HasFlag(ofFine), c.fine) << c.name;
        EXPECT_EQ(stored->Length(), 5 + 2 * xy.size() / 2) << c.name;
        EXPECT_EQ(AllPoints(stored), xy) << c.name;
        source.UpdateBounds();
        for (const TFormat& f : kFormats) {
            if (c.files.find(f.ext) == std::string::npos)
                continue;
            const fs::path file = dir / (std::string("poly") + f.ext);
            boxes.Clear();
            ASSERT_TRUE(Save(source, file, f.filter)) << c.name << f.ext << boxes.All();
            TQ5Layout back;
            ASSERT_TRUE(back.LoadFile(file.string(), 0)) << c.name << f.ext << boxes.All();
            const TDpPoly* p = FirstPoly(back.Symbols);
            ASSERT_NE(p, nullptr) << c.name << f.ext;
            EXPECT_EQ(AllPoints(p), xy) << c.name << f.ext << boxes.All();
            EXPECT_EQ(p->HasFlag(ofFine), c.fine) << c.name << f.ext;
            // Whole nanometres beyond 1e9 carry the flag but lose nothing.
            if (std::string_view(f.ext) == ".gds")
                EXPECT_EQ(boxes.All(), "") << c.name;
        }
    }
}

TEST(PolygonForms, GDSRoundsFinePointsToWholeNanometres)
{
    TempDir dir;
    TReport boxes;
    Layout l;
    l.Add({0.5, 0, 1000, 0, 1000, 500.25, 0, 500});
    l.layout.UpdateBounds();
    const fs::path file = dir / "fine.gds";
    ASSERT_TRUE(Save(l.layout, file, 3)) << boxes.All();
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(file.string(), 0)) << boxes.All();
    const TDpPoly* p = FirstPoly(back.Symbols);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(AllPoints(p), (std::vector<double>{1, 0, 1000, 0, 1000, 500, 0, 500}));
    EXPECT_FALSE(p->HasFlag(ofFine));
}

TEST(PolygonForms, NodeMovesUndoAndRedoAcrossTheForms)
{
    for (const Case& c : kCases) {
        Layout l;
        TQ5Symbol* main = l.layout.Symbols;
        const std::vector<double> xy = PointsOf(c);
        const uint64_t off = main->Records().Offset(l.Add(xy));
        // Half a nanometre out and back: the flag follows the points, the
        // length stays.
        for (double d : {0.5, -0.5}) {
            main->UndoList->NewOperation();
            const Snapshot before = Take(main);
            const auto* p = static_cast<const TDpPoly*>(main->Records().Object(off));
            const unsigned node = 0;
            const TVorObject* moved = p->CalcEditedObject(&node, 1, d, 0);
            ASSERT_NE(moved, nullptr) << c.name;
            std::vector<double> want = AllPoints(p);
            want[0] += d;
            std::vector<uint64_t> copy(moved->Words(), moved->Words() + moved->Length() + 1);
            ASSERT_NE(main->AssignObj(vortest::TStorageAccess::At(main, off), symtest::Built(copy)).Record(), nullptr);
            const Snapshot after = Take(main);
            const auto* now = static_cast<const TDpPoly*>(main->Records().Object(off));
            EXPECT_EQ(AllPoints(now), want) << c.name << ' ' << d;
            EXPECT_EQ(now->Length(), 5 + want.size()) << c.name << ' ' << d;
            EXPECT_EQ(now->HasFlag(ofFine), !vorrec::AllFitCompact(want.data(), static_cast<unsigned>(want.size())))
                << c.name << ' ' << d;
            main->Undo();
            EXPECT_EQ(Take(main), before) << c.name << ' ' << d;
            main->Redo();
            EXPECT_EQ(Take(main), after) << c.name << ' ' << d;
        }
        EXPECT_EQ(AllPoints(static_cast<const TDpPoly*>(main->Records().Object(off))), xy) << c.name;
    }
}

TEST(PolygonForms, CopyAndPasteKeepTheRecords)
{
    Layout l;
    TQ5Layout& layout = l.layout;
    const TQ5Symbol* main = layout.Symbols;
    TQ5Layout clipboard;
    for (const Case& c : kCases)
        l.Add(PointsOf(c), true);
    std::vector<std::vector<uint64_t>> before;
    for (const TVorObject* r = main->GetObjectList(); r; r = r->NextObject())
        before.emplace_back(r->Words() + 1, r->Words() + r->Length());
    layout.Copy(&clipboard);
    layout.Paste(&clipboard);
    std::vector<std::vector<uint64_t>> after;
    for (const TVorObject* r = main->GetObjectList(); r; r = r->NextObject())
        after.emplace_back(r->Words() + 1, r->Words() + r->Length());
    ASSERT_EQ(after.size(), 2 * before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i], before[i]) << kCases[i].name;
        EXPECT_EQ(after[before.size() + i], before[i]) << kCases[i].name;
    }
}
