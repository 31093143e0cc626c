#include "core/formats/exchange/SaveBMP.h"

#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/formats/exchange/FlattenWalk.h"
#include "core/objects/VorObject.h"
#include "foundation/KtGeometry.h"

#include <QImage>
#include <QPoint>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

class BmpVisitor : public TFlattenVisitor {
public:
    BmpVisitor(TSaveBMP& writer, int layer) : writer_(writer), layer_(layer) {}
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        if (object->GetLayer() != layer_)
            return true;
        if (FlattenedOutline(object, matrix, xy_))
            writer_.WritePolygon(xy_.data(), static_cast<int>(xy_.size() / 2));
        return true;
    }
    // Something below a pixel that holds the layer inks its area.
    bool Mark(const TQ5Symbol* symbol, const double* xy, int n) override
    {
        if (walk_ && walk_->HasLayer(symbol, layer_))
            writer_.WriteMark(xy, n);
        return true;
    }
    TFlattenWalk* walk_ = nullptr;

private:
    TSaveBMP& writer_;
    int layer_;
    std::vector<double> xy_;
};

// The surface is drawn here rather than by the painter: its polygon fill
// slows down badly when many edges cross the same rows (a comb), and its
// lines move by a pixel where they are clipped, so that a band border
// would show. Every pixel below follows from the integer pixel corners
// alone, whichever band it falls in.

struct FillEdge {
    int top, bottom;   // rows top..bottom-1 are crossed
    int ux, uy;        // the upper end
    double step;       // change of x per row
    int winding;
};

// Fills the pixels whose centres lie inside the polygon (non-zero rule)
// with 255. Vertices are pixel corners, as for the painter.
void FillNonZero(QImage& band, const std::vector<QPoint>& points, std::vector<FillEdge>& edges,
                 std::vector<std::pair<double, int>>& crossings)
{
    const int rows = band.height(), columns = band.width();
    edges.clear();
    const size_t n = points.size();
    for (size_t k = 0; k < n; ++k) {
        const QPoint a = points[k], b = points[(k + 1) % n];
        if (a.y() == b.y())
            continue;
        const bool down = a.y() < b.y();
        const QPoint& u = down ? a : b;
        const QPoint& v = down ? b : a;
        if (v.y() <= 0 || u.y() >= rows)
            continue;
        FillEdge e;
        e.step = static_cast<double>(v.x() - u.x()) / (v.y() - u.y());
        e.top = std::max(u.y(), 0);
        e.bottom = std::min(v.y(), rows);
        e.ux = u.x();
        e.uy = u.y();
        e.winding = down ? 1 : -1;
        edges.push_back(e);
    }
    if (edges.empty())
        return;
    std::sort(edges.begin(), edges.end(), [](const FillEdge& a, const FillEdge& b) { return a.top < b.top; });
    size_t next = 0, live = 0;   // edges[0, live) are the active ones, in any order
    for (int row = edges.front().top; row < rows; ++row) {
        // Drop finished edges, take on the ones that start here.
        for (size_t k = 0; k < live;) {
            if (edges[k].bottom <= row)
                std::swap(edges[k], edges[--live]);
            else
                ++k;
        }
        while (next < edges.size() && edges[next].top <= row) {
            if (edges[next].bottom > row)
                std::swap(edges[next], edges[live++]);
            ++next;
        }
        if (live == 0) {
            if (next == edges.size())
                break;
            row = edges[next].top - 1;
            continue;
        }
        crossings.clear();
        for (size_t k = 0; k < live; ++k) {
            FillEdge& e = edges[k];
            crossings.emplace_back(e.ux + (row - e.uy + 0.5) * e.step, e.winding);
        }
        std::sort(crossings.begin(), crossings.end());
        uchar* line = band.scanLine(row);
        int winding = 0;
        for (size_t k = 0; k + 1 < crossings.size(); ++k) {
            winding += crossings[k].second;
            if (winding == 0)
                continue;
            // Pixels i with i + 0.5 in [x1, x2).
            const double from = std::ceil(crossings[k].first - 0.5), to = std::ceil(crossings[k + 1].first - 0.5);
            const int first = static_cast<int>(std::clamp<double>(from, 0, columns));
            const int last = static_cast<int>(std::clamp<double>(to, 0, columns));
            if (last > first)
                std::memset(line + first, 255, static_cast<size_t>(last - first));
        }
    }
}

