/*
 * Keeps a polygon as a box at offset 8 and its points as doubles from offset 40, and answers hit
 * tests, edits, boolean operations, cross sections and texts from them. Both Assign forms store
 * the points first and then derive the box, on which the quick rejections in the hit tests and in
 * CrossSection rely. Code that changes points through SetData must therefore bring the box up to
 * date with SetMinMax. Moving, scaling, rotating and node edits work on a copied point list and
 * pass it to Build, which makes a new record in `TempMem` and leaves the source as it is.
 */
#include "core/objects/DpPoly.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/KindShared.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

namespace {

void PutBox(TVorObject* r, const double* xy, unsigned n)
{
    // Without points the box stays all zero.
    double box[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < n; ++i) {
        const double x = vorrec::Coordinate(xy[2 * i]), y = vorrec::Coordinate(xy[2 * i + 1]);
        // The first point seeds the box; widening from the zeros would pull (0, 0) into it, so a
        // lone point (5, 7) would get the box 0,0,5,7.
        if (i == 0) {
            box[0] = box[2] = x;
            box[1] = box[3] = y;
        } else {
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    }
    for (int i = 0; i < 4; ++i)
        r->SetDbl(8 + 8 * i, box[i]);
}

std::vector<double> PointsOf(const TDpPoly* p)
{
    std::vector<double> xy(2 * size_t{p->GetNumPoints()});
    p->GetData(xy.data(), p->GetNumPoints());
    return xy;
}

// The script texts: nine points a line, lines joined by CR LF.
std::string PointList(const TDpPoly* p, const std::string& head, const std::string& pairSep,
                      const std::string& sep, const std::string& tail)
{
    const unsigned n = p->GetNumPoints();
    const double* xy = p->Points();
    std::string text = head, line;
    for (unsigned i = 0; i < n; ++i) {
        // Breaks before points 9, 18 and so on, so 20 points give lines of 9, 9 and 2. The
        // separator is already on the finished line, and the last point gets none.
        if (i > 0 && i % 9 == 0) {
            text += line;
            text += "\r\n";
            line.clear();
        }
        line += objtext::Microns(xy[2 * i]) + pairSep + objtext::Microns(xy[2 * i + 1]);
        if (i + 1 < n)
            line += sep;
    }
    return text + line + tail;
}

using vorkinds::Thousandths;

} // namespace

// ---------------------------------------------------------------- record

void TDpPoly::Assign(const double* points, unsigned n, int layer)
{
    SetHeader(okPoly, RecordLength(n), layer);
    // `points` may lie inside this very record, hence memmove; with n 0 it is not read and may be
    // null.
    if (n)
        std::memmove(Bytes() + 40, points, n * 16u);
    // Box and flag come from the stored points, as an overlapping `points` may have been
    // overwritten by the move.
    PutBox(this, reinterpret_cast<const double*>(Bytes() + 40), n);
    // The points are doubles either way; here the flag only says that some coordinate does not fit
    // the compact form.
    SetFlag(ofFine, !vorrec::AllFitCompact(reinterpret_cast<const double*>(Bytes() + 40), 2 * n));
}

void TDpPoly::Assign(const int32_t* points, unsigned n, int layer)
{
    SetHeader(okPoly, RecordLength(n), layer);
    for (unsigned i = 0; i < 2 * n; ++i)
        SetDbl(40 + 8 * i, points[i]);
    PutBox(this, reinterpret_cast<const double*>(Bytes() + 40), n);
    SetFlag(ofFine, false);
}

void TDpPoly::SetData(const double* xy)
{
    // Takes exactly as many points as the record already holds, and touches neither the box nor
    // `ofFine`.
    std::memmove(Bytes() + 40, xy, GetNumPoints() * 16u);
}

void TDpPoly::SetMinMax(double xmin, double ymin, double xmax, double ymax)
{
    SetDbl(8, xmin);
    SetDbl(16, ymin);
    SetDbl(24, xmax);
    SetDbl(32, ymax);
}

unsigned TDpPoly::GetData(double* xy, unsigned max) const
{
    // Copies no more than `max` points and returns how many were copied, which can be fewer than
    // the polygon has.
    const unsigned n = std::min(max, GetNumPoints());
    if (n)
        std::memcpy(xy, Bytes() + 40, n * 16u);
    return n;
}

TVorObject* TDpPoly::Build(const TVorObject* source, const double* xy, unsigned n)
{
    const int layer = source->GetLayer();
    // The new length follows from `n`, so the result may have more or fewer points than `source`,
    // which supplies the layer.
    auto* r = static_cast<TDpPoly*>(TempMem.Pt_obj(RecordLength(n), source));
    if (!r)
        return nullptr;
    r->Assign(xy, n, layer);
    r->Words()[r->Length()] = 0;
    return r;
}

// For callers that cannot deal with null: running out of room becomes an exception here, while
// Build returns null.
TVorObject* TDpPoly::BuildOutline(const TVorObject* source, const double* xy, unsigned n)
{
    TVorObject* r = Build(source, xy, n);
    if (!r)
        throw std::bad_alloc();
    return r;
}

// ---------------------------------------------------------------- geometry

void TDpPoly::GetMinMax(double* box) const
{
    for (int i = 0; i < 4; ++i)
        box[i] = Dbl(8 + 8 * i);
}

void TDpPoly::GetSelectNode(double* xy) const
{
    // Without points there is nothing at offset 40 to read.
    if (GetNumPoints() == 0) {
        xy[0] = xy[1] = 0.0;
        return;
    }
    xy[0] = Points()[0];
    xy[1] = Points()[1];
}

TVorObject* TDpPoly::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const
{
    std::vector<double> xy = PointsOf(this);
    const unsigned n = GetNumPoints();
    for (unsigned k = 0; k < count; ++k) {
        // Handles beyond the last point are ignored. One listed twice moves twice: dx 5 shifts it
        // by 10.
        if (nodes[k] < n) {
            xy[2 * size_t{nodes[k]}] += dx;
            xy[2 * size_t{nodes[k]} + 1] += dy;
        }
    }
    return Build(this, xy.data(), n);
}

unsigned TDpPoly::NumNodesInRange(double x1, double y1, double x2, double y2) const
{
    unsigned count = 0;
    const double* xy = Points();
    for (unsigned i = 0; i < GetNumPoints(); ++i)
        if (xy[2 * i] >= x1 && xy[2 * i] <= x2 && xy[2 * i + 1] >= y1 && xy[2 * i + 1] <= y2)
            ++count;
    return count;
}

bool TDpPoly::InteriorAt(double x, double y) const
{
    double b[4];
    GetMinMax(b);
    if (x < b[0] || x > b[2] || y < b[1] || y > b[3])
        return false;
    return PointInPolygon(x, y, Points(), GetNumPoints());
}

bool TDpPoly::OutlineAt(double x, double y, double tol) const
{
    double b[4];
    GetMinMax(b);
    if (x < b[0] - tol || x > b[2] + tol || y < b[1] - tol || y > b[3] + tol)
        return false;
    const unsigned n = GetNumPoints();
    const double* xy = Points();
    // Vertices are tested on their own first, so a corner is hit whatever DistanceToLineSegment
    // answers there. With tol 5, an offset of (3, 4) just counts, as 25 <= 25.
    for (unsigned i = 0; i < n; ++i) {
        const double px = xy[2 * i] - x, py = xy[2 * i + 1] - y;
        if (px * px + py * py <= tol * tol)
            return true;
    }
    for (unsigned i = 0; i < n; ++i) {
        // Wraps from the last point to the first, as the closing edge is not stored as a repeated
        // point.
        const unsigned j = (i + 1) % n;
        const double d = DistanceToLineSegment(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], x, y);
        if (d >= 0 && d <= tol)
            return true;
    }
    return false;
}

