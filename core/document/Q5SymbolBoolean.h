// Process-wide state of the threaded boolean operations of a symbol (main
// thread): the wait dialog while workers run, and the waiting thread that a
// cancel leaves behind to wait for the stopped workers and delete them; and
// the bounds on what the booleans and flattening expand placed symbols to,
// which one counter of a hierarchy's contents serves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBooleanPool;
class TBooleanThread;
class TDlgCancel;
class TInputCounter;
class TQ5Layout;
class TQ5Symbol;
class TVorObject;

// The wait dialog shown while worker threads run, or null.
extern TDlgCancel* CurrentCancelDialog;

class TWaitingThread {
public:
    // Created idle; Start runs it on a thread of its own, which deletes the
    // workers, the pool that ran them and itself.
    TWaitingThread() = default;
    ~TWaitingThread();
    TWaitingThread(const TWaitingThread&) = delete;
    TWaitingThread& operator=(const TWaitingThread&) = delete;

    // Room for n workers, asked before they are added: adding never fails.
    void Reserve(size_t n) { threads_.reserve(n); }
    void Add(TBooleanThread* thread) { threads_.push_back(thread); }
    void AdoptPool(std::unique_ptr<TBooleanPool> pool);
    void Start();
    // Waiting threads that have not ended yet.
    static int Running();

private:
    void Execute();

    std::vector<TBooleanThread*> threads_;
    std::unique_ptr<TBooleanPool> pool_;
};

// Set by a cancel (and only compared with null: the thread frees itself);
// cleared when the next operation starts.
extern TWaitingThread* BooleanWaitingThread;

// The most shapes the instances and arrays of one boolean operation's input
// may expand to: beyond it the operation is refused before anything
// changes, as the exports refuse a layer too large for their file. A merge
// holds some 800 bytes per shape at its peak (4194304 boxes apart from
// each other: 3.4 GB), so that this many stay within an ordinary desktop's
// memory. Shapes that lie in the selection as they are take no more
// memory than they do today and are not counted.
inline constexpr uint64_t kMaxBooleanShapes = uint64_t{1} << 22;
// The bound in force (main thread); lowered by tests and the fuzzer.
extern uint64_t BooleanShapeLimit;

// The booleans of the editor's commands give each worker a region of the
// selection; regions are halved until their work (the words of their
// records, the nodes in range of records of 100 words or more) is below
// this.
inline constexpr uint64_t kBooleanRegionWork = 32001;
// The bound in force (main thread); lowered by tests that split small
// layouts into many regions.
extern uint64_t BooleanRegionWork;

// The shapes that the instances and arrays among the records from `first`
// to the end of their list give a boolean engine, each element expanded to
// what its symbol feeds. Counting stops just above `limit`: a larger result
// only says "more than limit". A hierarchy deeper than any walk goes
// counts as above the limit too.
uint64_t BooleanInputShapes(const TQ5Layout* layout, const TVorObject* first, uint64_t limit);
// A window in a symbol's coordinates (nm).
struct TFeedWindow {
    double xmin, ymin, xmax, ymax;
};
// The same for what the instances and arrays of `symbol` give an engine
// that takes the shapes of one layer inside a window, as
// LayerToBooleanEngine feeds them: a placement whose symbol holds nothing
// of the layer gives nothing, and of an array only the elements that reach
// the window count, each as what its symbol holds of the layer.
uint64_t BooleanInputShapes(const TQ5Symbol* symbol, int layer, const TFeedWindow& window, uint64_t limit);
// Feeds the shapes of `layer` of `symbol` that reach the window, placed
// symbols expanded, into the engine of this thread as `group`; placements
// that cannot reach the window are not entered.
void LayerToBooleanEngine(const TQ5Symbol* symbol, int layer, const TFeedWindow& window, int group);
// The same for the instances and arrays of a symbol's selection (group
// members included), as the threaded operations feed them.
uint64_t SelectionInputShapes(const TQ5Symbol* symbol, uint64_t limit);
// The refusal of such an input: "The selection expands to more than N
// shapes ..." (or "The symbol ..." for `what` "symbol").
std::string TooManyBooleanShapes(uint64_t limit, const std::string& what = "selection");
// What the counts here give where a placement lies deeper than a loaded
// layout may reach (TQ5Layout::kMaxHierarchyDepth levels): more than any
// limit, and told apart from a count that is merely large.
inline constexpr uint64_t kTooDeep = UINT64_MAX;
// The refusal of such an input: "The symbol hierarchy is deeper than N
// levels. Nothing was changed."
std::string TooDeepToChange();

// What a flatten must hold for each record it leaves: the record's words
// in the list and its entry in the undo list (a piece is placed while it
// is the record added last, so the undo list keeps no copy of it). The
// list and the undo list grow by half again when there is room for it and
// by what they need when there is not, so this is what the flatten cannot
// do without. A box as a file loads it (3 words) comes to 40 bytes.
inline constexpr uint64_t kFlattenBytesPerWord = 8;
inline constexpr uint64_t kFlattenEntryBytes = 16;
inline constexpr uint64_t FlattenHeldBytes(uint64_t records, uint64_t words)
{
    return records * kFlattenEntryBytes + words * kFlattenBytesPerWord;
}
// What a placement (or group) copied on the way down and dissolved holds
// besides, per word: its copy in the list until the flatten ends and that
// copy again in the undo list when it goes (with two entries). An
// instance (24 words) comes to 416 bytes.
inline constexpr uint64_t kDissolvedBytesPerWord = 16;
// What a box as a layout file loads it (3 words, the smallest record a
// flatten copies) holds: the unit of FlattenRecordLimit and of the bound
// in records, past which the count stops.
inline constexpr uint64_t kFlattenBoxBytes = FlattenHeldBytes(1, 3);
// The bound in force (main thread): 0, as it starts, follows the memory;
// tests and the fuzzer set a number of records, which sets the memory the
// commands may fill to that many boxes.
extern uint64_t FlattenRecordLimit;
// The memory a flatten, and the command it is part of, may fill on top of
// what the process holds: the room left under the tightest bound
// (ktmemory::MemoryLimit), or what FlattenRecordLimit sets.
uint64_t FlattenMemory();
// The most records a flatten may leave: the boxes FlattenMemory() holds.
uint64_t FlattenRecordBound();

