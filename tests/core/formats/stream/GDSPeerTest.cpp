// Real GDS-II files read by us and by klayout give the same shapes per
// structure and layer; what we write from them reads in klayout as the
// source does, with the lettering of the texts as shapes of their own.
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/OpenGDS.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/StreamNames.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include "GDSTestSupport.h"
#include "common/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// The box starts inverted, so the first point sets all four sides. Wires add to the count and the
// box but not to the area, on both sides of the comparison. For the instance entry only the count
// has a meaning.
struct TShapes {
    long count = 0;
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
    double area = 0;
};

// cell name -> (layer, datatype) -> shapes; instances under layer (-1, -1).
using TCells = std::map<std::string, std::map<std::pair<int, int>, TShapes>>;

// One klayout run for all files; coordinates in nanometres. False when
// klayout is missing.
bool KlayoutShapes(const std::vector<fs::path>& files, const fs::path& scratch, std::vector<TCells>& out)
{
    // An empty result means that the program is not on the search path. The callers then skip what
    // depends on it.
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return false;
    const fs::path script = scratch / "shapes.py";
    // The script prints one line per fact: FILE, then CELL with the name, then L with layer,
    // datatype, count, box and area. It expects the file list in `paths`, which it does not set
    // itself. The database unit is in micrometres, hence the factor 1000, and areas take the
    // factor twice. Seventeen digits bring a double back unchanged. Texts are left out here and
    // paths add no area, as in OurShapes.
    vortest::WriteFile(script,
        "import pya\n"
        "for path in paths.split('\\n'):\n"
        "    ly = pya.Layout()\n"
        "    ly.read(path)\n"
        "    u = ly.dbu * 1000.0\n"
        "    print('FILE')\n"
        "    for c in ly.each_cell():\n"
        "        print('CELL %s' % c.name)\n"
        "        print('L -1 -1 %d 0 0 0 0 0' % c.child_instances())\n"
        "        for li in ly.layer_indexes():\n"
        "            info = ly.get_info(li)\n"
        "            n = 0; a = 0.0; box = pya.Box()\n"
        "            for s in c.shapes(li).each():\n"
        "                if s.is_text(): continue\n"
        "                p = s.polygon\n"
        "                n += 1; box += p.bbox()\n"
        "                if not s.is_path(): a += p.area()\n"
        "            if n:\n"
        "                print('L %d %d %d %.17g %.17g %.17g %.17g %.17g' % (info.layer, info.datatype, n,"
        " box.left * u, box.bottom * u, box.right * u, box.top * u, a * u * u))\n");
    std::string errors;
    const QString text = QString::fromStdString(vortest::RunKlayout(klayout.toStdString(), script, files, vortest::kPeerWaitMs, &errors));
    out.clear();
    std::string cell;
    // FILE opens a new entry, and the lines after it belong to that entry, so the results keep the
    // order of `files`. Lines of other kinds, or any before the first FILE, are passed over.
    for (const QString& line : text.split('\n')) {
        if (line == "FILE") {
            out.emplace_back();
        } else if (line.startsWith("CELL ") && !out.empty()) {
            cell = line.mid(5).toStdString();
            // This creates the cell even if no shape follows. The name is everything after "CELL
            // ", so blanks in it survive.
            out.back()[cell];
        } else if (line.startsWith("L ") && !out.empty()) {
            // A field missing from a short line reads as an empty string and so as 0, without an
            // index error.
            const QStringList f = line.split(' ');
            TShapes& s = out.back()[cell][{f.value(1).toInt(), f.value(2).toInt()}];
            s.count = f.value(3).toLong();
            s.xmin = f.value(4).toDouble();
            s.ymin = f.value(5).toDouble();
            s.xmax = f.value(6).toDouble();
            s.ymax = f.value(7).toDouble();
            s.area = f.value(8).toDouble();
        }
    }
    // A wrong number of files fails the test here, with klayout's messages. On true, callers may
    // index `out` by file without a further check.
    EXPECT_EQ(out.size(), files.size()) << errors;
    return out.size() == files.size();
}

// Adds the cross products of neighbouring corners and halves the sum; the modulo closes the
// outline. A 10 by 5 rectangle gives 50 + 50 = 100, so 50. The absolute value makes the direction
// of travel irrelevant, and no points give 0.
double Area(const double* xy, unsigned n)
{
    double a = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned j = (i + 1) % n;
        a += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    return std::fabs(a) / 2;
}

