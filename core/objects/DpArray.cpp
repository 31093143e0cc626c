/*
 * Stores a grid of symbol placements as one record and answers for it without expanding it where
 * it can. The record holds an origin, a column end and a row end, from which GetSpacing derives
 * the steps, plus one magnification and angle shared by the elements. Edits copy the record into
 * TempMem, change the eight numbers taken by GetData and write them back with SetPoints.
 * Cross-sections and boolean operations instead go through ForEachElement, which presents each
 * element as a placed symbol.
 */
#include "core/objects/DpArray.h"

#include "components/KtDialogEntries.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/KindShared.h"
#include "core/objects/ObjectText.h"
#include "foundation/KtGeometry.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using vorkinds::General;

// Into -180 .. 180. Far beyond a turn, adding 360 no longer changes the
// value, so such an angle is first reduced.
double NormalAngle(double a)
{
    if (!std::isfinite(a))
        return a;
    if (std::fabs(a) > 1e6)
        a = std::fmod(a, 360.0);
    // Both -180 and 180 are left as they are; 270 becomes -90 and 450 becomes 90.
    while (a < -180)
        a += 360;
    while (a > 180)
        a += -360;
    return a;
}

// A copy of the 11 array words in `TempMem`, ended by a zero word.
TDpArray* CopyArray(const TDpArray* source)
{
    return static_cast<TDpArray*>(TempMem.Pt_obj(TDpArray::kLength, source));
}

void SetPoints(TDpArray* a, const double* v)
{
    // Origin, column and row ends lie in the range; magnification and angle
    // follow, and are numbers.
    for (int i = 0; i < 8; ++i) {
        if (i >= 6 && !std::isfinite(v[i]))
            vorrec::NoteFit(TFieldFit::BeyondRange);
        a->SetDbl(24 + 8 * size_t(i), i < 6 ? vorrec::Coordinate(v[i]) : v[i]);
    }
}

// The mirror rules shared by `Size` and `Transform`.
void Mirror(double fx, double fy, double& magnification, double& angle)
{
    // An element is scaled, with a negative magnification flipping its y, and then rotated. A flip
    // in y therefore negates both magnification and angle, and a flip in x is the same plus a half
    // turn: 30 degrees becomes -30 or 150. Flipping both axes is a plain half turn and leaves the
    // magnification alone.
    if (fy < 0 && fx < 0) {
        angle += 180;
    } else if (fy < 0) {
        magnification = -magnification;
        angle = -angle;
    } else if (fx < 0) {
        magnification = -magnification;
        angle = 180 - angle;
    }
}

using vorkinds::Thousandths;

using vorkinds::Int;

} // namespace

// ---------------------------------------------------------------- record

void TDpArray::Assign(int symbolIndex, int columns, int rows, double x0, double y0, double x1, double y1,
                      double x2, double y2, double magnification, double angle)
{
    SetHeader(okArray, kLength, 0);
    SetI32(8, symbolIndex);
    SetI32(12, 0);
    // At least one column and row are stored, as the spacing divides by these counts.
    SetI32(16, std::max(columns, 1));
    SetI32(20, std::max(rows, 1));
    const double v[8] = {x0, y0, x1, y1, x2, y2, magnification, angle};
    SetPoints(this, v);
}

void TDpArray::GetData(double* v) const
{
    for (int i = 0; i < 8; ++i)
        v[i] = Dbl(24 + 8 * size_t(i));
}

const TDpParameter* TDpArray::GetParameters() const
{
    // The parameters have no pointer in the array; they are the records that follow it directly in
    // memory.
    const TVorObject* next = NextObject();
    return next && next->Kind() == okParameter ? static_cast<const TDpParameter*>(next) : nullptr;
}

void TDpArray::SetParameters(const TVorObject* first, unsigned count)
{
    if (!first || count == 0)
        return;
    // The parameter records, 12 words each, are copied right behind the array's own words, where
    // GetParameters looks for them. The caller must provide that room: two parameters take 192
    // bytes.
    SetHeader(okArray, kLength, 0);
    std::memmove(Words() + kLength, first->Words(), size_t{count} * 12 * 8);
}

void TDpArray::GetSpacing(double& cx, double& cy, double& rx, double& ry) const
{
    double v[8];
    GetData(v);
    // The ends lie one step past the last element, so the division is by the count, not the count
    // less one. Four columns with an end 400 from the origin have a step of 100, and the last one
    // starts at 300.
    const int columns = std::max(Columns(), 1), rows = std::max(Rows(), 1);
    cx = (v[2] - v[0]) / columns;
    cy = (v[3] - v[1]) / columns;
    rx = (v[4] - v[0]) / rows;
    ry = (v[5] - v[1]) / rows;
}

