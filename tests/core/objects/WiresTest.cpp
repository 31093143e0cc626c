// Wires: record forms, outlines with every end and corner style, the fold
// test and the pieces, kind-changing edits, hit tests, drawing, the writers
// of every format, script and information texts and the properties record.
#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpWire.h"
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

// Backing store for one wire record, held in 64-bit words so that the record is aligned. Each Wire
// call builds in the same place, so a pointer from an earlier call then shows the new wire. A test
// that needs two wires at once takes a second Buf.
struct Buf {
    std::array<uint64_t, 4096> w{};
    TDpWire* Wire(const std::vector<double>& xy, double width, int style, int layer = 1)
    {
        auto* r = reinterpret_cast<TDpWire*>(w.data());
        r->Assign(xy.data(), static_cast<unsigned>(xy.size() / 2), width, style, layer);
        return r;
    }
};

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty())
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Asks for the point count with a null buffer first, then fills a buffer of exactly that size. The
// two passes must agree, or the test fails here. With k = 0 the number of chords is left to the
// default.
std::vector<double> Outline(const TDpWire* w, bool direct = false, int k = 0)
{
    const unsigned n = w->CalculateNodes(nullptr, 0, direct, k);
    std::vector<double> xy(2 * size_t{n});
    EXPECT_EQ(w->CalculateNodes(xy.data(), n, direct, k), n);
    return xy;
}

std::vector<double> Rounded(std::vector<double> v)
{
    for (double& x : v)
        x = std::round(x * 1e6) / 1e6 + 0.0;
    return v;
}

// The cast is unchecked, so the caller must know that the object is a wire; several edits below
// may return a polygon instead.
std::vector<double> WirePoints(const TVorObject* o)
{
    const auto* w = static_cast<const TDpWire*>(o);
    std::vector<double> xy(2 * size_t{w->GetNumPoints()});
    w->GetData(xy.data(), w->GetNumPoints());
    return xy;
}

// Gives 0 for an empty list. Only the farthest point counts, so a point too close to the centre
// goes unnoticed.
double MaxDistance(const std::vector<double>& xy, double cx, double cy)
{
    double d = 0;
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        d = std::max(d, std::hypot(xy[i] - cx, xy[i + 1] - cy));
    return d;
}

// Installs a dialog hook for the length of a scope and puts the previous one back at its end, also
// when an ASSERT leaves the test early. Nested answers must end in reverse order, which scopes
// ensure.
class DialogAnswer {
public:
    explicit DialogAnswer(TKtDialogHook hook) { old_ = SetDialogHook(std::move(hook)); }
    ~DialogAnswer() { SetDialogHook(std::move(old_)); }

private:
    TKtDialogHook old_;
};

// Layer id 1, the default of Buf::Wire, goes to stream layer 5 with datatype 0. A writer holds
// only a pointer to this layer, so the object has to outlive the writing.
struct OneLayer {
    TQ5Layer layer{1, 5, 0, "metal one", -1, -1, -1, 0, false};
};

constexpr double kPi = std::numbers::pi;

} // namespace

// ================================================================ record

TEST(Wire, WidthAndCoordinatesChooseTheForm)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 1000, 0}, 100, weFlat);
    EXPECT_FALSE(w->HasFlag(ofFine));
    EXPECT_EQ(w->Length(), 6u);
    double box[4];
    w->GetBox(box);
    // The box grows by half the width on all four sides whatever the end style, so it reaches x =
    // -50 although the flat outline stops at 0.
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{-50, -50, 1050, 50}));

    // A width that is no whole number keeps its fraction in the fine form;
    // the box is the points' box enlarged by half of that width.
    w = b.Wire({0, 0, 10, 0}, 0.4, weRound);
    EXPECT_TRUE(w->HasFlag(ofFine));
    EXPECT_EQ(w->Length(), 10u);
    EXPECT_DOUBLE_EQ(w->GetWidth(), 0.4);
    w->GetBox(box);
    EXPECT_DOUBLE_EQ(box[0], -0.2);
    EXPECT_DOUBLE_EQ(box[3], 0.2);

    // One step past 1e9, in a coordinate here and in the width further down, is enough to force
    // the fine form even for whole numbers.
    w = b.Wire({0, 0, 1e9 + 1, 0}, 100, 18);
    EXPECT_TRUE(w->HasFlag(ofFine));
    EXPECT_EQ(w->GetStyle(), 2);   // four bits of end style in the fine form
    EXPECT_EQ(w->GetWidth(), 100);
    w = b.Wire({0, 0, 1e9, 0}, 1e9 + 1, weFlat);
    EXPECT_TRUE(w->HasFlag(ofFine));
    EXPECT_EQ(w->GetWidth(), 1e9 + 1);

    // Setters keep the form and the box in step.
    w = b.Wire({0, 0, 10, 0, 10, 10}, 2, weFlat);
    w->SetWidth(4);
    w->SetStyle(weExtended);
    EXPECT_EQ(w->GetWidth(), 4);
    EXPECT_EQ(w->GetStyle(), weExtended);
    w->GetBox(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{-2, -2, 12, 12}));
    const double moved[] = {1, 1, 2, 2, 3, 3};
    // SetData takes no count: it reads as many points as the record already has, here three. With
    // half width 2 the box becomes 1 - 2 = -1 to 3 + 2 = 5.
    w->SetData(moved);
    w->GetBox(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{-1, -1, 5, 5}));
    double rev[6];
    EXPECT_EQ(w->GetDataReversed(rev, 3), 3u);
    EXPECT_EQ(std::vector<double>(rev, rev + 6), (std::vector<double>{3, 3, 2, 2, 1, 1}));
    // The coordinate 10.5 puts this record in the fine form from the start, so the later width
    // 3.25 keeps its fraction.
    w = b.Wire({0, 0, 10.5, 0}, 2, weFlat);
    w->SetStyle(weRound);
    w->SetWidth(3.25);
    EXPECT_EQ(w->GetStyle(), weRound);
    EXPECT_EQ(w->GetWidth(), 3.25);
}

