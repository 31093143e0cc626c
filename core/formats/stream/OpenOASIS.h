// OASIS reader: every cell becomes a symbol, every geometry record an object
// of that symbol, every (layer, datatype) pair a layer; the layer properties
// that the writer adds restore the layers' names, colours and styles.
//
// Made on the caller's stack for one `Read`. Reading stops at END, at the end
// of the file or at the first error; what was read is kept, and a load that
// stopped early (an error, or a cancel asked through the host) reports why
// and marks the layout incomplete.
#pragma once

#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/VorFile.h"
#include "core/objects/VorObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TQ5Layout;
class TQ5Symbol;
class TVorObject;

class TOpenOASIS {
public:
    // Positions a listed repetition may hold: far beyond real files, small
    // enough that a damaged count never exhausts the memory. A regular
    // array has no such bound; the object budget bounds it.
    static constexpr uint64_t kMaxRepetitionPositions = uint64_t {1} << 24;

    // Without a host the errors and warnings go to the system's boxes.
    TOpenOASIS(TQ5Layout* layout, const std::string& fileName, TFormatHost* host = nullptr);
    ~TOpenOASIS();
    TOpenOASIS(const TOpenOASIS&) = delete;
    TOpenOASIS& operator=(const TOpenOASIS&) = delete;

    // False when the file is no OASIS file, has no START record or an
    // invalid unit; true otherwise, also when reading stopped early.
    bool Read();

    // Room each cell is given while it is read, in words; small values
    // suit many tiny files (the fuzzer), the default large layouts.
    uint64_t ReadingReserve;
    // Most objects the load may create, each polygon and wire counting its
    // points as well; 0 (the default) scales the bound to the file. Set
    // before Read.
    uint64_t ObjectLimit = 0;

    // Errors counted during the read (only the first nine are shown).
    int ErrorCount() const { return errorCount_; }
    // Reading stopped before the end of the file.
    bool Incomplete() const { return incomplete_; }
    // Reading stopped because the file nests deeper than a layout keeps.
    bool TooDeep() const { return tooDeep_; }
    // Every placement was entered in its symbol's list as it was added.
    bool PlacementsCounted() const { return !outOfMemory_; }
    // Every record read lies on a layer of the layout: each layer is found
    // or made before a record takes it.
    bool LayersMade() const { return true; }
    // No record read is selected: each is made cleared.
    bool SelectsNothing() const { return true; }

private:
    // The modal variables of the format (file units).
    struct TModal {
        uint64_t Layer = 0, Datatype = 0;
        uint64_t TextLayer = 0, TextType = 0;
        int64_t PlacementX = 0, PlacementY = 0;
        int64_t GeometryX = 0, GeometryY = 0;
        int64_t TextX = 0, TextY = 0;
        uint64_t Width = 0, Height = 0;
        uint64_t Radius = 0;
        int CTrapezoidType = -1;
        uint64_t HalfWidth = 0;
        int64_t StartExtension = 0, EndExtension = 0;
        bool Relative = false;
        TQ5Symbol* PlacementCell = nullptr;
        TOasisPointList PolygonPoints, PathPoints;
        TOasisRepetition Repetition;
    };

    void Error(const std::string& text);
    void Warning(const std::string& text);
    // Reports a failure of the decoder and stops reading.
    bool CheckStream();
    void Progress();
    uint64_t NextId();

    uint64_t ReadCellName(uint64_t id);
    uint64_t ReadCell(uint64_t id);
    void ReadLayerInfo(uint64_t id);
    void ReadProperty(uint64_t id);
    void ReadCBLOCK();
    void ReadPlacement(uint64_t id);
    // A TEXTSTRING record (5 by the next implicit number, 6 explicit).
    void ReadTextString(uint64_t id);
    // The text-string table where the table offsets put it, read once, by
    // the first text whose string no record gave yet, so that texts ahead
    // of the table get their strings as they are read. A table that is not
    // strict, or an offset that leads to no whole table, leaves the strings
    // to the records as they come.
    void ReadTextStringsAhead();
    // A TEXT record: a label (long-form snap node of the label tag) per
    // position, on the text layer and type.
    void ReadText();
    // Names the labels whose string the table gave only after them.
    void NameLabelsLate();
    void ReadRectangle();
    void ReadPolygon();
    void ReadWire();
    void ReadTrapezoid(uint64_t id);
    void ReadCircle();
    void ReadXGeometry();
    void SkipString(bool withReference);
    // The END record after its id: the table offsets when START did not
    // hold them, the padding and the validation, checked against the file.
    void ReadEnd();