TVorMatrix TDpArray::ElementMatrix() const
{
    TVorMatrix m;
    // The x factor is always positive and the y factor carries the sign, so a negative
    // magnification mirrors about the x axis before the rotation. The matrix has no offset:
    // callers add the element's position.
    m.Scale(0, 0, std::fabs(Magnification()), Magnification());
    m.Rotate(0, 0, Angle());
    return m;
}

TVorMatrix ArrayElementBase(double magnification, double angle)
{
    // These steps must stay the same as in ElementMatrix, or elements placed from bare numbers
    // would differ from those placed from a record.
    TVorMatrix m;
    m.Scale(0, 0, std::fabs(magnification), magnification);
    m.Rotate(0, 0, angle);
    return m;
}

bool PlacedBox(const double* bounds, const TVorMatrix* matrix, double* box)
{
    // An empty box, with its low edge above its high one, or one holding NaN fails this test and
    // leaves the output untouched.
    if (!(bounds[0] <= bounds[2] && bounds[1] <= bounds[3]))
        return false;
    double xy[8] = {bounds[0], bounds[1], bounds[2], bounds[1], bounds[2], bounds[3], bounds[0], bounds[3]};
    matrix->Transform(xy, 4);
    GetMinMax(xy, 4, box[0], box[1], box[2], box[3]);
    return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
}

// Shrinks the given ranges to the elements that may show in the window. The ranges must be set on
// entry, since they are only cut down, and may come back empty with the first index above the
// last. False means that the steps or the matrix cannot be inverted; the ranges are then unchanged
// and the caller has to treat the whole array. Here i counts rows and j columns, the reverse of
// ElementPosition.
bool NarrowArrayRange(const double* v, int rows, int columns, const double* e, const TVorMatrix* matrix,
                      const double* window, int& i0, int& i1, int& j0, int& j1)
{
    double rx = (v[4] - v[0]) / rows, ry = (v[5] - v[1]) / rows;
    double cx = (v[2] - v[0]) / columns, cy = (v[3] - v[1]) / columns;
    double det = rx * cy - cx * ry;
    // One row (or column) needs no step of its own, and files often give
    // it none: a step across the other serves to find the columns (rows).
    if (!(std::fabs(det) >= 1e-300) && rows == 1) {
        rx = -cy;
        ry = cx;
    } else if (!(std::fabs(det) >= 1e-300) && columns == 1) {
        cx = ry;
        cy = -rx;
    }
    det = rx * cy - cx * ry;
    if (!std::isfinite(det) || std::fabs(det) < 1e-300)
        return false;
    TVorMatrix inverse = *matrix;
    double m11, m12, m21, m22, tx, ty;
    inverse.GetData(m11, m12, m21, m22, tx, ty);
    if (!std::isfinite(m11 * m22 - m12 * m21) || std::fabs(m11 * m22 - m12 * m21) < 1e-300)
        return false;
    inverse.Invert();
    // The window in the array's frame, then the element origins whose
    // element box can meet it: origin = v0 + i * row step + j * column step.
    double w[8] = {window[0], window[1], window[2], window[1], window[2], window[3], window[0], window[3]};
    inverse.Transform(w, 4);
    double wb[4];
    GetMinMax(w, 4, wb[0], wb[1], wb[2], wb[3]);
    // The window grows by the element's box, reversed: with a window from 0 to 100 and an element
    // reaching from -10 to 30, origins from -30 to 110 can show.
    const double corners[8] = {wb[0] - e[2], wb[1] - e[3], wb[2] - e[0], wb[1] - e[3],
                               wb[2] - e[0], wb[3] - e[1], wb[0] - e[2], wb[3] - e[1]};
    double imin = HUGE_VAL, imax = -HUGE_VAL, jmin = HUGE_VAL, jmax = -HUGE_VAL;
    for (int k = 0; k < 4; ++k) {
        const double px = corners[2 * k] - v[0], py = corners[2 * k + 1] - v[1];
        // Solves p = i * row step + j * column step for the two unknowns. The extremes over the
        // four corners bound the indices of the whole parallelogram.
        const double i = (px * cy - cx * py) / det;
        const double j = (rx * py - ry * px) / det;
        imin = std::min(imin, i);
        imax = std::max(imax, i);
        jmin = std::min(jmin, j);
        jmax = std::max(jmax, j);
    }
    if (!std::isfinite(imin) || !std::isfinite(imax) || !std::isfinite(jmin) || !std::isfinite(jmax))
        return false;
    const auto clampTo = [](double value, int last) {
        // Clamping comes before the cast, as converting a double beyond the range of int is
        // undefined. One index past either end stays possible, so a window off the array gives an
        // empty range: for ten rows, a lowest index of 12 becomes 10, above the last row 9.
        return static_cast<int>(std::clamp(value, -1.0, static_cast<double>(last) + 1.0));
    };
    i0 = std::max(i0, clampTo(std::floor(imin), rows - 1));
    i1 = std::min(i1, clampTo(std::ceil(imax), rows - 1));
    j0 = std::max(j0, clampTo(std::floor(jmin), columns - 1));
    j1 = std::min(j1, clampTo(std::ceil(jmax), columns - 1));
    return true;
}

