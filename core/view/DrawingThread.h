// A drawing thread paints the objects of one layer into its own picture.
//
// The objects' `Draw` operations call the primitives below; they map layout
// coordinates (nanometres, y up) to pixel columns and rows of the target
// picture, skip what lies outside the visible window and draw what is
// smaller than a pixel as a short line.
#pragma once

#include "core/objects/VorTempMem.h"

#include <QPainter>

#include <mutex>

class QImage;

class TDrawingThread {
public:
    // Paints into `target` (not owned), which shows the window
    // (xmin, ymin)-(xmax, ymax) of the layout stretched over the picture.
    TDrawingThread(QImage* target, double xmin, double ymin, double xmax, double ymax);
    ~TDrawingThread();
    TDrawingThread(const TDrawingThread&) = delete;
    TDrawingThread& operator=(const TDrawingThread&) = delete;

    // Visible window in nanometres.
    double viewXmin = 0, viewYmin = 0, viewXmax = 0, viewYmax = 0;
    // Pixels per nanometre and nanometres per pixel.
    double scaleX = 1, scaleY = 1, pixelSizeX = 1, pixelSizeY = 1;
    int width = 0, height = 0;
    // The picture's painter (black pen and brush) and the lock around it.
    QPainter* dc = nullptr;
    std::mutex lock;
    // Scratch for outlines the objects generate while drawing.
    TVorTempMem shapePoints;

    // Pixel column and row, rounded half away from zero.
    int XtoDP(double x) const;
    int YtoDP(double y) const;
    static void GetMinMax(const double* points, int n, double* box);
    // False only when the box lies wholly outside the window.
    bool IsVisible(const double* box) const;
    // False when the box is at least one pixel wide and high; otherwise
    // draws the box as a short line and answers true.
    bool IsTooSmall(const double* box);
    // A filled axis-parallel rectangle; the box is clipped to the window.
    void DrawRectangle(double* box);
    // A filled polygon of n points whose box the caller gives.
    void DrawPolygon(const double* points, const double* box, unsigned n);

private:
    QPainter painter_;
    TVorTempMem clipCopy_;
};
