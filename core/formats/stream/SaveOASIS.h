// OASIS writer. While it runs, `CurrentOASISWriter` points at it and the
// objects write themselves through it, with its encoders and modal state.
//
// Inside the writer a length in nanometres becomes a fine value (picometres,
// rounded half away from zero); the file's unit is 0.1 nm (or the layout's
// finer unit), so the number written is the fine value divided by 100 (or
// that unit in picometres), truncated toward zero.
//
// Made with a layout and a file dialog it writes a whole file through a
// temporary file that replaces the target only after everything succeeded.
// Made without, it only collects the bytes the objects write (`Output`).
#pragma once

#include "core/formats/stream/OasisCodec.h"

#include "core/formats/stream/FormatHost.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TFormatHost;
class TKtFileDialog;
class TQ5Layer;
class TQ5Layout;
class TQ5Symbol;
class TVorSafeFile;

class TSaveOASIS {
public:
    // The layout written: instances find their symbols in it.
    TQ5Layout* Layout = nullptr;
    // Instances are written as their contents.
    bool Flatten = false;
    // Empty symbols and the instances of them are left out.
    bool RemoveEmptySymbols = false;
    // Symbols that the main symbol does not reach are left out.
    bool RemoveUnusedSymbols = false;
    // An instance was stretched: OASIS keeps only one magnification.
    bool Stretched = false;
    // A value did not fit the 32-bit coordinates readers expect; the save
    // fails instead of writing a wrapped value.
    bool OutOfRange = false;
    // Records of kinds this format has no form for, named after the save.
    TUnwrittenRecords Unwritten;
    // Reference numbers placed whose symbol the layout does not hold (a
    // layout read in part): each gets a name after the cells, so that every
    // number the file uses is named, as the format asks.
    std::set<int> MissingReferences;
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;
    // Head of the layout's layer list (layer numbers and datatypes).
    const TQ5Layer* Layers = nullptr;

    // Modal variables of the format (fine values).
    int ModalLayer = -1;
    int ModalDatatype = -1;
    uint64_t ModalWidth = 0;
    uint64_t ModalHeight = 0;
    int64_t ModalX = 0;
    int64_t ModalY = 0;
    int64_t ModalPlacementX = 0;
    int64_t ModalPlacementY = 0;
    uint64_t ModalHalfWidth = 0;
    int64_t ModalRadius = 0;
    int ModalCTrapezoidType = -1;
    // Fine values per file unit: 0.1 nm unless the layout's unit is finer.
    static constexpr int64_t kDefaultDivisor = 100;
    int64_t Divisor = kDefaultDivisor;
    // The divisor of a file in that unit (metres): the unit itself when it is
    // a whole number of picometres below 0.1 nm, otherwise 0.1 nm.
    static int64_t FileDivisor(double metres);

    // Collects the bytes only.
    TSaveOASIS();
    // Writes the dialog's file name; clears the dialog's Flatten option
    // (OASIS files keep their hierarchy). Without a host the messages go to
    // the system's boxes.
    TSaveOASIS(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host = nullptr);
    ~TSaveOASIS();
    TSaveOASIS(const TSaveOASIS&) = delete;
    TSaveOASIS& operator=(const TSaveOASIS&) = delete;

    // The whole layout.
    bool Save();
    // The shapes of one layer (all for a negative id), with every cell and
    // placement. False when the file could not be written or a value was
    // out of range; the target is then untouched.
    bool Save(int layer);
    // The save wrote nothing because the layout holds values the format
    // cannot: the writer said so, and another folder would not help.
    bool Refused() const { return OutOfRange; }

    // False when that layer is not written.
    bool ValidLayer(int layer) const { return AllLayers || layer == LayerId; }
    // The layer of that id in the layer list, or null.
    const TQ5Layer* FindLayer(int id) const;
    // Forgets the modal state, as at the start of every cell.
    void ResetModal();

    // A length in nanometres as a fine value; a value that no file can hold
    // (not a number, beyond 4.6e15 nm) gives 0 and marks the writer.
    static int64_t Fine(double nm);

