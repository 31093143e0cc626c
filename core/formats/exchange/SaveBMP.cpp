#include "core/formats/exchange/SaveBMP.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/formats/stream/FormatHost.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/PlacementSet.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtStackRoom.h"

#include <QImage>
#include <QPoint>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>

namespace {

class BmpVisitor : public TFlattenVisitor {
public:
    BmpVisitor(TSaveBMP& writer, TQ5Layout* layout, int layer) : writer_(writer), layout_(layout), layer_(layer) {}
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        if (writer_.Poll())
            return false;
        if (object->GetLayer() != layer_)
            return true;
        if (FlattenedOutline(object, matrix, xy_))
            writer_.WritePolygon(xy_.data(), static_cast<int>(xy_.size() / 2));
        return true;
    }
    // Something below a pixel that holds the layer inks its area.
    bool Mark(const TQ5Symbol* symbol, const double* xy, int n) override
    {
        if (writer_.Poll())
            return false;
        if (walk_ && walk_->HasLayer(symbol, layer_)) {
            writer_.WriteMark(xy, n);
            marked_ = true;
        }
        return true;
    }
    // Whether something was drawn as a mark instead of its shapes.
    bool Marked() const { return marked_; }
    // A placement without the layer, one met before in the same place (a
    // pile of arrays reaches each place by many ways), or one over ink
    // only, adds nothing.
    bool EnterSymbol(TQ5Symbol* symbol, const TVorMatrix* matrix, const TDpParameter* parameters) override
    {
        if (writer_.Poll() || (walk_ && !walk_->HasLayer(symbol, layer_)))
            return false;
        double box[4];
        if (PlacedBox(symbol->VariantBounds(parameters).data(), matrix, box) &&
            writer_.Covered(box, MarksBelow(Shrink(matrix) * Smallest(symbol, 0))))
            return false;
        return FirstTime(symbol, parameters, matrix);
    }
    bool EnterArray(const TVorObject* o, const TVorMatrix* matrix) override
    {
        if (writer_.Poll())
            return false;
        const auto* array = static_cast<const TDpArray*>(o);
        const TQ5Symbol* symbol = layout_->FindSymbol(array->GetIndex());
        if (!symbol)
            return true;
        if (walk_ && !walk_->HasLayer(symbol, layer_))
            return false;
        double v[8];
        array->GetData(v);
        const int columns = array->Columns(), rows = array->Rows();
        if (v[6] == 0 || columns < 1 || rows < 1)
            return true;
        const TDpParameter* parameters =
            array->NumParams() ? static_cast<const TDpParameter*>(array->NextObject()) : nullptr;
        const TVorMatrix base = ArrayElementBase(v[6], v[7]);
        double e[4];
        if (!PlacedBox(symbol->VariantBounds(parameters).data(), &base, e))
            return true;
        // Every element lies in the element box moved to one of the
        // element origins, which span a parallelogram.
        const double lc = columns - 1.0, lr = rows - 1.0;
        const double cx = (v[2] - v[0]) / columns, cy = (v[3] - v[1]) / columns;
        const double rx = (v[4] - v[0]) / rows, ry = (v[5] - v[1]) / rows;
        const double span[8] = {0, 0, lc * cx, lc * cy, lr * rx, lr * ry, lc * cx + lr * rx, lc * cy + lr * ry};
        double xy[32];
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < 4; ++m) {
                xy[8 * k + 2 * m] = v[0] + span[2 * k] + e[m & 1 ? 2 : 0];
                xy[8 * k + 2 * m + 1] = v[1] + span[2 * k + 1] + e[m & 2 ? 3 : 1];
            }
        if (matrix)
            matrix->Transform(xy, 16);
        double box[4];
        GetMinMax(xy, 16, box[0], box[1], box[2], box[3]);
        if (!(std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3])))
            return true;
        // The elements, their contents and, with two or more of them,
        // the steps between them, as small as they get here.
        const double m = Shrink(matrix), element = std::fabs(v[6]);
        const auto bounds = symbol->VariantBounds(parameters);
        double smallest = element * std::min({bounds[2] - bounds[0], bounds[3] - bounds[1], Smallest(symbol, 0)});
        if (columns > 1)
            smallest = std::min(smallest, std::hypot(cx, cy));
        if (rows > 1)
            smallest = std::min(smallest, std::hypot(rx, ry));
        return !writer_.Covered(box, MarksBelow(m * smallest)) && FirstTime(o, nullptr, matrix);
    }
    TFlattenWalk* walk_ = nullptr;
    // Where the layer expands past what the picture draws shape by shape,
    // a placement is met before when one of the same turn lay within the
    // same pixel (of this size, whose grid starts at (x0, y0)): what it
    // draws is the same to within that pixel, which the picture shows no
    // finer. So a pile whose copies never quite meet costs what its
    // picture has pixels, not the billions of ways through it.
    void SamePlaceWithin(double pixel, double x0, double y0)
    {
        pixel_ = pixel;
        x0_ = x0;
        y0_ = y0;
    }

