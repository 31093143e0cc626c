/*
 * Stores two end points in a compact or a fine encoding and derives box, hits, copies and texts
 * from them. Assign picks the encoding and records it in `ofFine`; GetData decodes by that flag,
 * so the geometry works on four doubles whatever the storage. Edits and transformations leave the
 * record alone: they compute new ends and hand them to Copy, which encodes them afresh in
 * `TempMem`, so a copy may differ from its source in encoding and length.
 */
#include "core/objects/DpMeasurement.h"

#include "core/geometry/VorTempMem.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void TDpMeasurement::Assign(double x1, double y1, double x2, double y2)
{
    const double v[4] = {x1, y1, x2, y2};
    const bool compact = vorrec::AllFitCompact(v, 4);
    // Behind the eight-byte header, four 32-bit values take two words and four 64-bit values take
    // four. One coordinate that does not fit makes all four fine.
    SetHeader(okMeasurement, compact ? 3 : 5, 0);
    // Has to agree with the encoding written below, as GetData and Unit choose by this flag alone.
    SetFlag(ofFine, !compact);
    if (compact)
        vorrec::PutCompact(this, 8, v, 4);
    else
        vorrec::PutFine(this, 8, v, 4);
}

void TDpMeasurement::GetData(double* v) const
{
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 8, v, 4);
    else
        vorrec::GetCompact(this, 8, v, 4);
}

void TDpMeasurement::GetMinMax(double* box) const
{
    double v[4];
    GetData(v);
    box[0] = std::min(v[0], v[2]);
    box[1] = std::min(v[1], v[3]);
    box[2] = std::max(v[0], v[2]);
    box[3] = std::max(v[1], v[3]);
}

void TDpMeasurement::GetSelectNode(double* xy) const
{
    double v[4];
    GetData(v);
    xy[0] = v[0];
    xy[1] = v[1];
}

void TDpMeasurement::CalcEditNodes(double* xy) const
{
    GetData(xy);
}

TVorObject* TDpMeasurement::CalcEditedObject(const unsigned* nodes, unsigned n, double dx, double dy) const
{
    double v[4];
    GetData(v);
    // `end` indexes `v`: 0 is x1, 2 is x2. Handles after the first are ignored, so the list {1, 0}
    // still moves end 2 alone.
    const int end = n > 0 && nodes[0] == 1 ? 2 : 0;
    v[end] += dx;
    v[end + 1] += dy;
    return Copy(v);
}

bool TDpMeasurement::OutlineAt(double x, double y, double tol) const
{
    double v[4];
    GetData(v);
    // A negative distance counts as a miss, not as a very near hit.
    const double d = DistanceToLineSegment(v[0], v[1], v[2], v[3], x, y);
    return d >= 0 && d <= tol;
}

bool TDpMeasurement::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    double v[4];
    GetData(v);
    const auto in = [&](double x, double y) { return x >= x1 && x <= x2 && y >= y1 && y <= y2; };
    if (whole)
        return in(v[0], v[1]) && in(v[2], v[3]);
    // Only the ends are tested: a segment from (-5, 5) to (15, 5) runs through the rectangle
    // 0,0,10,10 and is still not found.
    return in(v[0], v[1]) || in(v[2], v[3]);
}

// ---------------------------------------------------------------- copies

TVorObject* TDpMeasurement::Copy(const double* v) const
{
    // Asks for the fine size of 5 words whatever the source uses, because moved or scaled ends may
    // no longer fit the compact form.
    auto* r = static_cast<TDpMeasurement*>(TempMem.Pt_obj(5, this));
    if (!r)
        return nullptr;
    r->Assign(v[0], v[1], v[2], v[3]);
    // The zero word goes behind the final length, which Assign may have cut to 3, so this must
    // come after it. For a fine record it lies one word beyond the 5 requested.
    r->Words()[r->Length()] = 0;
    return r;
}

TVorObject* TDpMeasurement::Move(double dx, double dy) const
{
    double v[4];
    GetData(v);
    const double w[4] = {v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy};
    return Copy(w);
}

TVorObject* TDpMeasurement::Size(double x0, double y0, double fx, double fy) const
{
    double v[4];
    GetData(v);
    const double w[4] = {(v[0] - x0) * fx + x0, (v[1] - y0) * fy + y0, (v[2] - x0) * fx + x0,
                         (v[3] - y0) * fy + y0};
    return Copy(w);
}

TVorObject* TDpMeasurement::Rotate(double x0, double y0, double angle) const
{
    double v[4];
    GetData(v);
    RotatePoint(v[0], v[1], x0, y0, angle);
    RotatePoint(v[2], v[3], x0, y0, angle);
    return Copy(v);
}

TVorObject* TDpMeasurement::Transform(const TVorMatrix* m) const
{
    double v[4];
    GetData(v);
    m->Transform(v, 2);
    return Copy(v);
}

// ---------------------------------------------------------------- writers

double TDpMeasurement::Unit(double u) const
{
    int64_t values[4];
    const bool fine = HasFlag(ofFine);
    // Reads the stored integers directly, with no detour through doubles: offsets 8, 12, 16, 20
    // when compact and 8, 16, 24, 32 when fine. UnitOfValues is told which form they have.
    for (int i = 0; i < 4; ++i)
        values[i] = fine ? I64(8 + 8 * size_t(i)) : I32(8 + 4 * size_t(i));
    return UnitOfValues(u, values, 4, fine, 1);
}

// ---------------------------------------------------------------- texts

std::string TDpMeasurement::Ends(const char* arrow) const
{
    using objtext::Microns;
    double v[4];
    GetData(v);
    return "(" + Microns(v[0]) + "," + Microns(v[1]) + ")" + arrow + "(" + Microns(v[2]) + "," + Microns(v[3]) + ")";
}

// A script keeps a measurement as a comment line only.
void TDpMeasurement::C_script(std::string* s) const
{
    *s = "// measurement" + Ends("->");
}

void TDpMeasurement::Matlab_script(std::string* s) const
{
    *s = "% measurement" + Ends("->");
}

void TDpMeasurement::Lua_script(std::string* s) const
{
    *s = "-- measurement" + Ends("->");
}

void TDpMeasurement::PrintInfo(std::string* s) const
{
    using objtext::Microns;
    double v[4];
    GetData(v);
    const double dx = v[2] - v[0], dy = v[3] - v[1];
    // Degrees from -180 to 180, and 0 when both ends coincide. dx 3000 and dy 4000 give about
    // 53.13 with length 5000.
    const double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    *s = "Measurement, " + Ends("->") + " dx: " + Microns(dx) + " dy: " + Microns(dy) +
         " length: " + Microns(std::hypot(dx, dy)) + " angle: " + Microns(angle * 1000.0);
}

// Appends to `s`; the other texts replace it.
void TDpMeasurement::ObjectInfo(std::string* s) const
{
    *s += Ends("\xE2\x86\x92");
}