// The one-pixel line from pixel a to pixel b, both ends included: at each
// step along the longer axis the other coordinate is rounded from the ends.
void DrawLine(QImage& band, QPoint a, QPoint b)
{
    const int rows = band.height(), columns = band.width();
    const int64_t dx = b.x() - a.x(), dy = b.y() - a.y();
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    const auto at = [&](int64_t k, int64_t start, int64_t delta) {
        // start + round(k * delta / n), halves rounded up.
        const int64_t num = 2 * k * delta + n;
        const int64_t den = 2 * n;
        return start + (num >= 0 ? num / den : -((-num + den - 1) / den));
    };
    const auto put = [&](int64_t x, int64_t y) {
        if (x >= 0 && x < columns && y >= 0 && y < rows)
            band.scanLine(static_cast<int>(y))[x] = 255;
    };
    if (n == 0) {
        put(a.x(), a.y());
        return;
    }
    int64_t first = 0, last = n;
    if (std::llabs(dy) == n) {
        // Steep: one pixel a row, only the band's rows.
        first = std::clamp<int64_t>(dy > 0 ? -a.y() : a.y() - (rows - 1), 0, n);
        last = std::clamp<int64_t>(dy > 0 ? rows - 1 - a.y() : a.y(), 0, n);
        if ((dy > 0 ? a.y() + first : a.y() - first) >= rows || (dy > 0 ? a.y() + last : a.y() - last) < 0)
            return;
    } else if (dy != 0) {
        // Flat: the steps whose rows can lie in the band, with a margin.
        const double k0 = (-0.5 - a.y()) * static_cast<double>(n) / static_cast<double>(dy);
        const double k1 = (rows - 0.5 - a.y()) * static_cast<double>(n) / static_cast<double>(dy);
        first = static_cast<int64_t>(std::clamp<double>(std::floor(std::min(k0, k1)) - 2, 0, static_cast<double>(n)));
        last = static_cast<int64_t>(std::clamp<double>(std::ceil(std::max(k0, k1)) + 2, 0, static_cast<double>(n)));
    } else if (a.y() < 0 || a.y() >= rows) {
        return;
    }
    for (int64_t k = first; k <= last; ++k)
        put(at(k, a.x(), dx), at(k, a.y(), dy));
}

void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

TSaveBMP::TSaveBMP(TQ5Layout* layout, TKtFileDialog* dialog) : dialog_(dialog), layout_(layout) {}

TSaveBMP::~TSaveBMP() = default;

void TSaveBMP::SetMinMaxRes(double xmin, double ymin, double xmax, double ymax, double resolution, bool invert)
{
    xmin_ = xmin;
    ymin_ = ymin;
    xmax_ = xmax;
    ymax_ = ymax;
    resolution_ = resolution;
    invert_ = invert;
}