// ================================================================ outline

TEST(WireOutline, EndStyles)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 1000, 0}, 100, weFlat);
    // The ring begins left of the start point, crosses to the right side, follows that side to the
    // end and comes back on the left, which makes it counterclockwise. The index checks in the
    // tests below depend on this order.
    EXPECT_EQ(Rounded(Outline(w)), (std::vector<double>{0, 50, 0, -50, 1000, -50, 1000, 50}));
    w = b.Wire({0, 0, 1000, 0}, 100, weExtended);
    EXPECT_EQ(Rounded(Outline(w)), (std::vector<double>{-50, 50, -50, -50, 1050, -50, 1050, 50}));
    for (int k : {1, 6, 12}) {
        w = b.Wire({0, 0, 1000, 0}, 100, weRound);
        const std::vector<double> xy = Outline(w, false, k);
        // k chords need k + 1 points, and there are two caps, so k = 12 gives 26 points. The first
        // k + 1 belong to the start cap, and the farthest of them must lie at the half width of
        // 50.
        ASSERT_EQ(xy.size(), 2 * size_t(2 * k + 2)) << k;
        EXPECT_NEAR(MaxDistance(std::vector<double>(xy.begin(), xy.begin() + 2 * (k + 1)), 0, 0), 50, 1e-9);
    }
    // Without an engine the outline takes 6 chords per half circle.
    EXPECT_EQ(w->CalculateNodes(nullptr, 0, false, 0), 14u);
    {
        // Merely creating an engine changes the default to 12 chords per half circle: 2 * 12 + 2 =
        // 26 points for the same wire.
        TQ5Engine engine;
        EXPECT_EQ(w->CalculateNodes(nullptr, 0, false, 0), 26u);
    }
    // A one-point wire is a circle of 2k points.
    w = b.Wire({10, 20}, 100, weFlat);
    const std::vector<double> circle = Outline(w, false, 12);
    ASSERT_EQ(circle.size(), 48u);
    for (size_t i = 0; i < circle.size(); i += 2)
        EXPECT_NEAR(std::hypot(circle[i] - 10, circle[i + 1] - 20), 50, 1e-9);
    // The circle starts at angle 0, directly right of the centre: 10 + 50 = 60.
    EXPECT_NEAR(circle[0], 60, 1e-9);
    // End styles outside 0..2 give only the side points.
    w = b.Wire({0, 0, 1000, 0}, 100, 7);
    EXPECT_EQ(Rounded(Outline(w)), (std::vector<double>{0, -50, 1000, 50}));
}

TEST(WireOutline, CornerStylesAtARightAngle)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 1000, 0, 1000, 1000}, 100, weFlat);
    TQ5Engine engine;
    // The corner style is read from the live engine whenever an outline is computed and is not
    // stored in the wire, so the same record serves for all four styles.
    engine.WireCorners = wcMitered;
    std::vector<double> xy = Rounded(Outline(w));
    // Forward: outside mitre at hw * sqrt(2) from the corner; backward: the
    // inner mitre.
    EXPECT_EQ(xy, (std::vector<double>{0, 50, 0, -50, 1050, -50, 1050, 1000, 950, 1000, 950, 50}));

    engine.WireCorners = wcBeveled;
    xy = Outline(w);
    // Seven points: two at the start, two on the outside of the corner, two at the end and one
    // inner mitre. The bevel edge touches the circle of radius 50, which puts its two ends at 50 /
    // cos(pi/8) = 54.12, against 70.71 for a full mitre tip.
    ASSERT_EQ(xy.size(), 14u);
    for (int i : {2, 3})
        EXPECT_NEAR(std::hypot(xy[2 * i] - 1000, xy[2 * i + 1]), 50 / std::cos(kPi / 8), 1e-9);
    EXPECT_NEAR(xy[12], 950, 1e-9);

    engine.WireCorners = wcOutsideRounded;
    // Twelve segments per half circle make steps of pi/12, and corner arcs use the same step as
    // round ends.
    engine.WireEndNumSegments = 12;
    xy = Outline(w);
    // (pi/2) / (pi/12) = 6 points between the two side points.
    ASSERT_EQ(xy.size(), 2u * (2 + 8 + 2 + 1));
    for (int i = 2; i < 10; ++i)
        EXPECT_NEAR(std::hypot(xy[2 * i] - 1000, xy[2 * i + 1]), 50, 1e-9);

    engine.WireCorners = wcFullyRounded;
    // The inner side lines are x = 950 and y = 50, so a centre 100 away from both is (850, 150).
    // The outer arc adds the full width of 100 to the radius.
    engine.WireInsideRadius = 100;   // 100 nm about a centre inside the bend
    xy = Outline(w);
    // Outer arc about the inner arc's centre (1000 - 150, 150) with radius 200.
    EXPECT_NEAR(xy[4], 850, 1e-9);
    EXPECT_NEAR(xy[5], -50, 1e-9);
    EXPECT_NEAR(std::hypot(xy[8] - 850, xy[9] - 150), 200, 1e-9);
    // The inner arc starts on the inner side line.
    const size_t back = xy.size() - 2 * 8;
    // The inner corner is passed on the way back and nothing follows it, so its arc is the last 6
    // + 2 = 8 points of the ring.
    EXPECT_NEAR(xy[back], 950, 1e-9);
    EXPECT_NEAR(std::hypot(xy[back] - 850, xy[back + 1] - 150), 100, 1e-9);
}

