// Rectangles, boxes, polygons and regular polygons: geometry, kind changes,
// texts, writers, drawing and the property dialogs' records.
#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"
#include "foundation/KtLayer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Room for several small records. They are laid over raw zeroed words without a constructor, so
// each needs an Assign before use.
struct Buf {
    std::array<uint64_t, 512> w{};
    // The offset counts 64-bit words, not bytes. A second record must start behind the first one's
    // full length; the tests use word 10 for that, well clear of a rectangle's 5 words at most.
    template <class T> T* At(size_t word = 0) { return reinterpret_cast<T*>(w.data() + word); }
};

// Turns writer output into text such as "14 63 05", so that a failing comparison can be read byte
// by byte.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    // The unsigned loop variable matters: a byte of 0x80 or more held in a signed char would be
    // negative and index before the digits.
    for (unsigned char c : bytes) {
        if (!s.empty())
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Centre x and y, length, width, and the angle in degrees. The cast is unchecked, so the kind
// should be known to be a box.
std::vector<double> Box5(const TVorObject* o)
{
    std::vector<double> v(5);
    static_cast<const TDpBox*>(o)->GetData(v.data());
    return v;
}

// The two corners, lower left first; the record holds them sorted.
std::vector<double> Rect4(const TVorObject* o)
{
    std::vector<double> v(4);
    static_cast<const TDpRect*>(o)->GetData(v.data());
    return v;
}

// Copies the coordinates straight out of the record, x and y alternating, so the result stays
// valid when the record is overwritten later.
std::vector<double> Points(const TVorObject* o)
{
    const auto* p = static_cast<const TDpPoly*>(o);
    return std::vector<double>(p->Points(), p->Points() + 2 * p->GetNumPoints());
}

// Stretches of [0, length] that stay uncovered after the shape's cut.
std::vector<double> Uncovered(const TVorObject* o, double length)
{
    // The line starts out entirely uncovered and the shape cuts its part away. A shape covering
    // the whole line leaves an empty list, one that misses it leaves {0, length}.
    CrossSectionData data;
    data.Init(8, length);
    o->CrossSection(length, &data);
    return std::vector<double>(data.values, data.values + data.count);
}

// Answers the dialog entries in place of the dialogs while it exists.
class DialogAnswer {
public:
    // Exchanges the hook and keeps the earlier one. Answers may be nested as long as they end in
    // reverse order, which block scope guarantees.
    explicit DialogAnswer(TKtDialogHook hook) { old_ = SetDialogHook(std::move(hook)); }
    ~DialogAnswer() { SetDialogHook(std::move(old_)); }

private:
    // The hook that was active before, handed back by the destructor even when an ASSERT leaves
    // the test early.
    TKtDialogHook old_;
};

// One layer (id 1, GDS layer 5, datatype 0) for the writers.
struct OneLayer {
    // The writers keep a pointer to this entry, so it has to be declared before them and outlive
    // them. Shapes assigned to layer 1 find it through the id.
    TQ5Layer layer{1, 5, 0, "metal one", -1, -1, -1, 0, false};
};

} // namespace

// ================================================================ rectangles

TEST(Rectangle, RotateGivesABoxEvenForRightAngles)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 20, 10, 3);
    // The turning point is the rectangle's own centre, so just the angle changes. Even at 90
    // degrees the sides are not swapped into an upright rectangle.
    TVorObject* o = r->Rotate(10, 5, 90);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okBox);
    EXPECT_EQ(o->GetLayer(), 3);
    EXPECT_EQ(Box5(o), (std::vector<double>{10, 5, 20, 10, 90}));
    o = r->Rotate(10, 5, 30);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Box5(o), (std::vector<double>{10, 5, 20, 10, 30}));
    // The source record is left as it was.
    EXPECT_EQ(Rect4(r), (std::vector<double>{0, 0, 20, 10}));
}

TEST(Rectangle, TransformKeepsTheKindOnlyWhileAxisParallel)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 20, 10, 1);
    TVorMatrix turn;
    turn.Rotate(0, 0, 45.0);
    TVorObject* o = r->Transform(&turn);
    ASSERT_NE(o, nullptr);
    // After 45 degrees no edge is parallel to an axis, and the result is the four corners as a
    // polygon, not a box as from Rotate.
    EXPECT_EQ(o->Kind(), okPoly);
    EXPECT_EQ(static_cast<TDpPoly*>(o)->GetNumPoints(), 4u);

    const TVorMatrix mirror(-1, 0, 0, 1, 0, 0);
    o = r->Transform(&mirror);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okRect);
    // The mirror takes x from 0..20 to 0..-20, and the corners are sorted again so that the
    // smaller x comes first.
    EXPECT_EQ(Rect4(o), (std::vector<double>{-20, 0, 0, 10}));

    // A shear keeps the first edge horizontal but slants the others.
    const TVorMatrix shear(1, 0, 1, 1, 0, 0);
    o = r->Transform(&shear);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okPoly);
    // The shear adds y to x, so the two upper corners move by 10: (20, 10) becomes (30, 10) and
    // (0, 10) becomes (10, 10).
    EXPECT_EQ(Points(o), (std::vector<double>{0, 0, 20, 0, 30, 10, 10, 10}));
}

TEST(Rectangle, ScriptInfoAndCifTexts)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 2000, 1500, 1);
    // The old content shows that the script calls replace the string. ObjectInfo at the end keeps
    // what is there and appends.
    std::string s = "old";
    r->C_script(&s);
    EXPECT_EQ(s, "rectangle(0,0,2,1.5);");
    static_cast<TVorObject*>(r)->Matlab_script(&s);
    EXPECT_EQ(s, "rectangle(0,0,2,1.5);");
    static_cast<TVorObject*>(r)->Lua_script(&s);
    EXPECT_EQ(s, "rectangle(0,0,2,1.5)");
    static_cast<TVorObject*>(r)->PrintInfo(&s);
    EXPECT_EQ(s, "Rectangle, (0,0), (2,1.5), Width: 2, Height: 1.5");
    s = "> ";
    static_cast<TVorObject*>(r)->ObjectInfo(&s);
    EXPECT_EQ(s, "> (0, 0), (2, 1.5)");

    OneLayer l;
    TSaveCIF cif;
    cif.Layers = &l.layer;
    static_cast<TVorObject*>(r)->WriteCIF();
    // A CIF box is length, height and centre: 2000 by 1500 around (1000, 750). The layer name
    // comes from the layer's number 5, not from its id.
    EXPECT_EQ(cif.Output(), "L L5;\r\nB 2000 1500 1000 750;\r\n");
    // The layer statement comes only when the layer changes.
    static_cast<TVorObject*>(r)->WriteCIF();
    EXPECT_EQ(cif.Output(), "L L5;\r\nB 2000 1500 1000 750;\r\nB 2000 1500 1000 750;\r\n");
}

// OASIS leaves out a field that equals the last one written, and an info byte says which fields
// follow. The order of the writes in this test is therefore part of what it checks.
TEST(Rectangle, OasisRecordsUseTheModalState)
{
    Buf b;
    OneLayer l;
    TSaveOASIS oasis;
    oasis.Layers = &l.layer;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 10, 20, 1);
    static_cast<TVorObject*>(r)->WriteOASIS();
    // 14 is RECTANGLE; 63 announces width, height, datatype and layer. The position is absent
    // because it equals the starting value 0. Lengths are in tenths of a unit: 10 gives 0x64 =
    // 100, and 20 gives 200, which takes two bytes, c8 01.
    EXPECT_EQ(Hex(oasis.Output()), "14 63 05 00 64 c8 01");

    TSaveOASIS second;
    second.Layers = &l.layer;
    r->Assign(100, 200, 1100, 1200, 1);
    // Forgets the remembered values, so that the first rectangle has to state its fields in full.
    second.ResetModal();
    static_cast<TVorObject*>(r)->WriteOASIS();
    const std::string first = second.Output();
    ASSERT_FALSE(first.empty());
    // 0xdb has the square bit, width, x, y, datatype and layer set. Height is missing since the
    // sides of 1000 are equal.
    EXPECT_EQ(static_cast<unsigned char>(first[1]), 0xdb);
    static_cast<TVorObject*>(r)->WriteOASIS();
    // The same square again differs in nothing, so two bytes are enough: the record number and an
    // info byte with the square bit alone.
    EXPECT_EQ(Hex(second.Output().substr(first.size())), "14 80");

    // A square leaves its side as the modal height.
    auto* other = b.At<TDpRect>(10);
    other->Assign(100, 200, 1100, 1500, 1);
    static_cast<TVorObject*>(other)->WriteOASIS();
    // The index skips the first record, the two-byte repeat and the new record's number to reach
    // its info byte. 0x20 means height alone: the width of 1000 and the position are as before,
    // but 1300 differs from the height the square left behind.
    EXPECT_EQ(static_cast<unsigned char>(second.Output()[first.size() + 2 + 1]), 0x20);
}

