/*
 * Routes nets on a layered grid by spreading numbered waves from what a net already holds and
 * tracing the marks back from the next terminal. Specs are turned into lines, tested for
 * collisions in shared layers, and into nodes, which index the marks; nodes off the true
 * coordinates keep their exact position. A run connects nets in order of area, and a net that
 * fails moves forward while the nets it passes are taken up and routed again. Resolution, depth
 * and quantization must be set before nets are added, because a net reads them while it is built.
 * Marks must be zero before each search.
 */
#include "hosts/lua/Router.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vroute {

namespace {

// Grid extents come from callers as doubles; anything that is not a
// sensible count becomes 0 (a grid without nodes).
int grid_extent(double v)
{
    const double c = std::ceil(v);
    // Written as a negated test so that NaN, for which every comparison is false, also gives 0. An
    // extent of 12.2 has already become 13 here.
    if (!(c > 0) || c > 1e9)
        return 0;
    return static_cast<int>(c);
}

int32_t round_coord(double v)
{
    const double r = std::trunc(v + 0.5);
    // Saturates before the cast, since casting a double outside the range of int32_t is undefined.
    // NaN fails both comparisons and ends as INT32_MAX. In range, 2.5 gives 3 and 2.4 gives 2.
    if (!(r > -2147483648.0 && r < 2147483647.0))
        return v + 0.5 < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(r);
}

int32_t trunc_coord(double v)
{
    // The same guard for a cast that drops the fraction, so a z of 1.9 belongs to layer 1.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(v);
}

int64_t floor_multiple(int64_t x, int64_t q)
{
    // With q 10, 23 gives 20. q must not be 0; terminal_bounds raises it to at least 1.
    return x - x % q;
}

} // namespace

// One set for even and one for odd layers, because step sets are indexed by z & 1; both hold one
// layer down and one layer up.
const step_vectors router::via_vectors = {node_list{{0, 0, -1}, {0, 0, 1}}, node_list{{0, 0, -1}, {0, 0, 1}}};

std::mt19937& random_engine()
{
    // The seed is fixed and the engine lives as long as the process, so the same sequence of draws
    // repeats from one process to the next, while a second run in one process continues where the
    // first stopped.
    static std::mt19937 engine(0);
    return engine;
}

uint32_t draw_index(uint32_t k)
{
    // 64 bits wide, so that the largest k does not wrap n to 0.
    const uint64_t n = static_cast<uint64_t>(k) + 1;
    for (;;) {
        const uint64_t r = random_engine()();
        // Rejects the incomplete last block of engine values, which would favour small remainders.
        // For k 2, n is 3 and 4294967295 is itself a multiple of 3, so that one value is drawn
        // again and the rest split evenly. The second test accepts every value when n divides the
        // full range.
        if (r / n < 4294967295ULL / n || 4294967295ULL % n == n - 1)
            return static_cast<uint32_t>(r % n);
    }
}

// Box around the terminal centres, widened outward to multiples of q; radii do not count. With q
// 10, centres (12, 5) and (37, 5) give x from 10 to 40 and y from 0 to 10, an area of 300. A
// larger q makes more nets equal in area, which leaves their order in sort_nets to the radius and
// the shuffle.
bounds terminal_bounds(const std::vector<terminal>& terminals, int q)
{
    bounds b;
    if (terminals.empty())
        return b;
    const int64_t qq = std::max(q, 1);
    bool first = true;
    for (const terminal& t : terminals) {
        const int64_t x = trunc_coord(t.x), y = trunc_coord(t.y);
        const int64_t lx = floor_multiple(x, qq), ly = floor_multiple(y, qq);
        const int64_t hx = floor_multiple(x + qq - 1, qq), hy = floor_multiple(y + qq - 1, qq);
        if (first) {
            b.min_x = lx, b.min_y = ly, b.max_x = hx, b.max_y = hy;
            first = false;
            continue;
        }
        b.min_x = std::min(b.min_x, lx);
        b.min_y = std::min(b.min_y, ly);
        b.max_x = std::max(b.max_x, hx);
        b.max_y = std::max(b.max_y, hy);
    }
    b.area = (b.max_x - b.min_x) * (b.max_y - b.min_y);
    return b;
}

