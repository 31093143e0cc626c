#include "core/view/DrawingThread.h"

#include "core/objects/VorMatrix.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/ShapePixels.h"
#include "foundation/KtGeometry.h"

#include <QImage>
#include <QLine>
#include <QPaintEngine>
#include <QPoint>
#include <QPolygon>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Polygons of up to this many corners may be filled without the painter.
constexpr unsigned kDirectCorners = 64;
// Points of a long outline taken between looks at a stop: some milliseconds.
constexpr unsigned kPointsBetweenStops = 1 << 16;

// The box of n device points: {xmin, ymin, xmax, ymax}.
void DeviceBox(const QPoint* points, int n, int* box)
{
    box[0] = box[2] = points[0].x();
    box[1] = box[3] = points[0].y();
    for (int i = 1; i < n; ++i) {
        box[0] = std::min(box[0], points[i].x());
        box[1] = std::min(box[1], points[i].y());
        box[2] = std::max(box[2], points[i].x());
        box[3] = std::max(box[3], points[i].y());
    }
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
    if (target->format() == QImage::Format_Grayscale8) {
        maskBits_ = target->bits();
        maskStride_ = target->bytesPerLine();
        shapePixels = std::make_unique<TShapePixels>();
    }
    painter_.begin(target);
    painter_.setPen(QPen(Qt::black, 0));
    painter_.setBrush(Qt::black);
    dc = &painter_;
    ChooseDirectFill();
}

TDrawingThread::~TDrawingThread()
{
    Terminate();
    WaitFor();
    if (layout && done_)
        layout->FrameThreads.fetch_sub(1, std::memory_order_release);
    std::lock_guard guard(lock);
    if (painter_.isActive())
        painter_.end();
    // The next frame's threads draw into these buffers again.
    if (layout && privateBitmap && !mask.isNull() && layout->SpareMasks.size() < TQ5LayoutPaint::kSpareMasks)
        layout->SpareMasks.push_back({std::move(mask), std::move(bits)});
    if (layout && shapePixels && layout->SparePixels.size() < TQ5LayoutPaint::kSpareMasks)
        layout->SparePixels.push_back(std::move(shapePixels));
}

void TDrawingThread::GetMinMax(const double* points, int n, double* box)
{
    ::GetMinMax(points, n, box[0], box[1], box[2], box[3]);
}

void TDrawingThread::MapBox(const TVorMatrix& m, const double* box, double* mapped)
{
    // Each mapped coordinate rounds monotonically in x and in y alone, so its
    // extremes over the corners lie at the corners the signs pick.
    const bool ax = m.m11 >= 0, cx = m.m21 >= 0, ay = m.m12 >= 0, cy = m.m22 >= 0;
    mapped[0] = m.m11 * box[ax ? 0 : 2] + m.m21 * box[cx ? 1 : 3] + m.dx;
    mapped[2] = m.m11 * box[ax ? 2 : 0] + m.m21 * box[cx ? 3 : 1] + m.dx;
    mapped[1] = m.m12 * box[ay ? 0 : 2] + m.m22 * box[cy ? 1 : 3] + m.dy;
    mapped[3] = m.m12 * box[ay ? 2 : 0] + m.m22 * box[cy ? 3 : 1] + m.dy;
}

