/*
 * Pairs bondpads with points on the rims of destination circles, and lays nets as wires around
 * obstacles. create_netlist sorts pads and circle centres by angle about one common centre, gives
 * each circle a run of consecutive pads and has PlaceRim turn the runs into nets in NetlistResult.
 * On success it leaves the editor's obstructions plus a square around each unused pad in
 * ObstacleList. route_netlist takes a filled ObstacleList as it stands, queries the editor only
 * when the list is empty, and empties it after sending wires. The two calls are thus linked
 * through global state, and their order decides which obstacles the router sees.
 */
#include "hosts/lua/Netlist.h"

#include "hosts/lua/LuaScript.h"
#include "hosts/lua/Router.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>

// Filled by create_netlist or route_netlist and read by is_obstructed. Entries left by
// create_netlist stay until route_netlist uses them or the next create_netlist gets as far as its
// own query.
std::vector<NetlistPolygon> ObstacleList;
// Four numbers per net: pad x, pad y, rim x, rim y. Empty after a create_netlist that failed.
std::vector<double> NetlistResult;
void (*NetlistOutput)(const char* text) = nullptr;

namespace {

// Messages go to stdout while no NetlistOutput is set.
void Say(const char* text)
{
    if (NetlistOutput)
        NetlistOutput(text);
    else
        std::fputs(text, stdout);
}

template <class... A> void Sayf(const char* format, A... args)
{
    // snprintf cuts a longer message at 159 characters instead of overrunning the buffer.
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    Say(text);
}

// Fills the ObstacleList from the editor's obstructions in the box; a
// broken connection gives none.
void QueryObstacles(double x1, double y1, double x2, double y2)
{
    // Appends to ObstacleList without clearing it, so a caller that wants only the new reply must
    // make sure the list is empty first.
    std::vector<ScriptPipeProtocol::ScriptPolygon> reply;
    if (!SendQuery(x1, y1, x2, y2, reply))
        return;
    for (const auto& poly : reply) {
        NetlistPolygon p;
        for (const auto& pt : poly)
            p.push_back({pt.x, pt.y});
        ObstacleList.push_back(std::move(p));
    }
}

// ------------------------------------------------------------ polar set

double PolarCentreX = 0, PolarCentreY = 0;

struct DestinationInfo;

// An element of the polar set: a pad, or the centre of a destination circle. destination is null
// for pads and otherwise points into the infos vector of create_netlist, which must not be resized
// while the set is in use.
struct NetPoint {
    double x = 0, y = 0;
    bool is_pad = true;
    // Mutable because set elements are const. Changing it in place is allowed since polar_less
    // does not look at it.
    mutable bool used = false;
    DestinationInfo* destination = nullptr;
};

// Orders by angle about the polar centre, from -pi to pi, then by x and y. Two elements are equal
// only at the same position, whether pad or circle, so the set drops the later of two that
// coincide. The polar centre must not change while a set is alive, or its order would no longer
// hold.
bool polar_less(const NetPoint& p, const NetPoint& q)
{
    const double a = std::atan2(p.y - PolarCentreY, p.x - PolarCentreX);
    const double b = std::atan2(q.y - PolarCentreY, q.x - PolarCentreX);
    if (a != b)
        return a < b;
    if (p.x != q.x)
        return p.x < q.x;
    return p.y < q.y;
}

struct PolarLess {
    bool operator()(const NetPoint& p, const NetPoint& q) const { return polar_less(p, q); }
};

using PolarPointSet = std::set<NetPoint, PolarLess>;
using Position = PolarPointSet::const_iterator;

// One circle's share of the pads: the run starts at first_pad and covers the next connections pads
// in polar order, passing over circle centres in between. first_pad means nothing until assigned
// is true.
struct DestinationInfo {
    Position first_pad{};
    bool assigned = false;
    int index = 0;
    int connections = 0;
    double radius = 0;
};

// Circular steps through the set.
Position Forward(const PolarPointSet& set, Position p)
{
    ++p;
    return p == set.end() ? set.begin() : p;
}

Position Back(const PolarPointSet& set, Position p)
{
    // Stepping back from the first element wraps to the last. The set must not be empty.
    if (p == set.begin())
        p = set.end();
    return --p;
}

// Returns p itself when it is already a pad. The loop ends only if the set holds a pad;
// create_netlist guarantees that by requiring at least as many distinct pads as connections, and
// at least one connection per circle.
Position ForwardToPad(const PolarPointSet& set, Position p)
{
    while (!p->is_pad)
        p = Forward(set, p);
    return p;
}

// Steps forward past n pads (a pad counts when it is stepped off).
Position PastPads(const PolarPointSet& set, Position p, int n)
{
    // The result is the element right after the n-th pad and may be a circle centre, so callers
    // follow with ForwardToPad. In the order pad A, circle, pad B, pad C, two pads from A ends on
    // C.
    for (int counted = 0; counted < n;) {
        if (p->is_pad)
            ++counted;
        p = Forward(set, p);
    }
    return p;
}

constexpr double kPi = 3.14159265358979323846;
constexpr long kMostRimSteps = 1L << 22;

// Places the rim points of one circle; 0 on success, else the failure code.
int PlaceRim(const PolarPointSet& set, const NetPoint& circle, double f)
{
    const DestinationInfo& d = *circle.destination;
    const int c = d.connections;
    const double r = d.radius;
    // The run is placed from its middle outwards. With 5 connections middle is the third pad,
    // leaving two to place downwards and two upwards; with 4 it is also the third, leaving two and
    // one.
    Position middle = d.first_pad;
    for (int reached = 0; reached < c / 2;) {
        middle = Forward(set, middle);
        if (middle->is_pad)
            ++reached;
    }
    // The angle whose arc on the rim is 2 * f long, the closest two neighbouring points may be.
    // With f = 6 and r = 60 it is 0.2 radians, an arc of 12.
    const double delta = 2 * f / r;
    const double theta = std::atan2(middle->y - circle.y, middle->x - circle.x);
    // lower and upper bound the part of the rim already used or skipped. Both start in the
    // direction of the middle pad, and the used part grows from there on both sides.
    double lower = theta, upper = theta;
    auto point = [&](double a) { return NetlistPoint{circle.x + r * std::cos(a), circle.y + r * std::sin(a)}; };
    auto obstructed = [&](double a) {
        const NetlistPoint p = point(a);
        return is_obstructed(p.x, p.y, f);
    };
    auto up = [&] {
        upper += delta;
        if (upper > kPi)
            upper -= 2 * kPi;
    };
    auto down = [&] {
        lower -= delta;
        if (lower < -kPi)
            lower += 2 * kPi;
    };
    // A step too small to go round the rim in reasonable time counts as no
    // room, as does a step that is not a positive number.
    long steps = 0;
    // True while the unused arc, from upper on round to lower, is wider than one step. It must be
    // asked after up or down: before the first move lower equals upper, and the gap would read as
    // 0 rather than a full turn. The step count runs on over the whole circle, not per point.
    auto room = [&] {
        if (!(delta > 0) || ++steps > kMostRimSteps)
            return false;
        double gap = lower - upper;
        if (gap < 0)
            gap += 2 * kPi;
        return gap > delta;
    };
    auto append = [&](Position pad, double a) {
        const NetlistPoint p = point(a);
        NetlistResult.insert(NetlistResult.end(), {pad->x, pad->y, p.x, p.y});
        pad->used = true;
    };

    if (!(delta > 0))
        return 1;
    // Slides the middle point upwards past obstructed places. Code 1 means that no free place was
    // found for it.
    while (obstructed(upper)) {
        up();
        if (!room())
            return 1;
    }
    append(middle, upper);
    int made = 1;
    if (middle != d.first_pad) {
        // Walks back from the middle pad to first_pad inclusive, giving each pad the next free
        // place below. The continue for circle centres goes on to the loop condition, which holds
        // for them since first_pad is a pad. Code 2 means the plain step found no room, code 3
        // that room ran out while avoiding obstacles.
        Position p = middle;
        do {
            p = Back(set, p);
            if (!p->is_pad)
                continue;
            down();
            if (!room())
                return 2;
            while (obstructed(lower)) {
                down();
                if (!room())
                    return 3;
            }
            append(p, lower);
            ++made;
        } while (p != d.first_pad);
    }
    Position last = middle;
    // The rest of the run goes upwards from the middle pad in the same way, until c nets exist.
    // Codes 4 and 5 correspond to 2 and 3.
    while (made < c) {
        last = ForwardToPad(set, Forward(set, last));
        up();
        if (!room())
            return 4;
        while (obstructed(upper)) {
            up();
            if (!room())
                return 5;
        }
        append(last, upper);
        ++made;
    }
    return 0;
}

} // namespace

