// Booleans of large path sets computed region by region. One sweep over a
// whole layer keeps an active edge list as wide as the layer, so its time
// grows with the square of the paths; regions of a bounded number of
// vertices keep it near linear and run side by side on the processors.
#pragma once

#include "core/geometry/clipper/VorClipper.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorclip {

// A region is halved while it holds more vertices than this. The clipping
// library's exclusive or has lost area on regions twice this size.
inline constexpr size_t kRegionVertices = 8192;
// The regions of booleans whose pieces are joined again afterwards: smaller
// regions keep the library's sweeps narrow, and below this size one run
// takes no longer.
inline constexpr size_t kJoinedRegionVertices = 2000;

// The boolean of BooleanOp, with the same fill rule on both operands. Input
// of at most `regionVertices` vertices goes through one BooleanOp. Larger
// input is split: the box of all paths is halved across its longer side, at
// a whole unit, until each region holds at most `regionVertices` vertices
// (paths of 64 vertices or more count only those inside it), is narrower
// than two units, or would leave both halves all its vertices (paths stacked
// over one place). Each region's part is computed from the paths clipped to
// it; the result holds the polygons of every region, in order. A polygon
// that crosses a cut line comes out as one piece on either side, the pieces
// meeting on the line without overlapping; unless `joinPieces` is false,
// the pieces are then joined again (JoinAbuttingPolygons), so that the
// result holds the polygons of one run. `threads` regions run at once (0:
// as many as the processors the process may use). False, with an empty
// result, when a coordinate is out of range.
bool BooleanOpByRegions(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
                        PolyTree64& result, size_t regionVertices = kRegionVertices, int threads = 0,
                        bool joinPieces = true);

// The regions of BooleanOpByRegions, for engines of other kinds: the split
// of two path sets and each region's paths clipped to it.
class RegionSplit {
public:
    RegionSplit();
    ~RegionSplit();
    RegionSplit(const RegionSplit&) = delete;
    RegionSplit& operator=(const RegionSplit&) = delete;

    // Plans the regions; the sets must outlive the split. False when a
    // coordinate is out of range.
    bool Make(const Paths64& subjects, const Paths64& clips, size_t regionVertices);
    // Regions in order; none when no path has three points.
    size_t Count() const;
    // The lines the regions' borders lie on, each list sorted.
    void Borders(std::vector<int64_t>& upright, std::vector<int64_t>& level) const;
    // The paths of one region clipped to it, with the winding numbers each
    // set had inside it (any thread). Without `subjectLoops` and `clipLoops`
    // the paths of a set cut by the region's border are cut together, and a
    // loop may join parts of several paths. With them each path is cut on
    // its own and they receive how many loops each path gave, in order: the
    // loops of one path keep its winding numbers only together (parts of a
    // ring's outline and of its hole may run opposite ways), so an engine
    // that orients every polygon on its own takes them as one polygon.
    void Part(size_t region, Paths64& subjects, Paths64& clips, std::vector<uint32_t>* subjectLoops = nullptr,
              std::vector<uint32_t>* clipLoops = nullptr) const;
    // Calls `part` for 0 .. count - 1 on `threads` threads at once (0: as
    // many as the processors the process may use), in no set order; false
    // when a call returned false or threw, which ends the walk.
    static bool Run(size_t count, int threads, const std::function<bool(size_t)>& part);

private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
};

} // namespace vorclip