void TDpArray::ElementPosition(int i, int j, double& x, double& y) const
{
    double cx, cy, rx, ry;
    GetSpacing(cx, cy, rx, ry);
    // Here i is the column and j the row. Loops over elements must keep that order or they place a
    // non-square array wrongly.
    x = Dbl(24) + i * cx + j * rx;
    y = Dbl(32) + i * cy + j * ry;
}

void TDpArray::ForEachElement(const std::function<void(const TDpSymbol*)>& each) const
{
    if (Magnification() == 0)
        return;
    const unsigned params = NumParams();
    // One symbol record serves for all elements, with room for the parameters and a zero word
    // behind them. Index and parameters are set once; in the loop only the matrix changes. The
    // pointer given to the callback is thus valid during the call alone, and the next element
    // overwrites what it shows.
    std::vector<uint64_t> words(TDpSymbol::kLength + 12 * size_t{params} + 1, 0);
    auto* instance = reinterpret_cast<TDpSymbol*>(words.data());
    TVorMatrix m = ElementMatrix();
    instance->Assign(GetIndex(), &m);
    instance->SetParameters(NextObject(), params);
    double cx, cy, rx, ry;
    GetSpacing(cx, cy, rx, ry);
    const double x0 = Dbl(24), y0 = Dbl(32);
    const int columns = Columns(), rows = Rows();
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            // The stop is checked before each element, so a large array ends early and the
            // callback may have seen just part of it.
            if (TFeedStopScope::Stopped())
                return;
            m.dx = x0 + i * cx + j * rx;
            m.dy = y0 + i * cy + j * ry;
            instance->SetMatrix(m);
            each(instance);
        }
}

// ---------------------------------------------------------------- geometry

void TDpArray::ElementBox(const TQ5Symbol* symbol, double* box) const
{
    double b[4];
    SymbolBox(symbol, b);
    double xy[8] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
    ElementMatrix().Transform(xy, 4);
    MinMax mm;
    ::GetMinMax(xy, 4, &mm);
    box[0] = mm.xmin;
    box[1] = mm.ymin;
    box[2] = mm.xmax;
    box[3] = mm.ymax;
}

void TDpArray::Bounds(const TQ5Symbol* symbol, double* box) const
{
    const double x0 = Dbl(24), y0 = Dbl(32);
    box[0] = box[2] = x0;
    box[1] = box[3] = y0;
    // Elements of size zero show nothing, so the box shrinks to the origin. ForEachElement skips
    // such arrays too.
    if (Magnification() == 0)
        return;
    double e[4];
    ElementBox(symbol, e);
    bool first = true;
    // Positions are linear in column and row and the elements share one box, so the four corner
    // elements reach the extremes whatever the direction of the steps. With a single column or row
    // the same element is merely visited twice.
    for (int i : {0, Columns() - 1})
        for (int j : {0, Rows() - 1}) {
            double x, y;
            ElementPosition(i, j, x, y);
            if (first) {
                box[0] = x + e[0];
                box[1] = y + e[1];
                box[2] = x + e[2];
                box[3] = y + e[3];
                first = false;
                continue;
            }
            box[0] = std::min(box[0], x + e[0]);
            box[1] = std::min(box[1], y + e[1]);
            box[2] = std::max(box[2], x + e[2]);
            box[3] = std::max(box[3], y + e[3]);
        }
}

void TDpArray::GetSymbolMinMax(const TQ5Layout* layout, double* box) const
{
    SymbolBox(Symbol(layout), box);
}

void TDpArray::GetElementMinMax(const TQ5Layout* layout, double* box) const
{
    ElementBox(Symbol(layout), box);
}

void TDpArray::GetMinMax(const TQ5Layout* layout, double* box) const
{
    Bounds(Symbol(layout), box);
}

void TDpArray::GetSelectNode(double* xy) const
{
    xy[0] = Dbl(24);
    xy[1] = Dbl(32);
}

