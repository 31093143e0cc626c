// The grid router of autowiremulti, headless: geometry kit, collision index,
// nets, the wave search, the rip-up loop, entry points and copies.
#include "hosts/lua/Router.h"

#include <gtest/gtest.h>

using namespace vroute;

namespace {

// Checks a grid router from its segment geometry up to whole routing runs, on layouts small enough
// to work out by hand. The lower tests clip and collide segments and store lines in a layer. The
// upper ones build a router, add nets and obstacles, then flood, connect, rip up or run. Nets,
// marks and layers hang on the router, so a test that calls single steps has to clear the marks of
// one search before the next.
net_spec TwoTerminals(point2 a, point2 b, double radius, double gap)
{
    net_spec s;
    s.id = "n";
    s.radius = s.via = radius;
    s.gap = gap;
    s.terminals = {{radius, gap, a.x, a.y, 0}, {radius, gap, b.x, b.y, 0}};
    return s;
}

// The ids in the present order of the nets, which is what rip_up changes.
std::vector<std::string> Ids(const router& r)
{
    std::vector<std::string> out;
    for (const net& n : r.nets)
        out.push_back(n.id);
    return out;
}

bool AllMarksZero(const router& r)
{
    for (int32_t m : r.marks)
        if (m != 0)
            return false;
    return true;
}

} // namespace

TEST(RouterKit, CrossingCollisionAndClipping)
{
    // Collinear overlapping segments never cross but collide by their ends.
    EXPECT_FALSE(segments_cross({0, 0}, {4, 0}, {2, 0}, {6, 0}));
    EXPECT_TRUE(thick_segments_collide({0, 0}, {4, 0}, {2, 0}, {6, 0}, 0));
    // Touching end points cross; segments exactly d apart collide.
    EXPECT_TRUE(segments_cross({0, 0}, {2, 2}, {2, 2}, {4, 0}));
    EXPECT_TRUE(thick_segments_collide({0, 0}, {10, 0}, {0, 3}, {10, 3}, 3));
    EXPECT_FALSE(thick_segments_collide({0, 0}, {10, 0}, {0, 3}, {10, 3}, 2.999));
    // Points are zero-length segments.
    EXPECT_TRUE(thick_segments_collide({1, 1}, {1, 1}, {4, 5}, {4, 5}, 5));
    // The points are 3 and 4 apart in x and y, so their distance is 5, just beyond 4.99.
    EXPECT_FALSE(thick_segments_collide({1, 1}, {1, 1}, {4, 5}, {4, 5}, 4.99));
    EXPECT_EQ(unit(point2{0, 0}).x, 0);
    // Coinciding points give 1 here instead of a division by zero.
    EXPECT_EQ(reciprocal_distance(point2{3, 3}, point2{3, 3}), 1.0);

    point2 a{0, 0}, b{10, 0};
    EXPECT_TRUE(clip_segment(a, b, 0, 0, 10, 5)); // on the border: kept
    EXPECT_EQ(b.x, 10);
    a = {-5, -5}, b = {-1, -1};
    EXPECT_FALSE(clip_segment(a, b, 0, 0, 10, 10));
    // A rejected segment keeps its old end points.
    EXPECT_EQ(a.x, -5);
    a = {3, -5}, b = {3, 15}; // vertical: clipped only in y
    EXPECT_TRUE(clip_segment(a, b, 0, 0, 10, 10));
    EXPECT_DOUBLE_EQ(a.y, 0);
    EXPECT_DOUBLE_EQ(b.y, 10);
    EXPECT_EQ(a.x, 3);
}

