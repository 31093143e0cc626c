#include "core/geometry/BooleanEngine.h"

#include "components/KtDialogs.h"
#include "core/geometry/BoolEngine.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/GeometrySettings.h"
#include "core/geometry/OddCoverage.h"
#include "core/geometry/PolygonCut.h"
#include "core/geometry/PolygonOutline.h"
#include "core/geometry/clipper/PieceJoin.h"
#include "core/geometry/clipper/RegionBoolean.h"
#include "foundation/KtGeometry.h"
#include "foundation/MainThread.h"

#include <QCoreApplication>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr const char* kAddError =
    "Unexpected error while adding polygons. Please contact Tarnex software for support.";
constexpr const char* kOperationError =
    "Unexpected error while performing boolean operation. Please contact Tarnex software for support.";
constexpr const char* kGrowError =
    "Unexpected error while performing grow/shrink operation. Please contact Tarnex software for support.";
constexpr const char* kGetError =
    "Unexpected error while retrieving polygons. Please contact Tarnex software for support.";
constexpr const char* kNoMemory = "Not enough memory for the boolean operation.";
constexpr const char* kXTooLarge = "The x coordinate of a vertex is too large for the boolean engine.";
constexpr const char* kYTooLarge = "The y coordinate of a vertex is too large for the boolean engine.";

// Called in a handler: what the user is told of the exception it caught.
// A vertex beyond the scan-beam engine's integer range is the input's
// fault, which the engine names; a shortage is said as one; anything else
// gets `general`.
const char* FailureText(const char* general)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const Bool_Engine_Error& error) {
        if (error.GetErrorMessage() == Bool_Engine::kXTooBig)
            return kXTooLarge;
        if (error.GetErrorMessage() == Bool_Engine::kYTooBig)
            return kYTooLarge;
    } catch (...) {
    }
    return general;
}

// What the engine would raise for the first vertex of the paths beyond its
// integer range, or null.
const char* OutOfScanBeamRange(const Bool_Engine& scan, const vorclip::Paths64& paths)
{
    int64_t scaled;
    for (const vorclip::Path64& path : paths)
        for (const vorclip::Point64& p : path) {
            if (!scan.GridCoordinate(static_cast<double>(p.x), scaled))
                return kXTooLarge;
            if (!scan.GridCoordinate(static_cast<double>(p.y), scaled))
                return kYTooLarge;
        }
    return nullptr;
}

// A failure planted by a test for every engine.
std::atomic<bool> plantedFailure{false};

// Splitting stops here however many vertices a piece keeps, so that a
// polygon the cuts cannot reduce never recurses without end.
constexpr int kMaxSplitDepth = 64;

int BooleanLib()
{
    return GeometrySettings ? GeometrySettings->BooleanLib : 0;
}

double PolygonGrid()
{
    return GeometrySettings ? GeometrySettings->PolygonGrid : 1.0;
}

int64_t RoundHalfAway(double v)
{
    // Values beyond 64 bits are held at its limits, where both back ends
    // refuse them as out of range.
    constexpr double kLimit = 9.2e18;
    if (!(v > -kLimit))
        return v != v ? 0 : -static_cast<int64_t>(kLimit);
    if (v >= kLimit)
        return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5));
}

bool InBox(const double* xy, int64_t n, double xmin, double ymin, double xmax, double ymax, bool& outside)
{
    if (n <= 0) {
        outside = true;
        return false;
    }
    double bx0 = xy[0], by0 = xy[1], bx1 = xy[0], by1 = xy[1];
    for (int64_t i = 1; i < n; ++i) {
        bx0 = std::min(bx0, xy[2 * i]);
        bx1 = std::max(bx1, xy[2 * i]);
        by0 = std::min(by0, xy[2 * i + 1]);
        by1 = std::max(by1, xy[2 * i + 1]);
    }
    outside = bx0 > xmax || by0 > ymax || xmin > bx1 || ymin > by1;
    return !outside;
}

double SignedArea2(const vorclip::Path64& path)
{
    long double sum = 0;
    const size_t n = path.size();
    for (size_t i = 0; i < n; ++i) {
        const vorclip::Point64& p = path[(i + n - 1) % n];
        const vorclip::Point64& q = path[i];
        sum += static_cast<long double>(p.x - q.x) * static_cast<long double>(p.y + q.y);
    }
    return static_cast<double>(sum);
}

// Drops repeated vertices and vertices in line with their neighbours from
// every path, and the paths left with fewer than three.
void CleanPaths(vorclip::Paths64& paths)
{
    std::vector<int64_t> xy;
    size_t kept = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        vorclip::Path64& p = paths[k];
        xy.resize(2 * p.size());
        for (size_t i = 0; i < p.size(); ++i) {
            xy[2 * i] = p[i].x;
            xy[2 * i + 1] = p[i].y;
        }
        const size_t n = CleanOutline(xy.data(), p.size());
        if (n == 0)
            continue;
        p.resize(n);
        for (size_t i = 0; i < n; ++i)
            p[i] = {xy[2 * i], xy[2 * i + 1]};
        if (kept != k)
            paths[kept] = std::move(p);
        ++kept;
    }
    paths.resize(kept);
}

TBoolEngine* g_shared = nullptr;

std::unique_ptr<Bool_Engine> NewScanBeam()
{
    auto scan = std::make_unique<Bool_Engine>();
    // Snap distance half an engine unit: input vertices lie on whole units
    // and so never merge; only computed crossings snap. Wider snapping moves
    // nodes of fine arcs and narrow gaps onto each other (a rounded grow read
    // back through a second operation lost half its growth).
    scan->SetMarge(0.5);
    scan->SetGrid(100);
    scan->SetDGrid(2.0);
    scan->SetCorrectionFactor(10.0);
    scan->SetCorrectionAber(0.1);
    scan->SetSmoothAber(10.0);
    scan->SetMaxlinemerge(1000.0);
    scan->SetRoundfactor(4.0);
    scan->SetDirectionalFill(true);
    return scan;
}

