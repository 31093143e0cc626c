// The one editor engine of the process, reached through `Engine` (null while
// no engine exists; readers then fall back to the defaults).
//
// It holds what is global to the editor rather than to one layout: the
// program settings and the settings file they live in, the recent files,
// the edit mode, the active view with its layout, grid and background, the
// shared drawing pens and font, the availability of the script interpreters
// and the interpreter processes that were started.
#pragma once

#include "core/objects/ObjectSettings.h"
#include "foundation/LogFont.h"

#include <QFont>
#include <QPen>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class TQ6PaintBox;
class TQ5Layout;
class TQ5Grid;
class TQ5Background;
class TQ5LibraryManager;
struct WireAndRingSettings;

// Notices the engine posts to the main window (handled after the current
// command): rebuild the layer panel; update the tool buttons.
enum TQ5EngineMessage : unsigned {
    WM_LAYERSREFRESH = 0x8000 + 401,
    WM_EDITMODECHANGED = 0x8000 + 409,
};

// Status, cursor and grid texts for the main window.
using TOnStatusEvent = std::function<void(void* sender, const char16_t* text)>;

// Editing tools, numbered as the engine stores them.
enum TEditMode : int {
    emArrow = 0, emNodes, emZoom, emRect, emTrapezoid, emRegularPoly, emPoly, emWire, emSmartWire,
    emCircle, emArc, emArcWire, emText, emScript, emMeasure, emCrossSection, emComment,
};

class TQ5Engine : public TObjectSettings {
public:
    TQ5Engine();
    ~TQ5Engine() override;
    TQ5Engine(const TQ5Engine&) = delete;
    TQ5Engine& operator=(const TQ5Engine&) = delete;

    // ------------------------------------------------------------ settings file
    // Locates or creates the settings file and reads every setting from it.
    void LoadDefaults();
    // Writes every setting back (nothing without a settings file).
    void SaveDefaults() const;
    // The settings file and the default layer map; null when the settings
    // file cannot be used.
    const char16_t* IniFileName() const { return iniFile_.empty() ? nullptr : iniFile_.c_str(); }
    const char16_t* LayerMapFileName() const { return layerMap_.empty() ? nullptr : layerMap_.c_str(); }

    // Typed access to the settings file for other parts' sections. Without a
    // settings file reads give the default and writes do nothing. Ranges are
    // applied only when the maximum exceeds the minimum.
    bool GetIniFileBool(const char16_t* section, const char16_t* key, bool def) const;
    long GetIniFileInteger(const char16_t* section, const char16_t* key, long def) const;
    long GetIniFileInteger(const char16_t* section, const char16_t* key, long def, long minimum,
                           long maximum) const;
    // Micrometres in the file, nanometres here.
    double GetIniFileMicrons(const char16_t* section, const char16_t* key, double def, double minimum,
                             double maximum) const;
    double GetIniFileDouble(const char16_t* section, const char16_t* key, double def, double minimum,
                            double maximum) const;
    // UTF-8; the default (null: empty) when the key is missing or empty.
    void GetIniFileString(const char16_t* section, const char16_t* key, const char16_t* def,
                          std::string* text) const;
    void WriteIniFileString(const char16_t* section, const char16_t* key, const char16_t* text) const;
    void WriteIniFileBool(const char16_t* section, const char16_t* key, bool value) const;
    void WriteIniFileChar(const char16_t* section, const char16_t* key, char16_t value) const;
    void WriteIniFileInteger(const char16_t* section, const char16_t* key, long value) const;
    void WriteIniFileMicrons(const char16_t* section, const char16_t* key, double value) const;
    void WriteIniFileDouble(const char16_t* section, const char16_t* key, double value) const;

    // ------------------------------------------------------------ shared objects
    TQ5Grid* Grid = nullptr;                 // owned by the main window
    TQ5Background* Background = nullptr;     // owned by the main window
    TQ5Layout* ClipboardLayout = nullptr;
    TQ5LibraryManager* LibraryManager = nullptr;
    void SetGrid(TQ5Grid* grid);

    std::function<void(void* sender)> OnLayoutChanged;
    TOnStatusEvent OnStatus;
    TOnStatusEvent OnXPos;
    TOnStatusEvent OnYPos;
    TOnStatusEvent OnGrid;
    // The main window's receiver of posted notices (TQ5EngineMessage).
    std::function<void(unsigned message)> OnPostMessage;
    // The one-line description of the selection that the symbols write.
    std::string InfoText;

