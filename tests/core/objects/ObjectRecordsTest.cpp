/*
 * Exercises the word-based drawing records by writing them straight into a zeroed buffer and
 * reading back lengths, raw fields and accessor results. A record is written by its Assign method
 * or its constructor, and its length in 8-byte words then tells which form was chosen: compact
 * 32-bit whole values, or thousandths when a value needs them. The last tests lay several records
 * end to end and walk them, so a word offset there must equal the sum of the lengths before it.
 * Zeroed words after the last record end such a walk.
 */
#include "core/objects/DpArc.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

namespace {

// A zeroed word buffer to build records in.
struct Buf {
    std::array<uint64_t, 1024> w{};
    // The offset counts 8-byte words, not bytes, and no constructor runs: the result is just a
    // typed view. Views at the same offset share storage, so assigning through one overwrites what
    // another wrote.
    template <class T> T* At(size_t word = 0) { return reinterpret_cast<T*>(w.data() + word); }
};

} // namespace

TEST(ObjectRecords, RectangleSortsCornersAndPicksTheForm)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    // The corners arrive as (10, 20) and (0, 5) and are stored as minimum then maximum: 0, 5, 10,
    // 20. Four 32-bit values after the 8-byte header make 24 bytes, or 3 words.
    r->Assign(10, 20, 0, 5, 3);
    EXPECT_EQ(r->Length(), 3u);
    EXPECT_EQ(r->Kind(), okRect);
    EXPECT_EQ(r->GetLayer(), 3);
    EXPECT_FALSE(r->HasFlag(ofFine));
    EXPECT_EQ(r->I32(8), 0);
    EXPECT_EQ(r->I32(12), 5);
    EXPECT_EQ(r->I32(16), 10);
    EXPECT_EQ(r->I32(20), 20);
    // Byte-exact little-endian header: length 3, layer 3, kind 17, flags 0.
    EXPECT_EQ(b.w[0], 0x0011000300000003ull);

    // One fractional coordinate moves all four to 64-bit thousandths: 8 + 4 * 8 = 40 bytes, or 5
    // words. So 0.5 is stored as 500 at byte 8, and the upper y of 20 as 20000 at byte 32.
    r->Assign(0.5, 0, 10, 20, 3);
    EXPECT_EQ(r->Length(), 5u);
    EXPECT_TRUE(r->HasFlag(ofFine));
    EXPECT_EQ(r->I64(8), 500);
    EXPECT_EQ(r->I64(32), 20000);
    double v[4];
    r->GetData(v);
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[3], 20);
}

