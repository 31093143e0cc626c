#include "core/objects/DpMeasurement.h"

#include "core/objects/LogFont.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorTempMem.h"
#include "core/view/DrawingThread.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

int Round(double v)
{
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// Tenths of a degree of the direction (dx, dy), y upwards; a direction to
// the left is turned round so that the text never reads upside down.
int32_t Escapement(double dx, double dy)
{
    if (dy == 0)
        return 0;
    if (dx < 0) {
        dx = -dx;
        dy = -dy;
    }
    return static_cast<int32_t>(std::lround(std::atan2(dy, dx) * 1800.0 / std::numbers::pi));
}

// The font a record describes, with Arial's metric twin standing in for
// Arial; a positive height is the cell height (ascent and descent).
QFont FontOf(const LOGFONTW& lf)
{
    QString face = QString::fromUtf16(lf.lfFaceName);
    if (face.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) == 0)
        face = QStringLiteral("Liberation Sans");
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(lf.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(lf.lfItalic != 0);
    const int height = std::max(1, std::abs(lf.lfHeight));
    font.setPixelSize(height);
    if (lf.lfHeight > 0) {
        const QFontMetrics m(font);
        const int cell = m.ascent() + m.descent();
        if (cell > height)
            font.setPixelSize(std::max(1, Round(height * static_cast<double>(height) / cell)));
    }
    return font;
}

} // namespace

void TDpMeasurement::Assign(double x1, double y1, double x2, double y2)
{
    const double v[4] = {x1, y1, x2, y2};
    const bool compact = vorrec::AllFitCompact(v, 4);
    SetHeader(okMeasurement, compact ? 3 : 5, 0);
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
    const int end = n > 0 && nodes[0] == 1 ? 2 : 0;
    v[end] += dx;
    v[end + 1] += dy;
    return Copy(v);
}

bool TDpMeasurement::OutlineAt(double x, double y, double tol) const
{
    double v[4];
    GetData(v);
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
    return in(v[0], v[1]) || in(v[2], v[3]);
}

// ---------------------------------------------------------------- copies

TVorObject* TDpMeasurement::Copy(const double* v) const
{
    auto* r = static_cast<TDpMeasurement*>(TempMem.Pt_obj(5, this));
    if (!r)
        return nullptr;
    r->Assign(v[0], v[1], v[2], v[3]);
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

// ---------------------------------------------------------------- drawing

void TDpMeasurement::Draw(TDrawingThread* thread) const
{
    double v[4];
    GetData(v);
    DrawEnds(thread, v);
}

void TDpMeasurement::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double v[4];
    GetData(v);
    m->Transform(v, 2);
    DrawEnds(thread, v);
}

void TDpMeasurement::DrawEnds(TDrawingThread* t, const double* v) const
{
    double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
    if (!LineClip(x1, y1, x2, y2, t->viewXmin, t->viewYmin, t->viewXmax, t->viewYmax))
        return;
    const bool moved1 = x1 != v[0] || y1 != v[1];
    const bool moved2 = x2 != v[2] || y2 != v[3];
    const int X1 = t->XtoDP(x1), Y1 = t->YtoDP(y1), X2 = t->XtoDP(x2), Y2 = t->YtoDP(y2);
    // A zero-length line has no direction: no tick length to scale to.
    double tx = v[1] - v[3], ty = v[0] - v[2];
    const double length = std::hypot(v[2] - v[0], v[3] - v[1]);
    if (length > 0) {
        tx *= 7.0 / length;
        ty *= 7.0 / length;
    }
    const int TX = Round(tx), TY = Round(ty);
    char16_t text[31];
    PrintMicrons(length, text, 31);

    std::lock_guard guard(t->lock);
    QPainter* dc = t->dc;
    DrawMeasurementText(dc, X1, Y1, X2, Y2, text, TX, TY);
    const QBrush brush = dc->brush();
    dc->setBrush(Qt::NoBrush);
    if (!moved1)
        dc->drawLine(X1 + TX, Y1 + TY, X1 - TX, Y1 - TY);
    dc->drawLine(X1, Y1, X2, Y2);
    if (!moved2)
        dc->drawLine(X2 + TX, Y2 + TY, X2 - TX, Y2 - TY);
    dc->setBrush(brush);
}

QFont TDpMeasurement::GetMeasFont(LOGFONTW* font, double dx, double dy)
{
    LOGFONTW lf;
    lf.lfHeight = 16;
    lf.lfEscapement = lf.lfOrientation = Escapement(dx, dy);
    lf.lfWeight = 400;
    lf.lfOutPrecision = 7;
    lf.lfClipPrecision = 0x10;
    lf.lfQuality = 2;
    lf.lfPitchAndFamily = 0x20;
    const char16_t face[] = u"Arial";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    if (font)
        *font = lf;
    return FontOf(lf);
}

void TDpMeasurement::DrawMeasurementText(QPainter* dc, int a, int b, int c, int d, const char16_t* text, int e,
                                         int f)
{
    if (!dc || !text || !*text)
        return;
    LOGFONTW lf;
    const QFont font = GetMeasFont(&lf, c - a, b - d);
    const QString label = QString::fromUtf16(text);
    const QFontMetrics metrics(font);
    const int s = metrics.horizontalAdvance(label) + metrics.height();
    if (s <= 0)
        return;
    // White text on black in a square around its top centre, so that it can
    // turn about that point; XOR then inverts exactly the text's pixels.
    QImage square(s, s, QImage::Format_RGB32);
    square.fill(Qt::black);
    {
        QPainter p(&square);
        p.setFont(font);
        p.setPen(Qt::white);
        p.translate(s / 2, s / 2);
        p.rotate(-lf.lfEscapement / 10.0);
        p.drawText(QPointF(-metrics.horizontalAdvance(label) / 2.0, metrics.ascent()), label);
    }
    int x = (a + c - s) / 2;
    int y = (b + d - s) / 2 + 2;
    const double dx = c - a, dy = d - b;
    if (dx * dx + dy * dy < 4.0 * (double(e) * e + double(f) * f) + double(s) * s) {
        if (c < a) {
            x += e;
            y += f;
        } else {
            x -= e;
            y -= f;
        }
    }
    const QPainter::CompositionMode mode = dc->compositionMode();
    dc->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    dc->drawImage(x, y, square);
    dc->setCompositionMode(mode);
}

// ---------------------------------------------------------------- writers

double TDpMeasurement::Unit(double u) const
{
    int64_t values[4];
    const bool fine = HasFlag(ofFine);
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
    const double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    *s = "Measurement, " + Ends("->") + " dx: " + Microns(dx) + " dy: " + Microns(dy) +
         " length: " + Microns(std::hypot(dx, dy)) + " angle: " + Microns(angle * 1000.0);
}

void TDpMeasurement::ObjectInfo(std::string* s) const
{
    *s += Ends("\xE2\x86\x92");
}
