// The engine against Debian's libpolyclipping on seeded random polygon pairs.

#include "BoolTestSupport.h"

#include <polyclipping/clipper.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMarge = 1.0; // user units; the engine's simplification snaps half a unit

using IRing = std::vector<std::pair<int64_t, int64_t>>;

// One differential job: the rings of group A and of group B. Next() puts one ring in a and one or
// two in b.
struct Case {
    std::vector<IRing> a;
    std::vector<IRing> b;
};

// Every random draw comes from the single stream in m_rng, so a seed fixes the whole sequence of
// cases. Adding, dropping or reordering a draw anywhere in this class changes all the cases after
// it.
class Generator
{
public:
    explicit Generator(uint32_t seed) : m_rng(seed) {}

    // Both ends are inclusive: Int(0, 2) gives 0, 1 or 2, so a test against 0 holds one time in
    // three.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }

    // Star-shaped ring around (cx, cy): vertices sorted by angle are always simple
    // before snapping. Snapping to a coarse lattice makes collinear edges and
    // shared vertices likely.
    IRing Star(double cx, double cy, double rmin, double rmax, int n, int64_t step, double extraAngle = -1,
               double extraRadius = 0)
    {
        // Angle comes first in the pair so that the plain sort orders vertices around the centre,
        // with the radius only breaking ties.
        std::vector<std::pair<double, double>> polar;
        for (int i = 0; i < n; ++i) polar.emplace_back(Real(0, 2 * kPi), Real(rmin, rmax));
        // A negative extraAngle means no extra vertex. WithHole and SelfTouching use it to plant a
        // vertex at a place they can compute again later, where two outlines are to be joined.
        if (extraAngle >= 0) polar.emplace_back(extraAngle, extraRadius);
        std::sort(polar.begin(), polar.end());
        IRing ring;
        for (const auto& [angle, radius] : polar) {
            int64_t x = std::llround(cx + radius * std::cos(angle));
            int64_t y = std::llround(cy + radius * std::sin(angle));
            // Snaps to the nearest multiple of step: with step 1000, 4499 becomes 4000 and 4500
            // becomes 5000, since halves round away from zero. Step 1 leaves the value as it is.
            x = std::llround(double(x) / double(step)) * step;
            y = std::llround(double(y) / double(step)) * step;
            // Snapping can move neighbours onto one lattice point. Only consecutive repeats are
            // dropped here, and the repeat across the closing edge after the loop. The ring keeps
            // at least one vertex but may end up with fewer than three.
            if (!ring.empty() && ring.back() == std::make_pair(x, y)) continue;
            ring.emplace_back(x, y);
        }
        if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
        return ring;
    }

    // Outer ring with a hole, joined by a radial cut walked both ways.
    IRing WithHole(double cx, double cy, double r, int64_t step)
    {
        // The outer ring and the hole get a planted vertex on the same ray from the centre, at
        // 0.85 r and 0.3 r. The cut between them therefore spans the gap between the hole's
        // largest radius, 0.4 r, and the outer ring's smallest, 0.7 r.
        const double cut = Real(0, 2 * kPi);
        IRing outer = Star(cx, cy, 0.7 * r, r, Int(3, 10), step, cut, 0.85 * r);
        IRing hole = Star(cx, cy, 0.15 * r, 0.4 * r, Int(3, 8), step, cut, 0.3 * r);
        // Finds the planted vertex again by its snapped position, because sorting and dropping
        // repeats have changed its index. Without a match the cut uses vertex 0.
        auto at = [&](const IRing& ring, double radius) {
            const int64_t x = std::llround((cx + radius * std::cos(cut)) / double(step)) * step;
            const int64_t y = std::llround((cy + radius * std::sin(cut)) / double(step)) * step;
            for (size_t i = 0; i < ring.size(); ++i)
                if (ring[i] == std::make_pair(x, y)) return i;
            return size_t(0);
        };
        const size_t io = at(outer, 0.85 * r);
        const size_t ih = at(hole, 0.3 * r);
        IRing ring;
        // Walks the outer ring up to io, then the whole hole backwards from ih to ih again. With 4
        // hole vertices and ih = 1 the hole indices are 1, 0, 3, 2, 1; adding hole.size() keeps
        // the unsigned subtraction from wrapping.
        for (size_t i = 0; i <= io; ++i) ring.push_back(outer[i]);
        // The hole runs the other way round.
        for (size_t k = 0; k <= hole.size(); ++k) ring.push_back(hole[(ih + hole.size() - k % hole.size()) % hole.size()]);
        // Starts at io again, not io + 1, so the cut is also walked back. Both cut ends thus
        // appear twice and the ring has outer + hole + 2 vertices.
        for (size_t i = io; i < outer.size(); ++i) ring.push_back(outer[i]);
        return ring;
    }