// The most nodes a result polygon keeps; larger ones are cut. A GDS-II
// boundary repeats its first point: a piece keeps one node fewer than the
// setting, so that the boundary written for it has no more points than the
// setting and raises no notice when the file is read.
int64_t NodeLimit()
{
    return (GeometrySettings ? GeometrySettings->SplitLargePolygons : true)
               ? std::max<int64_t>(3, (GeometrySettings ? GeometrySettings->MaxPolyNodes : 200) - 1)
               : TBoolEngine::kDefaultNodeLimit;
}

// The engine's result polygons, appended to `into` rounded to whole units.
void TakeScanBeamPolygons(Bool_Engine& scan, vorclip::Paths64& into)
{
    while (scan.StartPolygonGet()) {
        vorclip::Path64& path = into.emplace_back();
        while (scan.PolygonHasMorePoints()) {
            const int64_t x = RoundHalfAway(scan.GetPolygonXPoint());
            path.push_back({x, RoundHalfAway(scan.GetPolygonYPoint())});
        }
        scan.EndPolygonGet();
    }
}

void AddToScanBeam(Bool_Engine& scan, const vorclip::Path64& path, GroupType group)
{
    if (scan.StartPolygonAdd(group))
        for (const vorclip::Point64& p : path)
            scan.AddPoint(static_cast<double>(p.x), static_cast<double>(p.y));
    scan.EndPolygonAdd();
}

// Paths as polygons of the scan beam, `loops[i]` consecutive paths making
// up the i-th polygon.
void AddLoopsToScanBeam(Bool_Engine& scan, const vorclip::Paths64& paths, const std::vector<uint32_t>& loops,
                        GroupType group)
{
    size_t next = 0;
    for (const uint32_t count : loops) {
        if (count == 0)
            continue;
        if (scan.StartPolygonAdd(group))
            for (uint32_t k = 0; k < count; ++k) {
                if (k > 0)
                    scan.NextContour();
                for (const vorclip::Point64& p : paths[next + k])
                    scan.AddPoint(static_cast<double>(p.x), static_cast<double>(p.y));
            }
        scan.EndPolygonAdd();
        next += count;
    }
}

} // namespace

int NormalizeBoolCode(int code)
{
    if (code >= '1' && code <= '7')
        code -= '0';
    return (code >= 1 && code <= 5) || code == 7 ? code : 0;
}

void BooleanMessage(const char* text, int kind)
{
    if (kind == 1)
        ShowQ6Error(std::string(text ? text : ""));
}

double polygonarea(const int64_t* points, int64_t n)
{
    if (n > 1 && points[0] == points[2 * n - 2] && points[1] == points[2 * n - 1])
        --n;
    if (n < 3)
        return 0.0;
    __int128 sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t j = (i + 1) % n;
        sum += static_cast<__int128>(points[2 * i]) * points[2 * j + 1] -
               static_cast<__int128>(points[2 * j]) * points[2 * i + 1];
    }
    if (sum < 0)
        sum = -sum;
    return static_cast<double>(static_cast<long double>(sum) / 2000000.0L);
}

int BooleanProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// ================================================================ TBoolEngine

TBoolEngine::TBoolEngine()
{
    // A failure is kept without an allocation: the words of a shortage
    // must not need memory themselves.
    error_.reserve(kErrorRoom);
}

TBoolEngine::~TBoolEngine()
{
    End();
}

void TBoolEngine::FailShortOfMemory()
{
    Fail(kNoMemory);
}

void TBoolEngine::Fail(const char* text)
{
    try {
        error_ = text;
    } catch (const std::bad_alloc&) {
        // Only words longer than the room kept ask for memory.
        error_.assign(text, std::min(std::strlen(text), error_.capacity()));
    }
    ClearClipper();
    // The scan-beam engine's graphs are in no known state after an error.
    scan_.reset();
    if (showErrors_ && OnMainThread())
        ShowQ6Error(std::string(text));
}

void TBoolEngine::ClearInput()
{
    groupA_.clear();
    groupB_.clear();
    scanOrder_.clear();
    operandEnds_.clear();
}

void TBoolEngine::ClearClipper()
{
    ClearInput();
    scanSplit_ = false;
    tree_.Clear();
    result_.clear();
}

void TBoolEngine::StartBool(double accuracy)
{
    StartBool(accuracy, 0.0, 0.0);
}

void TBoolEngine::StartBool(double accuracy, double cx, double cy)
{
    accuracy_ = std::max(0.001, accuracy);
    cx_ = cx;
    cy_ = cy;
    clipOn_ = false;
    Start();
}

void TBoolEngine::SetArea(double x1, double y1, double x2, double y2)
{
    clipOn_ = true;
    clipXmin_ = x1;
    clipYmin_ = y1;
    clipXmax_ = x2;
    clipYmax_ = y2;
    cx_ = (x1 + x2) * 0.5;
    cy_ = (y1 + y2) * 0.5;
}

void TBoolEngine::Start()
{
    state_ = 0;
    split_ = false;
    pieces_.clear();
    piecesReady_ = false;
    error_.clear();
    scan_.reset();
    clipper_ = BooleanLib() != 0;
    ClearClipper();
    if (clipper_)
        return;
    scan_ = NewScanBeam();
}