    // ------------------------------------------------------------ edit mode
    int GetEditMode() const { return editMode_; }
    // Abandons the operation of the active view when the mode changes, keeps
    // the mode left as the previous one (unless it was Arrow), clears the
    // single zoom-in and posts WM_EDITMODECHANGED.
    void SetEditMode(int mode);
    int GetPreviousEditMode() const { return previousEditMode_; }
    bool GetSingleZoomIn() const { return singleZoomIn_; }
    void SetSingleZoomIn(bool value) { singleZoomIn_ = value; }
    // Automatic boolean operation applied to newly drawn objects: 1..4, off
    // when 0 or less.
    int AutoBoolean = -1;

    // ------------------------------------------------------------ active view
    TQ6PaintBox* GetActiveView() const { return activeView_; }
    TQ5Layout* GetActiveLayout() const { return activeLayout_; }
    bool HasActiveLayout() const override { return activeLayout_ != nullptr; }
    bool ActiveLayoutLayerValid(int32_t id) const override;
    // Makes a view (or none) the active one and takes its layout, grid,
    // background and view flags.
    void SetActiveView(TQ6PaintBox* view);
    void UpdateLayerPanel();

    // View-flag setters: store the value and hand it to the active view.
    void SetFill(bool value);
    void SetShowMeasurements(bool value);
    void SetBlack(bool value);
    void SetShowBorders(bool value);
    void SetShowNestedBorders(bool value);
    void SetShowInteriors(bool value);
    void SetShowGroups(bool value);
    void SetShowScripts(bool value);
    void SetShowBitmaps(bool value);
    void SetBitmapsCurrentSymbolOnly(bool value);
    void SetInvertBitmaps(bool value);
    void SetInterpolateBitmaps(bool value);
    void SetShowSnapNodes(bool value);
    void SetBlackSnapNodes(bool value);
    void SetLockAspect(bool value);
    void SetBitmapsContrast(int level);
    void SetBitmapsFading(int level);
    void SetNumLevels(int levels);
    // These two always store and pass on.
    void SetCoordinates(bool value);
    void SetShowRulers(bool value);

    // ------------------------------------------------------------ dialogs
    bool DoWireSettings();
    // What the wire settings' OK does: the defaults become the settings' and
    // go to the existing objects the settings flag, in the layout of the
    // active view. A refusal (a width a record cannot hold) has said its
    // words and leaves the defaults as they were; false then.
    bool TakeWireSettings(const WireAndRingSettings& s);
    // Steps the default wire thickness along 1, 2, 5, 10, 20, 50 ...
    void DoWireIncreaseThickness();
    void DoWireDecreaseThickness();
    bool DoTextSettings();
    void DoGridSettings();
    void DoPreferences();

    // ------------------------------------------------------------ settings
    int SelectMode = 1;   // a click hits 0 nodes, 1 and edges, 2 and interior
    bool SnapOrtho = false;
    bool SnapGuideLines = false;
    bool SnapObjects = false;
    bool SingleLayer = false;
    bool LockSymbols = false;
    bool AllNodes = true;
    bool AllNodesAuto = true;
    double WireThickness = 100000.0;
    double WireSpacing = 100000.0;
    double WireSpacingPercentage = 100.0;
    bool AbsWireSpacing = true;
    int WireStyle = 0;
    double TextHeight = 2000000.0;
    double TextAngle = 0.0;
    bool AutoCheckForUpdates = false;
    int ConnectWiresTol = 50;       // nm
    int AutoSaveInterval = 10;      // minutes, 0: no automatic backup
    int RingNumSegments = 72;
    int ArcNumSegments = 72;
    double RoundingRadius = 500000.0;
    bool Chamfer = false;

    // View flags that a new view takes; the active view's current values.
    bool Fill = true;
    bool ShowMeasurements = true;
    bool Black = false;
    bool ShowSnapNodes = true;
    bool BlackSnapNodes = false;
    bool ShowInteriors = true;
    bool ShowNestedBorders = false;
    bool LockAspect = true;
    int NumLevels = 30;
    bool ShowBitmaps = true;
    bool BitmapsCurrentSymbolOnly = true;
    bool InvertBitmaps = false;
    bool InterpolateBitmaps = false;
    int BitmapsContrast = 0;
    int BitmapsFading = 1;
    bool ShowCoordinates = true;
    bool ShowLayerIndices = true;
    bool ShowRulers = true;

    // Backup folder, at most 260 characters; at start the temporary folder.
    const char16_t* GetAutoSavePath() const { return autoSavePath_; }
    void SetAutoSavePath(const char16_t* path);

    // Font of new text objects.
    LOGFONTW TextFont;
    // Recent files (UTF-8), newest last as the main window keeps them; at
    // most 20 are stored.
    std::vector<std::string> RecentFiles;
    // Author of new comments (UTF-8): the user's name, which the main window
    // sets at start-up; the comment dialog's last author replaces it.
    std::string AuthorName;