bool TDrawingThread::DrawTooSmall(const double* box)
{
    int x0 = std::max(XtoDP(box[0]), 0);
    int x1 = std::min(XtoDP(box[2]), width - 1);
    int yTop = std::max(YtoDP(box[3]), 0);
    int yBottom = std::min(YtoDP(box[1]), height - 1);
    if (!bits.empty()) {
        // Big layers mark tiny objects straight into their own buffer: a
        // row run at once, or a column pixel by pixel.
        uint8_t* marks = bits.data();
        const size_t w = static_cast<size_t>(width);
        if (x1 - x0 <= 1 && yBottom - yTop <= 1) {
            // Most tiny objects: one pixel, the row's, as below.
            if (x1 - x0 == 1 && yBottom - yTop < 1) {
                if (yBottom >= 0 && yBottom < height && x0 < width) {
                    marks[static_cast<size_t>(yBottom) * w + static_cast<size_t>(x0)] = 1;
                    MarkWritten(x0, yBottom, x0 + 1, yBottom + 1);
                }
                return true;
            }
            if (x1 - x0 <= 0 && x1 - x0 <= yBottom - yTop) {
                if (yTop < height && x0 < width) {
                    marks[static_cast<size_t>(yTop) * w + static_cast<size_t>(x0)] = 1;
                    MarkWritten(x0, yTop, x0 + 1, yTop + 1);
                }
                return true;
            }
        }
        if (x1 - x0 > yBottom - yTop) {
            if (x1 - x0 <= 0)
                x1 = x0 + 1;
            x1 = std::min(x1, width);
            if (yBottom >= 0 && yBottom < height && x0 < x1) {
                std::memset(marks + static_cast<size_t>(yBottom) * w + static_cast<size_t>(x0), 1,
                            static_cast<size_t>(x1 - x0));
                MarkWritten(x0, yBottom, x1, yBottom + 1);
            }
        } else if (x0 < width) {
            if (yBottom - yTop <= 0)
                yBottom = yTop + 1;
            yBottom = std::min(yBottom, height);
            for (int y = yTop; y < yBottom; ++y)
                marks[static_cast<size_t>(y) * w + static_cast<size_t>(x0)] = 1;
            MarkWritten(x0, yTop, x0 + 1, yBottom);
        }
        return true;
    }
    std::lock_guard guard(lock);
    PainterDraws();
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
    // Direct fills too: an intermediate update reads the mask under the lock.
    std::lock_guard guard(lock);
    // The painter leaves out an outlined rectangle of one pixel; the box is
    // clipped to the window, so the corner is never left of or above it.
    if (directFill_ && (!directOutline_ || (right - left >= 2 && bottom - top >= 2)) && left >= 0 && top >= 0) {
        FillDeviceBox(left, top, right, bottom, directOutline_);
        return;
    }
    PainterDraws();
    if (dc->pen().style() == Qt::NoPen)
        dc->fillRect(left, top, right - left, bottom - top, dc->brush());
    else if (!StrokeRectangle(left, top, right - left - 1, bottom - top - 1))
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

void TDrawingThread::DrawAxisQuad(const double* box)
{
    // A fill into a mask needs no outline: the box, clamped to the window,
    // is the clipped outline, and its pixels are a plain run of rows.
    if (directFill_ && directBrush_ && IsVisible(box)) {
        if (IsTooSmall(box))
            return;
        const int left = XtoDP(std::max(box[0], viewXmin)), right = XtoDP(std::min(box[2], viewXmax));
        const int top = YtoDP(std::min(box[3], viewYmax)), bottom = YtoDP(std::max(box[1], viewYmin));
        if (left >= 0 && top >= 0 && left < right && top < bottom) {
            // The pen's ring takes the last column and row of the corners.
            const int extra = directOutline_ ? 1 : 0;
            std::lock_guard guard(lock);
            FillDeviceBox(left, top, right + extra, bottom + extra, directOutline_);
            return;
        }
    }
    double xy[10] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3], box[0], box[1]};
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
    if (directFill_ && n <= kDirectCorners) {
        QPoint corners[kDirectCorners + 1];
        int m = 0;
        for (unsigned i = 0; i < n; ++i) {
            const QPoint p(XtoDP(pts[2 * i]), YtoDP(pts[2 * i + 1]));
            if (m == 0 || p != corners[m - 1])
                corners[m++] = p;
        }
        if (corners[m - 1] != corners[0])
            corners[m++] = corners[0];
        std::lock_guard guard(lock);
        if (FillDevicePolygon(corners, m))
            return;
        if (m <= TShapePixels::kCorners + 1 && UsePatterns() && WritePolygonPattern(corners, m))
            return;
    }
    QPolygon& device = device_;
    device.clear();
    device.reserve(static_cast<int>(n) + 1);
    for (unsigned i = 0; i < n; ++i) {
        if (i % kPointsBetweenStops == 0 && terminated_)
            return;
        const QPoint p(XtoDP(pts[2 * i]), YtoDP(pts[2 * i + 1]));
        if (device.isEmpty() || device.last() != p)
            device.append(p);
    }
    if (device.last() != device.first())
        device.append(device.first());
    if (device.size() >= 16001) {
        // A long outline keeps a point only where it has moved on by more
        // than four pixels; all of the thinned outline is drawn.
        int kept = 1;
        for (int i = 1; i < device.size(); ++i) {
            if (i % kPointsBetweenStops == 0 && terminated_)
                return;
            const QPoint p = device[i];
            if (std::abs(p.x() - device[kept - 1].x()) > 4 || std::abs(p.y() - device[kept - 1].y()) > 4)
                device[kept++] = p;
        }
        device.resize(kept);
    }
    if (device.size() >= BandedPoints) {
        DrawLongPolygon(device);
        return;
    }
    // Where the fill's own rule applies every outline is filled by it, so
    // that outlines which share an edge set each pixel along it (the
    // painter's choice differs from the rule next to edges); the painter
    // then draws the pen, as one call would after the fill.
    const QBrush brush = dc->brush();
    if (brush.style() != Qt::NoBrush && FillOutline(device)) {
        if (dc->pen().style() == Qt::NoPen || terminated_)
            return;
        std::lock_guard guard(lock);
        PainterDraws();
        dc->setBrush(Qt::NoBrush);
        dc->drawPolygon(device, Qt::WindingFill);
        dc->setBrush(brush);
        return;
    }
    std::lock_guard guard(lock);
    PainterDraws();
    dc->drawPolygon(device, Qt::WindingFill);
}