// The lettering of texts per cell and layer: in our files it is shapes,
// where the peer reads the source's labels as texts.
TCells OurLettering(TQ5Layout& layout)
{
    TCells cells;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        // The list ends at a null pointer or at a record of length 0, so both are tested before
        // the record is used.
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            // Primitives flagged ofMember are taken as lettering. OurShapes leaves out exactly
            // these, so no shape is counted in both.
            if (r->HasFlag(ofMember) && r->IsPrimitive()) {
                const TQ5Layer* l = layout.GetLayer(r->GetLayer());
                if (l)
                    ++cells[s->Name][{l->LayerNumber, l->Datatype}].count;
            }
        }
    }
    return cells;
}

TCells OurShapes(TQ5Layout& layout)
{
    TCells cells;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        // An empty main symbol gets no entry, as the file that was read need not have such a cell.
        if (s->Index == -1 && s->IsEmpty())
            continue;
        auto& cell = cells[s->Name];
        // The script prints an instance line for each cell, even with a count of 0. Without this
        // entry a cell that places nothing would lack the key that ExpectSameShapes looks up.
        cell[{-1, -1}];
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            // An array counts as one instance, however many copies it places.
            if (r->Kind() == okSymbol || r->Kind() == okArray) {
                ++cell[{-1, -1}].count;
                continue;
            }
            // The lettering of a text is ours alone: the peer reads a label.
            if (!r->IsPrimitive() || r->HasFlag(ofMember))
                continue;
            const TQ5Layer* l = layout.GetLayer(r->GetLayer());
            EXPECT_NE(l, nullptr);
            if (!l)
                continue;
            TShapes& sh = cell[{l->LayerNumber, l->Datatype}];
            const auto* p = static_cast<const TDpPoly*>(r->Polygon());
            EXPECT_NE(p, nullptr);
            if (!p)
                continue;
            const unsigned n = p->GetNumPoints();
            // The buffer holds x and y in turn, so it needs two values per point.
            std::vector<double> xy(2 * n);
            p->GetData(xy.data(), n);
            ++sh.count;
            // Wire corners are joined in more than one way; their outline is
            // checked by the box only.
            if (r->Kind() != okWire)
                sh.area += Area(xy.data(), n);
            for (unsigned i = 0; i < n; ++i) {
                sh.xmin = std::min(sh.xmin, xy[2 * i]);
                sh.xmax = std::max(sh.xmax, xy[2 * i]);
                sh.ymin = std::min(sh.ymin, xy[2 * i + 1]);
                sh.ymax = std::max(sh.ymax, xy[2 * i + 1]);
            }
        }
    }
    return cells;
}

// Same cells, layers, counts; boxes within `grid` and areas within a
// relative 1e-9 plus what moving the corners by `grid` can change. Where
// `lettering` has shapes, only the count is compared, with them added.
void ExpectSameShapes(const TCells& expected, const TCells& actual, double grid, const TCells& lettering = {})
{
    for (const auto& [name, layers] : expected) {
        SCOPED_TRACE(name);
        const auto c = actual.find(name);
        ASSERT_NE(c, actual.end());
        const auto letters = lettering.find(name);
        // The number of lettering shapes that `actual` has on a layer beyond those in `expected`;
        // 0 for a cell or layer without lettering.
        auto extra = [&](const std::pair<int, int>& key) -> long {
            if (letters == lettering.end())
                return 0;
            const auto k = letters->second.find(key);
            return k == letters->second.end() ? 0 : k->second.count;
        };
        // Layers that hold nothing but lettering are missing from `expected`, so the main loop
        // below would never reach them.
        if (letters != lettering.end())
            for (const auto& [key, l] : letters->second)
                if (!layers.count(key)) {
                    const auto a = c->second.find(key);
                    EXPECT_EQ(a == c->second.end() ? 0 : a->second.count, l.count);
                }
        for (const auto& [key, e] : layers) {
            SCOPED_TRACE(testing::Message() << key.first << "/" << key.second);
            const auto l = c->second.find(key);
            ASSERT_NE(l, c->second.end());
            const TShapes& a = l->second;
            EXPECT_EQ(a.count, e.count + extra(key));
            // Instances have no box here, and lettering would widen the box and the area, so for
            // both the count has to do.
            if (key.first < 0 || extra(key))
                continue;
            EXPECT_NEAR(a.xmin, e.xmin, grid);
            EXPECT_NEAR(a.ymin, e.ymin, grid);
            EXPECT_NEAR(a.xmax, e.xmax, grid);
            EXPECT_NEAR(a.ymax, e.ymax, grid);
            // Moving an edge by `grid` changes the area by about its length times `grid`. The
            // edges are estimated by the layer's box, once per shape: one shape of 100 by 50 at a
            // grid of 0.5 gives 300 * 0.5 = 150 of tolerance.
            const double perimeter = 2 * (e.xmax - e.xmin + e.ymax - e.ymin) * static_cast<double>(e.count);
            EXPECT_NEAR(a.area, e.area, e.area * 1e-9 + grid * perimeter + 1e-6);
        }
        // The reverse direction: a layer with shapes in `actual` must be accounted for by
        // `expected` or by lettering. Entries with a count of 0 are harmless.
        for (const auto& [key, a] : c->second) {
            if (a.count) {
                EXPECT_TRUE(layers.count(key) || extra(key)) << key.first << "/" << key.second;
            }
        }
    }
    // The layout's empty main symbol may come along as an empty structure.
    for (const auto& [name, layers] : actual) {
        // The sum includes the instance entry, so an additional cell must neither draw nor place
        // anything.
        long n = 0;
        for (const auto& [key, a] : layers)
            n += a.count;
        EXPECT_TRUE(expected.count(name) || n == 0) << name;
    }
}

