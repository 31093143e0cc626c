#include "hosts/python/Python_Main.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"
#include "foundation/MainThreadSignal.h"
#include "hosts/lua/ScriptMessageWriter.h"
#include "hosts/python/PythonBinding.h"
#include "hosts/python/PythonRun.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The listening end while the program waits for the editor.
ScriptPipeProtocol::TScriptListener Listener;

// The time-out of the run in milliseconds (0: none) and the start of its
// measurement; 60000 from the program's start until the editor sends one.
std::atomic<float> TimeoutMs{60000.0f};
std::atomic<int64_t> TimeoutStart{0};

// The connection thread while it exists.
std::atomic<TPythonThread*> RunningThread{nullptr};

constexpr int kCloseWaitMs = 3000;
// How long past its time-out a run may wait for its programs.
constexpr float kProgramsGraceMs = 1000.0f;

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

void ApplyTimeout(int64_t ms)
{
    TimeoutStart = Now();
    TimedOut = false;
    const float seconds = static_cast<float>(ms) / 1000.0f;
    TimeoutMs = seconds > 0 ? seconds * 1000.0f : 0.0f;
}

} // namespace

void TPythonThread::run()
{
    SetScriptThread();
    // The signal is sent on the main thread, where this object lives, so
    // that the text is handed over by the post the checked build sees.
    const auto status = [this](const QString& text) {
        SignalMainThread(this, [this, text] { emit StatusChanged(text); });
    };
    ServeOneConnection(Listener, ScriptPipeProtocol::kPipePython, [&](const ScriptPipeProtocol::ScriptRequests& r) {
        if (r.hasTimeout)
            ApplyTimeout(r.timeoutMs);
        status(QStringLiteral("Executing script"));
        RunScript(r.script.c_str());
        // What the script started ends with its run.
        EndScriptPrograms();
        status(QStringLiteral("Script completed"));
    });
}

TPythonForm::TPythonForm()
{
    setWindowTitle("Python");
    setFixedSize(257, 73);
    Label1 = new QLabel("Vorant Python interpreter", this);
    Label1->move(8, 8);
    Label2 = new QLabel("Based on Python version 3.11", this);
    Label2->move(8, 27);
    Label2->setFixedWidth(240);
    Label3 = new QLabel("Version 6.1.0", this);
    Label3->move(8, 46);
    Label4 = new QLabel("64", this);
    Label4->move(237, 46);
}

void TPythonForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    EndPythonHost();
}

TPythonHost::TPythonHost(int64_t parentWindow, TPythonForm* form)
    : ParentWindow(parentWindow), Form(form), Parent(parentWindow)
{
    connect(&Timer1, &QTimer::timeout, this, &TPythonHost::Timer1Timer);
    Timer1.start(100);
    std::string tried;
    if (!FindPython(&tried)) {
        // The status line keeps its text; which libraries failed, and why,
        // is its tool tip and goes to the error output.
        ShowStatus(QStringLiteral("Error: Python not found"));
        std::fprintf(stderr, "%s\n", tried.c_str());
        if (Form) {
            Form->SetStatusDetail(QString::fromStdString(tried));
            Form->show();
        }
        return;
    }
    ShowStatus(QStringLiteral("Python dll successfully loaded"));
    if (Form)
        Form->SetStatusDetail(QString::fromStdString(PythonLibraryFile()));
    const std::string bindStatus = BindPython();
    if (!bindStatus.empty())
        ShowStatus(QString::fromStdString(bindStatus));
    RegisterScriptModule();
    TimeoutStart = Now();
    QMetaObject::invokeMethod(this, &TPythonHost::StartConnection, Qt::QueuedConnection);
}

TPythonHost::~TPythonHost()
{
    // Reached only once the connection thread has ended (a run that would
    // not stop ends the process before).
    if (ConnectionThread && ConnectionThread->isFinished()) {
        RunningThread = nullptr;
        delete ConnectionThread;
    }
}

void TPythonHost::ShowStatus(const QString& text)
{
    if (Form)
        Form->ShowStatus(text);
    else if (text.startsWith(QStringLiteral("Error")))
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void TPythonHost::StartConnection()
{
    if (ParentWindow == 0 && Form)
        Form->show();
    ConnectionThread = new TPythonThread;
    RunningThread = ConnectionThread;
    connect(ConnectionThread, &TPythonThread::StatusChanged, this, &TPythonHost::ShowStatus);
    // One connection per process: when it is over, the program ends. Posted
    // by the ending thread itself, so that the thread's last use of its
    // object comes before the delete in the order the checked build sees
    // (Qt's own hand-over at a thread's end is out of its sight).
    connect(
        ConnectionThread, &QThread::finished, this, [this] { SignalMainThread(this, [] { EndPythonHost(); }); },
        Qt::DirectConnection);
    ConnectionThread->start();
}

void TPythonHost::Timer1Timer()
{
    if (ParentWindow != 0 && !Parent.Alive()) {
        EndPythonHost();
        return;
    }
    const float limit = TimeoutMs;
    if (limit > 0 && InterpreterStarted) {
        const float elapsed = static_cast<float>(Now() - TimeoutStart.load());
        if (elapsed > limit) {
            TimedOut = true;
            InterruptScript();
        }
        // The interrupt waits while the script waits for a program it
        // started (os.system, a pipe): the programs end, the wait returns.
        if (elapsed > limit + kProgramsGraceMs)
            EndScriptPrograms();
    }
}

void EndPythonHost(int status)
{
    Listener.Abandon();
    EndScriptPrograms();
    TPythonThread* thread = RunningThread;
    if (thread && thread->isRunning()) {
        InterruptScript();
        if (!thread->wait(kCloseWaitMs)) {
            // The script would not stop: ending the interpreter under it is
            // not safe, so the process ends with it still in place.
            std::fflush(stderr);
            ::_exit(status);
        }
    }
    QCoreApplication::exit(status);
}
