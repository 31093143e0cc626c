#include "core/view/OutlineFill.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Coordinates in 1/64 pixel, as the painter keeps an outline's points;
// positions along a row in 1/65536 pixel.
constexpr int64_t kSubpixel = 64;
constexpr int64_t kFixedOne = 65536;
// Beyond this the painter cuts the outline to its range before it fills.
constexpr int kCoordinateLimit = (1 << 15) - 1;
// Edges set up between looks at a stop: some milliseconds.
constexpr int64_t kEdgesBetweenStops = 1 << 16;

} // namespace

bool TOutlineFill::Begin(const QPoint* points, int64_t n, int width, int height, bool winding,
                         const std::atomic<bool>* stop)
{
    lines_.clear();
    order_.clear();
    active_.clear();
    nextLine_ = 0;
    row_ = 0;
    top_ = 0;
    bottom_ = -1;
    width_ = std::max(width, 0);
    mask_ = winding ? ~0 : 1;
    leftFP_ = 0;
    rightFP_ = static_cast<int64_t>(width_) * kFixedOne;
    if (n <= 0)
        return true;
    int xmin = points[0].x(), xmax = xmin, ymin = points[0].y(), ymax = ymin;
    for (int64_t i = 1; i < n; ++i) {
        xmin = std::min(xmin, points[i].x());
        xmax = std::max(xmax, points[i].x());
        ymin = std::min(ymin, points[i].y());
        ymax = std::max(ymax, points[i].y());
    }
    if (xmin < -kCoordinateLimit || xmax > kCoordinateLimit || ymin < -kCoordinateLimit || ymax > kCoordinateLimit ||
        int64_t{xmax} - xmin > kCoordinateLimit || int64_t{ymax} - ymin > kCoordinateLimit)
        return false;
    // The outline is closed back to its first point; under three points
    // nothing is filled.
    const bool closed = points[n - 1] == points[0];
    if (n + (closed ? 0 : 1) < 3 || width_ <= 0 || height <= 0)
        return true;
    // Rows whose centres lie within the outline's rows.
    top_ = std::max(0, ymin);
    bottom_ = std::min(height - 1, ymax - 1);
    row_ = top_;
    if (top_ > bottom_)
        return true;
    lines_.reserve(static_cast<size_t>(n) + 1);
    for (int64_t i = 1; i <= n; ++i) {
        if (i % kEdgesBetweenStops == 0 && stop && stop->load()) {
            lines_.clear();
            bottom_ = top_ - 1;
            return true;
        }
        const QPoint& a = points[i - 1];
        const QPoint& b = points[i < n ? i : 0];
        if (i == n && closed)
            break;
        MergeLine(a.x() * kSubpixel, a.y() * kSubpixel, b.x() * kSubpixel, b.y() * kSubpixel);
    }
    // An edge cut off at a side may be left with no row of its own.
    std::erase_if(lines_, [](const TLine& line) { return line.top > line.bottom; });
    // The edges in the order of their first rows, counted into the rows: a
    // walk as long as the outline, where a sort grows faster.
    rowStarts_.assign(static_cast<size_t>(bottom_ - top_) + 2, 0);
    for (const TLine& line : lines_)
        ++rowStarts_[static_cast<size_t>(line.top - top_) + 1];
    for (size_t r = 1; r < rowStarts_.size(); ++r)
        rowStarts_[r] += rowStarts_[r - 1];
    order_.resize(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i)
        order_[rowStarts_[static_cast<size_t>(lines_[i].top - top_)]++] = static_cast<uint32_t>(i);
    return true;
}

