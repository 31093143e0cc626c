// GDS-II reader: every structure becomes a symbol, every element an object
// of it, every (layer, datatype) pair a layer of the layout.
//
// A file that stops early (cut short, a bad record, no memory left) keeps
// what was read, says so and marks the layout incomplete: a partial load is
// never passed off as a whole one.
#pragma once

#include "core/formats/stream/FormatHost.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/VorObject.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

class TQ5Layer;
class TQ5Layout;
class TQ5Symbol;
class TVorFile;
class TVorMatrix;
class TVorObjectList;

class TOpenGDS {
public:
    // Without a host the errors and warnings go to the system's boxes.
    TOpenGDS(TQ5Layout* layout, const std::string& fileName, TFormatHost* host = nullptr);
    ~TOpenGDS();
    TOpenGDS(const TOpenGDS&) = delete;
    TOpenGDS& operator=(const TOpenGDS&) = delete;

    // False when the file is no GDS-II file (head, BGNLIB, UNITS); true
    // otherwise, also after an early stop (then the layout is incomplete).
    bool Read();

    // Room each structure is given while it is read, in words; small
    // values suit many tiny files (the fuzzer), the default large layouts.
    uint64_t ReadingReserve;
    // Most objects the load may create; 0 (the default) scales the bound
    // to the file. Set before Read.
    uint64_t ObjectLimit = 0;
    // Threads that parse structures side by side: 0 takes the machine's
    // cores for files of a few megabytes and more, 1 reads on this thread
    // only. The layout, the messages and their order are the same either way.
    int Threads = 0;

    int ErrorCount() const { return errors_; }
    // Reading stopped before the end of the library.
    bool Incomplete() const { return incomplete_; }
    // Reading stopped because the file nests deeper than a layout keeps.
    bool TooDeep() const { return tooDeep_; }
    const std::string& LibraryName() const { return libName_; }
    // The threaded read was taken (the file allowed it): the larger bodies
    // were parsed on worker threads, the small ones by the merging thread.
    bool ReadInParallel() const { return parallel_; }
    // Every symbol's placed-symbol list and placement count are what a
    // count over its records gives: they were kept as records were added.
    bool PlacementsCounted() const { return !outOfMemory_; }
    // Every record read lies on a layer of the layout: each element finds
    // or makes its layer before its record is added.
    bool LayersMade() const { return !outOfMemory_; }

private:
    // What a worker made of one structure's body, merged in file order.
    struct TPart;
    // Positioned reads of a stretch of the file.
    class TRange;
    struct TIndexedStructure;
    // A worker: parses bodies into a part, never touches the layout.
    // What records are read into; a worker thread keeps one for all the
    // structures it parses instead of making it anew for each.
    struct TBuffers {
        std::vector<uint8_t> rec;
        std::vector<double> points;
        TVorTempMem scratch;
    };
    TOpenGDS(const TOpenGDS& owner, TRange* range, TPart* part, TBuffers& buffers);
    // Indexes the structures and parses them on worker threads; false (the
    // layout untouched) where the file needs the reading on this thread.
    bool ReadParallel(int threads);
    // What became of a part: merged, left to the reading on one thread (the
    // layout must then be taken back) or stopped (reported).
    enum TMerge { mMerged, mRefused, mStopped };
    // Merges a part in file order, unless it must be read on one thread: it
    // is not clean, places its own structure, passes the layers or objects
    // the threaded read takes, or nests deeper than a layout keeps.
    TMerge MergePart(const std::string& name, TPart& part);

    enum TFlag {
        fUnrecognized,
        fLayerAbove255,
        fLongName,
        fOver200,
        fShortPolygon,
        fOnePointWire,
        fAbsolute,
        fFieldsRefused,
        fPlacedBeyond,
        fBadMagnification,
        fNumFlags,
    };

    void Error(const std::string& text);
    void Warning(const std::string& text);
    // Reports an early stop and marks the layout incomplete.
    void Stop(const std::string& text);

    // The next record into rec_; false at the end of the file (nothing of a
    // record left) and, after a message, for a record cut short.
    enum TReadResult { rrRecord, rrEnd, rrBad };
    TReadResult ReadRecord();
    // Worker only: a whole BOUNDARY element of the usual five records at
    // once where they lie in the read buffer (false, nothing read, where
    // they do not).
    bool ReadBoundary();
    void HandleRecord();
    void HandleXY();
    void StartElement(int type);
    void OpenStructure(const std::string& name);
    void CloseStructure();
    // Trims the current structure's symbol once its records are read.
    void FinishStructure();
    // The placed symbol's index (and, given `symbol`, the symbol).
    int ReferencedSymbol(const std::string& name, TQ5Symbol** symbol = nullptr);
    TQ5Symbol* SymbolNamed(const std::string& name, bool* created);