// Distance from the point to the segment measured at a right angle, or -1 when the foot of the
// perpendicular lies beyond the segment's ends. Callers must test the sign before comparing, as -1
// is below any positive clearance.
double segment_distance(double x1, double y1, double x2, double y2, double px, double py)
{
    // Vertical and horizontal segments are handled first because the general formula divides by x2
    // - x1 and by the slope.
    if (x2 - x1 == 0) {
        if ((py > y1 && py > y2) || (py < y1 && py < y2))
            return -1;
        return std::fabs(px - x1);
    }
    if (y2 - y1 == 0) {
        if ((px > x1 && px > x2) || (px < x1 && px < x2))
            return -1;
        return std::fabs(py - y1);
    }
    const double m = (y2 - y1) / (x2 - x1);
    const double q = y1 - m * x1;
    // Where the segment's line y = m * x + q meets the perpendicular through the point. For
    // (0,0)-(4,4) and the point (0,2), m = 1 and q = 0 give the foot (1,1) and a distance of about
    // 1.41; for the point (6,6) the foot is (6,6), past the end, so the result is -1.
    const double fx = (py + px / m - q) / (m + 1 / m);
    const double fy = m * fx + q;
    if ((fx > x1 && fx > x2) || (fx < x1 && fx < x2) || (fy > y1 && fy > y2) || (fy < y1 && fy < y2))
        return -1;
    return std::hypot(px - fx, py - fy);
}

