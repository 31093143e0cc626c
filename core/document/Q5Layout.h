// The layout document: its symbols (a singly linked list whose head is the
// main symbol, index -1), its layers (a linked list of TQ5Layer records kept
// sorted by layer number, then datatype), the active symbol, the current
// layer and the change state.
//
// Symbols refer to each other by index, never by pointer. Every operation
// that changes symbols, layers or the active symbol stops the drawing
// threads first: they read records, symbols and layers without locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class TDlgSymbolInstance;
class TQ5Layer;
class TQ5LayoutPaint;
class TQ5Symbol;
class TQ6PaintBox;
class TKtFileDialog;

class TQ5Layout {
public:
    // Receives the layout and a percentage 0 to 100 of a long operation.
    using TOnProgressEvent = std::function<void(TQ5Layout* sender, int percent)>;
    // Receives the layout and a text for the layout window's message pane.
    using TOnMessageEvent = std::function<void(TQ5Layout* sender, const char16_t* text)>;

    // A layout with the main symbol "MainSymbol" (index -1), active and
    // recording undo.
    TQ5Layout();
    ~TQ5Layout();
    TQ5Layout(const TQ5Layout&) = delete;
    TQ5Layout& operator=(const TQ5Layout&) = delete;

    // ---- life
    // Deletes every symbol and layer and starts again with an empty main
    // symbol (not recording undo). File identity and changed flag stay.
    void Clear();
    // Stops the drawing threads of the view (through OnStopThreads).
    void StopThreads();
    void KillActions() { StopThreads(); }

    // ---- symbols
    TQ5Symbol* FindSymbol(int32_t index) const;
    TQ5Symbol* FindSymbol(const std::string& name) const;
    // A null text finds nothing.
    TQ5Symbol* FindSymbol(const char16_t* name) const;
    // Appends a new symbol; null when the index or the name (compared with
    // case) is taken.
    TQ5Symbol* AddSymbol(int32_t index, const std::string& name);
    // The largest symbol index plus one, at least 1.
    int32_t GetFreeSymbolIndex() const;
    // The active symbol, found again by the active index when the pointer
    // was dropped; null when there is none.
    TQ5Symbol* GetActiveSymbol();
    void SetActiveSymbol(TQ5Symbol* symbol);
    // After a file was read: picks the main symbol and makes it active.
    void LocateMainSymbol();
    // Recomputes the bounds of every symbol.
    void UpdateBounds();
    // Changes that the undo lists do not show, or any symbol with something
    // to undo.
    bool GetHasChanged() const;
    // Callback of the symbol instance dialog: the data-set fields of its
    // settings for the named symbol and data set.
    void GetSymbolParams(TDlgSymbolInstance* sender, const std::u16string& name, int set);
    // Fills the box with the names of the symbols that may be placed in
    // `parent` without making a loop (every symbol without a parent), sorted,
    // with the preselected symbol's name chosen.
    void FillComboBoxPossibleChilds(QComboBox* box, const TQ5Symbol* preselect, TQ5Symbol* parent);
    // The properties command: the dialog of the single selected object, or a
    // layer for several objects or one group, as one undo step.
    void Properties();
    // Hands a text to OnMessage while messages are on.
    void ShowMemoMessage(const char16_t* text);
    void ShowMemoMessage(const std::string& text);   // UTF-8

    // ---- layers (a list position counts from 0 at the head)
    TQ5Layer* GetLayer(int32_t id) const;
    TQ5Layer* LayerExists(int32_t number, int32_t datatype) const;
    // A layer with that id exists, is visible and is not locked.
    bool IsValidLayer(int32_t id) const;
    TQ5Layer* GetLayerFromButton(int n) const;
    // Makes the layer at position n current; null (nothing changed) past
    // the end.
    TQ5Layer* SelectLayer(int n);
    void SetSelectedLayer(TQ5Layer* layer);
    int GetNumLayers() const;
    int GetNumVisibleLayers() const;
    // Appends a layer (unsorted): a negative number takes the largest number
    // plus one with datatype 0; the id is the largest id plus one (0 for an
    // empty list); an empty or null name gives the default names.
    TQ5Layer* AddLayer(int32_t number, int32_t datatype, const char16_t* name);
    // When the list is empty: the one layer "Layer 1" (id 0, number 1,
    // datatype 0, default colours and styles, polarity set). Returns the
    // head of the list.
    TQ5Layer* AddFirstLayer();
    // Stable merge sort by layer number, then datatype; returns the new head.
    TQ5Layer* SortLayers(TQ5Layer* head);
    // Adds a layer (number = id, datatype 0) for every layer id that a
    // record uses and no layer has.
    void CheckMissingLayers();
    bool LayerContainsObjects(int32_t id) const;
    // Asks for a layer; its id, or -1 when cancelled.
    int SelectLayerDialog(const char16_t* caption);
    void ShowHideLayer(int n);
    TQ5Layer* LockUnlockLayer(int n);