    int LayerId();
    // Notes the placement about to be added; false (reading stops) when it
    // nests deeper than a layout keeps.
    bool Nest();
    // A record left out when a field cannot take what the file gives.
    bool Add(const vorrec::TBuilt& built);
    bool AddRectangle(double x1, double y1, double x2, double y2);
    bool AddPolygon(const double* xy, int n);
    // A path of type 4 whose extensions are both half its width.
    bool ExtendedByHalfWidth() const;
    bool AddWire(const double* xy, int n);
    bool AddInstance(const TVorMatrix& m);
    // False, with the notice, for a magnification that is not a positive
    // number.
    bool PositiveMagnification();
    // A record the layout refused for a cause other than memory: left out
    // with that cause's notice, and the file read on.
    void LeftOut(const class TStored& answer);
    // An array of the referenced structure over the three AREF points.
    bool AddArray(const double* corners);
    bool AddSnapNodes(const double* xy, int n);
    bool AddBox(double cx, double cy, double length, double width, double angle);
    // A TEXT element: a label (long-form snap node of the label tag) at
    // the first point, with the element's angle as direction.
    bool AddLabel(const std::string& text);
    void LabelSnapNode(const std::string& value);

    TBuffers ownBuffers_;
    TQ5Layout* layout_;
    std::string fileName_;
    TFormatHost* host_;
    std::unique_ptr<TVorFile> file_;
    int errors_ = 0;
    int64_t consumed_ = 0;
    int64_t length_ = 0;
    std::unique_ptr<TObjectBudget> budget_;
    TRecordPrefault prefault_;
    std::string libName_;
    double scale_ = 1.0;

    // The current record: type, data type, data (with a zero behind it).
    int recType_ = 0;
    int recDataType_ = 0;
    std::vector<uint8_t>& rec_;
    size_t recSize_ = 0;
    // The current record's data: in rec_, or in a worker's read buffer.
    const uint8_t* body_ = nullptr;

    std::vector<double>& points_;
    // The current structure's symbol held records when it was opened: its
    // placed-symbol list is counted again from all of them when it closes
    // (placements read are counted as they are added).
    bool hadRecords_ = false;

    bool stop_ = false;
    bool incomplete_ = false;
    bool outOfMemory_ = false;
    bool tooDeep_ = false;
    THierarchyDepths depths_;
    bool inside_ = false;
    bool flags_[fNumFlags] = {};
    TQ5Symbol* symbol_ = nullptr;
    int nextIndex_ = 1;
    int refIndex_ = 0;
    bool refGiven_ = false;

    // The element being read.
    int element_ = 0;
    int layer_ = -1;
    int datatype_ = -1;
    double width_ = 1;
    int pathType_ = 0;
    // A path of type 4: its own end extensions.
    double bgnExt_ = 0, endExt_ = 0;
    int columns_ = -1, rows_ = -1;
    bool reflect_ = false, absMag_ = false, absAngle_ = false;
    double mag_ = 1, angle_ = 0;
    bool xyGiven_ = false;

    // The snap node added last, while nothing else was added after it.
    TQ5Symbol* nodeSymbol_ = nullptr;
    uint64_t nodeOffset_ = 0;
    bool nodeLast_ = false;

    TVorTempMem& scratch_;
    // Worker only: where records come from and go to.
    TRange* range_ = nullptr;
    TPart* part_ = nullptr;
    bool parallel_ = false;
    bool started_ = false;
    bool xySeen_ = false;
    std::map<std::pair<int, int>, int> layers_;
    // Labels whose string was cut to what a label holds.
    int64_t labelsCut_ = 0;
    // What the file holds that the format does not allow, said after the
    // read: records of odd length (read as they stand; the first one's
    // place), arrays without columns or rows or with a negative count of
    // them (left out; the first structures holding one), and the symbols
    // made for placed structures that the file never defines.
    int64_t oddRecords_ = 0;
    int64_t firstOddRecord_ = 0;
    int64_t emptyArrays_ = 0;
    std::vector<std::string> emptyArrayPlaces_;
    std::unordered_set<const TQ5Symbol*> defined_;
    // Notes a record the threaded read leaves to the reading on one thread,
    // which says what it found; true on one thread.
    bool Irregular();
    void ReportIrregular();
    // Objects the merged parts took from the bound, given back where the
    // threaded read is taken back.
    uint64_t takenAhead_ = 0;
    // The merge's look-up of a part's placed names, kept for the next part.
    std::vector<int32_t> mergeIndices_;
    std::vector<TQ5Symbol*> mergeChildren_;
    std::vector<std::array<double, 4>> mergeBoxes_;
    std::vector<size_t> mergeSlots_;
    // The words of refusals no notice of the reader names, each once.
    std::set<std::string> refusals_;
    std::vector<int> mergeLayerIds_;
};