// Steps inside the given box that are no longer than range, without the zero step. For range 2,
// x_range 1 and y_range 2, (0, 2) and (1, 1) stay while (1, 2), about 2.24 long, drops out. The
// order of the list matters: descending_steps keeps it among steps of equal length.
node_list make_step_vectors(double range, int x_range, int y_range)
{
    node_list out;
    for (int y = y_range; y >= -y_range; --y)
        for (int x = x_range; x >= -x_range; --x) {
            const double d = std::sqrt(static_cast<double>(x * x + y * y));
            if (d > 0.1 && d <= range)
                out.push_back({x, y, 0});
        }
    return out;
}

// ------------------------------------------------------------ net

net::net(const net_spec& spec, router& r)
    : radius(r.resolution * spec.radius), via(spec.via * r.resolution), gap(r.resolution * spec.gap), id(spec.id),
      owner(&r), terminals(spec.terminals), wires(spec.wires)
{
    // From here on the net is in grid units; emit_wires divides by the same resolution on the way
    // out.
    const double res = r.resolution;
    for (terminal& t : terminals) {
        t.radius *= res;
        t.gap *= res;
        t.x *= res;
        t.y *= res;
    }
    for (auto& w : wires)
        for (point3& p : w) {
            p.x *= res;
            p.y *= res;
        }
    // The grouping below merges neighbours alone and reads the layer span from the first and last
    // of a group, so it depends on this order.
    std::stable_sort(terminals.begin(), terminals.end(), terminal_less());

    // Terminals alike in place, radius and gap become one vertical line and one list of nodes, one
    // node per layer. Two such terminals on z 0 and z 1 give a line from 0 to 1 and two nodes, and
    // reaching one of them connects the pad.
    for (size_t i = 0; i < terminals.size();) {
        size_t j = i + 1;
        while (j < terminals.size() && terminals[j].x == terminals[i].x && terminals[j].y == terminals[i].y &&
               terminals[j].radius == terminals[i].radius && terminals[j].gap == terminals[i].gap)
            ++j;
        const terminal& t = terminals[i];
        const double z0 = t.z, z1 = terminals[j - 1].z;
        terminal_lines.push_back({t.x, t.y, z0, t.x, t.y, z1, t.radius, t.gap});
        node_list nodes;
        for (double z = z0; z <= z1; z += 1) {
            const node n{round_coord(t.x), round_coord(t.y), trunc_coord(z)};
            r.record_position(n, {t.x, t.y, z});
            nodes.push_back(n);
        }
        terminal_nodes.push_back(std::move(nodes));
        i = j;
    }

    for (const auto& w : wires)
        for (size_t k = 0; k + 1 < w.size(); ++k) {
            const point3 a = w[k], b = w[k + 1];
            // A change of layer is a via through the full depth at the place of a, whichever two
            // layers it joins.
            if (a.z != b.z) {
                wire_lines.push_back({a.x, a.y, 0, a.x, a.y, static_cast<double>(r.depth - 1), via, gap});
                for (int l = 0; l < r.depth; ++l) {
                    const node n{round_coord(a.x), round_coord(a.y), l};
                    r.record_position(n, {a.x, a.y, static_cast<double>(l)});
                    wire_nodes.insert(n);
                }
                continue;
            }
            wire_lines.push_back({a.x, a.y, a.z, b.x, b.y, b.z, radius, gap});
            const point2 v{b.x - a.x, b.y - a.y};
            const double len = length(v);
            const point2 u = unit(v);
            // Sampling every quarter of a grid unit keeps the rounded nodes of a wire adjacent.
            // From x 0 to 1 the samples 0, 0.25, 0.5 and 0.75 round to 0, 0, 1, 1. A segment
            // without length skips this and adds just its end node below.
            if (len > 0)
                for (double t = 0; t < len; t += 0.25) {
                    const point2 p{a.x + u.x * t, a.y + u.y * t};
                    const node n{round_coord(p.x), round_coord(p.y), trunc_coord(a.z)};
                    r.record_position(n, {p.x, p.y, a.z});
                    wire_nodes.insert(n);
                }
            const node n{round_coord(b.x), round_coord(b.y), trunc_coord(b.z)};
            r.record_position(n, b);
            wire_nodes.insert(n);
        }

    // Pads enter via_layers here and stay there when connect lifts the net's own lines from
    // routing_layers, so the via test still sees the net's own pads.
    for (const stack_line& l : terminal_lines)
        r.via_layers.insert_line(l);
    area = terminal_bounds(terminals, r.quantization).area;
}