// A "~" is a character of a cell name like any other: "a~b" and "a b" stay
// two cells, in our reading and in klayout's.
TEST(GDSPeer, CellNamesKeepTheirTildesAndBlanks)
{
    const std::set<std::string> names = {"a~b", "a b", "a_b", "~x~"};
    vortest::TempDir dir;
    gdstest::TRecordingSink sink;
    TQ5Layout layout;
    layout.AddFirstLayer();
    int index = 0;
    for (const std::string& name : names) {
        // Numbering starts at 1 and follows the sorted set, so "a b" is cell 1, with a rectangle
        // 100 wide. The same number serves for the reference below.
        TQ5Symbol* cell = layout.AddSymbol(++index, name);
        ASSERT_NE(cell, nullptr);
        vortest::Stored(cell->AddRectangle(0, 0, 100.0 * index, 100, layout.Layers->Id).Record());
        // Steps of 1000 keep the placed cells apart, as the widest is 400.
        const TVorMatrix m(1, 0, 0, 1, 1000.0 * index, 0);
        vortest::Stored(layout.Symbols->AddSymbolRef(index, &m).Record());
    }
    // Taken from the layout and not from `names`, since the main symbol is written and read back
    // too.
    std::set<std::string> written;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        written.insert(s->Name);
    TKtFileDialog dialog(nullptr);
    dialog.CreateLayermap = false;
    dialog.FilterIndex = 3;
    dialog.FileName = (dir / "names.gds").string();
    ASSERT_TRUE(layout.SaveFile(&dialog));
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(dialog.FileName, 0));
    EXPECT_TRUE(sink.boxes.empty());
    std::set<std::string> read;
    for (const TQ5Symbol* s = back.Symbols; s; s = s->Next)
        read.insert(s->Name);
    // Our own round trip is checked before klayout is asked, so this part also runs where klayout
    // is not installed.
    EXPECT_EQ(read, written);

    std::vector<TCells> peer;
    if (!KlayoutShapes({dialog.FileName}, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed";
    std::set<std::string> cells;
    for (const auto& [name, layers] : peer[0])
        cells.insert(name);
    EXPECT_EQ(cells, written);
}

// Paths of type 4 that klayout writes, their ends moved out and in (past
// a bend, from a repeated point, both ends into one segment), read by us
// and written again: klayout sees the same area, and no point of it apart.
TEST(GDSPeer, PathsOfType4ComeBackAsKlayoutDrawsThem)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    vortest::TempDir dir;
    const fs::path source = dir / "paths.gds", ours = dir / "ours.gds";
    // Each tuple holds the begin and end extension and the points, in units of 1 nm; the width is
    // 12. Positive values lengthen the path and negative ones shorten it: -40 at both ends of a
    // length of 300 leaves 220. The step of 1000 in y keeps the paths from touching.
    vortest::WriteFile(dir / "build.py", R"(import pya
ly = pya.Layout()
ly.dbu = 0.001
top = ly.create_cell('TOP')
l = ly.layer(1, 0)
for i, (b, e, pts) in enumerate([(20, -30, [(0, 0), (100, 0), (100, 50)]), (0, 7, [(0, 0), (0, 100)]),
                                 (-10, 0, [(0, 0), (0, 0), (100, 0)]), (3, 9, [(0, 0), (100, 100), (200, 0)]),
                                 (-40, -40, [(0, 0), (300, 0)]), (6, 6, [(0, 0), (50, 0)])]):
    top.shapes(l).insert(pya.Path([pya.Point(x, y + 1000 * i) for x, y in pts], 12, b, e))
ly.write(paths)
)");
    std::string errors;
    // The output of this run is not used. Whether the file exists tells if the script worked.
    vortest::RunKlayout(klayout.toStdString(), dir / "build.py", {source}, vortest::kPeerWaitMs, &errors, {source});
    ASSERT_TRUE(fs::exists(source)) << errors;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(source.string(), 0));
    TKtFileDialog dialog(nullptr);
    dialog.CreateLayermap = false;
    dialog.FilterIndex = 3;
    dialog.FileName = ours.string();
    ASSERT_TRUE(layout.SaveFile(&dialog));
    // The XOR region holds what only one of the files covers, so it also finds a shift that leaves
    // the areas equal. The test for an area above 0 keeps two empty readings from passing as the
    // same. `kept` holds on to the layouts while the regions still refer to their shapes.
    vortest::WriteFile(dir / "compare.py", R"(import pya
p = paths.split('\n')
r, kept = [], []
for f in p:
    ly = pya.Layout()
    ly.read(f)
    kept.append(ly)
    r.append(pya.Region(ly.top_cell().begin_shapes_rec(ly.layer(1, 0))))
x = (r[0] ^ r[1]).area()
print('SAME' if r[0].area() > 0 and x == 0 else 'AREA %d %d XOR %d' % (r[0].area(), r[1].area(), x))
)");
    const std::string out =
        vortest::RunKlayout(klayout.toStdString(), dir / "compare.py", {source, ours}, vortest::kPeerWaitMs, &errors);
    EXPECT_EQ(out, "SAME\n") << errors;
}

