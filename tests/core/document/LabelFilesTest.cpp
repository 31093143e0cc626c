// Labels of stream files (GDS-II and OASIS texts, CIF "94" statements)
// through the document: read as labels, drawn as markers, written back as
// the element they came from, and compared with klayout label by label and
// shape by shape.
#include "core/document/SaveTestSupport.h"
#include "common/StorageAccess.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/OpenOASIS.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6D2DCanvas.h"
#include "foundation/LogFont.h"
#include "foundation/MemoryReserve.h"
#include "foundation/PainterThreads.h"

#include "tests/common/TestView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include "common/TestSupport.h"

namespace fs = std::filesystem;

using namespace vortest;

namespace {

// Files klayout writes: labels on several layers and at four angles, in
// cells placed turned and mirrored, a label with a blank and one longer than
// a label holds, beside boxes and a polygon.
const char* const kMakeFixtures = R"(import pya
ly = pya.Layout()
ly.dbu = 0.001
top = ly.create_cell('TOP')
a = ly.create_cell('A')
b = ly.create_cell('B')
m1 = ly.layer(1, 0)
pin = ly.layer(2, 5)
m3 = ly.layer(3, 0)
m4 = ly.layer(4, 0)
def text(s, rot, x, y, size=0, mirror=False):
    t = pya.Text(s, pya.Trans(rot, mirror, x, y))
    t.size = size
    return t
a.shapes(m1).insert(pya.Box(0, 0, 2000, 1000))
a.shapes(m1).insert(text('VDD', 0, 100, 200))
a.shapes(pin).insert(text('gnd!', 1, -300, 400))
a.shapes(m3).insert(text('out<3>', 2, 1500, -700))
a.shapes(m1).insert(text('a b', 3, 700, 800))
a.shapes(m3).insert(pya.Box(-500, -1000, 0, 0))
b.shapes(pin).insert(text('CLK', 0, 50, 60, 300))
b.shapes(m3).insert(pya.Polygon([pya.Point(0, 0), pya.Point(900, 0), pya.Point(0, 600)]))
top.insert(pya.CellInstArray(a.cell_index(), pya.Trans(0, False, 0, 0)))
top.insert(pya.CellInstArray(a.cell_index(), pya.Trans(1, False, 5000, 0)))
top.insert(pya.CellInstArray(b.cell_index(), pya.Trans(0, True, 0, 8000)))
top.shapes(m4).insert(text('L' * 70, 0, -2000, -2000))
top.shapes(pin).insert(text('big', 0, 3000, 3000, 2500, True))
top.shapes(m4).insert(pya.Box(-2000, -2000, -1000, -1500))
for path in paths.split('\n'):
    ly.write(path)
)";

// For each pair of files (a sample and our copy of it): the labels of both
// below their top cells, placed, as "layer string x y" in nanometres (GDS-II
// files add the direction, mirroring and size of the text, which only they
// keep; strings in Python's ASCII form, whatever the locale), and the
// per-layer XOR of the shapes, the cell counts and the cell names that only
// one of them has (but for CIF samples). A string of the sample is
// compared by the first 63 characters, which is what a label holds. A sample
// klayout cannot read gives counts of -1 and nothing else. A line
// "MAP name=number/datatype;..." after a copy names the sample's layers as
// the copy numbers them (a CIF file written as GDS-II).
const char* const kCompare = R"(import pya
def key(ly, li, m={}):
    info = ly.get_info(li)
    k = info.name if info.layer < 0 else '%d/%d' % (info.layer, info.datatype)
    return m.get(k, k)
def labels(ly, gds, cut, m={}):
    out = []
    for li in ly.layer_indexes():
        for top in ly.top_cells():
            it = top.begin_shapes_rec(li)
            while not it.at_end():
                if it.shape().is_text():
                    t = it.shape().text.transformed(it.trans())
                    s = t.string[:63] if cut else t.string
                    nm = ly.dbu * 1000
                    line = '%s %s %d %d' % (key(ly, li, m), ascii(s), round(t.x * nm), round(t.y * nm))
                    if gds:
                        line += ' r%d m%d s%d' % (t.trans.rot, t.trans.is_mirror(), round(t.size * nm))
                    out.append(line)
                it.next()
    return sorted(out)
def region(ly, li):
    r = pya.Region()
    for top in ly.top_cells():
        r.insert(pya.Region(top.begin_shapes_rec(li)))
    return r.merged()
files = []
maps = {}
for l in paths.split('\n'):
    if l.startswith('MAP '):
        maps[len(files) - 1] = dict(kv.split('=', 1) for kv in l[4:].split(';') if kv)
    else:
        files.append(l)
for i in range(0, len(files), 2):
    m = maps.get(i + 1, {})
    a = pya.Layout()
    b = pya.Layout()
    try:
        a.read(files[i])
    except Exception:
        print('PAIR %s -1 -1' % files[i].split('/')[-1])
        continue
    try:
        b.read(files[i + 1])
    except Exception as e:
        print('PAIR %s -1 -1' % files[i].split('/')[-1])
        print('COPY-UNREADABLE ' + ascii(str(e)))
        continue
    # Both on the finer of the two grids, as shapes: paths, round ends and
    # turned placements then become polygons on the same grid in both.
    if b.dbu < a.dbu * 0.999:
        a.transform(pya.ICplxTrans(round(a.dbu / b.dbu)))
        a.dbu = b.dbu
    elif a.dbu < b.dbu * 0.999:
        b.transform(pya.ICplxTrans(round(b.dbu / a.dbu)))
        b.dbu = a.dbu
    # Only GDS-II keeps a text's direction, mirroring and size.
    gds = files[i].endswith('.gds') and files[i + 1].endswith('.gds')
    la = labels(a, gds, True, m)
    lb = labels(b, gds, False)
    # klayout holds the top level of a CIF file in a cell of its own.
    cells = lambda ly: sum(1 for c in ly.each_cell() if c.name != 'CIF_TOP')
    print('PAIR %s %d %d %d %d' % (files[i].split('/')[-1], len(la), len(lb), cells(a), cells(b)))
    for l in sorted(set(la) - set(lb)):
        print('ONLY-SAMPLE ' + l)
    for l in sorted(set(lb) - set(la)):
        print('ONLY-COPY ' + l)
    # Cell names (klayout names the cells of a CIF file its own way).
    if not files[i].endswith('.cif'):
        na = set(c.name for c in a.each_cell())
        nb = set(c.name for c in b.each_cell())
        for n in sorted(na - nb):
            print('CELL-ONLY-SAMPLE ' + ascii(n))
        for n in sorted(nb - na):
            print('CELL-ONLY-COPY ' + ascii(n))
    keys = {}
    for li in a.layer_indexes():
        keys[key(a, li, m)] = [region(a, li), pya.Region()]
    for li in b.layer_indexes():
        keys.setdefault(key(b, li), [pya.Region(), pya.Region()])[1] = region(b, li)
    for k in sorted(keys):
        ra, rb = keys[k]
        x = ra ^ rb
        if not x.is_empty():
            print('XOR %s %d %.6g' % (k, x.count(), x.area() * a.dbu * a.dbu))
)";

