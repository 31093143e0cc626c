// Netlists of the Lua host: bond pads given to destination circles around
// the editor's obstructions (createnetlist), and a whole netlist routed on
// the grid router in six timed attempts (autowiremulti). Coordinates are
// micrometres, as scripts see them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct NetlistPoint {
    double x = 0, y = 0;
};
using NetlistPolygon = std::vector<NetlistPoint>;

// The obstructions of the last query and the squares of the pads that got
// no net; kept from createnetlist to the routing run that empties it.
extern std::vector<NetlistPolygon> ObstacleList;

// Four numbers per net: pad x, pad y, rim x, rim y.
extern std::vector<double> NetlistResult;

// Where the messages of both go: the run's output. Plain stdout when unset.
extern void (*NetlistOutput)(const char* text);

// pads: padCount points (x, y); circles: circleCount groups of centre x,
// centre y, radius, connections. Fills NetlistResult.
void create_netlist(double width, double spacing, int padCount, const double* pads, int circleCount,
                    const double* circles);

// nets: count groups of source x, source y, destination x, destination y.
// Sends the routed wires (or straight ones) to the editor and empties the
// ObstacleList.
void route_netlist(double width, double spacing, int count, const double* nets);

// True when the point lies inside a polygon of the ObstacleList or nearer
// than clearance to one of its edges.
bool is_obstructed(double x, double y, double clearance);
// Distance from the point to the segment, or -1 when the perpendicular foot
// lies beyond the segment.
double segment_distance(double x1, double y1, double x2, double y2, double px, double py);

// The six attempts of a routing run, apart from the router so that their
// bookkeeping can be followed on its own.
struct RoutingAttempts {
    std::function<bool()> run;            // one timed attempt; true when complete
    std::function<int64_t()> cost;        // of the complete attempt
    std::function<void()> keep;           // the attempt becomes the kept solution
    std::function<void()> increase_quantization;
};
constexpr int64_t kNoSolution = 1000000000;
// The best cost, or kNoSolution.
int64_t RunRoutingAttempts(const RoutingAttempts& ops);
