// The layout document: its symbols (a singly linked list whose head is the
// main symbol, index -1), its layers (a linked list of TQ5Layer records kept
// sorted by layer number, then datatype), the active symbol, the current
// layer and the change state.
//
// Symbols refer to each other by index, never by pointer. Every operation
// that changes symbols, layers or the active symbol stops the drawing
// threads first: they read records, symbols and layers without locks.
#pragma once

#include "core/document/StoreCause.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QByteArray;
class QComboBox;
class QString;
class QTreeWidget;
class QImage;
class QListWidget;
class QPainter;
class QPrinter;
class TDlgSymbolInstance;
class TNestingDepths;
class TPlacementFrames;
class TDpScript;
class TQ5Layer;
class TQ5LayoutPainter;
class TQ5LayoutViewer;
class TQ6CommentsPanel;
class TQ6ObjectPanel;
class TQ5Symbol;
class TQ6PaintBox;
class TKtFileDialog;
class TVorBkBitmap;
class TVorObject;
struct WireAndRingSettings;
struct TransformSettings;
class TDlgAreaCalculator;
class TDlgCrossSection;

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
    // Stops the drawing threads of the view (through OnStopThreads) before
    // the layout changes; a command holds frames from then on (see
    // TQ5CommandScope). A command that asks the user first stops them only
    // once the answer is in.
    void StopThreads();
    void KillActions() { StopThreads(); }

    // ---- symbols
    // The symbols of the list, from the look-up tables.
    size_t SymbolCount() const;
    TQ5Symbol* FindSymbol(int32_t index) const;
    TQ5Symbol* FindSymbol(const std::string& name) const;
    // A null text finds nothing.
    TQ5Symbol* FindSymbol(const char16_t* name) const;
    // Appends a new symbol; null when the index or the name (compared with
    // case) is taken.
    TQ5Symbol* AddSymbol(int32_t index, const std::string& name);
    // The first symbol of that name, else a new one appended with the index
    // (null when the index is taken), with one look-up of the name: a reader
    // meets every name at least once. `created` tells which.
    TQ5Symbol* FindOrAddSymbol(const std::string& name, int32_t index, bool* created);
    // Makes room in the look-up tables for that many symbols more, so that
    // a reader that knows how many it will add does not rebuild them as
    // they fill.
    void ReserveSymbols(size_t more) const;
    // Deletes the symbols behind `last` (every symbol with null) and the
    // layers behind `lastLayer`, without undo: a reader takes back what it
    // added before it reads the file again another way.
    void TruncateSymbolsAndLayers(TQ5Symbol* last, TQ5Layer* lastLayer);
    // The largest symbol index plus one, at least 1.
    int32_t GetFreeSymbolIndex() const;
    // Look-ups by name and index go through a hash index kept with the
    // symbol list. Whoever relinks or deletes symbols calls this before the
    // next look-up; names and indices change through TQ5Symbol::SetName and
    // SetIndex, which keep the index in step.
    void InvalidateSymbolIndex() const;
    // Keeps the index in step with a symbol that was just renamed or
    // renumbered.
    void SymbolRenamed(TQ5Symbol* symbol, const std::string& oldName) const;
    void SymbolRenumbered(TQ5Symbol* symbol, int32_t oldIndex) const;
    // A symbol being deleted leaves the index; one it cannot be found under
    // (its key changed in place) makes the next look-up rebuild.
    void SymbolGone(const TQ5Symbol* symbol) const;
    // A symbol whose making failed: the tables that may have noted it
    // forget it. Called with the symbol index's lock held or not; never
    // in the index.
    void SymbolNeverMade() const;
    // The deepest hierarchy a loaded layout keeps: a chain of more levels
    // is cut at this depth when the file is read.
    static constexpr int32_t kMaxHierarchyDepth = 10000;
    // After a file was read: gives every placement that closes a loop the
    // index `fresh` (loops reached from the main symbol first, then those
    // of every other symbol); true when there was one.
    bool BreakHierarchyLoops(int32_t fresh);
    // Then, on the loop-free graph: gives every placement that reaches
    // deeper than kMaxHierarchyDepth levels the index `fresh`; true when
    // one was cut.
    bool CutDeepHierarchy(int32_t fresh);
    // The one gate of every placement that enters a symbol's records, by
    // whatever road (an edit, a paste or drop, a script, a dialog, undo and
    // redo): `parent` may take placements of the symbols `placed` (of the
    // layout `placedIn`, null: this one, as a paste brings them), `extra`
    // new levels below it (a symbol made to hold them), when none of them
    // is `parent` or places it, and no chain grows beyond
    // kMaxHierarchyDepth levels, which the loader would cut: Done then.
    // Otherwise answers Loop (naming the placed symbol that closes it) or
    // TooDeep and shows nothing: the caller that reports it shows the
    // cause's words (ShowStoreCause), once.
    TStored AdmitPlacements(const TQ5Symbol* parent, const std::vector<const TQ5Symbol*>& placed,
                            int32_t extra = 0, const TQ5Layout* placedIn = nullptr);
    // Whether a placement of `child` in `parent` (both of this layout)
    // would make `parent` place itself. The layout keeps no loop (a read
    // breaks those of its file, the gate lets none in), so a symbol placed
    // here already, or one standing no higher than `parent`, closes none.
    bool ClosesLoop(const TQ5Symbol* parent, const TQ5Symbol* child);
    // While a file is read into the layout its reader stores placements as
    // the file gives them, loops and all: the read ends with the repair of
    // the hierarchy (BreakHierarchyLoops, CutDeepHierarchy), which stands
    // for the gate. Readers hold this scope (from any thread) while they add.
    class TReadScope {
    public:
        explicit TReadScope(TQ5Layout* layout) : layout_(layout)
        {
            if (layout_)
                ++layout_->Reads;
        }
        ~TReadScope()
        {
            if (layout_)
                --layout_->Reads;
        }
        TReadScope(const TReadScope&) = delete;
        TReadScope& operator=(const TReadScope&) = delete;

    private:
        TQ5Layout* layout_;
    };
    bool Reading() const { return Loading || Reads.load(std::memory_order_relaxed) > 0; }
    // The records of a symbol of this layout changed from word `from` of
    // its list on (TQ5Symbol::RecordsChanged, on any thread): the depths
    // that NestingKeepsDepth keeps between placements read its placements
    // again, and so do the frames of FitsWherePlaced.
    void PlacementsMayChange(TQ5Symbol* symbol, uint64_t from) const;
    // Walks of the whole hierarchy by NestingKeepsDepth so far, and the
    // steps of its updates in between (for tests).
    uint64_t NestingWalks() const;
    uint64_t NestingSteps() const;
    // Whether the box {xmin, ymin, xmax, ymax} in `symbol`'s coordinates
    // stays within the coordinate range wherever the placements above the
    // symbol put it (TPlacementFrames; main thread).
    bool FitsWherePlaced(const TQ5Symbol* symbol, const double* box) const;
    // The steps of those answers so far, and the frames made for them (one
    // per symbol whose frame was made), for tests.
    uint64_t PlacedFitSteps() const;
    uint64_t PlacedFramesMade() const;
    // The level of `symbol` as the kept depths have it, brought up to date
    // first (main thread): every symbol lies at a lower level than each
    // symbol it places, so that walks which must meet a symbol before
    // those it places order them by it.
    uint32_t NestingLevel(const TQ5Symbol* symbol) const;
    // Symbols taken by the walks that take each one once however often the
    // hierarchy places it (copies between layouts, the overwrite check, the
    // symbol panel's search), for tests.
    uint64_t SymbolVisits = 0;
    // Symbols taken by the searches for a loop (ContainsSubsymbol), for
    // tests.
    uint64_t LoopSearchVisits = 0;
    // The active symbol, found again by the active index when the pointer
    // was dropped; null when there is none.
    TQ5Symbol* GetActiveSymbol();
    void SetActiveSymbol(TQ5Symbol* symbol);
    // After a file was read: picks the main symbol and makes it active.
    void LocateMainSymbol();
    // Recomputes the bounds of every symbol.
    void UpdateBounds();
    // After a read, with the bounds made: leaves out every placement whose
    // symbol would reach beyond the coordinate range (the gate's box, which
    // a read lets in unchecked before the symbol placed is known), children
    // before their parents, and makes the bounds again. The count left out.
    int64_t LeaveOutPlacementsBeyondRange();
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
    // Whether the properties command can act on the selection: anything
    // selected, but not one record whose kind has no dialog (a label, a
    // snap node, a measurement). The command, the double click and the
    // menu entry follow it.
    bool PropertiesAvailable();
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
    // Asks for a layer number (and "/datatype") and copies every shape of
    // the layer at position n onto a new layer of that number; the new
    // layer, or null when nothing was made. Not recorded for undo.
    TQ5Layer* DuplicateLayer(int n);
    // Layer commands (Q5LayoutLayerCommands.cpp). The list commands ask for
    // a typed list of layers ("1 2/3; 17") until it is valid or cancelled.
    void AddLayers();
    // Objects on the typed layers are deleted (not undoably) only after
    // every question was answered Yes; No asks for the list again.
    void RemoveLayers(int);
    // Removes every layer that no symbol uses.
    void RemoveEmptyLayers();
    // The layer dialog on the layer at position n, or on the current layer
    // when n names none.
    void LayerProperties(int n);
    void ShowAllLayers();
    void HideAllLayers();
    // In every symbol, deletes the objects on the layer id, or moves them to
    // another id. Not recorded for undo; the layout is changed.
    void ClearLayer(int32_t id);
    void ChangeLayerIndex(int32_t from, int32_t to);
    bool LayerExists(int32_t id) const;

    // ---- symbol copies, drops and definitions (Q5LayoutSymbols.cpp)
    // This layout's symbol to place for a symbol dragged in: the symbol
    // itself when it is ours, else a copy of its definition (null when
    // refused or failed).
    TQ5Symbol* InsertDroppedSymbol(TQ5Symbol* symbol);
    // Replaces the layer list by copies of the source's layers.
    void CopyLayers(TQ5Layout* source);
    // Neither the main symbol nor placed in another symbol.
    bool CanDeleteDefinition(TQ5Symbol* symbol);
    // Removes the symbol with that index without any check or undo.
    bool DeleteSymbolDefinition(int index);
    // The symbol choice dialog; x and y (both or neither) are the position
    // to place at. True on OK.
    bool DoSelectSymbolDlg(TQ5Symbol*& symbol, double* x, double* y);
    // Fills the box with the names of the symbols `parent` places directly
    // (with `selectedOnly`, those a selected record of it places), sorted,
    // with the preselected symbol's name chosen; nothing without a parent.
    void FillComboBoxWithChilds(QComboBox* box, const TQ5Symbol* preselect, TQ5Symbol* parent, bool selectedOnly);

    // ---- symbol definition commands (Q5LayoutSymbolCommands.cpp)
    // Asks for a name and adds an empty definition; null when cancelled or
    // refused.
    TQ5Symbol* CreateEmptySymbol();
    TQ5Symbol* EmptySymbolDefinition();
    // The one selected instance then places a copy of its definition.
    void CloneSymbolDefinition();
    void RenameSymbol(TQ5Symbol* symbol, const std::string& name);
    // Ask for a text put before or after the names of the symbol and every
    // symbol below it.
    void AddPrefix(TQ5Symbol* symbol);
    void AddSuffix(TQ5Symbol* symbol);
    // The definition dialog: name, grid offset and parameter records.
    void SymbolDefinitionProperties(TQ5Symbol* symbol);
    // The one selected instance's symbol becomes active, shown where the
    // instance lay; CloseSymbol goes back to the symbol it was opened from.
    void OpenSymbol();
    void CloseSymbol();
    // Every use of the symbol in every other symbol is dissolved.
    void FlattenInstances(int index);
    // The active symbol's instances of the symbol become the selection.
    void SelectInstances(int index);

    // ---- hierarchy commands on the active symbol's selection, each one
    // undo step (Q5LayoutHierarchyCommands.cpp)
    void Combine();
    void Group();
    // Dissolves the one selected instance, group, array or script.
    void BreakApart();
    void FlattenSelection();
    void FlattenTopLevel();
    // The main symbol only.
    void FlattenAll();
    void ReplaceInstances();
    // The same without the dialog, the two symbols named.
    void ReplaceInstances(const std::string& oldName, const std::string& newName);
    // The main symbol only.
    void CenterAtOrigin();

    // ---- selection
    // Selects every top-level record on a visible, unlocked layer of the
    // active symbol; with `withLayerless` also its instances, arrays and
    // groups.
    void SelectAll(bool withLayerless);

    // ---- clipboard (Q5LayoutClipboard.cpp). The clipboard layout is a
    // layout without a view whose main symbol holds the copied records, all
    // selected. Cut and copy announce its picture and the exchange formats
    // on the system clipboard, which renders them only when asked.
    // The active symbol's selection into the clipboard layout, then deleted
    // from here as one undo step.
    void Cut(TQ5Layout* clipboard);
    void Copy(TQ5Layout* clipboard);
    // The clipboard layout's selected records into the active symbol, with
    // the definitions and layers they need, as one undo step.
    void Paste(TQ5Layout* clipboard);
    // On the clipboard layout: puts the picture of its contents on the
    // system clipboard, drawn now (what stays once the editor has gone).
    void RenderClipboard();
    // The picture's size: the longer side of the main symbol's bounds gives
    // 640, the shorter one its share of 640, truncated. False when there is
    // nothing to draw.
    bool ClipboardPictureSize(int* width, int* height);
    // The picture as "image/svg+xml" or "image/png" bytes; empty for any
    // other type or when there is nothing to draw.
    QByteArray ClipboardPicture(const QString& mimeType);

    // ---- small commands and queries (Q5LayoutCommands.cpp)
    bool GetCanUndo();
    bool GetCanRedo();
    bool GetHasSelection();
    // True when a step was carried out whole: false when there was none,
    // the gate refused it or a record could not be replayed (each with
    // its word). A step whose inverse found no memory is carried out; the
    // history it leaves behind is dropped with its notice.
    bool Undo();
    bool Redo();
    // The selection, or in the nodes mode the selected nodes of a single
    // selected polygon or wire, as one undo step.
    void Delete();
    // Ends the view's tool action, clears the selection and the measurement
    // line.
    void Escape();
    void HideMeasurement();
    // The one selected node of the one selected record becomes the active
    // symbol's grid offset.
    void OffsetGrid();
    // Every symbol's scripts run again; a symbol that starts with parameter
    // records rebuilds its variants instead.
    void RerunAllScripts();
    void Fracture();
    // The comment record of the symbol stamped with that time (days since
    // 30 December 1899, compared exactly); null after a message when the
    // symbol is not in this layout or holds no such comment.
    TVorObject* GetComment(TQ5Symbol* symbol, double time);
    // The first layer whose long name, else short name, is the text.
    TQ5Layer* GetLayer(const char16_t* name) const;

    // ---- text and wire defaults (Q5LayoutText.cpp)
    // Asks for a text and adds it with its lettering to the active symbol
    // as one undo step.
    void InsertText();
    // The engine's wire, arc-wire and ring defaults, as the settings flag
    // them, to the active symbol's selection (one undo step) or to every
    // top-level record of the layout (no undo; the layout is changed). Every
    // record is built first: a width a record cannot hold refuses the whole
    // with a word and changes nothing (false).
    bool ApplyWireSettings(WireAndRingSettings settings);

    // ---- duplicating and transforming the selection (Q5LayoutTransform.cpp)
    // Through the duplicate dialog: array, radial, line or curve copies. A
    // refused pattern shows the dialog again with what was typed.
    void Duplicate();
    // Each false when copies the records cannot hold are refused (with a
    // word, before the first copy).
    bool Duplicate(int rows, int columns, double rowSpacing, double columnSpacing, double rowShear,
                   double columnShear, bool symbolArray);
    bool Duplicate(int count, double centreX, double centreY, double stepAngle, bool rotateObjects,
                   bool fullCircle);
    bool Duplicate(int count, double dx, double dy);
    // Copies along x(t), y(t) in micrometres, each turned by angle(t)
    // degrees about the moved origin point (1 to 9, else the centre).
    bool DuplicateCurve(double start, double step, int steps, int origin, const std::string& xExpression,
                        const std::string& yExpression, const std::string& angleExpression);
    void DeleteDuplicates();
    // Through the transform dialog on that page, or the last one with -1. A
    // refused transform shows the dialog again with what was typed.
    void Transform(int page);
    // The transform of a dialog record, as one undo step; false when what
    // it makes is refused (with a word, nothing changed).
    bool Transform(const TransformSettings& settings);
    void Move(double dx, double dy);
    void Scale(double centreX, double centreY, double sx, double sy);
    void Rotate(double centreX, double centreY, double angle);
    void GrowShrink(double amount, bool round);
    void MirrorH();
    void MirrorV();

    // ---- boolean operations on the selection (Q5LayoutBoolean.cpp); a
    // failed or cancelled operation is undone at once.
    void Merge();
    void Intersect();
    void XOR();
    void Subtract();
    // Asks for the border in micrometres.
    void Invert();
    // ---- reshaping the selection's outlines (Q5LayoutPolygonCommands.cpp),
    // each one undo step that is left out when nothing changed.
    void ConvertIntoPolygons();
    // Joins selected wires whose ends meet within the engine's tolerance.
    void ConnectWires();
    // Asks for the radius and whether to chamfer; both become the engine's.
    void RoundCorners();
    // Rounds (never chamfers) with this radius, which becomes the engine's.
    void RoundCornersR(double radius);
    // The one selected ring or arc-shaped wire becomes a wire.
    void ConvertIntoWire();
    // Cuts every polygon above the node limit in every symbol, one undo
    // step per symbol changed; 8190 nodes while the engine does not split.
    void SplitLargePolygons();
    // ---- a symbol as program text (Q5LayoutScriptText.cpp). Each takes the
    // symbol, or null for the active one; without either nothing happens.
    // The symbol's records as script statements on the clipboard, framed by
    // the language's definition start and end, one line per record.
    void CopyAsC(TQ5Symbol* symbol);
    void CopyAsMatlab(TQ5Symbol* symbol);
    void CopyAsLua(TQ5Symbol* symbol);
    // The symbol's definition, with the layer table and the definitions it
    // places, as CIF text on the clipboard.
    void CopyAsCIF(TQ5Symbol* symbol);
    // The symbol's name and index and a description of each record to
    // OnMessage.
    void DebugList(TQ5Symbol* symbol);

    // ---- script reruns and writer services (Q5LayoutScripts.cpp)
    // Runs the one selected script record of the active symbol again
    // (through the script rerun dispatcher); texts and other selections are
    // left alone.
    void RerunScript();
    bool CanRerunScript();
    // After a script ran: the symbols it placed with parameters rebuild
    // their variants, so that the values it used have data sets.
    void NewScriptObject(TDpScript* script);
    // Gives every variant after the first of every symbol a symbol number
    // from `counter` on (for the writers).
    void EnumerateParameterizedSymbols(int32_t& counter);
    // With `hierarchical`, the records of the main symbol with its
    // hierarchy expanded; else the records of all definitions, each once.
    uint64_t TotalNumObjects(bool hierarchical);
    // ---- clipping, slicing and aligning the active symbol's selection
    // (Q5LayoutClipAlign.cpp); each is one undo step. `mode` 0 opens the
    // dialog on its clip page, 1 on its slice page.
    void ClipSlice(int mode);
    void AlignLeft();
    void AlignCenter();
    void AlignRight();
    void AlignTop();
    void AlignMiddle();
    void AlignBottom();
    void Align();
    // ---- measuring tools (Q5LayoutArea.cpp)
    // The area dialog on the active symbol: the window is the selection's
    // box with its layer, else the symbol's bounds with no layer chosen.
    void AreaCalculator();
    // Callback of the area dialog: the area (um2) that the layer's shapes,
    // placed symbols included, cover inside the window (nm), overlaps once;
    // false when the calculation was refused after its box was shown.
    bool CalcArea(TDlgAreaCalculator* sender, double xmin, double ymin, double xmax, double ymax, int layerId,
                  double* area);
    // The cross-section dialog along the active symbol's shown measuring
    // line, else along its one selected measurement; nothing without either.
    void ViewCrossSection();
    // Callbacks of the cross-section dialog: the stretches of every visible
    // layer along the dialog's line, and the mask definition for the flow
    // design program from the last of them.
    void CalcCrossSection(TDlgCrossSection* sender);
    void CrossSection2Rivulet(TDlgCrossSection* sender);
    // The shown measuring line becomes a measurement record, one undo step.
    void AddMeasurement();
    // Deletes the top-level measurements of the active symbol (one undo
    // step), or of every symbol.
    void RemoveMeasurements();
    void RemoveAllMeasurements();

    // ---- fields
    TQ6PaintBox* View = nullptr;
    // What the layout asks of its view goes through this; null without a view.
    TQ5LayoutViewer* Viewer() const;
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
    TQ5LayoutPainter* Painter = nullptr;
    void PreparePaint();
    void Paint();
    void IntermediateUpdate();

    // ---- symbol tree (Q5LayoutTree.cpp). The tree belongs to whoever bound
    // it (a layout window or the library manager); the layout never frees it.
    // Binds the tree without filling it.
    void SetSymbolTreeView(QTreeWidget* tree) { SymbolTreeView = tree; }
    // Fills the tree as the hierarchy below the main symbol followed by the
    // other top symbols (`asTree`), or as a flat list sorted by name, and
    // selects the active symbol's item; `index` is the item tried first in
    // tree order.
    void FillTreeView(bool asTree, int index);
    QTreeWidget* SymbolTreeView = nullptr;
    bool TreeMode = true;
    // Rows below the main symbol put into the tree by the last fill.
    int32_t TreeRows = 0;

    // ---- files (Q5LayoutFiles.cpp)
    // 1 CIF (also an empty name), 2 OASIS, 3 GDS-II, 4 DXF, 5 EMK, 6 DWM and
    // MAN, 7 Gerber, 8 NC drill, 9 PS, 10 EPS, 11 BMP, 12 STL, 0 any other.
    static int GetLayoutFileType(const std::string& fileName);
    // The file name's extension with its dot, in capitals; empty for none.
    static std::string FileExtension(const std::string& fileName);
    // Whether a file can be handed to a reader. False without a word when
    // nothing has the name; false after an error box for a folder, anything
    // but a regular file, a file that cannot be opened for reading (with
    // the system's reason) and an empty file.
    static bool CheckFileToLoad(const std::string& fileName);
    // Loads a file into this layout (nothing when it does not exist); the
    // options go to the CIF reader. False when it could not be read; the
    // layout is untouched when CheckFileToLoad refused the file.
    bool LoadFile(const std::string& fileName, int options);
    // Writes the layout to the dialog's file in the format of its file
    // type index.
    bool SaveFile(TKtFileDialog* dialog);
    // After a save: a warning when the main symbol reaches beyond the mask
    // the view's background shows.
    void WarnOutsideMask();
    // One layer (all for a negative id) in the format of the file's extension.
    bool ExportLayer(TKtFileDialog* dialog, int layerId);
    bool ExportLayerAsBmp(TKtFileDialog* dialog, int layerId, double x1, double y1, double x2, double y2,
                          double resolution, bool invert);
    // Printing and pictures of the active symbol (Q5LayoutPrint.cpp).
    // Prints on the default printer, or on the given one (e.g. a PDF file).
    void Print();
    // False when nothing was printed: no symbol or view, or the printer
    // (or its output file) could not be started or finished.
    bool Print(QPrinter* printer);
    // One printed ruler of the view's x range (or y range when vertical)
    // over `length` logical units at `position`.
    void DrawRuler(QPainter* canvas, int length, int position, int tick, int fontHeight, bool vertical);
    // The print mapping of a page (size in device pixels) for a view of the
    // given aspect: window extent and drawing area (right, bottom).
    static void PrintMapping(double pageWidth, double pageHeight, double viewAspect, int32_t* extent,
                             int32_t* area);
    // A picture chosen by the extension: ".svg" vector picture, ".bmp" the
    // view's layer picture, ".ps" PostScript.
    // False, after telling the user, when the file was not written.
    bool SaveGraphicsFile(const std::string& fileName, bool cutToSymbol);
    // One layer of the main symbol into a caller's picture (the four values
    // are not used).
    void DrawToBmp(QImage* bitmap, double, double, double, double, int32_t layerId);
    // Layer map files (Q5LayoutLayerMap.cpp).
    void WriteLayerMap(const char16_t* fileName);
    void WriteLayerMap(const std::string& fileName);
    // The text WriteLayerMap writes.
    std::string LayerMapText() const;
    bool ReadLayerMap(const std::string& fileName);
    bool ReadTESSLayerMap(const char* text);
    // Automatic backup (Q5LayoutBackup.cpp): counted once a minute; writes
    // the backup when one is due and the layout changed since the last one.
    void AutoSaveMessage();
    void ClearAutoSave();
    // The active symbol's circuit through the partner library's netlist
    // entry points (Q5LayoutNetList.cpp): instances are elements with their
    // snap nodes as terminals, wires join terminals. `spt` writes an SPT
    // file, else `layoutView` returns the netlist text (also to OnMessage),
    // else a SPICE file with the option. Null unless the text was chosen.
    const char* SaveNetList(const std::u16string* fileName, bool spiceOption, bool spt, bool layoutView);

    std::string FileName;      // UTF-8; empty for a new layout
    int FileType = 0;
    int64_t FileTime = 0;      // last write, nanoseconds since the epoch
    bool Loading = false;
    // The last load stopped early: what was read is kept, saving asks first.
    bool Incomplete = false;
    // The main symbol is the one the last load made itself, the file naming
    // none (no cells, or several tops and none chosen): while it stays empty
    // the stream writers leave it out, so that a file comes back with the
    // cells it had.
    bool MainStandIn = false;
    // Metres per database unit of the GDS-II file the layout was read from
    // (1e-9 for any other layout): its writer keeps that unit where it can.
    double DatabaseUnit = 1e-9;
    int32_t AutoSaveCalls = 0;
    // The backup file last written, deleted with the layout even when its
    // name or the backup folder changed since.
    std::string AutoSaveFile;

    // ---- background pictures (Q5LayoutBitmaps.cpp)
    // Inserts a picture file as a bitmap record into the active symbol as one
    // undo step: placed with its top-left corner at (x, y) and `pixelSize`
    // nm per pixel, or fitted into the view's window. A file that cannot be
    // read gives an error and adds nothing. False when nothing was added.
    bool AddBackgroundBitmap(const std::string& fileName, double x, double y, double pixelSize);
    bool AddBackgroundBitmap(const std::string& fileName);
    // Takes a loaded picture into the list (head first).
    void LinkBackgroundBitmap(TVorBkBitmap* picture);
    // The picture a bitmap record names; null when this layout has none.
    const TVorBkBitmap* FindBackgroundBitmap(int64_t id) const;
    // Owns the pictures, newest first, and frees them with the layout.
    struct TBackgroundBitmapList {
        TVorBkBitmap* head = nullptr;
        TBackgroundBitmapList() = default;
        TBackgroundBitmapList(const TBackgroundBitmapList&) = delete;
        TBackgroundBitmapList& operator=(const TBackgroundBitmapList&) = delete;
        ~TBackgroundBitmapList();
    } BackgroundBitmaps;

    // ---- side panels fed by the layout (Q5LayoutPanels.cpp). The panels
    // belong to whoever bound them (a layout window); the layout only refers
    // to them and forgets them when it is destroyed.
    TQ6ObjectPanel* ObjectView = nullptr;
    TQ6CommentsPanel* CommentsView = nullptr;
    QListWidget* LayerListView = nullptr;
    // The first comment card shown: each layout keeps its own place.
    int32_t CommentsTopIndex = 0;
    // The object list filters; a change refills the list, a change of the
    // kinds drawn repaints the view.
    void ShowObjects(const bool* kinds, bool listMembers, bool visibleLayersOnly, bool filterAppliesToView);
    // Refills the object list around the object with that number (-1: the
    // list keeps its place); at most 100 rows are held.
    void FillObjectView(int64_t objectNumber);
    // The comments of every symbol, or (after edits) those of the active one.
    void FillCommentsList();
    void UpdateCommentsList();
    // The layer list: captions, swatches and state images, or only the
    // state images.
    void InitializeLayerListView(bool withNumbers);
    void UpdateLayerListView();
    // A layer choice box; returns the number of layers.
    int FillComboBoxWithLayers(QComboBox* box, int32_t layerId);
    int FillComboBoxWithLayers(QComboBox* box, int32_t layerId, bool withSwatches);
    // The row caption of a layer in the layer list.
    std::string LayerCaption(const TQ5Layer* layer, bool withNumbers, bool withDatatypes) const;
    // The state image index of a layer: 4 current + 2 hidden + 1 locked.
    int LayerStateIndex(const TQ5Layer* layer) const;
    // The panels forget what they showed of this layout.
    void ReleasePanels();

