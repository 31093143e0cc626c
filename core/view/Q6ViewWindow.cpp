/*
 * Keeps the rectangle of model space that a view shows, maps it to pixels, and zooms, steps and
 * pans it. Those moves each work out a new rectangle and end in SetIfChanged, which does nothing
 * when the edges are the same; ShowSymbolWindow goes to ApplyWindow directly. ApplyWindow orders
 * the edges, has CheckMinMax limit them and derive XScale and YScale, then calls WindowChanged.
 * The conversions depend on those edges and scales. Zoom history is a linked list held by the
 * caller, newest level first, passed by reference because zooming pushes and pops its head.
 */
#include "core/view/Q6ViewWindow.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/view/DevicePixel.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>

void PopZoomLevel(TVorZoomLevel*& history)
{
    if (!history)
        return;
    // The next level is read before the delete, since the node holding it is gone afterwards.
    TVorZoomLevel* older = history->GetNextLevel();
    delete history;
    history = older;
}

void FreeZoomLevels(TVorZoomLevel*& history)
{
    while (history)
        PopZoomLevel(history);
}

int TQ6ViewWindow::XtoDP(double x) const
{
    return DevicePixel((x - Xmin) * XScale);
}

int TQ6ViewWindow::YtoDP(double y) const
{
    // Model y grows upward and pixel y downward, so the distance is measured down from Ymax.
    return DevicePixel((Ymax - y) * YScale);
}

void TQ6ViewWindow::MPtoDP(double& x, double& y) const
{
    x = XtoDP(x);
    y = YtoDP(y);
}

void TQ6ViewWindow::MPtoDP(double* points, unsigned n) const
{
    for (unsigned i = 0; i < n; ++i)
        MPtoDP(points[2 * i], points[2 * i + 1]);
}

unsigned TQ6ViewWindow::ClippedRoom(unsigned n)
{
    // Each of the four clipping passes may add half the points it is given.
    return n * 6 + 8;
}

// Clips only when `bounds` (xmin, ymin, xmax, ymax of the points) leaves the window, and does so
// on a copy, so the caller's points stay unchanged. `out` needs room for ClippedRoom(n) points.
// Returns the number of points written, 0 when clipping leaves nothing.
int TQ6ViewWindow::MPtoDP(const double* points, const double* bounds, TQ6Point* out, unsigned n) const
{
    std::vector<double> copy;
    const double* pts = points;
    if (bounds[0] < Xmin || bounds[1] < Ymin || bounds[2] > Xmax || bounds[3] > Ymax) {
        copy.assign(points, points + 2 * size_t{n});
        auto clip = [&](unsigned (*pass)(double*, unsigned, double), double limit) {
            // Sized anew from the current n before each pass, because a pass writes its result in
            // place: 4 points get 14 doubles, room for 7 points.
            copy.resize(2 * size_t{n} + n + 2);
            n = pass(copy.data(), n, limit);
        };
        if (bounds[0] < Xmin)
            clip(PolyClipLeft, Xmin);
        if (n && bounds[3] > Ymax)
            clip(PolyClipTop, Ymax);
        if (n && bounds[2] > Xmax)
            clip(PolyClipRight, Xmax);
        if (n && bounds[1] < Ymin)
            clip(PolyClipBottom, Ymin);
        if (n == 0)
            return 0;
        pts = copy.data();
    }
    int count = 0;
    for (unsigned i = 0; i < n; ++i) {
        const TQ6Point p{XtoDP(pts[2 * i]), YtoDP(pts[2 * i + 1])};
        // Neighbours that fall on the same pixel are merged; the last point is not compared with
        // the first, so those two may be equal.
        if (count && out[count - 1] == p)
            continue;
        out[count++] = p;
    }
    return count;
}

bool TQ6ViewWindow::IsVisible(const double* b) const
{
    return !(b[0] > Xmax || b[1] > Ymax || Xmin > b[2] || Ymin > b[3]);
}

