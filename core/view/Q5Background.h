// Background settings of a view: mask plate, wafer, symbol bounds and the
// parent objects behind a symbol opened in place.
//
// The engine's background keeps the user's defaults (settings-file section
// "Mask") and passes every change on to the active view's background, which
// remakes the renderer's brushes and repaints its view.
#pragma once

#include <cstdint>
#include <string>

class QPainter;
class TQ6PaintBox;
class TQ5Symbol;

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

    // The engine's background reads the section "Mask"; another background
    // copies the engine's.
    void Loaded();
    // Writes this background's values to the section "Mask".
    void WriteSettings() const;
    // Takes every setting of another background through the setters.
    void CopyFrom(const TQ5Background* other);
    // Applies what the background dialog returned (in the dialog's order)
    // and writes the section "Mask".
    void ApplyDialogValues(const TQ5Background& values);
    // Edits every setting in the background dialog; after OK applies them
    // and writes the section "Mask". False when cancelled.
    bool ShowBackgroundDialog();

    void SetMinMaxColor(int32_t v);
    void SetMaskColor(int32_t v);
    void SetWaferColor(int32_t v);
    void SetMinMaxStyle(int32_t v);
    void SetShowMask(bool v);
    void SetShowWafer(bool v);
    void SetShowDimensions(bool v);
    void SetShowParentObjects(bool v);
    void SetMaskWidth(double v);
    void SetMaskHeight(double v);
    void SetDimensions(int32_t v);
    void SetWaferSize(int32_t v);
    void SetParentTransparency(int32_t v);   // clamped to 0..100

    // Mask size in nm of the current index; false for an index outside 0..6.
    bool MaskSize(double& width, double& height) const;
    // The label of the mask ("4 inch mask", "Mask size: 50mm x 30mm").
    std::string MaskLabel() const;
    // Radius of the wafer in nm (50.8 mm for an unknown index).
    double WaferRadius() const;

    // Mask, wafer or symbol bounds of the view's layout on a picture.
    void Paint(QPainter* painter, TQ6PaintBox* view);
    void DrawMask(QPainter* painter, TQ6PaintBox* view);
    void DrawWafer(QPainter* painter, TQ6PaintBox* view);
    void DrawSymbolBounds(QPainter* painter, const TQ5Symbol* symbol, TQ6PaintBox* view);

private:
    enum class Resource { None, Mask, Wafer, Bounds, BoundsStyle };
    template <typename T>
    void Set(T TQ5Background::*field, T value, Resource resource);
};