void net::insert_terminal_lines()
{
    for (const stack_line& l : terminal_lines)
        owner->routing_layers.insert_line(l);
}

void net::erase_terminal_lines()
{
    // connect lifts the net's own pads and wires for its search, as they would otherwise collide
    // with the path that has to touch them.
    for (const stack_line& l : terminal_lines)
        owner->routing_layers.erase_line(l);
}

void net::insert_wire_lines()
{
    for (const stack_line& l : wire_lines)
        owner->routing_layers.insert_line(l);
}

void net::erase_wire_lines()
{
    for (const stack_line& l : wire_lines)
        owner->routing_layers.erase_line(l);
}

// Joins successive path points at their exact positions, with a full-depth via wherever the layer
// changes. It works on simplified and unsimplified paths alike.
std::vector<stack_line> net::lines_of_paths() const
{
    std::vector<stack_line> out;
    const router& r = *owner;
    for (const node_list& path : paths) {
        if (path.empty())
            continue;
        point3 a = r.position_of(path.front());
        for (size_t i = 1; i < path.size(); ++i) {
            const point3 b = r.position_of(path[i]);
            if (a.z != b.z)
                out.push_back({a.x, a.y, 0, a.x, a.y, static_cast<double>(r.depth - 1), via, gap});
            else
                out.push_back({a.x, a.y, a.z, b.x, b.y, b.z, radius, gap});
            a = b;
        }
    }
    return out;
}

void net::insert_path_lines()
{
    // The inserted lines are remembered so that erase_path_lines removes the same ones even after
    // paths has changed. This overwrites the list, so a net must be unrouted before it is
    // connected again; run and rip_up see to that.
    path_lines = lines_of_paths();
    for (const stack_line& l : path_lines)
        owner->routing_layers.insert_line(l);
}

void net::erase_path_lines()
{
    for (const stack_line& l : path_lines)
        owner->routing_layers.erase_line(l);
    path_lines.clear();
}

// Returns the net to pads and given wires without paths. Erasing before inserting lets one call
// serve a new net whose lines are not yet in routing_layers, a connected net, and one whose
// connect gave up with its lines lifted.
void net::unroute()
{
    erase_path_lines();
    erase_wire_lines();
    if (!terminal_lines.empty()) {
        erase_terminal_lines();
        insert_terminal_lines();
    }
    insert_wire_lines();
    paths.clear();
}

void net::randomise_terminal_order()
{
    // connect joins terminals in this order, each to what came before, so another order gives
    // another tree.
    shuffle(terminal_nodes);
}