TEST(WireOutline, ShortSegmentsTakeTheirOwnRoad)
{
    Buf b;
    // The middle segment (20 nm) is shorter than the mitre distance.
    TDpWire* w = b.Wire({0, 0, 1000, 0, 1000, 20, 0, 20}, 100, weFlat);
    // A right-angle mitre at half width 50 moves the side points 50 along each adjoining segment,
    // more than the 20 available here, so the plain side lines would cross.
    EXPECT_TRUE(w->ContainsShortSegments());
    const std::vector<double> direct = Outline(w, true);
    EXPECT_EQ(direct.size() / 2, w->CalculateNodes(nullptr, 0, true, 0));
    // Segments long enough fold nowhere.
    w = b.Wire({0, 0, 1000, 0, 1000, 1000, 0, 1000}, 100, weFlat);
    EXPECT_FALSE(w->ContainsShortSegments());
    // A wire with a single segment has no corner that could fold, so a length of 10 under a width
    // of 100 does not count as short.
    EXPECT_FALSE(b.Wire({0, 0, 10, 0}, 100, weFlat)->ContainsShortSegments());

    // A duplicate point changes nothing.
    w = b.Wire({0, 0, 500, 0, 500, 0, 500, 500}, 100, weRound);
    // This is a copy of the points, so it survives the next Wire call, which overwrites the
    // record.
    const std::vector<double> with = Outline(w);
    w = b.Wire({0, 0, 500, 0, 500, 500}, 100, weRound);
    EXPECT_EQ(with, Outline(w));
}

TEST(WireOutline, UTurnGetsACapInsteadOfASpike)
{
    Buf b;
    TQ5Engine engine;
    for (int corners : {wcMitered, wcOutsideRounded, wcFullyRounded, wcBeveled}) {
        engine.WireCorners = corners;
        // A plain reversal, a slanted one that ends on its own start, and a reversal in the middle
        // of a longer wire.
        for (const std::vector<double>& pts : {std::vector<double>{0, 0, 1000, 0, 500, 0},
                                               std::vector<double>{0, 0, 30, 70, 0, 0},
                                               std::vector<double>{0, 0, 700, 300, 0, 0, 0, 900}}) {
            TDpWire* w = b.Wire(pts, 100, weFlat);
            const std::vector<double> xy = Outline(w);
            ASSERT_FALSE(xy.empty());
            double box[4];
            w->GetBox(box);
            // The box already includes the half width, so the limit is 150 beyond the points. A
            // mitre has no finite length at a turn of 180 degrees, hence the test for finite
            // numbers as well.
            for (size_t i = 0; i + 1 < xy.size(); i += 2) {
                EXPECT_TRUE(std::isfinite(xy[i]) && std::isfinite(xy[i + 1]));
                EXPECT_GE(xy[i], box[0] - 100) << corners;
                EXPECT_LE(xy[i], box[2] + 100) << corners;
                EXPECT_GE(xy[i + 1], box[1] - 100) << corners;
                EXPECT_LE(xy[i + 1], box[3] + 100) << corners;
            }
        }
    }
    engine.WireCorners = wcMitered;
    TDpWire* w = b.Wire({0, 0, 1000, 0, 500, 0}, 100, weFlat);
    // Square cap ahead of the turning point on both walks.
    EXPECT_EQ(Rounded(Outline(w)), (std::vector<double>{0, 50, 0, -50, 1050, -50, 1050, 50, 500, 50, 500, -50,
                                                        1050, -50, 1050, 50}));
}

TEST(WireOutline, CapacityIsHonoured)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 1000, 0, 1000, 1000}, 100, weRound);
    const unsigned n = w->CalculateNodes(nullptr, 0, false, 12);
    ASSERT_GT(n, 10u);
    // Room for 10 points and one more, whose -7 shows any write past the given capacity.
    std::vector<double> xy(2 * 10 + 2, -7.0);
    // With a buffer the return value is the number of points written, cut to the capacity; the
    // full count comes only from the call with a null buffer.
    EXPECT_EQ(w->CalculateNodes(xy.data(), 10, false, 12), 10u);
    EXPECT_EQ(xy[20], -7.0);
    EXPECT_EQ(xy[21], -7.0);
    EXPECT_EQ(w->CalculateNodesBoolean(xy.data(), 10), 10u);
    EXPECT_EQ(xy[20], -7.0);
}

TEST(WireOutline, PiecesCoverTheWire)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 1000, 0, 1000, 20, 0, 20}, 100, weRound);
    std::vector<unsigned> sizes;
    w->Pieces(nullptr, 100, [&](const double*, unsigned n) { sizes.push_back(n); });
    // Start circle (k capped at 24), two rectangles, two fans with their
    // triangles, the end circle and the last rectangle.
    ASSERT_EQ(sizes.size(), 9u);
    EXPECT_EQ(sizes.front(), 48u);
    EXPECT_EQ(sizes[1], 5u);
    EXPECT_EQ(sizes[2], 5u);
    EXPECT_EQ(sizes[4], 4u);
    EXPECT_EQ(sizes[7], 48u);
    EXPECT_EQ(sizes.back(), 5u);
    sizes.clear();
    Buf thin;
    // Width 0 covers no area, so the callback is never called. The second buffer keeps w intact,
    // because it is fed again below.
    thin.Wire({0, 0, 10, 0}, 0, weRound)->Pieces(nullptr, 6, [&](const double*, unsigned n) { sizes.push_back(n); });
    EXPECT_TRUE(sizes.empty());

    // The boolean feed gives the pieces only where the outline would fold.
    sizes.clear();
    w->BooleanFeed(nullptr, [&](const double*, unsigned n) { sizes.push_back(n); });
    EXPECT_EQ(sizes.size(), 9u);
    w = b.Wire({0, 0, 1000, 0}, 100, weFlat);
    std::vector<double> ring;
    const TVorMatrix shift(1, 0, 0, 1, 5, 7);
    // The matrix is applied before the callback sees the points: (0, 50) arrives as (5, 57). The
    // points are copied out inside the callback instead of keeping the pointer.
    w->BooleanFeed(&shift, [&](const double* xy, unsigned n) { ring.assign(xy, xy + 2 * n); });
    EXPECT_EQ(Rounded(ring), (std::vector<double>{5, 57, 5, -43, 1005, -43, 1005, 57}));
}