    void WriteByte(int b);
    void WriteUInt32(uint32_t v);
    void WriteUInt64(uint64_t v);
    // Signed integers are coordinates here: beyond 32 bits they mark the
    // writer out of range.
    void WriteInt64(int64_t v);
    // A real: whole values from 0.5 to 32767 as types 0 and 1, others as an
    // eight-byte double.
    void WriteDouble(double v);
    void WriteBinaryString(const std::string& s);
    void WriteAsciiString(const std::string& s);
    void WriteNameString(const std::string& s);
    // Each writes the value and makes it the modal one.
    void WriteLayer(int layerNumber);
    void WriteDatatype(int datatype);
    void WriteGeometryWidth(uint64_t fine);
    void WriteGeometryHeight(uint64_t fine);
    void WriteGeometryX(int64_t fine);
    void WriteGeometryY(int64_t fine);
    // Marks the writer out of range when the far corner of a record at (x,
    // y) of that size (fine values) lies beyond 32 bits in the file's unit:
    // readers add the size to the position.
    void CheckExtent(int64_t x, int64_t y, uint64_t width, uint64_t height);
    // Starts a geometry record: adds to the record's own info bits those of
    // the position, datatype and layer that differ from the modal ones, and
    // writes the record id, the info byte, the layer and the datatype.
    // Returns the info byte.
    int BeginGeometry(int record, int info, int64_t x, int64_t y, int layerNumber, int datatype);
    // The position fields of a geometry record that its info byte announces.
    void WriteGeometryXY(int info, int64_t x, int64_t y);
    // A g-delta of a displacement in nanometres.
    void WriteDelta(double dx, double dy);
    void WriteRepetition(const TOasisRepetition& repetition);
    // POLYGON record of n points (nothing below 3).
    void WriteBoundary(const double* xy, int n, int layerNumber, int datatype);
    // CIRCLE record.
    void WriteCircle(double x, double y, double radius, int layerNumber, int datatype);
    // TEXT record of a label: its string at (x, y) on the text layer and
    // type given. OASIS texts have no size or direction (`placed`: the
    // label has one) and their strings only printable ASCII characters, of
    // which each other byte becomes "*"; both are counted and said once
    // after the save.
    void WriteLabel(double x, double y, const std::u16string& text, int layerNumber, int datatype,
                    bool placed = false);
    // PATH record of n points (nothing below 2): both ends extended by the
    // half width for end style 2, flush otherwise; round ends (0) get a
    // circle of the width at the first and at the last point.
    void WritePath(const double* xy, int n, double width, int style, int layerNumber, int datatype);

    // LAYERNAME record and the property that carries the layer's names,
    // colours, styles and polarity.
    void WriteLayerInfo(const TQ5Layer* layer);
    void StartRecord();
    void EndRecord();

    // The bytes not yet written to the file (all of them without a file).
    const std::string& Output() const { return out_.Data(); }

private:
    // Header, layers, cells and end, in the current divisor.
    void WriteFile();
    void Flush();
    void CheckRange(int64_t fileUnits);
    void CheckRange(uint64_t fileUnits);
    // The point list of type 4 of a polygon or path; false (nothing
    // written) when a point is out of range.
    void WritePoints(const double* xy, int n);
    void WriteSymbols();
    void WriteSymbolDef(TQ5Symbol* symbol, int32_t reference, const std::string& name);
    bool Written(TQ5Symbol* symbol) const;
    void Error(const std::string& text);
    void Warning(const std::string& text);
    void Progress(int percent);

    TOasisWriter out_;
    TKtFileDialog* dialog_ = nullptr;
    TFormatHost* host_ = nullptr;
    std::unique_ptr<TVorSafeFile> file_;
    uint64_t objectCount_ = 0;
    uint64_t totalObjects_ = 0;
    int lastPercent_ = -1;
    // The notices of cut names were given (a second writing repeats none).
    bool namesTold_ = false;
    // Symbols written under another name than their own: (own, written).
    std::vector<std::pair<std::string, std::string>> renamed_;
    // Labels written upright at the standard size, and labels whose string
    // lost characters to "*".
    int64_t labelsUnplaced_ = 0;
    int64_t labelsStarred_ = 0;
};

extern TSaveOASIS* CurrentOASISWriter;

// Texts of the writer.
inline constexpr const char* kOasisStretched =
    "The layout contains symbols which are stretched in one direction while the OASIS file format only supports a "
    "magnification factor!\nYou need to flatten these symbol instances before saving into OASIS format.";
inline constexpr const char* kOasisOutOfRange =
    "The layout contains coordinates or sizes beyond 214748364.7 nm (about 214 mm), which OASIS files cannot hold: "
    "they keep lengths in units of 0.1 nm as the 32-bit numbers that other readers take, so coordinates from "
    "-214748364.7 to 214748364.7 nm and sizes up to 214748364.7 nm fit.\nThe file was not saved.";
