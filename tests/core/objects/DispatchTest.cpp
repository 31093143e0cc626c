/*
 * Checks the behaviour that object records share: the answers of kinds that lack an operation,
 * nodes and snapping, the routing to the CIF writer, hit-test geometry and the choice of a unit.
 * Records are laid at separate word offsets of one zeroed buffer and called there directly,
 * without a layout. A TQ5Engine and a TSaveCIF make themselves the global Engine and
 * CurrentCIFWriter while they live, so the tests keep them in inner blocks and check that the
 * global is null afterwards. The geometry and unit tests work on plain numbers and need neither.
 */
#include "core/document/Q5Engine.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorSnapItem.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

struct Buf {
    std::array<uint64_t, 256> w{};
    // The offset counts 64-bit words, not bytes. Offsets must leave room for the record before: a
    // text of three characters takes 21 words, so the one at 30 ends at 51.
    template <class T> T* At(size_t word = 0) { return reinterpret_cast<T*>(w.data() + word); }
};

} // namespace

TEST(Dispatch, DefaultsOfKindsWithoutTheOperation)
{
    Buf b;
    auto* p = b.At<TDpParameter>();
    p->Assign(u"w", 1, 0, 2);
    EXPECT_EQ(p->Rotate(0, 0, 90), nullptr);
    EXPECT_EQ(p->Move(1, 1), nullptr);
    double x0 = 7, y0 = 8, x1 = 9, y1 = 10;
    p->GetObjectBounds(x0, y0, x1, y1);
    // 7 + 8 + 9 + 10 is 34: a parameter has no bounds and leaves the four values alone.
    EXPECT_EQ(x0 + y0 + x1 + y1, 34);
    EXPECT_EQ(p->Unit(10), 10);

    const double origin[2] = {0, 0};
    auto* g = b.At<TDpGroup>(20);
    g->Assign(origin, 0, 0);
    EXPECT_EQ(g->Polygon(), nullptr);
    EXPECT_EQ(g->NumEditNodes(), 0u);
    double xy[2] = {-1, -1};
    g->CalcEditNodes(xy);
    EXPECT_EQ(xy[0], -1);
    // A group has no nodes to edit, so the result is an unchanged copy. A zero word must follow
    // it, because a walk over the records ends there.
    TVorObject* copy = g->CalcEditedObject(nullptr, 0, 5, 5);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsEqual(g));
    EXPECT_EQ(copy->Words()[copy->Length()], 0u);

    auto* t = b.At<TDpScript>(30);
    t->AssignText(nullptr, nullptr, 10, u"abc", 0, 1);
    EXPECT_EQ(t->Polygon(), nullptr);
    // Built in place in the buffer, which owns the storage, so there is nothing to delete.
    auto* s = new (b.At<void>(60)) TDpSymbol();
    EXPECT_EQ(s->Polygon(), nullptr);

    // A snap node offers one edit node: its select node.
    auto* n = b.At<TDpSnapNode>(90);
    n->Assign(3, 4, 0, 1);
    EXPECT_EQ(n->NumEditNodes(), 1u);
    xy[0] = xy[1] = -1;
    n->CalcEditNodes(xy);
    EXPECT_EQ(xy[0], 3);
    EXPECT_EQ(xy[1], 4);
}

TEST(Dispatch, FindSnapNode)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 10, 10, 1);
    double nx = 0, ny = 0;
    // The nearest corner is 10, 0 at a distance of 4. A limit of 6 accepts it and a limit of
    // exactly 4 does not.
    EXPECT_TRUE(r->FindSnapNode(10, 4, nx, ny, 6));
    EXPECT_EQ(nx, 10);
    EXPECT_EQ(ny, 0);
    EXPECT_FALSE(r->FindSnapNode(10, 4, nx, ny, 4));
    // A tie goes to the first corner in order.
    EXPECT_TRUE(r->FindSnapNode(5, 0, nx, ny, 6));
    EXPECT_EQ(nx, 0);

    auto* m = b.At<TDpMeasurement>(10);
    m->Assign(0, 0, 100, 50);
    EXPECT_TRUE(m->FindSnapNode(98, 49, nx, ny, 5));
    EXPECT_EQ(nx, 100);

    auto* box = b.At<TDpBox>(20);
    box->Assign(0, 0, 20, 10, 90, 1);
    // The box is 20 by 10 about 0, 0; a turn by 90 degrees brings a corner to 5, -10.
    EXPECT_TRUE(box->FindSnapNode(5, -10, nx, ny, 1));
    EXPECT_NEAR(nx, 5, 1e-9);
    EXPECT_NEAR(ny, -10, 1e-9);

    auto* p = b.At<TDpParameter>(30);
    p->Assign(u"w", 1, 0, 2);
    EXPECT_FALSE(p->FindSnapNode(0, 0, nx, ny, 1e9));
}

