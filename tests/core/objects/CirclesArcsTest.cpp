// Circles and arcs: outlines, kind changes, handles, hit tests, texts,
// writers, drawing and the properties dialogs' records.
#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorMatrix.h"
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

// Zeroed storage for records laid out directly over 64-bit words; no constructor runs, so a record
// holds nothing meaningful until Assign fills it.
struct Buf {
    std::array<uint64_t, 64> w{};
    // The offset counts words of 8 bytes, so At<TDpArc>(8) starts 64 bytes in and leaves a
    // seven-word arc at word 0 untouched.
    template <class T> T* At(size_t word = 0) { return reinterpret_cast<T*>(w.data() + word); }
};

// Gives centre x, centre y and radius. The cast is unchecked, so the caller must already know that
// the object is a circle.
std::vector<double> Circle3(const TVorObject* o)
{
    std::vector<double> v(3);
    static_cast<const TDpCircle*>(o)->GetData(v.data());
    return v;
}

// Gives the centre, start and end as stored, in x, y pairs. For a constant-radius arc the stored
// end may lie off the circle that is drawn.
std::vector<double> Arc6(const TVorObject* o)
{
    std::vector<double> v(6);
    static_cast<const TDpArc*>(o)->GetData(v.data());
    return v;
}

std::vector<double> Points(const TVorObject* o)
{
    const auto* p = static_cast<const TDpPoly*>(o);
    return std::vector<double>(p->Points(), p->Points() + 2 * p->GetNumPoints());
}

// The size check must come first because the loop indexes both vectors. A failed ASSERT returns
// from this helper alone; the calling test carries on.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "value " << i;
}

// Cuts the object along the x axis from 0 to length and returns the stretches it does not cover,
// as start and end pairs. A disc over 1000 to 3000 in a cut of 5000 gives 0, 1000, 3000, 5000.
std::vector<double> Uncovered(const TVorObject* o, double length)
{
    CrossSectionData data;
    data.Init(8, length);
    o->CrossSection(length, &data);
    return std::vector<double>(data.values, data.values + data.count);
}

// The points of every XY record of a GDS-II stream.
std::vector<size_t> GdsPointCounts(const std::string& out)
{
    std::vector<size_t> counts;
    // A GDS-II record starts with a two-byte big-endian length that counts its own four-byte
    // header, then a type byte and a data type byte. Adding the length therefore lands on the next
    // header.
    for (size_t i = 0; i + 4 <= out.size();) {
        const size_t len = (static_cast<unsigned char>(out[i]) << 8) | static_cast<unsigned char>(out[i + 1]);
        // A length below the header size cannot be stepped over; a zero would keep the loop on the
        // same record for good.
        if (len < 4)
            break;
        // Type 0x10 is XY, whose points take two four-byte integers: a record of 588 bytes holds
        // (588 - 4) / 8 = 73 points.
        if (out[i + 2] == 0x10)
            counts.push_back((len - 4) / 8);
        i += len;
    }
    return counts;
}

// Answers the properties dialogs for as long as it lives and puts the previous hook back at the
// end of the scope, so one test's answer does not reach the next. It must be alive when
// EditProperties is called.
class DialogAnswer {
public:
    explicit DialogAnswer(TKtDialogHook hook) { old_ = SetDialogHook(std::move(hook)); }
    ~DialogAnswer() { SetDialogHook(std::move(old_)); }

private:
    TKtDialogHook old_;
};

// A one-entry layer table for the writers. Its id 1 matches the objects' layer, 5 and 2 turn up in
// CIF as L5D2, and the blank in the name shows how DXF replaces it.
struct OneLayer {
    TQ5Layer layer{1, 5, 2, "metal one", -1, -1, -1, 0, false};
};

constexpr double kPi = std::numbers::pi;

// The quarter arc of the examples: centre (0, 0), (1000, 0) to (0, 1000).
TDpArc* Quarter(Buf& b, int nodes = 4, bool clockwise = false, bool constant = true)
{
    // The arc goes to the start of the buffer, so a second call with the same Buf overwrites the
    // arc that an earlier pointer still refers to.
    auto* a = b.At<TDpArc>();
    EXPECT_TRUE(a->Assign(0, 0, 1000, 0, 0, 1000, nodes, clockwise, constant, 1));
    return a;
}

} // namespace

// ================================================================ circles

