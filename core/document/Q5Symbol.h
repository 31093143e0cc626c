// One symbol (cell) of a layout: a named, numbered container of packed
// object records that other symbols place by index.
//
// A record's identity is its word offset in the objects list: every
// operation that can move the buffer re-bases the pointers it keeps, and the
// undo lists store offsets, never addresses. Symbols never own each other;
// the child pointers in the subsymbol entries are caches that are checked
// against the entry's index before use.
#pragma once

#include "core/document/StoreCause.h"
#include "core/objects/VorObject.h"
#include "core/objects/VorObjectList.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class TQ5Layout;
class TQ5Layer;
class TVorSnapItem;
class QTreeWidget;
class QTreeWidgetItem;
class TQ5UndoList;
class TQ5ReplayStep;
class TReceiveThread;
struct AutoRouteSettings;
class TBooleanThread;
class TVorObject;
enum class TFieldFit : uint8_t;
class TDpParameter;
class TDpSymbol;
class TDpScript;
namespace vortest {
// The storage tests' way to the private storage helpers.
struct TStorageAccess;
}
class TQ5Symbol;
class TAdmitted;
class TBoolEngine;
class TDlgCancel;
class TVorMatrix;
struct LOGFONTW;

// One distinct child of a symbol. The child pointer is a cache that
// `TQ5Symbol::ResolveChild` refreshes when it is null or names another index.
struct SubsymbolEntry {
    int32_t index;
    int32_t refCount;
    uint8_t flag;
    TQ5Symbol* child;
};

// Bounds of one alternative data set (note the order of the four values).
struct AltDataBounds {
    int32_t altIndex;
    double xmin, xmax, ymin, ymax;
};

// One step of the zoom history of a symbol's views, newest first.
class TVorZoomLevel {
public:
    TVorZoomLevel(double x1, double y1, double x2, double y2, TVorZoomLevel* previous);
    TVorZoomLevel* GetNextLevel() const { return previous_; }
    void GetZoomArea(double& xmin, double& ymin, double& xmax, double& ymax) const;
    void SetZoomArea(double x1, double y1, double x2, double y2);

private:
    double xmin_, ymin_, xmax_, ymax_;
    TVorZoomLevel* previous_;
};

class TVorMatrix;
struct CrossSectionData;
class TQ6PaintBox;

class TQ5UndoLists;

// One of a symbol's two undo lists, made on its first real use: most
// symbols of a large file are never edited. `->` makes the list; the calls
// below do what the list would do without making it while that needs no
// list.
class TQ5UndoListRef {
public:
    TQ5UndoListRef(TQ5UndoLists* lists, int side) : lists_(lists), side_(side) {}

    TQ5UndoList* operator->() const { return Get(); }
    operator TQ5UndoList*() const { return Get(); }
    TQ5UndoList* Get() const;
    // The list, or null while it was never needed.
    TQ5UndoList* Made() const;

    void SetRecording(bool on);
    bool IsRecording() const;
    bool GetCanUndo() const;
    void Clear();
    void ObjectAdded(uint64_t offset);
    void ChangeLayerIndex(int32_t oldLayer, int32_t newLayer);

private:
    TQ5UndoLists* lists_;
    int side_;
};

// A symbol's undo and redo lists behind one word: until one of them is
// made the word holds the owner and whether each list is to record. The
// symbol's member is named after the undo list and acts as that list;
// Redo() is the other one.
class TQ5UndoLists {
public:
    explicit TQ5UndoLists(TQ5Symbol* owner);
    ~TQ5UndoLists();
    TQ5UndoLists(const TQ5UndoLists&) = delete;
    TQ5UndoLists& operator=(const TQ5UndoLists&) = delete;

    TQ5UndoList* operator->() const { return Get(); }
    operator TQ5UndoList*() const { return Get(); }
    TQ5UndoList* Get() const { return Undo().Get(); }
    TQ5UndoList* Made() const { return Undo().Made(); }
    void SetRecording(bool on) { Undo().SetRecording(on); }
    bool IsRecording() const { return Undo().IsRecording(); }
    bool GetCanUndo() const { return Undo().GetCanUndo(); }
    void Clear() { Undo().Clear(); }
    void ObjectAdded(uint64_t offset) { Undo().ObjectAdded(offset); }
    void ChangeLayerIndex(int32_t oldLayer, int32_t newLayer) { Undo().ChangeLayerIndex(oldLayer, newLayer); }

    TQ5UndoListRef Undo() const { return {const_cast<TQ5UndoLists*>(this), 0}; }
    TQ5UndoListRef Redo() const { return {const_cast<TQ5UndoLists*>(this), 1}; }

private:
    friend class TQ5UndoListRef;
    // What the word points to once a list was made.
    struct TMade {
        TQ5Symbol* owner;
        TQ5UndoList* lists[2];
        bool recording[2];
    };
    TMade* MadeLists() const;
    TMade* MakeLists() const;
    TQ5Symbol* Owner() const;
    bool SideRecording(int side) const;
    void SetSideRecording(int side, bool on);
    // A TMade*, or the owner's address | kNotMade | kRecording << side.
    mutable uintptr_t word_;
    static constexpr uintptr_t kNotMade = 1;
    static constexpr uintptr_t kRecording = 2;
};

// A symbol's growth reserve in words, held in 32 bits: a reserve beyond
// that (32 GB) is never granted in one piece, so a larger one is kept as
// the largest.
class TQ5GrowthReserve {
public:
    constexpr TQ5GrowthReserve(uint64_t words) : words_(Clamp(words)) {}
    constexpr TQ5GrowthReserve& operator=(uint64_t words)
    {
        words_ = Clamp(words);
        return *this;
    }
    constexpr operator uint64_t() const { return words_; }

private:
    static constexpr uint32_t Clamp(uint64_t words)
    {
        return words > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(words);
    }
    uint32_t words_;
};

// The members of a symbol that only the symbol panel, running boolean
// operations, multiple deletions, copies between layouts, script receivers,
// building blocks, drawing, progress reports, the placement count under one
// symbol and the measuring tool use.
struct TQ5SymbolExtra {
    TReceiveThread* ReceiveThread = nullptr;
    std::vector<int32_t> PanelRows;
    std::vector<bool> PanelExpanded;
    int32_t PanelChildrenShown = 0;
    uint8_t OverwriteConfirmed = 0;
    uint64_t RemovedRecords = 0;
    uint64_t RemovedWords = 0;
    std::vector<TBooleanThread*> BooleanThreads;
    std::string GroupName;
    // The per-layer draw lists (the last one for records without a layer),
    // built when a view paints the symbol.
    TLayerObjectList** LayerLists = nullptr;
    uint32_t NumLayerLists = 0;
    uint64_t LayerListsStamp = 0;
    uint32_t BuildingBlock = 0;
    int32_t NameWidth = 0;
    int32_t NumInstancesUnder = 0;
    double ProgressValue = 0;
    // The measuring line's two ends (x1, y1, x2, y2).
    double Measurement[4] = {0, 0, 0, 0};
    // The editing state: the variants (alternative data sets with their
    // bounds), the selection summary, the nodes being edited, guide lines,
    // grid origin, the way the symbol was opened and its zoom history.
    TVorObjectList* AltData = nullptr;
    AltDataBounds** AltBounds = nullptr;
    uint32_t NumAltData = 0;
    uint32_t SelectionSize = 0;
    double SelXmin = 0, SelXmax = 0, SelYmin = 0, SelYmax = 0;
    TVorObject* SingleSelected = nullptr;
    int32_t SingleKind = 0;
    int32_t SingleLayer = -1;
    uint32_t NumNodes = 0;
    uint32_t NumSelectedNodes = 0;
    // Node and guide-line arrays are new[] arrays owned by the symbol.
    double* Nodes = nullptr;
    uint32_t* SelectedNodes = nullptr;
    double* VGuides = nullptr;
    double* HGuides = nullptr;
    uint32_t NumVGuides = 0;
    uint32_t NumHGuides = 0;
    double GridOffsetX = 0, GridOffsetY = 0;
    TQ5Symbol* OpenedFrom = nullptr;
    TVorObject* OpenedThrough = nullptr;
    TVorZoomLevel* ZoomHistory = nullptr;
    uint8_t SelectionAreaShown = 0;
    // The step being replayed (BeginReplay to EndReplay).
    TQ5ReplayStep* Replay = nullptr;
};