    // Two stars touching at one point, walked as one outline.
    IRing SelfTouching(double x0, double y0, double a, int64_t step)
    {
        // The centres lie at x0 + r and x0 + 3r, likewise in y. A vertex at 45 degrees from the
        // first and one at 225 degrees from the second, both at distance r * sqrt(2), meet at x0 +
        // 2r = x0 + a.
        const double r = a / 2;
        IRing p = Star(x0 + r, y0 + r, 0.5 * r, r, Int(3, 8), step, kPi / 4, r * std::sqrt(2.0));
        IRing q = Star(x0 + 3 * r, y0 + 3 * r, 0.5 * r, r, Int(3, 8), step, 5 * kPi / 4, r * std::sqrt(2.0));
        const std::pair<int64_t, int64_t> corner{std::llround((x0 + a) / double(step)) * step,
                                                  std::llround((y0 + a) / double(step)) * step};
        // Brings the shared corner to the front. With both rings starting there, simple
        // concatenation makes each loop close through the corner, which is then visited twice.
        auto rotate = [&](IRing& ring) {
            for (size_t i = 0; i < ring.size(); ++i)
                if (ring[i] == corner) {
                    std::rotate(ring.begin(), ring.begin() + long(i), ring.end());
                    return true;
                }
            return false;
        };
        // If snapping left either star without the exact corner vertex, joining them would add
        // stray edges, so the first star is used alone.
        if (!rotate(p) || !rotate(q)) return p;
        IRing ring = p;
        ring.insert(ring.end(), q.begin(), q.end());
        return ring;
    }

    // Picks one of four shapes with equal chance: a star, an outline with a hole, two touching
    // stars, or an axis-parallel rectangle.
    IRing Any(int64_t step)
    {
        const double cx = Real(4000, 16000), cy = Real(4000, 16000);
        switch (Int(0, 3)) {
        case 0: return Star(cx, cy, 1000, 8000, Int(3, 14), step);
        case 1: return WithHole(cx, cy, Real(3000, 8000), step);
        case 2: return SelfTouching(cx - 5000, cy - 5000, Real(2000, 5000), step);
        default: {
            const int64_t x0 = std::llround(Real(0, 12000) / double(step)) * step;
            const int64_t y0 = std::llround(Real(0, 12000) / double(step)) * step;
            // The lower bound of one step keeps the rectangle from collapsing to zero width or
            // height for any step size.
            const int64_t w = std::max<int64_t>(step, std::llround(Real(1000, 8000) / double(step)) * step);
            const int64_t h = std::max<int64_t>(step, std::llround(Real(1000, 8000) / double(step)) * step);
            return {{x0, y0}, {x0, y0 + h}, {x0 + w, y0 + h}, {x0 + w, y0}};
        }
        }
    }

    // The engine turns every input polygon clockwise before it counts
    // windings; the reference gets the polygons in one orientation too.
    static IRing Clockwise(IRing ring)
    {
        // Twice the signed area by the shoelace sum, in 128 bits so that products of 64-bit
        // coordinates cannot overflow. With y pointing up a positive sum means counter-clockwise;
        // the square (0,0), (0,10), (10,10), (10,0) gives -200 and stays as it is.
        __int128 twice = 0;
        for (size_t i = 0; i < ring.size(); ++i) {
            const auto& p = ring[i];
            const auto& q = ring[(i + 1) % ring.size()];
            twice += __int128(p.first) * q.second - __int128(q.first) * p.second;
        }
        if (twice > 0) std::reverse(ring.begin(), ring.end());
        return ring;
    }

    Case Next()
    {
        // Two cases in three use the 1000-unit lattice, where shared vertices and overlapping
        // edges are frequent; the others use single units.
        const int64_t step = Int(0, 2) == 0 ? 1 : 1000;
        Case c;
        c.a.push_back(Clockwise(Any(step)));
        c.b.push_back(Clockwise(Any(step)));
        // One case in five gives B a second ring, which tests several polygons in one group.
        if (Int(0, 4) == 0) c.b.push_back(Clockwise(Any(step)));
        return c;
    }

private:
    std::mt19937 m_rng;
};