void TBoolEngine::End()
{
    scan_.reset();
    state_ = -1;
    ClearClipper();
    list_.clear();
    list_.shrink_to_fit();
    pieces_.clear();
    pieces_.shrink_to_fit();
    piecesReady_ = false;
}

// ---------------------------------------------------------------- input

void TBoolEngine::ConvertPoint(double x, double y, int64_t* out) const
{
    out[0] = RoundHalfAway((x - cx_) / accuracy_);
    out[1] = RoundHalfAway((y - cy_) / accuracy_);
}

int64_t TBoolEngine::ClipInto(std::vector<double>& work, int64_t n) const
{
    // Each pass may add up to half the points it gets; the buffer grows
    // before every pass instead of being sized once for a fixed factor.
    using Pass = unsigned (*)(double*, unsigned, double);
    const Pass passes[4] = {PolyClipLeft, PolyClipTop, PolyClipRight, PolyClipBottom};
    const double limits[4] = {clipXmin_, clipYmax_, clipXmax_, clipYmin_};
    for (int i = 0; i < 4 && n > 0; ++i) {
        const size_t room = static_cast<size_t>(2 * (n + n / 2 + 2));
        if (work.size() < room)
            work.resize(room);
        n = passes[i](work.data(), static_cast<unsigned>(n), limits[i]);
    }
    return n;
}

bool TBoolEngine::IsOutside(const double* xy, int64_t n) const
{
    bool outside = false;
    InBox(xy, n, clipXmin_, clipYmin_, clipXmax_, clipYmax_, outside);
    return outside;
}

int64_t TBoolEngine::ClipPolygon(double* xy, int64_t n)
{
    if (n <= 0 || IsOutside(xy, n))
        return 0;
    clipWork_.assign(xy, xy + 2 * n);
    const int64_t m = ClipInto(clipWork_, n);
    std::copy(clipWork_.begin(), clipWork_.begin() + 2 * m, xy);
    return m;
}

int64_t* TBoolEngine::DivideByGrid(const double* xy, int64_t n)
{
    accuracy_ = std::max(0.001, accuracy_);
    if (n <= 0 || 2 * n > UINT32_MAX)
        return nullptr;
    auto* out = reinterpret_cast<int64_t*>(scratch_.Pt_i64(static_cast<uint32_t>(2 * n), false));
    if (!out)
        return nullptr;
    for (int64_t i = 0; i < n; ++i)
        ConvertPoint(xy[2 * i], xy[2 * i + 1], out + 2 * i);
    return out;
}

void TBoolEngine::AddPolygon(const double* xy, int64_t n, int group)
{
    if (!xy || n <= 0)
        return;
    if (clipOn_) {
        if (IsOutside(xy, n))
            return;
        clipWork_.assign(xy, xy + 2 * n);
        n = ClipInto(clipWork_, n);
        if (n == 0)
            return;
        xy = clipWork_.data();
    }
    const int64_t* pts = DivideByGrid(xy, n);
    if (!pts) {
        // Room for the scratch copy is all it can lack: no more vertices
        // than it counts fit in memory.
        Fail(kNoMemory);
        return;
    }
    AddPoly(pts, n, group);
}

