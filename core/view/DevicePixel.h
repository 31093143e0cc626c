// Pixels from view coordinates, for every canvas of the view: the screen's
// drawing threads, the view window's own marks and the picture canvas.
#pragma once

#include "foundation/KtGeometry.h"

#include <QLine>

#include <algorithm>

// Places farther off than this many pixels are held at it, on their own
// side: an int holds them, and the painter's and the stamps' sums over
// device points never overflow. An axis-parallel line through a held place
// runs on as before; a slanted one is cut to the window first (CutOutline).
inline constexpr double kDeviceLimit = 1 << 28;

// A coordinate already in pixels from the window's corner, rounded half away
// from zero.
inline int DevicePixel(double v)
{
    v = std::clamp(v, -kDeviceLimit, kDeviceLimit);
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// The edges of the closed outline of `n` corners (x, y pairs) that meet the
// window {xmin, ymin, xmax, ymax}, each cut to it and then turned into
// pixels by `device` (a view point to its pixel); their count, at most n.
template <class TDevice>
int CutOutline(const double* xy, int n, const double* window, TDevice device, QLine* edges)
{
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        double x1 = xy[2 * i], y1 = xy[2 * i + 1], x2 = xy[2 * j], y2 = xy[2 * j + 1];
        if (LineClip(x1, y1, x2, y2, window[0], window[1], window[2], window[3]))
            edges[count++] = QLine(device(x1, y1), device(x2, y2));
    }
    return count;
}