// Keeps the two ends and the points where the direction changes: (0,0), (1,0), (2,0), (2,1)
// becomes (0,0), (2,0), (2,1). Directions come from exact positions, so a pad lying off its node
// adds a bend. A path of fewer than two nodes passes unchanged.
std::vector<node_list> net::simplify_paths(const std::vector<node_list>& in) const
{
    std::vector<node_list> out;
    for (const node_list& path : in) {
        node_list kept;
        if (path.size() < 2) {
            if (!path.empty())
                kept.push_back(path.back());
            out.push_back(std::move(kept));
            continue;
        }
        point3 previous{};
        for (size_t i = 1; i < path.size(); ++i) {
            const point3 d = unit(owner->position_of(path[i]) - owner->position_of(path[i - 1]));
            if (d.x != previous.x || d.y != previous.y || d.z != previous.z) {
                kept.push_back(path[i - 1]);
                previous = d;
            }
        }
        kept.push_back(path.back());
        out.push_back(std::move(kept));
    }
    return out;
}

// Walks from end down the marks left by flood until it can step onto a node the net already holds;
// path then runs from end to that node. Each step goes to a strictly lower mark, so the walk must
// stop. An end that was never reached has mark 0, finds no lower neighbour and fails at once.
bool net::trace_back(const node_set& visited, node end, node_list& path)
{
    router& r = *owner;
    path.clear();
    node n = end;
    for (;;) {
        path.push_back(n);
        node_list candidates = r.clear_steps(r.descending_steps(r.path_vectors, n), n, radius, gap);
        const node_list vias = r.clear_via_steps(r.descending_steps(router::via_vectors, n), n, via, gap);
        // Vias go behind the flat steps, so front() below takes a via only when no flat step is
        // clear.
        candidates.insert(candidates.end(), vias.begin(), vias.end());
        if (candidates.empty()) {
            path.clear();
            return false;
        }
        // Joining the net takes precedence over the shortest step.
        for (const node& c : candidates)
            if (visited.count(c)) {
                path.push_back(c);
                return true;
            }
        n = candidates.front();
    }
}

bool net::connect()
{
    // A net without width has nothing to search; its lines in routing_layers stay as they are.
    if (radius == 0)
        return true;
    router& r = *owner;
    paths.clear();
    erase_terminal_lines();
    erase_wire_lines();
    // Given wires count as part of the net, so a path may start anywhere on them.
    node_set visited = wire_nodes;
    for (size_t i = 1; i < terminal_nodes.size(); ++i) {
        visited.insert(terminal_nodes[i - 1].begin(), terminal_nodes[i - 1].end());
        node_list& ends = terminal_nodes[i];
        // The terminal already touches an earlier path or wire, so no path is needed.
        if (std::any_of(ends.begin(), ends.end(), [&](const node& n) { return visited.count(n) > 0; }))
            continue;
        if (ends.empty())
            continue;
        const node a = ends.front(), b = terminal_nodes[i - 1].front();
        const node mid{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
        // Makes a via dearer with distance from the midpoint. For ends 40 units apart in x and a
        // via_cost of 5 this is 40 / 10 = 4. A via_cost of 0 would divide by zero and needs no
        // scaling.
        const double mid_scale =
            r.via_cost == 0 ? 0.0
                            : (std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z)) / (2.0 * r.via_cost);
        r.flood(radius, via, gap, visited, ends, mid, mid_scale);
        // The lowest mark comes first, the end reached soonest. An unreached end has mark 0 and
        // sorts ahead of them, so the net fails unless the flood reached every end.
        std::stable_sort(ends.begin(), ends.end(),
                         [&](const node& p, const node& q) { return r.mark(p) < r.mark(q); });
        node_list path;
        const bool found = trace_back(visited, ends.front(), path);
        // Before the test of found, so that a failed net does not leave its marks to the next
        // search.
        r.clear_marks();
        if (!found) {
            unroute();
            return false;
        }
        // Later terminals may join anywhere along this path, which is why simplification waits
        // until the loop is done.
        visited.insert(path.begin(), path.end());
        paths.push_back(std::move(path));
    }
    paths = simplify_paths(paths);
    // Puts back what was lifted at the start, so that the following nets see this one as an
    // obstacle.
    insert_terminal_lines();
    insert_wire_lines();
    insert_path_lines();
    return true;
}