void TBoolEngine::AddRectangle(double x1, double y1, double x2, double y2, int group)
{
    const double xy[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
    AddPolygon(xy, 4, group);
}

void TBoolEngine::AddPoly(const int64_t* xy, int64_t n, int group)
{
    if (!xy || n <= 0)
        return;
    if (!clipper_) {
        if (!scan_)
            return;
        // Kept until the operation, which may compute large input region
        // by region; in the order of the calls for one run.
        try {
            vorclip::Path64 path(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i)
                path[static_cast<size_t>(i)] = {xy[2 * i], xy[2 * i + 1]};
            (group == 0 ? groupA_ : groupB_).push_back(std::move(path));
            scanOrder_.push_back(group == 0 ? 0 : 1);
        } catch (...) {
            Fail(FailureText(kAddError));
        }
        return;
    }
    state_ = 1;
    try {
        vorclip::Path64 path(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            path[static_cast<size_t>(i)] = {xy[2 * i], xy[2 * i + 1]};
        // Every path runs counter-clockwise so that overlapping paths of one
        // group unite under the non-zero rule.
        if (!AppendCovering(xy, static_cast<size_t>(n), std::move(path), group == 0 ? groupA_ : groupB_))
            Fail(kAddError);
    } catch (...) {
        Fail(FailureText(kAddError));
    }
}

void TBoolEngine::AddRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int group)
{
    const int64_t xy[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
    AddPoly(xy, 4, group);
}

// ---------------------------------------------------------------- operations

void TBoolEngine::PlantFailure(bool on)
{
    plantedFailure = on;
}

bool TBoolEngine::BooleanOperation(int code, bool join)
{
    // An input the engine refused leaves no result to compute.
    if (Failed())
        return false;
    if (plantedFailure) {
        Fail(kOperationError);
        return false;
    }
    code = NormalizeBoolCode(code);
    size_t vertices = 0;
    for (const vorclip::Paths64* group : {&groupA_, &groupB_})
        for (const vorclip::Path64& p : *group)
            vertices += p.size();
    split_ = code != 0 && code != boSmoothen && vertices > (clipper_ ? splitAbove_ : scanSplitAbove_);
    if (!clipper_) {
        if (!scan_ || code == 0)
            return !Failed();
        if (split_)
            return ScanBeamByRegions(code, join);
        if (!FlushScanBeam())
            return false;
        try {
            scan_->Do_Operation(static_cast<BOOL_OP>(code));
            if (code == boExor && join) {
                // The parts of both operands meeting at points are joined,
                // as in a result computed region by region.
                result_.clear();
                TakeScanBeamPolygons(*scan_, result_);
                JoinScanBeamPolygons(nullptr, true);
                scanSplit_ = true;
            }
        } catch (...) {
            Fail(FailureText(kOperationError));
            return false;
        }
        return true;
    }
    if (state_ != 1) {
        ClearClipper();
        return !Failed();
    }
    state_ = 2;
    try {
        using vorclip::ClipType;
        tree_.Clear();
        bool ok = true;
        // One sweep keeps an active edge list as wide as the input: large
        // input goes region by region (the workers of the editor's commands
        // run side by side already).
        const auto run = [&](ClipType type, const vorclip::Paths64& a, const vorclip::Paths64& b, bool joinPieces) {
            return vorclip::BooleanOpByRegions(type, vorclip::FillRule::NonZero, a, b, tree_, splitAbove_, 1,
                                               joinPieces);
        };
        // The library's own exclusive or loses area on large input where
        // many shapes overlap: the two differences, which never overlap,
        // make it up instead, their pieces joined where they meet (along
        // edges of the two operands lying on each other, and on the
        // regions' borders) as one run would join them.
        const auto exclusiveOr = [&] {
            vorclip::PolyTree64 other;
            if (!run(ClipType::Difference, groupB_, groupA_, false))
                return false;
            std::swap(other, tree_);
            if (!run(ClipType::Difference, groupA_, groupB_, false))
                return false;
            for (vorclip::PolyPath64& node : other.children)
                tree_.children.push_back(std::move(node));
            if (join)
                vorclip::JoinAbuttingPolygons(tree_);
            return true;
        };
        switch (code) {
        case boOr: ok = run(ClipType::Union, groupA_, groupB_, join); break;
        case boAnd: ok = run(ClipType::Intersection, groupA_, groupB_, join); break;
        case boExor: ok = exclusiveOr(); break;
        case boAMinusB: ok = run(ClipType::Difference, groupA_, groupB_, join); break;
        case boBMinusA: ok = run(ClipType::Difference, groupB_, groupA_, join); break;
        default: break;
        }
        if (!ok) {
            Fail(kOperationError);
            return false;
        }
        groupA_.clear();
        groupB_.clear();
        result_.clear();
        PolyTreeToVorantPaths(tree_, result_);
        tree_.Clear();
        if (code == boExor && join)
            vorclip::JoinRingsAtCorners(result_, static_cast<size_t>(NodeLimit()));
    } catch (...) {
        Fail(FailureText(kOperationError));
        return false;
    }
    return true;
}

bool TBoolEngine::RunningExclusiveOr(bool join)
{
    if (Failed())
        return false;
    try {
        if (!clipper_) {
            // The scan beam's input is kept as it came: each outline is
            // made to cover what it would in the clipping back end's group.
            vorclip::Paths64 covering;
            std::vector<size_t> ends;
            std::vector<int64_t> xy;
            size_t next = 0;
            for (size_t at = 0; at < groupB_.size(); ++at) {
                for (; next < operandEnds_.size() && operandEnds_[next] <= at; ++next)
                    ends.push_back(covering.size());
                vorclip::Path64& path = groupB_[at];
                xy.clear();
                for (const vorclip::Point64& p : path) {
                    xy.push_back(p.x);
                    xy.push_back(p.y);
                }
                if (!AppendCovering(xy.data(), path.size(), std::move(path), covering)) {
                    Fail(kOperationError);
                    return false;
                }
            }
            groupB_ = std::move(covering);
            operandEnds_ = std::move(ends);
        }
        vorclip::PolyTree64 odd;
        if (!OddCoverage(groupB_, operandEnds_, odd, splitAbove_)) {
            Fail(kOperationError);
            return false;
        }
        groupB_.clear();
        operandEnds_.clear();
        if (clipper_) {
            // Outer rings counter-clockwise and holes clockwise: the
            // non-zero rule of group B covers exactly the odd region.
            std::vector<const vorclip::PolyPath64*> open;
            for (const vorclip::PolyPath64& node : odd.children)
                open.push_back(&node);
            while (!open.empty()) {
                const vorclip::PolyPath64* node = open.back();
                open.pop_back();
                groupB_.push_back(node->polygon);
                for (const vorclip::PolyPath64& child : node->children)
                    open.push_back(&child);
            }
        } else {
            // The scan beam turns every polygon round on its own: holes go
            // in spliced into their outlines, as results fed back do.
            PolyTreeToVorantPaths(odd, groupB_);
            scanOrder_.assign(groupA_.size(), 0);
            scanOrder_.resize(groupA_.size() + groupB_.size(), 1);
        }
    } catch (...) {
        Fail(FailureText(kOperationError));
        return false;
    }
    return BooleanOperation(boExor, join);
}

bool TBoolEngine::GrowShrink(int64_t distance, bool roundCorners)
{
    if (Failed())
        return false;
    if (plantedFailure) {
        Fail(kGrowError);
        return false;
    }
    if (!clipper_) {
        if (!scan_ || !FlushScanBeam())
            return !Failed();
        try {
            scan_->SetCorrectionFactor(static_cast<double>(distance));
            scan_->SetCorrectionAber(distance < 100 ? 1.0 : static_cast<double>(distance / 100));
            scan_->SetRoundfactor(roundCorners ? 1.0 : 4.0);
            scan_->Do_Operation(BOOL_CORRECTION);
        } catch (...) {
            Fail(FailureText(kGrowError));
            return false;
        }
        return true;
    }
    if (state_ != 1) {
        ClearClipper();
        return !Failed();
    }
    state_ = 2;
    try {
        using namespace vorclip;
        groupB_.clear();
        Paths64 merged;
        Paths64 grown;
        const double d = static_cast<double>(distance);
        // The union strictly simple and without spikes: an edge of no width
        // between two areas, or sticking out of one, would be offset into a
        // bar of twice the distance.
        BooleanOptions simple;
        simple.strictlySimple = true;
        bool ok = BooleanOp(ClipType::Union, FillRule::NonZero, groupA_, {}, merged, simple);
        CleanPaths(merged);
        // The library's own default tolerance differs; the editor's rounded
        // corners are fixed at a three-hundredth of the distance.
        ok = ok && InflatePaths(merged, d, roundCorners ? JoinType::Round : JoinType::Miter, EndType::Polygon, 2.0,
                                std::fabs(d) / 300.0, grown);
        groupA_ = std::move(grown);
        ok = ok && BooleanOp(ClipType::Union, FillRule::NonZero, groupA_, groupB_, tree_);
        if (!ok) {
            Fail(kGrowError);
            return false;
        }
        groupA_.clear();
        result_.clear();
        PolyTreeToVorantPaths(tree_, result_);
        tree_.Clear();
    } catch (...) {
        Fail(FailureText(kGrowError));
        return false;
    }
    return true;
}

bool TBoolEngine::DoGrowShrink(double distance, bool roundCorners)
{
    return GrowShrink(RoundHalfAway(distance / std::max(0.001, accuracy_)), roundCorners);
}

void TBoolEngine::MergeSubject()
{
    MergeGroup(groupA_);
}

void TBoolEngine::MergeClip()
{
    MergeGroup(groupB_);
}

void TBoolEngine::MergeGroup(vorclip::Paths64& group)
{
    if (!clipper_)
        return;
    result_.clear();
    vorclip::Paths64 merged;
    try {
        if (!vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, group, {}, merged)) {
            Fail(kOperationError);
            return;
        }
    } catch (const std::bad_alloc&) {
        FailShortOfMemory();
        return;
    }
    group = std::move(merged);
}

bool TBoolEngine::FlushScanBeam()
{
    if (scanOrder_.empty())
        return true;
    try {
        size_t a = 0, b = 0;
        for (const uint8_t group : scanOrder_)
            AddToScanBeam(*scan_, group == 0 ? groupA_[a++] : groupB_[b++], group == 0 ? GROUP_A : GROUP_B);
    } catch (...) {
        Fail(FailureText(kAddError));
        return false;
    }
    ClearInput();
    return true;
}

void TBoolEngine::JoinScanBeamPolygons(const vorclip::Seams* seams, bool atCorners)
{
    std::vector<vorclip::PolyPath64> joined;
    vorclip::JoinAbuttingRings(result_, joined, seams);
    for (const vorclip::PolyPath64& node : joined)
        AddPolyNodeToVorantPaths(node, result_);
    if (atCorners)
        vorclip::JoinRingsAtCorners(result_, static_cast<size_t>(NodeLimit()));
}

bool TBoolEngine::ScanBeamByRegions(int code, bool join)
{
    try {
        // The split refuses far coordinates without a word of why; the
        // engine's own range comes first.
        const std::unique_ptr<Bool_Engine> probe = NewScanBeam();
        for (const vorclip::Paths64* group : {&groupA_, &groupB_})
            if (const char* cause = OutOfScanBeamRange(*probe, *group)) {
                Fail(cause);
                return false;
            }
        vorclip::RegionSplit split;
        if (!split.Make(groupA_, groupB_, scanBeamRegion_)) {
            Fail(kOperationError);
            return false;
        }
        result_.clear();
        vorclip::Paths64 a, b;
        std::vector<uint32_t> loopsA, loopsB;
        for (size_t region = 0; region < split.Count(); ++region) {
            split.Part(region, a, b, &loopsA, &loopsB);
            const std::unique_ptr<Bool_Engine> scan = NewScanBeam();
            // The engine turns every polygon clockwise on its own: the loops
            // of one path cut by the region's border go in as one polygon,
            // or the part of a hole cut off from its outline would be turned
            // round and filled.
            AddLoopsToScanBeam(*scan, a, loopsA, GROUP_A);
            AddLoopsToScanBeam(*scan, b, loopsB, GROUP_B);
            scan->Do_Operation(static_cast<BOOL_OP>(code));
            TakeScanBeamPolygons(*scan, result_);
        }
        // Polygons cut on the regions' borders come out whole again; the
        // parts of an exclusive or meet anywhere.
        if (join) {
            vorclip::Seams seams;
            split.Borders(seams.upright, seams.level);
            JoinScanBeamPolygons(code == boExor ? nullptr : &seams, code == boExor);
        }
    } catch (...) {
        Fail(FailureText(kOperationError));
        return false;
    }
    ClearInput();
    scanSplit_ = true;
    return true;
}

// ---------------------------------------------------------------- output

bool TBoolEngine::EnsureList(int64_t more)
{
    // Geometric growth up to kListStep words, linear beyond.
    const size_t need = list_.size() + static_cast<size_t>(more);
    size_t capacity = list_.capacity();
    if (need + 4 <= capacity)
        return true;
    while (need + 4 > capacity)
        capacity = capacity <= static_cast<size_t>(kListStep) ? 2 * capacity : capacity + kListStep;
    list_.reserve(capacity);
    return true;
}

// Appends the result's paths to the list, each cleaned and behind its
// count; a path that cleans away to nothing leaves no entry.
void TBoolEngine::ListPaths()
{
    for (const vorclip::Path64& path : result_) {
        EnsureList(1 + 2 * static_cast<int64_t>(path.size()));
        const size_t slot = list_.size();
        list_.push_back(0);
        for (const vorclip::Point64& p : path) {
            list_.push_back(p.x);
            list_.push_back(p.y);
        }
        const size_t kept = CleanOutline(list_.data() + slot + 1, path.size());
        list_.resize(slot + 1 + 2 * kept);
        list_[slot] = static_cast<int64_t>(kept);
        if (kept == 0)
            list_.pop_back();
    }
    result_.clear();
}

PolygonListBuffer* TBoolEngine::GetPolys()
{
    list_.clear();
    list_.shrink_to_fit();
    try {
        list_.reserve(kFirstListWords);
        if (!clipper_) {
            if (scanSplit_) {
                ListPaths();
                scanSplit_ = false;
            } else if (scan_ && FlushScanBeam()) {
                while (scan_->StartPolygonGet()) {
                    EnsureList(1);
                    const size_t slot = list_.size();
                    list_.push_back(0);
                    int64_t n = 0;
                    while (scan_->PolygonHasMorePoints()) {
                        EnsureList(2);
                        list_.push_back(RoundHalfAway(scan_->GetPolygonXPoint()));
                        list_.push_back(RoundHalfAway(scan_->GetPolygonYPoint()));
                        ++n;
                    }
                    scan_->EndPolygonGet();
                    list_.resize(slot + 1 + 2 * static_cast<size_t>(CleanOutline(list_.data() + slot + 1, n)));
                    list_[slot] = static_cast<int64_t>((list_.size() - slot - 1) / 2);
                    if (list_[slot] == 0)
                        list_.pop_back();
                }
            }
        } else if (state_ == 1 || state_ == 2) {
            // Without an operation the input itself is the result.
            if (state_ == 1)
                result_ = groupA_;
            groupA_.clear();
            groupB_.clear();
            state_ = 3;
            ListPaths();
        }
        list_.push_back(0);
    } catch (const std::bad_alloc&) {
        list_.clear();
        list_.shrink_to_fit();
        if (!clipper_) {
            error_ = "VorBool.dll: Memory allocation error";
            scan_.reset();
            if (showErrors_ && OnMainThread())
                BooleanMessage(error_.c_str(), 1);
        } else {
            Fail(kGetError);
        }
        return nullptr;
    } catch (...) {
        list_.clear();
        Fail(FailureText(kGetError));
        return nullptr;
    }
    return list_.data();
}

double* TBoolEngine::MultiplyByGrid(const int64_t* xy, int64_t n)
{
    if (n <= 0 || 2 * n > UINT32_MAX)
        return nullptr;
    double* out = scratch_.Pt_dbl(static_cast<uint32_t>(2 * n));
    if (!out)
        return nullptr;
    const double g = PolygonGrid();
    for (int64_t i = 0; i < 2 * n; ++i) {
        const double v = static_cast<double>(xy[i]) * accuracy_ + ((i & 1) ? cy_ : cx_);
        // A grid of 0 means no snapping.
        out[i] = g > 0 ? std::floor(v / g + 0.5) * g : v;
    }
    return out;
}

void TBoolEngine::PreparePolygons(const std::atomic<bool>* stop)
{
    std::vector<PolygonListBuffer> pieces;
    CutPolygons(0, pieces, stop);
    // The pieces hold the whole result: the list they were cut from would
    // only double what waits to be stored.
    list_.clear();
    list_.shrink_to_fit();
    pieces_ = std::move(pieces);
    piecesReady_ = true;
}

namespace {

// Rings of a clip result, outer ones counter-clockwise and holes clockwise,
// as simple polygons with their holes joined: each hole goes to the smallest
// outer ring that holds it. The library's own tree would find the owners by
// testing every ring against every other, which a cut through a layer with
// thousands of holes cannot afford; boxes settle most owners here.
void JoinHoles(vorclip::Paths64& rings, vorclip::Paths64& out)
{
    struct Box {
        int64_t x0, y0, x1, y1;
    };
    const auto boxOf = [](const vorclip::Path64& p) {
        Box b{p[0].x, p[0].y, p[0].x, p[0].y};
        for (const vorclip::Point64& q : p) {
            b.x0 = std::min(b.x0, q.x);
            b.y0 = std::min(b.y0, q.y);
            b.x1 = std::max(b.x1, q.x);
            b.y1 = std::max(b.y1, q.y);
        }
        return b;
    };
    std::vector<size_t> outers, holes;
    std::vector<double> areas(rings.size());
    std::vector<Box> boxes(rings.size());
    for (size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].size() < 3)
            continue;
        areas[i] = SignedArea2(rings[i]);
        boxes[i] = boxOf(rings[i]);
        (areas[i] >= 0 ? outers : holes).push_back(i);
    }
    std::vector<vorclip::PolyPath64> nodes(outers.size());
    std::vector<size_t> candidates;
    for (const size_t h : holes) {
        const Box& hb = boxes[h];
        candidates.clear();
        for (size_t k = 0; k < outers.size(); ++k) {
            const Box& ob = boxes[outers[k]];
            if (ob.x0 <= hb.x0 && ob.y0 <= hb.y0 && ob.x1 >= hb.x1 && ob.y1 >= hb.y1)
                candidates.push_back(k);
        }
        size_t owner = candidates.empty() ? outers.size() : candidates[0];
        if (candidates.size() > 1) {
            double least = 0;
            bool found = false;
            for (const size_t k : candidates) {
                const vorclip::Path64& outer = rings[outers[k]];
                // A hole may touch its outline; one of its vertices off the
                // outline tells.
                int where = -1;
                for (size_t v = 0; v < rings[h].size() && where < 0; ++v)
                    where = vorclip::PointInRing(outer, rings[h][v]);
                if (where != 0 && (!found || areas[outers[k]] < least)) {
                    owner = k;
                    least = areas[outers[k]];
                    found = true;
                }
            }
        }
        if (owner == outers.size())
            continue;
        vorclip::PolyPath64& child = nodes[owner].children.emplace_back();
        // Started at its lowest vertex, a hole (running clockwise) meets the
        // left end of its top first, where its bridge then leaves: a bridge
        // from the right end runs on along the hole's side once in-line
        // vertices go, which the clipping library's checks misread.
        vorclip::Path64& ring = rings[h];
        const auto lowest = std::min_element(ring.begin(), ring.end(), [](const auto& p, const auto& q) {
            return p.y != q.y ? p.y < q.y : p.x < q.x;
        });
        std::rotate(ring.begin(), lowest, ring.end());
        child.polygon = std::move(ring);
        child.isHole = true;
    }
    for (size_t k = 0; k < outers.size(); ++k) {
        nodes[k].polygon = std::move(rings[outers[k]]);
        AddPolyNodeToVorantPaths(nodes[k], out);
    }
}