TEST(Rectangle, GrowShrinkAndTheShrinkThatLeavesNothing)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 10, 10, 1);
    TVorObject* o = r->GrowShrink(-4, false).Records();
    ASSERT_NE(o, nullptr);
    // Each edge moves inwards by 4, so the side of 10 keeps 10 - 2 * 4 = 2.
    EXPECT_EQ(Rect4(o), (std::vector<double>{4, 4, 6, 6}));
    // Length counts words, so this index is the first word behind the record; it has to be zero.
    EXPECT_EQ(o->Words()[o->Length()], 0u);
    o = r->GrowShrink(2, false).Records();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Rect4(o), (std::vector<double>{-2, -2, 12, 12}));
    // Shrinking by more than the rectangle has leaves nothing, never the
    // rectangle between crossed edges.
    EXPECT_EQ(r->GrowShrink(-6, false).Kind(), TShapes::TKind::Nothing);
    // Exactly half the side leaves a rectangle of zero size, which counts as nothing just like
    // crossed edges.
    EXPECT_EQ(r->GrowShrink(-5, false).Kind(), TShapes::TKind::Nothing);
    r->Assign(0, 0, 100, 10, 1);
    // The smaller side decides: 100 has plenty left, but 10 - 2 * 5 is zero. With 4.5 a height of
    // 1 remains.
    EXPECT_EQ(r->GrowShrink(-5, true).Kind(), TShapes::TKind::Nothing);
    EXPECT_EQ(r->GrowShrink(-4.5, true).Kind(), TShapes::TKind::Made);
}

TEST(Rectangle, HandlesHitTestsAndCrossSection)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 10, 10, 1);
    const unsigned h1 = 1, h6 = 6, h0 = 0;
    TVorObject* o = r->CalcEditedObject(&h1, 1, 20, 0);
    // Corner 1 goes from (0, 0) past the right edge to (20, 0), while the opposite corner (10, 10)
    // stays. Sorting gives x 10 to 20.
    EXPECT_EQ(Rect4(o), (std::vector<double>{10, 0, 20, 10}));
    o = r->CalcEditedObject(&h6, 1, 5, 99);
    // Handle 6 is the middle of the right edge and follows x alone; the 99 in y is ignored.
    EXPECT_EQ(Rect4(o), (std::vector<double>{0, 0, 15, 10}));
    o = r->CalcEditedObject(&h0, 1, 1, 2);
    EXPECT_EQ(Rect4(o), (std::vector<double>{1, 2, 11, 12}));
    double h[18];
    r->CalcEditNodes(h);
    // Handle 0 is the centre, 1 to 4 are the corners counter-clockwise from the lower left, 5 to 8
    // the edge middles from the bottom one on.
    EXPECT_EQ(std::vector<double>(h, h + 18),
              (std::vector<double>{5, 5, 0, 0, 10, 0, 10, 10, 0, 10, 5, 0, 10, 5, 5, 10, 0, 5}));
    EXPECT_EQ(static_cast<TVorObject*>(r)->NumEditNodes(), 9u);

    EXPECT_TRUE(r->OutlineAt(5, 0.5, 1));
    // The distance must be less than the tolerance; exactly 1 no longer hits.
    EXPECT_FALSE(r->OutlineAt(5, 1, 1));
    EXPECT_TRUE(r->InRange(-1, -1, 20, 20, false));
    // With false the range has to meet the outline. This one lies entirely in the interior and
    // touches no edge. With true, below, the rectangle must fit inside, shared edges allowed.
    EXPECT_FALSE(r->InRange(2, 2, 8, 8, false));
    EXPECT_TRUE(r->InRange(0, 0, 10, 10, true));
    EXPECT_FALSE(r->InRange(0, 0, 9, 10, true));
    EXPECT_TRUE(r->InteriorAt(10, 10));
    EXPECT_FALSE(r->InteriorAt(10.1, 5));

    r->Assign(-5, -1, 4, 1, 1);
    // The cut runs along y = 0 from x = 0. The part of the rectangle left of the start is dropped,
    // so it covers 0 to 4.
    EXPECT_EQ(Uncovered(r, 10), (std::vector<double>{4, 10}));
    r->Assign(-5, 1, 4, 2, 1);
    // Lying at y 1 to 2, the rectangle does not reach the line.
    EXPECT_EQ(Uncovered(r, 10), (std::vector<double>{0, 10}));
}

// SetData writes the corners sorted in the form the record has: a compact
// record rounds them to whole nanometres, a fine one keeps thousandths. A
// value the form cannot hold, a NaN among them, is noted for the build it
// is written in, never cast into the field.
TEST(Rectangle, SetDataKeepsTheFormAndNotesWhatItCannotHold)
{
    // Prepared once for the two rows that feed it into the compact and the fine form.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double form[4];   // assigned first: compact when whole
        double x1, y1, x2, y2;
        // In words: 3 for a compact rectangle, 5 for a fine one. SetData must not change it,
        // because a record may have a neighbour directly behind it.
        unsigned length;
        std::array<double, 4> kept;
        TFieldFit fit;
    } cases[] = {
        {{0, 0, 10, 10}, 50, 70, -10, 20, 3, {-10, 20, 50, 70}, TFieldFit::Holds},
        {{0, 0, 10, 10}, 1.4, 2.6, 5, 7, 3, {1, 3, 5, 7}, TFieldFit::Holds},
        {{0, 0, 10, 10.5}, 7.25, 1, 2, 3.5, 5, {2, 1, 7.25, 3.5}, TFieldFit::Holds},
        {{0, 0, 10, 10}, 0, 0, 3e9, 1, 3, {0, 0, 0, 1}, TFieldFit::BeyondField},
        {{0, 0, 10, 10}, nan, 0, 5, 5, 3, {0, 0, 5, 5}, TFieldFit::BeyondRange},
        {{0, 0, 10, 10.5}, 0, nan, 5, 5, 5, {0, 0, 5, 5}, TFieldFit::BeyondRange},
    };
    // The rows cover swapped corners, rounding in the compact form (1.4 to 1, 2.6 to 3), a fine
    // record keeping 7.25, and values that do not fit. 3e9 is too large for the compact field and
    // is replaced by 0, as is a NaN in either form; the reason is reported separately through the
    // watch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x1);
        Buf b;
        auto* r = b.At<TDpRect>();
        r->Assign(c.form[0], c.form[1], c.form[2], c.form[3], 1);
        // Has to exist before SetData, since it records what is noted while it is alive. The
        // preparing Assign stays outside it.
        const vorrec::TFitWatch watch;
        r->SetData(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(watch.Fit(), c.fit);
        EXPECT_EQ(r->Length(), c.length);
        EXPECT_EQ(r->GetLayer(), 1);
        std::array<double, 4> v{};
        r->GetData(v.data());
        // An exact comparison works even for the NaN rows because the record holds 0 there; a
        // stored NaN would not equal itself.
        EXPECT_EQ(v, c.kept);
    }
}

// The corners fix the unit; a centre between two steps is the CIF writer's
// to hold (it halves the unit of the definition).
TEST(Rectangle, UnitHoldsTheCorners)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 2000, 4000, 1);
    // The argument is the upper limit: 2000 and 4000 would allow more, but the result stays at
    // 1000.
    EXPECT_EQ(r->Unit(1000), 1000);
    r->Assign(0, 0, 2000, 1000, 1);
    EXPECT_DOUBLE_EQ(r->Unit(1000), 1000);
    r->Assign(0, 0, 1500, 1000, 1);
    // The steps are powers of ten. 500 would divide both 1500 and 1000, yet the answer is 100.
    EXPECT_DOUBLE_EQ(r->Unit(1000), 100);
    r->Assign(0, 0, 1, 2, 1);
    EXPECT_DOUBLE_EQ(r->Unit(1000), 1);
    r->Assign(0, 0, 1, 2.001, 1);
    // A single value with thousandths determines the unit for all four.
    EXPECT_DOUBLE_EQ(r->Unit(1000), 0.001);
}