TEST(Circle, FormAndOutline)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    // Whole numbers fit the compact record of three words. The fractional radius below needs the
    // fine form, which is one word longer and carries ofFine.
    c->Assign(0, 0, 1000, 1);
    EXPECT_EQ(c->Length(), 3u);
    EXPECT_FALSE(c->HasFlag(ofFine));
    c->Assign(0, 0, 0.5, 1);
    EXPECT_EQ(c->Length(), 4u);
    EXPECT_TRUE(c->HasFlag(ofFine));
    // Byte 24 is the fourth word. It holds the radius in thousandths, so 0.5 is stored as 500.
    EXPECT_EQ(c->I64(24), 500);
    EXPECT_EQ(Circle3(c), (std::vector<double>{0, 0, 0.5}));
    // SetData keeps the form: a compact record rounds.
    c->Assign(0, 0, 1000, 1);
    c->SetData(1.4, 2, 3);
    EXPECT_EQ(c->Length(), 3u);
    EXPECT_EQ(Circle3(c), (std::vector<double>{1, 2, 3}));

    c->Assign(0, 0, 1000, 1);
    // 72 nodes of two coordinates each. They are 5 degrees apart and run counterclockwise from the
    // positive x axis, so node 18, at index 36, is the top of the circle.
    std::vector<double> xy(144);
    c->CalculateNodes(xy.data(), 72);
    EXPECT_EQ(xy[0], 1000);
    EXPECT_EQ(xy[1], 0);
    EXPECT_NEAR(xy[36], 0, 1e-9);
    EXPECT_NEAR(xy[37], 1000, 1e-9);
    // The polygon takes the engine's segment count, snapped to its grid.
    TVorObject* p = c->Polygon();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<TDpPoly*>(p)->GetNumPoints(), 72u);
    {
        // The engine is passed to no call: while it exists, Polygon takes its settings. Without
        // one, as just above, the outline has 72 points. The block keeps the settings from
        // outliving this check.
        TQ5Engine engine;
        engine.CircleNumSegments = 16;
        engine.PolygonGrid = 10;
        p = c->Polygon();
        ASSERT_EQ(static_cast<TDpPoly*>(p)->GetNumPoints(), 16u);
        EXPECT_EQ(p->GetLayer(), 1);
        for (double v : Points(p))
            EXPECT_EQ(std::fmod(v, 10.0), 0.0) << v;
    }
}

TEST(Circle, TransformsKeepTheCircleWhileRound)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    c->Assign(0, 0, 1000, 3);
    // The factors differ in sign but not in size, so the result is still round and the radius
    // doubles. With 2 and 3 further down it would be an ellipse, which a centre and one radius
    // cannot express, hence the polygon.
    TVorObject* o = c->Size(0, 0, 2, -2);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okCircle);
    EXPECT_EQ(o->GetLayer(), 3);
    EXPECT_EQ(Circle3(o), (std::vector<double>{0, 0, 2000}));
    // The word right behind the new record must be zero.
    EXPECT_EQ(o->Words()[o->Length()], 0u);
    o = c->Size(0, 0, 2, 3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okPoly);
    EXPECT_EQ(static_cast<TDpPoly*>(o)->GetNumPoints(), 72u);

    c->Assign(1000, 0, 10, 3);
    o = c->Rotate(0, 0, 90);
    EXPECT_EQ(Circle3(o), (std::vector<double>{0, 1000, 10}));
    // Works on the circle at (1000, 0) again, since Rotate returned a new object and left this one
    // as it was.
    o = c->Move(5, -5);
    EXPECT_EQ(Circle3(o), (std::vector<double>{1005, -5, 10}));

    // Mirrored and scaled: a circle; turned by 30 degrees: still a circle
    // although the scale factors differ in their last bits.
    const TVorMatrix mirror(-2, 0, 0, 2, 100, 0);
    o = c->Transform(&mirror);
    ASSERT_EQ(o->Kind(), okCircle);
    EXPECT_EQ(Circle3(o), (std::vector<double>{-1900, 0, 20}));
    TVorMatrix turn;
    turn.Rotate(0, 0, 30.0);
    o = c->Transform(&turn);
    ASSERT_EQ(o->Kind(), okCircle);
    // The tolerance leaves room for coordinates kept in thousandths: 1000 * cos(30°) is 866.0254
    // and cannot be stored exactly.
    ExpectNear(Circle3(o), {1000 * std::cos(kPi / 6), 500, 10}, 1e-3);
    const TVorMatrix shear(1, 0, 1, 1, 0, 0);
    o = c->Transform(&shear);
    ASSERT_EQ(o->Kind(), okPoly);
    EXPECT_EQ(static_cast<TDpPoly*>(o)->GetNumPoints(), 72u);
}

TEST(Circle, GrowShrinkAndHandles)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    c->Assign(0, 0, 1000, 1);
    TVorObject* o = c->GrowShrink(500, false).Records();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Circle3(o), (std::vector<double>{0, 0, 1500}));
    EXPECT_EQ(o->Words()[o->Length()], 0u);
    // A shrink that consumes the disc leaves nothing.
    EXPECT_EQ(c->GrowShrink(-1000, false).Kind(), TShapes::TKind::Nothing);
    EXPECT_EQ(c->GrowShrink(-3000, true).Kind(), TShapes::TKind::Nothing);

    // Two handles as x, y pairs: index 0 is the centre and index 1 the top of the rim.
    double h[4];
    c->CalcEditNodes(h);
    EXPECT_EQ(std::vector<double>(h, h + 4), (std::vector<double>{0, 0, 0, 1000}));
    EXPECT_EQ(static_cast<TVorObject*>(c)->NumEditNodes(), 2u);
    const unsigned top = 1, centre = 0;
    EXPECT_EQ(Circle3(c->CalcEditedObject(&top, 1, 0, 500)), (std::vector<double>{0, 0, 1500}));
    // The new radius is the distance from the centre to the dragged handle, not the old radius
    // plus the vertical move: (0, 1000) goes to (1000, 0), which is again 1000 away.
    EXPECT_EQ(Circle3(c->CalcEditedObject(&top, 1, 1000, -1000)), (std::vector<double>{0, 0, 1000}));
    EXPECT_EQ(Circle3(c->CalcEditedObject(&centre, 1, 7, 8)), (std::vector<double>{7, 8, 1000}));
}

