// Gerber RS-274X output of one layer: every shape of the layer, wherever it
// sits in the hierarchy, becomes a filled region (G36/G37) in main-symbol
// coordinates. No apertures are defined; nothing is flashed or stroked.
//
// The file goes through a temporary file beside the target: a cancelled or
// refused export leaves an existing file as it was.
#pragma once

#include "core/files/SafeFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TKtFileDialog;
class TQ5Layout;

class TSaveGBR {
public:
    static constexpr size_t kBufferSize = 262144;
    static constexpr size_t kBufferLimit = 262140;

    TSaveGBR(TQ5Layout* layout, TKtFileDialog* dialog);
    ~TSaveGBR();
    TSaveGBR(const TSaveGBR&) = delete;
    TSaveGBR& operator=(const TSaveGBR&) = delete;

    // False when the layout has no main symbol, a coordinate does not fit the
    // chosen format (said in a box; nothing written) or the file could not be
    // written; true also when the options dialog was cancelled.
    bool Save(int layer);
    // True when Save refused the layer or a coordinate (and said so).
    bool Refused() const { return refused_; }

    // Nanometres per file unit for the format: 10^(6 - decimals) nm, times
    // 25.4 for inches.
    static double Scale(int decimals, bool inches);

    TKtFileDialog* dialog;
    TQ5Layout* layout;
    int32_t layer = -1;
    int32_t integers = 3;
    int32_t decimals = 6;
    char endOfBlock = '*';
    char delimiter = '%';
    bool inches = true;
    double scale = 1000.0;
    // Regions beyond which the export is refused.
    uint64_t maxShapes;

private:
    friend class TGbrRegions;
    void WriteHeader();
    // A closed outline (the last point equals the first) as one region, or
    // as the regions of its union when it overlaps itself. False when a
    // coordinate does not fit in 32 bits.
    bool WritePolygon(const double* points, int count);
    // One region of file-unit points, the first point repeated at the end.
    void WriteContour(const std::vector<std::pair<int64_t, int64_t>>& units);
    void WriteText(const char* text);
    void Flush();
    void Progress(int percent);
    // Reports `percent` where it is more than was reported.
    void Advance(int percent);
    // One more region of the expected ones written: a large file written
    // from a few records (an array of a million elements) shows its
    // progress as it goes.
    void ShapeWritten();
    // The regions from which the progress follows them.
    static constexpr uint64_t kShapesShown = uint64_t{1} << 16;

    std::unique_ptr<TVorSafeFile> file_;
    uint64_t shapesExpected_ = 0;
    uint64_t shapesWritten_ = 0;
    int percent_ = 0;
    std::string buffer_;
    // The first coordinate that did not fit, in nanometres.
    double outOfRange_ = 0;
    bool refused_ = false;
};