TEST(Rectangle, PropertiesComeBackAsRectangleOrBox)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 10, 20, 4);
    // Filled inside the hook by reference and checked after it has gone, so it must live in the
    // outer scope.
    RectangleSettings seen;
    {
        DialogAnswer answer([&](const char* entry, void* p) {
            EXPECT_STREQ(entry, "DoRectangleDlg");
            auto* s = static_cast<RectangleSettings*>(p);
            seen = *s;
            // Moves the second corner to the left of the first; the returned record has them
            // sorted, -5 before 0. The layer is taken over as well.
            s->X2 = -5;
            s->LayerId = 7;
            return true;
        });
        const TVorObject* o = r->EditProperties(nullptr).Record();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->Kind(), okRect);
        EXPECT_EQ(o->GetLayer(), 7);
        EXPECT_EQ(Rect4(o), (std::vector<double>{-5, 0, 0, 20}));
    }
    // Mode 0 is the corner form, which is how a rectangle record presents itself.
    EXPECT_EQ(seen.Mode, 0);
    EXPECT_EQ(seen.X2, 10);
    EXPECT_EQ(seen.Y2, 20);
    EXPECT_EQ(seen.LayerId, 4);
    {
        // The centre form hands back the height in X2 and the width in Y2.
        DialogAnswer answer([](const char*, void* p) {
            // Mode 1 is the centre form: centre (5, 6), 10 and 30 as the sides, angle 45. Since 10
            // arrives as the height, the box gets length 30 and width 10. The mode handed back
            // decides the kind, not the record that was opened.
            auto* s = static_cast<RectangleSettings*>(p);
            *s = RectangleSettings{1, 5, 6, 10, 30, 45, 4, nullptr};
            return true;
        });
        const TVorObject* o = r->EditProperties(nullptr).Record();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->Kind(), okBox);
        EXPECT_EQ(Box5(o), (std::vector<double>{5, 6, 30, 10, 45}));
    }
    {
        DialogAnswer answer([](const char*, void*) { return false; });
        // A hook that answers false stands for a cancelled dialog, and then there is no new record
        // at all.
        EXPECT_EQ(r->EditProperties(nullptr).Record(), nullptr);
    }
}

TEST(Rectangle, DrawsIntoThePicture)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // One pixel is 10 units and row 0 is the top, so a point (x, y) is seen at column x / 10
        // and row 100 - y / 10. The inner block ends the drawing before the image is read.
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        r->Assign(200, 200, 400, 600, 1);
        r->Draw(&thread);
        // Transformed: moved by (500, 0).
        const TVorMatrix m(1, 0, 0, 1, 500, 0);
        r->Draw(&thread, &m);
        // Below a pixel: a short mark, nothing filled.
        r->Assign(900, 100, 902, 300, 1);
        r->Draw(&thread);
    }
    // Column 30, row 60 is (300, 400), inside the first rectangle; column 80 in the same row is
    // inside the copy moved by 500.
    EXPECT_EQ(image.pixelColor(30, 60), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(80, 60), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(10, 60), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::white));
    // The last rectangle is 2 units wide, a fifth of a pixel. It must still show as a mark and
    // must not spread to column 92.
    EXPECT_EQ(image.pixelColor(90, 80), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(92, 80), QColor(Qt::white));
}

// ================================================================ boxes

TEST(Box, RotateAndTransformKeepTheBox)
{
    Buf b;
    auto* x = b.At<TDpBox>();
    // The arguments are centre, length, width, angle and layer.
    x->Assign(10, 5, 20, 10, 0, 2);
    TVorObject* o = x->Rotate(10, 5, 90);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okBox);
    EXPECT_EQ(Box5(o), (std::vector<double>{10, 5, 20, 10, 90}));

    TVorMatrix turn;
    turn.Rotate(0, 0, 30.0);
    o = x->Transform(&turn);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okBox);
    // The angle is recovered from the turned matrix, so it is compared with a tolerance, unlike
    // the exact 90 from Rotate.
    EXPECT_NEAR(Box5(o)[4], 30, 1e-9);

    const TVorMatrix mirror(1, 0, 0, -1, 0, 0);
    // Through a matrix, the mirror, the shear and even the uniform doubling all give polygons; of
    // the four matrices here the plain turn alone keeps a box. Size, tested next, is less strict.
    EXPECT_EQ(x->Transform(&mirror)->Kind(), okPoly);
    const TVorMatrix shear(1, 0, 0.5, 1, 0, 0);
    EXPECT_EQ(x->Transform(&shear)->Kind(), okPoly);
    const TVorMatrix scale(2, 0, 0, 2, 0, 0);
    EXPECT_EQ(x->Transform(&scale)->Kind(), okPoly);
}

TEST(Box, SizeMirrorsTheAngleAndStretchingMakesAPolygon)
{
    Buf b;
    auto* x = b.At<TDpBox>();
    x->Assign(10, 0, 20, 10, 30, 1);
    TVorObject* o = x->Size(0, 0, -1, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okBox);
    // Mirroring x negates the centre's x and the angle; the sides stay positive.
    EXPECT_EQ(Box5(o), (std::vector<double>{-10, 0, 20, 10, -30}));
    x->Assign(10, 0, 20, 10, 120, 1);
    // -120 and 60 degrees describe the same box, since it repeats after half a turn, and the
    // result is given as 60.
    EXPECT_EQ(Box5(x->Size(0, 0, -1, 1))[4], 60);
    o = x->Size(0, 0, 2, 2);
    EXPECT_EQ(o->Kind(), okBox);
    EXPECT_EQ(Box5(o), (std::vector<double>{20, 0, 40, 20, 120}));
    o = x->Size(0, 0, 2, 1);
    EXPECT_EQ(o->Kind(), okPoly);
    // Stretching a tilted box in one direction makes its corners lose the right angle, so just the
    // four corners can carry the result.
    EXPECT_EQ(static_cast<TDpPoly*>(o)->GetNumPoints(), 4u);
}

TEST(Box, GrowShrinkStopsWhereNothingRemains)
{
    Buf b;
    auto* x = b.At<TDpBox>();
    x->Assign(0, 0, 10, 4, 30, 1);
    EXPECT_EQ(x->GrowShrink(-3, false).Kind(), TShapes::TKind::Nothing);
    // The width of 4 runs out first: 4 - 2 * 2 is zero, which already counts as nothing, while 6
    // of the length would be left.
    EXPECT_EQ(x->GrowShrink(-2, false).Kind(), TShapes::TKind::Nothing);
    TVorObject* o = x->GrowShrink(-1, false).Records();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Box5(o), (std::vector<double>{0, 0, 8, 2, 30}));
    EXPECT_EQ(o->Words()[o->Length()], 0u);
    // A side stored negative counts by its size.
    x->Assign(0, 0, -10, 4, 0, 1);
    // -10 counts as 10, so shrinking by 1 gives 8. Adding the change to the signed value would
    // have made the side longer.
    EXPECT_EQ(Box5(x->GrowShrink(-1, false).Records()), (std::vector<double>{0, 0, 8, 2, 0}));
}

TEST(Box, CornersHandlesAndDragging)
{
    Buf b;
    auto* x = b.At<TDpBox>();
    x->Assign(0, 0, 10, 2, 0, 1);
    double c[8];
    x->CalculateNodes(c);
    // The corners start at the -L/2 end on the +W/2 side and run counter-clockwise.
    EXPECT_EQ(std::vector<double>(c, c + 8), (std::vector<double>{-5, 1, -5, -1, 5, -1, 5, 1}));
    double h[18];
    x->CalcEditNodes(h);
    // Handle i sits at h[2 * i] and h[2 * i + 1], numbered as for the rectangle but along the
    // box's own axes.
    EXPECT_EQ(h[10], -5);   // handle 5: the end at -L/2
    EXPECT_EQ(h[11], 0);
    EXPECT_EQ(h[14], 5);    // handle 7: the end at +L/2
    const unsigned h7 = 7, h3 = 3, h6 = 6;
    TVorObject* o = x->CalcEditedObject(&h7, 1, 0, 10);
    // The end at (5, 0) is pulled to (5, 10) while the other end stays at (-5, 0). The new axis
    // goes 10 across and 10 up: centre (0, 5), length 14.142, angle 45, with the width untouched.
    std::vector<double> v = Box5(o);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 5);
    EXPECT_NEAR(v[2], 2 * std::hypot(5, 5), 1e-3);
    EXPECT_EQ(v[3], 2);
    EXPECT_NEAR(v[4], 45, 1e-9);
    // A corner: the opposite one stays.
    o = x->CalcEditedObject(&h3, 1, 2, -2);
    // Corner 3 goes from (5, -1) to (7, -3) and (-5, 1) stays, so the sides are 12 and 4 around
    // (1, -1).
    EXPECT_EQ(Box5(o), (std::vector<double>{1, -1, 12, 4, 0}));
    o = x->CalcEditedObject(&h6, 1, 0, -3);
    // The long side at y = -1 moves to -4 while the one at 1 stays: width 5, centre y -1.5.
    EXPECT_EQ(Box5(o), (std::vector<double>{0, -1.5, 10, 5, 0}));

    x->Assign(0, 0, 20, 10, 90, 1);
    double box[4];
    x->GetMinMax(box);
    // At 90 degrees length and width change places in the box: 5 to either side in x, 10 in y. The
    // sine and cosine leave tiny residues, hence the tolerance here and the margin of 0.01 in the
    // range tests below.
    EXPECT_NEAR(box[0], -5, 1e-9);
    EXPECT_NEAR(box[3], 10, 1e-9);
    EXPECT_TRUE(x->InteriorAt(4, 9));
    EXPECT_FALSE(x->InteriorAt(6, 9));
    EXPECT_TRUE(x->OutlineAt(5.5, 0, 1));
    EXPECT_FALSE(x->OutlineAt(7, 0, 1));
    EXPECT_TRUE(x->InRange(0, 0, 20, 20, false));
    // Entirely in the interior and away from all edges, so the outline is not met; the range above
    // has a corner inside and the other outside and crosses it.
    EXPECT_FALSE(x->InRange(-1, -1, 1, 1, false));
    EXPECT_TRUE(x->InRange(-5.01, -10.01, 5.01, 10.01, true));
    EXPECT_FALSE(x->InRange(-4.99, -10.01, 5.01, 10.01, true));
}