// ------------------------------------------------------------ router

router::router(double w, double h, double ox, double oy, double s)
    : offset_x(ox), offset_y(oy), scale(s),
      routing_layers(static_cast<int>(grid_extent(w) * 0.75), static_cast<int>(grid_extent(h) * 0.75), 0.75),
      via_layers(static_cast<int>(grid_extent(w) * 0.75), static_cast<int>(grid_extent(h) * 0.75), 0.75)
{
    // Even layers can move two units in y but one in x, odd layers the reverse, so each kind
    // crosses the grid faster in its own direction.
    flood_vectors = {make_step_vectors(2, 1, 2), make_step_vectors(2, 2, 1)};
    path_vectors = flood_vectors;
    width = grid_extent(w);
    height = grid_extent(h);
    stride = width * height;
    // One mark per node and layer; 0 means not reached.
    marks.assign(static_cast<size_t>(stride) * depth, 0);
    exact_flags.assign(marks.size(), 0);
}

router::router(const router& other)
    : offset_x(other.offset_x), offset_y(other.offset_y), scale(other.scale), resolution(other.resolution),
      quantization(other.quantization), depth(other.depth), via_cost(other.via_cost),
      exact_positions(other.exact_positions), routing_layers(other.routing_layers), via_layers(other.via_layers),
      flood_vectors(other.flood_vectors), path_vectors(other.path_vectors), width(other.width), height(other.height),
      stride(other.stride), nets(other.nets), marks(other.marks), exact_flags(other.exact_flags)
{
    // A copy's nets belong to the copy, so that it never refers to a router
    // that may be gone; both hold the same positions and share the layers.
    for (net& n : nets)
        n.owner = this;
}

// Lists the same members as the copy constructor; a new member has to be added to both, or copies
// lose it without notice.
router& router::operator=(const router& other)
{
    if (this == &other)
        return *this;
    offset_x = other.offset_x;
    offset_y = other.offset_y;
    scale = other.scale;
    resolution = other.resolution;
    quantization = other.quantization;
    depth = other.depth;
    via_cost = other.via_cost;
    exact_positions = other.exact_positions;
    routing_layers = other.routing_layers;
    via_layers = other.via_layers;
    flood_vectors = other.flood_vectors;
    path_vectors = other.path_vectors;
    width = other.width;
    height = other.height;
    stride = other.stride;
    nets = other.nets;
    marks = other.marks;
    exact_flags = other.exact_flags;
    for (net& n : nets)
        n.owner = this;
    return *this;
}

point3 router::position_of(const node& n) const
{
    // A clear flag spares the map lookup for a node that stands for its own coordinates. Nodes
    // outside the grid have no flag and must be looked up.
    if (inside(n) && !exact_flags[index_of(n)])
        return {static_cast<double>(n.x), static_cast<double>(n.y), static_cast<double>(n.z)};
    const auto it = exact_positions.find(n);
    if (it != exact_positions.end())
        return it->second;
    return {static_cast<double>(n.x), static_cast<double>(n.y), static_cast<double>(n.z)};
}

node router::snap(point3 p)
{
    const node n{round_coord(p.x), round_coord(p.y), trunc_coord(p.z)};
    record_position(n, p);
    return n;
}

void router::clear_marks()
{
    std::fill(marks.begin(), marks.end(), 0);
}

node_list router::open_steps(const step_vectors& vectors, const node& v) const
{
    node_list out;
    for (const node& s : vectors[v.z & 1]) {
        const node c{v.x + s.x, v.y + s.y, v.z + s.z};
        // inside has to come first, as index_of is meant for nodes of the grid.
        if (inside(c) && marks[index_of(c)] == 0)
            out.push_back(c);
    }
    return out;
}