// What a copy of a selection into a symbol came to: copied (also when some
// records were refused one by one), refused as a whole (a definition would
// replace a parent of the target; nothing copied), or cancelled by the user
// at the overwrite question or by the depth refusal, which has said so
// (nothing copied).
enum class CopyResult { Copied, Refused, Cancelled };

// Two parameter sets are equal when they hold equally many parameter
// records with equal values, position by position (names, minimum and
// maximum are not compared).
bool IsEqual(const TVorObject* a, const TVorObject* b);
// Each parameter of `given` sets the value of the first parameter of
// `complete` with the same name.
void FillParameterSet(TDpParameter* complete, const TDpParameter* given);

// The words of objects lists that edits have moved (the tail behind a record
// that changes its size or goes) or copied into a rebuilt list, which tests
// read: an edit of many records moves each word a bounded number of times.
extern std::atomic<uint64_t> ListWordsMoved;
// The wire ends that the joining of wires has looked at, which tests read.
extern uint64_t WireEndTests;

class TQ5Symbol {
public:
    static constexpr double kEmptyMin = 4e9;
    static constexpr double kEmptyMax = -4e9;
    static constexpr uint64_t kGrowthReserve = 16384;
    static constexpr uint64_t kReadingGrowthReserve = 1048576;
    static constexpr size_t kMaxNameLength = 64;

    TQ5Symbol(TQ5Layout* layout, int32_t index, const std::string& name);
    ~TQ5Symbol();
    TQ5Symbol(const TQ5Symbol&) = delete;
    TQ5Symbol& operator=(const TQ5Symbol&) = delete;

    // ---- life, naming, bounds, progress, self-check
    void Clear();
    // Names with "(" or ")" or of more than 64 characters are ignored.
    void SetName(const std::string& name);
    // A name read from a file, kept as the file gives it, as a symbol made
    // by the reader keeps its name.
    void SetNameAsRead(const std::string& name) { StoreName(name); }
    // A new index, kept in step with the layout's look-up by index.
    void SetIndex(int32_t index);
    // Renames this symbol and every symbol below it.
    void AddPrefixSuffix(const std::string& text, bool suffix);
    TVorObject* GetObjectList() const;
    // The first record of the data set that matches the parameter records
    // (null when none does); without parameters or sets, GetObjectList.
    TVorObject* GetFirstObject(const TDpParameter* params) const;
    // The set whose leading parameters equal the given ones (as given, or
    // completed from the defaults); -1 when there is none.
    int32_t GetAltDataIndex(const TDpParameter* set) const;
    bool IsEmpty() const;
    bool HasSelection() const { return NumSelected != 0; }
    void AdjustMinMax(const double* box);
    void AdjustMinMax(double xmin, double ymin, double xmax, double ymax);
    void UpdateSymbolBounds();
    // The bounds {xmin, ymin, xmax, ymax} of the records as they are now:
    // a change of the records makes them stale (RecordsChanged), and this
    // computes them again first. The way to read them outside a walk that
    // brought every symbol's bounds up to date before it started.
    std::array<double, 4> Bounds();
    // The four corners of the bounds, counter-clockwise from (xmin, ymin).
    void GetOutline(double* xy) const;
    // The same for one placement: the matching set's bounds when the
    // instance selects a variant, transformed by the instance's matrix.
    void GetInstanceOutline(double* xy, const TDpSymbol* instance) const;
    // The bounds {xmin, ymin, xmax, ymax} of the set the parameters select:
    // the symbol's own for none, for set 0 and for a set without bounds.
    std::array<double, 4> VariantBounds(const TDpParameter* params) const;
    void Progress(int32_t percent);
    void MakeProgress(double step);
    bool CheckData();
    // The child of an entry, looked up again by index when the cache is stale.
    TQ5Symbol* ResolveChild(SubsymbolEntry& entry);
    // This symbol and every symbol below it, each once.
    std::vector<TQ5Symbol*> SubtreeSymbols();
    // The name AddPrefixSuffix gives a symbol named `name`.
    static std::string PrefixedSuffixedName(const std::string& name, const std::string& text, bool suffix);