TEST(Box, CrossSectionTextsAndCif)
{
    Buf b;
    auto* x = b.At<TDpBox>();
    x->Assign(5, 0, 4, 2, 0, 1);
    // Length 4 around x = 5 covers 3 to 7.
    EXPECT_EQ(Uncovered(x, 10), (std::vector<double>{0, 3, 7, 10}));
    x->Assign(5, 3, 4, 2, 0, 1);
    EXPECT_EQ(Uncovered(x, 10), (std::vector<double>{0, 10}));
    // Reaching beyond both ends of the line: clipped to it.
    x->Assign(5, 0, 40, 2, 90, 1);
    // Turned upright, the box meets the line with its width of 2, from 4 to 6. Laid flat, below,
    // its length of 40 covers everything and no stretch remains.
    EXPECT_EQ(Uncovered(x, 10), (std::vector<double>{0, 4, 6, 10}));
    x->Assign(5, 0, 40, 2, 0, 1);
    EXPECT_EQ(Uncovered(x, 10), (std::vector<double>{}));

    x->Assign(0, 1000, 2000, 1000, 90, 1);
    std::string s;
    x->C_script(&s);
    // Lengths are printed in thousands, the angle in degrees as it is.
    EXPECT_EQ(s, "box(0,1,2,1,90);");
    x->Lua_script(&s);
    EXPECT_EQ(s, "box(0,1,2,1,90)");
    x->PrintInfo(&s);
    EXPECT_EQ(s, "Rectangle, Length: 2, Width: 1, Center: (0,1), Angle: 90");
    s.clear();
    x->ObjectInfo(&s);
    EXPECT_EQ(s, "(0, 1), L 2, W 1, 90\u00b0");

    TSaveCIF cif;
    static_cast<TVorObject*>(x)->WriteCIF();
    // The last two numbers of a CIF box are a direction vector. (0, 100000) points straight up,
    // which is the 90 degrees.
    EXPECT_EQ(cif.Output(), "B 2000 1000 0 1000 0 100000;\r\n");
    EXPECT_EQ(x->Unit(1000), 1000);
}

TEST(Box, PropertiesSwapLengthAndWidthThroughTheCentreForm)
{
    Buf b;
    auto* x = b.At<TDpBox>();
    x->Assign(0, 0, 30, 10, 0, 2);
    DialogAnswer answer([](const char*, void* p) {
        auto* s = static_cast<RectangleSettings*>(p);
        EXPECT_EQ(s->Mode, 1);
        EXPECT_EQ(s->X2, 30);
        EXPECT_EQ(s->Y2, 10);
        // The dialog is given the length in X2 and the width in Y2 but hands back the height
        // first. An answer that changes nothing therefore has to swap them, and the same box
        // results.
        std::swap(s->X2, s->Y2);
        return true;
    });
    const TVorObject* o = x->EditProperties(nullptr).Record();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Box5(o), (std::vector<double>{0, 0, 30, 10, 0}));
}

// ================================================================ polygons

TEST(Polygon, FineFlagFollowsTheCoordinates)
{
    Buf b;
    auto* p = b.At<TDpPoly>();
    const double pts[] = {0.5, 0, 10, 0, 10, 10};
    p->Assign(pts, 3, 1);
    // One coordinate that is not whole is enough to set the flag for the entire polygon.
    EXPECT_TRUE(p->HasFlag(ofFine));
    TVorObject* o = p->Move(0.5, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->HasFlag(ofFine));
    EXPECT_EQ(Points(o), (std::vector<double>{1, 0, 10.5, 0, 10.5, 10}));
    double box[4];
    o->GetMinMax(box);
    EXPECT_EQ(box[2], 10.5);
    const double one[] = {0.5, 0, 10, 0, 10, 10, 0, 10};
    p->Assign(one, 4, 1);
    const unsigned first = 0;
    o = p->CalcEditedObject(&first, 1, 0.5, 0);
    // Handle 0 is the first corner; a polygon has no centre handle. Moving it by 0.5 makes the
    // last fractional value whole, so the new record loses the flag while the source keeps its
    // own.
    EXPECT_FALSE(o->HasFlag(ofFine));
    EXPECT_TRUE(p->HasFlag(ofFine));
    const double single[] = {0.5, 0};
    p->Assign(single, 1, 1);
    EXPECT_TRUE(p->HasFlag(ofFine));
    EXPECT_FALSE(p->Move(0.5, 0)->HasFlag(ofFine));
}

// The record keeps exactly the points it was given, as doubles in 5 + 2n
// words, with the box of them; the flag reports values that are not whole or
// lie beyond 1e9. Values on both sides of 1e9 and of 32 bits, and long point
// lists, included.
TEST(Polygon, KeepsThePointsExactly)
{
    // Just beyond the signed 32-bit maximum, to catch a path that still goes through integers of
    // that size.
    const double two31 = 2147483648.0;
    struct Case {
        const char* name;
        std::vector<double> xy;
        bool fine;
    };
    // The limit itself belongs to the plain side: a value of exactly 1e9 does not set the flag,
    // 1e9 + 1 does although it is whole.
    std::vector<Case> cases = {
        {"whole", {0, 0, 10, 0, 10, 10}, false},
        {"one fine value", {0, 0, 10, 0, 10, 10.25}, true},
        {"at 1e9", {-1e9, 1e9, 1e9, -1e9, 0, 0}, false},
        {"one past 1e9", {-1e9 - 1, 0, 0, 1e9, 5, 5}, true},
        {"32-bit ends", {-two31, two31 - 1, two31, -two31 + 1, 0, 0}, true},
        {"tiny", {1e-9, -1e-9, 3, 3, 0, 3}, true},
        {"large", {1e15, -1e15, 0, 0, 2, 2}, true},
        {"not a number", {0, 0, std::nan(""), 0, 1, 1}, true},
        {"one point", {7, -7}, false},
    };
    for (bool fine : {false, true}) {
        Case many{fine ? "many fine points" : "many whole points", {}, fine};
        for (int i = 0; i < 100000; ++i) {
            // In the fine variant the very last point alone has a fraction, so a check that looks
            // at just part of the list would miss it.
            many.xy.push_back(i - 50000 + (fine && i == 99999 ? 0.5 : 0));
            many.xy.push_back(i % 7 * 1000);
        }
        cases.push_back(many);
    }
    // Compares the bytes, since a NaN does not equal itself and -0.0 would pass for 0.0.
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    for (const Case& c : cases) {
        const auto n = static_cast<unsigned>(c.xy.size() / 2);
        // The shared buffer is far too small for 100000 points, which need 200005 words. One extra
        // zero word stays free behind the record.
        std::vector<uint64_t> w(TDpPoly::RecordLength(n) + 1, 0);
        auto* p = reinterpret_cast<TDpPoly*>(w.data());
        p->Assign(c.xy.data(), n, 3);
        EXPECT_EQ(p->HasFlag(ofFine), c.fine) << c.name;
        EXPECT_EQ(p->Length(), 5 + 2 * n) << c.name;
        EXPECT_EQ(p->GetLayer(), 3) << c.name;
        ASSERT_EQ(p->GetNumPoints(), n) << c.name;
        // 40 bytes are the five leading words, which together with two words per point explains
        // the length of 5 + 2n.
        EXPECT_EQ(p->Points(), reinterpret_cast<const double*>(p->Bytes() + 40)) << c.name;
        EXPECT_TRUE(same(Points(p), c.xy)) << c.name;
        std::vector<double> copied(c.xy.size());
        // The capacity is one more than needed; the return value is the number of points copied,
        // not the room offered.
        EXPECT_EQ(p->GetData(copied.data(), n + 1), n) << c.name;
        EXPECT_TRUE(same(copied, c.xy)) << c.name;
        double box[4];
        p->GetMinMax(box);
        double want[4] = {c.xy[0], c.xy[1], c.xy[0], c.xy[1]};
        // The running value has to be the first argument of min and max. A comparison with NaN is
        // false, so the first argument wins and the NaN in the middle point is passed over, as in
        // the record's own box.
        for (unsigned i = 0; i < n; ++i) {
            want[0] = std::min(want[0], c.xy[2 * i]);
            want[1] = std::min(want[1], c.xy[2 * i + 1]);
            want[2] = std::max(want[2], c.xy[2 * i]);
            want[3] = std::max(want[3], c.xy[2 * i + 1]);
        }
        EXPECT_TRUE(same(std::vector<double>(box, box + 4), std::vector<double>(want, want + 4))) << c.name;
        // Rebuilt from its own points in place and moved by nothing, the
        // record is the same word for word.
        const std::vector<uint64_t> words(w.begin(), w.begin() + p->Length());
        // Source and destination are the same memory here, so Assign must not overwrite points
        // before it has read them.
        p->Assign(p->Points(), n, 3);
        EXPECT_EQ(std::vector<uint64_t>(w.begin(), w.begin() + p->Length()), words) << c.name;
        const TVorObject* moved = p->Move(0, 0);
        ASSERT_NE(moved, nullptr) << c.name;
        EXPECT_EQ(std::vector<uint64_t>(moved->Words(), moved->Words() + moved->Length()), words) << c.name;
        // Shortened in place, the points kept are the first ones.
        if (n > 1) {
            // The length shrinks by two words per dropped point. A single point is left out, as
            // nothing would remain to compare.
            p->SetNumPoints(n - 1);
            EXPECT_EQ(p->Length(), 5 + 2 * (n - 1)) << c.name;
            EXPECT_TRUE(same(Points(p), std::vector<double>(c.xy.begin(), c.xy.end() - 2))) << c.name;
        }
    }
}