TEST(GDSPeer, TestFilesReadAndWriteAsKlayoutReadsThem)
{
    const fs::path folder = vortest::TestDataDir() / "gds";
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(folder))
        sources.push_back(e.path());
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(sources.begin(), sources.end());
    // With an empty folder the loops below would do nothing and the test would pass.
    ASSERT_FALSE(sources.empty());

    vortest::TempDir dir;
    gdstest::TRecordingSink sink;
    std::vector<TCells> ours, lettering;
    std::vector<std::map<std::string, std::string>> written;
    // The sources come first and the written files are appended in the same order, so the copy of
    // source i is at sources.size() + i in the klayout results.
    std::vector<fs::path> files = sources;
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.filename().string());
        TQ5Layout layout;
        TOpenGDS reader(&layout, source.string());
        ASSERT_TRUE(reader.Read());
        EXPECT_EQ(reader.ErrorCount(), 0);
        EXPECT_FALSE(layout.Incomplete);
        ours.push_back(OurShapes(layout));
        lettering.push_back(OurLettering(layout));
        std::vector<std::string> names;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            names.push_back(s->Name);
        // Works out the names expected in the written file. The list follows the order of the
        // symbols, because numbered suffixes depend on it.
        const std::vector<std::string> unique = UniqueStreamNames(names, snrGDS);
        written.emplace_back();
        for (size_t k = 0; k < names.size(); ++k)
            written.back()[names[k]] = unique[k];
        TKtFileDialog dialog(nullptr);
        dialog.CreateLayermap = false;
        dialog.FileName = (dir / source.filename()).string();
        TSaveGDS writer(&layout, &dialog);
        ASSERT_TRUE(writer.Save());
        files.push_back(dialog.FileName);
    }
    std::vector<TCells> peer;
    if (!KlayoutShapes(files, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed";
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].filename().string());
        // Our reading against klayout's reading of the same source. OurShapes has already dropped
        // the lettering, so none is passed.
        ExpectSameShapes(peer[i], ours[i], 1e-6);
        // Written on a 1 nm grid (sub-nanometre corners move by half a unit)
        // under names of at most 32 bytes.
        TCells renamed, letters;
        for (const auto& [name, layers] : peer[i])
            renamed[written[i].count(name) ? written[i].at(name) : name] = layers;
        // The lettering needs the same renaming as the cells, or its counts would not be found
        // under the new names.
        for (const auto& [name, layers] : lettering[i])
            letters[written[i].count(name) ? written[i].at(name) : name] = layers;
        // Both sides are klayout's readings here, of the source and of our copy. An error that our
        // reader and writer share therefore cannot cancel out.
        ExpectSameShapes(renamed, peer[sources.size() + i], 0.5, letters);
    }
}

} // namespace
