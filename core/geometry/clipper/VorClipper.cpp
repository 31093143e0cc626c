#include "core/geometry/clipper/VorClipper.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

namespace vorclip {

namespace {

ClipperLib::Path ToLib(const Path64& path)
{
    ClipperLib::Path out;
    out.reserve(path.size());
    for (const Point64& p : path)
        out.emplace_back(p.x, p.y);
    return out;
}

ClipperLib::Paths ToLib(const Paths64& paths)
{
    ClipperLib::Paths out;
    out.reserve(paths.size());
    for (const Path64& p : paths)
        out.push_back(ToLib(p));
    return out;
}

Path64 FromLib(const ClipperLib::Path& path)
{
    Path64 out;
    out.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path)
        out.push_back({p.X, p.Y});
    return out;
}

Paths64 FromLib(const ClipperLib::Paths& paths)
{
    Paths64 out;
    out.reserve(paths.size());
    for (const ClipperLib::Path& p : paths)
        out.push_back(FromLib(p));
    return out;
}

void CopyChildren(const ClipperLib::PolyNode& from, std::vector<PolyPath64>& to)
{
    to.reserve(from.Childs.size());
    for (const ClipperLib::PolyNode* child : from.Childs) {
        PolyPath64 node;
        node.polygon = FromLib(child->Contour);
        node.isHole = child->IsHole();
        CopyChildren(*child, node.children);
        to.push_back(std::move(node));
    }
}

bool InRange(const Paths64& paths)
{
    for (const Path64& path : paths)
        for (const Point64& p : path)
            if (p.x > kMaxCoord || p.x < -kMaxCoord || p.y > kMaxCoord || p.y < -kMaxCoord)
                return false;
    return true;
}

ClipperLib::ClipType LibClip(ClipType t)
{
    switch (t) {
    case ClipType::Intersection: return ClipperLib::ctIntersection;
    case ClipType::Union: return ClipperLib::ctUnion;
    case ClipType::Difference: return ClipperLib::ctDifference;
    case ClipType::Xor: return ClipperLib::ctXor;
    }
    return ClipperLib::ctUnion;
}

ClipperLib::PolyFillType LibFill(FillRule f)
{
    switch (f) {
    case FillRule::EvenOdd: return ClipperLib::pftEvenOdd;
    case FillRule::NonZero: return ClipperLib::pftNonZero;
    case FillRule::Positive: return ClipperLib::pftPositive;
    case FillRule::Negative: return ClipperLib::pftNegative;
    }
    return ClipperLib::pftNonZero;
}

ClipperLib::JoinType LibJoin(JoinType j)
{
    switch (j) {
    case JoinType::Square: return ClipperLib::jtSquare;
    case JoinType::Round: return ClipperLib::jtRound;
    case JoinType::Miter: return ClipperLib::jtMiter;
    }
    return ClipperLib::jtMiter;
}

ClipperLib::EndType LibEnd(EndType e)
{
    switch (e) {
    case EndType::Polygon: return ClipperLib::etClosedPolygon;
    case EndType::Joined: return ClipperLib::etClosedLine;
    case EndType::Butt: return ClipperLib::etOpenButt;
    case EndType::Square: return ClipperLib::etOpenSquare;
    case EndType::Round: return ClipperLib::etOpenRound;
    }
    return ClipperLib::etClosedPolygon;
}

// A clipper with the subjects and clips added; false when the library
// refuses a coordinate. `any` tells whether the library took a path at all:
// it reports a run without edges as a failure, which here is an empty result.
bool Prepare(ClipperLib::Clipper& clipper, const Paths64& subjects, const Paths64& clips, bool& any)
{
    any = false;
    if (!InRange(subjects) || !InRange(clips))
        return false;
    try {
        // Paths the library cannot use (fewer than three distinct points)
        // are skipped by it and take no part.
        any = clipper.AddPaths(ToLib(subjects), ClipperLib::ptSubject, true);
        any = clipper.AddPaths(ToLib(clips), ClipperLib::ptClip, true) || any;
    } catch (const ClipperLib::clipperException&) {
        return false;
    }
    return true;
}

} // namespace

const char* ClipperVersion()
{
    return CLIPPER_VERSION;
}

bool BooleanOp(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
               PolyTree64& result, const BooleanOptions& options)
{
    result.Clear();
    ClipperLib::Clipper clipper;
    clipper.PreserveCollinear(options.preserveCollinear);
    clipper.ReverseSolution(options.reverseSolution);
    clipper.StrictlySimple(options.strictlySimple);
    bool any = false;
    if (!Prepare(clipper, subjects, clips, any))
        return false;
    if (!any)
        return true;
    ClipperLib::PolyTree tree;
    try {
        if (!clipper.Execute(LibClip(clipType), tree, LibFill(fillRule), LibFill(fillRule)))
            return false;
    } catch (const ClipperLib::clipperException&) {
        return false;
    }
    CopyChildren(tree, result.children);
    return true;
}

bool BooleanOp(ClipType clipType, FillRule fillRule, const Paths64& subjects, const Paths64& clips,
               Paths64& result, const BooleanOptions& options)
{
    result.clear();
    ClipperLib::Clipper clipper;
    clipper.PreserveCollinear(options.preserveCollinear);
    clipper.ReverseSolution(options.reverseSolution);
    clipper.StrictlySimple(options.strictlySimple);
    bool any = false;
    if (!Prepare(clipper, subjects, clips, any))
        return false;
    if (!any)
        return true;
    ClipperLib::Paths solution;
    try {
        if (!clipper.Execute(LibClip(clipType), solution, LibFill(fillRule), LibFill(fillRule)))
            return false;
    } catch (const ClipperLib::clipperException&) {
        return false;
    }
    result = FromLib(solution);
    return true;
}

bool InflatePaths(const Paths64& paths, double delta, JoinType joinType, EndType endType,
                  double miterLimit, double arcTolerance, Paths64& result)
{
    result.clear();
    // The offset points must stay representable: the library rounds them to
    // 64 bits without a check.
    if (!std::isfinite(delta) || !std::isfinite(miterLimit) || !std::isfinite(arcTolerance))
        return false;
    if (!InRange(paths))
        return false;
    const double reach = std::fabs(delta) * std::max(miterLimit, 2.0);
    int64_t extent = 0;
    for (const Path64& path : paths)
        for (const Point64& p : path)
            extent = std::max({extent, p.x < 0 ? -p.x : p.x, p.y < 0 ? -p.y : p.y});
    if (static_cast<double>(extent) + reach > static_cast<double>(kMaxCoord))
        return false;
    try {
        ClipperLib::ClipperOffset offset(miterLimit, arcTolerance);
        offset.AddPaths(ToLib(paths), LibJoin(joinType), LibEnd(endType));
        ClipperLib::Paths solution;
        offset.Execute(solution, delta);
        result = FromLib(solution);
    } catch (const ClipperLib::clipperException&) {
        result.clear();
        return false;
    }
    return true;
}

} // namespace vorclip