void TDrawingThread::DrawLongPolygon(QPolygon& device)
{
    // Thinning may have left out the closing corner: the outline's pieces
    // need it, the fill is the same with it.
    if (device.last() != device.first())
        device.append(device.first());
    // The painter fills and then outlines, as one call does; its raster
    // operations set a pixel alike however often it is set.
    const QBrush brush = dc->brush();
    const QPen pen = dc->pen();
    if (brush.style() != Qt::NoBrush && !FillOutline(device)) {
        int box[4];
        DeviceBox(device.constData(), static_cast<int>(device.size()), box);
        const int top = std::max(box[1] - kBandMargin, 0), bottom = std::min(box[3] + kBandMargin, height - 1);
        // Rows whose crossings of the outline the painter takes in one go.
        uint64_t crossings = 0;
        for (qsizetype i = 1; i < device.size(); ++i) {
            const int a = std::clamp(device[i - 1].y(), top, bottom), b = std::clamp(device[i].y(), top, bottom);
            crossings += static_cast<uint64_t>(std::abs(a - b)) + 1;
        }
        const int rows = bottom - top + 1;
        const int bandRows = static_cast<int>(std::clamp<uint64_t>(
            static_cast<uint64_t>(rows) * BandCrossings / std::max<uint64_t>(crossings, 1), kMinBandRows,
            static_cast<uint64_t>(std::max(rows, 1))));
        QPolygon& band = band_;
        for (int y0 = top; y0 <= bottom; y0 += bandRows) {
            if (terminated_)
                return;
            const int y1 = std::min(y0 + bandRows, bottom + 1);
            BandOutline(device, y0 - kBandMargin, y1 - 1 + kBandMargin, band);
            std::lock_guard guard(lock);
            PainterDraws();
            dc->setPen(Qt::NoPen);
            dc->setClipRect(QRect(0, y0, width, y1 - y0));
            dc->drawPolygon(band, Qt::WindingFill);
            dc->setClipping(false);
            dc->setPen(pen);
        }
    }
    if (pen.style() == Qt::NoPen || terminated_)
        return;
    if (pen.style() != Qt::SolidLine || !pen.isCosmetic()) {
        // A dash goes on round the corners and a wide pen joins them: one
        // call.
        std::lock_guard guard(lock);
        PainterDraws();
        dc->setBrush(Qt::NoBrush);
        dc->drawPolygon(device, Qt::WindingFill);
        dc->setBrush(brush);
        return;
    }
    if (StrokeLongOutline(device))
        return;
    // A solid line of one pixel sets each edge's pixels whatever edge comes
    // before or after it: the outline is drawn a piece at a time.
    const qsizetype n = device.size();
    for (qsizetype first = 0; first + 1 < n;) {
        if (terminated_)
            return;
        qsizetype last = first;
        for (uint64_t pixels = 0; last + 1 < n && pixels < BandCrossings; ++last)
            pixels += static_cast<uint64_t>(std::max(std::abs(device[last + 1].x() - device[last].x()),
                                                     std::abs(device[last + 1].y() - device[last].y()))) + 1;
        std::lock_guard guard(lock);
        PainterDraws();
        dc->drawPolyline(device.constData() + first, static_cast<int>(last - first + 1));
        first = last;
    }
}