// The polygon with each run of vertices beyond the cut line (across x = m
// when `vertical`, else y = m; `low` keeps the side up to m) shortened to
// its first and last vertex, joined by a detour that stays beyond the line.
// Only a loop wholly beyond the line changes, so every point on the kept
// side has the winding it had, the edges that cross the line are the
// polygon's own, and a clip by a rectangle on that side gives what a clip of
// the whole polygon gives, from about half the edges.
vorclip::Path64 ShortenBeyondCut(const vorclip::Path64& poly, bool vertical, int64_t m, bool low)
{
    const size_t n = poly.size();
    const auto along = [vertical](const vorclip::Point64& p) { return vertical ? p.x : p.y; };
    const auto beyond = [&](const vorclip::Point64& p) { return low ? along(p) > m : along(p) < m; };
    size_t start = 0;
    while (start < n && beyond(poly[start]))
        ++start;
    if (start == n)
        return {};
    vorclip::Path64 out;
    out.reserve(n / 2 + 8);
    for (size_t k = 0; k < n;) {
        const vorclip::Point64& p = poly[(start + k) % n];
        if (!beyond(p)) {
            out.push_back(p);
            ++k;
            continue;
        }
        size_t run = 0;
        while (k + run < n && beyond(poly[(start + k + run) % n]))
            ++run;
        const vorclip::Point64& first = p;
        const vorclip::Point64& last = poly[(start + k + run - 1) % n];
        if (run <= 4) {
            for (size_t j = 0; j < run; ++j)
                out.push_back(poly[(start + k + j) % n]);
        } else {
            const int64_t far = low ? std::max(along(first), along(last)) : std::min(along(first), along(last));
            out.push_back(first);
            out.push_back(vertical ? vorclip::Point64{far, first.y} : vorclip::Point64{first.x, far});
            out.push_back(vertical ? vorclip::Point64{far, last.y} : vorclip::Point64{last.x, far});
            out.push_back(last);
        }
        k += run;
    }
    return out;
}