void TOutlineFill::MergeLine(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    int winding = 1;
    if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
        winding = -1;
    }
    // The rows whose centres the edge passes, the one at its foot left out.
    int top = std::max(top_, static_cast<int>((ay + kSubpixel / 2) >> 6));
    int bottom = std::min(bottom_, static_cast<int>((by - kSubpixel / 2) >> 6));
    if (top > bottom)
        return;
    const int64_t aFP = kFixedOne / 2 + ax * (kFixedOne / kSubpixel);
    if (bx == ax) {
        lines_.push_back({std::clamp(aFP, leftFP_, rightFP_), 0, top, bottom, winding});
        return;
    }
    // The step along the row from one row to the next, cut to whole
    // 1/65536 pixels, and the position at the first row's centre; the
    // positions further down are the first plus whole steps.
    const double slope = static_cast<double>(bx - ax) / static_cast<double>(by - ay);
    const auto slopeFP = static_cast<int64_t>(slope * static_cast<double>(kFixedOne));
    int64_t x = aFP + ((slopeFP * (top * kFixedOne + kFixedOne / 2 - ay * (kFixedOne / kSubpixel))) >> 16);
    if (Clip(x, top, bottom, slopeFP, leftFP_, winding) || Clip(x, top, bottom, slopeFP, rightFP_, winding))
        return;
    lines_.push_back({x, slopeFP, top, bottom, winding});
}

bool TOutlineFill::Clip(int64_t& x, int& top, int& bottom, int64_t slope, int64_t edge, int winding)
{
    // The part of an edge beyond a side of the picture becomes an upright
    // edge along that side; true when nothing of it is left within.
    const bool right = edge == rightFP_;
    if (x == edge) {
        if ((slope > 0) ^ right)
            return false;
        lines_.push_back({edge, 0, top, bottom, winding});
        return true;
    }
    const int64_t last = x + slope * (bottom - top);
    if (last == edge) {
        if ((slope < 0) ^ right)
            return false;
        lines_.push_back({edge, 0, top, bottom, winding});
        return true;
    }
    if ((last < edge) ^ (x < edge)) {
        const auto rows = static_cast<int64_t>(static_cast<double>(edge - x) /
                                               (static_cast<double>(slope) * (1. / static_cast<double>(kFixedOne))));
        if ((x < edge) ^ right) {
            // Its upper part lies beyond.
            const int height = static_cast<int>((rows + 1) >> 16);
            const int middle = top + height;
            lines_.push_back({edge, 0, top, middle, winding});
            if (middle == bottom)
                return true;
            x += slope * (height + 1);
            top = middle + 1;
        } else {
            // Its lower part.
            const int height = static_cast<int>(rows >> 16);
            const int middle = top + height;
            if (middle != bottom) {
                lines_.push_back({edge, 0, middle + 1, bottom, winding});
                bottom = middle;
            }
        }
        return false;
    }
    if ((x < edge) ^ right) {
        lines_.push_back({edge, 0, top, bottom, winding});
        return true;
    }
    return false;
}

bool TOutlineFill::NextRows(int rows, std::vector<TSpan>& spans)
{
    spans.clear();
    if (row_ > bottom_)
        return false;
    const int y0 = row_, y1 = std::min(bottom_ + 1, row_ + std::max(rows, 1));
    row_ = y1;
    const auto stride = static_cast<size_t>(width_) + 1;
    counts_.assign(static_cast<size_t>(y1 - y0) * stride, 0);
    while (nextLine_ < order_.size() && lines_[order_[nextLine_]].top < y1)
        active_.push_back(order_[nextLine_++]);
    // Each edge counts its crossing of each row into the column of the
    // first pixel whose centre lies beyond it.
    size_t kept = 0;
    for (const uint32_t index : active_) {
        TLine& line = lines_[index];
        const int from = std::max(line.top, y0), to = std::min(line.bottom + 1, y1);
        int32_t* count = counts_.data() + static_cast<size_t>(from - y0) * stride;
        int64_t x = line.x;
        for (int y = from; y < to; ++y, count += stride) {
            count[std::clamp<int64_t>(x >> 16, 0, width_)] += line.winding;
            x += line.delta;
        }
        line.x = x;
        if (line.bottom >= y1)
            active_[kept++] = index;
    }
    active_.resize(kept);
    for (int y = y0; y < y1; ++y) {
        const int32_t* count = counts_.data() + static_cast<size_t>(y - y0) * stride;
        int winding = 0, start = -1;
        for (int x = 0; x <= width_; ++x) {
            if (count[x] == 0)
                continue;
            winding += count[x];
            const bool inside = (winding & mask_) != 0;
            if (inside && start < 0) {
                start = x;
            } else if (!inside && start >= 0) {
                if (x > start)
                    spans.push_back({start, y, x - start});
                start = -1;
            }
        }
        if (start >= 0 && width_ > start)
            spans.push_back({start, y, width_ - start});
    }
    return true;
}