bool TQ6ViewWindow::IsVisible(double* bounds, const double* points, int n) const
{
    ::GetMinMax(points, n, bounds[0], bounds[1], bounds[2], bounds[3]);
    return IsVisible(bounds);
}

void TQ6ViewWindow::GetMinMax(double& xmin, double& ymin, double& xmax, double& ymax) const
{
    xmin = Xmin;
    ymin = Ymin;
    xmax = Xmax;
    ymax = Ymax;
}

int TQ6ViewWindow::RulerBand() const
{
    return ShowRulers ? static_cast<int>(ScaleFactor * kRulerBand) : 0;
}

void TQ6ViewWindow::ApplyWindow(double x1, double y1, double x2, double y2)
{
    Xmin = std::min(x1, x2);
    Xmax = std::max(x1, x2);
    Ymin = std::min(y1, y2);
    Ymax = std::max(y1, y2);
    // Must come before the centre and WindowChanged, as it may still move the edges and it sets
    // the scales.
    CheckMinMax();
    CenterX = (Xmin + Xmax) * 0.5;
    CenterY = (Ymin + Ymax) * 0.5;
    WindowChanged();
}

void TQ6ViewWindow::CheckMinMax()
{
    const double w = std::fabs(Xmax - Xmin), h = std::fabs(Ymax - Ymin);
    // An edge beyond the world is pulled back and the opposite edge moves along, keeping the
    // extent: -kWorld - 10 to -kWorld + 90 becomes -kWorld to -kWorld + 100. An extent of 2 *
    // kWorld or more leaves the opposite edge in place.
    auto limit = [](double& lo, double& hi, double extent) {
        if (lo < -kWorld) {
            lo = -kWorld;
            if (extent < 2 * kWorld)
                hi = -kWorld + extent;
        }
        if (hi > kWorld) {
            hi = kWorld;
            if (extent < 2 * kWorld)
                lo = kWorld - extent;
        }
    };
    limit(Xmin, Xmax, w);
    limit(Ymin, Ymax, h);
    // The minimum extent keeps the divisions below from dividing by zero.
    if (Xmax - Xmin < 0.01)
        Xmax = Xmin + 0.01;
    if (Ymax - Ymin < 0.01)
        Ymax = Ymin + 0.01;
    const double W = PixelWidth, H = PixelHeight;
    if (LockAspect && W > 0 && H > 0) {
        const double ww = Xmax - Xmin, hh = Ymax - Ymin;
        // Splits the correction between both sides, so centre and area stay the same. With equal
        // DPI, 800 x 400 pixels and a 100 x 100 window, t is about 0.707, giving 141.4 x 70.7 and
        // a scale near 5.66 on both axes.
        const double t = std::sqrt((H / DpiY) / (W / DpiX) / (hh / ww));
        const double cx = (Xmin + Xmax) * 0.5, cy = (Ymin + Ymax) * 0.5;
        const double nw = ww / t, nh = hh * t;
        Xmin = cx - nw * 0.5;
        Xmax = cx + nw * 0.5;
        Ymin = cy - nh * 0.5;
        Ymax = cy + nh * 0.5;
    }
    XScale = W / (Xmax - Xmin);
    YScale = H / (Ymax - Ymin);
}

double TQ6ViewWindow::AspectFactor(double w, double h, int band) const
{
    const double W = PixelWidth - band, H = PixelHeight - band;
    // A factor of 1.0 leaves the rectangle's shape alone. Otherwise, above 1 means too flat for
    // the view and below 1 too tall.
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0)
        return 1.0;
    return (H / DpiY) / (W / DpiX) / (h / w);
}

bool TQ6ViewWindow::SetIfChanged(double x1, double y1, double x2, double y2)
{
    if (x1 == Xmin && y1 == Ymin && x2 == Xmax && y2 == Ymax)
        return false;
    ApplyWindow(x1, y1, x2, y2);
    return true;
}