void TDpArray::CalcEditNodes(double* xy) const
{
    // The order origin, column end, row end fixes the handle numbers that CalcEditedObject
    // switches on.
    for (int i = 0; i < 6; ++i)
        xy[i] = Dbl(24 + 8 * size_t(i));
}

TVorObject* TDpArray::CalcEditedObject(const unsigned* nodes, unsigned n, double dx, double dy) const
{
    TDpArray* r = CopyArray(this);
    if (!r || n == 0)
        return r;
    double v[8];
    GetData(v);
    switch (nodes[0]) {
    case 0:
        for (int i = 0; i < 6; i += 2) {
            v[i] += dx;
            v[i + 1] += dy;
        }
        break;
    case 1: {
        v[2] += dx;
        v[3] += dy;
        const double ux = v[2] - v[0], uy = v[3] - v[1];
        // A column end dropped on the origin has no direction, and the copy is returned with its
        // old points. The row end below is treated the same way.
        if (ux == 0 && uy == 0)
            return r;
        v[7] = NormalAngle(std::atan2(uy, ux) * 180 / std::numbers::pi);
        // The row end keeps its distance but is set square to the new column direction, on the
        // other side for mirrored elements. With the origin at 0, a column end dragged to (0, 400)
        // gives an angle of 90, and a row end 200 away goes to (-200, 0).
        double length = std::hypot(v[4] - v[0], v[5] - v[1]);
        if (v[6] < 0)
            length = -length;
        v[4] = v[0];
        v[5] = v[1] + length;
        RotatePoint(v[4], v[5], v[0], v[1], v[7]);
        break;
    }
    case 2: {
        v[4] += dx;
        v[5] += dy;
        const double ux = v[4] - v[0], uy = v[5] - v[1];
        if (ux == 0 && uy == 0)
            return r;
        // The rows run 90 degrees ahead of the angle, or behind it when mirrored, so this takes
        // the quarter turn back. A row end dragged to (0, 200) gives angle 0, and the column end
        // then lies along x at its old distance.
        v[7] = NormalAngle(std::atan2(uy, ux) * 180 / std::numbers::pi + (v[6] < 0 ? 90 : -90));
        v[2] = v[0] + std::hypot(v[2] - v[0], v[3] - v[1]);
        v[3] = v[1];
        RotatePoint(v[2], v[3], v[0], v[1], v[7]);
        break;
    }
    default:
        return r;
    }
    SetPoints(r, v);
    return r;
}

bool TDpArray::InRange(const TQ5Layout* layout, double x1, double y1, double x2, double y2, bool inside) const
{
    double b[4];
    GetMinMax(layout, b);
    const auto in = [&](double x, double y) { return x1 <= x && x <= x2 && y1 <= y && y <= y2; };
    if (inside)
        return in(b[0], b[1]) && in(b[2], b[3]);
    // The corners of the box are the cheap test. Failing that, the origin of any element inside
    // the range is enough.
    if (in(b[0], b[1]) || in(b[0], b[3]) || in(b[2], b[1]) || in(b[2], b[3]))
        return true;
    const int columns = Columns(), rows = Rows();
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            double x, y;
            ElementPosition(i, j, x, y);
            if (in(x, y))
                return true;
        }
    return false;
}

TVorObject* TDpArray::Move(double dx, double dy) const
{
    TDpArray* r = CopyArray(this);
    if (!r)
        return r;
    double v[8];
    GetData(v);
    for (int i = 0; i < 6; i += 2) {
        v[i] += dx;
        v[i + 1] += dy;
    }
    SetPoints(r, v);
    return r;
}

TVorObject* TDpArray::Size(double x0, double y0, double fx, double fy) const
{
    TDpArray* r = CopyArray(this);
    if (!r)
        return r;
    double v[8];
    GetData(v);
    if (std::fabs(fx) == std::fabs(fy)) {
        v[6] *= std::fabs(fx);
    } else {
        // Unequal factors keep the elements' shape only while they stay
        // axis-parallel.
        const double q = v[7] / 90;
        // The angle must be a multiple of 90: 270 gives 3 and passes, while 45 gives 0.5 and
        // returns the copy unchanged. The finite test comes first because llround has no defined
        // result for NaN or infinity.
        if (!std::isfinite(q) || q - static_cast<double>(std::llround(q)) != 0)
            return r;
    }
    for (int i = 0; i < 6; i += 2) {
        v[i] = x0 + (v[i] - x0) * fx;
        v[i + 1] = y0 + (v[i + 1] - y0) * fy;
    }
    Mirror(fx, fy, v[6], v[7]);
    v[7] = NormalAngle(v[7]);
    SetPoints(r, v);
    return r;
}

