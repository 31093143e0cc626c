// The thin line's rule worked out slowly, cell by cell, from its statement
// (see core/view/OutlineStroke.h): device point (X, Y) is the top-left
// corner of pixel (X, Y); an edge sets, in each cell m along its longer axis
// from its start's up to but not its end's, the pixel of the largest cell
// across that the edge meets while m <= major < m + 1/2. Each value is
// worked out on its own as an exact fraction, with no steps and no cut.
#pragma once

#include <QPoint>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vortest {

__extension__ typedef __int128 TLineWide;

// floor(num / den) for den > 0.
inline TLineWide LineFloor(TLineWide num, TLineWide den)
{
    const TLineWide q = num / den;
    return num % den != 0 && num < 0 ? q - 1 : q;
}

// The pixels within width x height that the edge from p to q sets, in the
// order of its cells.
inline std::vector<QPoint> LinePixels(QPoint p, QPoint q, int width, int height)
{
    std::vector<QPoint> pixels;
    const int64_t dx = int64_t{q.x()} - p.x(), dy = int64_t{q.y()} - p.y();
    if (dx == 0 && dy == 0)
        return pixels;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t a1 = xMajor ? p.x() : p.y(), b1 = xMajor ? p.y() : p.x();
    const int64_t a2 = xMajor ? q.x() : q.y();
    const int64_t da = xMajor ? dx : dy, db = xMajor ? dy : dx;
    const int64_t extentA = xMajor ? width : height, extentB = xMajor ? height : width;
    const int64_t dir = da > 0 ? 1 : -1;
    // Only the cells within the picture's columns (rows) are looked at.
    const int64_t from = dir > 0 ? std::max<int64_t>(a1, 0) : std::min<int64_t>(a1, extentA - 1);
    const int64_t to = dir > 0 ? std::min<int64_t>(a2 - 1, extentA - 1) : std::max<int64_t>(a2 + 1, 0);
    for (int64_t m = from; dir > 0 ? m <= to : m >= to; m += dir) {
        // The value across at major v: b1 + db (v - a1) / da, here as
        // (2 b1 da + db (2 (v - a1))) / (2 da) for v = m and v = m + 1/2.
        TLineWide den = TLineWide{2} * da;
        TLineWide atStart = TLineWide{2} * b1 * da + TLineWide{db} * 2 * (m - a1);
        TLineWide atMiddle = atStart + db;
        if (den < 0) {
            den = -den;
            atStart = -atStart;
            atMiddle = -atMiddle;
        }
        TLineWide cell;
        if (atMiddle > atStart)
            cell = -LineFloor(-atMiddle, den) - 1; // the cell below a value reached but not met
        else
            cell = LineFloor(atStart, den); // the cell holding the value at the start
        if (cell < 0 || cell >= extentB)
            continue;
        const int c = static_cast<int>(cell), major = static_cast<int>(m);
        pixels.push_back(xMajor ? QPoint(major, c) : QPoint(c, major));
    }
    return pixels;
}

// The closed outline's pixels as a width x height array of flags (row by
// row).
inline std::vector<uint8_t> LineOutline(const QPoint* points, int64_t n, int width, int height)
{
    std::vector<uint8_t> set(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int64_t i = 0; i < n; ++i) {
        const QPoint p = points[i], q = points[(i + 1) % n];
        for (const QPoint& pixel : LinePixels(p, q, width, height))
            set[static_cast<size_t>(pixel.y()) * static_cast<size_t>(width) + static_cast<size_t>(pixel.x())] = 1;
    }
    return set;
}

} // namespace vortest