TEST(WireOutline, LongFinelySampledLoopGetsItsRing)
{
    // A curve sampled much finer than its width that ends on its own start:
    // the outline is the ring around it, hole and all.
    constexpr int n = 3000;
    constexpr double r = 2000, width = 9;
    std::vector<double> pts;
    // i % n makes the last point equal the first bit for bit; cos and sin of 2 * pi would miss it
    // by a rounding error. Neighbours are about 4.2 apart, less than half the width of 9.
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * kPi * (i % n) / n;
        pts.push_back(r * std::cos(a));
        pts.push_back(r * std::sin(a));
    }
    // Two doubles for each of 3001 points exceed the 4096 words of a Buf, so this record gets its
    // own store with spare room for the header.
    std::vector<uint64_t> store(2 * pts.size() + 64);
    auto* w = reinterpret_cast<TDpWire*>(store.data());
    w->Assign(pts.data(), n + 1, width, weRound, 1);
    ASSERT_TRUE(w->ContainsShortSegments());
    const std::vector<double> xy = Outline(w);
    ASSERT_GT(xy.size(), 2u * n);
    // Twice the signed area by the shoelace formula. The outline runs round one side and back
    // along the other, so the hole is subtracted and the ring area 2 * pi * r * width remains. An
    // outline that filled the hole would give about pi * r * r.
    double twice = 0;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        const size_t j = (i + 2) % xy.size();
        twice += xy[i] * xy[j + 1] - xy[j] * xy[i + 1];
        const double d = std::hypot(xy[i], xy[i + 1]);
        EXPECT_GT(d, r - width / 2 - 0.5);
        EXPECT_LT(d, r + width / 2 + 0.5);
    }
    EXPECT_NEAR(std::fabs(twice) / 2, 2 * kPi * r * width, 0.01 * 2 * kPi * r * width);
}

// ================================================================ edits

TEST(Wire, ScalingTransformingAndGrowing)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 1000, 0, 1000, 500}, 100, weExtended, 3);
    TVorObject* o = w->Size(0, 0, 2, 3);
    ASSERT_NE(o, nullptr);
    // Factors 2 and 3 would give the two legs different widths, which one wire cannot hold, so the
    // outline is scaled as a polygon. With -2 and 2 the sizes agree and the wire survives,
    // mirrored and with width 200.
    EXPECT_EQ(o->Kind(), okPoly);
    EXPECT_EQ(o->GetLayer(), 3);
    o = w->Size(0, 0, -2, 2);
    ASSERT_EQ(o->Kind(), okWire);
    EXPECT_EQ(WirePoints(o), (std::vector<double>{0, 0, -2000, 0, -2000, 1000}));
    EXPECT_EQ(static_cast<TDpWire*>(o)->GetWidth(), 200);
    EXPECT_EQ(static_cast<TDpWire*>(o)->GetStyle(), weExtended);
    // The word just behind the result is zero, so an edit needs one word more than the record's
    // own length.
    EXPECT_EQ(o->Words()[o->Length()], 0u);

    const TVorMatrix mirror(-2, 0, 0, 2, 10, 0);
    o = w->Transform(&mirror);
    ASSERT_EQ(o->Kind(), okWire);
    EXPECT_EQ(WirePoints(o), (std::vector<double>{10, 0, -1990, 0, -1990, 1000}));
    EXPECT_EQ(static_cast<TDpWire*>(o)->GetWidth(), 200);
    TVorMatrix turn;
    // A turn scales both directions alike and keeps the wire; the stretch by 2 in y only, further
    // down, makes a polygon.
    turn.Rotate(0, 0, 30.0);
    EXPECT_EQ(w->Transform(&turn)->Kind(), okWire);
    const TVorMatrix stretch(1, 0, 0, 2, 0, 0);
    EXPECT_EQ(w->Transform(&stretch)->Kind(), okPoly);

    o = w->Rotate(0, 0, 90);
    EXPECT_EQ(WirePoints(o), (std::vector<double>{0, 0, 0, 1000, -500, 1000}));
    o = w->Move(0.5, 0);
    EXPECT_TRUE(o->HasFlag(ofFine));
    // The form is chosen anew from the moved coordinates: half a unit out needs the fine form,
    // half a unit back returns to whole numbers and the compact one.
    o = static_cast<TDpWire*>(o)->Move(-0.5, 0);
    EXPECT_FALSE(o->HasFlag(ofFine));

    // Grow and shrink change the width; nothing is left once it would not
    // stay positive.
    o = w->GrowShrink(-40, false).Records();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(static_cast<TDpWire*>(o)->GetWidth(), 20);
    EXPECT_EQ(o->Words()[o->Length()], 0u);
    // The amount applies to both sides: -40 leaves 100 - 80 = 20, while -50 leaves exactly 0,
    // which already counts as nothing.
    EXPECT_EQ(w->GrowShrink(-50, false).Kind(), TShapes::TKind::Nothing);
    EXPECT_EQ(w->GrowShrink(-80, true).Kind(), TShapes::TKind::Nothing);
    EXPECT_EQ(static_cast<TDpWire*>(w->GrowShrink(25, false).Records())->GetWidth(), 150);

    // Node numbers may come in any order, and 7 is ignored because the wire has only nodes 0 to 2.
    // The other two move by (10, 20).
    const unsigned nodes[] = {2, 7, 0};
    o = w->CalcEditedObject(nodes, 3, 10, 20);
    EXPECT_EQ(WirePoints(o), (std::vector<double>{10, 20, 1000, 0, 1010, 520}));

    // The polygon is the outline on the polygon grid.
    TQ5Engine engine;
    engine.PolygonGrid = 10;
    engine.WireCorners = wcMitered;
    w = b.Wire({0, 0, 1003, 0}, 100, weFlat);
    o = w->Polygon();
    ASSERT_EQ(o->Kind(), okPoly);
    const auto* p = static_cast<const TDpPoly*>(o);
    EXPECT_EQ(std::vector<double>(p->Points(), p->Points() + 8), (std::vector<double>{0, 50, 0, -50, 1000, -50, 1000, 50}));

    CrossSectionData data;
    data.Init(8, 2000);
    w->CrossSection(2000, &data);
    EXPECT_EQ(std::vector<double>(data.values, data.values + data.count), (std::vector<double>{1000, 2000}));
}

