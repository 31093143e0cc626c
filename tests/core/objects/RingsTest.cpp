// Rings and arc-shaped wires: outlines, kind changes, handles, hit tests,
// texts, the CIF form and drawing.
#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorSnapItem.h"
#include "core/view/DrawingThread.h"
#include "foundation/KtLayer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Zeroed, 8-byte aligned storage in which a record is built in place. No constructor runs, so a
// test must call Assign before it reads anything, and a later Assign on the same buffer simply
// replaces the record.
struct Buf {
    std::array<uint64_t, 64> w{};
    TDpRing* Ring() { return reinterpret_cast<TDpRing*>(w.data()); }
};

// The cast is unchecked, so callers first establish the kind. Rings and arc-shaped wires share
// this class, which is why the helper serves both halves of the tests.
const TDpRing* AsRing(const TVorObject* o)
{
    return static_cast<const TDpRing*>(o);
}

// Reads the six defining values: centre, start point, end point, each as x then y. A plain ring
// reports its single rim point twice, once as start and once as end.
std::vector<double> Data(const TVorObject* o)
{
    std::vector<double> v(6);
    AsRing(o)->GetData(v.data());
    return v;
}

// Measures from the centre to the start point. On a wire whose radius varies this is the start
// radius, not the end one.
double Radius(const TVorObject* o)
{
    const std::vector<double> v = Data(o);
    return std::hypot(v[2] - v[0], v[3] - v[1]);
}

void ExpectPoint(const std::vector<double>& xy, size_t i, double x, double y, double tol = 0.05)
{
    // The bounds check stops a short outline from being read past its end. Being an ASSERT in a
    // helper, it leaves just this helper; the calling test goes on.
    ASSERT_LT(2 * i + 1, xy.size());
    EXPECT_NEAR(xy[2 * i], x, tol) << "node " << i;
    EXPECT_NEAR(xy[2 * i + 1], y, tol) << "node " << i;
}

// Returns start and end pairs in one flat list, so {0, 900, 1100, 2900} means two gaps. The values
// are copied out before data is destroyed.
std::vector<double> Uncovered(const TVorObject* o, double length)
{
    CrossSectionData data;
    data.Init(8, length);
    o->CrossSection(length, &data);
    return std::vector<double>(data.values, data.values + data.count);
}

// The quarter wire of the examples: centre (0, 0), (1000, 0) to (0, 1000)
// counter-clockwise, width 200, 72 segments per turn, constant radius.
void QuarterWire(TDpRing* r, unsigned style, unsigned flags = 0, int nodes = 72)
{
    // 72 segments per turn are 5 degrees each, so the quarter has 18 segments and 19 points on
    // each side; the node indices in the tests below rest on that. A failed Assign ends this
    // helper but not the test that called it.
    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 0, 1000, 200, style, flags, nodes, 1));
}

} // namespace

// ================================================================ rings

TEST(Ring, OutlineIsAKeyholeOfTwoCircles)
{
    Buf b;
    TDpRing* r = b.Ring();
    // Radius 1000 and width 200 put the rims at 900 and 1100. The 73 nodes per circle include the
    // repeated first one, which leaves 72 steps of 5 degrees.
    ASSERT_TRUE(r->Assign(0, 0, 0, 1000, 200, 73, 1));
    EXPECT_EQ(Data(r), (std::vector<double>{0, 0, 0, 1000, 0, 1000}));
    EXPECT_FALSE(r->GetCW());
    EXPECT_FALSE(r->GetCtrl());
    TQ5Engine engine;
    // Outline receives no engine and picks up the one that is alive here. Grid 1 rounds the
    // vertices to whole units, which allows the exact comparisons with tolerance 0.
    engine.PolygonGrid = 1;
    const std::vector<double> xy = r->Outline();
    ASSERT_EQ(xy.size(), 2u * 146);
    // A null buffer asks for the count alone. A buffer one point too short, as below, yields 0 and
    // not a truncated outline.
    EXPECT_EQ(r->CalculateNodes(nullptr, 0), 146u);
    std::vector<double> small(2 * 145);
    EXPECT_EQ(r->CalculateNodes(small.data(), 145), 0u);
    // Outer circle counter-clockwise from angle 0 back to it, 5 degrees apart.
    ExpectPoint(xy, 0, 1100, 0, 0);
    // Node 18 is 18 * 5 = 90 degrees along the outer circle.
    ExpectPoint(xy, 18, 0, 1100, 0);
    ExpectPoint(xy, 72, 1100, 0, 0);
    // Inner circle clockwise from angle 0.
    ExpectPoint(xy, 73, 900, 0, 0);
    // The same 18 steps on the inner circle run the other way and arrive at -90 degrees, hence the
    // negative y.
    ExpectPoint(xy, 73 + 18, 0, -900, 0);
    ExpectPoint(xy, 145, 900, 0, 0);
    // The first step is pi / 36, or 5 degrees: 1100 * cos gives 1095.8 and 1100 * sin gives 95.9,
    // which the grid turns into (1096, 96).
    ExpectPoint(xy, 1, std::round(1100 * std::cos(std::numbers::pi / 36)), std::round(1100 * std::sin(std::numbers::pi / 36)), 0);

    double box[4];
    r->GetMinMax(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{-1100, -1100, 1100, 1100}));

    // One node gives the cut alone.
    ASSERT_TRUE(r->Assign(0, 0, 0, 1000, 200, 1, 1));
    EXPECT_EQ(r->Outline(), (std::vector<double>{1100, 0, 900, 0}));
}

