// NC drill file output of one layer: its circles, and its rings by their
// outer edge, become holes, grouped by tool. A tool stands for a diameter in
// steps of 0.1 mm from T1 to T40; larger holes and other shapes are left
// out with a warning.
//
// The file goes through a temporary file beside the target: a cancelled,
// refused or failed export leaves an existing file as it was.
#pragma once

#include "core/files/SafeFile.h"

#include <cstdint>
#include <memory>
#include <string>

class TKtFileDialog;
class TQ5Layout;
class TVorMatrix;
class TVorObject;

class TSaveTAP {
public:
    static constexpr size_t kBufferSize = 262144;
    static constexpr size_t kBufferLimit = 262140;
    static constexpr int kTools = 40;
    // Radius of one tool step: 0.1 mm of diameter.
    static constexpr double kToolStep = 50000.0;

    TSaveTAP(TQ5Layout* layout, TKtFileDialog* dialog);
    ~TSaveTAP();
    TSaveTAP(const TSaveTAP&) = delete;
    TSaveTAP& operator=(const TSaveTAP&) = delete;

    // Asks for the format and writes the layer. False when the layout has
    // no main symbol, the file could not be written, or the format, the
    // layer or a coordinate was refused (`Refused`, already reported); true
    // also when the dialog was cancelled.
    bool Save(int layer);
    bool Refused() const { return refused_; }

    // One circle or ring of the layer under the walk's matrix (may be null);
    // other records on the layer mark the other-shapes flag.
    void WriteObject(const TVorObject* object, const TVorMatrix* matrix);
    // A hole of the current pass, centre and radius in nanometres.
    void Tap(double x, double y, double radius);
    void WriteInteger(int value);
    void WriteText(const char16_t* text);
    void WriteText(const char* text);

    TKtFileDialog* dialog;
    TQ5Layout* layout;
    bool allLayers = false;
    int32_t layer = -1;
    std::unique_ptr<TVorSafeFile> file;
    std::string buffer;
    int32_t integers = 2;
    int32_t decimals = 4;
    bool inch = true;
    // Nanometres per file unit.
    double scale = 1.0;
    bool toolHeaderPending = false;
    bool otherShapes = false;
    int32_t tool = 0;
    int32_t previousTool = -1;
    // Zero-padded width of a coordinate.
    int32_t width = 6;
    // Shapes a pass over the layout may meet before the export is refused.
    uint64_t maxShapes;

private:
    void WriteCoordinate(char axis, double value);
    void Flush();
    void Progress(int percent);

    bool refused_ = false;
    bool largeHoles_ = false;
    // The first coordinate that does not fit 32 bits in the chosen format.
    double overflowValue_ = 0;
};
