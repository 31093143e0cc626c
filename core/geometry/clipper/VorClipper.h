// The polygon clipping operations of the system, on 64-bit integer
// coordinates: booleans with a fill rule into a flat list or a polygon tree,
// and offsetting with join and end types. This is the only place that knows
// the clipping library; its types do not leak out of here.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vorclip {

struct Point64 {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const Point64&) const = default;
};
using Path64 = std::vector<Point64>;
using Paths64 = std::vector<Path64>;

enum class ClipType { Intersection, Union, Difference, Xor };
enum class FillRule { EvenOdd, NonZero, Positive, Negative };
enum class JoinType { Square, Round, Miter };
enum class EndType { Polygon, Joined, Butt, Square, Round };

// A node of a result tree: the children of an outer polygon are its holes,
// the children of a hole are the islands inside it.
struct PolyPath64 {
    Path64 polygon;
    bool isHole = false;
    std::vector<PolyPath64> children;

    PolyPath64() = default;
    PolyPath64(Path64 ring, bool hole, std::vector<PolyPath64> below = {})
        : polygon(std::move(ring)), isHole(hole), children(std::move(below))
    {
    }
    PolyPath64(const PolyPath64&) = default;
    PolyPath64(PolyPath64&&) noexcept = default;
    PolyPath64& operator=(const PolyPath64&) = default;
    PolyPath64& operator=(PolyPath64&&) noexcept = default;
    // Rings in rings nest as deep as a layout draws them (a zone plate of
    // ten thousand rings): the levels below go one after the other, not
    // one call deeper each.
    ~PolyPath64();
};

// The root holds no polygon; its children are the outermost polygons.
struct PolyTree64 {
    std::vector<PolyPath64> children;
    void Clear() { children.clear(); }
};

// The bounding box of a path of at least one point.
struct Box64 {
    int64_t x0, y0, x1, y1;
};
Box64 BoundsOf(const Path64& path);

// Twice the signed area of a closed ring, positive when it runs
// counter-clockwise (y up); exact for any coordinates in range.
__int128 TwiceRingArea(const Path64& ring);

// Where a point lies against a closed ring: 1 inside, 0 outside, -1 on its
// outline.
int PointInRing(const Path64& ring, const Point64& point);

// The version of the clipping library, for the about texts.
const char* ClipperVersion();

// Largest coordinate magnitude the operations accept.
inline constexpr int64_t kMaxCoord = 0x3FFFFFFFFFFFFFFFLL;

struct BooleanOptions {
    bool preserveCollinear = true;
    bool reverseSolution = false;
    // No polygon of the result touches itself or another one: where areas
    // meet at a point, or along an edge of no width, they come out apart.
    bool strictlySimple = false;
};

// Subjects and clips are closed polygons. Outer polygons of a result run
// counter-clockwise (y up), holes clockwise. False, with an empty result,
// when a coordinate is out of range; std::bad_alloc when memory failed the
// operation, here or inside the library (as for InflatePaths).
bool BooleanOp(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
               PolyTree64& result, const BooleanOptions& options = {});
bool BooleanOp(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
               Paths64& result, const BooleanOptions& options = {});

// Grows (delta > 0) or shrinks (delta < 0) the paths by delta units. The
// arc tolerance is the largest distance of a rounded join's chords from the
// true arc, in units; the miter limit is a multiple of delta. False, with an
// empty result, when delta or a coordinate is out of range.
bool InflatePaths(const Paths64& paths, double delta, JoinType joinType, EndType endType,
                  double miterLimit, double arcTolerance, Paths64& result);

} // namespace vorclip
