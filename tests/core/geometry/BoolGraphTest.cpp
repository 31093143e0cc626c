/*
 * Checks the layers below the engine's operations on hand-built graphs: nodes and links, line
 * geometry, and the passes that merge nodes, simplify outlines and split links at crossings. A
 * shared fixture sets both grids to 1, so coordinates in the tests are the stored integers, and
 * sets the marge to 10. Nodes are held by the links that meet in them and are deleted with the
 * last one, so tests look at link counts to see whether the structure is still right.
 */
#include "core/geometry/BoolEngine.h"
#include "core/geometry/BoolGraph.h"
#include "core/geometry/BoolLine.h"
#include "core/geometry/BoolNode.h"

#include <gtest/gtest.h>

namespace {

struct GraphFixture : ::testing::Test {
    // Must be declared before graph, which takes its address on construction.
    Bool_Engine engine;
    Bool_Graph graph{&engine};

    GraphFixture()
    {
        engine.SetGrid(1);
        engine.SetDGrid(1);
        engine.SetMarge(10);
    }
    Bool_Node* Node(int64_t x, int64_t y) { return new (&engine) Bool_Node(x, y, &engine); }
    // A closed ring through the points.
    void Ring(std::initializer_list<std::pair<int64_t, int64_t>> pts, int32_t number = 1)
    {
        // Each node is created once and shared by the two links that meet there, so a ring of n
        // points has n links and each node has two.
        std::vector<Bool_Node*> nodes;
        for (const auto& [x, y] : pts) nodes.push_back(Node(x, y));
        for (size_t i = 0; i < nodes.size(); ++i) graph.AddLink(nodes[i], nodes[(i + 1) % nodes.size()], number);
    }
};

} // namespace

TEST_F(GraphFixture, MergingAndRemovingLinksKeepsNodesRight)
{
    Bool_Node* a = Node(0, 0);
    Bool_Node* b = Node(10, 0);
    Bool_Node* c = Node(10, 10);
    Bool_Link* ab = graph.AddLink(a, b);
    graph.AddLink(b, c);
    a->Merge(a); // merging a node into itself changes nothing
    EXPECT_EQ(a->GetNumberOfLinks(), 1);
    EXPECT_EQ(b->GetNumberOfLinks(), 2);
    // Takes over the link end held by c, so c must not be used after this. The loop counts at b
    // with both ends: a-b once and b-c twice gives 3, and deleting the loop leaves 1.
    b->Merge(c); // the link b-c becomes a loop at b
    EXPECT_EQ(b->GetNumberOfLinks(), 3);
    EXPECT_EQ(graph.DeleteIf([](Bool_Link* l) { return l->GetBeginNode() == l->GetEndNode(); }), 1);
    EXPECT_EQ(b->GetNumberOfLinks(), 1);
    // Removing the last link of a node deletes the node (ASan checks).
    graph.DeleteIf([ab](Bool_Link* l) { return l == ab; });
    EXPECT_EQ(graph.GetNumberOfLinks(), 0);
}

TEST_F(GraphFixture, RedirectSwapsTheSideBits)
{
    Bool_Node* a = Node(0, 0);
    Bool_Node* b = Node(10, 0);
    Bool_Link* l = graph.AddLink(a, b);
    l->Set(BoolFlag::OrLeft | BoolFlag::LeftA | BoolFlag::GroupB);
    // Making b the begin node turns the link round, so what was on its left is now on its right.
    // The group is not tied to a side and stays.
    l->Redirect(b);
    EXPECT_EQ(l->GetBeginNode(), b);
    EXPECT_TRUE(l->Has(BoolFlag::OrRight));
    EXPECT_FALSE(l->Has(BoolFlag::OrLeft));
    EXPECT_TRUE(l->Has(BoolFlag::RightA));
    EXPECT_EQ(l->GetGroup(), GROUP_B);
    l->Reverse();
    EXPECT_TRUE(l->Has(BoolFlag::OrRight)); // reversing swaps the ends only
}