    // ---- storage
    // A record that lies in a list of `holder` (its objects or a data set),
    // to be copied elsewhere (uncombine, a copy between symbols): it held
    // when it entered there, and its words are still those that held.
    // Nothing (which no primitive stores) for an address outside them.
    static vorrec::TBuilt StoredRecord(const TQ5Symbol& holder, const TVorObject* record);
    // Appends the record as it is and nothing else: no bounds, no undo
    // record, no entry of what it places (a reader or a copy keeps those
    // itself). Refused (nothing stored) when it was not built or a field
    // could not take its value (BeyondField, BeyondRange), or the buffer
    // cannot grow (NoMemory). A placement built afresh enters here as it is
    // only while a file is read: otherwise it is added by AddObject, with
    // the gate, its bounds, entry and undo record; a record copied out of a
    // symbol's list (StoredRecord) is the copying road's to answer for.
    TStored Append(const vorrec::TBuilt& built);
    // Room for `words` more words in the objects list, made now so that
    // adding them later needs no growth; false when the heap refuses.
    bool ReserveObjects(uint64_t words);
    // Takes the record at `offset` off the list when it is the last one
    // (the list only shortens); false, with nothing changed, otherwise.
    bool DropLastRecord(uint64_t offset);
    // Takes every record from `offset` on off the list (the list only
    // shortens); false, with nothing changed, when no record starts there.
    bool DropRecordsFrom(uint64_t offset);
    // Appends a record built under vorrec::Build. Refused (nothing stored)
    // when it was not built or a field could not take its value
    // (BeyondField, BeyondRange), a placement puts something past the
    // coordinate range (BeyondRange), the layout's gate refuses the
    // placement (TQ5Layout::AdmitPlacements, asked unless a file is being
    // read: Loop, TooDeep), or the buffer, or for a placement of a symbol
    // new here the list of the symbols placed, cannot grow (NoMemory). `child`,
    // the symbol a placement record is thought to place, saves the
    // look-ups of its symbol for the box and the entry when its index is
    // the record's.
    TStored AddObject(const vorrec::TBuilt& built, TQ5Symbol* child = nullptr);
    // The gate as the primitives that store one record ask it (AddObject,
    // InsertObj, ReplaceObjEx and those built on them): Done for anything
    // but a placement, for one of a symbol placed here already, and while
    // a file is read; else AdmitPlacements answers.
    TStored PlacementAdmitted(const TVorObject* record, const TQ5Symbol* child = nullptr);
    // The one check of a record that is to be written into this symbol's
    // list, appended, inserted, replacing another in place, replayed or
    // rebuilt: its fields held when it was built, the gate lets a placement
    // in (PlacementAdmitted), and the box it puts down (for a placement its
    // child's box as the child is now) stays within the range here and
    // wherever this symbol is placed (FitsWherePlaced; while a file is read
    // only a placement's own box). A record copied out of a symbol's list
    // (StoredRecord) passed the gate and its own box where it lay: the road
    // that copies it answers for those, the frames here are asked. Without
    // `ownBox` a placement's own box is left to its caller, an edit in place
    // that weighed what the placement puts down piece by piece (a flatten's
    // check, MappedRecordFit) more closely than the turned box of a turned
    // box can. The primitives that write records take the pass it answers
    // and nothing else.
    TAdmitted Admit(const vorrec::TBuilt& built, const TQ5Symbol* child = nullptr, bool ownBox = true);
    // Whether the record, entering or changed in this symbol, stays within
    // the coordinate range wherever the placements above the symbol put
    // it (TQ5Layout::FitsWherePlaced): Done, or refused as BeyondRange.
    // A placement answers for the box its child puts down as the child is
    // now, also where nothing places this symbol. Every primitive that
    // writes a record asks it; Done while a file is read. `child`, the
    // symbol a placement record is thought to place, saves a look-up.
    TStored FitsWherePlaced(const TVorObject* record, const TQ5Symbol* child = nullptr);
    TVorObject* DuplicateObj(TVorObject* record, TVorObject** copy);
    // Counts one more placement of the child, its entry made when it is
    // new. `child`, where the caller holds it, saves a look-up of a new
    // entry's symbol later. Done, or NoMemory when the list cannot grow
    // for a new entry (the list then as it was).
    TStored AddToSubsymbolList(int32_t childIndex, TQ5Symbol* child = nullptr);
    // Room for `more` new entries without another allocation; false (the
    // list as it was) when the heap has none.
    bool ReserveSubsymbols(uint32_t more);
    // The first entry of a child (null: none), found through the list's
    // index when the list is long.
    SubsymbolEntry* FindSubsymbol(int32_t childIndex) const;
    // Entries' child indices were changed in place: the index is made again.
    void SubsymbolsRewritten();
    // The entries counted again from the records: Done, or NoMemory when
    // the list could not grow for them all (entries are then missing).
    TStored UpdateSubsymbolList();
    void ClearMarks();
    void SelectMarkedObjects();
    void DeleteSelection(bool withProgress);
    TVorObject* MarkDeleteObj(TVorObject* record);
    void DeleteMarkedObjects();
    // Removes one record with its members; returns the address that now
    // holds the next record (see the definition for the end of the list).
    TVorObject* DeleteObj(const TVorObject* record);
    void MinimizeMemory();
    void ChangeLayerIndex(int32_t oldLayer, int32_t newLayer);
    bool UsesLayer(int32_t layer) const;

    // ---- selection summary
    void DeSelectAll();
    void EvaluateSelection();
    TVorObject* GetFirstSelectedObject() const;
    // The summary for exactly one known record (null: none shown).
    void EvaluateSelectionSingle(TVorObject* record);
    TVorObject* GetSelectedObject() const { return CExtra().SingleSelected; }
    // The next selected record behind a record; null for null or at the end.
    TVorObject* GetNextSelectedObject(const TVorObject* record) const;
    // The first selected record at or behind an address, or null.
    static TVorObject* SelectedFrom(TVorObject* p);
    // Undo and redo deselect everything before they replay a step: a marker
    // per record selected now, replayed last, gives the selection back as it
    // is before the step. On the undo list unless another is given.
    void MarkSelectionForUndo(TQ5UndoList* list = nullptr);

    // ---- hit tests (Q5SymbolSelection.cpp). A filter word with none of
    // bits 12 to 15 set is ignored; otherwise bits 0 to 7 hold a layer id,
    // 0x8000 keeps to that layer and 0x4000 passes over instances, arrays
    // and groups. Searches run in buffer order and never find members.
    static constexpr int32_t kFilterActive = 0xF000;
    static constexpr int32_t kFilterSingleLayer = 0x8000;
    static constexpr int32_t kFilterLockSymbols = 0x4000;
    // Box, then outline, then interior test with a tolerance of 4, 8, 16
    // pixels of the layout's view; null without engine or view.
    TVorObject* FindObjectAt(double x, double y, int32_t filter);
    // `whole` asks for records lying entirely inside the rectangle.
    TVorObject* FirstObjectInRange(double x1, double y1, double x2, double y2, int32_t filter, bool whole);
    TVorObject* NextObjectInRange(const TVorObject* record, double x1, double y1, double x2, double y2,
                                  int32_t filter, bool whole);
    TVorObject* FirstObjectOutlineAt(double x, double y, double tolerance, int32_t filter);
    TVorObject* NextObjectOutlineAt(const TVorObject* record, double x, double y, double tolerance, int32_t filter);
    TVorObject* FirstObjectInteriorAt(double x, double y, int32_t filter);
    TVorObject* NextObjectInteriorAt(const TVorObject* record, double x, double y, int32_t filter);
    // Without filter, members and bitmaps included; instances also by the
    // box of their placed outline. For snapping to objects.
    TVorObject* FirstObjectInRangeEx(double x1, double y1, double x2, double y2);
    TVorObject* NextObjectInRangeEx(const TVorObject* record, double x1, double y1, double x2, double y2);
    // Clicks; the caller evaluates the selection.
    TVorObject* SelectObjectAt(double x, double y, int32_t filter);
    TVorObject* ToggleObjectAt(double x, double y, int32_t filter);
    // Cycles through the records under the point, from the single selected
    // one on, starting again at the front.
    TVorObject* SelectNextObjectAt(double x, double y, int32_t filter);
    void SelectInstances(int32_t index);
    bool SelectionContainsSymbolWithId(int32_t index, bool deep);

    // ---- selection marks, node editing, information texts
    // (Q5SymbolNodes.cpp)
    void DrawSelection(TQ6PaintBox* view);
    // The marks DrawSelection hands to a view: batches of at most 100
    // points (x, y pairs); `selectedNodes` for the marks of selected nodes.
    void SelectionMarks(const std::function<void(const double* xy, int n, bool selectedNodes)>& mark);
    void FillNodes();
    void EmptyNodes();
    void DrawSelectedNodes(TQ6PaintBox* view);
    void RemoveSelectionForDrawing(TQ6PaintBox* view);
    void DeleteSelectedNodes();
    void SelectAndDrawNewObject(const TVorObject* record, TQ6PaintBox* view);
    // The engine's information text for one record (null: none), or of the
    // selection. When this symbol is shown, the view's selection marks and
    // (in the active view) the status line follow at once: every
    // evaluation of the selection, whatever command or gesture made it.
    void PrintObjectInfo(const TVorObject* record);
    void PrintSelectionInfo();