// Each operation starts again from r, which none of them changes. A result stays a ring where the
// map turns circles into circles of one common scale; otherwise the keyhole outline is transformed
// and comes back as a polygon.
TEST(Ring, TransformsKeepTheRingOrGiveItsPolygon)
{
    Buf b;
    TDpRing* r = b.Ring();
    ASSERT_TRUE(r->Assign(0, 0, 0, 1000, 200, 73, 1));

    TVorObject* o = r->Move(10, 20);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okRing);
    EXPECT_EQ(Data(o), (std::vector<double>{10, 20, 10, 1020, 10, 1020}));

    o = r->Size(0, 0, -1, 1);
    // Factors -1 and 1 have the same size, so the mirrored circle is still a circle; 2 and 1
    // further down would make an ellipse, which a ring record cannot express.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okRing);
    EXPECT_EQ(o->Length(), 4u);
    o = r->Size(0, 0, 2, 1);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->Kind(), okPoly);
    EXPECT_EQ(static_cast<const TDpPoly*>(o)->GetNumPoints(), 146u);

    // Turned and doubled: still a ring, its width doubled.
    TVorMatrix m;
    m.Scale(0, 0, 2, 2);
    m.Rotate(0, 0, 90);
    o = r->Transform(&m);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->Kind(), okRing);
    // Radius and width take the same factor: 1000 becomes 2000 and 200 becomes 400. The node count
    // is not scaled.
    EXPECT_NEAR(Radius(o), 2000, 1e-6);
    EXPECT_EQ(AsRing(o)->GetWidth(), 400);
    EXPECT_EQ(AsRing(o)->GetNumNodes(), 73);
    const TVorMatrix shear(1, 0, 0.5, 1, 0, 0);
    o = r->Transform(&shear);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okPoly);

    o = r->Rotate(0, 0, 90);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okRing);
    EXPECT_NEAR(Data(o)[2], -1000, 1e-9);

    o = r->GrowShrink(50, false).Records();
    ASSERT_NE(o, nullptr);
    // Growing by 50 moves both rims, so the width gains 2 * 50 and the centre line stays at 1000.
    EXPECT_EQ(AsRing(o)->GetWidth(), 300);
    EXPECT_NEAR(Radius(o), 1000, 0);
    // A shrink that consumes the width leaves nothing.
    EXPECT_EQ(r->GrowShrink(-150, false).Kind(), TShapes::TKind::Nothing);
    // Twice 100 uses up the width of 200 exactly; a width of zero already counts as nothing left.
    EXPECT_EQ(r->GrowShrink(-100, true).Kind(), TShapes::TKind::Nothing);

    // The centre line as a closed round wire.
    o = r->Wire();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->Kind(), okWire);
    const auto* w = static_cast<const TDpWire*>(o);
    EXPECT_EQ(w->GetNumPoints(), 73u);
    EXPECT_EQ(w->GetWidth(), 200);
    EXPECT_EQ(w->GetStyle(), 0);
    std::vector<double> pts(2 * 73);
    w->GetData(pts.data(), 73);
    // The wire starts at angle 0 although the ring's stored point lies at 90 degrees. Its last
    // point must equal the first exactly, so that the wire closes.
    ExpectPoint(pts, 0, 1000, 0, 1e-9);
    ExpectPoint(pts, 18, 0, 1000);
    ExpectPoint(pts, 72, 1000, 0, 0);
}