TEST(Wire, HitTests)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 1000, 0, 1000, 1000}, 100, weExtended);
    // The edge itself belongs to the inside: 50 from the centre line is in, 51 is out.
    EXPECT_TRUE(w->InteriorAt(500, 50));
    EXPECT_FALSE(w->InteriorAt(500, 51));
    EXPECT_TRUE(w->InteriorAt(1050, 500));
    // Caps are not part of the inside, whatever the end style.
    EXPECT_FALSE(w->InteriorAt(-10, 0));
    EXPECT_FALSE(b.Wire({5, 5}, 100, weRound)->InteriorAt(5, 5));

    w = b.Wire({0, 0, 1000, 0, 1000, 1000}, 100, weFlat);
    // What counts is the distance to the side lines at y = 50 and y = -50, so the centre line, 50
    // from both, is a miss. The wire's own vertices are hit too: (1003, 4) lies exactly 5 from
    // (1000, 0), and the tolerance is inclusive.
    EXPECT_TRUE(w->OutlineAt(500, 55, 10));
    EXPECT_TRUE(w->OutlineAt(500, -45, 10));
    EXPECT_FALSE(w->OutlineAt(500, 0, 10));
    EXPECT_TRUE(w->OutlineAt(1003, 4, 5));   // near the inner vertex
    EXPECT_FALSE(w->OutlineAt(2000, 0, 10));
    TDpWire* dot = b.Wire({5, 5}, 100, weRound);
    EXPECT_TRUE(dot->OutlineAt(8, 9, 5));
    // A one-point wire is hit only near its point, not on the circle of radius 50 that it is drawn
    // as.
    EXPECT_FALSE(dot->OutlineAt(5, 55, 5));

    w = b.Wire({0, 0, 1000, 0, 1000, 1000}, 100, weFlat);
    // With true all points must lie in the range; the width is ignored, since the sides reach 50
    // beyond it. With false a part is enough, such as the one corner at (1000, 0).
    EXPECT_TRUE(w->InRange(0, 0, 1000, 1000, true));
    EXPECT_FALSE(w->InRange(0, 0, 1000, 999, true));
    EXPECT_TRUE(w->InRange(900, -10, 1100, 10, false));
    EXPECT_FALSE(w->InRange(200, 200, 800, 800, false));
    EXPECT_FALSE(w->InRange(5000, 5000, 6000, 6000, true));
    EXPECT_EQ(w->NumNodesInRange(0, 0, 1000, 0), 2u);
    double xy[2];
    w->GetSelectNode(xy);
    EXPECT_EQ(xy[0], 0);
    double x1, y1, x2, y2;
    w->EndNodes(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<double>({x1, y1, x2, y2}), (std::vector<double>{0, 0, 1000, 1000}));
    double ex = 30, ey = 40;
    // The point moves away from the other end by the given length: (30, 40) has direction (0.6,
    // 0.8), so 5 more gives (33, 44). When both ends coincide there is no direction and the point
    // stays where it is.
    TDpWire::ExtendWireSegment(ex, ey, 0, 0, 5);
    EXPECT_NEAR(ex, 33, 1e-12);
    EXPECT_NEAR(ey, 44, 1e-12);
    TDpWire::ExtendWireSegment(ex, ey, ex, ey, 5);
    EXPECT_NEAR(ex, 33, 1e-12);

    // The same questions through the base type must reach the wire's own answers.
    TVorObject* o = w;
    EXPECT_EQ(o->NumEditNodes(), 3u);
    EXPECT_TRUE(o->InteriorAt(1000, 500));
    EXPECT_EQ(o->NumNodesInRange(0, 0, 1000, 1000), 3u);
}

// ================================================================ drawing

