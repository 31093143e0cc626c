#include "core/view/OutlineStroke.h"

#include "foundation/KtFloorDivide.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Products of a coordinate and a doubled length reach 2^65.
__extension__ typedef __int128 TWide;

using ktmath::CeilDiv;
using ktmath::FloorDiv;

// The pixels of one edge: `count` of them from `at`, a step of stepMajor
// apart, moved by stepMinor whenever the remainder r (0 <= r < e) runs
// over by its change g a step (|g| <= e).
template <class TPut>
void Walk(uchar* at, ptrdiff_t stepMajor, ptrdiff_t stepMinor, int64_t count, int64_t r, int64_t g, int64_t e,
          TPut put)
{
    for (;;) {
        put(at);
        if (--count == 0)
            return;
        at += stepMajor;
        r += g;
        if (r >= e) {
            r -= e;
            at += stepMinor;
        } else if (r < 0) {
            r += e;
            at -= stepMinor;
        }
    }
}

} // namespace

bool TOutlineStroke::Rectangle(int x, int y, int w, int h, int width, int height, const TSpanWriter& target)
{
    if (x < 0 || y < 0 || w < 1 || h < 1 || w > width - x || h > height - y)
        return false;
    const int right = x + w, bottom = y + h;
    const int length = std::min(right, width - 1) - x + 1;
    target.Span(x, y, length);
    if (bottom < height)
        target.Span(x, bottom, length);
    for (int row = y + 1; row < bottom; ++row) {
        target.Span(x, row, 1);
        if (right < width)
            target.Span(right, row, 1);
    }
    return true;
}

void TOutlineStroke::Begin(const QPoint* points, int64_t n, int width, int height)
{
    points_ = points;
    n_ = std::max<int64_t>(n, 0);
    next_ = 0;
    width_ = width;
    height_ = height;
    work_ = 0;
}

bool TOutlineStroke::Next(uint64_t work, const TSpanWriter& target)
{
    const uint64_t until = work > std::numeric_limits<uint64_t>::max() - work_ ? std::numeric_limits<uint64_t>::max()
                                                                                : work_ + work;
    // At least one edge a call, so that every call moves on.
    while (next_ < n_) {
        const QPoint p = points_[next_], q = points_[next_ + 1 < n_ ? next_ + 1 : 0];
        ++next_;
        work_ += 1 + static_cast<uint64_t>(Edge(p, q, target));
        if (work_ >= until)
            break;
    }
    return next_ < n_;
}

int64_t TOutlineStroke::Edge(QPoint p, QPoint q, const TSpanWriter& target)
{
    const int64_t dx = int64_t{q.x()} - p.x(), dy = int64_t{q.y()} - p.y();
    if (dx == 0 && dy == 0)
        return 0;
    if (std::max(p.x(), q.x()) < 0 || std::min(p.x(), q.x()) >= width_ || std::max(p.y(), q.y()) < 0 ||
        std::min(p.y(), q.y()) >= height_)
        return 0;
    const bool inside = std::min(p.x(), q.x()) >= 0 && std::max(p.x(), q.x()) < width_ &&
                        std::min(p.y(), q.y()) >= 0 && std::max(p.y(), q.y()) < height_;
    // Along the major axis (a) and across it (b).
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int64_t a1 = xMajor ? p.x() : p.y(), b1 = xMajor ? p.y() : p.x();
    const int64_t da = xMajor ? dx : dy, db = xMajor ? dy : dx;
    const int64_t extentA = xMajor ? width_ : height_, extentB = xMajor ? height_ : width_;
    const int64_t dir = da > 0 ? 1 : -1, length = da * dir;
    // The cell t steps from the start (0 <= t < length) is at major
    // a1 + dir t. With the minor growing along the major, the largest cell
    // the edge meets before the cell's middle is the one just below its
    // value there, b1 + db (2 t + dir) / (2 length), on the open side of a
    // whole value; otherwise the one that holds its value at the cell's
    // start, b1 + db t / length. Both are b1 + floor(w / e) with
    // w = g t + c, g = 2 db, e = 2 length: c = db dir - 1 and c = 0.
    const int64_t e = 2 * length, g = 2 * db, c = db * dir > 0 ? db * dir - 1 : 0;
    TWide first = 0, last = length - 1;
    int64_t across = 0, r = c;
    if (!inside) {
        // The cells within the picture's columns (rows when upright) ...
        if (dir > 0) {
            first = std::max<TWide>(first, -a1);
            last = std::min<TWide>(last, extentA - 1 - a1);
        } else {
            first = std::max<TWide>(first, a1 - (extentA - 1));
            last = std::min<TWide>(last, a1);
        }
        // ... whose pixels lie in its rows: -b1 e <= g t + c < (extentB - b1) e.
        const TWide low = TWide{-b1} * e - c, high = TWide{extentB - b1} * e - c;
        if (g > 0) {
            first = std::max(first, CeilDiv<TWide>(low, g));
            last = std::min(last, CeilDiv<TWide>(high, g) - 1);
        } else if (g < 0) {
            first = std::max(first, FloorDiv<TWide>(high, g) + 1);
            last = std::min(last, FloorDiv<TWide>(low, g));
        } else if (low > 0 || high <= 0) {
            return 0;
        }
        if (first > last)
            return 0;
        const TWide w = TWide{g} * first + c, whole = FloorDiv<TWide>(w, e);
        across = static_cast<int64_t>(whole);
        r = static_cast<int64_t>(w - whole * e);
    }
    const int64_t a = a1 + dir * static_cast<int64_t>(first), b = b1 + across;
    const int64_t x = xMajor ? a : b, y = xMajor ? b : a;
    const ptrdiff_t bytes = target.PixelBytes(), stride = target.Stride();
    const int64_t count = static_cast<int64_t>(last - first) + 1;
    uchar* const at = target.Bits() + y * stride + x * bytes;
    const ptrdiff_t stepMajor = dir * (xMajor ? bytes : stride), stepMinor = xMajor ? stride : bytes;
    if (!target.WithPut([&](auto put) { Walk(at, stepMajor, stepMinor, count, r, g, e, put); }))
        return 0;
    return count;
}
