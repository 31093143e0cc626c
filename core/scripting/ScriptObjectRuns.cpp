// Editing and re-running script objects: the script editor on a script
// record, the layout's rerun of the selected script and the silent rerun
// that a symbol's "rerun all" takes. Each replaces the record and its
// generated members by a new run, in one undo step of the symbol.

#include "components/DlgScriptEditor.h"
#include "components/KtCodeEdit.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/ScriptHighlighter.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/StoredScripts.h"
#include "core/objects/StoredScript.h"
#include "core/objects/DpScript.h"
#include "core/document/VorProperties.h"
#include "core/scripting/ScriptRun.h"
#include "core/view/Q6PaintBox.h"

#include <QString>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// After a run that failed: the script editor on the object the run left.
// The object stays whatever the editor ends with; its Cancel takes back only
// what the editor itself did.
void EditFailedRun(TQ5Layout* layout)
{
    layout->Properties();
}

// MATLAB scripts run in Octave unless a test installs its own runner.
TMatlabScriptRunner& MatlabRunner()
{
    static TMatlabScriptRunner runner = [](TQ5Symbol* symbol, const char* script, const TVorMatrix* matrix,
                                           int32_t layer, int32_t textHeight, const LOGFONTW* font,
                                           int32_t bufferKB) {
        return symbol->AddMatlabScript(script, matrix, layer, textHeight, font, 0, 0, bufferKB);
    };
    return runner;
}

const char* LanguageWord(int kind)
{
    switch (kind) {
    case skC: return "C";
    case skMatlab: return "Matlab";
    case skLithoscript: return "Lithoscript";
    case skLua: return "Lua";
    case skPython: return "Python";
    default: return nullptr;
    }
}

bool KindAvailable(int kind)
{
    switch (kind) {
    case skC: return Engine->CAvailable;
    case skMatlab: return Engine->MatlabAvailable && static_cast<bool>(MatlabRunner());
    case skLithoscript: return Engine->LithoscriptAvailable;
    case skLua: return Engine->LuaAvailable;
    case skPython: return Engine->PythonAvailable;
    default: return false;
    }
}

// "Script cannot be edited: ..." or "Script cannot be executed: ...".
std::string CannotStart(int kind, bool edit)
{
    std::string text = edit ? "Script cannot be edited: " : "Script cannot be executed: ";
    const char* word = LanguageWord(kind);
    if (!word)
        return text + "Unknown script type";
    text += word;
    text += " script engine not available";
    if (kind == skC)
        text += '.';
    return text;
}

struct TRunValues {
    int kind = 0;
    std::string script;
    TVorMatrix matrix;
    int32_t layer = 0;
    int32_t textHeight = 0;
    LOGFONTW font;
    int32_t bufferKB = 0;
};

TRunValues ValuesOf(const TDpScript* r)
{
    TRunValues v;
    v.kind = r->GetScriptKind();
    v.script = r->Script();
    v.matrix = r->GetMatrix();
    v.layer = r->GetLayer();
    v.textHeight = r->TextHeight();
    v.font = r->GetFont();
    v.bufferKB = r->BufferKB();
    return v;
}

TDpScript* RunScript(TQ5Symbol* symbol, const TRunValues& v)
{
    const char* s = v.script.c_str();
    switch (v.kind) {
    case skC: return symbol->AddCScript(s, &v.matrix, v.layer, v.textHeight, &v.font, 0, 0);
    case skLithoscript: return symbol->AddLithoscriptScript(s, &v.matrix, v.layer, v.textHeight, &v.font, 0, 0);
    case skLua: return symbol->AddLuaScript(s, &v.matrix, v.layer, v.textHeight, &v.font, 0, 0);
    case skPython: return symbol->AddPythonScript(s, &v.matrix, v.layer, v.textHeight, &v.font, 0, 0);
    case skMatlab:
        return MatlabRunner() ? MatlabRunner()(symbol, s, &v.matrix, v.layer, v.textHeight, &v.font, v.bufferKB)
                              : nullptr;
    default: return nullptr;
    }
}

