// Wire routing around a symbol's objects on the square obstacle grid: one
// wire between two points, or several nets, each joining a run of
// terminals to its node, added as members of a new group.
#include "core/document/Q5Symbol.h"
#include "core/geometry/AutoRouteSettings.h"
#include "core/geometry/SquareGrid.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

namespace {

// The route's points: the exact start, then the path points that change
// direction, then the path's last point (the goal cell's centre).
std::vector<double> WirePoints(double x, double y, const std::vector<double>& path)
{
    std::vector<double> out{x, y};
    // Path holds x, y pairs, so n is the number of points. The bounds i + 1 < n and n > 0 keep an
    // empty path from wrapping the unsigned count, and the result is then just the start.
    const size_t n = path.size() / 2;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double lx = out[out.size() - 2], ly = out[out.size() - 1];
        // Both directions are taken from the last kept point, not from the previous path point.
        // With start (0,0) and path (10,0), (20,0), (20,10), the first point is dropped because
        // both angles are 0. The second is kept because the angle turns to about 0.46, giving
        // (0,0), (20,0), (20,10).
        const double a1 = std::atan2(path[2 * i + 1] - ly, path[2 * i] - lx);
        const double a2 = std::atan2(path[2 * i + 3] - ly, path[2 * i + 2] - lx);
        if (std::fabs(a1 - a2) < 1e-10)
            continue;
        out.push_back(path[2 * i]);
        out.push_back(path[2 * i + 1]);
    }
    if (n > 0) {
        out.push_back(path[2 * n - 2]);
        out.push_back(path[2 * n - 1]);
    }
    return out;
}

// The comparison is strict, so an area without width or height counts as not given. Both routing
// methods then derive an area from their own points.
bool ValidArea(const AutoRouteSettings& s)
{
    return s.X1 < s.X2 && s.Y1 < s.Y2;
}

// A terminal or a net's node in the angular order about the routing centre.
struct RoutingLocation {
    // Grid cell, not drawing coordinates. It is only good for ordering and walking; exact
    // positions are read from the input arrays through index.
    uint16_t x = 0, y = 0;
    bool terminal = false;
    int32_t index = 0; // the terminal's or the net's place in the input
};

// Orders cells by their angle about (cx, cy), from -pi to pi, with x and then y breaking ties.
// About (10,10) the cells (10,0), (20,10), (10,20) come in that order. Neither terminal nor index
// is compared, so two locations in one cell are equal and a set keeps only the one inserted first.
struct TAngularLess {
    int cx = 0, cy = 0;
    bool operator()(const RoutingLocation& a, const RoutingLocation& b) const
    {
        const float fa = std::atan2(static_cast<float>(a.y - cy), static_cast<float>(a.x - cx));
        const float fb = std::atan2(static_cast<float>(b.y - cy), static_cast<float>(b.x - cx));
        if (fa != fb)
            return fa < fb;
        if (a.x != b.x)
            return a.x < b.x;
        return a.y < b.y;
    }
};

using TLocationSet = std::set<RoutingLocation, TAngularLess>;
using TLocation = TLocationSet::const_iterator;

// One net's place in the circle of locations. The iterators stay valid because nothing is erased
// from the set. The start is assigned only when inSet is true, so check inSet before following it.
struct TNetRun {
    TLocation node;
    TLocation start;
    int32_t first = 0; // its range of terminals in the input
    int32_t count = 0;
    double radius = 0;
    bool inSet = false;
};

// Steps forward around the circle, from the last location to the first. The set must not be empty
// and p must not be end().
TLocation StepNext(const TLocationSet& set, TLocation p)
{
    ++p;
    return p == set.end() ? set.begin() : p;
}

// The counterpart of StepNext: from the first location it goes to the last, under the same
// conditions.
TLocation StepPrev(const TLocationSet& set, TLocation p)
{
    if (p == set.begin())
        p = set.end();
    return --p;
}