bool TQ6ViewWindow::ZoomInWindow(double x1, double y1, double x2, double y2, TVorZoomLevel*& history)
{
    double xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    double ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    if (xmax - xmin < kMinZoomExtent || ymax - ymin < kMinZoomExtent) {
        ShowQ6Message(u"Maximum zoom level is reached.", 3);
        return false;
    }
    // The first zoom also stores the window being left, so that zooming out has a level to return
    // to.
    if (!history && (xmin != Xmin || ymin != Ymin || xmax != Xmax || ymax != Ymax))
        history = new TVorZoomLevel(Xmin, Ymin, Xmax, Ymax, nullptr);
    if (LockAspect) {
        const int b = RulerBand();
        double w = xmax - xmin, h = ymax - ymin;
        const double d = AspectFactor(w, h, b);
        const double cx = (xmin + xmax) * 0.5, cy = (ymin + ymax) * 0.5;
        // Only the short side grows, so the requested area stays inside. With equal DPI, 820 x 420
        // pixels, a band of 20 and a 100 x 100 request, d is 0.5 and w becomes 200; the band then
        // adds 5 at the top and 5 at the left, and 205 x 105 gives a scale of 4 on both axes.
        if (d > 1)
            h *= d;
        else
            w /= d;
        xmin = cx - w * 0.5;
        xmax = cx + w * 0.5;
        ymin = cy - h * 0.5;
        ymax = cy + h * 0.5;
        if (PixelHeight - b > 0 && PixelWidth - b > 0) {
            ymax += h * b / (PixelHeight - b);
            xmin -= w * b / (PixelWidth - b);
        }
    }
    SetIfChanged(xmin, ymin, xmax, ymax);
    history = new TVorZoomLevel(xmin, ymin, xmax, ymax, history);
    return true;
}

void TQ6ViewWindow::ZoomInAtPixels(int px1, int py1, int px2, int py2, TVorZoomLevel*& history)
{
    if (px1 != px2 || py1 != py2) {
        ZoomInWindow(DPtoX(px1), DPtoY(py1), DPtoX(px2), DPtoY(py2), history);
        return;
    }
    // Equal pixels mean a click: the area beside the rulers is halved around that point. Without
    // rulers, a click at 20 in 0 to 100 gives 10 to 60, so the point stays at 20% of the width.
    double mx = Xmin, my = Ymax;
    if (ShowRulers) {
        const int b = RulerBand();
        mx = Xmin + b / XScale;
        my = Ymax - b / YScale;
    }
    const double px = DPtoX(px1), py = DPtoY(py1);
    ZoomInWindow(px - (px - mx) * 0.5, py - (py - Ymin) * 0.5, px + (Xmax - px) * 0.5, py + (my - py) * 0.5,
                 history);
}

void TQ6ViewWindow::ZoomOutWindow(TVorZoomLevel*& history)
{
    // The head is the level now shown, so it goes first and the one beneath it is restored; with
    // none left the window doubles.
    PopZoomLevel(history);
    double xmin, ymin, xmax, ymax;
    if (history) {
        history->GetZoomArea(xmin, ymin, xmax, ymax);
    } else {
        auto twice = [](double lo, double hi, double& nlo, double& nhi) {
            // Half the extent is added on each side, so 0 to 100 becomes -50 to 150. Near a world
            // edge the window is pinned there, and 4 * o is its doubled extent.
            const double o = std::min(0.5 * (hi - lo), 1e9);
            if (lo - o < -kWorld) {
                nlo = -kWorld;
                nhi = -kWorld + 4 * o;
            } else if (hi + o > kWorld) {
                nlo = kWorld - 4 * o;
                nhi = kWorld;
            } else {
                nlo = lo - o;
                nhi = hi + o;
            }
        };
        twice(Xmin, Xmax, xmin, xmax);
        twice(Ymin, Ymax, ymin, ymax);
    }
    SetIfChanged(xmin, ymin, xmax, ymax);
}