// True when the point lies inside a polygon or closer than clearance to one of its edges, measured
// by segment_distance. A distance equal to clearance is still free.
bool is_obstructed(double x, double y, double clearance)
{
    for (const NetlistPolygon& poly : ObstacleList) {
        const size_t n = poly.size();
        if (n == 0)
            continue;
        bool inside = false;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
            // Counts the edges crossed by a ray going right from the point; an odd number means
            // inside. Each edge includes its lower end but not its upper one, so a vertex shared
            // by a rising pair of edges counts once, and horizontal edges drop out before the
            // division by yj - yi.
            if (((y >= yi && y < yj) || (y < yi && y >= yj)) && x < (y - yi) * (xj - xi) / (yj - yi) + xi)
                inside = !inside;
        }
        if (inside)
            return true;
        for (size_t k = 0; k < n; ++k) {
            // The edge before vertex 0 comes from the last vertex, which closes the polygon.
            const NetlistPoint& a = poly[k == 0 ? n - 1 : k - 1];
            const double d = segment_distance(a.x, a.y, poly[k].x, poly[k].y, x, y);
            if (d >= 0 && clearance > d)
                return true;
        }
    }
    return false;
}

// pads holds x, y per pad; circles holds x, y, radius and number of connections per circle.
// Problems are reported as messages, and NetlistResult then stays empty. The arrays are read only
// after the count checks.
void create_netlist(double width, double spacing, int padCount, const double* pads, int circleCount,
                    const double* circles)
{
    NetlistResult.clear();
    if (padCount < 1) {
        Say("Create Netlist: invalid number of bondpads.\n");
        return;
    }
    if (circleCount < 1) {
        Say("Create Netlist: invalid number of destination nodes.\n");
        return;
    }
    if (circleCount > padCount) {
        Say("Create Netlist: more destinations than bondpads.\n");
        return;
    }
    double total = 0;
    // Truncating after each addition drops the fraction of every count, matching the cast to int
    // further down: counts of 1.5 and 1.5 make 2, not 3.
    for (int i = 0; i < circleCount; ++i)
        total = std::trunc(total + circles[4 * i + 3]);
    if (total > padCount) {
        Say("Create Netlist: more destination points than bondpads.\n");
        return;
    }
    const double f = width + spacing;
    for (int i = 0; i < circleCount; ++i) {
        const double radius = circles[4 * i + 2], connections = circles[4 * i + 3];
        // A count below one would truncate to no net at all.
        if (!(connections >= 1)) {
            Say("Create Netlist: destination circle with invalid number of connections.\n");
            return;
        }
        // Each connection needs an arc of 2 * f. A radius of 50 with 20 connections leaves about
        // 15.7 each, so f = 6 passes and f = 8 does not. Obstacles can still make PlaceRim fail
        // later.
        if (2 * f > radius * 2 * kPi / connections) {
            Say("Create Netlist: destination circle with too many connections for given radius.\n");
            return;
        }
    }

    // The box takes in all pads and the full circles, as both pad positions and rim points are
    // tested against the obstacles.
    double bx1 = pads[0], by1 = pads[1], bx2 = pads[0], by2 = pads[1];
    for (int i = 0; i < padCount; ++i) {
        bx1 = std::min(bx1, pads[2 * i]), bx2 = std::max(bx2, pads[2 * i]);
        by1 = std::min(by1, pads[2 * i + 1]), by2 = std::max(by2, pads[2 * i + 1]);
    }
    for (int i = 0; i < circleCount; ++i) {
        const double* c = circles + 4 * i;
        bx1 = std::min(bx1, c[0] - c[2]), bx2 = std::max(bx2, c[0] + c[2]);
        by1 = std::min(by1, c[1] - c[2]), by2 = std::max(by2, c[1] + c[2]);
    }
    ObstacleList.clear();
    QueryObstacles(bx1, by1, bx2, by2);

    struct Nearest {
        double x = 0, y = 0, distance = 0;
    };
    std::vector<Nearest> nearest(static_cast<size_t>(circleCount));
    std::vector<bool> available(static_cast<size_t>(padCount));
    int availableCount = 0;
    for (int i = 0; i < padCount; ++i) {
        const double x = pads[2 * i], y = pads[2 * i + 1];
        if (is_obstructed(x, y, f))
            continue;
        available[i] = true;
        for (int k = 0; k < circleCount; ++k) {
            const double d = std::hypot(x - circles[4 * k], y - circles[4 * k + 1]);
            // The first available pad sets nearest for every circle whatever its distance; after
            // that only a strictly closer pad replaces it, so the earlier one wins a tie.
            if (availableCount == 0 || d < nearest[k].distance)
                nearest[k] = {x, y, d};
        }
        ++availableCount;
    }
    Sayf("Create Netlist: %d available bondpads.\n", availableCount);
    if (availableCount < total) {
        Say("Create Netlist: more destination points than available bondpads.\n");
        return;
    }

    if (circleCount == 1) {
        // With one circle, the polar centre lies slightly behind the circle as seen from its
        // nearest pad. From there circle and pad have the same angle, so the circle sorts next to
        // that pad. A circle at (0,0) with its nearest pad at (100,0) gives the centre (-1,0), and
        // both are at angle 0.
        PolarCentreX = circles[0] + (circles[0] - nearest[0].x) / 100;
        PolarCentreY = circles[1] + (circles[1] - nearest[0].y) / 100;
    } else {
        double x1 = circles[0] - circles[2], x2 = circles[0] + circles[2];
        double y1 = circles[1] - circles[2], y2 = circles[1] + circles[2];
        for (int i = 1; i < circleCount; ++i) {
            const double* c = circles + 4 * i;
            x1 = std::min(x1, c[0] - c[2]), x2 = std::max(x2, c[0] + c[2]);
            y1 = std::min(y1, c[1] - c[2]), y2 = std::max(y2, c[1] + c[2]);
        }
        // With several circles, the middle of the box around them all, so that they spread out by
        // angle.
        PolarCentreX = (x1 + x2) * 0.5;
        PolarCentreY = (y1 + y2) * 0.5;
    }

    std::vector<DestinationInfo> infos(static_cast<size_t>(circleCount));
    PolarPointSet set;
    for (int i = 0; i < padCount; ++i)
        if (available[i])
            set.insert({pads[2 * i], pads[2 * i + 1], true, false, nullptr});
    // Pads at one position are one pad: the runs count the distinct ones.
    const int distinctPads = static_cast<int>(set.size());
    if (distinctPads < total) {
        Say("Create Netlist: more destination points than available bondpads.\n");
        return;
    }
    for (int i = 0; i < circleCount; ++i) {
        infos[i] = {Position{}, false, i, static_cast<int>(circles[4 * i + 3]), circles[4 * i + 2]};
        set.insert({circles[4 * i], circles[4 * i + 1], false, false, &infos[i]});
    }
    // A circle whose centre equals an element already present is not in the
    // set; it gets no run and no nets.
    auto inSet = [&](const DestinationInfo& info) {
        // find compares positions only, so it may return a pad or another circle at the same
        // place. The pointer comparison tells whether this circle itself was inserted.
        const auto it = set.find({circles[4 * info.index], circles[4 * info.index + 1], false, false, nullptr});
        return it != set.end() && it->destination == &info;
    };

    if (circleCount == 1) {
        if (inSet(infos[0])) {
            // Starts the run half its length before the circle, so that the pads lie on both
            // sides: 4 connections take two before and two after, 5 take two before and three
            // after. A single connection takes the pad just before.
            Position p = set.find({circles[0], circles[1], false, false, nullptr});
            for (int i = 0; i < std::max(1, infos[0].connections / 2); ++i)
                p = Back(set, p);
            infos[0].first_pad = ForwardToPad(set, p);
            infos[0].assigned = true;
        }
    } else {
        int anchor = -1;
        // The anchor is the circle with the shortest distance to a pad. Its run is fixed first,
        // and the others follow from it.
        for (int i = 0; i < circleCount; ++i)
            if (inSet(infos[i]) && (anchor < 0 || nearest[i].distance < nearest[anchor].distance))
                anchor = i;
        if (anchor >= 0) {
            // Spare pads per circle, used as the distance between runs. With 20 available distinct
            // pads, 14 connections and 3 circles, gap is 2 and spare is 6: the two other circles
            // skip 2 each, and the last 2 remain before the anchor's run.
            const int gap = (availableCount - static_cast<int>(total)) / circleCount;
            // The gaps between runs use up spare pads only, so no pad serves
            // two circles.
            int spare = distinctPads - static_cast<int>(total);
            Position p = set.begin();
            while (std::next(p) != set.end() && (p->x != nearest[anchor].x || p->y != nearest[anchor].y))
                ++p;
            const int want = infos[anchor].connections / 2;
            int counted = 0;
            // Backs up half a run from the anchor's nearest pad. With 5 connections it stops two
            // pads earlier, which makes the nearest pad the third of the run, the one PlaceRim
            // starts from.
            do {
                p = Back(set, p);
                if (p->is_pad)
                    ++counted;
            } while (counted < want);
            infos[anchor].first_pad = ForwardToPad(set, p);
            infos[anchor].assigned = true;

            const NetPoint anchorPoint{circles[4 * anchor], circles[4 * anchor + 1], false, false, nullptr};
            const Position anchorAt = set.find(anchorPoint);
            const DestinationInfo* previous = &infos[anchor];
            // Goes once round the set from the anchor and starts each circle's run after the
            // previous circle's run, so the runs follow one another in the same circular order as
            // the circles.
            for (Position e = Forward(set, anchorAt); e != anchorAt; e = Forward(set, e)) {
                if (e->is_pad)
                    continue;
                DestinationInfo& info = *e->destination;
                Position q = PastPads(set, previous->first_pad, previous->connections);
                if (availableCount > total) {
                    // Skips at least one pad between runs even when gap is 0, as long as spares
                    // last. With 2 spares for 3 circles, each of the two other circles skips one.
                    const int skip = std::min(std::max(1, gap), spare);
                    q = PastPads(set, q, skip);
                    spare -= skip;
                }
                info.first_pad = ForwardToPad(set, q);
                info.assigned = true;
                previous = &info;
            }
        }
    }

    for (const NetPoint& e : set) {
        if (e.is_pad || !e.destination->assigned)
            continue;
        const int code = PlaceRim(set, e, f);
        if (code != 0) {
            // The nets are all or nothing: those of circles already placed are dropped as well.
            NetlistResult.clear();
            Sayf("Create Netlist: not enough space around destination circle (%d).\n", code);
            return;
        }
    }
    // Half the side of the square put around each unused pad, so that the router keeps wires off
    // it. Width 1 and spacing 3 give 10 + 20 = 30. The squares come after PlaceRim because only
    // then is it known which pads are used, and they do not restrict the rim points.
    const double h = std::min(20.0, 10 * width) + std::min(20.0, 10 * spacing);
    for (const NetPoint& e : set)
        if (e.is_pad && !e.used)
            ObstacleList.push_back({{e.x - h, e.y - h}, {e.x + h, e.y - h}, {e.x + h, e.y + h}, {e.x - h, e.y + h}});
}

