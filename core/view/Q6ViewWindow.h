// The world window of a view and its arithmetic, apart from the widget.
//
// World coordinates are nanometres with y growing upwards; pixels grow
// downwards. The world is the square of +-2e9 nm. After every window change
// the corners are sorted, the window has passed `CheckMinMax` and the scales
// map it onto the pixel size.
#pragma once

#include <cstdint>
#include <vector>

class TVorZoomLevel;

struct TQ6Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TQ6Point&) const = default;
};

class TQ6ViewWindow {
public:
    static constexpr double kWorld = 2e9;
    // Device-independent thickness of the ruler bands.
    static constexpr int kRulerBand = 28;

    virtual ~TQ6ViewWindow() = default;

    double Xmin = -8e7, Ymin = -8e7, Xmax = 8e7, Ymax = 8e7;
    double XScale = 1.0, YScale = 1.0;   // pixels per nanometre
    double CenterX = 0, CenterY = 0;
    // Size of the drawing area in pixels and the dots per inch of the device.
    int32_t PixelWidth = 0, PixelHeight = 0;
    double DpiX = 96, DpiY = 96;
    double ScaleFactor = 0;   // of the monitor; 0 until known
    bool LockAspect = true;
    bool ShowRulers = true;

    // Rounded half away from zero.
    int XtoDP(double x) const;
    int YtoDP(double y) const;
    double DPtoX(int px) const { return px / XScale + Xmin; }
    double DPtoY(int py) const { return Ymax - py / YScale; }
    void MPtoDP(double& x, double& y) const;
    void MPtoDP(double* points, unsigned n) const;
    // A polygon with its box (xmin, ymin, xmax, ymax), clipped to the window
    // when it crosses an edge; consecutive equal pixels are kept once.
    // Answers the number of points written to `out` (room for what the
    // clipping yields is the caller's: see ClippedRoom).
    int MPtoDP(const double* points, const double* bounds, TQ6Point* out, unsigned n) const;
    static unsigned ClippedRoom(unsigned n);
    bool IsVisible(const double* bounds) const;
    bool IsVisible(double* bounds, const double* points, int n) const;
    double GetXpixelSize() const { return ScaleFactor / XScale; }
    double GetYpixelSize() const { return ScaleFactor / YScale; }
    void GetMinMax(double& xmin, double& ymin, double& xmax, double& ymax) const;
    // Pixels of the ruler band at the current scale factor (0 without rulers).
    int RulerBand() const;

    // Sorts and applies a window, then `WindowChanged`.
    void ApplyWindow(double x1, double y1, double x2, double y2);
    // Keeps the window inside the world, at least 0.01 nm wide and high,
    // with the pixel aspect when LockAspect is set; recomputes the scales.
    void CheckMinMax();

    // The navigation on a zoom history (newest level first). ZoomInWindow
    // answers false, showing "Maximum zoom level is reached.", for a
    // rectangle narrower or lower than 0.02 nm.
    bool ZoomInWindow(double x1, double y1, double x2, double y2, TVorZoomLevel*& history);
    static constexpr double kMinZoomExtent = 0.02;
    void ZoomInAtPixels(int px1, int py1, int px2, int py2, TVorZoomLevel*& history);
    void ZoomOutWindow(TVorZoomLevel*& history);
    void ZoomOutAtPixel(int px, int py, TVorZoomLevel*& history);
    void Step(int dx, int dy);   // by 1/20 of the window: -1, 0 or 1 per axis
    void PanPixels(TQ6Point from, TQ6Point to);
    // The window for a symbol: its newest zoom level, else +-1e5 for an empty
    // one, else its bounds with a margin. Always applied.
    void ShowSymbolWindow(const TVorZoomLevel* history, bool empty, double xmin, double ymin, double xmax,
                          double ymax);

protected:
    // After every applied window.
    virtual void WindowChanged() {}

private:
    bool SetIfChanged(double x1, double y1, double x2, double y2);
    // The aspect ratio factor D of the drawing area less `band` pixels.
    double AspectFactor(double w, double h, int band) const;
};

// Removes and frees the newest level of a zoom history.
void PopZoomLevel(TVorZoomLevel*& history);
void FreeZoomLevels(TVorZoomLevel*& history);
