#include "core/objects/DpArray.h"

#include "components/KtDialogEntries.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorTempMem.h"
#include "core/view/DrawingThread.h"
#include "foundation/KtGeometry.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QString>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

std::string Utf8(const std::u16string& s)
{
    return QString::fromStdU16String(s).toStdString();
}

// printf's %.<precision>g, whatever the locale.
std::string General(double v, int precision)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

// Into -180 .. 180. Far beyond a turn, adding 360 no longer changes the
// value, so such an angle is first reduced.
double NormalAngle(double a)
{
    if (!std::isfinite(a))
        return a;
    if (std::fabs(a) > 1e6)
        a = std::fmod(a, 360.0);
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
    for (int i = 0; i < 8; ++i)
        a->SetDbl(24 + 8 * size_t(i), v[i]);
}

// The mirror rules shared by `Size` and `Transform`.
void Mirror(double fx, double fy, double& magnification, double& angle)
{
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

int64_t Thousandths(double v)
{
    return std::llround(v * 1000.0);
}

// The unit of a generated CIF symbol whose calls step by (sx, sy): the
// coarsest power of ten of nanometres that holds both components.
double StepUnit(double sx, double sy)
{
    const int64_t kx = Thousandths(sx);
    double unit;
    if (kx % 1000000000 == 0) {
        unit = 1000000;
    } else if (kx % 10 != 0) {
        unit = 0.001;
    } else {
        unit = 0;
        double u = 0.01;
        for (int64_t p = 100; p <= 10000000; p *= 10, u *= 10) {
            if (kx % p != 0) {
                unit = u;
                break;
            }
        }
        if (unit == 0)
            unit = kx % 100000000 == 0 ? 100000 : 10000;
    }
    const int64_t ky = Thousandths(sy);
    const auto uk = static_cast<int64_t>(1000 * unit);
    if (uk > 0 && ky % uk != 0) {
        if (ky % 2 != 0) {
            unit = 0.001;
        } else {
            for (int64_t p = 10; p < 10 * uk; p *= 10) {
                if (ky % p != 0) {
                    unit = static_cast<double>(p) * 0.0001;
                    break;
                }
            }
        }
    }
    return unit;
}

std::string Int(int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "DS" line of a generated symbol in that unit (CIF's base is 10 nm).
std::string GeneratedHeader(int32_t n, double unit)
{
    const double v = unit / 10;
    if (v >= 1)
        return "DS" + Int(n) + " " + Int(std::llround(v)) + " 1;";
    return "DS" + Int(n) + " 1 " + Int(std::llround(1 / v)) + ";";
}

// The symbol index a reference with these parameters is written with.
int WrittenIndex(const TDpArray* a, const TQ5Symbol* s)
{
    return a->NumParams() > 0 && s ? InstanceAltIndex(s, a->GetParameters()) : a->GetIndex();
}

} // namespace

// ---------------------------------------------------------------- record

void TDpArray::Assign(int symbolIndex, int columns, int rows, double x0, double y0, double x1, double y1,
                      double x2, double y2, double magnification, double angle)
{
    SetHeader(okArray, kLength, 0);
    SetI32(8, symbolIndex);
    SetI32(12, 0);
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
    const TVorObject* next = NextObject();
    return next && next->Kind() == okParameter ? static_cast<const TDpParameter*>(next) : nullptr;
}

void TDpArray::SetParameters(const TVorObject* first, unsigned count)
{
    if (!first || count == 0)
        return;
    SetHeader(okArray, kLength, 0);
    std::memmove(Words() + kLength, first->Words(), size_t{count} * 12 * 8);
}

void TDpArray::GetSpacing(double& cx, double& cy, double& rx, double& ry) const
{
    double v[8];
    GetData(v);
    const int columns = std::max(Columns(), 1), rows = std::max(Rows(), 1);
    cx = (v[2] - v[0]) / columns;
    cy = (v[3] - v[1]) / columns;
    rx = (v[4] - v[0]) / rows;
    ry = (v[5] - v[1]) / rows;
}

TVorMatrix TDpArray::ElementMatrix() const
{
    TVorMatrix m;
    m.Scale(0, 0, std::fabs(Magnification()), Magnification());
    m.Rotate(0, 0, Angle());
    return m;
}

void TDpArray::ElementPosition(int i, int j, double& x, double& y) const
{
    double cx, cy, rx, ry;
    GetSpacing(cx, cy, rx, ry);
    x = Dbl(24) + i * cx + j * rx;
    y = Dbl(32) + i * cy + j * ry;
}

void TDpArray::ForEachElement(const std::function<void(const TDpSymbol*)>& each) const
{
    if (Magnification() == 0)
        return;
    const unsigned params = NumParams();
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
            m.dx = x0 + i * cx + j * rx;
            m.dy = y0 + i * cy + j * ry;
            instance->SetMatrix(m);
            each(instance);
        }
}

const TQ5Symbol* TDpArray::Symbol(const TQ5Layout* layout) const
{
    return layout ? layout->FindSymbol(GetIndex()) : nullptr;
}

// ---------------------------------------------------------------- geometry

void TDpArray::SymbolBox(const TQ5Symbol* s, double* box) const
{
    box[0] = box[1] = box[2] = box[3] = 0;
    if (!s)
        return;
    if (NumParams() > 0 && s->CExtra().NumAltData > 0) {
        const int32_t i = s->GetAltDataIndex(GetParameters());
        if (i < 0)
            return;
        if (i > 0 && s->CExtra().AltBounds && s->CExtra().AltBounds[i]) {
            box[0] = s->CExtra().AltBounds[i]->xmin;
            box[1] = s->CExtra().AltBounds[i]->ymin;
            box[2] = s->CExtra().AltBounds[i]->xmax;
            box[3] = s->CExtra().AltBounds[i]->ymax;
            return;
        }
    }
    box[0] = s->Xmin;
    box[1] = s->Ymin;
    box[2] = s->Xmax;
    box[3] = s->Ymax;
}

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
    if (Magnification() == 0)
        return;
    double e[4];
    ElementBox(symbol, e);
    bool first = true;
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
        if (ux == 0 && uy == 0)
            return r;
        v[7] = NormalAngle(std::atan2(uy, ux) * 180 / std::numbers::pi);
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
    v[7] = NormalAngle(v[7]) + a * 180 / std::numbers::pi;
    SetPoints(r, v);
    return r;
}

