/*
 * Runs the editor's scripts in an engine library loaded at run time, serving one connection after
 * another. The host's constructor loads and binds the engine, then queues the first connection for
 * when the event loop runs. For each connection a worker thread takes the requests, posts the
 * engine call to the main thread and blocks until it has ended. The engine hands its output to the
 * Send functions registered while binding. EndLSHost ends the process when the window closes or
 * the timer finds the editor gone.
 */
#include "hosts/lithoscript/Lithoscript_Main.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"
#include "hosts/lua/HostApplication.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <unistd.h>

namespace fs = std::filesystem;

// Set by the constructor and cleared by the destructor. The call that TLSThread posts uses it
// unchecked, so the host must outlive that call.
TLSHost* LSHost = nullptr;

namespace {

constexpr const char* kEngineFile = "libtess2c.so";

ScriptPipeProtocol::TScriptListener Listener;

// $XDG_CONFIG_HOME/tessflow, by default ~/.config/tessflow.
std::string EngineConfigFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // An empty variable counts as unset. With neither variable set the temporary folder stands in
    // for the home folder, giving for example /tmp/.config/tessflow.
    if (config && *config)
        base = config;
    else if (const char* home = std::getenv("HOME"))
        base = fs::path(home) / ".config";
    else
        base = fs::temp_directory_path() / ".config";
    return (base / "tessflow").string();
}

// The engine beside the program; in the current folder when the program's
// own path cannot be read. Always an absolute path: a bare name would be
// looked for in the system's library folders instead.
fs::path EnginePath()
{
    std::error_code error;
    // The link names the running program: /opt/v/VorLS gives /opt/v/libtess2c.so, whatever the
    // current folder is.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error && !self.empty())
        return self.parent_path() / kEngineFile;
    return fs::absolute(kEngineFile, error);
}

// Looks up one engine entry. A null name, or one the library lacks, leaves the pointer null, so
// optional entries must be tested before each call. The cast takes its type from the pointer:
// nothing checks that the library's function matches it.
template <typename T>
void Bind(void* library, T& pointer, const char* name)
{
    pointer = name ? reinterpret_cast<T>(::dlsym(library, name)) : nullptr;
}

} // namespace

// _exit runs no destructors and flushes no streams, so the listener is given up and standard error
// flushed by hand first.
void EndLSHost(int status)
{
    Listener.Abandon();
    std::fflush(stderr);
    ::_exit(status);
}

void TLSThread::run()
{
    ServeOneConnection(Listener, ScriptPipeProtocol::kPipeLithoscript, [](const ScriptPipeProtocol::ScriptRequests& r) {
        // The engine is called on the main thread only. The call carries
        // copies of what it needs, and this thread waits for its end with a
        // lock the checked build sees, as it sees the post.
        struct TEnd {
            std::mutex lock;
            std::condition_variable changed;
            bool done = false;
        } end;
        // `end` is captured by reference, which holds only because this frame waits below until
        // the call has finished with it.
        SignalMainThread(LSHost, [&end, script = r.script, hasTimeout = r.hasTimeout, timeoutMs = r.timeoutMs] {
            // Nothing may reach Qt's loop: a shortage is the run's end, in
            // memory's words, and this thread is told all the same.
            try {
                // Set before the run it applies to. Without a request the engine is told nothing,
                // so a value from an earlier script is not reset here.
                if (hasTimeout)
                    LSHost->SetEngineTimeout(timeoutMs);
                LSHost->RunEngineScript(script);
            } catch (const std::bad_alloc&) {
                // Sending the message may itself run out of memory; that second failure is
                // swallowed so that `done` is still set below.
                try {
                    SendTextLine(ScriptPipeProtocol::kHostShortOfMemory, 0);
                } catch (const std::bad_alloc&) {
                    // The editor sees the connection close.
                }
            }
            // Told under the lock: this thread's `end` is left only after
            // the call has let go of it.
            const std::lock_guard<std::mutex> hold(end.lock);
            end.done = true;
            end.changed.notify_all();
        });
        std::unique_lock<std::mutex> hold(end.lock);
        // The predicate covers a call that ended before this wait began, as well as spurious
        // wake-ups.
        end.changed.wait(hold, [&end] { return end.done; });
    });
}

TLSForm::TLSForm()
{
    setWindowTitle("Lithoscript");
    setFixedSize(257, 73);
    Label1 = new QLabel("Vorant Lithoscript engine", this);
    Label1->move(8, 8);
    Label2 = new QLabel("Engine by the TessFlow partner", this);
    Label2->move(8, 27);
    Label3 = new QLabel("Part of Vorant Version 6.1", this);
    Label3->move(8, 46);
    // SetLabel3 later puts load errors here and no layout resizes the label. It ends at 8 + 220 =
    // 228, clear of Label4 at 237.
    Label3->setFixedWidth(220);
    Label4 = new QLabel("64", this);
    Label4->move(237, 46);
}

void TLSForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    EndLSHost();
}

TLSHost::TLSHost(int64_t parentWindow, TLSForm* form)
    : ParentWindow(parentWindow), Form(form), Parent(parentWindow)
{
    LSHost = this;
    // Must come before LoadEngine, which creates the folder and its ini file.
    ConfigFolder = EngineConfigFolder();
    LoadEngine();
    connect(&Timer1, &QTimer::timeout, this, &TLSHost::Timer1Timer);
    Timer1.start(1000);
    QMetaObject::invokeMethod(this, &TLSHost::StartConnection, Qt::QueuedConnection);
}