bool TDrawingThread::PaintsPlainly() const
{
    // The fill's rule holds where the device points are the picture's own:
    // a picture in memory, no antialiasing, no transform and no clip.
    const QPaintEngine* engine = dc->paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && !dc->testRenderHint(QPainter::Antialiasing) &&
           dc->deviceTransform().isIdentity() && !dc->hasClipping() && dc->device() &&
           dc->device()->devType() == QInternal::Image;
}

bool TDrawingThread::FillOutline(const QPolygon& device)
{
    if (!PaintsPlainly())
        return false;
    auto* const image = static_cast<QImage*>(dc->device());
    if (!outlineFill_.Begin(device.constData(), device.size(), image->width(), image->height(), true, &terminated_))
        return false;
    // The spans of a solid or tiled brush are set straight into the
    // picture's memory (see TSpanWriter); other brushes are the painter's.
    TSpanWriter writer;
    const bool direct = brushWriters_.For(*dc, *image, dc->brush(), writer);
    const bool mask = direct && writer.Kind() == TSpanWriter::kMaskByte;
    // A band's spans are worked out outside the lock and set under it.
    constexpr int kRows = 32;
    while (outlineFill_.NextRows(kRows, spans_)) {
        if (terminated_)
            return true;
        if (spans_.empty())
            continue;
        std::lock_guard guard(lock);
        if (direct) {
            for (const TOutlineFill::TSpan& s : spans_) {
                writer.Span(s.x, s.y, s.length);
                if (mask)
                    MarkWritten(s.x, s.y, s.x + s.length, s.y + 1);
            }
            continue;
        }
        spanRects_.clear();
        for (const TOutlineFill::TSpan& s : spans_)
            spanRects_.emplace_back(s.x, s.y, s.length, 1);
        PainterDraws();
        const QPen pen = dc->pen();
        dc->setPen(Qt::NoPen);
        dc->drawRects(spanRects_.data(), static_cast<int>(spanRects_.size()));
        dc->setPen(pen);
    }
    return true;
}

bool TDrawingThread::ThinPenWriter(TSpanWriter& target) const
{
    const QPen pen = dc->pen();
    return PaintsPlainly() && pen.style() == Qt::SolidLine && pen.isCosmetic() && pen.widthF() <= 1 &&
           pen.brush().style() == Qt::SolidPattern && dc->opacity() == 1.0 &&
           TSpanWriter::ForColour(*dc, *static_cast<const QImage*>(dc->device()), pen.color(), target);
}

