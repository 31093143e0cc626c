// The editor's main window: an MDI frame with one layout window per open
// layout, the menu bar, the edge docks with the toolbars and the status
// line, and what the whole editor shares (engine, grid, background and the
// clipboard layout, which also stands in wherever no layout window is
// active).
//
// Start-up steps, refresh requests and file opens arrive as private
// messages: queued calls handled by Dispatch once the current command has
// returned.
#pragma once

#include "app/VorActions.h"
#include "core/view/ViewFlags.h"

#include <QColor>
#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QKeyEvent;
class QMdiArea;
class QMenu;
class QStyle;
class QTimer;
class QUrl;
class TKtDockPanel;
class TKtFileDialog;
class TKtMenuPanel;
class TLayoutWindow;
class TQ5Background;
class TQ5Engine;
class TQ5Grid;
class TQ5Layout;
class TQ5LibraryManager;
class TQ5Symbol;
class TVorObject;

// Private messages of the main window (WM_LAYERSREFRESH and
// WM_EDITMODECHANGED come from the engine).
enum TVorantMessage : unsigned {
    WM_OPENCOMMANDLINE = 0x8000 + 400,
    WM_STARTUPCONTINUE = 0x8000 + 405,
    WM_OPENQUEUED = 0x8000 + 408,
};

class TVorantForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMaxRecentFiles = 20;

    // `arguments`: the command line after the program. `hidden`: started
    // for automation, the window stays invisible.
    explicit TVorantForm(const QStringList& arguments = {}, bool hidden = false);
    ~TVorantForm() override;

    // The file that a command line names: the arguments joined by blanks,
    // trimmed; empty for none, for one beginning with "-" and for a switch
    // ("/" followed by a word without a further "/").
    static std::string CommandLineFile(const QStringList& arguments);
    // Name of the local server that stands in for the DDE service "Vorant6":
    // $VORANT_LOCAL_SERVER when set, else "Vorant6" in the user's private
    // folder.
    static QString LocalServerName();
    // Hands `open("name")` to a running editor; true when one took it.
    static bool SendToRunningInstance(const std::string& fileName, int timeoutMs = 1000);

    // ---------------------------------------------------------------- parts
    TQ5Engine* VorantEngine() const { return engine_.get(); }
    TQ5Grid* VorantGrid() const { return grid_.get(); }
    TQ5Background* VorantBackground() const { return background_.get(); }
    TQ5Layout* ClipboardLayout() const { return clipboardLayout_.get(); }
    QMdiArea* MdiArea() const { return mdi_; }
    TKtMenuPanel* MainMenuBar() const { return menuBar_; }
    TKtDockPanel* DockPanelTop = nullptr;
    TKtDockPanel* DockPanelLeft = nullptr;
    TKtDockPanel* DockPanelBottom = nullptr;
    TKtDockPanel* DockPanelRight = nullptr;
    TKtFileDialog* VorFileOpenDlg = nullptr;
    TKtFileDialog* VorFileSaveDlg = nullptr;
    TKtFileDialog* OpenLayerMapDlg = nullptr;
    TKtFileDialog* SaveLayerMapDlg = nullptr;
    TKtFileDialog* OpenBitmapDlg = nullptr;
    TKtFileDialog* SaveGraphicsDialog = nullptr;
    QMenu* FileMenu = nullptr;
    QMenu* MRUMenu = nullptr;

    // ---------------------------------------------------------------- messages
    void PostMessage(unsigned message);
    void Dispatch(unsigned message);
    bool Ready() const { return ready_; }
    const std::vector<std::string>& OpenQueue() const { return openQueue_; }
    // A command of the local server: `open("name")` (any case) queues the
    // name; anything else is acknowledged and ignored.
    void ExecuteCommand(const std::string& command);
    // Counted by the layers panel's refresh.
    int LayersRefreshCount = 0;

    // ---------------------------------------------------------------- files
    // Opens one layout file in a new layout window. Flags: 1 ignore the
    // system's CIF extensions, 2 ignore wire styles.
    // True when the file is open in a window of its own (a load that
    // stopped early included); false when no window stays for it.
    bool OpenFile(std::string name, int flags);
    // The file a name given to OpenFile stands for: a name in quotes is the
    // name within them.
    static std::string FileOfName(const std::string& name);
    bool ExecuteOpenDialog();
    void FileNewExecute();
    void FileOpenExecute();
    // Opens every local file of a drop at once.
    void DropFiles(const QList<QUrl>& urls);
    // A double click on the empty workspace: with Ctrl a new layout, else
    // the open dialog.
    void FormDblClick(bool ctrl);

    // ---------------------------------------------------------------- queries
    std::vector<TLayoutWindow*> LayoutWindows() const;
    TLayoutWindow* ActiveLayoutWindow() const;
    TQ5Layout* ActiveLayout() const;
    TQ5Symbol* ActiveSymbol() const;
    bool HasSelection() const;
    bool HasMultipleSelection() const;
    bool IsInstanceSelected() const;
    // The active layout, else the clipboard layout (whose layers the layers
    // panel lists then, the layer commands edit and the next File New takes).
    TQ5Layout* TargetLayout() const;
    // The layout window whose close was refused last (close loop memory).
    TLayoutWindow* CloseQueryMemory() const { return closeQueryWindow_; }

    // ---------------------------------------------------------------- services
    // By the layers panel's row: on the target layout.
    void SelectLayer(int index);
    void ToggleLayerShown(int index);
    // The automation's: on the active layout; nothing without one.
    void SetLayerShown(const std::string& name, bool shown);
    void SetLayerShown(int layerId, bool shown);
    // Selects every object of the active symbol on a visible, unlocked
    // layer, and with `includeSymbols` also the symbol instances, arrays
    // and groups, which have no layer; whatever was selected before is not.
    void SelectAllObjects(bool includeSymbols);
    void ChangeEditMode(int mode);
    void SetStatusText(const std::string& text);
    // The caption and the status line of a layout window after a load or a
    // save: a layout loaded only in part is marked in both until it is
    // saved.
    void ShowCompleteness(TLayoutWindow* window);
    // The application's own message box (OK, no icon): shown even while
    // the main window is hidden.
    static void ApplicationMessageBox(const std::string& text, const std::string& caption);
    // Percent of a long operation: 0 or less the busy cursor, 100 or more
    // the normal one; always the status line's progress.
    void ShowProgress(int percent);
    // The engine's status texts.
    void VorantEngineStatus(const char16_t* text);
    void VorantEngineXPos(const char16_t* text);
    void VorantEngineYPos(const char16_t* text);
    void VorantEngineGrid(const char16_t* text);
    // The status-line part of the hint under the pointer (menu item,
    // toolbar button) stands in for the status message; when it leaves
    // (empty) the message is shown again.
    void ApplicationEventsHandlerHint(const std::string& longHint);

    // ---------------------------------------------------------------- commands
    TVorAction* FindAction(const std::string& name) const { return actions_.Find(name); }
    const TVorActionList& Actions() const { return actions_; }
    // Brings every action's state up to date (the idle update).
    void UpdateActions();
    // Saves a layout: without a dialog over its own existing file, else as
    // Save as. False when nothing was written.
    bool SaveLayout(TQ5Layout* layout);
    // The Save command: the active layout, whether or not it has changed;
    // false when nothing was written.
    bool FileSaveExecute();
    bool SaveLayoutAs(const std::string& fileName, int bits);
    // One layer of the active layout to a file; true when it was written.
    bool ExportLayerByName(const std::string& layerName, const std::string& fileName, int bits);
    bool ExportLayerByIndex(int layerIndex, const std::string& fileName, int bits);
    // One layer of the active layout as a bitmap of the area (nanometres)
    // with the given size of one pixel; the layer by its long or short name
    // or by its id.
    void ExportLayerBitmap(const std::string& layerName, const std::string& fileName, double xmin, double ymin,
                           double xmax, double ymax, double pixelSize, bool invert);
    void ExportLayerBitmap(int layerId, const std::string& fileName, double xmin, double ymin, double xmax,
                           double ymax, double pixelSize, bool invert);
    // Writes the active view's picture; false without a layout window or
    // when the file cannot be written.
    bool CreateGraphicsFileAs(const std::string& fileName, bool useBounds);
    // Prints the active view's picture into a PDF file.
    bool PrintToPdf(const std::string& fileName);
    void OpenLibraryFile(const std::string& fileName);
    // Inserts a picture at (x, y) with the given size of one pixel; false
    // without a layout window or when the file does not exist.
    bool LoadBackgroundImageAt(const std::string& fileName, double x, double y, double pixelSize);
    // Writes a copy of the symbol, with everything below it, as the main
    // symbol of a file of its own; the layout stays unchanged.
    bool ExportSymbolTo(TQ5Layout* layout, TQ5Symbol* symbol, TKtFileDialog* dialog);
    // Reads a layout file, lets the user choose one of its symbols and a
    // position, and places an instance of a copy of it in the active
    // symbol. The placed instance, or null.
    TVorObject* ImportSymbolFile(const std::string& fileName, int flags);
    // The library manager's status texts go to the status line.
    void TheLibraryManagerStatus(const char16_t* text);
    void ShowRecentFileItem(TVorAction* action, int n);
    // The transform commands for automation (Q6MainFormEdit.cpp): nothing
    // without a layout window; the operation checks the selection.
    void MoveSelectionBy(double dx, double dy);
    void ScaleSelectionAbout(double originX, double originY, double factorX, double factorY);
    void RotateSelectionAbout(double originX, double originY, double angle);
    void GrowShrinkSelection(double amount, bool roundCorners);
    void RoundCornersWithRadius(double radius);
    // Adds a saved name to the recent files (an entry already there keeps
    // its place).
    void AddRecentFile(const std::string& name);

    // The 250 ms tick: counts focused time in the layout windows and asks
    // every layout for its backup after a minute of it.
    void ScrollTimerTimer();
    int AutoSaveCounter() const { return autoSaveCounter_; }

    // Called by a layout window that closed.
    void LayoutWindowClosed(TLayoutWindow* window);

    // The keys of the active layout window's view (Q6MainFormKeys.cpp): a
    // key press without Shift goes to the view's PBKeyDown; the release of
    // a key it took goes to PBKeyUp. True when the view took the event.
    bool ViewKeyEvent(QKeyEvent* event);
    // The key of a disabled command that can say why it does nothing,
    // pressed in the active view: it says so, and the key goes no further.
    bool RefusedKeyEvent(QObject* receiver, QKeyEvent* event);

    // ---------------------------------------------------------------- view, mode, window, layout
    // (Q6MainFormView.cpp, Q6MainFormMode.cpp)
    // Row of the layers panel at its last mouse press; -1 until it sets one.
    int ClickedLayerIndex = -1;
    QMenu* PopupWireProperties = nullptr;
    QMenu* PopupTextProperties = nullptr;
    QMenu* PopupScripts = nullptr;
    // Locks or unlocks the layer at that position of the target layout.
    void ToggleLayerLock(int index);
    void SetShowMaskDimensions(bool show);
    void SetShowWaferOutline(bool show);
    void SetShowSymbolBounds(bool show);
    void SetShowParentObjects(bool show);
    void SetShowRulers(bool show);
    // Zooms the active view to the rectangle (nanometres).
    void ZoomToArea(double xmin, double ymin, double xmax, double ymax);
    // Shows the symbol of that name in the active view; nothing when no
    // symbol has it.
    void OpenSymbolByName(const std::string& name);
    // Cascades the layout windows; tiles them side by side (vertical) or
    // one above the other, each as high or as wide as the workspace.
    void WindowCascadeExecute();
    void TileLayoutWindows(bool vertical);
    // ---------------------------------------------------------------- side panels (Q6MainFormPanels.cpp)
    // The symbols, objects, layers and comments panels, docked as at the
    // first start.
    void CreatePanels();
    // The panels show the layout of the window being activated, or forget
    // the layout of a window being detached.
    void BindPanels(TQ5Layout* layout);
    void UnbindPanels(TQ5Layout* layout);
    // ---------------------------------------------------------------- clipboard between editors (VorClipboardExchange.cpp)
    // Paste: what another editor copied comes through its exchange file,
    // else the clipboard layout's selection; text of other programs is
    // nothing to paste.
    void EditPasteExecute();
    void EditPasteUpdate(TVorAction* action);
    // The name other editors read from the clipboard: "Vorant6_", the
    // process id (8 hex digits), "_" and the exchange counter (4 hex digits).
    std::string ExchangeName() const;
    void InstallClipboardExchange();
    // Deletes this editor's exchange file.
    void RemoveClipboardExchange();
    // At exit, while the clipboard holds this editor's copy: asks whether
    // the picture stays there.
    void LeaveClipboardData();

    // ---------------------------------------------------------------- window settings and styles
    // (Q6MainFormSettings.cpp)
    // The colours the side panels are drawn in, from the current style.
    struct TPanelColors {
        QColor Background;
        QColor Border{0xC0, 0xC0, 0xC0};
        QColor Text;
        QColor SelectedBackground;
        QColor SelectedText;
        QColor GrayText;
    };
    TPanelColors PanelColors;
    // Index 0 to 3 of the chosen style of the light and of the dark family.
    int LightStyleIndex = 0;
    int DarkStyleIndex = 0;
    // Set while a style change or a full-screen switch is under way.
    bool StyleSwitching = false;
    QMenu* AppearanceMenu = nullptr;
    QMenu* SettingsMenu = nullptr;
    // The desktop's colour scheme as the portal reports it: 0 no
    // preference, 1 dark, 2 light; -1 when it cannot be read. Tests put a
    // source of their own in place before the window is made.
    using TColorSchemeSource = int (*)();
    static TColorSchemeSource ColorSchemeSource;
    static int ReadPortalColorScheme();
    // Window, panel and toolbar placement and the style, in the settings
    // of the toolbars (groups "MainWindow" and "Panels/...").
    void LoadWindowSettings(bool withPanels);
    void SaveWindowSettings();
    // The style commands; `sender` is the action when the user chose it
    // (its check already toggled), null when the program applies a style.
    void StyleMatchWindowsExecute(TVorAction* sender);
    void StyleLightExecute(TVorAction* sender);
    void StyleDarkExecute(TVorAction* sender);
    void StyleExecute(int number, TVorAction* sender);
    // The name of the style in use, e.g. "Windows11 Office Blue".
    std::string CurrentStyleName() const;
    bool LightStyleActive() const;
    // F11: the whole screen for the window, or back.
    void MaximizeWorkAreaExecute();
    void UpdateMDIButtons();
    void ActionMDIMinimizeExecute();
    void ActionMDIRestoreExecute();
    void ActionMDICloseExecute();
    // The Window menu's panel and toolbar items.
    void ShowPanelClick(int panel);
    void ShowToolbarClick(const std::string& name);
    void HideAllToolbarsClick();
    void ShowAllToolbarsClick();
    void ResetToolbarsClick();
    void ResetPanelsClick();
    // The menu bar's own buttons at its right end, by object name.
    QWidget* MenuBarButtons() const { return menuBarButtons_; }
    // ---------------------------------------------------------------- help, registration, keys
    // (Q6MainFormServices.cpp)
    // The folder of "Vorant6Help.html": the program's own.
    QString HelpFolder;
    // Opens the help at the topic, or says that it is not installed.
    void ShowHelpContext(int context);
    void Register1Click();
    void Unregister1Click();
    void CheckUpdatesExecute();
    void DebugListExecute();
    // The application-wide key hook: Alt shows the menu letters, single
    // characters choose modes, zoom and grid presets (unless a text field
    // has the focus), F1 opens the help of what lies under the pointer.
    // True when the event was taken.
    bool ApplicationEventsHandlerMessage(QObject* watched, QEvent* event);

