// The node mode: finding, selecting and dragging nodes, leave-original
// copies and node insertion by a double click.

#include "ModeTestSupport.h"

#include "core/modes/ModeEdit.h"

#include <string>
#include <vector>

using namespace modetest;

namespace {

// Exercises node editing through simulated mouse events on a real engine and symbol. A test stores
// a polygon or wire, clicks one of its edges so that its points become the symbol's node list,
// then clicks, drags or double-clicks nodes. The outcome is read from the stored record, the
// selected node indexes, the status text and the undo list. Edge clicks are placed far from the
// nodes, so that selecting the object does not also select a node.
class NodeMode : public ModeFixture {
protected:
    void SetUp() override
    {
        ModeFixture::SetUp();
        engine.SetEditMode(emNodes);
        // The handler creates its mode objects on the first mouse move, so this has to come before
        // the pointer is fetched; Mode(emNodes) would still be null.
        Move(0, 0);
        mode = static_cast<TModeEdit*>(handler.Mode(emNodes));
    }
    // Selects the object under a world point with a click.
    void SelectAt(double x, double y)
    {
        // Drops nodes left selected by an earlier step. Resetting the count is enough, because
        // SelectedNodes() reads no further than it.
        s->Extra().NumSelectedNodes = 0;
        Click(Px(x), Py(y));
    }
    // Keeps the stored order, which is the order of selection for shift-clicks, so comparisons
    // against it are order-sensitive.
    std::vector<uint32_t> SelectedNodes() const
    {
        return std::vector<uint32_t>(s->CExtra().SelectedNodes, s->CExtra().SelectedNodes + s->CExtra().NumSelectedNodes);
    }
    static std::vector<double> Points(const TVorObject* r)
    {
        // Room for 100 points as x, y pairs; GetData returns the number of points, hence the cut
        // to 2 * n values. Anything that is not a polygon is read as a wire, so pass just those
        // two kinds.
        std::vector<double> xy(200);
        const unsigned n = r->Kind() == okPoly ? static_cast<const TDpPoly*>(r)->GetData(xy.data(), 100)
                                               : static_cast<const TDpWire*>(r)->GetData(xy.data(), 100);
        xy.resize(2 * n);
        return xy;
    }
    // Borrowed: the handler's slot owns the mode object. Needed for calling FindNode without going
    // through events.
    TModeEdit* mode = nullptr;
};

} // namespace

TEST_F(NodeMode, APressOnAnUnselectedNodeSaysSoAndDragsItAsOneUndoStep)
{
    Poly({10000, 10000, 50000, 10000, 50000, 50000, 10000, 50000});
    // The middle of the bottom edge, 20000 from both of its nodes.
    SelectAt(30000, 10000);
    ASSERT_EQ(s->CExtra().NumNodes, 4u);
    EXPECT_TRUE(SelectedNodes().empty());
    const auto before = Words();
    const int32_t undo = UndoRecords();

    // A click on a node selects it and moves nothing.
    Click(Px(10000), Py(10000));
    EXPECT_EQ(SelectedNodes(), std::vector<uint32_t>{0});
    EXPECT_EQ(Words(), before);
    EXPECT_EQ(UndoRecords(), undo);

    Move(Px(50000), Py(50000));
    Down(Px(50000), Py(50000));
    // The message does not stop the gesture: the same press selects node 2 and starts its drag.
    EXPECT_EQ(status, u"Not selected!!!");
    EXPECT_EQ(SelectedNodes(), std::vector<uint32_t>{2});
    EXPECT_TRUE(handler.TempActive);
    Move(Px(60000), Py(55000));
    // The status is in micrometres: from 50000, 50000 to 60000, 55000 is 10 and 5.
    EXPECT_EQ(status, u"Moving node, dx: 10, dy: 5");
    Up(Px(60000), Py(55000));
    EXPECT_FALSE(handler.TempActive);
    EXPECT_EQ(Points(Records()[0]), (std::vector<double>{10000, 10000, 50000, 10000, 60000, 55000, 10000, 50000}));
    // The node list holds x, y pairs, so index 4 is the x of node 2. It has to follow the record
    // after a drag.
    EXPECT_EQ(s->CExtra().Nodes[4], 60000);
    // A single undo must bring back the exact words, which shows that the moves in between left no
    // steps of their own.
    s->Undo();
    EXPECT_EQ(Words(), before);
}

TEST_F(NodeMode, NodesAreFoundWithinFivePixelsThenTenThenOnASegment)
{
    Poly({20000, 20000, 60000, 20000, 60000, 60000, 20000, 60000});
    SelectAt(40000, 20000);
    ASSERT_EQ(s->CExtra().NumNodes, 4u);
    const struct {
        double x, y;
        int node;
    } cases[] = {
        {20400, 20000, 0},   // 4 pixels
        {20700, 20700, 0},   // 7 pixels: only the doubled tolerance
        {59200, 59100, 2},
        {26000, 20300, 0},   // 3 pixels off the first segment: its nearer end
        {50000, 19800, 1},
        {20300, 45000, 3},   // the closing segment
        {40000, 40000, -1},
        {21100, 21100, -1},  // 11 pixels from the node, off both segments
    };
    // FindNode gets the world points directly. Sent as mouse events they would also be snapped to
    // the 1000 grid, where 20400 becomes 20000 and the distances under test vanish. On a segment
    // the nearer end wins: 50000, 19800 is 10000 from node 1 along the edge but 30000 from node 0.
    for (const auto& c : cases)
        EXPECT_EQ(mode->FindNode(c.x, c.y), c.node) << c.x << ", " << c.y;
}