TEST(Circle, HitTestsAndCrossSection)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    c->Assign(0, 0, 1000, 1);
    // A point exactly on the rim belongs to the outline and not to the interior. The outline test
    // includes its tolerance, so a point 10 outside still counts at tolerance 10.
    EXPECT_FALSE(c->InteriorAt(1000, 0));
    EXPECT_TRUE(c->InteriorAt(999, 0));
    EXPECT_TRUE(c->OutlineAt(1000, 0, 0));
    EXPECT_TRUE(c->OutlineAt(0, 1010, 10));
    EXPECT_FALSE(c->OutlineAt(0, 0, 10));
    // With whole set, the entire circle must lie in the rectangle, touching sides allowed;
    // otherwise a partial overlap is asked for. The first case fixes that a side crossing the rim
    // is no hit by itself: its lower corners are hypot(500, 950) = 1073 from the centre.
    struct Case {
        double x1, y1, x2, y2;
        bool whole, in;
    };
    const Case cases[] = {
        {-500, 950, 500, 2000, false, false},   // one side crosses, every corner outside
        {-100, 900, 100, 2000, false, true},    // the lower corners inside
        {-10, -10, 10, 10, false, true},        // the centre inside
        {1001, -10, 2000, 10, false, false},    // beside the box
        {-1000, -1000, 1000, 1000, true, true},
        {-1000, -1000, 999, 1000, true, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c->InRange(k.x1, k.y1, k.x2, k.y2, k.whole), k.in) << k.x1 << " " << k.y1;

    c->Assign(2000, 0, 1000, 1);
    EXPECT_EQ(Uncovered(c, 5000), (std::vector<double>{0, 1000, 3000, 5000}));
    // The centre lies 600 above the cut, so half the chord is sqrt(1000² - 600²) = 800. The part
    // left of 0 is clipped, which leaves 800 to 5000 uncovered. At a height of 1000 the circle
    // merely touches the cut and covers nothing.
    c->Assign(0, 600, 1000, 1);
    EXPECT_EQ(Uncovered(c, 5000), (std::vector<double>{800, 5000}));
    c->Assign(0, 1000, 1000, 1);
    EXPECT_EQ(Uncovered(c, 5000), (std::vector<double>{0, 5000}));
}

TEST(Circle, UnitTextsAndBounds)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    struct Case {
        double cx, cy, r, u, unit;
    };
    // The expected unit is the largest power of ten, no larger than the one passed in, that
    // divides the centre and the radius, with 0.001 as the floor. For 100, 200 and 40 a request of
    // 1000 comes down to 10, while a request of 1 stays 1.
    const Case cases[] = {
        {5, 0, 20, 10, 1}, {10, 0, 20, 10, 10}, {100, 200, 40, 1000, 10}, {100, 200, 40, 1, 1},
        {0.5, 0, 20, 10, 0.1}, {0.5, 0, 20.001, 10, 0.001}, {0.5, 0, 20, 0.0005, 0.001}, {1.5, 0, 20, 10, 0.1},
    };
    for (const Case& k : cases) {
        c->Assign(k.cx, k.cy, k.r, 1);
        EXPECT_DOUBLE_EQ(static_cast<TVorObject*>(c)->Unit(k.u), k.unit) << k.cx << " " << k.u;
    }

    c->Assign(0, 0, 1000, 1);
    // The old content shows that the script writers replace the string. Coordinates are written
    // divided by 1000, so a radius of 1000 reads 1.
    std::string s = "old";
    static_cast<TVorObject*>(c)->Lua_script(&s);
    EXPECT_EQ(s, "circle(0,0,1)");
    static_cast<TVorObject*>(c)->C_script(&s);
    EXPECT_EQ(s, "circle(0,0,1);");
    static_cast<TVorObject*>(c)->Matlab_script(&s);
    EXPECT_EQ(s, "circle(0,0,1);");
    c->Assign(1500, -2000, 250, 1);
    static_cast<TVorObject*>(c)->PrintInfo(&s);
    EXPECT_EQ(s, "Circle, Center: (1.5,-2), Radius: 0.25, Diameter: 0.5");
    // The circle's ObjectInfo appends to what the string already holds, unlike PrintInfo and the
    // script writers.
    s = "> ";
    static_cast<TVorObject*>(c)->ObjectInfo(&s);
    EXPECT_EQ(s, "> (1.5, -2), R 0.25");

    // The nines show that the box is overwritten rather than widened: a merge would have kept 9 as
    // the left side instead of 1500 - 250 = 1250.
    double box[4] = {9, 9, 9, 9};
    static_cast<TVorObject*>(c)->GetObjectBounds(box[0], box[1], box[2], box[3]);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{1250, -2250, 1750, -1750}));
    double xy[2];
    static_cast<TVorObject*>(c)->GetSelectNode(xy);
    EXPECT_EQ(xy[0], 1500);
}