private:
    void DeleteSymbols();
    void DeleteLayers();
    // The look-ups below run with SymbolIndexLock held.
    // With room for `more` symbols to be appended before the next rebuild.
    void RebuildSymbolIndex(size_t more = 0) const;
    TQ5Symbol* FindIndexed(int32_t index) const;
    TQ5Symbol* FindNamed(const std::string& name) const;
    // Links a new symbol at the end of the list, whose index and name the
    // caller found free.
    TQ5Symbol* AppendSymbol(int32_t index, const std::string& name);
    // Adds a symbol just linked at the end of the list.
    void IndexAppended(TQ5Symbol* symbol) const;
    // Doubles the tables until `count` symbols fill them at most half.
    void GrowSymbolIndex(size_t count) const;
    // Name and index to symbol (the first in list order on a clash), and
    // the tail of the list for appending; rebuilt on demand. Worker threads
    // look symbols up too, and a look-up may rebuild, hence the lock.
    // Each table is open, probed linearly from the hash of the symbol's own
    // name or index, a power of two in size and at most three quarters
    // full. An entry keeps the hash it was filed under beside the symbol:
    // a probe reads a symbol only when the hashes agree, and growing the
    // table reads none.
    struct TSymbolSlot {
        size_t hash = 0;
        TQ5Symbol* symbol = nullptr;
    };
    mutable std::mutex SymbolIndexLock;
    mutable std::vector<TSymbolSlot> SymbolsByName;
    mutable std::vector<TSymbolSlot> SymbolsByIndex;
    mutable size_t IndexedSymbols = 0;
    mutable TQ5Symbol* LastSymbol = nullptr;
    mutable bool SymbolIndexValid = false;
    // Heights and levels of the symbols, kept between placements (made
    // before the first symbol, whose records announce themselves).
    std::unique_ptr<TNestingDepths> Depths;
    // The reach of the placements above the symbol being edited.
    std::unique_ptr<TPlacementFrames> Frames;
    // Readers at work (TReadScope).
    std::atomic<int> Reads{0};
    // The depth half of AdmitPlacements.
    bool NestingKeepsDepth(const TQ5Symbol* parent, const std::vector<const TQ5Symbol*>& placed, int32_t extra,
                           const TQ5Layout* placedIn);
};