bool RunFailed(int kind)
{
    return kind == skMatlab ? Engine->MatlabScriptFailed : Engine->ScriptErrorLine >= 0;
}

void ClearScriptError()
{
    Engine->ScriptErrorLine = -1;
    Engine->ScriptErrorMessage.clear();
}

bool IsSingleScript(const TQ5Symbol* symbol, const TDpScript* r)
{
    return symbol && symbol->NumSelected == 1 && symbol->CExtra().SingleSelected == r && r->GetScriptKind() != skText;
}

void SelectNew(TQ5Symbol* symbol, TVorObject* r)
{
    symbol->DeSelectAll();
    r->Select();
    symbol->EvaluateSelection();
}

// Selects line `line` (from 1) of the editor, or puts the caret at the start.
void ShowErrorLine(TKtCodeEdit* memo, int line)
{
    QTextCursor cursor(memo->document());
    const QTextBlock block = line >= 1 ? memo->document()->findBlockByNumber(line - 1) : QTextBlock();
    if (block.isValid()) {
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    }
    memo->setTextCursor(cursor);
}

} // namespace

TMatlabScriptRunner SetMatlabScriptRunner(TMatlabScriptRunner runner)
{
    return std::exchange(MatlabRunner(), std::move(runner));
}

void TDpScript::ScriptPropertiesDialog(TQ5Layout* layout)
{
    TQ5Symbol* symbol = PropertiesSymbol(layout, this, okScript);
    if (!symbol || GetScriptKind() == skText)
        return;
    TRunValues v = ValuesOf(this);
    if (!KindAvailable(v.kind)) {
        ShowQ6Error(CannotStart(v.kind, true));
        return;
    }
    // The object goes before its editor opens.
    layout->StopThreads();
    ClearScriptError();
    double bounds[4];
    GetMinMax(bounds);
    symbol->UndoList->NewOperation();

    ScriptSettings s;
    double sx, sy, angle, tx, ty;
    v.matrix.Decompose(sx, sy, angle, tx, ty);
    s.X = tx;
    s.Y = ty;
    s.XScale = sx;
    s.YScale = sy;
    s.Angle = angle * 180.0 / std::numbers::pi;
    s.LockAspect = sx == sy;
    s.TextHeight = v.textHeight;
    s.Font = v.font;
    s.Bold = v.font.lfWeight >= 401;
    s.Italic = v.font.lfItalic == 1;
    s.MaxObjects = 0;
    s.Timeout = 0.0;
    s.BufferSize = v.kind == skMatlab ? v.bufferKB : 0;
    s.Language = v.kind;
    s.LayerId = v.layer;
    s.Layers = layout->Layers;

    // The object back as it was before the dialog. The deletion the editor
    // made is no step of the user's: nothing is left to redo.
    const auto restore = [layout, symbol] {
        layout->Undo();
        symbol->RedoList().Clear();
        if (layout->View)
            layout->View->SetFullRepaint(true);
    };
    TDpScript* made = nullptr;
    for (;;) {
        // The object and its members go; Cancel brings them back.
        symbol->DeleteSelection(false);
        auto dialog = std::make_unique<TDlgScriptEditor>(KtMainForm());
        dialog->DlgInit(&s);
        dialog->SetLanguages({v.kind});
        dialog->LanguageTabChange();
        dialog->ScriptMemo->setPlainText(QString::fromStdString(v.script));
        const int line = Engine->ScriptErrorLine;
        ShowErrorLine(dialog->ScriptMemo, line >= 1 && line <= dialog->ScriptMemo->document()->blockCount() ? line : 0);
        ClearScriptError();
        if (!ShowModalDialog("ShowScriptEditor", dialog.get(), TKtUnattendedDialog::Cancel)) {
            dialog.reset();
            restore();
            return;
        }
        v.script = dialog->ScriptMemo->toPlainText().toStdString();
        dialog.reset();
        Engine->MaxScriptObjects = s.MaxObjects;
        Engine->ScriptTimeOut = static_cast<int>(s.Timeout * 1000 + 0.5);
        Engine->MatlabScriptFailed = false;
        TVorMatrix m;
        m.Scale(0, 0, s.XScale, s.YScale);
        m.Rotate(0, 0, s.Angle);
        m.dx += s.X;
        m.dy += s.Y;
        v.matrix = m;
        v.layer = s.LayerId;
        v.textHeight = static_cast<int32_t>(s.TextHeight);
        v.font = s.Font;
        v.font.lfWeight = s.Bold ? 700 : 400;
        v.font.lfItalic = s.Italic ? 1 : 0;
        v.bufferKB = s.BufferSize;
        made = RunScript(symbol, v);
        if (!made) {
            restore();
            return;
        }
        SelectNew(symbol, made);
        if (!RunFailed(v.kind))
            break;
        // Undo the failed run only; the editor opens on the failing line.
        const int failedLine = Engine->ScriptErrorLine;
        symbol->Undo();
        Engine->ScriptErrorLine = failedLine;
        symbol->UndoList->NewOperation();
        // The old object is back and selected again: it goes with the next round.
        symbol->EvaluateSelection();
    }
    layout->NewScriptObject(made);
    if (layout->View)
        layout->View->RepaintRectEx(bounds[0], bounds[1], bounds[2], bounds[3]);
    symbol->SelectAndDrawNewObject(made, layout->View);
}

