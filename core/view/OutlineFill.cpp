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

namespace {

// Positions along a line in 1/65536 pixel.
using TFixed = int64_t;

int ToSubpixel(double v)
{
    return static_cast<int>(v * 64.);
}

TFixed FixedDiv(int x, int y)
{
    return TFixed{x} * (1 << 16) / y;
}

int SwapCaps(int caps)
{
    return ((caps & 1) << 1) | ((caps & 2) >> 1);
}

// A cap moves the line's start back and its end on by half a pixel.
void CapAdjust(int caps, int& a, int& b, TFixed& across, TFixed step)
{
    if (caps & 1) {
        a -= 32;
        across -= step >> 1;
    }
    if (caps & 2)
        b += 32;
}

} // namespace

void TOutlineStroke::Begin(const QPoint* points, int64_t n, int width, int height)
{
    points_ = points;
    n_ = n;
    next_ = 1;
    closing_ = n > 0;
    width_ = width;
    height_ = height;
    // Lines are cut a pixel beyond the picture, so that the same line gives
    // the same pixels however far it reaches.
    xmin_ = -1;
    xmax_ = width + 1;
    ymin_ = -1;
    ymax_ = height + 1;
    lastPixel_ = {INT_MIN, INT_MIN};
    lastDir_ = kNoDirection;
    lastAxisAligned_ = false;
    if (n <= 0)
        return;
    from_ = first_ = points[0];
    // The last edge into the first point, for the pixel where the outline
    // closes.
    const QPoint before = points[0] == points[n - 1] && n > 2 ? points[n - 2] : points[n - 1];
    LastPoint(before.x(), before.y(), from_.x(), from_.y());
}

bool TOutlineStroke::Next(uint64_t pixels, const TTarget& target)
{
    uint64_t set = 0;
    for (; next_ < n_ && set < pixels; ++next_) {
        const QPoint to = points_[next_];
        // A line too short to set a pixel leaves the next one starting where
        // it started, except at the first and last corners.
        if (Line(from_.x(), from_.y(), to.x(), to.y(), 0, target, set) || next_ == 1 || next_ == n_ - 1)
            from_ = to;
    }
    if (next_ < n_)
        return true;
    if (closing_) {
        closing_ = false;
        Line(from_.x(), from_.y(), first_.x(), first_.y(), 0, target, set);
    }
    return false;
}

void TOutlineStroke::Set(int x, int y, const TTarget& target, uint64_t& set) const
{
    ++set;
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return;
    uchar* row = target.bits + static_cast<ptrdiff_t>(y) * target.stride;
    switch (target.kind) {
    case TTarget::kMaskByte:
        row[x] = 0;
        break;
    case TTarget::kWordOr:
        reinterpret_cast<uint32_t*>(row)[x] |= target.colour;
        break;
    case TTarget::kWordAnd:
        reinterpret_cast<uint32_t*>(row)[x] &= target.colour | 0xFF000000u;
        break;
    case TTarget::kWordSet:
        reinterpret_cast<uint32_t*>(row)[x] = target.colour;
        break;
    }
}

bool TOutlineStroke::ClipLine(double& x1, double& y1, double& x2, double& y2)
{
    // True when all of the line lies beyond the cut.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return true;
    return ClipAxis(x1, y1, x2, y2, xmin_, xmax_) || ClipAxis(y1, x1, y2, x2, ymin_, ymax_);
}

bool TOutlineStroke::ClipAxis(double& a1, double& b1, double& a2, double& b2, double low, double high)
{
    // The cut along one axis (a; b across it). A line whose end is cut
    // off leaves no last pixel to join the next line to.
    if (a1 < low) {
        if (a2 <= low)
            return lastPixel_.x = INT_MIN, true;
        b1 += (b2 - b1) / (a2 - a1) * (low - a1);
        a1 = low;
    } else if (a1 > high) {
        if (a2 >= high)
            return lastPixel_.x = INT_MIN, true;
        b1 += (b2 - b1) / (a2 - a1) * (high - a1);
        a1 = high;
    }
    if (a2 < low) {
        lastPixel_.x = INT_MIN;
        b2 += (b2 - b1) / (a2 - a1) * (low - a2);
        a2 = low;
    } else if (a2 > high) {
        lastPixel_.x = INT_MIN;
        b2 += (b2 - b1) / (a2 - a1) * (high - a2);
        a2 = high;
    }
    return false;
}

void TOutlineStroke::LastPoint(double rx1, double ry1, double rx2, double ry2)
{
    // The direction and last pixel of the edge that closes the outline, as
    // if it had been drawn just before the first.
    lastPixel_ = {INT_MIN, INT_MIN};
    if (ClipLine(rx1, ry1, rx2, ry2))
        return;
    const int x1 = ToSubpixel(rx1), y1 = ToSubpixel(ry1), x2 = ToSubpixel(rx2), y2 = ToSubpixel(ry2);
    if (std::abs(x2 - x1) < std::abs(y2 - y1))
        Closing<true>(y1, x1, y2, x2);
    else if (x2 != x1)
        Closing<false>(x1, y1, x2, y2);
}