    // x and y of a record when its info byte announces them, honouring the
    // xy-mode; false on a coordinate overflow.
    bool ReadXY(bool hasX, bool hasY, int64_t& modalX, int64_t& modalY);
    // The repetition of a record that announces one (bit 0x04 or 0x08);
    // false after an error. A reference to the modal repetition before any
    // was read is reported once and leaves the record unrepeated.
    bool ReadRepetition(bool* repeated);
    // The info byte of a geometry record with its modal layer and datatype.
    int ReadGeometryInfo();
    // The position and repetition of a geometry record; false when the
    // stream failed.
    bool ReadGeometryPlacement(int info, bool* repeated);
    int LayerIndex();
    int LayerIndex(uint64_t layerNumber, uint64_t type);
    TQ5Symbol* SymbolByReference(uint64_t reference, const char* unnamedPrefix);
    TQ5Symbol* SymbolByName(const std::string& name);
    // A symbol of that index, or the next free one, named `name` or, where
    // another symbol holds that, `FreeName`.
    TQ5Symbol* NewSymbol(int64_t preferredIndex, const std::string& name);
    // `name`, or where a symbol holds it, the name with the index added
    // (and a count, where that is held too).
    std::string FreeName(const std::string& name, int32_t index) const;
    // Adds the record that build (dx, dy) makes, once at (0, 0) or once
    // per position of the modal repetition (nanometres). Each copy costs
    // the budget one object and its points.
    template <class F>
    void Repeat(bool repeated, uint64_t points, F build);
    // `points_` moved by (dx, dy).
    const double* Shifted(double dx, double dy);
    // Adds a record to the current cell; `counted`: its object and points
    // were taken from the budget already.
    // A record whose fields cannot take what the file gives is left out,
    // with a notice at the end.
    void Add(const vorrec::TBuilt& built, bool counted = false);
    // The points a polygon or wire record holds; 0 for the other kinds.
    static uint64_t Points(const TVorObject* record);
    // Takes n units (objects and their points) from the budget; past it the
    // read stops with the text.
    bool TakeObjects(uint64_t n);
    // A cleared record of that many words (and an end word) in `record_`.
    TVorObject* Scratch(size_t words);
    // The position followed by the position plus each offset, in
    // nanometres, into `points_`.
    bool PlacePoints(const TOasisPointList& list, int64_t x, int64_t y);
    void ApplyLayerLine(const std::string& propertyName, const std::string& line);
    std::string NameText(const std::string& bytes) const;
    // A cell name as NameText makes it; a name with control characters,
    // which the format does not allow, is noted as damage.
    std::string CellNameText(const std::string& bytes);
    // False, and noted as damage, when a position (with a size from it)
    // lies beyond the 32-bit range OASIS files keep to: a damaged number,
    // whose record is left out.
    bool Near(int64_t x, int64_t y, uint64_t width = 0, uint64_t height = 0);
    // Errors and notices of a damaged file, after the read; `whole`: the
    // read went to the end without an error.
    void ReportDamage(bool whole);

    std::string fileName_;
    TQ5Layout* layout_;
    TFormatHost* host_;
    bool incomplete_ = false;
    std::unique_ptr<TVorFile> file_;
    std::unique_ptr<TOasisReader> in_;
    int64_t fileLength_ = 0;
    std::unique_ptr<TObjectBudget> budget_;
    TRecordPrefault prefault_;
    int errorCount_ = 0;
    bool stop_ = false;
    bool outOfMemory_ = false;
    bool tooDeep_ = false;
    THierarchyDepths depths_;
    int lastPercent_ = -1;
    // Records read; the host's cancel is polled once per 4096 of them.
    uint32_t records_ = 0;
    bool noRepetitionReported_ = false;

    double scale_ = 1;
    // START said that the table offsets are in the END record.
    bool tablesInEnd_ = false;
    // Strict flag and offset of each name table, from START or END.
    uint64_t tableOffsets_[12] = {};
    bool readAhead_ = false;
    // -1 undecided, 0 implicit, 1 explicit.
    int cellNameMode_ = -1;
    uint64_t nextImplicit_ = 0;
    TQ5Symbol* cell_ = nullptr;
    TModal modal_;

    // Reference numbers are mostly 0, 1, 2, ...: those below a bound that
    // grows with the entries sit in a vector, the rest in a map, so that a
    // cell costs no node. An entry equal to T{} is no entry.
    template <class T> class TByNumber {
    public:
        const T* Find(uint64_t number) const
        {
            if (number < dense_.size())
                return dense_[number] != T{} ? &dense_[number] : nullptr;
            const auto it = sparse_.find(number);
            return it == sparse_.end() ? nullptr : &it->second;
        }
        // T{} removes the entry.
        void Set(uint64_t number, const T& value);

    private:
        std::vector<T> dense_;
        std::unordered_map<uint64_t, T> sparse_;
        size_t entries_ = 0;
    };
    // Names and indices are looked up in the layout's own index.
    TQ5Symbol* FindReference(uint64_t reference) const;
    void SetReference(uint64_t reference, TQ5Symbol* symbol);
    TByNumber<TQ5Symbol*> references_;
    int32_t largestIndex_ = 0;
    // The cells made for a reference number, by index: unnamed until a
    // CELLNAME names them. A name such a cell holds belongs to its number;
    // a cell made by its name takes the number that a CELLNAME gives it.
    static constexpr uint8_t kMadeNamed = 1, kMadeUnnamed = 2;
    bool Unnamed(const TQ5Symbol* s) const;
    bool Numbered(const TQ5Symbol* s) const;
    void SetNumbered(const TQ5Symbol* s, bool unnamed);
    TByNumber<uint8_t> numbered_;
    // Notes that the name `name`, held by `holder`, was given to the cell
    // of another number, read as `s`.
    void NoteNameTaken(const TQ5Symbol* holder, const std::string& name, const TQ5Symbol* s);
    // Names of reference numbers that no CELL or PLACEMENT used yet: where
    // each lies in one text (its start + 1, its length).
    TByNumber<std::pair<uint64_t, uint64_t>> pendingNames_;
    std::string pendingText_;
    std::map<std::pair<uint64_t, uint64_t>, int> layerIds_;
    std::vector<uint64_t> record_;
    std::vector<TOasisDelta> positions_;
    std::vector<double> points_;
    std::vector<double> shifted_;

