// One symbol (cell) of a layout: a named, numbered container of packed
// object records that other symbols place by index.
//
// A record's identity is its word offset in the objects list: every
// operation that can move the buffer re-bases the pointers it keeps, and the
// undo lists store offsets, never addresses. Symbols never own each other;
// the child pointers in the subsymbol entries are caches that are checked
// against the entry's index before use.
#pragma once

#include "core/objects/VorObjectList.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TQ5Layout;
class TQ5UndoList;
class TReceiveThread;
class TBooleanThread;
class TVorObject;
class TDpParameter;
class TDpSymbol;
class TQ5Symbol;
class TBoolEngine;
class TDlgCancel;
class TVorMatrix;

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

// Two parameter sets are equal when they hold equally many parameter
// records with equal values, position by position (names, minimum and
// maximum are not compared).
bool IsEqual(const TVorObject* a, const TVorObject* b);
// Each parameter of `given` sets the value of the first parameter of
// `complete` with the same name.
void FillParameterSet(TDpParameter* complete, const TDpParameter* given);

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
    // The four corners of the bounds, counter-clockwise from (xmin, ymin).
    void GetOutline(double* xy) const;
    // The same for one placement: the matching set's bounds when the
    // instance selects a variant, transformed by the instance's matrix.
    void GetInstanceOutline(double* xy, const TDpSymbol* instance) const;
    void Progress(int32_t percent);
    void MakeProgress(double step);
    bool CheckData();
    // The child of an entry, looked up again by index when the cache is stale.
    TQ5Symbol* ResolveChild(SubsymbolEntry& entry);

    // ---- storage
    TVorObject* AllocObject(uint32_t words);
    TVorObject* ResizeObject(TVorObject* record, uint32_t length);
    TVorObject* AddObject(const TVorObject* record);
    TVorObject* DuplicateObj(TVorObject* record, TVorObject** copy);
    void AddToSubsymbolList(int32_t childIndex);
    void UpdateSubsymbolList();
    void ClearMarks();
    void SelectMarkedObjects();
    void DeleteSelection(bool withProgress);
    TVorObject* MarkDeleteObj(TVorObject* record);
    void DeleteMarkedObjects();
    // Removes one record with its members; returns the address that now
    // holds the next record (see the definition for the end of the list).
    TVorObject* DeleteObj(TVorObject* record);
    void MinimizeMemory();
    void ChangeLayerIndex(int32_t oldLayer, int32_t newLayer);
    bool UsesLayer(int32_t layer) const;

    // ---- selection summary
    void DeSelectAll();
    void EvaluateSelection();
    TVorObject* GetFirstSelectedObject() const;

    // ---- undo and redo
    void Undo();
    void Redo();
    void OnUndoPush();
    // Replay of one record; false when the objects buffer cannot take it.
    bool UndoAdd(uint64_t offset);
    bool UndoRemove(uint64_t offset, const TVorObject* copy);
    bool UndoChange(uint64_t offset, const TVorObject* copy);
    bool UndoRemoveMulti(uint64_t value, const uint64_t* trailer);
    // An undo list could not record: the history no longer matches the
    // objects, so both lists are dropped (keeping one that is being
    // replayed) and the user is told.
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
    void SelectionToBooleanEngine(TBoolEngine* engine, const std::atomic<bool>* stop = nullptr) const;
    void InstanceToBooleanEngine(const TVorMatrix* m, int group, const TDpParameter* params) const;
    void InstanceToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int group,
                                 const TDpParameter* params) const;
    void InstanceToBooleanEngine(int layer, const TVorMatrix* m, int group, const TDpParameter* params) const;
    static bool EqualObjectsBoolean(const TVorObject* a, const TVorObject* b);
    bool ObjectUniqueOrLast2(const TVorObject* object, bool membersOnly) const;
    // What the boolean operations use of object creation, selection and
    // duplicates.
    TVorObject* AddPoly(const double* xy, uint32_t n, int32_t layer);
    TVorObject* AddRectangle(double x1, double y1, double x2, double y2, int32_t layer);
    static bool EqualObjects(const TVorObject* a, const TVorObject* b);
    void DeleteDuplicates(bool silent);
    bool ObjectsIntersect(const TVorObject* a, const TVorObject* b) const;
    void SelectConnected(TVorObject* record);

    // ---- fields
    TQ5Layout* Layout = nullptr;
    int32_t Index = 0;
    std::string Name;
    double Xmin = kEmptyMin, Ymin = kEmptyMin, Xmax = kEmptyMax, Ymax = kEmptyMax;
    TReceiveThread* ReceiveThread = nullptr;
    TVorObjectList Objects;
    TLayerObjectList** LayerLists = nullptr;
    uint32_t NumLayerLists = 0;
    TVorObjectList* AltData = nullptr;
    uint32_t NumAltData = 0;
    AltDataBounds** AltBounds = nullptr;
    uint8_t DefinitionChanged = 0;
    uint32_t NumSelected = 0;
    uint8_t SelectionAreaShown = 0;
    double SelXmin = 0, SelXmax = 0, SelYmin = 0, SelYmax = 0;
    TVorObject* SingleSelected = nullptr;
    int32_t SingleKind = 0;
    int32_t SingleLayer = -1;
    uint32_t SelectionSize = 0;
    uint32_t NumNodes = 0;
    uint32_t NumSelectedNodes = 0;
    // Node and guide-line arrays are new[] arrays owned by the symbol.
    double* Nodes = nullptr;
    uint32_t* SelectedNodes = nullptr;
    int32_t RefCount = 0;
    uint32_t NumSubsymbols = 0;
    SubsymbolEntry* Subsymbols = nullptr;
    uint32_t SubsymbolCapacity = 0;
    std::vector<int32_t> PanelRows;
    std::vector<bool> PanelExpanded;
    int32_t PanelChildrenShown = 0;
    uint8_t Listed = 0;
    int32_t NameWidth = 0;
    uint64_t RemovedRecords = 0;
    uint64_t RemovedWords = 0;
    double ProgressValue = 0;
    std::vector<TBooleanThread*> BooleanThreads;
    TQ5Symbol* Next = nullptr;
    TVorZoomLevel* ZoomHistory = nullptr;
    uint8_t BoundsValid = 0;
    uint64_t GrowthReserve = kGrowthReserve;
    uint64_t BuildingBlock = 0;
    std::string GroupName;
    double* VGuides = nullptr;
    uint32_t NumVGuides = 0;
    double* HGuides = nullptr;
    uint32_t NumHGuides = 0;
    TQ5Symbol* OpenedFrom = nullptr;
    TVorObject* OpenedThrough = nullptr;
    double GridOffsetX = 0, GridOffsetY = 0;
    int32_t NumInstances = 0;
    int32_t NumInstancesUnder = 0;
    double Measurement[4] = {0, 0, 0, 0};
    uint8_t MeasurementShown = 0;
    uint8_t OverwriteConfirmed = 0;
    uint8_t DrawListsStale = 1;
    uint8_t InMainHierarchy = 0;
    TQ5UndoList* UndoList = nullptr;
    TQ5UndoList* RedoList = nullptr;
    uint8_t Redoing = 0;

private:
    void FreeLayerLists();
    void FreeAltData();
    void DeleteZoomLevels();
    void FreeNodes();
    void FreeGuides();
    // Grows the objects buffer by `words` (with `reserve` when memory allows)
    // and re-bases what points into it; false when the heap refuses.
    bool GrowObjects(uint64_t words, uint64_t reserve);
    // The objects list as its alternative data set entry must hold it.
    void StoreShownSet(const uint64_t* oldData);
    void TranslateSingleSelected(const uint64_t* oldData);
    void MoveWords(uint64_t to, uint64_t from, uint64_t count);
    TQ5UndoList* InverseList() const;
};