// The cell of a point, clamped into the grid.
void CellOf(const SquareGrid& g, double x, double y, int& cx, int& cy)
{
    if (g.GetPoint(x, y, cx, cy))
        return;
    // Reached when the grid does not take the point. The nearest cell is found by rounding and
    // then pulled to the edge: with origin 0, cell width 10 and 100 columns, x = -37 gives -4 and
    // ends in column 0, while x = 2000 gives 200 and ends in column 99. A cell size of zero gives
    // index 0 instead of a division by zero.
    const double fx = g.CellWidth > 0 ? std::floor((x - g.OriginX) / g.CellWidth + 0.5) : 0;
    const double fy = g.CellHeight > 0 ? std::floor((y - g.OriginY) / g.CellHeight + 0.5) : 0;
    // The inner max keeps the upper bound from falling below 0, since std::clamp needs its bounds
    // in order.
    cx = static_cast<int>(std::clamp(fx, 0.0, std::max(0.0, g.Width - 1.0)));
    cy = static_cast<int>(std::clamp(fy, 0.0, std::max(0.0, g.Height - 1.0)));
}

} // namespace

// Fills a grid with the symbol's walls, searches one path and builds a wire record from it in
// TempMem2. The record is not added to the object list, unlike the wires of AutorouteWireMulti.
// Returns null when no path is found or the scratch memory gives no record.
TVorObject* TQ5Symbol::AutorouteWire(double x1, double y1, double x2, double y2, double width, int32_t style,
                                     int32_t layer, AutoRouteSettings* settings)
{
    const AutoRouteSettings none;
    const AutoRouteSettings& s = settings ? *settings : none;
    double ax1 = s.X1, ay1 = s.Y1, ax2 = s.X2, ay2 = s.Y2;
    if (!ValidArea(s)) {
        // Without a given area the grid covers both points plus 100 cells on each side, which
        // leaves room for detours. For x from 0 to 1000 and cells of 10, the centre is 500 and the
        // half width 1500, so the grid runs from -1000 to 2000.
        const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
        const double hx = std::fabs(x1 - x2) / 2 + 100 * s.CellWidth, hy = std::fabs(y1 - y2) / 2 + 100 * s.CellHeight;
        ax1 = cx - hx, ay1 = cy - hy, ax2 = cx + hx, ay2 = cy + hy;
    }
    std::vector<double> path;
    {
        // The grid lives only in this block, so its memory is released before the record is made.
        SquareGrid grid(ax1, ay1, ax2, ay2, s.CellWidth, s.CellHeight);
        grid.FillWalls(this, width, s.Spacing, s.Absolute, s.Layers);
        grid.SetStart(x1, y1);
        grid.SetGoal(x2, y2);
        path = grid.FindPath();
    }
    if (path.empty())
        return nullptr;
    const std::vector<double> points = WirePoints(x1, y1, path);
    const auto n = static_cast<unsigned>(points.size() / 2);
    // Each point takes two coordinates, and the 8 leaves space beyond them. The path is not empty
    // here, so n is at least 2: the start and the path's last point.
    TVorObject* record = TempMem2.Pt_obj(2 * n + 8);
    if (!record)
        return nullptr;
    static_cast<TDpWire*>(record)->Assign(points.data(), n, width, style, layer);
    return record;
}