bool TSaveBMP::Save(int layer, bool interactive)
{
    TQ5Symbol* main = layout_ ? layout_->Symbols : nullptr;
    if (!main || !dialog_)
        return false;
    layer_ = layer;
    if (interactive) {
        BmpExportSettings settings;
        settings.Xmin = -40000000;
        settings.Ymin = -40000000;
        settings.Xmax = 40000000;
        settings.Ymax = 40000000;
        settings.Resolution = 1000000;
        settings.Invert = false;
        double w = 0, h = 0;
        const TQ5LayoutViewer* view = layout_->Viewer();
        if (view && view->BackgroundMaskSize(w, h) && w > 0 && h > 0) {
            settings.Xmin = -w / 2;
            settings.Ymin = -h / 2;
            settings.Xmax = w / 2;
            settings.Ymax = h / 2;
        }
        // Cancel writes nothing and is no error.
        if (!ShowBmpExportDlg(&settings))
            return true;
        SetMinMaxRes(settings.Xmin, settings.Ymin, settings.Xmax, settings.Ymax, settings.Resolution,
                     settings.Invert);
    }
    // A pixel of no size is as empty as a window of no size.
    if (!(resolution_ > 0))
        return false;
    resolution_ /= 2;
    const double width = xmax_ - xmin_, height = ymax_ - ymin_;
    if (!(width > 0) || !(height > 0))
        return false;
    const double w = std::trunc(width / resolution_), h = std::trunc(height / resolution_);
    if (!(w * h / 8 <= kMaxRenderBytes) || w > static_cast<double>(kMaxSide) || h > static_cast<double>(kMaxSide))
        return false;
    renderWidth_ = static_cast<int64_t>(w);
    renderHeight_ = static_cast<int64_t>(h);
    width_ = renderWidth_ / 2;
    height_ = renderHeight_ / 2;
    // A picture without a single pixel cannot be written as a bitmap.
    if (width_ < 1 || height_ < 1)
        return false;
    stride_ = static_cast<size_t>((width_ + 31) / 32 * 4);
    // Bands start on even rows, so the kept rows are the even rows of a band.
    const int64_t rowsByBudget = static_cast<int64_t>(bandBytes) / renderWidth_;
    const int64_t bandRows = std::max<int64_t>(2, std::min<int64_t>(rowsByBudget, renderHeight_ + 1) & ~int64_t{1});
    try {
        ink_.assign(stride_ * static_cast<size_t>(height_), 0);
        band_ = QImage(static_cast<int>(renderWidth_), static_cast<int>(bandRows), QImage::Format_Grayscale8);
    } catch (const std::bad_alloc&) {
        ink_ = {};
    }
    if (ink_.empty() || band_.isNull()) {
        ink_ = {};
        band_ = QImage();
        return false;
    }

    if (layout_->OnProgress)
        layout_->OnProgress(layout_, 0);
    totalObjects_ = static_cast<int32_t>(std::min<uint64_t>(main->Objects.count, INT32_MAX));
    objectsDrawn_ = 0;
    BmpVisitor visitor(*this, layer_);
    TFlattenWalk walk(layout_, visitor);
    visitor.walk_ = &walk;
    const double window[4] = {xmin_, ymin_, xmax_, ymax_};
    walk.LimitTo(resolution_, window);
    // A few shapes a pixel; then the rest is the boxes of its placements.
    walk.SetBudget(std::max<uint64_t>(uint64_t{1} << 22, 4 * static_cast<uint64_t>(width_ * height_)), true);
    for (const TVorObject* o = main->GetObjectList(); o && o->Length(); o = o->NextObject()) {
        ++objectsDrawn_;
        if (layout_->OnProgress && totalObjects_ > 0)
            layout_->OnProgress(layout_, static_cast<int>(static_cast<int64_t>(objectsDrawn_) * 100 / totalObjects_));
        walk.WalkObject(o, nullptr);
    }
    DrawBatch();
    const bool written = WriteFile();
    ink_ = {};
    band_ = QImage();
    if (layout_->OnProgress)
        layout_->OnProgress(layout_, 100);
    return written;
}