// Returns 1 when c lies left of the direction a to b, -1 when right and 0 when collinear. The
// arithmetic is exact, so touching and crossing are told apart without a tolerance.
int Orientation(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy)
{
    const __int128 v = (__int128(bx) - ax) * (__int128(cy) - ay) - (__int128(by) - ay) * (__int128(cx) - ax);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

using Segment = std::array<int64_t, 4>;

// True only if each segment has its ends strictly on opposite sides of the other. Shared ends,
// T-contacts and collinear overlaps give a zero product and do not count: (0,0)-(10,0) against
// (5,0)-(5,10) is a touch. Outlines with a cut walked both ways rely on this.
bool ProperlyCross(const Segment& s, const Segment& t)
{
    const int o1 = Orientation(s[0], s[1], s[2], s[3], t[0], t[1]);
    const int o2 = Orientation(s[0], s[1], s[2], s[3], t[2], t[3]);
    const int o3 = Orientation(t[0], t[1], t[2], t[3], s[0], s[1]);
    const int o4 = Orientation(t[0], t[1], t[2], t[3], s[2], s[3]);
    return o1 * o2 < 0 && o3 * o4 < 0;
}

// Includes the closing edge of each ring and skips edges of zero length.
std::vector<Segment> Segments(const std::vector<IRing>& rings)
{
    std::vector<Segment> segs;
    for (const auto& r : rings)
        for (size_t i = 0; i < r.size(); ++i) {
            const auto& p = r[i];
            const auto& q = r[(i + 1) % r.size()];
            if (p != q) segs.push_back({p.first, p.second, q.first, q.second});
        }
    return segs;
}

// Compares every pair of edges, also across rings, so two rings of one group whose outlines cross
// are rejected too. The cost is quadratic, which suits rings of a few dozen edges.
bool NoProperCrossings(const std::vector<IRing>& rings)
{
    const auto segs = Segments(rings);
    for (size_t i = 0; i < segs.size(); ++i)
        for (size_t j = i + 1; j < segs.size(); ++j)
            if (ProperlyCross(segs[i], segs[j])) return false;
    return true;
}

// Cut edges count twice here, once for each direction they are walked.
double Perimeter(const std::vector<IRing>& rings)
{
    double sum = 0;
    for (const auto& s : Segments(rings)) sum += std::hypot(double(s[2] - s[0]), double(s[3] - s[1]));
    return sum;
}

ClipperLib::Paths ToPaths(const std::vector<IRing>& rings)
{
    ClipperLib::Paths paths;
    for (const auto& r : rings) {
        ClipperLib::Path p;
        for (const auto& [x, y] : r) p.emplace_back(x, y);
        paths.push_back(p);
    }
    return paths;
}

// Each group is first merged on its own: the reference mishandles the
// coincident cut edges of an outline with a hole in its exclusive or.
ClipperLib::Paths Merged(const std::vector<IRing>& rings)
{
    ClipperLib::Clipper c;
    c.AddPaths(ToPaths(rings), ClipperLib::ptSubject, true);
    ClipperLib::Paths merged;
    c.Execute(ClipperLib::ctUnion, merged, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return merged;
}

// No proper crossings, and the outline's own area equals the area it fills
// (which fails for loops that cross at a vertex and so run opposite ways).
bool WeaklySimple(const std::vector<IRing>& rings)
{
    if (!NoProperCrossings(rings)) return false;
    for (const auto& r : rings) {
        // Two loops of area 100 that meet at a vertex and run opposite ways have a signed sum of 0
        // but fill 200, so they are rejected; running the same way both values are 200.
        __int128 twice = 0;
        for (size_t i = 0; i < r.size(); ++i) {
            const auto& p = r[i];
            const auto& q = r[(i + 1) % r.size()];
            twice += __int128(p.first) * q.second - __int128(q.first) * p.second;
        }
        double filled = 0;
        for (const auto& p : Merged({r})) filled += ClipperLib::Area(p);
        if (std::fabs(std::fabs(double(twice) / 2) - filled) > 1.0) return false;
    }
    return true;
}

// Clipper returns holes with the opposite orientation to outer rings, so the plain sum of signed
// areas is the net area. For a difference the order of the arguments matters: subject minus clip.
double ClipperArea(ClipperLib::ClipType type, const std::vector<IRing>& subject, const std::vector<IRing>& clip)
{
    ClipperLib::Clipper c;
    c.AddPaths(Merged(subject), ClipperLib::ptSubject, true);
    c.AddPaths(Merged(clip), ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    c.Execute(type, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double sum = 0;
    for (const auto& p : solution) sum += ClipperLib::Area(p);
    return sum;
}

// Prints every vertex, so that a failing case can be rebuilt by hand without running the
// generator.
std::string Describe(const Case& c)
{
    std::ostringstream s;
    auto put = [&](const char* name, const std::vector<IRing>& rings) {
        for (const auto& r : rings) {
            s << name << ":";
            for (const auto& [x, y] : r) s << " " << x << "," << y;
            s << "\n";
        }
    };
    put("A", c.a);
    put("B", c.b);
    return s.str();
}

} // namespace

TEST(BoolDifferential, AreasMatchLibPolyclippingAndRingsAreSimple)
{
    // The seed is fixed, so the case number in a failure message names the same input on each run
    // with the same standard library.
    Generator gen(20240607);
    const struct {
        BOOL_OP op;
        ClipperLib::ClipType type;
        bool swap;
        const char* name;
    } ops[] = {{BOOL_OR, ClipperLib::ctUnion, false, "OR"},
               {BOOL_AND, ClipperLib::ctIntersection, false, "AND"},
               {BOOL_EXOR, ClipperLib::ctXor, false, "EXOR"},
               {BOOL_A_SUB_B, ClipperLib::ctDifference, false, "A-B"},
               {BOOL_B_SUB_A, ClipperLib::ctDifference, true, "B-A"}};
    int failures = 0;
    int cases = 0;
    // The failure limit is checked between cases only; all five operations of the current case
    // still run.
    for (int n = 0; n < 3000 && failures < 5; ++n) {
        const Case c = gen.Next();
        // Only outlines that cross nowhere, not even at a shared vertex, so
        // that both fill rules agree.
        if (!WeaklySimple(c.a) || !WeaklySimple(c.b)) continue;
        ++cases;
        // Moving each outline by up to 1.5 units changes the area by at most about 1.5 times its
        // length. Two squares of side 1000 have a joint perimeter of 8000 and so get a tolerance
        // of 12001, small beside their areas.
        const double tolerance = (kMarge + 0.5) * (Perimeter(c.a) + Perimeter(c.b)) + 1.0;
        for (const auto& o : ops) {
            const double expected = o.swap ? ClipperArea(o.type, c.b, c.a) : ClipperArea(o.type, c.a, c.b);
            // Each operation gets a fresh engine and the polygons are fed again, so no result
            // depends on the operation before it.
            Bool_Engine engine;
            SetFrontEndSettings(engine, kMarge);
            for (const auto& r : c.a) {
                BoolRing ring;
                for (const auto& [x, y] : r) ring.emplace_back(double(x), double(y));
                FeedPolygon(engine, GROUP_A, ring);
            }
            for (const auto& r : c.b) {
                BoolRing ring;
                for (const auto& [x, y] : r) ring.emplace_back(double(x), double(y));
                FeedPolygon(engine, GROUP_B, ring);
            }
            std::vector<BoolRingOut> rings;
            try {
                engine.Do_Operation(o.op);
                rings = ReadRings(engine);
            } catch (const Bool_Engine_Error& e) {
                ADD_FAILURE() << o.name << " threw " << e.GetErrorMessage() << "\n" << Describe(c);
                ++failures;
                // There are no rings to compare after a throw; the next operation is tried.
                continue;
            }
            double area = 0;
            std::vector<IRing> result;
            bool positive = true;
            for (const auto& r : rings) {
                const double ringArea = ClockwiseArea(r.points);
                area += ringArea;
                if (ringArea <= 0) positive = false;
                IRing ir;
                // Converts back to the integer grid, on which user coordinate 1 is stored as 200,
                // so that the crossing check works on exact integers and not on rounded doubles.
                for (const auto& [x, y] : r.points) ir.emplace_back(std::llround(x * 200), std::llround(y * 200));
                result.push_back(ir);
            }
            // The area alone could match by chance or by errors that cancel out, so the rings must
            // also be free of crossings and each run clockwise.
            const bool ok = std::fabs(area - expected) <= tolerance && NoProperCrossings(result) && positive;
            if (!ok) {
                ADD_FAILURE() << o.name << " case " << n << ": area " << area << " expected " << expected
                              << " tolerance " << tolerance << " simple " << NoProperCrossings(result)
                              << " positive " << positive << "\n"
                              << Describe(c);
                ++failures;
            }
        }
    }
    // Guards the filter above: were it to reject most cases, the loop would pass while testing
    // little. More than 2000 of the 3000 generated pairs have to be used.
    EXPECT_GT(cases, 2000);
}