struct TPairResult {
    std::string name;
    int labels = -1, copyLabels = -1;
    int cells = -1, copyCells = -1;
    std::vector<std::string> differences;
};

// Runs the comparison on (sample, copy) pairs; empty when klayout is missing.
std::vector<TPairResult> Compare(const std::vector<fs::path>& pairs, const fs::path& scratch)
{
    std::vector<TPairResult> out;
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return out;
    const fs::path script = scratch / "compare.py";
    WriteFile(script, kCompare);
    std::string errors;
    // The layer maps are words among the files.
    std::vector<std::string> maps;
    for (const fs::path& p : pairs)
        if (p.string().rfind("MAP ", 0) == 0)
            maps.push_back(p.string());
    const std::string text = RunKlayout(klayout.toStdString(), script, pairs, vortest::kPeerWaitMs, &errors, {}, maps);
    for (const QString& line : QString::fromStdString(text).split('\n')) {
        if (line.startsWith("PAIR ")) {
            const QStringList f = line.split(' ');
            out.push_back({f.value(1).toStdString(), f.value(2).toInt(), f.value(3).toInt(), f.value(4, "-1").toInt(),
                           f.value(5, "-1").toInt(), {}});
        } else if (!line.isEmpty() && !line.startsWith("Warning:") && !out.empty()) {
            out.back().differences.push_back(line.toStdString());
        }
    }
    EXPECT_EQ(out.size(), (pairs.size() - maps.size()) / 2) << text << errors;
    return out;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// The labels of a layout, by symbol name: "layer/datatype string x y angle".
std::multiset<std::string> Labels(const TQ5Layout& layout)
{
    std::multiset<std::string> out;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            if (r->Kind() != okSnapNode || !static_cast<const TDpSnapNode*>(r)->IsLabel())
                continue;
            const auto* n = static_cast<const TDpSnapNode*>(r);
            const TQ5Layer* l = layout.GetLayer(n->GetLayer());
            out.insert(s->Name + ": " + (l ? std::to_string(l->LayerNumber) + "/" + std::to_string(l->Datatype) : "?") +
                       " " + QString::fromStdU16String(n->Name()).toStdString() + " " +
                       std::to_string(std::llround(n->X())) + " " + std::to_string(std::llround(n->Y())) + " " +
                       std::to_string(std::llround(n->Angle())));
        }
    return out;
}

// The magic bytes and START up to its table offsets, in nanometres.
void OasisStart(TOasisWriter& w)
{
    for (const char* p = "%SEMI-OASIS\r\n"; *p; ++p)
        w.WriteByte(*p);
    w.WriteByte(1);
    w.WriteBinaryString("1.0");
    w.WriteDouble(1000);
}

// START with the tables in END, then cell TOP.
void OasisStartTop(TOasisWriter& w)
{
    OasisStart(w);
    w.WriteUInt32(1);
    w.WriteByte(14);
    w.WriteNameString("TOP");
}

// END with its empty table offsets.
void OasisEnd(TOasisWriter& w)
{
    w.WriteByte(2);
    for (int i = 0; i < 14; ++i)
        w.WriteByte(0);
}

int CountKind(const TQ5Layout& layout, int kind)
{
    int n = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            n += r->Kind() == kind;
    return n;
}

// A text record of `text` on 1/0 at (0, 0) repeated in a grid of
// columns x rows (each at least 2) at a pitch of `pitch`.
void WriteTextGridRecord(TOasisWriter& w, const std::string& text, uint64_t columns, uint64_t rows, uint64_t pitch)
{
    w.WriteByte(19);
    w.WriteByte(0x40 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01);
    w.WriteAsciiString(text);
    w.WriteUInt32(1);
    w.WriteUInt32(0);
    w.WriteInt64(0);
    w.WriteInt64(0);
    TOasisRepetition grid;
    grid.Type = 1;
    grid.XDimension = columns - 2;
    grid.YDimension = rows - 2;
    grid.XSpace = pitch;
    grid.YSpace = pitch;
    w.WriteRepetition(grid);
}

} // namespace

TEST(LabelFiles, LabelsReadAndWrittenBackAsLabels)
{
    TempDir dir;
    TReport boxes;
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    WriteFile(dir / "make.py", kMakeFixtures);
    const std::vector<fs::path> fixtures = {dir / "fixture.gds", dir / "fixture.oas", dir / "fixture.cif"};
    RunKlayout(klayout.toStdString(), dir / "make.py", fixtures, vortest::kPeerWaitMs, nullptr, fixtures);
    const std::string longLabel(63, 'L');
    // What each reader keeps: CIF and OASIS texts have no direction.
    const std::multiset<std::string> turned = {
        "A: 1/0 VDD 100 200 0",       "A: 2/5 gnd! -300 400 90",   "A: 3/0 out<3> 1500 -700 180",
        "A: 1/0 a b 700 800 270",     "B: 2/5 CLK 50 60 0",        "TOP: 4/0 " + longLabel + " -2000 -2000 0",
        "TOP: 2/5 big 3000 3000 0"};
    std::multiset<std::string> unturned;
    for (std::string l : turned)
        unturned.insert(l.substr(0, l.rfind(' ')) + " 0");

    std::vector<fs::path> pairs;
    for (const char* ext : {".gds", ".oas", ".cif"}) {
        const fs::path sample = dir / (std::string("fixture") + ext);
        ASSERT_TRUE(fs::exists(sample)) << sample;
        TQ5Layout layout;
        boxes.Clear();
        ASSERT_TRUE(layout.LoadFile(sample.string(), 0)) << boxes.All();
        EXPECT_EQ(Labels(layout), std::string(ext) == ".gds" ? turned : unturned) << ext;
        // Every label is the long form, a magnified one with its word more.
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
                if (r->Kind() == okSnapNode) {
                    const auto* n = static_cast<const TDpSnapNode*>(r);
                    EXPECT_EQ(r->Length(), n->Magnification() == 1.0 ? TDpSnapNode::kLongLength
                                                                      : TDpSnapNode::kMagnifiedLength)
                        << ext << " " << s->Name;
                }
        // No lettering: the layout holds no text objects at all.
        EXPECT_EQ(CountKind(layout, okScript), 0) << ext;
        EXPECT_NE(boxes.All().find("1 label has a string of more than 63 characters: only the first 63 are kept."),
                  std::string::npos)
            << ext << "\n" << boxes.All();

        const fs::path copy = dir / (std::string("copy") + ext);
        boxes.Clear();
        ASSERT_TRUE(Save(layout, copy, std::string(ext) == ".cif" ? 1 : std::string(ext) == ".oas" ? 2 : 3))
            << boxes.All();
        EXPECT_EQ(boxes.Unwritten(), "") << ext;
        pairs.push_back(sample);
        pairs.push_back(copy);

        // Our own reader takes the copy back as it was read.
        TQ5Layout back;
        boxes.Clear();
        ASSERT_TRUE(back.LoadFile(copy.string(), 0)) << boxes.All();
        EXPECT_EQ(Labels(back), Labels(layout)) << ext;
    }
    // Seven labels, four of them in a cell placed twice.
    for (const TPairResult& r : Compare(pairs, dir.Path())) {
        EXPECT_EQ(r.labels, 11) << r.name;
        EXPECT_EQ(r.copyLabels, 11) << r.name;
        EXPECT_TRUE(r.differences.empty()) << r.name << "\n" << Lines(r.differences);
    }
}

