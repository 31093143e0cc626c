// The program VorLS: loads the partner's Lithoscript engine once and runs
// the editor's Lithoscript scripts in it, one connection after another.
#pragma once

#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "core/document/TessEngineApi.h"
#include "hosts/lua/HostFrame.h"

// Serves one connection: reads the three requests, hands the time-out to
// the engine and has the main thread run the script.
class TLSThread : public QThread {
    Q_OBJECT
protected:
    void run() override;
};

// The window shown when the program runs without an editor.
class TLSForm : public QWidget {
    Q_OBJECT
public:
    TLSForm();
    void SetLabel3(const QString& text) { Label3->setText(text); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
};

class TLSHost : public QObject {
    Q_OBJECT
public:
    // parentWindow: the editor's process id, 0 to run stand-alone with form.
    TLSHost(int64_t parentWindow, TLSForm* form);
    ~TLSHost() override;

    // Main thread: runs the script in the engine, or answers that there is
    // no engine.
    void RunEngineScript(const std::string& script);
    // Main thread: the time-out request of the script.
    void SetEngineTimeout(int64_t ms);

private:
    void LoadEngine();
    void BindEngine();
    void UnloadEngine();
    void StartConnection();
    void Timer1Timer();
    void SetLabel3(const QString& text);
    void Box(const QString& text);

    int64_t ParentWindow;
    TLSForm* Form;
    TParentWatch Parent;
    QTimer Timer1;
    void* EngineLibrary = nullptr;
    // The engine's configuration folder, named in the engine-start error.
    std::string ConfigFolder;

    TessInitFn ScriptInit = nullptr;
    TessInitExFn ScriptInitEx = nullptr;
    TessInitNodeFn ScriptInitNode = nullptr;
    TessInitParameterFn ScriptInitParameter = nullptr;
    TessExecuteFn ScriptExecute = nullptr;
    TessSetTimeoutFn ScriptSetTimeout = nullptr;
    TessStopFn ScriptStop = nullptr;
    TessEvaluateFn Evaluate = nullptr;
};

// The one host of the process.
extern TLSHost* LSHost;

// Ends the process at once; the listening socket is removed first.
[[noreturn]] void EndLSHost(int status = 0);