void TDpScript::Rerun(TQ5Layout* layout)
{
    TQ5Symbol* symbol = layout && Engine ? layout->GetActiveSymbol() : nullptr;
    if (!IsSingleScript(symbol, this))
        return;
    const TRunValues v = ValuesOf(this);
    if (!KindAvailable(v.kind)) {
        ShowQ6Error(CannotStart(v.kind, false));
        return;
    }
    // A script that came with the file runs only once the user let it; the
    // user's own rerun asks again after an earlier No.
    if (HasFlag(ofStoredScript) && !MayRunStoredScripts(layout, true))
        return;
    Engine->ScriptTimeOut = 0;
    Engine->MaxScriptObjects = 2147483647;
    ClearScriptError();
    Engine->MatlabScriptFailed = false;
    symbol->UndoList->NewOperation();
    const TQ5UndoList::TMark mark = symbol->UndoList->Mark();
    symbol->DeleteSelection(false);
    TDpScript* made = RunScript(symbol, v);
    if (!made) {
        // No run, or one short of memory, which took back what it made:
        // the old object comes back, and the command changed nothing.
        ScriptRun::TakeBack(*symbol, mark);
        return;
    }
    layout->NewScriptObject(made);
    SelectNew(symbol, made);
    symbol->SelectAndDrawNewObject(made, layout->View);
    if (RunFailed(v.kind))
        EditFailedRun(layout);
}

void RerunScriptSilently(TDpScript* script, TQ5Symbol* symbol)
{
    if (!script || !symbol || !Engine || !IsSingleScript(symbol, script))
        return;
    const TRunValues v = ValuesOf(script);
    if (!KindAvailable(v.kind)) {
        ShowQ6Error(CannotStart(v.kind, true));
        return;
    }
    // Nobody watches a silent run: the script editor's limits bound it.
    const ScriptEditorMemory& limits = ScriptEditorRemembered();
    Engine->ScriptTimeOut = static_cast<int>(std::lround(limits.Timeout * 1000));
    Engine->MaxScriptObjects = limits.MaxObjects;
    Engine->MatlabScriptFailed = false;
    Engine->ScriptErrorMessage.clear();
    symbol->UndoList->NewOperation();
    const TQ5UndoList::TMark mark = symbol->UndoList->Mark();
    symbol->DeleteSelection(false);
    TQ5Layout* layout = symbol->Layout;
    const bool output = layout && layout->MessagesOn;
    if (layout)
        layout->MessagesOn = false;
    TDpScript* made = RunScript(symbol, v);
    if (layout)
        layout->MessagesOn = output;
    // A run short of memory said so and took back what it made.
    if (!made && Engine->ScriptErrorMessage == kScriptShortOfMemory) {
        ScriptRun::TakeBack(*symbol, mark);
        return;
    }
    if (!made || RunFailed(v.kind)) {
        ShowQ6Error(std::string("Error in script! Probably due to an invalid parameter value."));
        symbol->Undo();
        // Later silent runs of the batch are skipped.
        if (Engine->ScriptErrorLine < 0)
            Engine->ScriptErrorLine = 0;
    }
}