// Every reader makes each label the long form of a node (21 words, 22 with a
// magnification), whatever its string: short, repeated in a row or by a
// repetition, named only after the file is read, longer than a label
// holds. Positions are the doubles the file gives, off the nanometre grid.
TEST(LabelFiles, EveryReaderMakesLabelsOfTheLongForm)
{
    TempDir dir;
    TReport boxes;
    const std::string cut(63, 'L');
    // OASIS in picometres: "a", string 3 (given at the end) three times by
    // a repetition and once more as the modal string, a string too long.
    {
        TOasisWriter w;
        for (const char* p = "%SEMI-OASIS\r\n"; *p; ++p)
            w.WriteByte(*p);
        w.WriteByte(1);
        w.WriteBinaryString("1.0");
        w.WriteDouble(1e6);
        w.WriteUInt32(1);
        w.WriteByte(14);
        w.WriteNameString("TOP");
        w.WriteByte(19);
        w.WriteByte(0x40 | 0x10 | 0x08 | 0x02 | 0x01);
        w.WriteAsciiString("a");
        w.WriteUInt32(1);
        w.WriteUInt32(0);
        w.WriteInt64(1234567);
        w.WriteInt64(-2500);
        w.WriteByte(19);
        w.WriteByte(0x40 | 0x20 | 0x10 | 0x08 | 0x04);
        w.WriteUInt32(3);
        w.WriteInt64(0);
        w.WriteInt64(500);
        TOasisRepetition row;
        row.Type = 2;
        row.XDimension = 1;
        row.XSpace = 1500;
        w.WriteRepetition(row);
        w.WriteByte(19);
        w.WriteByte(0x10 | 0x08);
        w.WriteInt64(7);
        w.WriteInt64(0);
        w.WriteByte(19);
        w.WriteByte(0x40 | 0x10 | 0x08);
        w.WriteAsciiString(std::string(70, 'L'));
        w.WriteInt64(0);
        w.WriteInt64(0);
        w.WriteByte(6);
        w.WriteAsciiString("net");
        w.WriteUInt32(3);
        OasisEnd(w);
        WriteFile(dir / "t.oas", w.Data());
    }
    // CIF in a quarter of its 10 nm unit: "a", "net" three times in a row.
    WriteFile(dir / "t.cif", "DS 1 1 4;\n9 TOP;\nL L1;\n94 a 1 1;\n94 net 3 0;\n94 net 5 0;\n94 net 7 0;\nDF;\n"
                             "C 1;\nE\n");
    // GDS-II in picometres, written by the editor: "a", "net" three times
    // in a row on whole nanometres, two magnified and a string too long.
    {
        TQ5Layout layout;
        layout.DatabaseUnit = 1e-12;
        layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
        TQ5Symbol* main = layout.FindSymbol(-1);
        struct TLabel {
            double x, y, angle, mag;
            const char16_t* name;
        };
        const std::u16string tooLong(70, u'L');
        for (const TLabel& l : {TLabel{1234.567, -2.5, 0, 1, u"a"}, {0, 500, 0, 1, u"net"}, {1500, 500, 0, 1, u"net"},
                                {3000, 500, 0, 1, u"net"}, {10, 20, 90, 2.5, u"big"}, {30, 40, 0, -1, u"mirrored"},
                                {0, 0, 0, 1, tooLong.c_str()}}) {
            uint64_t buf[TDpSnapNode::kMagnifiedLength + 1] = {};
            auto* node = reinterpret_cast<TDpSnapNode*>(buf);
            node->AssignLabel(l.x, l.y, l.angle, l.name, l.mag, 0);
            vortest::Stored(main->AddObject(vorrec::Build([r = node] { return r; })).Record());
        }
        ASSERT_TRUE(Save(layout, dir / "t.gds", 3)) << boxes.All();
    }
    const std::map<std::string, std::multiset<std::string>> expected = {
        {"t.oas",
         {"a 1234.567 -2.5 1", "net 0 0.5 1", "net 1.5 0.5 1", "net 3 0.5 1", "net 0.007 0 1", cut + " 0 0 1"}},
        {"t.cif", {"a 2.5 2.5 1", "net 7.5 0 1", "net 12.5 0 1", "net 17.5 0 1"}},
        {"t.gds",
         {"a 1234.567 -2.5 1", "net 0 500 1", "net 1500 500 1", "net 3000 500 1", "big 10 20 2.5",
          "mirrored 30 40 -1", cut + " 0 0 1"}},
    };
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        TQ5Layout layout;
        boxes.Clear();
        ASSERT_TRUE(layout.LoadFile((dir / name).string(), 0)) << boxes.All();
        std::multiset<std::string> got;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
                if (r->Kind() != okSnapNode)
                    continue;
                const auto* n = static_cast<const TDpSnapNode*>(r);
                EXPECT_TRUE(n->IsLabel());
                const std::string text = QString::fromStdU16String(n->Name()).toStdString();
                EXPECT_EQ(r->Length(), n->Magnification() == 1.0 ? 21u : 22u) << text;
                const auto figure = [](double v) { return QString::number(v, 'g', 12).toStdString(); };
                got.insert(text + " " + figure(n->X()) + " " + figure(n->Y()) + " " + figure(n->Magnification()));
            }
        EXPECT_EQ(got, want);
    }
}

