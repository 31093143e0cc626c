#include "core/objects/DpBitmap.h"

#include "components/KtDialogEntries.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/VorProperties.h"
#include "core/objects/VorTempMem.h"
#include "core/view/DrawingThread.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/VorBkBitmap.h"
#include "foundation/KtGeometry.h"

#include <QString>
#include <QTransform>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <mutex>

namespace {

double PixelDeterminant(const float* p)
{
    const double s0 = p[0], t0 = p[1], s1 = p[2], t1 = p[3], s2 = p[4], t2 = p[5];
    return s0 * (t1 - t2) - s1 * (t0 - t2) + s2 * (t0 - t1);
}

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

void BoxOf(const double* xy, double* box)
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

std::string Hex(uint64_t v, int digits)
{
    char buf[17];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    const std::string s(buf, r.ptr);
    return " " + std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(s.size()))), '0') + s;
}

} // namespace

void TDpBitmap::Assign(int64_t pictureId, int width, int height, const float* pixelPoints,
                       const double* layoutPoints, const char16_t* file)
{
    SetHeader(okBitmap, 91, 0);
    SetI64(8, pictureId);
    SetI32(16, width);
    SetI32(20, height);
    SetPixelPoints(pixelPoints);
    SetLayoutPoints(layoutPoints);
    vorrec::PutText16(this, 208, file, kFileUnits);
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
        a = (v0 * (t1 - t2) - v1 * (t0 - t2) + v2 * (t0 - t1)) / det;
        b = (s0 * (v1 - v2) - s1 * (v0 - v2) + s2 * (v0 - v1)) / det;
        c = (s0 * (t1 * v2 - t2 * v1) - s1 * (t0 * v2 - t2 * v0) + s2 * (t0 * v1 - t1 * v0)) / det;
    };
    TVorMatrix m;
    solve(q[0], q[2], q[4], m.m11, m.m21, m.dx);
    solve(q[1], q[3], q[5], m.m12, m.m22, m.dy);
    Put<TVorMatrix>(96, m);
    const double w = PixelsWide() - 0.5, h = PixelsHigh() - 0.5;
    double outline[8] = {0, 0, 0, h, w, h, w, 0};
    m.Transform(outline, 4);
    for (int i = 0; i < 8; ++i)
        SetDbl(144 + 8 * i, outline[i]);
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
    for (unsigned k = 0; k < count; ++k)
        if (nodes[k] < 3) {
            q[2 * nodes[k]] += dx;
            q[2 * nodes[k] + 1] += dy;
        }
    if (pinsOnly) {
        TVorMatrix inverse = GetMatrix();
        inverse.Invert();
        double p[6];
        inverse.Transform(p, q, 3);
        float st[6];
        const double w = PixelsWide(), h = PixelsHigh();
        for (int i = 0; i < 3; ++i) {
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
    return PointInPolygon(x, y, xy, 4);
}

bool TDpBitmap::OutlineAt(double x, double y, double tol) const
{
    double xy[8];
    GetOutline(xy);
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double d = DistanceToLineSegment(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], x, y);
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
    if (b[1] <= 0 && b[3] >= 0 && b[0] <= length && b[2] >= 0)
        data->AddRegion(b[0], b[2]);
}

// ---------------------------------------------------------------- drawing

void TDpBitmap::Draw(TDrawingThread* thread) const
{
    double xy[8];
    GetOutline(xy);
    DrawPicture(thread, GetMatrix(), xy, true);
}

void TDpBitmap::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    const TVorMatrix own = GetMatrix();
    const TVorMatrix placed(&own, m);
    double xy[8];
    GetOutline(xy);
    if (m)
        m->Transform(xy, 4);
    DrawPicture(thread, placed, xy, false);
}