// ---------------------------------------------------------------- drawing

void TDpArray::Draw(TDrawingThread* thread, const TQ5Symbol* symbol) const
{
    if (!symbol)
        return;
    double b[4];
    Bounds(symbol, b);
    if (!thread->IsVisible(b) || thread->IsTooSmall(b))
        return;
    {
        std::lock_guard guard(thread->lock);
        if (b[0] >= thread->viewXmin && b[1] >= thread->viewYmin) {
            QPainter* dc = thread->dc;
            const QPen pen = dc->pen();
            dc->setPen(QColor(255, 0, 0));
            dc->drawText(thread->XtoDP(b[0]), thread->YtoDP(b[1]),
                         QStringLiteral("Array of <") + QString::fromStdString(symbol->Name).left(64) + QStringLiteral(">"));
            dc->setPen(pen);
        }
    }
    thread->DrawRectangle(b);
}

void TDpArray::Draw(TDrawingThread* thread, const TQ5Symbol* symbol, const TVorMatrix* m) const
{
    if (!symbol)
        return;
    double b[4];
    Bounds(symbol, b);
    double xy[10] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
    thread->DrawQuad(xy, m);
}

// ---------------------------------------------------------------- element by element

void TDpArray::CrossSection(const TQ5Layout* layout, int layer, double length, const TVorMatrix* m,
                            CrossSectionData* data) const
{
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

bool TDpArray::WritesCIFCall() const
{
    const TSaveCIF* w = CurrentCIFWriter;
    if (Magnification() == 0)
        return false;
    // The grid symbols would call a definition the writer leaves out.
    const TQ5Symbol* s = Symbol(w->Layout);
    return !(w->RemoveEmptySymbols && s && s->IsEmpty());
}

void TDpArray::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (w->Flatten) {
        const TVorMatrix identity;
        WriteCIFShape(&identity);
        return;
    }
    if (!WritesCIFCall())
        return;
    double v[8];
    GetData(v);
    if (!w->NoVorantExtensions) {
        w->WriteText("(Q5Array");
        w->WriteInteger(WrittenIndex(this, Symbol(w->Layout)));
        w->WriteInteger(Columns());
        w->WriteInteger(Rows());
        for (int i = 0; i < 6; ++i)
            w->WriteCoordinate(v[i]);
        for (int i = 6; i < 8; ++i) {
            const auto bits = std::bit_cast<uint64_t>(v[i]);
            w->WriteInteger(static_cast<int32_t>(static_cast<uint32_t>(bits)));
            w->WriteInteger(static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
        }
        w->WriteLine(");");
    }
    w->WriteText("C");
    w->WriteInteger(w->NextSymbolIndex);
    w->WriteText(" T");
    w->WriteCoordinate(v[0]);
    w->WriteCoordinate(v[1]);
    w->WriteLine(";");
    w->NextSymbolIndex += 2;
}

void TDpArray::WriteCIFShape(const TVorMatrix* m) const
{
    // Each element's objects count themselves as they are written.
    ForEachElement([m](const TDpSymbol* e) { e->WriteCIFShape(m); });
}

void TDpArray::ExpandCIF(int32_t* n) const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (!WritesCIFCall())
        return;
    const double saved = w->CurrentUnit;
    double cx, cy, rx, ry;
    GetSpacing(cx, cy, rx, ry);
    const auto header = [w, n](double unit) {
        w->CurrentUnit = unit;
        w->WriteLine(GeneratedHeader(*n, unit).c_str());
        w->WriteLine(((w->NoVorantExtensions ? "9 Symbol~" : "9 $Q5Auto") + Int(*n) + ";").c_str());
        ++*n;
    };
    // The grid: one call of the row symbol per row.
    header(StepUnit(rx, ry));
    for (int j = 0; j < Rows(); ++j) {
        w->WriteText("C");
        w->WriteInteger(*n);
        w->WriteText(" T");
        w->WriteCoordinate(j * rx);
        w->WriteCoordinate(j * ry);
        w->WriteLine(";");
    }
    w->WriteLine("DF;");
    // One row: the elements.
    header(StepUnit(cx, cy));
    const int index = WrittenIndex(this, Symbol(w->Layout));
    const double mag = Magnification(), angle = Angle();
    std::string transform;
    if (!(mag == 1.0 && angle == 0)) {
        if (std::fabs(mag) != 1.0) {
            transform = " S" + General(std::fabs(mag), 15) + " " + General(mag, 15);
            w->ScaledInstance = true;
            if (w->NoVorantExtensions)
                w->ScaledInstanceStrict = true;
        } else if (mag < 0) {
            transform = " MY";
        }
        const double a = angle * std::numbers::pi / 180;
        if (std::sin(a) != 0)
            transform += " R " + Int(std::llround(std::cos(a) * 30000)) + " " + Int(std::llround(std::sin(a) * 30000));
    }
    for (int i = 0; i < Columns(); ++i) {
        w->WriteText("C");
        w->WriteInteger(index);
        w->WriteText(transform.c_str());
        w->WriteText(" T");
        w->WriteCoordinate(i * cx);
        w->WriteCoordinate(i * cy);
        w->WriteLine(";");
    }
    w->WriteLine("DF;");
    w->CurrentUnit = saved;
}