    // Shared drawing resources of the drawing threads and canvases.
    QPen BorderPen;   // dash-dot-dot red
    QPen FramePen;    // solid red
    QPen GroupPen;    // dash-dot-dot blue
    QPen ScriptPen;   // dash-dot-dot green
    QFont LabelFont;  // Arial, 16 pixels
    // Clipboard format of the editor's own data.
    static constexpr const char* ClipboardFormat = "application/x-vorantclip";
    // The clipboard type that carries the exchange name as text, which only
    // another running editor reads.
    static constexpr const char* ExchangeNameFormat = "application/x-vorant-exchange-name";

    // ------------------------------------------------------------ interpreters
    // Availability of the script languages, decided once at construction.
    bool CAvailable = false;
    bool MatlabAvailable = false;
    bool LithoscriptAvailable = false;
    bool LuaAvailable = false;
    bool PythonAvailable = false;
    // Probes the interpreter programs in a program folder (the editor's own
    // at construction) and Octave on the PATH for the MATLAB slot.
    void ProbeInterpreters(const std::string& programFolder);

    // Interpreter processes started by the script bridge: C, Lithoscript,
    // Lua, Python. 0: empty.
    enum { ipC = 0, ipLithoscript, ipLua, ipPython, ipCount };
    pid_t InterpreterProcess[ipCount] = {};
    // Asks each interpreter process to end, waits up to 3000 ms for it and
    // kills it when it is still there; empties the slots.
    void CloseInterpreters();
    // The folder ProbeInterpreters looked in: the script runs start the
    // interpreter programs from there, by absolute path.
    std::string InterpreterFolder;

    // ------------------------------------------------------------ scripts
    int ScriptErrorLine = -1;       // -1: none
    std::string ScriptErrorMessage;
    int ScriptTimeOut = 30;
    int MaxScriptObjects = 10000;
    bool MatlabStarted = false;
    bool MatlabScriptFailed = false;
    // The Octave process that runs MATLAB scripts: started on first use,
    // replaced when it has ended, ended with the other interpreters.
    class TOctaveProcess* MatlabProcess = nullptr;
    // Deletes MatlabProcess: set by the script runs that start it, as the
    // engine knows no more of the process than its name.
    void (*DeleteMatlabProcess)(TOctaveProcess*) = nullptr;

    // ------------------------------------------------------------ Python
    // Whether the interpreter library that VorPython binds loads here (it
    // is loaded and closed again; nothing is set).
    static bool CheckPython();

    // ------------------------------------------------------------ partner script engine
    // The partner's Lithoscript engine library, bound by SetTessFlow; null
    // while unbound. Only another host of this package binds it: the editor
    // itself runs Lithoscript in VorLS.
    void* TessLibrary = nullptr;
    // Binds the library's entry points and hands it the callbacks; null
    // unbinds. A library without its initialisation or execution entry is
    // refused with a message.
    void SetTessFlow(void* library);
    // Runs one script into the target symbol, objects on `layer`; the number
    // of records generated (group members included).
    int32_t ParseScript(const char* script, class TQ5Symbol* target, int32_t layer, double textHeight,
                        const LOGFONTW* font);
    // "#n" or "#n/d" selects (or adds) the layer of that number and
    // datatype; another text the layer of that name, else the default.
    void SetActiveLayer(const char* text);
    // After a callback: counts the record, or reports the failure.
    void NewObject(class TVorObject* record);
    // A script message: a negative line goes to the message pane, any other
    // is the run's one error box.
    void SetError(int32_t line, const char16_t* text);
    // The state of the last script run.
    class TQ5Symbol* TessTarget = nullptr;
    int32_t TessDefaultLayer = 0;
    int32_t TessCurrentLayer = 0;
    int32_t TessGeneratedRecords = 0;
    int32_t TessGeneratedObjects = 0;
    double TessTextHeight = 0;
    LOGFONTW TessFont = {};
    uint8_t TessErrorFlag = 0;
    int32_t TessErrorLine = 0;
    // The engine's entry points; null when missing.
    void* TessInit = nullptr;
    void* TessInitEx = nullptr;
    void* TessExecute = nullptr;
    void* TessStop = nullptr;
    void* TessSetTimeout = nullptr;
    void* TessEvaluate = nullptr;
    void* TessInitNode = nullptr;
    void* TessInitParameter = nullptr;

private:
    void PostToMainForm(unsigned message) const;
    // The show flag of the engine's grid, which the settings file keeps in
    // the engine's section.
    bool GridShown() const;
    void SetGridShown(bool shown);
    bool LocateIniFile();
    void ReadSettings();

    std::u16string iniFile_;
    std::u16string layerMap_;
    TQ6PaintBox* activeView_ = nullptr;
    TQ5Layout* activeLayout_ = nullptr;
    int editMode_ = 0;
    int previousEditMode_ = 0;
    bool singleZoomIn_ = false;
    char16_t autoSavePath_[261] = {};
};

extern TQ5Engine* Engine;