TVorObject* TDpArray::Rotate(double x0, double y0, double angle) const
{
    TDpArray* r = CopyArray(this);
    if (!r)
        return r;
    double v[8];
    GetData(v);
    for (int i = 0; i < 6; i += 2)
        RotatePoint(v[i], v[i + 1], x0, y0, angle);
    v[7] += angle;
    SetPoints(r, v);
    return r;
}

TVorObject* TDpArray::Transform(const TVorMatrix* m) const
{
    TDpArray* r = CopyArray(this);
    if (!r)
        return r;
    double v[8];
    GetData(v);
    double sx, sy, a, tx, ty;
    m->Decompose(sx, sy, a, tx, ty);
    m->Transform(v, 3);
    if (std::fabs(sx) == std::fabs(sy))
        v[6] *= std::fabs(sx);
    Mirror(sx, sy, v[6], v[7]);
    // The mirror is applied to the element's own angle first and the matrix's rotation, which is
    // in radians, is added afterwards. An angle of 30 under a flip in y and a quarter turn gives
    // -30 + 90 = 60; the other order would give -120.
    v[7] = NormalAngle(v[7]) + a * 180 / std::numbers::pi;
    SetPoints(r, v);
    return r;
}

// ---------------------------------------------------------------- element by element

void TDpArray::CrossSection(const TQ5Layout* layout, int layer, double length, const TVorMatrix* m,
                            CrossSectionData* data) const
{
    // The element is used within the call and not kept, as ForEachElement reuses its record. The
    // boolean operations below work in the same way.
    ForEachElement([&](const TDpSymbol* e) { e->CrossSection(layout, layer, length, m, data); });
}

void TDpArray::SendToBooleanEngine(const TQ5Layout* layout, const TVorMatrix* m, int group) const
{
    ForEachElement([&](const TDpSymbol* e) { e->SendToBooleanEngine(layout, m, group); });
}

void TDpArray::SendToBooleanEngine(const TQ5Layout* layout, const TVorMatrix* m, TBoolEngine* engine,
                                   int group) const
{
    ForEachElement([&](const TDpSymbol* e) { e->SendToBooleanEngine(layout, m, engine, group); });
}

void TDpArray::SendToBooleanEngine(const TQ5Layout* layout, int layer, const TVorMatrix* m, int group) const
{
    ForEachElement([&](const TDpSymbol* e) { e->SendToBooleanEngine(layout, layer, m, group); });
}

// ---------------------------------------------------------------- writers

double TDpArray::Unit(double u) const
{
    if (u <= 0.001)
        return 0.001;
    // Whole thousandths make the divisibility tests exact, which remainders of doubles would not
    // be.
    int64_t k[6];
    for (int i = 0; i < 6; ++i)
        k[i] = Thousandths(Dbl(24 + 8 * size_t(i)));
    const auto unit = static_cast<int64_t>(1000 * u);
    const auto all = [&k](int64_t d) { return std::all_of(k, k + 6, [d](int64_t v) { return v % d == 0; }); };
    if (unit > 0 && all(unit))
        return u;
    if (!all(2))
        return 0.001;
    // Finds the first power of ten that does not divide all six coordinates and returns the one
    // before it. For u = 1 and coordinates in multiples of 0.05, that is 50 thousandths, 10
    // divides them but 100 does not, so the result is 0.01.
    for (int64_t p = 10; p < 10 * unit; p *= 10)
        if (!all(p))
            return static_cast<double>(p) * 0.0001;
    return static_cast<double>(10 * unit) * 0.0001;
}

// ---------------------------------------------------------------- texts

// ---------------------------------------------------------------- properties

void TDpArray::GetSettings(ArraySettings* settings) const
{
    double v[8];
    GetData(v);
    double cx, cy, rx, ry;
    GetSpacing(cx, cy, rx, ry);
    settings->OriginX = v[0];
    settings->OriginY = v[1];
    settings->ColumnEndX = v[2];
    settings->ColumnEndY = v[3];
    settings->RowEndX = v[4];
    settings->RowEndY = v[5];
    settings->Magnification = v[6];
    settings->Angle = v[7];
    // A length has no sign, so the direction of the spacing comes from the stored bits: the lowest
    // for columns, the next for rows. A step of 100 with its bit set is reported as -100.
    settings->ColumnSpacing = std::hypot(cx, cy) * ((SpacingSigns() & 1) ? -1 : 1);
    settings->RowSpacing = std::hypot(rx, ry) * ((SpacingSigns() & 2) ? -1 : 1);
    settings->Columns = Columns();
    settings->Rows = Rows();
}