// Points of 32 bits become the same doubles, and the flag is cleared even
// where they lie beyond 1e9.
TEST(Polygon, ThirtyTwoBitPointsBecomeDoubles)
{
    const int32_t ends[] = {INT32_MIN, INT32_MAX, 0, -1, 1000000001, 5};
    std::vector<uint64_t> w(TDpPoly::RecordLength(3) + 1, 0);
    auto* p = reinterpret_cast<TDpPoly*>(w.data());
    // Set beforehand to show that Assign clears the fine flag but leaves the selection mark alone.
    p->SetFlags(ofFine | ofSelected);
    p->Assign(ends, 3, 2);
    EXPECT_FALSE(p->HasFlag(ofFine));
    EXPECT_TRUE(p->IsSelected());
    EXPECT_EQ(p->Length(), 11u);
    EXPECT_EQ(Points(p), (std::vector<double>{INT32_MIN, INT32_MAX, 0, -1, 1000000001, 5}));
    double box[4];
    p->GetMinMax(box);
    // The extremes come from different points, x from the first and last, y from the middle and
    // first.
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{INT32_MIN, -1, 1000000001, INT32_MAX}));
    const double same[] = {INT32_MIN, INT32_MAX, 0, -1, 1000000001, 5};
    std::vector<uint64_t> d(TDpPoly::RecordLength(3) + 1, 0);
    reinterpret_cast<TDpPoly*>(d.data())->Assign(same, 3, 2);
    // The record built from doubles does carry the fine flag, as its ends lie beyond 1e9, and this
    // one is selected. The comparison still finds the two equal, so it looks at the shape and not
    // at these flags.
    EXPECT_TRUE(p->IsEqual(reinterpret_cast<TVorObject*>(d.data())));
}

TEST(Polygon, EditingAndHitTests)
{
    Buf b;
    auto* p = b.At<TDpPoly>();
    const double pts[] = {0, 0, 10, 0, 10, 10, 5, 15, 0, 10};
    p->Assign(pts, 5, 1);
    // Node 7 does not exist in a polygon of five points and must be ignored, while node 2 still
    // moves.
    const unsigned nodes[] = {2, 7};
    TVorObject* o = p->CalcEditedObject(nodes, 2, 1, 1);
    EXPECT_EQ(Points(o), (std::vector<double>{0, 0, 10, 0, 11, 11, 5, 15, 0, 10}));
    EXPECT_FALSE(p->InRange(-1, -1, 10, 14, true));
    // The peak at y = 15 has to fit as well; a range ending at 14 is not enough.
    EXPECT_TRUE(p->InRange(-1, -1, 10, 15, true));
    EXPECT_TRUE(p->InRange(4, 14, 6, 20, false));
    EXPECT_FALSE(p->InRange(2, 2, 8, 8, false));
    // Nodes on the range's edges count, which makes four; the peak lies above.
    EXPECT_EQ(p->NumNodesInRange(0, 0, 10, 10), 4u);
    EXPECT_TRUE(p->InteriorAt(5, 12));
    // At x = 1 the roof is at y = 11, so 14 is outside although it is within the bounding box.
    EXPECT_FALSE(p->InteriorAt(1, 14));
    EXPECT_TRUE(p->OutlineAt(0, 5, 0.5));
    EXPECT_TRUE(p->OutlineAt(10.5, 0.5, 1));
    EXPECT_FALSE(p->OutlineAt(5, 5, 1));
    EXPECT_EQ(Points(p->Polygon()), Points(p));
    o = p->Rotate(0, 0, 90);
    // A quarter turn sends (x, y) to (-y, x), for example (5, 15) to (-15, 5), and leaves no
    // rounding residue.
    EXPECT_EQ(Points(o), (std::vector<double>{0, 0, 0, 10, -10, 10, -15, 5, -10, 0}));
    o = p->Size(0, 0, -1, 2);
    // A polygon can take unequal factors and stay what it is, unlike the other shapes.
    EXPECT_EQ(Points(o), (std::vector<double>{0, 0, -10, 0, -10, 20, -5, 30, 0, 20}));
}

TEST(Polygon, ScriptTextsBreakAfterNinePoints)
{
    Buf b;
    auto* p = b.At<TDpPoly>();
    std::vector<double> pts;
    for (int i = 0; i < 10; ++i) {
        pts.push_back(i * 1000);
        pts.push_back(500);
    }
    p->Assign(pts.data(), 10, 1);
    std::string s;
    p->C_script(&s);
    // The C form needs the number of points up front. The break comes after the ninth point, and
    // the two trailing blanks belong to the text.
    EXPECT_EQ(s, "va_polygon(10,0,0.5,1,0.5,2,0.5,3,0.5,4,0.5,5,0.5,6,0.5,7,0.5,8,0.5,\r\n9,0.5);  ");
    p->Lua_script(&s);
    EXPECT_EQ(s, "polygon({0,0.5,1,0.5,2,0.5,3,0.5,4,0.5,5,0.5,6,0.5,7,0.5,8,0.5,\r\n9,0.5})  ");
    p->Assign(pts.data(), 2, 1);
    p->Matlab_script(&s);
    EXPECT_EQ(s, "polygon([0 0.5; 1 0.5]);  ");

    const double tri[] = {0, 0, 2000, 0, 2000, 1000};
    p->Assign(tri, 3, 1);
    static_cast<TVorObject*>(p)->PrintInfo(&s);
    EXPECT_EQ(s, "Polygon, (0,0), (2,1), Width: 2, Height: 1, Number of nodes: 3");
    static_cast<TVorObject*>(p)->PrintInfo(&s, true);
    // The second form describes the last edge, from (2, 0) to (2, 1). If its two points coincide,
    // as in the next case, there is no direction and that part is left out.
    EXPECT_EQ(s, "Polygon, (0,0), (2,1), dx: 0, dy: 1, angle: 90");
    const double same[] = {0, 0, 2000, 0, 2000, 0};
    p->Assign(same, 3, 1);
    static_cast<TVorObject*>(p)->PrintInfo(&s, true);
    EXPECT_EQ(s, "Polygon, (0,0), (2,0)");
    s = "x ";
    static_cast<TVorObject*>(p)->ObjectInfo(&s);
    EXPECT_EQ(s, "x 3 nodes");
}

TEST(Polygon, CrossSectionOfAUShapeGivesTwoStretches)
{
    Buf b;
    auto* p = b.At<TDpPoly>();
    // Legs 0..10 and 20..30 reach above y = 0; the bottom lies below.
    const double u[] = {0, -20, 30, -20, 30, 10, 20, 10, 20, -10, 10, -10, 10, 10, 0, 10};
    p->Assign(u, 8, 1);
    // The legs cover 0 to 10 and 20 to 30; the notch between them stays open because its floor is
    // below the line.
    EXPECT_EQ(Uncovered(p, 40), (std::vector<double>{10, 20, 30, 40}));
    // Clockwise outlines cover the same.
    const double cw[] = {0, 10, 10, 10, 10, -10, 20, -10, 20, 10, 30, 10, 30, -20, 0, -20};
    p->Assign(cw, 8, 1);
    // The line ends at 25, in the middle of the second leg, so no third stretch follows.
    EXPECT_EQ(Uncovered(p, 25), (std::vector<double>{10, 20}));
    // A point touching the line from above covers nothing.
    const double v[] = {5, 0, 10, 10, 0, 10};
    p->Assign(v, 3, 1);
    // Touching at a single point has no length, so the line must not be split at 5.
    EXPECT_EQ(Uncovered(p, 20), (std::vector<double>{0, 20}));
}

