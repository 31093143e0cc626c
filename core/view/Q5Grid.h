// The grid shared by all views: steps, snapping, look and ten presets.
//
// So far it holds the settings that the engine copies and edits; every
// setter does nothing when the value is unchanged and otherwise repaints the
// engine's active view.
#pragma once

#include <cstdint>

class TQ5Grid {
public:
    TQ5Grid();

    bool SnapToGrid = true;
    bool SquareGrid = true;
    bool ShowGrid = true;
    double GridSizeX = 1000000.0;   // nm
    double SnapStepX = 1000000.0;
    double GridSizeY = 1000000.0;
    double SnapStepY = 1000000.0;
    int32_t Color = 0xC0C0C0;
    int32_t Shape = 2;              // 0 dot, 1 small cross, 2 large cross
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

    // Takes every setting of another grid.
    void CopyFrom(const TQ5Grid* other);
};