void TDpArray::WriteGDSShape() const
{
    TSaveGDS* w = CurrentGDSWriter;
    double v[8];
    GetData(v);
    const TQ5Symbol* s = Symbol(w->Layout);
    if (s && NumParams() > 0) {
        const int alt = InstanceAltIndex(s, GetParameters());
        if (alt != GetIndex()) {
            w->WriteArray(VariantName(GetIndex(), alt), Columns(), Rows(), v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                          v[7]);
            return;
        }
    }
    w->WriteArray(GetIndex(), Columns(), Rows(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void TDpArray::WriteDXFShape() const
{
    TSaveDXF* w = CurrentDXFWriter;
    double v[8];
    GetData(v);
    const TQ5Symbol* s = Symbol(w->Layout);
    if (s && NumParams() > 0) {
        const int alt = InstanceAltIndex(s, GetParameters());
        if (alt != GetIndex()) {
            w->WriteArray(VariantName(GetIndex(), alt), Columns(), Rows(), v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                          v[7]);
            return;
        }
    }
    w->WriteArray(GetIndex(), Columns(), Rows(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void TDpArray::WriteOASISShape() const
{
    TSaveOASIS* w = CurrentOASISWriter;
    const TQ5Symbol* s = Symbol(w->Layout);
    if (w->RemoveEmptySymbols && (!s || s->IsEmpty()))
        return;
    if (Magnification() == 0)
        return;
    // Flattened output has no placement to repeat.
    if (w->Flatten) {
        ForEachElement([](const TDpSymbol* e) { e->WriteOASISShape(false); });
        return;
    }
    const unsigned params = NumParams();
    std::vector<uint64_t> words(TDpSymbol::kLength + 12 * size_t{params} + 1, 0);
    auto* instance = reinterpret_cast<TDpSymbol*>(words.data());
    TVorMatrix m = ElementMatrix();
    m.dx = Dbl(24);
    m.dy = Dbl(32);
    instance->Assign(GetIndex(), &m);
    instance->SetParameters(NextObject(), params);
    const int columns = Columns(), rows = Rows();
    if (columns < 2 && rows < 2) {
        instance->WriteOASISShape(false);
        return;
    }
    instance->WriteOASISShape(true);
    double cx, cy, rx, ry;
    GetSpacing(cx, cy, rx, ry);
    const auto delta = [w](double dx, double dy) {
        return TOasisDelta{TSaveOASIS::Fine(dx) / w->Divisor, TSaveOASIS::Fine(dy) / w->Divisor};
    };
    const auto space = [w](double step) {
        return static_cast<uint64_t>(step * 1000 + 0.5) / static_cast<uint64_t>(w->Divisor);
    };
    TOasisRepetition r;
    if (ry < 0 || cx < 0 || cy != 0 || rx != 0) {
        if (columns == 1 || rows == 1) {
            r.Type = 9;
            r.XDimension = static_cast<uint64_t>(std::max(columns, rows) - 2);
            r.N = columns == 1 ? delta(rx, ry) : delta(cx, cy);
        } else {
            r.Type = 8;
            r.XDimension = static_cast<uint64_t>(columns - 2);
            r.YDimension = static_cast<uint64_t>(rows - 2);
            r.N = delta(cx, cy);
            r.M = delta(rx, ry);
        }
    } else if (columns == 1) {
        r.Type = 3;
        r.YDimension = static_cast<uint64_t>(rows - 2);
        r.YSpace = space(ry);
    } else if (rows == 1) {
        r.Type = 2;
        r.XDimension = static_cast<uint64_t>(columns - 2);
        r.XSpace = space(cx);
    } else {
        r.Type = 1;
        r.XDimension = static_cast<uint64_t>(columns - 2);
        r.YDimension = static_cast<uint64_t>(rows - 2);
        r.XSpace = space(cx);
        r.YSpace = space(ry);
    }
    w->WriteRepetition(r);
}

void TDpArray::WriteOASISShape(const TVorMatrix* m) const
{
    ForEachElement([m](const TDpSymbol* e) { e->WriteOASISShape(m); });
}

double TDpArray::Unit(double u) const
{
    if (u <= 0.001)
        return 0.001;
    int64_t k[6];
    for (int i = 0; i < 6; ++i)
        k[i] = Thousandths(Dbl(24 + 8 * size_t(i)));
    const auto unit = static_cast<int64_t>(1000 * u);
    const auto all = [&k](int64_t d) { return std::all_of(k, k + 6, [d](int64_t v) { return v % d == 0; }); };
    if (unit > 0 && all(unit))
        return u;
    if (!all(2))
        return 0.001;
    for (int64_t p = 10; p < 10 * unit; p *= 10)
        if (!all(p))
            return static_cast<double>(p) * 0.0001;
    return static_cast<double>(10 * unit) * 0.0001;
}

// ---------------------------------------------------------------- texts

namespace {

// The arguments shared by the three script forms, from the origin to the
// angle.
std::string ScriptArguments(const TDpArray* a)
{
    using objtext::Double;
    using objtext::Microns;
    using objtext::Number;
    double cx, cy, rx, ry;
    a->GetSpacing(cx, cy, rx, ry);
    return Microns(a->Dbl(24)) + "," + Microns(a->Dbl(32)) + "," + Number(a->Rows()) + "," + Number(a->Columns()) +
           "," + Microns(std::hypot(rx, ry)) + "," + Microns(std::hypot(cx, cy)) + "," +
           Double(std::fabs(a->Magnification())) + "," + Double(a->Angle()) + (a->Magnification() < 0 ? ",1" : ",0");
}

} // namespace

void TDpArray::C_script(const TQ5Layout* layout, std::string* s) const
{
    const TQ5Symbol* symbol = Symbol(layout);
    if (!symbol)
        return;
    *s = "symbolarray(\"" + objtext::Quoted(symbol->Name) + "\"," + ScriptArguments(this) + ");";
}

void TDpArray::Matlab_script(const TQ5Layout* layout, std::string* s) const
{
    const TQ5Symbol* symbol = Symbol(layout);
    if (!symbol)
        return;
    *s = "symbolarray('" + objtext::MatlabQuoted(symbol->Name) + "'," + ScriptArguments(this) + ");";
}

void TDpArray::Lua_script(const TQ5Layout* layout, std::string* s) const
{
    const TQ5Symbol* symbol = Symbol(layout);
    if (!symbol)
        return;
    *s = "symbolarray(\"" + objtext::Quoted(symbol->Name) + "\"," + ScriptArguments(this) + ")";
}

void TDpArray::PrintInfo(const TQ5Layout* layout, std::string* s) const
{
    using objtext::Microns;
    double b[4];
    GetMinMax(layout, b);
    *s = "Array of symbols, " + Int(Rows()) + " rows, " + Int(Columns()) + " columns, (" + Microns(b[0]) + "," +
         Microns(b[1]) + "),(" + Microns(b[2]) + "," + Microns(b[3]) + "), width: " + Microns(b[2] - b[0]) +
         ", height: " + Microns(b[3] - b[1]) + ", ";
    const TQ5Symbol* symbol = Symbol(layout);
    *s += symbol ? symbol->Name : Int(GetIndex());
    if (NumParams() == 0)
        return;
    *s += "(";
    bool first = true;
    for (const TVorObject* r = GetParameters(); r && r->Kind() == okParameter; r = r->NextObject()) {
        const auto* p = static_cast<const TDpParameter*>(r);
        if (!first)
            *s += ",";
        first = false;
        *s += Utf8(p->Name()) + "=" + General(p->Value(), 6);
    }
    *s += ")";
}

void TDpArray::ObjectInfo(const TQ5Layout* layout, std::string* s) const
{
    if (const TQ5Symbol* symbol = Symbol(layout))
        *s += "\"" + symbol->Name + "\"";
}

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
    settings->ColumnSpacing = std::hypot(cx, cy) * ((SpacingSigns() & 1) ? -1 : 1);
    settings->RowSpacing = std::hypot(rx, ry) * ((SpacingSigns() & 2) ? -1 : 1);
    settings->Columns = Columns();
    settings->Rows = Rows();
}