TEST_F(GraphFixture, LinePrimitives)
{
    Bool_Link* l = graph.AddLink(Node(0, 0), Node(100, 0));
    Bool_Line line(l, &engine);
    // The line runs along positive x, so left is up. The last argument is the marge, and 5 lies
    // outside a marge of 1.
    EXPECT_EQ(line.PointOnLine(50, 5, 1), LEFT_SIDE);
    EXPECT_EQ(line.PointOnLine(50, -5, 1), RIGHT_SIDE);
    // A point 1 off the line is still on it with marge 1. At x = 150 the point is on the infinite
    // line but past the end at 100, so the answer changes.
    EXPECT_EQ(line.PointInLine(50, 1, 1), IN_AREA);
    EXPECT_EQ(line.PointInLine(150, 0, 1), ON_AREA);
    EXPECT_EQ(line.Calculate_Y(30), 0);
    Bool_Link* m = graph.AddLink(Node(50, -50), Node(50, 50));
    Bool_Line other(m, &engine);
    int64_t x = 0, y = 0;
    line.IntersectionPoint(other, x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 0);
    Bool_Link* p = graph.AddLink(Node(0, 10), Node(100, 10));
    Bool_Line parallel(p, &engine);
    try {
        line.IntersectionPoint(parallel, x, y);
        ADD_FAILURE();
    } catch (const Bool_Engine_Error& e) {
        EXPECT_EQ(e.GetErrorMessage(), "colliniar lines");
        EXPECT_EQ(e.GetHeaderMessage(), "line");
    }
    // A link from a node to itself has no direction, so no line equation can be found for it.
    Bool_Node* n = Node(5, 5);
    Bool_Link* zero = graph.AddLink(n, n);
    Bool_Line empty(zero, &engine);
    EXPECT_THROW(empty.CalculateLineParameters(), Bool_Engine_Error);
}

TEST_F(GraphFixture, NodesMergeWithinTheMargeOnly)
{
    Ring({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    // The offsets are 3 and 10 while the distance is about 10.4, so each axis is compared with the
    // marge by itself, limit included.
    Ring({{3, 110}, {3, 200}, {50, 200}}, 2);   // (3,110) is exactly the marge above (0,100)
    Ring({{100, 111}, {100, 200}, {150, 200}}, 3); // one unit further: stays apart
    EXPECT_EQ(graph.MergeNodes(10), 1);
}

TEST_F(GraphFixture, SimplifyDropsANodeOnASide)
{
    Ring({{0, 0}, {0, 100}, {50, 100}, {100, 100}, {100, 0}});
    // One pass may expose more to simplify, so it is repeated until nothing changes. Only (50,
    // 100), in the middle of the top side, goes.
    while (graph.Simplify(1)) {
    }
    EXPECT_EQ(graph.GetNumberOfLinks(), 4);
}

TEST_F(GraphFixture, CrossingLinksShareOneNewNode)
{
    Ring({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    Ring({{50, 50}, {50, 150}, {150, 150}, {150, 50}}, 2);
    // The squares cross at (50, 100) and (100, 50). Each crossing replaces two links by four, so 8
    // links become 12.
    EXPECT_TRUE(graph.CalculateCrossings(engine.GetInternalMarge()));
    // Two crossings split two links each.
    EXPECT_EQ(graph.GetNumberOfLinks(), 12);
    // A second pass finds nothing: links that already meet in a node are not reported as crossing
    // again.
    EXPECT_FALSE(graph.CalculateCrossings(engine.GetInternalMarge()));
}

TEST_F(GraphFixture, NodeNearALinkIsPutOnIt)
{
    Ring({{0, 0}, {0, 100}, {1000, 100}, {1000, 0}});
    Ring({{500, 105}, {400, 300}, {600, 300}}, 2);        // 5 above the top edge
    Ring({{1005, 50}, {1200, 0}, {1200, 100}}, 3);        // 5 right of the right edge
    graph.CalculateCrossings(engine.GetInternalMarge());
    bool onTop = false, onRight = false;
    for (Bool_Node* n : graph.GetNodes()) {
        // The node stays where it was and the edge is bent to pass through it. Its own two links
        // and the two halves of the split edge make 4.
        if (n->GetX() == 500 && n->GetY() == 105 && n->GetNumberOfLinks() == 4) onTop = true;
        if (n->GetX() == 1005 && n->GetY() == 50 && n->GetNumberOfLinks() == 4) onRight = true;
    }
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(onRight);
}