TEST_F(NodeMode, ShiftClickTogglesAPolygonNodeAndARubberBandAddsNodes)
{
    Poly({20000, 20000, 60000, 20000, 60000, 60000, 20000, 60000});
    SelectAt(40000, 20000);
    Click(Px(60000), Py(20000));
    Click(Px(20000), Py(60000), ssShift);
    Click(Px(60000), Py(60000), ssShift);
    // The plain click leaves node 1 alone, then each shift-click appends its node, so 3 stands
    // before 2.
    EXPECT_EQ(SelectedNodes(), (std::vector<uint32_t>{1, 3, 2}));
    // Node 3 is already selected, so the same shift-click now takes it out and leaves the order of
    // the others.
    Click(Px(20000), Py(60000), ssShift);
    EXPECT_EQ(SelectedNodes(), (std::vector<uint32_t>{1, 2}));
    // A press away from every node clears the node selection; the band
    // then takes the nodes inside it, in node order.
    Drag(Px(10000), Py(10000), Px(70000), Py(30000));
    EXPECT_EQ(SelectedNodes(), (std::vector<uint32_t>{0, 1}));
}

TEST_F(NodeMode, ARightClickDuringTheDragMovesACopyAndKeepsTheOriginal)
{
    Poly({10000, 10000, 50000, 10000, 50000, 50000});
    SelectAt(30000, 10000);
    Move(Px(50000), Py(50000));
    Down(Px(50000), Py(50000));
    // The node is already away from its place when the right click arrives, so the original has to
    // be restored from its state before the drag.
    Move(Px(70000), Py(50000));
    RightDown(Px(70000), Py(50000));
    RightUp(Px(70000), Py(50000));
    EXPECT_EQ(status, u"Leave original");
    Move(Px(70000), Py(60000));
    EXPECT_EQ(status, u"Moving node, dx: 20, dy: 10, Leave original");
    Up(Px(70000), Py(60000));
    const auto all = Records();
    ASSERT_EQ(all.size(), 2u);
    // The original comes first in the list with its old points and loses the selection; the copy
    // follows with node 2 moved and becomes the selected object.
    EXPECT_EQ(Points(all[0]), (std::vector<double>{10000, 10000, 50000, 10000, 50000, 50000}));
    EXPECT_EQ(Points(all[1]), (std::vector<double>{10000, 10000, 50000, 10000, 70000, 60000}));
    EXPECT_FALSE(all[0]->IsSelected());
    EXPECT_TRUE(all[1]->IsSelected());
    // Adding the copy is one step, so one undo leaves a single record with the old points.
    s->Undo();
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Points(Records()[0]), (std::vector<double>{10000, 10000, 50000, 10000, 50000, 50000}));
}

TEST_F(NodeMode, ADoubleClickOnAWireSegmentInsertsASnappedNodeAndOnANodeOpensTheProperties)
{
    Wire({10000, 30000, 50000, 30000, 50000, 70000}, 2000, 1);
    SelectAt(10000, 30000);
    const auto before = Words();
    // Pixel 303 is world x 30300, which snaps to 30000. The new node falls between nodes 0 and 1
    // and so takes index 1, pushing the later ones up.
    DoubleClick(Px(30300), Py(30000));
    const TVorObject* w = Records()[0];
    ASSERT_EQ(w->Kind(), okWire);
    EXPECT_EQ(Points(w), (std::vector<double>{10000, 30000, 30000, 30000, 50000, 30000, 50000, 70000}));
    // Inserting a node changes the length of the record; width and style must survive that.
    EXPECT_EQ(static_cast<const TDpWire*>(w)->GetWidth(), 2000);
    EXPECT_EQ(static_cast<const TDpWire*>(w)->GetStyle(), 1);
    EXPECT_TRUE(w->IsSelected());
    EXPECT_EQ(s->CExtra().NumNodes, 4u);
    EXPECT_EQ(SelectedNodes(), std::vector<uint32_t>{1});
    EXPECT_TRUE(dialogs.empty());
    s->Undo();
    EXPECT_EQ(Words(), before);

    SelectAt(10000, 30000);
    const auto kept = Words();
    // This point is node 1 itself, so nothing is inserted. The dialog hook answers with Cancel,
    // which is why the words stay equal although a dialog came up.
    DoubleClick(Px(50000), Py(30000));
    EXPECT_EQ(Words(), kept);
    EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(NodeMode, AMovedNodeThatMakesThePolygonCrossItselfIsKeptWithAWarning)
{
    Poly({10000, 10000, 50000, 10000, 50000, 50000, 10000, 50000});
    SelectAt(30000, 10000);
    // Node 2 goes below the bottom edge at y 10000, so the edge from it to node 3 at 10000, 50000
    // cuts that edge near x 27800.
    Drag(Px(50000), Py(50000), Px(30000), Py(5000));
    EXPECT_EQ(Points(Records()[0])[5], 5000);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // Compares the first sentence, the line break and one more letter, 35 characters in all, and
    // leaves the rest of the message free.
    EXPECT_EQ(boxes.texts[0].substr(0, 35), u"The polygon is self-intersecting!\nT");
}