TEST(Polygon, WritersOfEveryFormat)
{
    Buf b;
    OneLayer l;
    auto* p = b.At<TDpPoly>();
    const double tri[] = {0, 0, 10, 0, 0, 10};
    p->Assign(tri, 3, 1);
    {
        TSaveOASIS oasis;
        oasis.Layers = &l.layer;
        l.layer.LayerNumber = 1;
        static_cast<TVorObject*>(p)->WriteOASIS();
        // 15 is POLYGON and 23 announces points, datatype and layer; the position 0 is left out.
        // The point list holds two steps, as the first corner is implied: 100 tenths to the east
        // (c0 0c), then 100 to the north-west (ca 0c).
        EXPECT_EQ(Hex(oasis.Output()), "15 23 01 00 04 02 c0 0c ca 0c");
    }
    {
        TSaveGDS gds;
        gds.Layers = &l.layer;
        static_cast<TVorObject*>(p)->WriteGDS();
        // The records are BOUNDARY, LAYER 1, DATATYPE 0, XY and ENDEL. XY is 0x24 = 36 bytes: a
        // header of 4 and four points of 8, the first corner being repeated at the end.
        EXPECT_EQ(Hex(gds.Output()), "00 04 08 00 00 06 0d 02 00 01 00 06 0e 02 00 00 "
                                     "00 24 10 03 00 00 00 00 00 00 00 00 00 00 00 0a 00 00 00 00 "
                                     "00 00 00 00 00 00 00 0a 00 00 00 00 00 00 00 00 00 04 11 00");
        EXPECT_FALSE(gds.Rounded);
        // With AllLayers off just this layer is written. The polygon is on layer 1, so the output
        // must not grow.
        gds.LayerId = 2;
        gds.AllLayers = false;
        const size_t before = gds.Output().size();
        static_cast<TVorObject*>(p)->WriteGDS();
        EXPECT_EQ(gds.Output().size(), before);
    }
    {
        TSaveDXF dxf;
        dxf.Layers = &l.layer;
        static_cast<TVorObject*>(p)->WriteDXF();
        // The blank in the layer name is replaced by an underscore.
        const std::string head = "  0\r\nPOLYLINE\r\n  8\r\nmetal_one\r\n  6\r\nCONTINUOUS\r\n 66\r\n1\r\n";
        EXPECT_EQ(dxf.Output().substr(0, head.size()), head);
        // DXF coordinates are divided by 1000, so 10 appears as 0.010000.
        EXPECT_NE(dxf.Output().find(" 10\r\n0.010000\r\n 20\r\n0.000000\r\n"), std::string::npos);
        EXPECT_EQ(dxf.Output().substr(dxf.Output().size() - 13), "  0\r\nSEQEND\r\n");
    }
    {
        std::vector<double> pts;
        for (int i = 0; i < 6; ++i) {
            pts.push_back(i);
            pts.push_back(2 * i);
        }
        p->Assign(pts.data(), 6, 1);
        TSaveCIF cif;
        static_cast<TVorObject*>(p)->WriteCIF();
        // The sixth point goes to a new line, as five fit on one.
        EXPECT_EQ(cif.Output(), "P 0 0 1 2 2 4 3 6 4 8\r\n 5 10;\r\n");
    }
    const double half[] = {0, 0, 0.5, 0, 0, 1};
    p->Assign(half, 3, 1);
    {
        TSaveGDS gds;
        static_cast<TVorObject*>(p)->WriteGDS();
        // GDS holds whole numbers, so 0.5 cannot be written as it is, and the writer reports this
        // through the flag.
        EXPECT_TRUE(gds.Rounded);
    }
    EXPECT_DOUBLE_EQ(p->Unit(1000), 0.1);
}

TEST(Polygon, PropertiesReplaceThePoints)
{
    Buf b;
    auto* p = b.At<TDpPoly>();
    const double tri[] = {0, 0, 10, 0, 0, 10};
    p->Assign(tri, 3, 1);
    DialogAnswer answer([](const char* entry, void* v) {
        EXPECT_STREQ(entry, "DoPolygonDlg");
        auto* s = static_cast<PolygonSettings*>(v);
        EXPECT_EQ(s->Count, 3);
        // Nodes alternates x and y, so index 2 is the x of the second corner.
        EXPECT_EQ(s->Nodes[2], 10);
        // The dialog may hand back a larger list of its own.
        delete[] s->Nodes;
        // Nodes is a new[] array, so the hook frees the old list and leaves the new one to the
        // caller. Count has to be set along with it: eight doubles are four points.
        s->Nodes = new double[8]{0, 0, 5, 0, 5, 5, 0, 5};
        s->Count = 4;
        s->LayerId = 3;
        return true;
    });
    const TVorObject* o = p->EditProperties(nullptr).Record();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetLayer(), 3);
    EXPECT_EQ(Points(o), (std::vector<double>{0, 0, 5, 0, 5, 5, 0, 5}));
}

TEST(Polygon, DrawsTransformedIntoThePicture)
{
    Buf b;
    auto* p = b.At<TDpPoly>();
    const double tri[] = {0, 0, 400, 0, 0, 400};
    p->Assign(tri, 3, 1);
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        const TVorMatrix m(1, 0, 0, 1, 800, 800);
        // Reaches beyond the window: clipped, not wrapped.
        p->Draw(&thread, &m);
        p->Draw(&thread);
    }
    // (850, 850) lies in the moved triangle, whose corners at 1200 are beyond the window's edge at
    // 1000.
    EXPECT_EQ(image.pixelColor(85, 15), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(5, 95), QColor(Qt::black));
    // (350, 350) is past the slanted edge, where x + y = 400, so the fill must stop before it.
    EXPECT_EQ(image.pixelColor(35, 65), QColor(Qt::white));
}

// ================================================================ regular polygons

TEST(RegularPolygon, RotateSizeAndTransform)
{
    Buf b;
    auto* r = b.At<TDpRPoly>();
    // The record stores the centre, one corner and the count; the other corners are computed from
    // these when they are needed.
    r->Assign(0, 0, 10, 0, 6, 1);
    TVorObject* o = r->Rotate(0, 0, 90);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okRPoly);
    double v[4];
    static_cast<TDpRPoly*>(o)->GetData(v);
    // The stored corner turns from (10, 0) to (0, 10) without any residue.
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{0, 0, 0, 10}));
    EXPECT_EQ(static_cast<TDpRPoly*>(o)->GetNumNodes(), 6);

    o = r->Size(0, 0, 2, 2);
    static_cast<TDpRPoly*>(o)->GetData(v);
    EXPECT_EQ(v[2], 20);
    o = r->Size(0, 0, 2, 1);
    EXPECT_EQ(o->Kind(), okPoly);
    // A stretch in one direction makes the sides unequal, so the six computed corners are stored
    // as a polygon.
    EXPECT_EQ(static_cast<TDpPoly*>(o)->GetNumPoints(), 6u);

    const TVorMatrix mirror(-1, 0, 0, 1, 5, 0);
    o = r->Transform(&mirror);
    EXPECT_EQ(o->Kind(), okRPoly);
    static_cast<TDpRPoly*>(o)->GetData(v);
    // x becomes 5 - x: the centre goes to 5 and the corner from 10 to -5.
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{5, 0, -5, 0}));
    const TVorMatrix shear(1, 0, 1, 1, 0, 0);
    EXPECT_EQ(r->Transform(&shear)->Kind(), okPoly);
}

TEST(RegularPolygon, GrowShrinkHandlesAndTheGrid)
{
    Buf b;
    auto* r = b.At<TDpRPoly>();
    r->Assign(0, 0, 10, 0, 6, 1);
    double v[4];
    TVorObject* o = r->GrowShrink(5, false).Records();
    static_cast<TDpRPoly*>(o)->GetData(v);
    // The stored corner moves outwards by the full amount, so the radius goes from 10 to 15.
    EXPECT_EQ(v[2], 15);
    EXPECT_EQ(o->Words()[o->Length()], 0u);
    // A shrink by the whole radius of 10 leaves a point and counts as nothing; 9 still leaves a
    // radius of 1.
    EXPECT_EQ(r->GrowShrink(-10, false).Kind(), TShapes::TKind::Nothing);
    EXPECT_EQ(r->GrowShrink(-12, true).Kind(), TShapes::TKind::Nothing);
    EXPECT_EQ(r->GrowShrink(-9, false).Kind(), TShapes::TKind::Made);

    const unsigned h1 = 1, h0 = 0;
    o = r->CalcEditedObject(&h1, 1, 0, 10);
    static_cast<TDpRPoly*>(o)->GetData(v);
    // Pulling the corner keeps the centre and changes radius and direction together. Handle 0
    // below moves both points alike.
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{0, 0, 10, 10}));
    o = r->CalcEditedObject(&h0, 1, 3, 4);
    static_cast<TDpRPoly*>(o)->GetData(v);
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{3, 4, 13, 4}));

    r->Assign(0, 0, 1500, 0, 6, 1);
    {
        TQ5Engine engine;
        engine.PolygonGrid = 1000;
        const std::vector<double> xy = r->Vertices();
        ASSERT_EQ(xy.size(), 12u);
        // fmod of a negative coordinate gives -0.0, which equals 0.0, so the one check serves all
        // corners.
        for (double c : xy)
            EXPECT_EQ(std::fmod(c, 1000.0), 0.0) << c;
        // 1500 is halfway between two grid lines and goes up to 2000.
        EXPECT_EQ(xy[0], 2000);
    }
    const std::vector<double> xy = r->Vertices();
    // With the engine gone, the corners are exact again: the second one is at 60 degrees, 1500 *
    // cos = 750.
    EXPECT_NEAR(xy[2], 750, 1e-9);
    EXPECT_NEAR(xy[3], 1500 * std::sqrt(3.0) / 2, 1e-9);
}