// A writer that orders, compares or keeps a value as a double notes a NaN
// or an infinity as not fitting before it could drop it: the record built
// under a watch is refused, wherever the value sits.
TEST(ObjectRecords, AValueThatIsNoNumberNeverFits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Buf b;
    // NaN sits only in the two diagonal factors, so the instance case below is refused for its
    // scale and not for its shift.
    const TVorMatrix scaled(nan, 0, 0, nan, 0, 0);
    const struct {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"rectangle x2", [&] { b.At<TDpRect>()->Assign(0, 0, nan, 1, 0); }},
        {"rectangle x1", [&] { b.At<TDpRect>()->Assign(nan, 0, 5, 1, 0); }},
        {"rectangle y2", [&] { b.At<TDpRect>()->Assign(0, 0, 1, -inf, 0); }},
        {"trapezoid x2", [&] { b.At<TDpTrapezoid>()->Assign(0, 0, nan, 0, 1, 5, 3, 5, 0); }},
        {"trapezoid y4", [&] { b.At<TDpTrapezoid>()->Assign(0, 0, 4, 0, 1, 5, 3, nan, 0); }},
        {"snap node angle", [&] { b.At<TDpSnapNode>()->Assign(0, 0, nan, 0); }},
        {"array magnification", [&] { b.At<TDpArray>()->Assign(1, 2, 2, 0, 0, 10, 0, 0, 10, nan, 0); }},
        {"array angle", [&] { b.At<TDpArray>()->Assign(1, 2, 2, 0, 0, 10, 0, 0, 10, 1, inf); }},
        {"instance factor", [&] { b.At<TDpSymbol>()->Assign(1, &scaled); }},
        {"parameter value", [&] { b.At<TDpParameter>()->Assign(u"w", nan, 0, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before wrote, so that a leftover record cannot pass for this one's
        // result.
        b.w.fill(0);
        // The writer has to run inside the callable, since Build watches only what happens during
        // that call and takes the returned record as the one to judge.
        const vorrec::TBuilt built = vorrec::Build([&] {
            c.write();
            return b.At<TVorObject>();
        });
        EXPECT_FALSE(built.Holds());
        EXPECT_NE(built.Fit(), TFieldFit::Holds);
    }
}

TEST(ObjectRecords, CompactLimitAndRounding)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    // The compact limit is 1e9 inclusive, well below what 32 bits can hold: 1,000,000,001 would
    // still fit an int32_t but already takes the 5-word form.
    r->Assign(0, 0, 1e9, 1, 1);
    EXPECT_EQ(r->Length(), 3u);
    EXPECT_EQ(r->I32(16), 1000000000);
    r->Assign(0, 0, 1e9 + 1, 1, 1);
    EXPECT_EQ(r->Length(), 5u);
    // Sorting puts -2.5 before 0, so it is the first stored x, at byte 8.
    r->Assign(-2.5, 0, 0, 1, 1);
    EXPECT_EQ(r->I64(8), -2500);
    // Without a watch a NaN is still written, and it takes the longer form, because it can't be
    // shown to be a whole number within the limit.
    r->Assign(std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 1);
    EXPECT_EQ(r->Length(), 5u);
    // Values beyond the 64-bit range saturate instead of wrapping.
    EXPECT_EQ(vorrec::ToThousandths(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(vorrec::ToThousandths(-1e300), std::numeric_limits<int64_t>::min());
    // Halves round away from zero on both sides: 0.5 thousandths becomes 1 and -0.5 becomes -1.
    EXPECT_EQ(vorrec::ToThousandths(0.0005), 1);
    EXPECT_EQ(vorrec::ToThousandths(-0.0005), -1);
}

TEST(ObjectRecords, WireWidthTakesPartInTheForm)
{
    Buf b;
    auto* w = b.At<TDpWire>();
    const double pts[] = {0, 0, 100, 0, 100, 50};
    w->Assign(pts, 3, 10, 1, 2);
    EXPECT_EQ(w->Length(), 7u);
    EXPECT_FALSE(w->HasFlag(ofFine));
    EXPECT_EQ(w->GetWidth(), 10);
    EXPECT_EQ(w->GetStyle(), 1);
    double box[4];
    // The box is grown by half the width on each side: the lowest x is 0 - 5 = -5 and the highest
    // y is 50 + 5 = 55.
    w->GetBox(box);
    EXPECT_EQ(box[0], -5);
    EXPECT_EQ(box[3], 55);

    // 2.5 is kept, not rounded to 3.
    w->Assign(pts, 3, 2.5, 2, 2);
    EXPECT_EQ(w->Length(), 12u);
    EXPECT_TRUE(w->HasFlag(ofFine));
    EXPECT_EQ(w->GetWidth(), 2.5);
    EXPECT_EQ(w->GetStyle(), 2);
    double xy[6];
    // Must hold before xy is read, as the array is uninitialised and the call reports how many
    // points it filled in.
    ASSERT_EQ(w->GetData(xy, 3), 3u);
    EXPECT_EQ(xy[4], 100);
    EXPECT_EQ(xy[5], 50);
    double x1, y1, x2, y2;
    w->EndNodes(x1, y1, x2, y2);
    EXPECT_EQ(x2, 100);
    EXPECT_EQ(y2, 50);
}

// Zero and oversized node counts are pulled into range and the call succeeds, while a negative
// count makes it return false. The upper limit depends on the kind: 65535 for round polygons and
// arcs, 16000 for rings.
TEST(ObjectRecords, NodeCountsAreClampedAndNegativeCountsRefused)
{
    Buf b;
    auto* rp = b.At<TDpRPoly>();
    EXPECT_TRUE(rp->Assign(0, 0, 10, 0, 0, 1));
    EXPECT_EQ(rp->GetNumNodes(), 1);
    EXPECT_TRUE(rp->Assign(0, 0, 10, 0, 70000, 1));
    EXPECT_EQ(rp->GetNumNodes(), 65535);
    // Clearing the header word shows that a refused Assign leaves it untouched; otherwise the
    // record from the call before would hide a partial write.
    b.w[0] = 0;
    EXPECT_FALSE(rp->Assign(0, 0, 10, 0, -1, 1));
    EXPECT_EQ(b.w[0], 0u);

    auto* arc = b.At<TDpArc>();
    EXPECT_TRUE(arc->Assign(0, 0, 10, 0, 0, 10, 70000, true, false, 1));
    EXPECT_EQ(arc->GetNumNodes(), 65535);
    EXPECT_TRUE(arc->Assign(0, 0, 10, 0, 0, 10, 0, true, false, 1));
    EXPECT_EQ(arc->GetNumNodes(), 1);
    EXPECT_FALSE(arc->Assign(0, 0, 10, 0, 0, 10, -5, true, false, 1));

    auto* ring = b.At<TDpRing>();
    EXPECT_TRUE(ring->Assign(0, 0, 10, 0, 2, 20000, 1));
    EXPECT_EQ(ring->GetNumNodes(), 16000);
    EXPECT_FALSE(ring->Assign(0, 0, 10, 0, 2, -1, 1));
    EXPECT_TRUE(ring->Assign(0, 0, 10, 0, 0, 10, 2, 1, 3, 0, 1));
    EXPECT_EQ(ring->GetNumNodes(), 1);

    auto* arr = b.At<TDpArray>();
    // Arrays differ from the kinds above: a negative count is not refused but raised to 1, just
    // like zero.
    arr->Assign(4, 0, -3, 0, 0, 10, 0, 0, 10, 1, 0);
    EXPECT_EQ(arr->Columns(), 1);
    EXPECT_EQ(arr->Rows(), 1);
}

TEST(ObjectRecords, ThousandthsKindsPackCountsAndFlags)
{
    Buf b;
    auto* rp = b.At<TDpRPoly>();
    rp->Assign(1.5, -2, -8.5, -2, 6, 4);
    double v[6];
    rp->GetData(v);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[2], -8.5);
    EXPECT_EQ(v[3], -2);
    // The second x is kept relative to the first: -8.5 - 1.5 = -10, or -10000 thousandths. It
    // fills the upper 48 bits, so the shift drops the 16 bits packed below it and keeps the sign.
    // GetData adds the first point back, which is why it returns -8.5.
    EXPECT_EQ(rp->I64(24) >> 16, -10000);

    auto* arc = b.At<TDpArc>();
    arc->Assign(0, 0, -10, 0.25, -3.5, 7, 12, true, true, 2);
    arc->GetData(v);
    EXPECT_EQ(v[2], -10);
    EXPECT_EQ(v[3], 0.25);
    EXPECT_EQ(v[4], -3.5);
    EXPECT_EQ(v[5], 7);
    EXPECT_EQ(arc->GetNumNodes(), 12);
    EXPECT_TRUE(arc->IsClockwise());
    EXPECT_TRUE(arc->IsConstantRadius());
}

// The four lengths 4, 7, 6 and 9 are all different, so length alone tells a plain ring from an arc
// wire and whole values from thousandths. Changing the size of one form must not make it equal to
// another.
TEST(ObjectRecords, RingFormsAreToldByLength)
{
    Buf b;
    auto* r = b.At<TDpRing>();
    r->Assign(0, 0, 10, 0, 2, 64, 1);
    EXPECT_EQ(r->Length(), 4u);
    EXPECT_FALSE(r->IsArcWire());
    r->Assign(0, 0, 10, 0, 2.5, 64, 1);
    EXPECT_EQ(r->Length(), 7u);
    EXPECT_EQ(r->GetWidth(), 2.5);
    r->Assign(0, 0, 10, 0, 0, 10, 3, 2, 1, 90, 1);
    EXPECT_EQ(r->Length(), 6u);
    EXPECT_TRUE(r->IsArcWire());
    EXPECT_EQ(r->GetStyle(), 2);
    EXPECT_EQ(r->GetFlags(), 1u);
    // Only the last coordinate is fractional, yet the whole record changes form; style, width and
    // node count must survive that.
    r->Assign(0, 0, 10, 0, 0, 10.5, 3, 2, 1, 90, 1);
    EXPECT_EQ(r->Length(), 9u);
    EXPECT_EQ(r->GetStyle(), 2);
    EXPECT_EQ(r->GetWidth(), 3);
    EXPECT_EQ(r->GetNumNodes(), 90);
    double v[6];
    r->GetData(v);
    EXPECT_EQ(v[5], 10.5);
}

TEST(ObjectRecords, TrapezoidIsNormalised)
{
    Buf b;
    auto* t = b.At<TDpTrapezoid>();
    // Base p1p2 almost horizontal: p2 takes p1's y; p3p4 runs the same way
    // as p1p2, so p3 and p4 are swapped to run round the outline.
    t->Assign(0, 0, 10, 1, 2, 5, 8, 6, 1);
    // The far side becomes level at y = 5, the y given for p3, and p4's 6 is dropped. After the
    // swap the outline runs (0, 0), (10, 0), (8, 5), (2, 5).
    double xy[8];
    t->GetData(xy);
    const double want[8] = {0, 0, 10, 0, 8, 5, 2, 5};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(xy[i], want[i]) << i;
    // Vertical base.
    t->Assign(0, 0, 1, 10, 5, 10, 6, 0, 1);
    // Here x is levelled instead: p2 takes p1's x of 0 and p4 takes p3's x of 5. The far side
    // already runs down while the base runs up, so nothing is swapped.
    t->GetData(xy);
    const double want2[8] = {0, 0, 0, 10, 5, 10, 5, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(xy[i], want2[i]) << i;
}

TEST(ObjectRecords, TextsScriptsAndComments)
{
    Buf b;
    auto* s = b.At<TDpScript>();
    // With null pointers passed, the record still carries a usable font and a matrix whose m11 is
    // 1.
    s->AssignText(nullptr, nullptr, 1000, u"Hello", 7, 2);
    EXPECT_EQ(s->Length(), 22u);
    EXPECT_TRUE(s->IsText());
    EXPECT_EQ(s->Text(), u"Hello");
    EXPECT_EQ(s->NumObjects(), 7u);
    EXPECT_EQ(s->GetFont().lfHeight, -2048);
    EXPECT_EQ(s->GetFont().lfFaceName[0], u'A');
    EXPECT_EQ(s->GetMatrix().m11, 1.0);

    // Line ends are reduced to a single line feed before the length is taken, so the 10 bytes
    // given become 8.
    s->AssignScript(skLua, nullptr, nullptr, 1000, "a=1\r\nb=2\r\n", 3, 2, 0, 2);
    EXPECT_FALSE(s->IsText());
    EXPECT_TRUE(s->IsScript());
    EXPECT_EQ(s->TextLength(), 8);
    EXPECT_EQ(s->Length(), 23u);
    EXPECT_EQ(s->Script(), "a=1\nb=2\n");
    EXPECT_EQ(s->NumGenerated(), 2);
    EXPECT_EQ(s->NumObjects(), 3u);

    auto* c = b.At<TDpComment>();
    // Unlike a script, a comment keeps its carriage returns: 5 + 2 + 4 = 11 characters. Its layer
    // reads as -1 because this kind has none.
    c->Assign(1, 2, 45000.5, u"Ann", u"Check\r\nthis");
    EXPECT_EQ(c->Length(), TDpComment::RecordLength(3, 11));
    EXPECT_EQ(c->Author(), u"Ann");
    EXPECT_EQ(c->Text(), u"Check\r\nthis");
    EXPECT_EQ(c->DateTime(), 45000.5);
    EXPECT_EQ(c->GetLayer(), -1);
}

TEST(ObjectRecords, NamesAreCutToTheirRoom)
{
    Buf b;
    const std::u16string longName(100, u'x');
    auto* p = b.At<TDpParameter>();
    p->Assign(longName.c_str(), 2, 0, 5);
    EXPECT_EQ(p->Name().size(), 31u);
    // The caller passes neither flag; Assign sets both itself, which lets a parameter count as a
    // member of the instance it follows.
    EXPECT_EQ(p->Flags() & (ofMember | ofNoBounds), ofMember | ofNoBounds);
    EXPECT_EQ(p->Value(), 2);

    auto* n = b.At<TDpSnapNode>();
    n->Assign(1, 2, 90, 256, longName.c_str(), 3);
    EXPECT_EQ(n->Length(), 21u);
    EXPECT_EQ(n->Name().size(), 63u);
    EXPECT_EQ(n->Tag(), 256);

    // The constructor has to write the length and an empty name itself, since these words still
    // hold the records built above. The storage belongs to the buffer, so the object must not be
    // deleted.
    auto* sym = new (b.At<void>()) TDpSymbol();
    EXPECT_EQ(sym->Length(), 24u);
    EXPECT_EQ(sym->Name(), u"");
    sym->SetName(longName.c_str());
    EXPECT_EQ(sym->Name().size(), 63u);
}

TEST(ObjectRecords, BitmapMatrixPinsThePixelPoints)
{
    Buf b;
    auto* bm = b.At<TDpBitmap>();
    const float pix[6] = {10, 90, 90, 90, 90, 10};
    const double lay[6] = {1000, 1000, 9000, 1000, 9000, 9000};
    // Three point pairs fix an affine map: here x = 100 * px and y = 10000 - 100 * py. Pixel rows
    // count downwards while layout y goes up, so pixel (10, 90) lands on (1000, 1000).
    bm->Assign(42, 100, 100, pix, lay, u"/pictures/die.png");
    EXPECT_EQ(bm->Length(), 91u);
    EXPECT_EQ(bm->PictureId(), 42);
    EXPECT_EQ(bm->FileName(), u"/pictures/die.png");
    const TVorMatrix m = bm->GetMatrix();
    for (int k = 0; k < 3; ++k) {
        double p[2] = {pix[2 * k], pix[2 * k + 1]};
        m.Transform(p, 1);
        EXPECT_NEAR(p[0], lay[2 * k], 1e-9);
        EXPECT_NEAR(p[1], lay[2 * k + 1], 1e-9);
    }
    double outline[8];
    bm->GetOutline(outline);
    EXPECT_NEAR(outline[0], 0, 1e-9);      // pixel (0, 0) is the top left
    EXPECT_NEAR(outline[1], 10000, 1e-9);
}

TEST(ObjectRecords, HeaderOperations)
{
    Buf b;
    auto* g = b.At<TDpGroup>();
    const double origin[2] = {1.5, 2};
    g->Assign(origin, 0, 0);
    EXPECT_EQ(g->GetLayer(), -1);
    // A group has no layer, so the call is ignored and the header's layer word stays 0.
    g->SetLayer(5);
    EXPECT_EQ(g->LayerWord(), 0);
    EXPECT_EQ(g->SymbolIndex(), -2);
    // A group has no symbol index either; the origin read next shows that the ignored call did not
    // write over the group's own data.
    g->SetSymbolIndex(3);
    EXPECT_EQ(g->OriginX(), 1.5);
    EXPECT_TRUE(g->IsGroupObject());
    EXPECT_FALSE(g->IsPrimitive());

    auto* sym = new (b.At<void>(10)) TDpSymbol();
    TVorMatrix m(0, 1, -1, 0, 5, 5);
    sym->Assign(7, &m);
    EXPECT_EQ(sym->SymbolIndex(), 7);
    sym->SetSymbolIndex(9);
    EXPECT_EQ(sym->SymbolIndex(), 9);
    EXPECT_EQ(sym->GetMatrix().dx, 5);

    auto* r = b.At<TDpRect>(40);
    r->Assign(0, 0, 1, 1, 4);
    EXPECT_FALSE(r->IsSelected());
    // Toggle returns the new state, not the one before.
    EXPECT_TRUE(r->Toggle());
    EXPECT_TRUE(r->IsSelected());
    r->Deselect();
    EXPECT_FALSE(r->IsSelected());
    const int kinds[] = {okBox, okRect};
    EXPECT_TRUE(r->IsTypeOf(kinds, 2));
    EXPECT_FALSE(r->IsTypeOf(kinds, 0));

    // Equal apart from layer and flags.
    auto* r2 = b.At<TDpRect>(50);
    r2->Assign(0, 0, 1, 1, 9);
    r2->Select();
    EXPECT_TRUE(r->IsEqual(r2));
    r2->Assign(0, 0, 1, 2, 9);
    EXPECT_FALSE(r->IsEqual(r2));
}

// The instance takes 24 words and each parameter 12, so they start at words 24, 36 and 48 and the
// rectangle at 60. The instance is never given a count: its 3 objects are found from the
// parameters behind it. GroupSize covers just those, 3 * 12 = 36 words, without the instance
// itself.
TEST(ObjectRecords, InstanceWithParametersAsComposite)
{
    Buf b;
    new (b.At<void>()) TDpSymbol();
    for (int i = 0; i < 3; ++i)
        b.At<TDpParameter>(24 + 12 * i)->Assign(u"w", i, 0, 10);
    b.At<TDpRect>(60)->Assign(0, 0, 1, 1, 1);
    auto* inst = b.At<TVorObject>();
    EXPECT_EQ(inst->NumObjects(), 3u);
    EXPECT_EQ(inst->GroupSize(), 36u);
    EXPECT_EQ(inst->NextFullObject(), b.At<TVorObject>(60));
    // The rectangle ends at word 63, where the buffer is still zero; a zero length marks the end
    // of the records.
    EXPECT_EQ(b.At<TVorObject>(60)->NextObject(), nullptr);
}

TEST(ObjectRecords, BrokenMemberRunEndsTheCompositeThere)
{
    Buf b;
    const double origin[2] = {0, 0};
    // The group claims three members, but only the rectangle at word 4 carries the member flag.
    // The composite therefore ends at word 7, its size is that one rectangle's 3 words, and layer
    // 2 is not part of it.
    b.At<TDpGroup>()->Assign(origin, 3, 3);
    b.At<TDpRect>(4)->Assign(0, 0, 1, 1, 1);
    b.At<TDpRect>(4)->SetFlag(ofMember, true);
    b.At<TDpRect>(7)->Assign(0, 0, 2, 2, 2);   // lacks ofMember
    b.At<TDpRect>(10)->Assign(0, 0, 3, 3, 3);
    auto* g = b.At<TVorObject>();
    EXPECT_EQ(g->NextFullObject(), b.At<TVorObject>(7));
    EXPECT_EQ(g->GroupSize(), 3u);
    EXPECT_TRUE(g->ContainsLayer(1));
    EXPECT_FALSE(g->ContainsLayer(2));

    // A text without members: the next full object is the next record.
    b.At<TDpScript>(20)->AssignText(nullptr, nullptr, 10, u"ab", 0, 1);
    // The two-character text takes 21 words, so a record placed at word 41 follows it without a
    // gap.
    b.At<TDpRect>(41)->Assign(0, 0, 1, 1, 1);
    EXPECT_EQ(b.At<TVorObject>(20)->NextFullObject(), b.At<TVorObject>(41));
}