TEST(Ring, HandlesMoveRimsAndCentreLine)
{
    Buf b;
    TDpRing* r = b.Ring();
    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 200, 73, 1));
    // The handles are, in order, the centre, the centre line, the outer rim and the inner rim.
    // They are laid out straight above the centre even though this ring's stored point lies to the
    // right of it.
    ASSERT_EQ(r->NumEditNodes(), 4u);
    double xy[8];
    r->CalcEditNodes(xy);
    EXPECT_EQ(std::vector<double>(xy, xy + 8), (std::vector<double>{0, 0, 0, 1000, 0, 1100, 0, 900}));

    struct Case {
        unsigned handle;
        double dx, dy, radius, width, cx;
    };
    // Dragging a rim keeps the opposite rim, so radius and width both follow. In the first row the
    // outer rim goes from 1100 to 1200 while the inner stays at 900: radius (1200 + 900) / 2 =
    // 1050, width 300. Dragging the centre line by -950 would give radius 50, less than the half
    // width, so it stops at 100, where the hole closes.
    const Case cases[] = {
        {2, 0, 100, 1050, 300, 0},   // outer rim out, the inner one stays
        {3, 0, -100, 950, 300, 0},   // inner rim in, the outer one stays
        {3, 0, 100, 1050, 100, 0},
        {1, 0, -950, 100, 200, 0},   // the centre line stops at the half width
        {1, 0, 500, 1500, 200, 0},
        {0, 30, 0, 1000, 200, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        // Every case edits the original ring, not the result of the case before, so the rows are
        // independent of their order.
        const TVorObject* o = r->CalcEditedObject(&c.handle, 1, c.dx, c.dy);
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->Kind(), okRing);
        EXPECT_NEAR(Radius(o), c.radius, 1e-9);
        EXPECT_NEAR(AsRing(o)->GetWidth(), c.width, 1e-9);
        EXPECT_EQ(Data(o)[0], c.cx);
        // Handles store the point above the centre.
        EXPECT_EQ(Data(o)[2], c.cx);
        EXPECT_EQ(AsRing(o)->GetNumNodes(), 73);
    }
}

TEST(Ring, HitTestsAndCrossSection)
{
    Buf b;
    TDpRing* r = b.Ring();
    ASSERT_TRUE(r->Assign(0, 0, 0, 1000, 200, 73, 1));
    // Both rims belong to the interior: exactly 900 and exactly 1100 count, 899.9 already lies in
    // the hole.
    EXPECT_TRUE(r->InteriorAt(900, 0));
    EXPECT_TRUE(r->InteriorAt(0, -1100));
    EXPECT_FALSE(r->InteriorAt(899.9, 0));
    EXPECT_FALSE(r->InteriorAt(0, 0));
    EXPECT_TRUE(r->OutlineAt(0, 1105, 10));
    EXPECT_TRUE(r->OutlineAt(-895, 0, 10));
    // The centre line is interior but 100 away from either rim, far outside the tolerance of 10.
    EXPECT_FALSE(r->OutlineAt(1000, 0, 10));
    // With true as the last argument the whole ring must lie in the range, touching edges allowed;
    // one unit less at the top fails. With false a partial overlap is enough, and a range lying
    // entirely inside the hole is accepted too.
    EXPECT_TRUE(r->InRange(-1100, -1100, 1100, 1100, true));
    EXPECT_FALSE(r->InRange(-1100, -1100, 1100, 1099, true));
    EXPECT_TRUE(r->InRange(1000, -10, 2000, 10, false));
    EXPECT_TRUE(r->InRange(-10, -10, 10, 10, false));
    EXPECT_FALSE(r->InRange(1101, -10, 2000, 10, false));

    ASSERT_TRUE(r->Assign(2000, 0, 2000, 1000, 200, 73, 1));
    // On y = 0 the ring around x = 2000 covers 900 to 1100 and 2900 to 3100. The hole between them
    // appears as a gap of its own.
    EXPECT_EQ(Uncovered(r, 5000), (std::vector<double>{0, 900, 1100, 2900, 3100, 5000}));
    // The cut misses the hole: one stretch.
    ASSERT_TRUE(r->Assign(2000, 950, 2000, 1950, 200, 73, 1));
    const std::vector<double> left = Uncovered(r, 5000);
    ASSERT_EQ(left.size(), 4u);
    // The centre is 950 above the line, more than the inner radius of 900. Half the outer chord is
    // sqrt(1100^2 - 950^2), about 554.5, so the cover starts near 1445.5.
    EXPECT_NEAR(left[1], 2000 - std::sqrt(1100.0 * 1100 - 950 * 950), 1e-9);
}