TEST(RegularPolygon, HitTestsCrossSectionTextsAndCif)
{
    Buf b;
    auto* r = b.At<TDpRPoly>();
    r->Assign(0, 0, 10, 0, 4, 1);
    // With four corners the shape is a diamond, |x| + |y| up to 10: (2, 2) sums to 4, (6, 6) to
    // 12, and (5, 5) lies on the edge.
    EXPECT_TRUE(r->InteriorAt(2, 2));
    EXPECT_FALSE(r->InteriorAt(6, 6));
    EXPECT_TRUE(r->OutlineAt(5, 5, 0.1));
    EXPECT_TRUE(r->InRange(-10, -10, 10, 10, true));
    EXPECT_FALSE(r->InRange(-10, -10, 10, 9, true));
    EXPECT_TRUE(r->InRange(9, -1, 20, 1, false));
    double box[4];
    r->GetMinMax(box);
    EXPECT_NEAR(box[0], -10, 1e-9);
    EXPECT_NEAR(box[3], 10, 1e-9);
    // The diamond covers -10 to 10, hence the whole line up to 5.
    EXPECT_EQ(Uncovered(r, 5), (std::vector<double>{}));
    r->Assign(20, 0, 30, 0, 4, 1);
    const std::vector<double> left = Uncovered(r, 40);
    ASSERT_EQ(left.size(), 4u);
    // Around x = 20 it covers 10 to 30. The corners come from sine and cosine, so the ends are
    // compared with a tolerance.
    EXPECT_NEAR(left[1], 10, 1e-9);
    EXPECT_NEAR(left[2], 30, 1e-9);

    r->Assign(1000, 2000, 3000, 2000, 6, 1);
    std::string s;
    r->C_script(&s);
    EXPECT_EQ(s, "rpoly(1,2,3,2,6);");
    r->Lua_script(&s);
    EXPECT_EQ(s, "rpoly(1,2,3,2,6)");
    r->PrintInfo(&s);
    EXPECT_EQ(s, "Regular polygon, (1,2), (3,2), 6 nodes");
    s = "kept?";
    r->ObjectInfo(&s);
    // Here ObjectInfo replaces the string, whereas for rectangles and polygons it appends.
    EXPECT_EQ(s, "(1, 2), (3, 2), 6 nodes");

    r->Assign(0, 0, 10, 0, 4, 1);
    TSaveCIF cif;
    static_cast<TVorObject*>(r)->WriteCIF();
    // The comment keeps centre, corner and count, so that the regular form is not lost; the plain
    // polygon after it serves other readers.
    EXPECT_EQ(cif.Output(), "(Q5RPoly 0 0 10 0 4);\r\nP 10 0 0 10 -10 0 0 -10;\r\n");
    TSaveCIF plain;
    plain.NoVorantExtensions = true;
    static_cast<TVorObject*>(r)->WriteCIF();
    EXPECT_EQ(plain.Output(), "P 10 0 0 10 -10 0 0 -10;\r\n");
}

// Every count the record keeps (1 to 65535) is kept, and each operation
// copes with the fewest and the most corners: one corner is a point and two
// a line, neither with an area (a rounded grow through the polygon leaves
// nothing, the stream files no boundary); 65535 go to GDS-II split.
TEST(RegularPolygon, EveryCountOfTheRecordWorks)
{
    OneLayer l;
    for (const int n : {1, 2, 7201, 65535}) {
        SCOPED_TRACE(n);
        // 16 words are enough for 65535 corners, because the record holds just the count and two
        // points.
        std::vector<uint64_t> words(16, 0);
        auto* r = reinterpret_cast<TDpRPoly*>(words.data());
        ASSERT_TRUE(r->Assign(0, 0, 10, 0, n, 1));
        ASSERT_EQ(r->GetNumNodes(), n);
        // All three results exist before the first is checked, so a later operation must not reuse
        // the memory of an earlier one.
        for (const TVorObject* c : {r->Move(5, 5), r->Rotate(0, 0, 90), r->Size(0, 0, 2, 2)})
            EXPECT_EQ(static_cast<const TDpRPoly*>(c)->GetNumNodes(), n);

        double box[4];
        r->GetMinMax(box);
        EXPECT_EQ(box[2], 10);
        EXPECT_EQ(r->InteriorAt(0, 0), n > 2);
        const std::vector<double> v = r->Vertices();
        // With a single corner there is no second one to read; the edge's middle is then the
        // corner itself.
        const size_t next = n > 1 ? 2 : 0;
        EXPECT_TRUE(r->OutlineAt((v[0] + v[next]) / 2, (v[1] + v[next + 1]) / 2, 0.1));
        EXPECT_TRUE(r->InRange(-11, -11, 11, 11, true));
        const TVorObject* polygon = r->Polygon();
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->Length(), 5u + 2u * static_cast<unsigned>(n));
        // The rounded grow works on the polygon and needs an area, so it makes nothing of a point
        // or a line. The plain grow changes the radius and works for every count.
        EXPECT_EQ(r->GrowShrink(5, true).Kind() == TShapes::TKind::Made, n > 2);
        EXPECT_EQ(r->GrowShrink(5, false).Kind(), TShapes::TKind::Made);
        EXPECT_NE(r->Size(0, 0, 2, 1), nullptr);
        CrossSectionData cross;
        // No values are compared; the call has to cope with each count.
        r->CrossSection(40, &cross);

        TBoolEngine engine;
        engine.StartBool(1.0);
        // The shape is sent between StartBool and DoBool, and the area is read from the merged
        // result afterwards.
        r->SendToBooleanEngine(nullptr, &engine, 0);
        EXPECT_TRUE(engine.DoBool(boOr));
        const double area = engine.CalculateArea();
        if (n > 2)
            EXPECT_GT(area, 0);
        else
            EXPECT_EQ(area, 0);

        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            TDrawingThread thread(&image, -50, -50, 50, 50);
            r->Draw(&thread);
            const TVorMatrix shift(1, 0, 0, 1, 20, 20);
            r->Draw(&thread, &shift);
        }
        int inked = 0;
        // Counts every pixel that is not white, so the check does not depend on where exactly the
        // shape lands. A line of two corners must leave ink, a single point none.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                inked += image.pixelColor(x, y) != QColor(Qt::white);
        EXPECT_EQ(inked > 0, n > 1);

        TSaveCIF cif;
        static_cast<TVorObject*>(r)->WriteCIF();
        // rfind with position 0 tests whether the text begins with the comment, without searching
        // the long outline behind it.
        EXPECT_EQ(cif.Output().rfind("(Q5RPoly 0 0 10 0 " + std::to_string(n) + ");", 0), 0u);
        TSaveGDS gds;
        gds.Layers = &l.layer;
        static_cast<TVorObject*>(r)->WriteGDS();
        EXPECT_EQ(gds.Output().empty(), n < 3);
        // An XY record's length is a 16-bit number: (65535 - 4) / 8 gives 8191 points, one of
        // which is the closing one. 8190 corners are thus the most that fit, so 7201 stays whole
        // and 65535 is split.
        EXPECT_EQ(gds.PolygonSplit, n >= 8191);
        TSaveOASIS oasis;
        oasis.Layers = &l.layer;
        static_cast<TVorObject*>(r)->WriteOASIS();
        EXPECT_EQ(oasis.Output().empty(), n < 3);
        TSaveDXF dxf;
        dxf.Layers = &l.layer;
        static_cast<TVorObject*>(r)->WriteDXF();
    }
}

