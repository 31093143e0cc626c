// A hierarchy built by klayout, read, flattened and written by us, compared
// layer by layer with klayout's own flattening of the same file.
#include "SaveTestSupport.h"

#include "common/TestSupport.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/VorObject.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Three levels: a leaf of a box, a triangle and an L-shaped polygon; a
// middle cell placing it at 0, 90, 180 and 270 degrees, mirrored, at
// magnification 2 and as a rotated array; a top cell placing the middle
// cell as arrays (one mirrored and turned), once at magnification 2 and
// 90 degrees, and holding a box of its own.
const char* const kBuild = R"(import pya
p = paths.split('\n')
ly = pya.Layout()
ly.dbu = 0.001
l1 = ly.layer(1, 0)
l2 = ly.layer(2, 0)
leaf = ly.create_cell('LEAF')
leaf.shapes(l1).insert(pya.Box(0, 0, 2000, 1000))
leaf.shapes(l2).insert(pya.Polygon([pya.Point(0, 0), pya.Point(3000, 0), pya.Point(500, 2500)]))
leaf.shapes(l1).insert(pya.Polygon([pya.Point(0, 1500), pya.Point(1200, 1500), pya.Point(1200, 1900),
                                    pya.Point(400, 1900), pya.Point(400, 3100), pya.Point(0, 3100)]))
mid = ly.create_cell('MID')
for i in range(4):
    mid.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(i, False, i * 6000, 0)))
mid.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(1, True, 0, 9000)))
mid.insert(pya.CellInstArray(leaf.cell_index(), pya.ICplxTrans(2.0, 0, False, 8000, 9000)))
mid.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(2, False, 30000, 5000), pya.Vector(4000, 0),
                             pya.Vector(0, 3500), 3, 2))
top = ly.create_cell('TOP')
top.insert(pya.CellInstArray(mid.cell_index(), pya.Trans(0, False, 0, 0), pya.Vector(50000, 0),
                             pya.Vector(0, 30000), 2, 3))
top.insert(pya.CellInstArray(mid.cell_index(), pya.Trans(3, True, -20000, 0), pya.Vector(0, -50000),
                             pya.Vector(40000, 0), 2, 2))
top.insert(pya.CellInstArray(mid.cell_index(), pya.ICplxTrans(2.0, 90, False, 200000, 10000)))
top.shapes(l2).insert(pya.Box(-5000, -5000, 130000, -3000))
ly.write(p[0])
)";

// Per layer of the source: shapes of klayout's flattening, shapes of our
// flattened cell and the count of the exclusive or; and how many
// placements our cell still holds.
const char* const kCompare = R"(import pya
p = paths.split('\n')
a = pya.Layout()
a.read(p[0])
b = pya.Layout()
b.read(p[1])
ta = a.cell('TOP')
ta.flatten(-1, True)
tb = b.cell(p[2])
print('PLACEMENTS %d' % tb.child_instances())
scale = pya.ICplxTrans(b.dbu / a.dbu)
for li in a.layer_indexes():
    info = a.get_info(li)
    ra = pya.Region(ta.shapes(li))
    lb = b.find_layer(info.layer, info.datatype)
    rb = pya.Region() if lb is None else pya.Region(tb.begin_shapes_rec(lb)).transformed(scale)
    print('LAYER %d/%d %d %d %d' % (info.layer, info.datatype, ra.count(), rb.count(), (ra ^ rb).count()))
)";

} // namespace

TEST(FlattenPeer, AFlattenedHierarchyDrawsWhatKlayoutsFlatteningDraws)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    vortest::TempDir dir;
    const fs::path source = dir / "source.gds", flat = dir / "flat.gds";
    vortest::WriteFile(dir / "build.py", kBuild);
    std::string errors;
    vortest::RunKlayout(klayout.toStdString(), dir / "build.py", {source}, vortest::kPeerWaitMs, &errors, {source});
    ASSERT_TRUE(fs::exists(source)) << errors;

    vortest::TReport report;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(source.string(), 0));
    TQ5Symbol* main = layout.Symbols;
    main->UndoList->NewOperation();
    main->Flatten();
    for (const TVorObject* r = main->GetObjectList(); r; r = r->NextObject())
        ASSERT_TRUE(r->IsPrimitive()) << r->Kind();
    ASSERT_TRUE(vortest::Save(layout, flat, 3)) << report.All();

    vortest::WriteFile(dir / "compare.py", kCompare);
    const QString out = QString::fromStdString(
        vortest::RunKlayout(klayout.toStdString(), dir / "compare.py", {source, flat, main->Name}, vortest::kPeerWaitMs,
                            &errors, {}, {main->Name}));
    EXPECT_TRUE(out.contains("PLACEMENTS 0\n")) << out.toStdString() << errors;
    int layers = 0;
    for (const QString& line : out.split('\n')) {
        if (!line.startsWith("LAYER "))
            continue;
        ++layers;
        const QStringList f = line.split(' ');
        EXPECT_GT(f.value(2).toInt(), 0) << line.toStdString();
        EXPECT_EQ(f.value(4), QStringLiteral("0")) << line.toStdString();
    }
    EXPECT_EQ(layers, 2) << out.toStdString() << errors;
}