TEST(WireDrawing, OutlineCentreLineAndPieces)
{
    // These values fit the size plus 3, cut to a whole number and limited to 180.
    EXPECT_EQ(TDpWire::DrawingEndSegments(10), 13);
    EXPECT_EQ(TDpWire::DrawingEndSegments(176.5), 179);
    EXPECT_EQ(TDpWire::DrawingEndSegments(200), 180);

    Buf b;
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // 1000 units on 100 pixels make 10 units per pixel, and y runs upwards: (250, 250) lands
        // at pixel (25, 75). The thread object is gone before the pixels are read.
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        b.Wire({100, 500, 900, 500}, 100, weFlat)->Draw(&thread);
        // Thinner than 1.5 pixels: the centre line.
        b.Wire({100, 100, 400, 400}, 5, weFlat)->Draw(&thread);
        // A folding wire goes piece by piece; under a matrix.
        const TVorMatrix up(1, 0, 0, 1, 0, 700);
        // The matrix lifts the wire by 700, to around pixel row 30. Pixel column 7 lies left of
        // the start at x = 100, so only the round cap can have coloured it.
        b.Wire({100, 0, 400, 0, 400, 20, 100, 20}, 100, weRound)->Draw(&thread, &up);
    }
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, 47), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, 40), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(25, 75), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(25, 72), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(25, 29), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(7, 29), QColor(Qt::black));   // round start cap
    EXPECT_EQ(image.pixelColor(60, 29), QColor(Qt::white));
}

// ================================================================ writers

TEST(WireWriters, CifStyleCommentsAndLines)
{
    Buf b;
    // WriteCIF takes no target. The output goes to the writer object created last, so each
    // TSaveCIF further down takes over from the one before it.
    TSaveCIF cif;
    TVorObject* w = b.Wire({0, 0, 10, 0}, 2, weFlat);
    w->WriteCIF();
    w->WriteCIF();
    // The style comment is written only when the style differs from the writer's current one, so
    // the second wire goes out without it.
    EXPECT_EQ(cif.Output(), "(VorWireStyle 1);\r\nW 2 0 0 10 0;\r\nW 2 0 0 10 0;\r\n");
    EXPECT_TRUE(cif.NonStandardWires);
    EXPECT_FALSE(cif.SingleNodeWires);
    // The next symbol definition starts without a style.
    cif.WireStyle = -1;
    w->WriteCIF();
    EXPECT_EQ(cif.Output().substr(cif.Output().size() - 34), "(VorWireStyle 1);\r\nW 2 0 0 10 0;\r\n");

    std::vector<double> pts;
    for (int i = 0; i < 12; ++i) {
        pts.push_back(i);
        pts.push_back(0);
    }
    TSaveCIF twelve;
    // Setting the writer's style beforehand suppresses the comment, leaving only the line breaking
    // to look at: a new line after every five points.
    twelve.WireStyle = weRound;
    b.Wire(pts, 4, weRound)->WriteCIF();
    EXPECT_EQ(twelve.Output(), "W 4 0 0 1 0 2 0 3 0 4 0\r\n 5 0 6 0 7 0 8 0 9 0\r\n 10 0 11 0;\r\n");
    EXPECT_FALSE(twelve.NonStandardWires);

    TSaveCIF one;
    b.Wire({5, 5}, 4, weRound)->WriteCIF();
    EXPECT_EQ(one.Output(), "(VorWireStyle 0);\r\nW 4 5 5;\r\n");
    EXPECT_TRUE(one.SingleNodeWires);
}

TEST(WireWriters, CifWithoutExtensions)
{
    Buf b;
    TSaveCIF plain;
    plain.NoVorantExtensions = true;
    b.Wire({0, 0, 10, 0}, 2, weFlat)->WriteCIF();
    // Plain CIF cannot mark a flat end, so the wire goes out as its outline polygon. The round
    // wire after it stays a W command, checked from character 24, the length of this line.
    EXPECT_EQ(plain.Output(), "P 0 1 0 -1 10 -1 10 1;\r\n");
    b.Wire({0, 0, 10, 0}, 2, weRound)->WriteCIF();
    EXPECT_EQ(plain.Output().substr(24), "W 2 0 0 10 0;\r\n");
    EXPECT_FALSE(plain.NonStandardWires);

    // The measuring pass narrows the unit without writing or changing state.
    TSaveCIF measure;
    measure.MeasuringPass = true;
    measure.CurrentUnit = 1000;
    b.Wire({0, 0, 1000, 500}, 100, weFlat)->WriteCIF();
    EXPECT_EQ(measure.Output(), "");
    EXPECT_EQ(measure.WireStyle, -1);
    EXPECT_FALSE(measure.NonStandardWires);
    // The coordinate 500 and the width 100 are no multiples of 1000, but both are multiples of
    // 100.
    EXPECT_DOUBLE_EQ(measure.CurrentUnit, 100);
}

TEST(WireWriters, UnitOfWidthAndPoints)
{
    Buf b;
    // The result is the largest power of ten, no greater than the argument, that divides the width
    // and all coordinates: 300 and 1200 bring 1000 down to 100. The argument is an upper limit, so
    // starting at 0.001 stays at 0.001.
    EXPECT_DOUBLE_EQ(b.Wire({0, 0, 300, 0, 300, 1200}, 1000, weRound)->Unit(1000), 100);
    EXPECT_DOUBLE_EQ(b.Wire({0, 0, 3000, 0}, 1000, weRound)->Unit(1000), 1000);
    EXPECT_DOUBLE_EQ(b.Wire({0, 0, 0.5, 0}, 1000, weRound)->Unit(1000), 0.1);
    EXPECT_DOUBLE_EQ(b.Wire({0, 0, 0.001, 0}, 1000, weRound)->Unit(1000), 0.001);
    EXPECT_DOUBLE_EQ(b.Wire({0, 0, 3000, 0}, 20, weRound)->Unit(1000), 10);
    EXPECT_DOUBLE_EQ(b.Wire({0, 0, 3000, 0}, 20, weRound)->Unit(0.001), 0.001);
    // Without extensions a flat wire is written as its outline: the width
    // does not count, the outline's points do.
    TSaveCIF plain;
    plain.NoVorantExtensions = true;
    // The outline lies 10 to each side of the centre line, and these 10s set the unit. For width
    // 2000 the sides lie at 1000 and the unit stays.
    EXPECT_DOUBLE_EQ(b.Wire({0, 0, 3000, 0}, 20, weFlat)->Unit(1000), 10);
    EXPECT_DOUBLE_EQ(b.Wire({0, 0, 3000, 0}, 2000, weFlat)->Unit(1000), 1000);
}