TEST(RouterIndex, InsertEraseAndClearance)
{
    layer l(10, 10, 1);
    const line stored{{2, 2}, {6, 2}, 1, 1};
    l.insert_line(stored);
    l.insert_line(stored);
    l.erase_line(stored);
    // Equal lines are stored once per insert, and an erase removes a single one, so two nets may
    // hold the same line.
    EXPECT_EQ(l.bucket(3, 2).size(), 1u);
    // Only the gap differs from the stored line: an erase must match in every value.
    l.erase_line({{2, 2}, {6, 2}, 1, 0.5}); // not stored: nothing changes
    EXPECT_EQ(l.bucket(3, 2).size(), 1u);
    // Clearance: radii plus the larger gap, inclusive.
    EXPECT_TRUE(l.collides({{2, 5}, {6, 5}, 1, 0.5}));
    // Radii 1 + 1 and the larger gap 1 reach 3: a line at y 5 still touches the one at y 2, at
    // 5.001 it is free.
    EXPECT_FALSE(l.collides({{2, 5.001}, {6, 5.001}, 1, 0.5}));
    l.erase_line(stored);
    EXPECT_TRUE(l.bucket(3, 2).empty());
    EXPECT_FALSE(l.collides({{2, 2}, {6, 2}, 1, 1}));

    // A round terminal (zero length) and a line wholly outside the layer,
    // which is kept in the border buckets and still found.
    layer m(4, 4, 1);
    m.insert_line({{1, 1}, {1, 1}, 0.5, 0});
    EXPECT_TRUE(m.collides({{0, 2}, {3, 2}, 0.5, 0}));
    m.insert_line({{40, 40}, {50, 40}, 1, 0});
    EXPECT_TRUE(m.collides({{45, 41}, {45, 45}, 0.5, 0}));
    // Counts the collision tests made on this layer, the two above.
    EXPECT_EQ(m.queries(), 2);
}

TEST(RouterModel, GridNodesAndTerminals)
{
    router r(10, 10, 0, 0, 1);
    EXPECT_EQ(r.routing_layers.layers()[0]->width(), 7);
    EXPECT_EQ(r.flood_vectors[0].size(), 10u);
    EXPECT_EQ(r.flood_vectors[0].front(), (node{0, 2, 0}));
    EXPECT_EQ(r.flood_vectors[0][1], (node{1, 1, 0}));
    EXPECT_EQ(r.flood_vectors[0].back(), (node{0, -2, 0}));

    net_spec s = TwoTerminals({3.5, 1}, {3.49, 6}, 0.5, 0.5);
    // Sorted by x, y, z: (0,5,0), (1,1,0), (1,2,0); two identical ones merge.
    s.terminals.push_back({0.5, 0.5, 1, 2, 0});
    s.terminals.push_back({0.5, 0.5, 1, 1, 0});
    s.terminals.push_back({0.5, 0.5, 0, 5, 0});
    s.terminals.push_back({0.5, 0.5, 0, 5, 0});
    r.add_net_spec(s);
    const net& n = r.nets[0];
    // The duplicate (0,5) stays in terminals and is dropped only from terminal_nodes, so from
    // there on the two lists' indices differ by one.
    ASSERT_EQ(n.terminals.size(), 6u);
    EXPECT_EQ(n.terminals[0].y, 5);
    EXPECT_EQ(n.terminals[2].y, 1);
    EXPECT_EQ(n.terminals[3].y, 2);
    ASSERT_EQ(n.terminal_nodes.size(), 5u);
    EXPECT_EQ(n.terminal_nodes[4][0], (node{4, 1, 0})); // x 3.5 lies on node 4
    EXPECT_EQ(n.terminal_nodes[3][0], (node{3, 6, 0})); // x 3.49 on node 3
    // A node that carries a terminal yields the terminal's exact position, 3.49 and not 3, so that
    // wires end on it; other nodes yield their grid position.
    EXPECT_EQ(r.position_of(node{3, 6, 0}).x, 3.49);
    EXPECT_EQ(r.position_of(node{7, 7, 0}).x, 7);
}