TEST(Ring, TextsCifAndUnit)
{
    Buf b;
    TDpRing* r = b.Ring();
    ASSERT_TRUE(r->Assign(0, 0, 0, 1000, 200, 73, 1));
    std::string s;
    r->C_script(&s);
    // The texts give lengths in thousands of the stored unit: 1000 prints as 1 and 200 as 0.2. The
    // script and PrintInfo calls replace the string, while ObjectInfo further down appends to it.
    EXPECT_EQ(s, "ring(0,0,1,0.2);");
    r->Matlab_script(&s);
    EXPECT_EQ(s, "ring(0,0,1,0.2);");
    r->Lua_script(&s);
    EXPECT_EQ(s, "ring(0,0,1,0.2)");
    r->PrintInfo(&s);
    EXPECT_EQ(s, "Ring, Center: (0,0), Radius: 1, Width: 0.2");
    s = "x ";
    r->ObjectInfo(&s);
    EXPECT_EQ(s, "x (0, 0), R 1, W 0.2");

    // Three nodes stand at 0, 180 and 360 degrees, on radii 12 and 8, which keeps the expected CIF
    // text short enough to read.
    ASSERT_TRUE(r->Assign(0, 0, 10, 0, 4, 3, 1));
    {
        // WriteCIF is given no writer and finds the one that exists at that moment. The separate
        // blocks ensure that one writer is gone before the next begins.
        TSaveCIF cif;
        static_cast<TVorObject*>(r)->WriteCIF();
        // The bracketed part is a comment in CIF, so other readers skip it and use the polygon
        // that follows. The point list breaks after five points.
        EXPECT_EQ(cif.Output(), "(Q5Ring 0 0 10 0 4 3);\r\nP 12 0 -12 0 12 0 8 0 -8 0\r\n 8 0;\r\n");
    }
    {
        TSaveCIF plain;
        plain.NoVorantExtensions = true;
        static_cast<TVorObject*>(r)->WriteCIF();
        EXPECT_EQ(plain.Output(), "P 12 0 -12 0 12 0 8 0 -8 0\r\n 8 0;\r\n");
    }

    // The unit holds the defining values and the grid the outline is on.
    ASSERT_TRUE(r->Assign(0, 0, 0, 1000, 200, 73, 1));
    // The unit is the largest power of ten, up to the argument, that divides the values: 1000
    // fails for the width of 200, 100 fits. The coordinate 0.5 below brings it down to 0.1.
    EXPECT_DOUBLE_EQ(r->Unit(1000), 100);
    ASSERT_TRUE(r->Assign(0.5, 0, 0.5, 1000, 200, 73, 1));
    EXPECT_DOUBLE_EQ(r->Unit(1000), 0.1);
    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 0, 2000, 200, 1, 0, 72, 1));
    EXPECT_DOUBLE_EQ(r->Unit(1000), 100);
    TQ5Engine engine;
    engine.PolygonGrid = 1;
    // With a polygon grid set, the outline's vertices can lie on any multiple of 1, so the unit
    // drops from 100 to 1. A grid of 0 switches this off again.
    EXPECT_EQ(static_cast<TVorObject*>(r)->Unit(1000), 1);
    engine.PolygonGrid = 0;
    EXPECT_DOUBLE_EQ(r->Unit(1000), 100);
}

TEST(Ring, OtherFormatsTakeTheOutlineAsAPolygon)
{
    Buf b;
    TDpRing* r = b.Ring();
    ASSERT_TRUE(r->Assign(0, 0, 0, 1000, 200, 73, 1));
    // The first value is the layer id and has to match the layer 1 given to the ring, or the
    // writers would not find its entry.
    TQ5Layer layer{1, 5, 0, "metal one", -1, -1, -1, 0, false};
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    {
        // The closing vertex repeats the first one.
        TSaveDXF dxf;
        dxf.Layers = &layer;
        static_cast<TVorObject*>(r)->WriteDXF();
        // 146 outline points and the repeated first one make 147.
        EXPECT_EQ(count(dxf.Output(), "VERTEX"), 147u);
        EXPECT_EQ(count(dxf.Output(), "POLYLINE"), 1u);
    }
    {
        TSaveGDS gds;
        gds.Layers = &layer;
        static_cast<TVorObject*>(r)->WriteGDS();
        // BOUNDARY, 146 points and the closing one as XY.
        ASSERT_GT(gds.Output().size(), 16u);
        EXPECT_EQ(gds.Output().substr(0, 4), std::string("\x00\x04\x08\x00", 4));
        // 147 points of 8 bytes and a 4-byte header are 1180 bytes, 0x049c; 0x10 and 0x03 mark XY
        // with 4-byte integers. The explicit string lengths are needed because the patterns may
        // hold zero bytes.
        EXPECT_NE(gds.Output().find(std::string("\x04\x9c\x10\x03", 4)), std::string::npos);
    }
    {
        TSaveOASIS oasis;
        oasis.Layers = &layer;
        static_cast<TVorObject*>(r)->WriteOASIS();
        ASSERT_FALSE(oasis.Output().empty());
        EXPECT_EQ(oasis.Output()[0], '\x15');   // POLYGON
    }
}