// Makes six runs in all, successful or not, and keeps the cheapest solution; at equal cost the
// later one wins. The quantization is raised on the fifth failure in a row, so at most once. keep
// must save the state at once, since the next run goes on with the same router. Returns
// kNoSolution if no run succeeded.
int64_t RunRoutingAttempts(const RoutingAttempts& ops)
{
    int64_t best = kNoSolution;
    int retries = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (ops.run()) {
            const int64_t cost = ops.cost();
            Sayf("Found a solution - cost: %lld\n", static_cast<long long>(cost));
            if (cost <= best) {
                ops.keep();
                best = cost;
            }
            retries = 0;
        } else if (retries < 4) {
            Say("Timeout - trying again\n");
            ++retries;
        } else {
            Say("Timeout - increasing quantization\n");
            ops.increase_quantization();
            retries = 1;
        }
    }
    return best;
}

namespace {

// More grid nodes than this would not be routed within a script's time
// anyway and could exhaust memory; such a netlist goes back straight.
constexpr double kMostGridNodes = 4.0e6;

// Fallback that sends each net as a single two-point wire from end to end, regardless of
// obstacles.
void StraightWires(double width, int count, const double* nets)
{
    Say("Routing failed!\n");
    for (int i = 0; i < count; ++i)
        SendWire(2, 0, width, nets + 4 * i);
}

} // namespace