void ScriptRun::InsertScriptObject(TQ5Symbol* symbol, TQ6PaintBox* view, int32_t layerId, double x, double y)
{
    if (!symbol || !Engine)
        return;
    TQ5Layout* layout = symbol->Layout;
    // Kept for the process: the next script opens with this one's language,
    // placement and limits.
    static ScriptSettings s;
    s.X = x;
    s.Y = y;
    if (s.Language == 0) {
        s.XScale = s.YScale = 1;
        s.Angle = 0;
        s.Language = skC;
        s.TextHeight = Engine->TextHeight;
        s.Font = LOGFONTW();
        std::copy(std::begin(Engine->TextFont.lfFaceName), std::end(Engine->TextFont.lfFaceName), s.Font.lfFaceName);
        s.Font.lfFaceName[31] = 0;
        s.Bold = Engine->TextFont.lfWeight > 400;
        s.Italic = Engine->TextFont.lfItalic == 1;
    }
    s.LayerId = layerId;
    s.Layers = layout ? layout->Layers : nullptr;
    ClearScriptError();

    std::vector<int> languages;
    for (int kind : {skC, skMatlab, skLithoscript, skLua, skPython})
        if (KindAvailable(kind))
            languages.push_back(kind);
    if (languages.empty()) {
        ShowQ6Error(std::string("No script engines found!"));
        return;
    }
    auto dialog = std::make_unique<TDlgScriptEditor>(KtMainForm());
    dialog->DlgInit(&s);
    dialog->SetLanguages(languages);
    dialog->LanguageTabChange();
    ShowErrorLine(dialog->ScriptMemo, 0);
    if (!ShowModalDialog("ShowScriptEditor", dialog.get(), TKtUnattendedDialog::Cancel))
        return;
    const int tab = dialog->LanguageTab->currentIndex();
    const int shown = tab >= 0 ? ScriptLanguageOfCaption(dialog->LanguageTab->tabText(tab)) : 0;
    if (shown >= skC && shown <= skPython)
        s.Language = shown;
    TRunValues v;
    v.kind = s.Language;
    v.script = dialog->ScriptMemo->toPlainText().toStdString();
    dialog.reset();

    symbol->UndoList->NewOperation();
    Engine->MaxScriptObjects = s.MaxObjects;
    Engine->ScriptTimeOut = static_cast<int>(s.Timeout * 1000 + 0.5);
    v.matrix.Scale(0, 0, s.XScale, s.YScale);
    v.matrix.Rotate(0, 0, s.Angle);
    v.matrix.dx += s.X;
    v.matrix.dy += s.Y;
    v.layer = s.LayerId;
    v.textHeight = static_cast<int32_t>(s.TextHeight);
    v.font = s.Font;
    v.font.lfWeight = s.Bold ? 700 : 400;
    v.font.lfItalic = s.Italic ? 1 : 0;
    v.bufferKB = s.BufferSize;
    Engine->MatlabScriptFailed = false;
    TDpScript* made = RunScript(symbol, v);
    if (!made)
        return;
    if (layout)
        layout->NewScriptObject(made);
    symbol->SelectAndDrawNewObject(made, view);
    if (RunFailed(v.kind) && layout)
        EditFailedRun(layout);
}