bool TDrawingThread::StrokeRectangle(int x, int y, int w, int h)
{
    TSpanWriter target;
    if (dc->brush().style() != Qt::NoBrush || !ThinPenWriter(target))
        return false;
    const auto* image = static_cast<const QImage*>(dc->device());
    return TOutlineStroke::Rectangle(x, y, w, h, image->width(), image->height(), target);
}

bool TDrawingThread::StrokeLongOutline(const QPolygon& device)
{
    TSpanWriter target;
    if (!ThinPenWriter(target))
        return false;
    const auto* image = static_cast<const QImage*>(dc->device());
    outlineStroke_.Begin(device.constData(), device.size(), image->width(), image->height());
    for (bool more = true; more;) {
        if (terminated_)
            return true;
        std::lock_guard guard(lock);
        PainterDraws();
        more = outlineStroke_.Next(BandCrossings, target);
    }
    return true;
}

void TDrawingThread::BandOutline(const QPolygon& device, int above, int below, QPolygon& band)
{
    // A corner beyond the rows whose neighbours lie beyond them on the same
    // side is left out: the edge that joins its neighbours stays there too,
    // and edges there cross no row of the band.
    const auto side = [above, below](const QPoint& p) { return p.y() < above ? -1 : p.y() > below ? 1 : 0; };
    band.clear();
    const qsizetype n = device.size();
    for (qsizetype i = 0; i < n; ++i) {
        const int here = side(device[i]);
        if (here != 0 && i > 0 && i + 1 < n && side(device[i - 1]) == here && side(device[i + 1]) == here)
            continue;
        band.append(device[i]);
    }
}

void TDrawingThread::DrawPolyline(const double* points, const double* box, unsigned n)
{
    if (n == 0 || !IsVisible(box) || IsTooSmall(box))
        return;
    const size_t before = lines_.size();
    for (unsigned i = 1; i < n; ++i) {
        double x1 = points[2 * i - 2], y1 = points[2 * i - 1], x2 = points[2 * i], y2 = points[2 * i + 1];
        if (!LineClip(x1, y1, x2, y2, viewXmin, viewYmin, viewXmax, viewYmax))
            continue;
        lines_.emplace_back(XtoDP(x1), YtoDP(y1), XtoDP(x2), YtoDP(y2));
    }
    if (lines_.size() == before)
        return;
    // Enough lines for the painter's setup to be small beside them.
    constexpr size_t kBatchLines = 4096;
    if (!batchLines_ || lines_.size() >= kBatchLines)
        FlushLines();
}

bool TDrawingThread::UsePatterns()
{
    return shapePixels && maskBits_ && directFill_;
}

bool TDrawingThread::WritePolygonPattern(const QPoint* points, int n)
{
    int box[4];
    DeviceBox(points, n, box);
    // Within the picture the painter cuts nothing off, so its pixels are the
    // pattern's wherever the shape lies.
    if (box[0] < 0 || box[1] < 0 || box[2] >= width || box[3] >= height)
        return false;
    TShapePixels::TPattern pattern;
    return shapePixels->Polygon(points, n, pattern) && WritePattern(pattern, box[0], box[1]);
}

bool TDrawingThread::WriteLinePattern(const QPoint& a, const QPoint& b)
{
    const QPoint ends[2] = {a, b};
    int box[4];
    DeviceBox(ends, 2, box);
    if (box[0] < 0 || box[1] < 0 || box[2] >= width || box[3] >= height)
        return false;
    TShapePixels::TPattern pattern;
    return shapePixels->Line(a, b, pattern) && WritePattern(pattern, box[0], box[1]);
}

