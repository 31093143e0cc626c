// The renderer of a view: it keeps the pictures that make up a frame (the
// layer picture of the drawing threads, the parent objects, the overlay of
// temporary drawings and the two rulers) and composes them with the mask,
// wafer, bounds, grid, guide lines, comment markers and scroll bars into the
// frame that the view shows in its paint event.
//
// Everything is drawn with QPainter on QImage; the name and operations are
// those of the renderer the view was designed around.
#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <cstdint>
#include <memory>

class TQ6PaintBox;
class TQ5Grid;
class TQ6GuideLines;

// A length in micrometres for a ruler label: 2500 -> "2.5", -12345 ->
// "-12.345", values within 0.0005 nm -> "0". Writes at most length - 1
// characters and answers how many.
int sprint_value_microns(char16_t* buffer, int length, double value);

class TQ6D2DCanvas {
public:
    explicit TQ6D2DCanvas(TQ6PaintBox* view);
    ~TQ6D2DCanvas();
    TQ6D2DCanvas(const TQ6D2DCanvas&) = delete;
    TQ6D2DCanvas& operator=(const TQ6D2DCanvas&) = delete;

    TQ6PaintBox* view;
    int width = 0, height = 0;
    double scale = 0;
    float scaleX = 1, scaleY = 1;
    bool useHighDPI = true;
    int32_t rulerColor = 0xC0C0C0;
    bool black = false;
    int rulerThickness = 28;

    // Makes or updates everything for a frame of that size; true when the
    // layer picture must be drawn anew.
    bool PrepareDrawing(int width, int height, double scale);
    void InitializeGDITargets();
    // The layer and parent pictures into which the layout copies what its
    // drawing threads drew (null when not made).
    QImage* GetSymbolDC();
    void ReleaseSymbolDC() {}
    QImage* GetParentDC();
    void ReleaseParentDC() {}
    // Whether `picture` (the layer or the parent picture) was made since
    // the last question about it and holds the background of `black`
    // alone: made, it was filled so, and only the frame's threads draw in
    // it. Answered once a picture.
    bool TakeFresh(const QImage* picture, bool black);
    // While a partial repaint draws the layer picture anew, frames show a
    // copy of the picture as it was: the threads clear and redraw all of it,
    // and a frame composed meanwhile would show a half-drawn layout.
    void HoldPicture();
    void ReleasePicture() { held_ = QImage(); }
    bool PictureHeld() const { return !held_.isNull(); }
    // A snapshot of the view scaled to cx x cy (top-left part of the aspect).
    void GetBitmap(QImage* bitmap, int cx, int cy);
    // Centre of the pixel holding a point.
    float XtoDP(double x) const;
    float YtoDP(double y) const;

    void CreateGridBrush();
    void CreateRulerBGBrush(int32_t color);
    void CreateTextBGBrush();
    void CreateWaferBrush();
    void CreateMaskBrush();
    void CreateSymbolBoundsBrush();
    void CreateSymbolBoundsStyle();
    static Qt::PenStyle DashStyle(int style);
    void ReleaseBrushes();
    void ReleaseGDITargets();
    void ReleaseAllResources();

    // Compose a frame with the overlay, or without comment markers clearing
    // the overlay, and show it.
    void UpdateOverlay();
    void ClearOverlay();
    // The overlay target for the view's temporary drawings.
    QPainter* BeginOverlay(bool clear);
    void EndOverlay();

    void DrawMask(QPainter& p);
    void DrawWafer(QPainter& p);
    void DrawSymbolBounds(QPainter& p, double xmin, double ymin, double xmax, double ymax);
    void DrawGrid(QPainter& p, TQ5Grid* grid);
    void DrawVGuideLines(QPainter& p, const TQ6GuideLines* lines);
    void DrawHGuideLines(QPainter& p, const TQ6GuideLines* lines);
    void DrawRulers();
    // A 1-2-5 step for a raw step and range; answers the interval count.
    static int CalcNiceStep(double* step, double* first, double* last, int* count, int* minor);
    void DrawVScrollBar(QPainter& p, int thickness, int thumbCentre, int part);
    void DrawHScrollBar(QPainter& p, int thickness, int thumbCentre, int part);

    bool HasDeviceContext() const { return ready_; }
    const QImage& Frame() const { return frame_; }
    const QImage& Overlay() const { return overlay_; }
    // Brushes and colours of the overlay.
    QColor gridColor, textColor, waferColor, maskColor, boundsColor, labelColor, labelBackColor, guideColor,
        rulerBrush;
    QBrush maskBrush;
    Qt::PenStyle boundsStyle = Qt::DotLine;
    QPen GuidePen(double width) const;

private:
    void Compose(bool withOverlay);
    double Sx() const;
    double Sy() const;

    bool ready_ = false;
    bool brushes_ = false;
    QImage frame_, layout_, held_, parent_, overlay_, hRuler_, vRuler_, commentIcon_;
    // The memory of the layer and parent pictures as made and filled, and
    // the background they were filled with, until asked (see TakeFresh).
    struct TFresh {
        const uchar* bits = nullptr;
        bool black = false;
    };
    TFresh freshLayout_, freshParent_;
    std::unique_ptr<QPainter> overlayPainter_;
};