    // ---- geometric edits (Q5SymbolEdit.cpp). Every change is recorded in
    // the undo list; the returned addresses hold until the buffer next moves.
    // The records stored here come built (vorrec::Build) or stored
    // (StoredRecord): one that a field could not hold is refused with
    // nothing changed, the undo list included.
    // Replaces a record in place by one record; answers it at its address
    // now, or the cause (the record stays as it was) when the replacement
    // does not hold, the gate refuses the placement it is, or the buffer
    // cannot take it.
    TStored ReplaceObjEx(const TVorObject* record, const vorrec::TBuilt& replacement);
    // A stored record changed by `change`, which edits a copy of it (the
    // kind's own setters, under the field checks) and returns it: the copy
    // replaces the record as ReplaceObjEx does, or the cause it was refused
    // for leaves the record as it was. The way to change a field of a
    // stored record in place; the list hands out none to write. The copy
    // has room for kRewriteRoom words more than the record (a change of
    // form), not for points added.
    static constexpr uint32_t kRewriteRoom = 64;
    template <class F> TStored RewriteObj(const TVorObject* record, F&& change)
    {
        std::vector<uint64_t> words(record->Words(), record->Words() + record->Length());
        words.resize(words.size() + kRewriteRoom + 1, 0);
        TVorObject* copy = reinterpret_cast<TVorObject*>(words.data());
        return ReplaceObjEx(record, vorrec::Build([&] { return change(copy); }));
    }
    // Replaces a record by the chain built (ended by a zero word); answers
    // the address behind the last one written, or the cause (nothing
    // changed) when the first is refused as ReplaceObjEx refuses. A later
    // one refused ends the chain there, the records before it kept.
    TStored ReplaceObjMulti(TVorObject* record, const vorrec::TBuilt& chain);
    // Inserts a record in front of `record` (null: at the end) and answers
    // it, or the cause as AddObject's (the range of what a placement puts
    // down aside).
    TStored InsertObj(TVorObject* record, const vorrec::TBuilt& inserted);
    // ReplaceObjEx, then the selection summary is refreshed.
    TStored AssignObj(TVorObject* record, const vorrec::TBuilt& replacement);
    TVorObject* ObjToPolygon(TVorObject* record);
    // AddObject's answer; so for AddArray.
    TStored AddSymbolRef(int32_t index, const TVorMatrix* matrix);
    // One undo step: an instance of the symbol at (x, y) becomes the only
    // selected record; AddObject's answer (no step when refused).
    TStored InsertSymbolInstance(int32_t index, double x, double y);
    TStored AddArray(int32_t index, double x0, double y0, double x1, double y1, double x2, double y2,
                         int32_t count1, int32_t count2, double magnification, double angle);
    // A record's geometry with its members'; each returns the record's
    // current address. Angles in degrees, (cx, cy) the fixed point.
    TVorObject* MoveObj(TVorObject* record, double dx, double dy);
    TVorObject* RotateObj(TVorObject* record, double cx, double cy, double angle);
    TVorObject* SizeObj(TVorObject* record, double cx, double cy, double sx, double sy);
    // Scale, rotation (to a thousandth of a degree) and move about the
    // origin; a matrix with shear is applied whole to the polygon form.
    TVorObject* TransformObj(TVorObject* record, const TVorMatrix* matrix);
    // Replaces a record by its grown or shrunk outlines; a shape that
    // vanishes is deleted. Answers the address behind what was written, or
    // the cause a piece was refused for (a field, the range where the
    // symbol is placed, memory), the record then as it was.
    TStored GrowShrinkObj(TVorObject* record, double d, bool round);
    // The members of a group; the group record itself is left as it is.
    void MoveGroup(TVorObject* group, double dx, double dy);
    void RotateGroup(TVorObject* group, double cx, double cy, double angle);
    void SizeGroup(TVorObject* group, double cx, double cy, double sx, double sy);
    // One copy of every selected record behind the end of the list; the
    // copies become the selection.
    void DuplicateSelection();
    // Copies of the selection in a pattern (Q5SymbolDuplicate.cpp). A count
    // includes the selection itself; the last copies become the selection.
    // Copy k lies k x (dx, dy) from the selection.
    void DuplicateSelectionLine(int32_t count, double dx, double dy);
    // Rows advance along y by the row pitch, columns along x by the column
    // pitch; the shifts skew the lattice. One selected instance with
    // `asArray` becomes an array record when an array can place it as the
    // instance does (no shifts, equal scales, no shear).
    void DuplicateSelection(int32_t rows, int32_t columns, double rowPitch, double columnPitch, double rowShift,
                            double columnShift, bool asArray);
    // Copies around (cx, cy), each `angle` degrees (360 / count for a full
    // circle) further; without `rotateObjects` they keep their orientation.
    void DuplicateSelectionRadial(int32_t count, double cx, double cy, double angle, bool rotateObjects,
                                  bool fullCircle);
    // A copy of every shape on layer id `source`, in every data set, on
    // layer id `layer`; not recorded for undo.
    void DuplicateLayer(int32_t source, int32_t layer);
    // The selection, optionally duplicated first; each ends with
    // EvaluateSelection. Every record is built once, before anything
    // changes, and what was built is written: one that a field could not
    // hold refuses the edit with a word, and nothing changes (false).
    bool MoveSelection(double dx, double dy, bool duplicate);
    bool RotateSelection(double cx, double cy, double angle, bool duplicate);
    // Moved, then turned about (cx, cy), as one edit.
    bool MoveRotateSelection(double dx, double dy, double cx, double cy, double angle, bool duplicate);
    bool SizeSelection(double cx, double cy, double sx, double sy, bool duplicate);
    bool TransformSelection(const TVorMatrix* matrix, bool duplicate);
    bool GrowShrinkSelection(double d, bool duplicate, bool round);
    // What the records can hold of the selection mapped by `m`, built record
    // by record as the edits build them and thrown away: the check of
    // commands that make several edits (copies) and must refuse before the
    // first.
    TFieldFit SelectionFit(const TVorMatrix& m);
    // The selected records at the top of their groups, each standing for
    // its members, in list order: the units the selection's edits change,
    // found in one walk. Valid until the list changes.
    std::vector<TVorObject*> SelectedUnits();
    // Each selected unit moved by a move of its own, moves[i] for
    // SelectedUnits()[i] (a unit without one stays), as one edit; refused as
    // MoveSelection is.
    bool MoveSelectionEach(const std::vector<std::pair<double, double>>& moves);
    // A stage of MoveSelectionInStages: each unit's move, moves[i] for
    // units[i] (a unit without one stays), found on the units as the stages
    // before left them. units[i] is the head of SelectedUnits()[i] as built
    // so far, followed by its members and ended by an empty record.
    using TMoveStage =
        std::function<std::vector<std::pair<double, double>>(const std::vector<const TVorObject*>& units)>;
    // The stages one after another as one edit, each unit built once for
    // each stage before anything changes; refused as MoveSelection is.
    bool MoveSelectionInStages(const std::vector<TMoveStage>& stages);
    // Records a change also when the record is on that layer already.
    TVorObject* AssignLayerObj(TVorObject* record, int32_t layer);
    void AssignLayer(int32_t layer, bool duplicate);
    // (x, y) becomes the origin: everything moves by (-x, -y). False (with a
    // word, nothing changed) when a record could not hold its new place;
    // `checked`: the caller found OriginFit holding.
    bool ChangeOrigin(double x, double y, bool checked = false);
    // What the records can hold of that move, built as it builds them.
    TFieldFit OriginFit(double x, double y);
    // Main symbol only: the middle of the selection (or of everything)
    // becomes the origin; refused as ChangeOrigin is.
    bool CenterAtOrigin();
    // Selects what the range search finds; returns the first record found.
    // The caller evaluates the selection.
    TVorObject* SelectObjectsInRange(double x1, double y1, double x2, double y2, int32_t filter);
    // Cuts every record on `layer` (and inside the placed symbols), placed
    // by the matrix, with the line y = 0, 0 <= x <= length.
    void CrossSection(int32_t layer, double length, const TVorMatrix* matrix, CrossSectionData* data);

