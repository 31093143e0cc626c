// The Lua host's grid router: many nets routed at once on one grid, each
// terminal joined by a breadth-first wave around everything already laid,
// with rip-up of the nets that block a failed one. Coordinates inside are
// grid units: a script coordinate c (micrometres) becomes (c + offset) x
// scale.
#pragma once

#include "hosts/lua/RouterIndex.h"
#include "hosts/lua/RouterKit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vroute {

struct node {
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const node&) const = default;
};

struct node_less {
    bool operator()(const node& a, const node& b) const
    {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.y != b.y)
            return a.y < b.y;
        return a.z < b.z;
    }
};

using node_list = std::vector<node>;
using node_set = std::set<node, node_less>;
// Even layers step with list 0, odd layers with list 1.
using step_vectors = std::array<node_list, 2>;

struct terminal {
    double radius = 0, gap = 0, x = 0, y = 0, z = 0;
};

struct terminal_less {
    bool operator()(const terminal& a, const terminal& b) const
    {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.y != b.y)
            return a.y < b.y;
        return a.z < b.z;
    }
};

struct net_spec {
    std::string id;
    double radius = 0, via = 0, gap = 0;
    std::vector<terminal> terminals;
    std::vector<std::vector<point3>> wires;
};

struct bounds {
    int64_t area = 0;
    int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Terminal box rounded out to multiples of q; area 0 without terminals.
bounds terminal_bounds(const std::vector<terminal>& terminals, int q);

// (x, y, 0) for y from yr down to -yr and x from xr down to -xr, keeping
// the steps longer than 0.1 and at most range long.
node_list make_step_vectors(double range, int x_range, int y_range);

// The process's one random engine, seeded with 0 at start; every router
// continues its sequence.
std::mt19937& random_engine();
// A uniform index in [0, k], drawn the same way on every standard library.
uint32_t draw_index(uint32_t k);
template <class T> void shuffle(std::vector<T>& v)
{
    for (size_t k = 1; k < v.size(); ++k) {
        const size_t j = draw_index(static_cast<uint32_t>(k));
        if (j != k)
            std::swap(v[k], v[j]);
    }
}

class router;

// Sends one routed path: point count, end style, width and the points as
// x, y pairs in micrometres.
using wire_sink = std::function<void(int32_t count, int32_t style, double width, const double* points)>;

class net {
public:
    net(const net_spec& spec, router& owner);

    bool connect();
    void unroute();
    void randomise_terminal_order();

    void insert_terminal_lines();
    void erase_terminal_lines();
    void insert_wire_lines();
    void erase_wire_lines();
    std::vector<stack_line> lines_of_paths() const;
    void insert_path_lines();
    void erase_path_lines();
    std::vector<node_list> simplify_paths(const std::vector<node_list>& paths) const;
    // The path from end back to a visited node down the wave marks, or
    // found false.
    bool trace_back(const node_set& visited, node end, node_list& path);

    int64_t area = 0;
    double radius = 0, via = 0, gap = 0;
    std::string id;
    router* owner = nullptr;
    std::vector<terminal> terminals;
    std::vector<std::vector<point3>> wires;
    std::vector<stack_line> terminal_lines;
    std::vector<node_list> terminal_nodes;
    std::vector<stack_line> wire_lines;
    node_set wire_nodes;
    std::vector<node_list> paths;
    std::vector<stack_line> path_lines;
};

class router {
public:
    // width and height: grid extents (whole numbers); offsets in
    // micrometres; scale in grid units per micrometre.
    router(double width, double height, double offset_x, double offset_y, double scale);
    // Copies share the collision layers with their source; nets, paths,
    // marks and positions are copied whole.
    router(const router& other);
    router& operator=(const router& other);

    void add_net(int id, double width, double gap, double x1, double y1, double x2, double y2);
    // An obstacle of no points adds nothing.
    void add_obstacle(int id, int count, const double* points, bool closed);
    void add_net_spec(const net_spec& spec);

    // True when every net was routed before the time limit (seconds).
    bool run(double time_limit);
    // Grid nodes on all routed paths.
    int64_t cost() const;
    void increase_quantization() { ++quantization; }
    void emit_wires(const wire_sink& sink) const;

    point3 position_of(const node& n) const;
    node snap(point3 p);
    void record_position(const node& n, point3 p)
    {
        exact_positions[n] = p;
        if (inside(n))
            exact_flags[index_of(n)] = 1;
    }

    bool inside(const node& n) const
    {
        return n.x >= 0 && n.x < width && n.y >= 0 && n.y < height && n.z >= 0 && n.z < depth;
    }
    // Nodes outside the grid carry no mark and take none.
    int32_t mark(const node& n) const { return inside(n) ? marks[index_of(n)] : 0; }
    void set_mark(const node& n, int32_t m)
    {
        if (inside(n))
            marks[index_of(n)] = m;
    }
    void clear_marks();

    node_list open_steps(const step_vectors& vectors, const node& v) const;
    std::vector<std::pair<int32_t, node>> marked_steps(const step_vectors& vectors, const node& v) const;
    node_list descending_steps(const step_vectors& vectors, const node& v) const;
    node_list clear_steps(const node_list& candidates, const node& v, double radius, double gap);
    node_list clear_via_steps(const node_list& candidates, const node& v, double via, double gap);
    void flood(double radius, double via, double gap, const node_set& starts, const node_list& ends, node mid,
               double mid_scale);

    void compute_areas();
    void unroute_all();
    void randomise_net_order();
    void sort_nets();
    size_t promote_net(size_t index);
    // After the net at index failed: moves it in front of the nets that
    // blocked it, unroutes those, and returns where routing resumes.
    // promoted holds the slots failed nets were moved to.
    size_t rip_up(size_t index, std::set<size_t>& promoted);

    double offset_x = 0, offset_y = 0;
    double scale = 1;
    int resolution = 1;
    int quantization = 1;
    int depth = 1;
    int via_cost = 0;
    std::map<node, point3, node_less> exact_positions;
    layer_stack routing_layers;
    layer_stack via_layers;
    step_vectors flood_vectors, path_vectors;
    int width = 0, height = 0, stride = 0;
    std::vector<net> nets;
    std::vector<int32_t> marks;
    // Which grid nodes have an exact position, so that most lookups need
    // not search the map.
    std::vector<uint8_t> exact_flags;

    static const step_vectors via_vectors;

private:
    size_t index_of(const node& n) const
    {
        return static_cast<size_t>(n.x) + static_cast<size_t>(n.y) * width + static_cast<size_t>(n.z) * stride;
    }
};

} // namespace vroute