TEST(WireWriters, GdsPaths)
{
    Buf b;
    OneLayer l;
    TSaveGDS gds;
    gds.Layers = &l.layer;
    TVorObject* w = b.Wire({0, 0, 1000, 0}, 100, weExtended);
    w->WriteGDS();
    EXPECT_EQ(Hex(gds.Output()), "00 04 09 00 00 06 0d 02 00 05 00 06 0e 02 00 00 00 06 21 02 00 02 "
                                 "00 08 0f 03 00 00 00 64 00 14 10 03 00 00 00 00 00 00 00 00 "
                                 "00 00 03 e8 00 00 00 00 00 04 11 00");
    EXPECT_FALSE(gds.WireOver200);

    // Path types 1 for round ends and 0 for all but extended ones.
    for (const auto& [style, type] : {std::pair<int, int>{weRound, 1}, {weFlat, 0}, {7, 0}}) {
        TSaveGDS one;
        b.Wire({0, 0, 1000, 0}, 100, style)->WriteGDS();
        // The records before the width take 4 + 6 + 6 + 6 = 22 bytes, so byte 21 is the last one
        // of the path type.
        EXPECT_EQ(static_cast<unsigned char>(one.Output()[21]), type) << style;
    }

    // 8192 points: one path of 8191 points and one of 2 that starts at the
    // last point written.
    std::vector<double> pts;
    for (int i = 0; i < 8192; ++i) {
        pts.push_back(i);
        pts.push_back(0);
    }
    TSaveGDS big;
    // Even the compact form of 8192 points is too long for a Buf. MaxRecordLength gives the bound
    // before the form is known, and one word is added behind it.
    std::vector<uint64_t> room(TDpWire::MaxRecordLength(8192) + 1);
    auto* long_wire = reinterpret_cast<TDpWire*>(room.data());
    long_wire->Assign(pts.data(), 8192, 10, weFlat, 1);
    static_cast<TVorObject*>(long_wire)->WriteGDS();
    EXPECT_TRUE(big.WireOver200);
    EXPECT_TRUE(big.WireSplit);
    const std::string& out = big.Output();
    // A GDS record length has 16 bits. 8191 points of 8 bytes and the 4-byte head make 65532,
    // which still fits; one more point would not.
    const size_t first = 4 + 6 + 6 + 6 + 8 + 4 + 8 * 8191 + 4;
    ASSERT_EQ(out.size(), first + 4 + 6 + 6 + 6 + 8 + 4 + 16 + 4);
    // Skipping 30 bytes of the second path leads to its coordinate record, 4 + 2 * 8 = 20 bytes
    // long. It begins at x = 8190, the end of the first path, so the two pieces join without a
    // gap.
    EXPECT_EQ(Hex(out.substr(first + 30, 20)),
              "00 14 10 03 00 00 1f fe 00 00 00 00 00 00 1f ff 00 00 00 00");

    // A layer that is not exported writes nothing.
    TSaveGDS other;
    other.AllLayers = false;
    other.LayerId = 2;
    // w points into b, which by now holds the last wire of the style loop. Only its layer 1
    // matters here, as the writer accepts layer 2.
    w->WriteGDS();
    EXPECT_EQ(other.Output(), "");
}

TEST(WireWriters, OasisPathsWithCircles)
{
    Buf b;
    OneLayer l;
    TSaveOASIS oasis;
    oasis.Layers = &l.layer;
    b.Wire({0, 0, 1000, 0}, 100, weFlat)->WriteOASIS();
    EXPECT_EQ(Hex(oasis.Output()), "16 e3 05 00 f4 03 05 04 01 80 e2 09");
    const size_t before = oasis.Output().size();
    // An OASIS path has no round end of its own, so the wire is written as a flat path plus
    // circles. The same writer is used again, and only what differs from its modal state is
    // repeated.
    b.Wire({0, 0, 1000, 0}, 100, weRound)->WriteOASIS();
    // Modal layer, datatype and half width; then a circle at each end.
    EXPECT_EQ(Hex(oasis.Output().substr(before)), "16 a0 05 04 01 80 e2 09 1b 20 f4 03 1b 10 a0 9c 01");
    TSaveOASIS ext;
    ext.Layers = &l.layer;
    b.Wire({0, 0, 0, 1000}, 100, weExtended)->WriteOASIS();
    EXPECT_EQ(Hex(ext.Output()), "16 e3 05 00 f4 03 0a 04 01 82 e2 09");
    TSaveOASIS dot;
    b.Wire({5, 5}, 100, weRound)->WriteOASIS();
    EXPECT_EQ(dot.Output(), "");
    // Values away from the defaults, so that the reset shows. The trapezoid type returns to -1
    // rather than 0.
    dot.ModalHalfWidth = 7;
    dot.ModalRadius = 7;
    dot.ModalCTrapezoidType = 3;
    dot.ResetModal();
    EXPECT_EQ(dot.ModalHalfWidth, 0u);
    EXPECT_EQ(dot.ModalRadius, 0);
    EXPECT_EQ(dot.ModalCTrapezoidType, -1);
}