signals:
    // The layers panel rebuilds its list for TargetLayout().
    void LayersRefresh();
    // The window accepted its closing: the editor ends.
    void FormClosed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void CreateViewActions();
    void CreateModeActions();
    void CreateLayoutActions();
    void FillViewMenus();
    void FillViewToolBars();
    void ViewBackgroundExecute(TVorAction* sender, bool black);
    void ViewLevelsExecute();
    void RemoveEmptyLayersExecute(TVorAction* sender);
    // Repaints the toolbar "Layout" so its switches show their new images.
    void RepaintLayoutToolBar();
    void StartLocalServer();
    void WMOpenCommandLine();
    void WMOpenQueued();
    void WMStartupContinue();
    void WMLayersRefresh();
    void WMEditModeChanged();
    bool CloseQuery();
    int HighestWindowNumber() const;
    bool SaveAsFor(TQ5Layout* layout, TLayoutWindow* window);
    void ExportLayerBitmapWith(TQ5Layout* layout, int layerId, const std::string& fileName, double xmin,
                               double ymin, double xmax, double ymax, double pixelSize, bool invert);
    bool ExportLayerWith(TQ5Layout* layout, int layerId, const std::string& fileName, int bits);
    // True, after showing `refusal` with the file's name, when `fileName` is
    // the file an open layout other than `own` was read from or saved to:
    // anything else written over it would leave that layout's file holding a
    // part of it, or another layout, while the layout counts as saved.
    bool RefuseLayoutFile(const std::string& fileName, const char* refusal = kExportRefusal,
                          const TQ5Layout* own = nullptr);
    static constexpr const char* kExportRefusal =
        "An export cannot replace the file of an open layout! Please choose a different file name.";
    static constexpr const char* kSaveAsRefusal =
        "Another open layout uses this file! Please choose a different file name.";
    static constexpr const char* kLayerMapRefusal =
        "A layer map cannot replace the file of an open layout! Please choose a different file name.";
    TLayoutWindow* WindowOf(const TQ5Layout* layout) const;
    void FileSaveAsExecute();
    void FileExportLayerExecute();
    void FileReadLayerMapExecute();
    void FileSaveLayerMapExecute();
    void FileGraphicsFileExecute();
    void FilePrintExecute();
    void FileOpenLibraryExecute();
    void FileCloseLibExecute();
    void FileImportSymbolExecute();
    void FileExportSymbolExecute();
    void FileInsertBitmapExecute();
    // The Edit, Boolean, special-layout and Arrange commands
    // (Q6MainFormEdit.cpp).
    void CreateEditActions();
    void FillEditMenus();
    void FillEditToolBars();
    void BooleanExecute(int code);
    void BooleanUpdate(TVorAction* action, int code);

    std::unique_ptr<TQ5Engine> engine_;
    std::unique_ptr<TQ5Grid> grid_;
    std::unique_ptr<TQ5Background> background_;
    std::unique_ptr<TQ5Layout> clipboardLayout_;
    std::unique_ptr<TQ5LibraryManager> libraryManager_;
    QMdiArea* mdi_ = nullptr;
    TKtMenuPanel* menuBar_ = nullptr;
    QTimer* scrollTimer_ = nullptr;
    QLocalServer* server_ = nullptr;
    TVorActionList actions_;
    QStringList arguments_;
    std::vector<std::string> openQueue_;
    bool ready_ = false;
    bool queueRunning_ = false;
    bool opening_ = false;
    bool wasVisible_ = false;
    int autoSaveCounter_ = 0;
    TLayoutWindow* closeQueryWindow_ = nullptr;
    // The view flags of the window active when the shut-down began: closing
    // the windows one by one activates each of the others in turn.
    std::optional<TViewFlags> exitFlags_;
    // The key whose press the view took (a Windows key number), 0 for none.
    unsigned long viewKey_ = 0;
    // The status text as the line shows it: marked while the active
    // layout was loaded only in part.
    std::string MarkedStatus(const std::string& text) const;
    // The status message of the engine and the commands, which a hint only
    // covers while the pointer rests on its item.
    std::string statusText_;
    // The armed marks of Merge, Intersect, XOR and Subtract as last set.
    bool booleanChecked_[4] = {};
    // Window settings and styles (Q6MainFormSettings.cpp).
    void CreateWindowSettingsActions();
    void ApplyStyleColors();
    void SyncPanelItems();
    QWidget* menuBarButtons_ = nullptr;
    QTimer* mdiButtonsTimer_ = nullptr;
    // The layout windows' style: a maximised one keeps its own title bar,
    // so the menu bar keeps its buttons.
    QStyle* mdiChildStyle_ = nullptr;
    void CreateServiceActions();
};

// The main window, set by its constructor.
extern TVorantForm* VorantForm;