TEST(Circle, WritersOfEveryFormat)
{
    Buf b;
    OneLayer l;
    auto* c = b.At<TDpCircle>();
    c->Assign(0, 0, 1000, 1);
    {
        // WriteCIF takes no writer; its text goes to the TSaveCIF that exists at the time. The
        // blocks in this test give each format its own writer and end it before the next format
        // starts.
        TSaveCIF cif;
        cif.Layers = &l.layer;
        static_cast<TVorObject*>(c)->WriteCIF();
        // A CIF round flash gives the diameter first and then the centre, so radius 1000 is
        // written as 2000.
        EXPECT_EQ(cif.Output(), "L L5D2;\r\nR 2000 0 0;\r\n");
        EXPECT_TRUE(cif.Unwritten.Empty());
    }
    {
        TSaveOASIS oasis;
        oasis.Layers = &l.layer;
        static_cast<TVorObject*>(c)->WriteOASIS();
        const std::string& out = oasis.Output();
        ASSERT_FALSE(out.empty());
        // 27 is the OASIS record id of CIRCLE. It is the first byte because Output holds the
        // element without a file header in front.
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 27);
    }
    {
        TSaveGDS gds;
        static_cast<TVorObject*>(c)->WriteGDS();
        // The closed 72-point outline.
        EXPECT_EQ(GdsPointCounts(gds.Output()), (std::vector<size_t>{73}));
    }
    {
        TSaveDXF dxf;
        dxf.Layers = &l.layer;
        c->Assign(1500, -2000, 250, 1);
        static_cast<TVorObject*>(c)->WriteDXF();
        // Group 8 is the layer name, with the blank turned into an underscore; 10 and 20 are the
        // centre and 40 the radius, in database units divided by 1000.
        EXPECT_EQ(dxf.Output(), "  0\r\nCIRCLE\r\n  8\r\nmetal_one\r\n  6\r\nCONTINUOUS\r\n 10\r\n1.500000\r\n"
                                " 20\r\n-2.000000\r\n 40\r\n0.250000\r\n");
        // A layer that a one-layer export leaves out writes nothing.
        TSaveDXF other;
        other.AllLayers = false;
        other.LayerId = 2;
        static_cast<TVorObject*>(c)->WriteDXF();
        EXPECT_TRUE(other.Output().empty());
    }
}

TEST(Circle, DrawsADiscOrAMark)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    // 100 pixels show 1000 units, so a pixel is 10 units wide, and y runs upwards in the drawing
    // but downwards in the image: (300, 700) lands on pixel (30, 30).
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The block ends the drawing thread before the pixels are read.
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        c->Assign(300, 700, 200, 1);
        c->Draw(&thread);
        const TVorMatrix moved(1, 0, 0, 1, 400, 0);
        c->Draw(&thread, &moved);
        // A radius of 2 is a fifth of a pixel. Such a circle is drawn as a small mark, which
        // covers columns 79 and 80 but not 81.
        c->Assign(800, 200, 2, 1);
        c->Draw(&thread);
    }
    EXPECT_EQ(image.pixelColor(30, 30), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(30, 12), QColor(Qt::black));
    // 17 pixels off in both directions is 24 from the centre, beyond the radius of 20 pixels, so a
    // filled bounding box would fail here.
    EXPECT_EQ(image.pixelColor(13, 13), QColor(Qt::white));   // outside the disc, inside its box
    EXPECT_EQ(image.pixelColor(70, 30), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(79, 80), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(80, 80), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(81, 80), QColor(Qt::white));
}

TEST(Circle, FeedsTheBooleanEngineItsOutline)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    c->Assign(0, 0, 1000, 1);
    ASSERT_TRUE(TVorObject::FeedsBooleanEngine(okCircle));
    TBoolEngine e;
    e.StartBool(1.0);
    const TVorMatrix moved(1, 0, 0, 1, 5000, 0);
    static_cast<TVorObject*>(c)->SendToBooleanEngine(&moved, &e, 0);
    ASSERT_TRUE(e.DoBool(boOr));
    // The 72-gon, in square micrometres.
    EXPECT_NEAR(e.CalculateArea(), 36 * std::sin(2 * kPi / 72), 5e-3);
}

TEST(Circle, PropertiesDialogGivesTheNewCircle)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    c->Assign(10, 20, 30, 4);
    // The hook receives the entry name and the settings record, checks what the dialog would show,
    // edits the record in place and returns true to accept it.
    DialogAnswer answer([](const char* entry, void* p) {
        EXPECT_STREQ(entry, "DoCircleDlg");
        auto* s = static_cast<CircleSettings*>(p);
        EXPECT_EQ(s->CenterX, 10);
        EXPECT_EQ(s->Radius, 30);
        EXPECT_EQ(s->LayerId, 4);
        // The fractional radius also makes the result change from the three-word form to the fine
        // one with four words.
        s->Radius = 0.5;
        s->LayerId = 2;
        return true;
    });
    const TVorObject* o = c->EditProperties(nullptr).Record();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetLayer(), 2);
    EXPECT_EQ(o->Length(), 4u);
    EXPECT_EQ(Circle3(o), (std::vector<double>{10, 20, 0.5}));
}