// What Convert into polygons holds at its peak for each record it converts,
// besides what the flatten before it holds: the record in the old list and
// as it was, kept for undo, the polygon twice (the list it rebuilds beside
// the old one grows by doubling), each of their own words, and this much
// for their entries. bench_convertpolygons measures the peak beside it.
inline constexpr uint64_t kConvertEntryBytes = 64;
// Those bytes for one record, from the length of its polygon
// (TVorObject::PolygonLength, which builds none): none for a polygon or a
// record that has no polygon of its own.
uint64_t ConvertBytes(const TVorObject* record);

// What a flatten leaves and holds: the records (saturating just above the
// limit of the count, or kTooDeep), the bytes they hold at the peak
// (FlattenHeldBytes, and ConvertBytes of each where the records are then
// converted), and for a conversion the selected records there already,
// which it converts besides.
struct TFlattenNeed {
    uint64_t records = 0;
    uint64_t bytes = 0;
    uint64_t present = 0;
    // Of `bytes`, what the flatten's records take in the list; the rest of
    // what the flatten holds is the undo list's.
    uint64_t list = 0;
};

// What a flatten dissolves: the selection all the way down (scripts kept
// whole, or given way to as well), the selection by one level, or every
// group and placement of the symbol all the way down.
enum class TFlattenReach { Selection, SelectionScripts, OneLevel, Symbol };

// The count behind a flatten, made once per command: what the flatten
// leaves (each placed symbol's records counted once however often it is
// placed), whether it fits in memory, and which placements a complete
// flatten dissolves into nothing (nested arrays of empty cells, say), so
// that both its range check and the flatten itself pass them over without
// a step per element.
class TFlattenCount {
public:
    // `converted`: the records left are converted into polygons after
    // (scripts then give way to their members too).
    TFlattenCount(const TQ5Layout* layout, TFlattenReach reach, bool converted = false,
                  uint64_t limit = FlattenRecordBound());
    ~TFlattenCount();
    TFlattenCount(const TFlattenCount&) = delete;
    TFlattenCount& operator=(const TFlattenCount&) = delete;
    // What flattening `symbol` (its selection, or all of it for
    // TFlattenReach::Symbol) leaves.
    TFlattenNeed Need(const TQ5Symbol* symbol);
    // Whether the instance or array `placement` leaves no record: it
    // places an existing symbol whose records all dissolve into nothing,
    // or it is an array of magnification 0. Complete flattens only.
    bool LeavesNothing(const TVorObject* placement);
    // Whether the instance or array `placement` leaves a record of a
    // SizedKind. Complete flattens only.
    bool LeavesSizes(const TVorObject* placement);

private:
    TFlattenReach reach_;
    bool converted_;
    std::unique_ptr<TInputCounter> counter_;
};
// Whether a record of this kind, mapped by a linear part, writes more than
// its points mapped: a width, a radius, an offset, a turned box's sides or
// a script's own values, which the magnification scales. A placement
// counts by what it places.
bool SizedKind(int kind);
// Whether `need` fits in FlattenMemory(); otherwise shows the refusal:
// "The `what` expands to more than N records, ...", N the bound in records
// where the count passed it, else the records of this flatten's mix that
// the memory holds.
bool FlattenFits(const TFlattenNeed& need, const std::string& what = "selection");
// The data sets a flatten's count has counted so far (each once per
// command), which tests read.
extern uint64_t FlattenCountSteps;

// What converting a symbol's selection into polygons leaves and holds.
TFlattenNeed ConvertNeed(const TQ5Symbol* symbol, uint64_t limit);

// The steps of the flatten's range check (placements met, records looked
// at), which tests read: they grow with the symbols and their linear
// transforms, not with the placements of a chain of arrays.
extern uint64_t FlattenRangeSteps;
// The classes (a set and a linear part) the last range check made.
extern uint64_t FlattenRangeClasses;

// The records that the flatten leaves in `symbol` (TFlattenCount::Need);
// saturates just above `limit`, as BooleanInputShapes does.
uint64_t FlattenRecords(const TQ5Symbol* symbol, TFlattenReach reach, uint64_t limit);
// The records that dissolving every placement of the symbol `index` in the
// other symbols leaves (the symbols panel's "Flatten all instances"), the
// same way, and the bytes they hold.
TFlattenNeed InstanceFlattenNeed(const TQ5Layout* layout, int32_t index, uint64_t limit);
uint64_t InstanceFlattenRecords(const TQ5Layout* layout, int32_t index, uint64_t limit);
// The refusal of such a flatten: "The selection expands to more than N
// records, more than flattening can hold in memory. Nothing was changed."
std::string TooManyFlattenRecords(uint64_t limit, const std::string& what = "selection");
