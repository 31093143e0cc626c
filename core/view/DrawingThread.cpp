#include "core/view/DrawingThread.h"

#include "core/document/Q5LayoutPaint.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"

#include <QImage>
#include <QLine>
#include <QPoint>
#include <QPolygon>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

int Round(double v)
{
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

} // namespace

TDrawingThread::TDrawingThread(QImage* target, double xmin, double ymin, double xmax, double ymax)
    : viewXmin(xmin), viewYmin(ymin), viewXmax(xmax), viewYmax(ymax)
{
    width = target->width();
    height = target->height();
    scaleX = xmax > xmin ? width / (xmax - xmin) : 1.0;
    scaleY = ymax > ymin ? height / (ymax - ymin) : 1.0;
    pixelSizeX = 1.0 / scaleX;
    pixelSizeY = 1.0 / scaleY;
    painter_.begin(target);
    painter_.setPen(QPen(Qt::black, 0));
    painter_.setBrush(Qt::black);
    dc = &painter_;
}

TDrawingThread::~TDrawingThread()
{
    Terminate();
    WaitFor();
    std::lock_guard guard(lock);
    if (painter_.isActive())
        painter_.end();
    // The next frame's threads draw into these buffers again.
    if (layout && privateBitmap && !mask.isNull() && layout->SpareMasks.size() < TQ5LayoutPaint::kSpareMasks)
        layout->SpareMasks.push_back({std::move(mask), std::move(bits)});
}

int TDrawingThread::XtoDP(double x) const
{
    return Round((x - viewXmin) * scaleX);
}

int TDrawingThread::YtoDP(double y) const
{
    return Round((viewYmax - y) * scaleY);
}

void TDrawingThread::GetMinMax(const double* points, int n, double* box)
{
    ::GetMinMax(points, n, box[0], box[1], box[2], box[3]);
}

bool TDrawingThread::IsVisible(const double* box) const
{
    return !(box[0] > viewXmax || box[1] > viewYmax || viewXmin > box[2] || viewYmin > box[3]);
}

bool TDrawingThread::IsTooSmall(const double* box)
{
    if (box[2] - box[0] >= pixelSizeX && box[3] - box[1] >= pixelSizeY)
        return false;
    int x0 = std::max(XtoDP(box[0]), 0);
    int x1 = std::min(XtoDP(box[2]), width - 1);
    int yTop = std::max(YtoDP(box[3]), 0);
    int yBottom = std::min(YtoDP(box[1]), height - 1);
    if (!bits.empty()) {
        // Big layers mark tiny objects straight into their own buffer.
        if (x1 - x0 > yBottom - yTop) {
            if (x1 - x0 <= 0)
                x1 = x0 + 1;
            for (int x = x0; x < std::min(x1, width); ++x)
                SetMark(x, yBottom);
        } else {
            if (yBottom - yTop <= 0)
                yBottom = yTop + 1;
            for (int y = yTop; y < std::min(yBottom, height); ++y)
                SetMark(x0, y);
        }
        return true;
    }
    std::lock_guard guard(lock);
    // A line leaves out its last pixel, as the marks were designed for.
    if (x1 - x0 > yBottom - yTop) {
        if (x1 - x0 < 2)
            x1 = x0 + 2;
        dc->drawLine(x0, yTop, x1 - 1, yTop);
    } else {
        if (yBottom - yTop < 2)
            yBottom = yTop + 2;
        dc->drawLine(x0, yBottom, x0, yTop + 1);
    }
    return true;
}

void TDrawingThread::SetMark(int x, int y)
{
    if (x >= 0 && y >= 0 && x < width && y < height)
        bits[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = 1;
}

void TDrawingThread::DrawRectangle(double* box)
{
    if (!IsVisible(box) || IsTooSmall(box))
        return;
    box[0] = std::max(box[0], viewXmin);
    box[1] = std::max(box[1], viewYmin);
    box[2] = std::min(box[2], viewXmax);
    box[3] = std::min(box[3], viewYmax);
    const int left = XtoDP(box[0]), top = YtoDP(box[3]);
    const int right = XtoDP(box[2]) + 1, bottom = YtoDP(box[1]) + 1;
    std::lock_guard guard(lock);
    if (dc->pen().style() == Qt::NoPen)
        dc->fillRect(left, top, right - left, bottom - top, dc->brush());
    else
        dc->drawRect(left, top, right - left - 1, bottom - top - 1);
}

void TDrawingThread::DrawQuad(double* xy, const TVorMatrix* m)
{
    if (m)
        m->Transform(xy, 4);
    xy[8] = xy[0];
    xy[9] = xy[1];
    double box[4];
    GetMinMax(xy, 4, box);
    DrawPolygon(xy, box, 5);
}

void TDrawingThread::DrawPolygon(const double* points, const double* box, unsigned n)
{
    if (n == 0 || !IsVisible(box) || IsTooSmall(box))
        return;
    const double* pts = points;
    if (box[0] < viewXmin || box[1] < viewYmin || box[2] > viewXmax || box[3] > viewYmax) {
        // Each of the four clipping passes may add half the points it is given.
        double* copy = clipCopy_.Pt_dbl(12 * n + 16);
        if (!copy)
            return;
        std::memcpy(copy, points, 16u * n);
        if (box[0] < viewXmin)
            n = PolyClipLeft(copy, n, viewXmin);
        if (n && box[3] > viewYmax)
            n = PolyClipTop(copy, n, viewYmax);
        if (n && box[2] > viewXmax)
            n = PolyClipRight(copy, n, viewXmax);
        if (n && box[1] < viewYmin)
            n = PolyClipBottom(copy, n, viewYmin);
        if (n == 0)
            return;
        pts = copy;
    }
    QPolygon& device = device_;
    device.clear();
    device.reserve(static_cast<int>(n) + 1);
    for (unsigned i = 0; i < n; ++i) {
        const QPoint p(XtoDP(pts[2 * i]), YtoDP(pts[2 * i + 1]));
        if (device.isEmpty() || device.last() != p)
            device.append(p);
    }
    if (device.last() != device.first())
        device.append(device.first());
    if (device.size() >= 16001) {
        QPolygon thinned;
        thinned.append(device.first());
        for (const QPoint& p : device)
            if (std::abs(p.x() - thinned.last().x()) > 4 || std::abs(p.y() - thinned.last().y()) > 4)
                thinned.append(p);
        if (thinned.size() > 16000)
            thinned.resize(16000);
        device.swap(thinned);
    }
    std::lock_guard guard(lock);
    dc->drawPolygon(device, Qt::WindingFill);
}

void TDrawingThread::DrawPolyline(const double* points, const double* box, unsigned n)
{
    if (n == 0 || !IsVisible(box) || IsTooSmall(box))
        return;
    std::vector<QLine> lines;
    lines.reserve(n);
    for (unsigned i = 1; i < n; ++i) {
        double x1 = points[2 * i - 2], y1 = points[2 * i - 1], x2 = points[2 * i], y2 = points[2 * i + 1];
        if (!LineClip(x1, y1, x2, y2, viewXmin, viewYmin, viewXmax, viewYmax))
            continue;
        lines.emplace_back(XtoDP(x1), YtoDP(y1), XtoDP(x2), YtoDP(y2));
    }
    if (lines.empty())
        return;
    std::lock_guard guard(lock);
    dc->drawLines(lines.data(), static_cast<int>(lines.size()));
}