// ================================================================ arcs

TEST(Arc, OutlineOfTheQuarterAndItsDirections)
{
    Buf b;
    TDpArc* a = Quarter(b);
    // The node count is the number of steps, so 4 gives five arc points 22.5 degrees apart. The
    // centre comes first, which makes nodes + 2 points in all.
    ExpectNear(a->Outline(),
               {0, 0, 1000, 0, 923.88, 382.68, 707.11, 707.11, 382.68, 923.88, 0, 1000}, 0.01);
    // Clockwise the same points sweep 270 degrees the other way round.
    a = Quarter(b, 4, true);
    const std::vector<double> cw = a->Outline();
    // 270 degrees in four steps is 67.5 each. Values 4 and 5 are the first point after the start,
    // which therefore lies at -67.5 degrees.
    ExpectNear(std::vector<double>(cw.begin() + 4, cw.begin() + 6), {382.68, -923.88}, 0.01);
    ExpectNear(std::vector<double>(cw.end() - 2, cw.end()), {0, 1000}, 1e-9);

    // Variable radius: 1000 to 2000 in steps of 250.
    auto* v = b.At<TDpArc>();
    v->Assign(0, 0, 1000, 0, 0, 2000, 4, false, false, 1);
    const std::vector<double> xy = v->Outline();
    // The offset of 2 skips the centre. The radius grows evenly with the steps, so the middle
    // node, k = 2, lies 1500 out.
    for (int k = 0; k <= 4; ++k)
        EXPECT_NEAR(std::hypot(xy[2 * k + 2], xy[2 * k + 3]), 1000 + 250 * k, 1e-9);
    // Start and end in one direction: no sweep, every node on one ray.
    v->Assign(0, 0, 1000, 0, 3000, 0, 4, false, false, 1);
    for (double y : std::vector<double>{v->Outline()[3], v->Outline()[7], v->Outline()[11]})
        EXPECT_NEAR(y, 0, 1e-9);
    // The arc nodes are snapped, the centre is not.
    v->Assign(0.4, 0, 1000.4, 0, 0.4, 1000, 4, false, true, 1);
    TQ5Engine engine;
    engine.PolygonGrid = 1;
    const std::vector<double> snapped = v->Outline();
    EXPECT_EQ(snapped[0], 0.4);
    EXPECT_EQ(snapped[2], 1000);
    // The first step from the start lies at 0.4 + 923.88 = 924.28, which snaps to 924.
    EXPECT_EQ(snapped[4], 924);
}

TEST(Arc, TransformsKeepTheArcOrGivePolygons)
{
    Buf b;
    TDpArc* a = Quarter(b, 6);
    // One negative factor mirrors the arc and so reverses its direction. Two negative factors, as
    // in the next call, are a half turn and keep it.
    TVorObject* o = a->Size(0, 0, -1, 1);
    ASSERT_EQ(o->Kind(), okArc);
    EXPECT_TRUE(static_cast<TDpArc*>(o)->IsClockwise());
    EXPECT_TRUE(static_cast<TDpArc*>(o)->IsConstantRadius());
    EXPECT_EQ(static_cast<TDpArc*>(o)->GetNumNodes(), 6);
    EXPECT_EQ(Arc6(o), (std::vector<double>{0, 0, -1000, 0, 0, 1000}));
    EXPECT_EQ(o->Words()[o->Length()], 0u);
    o = a->Size(0, 0, -2, -2);
    EXPECT_FALSE(static_cast<TDpArc*>(o)->IsClockwise());
    // Unequal factors would bend the arc into an ellipse, so the outline is returned instead: the
    // centre and 6 + 1 arc nodes.
    o = a->Size(0, 0, 2, 1);
    ASSERT_EQ(o->Kind(), okPoly);
    EXPECT_EQ(static_cast<TDpPoly*>(o)->GetNumPoints(), 8u);

    o = a->Rotate(0, 0, 90);
    EXPECT_EQ(Arc6(o), (std::vector<double>{0, 0, 0, 1000, -1000, 0}));
    o = a->Move(10, 20);
    EXPECT_EQ(Arc6(o), (std::vector<double>{10, 20, 1010, 20, 10, 1020}));

    const TVorMatrix mirror(1, 0, 0, -1, 0, 0);
    o = a->Transform(&mirror);
    ASSERT_EQ(o->Kind(), okArc);
    EXPECT_TRUE(static_cast<TDpArc*>(o)->IsClockwise());
    EXPECT_EQ(Arc6(o), (std::vector<double>{0, 0, 1000, 0, 0, -1000}));
    const TVorMatrix shear(1, 0, 1, 1, 0, 0);
    o = a->Transform(&shear);
    ASSERT_EQ(o->Kind(), okPoly);
    // The polygon for a shear is the arc's own outline with the matrix applied to its 8 points,
    // not a new subdivision of the sheared curve.
    std::vector<double> want = a->Outline();
    shear.Transform(want.data(), 8);
    ExpectNear(Points(o), want, 1e-9);
}