void TQ6ViewWindow::ZoomOutAtPixel(int px, int py, TVorZoomLevel*& history)
{
    PopZoomLevel(history);
    double f = 2.0;
    if (history) {
        double xmin, ymin, xmax, ymax;
        history->GetZoomArea(xmin, ymin, xmax, ymax);
        // Only the size of the older level is used, not its place: the pixel's point keeps its
        // relative position unless a side is cut at the world's edge. From 0 to 100 with an older
        // width of 400, f is 4 and a point at 25 gives -75 to 325.
        f = (xmax - xmin) / (Xmax - Xmin);
    }
    const double cx = DPtoX(px), cy = DPtoY(py);
    SetIfChanged(std::max(cx - (cx - Xmin) * f, -kWorld), std::max(cy - (cy - Ymin) * f, -kWorld),
                 std::min(cx + (Xmax - cx) * f, kWorld), std::min(cy + (Ymax - cy) * f, kWorld));
}

void TQ6ViewWindow::Step(int dx, int dy)
{
    // One unit moves the window by 5% of its extent; positive dy moves it up in the model.
    const double sx = dx * (Xmax - Xmin) / 20, sy = dy * (Ymax - Ymin) / 20;
    SetIfChanged(Xmin + sx, Ymin + sy, Xmax + sx, Ymax + sy);
}

void TQ6ViewWindow::PanPixels(TQ6Point from, TQ6Point to)
{
    auto shift = [](double& lo, double& hi, double d) {
        const double extent = hi - lo;
        if (d >= 0) {
            if (hi > kWorld - d) {
                lo = kWorld - extent;
                hi = kWorld;
                return;
            }
        } else if (lo < -kWorld + d) {
            lo = -kWorld;
            hi = -kWorld + extent;
            return;
        }
        lo += d;
        hi += d;
    };
    double xmin = Xmin, xmax = Xmax, ymin = Ymin, ymax = Ymax;
    // The window moves against the drag, so the drawing follows the pointer; y has the opposite
    // sign because pixel y runs downward.
    shift(xmin, xmax, (from.x - to.x) / XScale);
    shift(ymin, ymax, (to.y - from.y) / YScale);
    SetIfChanged(xmin, ymin, xmax, ymax);
}

void TQ6ViewWindow::ShowSymbolWindow(const TVorZoomLevel* history, bool empty, double xmin, double ymin,
                                     double xmax, double ymax)
{
    // A stored level wins over the bounds passed in, which are then overwritten.
    if (history) {
        history->GetZoomArea(xmin, ymin, xmax, ymax);
    } else if (empty) {
        xmin = ymin = -1e5;
        xmax = ymax = 1e5;
    } else {
        auto widen = [](double& lo, double& hi) {
            // A flat extent is opened around its value before the 2% margin is added: a single
            // point at 0 ends as -104000 to 104000.
            if (hi - lo <= 0) {
                const double v = lo;
                lo = v - 1e5;
                hi = v + 1e5;
            }
            const double m = (hi - lo) / 50;
            lo -= m;
            hi += m;
        };
        widen(xmin, xmax);
        widen(ymin, ymax);
        if (LockAspect) {
            double w = xmax - xmin, h = ymax - ymin;
            const double d = AspectFactor(w, h, 0);
            const double cx = (xmin + xmax) * 0.5, cy = (ymin + ymax) * 0.5;
            if (d > 1)
                h *= d;
            else
                w /= d;
            xmin = cx - w * 0.5;
            xmax = cx + w * 0.5;
            ymin = cy - h * 0.5;
            ymax = cy + h * 0.5;
        }
    }
    // Applied without comparing, so WindowChanged is called even when the edges equal those
    // already shown.
    ApplyWindow(xmin, ymin, xmax, ymax);
}
