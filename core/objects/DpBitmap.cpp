/*
 * Keeps a picture's placement as three pixel points paired with three layout points, and derives
 * the affine matrix and the four-corner outline from those pairs. Move, Size, Rotate and Transform
 * change only the layout points of a temporary copy and then solve the matrix again, so the source
 * record stays as it was. Bounds, hit tests, boolean input and cross sections read the stored
 * outline and never the matrix, so whoever sets points directly must call UpdateMatrixAndOutline
 * before using them.
 */
#include "core/objects/DpBitmap.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "foundation/KtGeometry.h"

#include <QString>

#include <algorithm>
#include <cmath>

using bitmapgeometry::BoxOf;

namespace {

// Twice the signed area of the pixel triangle, zero when the points lie on one line. For (0,0),
// (10,0), (0,10) it is -10 * (0 - 10) = 100. The floats are widened first, so the products are
// formed in double.
double PixelDeterminant(const float* p)
{
    const double s0 = p[0], t0 = p[1], s1 = p[2], t1 = p[3], s2 = p[4], t2 = p[5];
    return s0 * (t1 - t2) - s1 * (t0 - t2) + s2 * (t0 - t1);
}

// The copy lives in TempMem and can be null, which callers test before writing to it.
TDpBitmap* CopyOf(const TDpBitmap* b)
{
    return static_cast<TDpBitmap*>(TempMem.Pt_obj(b->Length(), b));
}

// The copy with its layout points replaced, matrix and outline recomputed.
TVorObject* WithLayoutPoints(const TDpBitmap* b, const double* q)
{
    TDpBitmap* c = CopyOf(b);
    if (!c)
        return nullptr;
    c->SetLayoutPoints(q);
    c->UpdateMatrixAndOutline();
    return c;
}

} // namespace

void bitmapgeometry::BoxOf(const double* xy, double* box)
{
    box[0] = box[2] = xy[0];
    box[1] = box[3] = xy[1];
    for (int i = 1; i < 4; ++i) {
        box[0] = std::min(box[0], xy[2 * i]);
        box[2] = std::max(box[2], xy[2 * i]);
        box[1] = std::min(box[1], xy[2 * i + 1]);
        box[3] = std::max(box[3], xy[2 * i + 1]);
    }
}

void TDpBitmap::Assign(int64_t pictureId, int width, int height, const float* pixelPoints,
                       const double* layoutPoints, const char16_t* file)
{
    // The length counts 8-byte words: the file text starts at byte 208 and takes 260 two-byte
    // units, ending at 728 = 91 * 8.
    SetHeader(okBitmap, 91, 0);
    SetI64(8, pictureId);
    SetI32(16, width);
    SetI32(20, height);
    SetPixelPoints(pixelPoints);
    SetLayoutPoints(layoutPoints);
    vorrec::PutText16(this, 208, file, kFileUnits);
    // Has to follow the point and size setters, because it reads them back from the record. It
    // divides by the pixel determinant, so the pixel points must satisfy PixelPointsValid.
    UpdateMatrixAndOutline();
}

bool TDpBitmap::PixelPointsValid(const float* st)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(st[i]))
            return false;
    return PixelDeterminant(st) != 0.0;
}