private:
    bool FirstTime(const void* what, const TDpParameter* parameters, const TVorMatrix* matrix)
    {
        if (!(pixel_ > 0))
            return met_.FirstTime(what, parameters, matrix);
        const TVorMatrix m = matrix ? *matrix : TVorMatrix();
        const TVorMatrix place(m.m11, m.m12, m.m21, m.m22, std::floor((m.dx - x0_) / pixel_),
                               std::floor((m.dy - y0_) / pixel_));
        return met_.FirstTime(what, parameters, &place);
    }
    // The least a matrix shrinks any length (its smallest singular value,
    // from below).
    static double Shrink(const TVorMatrix* matrix)
    {
        if (!matrix)
            return 1;
        double a, b, c, d, dx, dy;
        matrix->GetData(a, b, c, d, dx, dy);
        const double frobenius = std::sqrt(a * a + b * b + c * c + d * d);
        return frobenius > 0 ? std::fabs(a * d - b * c) / frobenius : 0;
    }
    // The margin of a mark's pixel around what the walk may draw, where
    // something below the resolution may become a mark; none otherwise.
    double MarksBelow(double smallest) const
    {
        const double r = writer_.DrawingPixel();
        return (walk_ && walk_->Coarse()) || !(smallest >= r) ? r : 0;
    }
    // The smallest side of a placement's box, step between array
    // elements, or either of these further down, anywhere below the
    // symbol, in its own units (0 where it cannot be told: variants, a
    // symbol that places itself).
    double Smallest(const TQ5Symbol* symbol, int depth)
    {
        if (const auto known = smallest_.find(symbol); known != smallest_.end())
            return known->second;
        if (depth >= TQ5Layout::kMaxHierarchyDepth || symbol->CExtra().NumAltData > 1)
            return 0;
        // Present while it is worked out: a symbol that places itself gets 0.
        smallest_[symbol] = 0;
        double smallest = std::numeric_limits<double>::infinity();
        ktstack::WithRoom([&] {
            for (const TVorObject* o = symbol->GetObjectList(); o && o->Length() && smallest > 0; o = o->NextObject()) {
                if (o->Kind() != okSymbol && o->Kind() != okArray)
                    continue;
                const bool isArray = o->Kind() == okArray;
                const int index = isArray ? static_cast<const TDpArray*>(o)->GetIndex()
                                          : static_cast<const TDpSymbol*>(o)->GetIndex();
                const TQ5Symbol* child = layout_->FindSymbol(index);
                if (!child)
                    continue;
                if (child->CExtra().NumAltData > 1) {
                    smallest = 0;
                    break;
                }
                const std::array<double, 4> bounds = child->VariantBounds(nullptr);
                double scale,
                    local = std::min({bounds[2] - bounds[0], bounds[3] - bounds[1], Smallest(child, depth + 1)});
                if (isArray) {
                    const auto* array = static_cast<const TDpArray*>(o);
                    double v[8];
                    array->GetData(v);
                    scale = std::fabs(v[6]);
                    const int columns = std::max(array->Columns(), 1), rows = std::max(array->Rows(), 1);
                    if (columns > 1)
                        local = std::min(local,
                                         std::hypot(v[2] - v[0], v[3] - v[1]) / columns / std::max(scale, 1e-300));
                    if (rows > 1)
                        local = std::min(local,
                                         std::hypot(v[4] - v[0], v[5] - v[1]) / rows / std::max(scale, 1e-300));
                } else {
                    const TVorMatrix own = static_cast<const TDpSymbol*>(o)->GetMatrix();
                    scale = Shrink(&own);
                }
                smallest = std::min(smallest, scale * local);
            }
        });
        if (!(smallest >= 0))
            smallest = 0;
        smallest_[symbol] = smallest;
        return smallest;
    }

    TSaveBMP& writer_;
    TQ5Layout* layout_;
    int layer_;
    std::vector<double> xy_;
    TPlacementSet met_;
    double pixel_ = 0, x0_ = 0, y0_ = 0;
    std::unordered_map<const TQ5Symbol*, double> smallest_;
    bool marked_ = false;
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