bool TDpPoly::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    double b[4];
    GetMinMax(b);
    if (b[2] < x1 || b[0] > x2 || b[3] < y1 || b[1] > y2)
        return false;
    const double* xy = Points();
    for (unsigned i = 0; i < GetNumPoints(); ++i) {
        const bool in = xy[2 * i] >= x1 && xy[2 * i] <= x2 && xy[2 * i + 1] >= y1 && xy[2 * i + 1] <= y2;
        if (whole && !in)
            return false;
        // Only vertices count: an edge that merely crosses the rectangle, or a polygon that
        // surrounds it, is not found.
        if (!whole && in)
            return true;
    }
    // Getting here means no point was outside when `whole` is set, and none was inside when it is
    // not, so `whole` is the answer in both cases.
    return whole;
}

// ---------------------------------------------------------------- new records

TVorObject* TDpPoly::Move(double dx, double dy) const
{
    std::vector<double> xy = PointsOf(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        xy[i] += dx;
        xy[i + 1] += dy;
    }
    return Build(this, xy.data(), GetNumPoints());
}

TVorObject* TDpPoly::Size(double x0, double y0, double fx, double fy) const
{
    std::vector<double> xy = PointsOf(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        // Scales about (x0, y0): x 30 with x0 10 and fx 0.5 becomes 20. A negative factor mirrors.
        xy[i] = (xy[i] - x0) * fx + x0;
        xy[i + 1] = (xy[i + 1] - y0) * fy + y0;
    }
    return Build(this, xy.data(), GetNumPoints());
}