std::vector<std::pair<int32_t, node>> router::marked_steps(const step_vectors& vectors, const node& v) const
{
    std::vector<std::pair<int32_t, node>> out;
    for (const node& s : vectors[v.z & 1]) {
        const node c{v.x + s.x, v.y + s.y, v.z + s.z};
        if (inside(c) && marks[index_of(c)] != 0)
            out.push_back({marks[index_of(c)], c});
    }
    return out;
}

// Reached neighbours with a lower mark, shortest step first; equal lengths keep the order of the
// vectors. From mark 7, steps (0, 2) and (0, 1) that both lead to mark 6 come out as (0, 1), then
// (0, 2).
node_list router::descending_steps(const step_vectors& vectors, const node& v) const
{
    const int32_t own = mark(v);
    std::vector<std::pair<int, node>> steps;
    for (const auto& [m, c] : marked_steps(vectors, v))
        if (m < own)
            steps.push_back({std::abs(c.x - v.x) + std::abs(c.y - v.y) + std::abs(c.z - v.z), c});
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    node_list out;
    for (const auto& s : steps)
        out.push_back(s.second);
    return out;
}

node_list router::clear_steps(const node_list& candidates, const node& v, double r, double g)
{
    node_list out;
    const point3 p = position_of(v);
    for (const node& c : candidates) {
        const point3 q = position_of(c);
        // Tested between exact positions and with the net's own radius and gap, so a step free for
        // a thin wire may be blocked for a wide one.
        if (!routing_layers.collides({p.x, p.y, p.z, q.x, q.y, q.z, r, g}))
            out.push_back(c);
    }
    return out;
}

node_list router::clear_via_steps(const node_list& candidates, const node& v, double via, double g)
{
    node_list out;
    const point3 p = position_of(v);
    for (const node& c : candidates) {
        const point3 q = position_of(c);
        // The line spans the whole depth although the step crosses one layer, matching the
        // full-depth vias that lines_of_paths inserts.
        const stack_line l{p.x, p.y, static_cast<double>(depth - 1), q.x, q.y, 0, via, g};
        if (!via_layers.collides(l) && !routing_layers.collides(l))
            out.push_back(c);
    }
    return out;
}

void router::flood(double r, double via, double g, const node_set& starts, const node_list& ends, node mid,
                   double mid_scale)
{
    // A node joins the next wave when any frontier node reaches it by a
    // clear step, so the order of the waves does not matter: a node already
    // taken is held with the mark -1 until its wave marks it, and is not
    // tested again.
    constexpr int32_t kTaken = -1;
    // The starts form wave 1. The marks must all be 0 here, or old ones would block nodes and
    // mislead trace_back.
    node_list frontier(starts.begin(), starts.end());
    node_list next;
    std::map<int32_t, node_set> via_queue;
    int32_t wave = 1;
    // The frontier may run empty while vias are still queued; the waves then count on until the
    // next via is due.
    while (!frontier.empty() || !via_queue.empty()) {
        for (const node& f : frontier)
            set_mark(f, wave);
        // Stops after marking a whole wave, so no node is left at kTaken when trace_back reads the
        // marks.
        if (std::all_of(ends.begin(), ends.end(), [&](const node& e) { return mark(e) != 0; }))
            return;
        next.clear();
        for (const node& f : frontier) {
            const point3 p = position_of(f);
            for (const node& s : flood_vectors[f.z & 1]) {
                const node c{f.x + s.x, f.y + s.y, f.z + s.z};
                if (!inside(c))
                    continue;
                int32_t& m = marks[index_of(c)];
                if (m != 0)
                    continue;
                const point3 q = position_of(c);
                // A blocked step leaves the mark at 0, so another frontier node may still reach c
                // from a different side.
                if (!routing_layers.collides({p.x, p.y, p.z, q.x, q.y, q.z, r, g})) {
                    m = kTaken;
                    next.push_back(c);
                }
            }
        }
        for (const node& f : frontier) {
            const double dx = f.x - mid.x, dy = f.y - mid.y, dz = f.z - mid.z;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // A via waits via_cost waves plus up to as many again, growing with distance from mid.
            // In wave 3 with via_cost 5, mid_scale 4 and distance 2.7, the extra is min(2 * 4, 5)
            // = 5, so k is 13 and the node is marked in wave 14, where a flat step would get 4.
            const int32_t k = wave + via_cost +
                              std::min(static_cast<int32_t>(std::trunc(std::trunc(d) * mid_scale)), via_cost);
            const node_list up_down = open_steps(via_vectors, f);
            if (up_down.empty())
                continue;
            for (const node& c : clear_via_steps(up_down, f, via, g))
                via_queue[k].insert(c);
        }
        // Looked up after the queue is filled, because with a via_cost of 0 the vias of this wave
        // are due at once.
        const auto due = via_queue.find(wave);
        if (due != via_queue.end()) {
            for (const node& n : due->second)
                if (mark(n) == 0) {
                    set_mark(n, kTaken);
                    next.push_back(n);
                }
            via_queue.erase(due);
        }
        std::swap(frontier, next);
        ++wave;
    }
}