// A label string with blanks, quotes, a semicolon or brackets survives a CIF
// file, in our reader and in klayout's.
TEST(LabelFiles, CifLabelStringsReadBack)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    const std::vector<std::u16string> strings = {u"plain", u"a b", u"it's", u"q\"x", u"semi;colon", u"p(1)",
                                                 u"back\\slash", u"x y'z\\", u"", u"\u00e4rger"};
    double x = 0;
    for (const std::u16string& s : strings) {
        std::vector<uint64_t> words(23, 0);
        auto* label = reinterpret_cast<TDpSnapNode*>(words.data());
        label->AssignLabel(x, 0, 0, s.c_str(), 1, 0);
        ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = label] { return r; })).Record(), nullptr);
        x += 1000;
    }
    vortest::Stored(layout.Symbols->AddRectangle(0, 0, 100, 100, 0).Record());
    layout.UpdateBounds();
    const fs::path file = dir / "labels.cif";
    ASSERT_TRUE(Save(layout, file, 1)) << boxes.All();
    EXPECT_EQ(boxes.Unwritten(), "");

    TQ5Layout back;
    boxes.Clear();
    ASSERT_TRUE(back.LoadFile(file.string(), 0)) << boxes.All();
    EXPECT_EQ(boxes.All(), "");
    EXPECT_EQ(Labels(back).size(), strings.size());
    std::set<std::u16string> read;
    for (const TVorObject* r = back.Symbols->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (r->Kind() == okSnapNode)
            read.insert(static_cast<const TDpSnapNode*>(r)->Name());
    EXPECT_EQ(read, std::set<std::u16string>(strings.begin(), strings.end())) << ReadFile(file);

    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    WriteFile(dir / "strings.py", "import pya\n"
                                  "ly = pya.Layout()\n"
                                  "ly.read(paths)\n"
                                  "for li in ly.layer_indexes():\n"
                                  "    for c in ly.each_cell():\n"
                                  "        for s in c.shapes(li).each():\n"
                                  "            if s.is_text():\n"
                                  "                print('TEXT[' + s.text.string.encode('utf-8').hex() + ']')\n");
    const std::string out = RunKlayout(klayout.toStdString(), dir / "strings.py", {file});
    for (const std::u16string& s : strings)
        EXPECT_NE(out.find("TEXT[" + QString::fromStdU16String(s).toUtf8().toHex().toStdString() + "]"),
                  std::string::npos)
            << QString::fromStdU16String(s).toStdString() << "\n" << out << ReadFile(file);
}