void TSaveBMP::WritePolygon(const double* points, int count)
{
    if (count < 3)
        return;
    unsigned n = static_cast<unsigned>(count);
    double box[4] = {points[0], points[1], points[0], points[1]};
    for (unsigned i = 1; i < n; ++i) {
        box[0] = std::min(box[0], points[2 * i]);
        box[1] = std::min(box[1], points[2 * i + 1]);
        box[2] = std::max(box[2], points[2 * i]);
        box[3] = std::max(box[3], points[2 * i + 1]);
    }
    if (box[2] < xmin_ || box[0] > xmax_ || box[3] < ymin_ || box[1] > ymax_)
        return;
    points = PolyClipToRect(points, n, xmin_, ymin_, xmax_, ymax_, clipBuffer_);
    if (n == 0)
        return;
    // Pixels at double resolution, row 0 at the top; repeats dropped.
    scratch_.clear();
    for (unsigned i = 0; i < n; ++i) {
        const auto col = static_cast<int32_t>(std::round((points[2 * i] - xmin_) / resolution_));
        const auto row = static_cast<int32_t>(std::round((ymax_ - points[2 * i + 1]) / resolution_));
        const size_t k = scratch_.size();
        if (k >= 2 && scratch_[k - 2] == col && scratch_[k - 1] == row)
            continue;
        scratch_.push_back(col);
        scratch_.push_back(row);
    }
    size_t pixels = scratch_.size() / 2;
    if (pixels >= kThinFrom) {
        // Very long outlines keep a pixel only where it has moved on by five;
        // all of the thinned outline is drawn.
        size_t kept = 1;
        for (size_t i = 1; i < pixels; ++i) {
            const int32_t col = scratch_[2 * i], row = scratch_[2 * i + 1];
            if (std::abs(col - scratch_[2 * kept - 2]) >= 5 || std::abs(row - scratch_[2 * kept - 1]) >= 5) {
                scratch_[2 * kept] = col;
                scratch_[2 * kept + 1] = row;
                ++kept;
            }
        }
        scratch_.resize(2 * kept);
        if (kept > 1)
            AddOutline(scratch_, false);
        else if (kept == 1)
            return;
    } else if (pixels > 3) {
        AddOutline(scratch_, false);
    } else if (pixels >= 2) {
        // Two distinct pixels (closed or not): the line between them.
        scratch_.resize(4);
        AddOutline(scratch_, true);
    }
}

void TSaveBMP::WriteMark(const double* points, int count)
{
    double box[4];
    GetMinMax(points, count, box[0], box[1], box[2], box[3]);
    // A file pixel is two drawing pixels.
    if (box[2] - box[0] >= 2 * resolution_ || box[3] - box[1] >= 2 * resolution_) {
        WritePolygon(points, count);
        return;
    }
    const double x = (box[0] + box[2]) / 2, y = (box[1] + box[3]) / 2, r = resolution_;
    const double square[8] = {x - r, y - r, x + r, y - r, x + r, y + r, x - r, y + r};
    WritePolygon(square, 4);
}

void TSaveBMP::AddOutline(std::vector<int32_t>& pixels, bool line)
{
    PixelOutline outline;
    outline.offset = pixels_.size() / 2;
    outline.count = static_cast<uint32_t>(pixels.size() / 2);
    outline.top = outline.bottom = pixels[1];
    for (size_t i = 1; i < pixels.size(); i += 2) {
        outline.top = std::min(outline.top, pixels[i]);
        outline.bottom = std::max(outline.bottom, pixels[i]);
    }
    outline.line = line;
    // Entirely below or above the surface: nothing to draw (the clip leaves
    // such outlines only through rounding at the window's edges).
    if (outline.bottom < 0 || outline.top >= renderHeight_)
        return;
    pixels_.insert(pixels_.end(), pixels.begin(), pixels.end());
    outlines_.push_back(outline);
    if (pixels_.size() / 2 >= batchPoints)
        DrawBatch();
}