TEST(Arc, GrowShrink)
{
    Buf b;
    TDpArc* a = Quarter(b, 8);
    TVorObject* o = a->GrowShrink(100, false).Records();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->Kind(), okPoly);
    const std::vector<double> xy = Points(o);
    ASSERT_EQ(xy.size(), 20u);
    // The apex lies 100 * sqrt(2) from the old centre, away from the arc.
    EXPECT_EQ(xy[0], -100);
    EXPECT_EQ(xy[1], -100);
    for (size_t i = 2; i < xy.size(); i += 2)
        EXPECT_NEAR(std::hypot(xy[i], xy[i + 1]), 1100, 1.0) << i;
    // Value 3 is the y of the first arc node and value 18 the x of the last. Both lie on the
    // straight edges, which have moved out by 100 as well.
    EXPECT_NEAR(xy[3], -100, 0.5);
    EXPECT_NEAR(xy[18], -100, 0.5);
    EXPECT_EQ(o->Words()[o->Length()], 0u);

    // Shrinking by 100 brings the apex inward.
    o = a->GrowShrink(-100, false).Records();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Points(o)[0], 100);
    // Round growth goes through the boolean engine: still a polygon, larger.
    o = a->GrowShrink(100, true).Records();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okPoly);
    double box[4];
    static_cast<TDpPoly*>(o)->GetMinMax(box);
    EXPECT_NEAR(box[0], -100, 1);
    EXPECT_NEAR(box[3], 1100, 1);
    // Nothing is left of a quarter shrunk past its size.
    EXPECT_EQ(a->GrowShrink(-600, false).Kind(), TShapes::TKind::Nothing);
    // Here the radius itself reaches zero. At -600 the apex would already lie at (600, 600), 848
    // from the centre, beyond the remaining radius of 400.
    EXPECT_EQ(a->GrowShrink(-1000, false).Kind(), TShapes::TKind::Nothing);
}

TEST(Arc, BoundsHandlesAndHitTests)
{
    Buf b;
    auto* a = b.At<TDpArc>();
    const double r = 1000;
    a->Assign(0, 0, r * std::cos(80 * kPi / 180), r * std::sin(80 * kPi / 180), r * std::cos(100 * kPi / 180),
              r * std::sin(100 * kPi / 180), 2, false, true, 1);
    double box[4];
    // The ends at 80 and 100 degrees reach a height of just 984.81; the top at 90 degrees has to
    // count too. The lower side is 0 because the centre belongs to the shape.
    a->GetMinMax(box);
    EXPECT_NEAR(box[3], 1000, 1e-3);   // the top, crossed at 90 degrees
    EXPECT_NEAR(box[1], 0, 1e-9);
    EXPECT_NEAR(box[2], r * std::cos(80 * kPi / 180), 1e-3);
    // Clockwise the same points sweep round through the bottom, the left and the right.
    a->Assign(0, 0, r * std::cos(80 * kPi / 180), r * std::sin(80 * kPi / 180), r * std::cos(100 * kPi / 180),
              r * std::sin(100 * kPi / 180), 2, true, true, 1);
    a->GetMinMax(box);
    // The box follows the true curve and not the nodes. With two steps the nodes lie at 80, -90
    // and 100 degrees and would reach only 174 to either side.
    ExpectNear(std::vector<double>(box, box + 4), {-1000, -1000, 1000, 984.81}, 0.01);
    // A constant-radius arc ends on the start radius, whatever the stored end.
    a->Assign(0, 0, 1000, 0, 0, 3000, 4, false, true, 1);
    a->GetMinMax(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{0, 0, 1000, 1000}));
    // With the flag clear: the box of the outline nodes.
    a->Assign(0, 0, 1000, 0, 0, 3000, 4, false, false, 1);
    a->GetMinMax(box);
    EXPECT_NEAR(box[3], 3000, 1e-9);

    // The reported end handle lies on the start radius; the record keeps its end.
    a->Assign(0, 0, 1000, 0, 0, 2000, 4, false, true, 1);
    // Copied before the handles are computed, so that the comparison afterwards shows the stored
    // end was not altered.
    const std::vector<uint64_t> before(a->Words(), a->Words() + 7);
    double h[6];
    static_cast<TVorObject*>(a)->CalcEditNodes(h);
    ExpectNear(std::vector<double>(h, h + 6), {0, 0, 1000, 0, 0, 1000}, 1e-9);
    EXPECT_EQ(std::vector<uint64_t>(a->Words(), a->Words() + 7), before);
    EXPECT_EQ(static_cast<TVorObject*>(a)->NumEditNodes(), 3u);
    const unsigned centre = 0, start = 1, end = 2, none = 7;
    EXPECT_EQ(Arc6(a->CalcEditedObject(&centre, 1, 1, 2)), (std::vector<double>{1, 2, 1001, 2, 1, 2002}));
    EXPECT_EQ(Arc6(a->CalcEditedObject(&start, 1, 1, 2)), (std::vector<double>{0, 0, 1001, 2, 0, 2000}));
    // The drag is added to the stored end (0, 2000), not to the handle shown at (0, 1000).
    EXPECT_EQ(Arc6(a->CalcEditedObject(&end, 1, 1, 2)), (std::vector<double>{0, 0, 1000, 0, 1, 2002}));
    // Index 7 names no handle, so the arc comes back unchanged.
    const TVorObject* same = a->CalcEditedObject(&none, 1, 1, 2);
    EXPECT_EQ(std::vector<uint64_t>(same->Words(), same->Words() + 7), before);

    a = Quarter(b, 8);
    EXPECT_TRUE(a->InteriorAt(300, 300));
    EXPECT_FALSE(a->InteriorAt(-300, 300));
    EXPECT_FALSE(a->InteriorAt(800, 800));
    // The two straight edges to the centre belong to the outline as well as the curve.
    EXPECT_TRUE(a->OutlineAt(500, 0.5, 1));
    EXPECT_TRUE(a->OutlineAt(0.5, 500, 1));
    EXPECT_FALSE(a->OutlineAt(300, 300, 1));
    EXPECT_TRUE(a->InRange(-1, -1, 1000, 1000, true));
    EXPECT_FALSE(a->InRange(-1, -1, 999, 1000, true));
    EXPECT_TRUE(a->InRange(900, -10, 2000, 10, false));
    // This rectangle lies wholly inside the sector and meets none of its outline, which is no hit
    // for an arc.
    EXPECT_FALSE(a->InRange(400, 400, 600, 600, false));
    double node[2];
    EXPECT_TRUE(static_cast<TVorObject*>(a)->FindSnapNode(10, 5, node[0], node[1], 20));
    EXPECT_EQ(node[0], 0);

    // The cut through the sector: from the centre to the rim.
    a = Quarter(b, 2);
    // Turned by -45 degrees the sector lies evenly about the x axis. Its start, at (707.1,
    // -707.1), is kept as (707, -707), so the rim is met at hypot(707, 707) = 999.85 and not at
    // 1000.
    TVorObject* turned = a->Rotate(0, 0, -45);
    const std::vector<double> left = Uncovered(turned, 2000);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_NEAR(left[0], std::hypot(707, 707), 1e-6);
}