// Places terminals and nodes on a circle about the nodes' centre, gives each net a run of
// neighbouring terminals, then routes the nets one after another. Which terminals a net gets
// follows from the angles, not from their order in the input; terminalCounts only says how many.
// The unnamed double is not used.
TVorObject* TQ5Symbol::AutorouteWireMulti(int32_t numTerminals, const double* terminals, int32_t numNets,
                                          const double* nodes, const double* radii, const int32_t* terminalCounts,
                                          double width, double, int32_t layer, AutoRouteSettings* settings)
{
    // Also guarantees that terminals[0], nodes[0] and radii[0] exist, which seed the boxes below.
    // These checks come before the group is added, so a refused call leaves the symbol unchanged.
    if (numNets < 1 || numTerminals < numNets)
        return nullptr;
    // Summed in 64 bits, since the 32-bit counts together could overflow. The sum may be less than
    // numTerminals; terminals left over are not wired but still act as walls.
    int64_t wanted = 0;
    for (int32_t i = 0; i < numNets; ++i) {
        if (terminalCounts[i] < 0)
            return nullptr;
        wanted += terminalCounts[i];
    }
    if (wanted > numTerminals)
        return nullptr;
    const AutoRouteSettings none;
    const AutoRouteSettings& s = settings ? *settings : none;

    double tb[4] = {terminals[0], terminals[1], terminals[0], terminals[1]};
    for (int32_t i = 0; i < numTerminals; ++i) {
        tb[0] = std::min(tb[0], terminals[2 * i]), tb[2] = std::max(tb[2], terminals[2 * i]);
        tb[1] = std::min(tb[1], terminals[2 * i + 1]), tb[3] = std::max(tb[3], terminals[2 * i + 1]);
    }
    // The nodes' box includes their radii, and its middle is the routing centre. Nodes at x = 0
    // with radius 10 and x = 100 with radius 30 span -10 to 130, so the centre lies at x = 60, not
    // 50.
    double nb[4] = {nodes[0] - radii[0], nodes[1] - radii[0], nodes[0] + radii[0], nodes[1] + radii[0]};
    for (int32_t i = 0; i < numNets; ++i) {
        nb[0] = std::min(nb[0], nodes[2 * i] - radii[i]), nb[2] = std::max(nb[2], nodes[2 * i] + radii[i]);
        nb[1] = std::min(nb[1], nodes[2 * i + 1] - radii[i]), nb[3] = std::max(nb[3], nodes[2 * i + 1] + radii[i]);
    }
    const double centre[2] = {(nb[0] + nb[2]) / 2, (nb[1] + nb[3]) / 2};

    // The group first: the routed wires follow it as its members. Its
    // place is kept as an offset, since adding objects may move the list.
    TVorObject* group;
    {
        uint64_t words[5] = {};
        group = AddObject(vorrec::Build([&] {
                    reinterpret_cast<TDpGroup*>(words)->Assign(centre, 0, 0);
                    return reinterpret_cast<TVorObject*>(words);
                })).Record();
    }
    if (!group)
        return nullptr;
    // Counted in 64-bit words, the same unit that groupRecord uses to find the group again.
    const std::ptrdiff_t groupOffset =
        reinterpret_cast<uint64_t*>(group) - reinterpret_cast<uint64_t*>(GetObjectList());
    auto groupRecord = [&] {
        return reinterpret_cast<TVorObject*>(reinterpret_cast<uint64_t*>(GetObjectList()) + groupOffset);
    };
    // Adds one wire and counts it in the group. No other object may be added between these calls,
    // since the members must follow their group. A wire that could not be added leaves the counts
    // as they were.
    auto addMember = [&](const std::vector<double>& xy) {
        TVorObject* w = AddWire(xy.data(), static_cast<uint32_t>(xy.size() / 2), width, 0, layer).Record();
        if (!w)
            return;
        w->SetFlag(ofMember, true);
        // Looked up after AddWire, because a pointer taken earlier may point into the list's old
        // place.
        TVorObject* g = groupRecord();
        g->SetU32(24, g->U32(24) + 1);
        g->SetU32(28, g->U32(28) + 1);
    };

    double area[4] = {s.X1, s.Y1, s.X2, s.Y2};
    double cellW = s.CellWidth, cellH = s.CellHeight;
    if (!ValidArea(s)) {
        // Without a given area the terminals' box becomes the grid, cut into 1000 steps each way.
        // A box 50000 wide and 20000 high gives cells of 50 by 20.
        std::copy(tb, tb + 4, area);
        cellW = (tb[2] - tb[0]) / 1000;
        cellH = (tb[3] - tb[1]) / 1000;
    }
    // The base grid holds the symbol's walls and gathers the wires of nets that were routed in
    // full. Trials work on grids made from it, so a failed trial leaves no walls here.
    const std::unique_ptr<SquareGrid> base = std::make_unique<SquareGrid>(area[0], area[1], area[2], area[3], cellW, cellH);
    base->FillWalls(this, width, 300, false, s.Layers);

    // The routing centre belongs to this run's ordering alone.
    TAngularLess order;
    // The centre must be set before the set is built, because the set takes its own copy of the
    // comparator.
    CellOf(*base, centre[0], centre[1], order.cx, order.cy);
    TLocationSet set(order);
    auto location = [&](double x, double y, bool terminal, int32_t index) {
        int cx = 0, cy = 0;
        CellOf(*base, x, y, cx, cy);
        return RoutingLocation{static_cast<uint16_t>(cx), static_cast<uint16_t>(cy), terminal, index};
    };
    // Terminals go in before the nodes, so when a node and a terminal share a cell it is the node
    // that drops out.
    for (int32_t i = 0; i < numTerminals; ++i)
        set.insert(location(terminals[2 * i], terminals[2 * i + 1], true, i));
    std::vector<TNetRun> runs(static_cast<size_t>(numNets));
    for (int32_t i = 0, first = 0; i < numNets; ++i) {
        TNetRun& r = runs[i];
        r.first = first;
        r.count = terminalCounts[i];
        r.radius = radii[i];
        first += r.count;
        const auto [at, inserted] = set.insert(location(nodes[2 * i], nodes[2 * i + 1], false, i));
        // A node sharing its cell with another location routes nothing.
        r.inSet = inserted;
        r.node = at;
        if (!inserted)
            r.count = 0;
    }
    auto isNode = [](TLocation p) { return !p->terminal; };

    for (TNetRun& r : runs) {
        if (!r.inSet)
            continue;
        TLocation p = r.node;
        // Goes back from the node by half the count plus two, so that the run begins before its
        // node and continues past it: 4 terminals allow up to 4 steps, 5 also 4. Another net's
        // node ends the walk early and becomes the start itself, which is harmless because nodes
        // are passed over later.
        for (int k = 0; k < r.count / 2 + 2; ++k) {
            const TLocation q = StepPrev(set, p);
            p = q;
            if (isNode(q) && q != r.node)
                break;
        }
        r.start = p;
    }

    // Neighbouring runs must not overlap; a pass that moves nothing ends
    // the repair, and a bound keeps runs that can never separate from
    // going on for ever.
    const size_t passes = set.size() * runs.size() + 1;
    for (size_t pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (TNetRun& n : runs) {
            if (!n.inSet)
                continue;
            // Finds the nearest node before this one on the circle. Coming back to the net's own
            // node means it is the only one, and there is nothing to overlap.
            TLocation q = StepPrev(set, n.node);
            while (q != n.node && !isNode(q))
                q = StepPrev(set, q);
            if (q == n.node)
                continue;
            TNetRun& p = runs[q->index];
            int left = p.count;
            TLocation w = p.start;
            // Counts off the previous run's terminals until they are used up or this run's start
            // is reached. What is left at that start is the overlap.
            while (left > 0 && w != n.start) {
                if (!isNode(w))
                    --left;
                w = StepNext(set, w);
            }
            if (w != n.start || left <= 0)
                continue;
            // The overlap is shared: with 5 terminals and the start met after 3, left is 2, so the
            // previous run moves back one place and this run forward one. With 1 left, only this
            // run moves.
            if (left >= 2)
                p.start = StepPrev(set, p.start);
            n.start = StepNext(set, n.start);
            changed = true;
        }
        if (!changed)
            break;
    }

    // The walls of one route: every other terminal walled outwards, every
    // other node boxed and tied to the start of its run.
    auto routeWalls = [&](SquareGrid& g, const TNetRun& own, TLocation terminal) {
        for (const RoutingLocation& l : set) {
            if (l.terminal) {
                // A terminal being routed must not be walled in by its own segment.
                if (l.index == terminal->index)
                    continue;
                const double tx = terminals[2 * l.index], ty = terminals[2 * l.index + 1];
                // The far end mirrors the centre through the terminal, so the wall points away
                // from it. For centre (100,100) and terminal (300,100) it runs to (500,100), which
                // stops a wire from passing behind the terminal.
                const double seg[4] = {tx, ty, 2 * tx - centre[0], 2 * ty - centre[1]};
                g.FillWalls(2, seg, 2 * width);
                continue;
            }
            // Compared by address, so callers must pass the element of runs itself and not a copy.
            if (&runs[l.index] == &own)
                continue;
            const double nx = nodes[2 * l.index], ny = nodes[2 * l.index + 1], r = radii[l.index];
            const double square[10] = {nx - r, ny - r, nx + r, ny - r, nx + r, ny + r, nx - r, ny + r, nx - r, ny - r};
            g.FillWalls(5, square, 2 * width);
            double sx = 0, sy = 0;
            // Only nodes that entered the set are met in this loop, so their start has been
            // assigned. The tie blocks the gap between a node and the start of its run.
            const TLocation st = runs[l.index].start;
            base->GetCoordinate(st->x, st->y, sx, sy);
            const double tie[4] = {nx, ny, sx, sy};
            g.FillWalls(2, tie, width);
        }
    };
    auto route = [&](const SquareGrid& from, const TNetRun& run, TLocation terminal) {
        // Each route gets its own grid, because the walls depend on which terminal and net are
        // being routed.
        SquareGrid g(&from);
        routeWalls(g, run, terminal);
        const double tx = terminals[2 * terminal->index], ty = terminals[2 * terminal->index + 1];
        const int32_t ni = static_cast<int32_t>(&run - runs.data());
        g.SetStart(tx, ty);
        g.SetGoal(nodes[2 * ni], nodes[2 * ni + 1]);
        const std::vector<double> path = g.FindPath(run.radius);
        // Fewer than two points make no wire. The empty result is the sign of failure that both
        // passes below test for.
        if (path.size() < 4)
            return std::vector<double>{};
        return WirePoints(tx, ty, path);
    };
    // The run's terminals from its start, passing over nodes.
    auto terminalsOf = [&](const TNetRun& run) {
        std::vector<TLocation> out;
        TLocation p = run.start;
        // Terminals in one cell are held once, so the set may have fewer than count asks for. The
        // guard ends the walk after two rounds at most.
        for (size_t guard = 0; static_cast<int>(out.size()) < run.count && guard < 2 * set.size(); ++guard) {
            if (!isNode(p))
                out.push_back(p);
            p = StepNext(set, p);
        }
        return out;
    };

    for (const RoutingLocation& l : set) {
        if (l.terminal)
            continue;
        TNetRun& run = runs[l.index];
        if (run.count == 0)
            continue;
        const std::vector<TLocation> own = terminalsOf(run);
        std::vector<std::vector<double>> wires;
        bool failed = false;
        {
            // Wires of this net wall each other off here first. They reach the symbol and the base
            // grid only when the whole run succeeds.
            SquareGrid netGrid(base.get());
            for (TLocation t : own) {
                std::vector<double> wire = route(netGrid, run, t);
                if (wire.empty()) {
                    failed = true;
                    break;
                }
                netGrid.FillWalls(static_cast<unsigned>(wire.size() / 2), wire.data(), 4 * width);
                wires.push_back(std::move(wire));
            }
        }
        if (!failed) {
            for (const auto& wire : wires) {
                addMember(wire);
                base->FillWalls(static_cast<unsigned>(wire.size() / 2), wire.data(), 4 * width);
            }
            continue;
        }
        // Once more from the other end of the run; what still cannot be
        // routed gets a straight wire, and the script hears of it.
        wires.clear();
        {
            SquareGrid netGrid(base.get());
            for (auto it = own.rbegin(); it != own.rend(); ++it) {
                std::vector<double> wire = route(netGrid, run, *it);
                if (wire.empty()) {
                    const int32_t ti = (*it)->index;
                    // The straight wire is added at once, so it stands before the routed wires of
                    // this pass in the group.
                    addMember({nodes[2 * l.index], nodes[2 * l.index + 1], terminals[2 * ti], terminals[2 * ti + 1]});
                    continue;
                }
                netGrid.FillWalls(static_cast<unsigned>(wire.size() / 2), wire.data(), 4 * width);
                wires.push_back(std::move(wire));
            }
        }
        for (const auto& wire : wires)
            addMember(wire);
        // The callback may be unset. Coordinates are divided by 1000 for the message, so 12500
        // prints as 12.500.
        if (s.PrintLine)
            s.PrintLine(QString::asprintf("Autorouting multiple wires failed to node (%.3lf,%.3lf)",
                                          nodes[2 * l.index] / 1000, nodes[2 * l.index + 1] / 1000));
    }
    // Fetched anew, since the wires added above may have moved the list.
    return groupRecord();
}