    // ---- object creation (Q5SymbolCreate.cpp). Each answers as AddObject:
    // the stored record (valid until the objects buffer next moves) or the
    // cause it was refused for, shown by the caller. Layers are layer ids.
    TStored AddBox(double cx, double cy, double length, double width, double angle, int32_t layer);
    TStored AddTrapezoid(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                             int32_t layer);
    TStored AddRPoly(double cx, double cy, double vx, double vy, int16_t sides, int32_t layer);
    TStored AddWire(const double* xy, uint32_t n, double width, int32_t style, int32_t layer);
    TStored AddCircle(double cx, double cy, double radius, int32_t layer);
    TStored AddArc(double cx, double cy, double sx, double sy, double ex, double ey, int16_t nodes,
                       bool clockwise, bool constantRadius, int32_t layer);
    // A ring through (cx, cy + radius) with the engine's "RingNumSegments"
    // + 1 nodes (50 without an engine).
    TStored AddRing(double cx, double cy, double radius, double width, int32_t layer);
    // Bit 0 of the stored flags is a, bit 1 the inverse of b.
    TStored AddArcWire(double cx, double cy, double sx, double sy, double ex, double ey, double width,
                           int32_t style, int16_t nodes, bool a, bool b, int32_t layer);
    TStored AddSnapNode(double x, double y, double angle, int32_t layer);
    TStored AddParameter(const char16_t* name, double value, double minimum, double maximum);
    TStored AddGroup(const double* origin, uint32_t members, uint32_t objects);
    // `date` in days since 30 December 1899.
    TStored AddComment(double x, double y, double date, const char16_t* author, const char16_t* text);
    // A text record followed by the polygons of its lettering as members,
    // placed by the matrix (null: as made). With `members` not 0 no
    // lettering is made and the matrix is only stored. Answers the placed
    // text record, or the cause after showing it: its words for a refusal,
    // "Error while inserting text object." with the text for memory.
    TStored AddText(const char16_t* text, int32_t height, const LOGFONTW* font, const TVorMatrix* placement,
                        int32_t members, int32_t layer);

    // ---- undo and redo
    // One step back or forth; false (after the gate's word, nothing
    // changed, the step kept) when the placements it brings back would
    // make a loop or a hierarchy deeper than a load keeps, or what it
    // brings back (a placement: its child as the child is now) would pass
    // the range, here or where this symbol is placed; false and nothing
    // changed, the step kept, when memory for it was short (with memory's
    // words); false also when a record could not be replayed (the history
    // is dropped with its notice).
    bool Undo();
    bool Redo();
    // Whether the placements of the step on top of `list` pass the
    // layout's gate; the refusal's words are shown when they do not.
    bool MayReplay(const TQ5UndoList* list);
    void OnUndoPush();
    // A step's records are replayed between these two: the objects list is
    // rewritten once, when the step ends, so that a step costs what its
    // records and one pass over the list cost, however many it touches.
    // EndReplay writes the step when `keep` and the buffer can take it;
    // else (and then false) the list stays as it was, and in a replay of
    // Undo or Redo the records written where they lie are given back too.
    void BeginReplay();
    bool EndReplay(bool keep = true);
    // Replay of one record; false when the record does not fit the list or
    // the objects buffer cannot take it. Outside BeginReplay and EndReplay
    // each is a step of its own.
    bool UndoAdd(uint64_t offset);
    bool UndoRemove(uint64_t offset, const TVorObject* copy);
    bool UndoChange(uint64_t offset, const TVorObject* copy);
    bool UndoRemoveMulti(uint64_t value, const uint64_t* trailer);
    // An undo list could not record: the history no longer matches the
    // objects, so both lists are dropped (keeping one that is being
    // replayed) and the user is told.
    // Inside Undo and Redo a list that cannot record ends the replay
    // instead: the step is taken back whole.
    void UndoHistoryLost(TQ5UndoList* failed);

