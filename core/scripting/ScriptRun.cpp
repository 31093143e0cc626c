#include "core/scripting/ScriptRun.h"

#include "components/DlgCancel.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoreCause.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"
#include "core/scripting/ReceiveThread.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtGeometry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <filesystem>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

TDlgCancel* CancelDialog = nullptr;

using namespace ScriptPipeProtocol;

namespace ScriptRun {

TArrayCorners ArrayCorners(double x, double y, int columns, int rows, double dx, double dy, double magnification,
                           double angle, bool mirrored)
{
    if (dx < 0) {
        x += (columns - 1) * dx;
        dx = -dx;
    }
    if (dy < 0) {
        y += mirrored ? -(rows - 1) * dy : (rows - 1) * dy;
        dy = -dy;
    }
    double cx = x + columns * dx, cy = y;
    double rx = x, ry = mirrored ? y - rows * dy : y + rows * dy;
    RotatePoint(cx, cy, x, y, angle);
    RotatePoint(rx, ry, x, y, angle);
    return {x, y, cx, cy, rx, ry, mirrored ? -magnification : magnification};
}

const char* ObjectKindName(int32_t messageCode)
{
    using namespace ScriptPipeProtocol;
    switch (messageCode) {
    case smRect: return "rectangle";
    case smBox: return "box";
    case smTrapezoid: return "trapezoid";
    case smRPoly: return "regular polygon";
    case smCircle: return "circle";
    case smArc: return "arc";
    case smRing: return "ring";
    case smArcWire: return "arc-shaped wire";
    case smSnapNode: return "snap node";
    case smPoly: return "polygon";
    case smWire: return "wire";
    case smText: return "text";
    case smSymbol: return "instance";
    case smParameter: return "parameter";
    case smArray: return "array";
    case smRouteWire:
    case smRouteMulti: return "routed wire";
    default: return "object";
    }
}

bool ScalesToNothing(const TVorMatrix& m)
{
    return m.m11 * m.m22 - m.m12 * m.m21 == 0;
}

bool ScalesToNothing(const TVorObject* placement)
{
    if (placement->Kind() == okArray)
        return static_cast<const TDpArray*>(placement)->Magnification() == 0;
    return placement->Kind() == okSymbol && ScalesToNothing(static_cast<const TDpSymbol*>(placement)->GetMatrix());
}

std::string LeftOutLine(int32_t messageCode, const std::string& symbol, TLeftOut cause)
{
    const char* words = "";
    switch (cause) {
    case TLeftOut::NotANumber: words = " holds a value that is not a finite number"; break;
    case TLeftOut::BeyondInterface: words = " holds a value beyond what the script interface can carry"; break;
    case TLeftOut::BeyondField: words = " holds values beyond what its record can keep"; break;
    case TLeftOut::BeyondRange: words = " would lie beyond the coordinate range of a layout"; break;
    case TLeftOut::ScalesToNothing: words = " scales its symbol to nothing (magnification 0)"; break;
    }
    const bool named = messageCode == ScriptPipeProtocol::smSymbol || messageCode == ScriptPipeProtocol::smArray;
    return std::string("Script: the ") + ObjectKindName(messageCode) +
           (named ? " of symbol \"" + symbol + "\"" : std::string()) + words + "; it was left out.";
}

std::string LeftOutLine(int32_t messageCode, const std::string& symbol, const TStored& answer)
{
    switch (answer.Cause()) {
    case TStoreCause::BeyondField: return LeftOutLine(messageCode, symbol, TLeftOut::BeyondField);
    case TStoreCause::BeyondRange: return LeftOutLine(messageCode, symbol, TLeftOut::BeyondRange);
    default: break;
    }
    const bool named = messageCode == ScriptPipeProtocol::smSymbol || messageCode == ScriptPipeProtocol::smArray;
    return std::string("Script: the ") + ObjectKindName(messageCode) +
           (named ? " of symbol \"" + symbol + "\"" : std::string()) + " was left out: " + StoreCauseWords(answer);
}

void TakeBack(TQ5Symbol& symbol, const TQ5UndoList::TMark& mark, uint64_t dropFrom)
{
    symbol.UndoList->RollBack(mark);
    if (symbol.Records().Used() > dropFrom)
        symbol.DropRecordsFrom(dropFrom);
    symbol.EvaluateSelection();
    ShowStoreCause(symbol.UpdateSubsymbolList());
}

void TakeBackShortRun(TQ5Symbol& symbol, const TQ5UndoList::TMark& mark, uint64_t record)
{
    // A history lost to the same shortage cannot replay the run: its
    // records, which all lie at the list's end from its own on, go by
    // themselves.
    TakeBack(symbol, mark, record);
    if (Engine) {
        Engine->ScriptErrorLine = 0;
        Engine->MatlabScriptFailed = true;
    }
    try {
        if (Engine)
            Engine->ScriptErrorMessage = kScriptShortOfMemory;
        if (symbol.Layout)
            symbol.Layout->ShowMemoMessage(std::string(kScriptShortOfMemory));
    } catch (const std::bad_alloc&) {
        // The box below is said from the memory held back for it.
    }
    ShowQ6Error(kScriptShortOfMemory);
}

std::string LeftOutTotalLine(int64_t count)
{
    return "Script: " + std::to_string(count) + " objects in all were left out.";
}

std::string FormatValue(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    return std::string(buf, r.ptr);
}

bool IsIdentifier(const std::string& name)
{
    if (name.empty())
        return false;
    for (size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(k > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

std::string EscapeString(int scriptKind, const std::string& utf8)
{
    std::string out;
    for (const unsigned char c : utf8) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            // Octal in C (at most three digits), decimal in Lua, hex in Python.
            if (scriptKind == skLua)
                std::snprintf(buf, sizeof buf, "\\%03u", c);
            else if (scriptKind == skPython)
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
            else
                std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TPrefix BuildPrefix(int scriptKind, const std::string& symbolName, const std::vector<std::string>& names,
                    const std::vector<double>& values)
{
    TPrefix p;
    for (const std::string& name : names)
        if (!IsIdentifier(name)) {
            p.badName = name;
            return p;
        }
    const std::string quoted = "\"" + EscapeString(scriptKind, symbolName) + "\"";
    const bool any = !names.empty();
    switch (scriptKind) {
    case skC:
        // The array holds the name's UTF-8 bytes and the NUL.
        p.text = "const char VorSymbolName[" + std::to_string(symbolName.size() + 1) + "]=" + quoted + ";\n";
        p.lines = 1;
        break;
    case skLua:
        if (any) {
            p.text = "VorSymbolName = " + quoted + "\n";
            p.lines = 1;
        }
        break;
    case skPython:
        p.text = "import vorant\n";
        p.lines = 1;
        if (any) {
            p.text += "VorSymbolName = " + quoted + "\n";
            p.lines = 2;
        }
        break;
    default:
        break;
    }
    const bool semicolon = scriptKind == skC || scriptKind == skLithoscript;
    for (size_t k = 0; k < names.size(); ++k) {
        p.text += (semicolon ? "double " : "") + names[k] + " = " + FormatValue(values[k]) + (semicolon ? ";\n" : "\n");
        ++p.lines;
    }
    return p;
}

pid_t SpawnInterpreter(const std::string& program)
{
    const std::string window = "Window=" + std::to_string(static_cast<long long>(::getpid()));
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(window.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // What the editor was started with (an interrupt ignored by a start
    // with "&", a blocked signal) is not handed on: the host's time-outs
    // rely on the default handling. A group of its own lets a cancel end
    // the host together with every program its scripts started.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool InterpreterAlive(pid_t pid)
{
    if (pid <= 0)
        return false;
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    return r == 0;
}

TChildState ChildState(pid_t pid)
{
    siginfo_t info{};
    if (pid <= 0 || ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return TChildState::Reaped;
    return info.si_pid == pid ? TChildState::Ended : TChildState::Running;
}

void EndInterpreterGroup(pid_t pid)
{
    if (ChildState(pid) == TChildState::Reaped)
        return;
    // The host is not reaped yet, so its number still names its group.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

void StopInterpreter(pid_t pid, int waitMs)
{
    if (pid <= 0 || ChildState(pid) == TChildState::Reaped)
        return;
    if (ChildState(pid) == TChildState::Running) {
        ::kill(pid, SIGTERM);
        for (int waited = 0; waited < waitMs && ChildState(pid) == TChildState::Running; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EndInterpreterGroup(pid);
}

} // namespace ScriptRun

namespace {

using namespace ScriptRun;

constexpr int kCloseWaitMs = 3000;

// A host that serves one run ends by itself after it (also after a
// time-out): it is reaped now rather than left ended until the next run,
// and one that does not end in time is ended with its programs.
void ReapHost(pid_t& slot)
{
    const pid_t pid = slot;
    if (pid <= 0)
        return;
    for (int waited = 0; waited < kCloseWaitMs && ChildState(pid) == TChildState::Running; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StopInterpreter(pid, 0);
    // Reaped: the number may belong to another process soon.
    slot = 0;
}

struct TLanguage {
    const char* name;     // in messages
    const char* program;  // beside the editor
    const char* pipe;
    int slot;
    bool kept;            // serves one run after another
};

const TLanguage* Language(int kind)
{
    static const TLanguage c{"C", "VorVuR", kPipeVuR, TQ5Engine::ipC, true};
    static const TLanguage ls{"Lithoscript", "VorLS", kPipeLithoscript, TQ5Engine::ipLithoscript, true};
    static const TLanguage lua{"Lua", "VorLua", kPipeLua, TQ5Engine::ipLua, true};
    static const TLanguage py{"Python", "VorPython", kPipePython, TQ5Engine::ipPython, false};
    switch (kind) {
    case skC: return &c;
    case skLithoscript: return &ls;
    case skLua: return &lua;
    case skPython: return &py;
    default: return nullptr;
    }
}

bool Available(int kind)
{
    switch (kind) {
    case skC: return Engine->CAvailable;
    case skLithoscript: return Engine->LithoscriptAvailable;
    case skLua: return Engine->LuaAvailable;
    case skPython: return Engine->PythonAvailable;
    default: return false;
    }
}

// The waits for an interpreter keep the screen current (the script editor
// just closed goes, the wait dialog shows and counts) while input waits.
void Settle(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    } while (std::chrono::steady_clock::now() < until);
}

// Gives up early once `host` (when given) has ended: an interpreter on its
// way out answers no more.
int ConnectSettling(const char* pipe, int ms, pid_t host = 0)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int fd = ConnectScriptSocket(pipe, 0);
        if (fd >= 0 || std::chrono::steady_clock::now() >= until)
            return fd;
        if (host > 0 && ChildState(host) != TChildState::Running)
            return -1;
        Settle(10);
    }
}

void WatchKeptHosts();

// A connected socket to the language's interpreter, started when none
// answers; -1 when none could be reached.
int Connect(const TLanguage& lang)
{
    pid_t& slot = Engine->InterpreterProcess[lang.slot];
    if (slot > 0 && !InterpreterAlive(slot))
        slot = 0;
    if (lang.kept) {
        int fd = ConnectSettling(lang.pipe, 1000, slot);
        if (fd >= 0)
            return fd;
        if (slot > 0) {
            // A host that ends a run stuck past its time-out ends itself
            // just after its last message: the retries wait only for one
            // that lives on.
            for (int k = 0; k < ScriptRun::StuckInterpreterTries && ChildState(slot) == TChildState::Running; ++k) {
                Settle(50);
                fd = ConnectSettling(lang.pipe, 1000, slot);
                if (fd >= 0)
                    return fd;
            }
            // Ours, but it does not answer or has ended: a new one takes
            // its place.
            StopInterpreter(slot, kCloseWaitMs);
            slot = 0;
        }
    } else if (slot > 0) {
        // Each run has its own process; one left over from the last run
        // would hold the socket's name.
        StopInterpreter(slot, kCloseWaitMs);
        slot = 0;
    }
    if (Engine->InterpreterFolder.empty())
        return -1;
    const std::string program = (std::filesystem::path(Engine->InterpreterFolder) / lang.program).string();
    const pid_t pid = SpawnInterpreter(program);
    if (pid <= 0)
        return -1;
    slot = pid;
    if (lang.kept)
        WatchKeptHosts();
    const int pause = lang.slot == TQ5Engine::ipLithoscript ? 500 : 50;
    for (int k = 0; k < 20; ++k) {
        Settle(pause);
        if (!InterpreterAlive(pid)) {
            slot = 0;
            return -1;
        }
        const int fd = ConnectSettling(lang.pipe, 2000);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

std::string Folder(const TQ5Layout* layout)
{
    if (!layout || layout->FileName.empty())
        return {};
    const std::filesystem::path parent = std::filesystem::path(layout->FileName).parent_path();
    if (parent.empty())
        return {};
    std::string folder = parent.string();
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

void ReplaceNearLine(std::string& text, int from, int to)
{
    const std::string key = "near line " + std::to_string(from);
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find(key);
    // Not a longer number that only begins with the same digits.
    while (at != std::string::npos && at + key.size() < lower.size() && std::isdigit(static_cast<unsigned char>(lower[at + key.size()])))
        at = lower.find(key, at + 1);
    if (at == std::string::npos)
        return;
    text.replace(at + 10, key.size() - 10, std::to_string(to));
}

// The run in progress: what Cancel needs to stop it.
struct TRunState {
    TReceiveThread* thread = nullptr;
    int fd = -1;
    int slot = 0;
    bool cancelling = false;
};
TRunState* g_run = nullptr;
// The layout a run fills, from the wait for its interpreter to its end.
const TQ5Layout* g_filled = nullptr;

// A kept host that ends between runs (killed, or failed) is reaped when it
// ends, not at the next run: while any kept host lives, a timer looks
// after those no run holds (a run ends its own).
void WatchKeptHosts()
{
    static QTimer* timer = nullptr;
    if (!timer) {
        if (!QCoreApplication::instance())
            return;
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(500);
        QObject::connect(timer, &QTimer::timeout, [] {
            bool watching = false;
            for (const int kind : {skC, skLithoscript, skLua}) {
                if (!Engine)
                    break;
                pid_t& slot = Engine->InterpreterProcess[Language(kind)->slot];
                if (slot <= 0)
                    continue;
                watching = true;
                if ((g_run && g_run->slot == Language(kind)->slot) || ChildState(slot) != TChildState::Ended)
                    continue;
                // The programs its scripts started go with it.
                EndInterpreterGroup(slot);
                slot = 0;
            }
            if (!watching)
                timer->stop();
        });
    }
    timer->start();
}

// What a run holds from its wait dialog on (the dialog, the pipe, the
// host of a run of its own, the reading thread, the paused view), let go
// on every way out: Leave once the run ended, the rest when the hold goes.
class TRunHold {
public:
    TRunHold(TQ5Symbol& symbol, const TLanguage& lang) : symbol_(symbol), lang_(lang)
    {
        if (symbol.Layout)
            symbol.Layout->StopThreads();
        // Nothing draws the layout while the run changes it.
        view_ = symbol.Layout ? symbol.Layout->View : nullptr;
        suspended_ = view_ && view_->PaintSuspended;
        if (view_)
            view_->PaintSuspended = true;
        g_filled = symbol.Layout;
    }
    ~TRunHold()
    {
        Leave();
        if (thread_) {
            symbol_.Extra().ReceiveThread = nullptr;
            thread_.reset();
        }
    }
    TRunHold(const TRunHold&) = delete;
    TRunHold& operator=(const TRunHold&) = delete;

    TDlgCancel* Dialog(std::unique_ptr<TDlgCancel> dialog)
    {
        dialog_ = std::move(dialog);
        CancelDialog = dialog_.get();
        return dialog_.get();
    }
    void Pipe(int fd) { fd_ = fd; }
    TReceiveThread* Thread(std::unique_ptr<TReceiveThread> thread)
    {
        thread_ = std::move(thread);
        symbol_.Extra().ReceiveThread = thread_.get();
        run_.thread = thread_.get();
        run_.fd = fd_;
        run_.slot = lang_.slot;
        g_run = &run_;
        return thread_.get();
    }
    // The thread was started: a way out before its end stops it first.
    void Started() { started_ = true; }

    void Leave() noexcept
    {
        if (started_ && !thread_->Finished()) {
            try {
                symbol_.CancelPressed(nullptr);
            } catch (...) {
                // Without room for the wait the thread is told to stop.
                thread_->Terminate();
            }
        }
        if (started_)
            thread_->Join();
        started_ = false;
        g_run = nullptr;
        CancelDialog = nullptr;
        dialog_.reset();
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
            if (!lang_.kept)
                ReapHost(Engine->InterpreterProcess[lang_.slot]);
        }
        g_filled = nullptr;
        if (view_)
            view_->PaintSuspended = suspended_;
        view_ = nullptr;
    }

private:
    TQ5Symbol& symbol_;
    const TLanguage& lang_;
    TQ6PaintBox* view_ = nullptr;
    bool suspended_ = false;
    std::unique_ptr<TDlgCancel> dialog_;
    int fd_ = -1;
    TRunState run_;
    std::unique_ptr<TReceiveThread> thread_;
    bool started_ = false;
};

template <class Record, class Fail>
TDpScript* RunInterpreterScript(TQ5Symbol& symbol, int kind, const char* text, const TVorMatrix& placement,
                                int32_t layer, int32_t textHeight, const LOGFONTW* font, const Record& record,
                                const Fail& fail)
{
    const TLanguage& lang = *Language(kind);
    std::vector<std::string> names;
    std::vector<double> values;
    for (const TVorObject* r = symbol.GetObjectList(); r && r->Length() && r->Kind() == okParameter;
         r = r->NextObject()) {
        const auto* p = static_cast<const TDpParameter*>(r);
        names.push_back(QString::fromStdU16String(p->Name()).toStdString());
        values.push_back(p->Value());
    }
    const TPrefix prefix = BuildPrefix(kind, symbol.Name, names, values);
    if (!prefix.badName.empty())
        return fail("Script cannot be executed: invalid parameter name \"" + prefix.badName + "\"");

    TRunHold hold(symbol, lang);
    // The wait dialog is up from the start: the first run of a language
    // starts its interpreter, which takes a while.
    TDlgCancel* dialog = hold.Dialog(std::make_unique<TDlgCancel>(KtMainForm()));
    dialog->OnCancel = [&symbol](TDlgCancel* sender) { symbol.CancelPressed(sender); };
    if (kind == skC)
        dialog->Label1->setText(QString::fromStdString(symbol.Name));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    const int fd = Connect(lang);
    if (fd < 0) {
        hold.Leave();
        return fail(std::string("Unable to connect to the ") + lang.name + " script engine.");
    }
    hold.Pipe(fd);
    dialog->CallerProcess = Engine->InterpreterProcess[lang.slot];

    // The reader runs before the script is sent: a run the system has no
    // thread for sends nothing.
    TReceiveThread* thread =
        hold.Thread(std::make_unique<TReceiveThread>(&symbol, fd, layer, textHeight, font, &placement));
    dialog->Counter = &thread->ObjectCount;
    if (!thread->Start([&symbol] { symbol.ReceiveThreadDone(); })) {
        hold.Leave();
        return fail("Script cannot be executed: the system cannot start another thread.");
    }
    hold.Started();

    const std::string request = prefix.text + text;
    const std::vector<uint8_t> folder =
        EncodeFolderPayload(QString::fromStdString(Folder(symbol.Layout)).toStdU16String());
    WriteRequest(fd, kind == skLithoscript ? srLithoscript : srScript, static_cast<int64_t>(request.size() + 1),
                 request.c_str(), request.size() + 1);
    WriteRequest(fd, srFolder, static_cast<int64_t>(folder.size()), folder.data(), folder.size());
    WriteRequest(fd, srTimeout, Engine->ScriptTimeOut, nullptr, 0);
    dialog->exec();
    hold.Leave();

    TQ5Layout* layout = symbol.Layout;
    if (thread->LayerAsked && layout) {
        layout->Layers = layout->SortLayers(layout->Layers);
        Engine->UpdateLayerPanel();
    }
    // The run is taken back whole by its caller.
    if (thread->ShortOfMemory())
        throw std::bad_alloc();
    TDpScript* r = record();
    r->SetNumMembers(static_cast<int>(std::min<int64_t>(thread->MemberCount, TDpScript::kMaxMembers)));
    r->SetI32(160, static_cast<int32_t>(std::min<int64_t>(thread->ObjectCount.load(), INT32_MAX)));
    // The run's words are said once its record holds what it made.
    r->Put<TVorMatrix>(8, placement);
    if (thread->ErrorFlag) {
        std::string message = thread->Message;
        if (kind == skC)
            ReplaceNearLine(message, thread->ErrorLine, thread->ErrorLine - prefix.lines);
        ShowQ6Error(message);
        Engine->ScriptErrorLine = thread->ErrorLine - prefix.lines;
        Engine->ScriptErrorMessage = message;
    }
    if ((thread->SkippedPolygons > 0 || thread->SkippedWires > 0) && layout)
        layout->ShowMemoMessage(QString::asprintf("Script error: %lld polygons with fewer than 3 points and %lld "
                                                  "wires with fewer than 2 points were skipped",
                                                  static_cast<long long>(thread->SkippedPolygons),
                                                  static_cast<long long>(thread->SkippedWires))
                                    .toStdString());
    if (thread->LeftOutObjects > TReceiveThread::kNamedLeftOut && layout)
        layout->ShowMemoMessage(ScriptRun::LeftOutTotalLine(thread->LeftOutObjects));
    if (kind == skC && r->NumMembers() == 0 && layout)
        layout->ShowMemoMessage(std::string("No objects generated"));
    return r;
}

} // namespace

bool ScriptRun::Fills(const TQ5Layout* layout)
{
    return layout && g_filled == layout;
}

TDpScript* TQ5Symbol::AddCScript(const char* script, const TVorMatrix* matrix, int32_t layer, int32_t textHeight,
                                 const LOGFONTW* font, int32_t members, int32_t objects)
{
    return AddInterpreterScript(skC, script, matrix, layer, textHeight, font, members, objects);
}

TDpScript* TQ5Symbol::AddLuaScript(const char* script, const TVorMatrix* matrix, int32_t layer, int32_t textHeight,
                                   const LOGFONTW* font, int32_t members, int32_t objects)
{
    return AddInterpreterScript(skLua, script, matrix, layer, textHeight, font, members, objects);
}

TDpScript* TQ5Symbol::AddPythonScript(const char* script, const TVorMatrix* matrix, int32_t layer,
                                      int32_t textHeight, const LOGFONTW* font, int32_t members, int32_t objects)
{
    return AddInterpreterScript(skPython, script, matrix, layer, textHeight, font, members, objects);
}

TDpScript* TQ5Symbol::AddLithoscriptScript(const char* script, const TVorMatrix* matrix, int32_t layer,
                                           int32_t textHeight, const LOGFONTW* font, int32_t members,
                                           int32_t objects)
{
    return AddInterpreterScript(skLithoscript, script, matrix, layer, textHeight, font, members, objects);
}

TDpScript* TQ5Symbol::AddInterpreterScript(int kind, const char* script, const TVorMatrix* matrix, int32_t layer,
                                           int32_t textHeight, const LOGFONTW* font, int32_t members,
                                           int32_t objects)
{
    const TLanguage* lang = Language(kind);
    if (!Engine || !lang || !Available(kind) || CancelDialog || g_run)
        return nullptr;
    const char* text = script ? script : "";
    const TVorMatrix placement = matrix ? *matrix : TVorMatrix();

    // Where a run short of memory goes back to.
    const TQ5UndoList::TMark mark = UndoList->Mark();
    // The record first; the run's objects follow it as members.
    auto* built = static_cast<TDpScript*>(TempMem.Pt_obj(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(text))));
    if (!built) {
        ShowQ6Error(kScriptShortOfMemory);
        return nullptr;
    }
    const TStored answer = AddObject(vorrec::Build([&] {
        built->AssignScript(kind, nullptr, font, textHeight, text, members, objects, 0, layer);
        return built;
    }));
    TVorObject* stored = answer.Record();
    if (!stored) {
        ShowStoreCause(answer);
        return nullptr;
    }
    // The objects buffer may move while the run adds objects.
    const uint64_t offset = objects_.Offset(stored);
    const auto record = [this, offset] { return static_cast<TDpScript*>(objects_.Object(offset)); };
    if (members != 0) {
        stored->Put<TVorMatrix>(8, placement);
        return static_cast<TDpScript*>(stored);
    }

    const auto fail = [&](const std::string& message) {
        TDpScript* r = record();
        r->Put<TVorMatrix>(8, placement);
        ShowQ6Error(message);
        // The callers treat it as a failed run: the editor opens again, and
        // a silent rerun brings the old object back.
        Engine->ScriptErrorLine = 0;
        Engine->ScriptErrorMessage = message;
        return r;
    };

    try {
        return RunInterpreterScript(*this, kind, text, placement, layer, textHeight, font, record, fail);
    } catch (const std::bad_alloc&) {
        // Everything the run held was let go on the way out.
        ScriptRun::TakeBackShortRun(*this, mark, offset);
        return nullptr;
    }
}

void TQ5Symbol::ReceiveThreadDone()
{
    if (TDlgCancel* dialog = CancelDialog)
        dialog->PostClose();
}

void TQ5Symbol::CancelPressed(TDlgCancel* sender)
{
    TRunState* run = g_run;
    if (!run || run->cancelling)
        return;
    run->cancelling = true;
    TReceiveThread* thread = run->thread;
    thread->Terminate();

    // The waits run as timers in the dialog's loop (or in a loop of our
    // own when the dialog has closed), so the main thread keeps serving
    // the steps the thread hands it, which now return at once.
    enum { WaitThread, WaitProcess, WaitEnd, Done } phase = WaitThread;
    QElapsedTimer clock;
    clock.start();
    qint64 phaseStart = 0;
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(20);
    pid_t& slot = Engine->InterpreterProcess[run->slot];
    const pid_t pid = slot;
    const auto finish = [&] {
        phase = Done;
        timer.stop();
        loop.quit();
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (phase == WaitThread) {
            if (thread->Finished()) {
                // Its end closes the dialog.
                finish();
                return;
            }
            if (now < 1000)
                return;
            thread->DropOnTerminate();
            if (sender) {
                sender->Timer1->stop();
                sender->Time->setText(QStringLiteral("process cancelled."));
                sender->Time->repaint();
            }
            phaseStart = now;
            if (pid > 0 && ChildState(pid) != TChildState::Reaped) {
                ::kill(pid, SIGTERM);
                phase = WaitProcess;
                return;
            }
            phase = WaitEnd;
        }
        if (phase == WaitProcess) {
            if (ChildState(pid) == TChildState::Running && now - phaseStart < kCloseWaitMs)
                return;
            // The programs its scripts started go with it.
            EndInterpreterGroup(pid);
            // Reaped: the number may belong to another process soon.
            if (slot == pid)
                slot = 0;
            phase = WaitEnd;
        }
        if (phase == WaitEnd) {
            ::shutdown(run->fd, SHUT_RDWR);
            if (!thread->Finished())
                return;
            if (sender)
                sender->PostClose();
            finish();
        }
    });
    timer.start();
    loop.exec();
}

// ---------------------------------------------------------------- layers

void TQ5Symbol::ScriptUsesMissingLayer(const std::string& text)
{
    TQ5Layout* layout = Layout;
    if (!layout)
        return;
    // The wait dialog steps aside while the question is up; hiding it would
    // end its modal loop, so it only turns transparent.
    TDlgCancel* dialog = CancelDialog;
    const bool shown = dialog && dialog->isVisible();
    if (shown)
        dialog->setWindowOpacity(0.0);
    if (!text.empty() && text[0] == '#') {
        int32_t number = -1, datatype = -1;
        LayerIndexAndDatatypeFromString(text.c_str(), number, datatype);
        const QString question =
            datatype > 0
                ? QString::asprintf("A layer with index %d and datatype %d does not exist.\nDo you want to create it?",
                                    number, datatype)
                : QString::asprintf("A layer with index %d does not exist.\nDo you want to create it?", number);
        if (ShowQ6Message(question.toStdU16String().c_str(), 1) == 6) {
            const QString name = datatype > 0 ? QString::asprintf("Layer%dDatatype%d", number, datatype)
                                              : QString::asprintf("Layer%d", number);
            layout->AddLayer(number, datatype, name.toStdU16String().c_str());
        }
    } else {
        const QString name = QString::fromStdString(text);
        const QString question =
            QStringLiteral("A layer with name \"%1\" does not exist.\nDo you want to create it?").arg(name);
        if (ShowQ6Message(question.toStdU16String().c_str(), 1) == 6)
            layout->AddLayer(-1, -1, name.toStdU16String().c_str());
    }
    if (shown)
        dialog->setWindowOpacity(1.0);
}