template <bool Upright>
void TOutlineStroke::Closing(int a1, int b1, int a2, int b2)
{
    bool swapped = false;
    if (a1 > a2) {
        swapped = true;
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const TFixed inc = FixedDiv(b2 - b1, a2 - a1);
    TFixed b = TFixed{b1} * (1 << 10);
    const int a = (a1 + 32) >> 6, as = (a2 + 32) >> 6;
    const int round = inc > 0 ? 32 : 0;
    if (a == as)
        return;
    b += ((a * (1 << 6)) + round - a1) * inc >> 6;
    if (swapped) {
        lastPixel_ = At<Upright>(a, static_cast<int>(b >> 16));
        lastDir_ = Upright ? kBottomToTop : kRightToLeft;
    } else {
        lastPixel_ = At<Upright>(as - 1, static_cast<int>((b + (as - a - 1) * inc) >> 16));
        lastDir_ = Upright ? kTopToBottom : kLeftToRight;
    }
    lastAxisAligned_ = std::abs(inc) < (1 << 14);
}

bool TOutlineStroke::Line(double rx1, double ry1, double rx2, double ry2, int caps, const TTarget& target,
                          uint64_t& set)
{
    // True when the line set pixels or was long enough to.
    const bool longEnough = std::abs(rx2 - rx1) + std::abs(ry2 - ry1) >= 1.0;
    if (ClipLine(rx1, ry1, rx2, ry2))
        return true;
    const int x1 = ToSubpixel(rx1), y1 = ToSubpixel(ry1), x2 = ToSubpixel(rx2), y2 = ToSubpixel(ry2);
    TPixel last = lastPixel_;
    bool drew;
    if (std::abs(x2 - x1) < std::abs(y2 - y1))
        drew = Steps<true>(y1, x1, y2, x2, caps, target, set, last);
    else if (x2 != x1)
        drew = Steps<false>(x1, y1, x2, y2, caps, target, set, last);
    else
        return true;
    lastPixel_ = last;
    return drew || longEnough;
}

template <bool Upright>
bool TOutlineStroke::Steps(int a1, int b1, int a2, int b2, int caps, const TTarget& target, uint64_t& set,
                           TPixel& last)
{
    // One pixel a step along the line's longer axis (a; b across it); the
    // pixel where it meets the line before is neither set twice nor left
    // out.
    int dir = Upright ? kTopToBottom : kLeftToRight;
    bool swapped = false;
    if (a1 > a2) {
        swapped = true;
        std::swap(a1, a2);
        std::swap(b1, b2);
        caps = SwapCaps(caps);
        dir = Upright ? kBottomToTop : kRightToLeft;
    }
    const TFixed inc = FixedDiv(b2 - b1, a2 - a1);
    TFixed b = TFixed{b1} * (1 << 10);
    if ((lastDir_ ^ (Upright ? kVertical : kHorizontal)) == dir)
        caps |= swapped ? kCapEnd : kCapBegin;
    CapAdjust(caps, a1, a2, b, inc);
    int a = (a1 + 32) >> 6, as = (a2 + 32) >> 6;
    const int round = inc > 0 ? 32 : 0;
    if ((caps & kCapBegin) && (Upright ? lastPixel_.y : lastPixel_.x) == a + 1)
        a++;
    if (a == as)
        return false;
    b += ((a * (1 << 6)) + round - a1) * inc >> 6;
    TPixel first = At<Upright>(a, static_cast<int>(b >> 16));
    last = At<Upright>(as - 1, static_cast<int>((b + (as - a - 1) * inc) >> 16));
    if (swapped)
        std::swap(first, last);
    const bool axisAligned = std::abs(inc) < (1 << 14);
    if (lastPixel_.x > INT_MIN) {
        if (first.x == lastPixel_.x && first.y == lastPixel_.y) {
            if (swapped) {
                --as;
            } else {
                ++a;
                b += inc;
            }
        } else if (lastDir_ != dir &&
                   (((axisAligned && lastAxisAligned_) && lastPixel_.x != first.x && lastPixel_.y != first.y) ||
                    (std::abs(lastPixel_.x - first.x) > 1 || std::abs(lastPixel_.y - first.y) > 1))) {
            if (swapped) {
                ++as;
            } else {
                --a;
                b -= inc;
            }
        } else if (lastDir_ == dir && std::abs(lastPixel_.x - first.x) <= 1 && std::abs(lastPixel_.y - first.y) > 1) {
            // (Across the columns for either axis, as the painter does.)
            b += inc >> 1;
            const int across = static_cast<int>(swapped ? b >> 16 : (b + (as - a - 1) * inc) >> 16);
            (Upright ? last.x : last.y) = across;
        }
    }
    lastDir_ = dir;
    lastAxisAligned_ = axisAligned;
    do {
        const TPixel p = At<Upright>(a, static_cast<int>(b >> 16));
        Set(p.x, p.y, target, set);
        b += inc;
    } while (++a < as);
    return true;
}