TSaveBMP::TSaveBMP(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host)
    : dialog_(dialog), layout_(layout), host_(host)
{
}

void TSaveBMP::Progress(int percent)
{
    percent_ = percent;
    if (layout_->OnProgress)
        layout_->OnProgress(layout_, percent);
    if (host_)
        host_->Progress(percent, std::string());
}

bool TSaveBMP::Poll()
{
    if (cancelled_)
        return true;
    // The clock only every so many calls, the host a few times a second.
    if ((++polls_ & 255) != 0 || !host_)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - polled_ < std::chrono::milliseconds(20))
        return false;
    polled_ = now;
    host_->Progress(percent_, std::string());
    cancelled_ = host_->CancelRequested();
    return cancelled_;
}

bool TSaveBMP::RowInk(int64_t row, int64_t c0, int64_t c1) const
{
    const uint8_t* line = ink_.data() + static_cast<size_t>(row) * stride_;
    for (int64_t c = c0; c <= c1;) {
        const uint8_t byte = line[c >> 3];
        const int64_t first = c & 7, last = std::min<int64_t>(7, first + (c1 - c));
        // Bits first..last of the byte, the leftmost pixel the high bit.
        const auto mask = static_cast<uint8_t>((0xFFu >> first) & (0xFFu << (7 - last)));
        if ((byte & mask) != mask)
            return false;
        c += last - first + 1;
    }
    return true;
}

void TSaveBMP::SumFullTiles(int64_t firstRow, int64_t lastRow)
{
    const int64_t w = tileColumns_ + 1;
    for (int64_t ty = std::max<int64_t>(firstRow / kTile, 0); ty < tileRows_ && ty <= lastRow / kTile; ++ty) {
        uint32_t* sums = fullTiles_.data() + static_cast<size_t>(ty * w);
        for (int64_t tx = 0; tx < tileColumns_; ++tx) {
            bool full = true;
            for (int k = 0; k < kTile && full; ++k)
                full = ink_[static_cast<size_t>(ty * kTile + k) * stride_ + static_cast<size_t>(tx)] == 0xFF;
            sums[tx + 1] = sums[tx] + (full ? 1 : 0);
        }
    }
}