TEST(Ring, DrawsTheAnnulusOrAMark)
{
    Buf b;
    TDpRing* r = b.Ring();
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The window of 1000 units fills 100 pixels, so a pixel is 10 units, and image rows count
        // from the top while y counts upwards. The pixels are examined after the block, when the
        // drawing thread is gone.
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        ASSERT_TRUE(r->Assign(300, 300, 300, 500, 100, 73, 1));
        r->Draw(&thread);
        // Moved by (400, 400) through a matrix.
        const TVorMatrix m(1, 0, 0, 1, 400, 400);
        r->Draw(&thread, &m);
        // Below a pixel: a mark.
        ASSERT_TRUE(r->Assign(900, 100, 901, 100, 1, 73, 1));
        r->Draw(&thread);
    }
    // Rims at 150 and 250 around (300, 300) put the ring's upper part around y = 500, which is row
    // 50. Its centre, row 70, has to stay unpainted.
    EXPECT_EQ(image.pixelColor(30, 50), QColor(Qt::black));   // on the ring (y 500)
    EXPECT_EQ(image.pixelColor(30, 70), QColor(Qt::white));   // its centre
    EXPECT_EQ(image.pixelColor(70, 10), QColor(Qt::black));   // the moved ring's top
    EXPECT_EQ(image.pixelColor(70, 30), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(90, 91), QColor(Qt::black));   // the mark
    EXPECT_EQ(image.pixelColor(91, 91), QColor(Qt::white));

    // The drawing thread's own dispatch draws rings, straight and placed.
    QImage second(100, 100, QImage::Format_RGB32);
    second.fill(Qt::white);
    {
        TDrawingThread thread(&second, 0, 0, 1000, 1000);
        ASSERT_TRUE(r->Assign(300, 300, 300, 500, 100, 73, 1));
        // A null matrix draws the record where it stands; the same picture as from Draw is
        // expected both ways.
        EXPECT_TRUE(thread.DrawShape(r, nullptr));
        const TVorMatrix m(1, 0, 0, 1, 400, 400);
        EXPECT_TRUE(thread.DrawShape(r, &m));
    }
    EXPECT_EQ(second.pixelColor(30, 50), QColor(Qt::black));
    EXPECT_EQ(second.pixelColor(70, 10), QColor(Qt::black));
    EXPECT_EQ(second.pixelColor(70, 30), QColor(Qt::white));
}

TEST(Ring, SnapsToItsCentreLine)
{
    Buf b;
    TDpRing* r = b.Ring();
    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 200, 4, 1));
    const TVorObject* o = r;
    double x = 0, y = 0;
    // The snap point is the top of the true circle, (0, 1000), about 22 away. It is neither the
    // stored point (1000, 0) nor a corner of the three-segment outline, whose corners lie at 0,
    // 120 and 240 degrees. The centre is not offered as a snap point.
    ASSERT_TRUE(o->FindSnapNode(20, 990, x, y, 50));
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 1000, 1e-9);
    EXPECT_FALSE(o->FindSnapNode(0, 0, x, y, 50));
    std::vector<TVorSnapItem> nodes;
    o->GetNodes(nodes);
    EXPECT_TRUE(nodes.empty());

    QuarterWire(r, 0);
    ASSERT_TRUE(o->FindSnapNode(10, 1010, x, y, 50));
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 1000, 1e-9);
    ASSERT_TRUE(o->FindSnapNode(710, 710, x, y, 50));
    // Between the ends the exact position along the arc is left open; the check is that it lies on
    // the radius of 1000.
    EXPECT_NEAR(std::hypot(x, y), 1000, 1e-9);
}

// ================================================================ arc-shaped wires