TEST(RouterSearch, FloodTraceBackAndSimplify)
{
    router r(20, 20, 0, 0, 1);
    r.add_net_spec(TwoTerminals({5, 5}, {5, 9}, 0.5, 0.5));
    net& n = r.nets[0];
    const node start{5, 5, 0}, end{5, 9, 0};
    r.flood(n.radius, n.via, n.gap, node_set{start}, {end}, {5, 7, 0}, 0);
    // The start counts as 1 and each step adds 1, so going from y 5 over 7 to 9 gives 3.
    EXPECT_EQ(r.mark(end), 3); // two double steps along y
    node_list path;
    ASSERT_TRUE(n.trace_back(node_set{start}, end, path));
    EXPECT_EQ(path, (node_list{end, {5, 7, 0}, start}));
    // The marks of the flood above would otherwise still be there when connect searches.
    r.clear_marks();

    ASSERT_TRUE(n.connect());
    ASSERT_EQ(n.paths.size(), 1u);
    // The node (5,7) lies on the straight line between its neighbours and is dropped, which leaves
    // the two points that cost counts.
    EXPECT_EQ(n.paths[0], (node_list{end, start}));
    EXPECT_TRUE(AllMarksZero(r));
    EXPECT_EQ(r.cost(), 2);

    std::vector<std::vector<double>> sent;
    r.emit_wires([&](int32_t count, int32_t style, double width, const double* p) {
        EXPECT_EQ(style, 0);
        // The full width, twice the radius of 0.5.
        EXPECT_EQ(width, 1);
        sent.emplace_back(p, p + 2 * count);
    });
    EXPECT_EQ(sent, (std::vector<std::vector<double>>{{5, 9, 5, 5}}));
}

TEST(RouterSearch, WalledInTerminalFails)
{
    router r(40, 40, 0, 0, 1);
    r.add_net(0, 1, 0.5, 5, 5, 30, 30);
    // A closed square around the terminal at (30,30); the other terminal at (5,5) lies outside it.
    const double box[] = {25, 25, 35, 25, 35, 35, 25, 35};
    r.add_obstacle(1, 4, box, true);
    r.unroute_all();
    net& n = r.nets[0];
    EXPECT_FALSE(n.connect());
    // A failed connect must leave nothing half done: no path, no lines in the net and no marks in
    // the grid.
    EXPECT_TRUE(n.paths.empty());
    EXPECT_TRUE(n.path_lines.empty());
    EXPECT_TRUE(AllMarksZero(r));
    // The net's own terminals are back in the index.
    EXPECT_TRUE(r.routing_layers.collides({5, 5, 0, 5, 5, 0, 0, 0}));
    EXPECT_TRUE(r.routing_layers.collides({30, 30, 0, 30, 30, 0, 0, 0}));
    // No order of the nets can open the box, so run has to give up at its limit.
    EXPECT_FALSE(r.run(0.2));
}

TEST(RouterLoop, RipUpMovesFailedNetForward)
{
    router r(100, 100, 0, 0, 1);
    for (int i = 0; i < 6; ++i)
        r.add_net(i, 1, 1, 10 + i, 10, 20 + i, 20);
    // Areas set by hand make the order known: the nets at positions 2 to 5 tie at 30.
    const int64_t areas[] = {10, 20, 30, 30, 30, 30};
    for (int i = 0; i < 6; ++i)
        r.nets[i].area = areas[i];
    std::set<size_t> promoted;
    // The failed net moves from position 5 to the front of those with its own area, position 2,
    // which is returned and recorded in promoted.
    EXPECT_EQ(r.rip_up(5, promoted), 2u);
    EXPECT_EQ(Ids(r), (std::vector<std::string>{"0", "1", "5", "2", "3", "4"}));
    EXPECT_EQ(promoted, (std::set<size_t>{2}));
    // Failing there again: it passes its predecessor.
    EXPECT_EQ(r.rip_up(2, promoted), 1u);
    EXPECT_EQ(Ids(r), (std::vector<std::string>{"0", "5", "1", "2", "3", "4"}));
    // Net 5 now has the area 20 of the net it passed, so the list stays sorted by area.
    EXPECT_EQ(r.nets[1].area, 20);
    EXPECT_EQ(promoted, (std::set<size_t>{2}));
}