    // The text-string table and the modal text string (by number or as
    // it is).
    std::unordered_map<uint64_t, std::string> textStrings_;
    uint64_t nextTextString_ = 0;
    std::string modalText_;
    bool modalTextReference_ = false;
    uint64_t modalTextNumber_ = 0;
    // The strings of the table read ahead that no TEXTSTRING record of the
    // read confirmed yet; texts that took one of them; set when a record
    // of the read gave such a text another string.
    std::unordered_map<uint64_t, std::string> tableStrings_;
    std::unordered_set<uint64_t> takenAhead_;
    bool tableDiffers_ = false;
    // Labels read before the string they refer to: records [First, End) of
    // a symbol.
    struct TLateLabels {
        TQ5Symbol* Symbol;
        uint64_t First, End;
        uint64_t Reference;
    };
    std::vector<TLateLabels> lateLabels_;
    int64_t labelsCut_ = 0;
    // Damage noted while reading: cell names with control characters (the
    // first ones as shown), records far out, the cells a CELL record
    // defined and those that more than one CELL record defined.
    int64_t controlNames_ = 0;
    std::vector<std::string> controlNamesShown_;
    int64_t farRecords_ = 0;
    // Paths wider than a wire record keeps, left out.
    int64_t wideWires_ = 0;
    int64_t fieldsRefused_ = 0;
    // Placements left out: past the coordinate range, or of a magnification
    // or angle that places nothing.
    int64_t placedBeyond_ = 0;
    int64_t badPlacements_ = 0;
    // Placements repeated more than 2147483647 times along a side.
    int64_t vastArrays_ = 0;
    // The words of refusals no notice of the reader names, each once.
    std::set<std::string> refusals_;
    std::string firstFarCell_;
    std::unordered_set<const TQ5Symbol*> defined_;
    int64_t twiceDefined_ = 0;
    std::vector<const TQ5Symbol*> twiceDefinedShown_;
    // Cells given a name that another cell held: the first ones as (name
    // given, name read).
    int64_t namesTaken_ = 0;
    std::vector<std::pair<std::string, std::string>> namesTakenShown_;
};

// Texts of the reader.
inline constexpr const char* kOasisNotOasis = "The file %s is not a valid OASIS file.";
inline constexpr const char* kOasisMissingStart = "Missing START record.";
inline constexpr const char* kOasisEndedEarly = "The file ended before its END record; what was read is kept.";
inline constexpr const char* kOasisOutOfMemory = "Out of memory! Unable to read entire file.";
inline constexpr const char* kOasisNoModalRepetition = "A record reuses the previous repetition, but none was read; it is read once.";
inline constexpr const char* kOasisPlacementsBeyondRange =
    "Some placements would place their cell beyond the coordinate range.\nThey were left out.";
inline constexpr const char* kOasisPlacementsBadMagnification =
    "Some placements have a magnification that is not a finite positive number, or an angle that is not "
    "finite.\nThey were left out.";
inline constexpr const char* kOasisPlacementsVastArrays =
    "Some placements repeat their cell more than 2147483647 times in a row or column, more than an array "
    "holds.\nThey were left out.";
inline constexpr const char* kOasisEndCut = "The file ends inside its END record: it may have been cut short.";
inline constexpr const char* kOasisCrcMismatch =
    "The CRC32 stored in the END record does not match the file: the file is damaged.";
inline constexpr const char* kOasisChecksumMismatch =
    "The checksum stored in the END record does not match the file: the file is damaged.";
inline constexpr const char* kOasisUnknownValidation = "Unknown validation scheme %s in the END record; the file is not checked.";
inline constexpr const char* kOasisUndefinedTextString =
    "Some texts refer to a text string that the file does not define: they are read without a string.";
inline constexpr const char* kOasisTextStringTableDiffers =
    "Damaged file: its text-string table differs from its TEXTSTRING records; some texts may carry the wrong "
    "string.";
inline constexpr const char* kOasisBadNumber = "Damaged file: a layer, datatype or cell number exceeds its range.";