TEST(ArcWire, OutlinesOfTheThreeEndStyles)
{
    Buf b;
    TDpRing* r = b.Ring();
    QuarterWire(r, 1);
    std::vector<double> xy = r->Outline();
    // 19 points run along the outer side from start to end, then 19 along the inner side back to
    // the start.
    ASSERT_EQ(xy.size(), 2u * 38);
    ExpectPoint(xy, 0, 1100, 0);
    ExpectPoint(xy, 1, 1100 * std::cos(std::numbers::pi / 36), 1100 * std::sin(std::numbers::pi / 36));
    ExpectPoint(xy, 18, 0, 1100);
    ExpectPoint(xy, 19, 0, 900);
    ExpectPoint(xy, 37, 900, 0);

    QuarterWire(r, 0);
    xy = r->Outline();
    // Each round end adds five points between the two sides, 38 + 10 in all. The cap is a half
    // circle of radius 100 in steps of 30 degrees: node 0 is at 210 degrees around (1000, 0), node
    // 2 at 270, and node 5 at 360, where the outer side begins.
    ASSERT_EQ(xy.size(), 2u * 48);
    ExpectPoint(xy, 0, 1000 - 50 * std::sqrt(3.0), -50);
    ExpectPoint(xy, 2, 1000, -100);
    ExpectPoint(xy, 5, 1100, 0);
    ExpectPoint(xy, 23, 0, 1100);
    ExpectPoint(xy, 26, -100, 1000);
    ExpectPoint(xy, 29, 0, 900);
    ExpectPoint(xy, 47, 900, 0);

    // Extended ends move along the first and last chords.
    QuarterWire(r, 2);
    xy = r->Outline();
    ASSERT_EQ(xy.size(), 2u * 38);
    // The first chord climbs at 92.5 degrees, not straight up. Going back along it by the half
    // width of 100 shifts the end by (4.4, -99.9).
    ExpectPoint(xy, 0, 1104.4, -99.9);
    ExpectPoint(xy, 37, 904.4, -99.9);
    ExpectPoint(xy, 18, -99.9, 1104.4);
    ExpectPoint(xy, 19, -99.9, 904.4);

    // Four segments per turn: one straight segment.
    QuarterWire(r, 1, 0, 4);
    // A quarter of four segments is a single one, with two points on each side.
    EXPECT_EQ(r->CalculateNodes(nullptr, 0), 4u);

    // Snapped to the polygon grid.
    TQ5Engine engine;
    engine.PolygonGrid = 10;
    QuarterWire(r, 2);
    xy = r->Outline();
    // The grid of 10 takes (1104.4, -99.9) to (1100, -100).
    EXPECT_EQ(xy[0], 1100);
    EXPECT_EQ(xy[1], -100);
}

// Flag 2 lets the radius run from the start point's to the end point's; without it the start
// radius holds throughout. Start and end in the same direction mean a full turn, and coinciding
// points mean a ring.
TEST(ArcWire, SpiralsFullTurnsAndTheRingCase)
{
    Buf b;
    TDpRing* r = b.Ring();
    // Same direction, counter-clockwise, radius 1000 to 2000: a full turn.
    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 2000, 0, 100, 1, 2, 36, 1));
    std::vector<double> xy = r->Outline();
    ASSERT_EQ(xy.size(), 2u * 2 * 37);
    // The sides stand half the width off the spiral, across its travel.
    ExpectPoint(xy, 36, 2049.8, -4.0, 0.1);
    // Node 36 ends the outer side and node 37 starts the way back. The radius grows by 1000 per
    // turn, so at 2000 the spiral's travel is tilted by about 4.5 degrees; the half width of 50
    // therefore splits into 49.8 across and 4.0 along.
    ExpectPoint(xy, 37, 1950.2, 4.0, 0.1);
    const TVorObject* w = r->Wire();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Kind(), okWire);
    EXPECT_EQ(static_cast<const TDpWire*>(w)->GetNumPoints(), 37u);
    EXPECT_EQ(static_cast<const TDpWire*>(w)->GetStyle(), 1);
    // The hit test follows the spiral's radius.
    EXPECT_TRUE(r->InteriorAt(-1500, 0));
    // After half a turn the radius is 1500, and the band reaches 50 to either side. A point at the
    // start radius is outside it there.
    EXPECT_FALSE(r->InteriorAt(-1000, 0));
    double box[4];
    r->GetMinMax(box);
    EXPECT_LT(box[0], -1400);
    EXPECT_GT(box[3], 1200);

    // Constant radius in the same direction: the whole circle everywhere.
    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 2000, 0, 100, 1, 0, 36, 1));
    // The end radius of 2000 is ignored here, and the circle of 950 to 1050 is closed all round.
    EXPECT_EQ(r->CalculateNodes(nullptr, 0), 2u * 37);
    EXPECT_TRUE(r->InteriorAt(-1000, 0));
    EXPECT_TRUE(r->InteriorAt(0, -1000));
    r->GetMinMax(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{-1050, -1050, 1050, 1050}));
    std::string s;
    r->ObjectInfo(&s);
    EXPECT_EQ(s, "(0, 0), 360\u00b0, R 1, W 0.1");

    // Start equal to the end: the ring outline; moved, it is stored as a ring.
    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 1000, 0, 200, 0, 1, 73, 1));
    // For coinciding points the count means nodes per circle, as in a ring, giving 2 * 73. End
    // style and direction have no effect on this outline.
    EXPECT_EQ(r->CalculateNodes(nullptr, 0), 146u);
    const TVorObject* moved = r->Move(5, 5);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->Length(), 4u);
    EXPECT_EQ(AsRing(moved)->GetWidth(), 200);
    EXPECT_EQ(AsRing(moved)->GetNumNodes(), 73);
}