// A text placed in the editor is mask lettering: its polygons are written,
// and the save names nothing as left out.
TEST(LabelFiles, EditorTextStaysLettering)
{
    TQ5Engine engine;
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 5, 0, "T", 0xff, 0xff, -1, 0, true);
    LOGFONTW font {};
    const char16_t face[] = u"Liberation Sans";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    font.lfHeight = -2048;
    TVorMatrix m;
    ASSERT_NE(layout.Symbols->AddText(u"Ab", 1000, &font, &m, 0, 0).Record(), nullptr);
    layout.UpdateBounds();
    std::vector<fs::path> files;
    for (const TFormat& f : kFormats) {
        const fs::path file = dir / (std::string("text") + f.ext);
        boxes.Clear();
        ASSERT_TRUE(Save(layout, file, f.filter)) << boxes.All();
        EXPECT_EQ(boxes.Unwritten(), "") << f.ext;
        files.push_back(file);
        TQ5Layout back;
        ASSERT_TRUE(back.LoadFile(file.string(), 0)) << boxes.All();
        EXPECT_EQ(Labels(back).size(), 0u) << f.ext;
    }
    std::vector<TPeerLayers> peer;
    if (!KlayoutLayers(files, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed";
    // The letters A and b, each one outline with its counter as a hole.
    for (size_t i = 0; i < peer.size(); ++i) {
        const TPeerLayers layers = i == 0 ? ByNumber(peer[i], layout) : peer[i];
        ASSERT_TRUE(layers.count("5/0")) << files[i];
        EXPECT_EQ(layers.at("5/0").first, 2) << files[i];
        EXPECT_GT(layers.at("5/0").second, 0.1) << files[i];
    }
}

// Every sample file written back in its own format keeps its labels, as
// klayout reads them (string, layer, position; in GDS-II also direction,
// mirroring and size), and its shapes layer by layer.
TEST(LabelFiles, SamplesKeepTheirLabels)
{
    TempDir dir;
    TReport boxes;
    std::vector<fs::path> samples;
    for (const char* folder : {"gds", "oasis", "cif"})
        for (const auto& e : fs::directory_iterator(TestDataDir() / folder))
            samples.push_back(e.path());
    std::sort(samples.begin(), samples.end());
    std::vector<fs::path> pairs;
    for (const fs::path& sample : samples) {
        const std::string ext = sample.extension().string();
        TQ5Layout layout;
        boxes.Clear();
        if (!layout.LoadFile(sample.string(), 0))
            continue;
        const fs::path copy = dir / (sample.stem().string() + ext);
        boxes.Clear();
        ASSERT_TRUE(Save(layout, copy, ext == ".cif" ? 1 : ext == ".oas" ? 2 : 3)) << boxes.All();
        pairs.push_back(sample);
        pairs.push_back(copy);
    }
    const std::vector<TPairResult> results = Compare(pairs, dir.Path());
    if (results.empty())
        GTEST_SKIP() << "klayout is not installed";
    // A name OASIS does not allow (a blank in it) is written in the form
    // the format takes.
    const std::map<std::string, std::vector<std::string>> renamed = {
        {"t2.6.oas", {"CELL-ONLY-SAMPLE ' XYZ'", "CELL-ONLY-COPY '_XYZ'"}}};
    for (const TPairResult& r : results) {
        if (r.labels < 0 && r.differences.empty())
            continue;
        std::vector<std::string> labels, shapes, cells;
        for (const std::string& d : r.differences)
            (d.rfind("XOR ", 0) == 0 ? shapes : d.rfind("CELL-", 0) == 0 ? cells : labels).push_back(d);
        EXPECT_EQ(r.labels, r.copyLabels) << r.name;
        EXPECT_TRUE(labels.empty()) << r.name << "\n" << Lines(labels);
        EXPECT_TRUE(shapes.empty()) << r.name << "\n" << Lines(shapes);
        const auto it = renamed.find(r.name);
        EXPECT_EQ(cells, it == renamed.end() ? std::vector<std::string>{} : it->second) << r.name;
    }
}

// A handful of real files written back in their own format and as GDS-II
// have the same cells (by name), labels and shapes in klayout: a library in
// units of 1 pm, one with long cell names, files of no cells and of one
// empty cell, labels in OASIS and CIF. The library in picometres keeps its
// unit through OASIS, and through our CIF file read back and written as
// OASIS (CIF labels keep no direction).
TEST(LabelFiles, RealFilesComeBackTheSame)
{
    TempDir dir;
    TReport boxes;
    const fs::path data = TestDataDir();
    const std::vector<fs::path> samples = {data / "gds/proof_lib.gds",          data / "gds/librecell.gds",
                                           data / "gds/gf180mcu_fd_sc_mcu7t5v0.gds", data / "oasis/t1.1.oas",
                                           data / "oasis/t2.1.oas",             data / "oasis/t3.1.oas",
                                           data / "oasis/t10.1.oas",            data / "cif/thermal-actuator.cif"};
    std::vector<fs::path> pairs;
    std::vector<std::string> copies;
    const auto compare = [&](const fs::path& sample, const fs::path& copy) {
        pairs.push_back(sample);
        pairs.push_back(copy);
        copies.push_back(copy.filename().string());
    };
    for (const fs::path& sample : samples) {
        const std::string ext = sample.extension().string();
        TQ5Layout layout;
        boxes.Clear();
        ASSERT_TRUE(layout.LoadFile(sample.string(), 0)) << sample << boxes.All();
        const fs::path own = dir / ("own_" + sample.filename().string());
        const fs::path gds = dir / ("as_" + sample.stem().string() + ".gds");
        boxes.Clear();
        ASSERT_TRUE(Save(layout, own, ext == ".cif" ? 1 : ext == ".oas" ? 2 : 3)) << own << boxes.All();
        ASSERT_TRUE(Save(layout, gds, 3)) << gds << boxes.All();
        // Nothing was rounded or renamed on the way.
        EXPECT_EQ(boxes.All().find("rounded"), std::string::npos) << gds << boxes.All();
        EXPECT_EQ(boxes.All().find("symbol name"), std::string::npos) << gds << boxes.All();
        compare(sample, own);
        compare(sample, gds);
        if (ext == ".cif") {
            std::string map = "MAP ";
            for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
                map += l->ShortName + "=" + std::to_string(l->LayerNumber) + "/" + std::to_string(l->Datatype) + ";";
            pairs.push_back(map);
        }
        if (sample.filename() == "proof_lib.gds") {
            const fs::path oas = dir / "as_proof_lib.oas";
            const fs::path cif = dir / "as_proof_lib.cif";
            const fs::path again = dir / "via_cif_proof_lib.oas";
            ASSERT_TRUE(Save(layout, oas, 2)) << boxes.All();
            ASSERT_TRUE(Save(layout, cif, 1)) << boxes.All();
            TQ5Layout fromCif;
            ASSERT_TRUE(fromCif.LoadFile(cif.string(), 0)) << boxes.All();
            EXPECT_DOUBLE_EQ(fromCif.DatabaseUnit, 1e-12);
            ASSERT_TRUE(Save(fromCif, again, 2)) << boxes.All();
            EXPECT_EQ(boxes.All().find("rounded"), std::string::npos) << boxes.All();
            compare(sample, oas);
            compare(sample, again);
        }
    }
    const std::vector<TPairResult> results = Compare(pairs, dir.Path());
    if (results.empty())
        GTEST_SKIP() << "klayout is not installed";
    ASSERT_EQ(results.size(), copies.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const TPairResult& r = results[i];
        EXPECT_GE(r.cells, 0) << copies[i];
        EXPECT_EQ(r.cells, r.copyCells) << copies[i];
        EXPECT_EQ(r.labels, r.copyLabels) << copies[i];
        EXPECT_TRUE(r.differences.empty()) << copies[i] << "\n" << Lines(r.differences);
    }
}

// OASIS texts: a string of the table that follows the cell names its labels
// once the file is read, a text without a string takes the one before, a
// repetition gives a label per position, a reference the file never
// defines and a string too long for a label are reported.
TEST(LabelFiles, OasisTextStringsByReferenceAndRepetition)
{
    TempDir dir;
    TReport boxes;
    TOasisWriter w;
    OasisStartTop(w);
    // By reference 7, at (100, 200) on 3/4, three times 50 apart in x.
    w.WriteByte(19);
    w.WriteByte(0x40 | 0x20 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01);
    w.WriteUInt32(7);
    w.WriteUInt32(3);
    w.WriteUInt32(4);
    w.WriteInt64(100);
    w.WriteInt64(200);
    TOasisRepetition row;
    row.Type = 2;
    row.XDimension = 1;
    row.XSpace = 50;
    w.WriteRepetition(row);
    // The modal string again, at another place.
    w.WriteByte(19);
    w.WriteByte(0x10 | 0x08);
    w.WriteInt64(-5);
    w.WriteInt64(-6);
    // A reference nothing defines, and a string of 70 characters.
    w.WriteByte(19);
    w.WriteByte(0x40 | 0x20);
    w.WriteUInt32(9);
    w.WriteByte(19);
    w.WriteByte(0x40);
    w.WriteAsciiString(std::string(70, 'x'));
    w.WriteByte(6);
    w.WriteAsciiString("late");
    w.WriteUInt32(7);
    OasisEnd(w);
    WriteFile(dir / "t.oas", w.Data());

    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "t.oas").string(), 0)) << boxes.All();
    const std::string last = "TOP: 3/4 " + std::string(63, 'x') + " -5 -6 0";
    EXPECT_EQ(Labels(layout), (std::multiset<std::string> {"TOP: 3/4 late 100 200 0", "TOP: 3/4 late 150 200 0",
                                                            "TOP: 3/4 late 200 200 0", "TOP: 3/4 late -5 -6 0",
                                                            "TOP: 3/4  -5 -6 0", last}));
    EXPECT_NE(boxes.All().find("Some texts refer to a text string that the file does not define: they are read "
                               "without a string."),
              std::string::npos)
        << boxes.All();
    EXPECT_NE(boxes.All().find("1 label has a string of more than 63 characters: only the first 63 are kept."),
              std::string::npos)
        << boxes.All();
}