bool TDrawingThread::WritePattern(const TShapePixels::TPattern& pattern, int x, int y)
{
    const int left = x + pattern.x0, top = y + pattern.y0, right = x + pattern.x1, bottom = y + pattern.y1;
    if (left >= right)
        return true;
    if (left < 0 || top < 0 || right > width || bottom > height)
        return false;
    for (int row = top; row < bottom; ++row) {
        uchar* line = maskBits_ + static_cast<ptrdiff_t>(row) * maskStride_ + left;
        uint32_t bits = pattern.rows[row - top];
        if (pattern.pen)
            bits = (bits & brushWriter_.Covers(left, row)) | pattern.pen[row - top];
        for (; bits; bits &= bits - 1)
            line[std::countr_zero(bits)] = 0;
    }
    MarkWritten(left, top, right, bottom);
    return true;
}

void TDrawingThread::FlushLines()
{
    if (lines_.empty())
        return;
    std::lock_guard guard(lock);
    if (UsePatterns()) {
        size_t kept = 0;
        for (const QLine& line : lines_)
            if (!WriteLinePattern(line.p1(), line.p2()))
                lines_[kept++] = line;
        lines_.resize(kept);
    }
    if (!lines_.empty()) {
        PainterDraws();
        dc->drawLines(lines_.data(), static_cast<int>(lines_.size()));
        lines_.clear();
    }
}

TDrawingThread::TLineBatch::TLineBatch(TDrawingThread* thread) : thread_(thread), outer_(!thread->batchLines_)
{
    // A dash pattern runs on from one line to the next.
    if (outer_) {
        std::lock_guard guard(thread->lock);
        thread->batchLines_ = thread->dc->pen().style() == Qt::SolidLine;
    }
}

TDrawingThread::TLineBatch::~TLineBatch()
{
    if (!outer_)
        return;
    thread_->batchLines_ = false;
    // Past a shortage the lines are left out: a destructor cannot end the
    // pass.
    if (!thread_->PainterMayDraw()) {
        thread_->lines_.clear();
        return;
    }
    thread_->FlushLines();
}

void TDrawingThread::ChooseDirectFill()
{
    // Masks are drawn in black; a brush the writer sets (solid or tiled)
    // with no pen or a thin solid one, or a thin solid pen alone, has a
    // pixel rule simple enough to repeat here.
    const QPen& pen = painter_.pen();
    const QBrush& brush = painter_.brush();
    directOutline_ = pen.style() == Qt::SolidLine && pen.widthF() == 0 && pen.brush().style() == Qt::SolidPattern &&
                     pen.color() == QColor(Qt::black);
    directBrush_ = false;
    if (maskBits_ && painter_.isActive() && painter_.device() && painter_.device()->devType() == QInternal::Image) {
        const auto& image = *static_cast<const QImage*>(painter_.device());
        directBrush_ = image.constBits() == maskBits_ && brushWriters_.For(painter_, image, brush, brushWriter_);
        penWriter_ = TSpanWriter(maskBits_, maskStride_, TSpanWriter::kMaskByte);
    }
    const bool tools = directBrush_ ? pen.style() == Qt::NoPen || directOutline_
                                    : brush.style() == Qt::NoBrush && directOutline_;
    directFill_ = maskBits_ && tools && !painter_.testRenderHint(QPainter::Antialiasing) &&
                  painter_.compositionMode() == QPainter::CompositionMode_SourceOver &&
                  painter_.worldTransform().isIdentity();
    if (directFill_ && shapePixels)
        shapePixels->SetTools(pen, brush);
}