bool TSaveBMP::Covered(const double* box, double margin) const
{
    if (ink_.empty())
        return false;
    // The drawing pixels an outline in the box (grown by the margin) can
    // reach: the rounded corners of the box within the window.
    const double r = resolution_;
    const double x0 = std::max(box[0] - margin, xmin_), x1 = std::min(box[2] + margin, xmax_);
    const double y0 = std::max(box[1] - margin, ymin_), y1 = std::min(box[3] + margin, ymax_);
    if (!(x0 <= x1 && y0 <= y1))
        return true;
    const auto c0 = static_cast<int64_t>(std::round((x0 - xmin_) / r)), c1 = static_cast<int64_t>(std::round((x1 - xmin_) / r));
    const auto r0 = static_cast<int64_t>(std::round((ymax_ - y1) / r)), r1 = static_cast<int64_t>(std::round((ymax_ - y0) / r));
    // The file keeps the even drawing pixels.
    const int64_t fc0 = (c0 + 1) / 2, fc1 = std::min(c1 / 2, width_ - 1);
    const int64_t fr0 = (r0 + 1) / 2, fr1 = std::min(r1 / 2, height_ - 1);
    if (fc0 > fc1 || fr0 > fr1)
        return true;
    // Tile by tile: a wholly black tile needs no look at its pixels; the
    // tiles wholly inside are counted at once from the sums of their row.
    const int64_t w = tileColumns_ + 1;
    const auto full = [&](int64_t tx0, int64_t tx1, int64_t ty) {
        if (tx0 < 0 || tx1 >= tileColumns_ || ty >= tileRows_ || tx0 > tx1)
            return tx0 > tx1;
        const uint32_t* sums = fullTiles_.data() + static_cast<size_t>(ty * w);
        return sums[tx1 + 1] - sums[tx0] == static_cast<uint32_t>(tx1 - tx0 + 1);
    };
    const auto pixels = [&](int64_t ra, int64_t rb, int64_t ca, int64_t cb) {
        for (int64_t row = ra; row <= rb; ++row)
            if (!RowInk(row, ca, cb))
                return false;
        return true;
    };
    const int64_t ix0 = (fc0 + kTile - 1) / kTile, ix1 = (fc1 + 1) / kTile - 1;
    for (int64_t ty = fr0 / kTile; ty <= fr1 / kTile; ++ty) {
        const int64_t ra = std::max(fr0, ty * kTile), rb = std::min(fr1, ty * kTile + kTile - 1);
        const bool wholeRows = ra == ty * kTile && rb == ty * kTile + kTile - 1;
        if (wholeRows && ix0 <= ix1 && !full(ix0, ix1, ty))
            return false;
        // The tiles not counted: all of a row of tiles cut above or below,
        // else the two cut left and right.
        const auto tile = [&](int64_t tx) {
            return full(tx, tx, ty) ||
                   pixels(ra, rb, std::max(fc0, tx * kTile), std::min(fc1, tx * kTile + kTile - 1));
        };
        const int64_t first = fc0 / kTile, last = fc1 / kTile;
        if (!wholeRows || ix0 > ix1) {
            for (int64_t tx = first; tx <= last; ++tx)
                if (!tile(tx))
                    return false;
            continue;
        }
        if ((first < ix0 && !tile(first)) || (last > ix1 && !tile(last)))
            return false;
    }
    return true;
}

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
    tileColumns_ = width_ / kTile;
    tileRows_ = height_ / kTile;
    ink_.assign(stride_ * static_cast<size_t>(height_), 0);
    fullTiles_.assign(static_cast<size_t>((tileColumns_ + 1) * tileRows_), 0);
    band_ = QImage(static_cast<int>(renderWidth_), static_cast<int>(bandRows), QImage::Format_Grayscale8);
    // A picture within the sizes above that cannot be had is memory's
    // matter, said as such by whoever runs the export.
    if (band_.isNull())
        throw std::bad_alloc();

    cancelled_ = false;
    Progress(0);
    totalObjects_ = static_cast<int32_t>(std::min<uint64_t>(main->Records().Count(), INT32_MAX));
    objectsDrawn_ = 0;
    BmpVisitor visitor(*this, layout_, layer_);
    TFlattenWalk walk(layout_, visitor);
    visitor.walk_ = &walk;
    const double window[4] = {xmin_, ymin_, xmax_, ymax_};
    // Only the layer's own shapes count against the budget: another
    // layer, however large, changes nothing in the picture.
    walk.FeedLayer(layer_);
    // A few shapes a pixel; then the rest is the boxes of its placements.
    const uint64_t budget = TFlattenWalk::PictureBudget(static_cast<double>(width_) * height_);
    // A layer within the budget is drawn shape by shape, as its flattened
    // copy would be: a placement smaller than a pixel, or an array of close
    // elements, becomes a mark only where the layer expands beyond it.
    walk.LimitTo(0, window);
    const bool everyShape = walk.CountFits(main->GetObjectList(), false, budget);
    if (!everyShape) {
        walk.LimitTo(resolution_, window);
        visitor.SamePlaceWithin(2 * resolution_, xmin_, ymin_);
    }
    walk.SetBudget(budget, true, !everyShape);
    // The share of the records done before each one: a single record of
    // deep arrays is not shown as done while it is drawn.
    for (const TVorObject* o = main->GetObjectList(); o && o->Length() && !cancelled_ && !walk.Stopped();
         o = o->NextObject()) {
        if (totalObjects_ > 0)
            Progress(static_cast<int>(static_cast<int64_t>(objectsDrawn_) * 100 / totalObjects_));
        walk.WalkObject(o, nullptr);
        ++objectsDrawn_;
    }
    DrawBatch();
    // A picture cut short is not written: the old file stays.
    if (walk.DepthLimitReached()) {
        refused_ = true;
        if (host_)
            host_->Error(walk.Refusal());
        else
            ShowQ6Error(walk.Refusal());
    }
    const bool written = !cancelled_ && !refused_ && WriteFile();
    if (written && visitor.Marked() && host_)
        host_->Warning(DrawnAsAreas(budget, "layer"));
    ink_ = {};
    fullTiles_ = {};
    band_ = QImage();
    Progress(100);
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
    if (box[2] < xmin_ || box[0] > xmax_ || box[3] < ymin_ || box[1] > ymax_ || Covered(box))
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
    outline.left = outline.right = pixels[0];
    for (size_t i = 0; i < pixels.size(); i += 2) {
        outline.left = std::min(outline.left, pixels[i]);
        outline.right = std::max(outline.right, pixels[i]);
    }
    pixels_.insert(pixels_.end(), pixels.begin(), pixels.end());
    outlines_.push_back(outline);
    batchArea_ += (static_cast<double>(outline.right) - outline.left + 1) *
                  (static_cast<double>(outline.bottom) - outline.top + 1);
    // Drawn once they cover a part of the picture: what is ink is then
    // known early, and a batch costs about the area it covers.
    if (pixels_.size() / 2 >= batchPoints ||
        batchArea_ >= std::max(static_cast<double>(renderWidth_) * static_cast<double>(renderHeight_) / 16, 4096.0))
        DrawBatch();
}