TEST(Arc, TextsUnitAndCif)
{
    Buf b;
    TDpArc* a = Quarter(b);
    std::string s = "old";
    static_cast<TVorObject*>(a)->Lua_script(&s);
    // The numbers are centre, start and end, followed by the node count, the clockwise flag and
    // the constant-radius flag.
    EXPECT_EQ(s, "arc(0,0,1,0,0,1,4,0,1)");
    static_cast<TVorObject*>(a)->C_script(&s);
    EXPECT_EQ(s, "arc(0,0,1,0,0,1,4,0,1);");
    static_cast<TVorObject*>(a)->PrintInfo(&s);
    EXPECT_EQ(s, "Arc, Center: (0, 0), Start: 0 degrees, radius: 1, End: 90 degrees, counterclockwise");
    // The string still holds the PrintInfo text, so the arc's ObjectInfo replaces it where the
    // circle's appends. The angle it gives is the sweep, negative when clockwise.
    static_cast<TVorObject*>(a)->ObjectInfo(&s);
    EXPECT_EQ(s, "(0, 0), 90\u00b0, R 1");
    a->Assign(0, 0, 1000, 0, 0, 2000, 4, true, false, 1);
    static_cast<TVorObject*>(a)->PrintInfo(&s);
    EXPECT_EQ(s, "Arc, Center: (0, 0), Start: 0 degrees, radius: 1, End: 90 degrees, radius: 2, clockwise");
    static_cast<TVorObject*>(a)->ObjectInfo(&s);
    EXPECT_EQ(s, "(0, 0), -270\u00b0, R 1\u21922");
    // A start that coincides with the centre has no direction, so the start angle and the sweep
    // are written as a dash.
    a->Assign(0, 0, 0, 0, 0, 2000, 4, false, false, 1);
    static_cast<TVorObject*>(a)->PrintInfo(&s);
    EXPECT_EQ(s, "Arc, Center: (0, 0), Start: - degrees, radius: 0, End: 90 degrees, radius: 2, counterclockwise");
    static_cast<TVorObject*>(a)->ObjectInfo(&s);
    EXPECT_EQ(s, "(0, 0), -, R 0\u21922");

    a = Quarter(b, 2);
    TSaveCIF cif;
    static_cast<TVorObject*>(a)->WriteCIF();
    // Parentheses enclose a comment in CIF, so other readers skip the arc's exact data and use the
    // polygon after it, whose nodes are rounded to whole units.
    EXPECT_EQ(cif.Output(), "(Q5Arc 0 0 1000 0 0 1000 2 0 1);\r\nP 0 0 1000 0 707 707 0 1000;\r\n");
    // The earlier writer still exists here; the text goes to the one created last.
    TSaveCIF plain;
    plain.NoVorantExtensions = true;
    static_cast<TVorObject*>(a)->WriteCIF();
    EXPECT_EQ(plain.Output(), "P 0 0 1000 0 707 707 0 1000;\r\n");
    // Five nodes a line.
    a = Quarter(b, 5);
    TSaveCIF lines;
    lines.NoVorantExtensions = true;
    static_cast<TVorObject*>(a)->WriteCIF();
    // The arc has 5 + 2 = 7 points, so one break is due inside the text. The search from size - 3
    // passes over the closing line end, and both searches must then find the same break.
    EXPECT_EQ(lines.Output().find("\r\n"), lines.Output().rfind("\r\n", lines.Output().size() - 3));

    TQ5Engine engine;
    // Grid 1 rounds the middle node to (707, 707), which makes 1 the coarsest unit that fits the
    // outline.
    engine.PolygonGrid = 1;
    a = Quarter(b, 2);
    EXPECT_DOUBLE_EQ(a->Unit(1000), 1);
    EXPECT_DOUBLE_EQ(a->Unit(0.0001), 0.001);
    // The stored end of a constant-radius arc is written too.
    a->Assign(0, 0, 1000, 0, 0, 2000.5, 2, false, true, 1);
    EXPECT_DOUBLE_EQ(a->Unit(1000), 0.1);
}

