// The CIF and DXF files of other tools, read by us and written as GDS-II,
// read in klayout as the originals do: cell by cell (names paired) and
// layer by layer (our layers by the names they were read under), the same
// shape counts, merged areas within the rounding of every edge to the
// 1 nm grid, texts with their strings and places, and placed elements.
#include "core/document/SaveTestSupport.h"
#include "core/formats/exchange/DXFTestSupport.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Given the module that copies CIF files for klayout, then per sample the
// original, our GDS-II file and our layer names. klayout reads the original as the
// other tools wrote it, except where it cannot: a CIF label that names its
// layer after the place stops its reader, so it gets a copy that sets that
// layer as a command (cif_peer_labels.py). Prints "SAME name" or
// "DIFF name what" per sample.
const char* const kCompare = R"(import sys
import pya
p = paths.split('\n')
sys.dont_write_bytecode = True
sys.path.insert(0, p[0].rsplit('/', 1)[0])
from cif_peer_labels import labels_with_layers

def peer_copy(path):
    copy = path + '.peer.cif'
    return copy if path.lower().endswith('.cif') and labels_with_layers(path, copy) else path

def reading(path, names):
    ly = pya.Layout()
    ly.read(path)
    nm = pya.ICplxTrans(ly.dbu / 0.001)
    cells = {}
    for c in ly.each_cell():
        layers, texts = {}, []
        for li in ly.layer_indexes():
            info = ly.get_info(li)
            key = '%d/%d' % (info.layer, info.datatype) if info.layer >= 0 else info.name
            key = names.get(key, key)
            region, n = pya.Region(), 0
            for s in c.shapes(li).each():
                if s.is_text():
                    t = s.text.transformed(nm)
                    texts.append('%s %s %d %d' % (key, t.string, t.x, t.y))
                elif s.is_box() or s.is_polygon() or s.is_simple_polygon() or s.is_path():
                    n += 1
                    region.insert(s.polygon.transformed(nm))
            if n:
                m = region.merged()
                layers[key] = (n, m.area(), sum(q.perimeter() for q in m.each()))
        placed = {}
        for i in c.each_inst():
            child = ly.cell(i.cell_index).name
            placed[child] = placed.get(child, 0) + i.cell_inst.size()
        # A cell that only places others (CIF's top-level calls) draws
        # nothing of its own: its placements are compared where they land.
        if layers or texts:
            cells[c.name] = (layers, sorted(texts), placed)
    return cells

for i in range(1, len(p) - 2, 3):
    names = {}
    for line in open(p[i + 2], encoding='utf-8'):
        k, _, v = line.rstrip('\n').partition('\t')
        names[k] = v
    name = p[i].split('/')[-1]
    try:
        a = reading(peer_copy(p[i]), {})
        # Our numbers go by our layers' names where the original names its
        # layers (CIF); DXF names like L1D0 klayout reads as numbers.
        known = {k for layers, texts, placed in a.values() for k in layers} | \
            {t.split(' ')[0] for layers, texts, placed in a.values() for t in texts}
        b = reading(p[i + 1], {k: v for k, v in names.items() if v in known and k not in known})
    except Exception as e:
        print('DIFF %s unreadable: %s' % (name, str(e).split('\n')[0]))
        continue
    diff = []
    alone_a, alone_b = sorted(set(a) - set(b)), sorted(set(b) - set(a))
    # DXF's model space has no name of its own; ours is the main symbol's.
    if len(alone_a) == 1 and len(alone_b) == 1:
        b[alone_a[0]] = b.pop(alone_b[0])
    for cell in sorted(set(a) | set(b)):
        if cell not in a or cell not in b:
            diff.append('cell %s %s' % (cell, 'missing' if cell in a else 'added'))
            continue
        (la, ta, pa), (lb, tb, pb) = a[cell], b[cell]
        for key in sorted(set(la) | set(lb)):
            na, aa, ra = la.get(key, (0, 0, 0))
            nb, ab, rb = lb.get(key, (0, 0, 0))
            if na != nb or abs(aa - ab) > 0.5 * (ra + rb) + 1:
                diff.append('%s %s: %d shapes %d nm2 became %d %d' % (cell, key, na, aa, nb, ab))
        if ta != tb:
            diff.append('%s texts %s became %s' % (cell, ta[:3], tb[:3]))
        if {k: v for k, v in pa.items() if k in a} != {k: v for k, v in pb.items() if k in a}:
            diff.append('%s places %s became %s' % (cell, sorted(pa.items())[:3], sorted(pb.items())[:3]))
    print(('DIFF %s %s' % (name, '; '.join(diff[:4]))) if diff else 'SAME %s' % name)
)";

} // namespace

TEST(ExchangePeer, CIFAndDXFSamplesWrittenAsGDSReadAsTheOriginals)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    // Where klayout reads the original otherwise than its format says.
    const std::map<std::string, std::string> peerReads = {
        {"issue_1173.dxf", "klayout reads the two concentric circles as one ring"},
        {"issue_1422a.dxf", "a spline's lineweight is the width of our wire along it; klayout fills the curve"},
    };
    vortest::TempDir dir;
    vortest::TReport report;
    // A DXF drawing unit is a micrometre, as klayout reads it.
    vortest::TUnitAnswer answer(true);
    std::vector<fs::path> files = {vortest::SourceDir() / "bench" / "cif_peer_labels.py"};
    std::vector<std::string> names;
    for (const char* folder : {"cif", "dxf"}) {
        std::vector<fs::path> samples;
        for (const auto& e : fs::directory_iterator(vortest::TestDataDir() / folder))
            samples.push_back(e.path());
        std::sort(samples.begin(), samples.end());
        for (const fs::path& sample : samples) {
            const std::string name = sample.filename().string();
            if (peerReads.count(name))
                continue;
            SCOPED_TRACE(name);
            TQ5Layout layout;
            report.Clear();
            ASSERT_TRUE(layout.LoadFile(sample.string(), 0)) << report.All();
            EXPECT_FALSE(layout.Incomplete) << report.All();
            const fs::path copy = dir / name, gds = dir / (name + ".gds"), map = dir / (name + ".names");
            fs::copy_file(sample, copy);
            ASSERT_TRUE(vortest::Save(layout, gds, 3)) << report.All();
            std::ofstream out(map);
            for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
                out << l->LayerNumber << '/' << l->Datatype << '\t' << l->ShortName << '\n';
            files.insert(files.end(), {copy, gds, map});
            names.push_back(name);
        }
    }
    vortest::WriteFile(dir / "compare.py", kCompare);
    std::string errors;
    const QString text = QString::fromStdString(
        vortest::RunKlayout(klayout.toStdString(), dir / "compare.py", files, vortest::kPeerWaitMs, &errors));
    for (const std::string& name : names)
        EXPECT_TRUE(text.contains(QString::fromStdString("SAME " + name + "\n")))
            << text.toStdString() << errors;
}