TVorObject* TDpPoly::Rotate(double x0, double y0, double angle) const
{
    std::vector<double> xy = PointsOf(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        RotatePoint(xy[i], xy[i + 1], x0, y0, angle);
    return Build(this, xy.data(), GetNumPoints());
}

TVorObject* TDpPoly::Transform(const TVorMatrix* m) const
{
    std::vector<double> xy = PointsOf(this);
    m->Transform(xy.data(), static_cast<int>(GetNumPoints()));
    return Build(this, xy.data(), GetNumPoints());
}

// The record already is a polygon, so a plain copy will do; lack of room throws, as in
// BuildOutline.
TVorObject* TDpPoly::Polygon() const
{
    TVorObject* r = TempMem.Pt_obj(Length(), this);
    if (!r)
        throw std::bad_alloc();
    return r;
}

TShapes TDpPoly::GrowShrink(double d, bool flag) const
{
    TBoolEngine* engine = BoolEngine();
    // The run has a fixed order: start with the grid (1.0 without settings), add this polygon as
    // operand 0, grow or shrink, then fetch the records.
    engine->StartBool(ObjectSettings ? ObjectSettings->PolygonGrid : 1.0);
    engine->AddPolygon(Points(), GetNumPoints(), 0);
    // A failed grow leaves its words in the engine, which the records
    // answer with.
    static_cast<void>(engine->DoGrowShrink(d, flag));
    return engine->GetPolygonObject(this);
}

TShapes TDpPoly::GrowShrinkPolygon(const TVorObject* polygon, double d, bool round)
{
    // Lets a caller pass on the null of a failed build unchecked; it comes back as a failure for
    // lack of room. Any other argument must be a polygon record, since the cast below does not
    // check the kind.
    if (!polygon)
        return TShapes::Failure(TShapes::kNoRoom);
    return static_cast<const TDpPoly*>(polygon)->GrowShrink(d, round);
}

void TDpPoly::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    if (!engine || GetNumPoints() == 0)
        return;
    // Transform works in place, so it gets a copy and the record keeps its points. A null `m`
    // sends them as they are.
    std::vector<double> xy = PointsOf(this);
    if (m)
        m->Transform(xy.data(), static_cast<int>(GetNumPoints()));
    engine->AddPolygon(xy.data(), GetNumPoints(), operand);
}

void TDpPoly::CrossSectionOfPoints(const double* xy, unsigned n, double length, CrossSectionData* data)
{
    // Each edge that crosses y = 0 (half-open in y, so a vertex on the line
    // counts once) is one crossing; the list applies the non-zero rule.
    CSIntersectionList list(static_cast<int>(n));
    for (unsigned i = 0; i < n; ++i) {
        const unsigned j = (i + 1) % n;
        const double px = xy[2 * i], py = xy[2 * i + 1], qx = xy[2 * j], qy = xy[2 * j + 1];
        // An edge from y -5 to 0 is no crossing, the next one from 0 to 5 is, so the shared vertex
        // counts once. A vertex touching the line from above gives one down and one up at the same
        // x.
        const bool up = py <= 0 && qy > 0;
        const bool down = qy <= 0 && py > 0;
        if (!up && !down)
            continue;
        // Edges along the line were skipped above, so qy - py is not zero. From (0, -2) to (8, 6):
        // 0 + 8 * 2 / 8 = 2.
        list.Add(px + (qx - px) * (0 - py) / (qy - py), up);
    }
    list.AddToCSdata(length, data);
}