TLSHost::~TLSHost()
{
    LSHost = nullptr;
}

void TLSHost::SetLabel3(const QString& text)
{
    if (Form)
        Form->SetLabel3(text);
    else
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void TLSHost::Box(const QString& text)
{
    // Started by the editor the program has no display: the box's text
    // goes to standard error.
    if (Form)
        QMessageBox::warning(Form, QStringLiteral("Lithoscript"), text);
    else
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void TLSHost::LoadEngine()
{
    const fs::path engine = EnginePath();
    std::error_code error;
    if (!fs::exists(engine, error)) {
        Box(QStringLiteral("Missing %1").arg(kEngineFile));
    } else {
        try {
            const fs::path folder = ConfigFolder;
            const fs::path ini = folder / "TessConfig.ini";
            // The folder is made only when the current folder holds no TessConfig.ini either.
            if (!fs::exists(folder, error) && !fs::exists("TessConfig.ini", error))
                fs::create_directories(folder, error);
            if (fs::is_directory(folder, error) && !fs::exists(ini, error)) {
                // Opening for append creates an empty file and would keep the contents of one that
                // appeared since the test.
                std::ofstream created(ini, std::ios::app);
                if (!created)
                    Box(QStringLiteral("Cannot create or open %1")
                            .arg(QString::fromStdString(ini.string())));
            }
        } catch (...) {
            Box(QStringLiteral("Fatal exception while loading %1!").arg(kEngineFile));
        }
        // RTLD_NOW makes unresolved functions fail here instead of in the middle of a script;
        // RTLD_LOCAL keeps the engine's symbols out of later libraries' lookups.
        EngineLibrary = ::dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Reached for a missing file and a failed load alike. The host keeps running, and
    // RunEngineScript answers each script with an error text.
    if (!EngineLibrary) {
        SetLabel3(QStringLiteral("Error loading %1").arg(kEngineFile));
        return;
    }
    BindEngine();
}

void TLSHost::BindEngine()
{
    try {
        // The init entry decides for the whole set, so current and older names are never mixed.
        const TTessEntryNames& names =
            ::dlsym(EngineLibrary, kTessCurrentNames.init) ? kTessCurrentNames : kTessOlderNames;
        Bind(EngineLibrary, ScriptInit, names.init);
        Bind(EngineLibrary, ScriptInitEx, names.initEx);
        Bind(EngineLibrary, ScriptInitNode, names.initNode);
        Bind(EngineLibrary, ScriptInitParameter, names.initParameter);
        Bind(EngineLibrary, ScriptExecute, names.execute);
        Bind(EngineLibrary, ScriptSetTimeout, names.setTimeout);
        Bind(EngineLibrary, ScriptStop, names.stop);
        Bind(EngineLibrary, Evaluate, names.evaluate);
        // Only these two entries are required; an engine without the others simply gets fewer
        // callbacks or settings.
        if (!ScriptInit || !ScriptExecute) {
            SetLabel3(QStringLiteral("Invalid %1").arg(kEngineFile));
            UnloadEngine();
            return;
        }
        ScriptInit(SendTextLine, SendLayer, SendRect, SendBox, SendPoly, SendWire, SendCircle,
                   SendRing, SendText, SendSymbol);
        if (ScriptInitEx)
            ScriptInitEx(SendTrapezoid, SendRPoly, SendArcWire, SendArc);
        if (ScriptInitNode)
            ScriptInitNode(SendSnapNode);
        if (ScriptInitParameter)
            ScriptInitParameter(SendParameter);
    } catch (...) {
        Box(QStringLiteral("Fatal exception while initializing %1!").arg(kEngineFile));
        UnloadEngine();
    }
}

// Every entry is cleared because its address is void once the library is closed, and
// RunEngineScript takes a null ScriptExecute to mean no engine.
void TLSHost::UnloadEngine()
{
    if (EngineLibrary)
        ::dlclose(EngineLibrary);
    EngineLibrary = nullptr;
    ScriptInit = nullptr;
    ScriptInitEx = nullptr;
    ScriptInitNode = nullptr;
    ScriptInitParameter = nullptr;
    ScriptExecute = nullptr;
    ScriptSetTimeout = nullptr;
    ScriptStop = nullptr;
    Evaluate = nullptr;
}

void TLSHost::SetEngineTimeout(int64_t ms)
{
    // Converts milliseconds to seconds: 2500 becomes 2.5, while zero or less becomes 10000
    // seconds.
    if (ScriptSetTimeout)
        ScriptSetTimeout(ms > 0 ? static_cast<float>(ms) / 1000.0f : 10000.0f);
}

void TLSHost::RunEngineScript(const std::string& script)
{
    if (ScriptExecute) {
        // Passed as a C string, so the engine sees the script up to its first NUL.
        ScriptExecute(script.c_str());
        return;
    }
    const std::string text = "Error: Unable to start the Lithoscript engine.\n\nPlease check whether "
                             "the folder " +
                             ConfigFolder + " exists and contains a valid initialization file.";
    SendTextLine(text.c_str(), 1);
}

void TLSHost::StartConnection()
{
    if (ParentWindow == 0 && Form)
        Form->show();
    // Connections never overlap: the next one starts when this one ended.
    RunConnectionThread(this, [] { return new TLSThread; }, [this] { StartConnection(); });
}

void TLSHost::Timer1Timer()
{
    // Checked once a second from the event loop, so a script occupying the main thread delays it.
    if (ParentWindow != 0 && !Parent.Alive())
        EndLSHost();
}
