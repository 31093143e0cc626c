// Rastrel's working steps: thresholding a picture into black and white, and
// writing the black pixels as CIF boxes or grown polygons.
//
// Headless: the window (or a batch run, or a test) hands in the parameters
// and receives progress and the busy cursor through callbacks.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

namespace rastrel {

constexpr int32_t MinPixelSize = 1;
constexpr int32_t MaxPixelSize = 10000;
constexpr int32_t MinThreshold = 0;
constexpr int32_t MaxThreshold = 255;
constexpr int32_t MinMaxNodes = 200;
constexpr int32_t MaxMaxNodes = 30000;

// The conversion parameters with the window's defaults.
struct TRastrelParams {
    int32_t PixelSize = 1;   // micrometres per pixel edge
    int32_t Threshold = 127; // grey level at or below which a pixel is dark
    int32_t MaxNodes = 200;  // node limit of a grown polygon
    bool Invert = false;
    bool UsePolygons = false;
};

// What the conversion tells its host. Every member may be empty.
struct TRastrelCallbacks {
    std::function<void(bool visible)> ShowProgress;
    std::function<void(int percent)> Progress;
    std::function<void(bool busy)> BusyCursor;
    std::function<void(const std::string& caption, const std::string& text)> MessageBox;
};

// The picture as a 24-bit image. Transparent parts lie on white, so that
// they count as background rather than as structure.
QImage ToRGB24(const QImage& picture);

// The result picture: 24-bit, every pixel pure black (structure) or pure
// white. A pixel is white when (avg > threshold) differs from invert, avg
// being the integer mean of its three colour bytes. A null source gives a
// null result.
QImage ApplyThreshold(const QImage& source, int32_t threshold, bool invert);

// Writes the black pixels of `result` as a CIF file (Linux text, through a
// temporary file renamed over the target). False when the name is not
// valid UTF-16 or the file cannot be written; the old file then stays.
// Progress is shown and the cursor busy while it writes.
bool WriteCIFFile(const char16_t* fileName, const QImage& result, const TRastrelParams& params,
                  const TRastrelCallbacks& callbacks = {});

// The CIF text itself (what WriteCIFFile writes).
std::string CIFText(const QImage& result, const TRastrelParams& params,
                    const TRastrelCallbacks& callbacks = {});

// ---------------------------------------------------------------- polygons
// A node of a growing polygon, in grid-corner coordinates: cell (x, y)
// spans x .. x + 1 and y .. y + 1, y = 0 being the picture's bottom row.
struct TNode {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TNode&) const = default;
};

// The grid of cells still to cover: width x height bytes, cell (x, y) at
// y * width + x; 1 = black and not yet written.
struct TCellGrid {
    uint8_t* cells = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t& At(int32_t x, int32_t y) const { return cells[static_cast<size_t>(y) * width + x]; }
};

// Node-list operations on (nodes, n): the list is a closed outline, node
// n - 1 returning to node 0. The array must have room for n + 2 nodes
// where nodes are inserted.
void InsertNodePair(TNode* nodes, int32_t& n, int32_t after, TNode first, TNode second);
void RemoveDuplicateNodes(TNode* nodes, int32_t& n);
void MergeCollinearNodes(TNode* nodes, int32_t& n);
// Fills the first concave corner whose cell is still black; true when it did.
bool FillCorner(TNode* nodes, int32_t& n, const TCellGrid& grid);
// Grows the first edge (the closing edge excepted) that has a black cell
// beside it by that cell; true when it grew.
bool GrowEdge(TNode* nodes, int32_t& n, const TCellGrid& grid);
// Grows one polygon from the seed cell until nothing is left to grow or
// the node limit is near; returns the merged outline's node count. `nodes`
// needs room for max(maxNodes, 6) + 1 nodes.
int32_t GrowPolygon(TNode* nodes, int32_t maxNodes, const TCellGrid& grid, int32_t seedX, int32_t seedY);

} // namespace rastrel