// nets holds x1, y1, x2, y2 per net. With at least one net, wires are sent in every case, either
// routed or straight.
void route_netlist(double width, double spacing, int count, const double* nets)
{
    if (count <= 0) {
        Say("Empty netlist, no routing performed.\n");
        return;
    }
    double minX = nets[0], minY = nets[1], maxX = nets[0], maxY = nets[1];
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 2; ++k) {
            const double x = nets[4 * i + 2 * k], y = nets[4 * i + 2 * k + 1];
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    const double lx = std::floor(minX), ly = std::floor(minY), hx = std::ceil(maxX), hy = std::ceil(maxY);
    // The margin around the nets, from the same formula as the squares around unused pads in
    // create_netlist, rounded up.
    const double m = std::ceil(std::min(20.0, 10 * width) + std::min(20.0, 10 * spacing));
    const double W = hx - lx + 2 * m, H = hy - ly + 2 * m;
    // Grid nodes per unit of length, cut to three decimals. An area of 1000 by 500 gives 0.25 +
    // 0.5 = 0.75 and 750 by 375 nodes. A square area has about 250000 nodes, but one 100 times as
    // long as wide about 6.4 million, which is over the limit. For very large areas the scale
    // drops to 0, which also leads to straight wires.
    const double s = std::floor((250 / W + 250 / H) * 1000) * 0.001;
    double cellsX = std::ceil(W * s), cellsY = std::ceil(H * s);
    // A wire without width has no radius: the router takes such a net for an
    // obstacle and never lays it, which would pass for a free success.
    if (!(width > 0) || !(s > 0) || !std::isfinite(s) || !(cellsX >= 1 && cellsY >= 1) ||
        cellsX * cellsY > kMostGridNodes) {
        StraightWires(width, count, nets);
        // Cleared on this path too, so that a later call does not route around obstacles meant for
        // this netlist.
        ObstacleList.clear();
        return;
    }
    // A terminal rounding to a node just past the grid's edge gets one more
    // node, so that no node of a terminal lies outside the marks.
    bool growX = false, growY = false;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 2; ++k) {
            // Nodes run from 0 to cellsX - 1. With 100 cells and a margin of 0.4 node, a terminal
            // on the right edge is at 99.6 and rounds to node 100, so the grid grows to 101.
            growX |= std::trunc((nets[4 * i + 2 * k] + m - lx) * s + 0.5) >= cellsX;
            growY |= std::trunc((nets[4 * i + 2 * k + 1] + m - ly) * s + 0.5) >= cellsY;
        }
    cellsX += growX ? 1 : 0;
    cellsY += growY ? 1 : 0;

    vroute::router working(cellsX, cellsY, m - lx, m - ly, s);
    for (int i = 0; i < count; ++i)
        working.add_net(i, width, spacing, nets[4 * i], nets[4 * i + 1], nets[4 * i + 2], nets[4 * i + 3]);
    // A list left by create_netlist is kept because it also holds the unused pads, which a new
    // query would not add.
    if (ObstacleList.empty())
        QueryObstacles(lx - m, ly - m, hx + m, hy + m);
    for (size_t k = 0; k < ObstacleList.size(); ++k) {
        std::vector<double> xy;
        for (const NetlistPoint& p : ObstacleList[k]) {
            xy.push_back(p.x);
            xy.push_back(p.y);
        }
        // Obstacle numbers start at count, as 0 to count - 1 are the nets.
        working.add_obstacle(count + static_cast<int>(k), static_cast<int>(ObstacleList[k].size()), xy.data(), true);
    }

    const double timeout = ScriptTimeout;
    // Shares the time-out, less 2 seconds, among the six attempts of RunRoutingAttempts: 20
    // seconds give 3 for each, the same as without a time-out. The 6 must match the number of
    // attempts there.
    const double limit = timeout != 0 ? (timeout - 2) / 6 : 3;
    // A second router holds the best solution, because working is changed by each further run. The
    // wires are sent from kept.
    vroute::router kept(working);
    const int64_t best = RunRoutingAttempts({[&] { return working.run(limit); }, [&] { return working.cost(); },
                                             [&] { kept = working; },
                                             [&] { working.increase_quantization(); }});
    if (best == kNoSolution) {
        StraightWires(width, count, nets);
    } else {
        Sayf("Routing succeeded! Cost: %lld\n", static_cast<long long>(best));
        kept.emit_wires([](int32_t n, int32_t style, double w, const double* pts) { SendWire(n, style, w, pts); });
    }
    ObstacleList.clear();
}