TEST(RegularPolygon, PropertiesRaiseTheCountToThree)
{
    Buf b;
    auto* r = b.At<TDpRPoly>();
    r->Assign(0, 0, 10, 0, 6, 1);
    DialogAnswer answer([](const char* entry, void* v) {
        EXPECT_STREQ(entry, "DoRPolyDlg");
        auto* s = static_cast<RPolySettings*>(v);
        EXPECT_EQ(s->VertexX, 10);
        EXPECT_EQ(s->Nodes, 6);
        // The record itself could hold 2, but the dialog's answer is raised to 3, the fewest
        // corners with an area.
        s->Nodes = 2;
        return true;
    });
    const TVorObject* o = r->EditProperties(nullptr).Record();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(static_cast<const TDpRPoly*>(o)->GetNumNodes(), 3);
}

TEST(RegularPolygon, DrawsAPolygonOrADash)
{
    Buf b;
    auto* r = b.At<TDpRPoly>();
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        r->Assign(300, 300, 500, 300, 8, 1);
        r->Draw(&thread);
        // With a radius of 1 the polygon is a tenth of a pixel, and a dash two pixels wide stands
        // in for it at columns 79 and 80.
        r->Assign(800, 800, 801, 800, 8, 1);
        r->Draw(&thread);
    }
    EXPECT_EQ(image.pixelColor(30, 70), QColor(Qt::black));
    // Column 30, row 45 is y = 550, above the top corner at 500.
    EXPECT_EQ(image.pixelColor(30, 45), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(79, 20), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(80, 20), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(81, 20), QColor(Qt::white));
}

// ================================================================ writers used by the shapes

TEST(ShapeWriters, CifMeasuringPassNarrowsTheUnit)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    TSaveCIF cif;
    // In this pass WriteCIF writes nothing and just lowers CurrentUnit until it divides the
    // shape's values. All shapes have to go through it before the writing pass, because the unit
    // applies to the whole output.
    cif.MeasuringPass = true;
    cif.CurrentUnit = 1000;
    r->Assign(0, 0, 2000, 4000, 1);
    static_cast<TVorObject*>(r)->WriteCIF();
    EXPECT_EQ(cif.CurrentUnit, 1000);
    // The corners narrow it; the centres (y 2000.5, then 2000.25) are
    // held by halving the unit after the pass.
    r->Assign(0, 0, 2000, 4001, 1);
    static_cast<TVorObject*>(r)->WriteCIF();
    // 4001 is divisible by 1 alone among the powers of ten. The unit goes from 1000 straight to 1
    // and is not raised again by later shapes.
    EXPECT_DOUBLE_EQ(cif.CurrentUnit, 1);
    r->Assign(0, 0, 2000, 4000.5, 1);
    static_cast<TVorObject*>(r)->WriteCIF();
    EXPECT_DOUBLE_EQ(cif.CurrentUnit, 0.1);
    // Placed behind the rectangle, which remains in the same buffer.
    auto* p = b.At<TDpPoly>(10);
    const double pts[] = {0, 0, 1.001, 0, 0, 1};
    p->Assign(pts, 3, 1);
    static_cast<TVorObject*>(p)->WriteCIF();
    EXPECT_DOUBLE_EQ(cif.CurrentUnit, 0.001);
    EXPECT_TRUE(cif.Output().empty());
    cif.MeasuringPass = false;
    static_cast<TVorObject*>(p)->WriteCIF();
    // Coordinates are divided by the unit of 0.001 found before: 1.001 is written as 1001 and 1 as
    // 1000.
    EXPECT_EQ(cif.Output(), "P 0 0 1001 0 0 1000;\r\n");
}

TEST(ShapeWriters, OasisDeltasAndBoxesAsPolygons)
{
    Buf b;
    OneLayer l;
    TSaveOASIS oasis;
    oasis.Layers = &l.layer;
    oasis.WriteDelta(10, 0);
    oasis.WriteDelta(0, -10);
    oasis.WriteDelta(0, 0);
    oasis.WriteDelta(3, -1.26);
    // A step along an axis packs length and direction into one number: c0 0c is 100 tenths east,
    // c6 0c is 100 south, and the empty step is a single byte. The last step fits neither an axis
    // nor a diagonal and needs two numbers, 30 and -12.
    EXPECT_EQ(Hex(oasis.Output()), "c0 0c c6 0c 02 79 19");
    auto* x = b.At<TDpBox>();
    x->Assign(0, 0, 10, 20, 0, 1);
    const size_t before = oasis.Output().size();
    static_cast<TVorObject*>(x)->WriteOASIS();
    // 21 is POLYGON: a box is written by its corners even at angle 0, where a rectangle record
    // would do.
    EXPECT_EQ(static_cast<unsigned char>(oasis.Output()[before]), 21);
    oasis.AllLayers = false;
    // The box is on layer 1, so with the filter set to 9 no byte may be added.
    oasis.LayerId = 9;
    const size_t after = oasis.Output().size();
    static_cast<TVorObject*>(x)->WriteOASIS();
    EXPECT_EQ(oasis.Output().size(), after);
}

TEST(ShapeWriters, GdsCutsOutlinesTooLongForOneRecord)
{
    std::vector<double> ring;
    // More than the 8190 corners one XY record can hold, but few enough for two halves of about
    // 5000.
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        ring.push_back(std::round(200000 * std::cos(a)));
        ring.push_back(std::round(100000 * std::sin(a)));
    }
    TSaveGDS gds;
    gds.WriteBoundary(ring.data(), n, 1);
    EXPECT_TRUE(gds.PolygonSplit);
    EXPECT_TRUE(gds.PolygonOver200);
    // Two BOUNDARY elements, each with an XY record it can hold.
    const std::string& out = gds.Output();
    int boundaries = 0;
    for (size_t i = 0; i + 4 <= out.size();) {
        // Every record starts with its length, high byte first, the 4-byte header included. The
        // casts keep bytes from 0x80 on from turning negative. The check for at least 4 matters
        // because a length of 0 would keep this loop from advancing.
        const size_t len = (static_cast<unsigned char>(out[i]) << 8) | static_cast<unsigned char>(out[i + 1]);
        ASSERT_GE(len, 4u);
        if (out[i + 2] == 0x08)
            ++boundaries;
        i += len;
    }
    // The third byte is the record type, 0x08 for BOUNDARY. One cut is enough, so more than two
    // elements would mean needless splitting.
    EXPECT_EQ(boundaries, 2);
}

TEST(ShapeWriters, UnitsOverComputedVertices)
{
    Buf b;
    auto* r = b.At<TDpRPoly>();
    r->Assign(0, 0, 1000, 0, 4, 1);
    {
        TQ5Engine engine;
        engine.PolygonGrid = 1;
        // The grid of 1 removes the tiny residues of sine and cosine, so the four corners are
        // exact multiples of 1000.
        EXPECT_EQ(r->Unit(1000), 1000);
        r->Assign(0, 0, 1500, 0, 4, 1);
        EXPECT_DOUBLE_EQ(r->Unit(1000), 100);
        // The argument is an upper limit here too: 0.001 is returned although the corners would
        // allow 100.
        EXPECT_DOUBLE_EQ(r->Unit(0.001), 0.001);
    }
    auto* p = b.At<TDpPoly>(10);
    const double pts[] = {0, 0, 2000, 0, 2000, 30};
    p->Assign(pts, 3, 1);
    EXPECT_DOUBLE_EQ(p->Unit(1000), 10);
    p->Assign(pts, 0, 1);
    // Without points nothing narrows the unit, and the argument comes back unchanged.
    EXPECT_EQ(p->Unit(1000), 1000);
}

TEST(ShapeWriters, GdsCutKeepsAHalfWithAlmostAllPoints)
{
    // Nearly every point crowds at the left end; one spike reaches right.
    std::vector<double> spike;
    // More than 8190 corners, so a cut is needed. One through the middle of the width would leave
    // nearly all points on the left, still too many for one record, so the cutting has to go on
    // and must also come to an end.
    const int n = 9000;
    for (int i = 0; i < n - 1; ++i) {
        spike.push_back(i % 2);
        spike.push_back(i);
    }
    spike.push_back(100000);
    spike.push_back(n / 2);
    TSaveGDS gds;
    gds.WriteBoundary(spike.data(), n, 1);
    size_t points = 0;
    const std::string& out = gds.Output();
    for (size_t i = 0; i + 4 <= out.size();) {
        const size_t len = (static_cast<unsigned char>(out[i]) << 8) | static_cast<unsigned char>(out[i + 1]);
        ASSERT_GE(len, 4u);
        ASSERT_LT(len, 65536u);
        // 0x10 is XY; taking off the header and dividing by 8 gives its points, the repeated
        // closing one included.
        if (out[i + 2] == 0x10)
            points += (len - 4) / 8;
        i += len;
    }
    // Each piece repeats its first point and the cuts add new ones, so the sum must exceed the
    // original count. A smaller sum would mean that a piece was lost.
    EXPECT_GT(points, static_cast<size_t>(n));
}