void TSaveBMP::DrawBatch()
{
    batchArea_ = 0;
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
    int64_t lastBottom = 0;
    for (const PixelOutline& o : outlines_)
        lastBottom = std::max<int64_t>(lastBottom, o.bottom);
    for (int64_t top = firstBand; top < renderHeight_ && !Poll(); top += bandRows) {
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
        // Only the part of the band the outlines reach is cleared, drawn
        // and kept.
        int64_t r0 = bandRows, r1 = -1, c0 = renderWidth_, c1 = -1;
        for (size_t i : active) {
            const PixelOutline& o = outlines_[i];
            r0 = std::min<int64_t>(r0, o.top - top);
            r1 = std::max<int64_t>(r1, o.bottom - top);
            c0 = std::min<int64_t>(c0, o.left);
            c1 = std::max<int64_t>(c1, o.right);
        }
        r0 = std::max<int64_t>(r0, 0) & ~int64_t{1};
        r1 = std::min<int64_t>(r1, bandRows - 1);
        c0 = std::max<int64_t>(c0, 0) & ~int64_t{1};
        c1 = std::min<int64_t>(c1, renderWidth_ - 1);
        if (r0 > r1 || c0 > c1)
            continue;
        for (int64_t r = r0; r <= r1; ++r)
            std::memset(band.scanLine(static_cast<int>(r)) + c0, 0, static_cast<size_t>(c1 - c0 + 1));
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
        for (int64_t r = r0; r <= r1 && top + r < 2 * height_; r += 2) {
            const uchar* src = band.constScanLine(static_cast<int>(r));
            uint8_t* dst = ink_.data() + static_cast<size_t>((top + r) / 2) * stride_;
            for (int64_t c = c0 / 2; c <= c1 / 2 && c < width_; ++c)
                if (src[2 * c])
                    dst[c >> 3] |= static_cast<uint8_t>(0x80u >> (c & 7));
        }
    }
    // The tiles of the rows drawn; rows are kept at even drawing rows.
    SumFullTiles(firstBand / 2, std::min<int64_t>(lastBottom, renderHeight_ - 1) / 2);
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