// Where the file's table offsets lead to a strict text-string table, texts
// before the table are read with their strings; an offset that leads
// nowhere useful reads as without offsets (the labels are named once the
// file is read), and one that leads to other strings than the records give
// is reported.
TEST(LabelFiles, OasisTextStringTableFoundByItsOffset)
{
    enum TAt { kRight, kZero, kBeyond, kIntoCell, kIntoPadding };
    struct TCase {
        const char* name;
        bool inEnd, strict;
        TAt at;
        bool differs;
    };
    const TCase cases[] = {
        {"END", true, true, kRight, false},
        {"START", false, true, kRight, false},
        {"no offset", true, true, kZero, false},
        {"not strict", true, false, kRight, false},
        {"beyond the file", true, true, kBeyond, false},
        {"into a cell", false, true, kIntoCell, false},
        {"into the padding", true, true, kIntoPadding, true},
    };
    // Offsets take four bytes whatever their value, so that the records
    // keep their places.
    const auto fixed = [](TOasisWriter& w, uint64_t v) {
        for (int i = 0; i < 3; ++i)
            w.WriteByte(static_cast<int>((v >> (7 * i)) & 0x7f) | 0x80);
        w.WriteByte(static_cast<int>(v >> 21));
    };
    const auto file = [&](const TCase& c, uint64_t table) {
        TOasisWriter w;
        OasisStart(w);
        const auto offsets = [&] {
            for (int i = 0; i < 6; ++i) {
                w.WriteByte(i == 1 && c.strict ? 1 : 0);
                fixed(w, i == 1 ? table : 0);
            }
        };
        w.WriteUInt32(c.inEnd ? 1 : 0);
        if (!c.inEnd)
            offsets();
        const uint64_t cell = w.Data().size();
        w.WriteByte(14);
        w.WriteNameString("TOP");
        // String 0 at (10, 20), string 1 three times 50 apart from (0, -5).
        for (uint32_t string : {0u, 1u}) {
            w.WriteByte(19);
            w.WriteByte(0x40 | 0x20 | 0x10 | 0x08 | (string ? 0x04 : 0) | 0x02 | 0x01);
            w.WriteUInt32(string);
            w.WriteUInt32(1);
            w.WriteUInt32(0);
            w.WriteInt64(string ? 0 : 10);
            w.WriteInt64(string ? -5 : 20);
            if (string) {
                TOasisRepetition row;
                row.Type = 2;
                row.XDimension = 1;
                row.XSpace = 50;
                w.WriteRepetition(row);
            }
        }
        const uint64_t strings = w.Data().size();
        w.WriteByte(5);
        w.WriteAsciiString("alpha");
        w.WriteByte(5);
        w.WriteAsciiString("beta");
        // END fills the last 256 bytes; its padding holds other strings.
        const uint64_t end = w.Data().size();
        w.WriteByte(2);
        if (c.inEnd)
            offsets();
        const size_t pad = 256 - (w.Data().size() - end) - 3;
        w.WriteByte(static_cast<int>(pad & 0x7f) | 0x80);
        w.WriteByte(static_cast<int>(pad >> 7));
        const std::string decoy = std::string("\5\4fake\5\4beta");
        for (size_t i = 0; i < pad; ++i)
            w.WriteByte(i < decoy.size() ? decoy[i] : 0);
        w.WriteByte(0);
        EXPECT_EQ(w.Data().size() - end, 256u);
        return std::tuple{w.Data(), strings, w.Data().size() - 1 - pad, cell + 1};
    };
    TempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made twice: the first gives the places of the table and the padding.
        const auto [draft, strings, padding, cellName] = file(c, 0);
        const uint64_t table = c.at == kRight         ? strings
                               : c.at == kBeyond      ? draft.size() + 10
                               : c.at == kIntoCell    ? cellName
                               : c.at == kIntoPadding ? padding
                                                      : 0;
        WriteFile(dir / "t.oas", std::get<0>(file(c, table)));
        TReport boxes;
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile((dir / "t.oas").string(), 0)) << boxes.All();
        const std::string first = c.differs ? "fake" : "alpha";
        EXPECT_EQ(Labels(layout),
                  (std::multiset<std::string>{"TOP: 1/0 " + first + " 10 20 0", "TOP: 1/0 beta 0 -5 0",
                                              "TOP: 1/0 beta 50 -5 0", "TOP: 1/0 beta 100 -5 0"}));
        for (const TVorObject* r = layout.FindSymbol("TOP")->GetObjectList(); r; r = r->NextObject())
            EXPECT_EQ(r->Length(), TDpSnapNode::kLongLength);
        EXPECT_EQ(layout.Incomplete, c.differs);
        EXPECT_EQ(boxes.All(), c.differs ? std::string(kOasisTextStringTableDiffers) + "\n" : "");
    }
}