TEST(Dispatch, CircleNodesFollowTheEngine)
{
    Buf b;
    auto* c = b.At<TDpCircle>();
    c->Assign(0, 0, 100, 2);
    std::vector<TVorSnapItem> nodes;
    c->GetNodes(nodes);
    // Without an engine a circle is given 72 nodes; inside the block the engine's segment count
    // takes over.
    ASSERT_EQ(nodes.size(), 72u);
    EXPECT_EQ(nodes[0].x, 100);
    EXPECT_EQ(nodes[0].layer, 2);
    EXPECT_EQ(nodes[0].angle, TVorSnapItem::kNoDirection);
    {
        TQ5Engine engine;
        engine.CircleNumSegments = 4;
        engine.PolygonGrid = 30;
        nodes.clear();
        c->GetNodes(nodes);
        ASSERT_EQ(nodes.size(), 4u);
        EXPECT_EQ(nodes[1].x, 0);
        // The second of four nodes would be at 0, 100; on a grid of 30 it moves to 90.
        EXPECT_EQ(nodes[1].y, 90);
        double nx, ny;
        EXPECT_TRUE(c->FindSnapNode(0, 95, nx, ny, 6));
        EXPECT_EQ(ny, 90);
    }
    EXPECT_EQ(Engine, nullptr);
}

TEST(Dispatch, SnapNodesAndNodes)
{
    Buf b;
    auto* w = b.At<TDpWire>();
    const double pts[] = {0, 0, 50, 0, 50, 80};
    w->Assign(pts, 3, 10, 0, 4);
    std::vector<TVorSnapItem> list;
    w->GetSnapNodes(list);
    // Snap nodes of a wire are its two ends; GetNodes also gives the bend between them.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].x, 50);
    EXPECT_EQ(list[1].y, 80);
    EXPECT_EQ(list[1].layer, 4);
    list.clear();
    w->GetNodes(list);
    EXPECT_EQ(list.size(), 3u);

    auto* n = b.At<TDpSnapNode>(20);
    n->Assign(1, 2, 45, 3);
    list.clear();
    n->GetNodes(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].angle, 45);

    auto* poly = b.At<TDpPoly>(30);
    poly->Assign(static_cast<const double*>(nullptr), 0, 1);
    list.clear();
    poly->GetNodes(list);
    EXPECT_TRUE(list.empty());

    auto* r = b.At<TDpRect>(40);
    r->Assign(0, 0, 10, 10, 1);
    list.clear();
    r->GetSnapNodes(list);
    EXPECT_TRUE(list.empty());
    r->GetNodes(list);
    EXPECT_EQ(list.size(), 4u);
}

TEST(Dispatch, CifRoutingCountsAndChecksTheLayer)
{
    Buf b;
    auto* r = b.At<TDpRect>();
    r->Assign(0, 0, 10, 10, 3);
    auto* s = new (b.At<void>(10)) TDpSymbol();
    const double origin[2] = {0, 0};
    auto* g = b.At<TDpGroup>(40);
    g->Assign(origin, 0, 0);
    {
        TSaveCIF cif;
        EXPECT_EQ(CurrentCIFWriter, &cif);
        cif.AllLayers = false;
        cif.LayerId = 5;
        r->WriteCIF();
        s->WriteCIF();
        // The rectangle is on layer 3 while the writer is set to layer 5, yet it is counted and
        // its layer becomes the current one.
        EXPECT_EQ(cif.ObjectCount, 2);
        EXPECT_EQ(cif.CurrentLayer(), 3);

        cif.Flatten = true;
        s->WriteCIF();
        // When flattening, a symbol reference is not counted; in a measuring pass neither the
        // rectangle nor the group is.
        EXPECT_EQ(cif.ObjectCount, 2);
        cif.MeasuringPass = true;
        r->WriteCIF();
        EXPECT_EQ(cif.ObjectCount, 2);
        TVorMatrix m;
        g->WriteCIF(&m);
        EXPECT_EQ(cif.ObjectCount, 2);
        cif.MeasuringPass = false;
        g->WriteCIF(&m);
        EXPECT_EQ(cif.ObjectCount, 3);
    }
    EXPECT_EQ(CurrentCIFWriter, nullptr);
}