    // ---- boolean operations on the selection (Q5SymbolBoolean.cpp); the
    // caller opens the undo step and undoes it when the result is false
    bool Merge();
    bool Intersect();
    bool XOR();
    bool Subtract();
    bool Boolean(int code);
    bool Invert(double margin);
    // The new object when nothing was done, null when it was consumed.
    TVorObject* AutoBoolean(TVorObject* object);
    bool ThreadedBoolOperation(int code, double x1, double y1, double x2, double y2, int level);
    uint64_t SelectionNodes(double x1, double y1, double x2, double y2) const;
    uint64_t GroupNodes(const TVorObject* group, double x1, double y1, double x2, double y2) const;
    void BooleanThreadDone(TBooleanThread* sender);
    void CancelBool(TDlgCancel* sender);
    void TimerBool(TDlgCancel* sender);
    // Feeds the selection into a worker's engine; stops early once *stop.
    // `entries`: only these entries of the running operation's feed (those
    // the region split handed to the worker).
    void SelectionToBooleanEngine(TBoolEngine* engine, const std::atomic<bool>* stop = nullptr,
                                  const std::vector<uint32_t>* entries = nullptr) const;
    void InstanceToBooleanEngine(const TVorMatrix* m, int group, const TDpParameter* params) const;
    void InstanceToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int group,
                                 const TDpParameter* params) const;
    // The layer form: shapes of that layer only, the layer passed on to
    // nested placements. A symbol already on its own way down, or one
    // deeper than the flattening walks go, feeds nothing.
    void InstanceToBooleanEngine(int layer, const TVorMatrix* m, int group, const TDpParameter* params) const;
    static bool EqualObjectsBoolean(const TVorObject* a, const TVorObject* b);
    bool ObjectUniqueOrLast2(const TVorObject* object, bool membersOnly) const;
    // What the boolean operations use of object creation, selection and
    // duplicates.
    TStored AddPoly(const double* xy, uint32_t n, int32_t layer);
    TStored AddRectangle(double x1, double y1, double x2, double y2, int32_t layer);
    static bool EqualObjects(const TVorObject* a, const TVorObject* b);
    void DeleteDuplicates(bool silent);
    // Whether the two shapes overlap; no answer when the engine failed.
    [[nodiscard]] std::optional<bool> ObjectsIntersect(const TVorObject* a, const TVorObject* b) const;
    TVorObject* SelectConnected(TVorObject* record);

    // ---- hierarchy (Q5SymbolHierarchy.cpp)
    // Whether `index` is a child of this symbol or of any symbol below it.
    bool ContainsSubsymbol(int32_t index);
    // Gives every reference that closes a loop back onto the path a fresh
    // index; true when a loop was broken (the caller supplies symbols for
    // the new indices).
    bool CheckHierarchy(std::set<int32_t> path);
    // No other symbol of the layout contains this one.
    bool IsTopSymbol();
    // Recomputes the bounds of every symbol above this one.
    void UpdateParentCalls();
    // Marks this symbol and everything below it as reached from the main
    // symbol (the caller clears the marks first).
    void MainHierarchy();
    // One tree node per subsymbol entry (named after the child) under
    // `node`, recursively; counts the nodes and marks the children listed.
    void AddSubSymbolCalls(QTreeWidget* tree, QTreeWidgetItem* node, uint32_t& counter);
    // The same walk without a tree.
    void IterateSymbolCalls(uint32_t& counter);
    // Adds to each symbol below how often it is placed here, times
    // `multiplier`.
    void CountNumInstances(int32_t multiplier);
    // The same, counted only in `target` (NumInstancesUnder).
    void CountNumInstances(TQ5Symbol* target, int32_t multiplier);
    // Records in the flattened hierarchy; uncached children are not counted.
    uint64_t CountObjectsInHierarchy() const;
    // Adds placements times the draw-list sizes to the layers' totals.
    void ObjectsPerLayer();
    // A record here or in a symbol below lies on the layer.
    bool HasLayer(int32_t layer);
    void UpdateSymbolInstanceIndices(int32_t oldIndex, int32_t newIndex);

    // ---- parameters and alternative data (Q5SymbolVariants.cpp)
    // The default parameters completed by the instance's values, with an end
    // word; empty when the symbol or the instance has no parameters.
    std::vector<uint64_t> GetInstanceParams(const TDpSymbol* instance) const;
    void SelectAltData(int32_t set);
    // Shows the set that matches (set 0 for null); true when the shown set
    // changed.
    bool SelectParameters(const TDpParameter* set);
    // Rebuilds the variants from the parameter values the instances use.
    void RefreshParameters();
    // Numbers the variants (sets 1 and up) for writing, from `counter` on.
    void EnumerateAltData(int32_t& counter);
    // The symbol index to write for an instance with these values.
    int32_t GetAltIndex(const TDpParameter* set);
    // Takes over another symbol's contents as one more variant.
    void ImportAsAltData(TQ5Symbol* other);
    // Runs every script record (texts excepted) again without its dialog,
    // one at a time, each as the only selected record; ends with nothing
    // selected. A symbol without scripts is left as it is.
    // (Q5SymbolScripts.cpp)
    void RerunAllScripts();

    // ---- view services (Q5SymbolView.cpp)
    // Builds the per-layer draw lists when the contents changed.
    void PreparePaint();
    // Records of the draw list of a layer (null: the list without a layer).
    uint64_t CountObjectsInLayer(const TQ5Layer* layer) const;
    // Appends the snap candidates one instance of this symbol offers;
    // returns how many.
    uint32_t GetSnapNodes(std::vector<TVorSnapItem>* items, const TDpSymbol* instance) const;
    void SetGuideLines(const double* x, int32_t nx, const double* y, int32_t ny);
    void GetGuideLines(const double*& x, int32_t& nx, const double*& y, int32_t& ny) const;
    // The grid origin at the one selected node (nothing otherwise).
    void OffsetGrid();
    void OffsetGrid(double x, double y);
    void ResetGridOffset();
    void DeleteZoomLevels();

    // ---- copies between layouts (Q5SymbolCopy.cpp). Symbol indices and
    // layer ids are private to a layout: a copy matches children by name and
    // layers by number and datatype, unless the source is this layout or
    // the clipboard layout last filled from it.
    // Equal records in equal order, both showing their default data; across
    // layouts instances and arrays compare the names of their children, not
    // the indices.
    bool IsIdentical(TQ5Symbol* other);
    // Takes over the source's records (children renumbered by name, layers
    // translated). Every record is asked in as it will stand here, a
    // placement by the child it comes to name, before the first is written:
    // refused (nothing changed) with the cause (Loop, TooDeep, BeyondRange),
    // or NoMemory when the buffer cannot be had.
    TStored CopyData(TQ5Symbol* source);
    // The same with every definition below the source, made or replaced by
    // name in this layout, each once however often the hierarchy places it.
    // Definitions in `copied` (the copies of one paste share it) are taken
    // as they stand; each one copied is added.
    // Refused with the cause of the first definition that could not be
    // copied (the ones before it stay copied).
    TStored CopyFrom(TQ5Symbol* source);
    TStored CopyFrom(TQ5Symbol* source, std::unordered_set<const TQ5Symbol*>& copied);
    // Collects the names in `destination` that copying this definition would
    // replace; true (after the message) when one of them is the symbol
    // `index` or holds it. Symbols in `checked` (the calls of one command
    // share it) are passed over; each one looked at is added.
    bool CheckOverwrite(std::vector<std::string>* names, TQ5Layout* destination, int32_t index,
                        std::unordered_set<const TQ5Symbol*>& checked);
    // Adds copies of the source's selected records.
    CopyResult CopySelectionFrom(TQ5Symbol* source);
    // A copy of one record of the source symbol with its members and the
    // definitions it needs, or the cause it was refused for (a placement
    // that would close a loop, a member's included: nothing stored). The
    // record comes stored in the source (StoredRecord) or built with its
    // members behind it. A placement of a symbol its own layout lacks
    // places nothing and is passed over (Done); a definition the heap had
    // no room to copy, or a placement's entry among the symbols placed,
    // answers NoMemory. Shows nothing: the copy that calls
    // it tells its first refusal once.
    TStored AddObjectEx(const vorrec::TBuilt& built, TQ5Symbol* source,
                            std::unordered_set<const TQ5Symbol*>* copied = nullptr);

    // ---- combining, grouping, cloning, clearing (Q5SymbolCombine.cpp)
    // A new symbol of the selection (name and origin from the new-symbol
    // dialog), placed where the selection was; null when cancelled or
    // refused (the gate, the range where a replaced definition is placed,
    // memory: said once, nothing changed).
    TQ5Symbol* Combine();
    // A group record over two or more selected records, then selected.
    TVorObject* Group();
    // A copy of this definition under a name the user gives; null when
    // cancelled.
    TQ5Symbol* CloneDefinition();
    // Every use of the symbol `index` here is replaced by its contents;
    // false, with the refusal shown and nothing changed, when the list
    // found no room for them.
    bool UncombineInstances(int32_t index);
    // Whether a member of the composite places the symbol `index`.
    bool UncombineInstancesGroup(int32_t index, TVorObject* composite);
    // Removes everything on the layer; cannot be undone.
    void ClearLayer(int32_t layer);

    // ---- dissolving and replacing (Q5SymbolFlatten.cpp); every change is
    // recorded, the caller opens the undo step
    // The one selected group, or the first selected script, gives way to
    // its members, which become selected; a script's snap nodes go.
    void Ungroup();
    void ExplodeScript();
    void ExplodeArray();
    // The instance gives way to the placed symbol's records, placed by its
    // matrix and selected; false when it stays (a member, its symbol
    // missing or holding nothing, or a piece that would lie beyond the
    // coordinate range, which is refused with a message).
    bool Uncombine(TDpSymbol* instance);
    void Uncombine();
    // Whether every use of the symbol `index` here (members included)
    // dissolves within the coordinate range; otherwise shows the refusal
    // and returns false.
    bool UncombineInstancesInRange(int32_t index) const;
    // The selected groups and placements (and scripts, with `scripts`)
    // dissolve by one level or all the way down. These and Flatten refuse
    // with a message and change nothing when they would leave more records
    // than FlattenRecordBound(), or put a piece beyond the coordinate range;
    // false then.
    bool FlattenTopLevel();
    // `converted`: the records left are converted into polygons after, and
    // the check weighs what that holds too.
    bool UncombineAll(bool scripts, bool converted = false);
    // The main symbol only: no group, array or instance is left.
    bool Flatten();
    // Asks which selected placements to switch and to which symbol.
    void ReplaceInstances();
    // Switches the selected instances and arrays of `oldName` to `newName`;
    // a name that names no symbol changes nothing, a placement that would
    // close a loop or pass the range refuses the whole with its words.
    void ReplaceInstances(const std::string& oldName, const std::string& newName);

    // ---- cutting at a line and aligning (Q5SymbolClip.cpp); the caller
    // opens the undo step. A cut keeps what lies on the named side of the
    // line (right of x for ClipLeft), the pieces of a crossing shape on the
    // shape's own layer; records that are not plain shapes leave the
    // selection untouched. With `leaveOriginal` a copy of the selection is cut.
    void ClipLeft(double x, bool leaveOriginal);
    void ClipRight(double x, bool leaveOriginal);
    void ClipTop(double y, bool leaveOriginal);
    void ClipBottom(double y, bool leaveOriginal);
    void SliceHorizontal(double y, bool leaveOriginal);
    void SliceVertical(double x, bool leaveOriginal);
    // Every selected record lines up with the single selected record. The
    // moves are built first: one a record cannot hold refuses the command
    // with a word, nothing moved (false); so for the others.
    bool AlignLeft();
    bool AlignCenter();
    bool AlignRight();
    bool AlignTop();
    bool AlignMiddle();
    bool AlignBottom();
    // `reference`: 0 left (top), 1 centre, 2 right (bottom); `mode`: 0 left
    // (top) edges, 1 centres, 2 right (bottom) edges, 3 space in between.
    bool AlignHorizontal(int reference, double spacing, int mode);
    bool AlignVertical(int reference, double spacing, int mode);
    // Both, each where asked, refused together.
    bool AlignBoth(bool horizontal, int hReference, double hSpacing, int hMode, bool vertical, int vReference,
                   double vSpacing, int vMode);

    // ---- outlines of the selection reworked (Q5SymbolRound.cpp); every
    // change is recorded, the caller opens the undo step
    // Rounds (or chamfers) the corners with the engine's rounding radius.
    int RoundNodes(bool chamfer);
    TVorObject* RoundNodes(TVorObject* record, bool allNodes, bool chamfer);
    bool IsSelectedNode(int32_t node) const;
    // Joins selected wires whose ends meet; closed zero-width wires become
    // polygons.
    void ConnectSelectedWires(double tolerance);
    void ConvertIntoPolygons();
    void ConvertIntoWire();
    void SplitLargePolygons();
    void SimplifyPolygons();

    // ---- MATLAB scripts, run in Octave (core/scripting/MatlabRun.cpp,
    // ObjectBufferDecoder.cpp)
    // Adds a MATLAB script record and, with a member count of 0, runs it;
    // the arguments are those of the other languages plus the shared
    // block's size in KiB. Null when Octave is not available or the size is
    // refused.
    class TDpScript* AddMatlabScript(const char* script, const TVorMatrix* matrix, int32_t layer, int32_t textHeight,
                                     const LOGFONTW* font, int32_t memberCount, int32_t objectCount, int32_t bufferKB);
    // Decodes the records a script left in the block (capacity in words)
    // into this symbol and the symbols it defines; the counts grow by what
    // was added at the top level. An object a command could not carry, or
    // the symbol refused to store, is named in the layout's messages and
    // left out. Returns the text for Octave's last error when decoding
    // stopped at a damaged record or a definition out of place, else an
    // empty text.
    std::string LoadObjectsfromBuffer(const uint32_t* block, uint32_t capacity, int32_t& objects, int32_t& members,
                                      int32_t textHeight, const LOGFONTW* font);

    // ---- fields
    TQ5Layout* Layout = nullptr;
    int32_t Index = 0;
    uint32_t NumSelected = 0;
    std::string Name;
    double Xmin = kEmptyMin, Ymin = kEmptyMin, Xmax = kEmptyMax, Ymax = kEmptyMax;
    // While a file is read, an empty symbol takes the block a reader built
    // as its list, as if each record had been appended: the reader built
    // every record under the field checks and weighed what each placement
    // puts down. False (nothing taken) for an empty block, a symbol that
    // holds records, or outside a read.
    bool TakeReadBlock(TVorObjectList& block);
    // The records, to read: every word and record of the list, none of them
    // writable. The list itself is written only by the storing primitives
    // behind Admit (append, insert, replace in place, a rebuild, the replay
    // of Undo and Redo) and by the members that move records the gate has
    // already let in as a whole (a variant shown, a definition cleared,
    // combined or cloned, a block a reader built taken whole).
    TRecordsView Records() const { return TRecordsView(objects_); }