void TDpPoly::CrossSection(double length, CrossSectionData* data) const
{
    double b[4];
    GetMinMax(b);
    // The cut runs along y = 0, so the points must already lie in that frame. A box that only
    // touches the line goes on to the edge test.
    if (b[1] > 0 || b[3] < 0)
        return;
    CrossSectionOfPoints(Points(), GetNumPoints(), length, data);
}

// ---------------------------------------------------------------- writers

double TDpPoly::UnitOfPoints(double u, const double* xy, unsigned n)
{
    if (u <= 0.001)
        return 0.001;
    for (unsigned i = 0; i < n; ++i) {
        const int64_t X = Thousandths(xy[2 * i]), Y = Thousandths(xy[2 * i + 1]);
        // Recomputed for each point, because an earlier point may have made `u` finer.
        const auto U = static_cast<int64_t>(std::trunc(1000.0 * u));
        if (U > 0 && X % U == 0 && Y % U == 0)
            continue;
        // An odd value has no coarser unit than the finest one, so the remaining points need no
        // look.
        if (X % 2 != 0 || Y % 2 != 0)
            return 0.001;
        for (int64_t g = 10; g < 10 * U; g *= 10) {
            // The first power of ten that fails sets the unit to the power before it. For X 2500,
            // Y 3020 and U 1000, 10 divides both and 100 does not, so `u` becomes 0.01.
            if (X % g != 0 || Y % g != 0) {
                u = static_cast<double>(g) * 0.0001;
                break;
            }
        }
    }
    return u;
}

double TDpPoly::Unit(double u) const
{
    if (u <= 0.001)
        return 0.001;
    if (GetNumPoints() == 0)
        return u;
    return UnitOfPoints(u, Points(), GetNumPoints());
}

// ---------------------------------------------------------------- texts

void TDpPoly::C_script(std::string* s) const
{
    *s = PointList(this, "va_polygon(" + objtext::Number(static_cast<int>(GetNumPoints())) + ",", ",", ",", ");  ");
}

// Writes a matrix with one point per row: a space between x and y, a semicolon between points. The
// C and Lua texts are flat lists, and C puts the number of points in front.
void TDpPoly::Matlab_script(std::string* s) const
{
    *s = PointList(this, "polygon([", " ", "; ", "]);  ");
}

void TDpPoly::Lua_script(std::string* s) const
{
    *s = PointList(this, "polygon({", ",", ",", "})  ");
}

void TDpPoly::PrintInfo(std::string* s, bool extra) const
{
    using objtext::Microns;
    double b[4];
    GetMinMax(b);
    *s = "Polygon, (" + Microns(b[0]) + "," + Microns(b[1]) + "), (" + Microns(b[2]) + "," + Microns(b[3]) + ")";
    const unsigned n = GetNumPoints();
    // The short form ends with size and node count; with `extra` the text describes the last edge
    // instead.
    if (!extra) {
        *s += ", Width: " + Microns(b[2] - b[0]) + ", Height: " + Microns(b[3] - b[1]) +
              ", Number of nodes: " + objtext::Number(static_cast<int>(n));
        return;
    }
    if (n < 2)
        return;
    const double* xy = Points();
    // From the last point but one to the last point, not the closing edge. With n 4 these are
    // xy[6] - xy[4] and xy[7] - xy[5].
    const double dx = xy[2 * n - 2] - xy[2 * n - 4], dy = xy[2 * n - 1] - xy[2 * n - 3];
    // Two equal points give no direction, so the text ends after the box.
    if (dx == 0 && dy == 0)
        return;
    *s += ", dx: " + Microns(dx) + ", dy: " + Microns(dy) +
          ", angle: " + objtext::Double(std::atan2(dy, dx) * 180.0 / std::numbers::pi);
}

// Appends to `s`, while PrintInfo and the script texts replace it.
void TDpPoly::ObjectInfo(std::string* s) const
{
    *s += objtext::Number(static_cast<int>(GetNumPoints())) + " nodes";
}
