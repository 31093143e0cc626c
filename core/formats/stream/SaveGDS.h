// GDS-II writer. While it runs, `CurrentGDSWriter` points at it and the
// objects write themselves through it.
//
// A writer made with a file dialog writes to a temporary file beside the
// target, which replaces the target only after the whole file was written;
// one made without writes into memory (`Output`).
#pragma once

#include "core/formats/stream/FormatHost.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

class TFormatHost;
class TKtFileDialog;
class TQ5Layer;
class TQ5Layout;
class TQ5Symbol;
class TVorMatrix;
class TVorSafeFile;

class TSaveGDS {
public:
    // The layout written: instances find their symbols in it.
    TQ5Layout* Layout = nullptr;
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;
    // Head of the layout's layer list (layer numbers and datatypes).
    const TQ5Layer* Layers = nullptr;
    // Set by shapes whose coordinates were not whole nanometres.
    bool Rounded = false;
    bool PolygonOver200 = false;
    bool PolygonSplit = false;
    // An instance was stretched (different scale magnitudes): GDS-II keeps
    // only one magnification.
    bool Stretched = false;
    bool WireOver200 = false;
    bool WireSplit = false;
    // A value did not fit its field (a coordinate beyond 32 bits, a real
    // beyond the excess-64 exponents, a layer beyond 16 bits): the file
    // would be wrong, so the save fails.
    bool OutOfRange = false;
    // A label's magnification was beyond the format's reals: it was
    // written as the nearest one the format holds.
    bool LabelMagnified = false;
    // Records of kinds this format has no form for, named after the save.
    TUnwrittenRecords Unwritten;

    // In memory, for one object's records.
    TSaveGDS();
    // The file of the dialog's name; without a host the messages go to the
    // system's boxes.
    TSaveGDS(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host = nullptr);
    ~TSaveGDS();
    TSaveGDS(const TSaveGDS&) = delete;
    TSaveGDS& operator=(const TSaveGDS&) = delete;

    // The whole layout, or only the shapes of one layer (with every
    // structure, instance and array). False when the file could not be
    // written or a value did not fit; the target is then untouched.
    bool Save();
    bool Save(int layer);
    // The save wrote nothing because the layout holds values the format
    // cannot: the writer said so, and another folder would not help.
    bool Refused() const { return OutOfRange; }

    // False when that layer is not written.
    bool WriteLayer(int layer) const { return AllLayers || layer == LayerId; }
    // LAYER and DATATYPE of the layer of that id.
    void WriteLayerAndDataType(int layer);
    // BOUNDARY element of n points (nothing below 3); outlines of 8191
    // points or more, which a record cannot hold, are cut into halves.
    void WriteBoundary(const double* xy, int n, int layer);
    // PATH element(s) of n points (nothing for none): PATHTYPE 1 for round
    // ends (0), 2 for extended ends (2), 0 otherwise. From 8192 points on the
    // path is cut into pieces of 8191 points, each starting at the last
    // point of the piece before.
    void WritePath(const double* xy, int n, double width, int style, int layer);
    // TEXT element of a label: its string (UTF-8) at (x, y), turned by the
    // angle (degrees) and magnified (negative: mirrored), on the layer's
    // number and its datatype as TEXTTYPE.
    void WriteLabel(double x, double y, double angle, double magnification, const std::u16string& text, int layer);
    // The value (nanometres) in database units rounded half away from
    // zero, four bytes big-endian.
    void WriteInt4(double v)
    {
        if (unitNm_ != 1.0) {
            WriteInt4InUnit(v);
            return;
        }
        // Whole numbers well inside 32 bits, the usual case, without the
        // library's rounding call; the rest (and every value out of range)
        // the general way.
        if (v > -2e9 && v < 2e9) {
            auto r = static_cast<int64_t>(v);
            const double rest = v - static_cast<double>(r);
            r += rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0;
            const auto u = static_cast<uint32_t>(static_cast<int32_t>(r));
            const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                                  static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
            WriteData(b, 4);
            return;
        }
        WriteInt4Checked(v);
    }
    void WriteReal8(double v);
    // Bytes gather in a small stage first: most records are a few bytes.
    void WriteData(const void* bytes, size_t n)
    {
        if (n <= sizeof stage_ - staged_) {
            std::memcpy(stage_ + staged_, bytes, n);
            staged_ += n;
            return;
        }
        WriteBulk(bytes, n);
    }
    // SREF of the symbol of that index under its name (nothing when the
    // layout has no such symbol), or under the name given (a parameter
    // variant's).
    void WriteSymbol(int index, const TVorMatrix* m);
    void WriteSymbol(const std::string& name, const TVorMatrix* m);
    // AREF: magnification negative for a reflection, angle in degrees.
    void WriteArray(int index, int columns, int rows, double x0, double y0, double x1, double y1, double x2,
                    double y2, double magnification, double angle);
    void WriteArray(const std::string& name, int columns, int rows, double x0, double y0, double x1, double y1,
                    double x2, double y2, double magnification, double angle);
    // A structure name as written: at most 32 bytes, blanks as underscores.
    static std::string StructureName(const std::string& name);