void TDpBitmap::DrawPicture(TDrawingThread* thread, const TVorMatrix& m, const double* outline, bool markers) const
{
    const TQ5Layout* layout = thread->layout ? thread->layout->Layout : nullptr;
    const TVorBkBitmap* picture = layout ? layout->FindBackgroundBitmap(PictureId()) : nullptr;
    if (!picture || !picture->Loaded())
        return;
    double box[4];
    BoxOf(outline, box);
    if (!thread->IsVisible(box))
        return;
    const double wide = box[2] - box[0], high = box[3] - box[1];
    if (wide < 20 * thread->pixelSizeX || high < 20 * thread->pixelSizeY)
        return;
    // One picture pixel larger than 800 screen pixels is not worth drawing.
    if (wide > thread->pixelSizeX * picture->width * 800 || high > thread->pixelSizeY * picture->height * 800)
        return;
    const QTransform place(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    const QTransform device(thread->scaleX, 0, 0, -thread->scaleY, -thread->viewXmin * thread->scaleX,
                            thread->viewYmax * thread->scaleY);
    const QRectF area(0, 0, picture->width, picture->height);
    // The view's picture options; the view changes them only while no
    // drawing thread runs.
    const TQ6PaintBox* view = thread->layout->View;
    const bool black = thread->layout->Snap.black;
    const QImage shown = view ? picture->Shown(view->BitmapsFading, view->BitmapsContrast, view->InvertBitmaps, black)
                              : picture->Shown(1, 0, false, black);
    {
        std::lock_guard guard(thread->lock);
        QPainter* dc = thread->dc;
        const QTransform old = dc->transform();
        dc->setRenderHint(QPainter::SmoothPixmapTransform, view && view->InterpolateBitmaps);
        dc->setTransform(place * device);
        dc->drawImage(area, shown, area);
        dc->setTransform(old);
    }
    if (!markers || wide < 40 * thread->pixelSizeX || high < 40 * thread->pixelSizeY)
        return;
    double q[6];
    GetLayoutPoints(q);
    const double perPixel = wide / thread->pixelSizeX / picture->width + high / thread->pixelSizeY / picture->height;
    const int s = static_cast<int>(std::max(5.0 * perPixel, 6.0));
    std::lock_guard guard(thread->lock);
    QPainter* dc = thread->dc;
    const QBrush oldBrush = dc->brush();
    dc->setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const double x = q[2 * i], y = q[2 * i + 1];
        if (!(x > thread->viewXmin && x < thread->viewXmax && y > thread->viewYmin && y < thread->viewYmax))
            continue;
        const int px = thread->XtoDP(x), py = thread->YtoDP(y);
        dc->drawLine(px - s, py, px + s + 1, py);
        dc->drawLine(px, py - s, px, py + s + 1);
        dc->drawRect(QRect(QPoint(px - 3, py - 3), QPoint(px + 3, py + 3)));
    }
    dc->setBrush(oldBrush);
}

// ---------------------------------------------------------------- output

void TDpBitmap::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (w->NoVorantExtensions || !w->AllLayers)
        return;
    std::string line = "(Q5Bitmap";
    float p[6];
    GetPixelPoints(p);
    for (float v : p)
        line += Hex(std::bit_cast<uint32_t>(v), 8);
    double q[6];
    GetLayoutPoints(q);
    for (double v : q)
        line += Hex(std::bit_cast<uint64_t>(v), 16);
    line += ' ';
    w->WriteText(line.c_str());
    w->WriteText(CIFCommentName(QString::fromStdU16String(FileName()).toStdString()).c_str());
    w->WriteLine(");");
}

void TDpBitmap::PrintInfo(std::string* s) const
{
    *s = "Bitmap, " + QString::fromStdU16String(FileName()).toStdString();
}

void TDpBitmap::ObjectInfo(std::string* s) const
{
    *s += QString::fromStdU16String(FileName()).toStdString();
}

void TDpBitmap::PropertiesDialog(TQ5Layout* layout)
{
    TQ5Symbol* active = PropertiesSymbol(layout, this, okBitmap);
    if (!active)
        return;
    BitmapSettings settings;
    const std::u16string file = FileName();
    std::copy_n(file.c_str(), std::min<size_t>(file.size(), 259), settings.FileName);
    settings.PixelsWide = PixelsWide();
    settings.PixelsHigh = PixelsHigh();
    const TVorMatrix m = GetMatrix();
    m.GetData(settings.Matrix[0], settings.Matrix[1], settings.Matrix[2], settings.Matrix[3], settings.Matrix[4],
              settings.Matrix[5]);
    if (!DoBitmapDlg(&settings))
        return;
    active->UndoList->NewOperation();
    active->UndoList->ObjectChanged(active->Objects.Offset(this), this);
    const TVorMatrix edited(settings.Matrix[0], settings.Matrix[1], settings.Matrix[2], settings.Matrix[3],
                            settings.Matrix[4], settings.Matrix[5]);
    float p[6];
    GetPixelPoints(p);
    double q[6] = {p[0], p[1], p[2], p[3], p[4], p[5]};
    edited.Transform(q, 3);
    SetLayoutPoints(q);
    UpdateMatrixAndOutline();
    active->EvaluateSelection();
    if (layout->View)
        layout->View->SetFullRepaint(true);
}