void router::add_net_spec(const net_spec& spec)
{
    // The net keeps a pointer to this router, which is why copying a router has to reset the
    // owners.
    nets.emplace_back(spec, *this);
}

void router::add_net(int id, double w, double g, double x1, double y1, double x2, double y2)
{
    net_spec spec;
    char text[16];
    std::snprintf(text, sizeof text, "%d", id);
    spec.id = text;
    spec.radius = scale * w * 0.5;
    spec.via = spec.radius;
    spec.gap = scale * g;
    terminal t1;
    // The first terminal has ten times the wire width as its radius, capped at 20 before scaling:
    // width 1.5 gives 15, width 5 gives 20. The second has half the width, like the wire itself.
    t1.radius = std::min(20.0, 10.0 * w) * scale;
    t1.gap = std::min(20.0, 10.0 * g) * scale;
    t1.x = (x1 + offset_x) * scale;
    t1.y = (y1 + offset_y) * scale;
    terminal t2;
    t2.radius = w * scale * 0.5;
    t2.gap = g * scale;
    t2.x = (x2 + offset_x) * scale;
    t2.y = (y2 + offset_y) * scale;
    spec.terminals = {t1, t2};
    add_net_spec(spec);
}

// Turns an outline into a net with wires on layer 0 and no terminals, so connect has nothing to
// search and the outline blocks others through its wire lines.
void router::add_obstacle(int id, int count, const double* points, bool closed)
{
    if (count <= 0)
        return;
    net_spec spec;
    char text[16];
    std::snprintf(text, sizeof text, "%d", id);
    spec.id = text;
    std::vector<point2> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back({(points[2 * i] + offset_x) * scale, (points[2 * i + 1] + offset_y) * scale});
    // Repeating the first point adds the closing edge to the loop below.
    if (closed)
        pts.push_back(pts.front());
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        point2 a = pts[i], b = pts[i + 1];
        // Each edge is a wire of its own, since clipped neighbours need not share an end point any
        // more. Edges that clip_segment rejects are dropped.
        if (clip_segment(a, b, 0, 0, width, height))
            spec.wires.push_back({{a.x, a.y, 0}, {b.x, b.y, 0}});
    }
    add_net_spec(spec);
}

// Counts path points, not length: after simplify_paths a straight connection costs 2 and each bend
// adds 1.
int64_t router::cost() const
{
    int64_t total = 0;
    for (const net& n : nets)
        for (const node_list& p : n.paths)
            total += static_cast<int64_t>(p.size());
    return total;
}

