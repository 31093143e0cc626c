// Background settings of a view: mask plate, wafer, symbol bounds and the
// parent objects behind a symbol opened in place.
//
// So far it holds the settings that the engine copies from the active view.
#pragma once

#include <cstdint>

class TQ5Background {
public:
    int32_t MinMaxColor = 0xC0C0C0;
    int32_t MaskColor = 0xC0C0C0;
    int32_t WaferColor = 0xC0C0C0;
    int32_t MinMaxStyle = 2;          // 0 solid .. 4 dash-dot-dot
    bool ShowMask = true;
    bool ShowWafer = true;
    bool ShowDimensions = true;
    bool ShowParentObjects = true;
    bool ShowWarning = true;
    double MaskWidth = 127000000.0;   // nm, custom mask
    double MaskHeight = 127000000.0;
    int32_t Size = 3;                 // mask size index 0..6
    int32_t Wafer = 3;                // wafer size index 0..8
    int32_t ParentTransparency = 70;  // per cent

    // Takes every setting of another background.
    void CopyFrom(const TQ5Background* other);
};