// The labels of a text that a file repeats are separate labels: an edit of
// one (its text, place or layer) and its undo leave the others as they
// were, and copies, pastes and every stream format keep them all, each in
// the long form.
TEST(LabelFiles, RepeatedTextsStaySeparateLabels)
{
    TempDir dir;
    TReport boxes;
    TOasisWriter w;
    OasisStartTop(w);
    // "net" in a 3 x 2 array at a pitch of 100 from (0, 0) on 1/0, once
    // more at (-7, 9), and "solo" once at (500, 500).
    WriteTextGridRecord(w, "net", 3, 2, 100);
    w.WriteByte(19);
    w.WriteByte(0x10 | 0x08);
    w.WriteInt64(-7);
    w.WriteInt64(9);
    w.WriteByte(19);
    w.WriteByte(0x40 | 0x10 | 0x08);
    w.WriteAsciiString("solo");
    w.WriteInt64(500);
    w.WriteInt64(500);
    OasisEnd(w);
    const fs::path file = dir / "shared.oas";
    WriteFile(file, w.Data());

    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(file.string(), 0)) << boxes.All();
    TQ5Symbol* top = layout.FindSymbol("TOP");
    ASSERT_NE(top, nullptr);
    layout.SetActiveSymbol(top);
    const std::multiset<std::string> read = {
        "TOP: 1/0 net 0 0 0",   "TOP: 1/0 net 100 0 0",   "TOP: 1/0 net 200 0 0", "TOP: 1/0 net 0 100 0",
        "TOP: 1/0 net 100 100 0", "TOP: 1/0 net 200 100 0", "TOP: 1/0 net -7 9 0",  "TOP: 1/0 solo 500 500 0"};
    ASSERT_EQ(Labels(layout), read);
    std::vector<TDpSnapNode*> nodes;
    for (TVorObject* r = top->GetObjectList(); r && r->Length(); r = r->NextObject())
        nodes.push_back(static_cast<TDpSnapNode*>(r));
    ASSERT_EQ(nodes.size(), 8u);
    const auto longForm = [](const TQ5Layout& l, const char* ext) {
        for (const TQ5Symbol* s = l.Symbols; s; s = s->Next)
            for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                EXPECT_EQ(r->Length(), TDpSnapNode::kLongLength) << ext << " " << s->Name;
    };
    longForm(layout, "read");

    const auto offset = [&](int i) {
        uint64_t at = 0;
        for (int k = 0; k < i; ++k)
            at += top->Records().Object(at)->Length();
        return at;
    };
    const auto node = [&](int i) { return static_cast<TDpSnapNode*>(vortest::TStorageAccess::At(top, offset(i))); };
    TQ5Layer* other = layout.AddLayer(9, 0, u"");
    ASSERT_NE(other, nullptr);
    // Each edit of the label at (100, 0), one undo step each.
    top->UndoList->NewOperation();
    top->MoveObj(node(1), 0.5, 0);
    top->UndoList->NewOperation();
    top->MoveObj(node(1), 4.5, -30);
    top->UndoList->NewOperation();
    top->AssignLayerObj(node(1), other->Id);
    top->UndoList->NewOperation();
    const std::vector<uint64_t> renamed = [&] {
        std::vector<uint64_t> r(TDpSnapNode::kMagnifiedLength + 1, 0);
        const TDpSnapNode* n = node(1);
        reinterpret_cast<TDpSnapNode*>(r.data())->AssignLabel(n->X(), n->Y(), 0, u"renamed", 1.0, n->GetLayer());
        return r;
    }();
    vortest::Stored(top->ReplaceObjEx(
        node(1), vorrec::Build([&] { return reinterpret_cast<const TVorObject*>(renamed.data()); })).Record());
    std::multiset<std::string> edited = read;
    edited.erase(edited.find("TOP: 1/0 net 100 0 0"));
    edited.insert("TOP: 9/0 renamed 105 -30 0");
    EXPECT_EQ(Labels(layout), edited);

    // Copied and pasted into another layout, the labels come as they are.
    for (TVorObject* r = top->GetObjectList(); r && r->Length(); r = r->NextObject())
        r->Select();
    top->EvaluateSelection();
    TQ5Layout clipboard;
    layout.Copy(&clipboard);
    TQ5Layout pasted;
    pasted.Paste(&clipboard);
    std::multiset<std::string> expectedPaste;
    for (const std::string& l : edited)
        expectedPaste.insert(pasted.Symbols->Name + l.substr(3));
    EXPECT_EQ(Labels(pasted), expectedPaste);
    longForm(pasted, "pasted");
    top->DeSelectAll();

    // Undone step by step, the label comes back to its text, layer and
    // place, and the others never moved; redone, it is edited again.
    top->Undo();
    std::multiset<std::string> partly = edited;
    partly.erase(partly.find("TOP: 9/0 renamed 105 -30 0"));
    partly.insert("TOP: 9/0 net 105 -30 0");
    EXPECT_EQ(Labels(layout), partly);
    top->Undo();
    top->Undo();
    top->Undo();
    EXPECT_EQ(Labels(layout), read);
    longForm(layout, "undone");
    for (int i = 0; i < 4; ++i)
        top->Redo();
    EXPECT_EQ(Labels(layout), edited);
    longForm(layout, "redone");

    // Each format writes every label with its own text, for our reader and
    // for klayout's.
    for (const auto& [ext, filter] : std::vector<std::pair<std::string, int>>{{".cif", 1}, {".oas", 2}, {".gds", 3}}) {
        const fs::path copy = dir / ("copy" + ext);
        boxes.Clear();
        ASSERT_TRUE(Save(layout, copy, filter)) << boxes.All();
        TQ5Layout back;
        ASSERT_TRUE(back.LoadFile(copy.string(), 0)) << boxes.All();
        EXPECT_EQ(Labels(back), edited) << ext;
        longForm(back, ext.c_str());
    }
    // klayout keeps no cell names of CIF files: the CIF copy is the sample.
    const std::vector<fs::path> pairs = {dir / "copy.cif", dir / "copy.gds", dir / "copy.gds", dir / "copy.oas"};
    for (const TPairResult& r : Compare(pairs, dir.Path())) {
        EXPECT_EQ(r.labels, 8) << r.name;
        EXPECT_EQ(r.copyLabels, 8) << r.name;
        EXPECT_TRUE(r.differences.empty()) << r.name << "\n" << Lines(r.differences);
    }
}

// A file that gives a text-string reference another string between the
// texts that reuse it (a cell that goes on after the record): the labels
// after take the new string.
TEST(LabelFiles, LabelsFollowAStringGivenAgain)
{
    TempDir dir;
    TReport boxes;
    TOasisWriter w;
    OasisStart(w);
    w.WriteUInt32(1);
    w.WriteByte(6);
    w.WriteAsciiString("old");
    w.WriteUInt32(7);
    w.WriteByte(14);
    w.WriteNameString("TOP");
    w.WriteByte(19);
    w.WriteByte(0x40 | 0x20 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01);
    w.WriteUInt32(7);
    w.WriteUInt32(1);
    w.WriteUInt32(0);
    w.WriteInt64(0);
    w.WriteInt64(0);
    TOasisRepetition row;
    row.Type = 2;
    row.XDimension = 0;
    row.XSpace = 10;
    w.WriteRepetition(row);
    w.WriteByte(6);
    w.WriteAsciiString("new");
    w.WriteUInt32(7);
    w.WriteByte(14);
    w.WriteNameString("TOP");
    w.WriteByte(19);
    w.WriteByte(0x10 | 0x08 | 0x04);
    w.WriteInt64(0);
    w.WriteInt64(50);
    w.WriteRepetition(row);
    OasisEnd(w);
    WriteFile(dir / "t.oas", w.Data());
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "t.oas").string(), 0)) << boxes.All();
    EXPECT_EQ(Labels(layout), (std::multiset<std::string>{"TOP: 1/0 old 0 0 0", "TOP: 1/0 old 10 0 0",
                                                           "TOP: 1/0 new 0 50 0", "TOP: 1/0 new 10 50 0"}));
}

// Labels as other layout tools write them in CIF: on the layer they name
// (made when no "L" declared it) or on the current layer, scaled with the
// symbol, a number after the position being a text size.
TEST(LabelFiles, CifLabelsOnNamedAndCurrentLayers)
{
    TempDir dir;
    TReport boxes;
    WriteFile(dir / "m.cif", "DS 1 2 1;\n9 cell;\nL CMF;\nB 10 10 5 5;\n94 vdd 5 6;\n94 c2 -134 126 CMS;\n"
                             "94 'two words' 1,2 0.5;\nDF;\nC 1;\nE\n");
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "m.cif").string(), 0)) << boxes.All();
    std::multiset<std::string> got;
    for (const TVorObject* r = layout.FindSymbol("cell")->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (r->Kind() == okSnapNode) {
            const auto* n = static_cast<const TDpSnapNode*>(r);
            got.insert(layout.GetLayer(n->GetLayer())->ShortName + " " +
                       QString::fromStdU16String(n->Name()).toStdString() + " " + std::to_string(std::llround(n->X())) +
                       " " + std::to_string(std::llround(n->Y())));
        }
    // CIF units of 10 nm, doubled by the symbol's scale.
    EXPECT_EQ(got, (std::multiset<std::string> {"CMF vdd 100 120", "CMS c2 -2680 2520", "CMF two words 20 40"}));
}