TEST(Dispatch, HitTestGeometry)
{
    const double sq[] = {0, 0, 10, 0, 10, 10, 0, 10};
    EXPECT_TRUE(TVorObject::PointInPolygon(5, 5, sq, 4));
    // The left and bottom edges belong to the polygon, the right and top ones do not, so a point
    // on the border of two adjoining squares is in one of them.
    EXPECT_TRUE(TVorObject::PointInPolygon(0, 0, sq, 4));
    EXPECT_FALSE(TVorObject::PointInPolygon(10, 5, sq, 4));
    EXPECT_FALSE(TVorObject::PointInPolygon(5, 10, sq, 4));
    EXPECT_FALSE(TVorObject::PointInPolygon(5, 5, sq, 0));

    double x, y;
    // A line is a point and a slope: y = x and y = 2 - x meet at 1, 1.
    TVorObject::LineIntersection(0, 0, 1, 0, 2, -1, x, y);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);
    EXPECT_DOUBLE_EQ(TVorObject::DistanceToLine(0, 3, 0, 5, 7), 4);
    EXPECT_NEAR(TVorObject::DistanceToLine(0, 0, 1, 0, 2), std::sqrt(2.0), 1e-12);

    EXPECT_TRUE(TVorObject::ValueInRange(5, 10, 0));
    EXPECT_TRUE(TVorObject::ValueInRange(0, 10, 0));
    EXPECT_FALSE(TVorObject::ValueInRange(11, 10, 0));

    EXPECT_DOUBLE_EQ(TVorObject::DistanceToLineSegment(0, 0, 0, 10, 3, 5), 3);
    // -1 means that the foot of the perpendicular falls outside the segment, so a caller must rule
    // it out before comparing with a limit.
    EXPECT_EQ(TVorObject::DistanceToLineSegment(0, 0, 0, 10, 3, 11), -1.0);
    EXPECT_DOUBLE_EQ(TVorObject::DistanceToLineSegment(0, 0, 10, 0, 4, -2), 2);
    EXPECT_EQ(TVorObject::DistanceToLineSegment(0, 0, 10, 0, -1, 0), -1.0);
    EXPECT_NEAR(TVorObject::DistanceToLineSegment(0, 0, 10, 10, 0, 10), std::sqrt(50.0), 1e-12);
    EXPECT_EQ(TVorObject::DistanceToLineSegment(0, 0, 10, 10, 20, 21), -1.0);

    const double pts[] = {0, 0, 3, 0, 0, 3};
    EXPECT_EQ(NearestNode(1.5, 0, pts, 3, 4), 0);
    // The limit is a squared distance, unlike that of FindSnapNode: the nearest points are 5 away
    // when squared, more than 4. In the line above, 2.25 passes and the tie goes to the first
    // point.
    EXPECT_EQ(NearestNode(2, 2, pts, 3, 4), -1);
}

TEST(Dispatch, UnitPattern)
{
    struct Case {
        double u;
        std::vector<int64_t> values;
        bool thousandths;
        int64_t factor;
        double want;
    };
    // The unit drops in steps of ten until it divides every value. 200 and 450 take 100 down to
    // 10. A factor divides the values first: 401 / 2 = 200.5 needs 0.1. With thousandths set, 2500
    // stands for 2.5, which also gives 0.1.
    const Case cases[] = {
        {1, {3, 5}, false, 1, 1},
        {0.0005, {3}, true, 1, 0.001},
        {100, {200, 400}, false, 1, 100},
        {100, {200, 401}, false, 1, 1},
        {100, {200, 401}, false, 2, 0.1},
        {100, {200, 450}, false, 1, 10},
        {1000, {2000, 3500}, false, 1, 100},
        {10, {20, 40}, false, 2, 10},
        {10, {10, 20}, false, 2, 1},
        {1, {2000, 2500}, true, 1, 0.1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TVorObject::UnitOfValues(c.u, c.values.data(), static_cast<unsigned>(c.values.size()),
                                                  c.thousandths, c.factor),
                         c.want)
            << c.u;
}
