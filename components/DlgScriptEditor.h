// The script editor: the code of a script object with syntax highlighting
// per language, the object's placement, layer and font, and the stop
// conditions of a run. Its callers make it, fill it (DlgInit, the language
// tabs, the code), show it (ShowModalDialog with the entry name
// "ShowScriptEditor", so that tests can answer in its place) and read the
// record and the code after OK.
#pragma once

#include "components/KtDlgBase.h"
#include "foundation/LogFont.h"

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabBar;
class TKtCodeEdit;
class TKtFontListDelegate;
class TKtOnOffButton;
class TScriptHighlighter;
class TQ5Layer;

struct ScriptSettings {
    double X = 0.0;             // nm
    double Y = 0.0;
    double XScale = 1.0;        // 1.0 = 100 %
    double YScale = 1.0;
    double Angle = 0.0;         // degrees
    bool LockAspect = false;
    double TextHeight = 0.0;    // nm
    LOGFONTW Font;
    bool Bold = false;
    bool Italic = false;
    int32_t MaxObjects = 0;     // 0: the last used
    double Timeout = 0.0;       // seconds; 0: the last used
    int32_t BufferSize = 0;     // kB; 0: the last used
    int32_t Language = 0;       // 1 C, 2 MATLAB, 3 Lithoscript, 4 Lua, 5 Python; 0: the last used
    int32_t LayerId = 0;
    const TQ5Layer* Layers = nullptr;
};

// What the editor remembers for the whole process: the window size and the
// last used language and limits (section "Scripts" of the settings file).
struct ScriptEditorMemory {
    int DlgWidth = 700;
    int DlgHeight = 500;
    int Language = 1;
    int BufferSize = 50;
    double Timeout = 30.0;
    int MaxObjects = 1000;
    // The scripts stored in a layout file run only after a question, once
    // per file (the preferences turn it off).
    bool AskBeforeStoredScripts = true;
};
ScriptEditorMemory& ScriptEditorRemembered();

// Reads and writes the remembered values; a null path reads the defaults
// and writes nothing. After writing, a remembered size below the minimum
// is raised to it.
void DlgScriptEditLoadIni(const char16_t* iniFile);
void DlgScriptEditSaveIni(const char16_t* iniFile);

// The time-out OK stores: at least 0.5 seconds.
double ScriptTimeout(double typed);

class TDlgScriptEditor : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4065;
    static constexpr int kMinWidth = 550;
    static constexpr int kMinHeight = 454;

    explicit TDlgScriptEditor(QWidget* owner);
    ~TDlgScriptEditor() override;

    // Fills the controls from the record and selects the tab of its
    // language. The record is left alone until OK: a zero language, limit
    // or time-out shows the remembered value, which OK then writes.
    void DlgInit(ScriptSettings* settings);
    // The language the dialog shows: the record's, else the remembered one.
    int ShownLanguage() const;
    // Replaces the tabs by those of the languages (1 C ... 5 Python), in
    // the given order, selects the shown language's tab and adapts the form.
    void SetLanguages(const std::vector<int>& languages);

    QTabBar* LanguageTab = nullptr;
    TKtCodeEdit* ScriptMemo = nullptr;
    TScriptHighlighter* Highlighter = nullptr;
    QGroupBox* GroupPlacement = nullptr;
    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLineEdit* EditXscale = nullptr;
    QLineEdit* EditYscale = nullptr;
    QLineEdit* EditAngle = nullptr;
    QCheckBox* CheckLockAspect = nullptr;
    QGroupBox* GroupLayerFont = nullptr;
    QComboBox* LayerCombo = nullptr;
    QLabel* FontLabel = nullptr;
    QComboBox* FontCombo = nullptr;
    TKtFontListDelegate* FontList = nullptr;
    QLabel* HeightLabel = nullptr;
    QLineEdit* EditSize = nullptr;
    QLabel* StyleLabel = nullptr;
    TKtOnOffButton* BoldButton = nullptr;
    TKtOnOffButton* ItalicButton = nullptr;
    QGroupBox* GroupStop = nullptr;
    QLineEdit* EditTime = nullptr;
    QLineEdit* EditMaxObjects = nullptr;
    QGroupBox* GroupMemBuf = nullptr;
    QLineEdit* EditBufSize = nullptr;

public slots:
    void OkButtonClick();
    void LanguageTabChange();
    void CheckLockAspectClick();
    void EditXscaleChange();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();
    // Widens the right column where the stop conditions' labels need more
    // room in the platform's font than the design gave them.
    void FitStopLabels(const std::vector<QLabel*>& labels, const std::vector<QLineEdit*>& edits);

    ScriptSettings* settings_ = nullptr;
    int columnWidth_ = 0;
};