TEST(Arc, WritersDrawingAndBooleanFeed)
{
    Buf b;
    OneLayer l;
    TDpArc* a = Quarter(b, 4);
    {
        TSaveGDS gds;
        static_cast<TVorObject*>(a)->WriteGDS();
        // Centre and five arc nodes make six points; GDS-II repeats the first one to close the
        // boundary.
        EXPECT_EQ(GdsPointCounts(gds.Output()), (std::vector<size_t>{7}));
    }
    {
        TSaveOASIS oasis;
        oasis.Layers = &l.layer;
        static_cast<TVorObject*>(a)->WriteOASIS();
        ASSERT_FALSE(oasis.Output().empty());
        // 21 is the OASIS record id of POLYGON: the arc is written as its outline.
        EXPECT_EQ(static_cast<unsigned char>(oasis.Output()[0]), 21);
    }
    {
        TSaveDXF dxf;
        dxf.Layers = &l.layer;
        static_cast<TVorObject*>(a)->WriteDXF();
        EXPECT_EQ(dxf.Output().substr(0, 15), "  0\r\nPOLYLINE\r\n");
    }

    TBoolEngine e;
    e.StartBool(1.0);
    static_cast<TVorObject*>(a)->SendToBooleanEngine(nullptr, &e, 0);
    ASSERT_TRUE(e.DoBool(boOr));
    // Each triangle has the area sin(22.5°) / 2 at radius 1, together about 0.765.
    EXPECT_NEAR(e.CalculateArea(), 2 * std::sin(kPi / 8), 5e-3);   // four triangles of 22.5 degrees

    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        auto* big = b.At<TDpArc>(8);
        big->Assign(0, 0, 800, 0, 0, 800, 16, false, true, 1);
        big->Draw(&thread);
        // A half turn about (500, 500), which takes (200, 200) to (800, 800).
        const TVorMatrix turned(-1, 0, 0, -1, 1000, 1000);
        big->Draw(&thread, &turned);
        big->Assign(100, 950, 101, 950, 100, 951, 16, false, true, 1);
        big->Draw(&thread);
    }
    EXPECT_EQ(image.pixelColor(20, 80), QColor(Qt::black));   // (200, 200)
    EXPECT_EQ(image.pixelColor(3, 8), QColor(Qt::white));     // (30, 920): outside both quarters
    EXPECT_EQ(image.pixelColor(80, 20), QColor(Qt::black));   // (800, 800) in the turned one
    EXPECT_EQ(image.pixelColor(9, 5), QColor(Qt::black));     // the mark of the small one
    EXPECT_EQ(image.pixelColor(11, 5), QColor(Qt::white));
}

TEST(Arc, PropertiesDialogPassesTheWholeCount)
{
    Buf b;
    TDpArc* a = Quarter(b, 4, true, true);
    ArcSettings seen;
    DialogAnswer answer([&seen](const char* entry, void* p) {
        EXPECT_STREQ(entry, "DoArcDlg");
        auto* s = static_cast<ArcSettings*>(p);
        // Copied before the edits below, so the checks after the call see what the dialog was
        // given.
        seen = *s;
        s->Segments = 70000;   // kept at the record's limit, not cut to its low bits
        s->ConstantRadius = false;
        s->EndY = 2000;
        return true;
    });
    const TVorObject* o = a->EditProperties(nullptr).Record();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(seen.Segments, 4);
    EXPECT_TRUE(seen.Clockwise);
    EXPECT_TRUE(seen.ConstantRadius);
    EXPECT_EQ(seen.EndY, 1000);
    // 65535 is the largest count that 16 bits hold. Cutting 70000 to its low 16 bits would have
    // given 4464.
    EXPECT_EQ(static_cast<const TDpArc*>(o)->GetNumNodes(), 65535);
    EXPECT_FALSE(static_cast<const TDpArc*>(o)->IsConstantRadius());
    EXPECT_EQ(Arc6(o), (std::vector<double>{0, 0, 1000, 0, 0, 2000}));
}
