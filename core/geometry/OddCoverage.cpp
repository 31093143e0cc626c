#include "core/geometry/OddCoverage.h"

#include "core/geometry/PolygonOutline.h"
#include "core/geometry/clipper/RegionBoolean.h"

#include <algorithm>

bool AppendCovering(const int64_t* xy, size_t n, vorclip::Path64 path, vorclip::Paths64& into)
{
    if (OutlineIsSimple(xy, n)) {
        if (vorclip::TwiceRingArea(path) < 0)
            std::reverse(path.begin(), path.end());
        into.push_back(std::move(path));
        return true;
    }
    // A polygon that crosses or touches itself covers what its own outline
    // winds around: the whole path among others would cancel what a part
    // running the other way round lies over.
    vorclip::Paths64 own;
    if (!vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, {path}, {}, own))
        return false;
    for (vorclip::Path64& p : own)
        into.push_back(std::move(p));
    return true;
}

bool OddCoverage(const vorclip::Paths64& paths, const std::vector<size_t>& ends, vorclip::PolyTree64& result,
                 size_t regionVertices)
{
    result.Clear();
    // Each operand as outlines that never overlap one another: under the
    // even-odd rule they then cover exactly what the operand covers.
    vorclip::Paths64 outlines;
    outlines.reserve(paths.size());
    size_t from = 0;
    for (size_t k = 0; k <= ends.size(); ++k) {
        const size_t to = k < ends.size() ? std::min(ends[k], paths.size()) : paths.size();
        if (to == from + 1) {
            outlines.push_back(paths[from]);
        } else if (to > from) {
            const vorclip::Paths64 own(paths.begin() + static_cast<ptrdiff_t>(from),
                                       paths.begin() + static_cast<ptrdiff_t>(to));
            vorclip::Paths64 covered;
            if (!vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, own, {}, covered))
                return false;
            for (vorclip::Path64& p : covered)
                outlines.push_back(std::move(p));
        }
        from = std::max(from, to);
    }
    // Outlines of different operands may cross and lie on each other: the
    // even-odd rule counts how many cover each place, one sweep for all.
    return vorclip::BooleanOpByRegions(vorclip::ClipType::Union, vorclip::FillRule::EvenOdd, outlines, {}, result,
                                       regionVertices, 1, true);
}