TEST(ArcWire, BoundsHitTestsAndTransforms)
{
    Buf b;
    TDpRing* r = b.Ring();
    QuarterWire(r, 1);
    // (700, 700) is 990 from the centre at 45 degrees. The opposite point has the same distance
    // but lies outside the swept quarter.
    EXPECT_TRUE(r->InteriorAt(700, 700));
    EXPECT_FALSE(r->InteriorAt(-700, -700));
    EXPECT_TRUE(r->OutlineAt(1100 / std::numbers::sqrt2, 1100 / std::numbers::sqrt2, 1));
    EXPECT_FALSE(r->OutlineAt(0, -1100, 1));
    double box[4];
    r->GetMinMax(box);
    // The box takes in the centre and is widened by the half width on every side. It therefore
    // starts at -100 although the flat-ended outline itself does not go below 0.
    ExpectPoint(std::vector<double>(box, box + 4), 0, -100, -100, 1e-9);
    ExpectPoint(std::vector<double>(box, box + 4), 1, 1100, 1100, 1e-9);

    // From 80 to 100 degrees the box holds the top of the circle.
    const double a = 80 * std::numbers::pi / 180;
    ASSERT_TRUE(r->Assign(0, 0, 1000 * std::cos(a), 1000 * std::sin(a), -1000 * std::cos(a), 1000 * std::sin(a), 0, 1,
                          0, 72, 1));
    r->GetMinMax(box);
    // The two ends lie at y = 984.8, so a box of the end points alone would miss the arc's top.
    EXPECT_NEAR(box[3], 1000, 1e-3);   // the fine form keeps thousandths
    EXPECT_NEAR(box[1], 0, 1e-9);      // widened to the centre

    QuarterWire(r, 1, 2);
    TVorObject* o = r->Size(0, 0, 1, -1);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(AsRing(o)->IsArcWire());
    // Flag 1 stands for clockwise. A mirror turns the direction round and leaves flag 2 alone, so
    // 2 becomes 3; without the turn the wire would sweep the other 270 degrees.
    EXPECT_EQ(AsRing(o)->GetFlags(), 3u);
    TVorMatrix mirror(-2, 0, 0, 2, 0, 0);
    o = r->Transform(&mirror);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(AsRing(o)->GetFlags(), 3u);
    EXPECT_EQ(AsRing(o)->GetWidth(), 400);
    EXPECT_EQ(Data(o), (std::vector<double>{0, 0, -2000, 0, 0, 2000}));
    o = r->Size(0, 0, 1, 2);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okPoly);
    // Unequal factors have no arc form, so the 2 * 19 outline points are scaled instead.
    EXPECT_EQ(static_cast<const TDpPoly*>(o)->GetNumPoints(), 38u);
    o = r->GrowShrink(-50, false).Records();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(AsRing(o)->IsArcWire());
    EXPECT_EQ(AsRing(o)->GetWidth(), 100);
    EXPECT_EQ(AsRing(o)->GetStyle(), 1);
    EXPECT_EQ(r->GrowShrink(-100, false).Kind(), TShapes::TKind::Nothing);
}

TEST(ArcWire, HandlesReportTheEndOnTheStartRadiusWithoutWriting)
{
    Buf b;
    TDpRing* r = b.Ring();
    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 0, 2000, 200, 1, 0, 72, 1));
    // A copy of the whole buffer, to prove that asking for handles leaves the record as it is.
    const std::array<uint64_t, 64> before = b.w;
    ASSERT_EQ(r->NumEditNodes(), 3u);
    double xy[6];
    static_cast<TVorObject*>(r)->CalcEditNodes(xy);
    // The stored end has radius 2000, but with a constant radius the wire really ends at (0,
    // 1000), and that is where the handle sits.
    EXPECT_EQ(std::vector<double>(xy, xy + 6), (std::vector<double>{0, 0, 1000, 0, 0, 1000}));
    EXPECT_EQ(b.w, before);

    // The end is dragged from its handle; the result stays an arc-wire even
    // when its start and end meet.
    const unsigned end = 2, start = 1;
    const TVorObject* o = r->CalcEditedObject(&end, 1, 1000, -1000);
    ASSERT_NE(o, nullptr);
    // The drag is added to the handle's place: (0, 1000) and (1000, -1000) give (1000, 0).
    // Starting from the stored (0, 2000) would give (1000, 1000).
    EXPECT_EQ(Data(o), (std::vector<double>{0, 0, 1000, 0, 1000, 0}));
    EXPECT_TRUE(AsRing(o)->IsArcWire());
    o = r->CalcEditedObject(&start, 1, 0, 10);
    // Moving the start keeps the stored end, radius 2000 included.
    EXPECT_EQ(Data(o), (std::vector<double>{0, 0, 1000, 10, 0, 2000}));
}

