// The grid shared by all views: steps, snapping, look and ten presets.
//
// `Recalc` derives the steps used at the zoom of one view: a snap step never
// finer than 2 pixels and a drawing step never finer than 10 pixels. Every
// setter does nothing when the value is unchanged and otherwise repaints the
// engine's active view. The engine's grid keeps its settings in the
// settings-file section "Grid".
#pragma once

#include <cstdint>

class QPainter;
class TQ6ViewWindow;

// 0 a dot, 1 a small cross (3 pixels), 2 a cross of 5 pixels.
enum GridShape : int32_t { gsDot = 0, gsSmallCross = 1, gsCross = 2 };

class TQ5Grid {
public:
    TQ5Grid();
    // The engine's grid writes its section when a settings file is open.
    ~TQ5Grid();
    TQ5Grid(const TQ5Grid&) = delete;
    TQ5Grid& operator=(const TQ5Grid&) = delete;

    bool SnapToGrid = true;
    bool SquareGrid = true;
    bool ShowGrid = true;
    double GridSizeX = 1000000.0;   // nm
    double SnapStepX = 1000000.0;
    double FinerStepX = 1000000.0;
    double DrawStepX = 0;
    double FineStepX = 0.001;
    double GridSizeY = 1000000.0;
    double SnapStepY = 1000000.0;
    double FinerStepY = 1000000.0;
    double DrawStepY = 0;
    double FineStepY = 0.001;
    int32_t Color = 0xC0C0C0;
    int32_t Shape = gsCross;
    double ViewScaleX = 0, ViewScaleY = 0;   // pixels per nm at the last Recalc
    double OriginX = 0, OriginY = 0;
    double DrawPixelsX = 0, DrawPixelsY = 0;
    double PresetSizeX[10];
    double PresetSizeY[10];
    int32_t PresetColor[10];
    int32_t PresetShape[10];

    void SetGridSizeX(double value);   // the snap step follows
    void SetGridSizeY(double value);
    void SetSnap(bool value);
    void SetSquareGrid(bool value);
    void SetShowGrid(bool value);
    void SetColor(int32_t value);
    void SetShape(int32_t value);

    // The engine's grid reads the section "Grid"; another grid copies the
    // engine's.
    void Loaded();
    void WriteSettings() const;
    // Takes every setting of another grid.
    void CopyFrom(const TQ5Grid* other);
    // Steps for the zoom of a view (nothing without a view).
    void Recalc(const TQ6ViewWindow* view);
    // Rounds to the snap step (snapping on) or to the fine step; answers
    // whether grid snapping is on.
    bool Snap(double x, double y, double& ox, double& oy) const;
    bool Snap(double& x, double& y) const;
    void SnapX(double x, double& ox) const;
    void SnapY(double y, double& oy) const;
    // Applies preset 0..9; other indices do nothing.
    void Select(int index);
    void Increase();
    void Decrease();
    void IncreaseX();
    void IncreaseY();
    void DecreaseX();
    void DecreaseY();
    bool ShowGridDialog();
    // "grid: -" or the steps, through the engine's OnGrid.
    void ShowStatus() const;
    // The status text itself (at most 128 characters).
    void StatusText(char16_t* text, int length) const;
    // The grid points on a picture of the view (printing and pictures).
    void Paint(QPainter* painter, const TQ6ViewWindow* view);
};