private:
    // The helpers of the symbol's own implementation files reach it
    // through Q5SymbolOwnList.h.
    friend inline TVorObjectList& OwnList(TQ5Symbol& s);
    friend inline const TVorObjectList& OwnList(const TQ5Symbol& s);
    TVorObjectList objects_;

public:
    int32_t NumInstances = 0;
    int32_t RefCount = 0;
    uint32_t NumSubsymbols = 0;
    uint32_t SubsymbolCapacity = 0;
    SubsymbolEntry* Subsymbols = nullptr;
    // Moves on whenever the list of placed symbols is built again or its
    // entries rewritten; between two moves entries are only appended.
    uint64_t SubsymbolGeneration = 0;
    // Queued for the layout's nesting depths (TNestingDepths::Changed).
    std::atomic<bool> NestingQueued{false};
    // The first word of the records that may have changed since the
    // layout's placement frames last looked (TPlacementFrames::Changed);
    // all ones while none did.
    std::atomic<uint64_t> FramesFrom{UINT64_MAX};
    TQ5Symbol* Next = nullptr;
    TQ5GrowthReserve GrowthReserve{kGrowthReserve};
    // The records the list could not grow for (AllocObject, ResizeObject):
    // a command that must finish whole or change nothing compares it
    // before and after.
    uint64_t StoreFailures = 0;
    // One bit each: with the reserve they share a word of the symbol.
    uint8_t MeasurementShown : 1 = 0;
    uint8_t InMainHierarchy : 1 = 0;
    uint8_t Redoing : 1 = 0;
    // Undo or Redo is replaying a step, which a shortage takes back whole
    // (ReplayShort: one was met).
    uint8_t ReplayGuarded : 1 = 0;
    uint8_t ReplayShort : 1 = 0;
    uint8_t DefinitionChanged : 1 = 0;
    uint8_t Listed : 1 = 0;
    uint8_t BoundsValid : 1 = 0;
    TQ5UndoLists UndoList{this};
    TQ5UndoListRef RedoList() const { return UndoList.Redo(); }
    // This symbol's number in a walk over many symbols (TSymbolNumbers), so
    // that the walk finds it without a look-up; meaningless outside one.
    mutable uint32_t WalkNumber = 0;

    // The one mark of a change to the records: every primitive that adds,
    // removes, resizes, rewrites or renumbers records passes here, and so
    // do the commands that change what the drawing lists are built from
    // (the layer list). Whatever is derived from the records for drawing
    // (each view's lists, the symbol's own per-layer lists) holds the stamp
    // it was built at and is rebuilt when the stamp moved on. Stamps come
    // from one process-wide counter, so a symbol made where another was
    // freed never matches lists of the old one. `from` is the first word
    // of the list that may differ, where the change can tell (an append
    // tells the end of the list): what lies before it is as it was.
    void RecordsChanged(uint64_t from = 0);
    uint64_t RecordsStamp() const { return recordsStamp_; }
    // A record a reader just appended, taken into the box of its own
    // records while it is at hand: the bounds after a read of millions of
    // them need no second walk through the list. Any other change of the
    // records, or a record appended unnoted, leaves the walk to them.
    void NoteAppended(const TVorObject* stored);

    // ---- wire routing (Q5SymbolRoute.cpp), called by a script run.
    // One wire around the symbol's objects: a wire record in TempMem2 (valid
    // until that buffer's next use), not added; null when no path exists.
    TVorObject* AutorouteWire(double x1, double y1, double x2, double y2, double width, int32_t style,
                              int32_t layer, AutoRouteSettings* settings);
    // Routes every net (its terminals to its node) and adds the wires as
    // members of a new group, which it returns; null when the counts are
    // inconsistent. `reserved` is not read.
    TVorObject* AutorouteWireMulti(int32_t numTerminals, const double* terminals, int32_t numNets,
                                   const double* nodes, const double* radii, const int32_t* terminalCounts,
                                   double width, double reserved, int32_t layer, AutoRouteSettings* settings);

    // ---- script runs in the interpreter programs (core/scripting/ScriptRun.cpp).
    // Each appends a script record of its language and, with `members` 0,
    // runs the script and places what it makes behind the record; with
    // `members` not 0 only the record of a loaded script is appended. The
    // record (valid until the objects buffer moves), or null when the
    // language's interpreter is not available or another run is going on.
    TDpScript* AddCScript(const char* script, const TVorMatrix* matrix, int32_t layer, int32_t textHeight,
                          const LOGFONTW* font, int32_t members, int32_t objects);
    TDpScript* AddLuaScript(const char* script, const TVorMatrix* matrix, int32_t layer, int32_t textHeight,
                            const LOGFONTW* font, int32_t members, int32_t objects);
    TDpScript* AddPythonScript(const char* script, const TVorMatrix* matrix, int32_t layer, int32_t textHeight,
                               const LOGFONTW* font, int32_t members, int32_t objects);
    TDpScript* AddLithoscriptScript(const char* script, const TVorMatrix* matrix, int32_t layer,
                                    int32_t textHeight, const LOGFONTW* font, int32_t members, int32_t objects);
    TDpScript* AddInterpreterScript(int scriptKind, const char* script, const TVorMatrix* matrix, int32_t layer,
                                    int32_t textHeight, const LOGFONTW* font, int32_t members, int32_t objects);
    // The wait dialog's Cancel (sender given), or a dialog that closed while
    // the run goes on (null): stops the run without blocking the main thread.
    void CancelPressed(TDlgCancel* sender);
    // The receive thread has ended (any thread): closes the wait dialog.
    void ReceiveThreadDone();
    // A script named a layer that does not exist: asks whether to make it.
    void ScriptUsesMissingLayer(const std::string& text);

    // What few symbols use, made on first use (Extra) so that the many
    // symbols of a large file stay small; reading it from a const symbol
    // that has none gives the defaults.
    TQ5SymbolExtra& Extra();
    const TQ5SymbolExtra& Extra() const;
    // For reading from a symbol that may have none: never makes one.
    const TQ5SymbolExtra& CExtra() const { return Extra(); }
    // The members, or null while they were never needed.
    TQ5SymbolExtra* MadeExtra() { return extra_.get(); }
    const TQ5SymbolExtra* MadeExtra() const { return extra_.get(); }