TEST(WireWriters, DxfOutlineOrCentreLine)
{
    Buf b;
    OneLayer l;
    const auto vertices = [](const std::string& s) {
        size_t n = 0;
        for (size_t p = s.find("VERTEX"); p != std::string::npos; p = s.find("VERTEX", p + 1))
            ++n;
        return n;
    };
    {
        TSaveDXF dxf;
        dxf.Layers = &l.layer;
        b.Wire({0, 0, 1000, 0}, 100, weFlat)->WriteDXF();
        // Four corners of the outline and one more vertex. The coordinates come out divided by
        // 1000, so the corner (1000, -50) reads 1.000000 and -0.050000.
        EXPECT_EQ(vertices(dxf.Output()), 5u);
        EXPECT_NE(dxf.Output().find(" 10\r\n1.000000\r\n 20\r\n-0.050000\r\n"), std::string::npos);
    }
    {
        TSaveDXF dxf;
        dxf.Layers = &l.layer;
        // Width 0 has no outline to write, so the three points of the centre line are written
        // instead.
        b.Wire({0, 0, 1000, 0, 1000, 1000}, 0, weFlat)->WriteDXF();
        EXPECT_EQ(vertices(dxf.Output()), 3u);
        EXPECT_NE(dxf.Output().find(" 10\r\n1.000000\r\n 20\r\n1.000000\r\n"), std::string::npos);
    }
}

// ================================================================ texts

TEST(WireTexts, ScriptsAndInformation)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 100000, 0, 100000, 100000}, 10000, weRound);
    std::string s;
    w->Matlab_script(&s);
    // Lengths are divided by 1000, so 100000 reads 100 and width 10000 reads 10. Each script call
    // replaces the text, which is why one string serves for all three.
    EXPECT_EQ(s, "wire(0,10,[0 0; 100 0; 100 100]);  ");
    w->C_script(&s);
    EXPECT_EQ(s, "va_wire(3,0,10,0,0,100,0,100,100);  ");
    w->Lua_script(&s);
    EXPECT_EQ(s, "wire(0,10,{0,0,100,0,100,100});  ");

    std::vector<double> pts;
    for (int i = 0; i < 10; ++i) {
        pts.push_back(1000.0 * i);
        pts.push_back(0);
    }
    b.Wire(pts, 500, weFlat)->Lua_script(&s);
    // A line break follows the ninth point, and the comma stays in front of it so that the list
    // remains valid.
    EXPECT_EQ(s, "wire(1,0.5,{0,0,1,0,2,0,3,0,4,0,5,0,6,0,7,0,8,0,\r\n9,0});  ");

    w = b.Wire({0, 0, 1000, 0, 1000, 2000}, 100, weFlat);
    w->PrintInfo(&s, false);
    // Width and Height describe the box including the half width, 1.05 + 0.05 = 1.1; the wire's
    // own width appears as Thickness.
    EXPECT_EQ(s, "Wire, (-0.05,-0.05), (1.05,2.05), Width: 1.1, Height: 2.1, Thickness: 0.1, Number of nodes: 3");
    w->PrintInfo(&s, true);
    // With true the text describes the last segment, from (1000, 0) to (1000, 2000). A one-point
    // wire has no segment, so its text ends after the box.
    EXPECT_EQ(s, "Wire, (-0.05,-0.05), (1.05,2.05), dx: 0, dy: 2, angle: 90");
    Buf dot;
    dot.Wire({1000, 1000}, 100, weFlat)->PrintInfo(&s, true);
    EXPECT_EQ(s, "Wire, (0.95,0.95), (1.05,1.05)");
    s = "row ";
    static_cast<TVorObject*>(w)->ObjectInfo(&s);
    // ObjectInfo appends to the string, unlike PrintInfo, which replaces it.
    EXPECT_EQ(s, "row 3 nodes");
    static_cast<TVorObject*>(w)->PrintInfo(&s);
    EXPECT_EQ(s.substr(0, 5), "Wire,");
}

TEST(Wire, PropertiesAndTheDefaults)
{
    Buf b;
    TDpWire* w = b.Wire({0, 0, 1000, 0}, 100, weFlat, 2);
    TQ5Engine engine;
    // The engine's defaults differ from the wire's values, so the checks in the hook show that the
    // dialog is filled from the record.
    engine.WireThickness = 5;
    engine.WireStyle = 0;
    {
        DialogAnswer answer([](const char* entry, void* v) {
            EXPECT_STREQ(entry, "DoWireDlg");
            auto* s = static_cast<WireSettings*>(v);
            EXPECT_EQ(s->Count, 2);
            EXPECT_EQ(s->Nodes[2], 1000);
            EXPECT_EQ(s->Width, 100);
            EXPECT_EQ(s->EndStyle, weFlat);
            EXPECT_EQ(s->LayerId, 2);
            EXPECT_FALSE(s->MakeDefault);
            // Nodes holds x and y in turn, so the third point goes into entries 4 and 5. It
            // becomes part of the wire only once Count is raised too.
            s->Nodes[4] = 1000;
            s->Nodes[5] = 1000;
            s->Count = 3;
            s->Width = 250;
            s->EndStyle = weExtended;
            s->MakeDefault = true;
            return true;
        });
        const TVorObject* o = w->EditProperties(nullptr).Record();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(WirePoints(o), (std::vector<double>{0, 0, 1000, 0, 1000, 1000}));
        EXPECT_EQ(static_cast<const TDpWire*>(o)->GetWidth(), 250);
        // MakeDefault also stores the new width and end style in the engine.
        EXPECT_EQ(engine.WireThickness, 250);
        EXPECT_EQ(engine.WireStyle, weExtended);
    }
    // A hook that returns false stands for a cancelled dialog, and no record is returned. The
    // first answer's scope has already ended, so the two hooks do not overlap.
    DialogAnswer cancel([](const char*, void*) { return false; });
    EXPECT_EQ(w->EditProperties(nullptr).Record(), nullptr);
}