namespace {

// The boxes of a load, each asked while it is up whether the room a box
// is promised is free: the reserve's worth.
struct TRoomyReport : TReport {
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        void* room =
            ::mmap(nullptr, kMemoryReserveBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED)
            ++roomless;
        else
            ::munmap(room, kMemoryReserveBytes);
        return TReport::Show(request, current);
    }
    int roomless = 0;
};

// The view's frame ended; its layer picture (null: none).
QImage Drawn(TQ6PaintBox& view)
{
    QElapsedTimer timer;
    timer.start();
    while (view.Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    const QImage* picture = view.Renderer->GetSymbolDC();
    return picture && !view.Painting->Running() ? picture->copy() : QImage();
}

// Loads the file under a bound of address space 150 MB above what is
// mapped, as the editor does: with the memory for its boxes held back,
// beside another layout that is open and drawn, into a layout whose view
// was made first; the passes after the records and the first frame find
// `room` (kept from the read) beside what the read gave back. 0 when the
// load said that the memory ran out, kept what it read marked incomplete,
// the frame ended without a fault to report, every box found the room a
// box is promised, the other layout drew as before and was saved and read
// back, and the memory came back with the layout gone.
int LoadUnderBound(const fs::path& file, uint64_t room)
{
    constexpr uint64_t kMiB = uint64_t {1} << 20;
    const vortest::TempDir dir;
    // As the editor does before anything paints: the painter's own threads
    // are made while there is room.
    KeepPainterThreads();
    const uint64_t mapped = vortest::MappedBytes();
    // The whole file needs about 2.7 GB.
    rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(mapped + 150 * kMiB);
    if (mapped == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0 || !HoldMemoryReserve())
        return 2;
    void* pinned = MAP_FAILED;
    TRoomyReport boxes;
    bool read = false;
    bool incomplete = false;
    bool running = true;
    bool otherSame = false;
    bool otherSaved = false;
    bool memoryBack = false;
    uint64_t labels = 0;
    // The bytes of the records read, which must come back with the layout.
    uint64_t held = 0;
    {
        TQ5Layout other;
        auto otherView = vortest::MakeTestView(&other, 200, 200);
        if (!other.LoadFile((SourceDir() / "examples" / "demo.cif").string(), 0))
            return 2;
        otherView->SetActiveSymbol(other.Symbols);
        otherView->ZoomAll();
        const QImage before = Drawn(*otherView);
        auto kept = std::make_unique<TQ5Layout>();
        TQ5Layout& layout = *kept;
        auto view = vortest::MakeTestView(&layout, 200, 200);
        view->Painting->ReportErrors = true;
        // Kept from the read, and given back to the passes after the
        // records, which report from 80 on.
        if (room > 0)
            pinned = ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        layout.OnProgress = [&](TQ5Layout*, int percent) {
            if (percent >= 80 && pinned != MAP_FAILED) {
                ::munmap(pinned, room);
                pinned = MAP_FAILED;
            }
        };
        read = layout.LoadFile(file.string(), 0);
        incomplete = layout.Incomplete;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
            held += s->Records().Capacity() * 8;
            for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                labels += r->Kind() == okSnapNode;
        }
        view->SetActiveSymbol(layout.FindSymbol("TOP"));
        view->SetMinMax(0, 0, 4e6, 4e6);
        Drawn(*view);
        running = view->Painting->Running();
        // The other layout draws beside what the load kept, or says in its
        // view that memory is short for it; and draws once the load's
        // layout goes.
        otherView->SetFullRepaint(true);
        const bool besideSame = !before.isNull() && Drawn(*otherView) == before;
        const bool besideSaid = !besideSame && otherView->ShowsMemoryNote();
        view.reset();
        kept.reset();
        // The address space of the records read is back for the next
        // layout, before anything draws again.
        void* block = std::malloc(static_cast<size_t>(held) + 1);
        memoryBack = block != nullptr;
        std::free(block);
        otherView->SetFullRepaint(true);
        const QImage after = Drawn(*otherView);
        otherSame = (besideSame || besideSaid) && after == before;
        std::fprintf(stderr, "beside: same=%d said=%d; after: drawn=%d same=%d noted=%d\n", besideSame, besideSaid,
                     !after.isNull(), after == before, otherView->ShowsMemoryNote());
        TQ5Layout again;
        const auto records = [](const TQ5Layout& l) {
            uint64_t n = 0;
            for (const TQ5Symbol* s = l.Symbols; s; s = s->Next)
                n += s->Records().Count();
            return n;
        };
        otherSaved = Save(other, dir / "other.cif", 1) && again.LoadFile((dir / "other.cif").string(), 0) &&
                     records(again) == records(other);
        if (pinned != MAP_FAILED)
            ::munmap(pinned, room);
    }
    const std::string said = boxes.All();
    std::fprintf(stderr, "%sread=%d incomplete=%d labels=%llu roomless=%d other=%d saved=%d\n", said.c_str(), read,
                 incomplete, static_cast<unsigned long long>(labels), boxes.roomless, otherSame, otherSaved);
    const bool right = read && incomplete && labels > 0 && labels < 16000000 && !running &&
                       said.find("Please report") == std::string::npos && boxes.roomless == 0 && otherSame &&
                       otherSaved;
    return !memoryBack ? 3 : right ? 0 : 1;
}

} // namespace

// 16,000,000 labels of one text from a 371-byte file, read under a bound
// of address space that holds only part of them, into a layout whose view
// was made before the load (as the editor makes its window), beside
// another layout open in a view: the load says that the memory ran out,
// each of its boxes with the room a box needs, keeps what it read marked
// incomplete, its view draws it (with the threads it can start) or says
// that it cannot, the other layout draws (or says in its view that it
// cannot, and draws once the load's layout goes), saves and reads back as
// before, and the program goes on, with the memory of the layout back once it
// goes; for every room the read leaves, from none to more than the view's
// lists and a few threads' stacks take. Each run in a child process of its own; the
// sanitizers reserve more address space than any such bound.
TEST(LabelFilesDeathTest, ALoadThatRunsOutOfMemorySaysSoAndGoesOn)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path file = SourceDir() / "tests" / "data" / "large" / "repeated-text.oas";
    ASSERT_EQ(fs::file_size(file), 371u);
    constexpr uint64_t kMiB = uint64_t {1} << 20;
    // The read takes all there is: what is left after it decides whether
    // the view's lists fit, and then how many drawing threads get a stack.
    for (uint64_t room = 0; room <= 64 * kMiB; room += 4 * kMiB) {
        SCOPED_TRACE("room after the records: " + std::to_string(room / kMiB) + " MB");
        EXPECT_EXIT(std::exit(LoadUnderBound(file, room)), ::testing::ExitedWithCode(0),
                    "Out of memory! Unable to read entire file\\.");
    }
}
