// One layer of a layout. A layout keeps its layers as a singly linked list
// of these records; dialogs and panels get the head of that list.
#pragma once

#include <cstdint>
#include <string>

class QImage;

class TQ5Layer {
public:
    // Long name: `name`, or "Layer %d" / "Layer %d Datatype %d" when it is
    // empty. Short name: always "L%d" / "L%dD%d". A fill colour of -1 takes
    // the default colour of the id for fill and line, with solid styles.
    // Otherwise a negative line colour takes the fill colour, a fill style
    // outside 0..6 becomes -1 (solid) and a line style above 4 becomes 0.
    TQ5Layer(int32_t id, int32_t layerNumber, int32_t datatype, const std::string& name, int32_t fillColor,
             int32_t lineColor, int8_t fillStyle, uint8_t lineStyle, bool polarity);
    // A copy that belongs to no list: no next layer, no painted objects.
    explicit TQ5Layer(const TQ5Layer* other);

    void SetLongName(const std::string& name) { LongName = name; }
    void SetShortName(const std::string& name) { ShortName = name; }

    // The legend swatch: the layer's fill and outline on white into `swatch`,
    // the same shape in black on white into `mask` (an 8-bit or 32-bit
    // image of the swatch's size; QPainter cannot paint one-bit images).
    // Either may be null.
    void DrawBitmap(QImage* swatch, QImage* mask) const;

    // The default colour of a layer id.
    static int32_t DefaultColor(int32_t id);

    std::string LongName;
    std::string ShortName;        // used in CIF and layer lists
    int32_t Id = 0;               // what objects refer to; unique in a layout
    int32_t LayerNumber = 0;      // mask (GDS-II) layer
    int32_t Datatype = 0;
    int32_t FillColor = 0;        // red + 256 * green + 65536 * blue
    int32_t LineColor = 0;
    int8_t FillStyle = -1;        // -1 solid, 0..5 hatches (see DrawBitmap), 6 hollow
    uint8_t LineStyle = 0;        // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    bool Visible = true;
    bool Locked = false;          // shown, but its objects cannot be edited
    bool Selected = false;        // the layout's current layer
    bool Polarity = false;
    bool OutlineOnly = false;
    TQ5Layer* Next = nullptr;
    int64_t PaintedObjectCount = 0;   // objects on the layer in the painted hierarchy

private:
    void Normalise();
};
