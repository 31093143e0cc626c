// Draws the active symbol of a layout with its whole hierarchy onto any
// paint device (printer, SVG picture, image) in one pass on the main thread.
//
// Unlike the drawing threads there are no layer passes and no level limit:
// every record becomes one polygon in its layer's brush and pen. As in the
// view, a placement wholly outside the window is passed over. A picture
// whose records expand to no more shapes than a few a pixel draws every
// one of them; only a larger one has a placement smaller than a device
// pixel drawn as a mark of its first layer instead of its contents, and an
// array whose elements lie closer than two pixels as one area
// (Simplification says so), a placement of what was drawn within the same
// device pixel is not drawn again, and past a budget of placements looked
// at the rest are marks; so the time of a picture follows its size,
// not the number of placements the hierarchy expands to. The caller
// prepares the painter (background, font), makes the canvas for one
// picture, sets the window with SetMinMax and hands it the records of the
// active symbol.
#pragma once

#include "core/objects/PlacementSet.h"

#include <QBrush>
#include <QPen>
#include <QPoint>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;
class TQ5Layout;
class TQ5Symbol;
class TVorMatrix;
class TVorObject;
class TDpArray;
class TDpSymbol;
class TDpParameter;

// Layers meet by AND on white and by OR on black where the device can mix
// colours; vector devices paint the later layer over the earlier.
void PrepareDevice(QPainter& p, bool black);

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
    // Whether a placement lay deeper than a loaded layout may reach (a
    // symbol that places itself, a chain made deeper by editing): it was
    // not drawn, and the picture is not whole.
    bool DepthLimitReached() const { return depthLimit_; }
    // What the user is told when something was drawn as a mark or an area
    // instead of its shapes; empty when every shape was drawn.
    std::string Simplification() const;
    // The symbol placed by an instance, with its border and, at depth 0,
    // its name.
    void WriteSymbol(const TVorObject* instance, const TVorMatrix* matrix, const TDpParameter* parameters,
                     int depth);
    // The name of an instance at depth 0, at its symbol's corner. Out of
    // WriteSymbol's frame, which every level of the hierarchy holds.
    [[gnu::noinline]] void DrawInstanceLabel(const TDpSymbol* placement, const TQ5Symbol* symbol,
                                             const TVorMatrix* matrix);
    // The same for a symbol given by its index, without the name.
    void WriteSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters, int depth);
    // Every element of an array and, at depth 0, its label.
    void WriteArray(const TDpArray* array, const TVorMatrix* matrix, int depth);

    static constexpr int kBufferPoints = 1024;
    // Outlines longer than this are thinned.
    static constexpr int kMaxPoints = 16000;

    TQ5Layout* layout;
    bool depthLimit_ = false;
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
    // The first layer shown that the symbol or a symbol it places holds,
    // -1 for none; worked out once per symbol.
    int FirstLayer(const TQ5Symbol* symbol, int depth = 0);
    // A mark of at least one device pixel over the world box in the layer.
    void DrawMark(int layer, const double* box);
    void WriteElements(const TDpArray* array, const TQ5Symbol* symbol, const double* v, int rows, int columns,
                       const TVorMatrix& base, const TDpParameter* parameters, const TVorMatrix* matrix, int depth);
    // Narrows the rows i0..i1 and columns j0..j1 to those whose elements
    // can reach the window.
    void VisibleRange(const TQ5Symbol* symbol, const double* v, int rows, int columns, const TVorMatrix& base,
                      const TDpParameter* parameters, const TVorMatrix* matrix, int& i0, int& i1, int& j0,
                      int& j1) const;
    void DrawBorder(int index, const TVorMatrix* matrix, const TDpParameter* parameters);
    void DrawLabel(const std::u16string& text, double x, double y);
    const TQ5Symbol* FindSymbol(int index) const;

    // Whether the records from `first` to the end of their list, drawn
    // into this window, expand to so few shapes that each is drawn.
    void Plan(const TVorObject* first);

    // Where the records expand past what is drawn shape by shape: whether
    // the placement (its box `box`) was dealt with without drawing its
    // contents: one of the same symbol and turn was drawn within the same
    // device pixel (the same to within that pixel, so a pile whose copies
    // never quite meet costs what the picture has pixels), or the
    // placements looked at ran past the budget and this one is a mark.
    bool PassedOver(const TQ5Symbol* symbol, const TDpParameter* parameters, const TVorMatrix* matrix,
                    const double* box);
    // The placements looked at ran past the budget: the rest is marks.
    bool PastBudget() const;
    // FirstLayer's answers by symbol index; -2 while being worked out.
    std::unordered_map<int, int> firstLayer_;
    // Set at the first record drawn.
    bool planned_ = false;
    bool everyShape_ = false;
    bool tooDeepToCount_ = false;
    uint64_t budget_ = 0;
    bool simplified_ = false;
    uint64_t looked_ = 0, lookBudget_ = 0;
    TPlacementSet met_;
};