void TSaveBMP::DrawBatch()
{
    if (outlines_.empty())
        return;
    std::sort(outlines_.begin(), outlines_.end(),
              [](const PixelOutline& a, const PixelOutline& b) { return a.top < b.top; });
    QImage& band = band_;
    const int64_t bandRows = band.height();
    std::vector<size_t> active;
    std::vector<QPoint> points;
    std::vector<FillEdge> edges;
    std::vector<std::pair<double, int>> crossings;
    size_t next = 0;
    const int64_t firstBand = std::max<int32_t>(outlines_.front().top, 0) & ~int64_t{1};
    for (int64_t top = firstBand; top < renderHeight_; top += bandRows) {
        const int64_t end = top + bandRows;
        while (next < outlines_.size() && outlines_[next].top < end)
            active.push_back(next++);
        std::erase_if(active, [&](size_t i) { return outlines_[i].bottom < top; });
        if (active.empty()) {
            if (next == outlines_.size())
                break;
            // Jump to the band of the next outline.
            top = (static_cast<int64_t>(outlines_[next].top) & ~int64_t{1}) - bandRows;
            continue;
        }
        band.fill(0);
        for (size_t i : active) {
            const PixelOutline& o = outlines_[i];
            points.resize(o.count);
            const int32_t* p = pixels_.data() + 2 * o.offset;
            for (uint32_t k = 0; k < o.count; ++k)
                points[k] = QPoint(p[2 * k], static_cast<int>(p[2 * k + 1] - top));
            if (!o.line)
                FillNonZero(band, points, edges, crossings);
            // The outline, closed; a line once.
            const size_t segments = o.line ? 1 : points.size();
            for (size_t k = 0; k < segments; ++k)
                DrawLine(band, points[k], points[(k + 1) % points.size()]);
        }
        // Keep the top-left pixel of every 2 x 2 block.
        for (int64_t r = 0; r < bandRows && top + r < 2 * height_; r += 2) {
            const uchar* src = band.constScanLine(static_cast<int>(r));
            uint8_t* dst = ink_.data() + static_cast<size_t>((top + r) / 2) * stride_;
            for (int64_t c = 0; c < width_; ++c)
                if (src[2 * c])
                    dst[c >> 3] |= static_cast<uint8_t>(0x80u >> (c & 7));
        }
    }
    outlines_.clear();
    pixels_.clear();
}

bool TSaveBMP::WriteFile()
{
    if (ink_.empty())
        return false;
    const uint32_t imageBytes = static_cast<uint32_t>(stride_ * static_cast<size_t>(height_));
    const uint32_t headerBytes = 14 + 40 + 8;
    std::string header;
    header += "BM";
    PutLe(header, headerBytes + imageBytes, 4);
    PutLe(header, 0, 4);
    PutLe(header, headerBytes, 4);
    PutLe(header, 40, 4);
    PutLe(header, static_cast<uint32_t>(width_), 4);
    PutLe(header, static_cast<uint32_t>(height_), 4);   // positive: bottom row first
    PutLe(header, 1, 2);
    PutLe(header, 1, 2);
    PutLe(header, 0, 4);   // no compression
    PutLe(header, imageBytes, 4);
    // The pixel size in pixels per metre.
    const double perMetre = 1e9 / (2 * resolution_);
    const uint32_t ppm = perMetre >= 1 && perMetre < 4e9 ? static_cast<uint32_t>(std::lround(perMetre)) : 0;
    PutLe(header, ppm, 4);
    PutLe(header, ppm, 4);
    PutLe(header, 2, 4);
    PutLe(header, 2, 4);
    // Entry 0 black, entry 1 white.
    PutLe(header, 0x00000000, 4);
    PutLe(header, 0x00FFFFFF, 4);

    TVorSafeFile file(dialog_->FileName);
    file.Write(header.data(), header.size());
    // Ink is black on white, white on black inverted.
    const uint8_t flip = invert_ ? 0x00 : 0xFF;
    std::vector<char> rows;
    const size_t rowsPerWrite = std::max<size_t>(1, (size_t{1} << 20) / stride_);
    rows.reserve(rowsPerWrite * stride_);
    for (int64_t r = height_ - 1; r >= 0 && !file.Failed(); --r) {
        const uint8_t* src = ink_.data() + static_cast<size_t>(r) * stride_;
        for (size_t k = 0; k < stride_; ++k)
            rows.push_back(static_cast<char>(src[k] ^ flip));
        if (rows.size() >= rowsPerWrite * stride_ || r == 0) {
            file.Write(rows.data(), rows.size());
            rows.clear();
        }
    }
    return file.Commit();
}
