// Draws the active symbol of a layout with its whole hierarchy onto any
// paint device (printer, SVG picture, image) in one pass on the main thread.
//
// Unlike the drawing threads there are no layer passes, no size shortcuts
// and no level limit: every record becomes one polygon in its layer's brush
// and pen. The caller prepares the painter (background, font), makes the
// canvas for one picture, sets the window with SetMinMax and hands it the
// records of the active symbol.
#pragma once

#include <QBrush>
#include <QPen>
#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class TQ5Layout;
class TQ5Symbol;
class TVorMatrix;
class TVorObject;
class TDpArray;
class TDpParameter;

class TVorGDICanvas {
public:
    // The tables of brushes and pens of the layers visible now.
    TVorGDICanvas(QPainter* dc, TQ5Layout* layout);
    ~TVorGDICanvas() = default;
    TVorGDICanvas(const TVorGDICanvas&) = delete;
    TVorGDICanvas& operator=(const TVorGDICanvas&) = delete;

    // The world window (nanometres) mapped onto 0..width, 0..height.
    void SetMinMax(double xmin, double ymin, double xmax, double ymax, int width, int height);
    // Device column and row, rounded half away from zero.
    int XtoDP(double x) const;
    int YtoDP(double y) const;
    // Selects the layer's brush and pen; nothing for an id outside the
    // tables or the layer already selected.
    void SetLayerColor(int id);
    // One record of the symbol being drawn, transformed by the matrix.
    void DrawObject(const TVorObject* record, const TVorMatrix* matrix, int depth);
    // Clips, converts and draws one closed polygon in world coordinates.
    void WritePolygon(const double* points, int n);
    // The symbol placed by an instance, with its border and, at depth 0,
    // its name.
    void WriteSymbol(const TVorObject* instance, const TVorMatrix* matrix, const TDpParameter* parameters,
                     int depth);
    // The same for a symbol given by its index, without the name.
    void WriteSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters, int depth);
    // Every element of an array and, at depth 0, its label.
    void WriteArray(const TDpArray* array, const TVorMatrix* matrix, int depth);

    static constexpr int kBufferPoints = 1024;
    // Outlines longer than this are thinned.
    static constexpr int kMaxPoints = 16000;
    // Deeper placements only come from a symbol that places itself.
    static constexpr int kMaxDepth = 1000;

    TQ5Layout* layout;
    double xmin = 0, ymin = 0, xmax = 1, ymax = 1;
    int deviceXmin = 0, deviceXmax = 1, deviceYmin = 0, deviceYmax = 1;
    int currentLayer = -1;
    QPoint points[kBufferPoints];
    // Indexed by layer id and sized to the largest id of the layout's
    // visible layers, which may lie well past 255.
    std::vector<QBrush> brushes;
    std::vector<QPen> pens;
    std::vector<uint8_t> layerUsed;
    QPainter* dc;
    double scaleX = 1, scaleY = 1;
    // The view flags of the layout's view (else the engine's) when made.
    bool fill = true;
    bool showBorders = true;

private:
    void DrawShapePolygon(const TVorObject* record, const TVorMatrix* matrix);
    void DrawBorder(int index, const TVorMatrix* matrix, const TDpParameter* parameters);
    void DrawLabel(const std::u16string& text, double x, double y);
    const TQ5Symbol* FindSymbol(int index) const;
};