    // ---- selection
    // Selects every top-level record on a visible, unlocked layer of the
    // active symbol; with `withLayerless` also its instances, arrays and
    // groups.
    void SelectAll(bool withLayerless);

    // ---- fields
    TQ6PaintBox* View = nullptr;
    TQ5Symbol* Symbols = nullptr;
    // On the clipboard layout: the layout whose objects it holds.
    TQ5Layout* ClipboardSource = nullptr;
    TQ5Symbol* ActiveSymbol = nullptr;
    // -2 after the active symbol was set to none.
    int32_t ActiveIndex = -1;
    TQ5Layer* CurrentLayer = nullptr;
    TQ5Layer* Layers = nullptr;
    // The document has changes that no undo list shows (renames, layer
    // edits, a lost undo history).
    bool Changed = false;
    bool MessagesOn = true;
    // Set whenever a symbol records an undo step; cleared by the backup.
    bool BackupPending = false;
    // Taken from a process-wide counter (0, 1, 2, ...); names the backup.
    int32_t InstanceNumber = 0;
    // Object list and drawing filters, indexed by kind code modulo 32.
    bool KindsListed[32];
    bool KindsDrawn[32];
    bool ListMembers = true;
    bool VisibleLayersOnly = false;
    bool FilterAppliesToView = false;
    TOnProgressEvent OnProgress;
    TOnMessageEvent OnMessage;
    // Installed by whoever runs the drawing threads of this layout.
    std::function<void()> OnStopThreads;
    // The paint scheduling of the view that shows this layout (it installs
    // itself and OnStopThreads); the calls below do nothing without one.
    TQ5LayoutPaint* Painter = nullptr;
    void PreparePaint();
    void Paint();
    void IntermediateUpdate();

    // ---- files (Q5LayoutFiles.cpp)
    // 1 CIF (also an empty name), 2 OASIS, 3 GDS-II, 4 DXF, 5 EMK, 6 DWM and
    // MAN, 7 Gerber, 8 NC drill, 9 PS, 10 EPS, 11 BMP, 12 STL, 0 any other.
    static int GetLayoutFileType(const std::string& fileName);
    // Loads a file into this layout (nothing when it does not exist); the
    // options go to the CIF reader. False when it could not be read.
    bool LoadFile(const std::string& fileName, int options);
    // Writes the layout to the dialog's file in the format of its file
    // type index.
    bool SaveFile(TKtFileDialog* dialog);
    // One layer (all for a negative id) in the format of the file's extension.
    bool ExportLayer(TKtFileDialog* dialog, int layerId);
    bool ExportLayerAsBmp(TKtFileDialog* dialog, int layerId, double x1, double y1, double x2, double y2,
                          double resolution, bool invert);
    // Layer map files (Q5LayoutLayerMap.cpp).
    void WriteLayerMap(const char16_t* fileName);
    void WriteLayerMap(const std::string& fileName);
    bool ReadLayerMap(const std::string& fileName);
    bool ReadTESSLayerMap(const char* text);
    // Automatic backup (Q5LayoutBackup.cpp): counted once a minute; writes
    // the backup when one is due and the layout changed since the last one.
    void AutoSaveMessage();
    void ClearAutoSave();

    std::string FileName;      // UTF-8; empty for a new layout
    int FileType = 0;
    int64_t FileTime = 0;      // last write, nanoseconds since the epoch
    bool Loading = false;
    // The last load stopped early: what was read is kept, saving asks first.
    bool Incomplete = false;
    int32_t AutoSaveCalls = 0;

private:
    void DeleteSymbols();
    void DeleteLayers();
};