TEST(RouterLoop, TimeLimitAndEmptyRouter)
{
    router empty(10, 10, 0, 0, 1);
    // With nothing to route, run succeeds even without any time.
    EXPECT_TRUE(empty.run(0));

    router r(60, 60, 0, 0, 1);
    r.add_net(0, 1, 0.5, 10, 10, 40, 10);
    EXPECT_FALSE(r.run(0)); // the time test comes first
    // The net was routed in that pass all the same: one straight path of two points.
    EXPECT_EQ(r.cost(), 2);
    EXPECT_TRUE(r.run(5));
}

TEST(RouterEntry, NetsObstaclesAndCopies)
{
    router r(100, 100, 0, 0, 2);
    r.add_net(0, 1, 1, 0, 0, 10, 0);
    const net& n = r.nets[0];
    // The router's scale is 2: width 1 gives a half width of 1 grid unit, and spacing 1 a gap of
    // 2. Only the first terminal gets a larger radius and gap; the second keeps the net's.
    EXPECT_EQ(n.radius, 1);
    EXPECT_EQ(n.gap, 2);
    EXPECT_EQ(n.terminals[0].radius, 20);
    EXPECT_EQ(n.terminals[0].gap, 20);
    EXPECT_EQ(n.terminals[1].radius, 1);
    EXPECT_EQ(n.terminals[1].gap, 2);
    r.add_net(1, 5, 1, 0, 0, 10, 0);
    // The cap of 20 micrometres is 40 grid units at scale 2.
    EXPECT_EQ(r.nets[1].terminals[0].radius, 40); // capped at 20 micrometres

    const double triangle[] = {5, 5, 20, 5, 10, 20};
    // The last argument closes the outline: three wires with it, two without.
    r.add_obstacle(2, 3, triangle, true);
    r.add_obstacle(3, 3, triangle, false);
    const double across[] = {-10, 10, 30, 10, -10, -10, -5, -10};
    r.add_obstacle(4, 2, across, false);
    r.add_obstacle(5, 2, across + 4, false);
    r.add_obstacle(6, 0, nullptr, true);
    // Obstacles are kept in the same list as nets. Two nets and five obstacles give six entries,
    // so one of the two obstacles without a wire inside the grid adds none, and the other stays
    // with an empty wire list.
    ASSERT_EQ(r.nets.size(), 6u);
    EXPECT_EQ(r.nets[2].wires.size(), 3u);
    EXPECT_EQ(r.nets[3].wires.size(), 2u);
    ASSERT_EQ(r.nets[4].wires.size(), 1u);
    EXPECT_EQ(r.nets[4].wires[0][0].x, 0); // cut at the grid's edge
    EXPECT_TRUE(r.nets[5].wires.empty());
}

TEST(RouterEntry, KeptCopyKeepsItsPaths)
{
    router r(60, 60, 0, 0, 1);
    r.add_net(0, 1, 0.5, 10, 10, 40, 30);
    r.add_net(1, 1, 0.5, 10, 40, 40, 45);
    ASSERT_TRUE(r.run(5));
    router kept(r);
    std::vector<std::vector<node_list>> before;
    for (const net& n : kept.nets)
        before.push_back(n.paths);
    r.unroute_all();
    // Unrouting the source empties its own paths; the copy's paths must not change with them.
    EXPECT_EQ(r.cost(), 0);
    for (size_t i = 0; i < kept.nets.size(); ++i) {
        EXPECT_EQ(kept.nets[i].paths, before[i]);
        // Nets reach their router through owner, so a copy has to point them at itself, or they
        // would work on the source.
        EXPECT_EQ(kept.nets[i].owner, &kept);
    }
    // As the index is shared, it follows whichever router is routed last and need not match the
    // paths of the kept copy.
    EXPECT_EQ(kept.routing_layers.layers()[0], r.routing_layers.layers()[0]); // shared
    ASSERT_TRUE(r.run(5));
    // Starts with another size and no nets, so the assignment has to replace what is there.
    router assigned(10, 10, 0, 0, 1);
    assigned = kept;
    for (size_t i = 0; i < kept.nets.size(); ++i)
        EXPECT_EQ(assigned.nets[i].paths, before[i]);
}
