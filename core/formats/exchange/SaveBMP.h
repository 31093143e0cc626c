// One layer of a layout, hierarchy flattened, as a black-and-white picture
// of a window at a chosen pixel size, written as a 1-bit Windows bitmap.
//
// The shapes are drawn at twice the resolution (non-zero fill and a
// one-pixel outline, so that a shape thinner than a pixel still leaves a
// line) and reduced 2:1 by keeping the top-left pixel of each 2 x 2 block.
// The double-resolution surface never exists whole: it is drawn in
// horizontal bands of 8-bit coverage, and each band is reduced into the
// 1-bit picture at once, so memory stays near the size of the picture.
// Drawing only adds ink, so the outlines can also be drawn in batches.
//
// The walk costs what the picture can show: a placement met before in the
// same place, or a placement or shape whose pixels are all ink already, is
// passed over (arrays piled on one another end once their area is black),
// and batches are drawn once their outlines cover a sixteenth of the
// picture, so that the ink is known early. A layer is drawn shape by shape
// unless it expands to more shapes than a few a pixel: only then is a
// placement smaller than a pixel, or an array of closer elements, one
// filled area, and the host is told so; a placement of what was drawn
// within the same pixel is passed over, and every placement looked at
// costs from the walk's budget, so that a pile whose copies never quite
// meet ends too.
#pragma once

#include <QImage>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class TFormatHost;
class TQ5Layout;
class TKtFileDialog;

class TSaveBMP {
public:
    // The largest 1-bit surface at double resolution, in bytes.
    static constexpr double kMaxRenderBytes = 400.0 * 1024 * 1024;
    // Outlines with this many pixels or more are thinned.
    static constexpr size_t kThinFrom = 16000;
    // Longest side of the double-resolution surface the painter can address.
    static constexpr int64_t kMaxSide = int64_t{1} << 23;

    // Progress and the user's cancel go through the host, when given.
    TSaveBMP(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host = nullptr);
    ~TSaveBMP();
    TSaveBMP(const TSaveBMP&) = delete;
    TSaveBMP& operator=(const TSaveBMP&) = delete;

    // Window and resolution in nanometres, for a Save without dialog.
    void SetMinMaxRes(double xmin, double ymin, double xmax, double ymax, double resolution, bool invert);
    // Draws `layer` and writes the file. True when written and when the
    // dialog was cancelled (nothing written); false when there is nothing
    // to draw, the picture would be too large, the file failed or the user
    // cancelled the drawing (`Cancelled`; nothing written).
    bool Save(int layer, bool interactive);
    bool Cancelled() const { return cancelled_; }
    // The layout could not be drawn whole (a hierarchy deeper than the walk
    // goes); the host was told why, nothing was written.
    bool Refused() const { return refused_; }

    // A closed outline in nanometres (last point equal to the first).
    void WritePolygon(const double* points, int count);
    // The area of something the walk did not expand; at least the file
    // pixel under its middle.
    void WriteMark(const double* points, int count);
    // Whether nothing drawn within the box (nanometres) grown by the margin
    // could change the picture: every file pixel it can reach is ink
    // already, or it reaches none. A mark can ink a drawing pixel beyond
    // what it marks: where marks may come, the margin is one pixel.
    bool Covered(const double* box, double margin = 0) const;
    // The drawing pixel while drawing, in nanometres.
    double DrawingPixel() const { return resolution_; }
    // Lets the host show the progress now and then; true once the user
    // cancelled.
    bool Poll();
    // The steps of the drawing so far (each shape, mark, placement or array
    // looked at, each band drawn): what it costs, whatever the clock says.
    uint64_t Steps() const { return polls_; }

    // Bands of this many bytes of 8-bit coverage at most, and outlines drawn
    // in batches of about this many points, so that a flattened hierarchy
    // of any size is never held whole (tests make both small).
    size_t bandBytes = size_t{8} << 20;
    size_t batchPoints = size_t{1} << 20;

private:
    struct PixelOutline {
        size_t offset;   // into pixels_, in points
        uint32_t count;
        int32_t top, bottom, left, right;
        bool line;   // two pixels: a line, not a filled polygon
    };
    void AddOutline(std::vector<int32_t>& pixels, bool line);
    // Draws the collected outlines band by band into the picture.
    void DrawBatch();
    // The counts of wholly black tiles along the tile rows that hold
    // picture rows first..last, from the picture.
    void SumFullTiles(int64_t firstRow, int64_t lastRow);
    // Whether pixels c0..c1 of picture row `row` are all ink.
    bool RowInk(int64_t row, int64_t c0, int64_t c1) const;
    bool WriteFile();
    void Progress(int percent);

    TKtFileDialog* dialog_;
    TQ5Layout* layout_;
    bool refused_ = false;
    TFormatHost* host_;
    bool cancelled_ = false;
    int percent_ = 0;
    uint64_t polls_ = 0;
    std::chrono::steady_clock::time_point polled_;
    int32_t layer_ = -1;
    double xmin_ = 0, ymin_ = 0, xmax_ = 0, ymax_ = 0;
    double resolution_ = 0;   // per file pixel; per render pixel while drawing
    bool invert_ = false;
    int32_t objectsDrawn_ = 0, totalObjects_ = 0;

    // Double-resolution size, and the picture's (half of it).
    int64_t renderWidth_ = 0, renderHeight_ = 0;
    int64_t width_ = 0, height_ = 0;
    size_t stride_ = 0;   // bytes per picture row, padded to 32 bits
    // The picture, top row first; a set bit is ink.
    std::vector<uint8_t> ink_;
    // One band of the double-resolution surface, 8 bits a pixel.
    QImage band_;

    // Tiles of 8 x 8 picture pixels (a byte of eight rows): per row of
    // tiles, the number of wholly black ones left of each tile, after the
    // last batch; tileRows_ rows of tileColumns_ + 1.
    static constexpr int kTile = 8;
    int64_t tileColumns_ = 0, tileRows_ = 0;
    std::vector<uint32_t> fullTiles_;

    std::vector<int32_t> pixels_;   // x,y pairs of the outlines of this batch
    std::vector<PixelOutline> outlines_;
    // Drawing pixels the boxes of this batch's outlines cover.
    double batchArea_ = 0;
    std::vector<double> clipBuffer_;
    std::vector<int32_t> scratch_;
};