private:
    // The step on top of the undo list (the redo list when `redo`) carried
    // out whole, or nothing of it.
    bool ReplayWhole(bool redo);

    // The bodies of the boolean commands, whose public names end a
    // shortage in words.
    bool OperandsBoolean(int code, bool dropDuplicates);
    bool BooleanOfSelection(int code);
    bool InvertSelection(double margin);
    friend class TQ5ListRebuild;
    friend struct vortest::TStorageAccess;
    // The record made `length` words long in place, the list behind it
    // moved; the words are the caller's to fill (the gates asked).
    TVorObject* ResizeObject(TVorObject* record, uint32_t length);
    // Puts the admitted replacement's words in place of the record, the
    // change recorded for undo; refused (the record as it was, the undo
    // list too) when it was not admitted or the buffer cannot take the new
    // size.
    TStored ReplaceInPlace(TVorObject*& record, const TAdmitted& replacement);
    // Room for a record of `words` words at the end, its words left to the
    // caller: behind the storing primitives only.
    TVorObject* AllocObject(uint32_t words);
    // Puts `words` in place of the list from word `from` on, the list then
    // holding `records` records; `single` is the new offset of the single
    // selected record (negative: none). False (list unchanged) when the
    // buffer cannot take them. Only a rebuild, whose records are built,
    // calls it.
    bool ReplaceTail(uint64_t from, const std::vector<uint64_t>& words, uint64_t records, int64_t single);
    // Copies the admitted record to the end (it may lie in this very
    // list); null when it was not admitted or the buffer cannot grow.
    TVorObject* CopyToEnd(const TAdmitted& record);
    // Opens a gap at `offset` and stores the admitted record there.
    TStored InsertAt(uint64_t offset, const TAdmitted& record);
    // Every change of the name goes through here, so that the layout's
    // look-up by name stays right.
    void StoreName(const std::string& name);
    // When this symbol is shown: its view's selection marks are drawn
    // again, and the engine's information text goes into the status line
    // when the view is the active one.
    void ShowInfoText() const;
    // This symbol's bounds from its records, its children's being current.
    void ComputeOwnBounds();
    void FreeLayerLists();
    void FreeAltData();
    void FreeNodes();
    void FreeGuides();
    // Grows the objects buffer by `words` (with `reserve` when memory allows)
    // and re-bases what points into it; false when the heap refuses.
    bool GrowObjects(uint64_t words, uint64_t reserve, uint64_t least = 0);
    // The objects list as its alternative data set entry must hold it.
    void StoreShownSet(const uint64_t* oldData);
    void TranslateSingleSelected(const uint64_t* oldData);
    void MoveWords(uint64_t to, uint64_t from, uint64_t count);
    TQ5UndoList* InverseList() const;
    // FitsWherePlaced, also while a file is read for what a placement puts
    // down (its frames then wait for the range pass after the load); `box`
    // gets the record's box, a placement's as placed. Without `ownBox` a
    // placement's box is asked only under the frames above: a placement
    // copied a level up by a flatten, whose own check weighed its pieces
    // more closely than a turned box of a turned box can.
    TStored FitsWherePlaced(const TVorObject* record, const TQ5Symbol* child, double* box, bool ownBox);

    std::unique_ptr<TQ5SymbolExtra> extra_;
    uint64_t recordsStamp_ = 0;
    // The box of the records noted by NoteAppended, which cover the list's
    // first `notedTo_` words (kNotNoted: a change made them unknown).
    static constexpr uint64_t kNotNoted = UINT64_MAX;
    uint64_t notedTo_ = 0;
    bool notedFound_ = false;
    double notedBox_[4] = {};
};

// What TQ5Symbol::Admit answers: the record let into that symbol, or the
// cause it was kept out for. Only Admit makes one, and it lives where it
// was made (neither copied nor moved), so a primitive that writes records
// and takes it cannot be reached by a road that did not ask, nor with the
// answer for another symbol or an older state.
class [[nodiscard]] TAdmitted {
public:
    TAdmitted(const TAdmitted&) = delete;
    TAdmitted& operator=(const TAdmitted&) = delete;
    bool Admitted() const { return cause_.Stored(); }
    // Done when admitted, else the cause.
    const TStored& Cause() const { return cause_; }
    const TVorObject* Record() const { return record_; }
    const TQ5Symbol* Symbol() const { return symbol_; }
    // The box the record puts down in its symbol's coordinates (inverted
    // when none: a group's head, an empty child).
    const double* Box() const { return box_; }

private:
    friend TAdmitted TQ5Symbol::Admit(const vorrec::TBuilt& built, const TQ5Symbol* child, bool ownBox);
    TAdmitted(const TQ5Symbol* symbol, const TVorObject* record, TStored cause, const double* box = nullptr)
        : symbol_(symbol), record_(record), cause_(cause)
    {
        if (box)
            std::copy(box, box + 4, box_);
    }
    const TQ5Symbol* symbol_;
    const TVorObject* record_;
    TStored cause_;
    double box_[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
};