void router::emit_wires(const wire_sink& sink) const
{
    const double inv = 1.0 / resolution;
    std::vector<double> xy;
    for (const net& n : nets)
        for (const node_list& path : n.paths) {
            xy.clear();
            for (const node& nd : path) {
                const point3 p = position_of(nd);
                // Undoes the steps of add_net in reverse. With resolution 1, scale 2 and offset 5,
                // x 10 was stored as 30 and returns as 30 / 2 - 5 = 10.
                xy.push_back(p.x * inv / scale - offset_x);
                xy.push_back(p.y * inv / scale - offset_y);
            }
            // xy is refilled for the next path, so a sink that keeps the points has to copy them.
            sink(static_cast<int32_t>(path.size()), 0, n.radius * 2 * inv / scale, xy.data());
        }
}

void router::compute_areas()
{
    // Also discards the areas that rip_up changed to move nets forward.
    for (net& n : nets)
        n.area = terminal_bounds(n.terminals, quantization).area;
}

void router::unroute_all()
{
    for (net& n : nets)
        n.unroute();
}

void router::randomise_net_order()
{
    shuffle(nets);
    for (net& n : nets)
        n.randomise_terminal_order();
}

void router::sort_nets()
{
    // Stable, so that nets equal in both keys keep their shuffled order on
    // every standard library.
    std::stable_sort(nets.begin(), nets.end(), [](const net& a, const net& b) {
        // Small nets go first; among equal areas the wider net does.
        if (a.area != b.area)
            return a.area < b.area;
        return a.radius > b.radius;
    });
}

// Moves net i ahead of the nets just before it whose area is equal or larger and returns its new
// place. With areas 100, 200, 200 and i 2 it lands at 1. Without such a neighbour it stays.
size_t router::promote_net(size_t i)
{
    if (i == 0)
        return 0;
    size_t p = i;
    while (p > 0 && nets[p - 1].area >= nets[i].area)
        --p;
    if (p != i) {
        net moved = std::move(nets[i]);
        nets.erase(nets.begin() + static_cast<std::ptrdiff_t>(i));
        nets.insert(nets.begin() + static_cast<std::ptrdiff_t>(p), std::move(moved));
    }
    return p;
}

// Moves the failed net forward and takes up those it passed. If it cannot move, or its new place
// is already in promoted, it takes the area of the net before it and moves again: for 100, 200,
// 300 and index 2, the area becomes 200 and the net goes to 1. promoted holds places in the order,
// not nets.
size_t router::rip_up(size_t index, std::set<size_t>& promoted)
{
    size_t p = promote_net(index);
    if (p == index || promoted.count(p)) {
        if (p != 0) {
            nets[p].area = nets[p - 1].area;
            p = promote_net(p);
        }
        promoted.erase(p);
    } else {
        promoted.insert(p);
    }
    // The failed net now at p was already unrouted by connect. After this loop the nets before p
    // are connected and those from p on are not, which is what run expects of the index it
    // continues from.
    for (size_t k = index; k > p; --k) {
        nets[k].unroute();
        nets[k].randomise_terminal_order();
    }
    return p;
}

bool router::run(double time_limit)
{
    // Clears an earlier run and, for new nets, puts their pads and wires into routing_layers for
    // the first time.
    unroute_all();
    clear_marks();
    compute_areas();
    randomise_net_order();
    sort_nets();
    std::set<size_t> promoted;
    const auto start = std::chrono::steady_clock::now();
    size_t index = 0;
    if (nets.empty())
        return true;
    for (;;) {
        if (nets[index].connect()) {
            ++index;
        } else if (index == 0) {
            // The first net failed with no other net routed, so there is nothing to take up; a new
            // random order is tried instead.
            compute_areas();
            randomise_net_order();
            sort_nets();
            promoted.clear();
        } else {
            index = rip_up(index, promoted);
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked between nets, so one long connect can overrun the limit. It comes before the
        // test for completion: a last net connected too late still gives false.
        if (elapsed >= time_limit)
            return false;
        if (index >= nets.size())
            return true;
    }
}

} // namespace vroute