void TDrawingThread::FillDeviceRect(const TSpanWriter& writer, int left, int top, int right, int bottom)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    if (left >= right)
        return;
    // A narrow box's spans cost less than looking at its rows' runs: it is
    // left out of them, which only keeps them shorter.
    constexpr int kRunWidth = 64;
    if (right - left >= kRunWidth && writer.Kind() == TSpanWriter::kMaskByte && writer.Solid() &&
        drawnRuns_.size() == static_cast<size_t>(height)) {
        // Only the columns off the row's drawn run are set, and the run
        // grows by the span where they meet.
        for (int y = top; y < bottom; ++y) {
            TDrawnRun& run = drawnRuns_[static_cast<size_t>(y)];
            if (left <= run.to && right >= run.from) {
                if (left < run.from)
                    writer.Span(left, y, run.from - left);
                if (right > run.to)
                    writer.Span(run.to, y, right - run.to);
                run = {std::min(run.from, left), std::max(run.to, right)};
            } else {
                writer.Span(left, y, right - left);
                if (right - left > run.to - run.from)
                    run = {left, right};
            }
        }
    } else {
        for (int y = top; y < bottom; ++y)
            writer.Span(left, y, right - left);
    }
    MarkWritten(left, top, right, bottom);
}

void TDrawingThread::FillDeviceBox(int left, int top, int right, int bottom, bool outlined)
{
    // A solid brush covers the ring too.
    if (!outlined || (directBrush_ && brushWriter_.Solid())) {
        if (directBrush_)
            FillDeviceRect(brushWriter_, left, top, right, bottom);
        return;
    }
    // The ring covers a box of two pixels or less across; a tiled brush
    // shows within it.
    if (right - left <= 2 || bottom - top <= 2) {
        FillDeviceRect(penWriter_, left, top, right, bottom);
        return;
    }
    if (directBrush_)
        FillDeviceRect(brushWriter_, left + 1, top + 1, right - 1, bottom - 1);
    FillDeviceRect(penWriter_, left, top, right, top + 1);
    FillDeviceRect(penWriter_, left, bottom - 1, right, bottom);
    FillDeviceRect(penWriter_, left, top, left + 1, bottom);
    FillDeviceRect(penWriter_, right - 1, top, right, bottom);
}

bool TDrawingThread::FillDevicePolygon(const QPoint* points, int n)
{
    // The painter's one-pixel pen draws every pixel an edge runs through,
    // which holds for whole-pixel corners at or right of and below the
    // picture's corner, also for an outline of no area (a sliver cut at the
    // window's edge); other corners are left to the painter. The fill is
    // the rule of every outline (see FillOutline).
    // A single point beyond the last row or column draws nothing.
    if (n < 3)
        return n == 1 && (points[0].x() >= width || points[0].y() >= height);
    for (int i = 1; i < n; ++i)
        if (points[i].x() != points[i - 1].x() && points[i].y() != points[i - 1].y())
            return false;
    int box[4];
    DeviceBox(points, n, box);
    if (box[0] < 0 || box[1] < 0)
        return false;
    const bool rectangle = n == 5 && ((points[0].y() == points[1].y() && points[1].x() == points[2].x() &&
                                       points[2].y() == points[3].y() && points[3].x() == points[0].x()) ||
                                      (points[0].x() == points[1].x() && points[1].y() == points[2].y() &&
                                       points[2].x() == points[3].x() && points[3].y() == points[0].y()));
    if (rectangle) {
        // The pen's ring takes the last column and row of the corners.
        const int extra = directOutline_ ? 1 : 0;
        FillDeviceBox(box[0], box[1], box[2] + extra, box[3] + extra, directOutline_);
        return true;
    }
    if (directBrush_ && !outlineFill_.Begin(points, n, width, height, true))
        return false;
    // The rows below and the outline stay within the corners' box.
    MarkWritten(std::min(box[0], width), std::min(box[1], height), std::min(box[2] + 1, width),
                std::min(box[3] + 1, height));
    while (directBrush_ && outlineFill_.NextRows(height, spans_))
        for (const TOutlineFill::TSpan& s : spans_)
            brushWriter_.Span(s.x, s.y, s.length);
    if (directOutline_)
        for (int i = 1; i < n; ++i) {
            const QPoint a = points[i - 1], b = points[i];
            FillDeviceRect(penWriter_, std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()) + 1,
                           std::max(a.y(), b.y()) + 1);
        }
    return true;
}