// The rings of the polygon's part inside one half of its box, by the
// clipping library: an intersection with the half rectangle, from the
// polygon shortened beyond the cut.
bool ClipHalf(const vorclip::Path64& subject, bool vertical, int64_t m, bool low, const int64_t* h,
              vorclip::Paths64& rings)
{
    const vorclip::Paths64 rect{{{h[0], h[1]}, {h[2], h[1]}, {h[2], h[3]}, {h[0], h[3]}}};
    const vorclip::Paths64 shortened{ShortenBeyondCut(subject, vertical, m, low)};
    rings.clear();
    return vorclip::BooleanOp(vorclip::ClipType::Intersection, vorclip::FillRule::NonZero, shortened, rect, rings);
}

// Cuts a polygon over the node limit in two along the middle of its bounding
// box (across its longer side; a square one by a horizontal line), the left
// or bottom half first, and each piece again while it is over the limit.
// The halves are cut straight from the polygon's edges; a polygon that
// proves not to cover each place once (the halves' areas do not add up to
// its own) goes through the clipping library instead. The pieces need only
// stay within the limit and make up the polygon; they have their holes
// joined as every result does. False when stopped or when the clip fails.
bool CutToLimit(const vorclip::Path64& poly, int64_t limit, int depth, std::vector<PolygonListBuffer>& out,
                const std::atomic<bool>* stop)
{
    int64_t xmin = poly[0].x, xmax = poly[0].x, ymin = poly[0].y, ymax = poly[0].y;
    for (const vorclip::Point64& p : poly) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const bool vertical = (ymax - ymin) < (xmax - xmin);
    const int64_t m = RoundHalfAway(vertical ? (static_cast<double>(xmin) + static_cast<double>(xmax)) * 0.5
                                             : (static_cast<double>(ymin) + static_cast<double>(ymax)) * 0.5);
    const int64_t halves[2][4] = {
        {xmin, ymin, vertical ? m : xmax, vertical ? ymax : m},
        {vertical ? m : xmin, vertical ? ymin : m, xmax, ymax},
    };
    // The non-zero rule unites what a polygon covers only when it runs
    // counter-clockwise; a joined hole runs the other way inside it.
    vorclip::Path64 subject = poly;
    const __int128 area = TwiceArea(subject);
    if (area < 0)
        std::reverse(subject.begin(), subject.end());
    vorclip::Paths64 sides[2];
    bool rounded = false;
    bool direct = CutRingAtLine(subject, vertical, m, true, sides[0], rounded) &&
                  CutRingAtLine(subject, vertical, m, false, sides[1], rounded);
    if (direct && !rounded) {
        __int128 sum = 0;
        for (const vorclip::Paths64& side : sides)
            for (const vorclip::Path64& ring : side)
                sum += TwiceArea(ring);
        direct = sum == (area < 0 ? -area : area);
    }
    vorclip::Paths64 rings, pieces;
    for (int side = 0; side < 2; ++side) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        if (direct)
            rings = std::move(sides[side]);
        else if (!ClipHalf(subject, vertical, m, side == 0, halves[side], rings))
            return false;
        pieces.clear();
        JoinHoles(rings, pieces);
        for (const vorclip::Path64& piece : pieces) {
            const int64_t n = static_cast<int64_t>(piece.size());
            if (n <= 0)
                continue;
            if (n <= limit || depth + 1 >= kMaxSplitDepth) {
                out.push_back(n);
                for (const vorclip::Point64& p : piece) {
                    out.push_back(p.x);
                    out.push_back(p.y);
                }
            } else if (!CutToLimit(piece, limit, depth + 1, out, stop)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void TBoolEngine::CutPolygons(int depth, std::vector<PolygonListBuffer>& out, const std::atomic<bool>* stop)
{
    const PolygonListBuffer* list = GetPolys();
    if (!list)
        return;
    const int64_t limit = NodeLimit();
    accuracy_ = std::max(0.001, accuracy_);
    // Most of the list goes over as it is: room for it, not twice it (the
    // cuts below append a little at a time and grow it as they need).
    if (depth == 0)
        out.reserve(out.size() + list_.size());
    std::vector<vorclip::Path64> overflow;
    for (const PolygonListBuffer* p = list; *p > 0; p += 1 + 2 * p[0]) {
        const int64_t n = p[0];
        if (n <= limit || depth >= kMaxSplitDepth) {
            out.insert(out.end(), p, p + 1 + 2 * n);
        } else {
            vorclip::Path64& poly = overflow.emplace_back(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i)
                poly[static_cast<size_t>(i)] = {p[1 + 2 * i], p[2 + 2 * i]};
        }
    }
    try {
        for (const vorclip::Path64& poly : overflow)
            if (!CutToLimit(poly, limit, depth, out, stop))
                return;
    } catch (...) {
        Fail(FailureText(kGetError));
    }
}

int64_t TBoolEngine::GetSinglePolygon(double* xy, int64_t n)
{
    const bool split = split_;
    const PolygonListBuffer* list = GetPolys();
    if (!list || list[0] == 0)
        return 0;
    const PolygonListBuffer* first = list;
    if (split && list[1 + 2 * list[0]] != 0) {
        // Pieces of neighbouring regions meet on their borders without
        // overlapping: one run of the union makes them whole again.
        vorclip::Paths64 pieces;
        for (const PolygonListBuffer* p = list; *p > 0; p += 1 + 2 * p[0]) {
            vorclip::Path64& piece = pieces.emplace_back(static_cast<size_t>(p[0]));
            for (int64_t i = 0; i < p[0]; ++i)
                piece[static_cast<size_t>(i)] = {p[1 + 2 * i], p[2 + 2 * i]};
            // Counter-clockwise, so that the non-zero rule fills every piece.
            if (SignedArea2(piece) < 0)
                std::reverse(piece.begin(), piece.end());
        }
        vorclip::PolyTree64 tree;
        if (!vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, pieces, {}, tree)) {
            Fail(kGetError);
            return 0;
        }
        vorclip::Paths64 joined;
        PolyTreeToVorantPaths(tree, joined);
        if (joined.empty())
            return 0;
        list_.assign(1, static_cast<int64_t>(joined[0].size()));
        for (const vorclip::Point64& p : joined[0]) {
            list_.push_back(p.x);
            list_.push_back(p.y);
        }
        list_.push_back(0);
        first = list_.data();
    }
    const int64_t count = first[0];
    if (xy && n > 0) {
        const int64_t k = std::min(count, n);
        for (int64_t i = 0; i < k; ++i) {
            xy[2 * i] = static_cast<double>(first[1 + 2 * i]) * accuracy_ + cx_;
            xy[2 * i + 1] = static_cast<double>(first[2 + 2 * i]) * accuracy_ + cy_;
        }
    }
    return count;
}

double TBoolEngine::CalculateArea()
{
    const PolygonListBuffer* list = GetPolys();
    if (!list)
        return 0.0;
    double area = 0.0;
    for (const PolygonListBuffer* p = list; *p > 0; p += 1 + 2 * p[0])
        area += polygonarea(p + 1, p[0]);
    return area * accuracy_ * accuracy_;
}

int64_t TBoolEngine::NumPolygons()
{
    const PolygonListBuffer* list = GetPolys();
    if (!list)
        return 0;
    int64_t n = 0;
    for (const PolygonListBuffer* p = list; *p > 0; p += 1 + 2 * p[0])
        ++n;
    return n;
}

void TBoolEngine::GetPolygonsAndSendBack()
{
    if (!clipper_) {
        const PolygonListBuffer* list = GetPolys();
        if (!list)
            return;
        // The list belongs to this engine and survives Start.
        std::vector<PolygonListBuffer> copy(list, list + list_.size());
        accuracy_ = std::max(0.001, accuracy_);
        clipOn_ = false;
        Start();
        for (const PolygonListBuffer* p = copy.data(); *p > 0; p += 1 + 2 * p[0])
            AddPoly(p + 1, p[0], 0);
        return;
    }
    groupA_ = std::move(result_);
    groupB_.clear();
    result_.clear();
    state_ = 1;
}

// ================================================================ shared engine

TBoolEngine* BoolEngine()
{
    if (!g_shared)
        g_shared = new TBoolEngine();
    return g_shared;
}

void FreeBoolEngine()
{
    delete g_shared;
    g_shared = nullptr;
}