void TDpBitmap::UpdateMatrixAndOutline()
{
    float p[6];
    double q[6];
    GetPixelPoints(p);
    GetLayoutPoints(q);
    const double s0 = p[0], t0 = p[1], s1 = p[2], t1 = p[3], s2 = p[4], t2 = p[5];
    const double det = PixelDeterminant(p);
    // Cramer's rule for a*s + b*t + c = value at the three points.
    auto solve = [&](double v0, double v1, double v2, double& a, double& b, double& c) {
        // With pixel points (0,0), (10,0), (0,10) and layout x values 5, 25, 5, det is 100, a =
        // (-50 + 250) / 100 = 2, b = 0 and c = 5, so x = 2s + 5.
        a = (v0 * (t1 - t2) - v1 * (t0 - t2) + v2 * (t0 - t1)) / det;
        b = (s0 * (v1 - v2) - s1 * (v0 - v2) + s2 * (v0 - v1)) / det;
        c = (s0 * (t1 * v2 - t2 * v1) - s1 * (t0 * v2 - t2 * v0) + s2 * (t0 * v1 - t1 * v0)) / det;
    };
    TVorMatrix m;
    solve(q[0], q[2], q[4], m.m11, m.m21, m.dx);
    solve(q[1], q[3], q[5], m.m12, m.m22, m.dy);
    Put<TVorMatrix>(96, m);
    const double w = PixelsWide() - 0.5, h = PixelsHigh() - 0.5;
    // The corners run around the perimeter, so neighbours in the array share an edge; OutlineAt
    // and the polygon calls depend on this order.
    double outline[8] = {0, 0, 0, h, w, h, w, 0};
    m.Transform(outline, 4);
    for (int i = 0; i < 8; ++i)
        SetDbl(144 + 8 * i, vorrec::Coordinate(outline[i]));
}

void TDpBitmap::GetPixelPoints(float* st) const
{
    for (int i = 0; i < 6; ++i)
        st[i] = Get<float>(24 + 4 * i);
}

void TDpBitmap::SetPixelPoints(const float* st)
{
    for (int i = 0; i < 6; ++i)
        Put<float>(24 + 4 * i, st[i]);
}

void TDpBitmap::GetLayoutPoints(double* xy) const
{
    for (int i = 0; i < 6; ++i)
        xy[i] = Dbl(48 + 8 * i);
}

void TDpBitmap::SetLayoutPoints(const double* xy)
{
    for (int i = 0; i < 6; ++i)
        SetDbl(48 + 8 * i, xy[i]);
}

void TDpBitmap::GetOutline(double* xy) const
{
    for (int i = 0; i < 8; ++i)
        xy[i] = Dbl(144 + 8 * i);
}

std::u16string TDpBitmap::FileName() const
{
    std::u16string s;
    // Stops at 259 units even if no terminator is found, so the read stays inside the text field.
    for (unsigned i = 0; i + 1 < kFileUnits; ++i) {
        const char16_t c = Get<char16_t>(208 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

// ---------------------------------------------------------------- geometry

void TDpBitmap::GetMinMax(double* box) const
{
    double xy[8];
    GetOutline(xy);
    BoxOf(xy, box);
}

void TDpBitmap::GetSelectNode(double* xy) const
{
    xy[0] = Dbl(48);
    xy[1] = Dbl(56);
}

TVorObject* TDpBitmap::CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy,
                                        bool pinsOnly) const
{
    TDpBitmap* c = CopyOf(this);
    if (!c)
        return nullptr;
    double q[6];
    GetLayoutPoints(q);
    // Indices above 2 are ignored, and an index listed twice moves its point twice.
    for (unsigned k = 0; k < count; ++k)
        if (nodes[k] < 3) {
            q[2 * nodes[k]] += dx;
            q[2 * nodes[k] + 1] += dy;
        }
    if (pinsOnly) {
        // The old placement maps the moved pins back to pixels. Changing both halves of each pair
        // by the same mapping keeps the picture in place, apart from float rounding: at x = 2s +
        // 5, a pin moved by 4 in x shifts 2 pixels.
        TVorMatrix inverse = GetMatrix();
        inverse.Invert();
        double p[6];
        inverse.Transform(p, q, 3);
        float st[6];
        const double w = PixelsWide(), h = PixelsHigh();
        for (int i = 0; i < 3; ++i) {
            // Pins exactly on the border are refused, and the negated test also refuses NaN.
            // Nothing has been written to c yet, so it is still a plain copy.
            if (!(p[2 * i] > 0 && p[2 * i] < w && p[2 * i + 1] > 0 && p[2 * i + 1] < h))
                return c;
            st[2 * i] = static_cast<float>(p[2 * i]);
            st[2 * i + 1] = static_cast<float>(p[2 * i + 1]);
        }
        // Pins on one line would leave no placement to compute.
        if (!PixelPointsValid(st))
            return c;
        c->SetPixelPoints(st);
    }
    c->SetLayoutPoints(q);
    c->UpdateMatrixAndOutline();
    return c;
}

bool TDpBitmap::InteriorAt(double x, double y) const
{
    double xy[8];
    GetOutline(xy);
    // Tests the placed quadrilateral instead of its box, so the empty box corners of a rotated
    // picture do not count.
    return PointInPolygon(x, y, xy, 4);
}

bool TDpBitmap::OutlineAt(double x, double y, double tol) const
{
    double xy[8];
    GetOutline(xy);
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double d = DistanceToLineSegment(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], x, y);
        // A negative distance counts as no hit.
        if (d >= 0 && d <= tol)
            return true;
    }
    return false;
}

