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

} // namespace

bool TOutlineFill::Begin(const QPoint* points, int64_t n, int width, int height, bool winding)
{
    lines_.clear();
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
        const QPoint& a = points[i - 1];
        const QPoint& b = points[i < n ? i : 0];
        if (i == n && closed)
            break;
        MergeLine(a.x() * kSubpixel, a.y() * kSubpixel, b.x() * kSubpixel, b.y() * kSubpixel);
    }
    std::sort(lines_.begin(), lines_.end(), [](const TLine& l, const TLine& r) { return l.top < r.top; });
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
    while (nextLine_ < lines_.size() && lines_[nextLine_].top < y1)
        active_.push_back(static_cast<uint32_t>(nextLine_++));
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
    if (x1 < xmin_) {
        if (x2 <= xmin_)
            return lastPixel_.x = INT_MIN, true;
        y1 += (y2 - y1) / (x2 - x1) * (xmin_ - x1);
        x1 = xmin_;
    } else if (x1 > xmax_) {
        if (x2 >= xmax_)
            return lastPixel_.x = INT_MIN, true;
        y1 += (y2 - y1) / (x2 - x1) * (xmax_ - x1);
        x1 = xmax_;
    }
    if (x2 < xmin_) {
        lastPixel_.x = INT_MIN;
        y2 += (y2 - y1) / (x2 - x1) * (xmin_ - x2);
        x2 = xmin_;
    } else if (x2 > xmax_) {
        lastPixel_.x = INT_MIN;
        y2 += (y2 - y1) / (x2 - x1) * (xmax_ - x2);
        x2 = xmax_;
    }
    if (y1 < ymin_) {
        if (y2 <= ymin_)
            return lastPixel_.x = INT_MIN, true;
        x1 += (x2 - x1) / (y2 - y1) * (ymin_ - y1);
        y1 = ymin_;
    } else if (y1 > ymax_) {
        if (y2 >= ymax_)
            return lastPixel_.x = INT_MIN, true;
        x1 += (x2 - x1) / (y2 - y1) * (ymax_ - y1);
        y1 = ymax_;
    }
    if (y2 < ymin_) {
        lastPixel_.x = INT_MIN;
        x2 += (x2 - x1) / (y2 - y1) * (ymin_ - y2);
        y2 = ymin_;
    } else if (y2 > ymax_) {
        lastPixel_.x = INT_MIN;
        x2 += (x2 - x1) / (y2 - y1) * (ymax_ - y2);
        y2 = ymax_;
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
    int x1 = ToSubpixel(rx1), y1 = ToSubpixel(ry1), x2 = ToSubpixel(rx2), y2 = ToSubpixel(ry2);
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    if (dx < dy) {
        bool swapped = false;
        if (y1 > y2) {
            swapped = true;
            std::swap(y1, y2);
            std::swap(x1, x2);
        }
        const TFixed xinc = FixedDiv(x2 - x1, y2 - y1);
        TFixed x = TFixed{x1} * (1 << 10);
        const int y = (y1 + 32) >> 6, ys = (y2 + 32) >> 6;
        const int round = xinc > 0 ? 32 : 0;
        if (y != ys) {
            x += ((y * (1 << 6)) + round - y1) * xinc >> 6;
            if (swapped) {
                lastPixel_ = {static_cast<int>(x >> 16), y};
                lastDir_ = kBottomToTop;
            } else {
                lastPixel_ = {static_cast<int>((x + (ys - y - 1) * xinc) >> 16), ys - 1};
                lastDir_ = kTopToBottom;
            }
            lastAxisAligned_ = std::abs(xinc) < (1 << 14);
        }
    } else {
        if (!dx)
            return;
        bool swapped = false;
        if (x1 > x2) {
            swapped = true;
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const TFixed yinc = FixedDiv(y2 - y1, x2 - x1);
        TFixed y = TFixed{y1} * (1 << 10);
        const int x = (x1 + 32) >> 6, xs = (x2 + 32) >> 6;
        const int round = yinc > 0 ? 32 : 0;
        if (x != xs) {
            y += ((x * (1 << 6)) + round - x1) * yinc >> 6;
            if (swapped) {
                lastPixel_ = {x, static_cast<int>(y >> 16)};
                lastDir_ = kRightToLeft;
            } else {
                lastPixel_ = {xs - 1, static_cast<int>((y + (xs - x - 1) * yinc) >> 16)};
                lastDir_ = kLeftToRight;
            }
            lastAxisAligned_ = std::abs(yinc) < (1 << 14);
        }
    }
}

bool TOutlineStroke::Line(double rx1, double ry1, double rx2, double ry2, int caps, const TTarget& target,
                          uint64_t& set)
{
    // True when the line set pixels or was long enough to; the pixel where
    // it meets the line before is neither set twice nor left out.
    bool drew = std::abs(rx2 - rx1) + std::abs(ry2 - ry1) >= 1.0;
    if (ClipLine(rx1, ry1, rx2, ry2))
        return true;
    int x1 = ToSubpixel(rx1), y1 = ToSubpixel(ry1), x2 = ToSubpixel(rx2), y2 = ToSubpixel(ry2);
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    TPixel last = lastPixel_;
    if (dx < dy) {
        int dir = kTopToBottom;
        bool swapped = false;
        if (y1 > y2) {
            swapped = true;
            std::swap(y1, y2);
            std::swap(x1, x2);
            caps = SwapCaps(caps);
            dir = kBottomToTop;
        }
        const TFixed xinc = FixedDiv(x2 - x1, y2 - y1);
        TFixed x = TFixed{x1} * (1 << 10);
        if ((lastDir_ ^ kVertical) == dir)
            caps |= swapped ? kCapEnd : kCapBegin;
        CapAdjust(caps, y1, y2, x, xinc);
        int y = (y1 + 32) >> 6, ys = (y2 + 32) >> 6;
        const int round = xinc > 0 ? 32 : 0;
        if ((caps & kCapBegin) && lastPixel_.y == y + 1)
            y++;
        if (y != ys) {
            x += ((y * (1 << 6)) + round - y1) * xinc >> 6;
            TPixel first{static_cast<int>(x >> 16), y};
            last = {static_cast<int>((x + (ys - y - 1) * xinc) >> 16), ys - 1};
            if (swapped)
                std::swap(first, last);
            const bool axisAligned = std::abs(xinc) < (1 << 14);
            if (lastPixel_.x > INT_MIN) {
                if (first.x == lastPixel_.x && first.y == lastPixel_.y) {
                    if (swapped) {
                        --ys;
                    } else {
                        ++y;
                        x += xinc;
                    }
                } else if (lastDir_ != dir &&
                           (((axisAligned && lastAxisAligned_) && lastPixel_.x != first.x && lastPixel_.y != first.y) ||
                            (std::abs(lastPixel_.x - first.x) > 1 || std::abs(lastPixel_.y - first.y) > 1))) {
                    if (swapped) {
                        ++ys;
                    } else {
                        --y;
                        x -= xinc;
                    }
                } else if (lastDir_ == dir &&
                           (std::abs(lastPixel_.x - first.x) <= 1 && std::abs(lastPixel_.y - first.y) > 1)) {
                    x += xinc >> 1;
                    if (swapped)
                        last.x = static_cast<int>(x >> 16);
                    else
                        last.x = static_cast<int>((x + (ys - y - 1) * xinc) >> 16);
                }
            }
            lastDir_ = dir;
            lastAxisAligned_ = axisAligned;
            do {
                Set(static_cast<int>(x >> 16), y, target, set);
                x += xinc;
            } while (++y < ys);
            drew = true;
        }
    } else {
        if (!dx)
            return true;
        int dir = kLeftToRight;
        bool swapped = false;
        if (x1 > x2) {
            swapped = true;
            std::swap(x1, x2);
            std::swap(y1, y2);
            caps = SwapCaps(caps);
            dir = kRightToLeft;
        }
        const TFixed yinc = FixedDiv(y2 - y1, x2 - x1);
        TFixed y = TFixed{y1} * (1 << 10);
        if ((lastDir_ ^ kHorizontal) == dir)
            caps |= swapped ? kCapEnd : kCapBegin;
        CapAdjust(caps, x1, x2, y, yinc);
        int x = (x1 + 32) >> 6, xs = (x2 + 32) >> 6;
        const int round = yinc > 0 ? 32 : 0;
        if ((caps & kCapBegin) && lastPixel_.x == x + 1)
            x++;
        if (x != xs) {
            y += ((x * (1 << 6)) + round - x1) * yinc >> 6;
            TPixel first{x, static_cast<int>(y >> 16)};
            last = {xs - 1, static_cast<int>((y + (xs - x - 1) * yinc) >> 16)};
            if (swapped)
                std::swap(first, last);
            const bool axisAligned = std::abs(yinc) < (1 << 14);
            if (lastPixel_.x > INT_MIN) {
                if (first.x == lastPixel_.x && first.y == lastPixel_.y) {
                    if (swapped) {
                        --xs;
                    } else {
                        ++x;
                        y += yinc;
                    }
                } else if (lastDir_ != dir &&
                           (((axisAligned && lastAxisAligned_) && lastPixel_.x != first.x && lastPixel_.y != first.y) ||
                            (std::abs(lastPixel_.x - first.x) > 1 || std::abs(lastPixel_.y - first.y) > 1))) {
                    if (swapped) {
                        ++xs;
                    } else {
                        --x;
                        y -= yinc;
                    }
                } else if (lastDir_ == dir &&
                           (std::abs(lastPixel_.x - first.x) <= 1 && std::abs(lastPixel_.y - first.y) > 1)) {
                    y += yinc >> 1;
                    if (swapped)
                        last.y = static_cast<int>(y >> 16);
                    else
                        last.y = static_cast<int>((y + (xs - x - 1) * yinc) >> 16);
                }
            }
            lastDir_ = dir;
            lastAxisAligned_ = axisAligned;
            do {
                Set(x, static_cast<int>(y >> 16), target, set);
                y += yinc;
            } while (++x < xs);
            drew = true;
        }
    }
    lastPixel_ = last;
    return drew;
}