TEST(ArcWire, TextsAndCif)
{
    Buf b;
    TDpRing* r = b.Ring();
    QuarterWire(r, 0);
    std::string s;
    r->C_script(&s);
    // After centre, start, end and width come the end style, the segments per turn, clockwise and
    // constant radius. Flags 0 therefore end in 0,1 and flags 3, further down, in 1,0.
    EXPECT_EQ(s, "arcwire(0,0,1,0,0,1,0.2,0,72,0,1);");
    r->Lua_script(&s);
    EXPECT_EQ(s, "arcwire(0,0,1,0,0,1,0.2,0,72,0,1)");
    r->PrintInfo(&s);
    EXPECT_EQ(s, "Arc-shaped wire, Center: (0,0), Start: 0 degrees, radius: 1, End: 90 degrees, counterclockwise, "
                 "Width: 0.2");
    s.clear();
    r->ObjectInfo(&s);
    EXPECT_EQ(s, "(0, 0), 90\u00b0, R 1, W 0.2");

    ASSERT_TRUE(r->Assign(0, 0, 1000, 0, 0, 2000, 200, 1, 3, 72, 1));
    r->C_script(&s);
    EXPECT_EQ(s, "arcwire(0,0,1,0,0,2,0.2,1,72,1,0);");
    r->PrintInfo(&s);
    EXPECT_EQ(s, "Arc-shaped wire, Center: (0,0), Start: 0 degrees, radius: 1, End: 90 degrees, radius: 2, "
                 "clockwise, Width: 0.2");
    s.clear();
    r->ObjectInfo(&s);
    // From 0 to 90 degrees clockwise is three quarters of a turn, shown as -270. The arrow between
    // two radii appears because this wire's radius varies.
    EXPECT_EQ(s, "(0, 0), -270\u00b0, R 1\u21922, W 0.2");

    ASSERT_TRUE(r->Assign(0, 0, 10, 0, 0, 10, 2, 1, 0, 4, 1));
    {
        TSaveCIF cif;
        static_cast<TVorObject*>(r)->WriteCIF();
        // One segment with half width 1 gives the four corners at radii 11 and 9. The comment
        // lists centre, start, end, width, end style, segments and flags.
        EXPECT_EQ(cif.Output(), "(Q5ArcWire 0 0 10 0 0 10 2 1 4 0);\r\nP 11 0 0 11 0 9 9 0;\r\n");
    }
    TSaveCIF plain;
    plain.NoVorantExtensions = true;
    static_cast<TVorObject*>(r)->WriteCIF();
    EXPECT_EQ(plain.Output(), "P 11 0 0 11 0 9 9 0;\r\n");
}

TEST(ArcWire, PropertiesFillAndReadTheArcWireRecord)
{
    Buf b;
    TDpRing* r = b.Ring();
    QuarterWire(r, 2);
    // The hook replaces the dialog and returns the previous hook, which has to be put back.
    const TKtDialogHook old = SetDialogHook([](const char* entry, void* p) {
        EXPECT_STREQ(entry, "DoArcWireDlg");
        auto* s = static_cast<ArcWireSettings*>(p);
        EXPECT_EQ(s->EndX, 0);
        EXPECT_EQ(s->EndY, 1000);
        EXPECT_TRUE(s->ConstantRadius);
        EXPECT_FALSE(s->Clockwise);
        EXPECT_EQ(s->EndStyle, 2);
        EXPECT_EQ(s->Segments, 72);
        s->ConstantRadius = false;
        s->Clockwise = true;
        s->EndX = 1000;   // the same point as the start
        s->EndY = 0;
        s->Segments = -3;
        return true;
    });
    const TVorObject* o = r->EditProperties(nullptr).Record();
    // Restored before the assertions, so that a failing one cannot leave this hook installed for
    // later tests.
    SetDialogHook(old);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(AsRing(o)->IsArcWire());
    // Clockwise gives flag 1 and the varying radius flag 2. The negative segment count is raised
    // to 1, and the coinciding ends do not turn the edited wire into a ring.
    EXPECT_EQ(AsRing(o)->GetFlags(), 3u);
    EXPECT_EQ(AsRing(o)->GetNumNodes(), 1);
}