bool TDpBitmap::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    double xy[8], b[4];
    GetOutline(xy);
    BoxOf(xy, b);
    if (whole)
        return b[0] >= x1 && b[2] <= x2 && b[1] >= y1 && b[3] <= y2;
    // Cheap rejection first; after it a hit needs at least one corner inside the window, borders
    // included. The window must come with x1 <= x2 and y1 <= y2.
    if (b[2] < x1 || b[0] > x2 || b[3] < y1 || b[1] > y2)
        return false;
    for (int i = 0; i < 4; ++i)
        if (xy[2 * i] >= x1 && xy[2 * i] <= x2 && xy[2 * i + 1] >= y1 && xy[2 * i + 1] <= y2)
            return true;
    return false;
}

TVorObject* TDpBitmap::Move(double dx, double dy) const
{
    double q[6];
    GetLayoutPoints(q);
    for (int i = 0; i < 3; ++i) {
        q[2 * i] += dx;
        q[2 * i + 1] += dy;
    }
    return WithLayoutPoints(this, q);
}

TVorObject* TDpBitmap::Size(double x0, double y0, double fx, double fy) const
{
    double q[6];
    GetLayoutPoints(q);
    for (int i = 0; i < 3; ++i) {
        // Scales about x0: with x0 = 10 and fx = 2, a point at 15 goes to 20. A negative factor
        // mirrors.
        q[2 * i] = (q[2 * i] - x0) * fx + x0;
        q[2 * i + 1] = (q[2 * i + 1] - y0) * fy + y0;
    }
    return WithLayoutPoints(this, q);
}

TVorObject* TDpBitmap::Rotate(double x0, double y0, double angle) const
{
    double q[6];
    GetLayoutPoints(q);
    for (int i = 0; i < 3; ++i)
        RotatePoint(q[2 * i], q[2 * i + 1], x0, y0, angle);
    return WithLayoutPoints(this, q);
}

TVorObject* TDpBitmap::Transform(const TVorMatrix* m) const
{
    double q[6];
    GetLayoutPoints(q);
    // A null matrix leaves the points alone, giving a copy with matrix and outline recomputed.
    if (m)
        m->Transform(q, 3);
    return WithLayoutPoints(this, q);
}

void TDpBitmap::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    if (!engine)
        return;
    double xy[8];
    GetOutline(xy);
    if (m)
        m->Transform(xy, 4);
    engine->AddPolygon(xy, 4, operand);
}

void TDpBitmap::CrossSection(double length, CrossSectionData* data) const
{
    double b[4];
    GetMinMax(b);
    // The cut runs along y = 0 from x = 0 to length, and touching it is enough. The region is
    // passed on unclipped: a box from -5 to 20 with length 10 adds -5 to 20.
    if (b[1] <= 0 && b[3] >= 0 && b[0] <= length && b[2] >= 0)
        data->AddRegion(b[0], b[2]);
}

// ---------------------------------------------------------------- output

void TDpBitmap::PrintInfo(std::string* s) const
{
    *s = "Bitmap, " + QString::fromStdU16String(FileName()).toStdString();
}

// Appends to the caller's text, whereas PrintInfo replaces it.
void TDpBitmap::ObjectInfo(std::string* s) const
{
    *s += QString::fromStdU16String(FileName()).toStdString();
}