    // What is still in memory (everything, without a file).
    const std::string& Output() const
    {
        Spill();
        return output_;
    }

private:
    void WriteInt4Checked(double v);
    void WriteInt4InUnit(double v);
    // Header to ENDLIB and padding, in the unit chosen; false when the
    // unit turned out unable to hold a value (the bytes are then dropped).
    bool WriteFile();
    void Restart();
    void WriteBulk(const void* bytes, size_t n);
    // The stage into the output (and the output into the file when full).
    void Spill() const;
    void Record(int type, int datatype, unsigned dataBytes);
    // LAYER and the type record given (DATATYPE or TEXTTYPE).
    void WriteLayerAndType(int layer, int typeRecord);
    void Int2(int v);
    void Name(int type, const std::string& name);
    void Strans(bool reflect, bool writeStrans, bool writeMag, double mag, bool writeAngle, double angle);
    void Flush();
    void WriteSymbolDef(TQ5Symbol* symbol, const std::string& name);
    void AssignNames();
    void Error(const std::string& text);
    void Notice(const std::string& text);
    // The layer map beside the file; one that exists and differs is
    // replaced only when a person agrees, and kept with a notice otherwise.
    void WriteLayerMap();
    std::string NameOf(int index) const;

    // Nanometres per database unit: 1, or the unit of the file the layout
    // was read from while every value fits it at least as well.
    double unitNm_ = 1.0;
    double metresPerDbu_ = 1e-9;
    // A value the file's unit holds worse than 1 nm would (or not at all).
    bool unitLoses_ = false;
    // A value not on the file's unit's grid.
    bool unitRounded_ = false;
    // The messages about names come once, not again when the file is
    // written anew in 1 nm.
    bool namesTold_ = false;
    TKtFileDialog* dialog_ = nullptr;
    TFormatHost* host_ = nullptr;
    std::unique_ptr<TVorSafeFile> file_;
    mutable std::string output_;
    mutable uint8_t stage_[8192];
    mutable size_t staged_ = 0;
    // The layer looked up last: shapes come in runs of one layer.
    const TQ5Layer* lastList_ = nullptr;
    int lastLayer_ = INT32_MIN;
    int lastNumber_ = 0, lastDatatype_ = 0;
    uint64_t written_ = 0;
    int date_[6] = {};
    int64_t count_ = 0;
    int64_t total_ = 0;
    int percent_ = -1;
    // The record count at which the percentage is worked out again.
    int64_t nextPercentAt_ = 0;
    // Written names by symbol index, and of parameter variants by the name
    // the instances ask for.
    std::map<int, std::string> indexNames_;
    std::map<std::string, std::string> variantNames_;
};

extern TSaveGDS* CurrentGDSWriter;

// The layer map beside the file exists and differs from the layout's layers.
inline constexpr const char* kGDSLayerMapReplace =
    "The layer map file\n%s\ndiffers from the layers of this layout.\nDo you want to replace it?";
inline constexpr const char* kGDSLayerMapKept =
    "The layer map file\n%s\ndiffers from the layers of this layout and was kept unchanged.";
