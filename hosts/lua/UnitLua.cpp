/*
 * Runs the Lua host: TLuaHost starts a thread for a connection, the thread waits on Listener and
 * runs the script it receives, and the end of that thread starts the next one. Alongside, a timer
 * watches the editor's process. The ways out meet in EndLuaHost, which gives up the listener and
 * ends the script's programs before leaving; RestartStuckHost first tries to replace the program
 * in place.
 */
#include "hosts/lua/UnitLua.h"

#include "core/geometry/clipper/VorClipper.h"
#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"
#include "hosts/lua/HostApplication.h"
#include "hosts/lua/LuaScript.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include <lua.hpp>

#include <QCloseEvent>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// The listening end of the connection being waited for; one at a time.
ScriptPipeProtocol::TScriptListener Listener;

// Used when a run was stuck, also when the restart in place fails.
constexpr int kStuckRunExitStatus = 2;

} // namespace

void EndLuaHost(int status)
{
    Listener.Abandon();
    // Must precede _exit, which runs no destructors or exit handlers and does not wait for the
    // script thread.
    EndScriptPrograms();
    ::_exit(status);
}

void EndStuckRun()
{
    EndLuaHost(kStuckRunExitStatus);
}

void RestartStuckHost()
{
    EndScriptPrograms();
    // The kernel gives the arguments separated by NUL bytes, so getline splits on these.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');)
        args.push_back(arg);
    // These pointers lead into the strings of args, which must not change from here until execv.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Files the script left open are not handed on to the new program.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        const std::string name = entry.path().filename().string();
        std::from_chars(name.data(), name.data() + name.size(), fd);
        // Marked to close at execv instead of closed now, as the directory walk is itself using
        // one of them. A name that is no number leaves fd at -1.
        if (fd > 2)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Returns only on failure; the host then ends like any stuck run.
    if (!args.empty())
        ::execv("/proc/self/exe", argv.data());
    EndLuaHost(kStuckRunExitStatus);
}

void TLuaThread::run()
{
    ServeOneConnection(Listener, ScriptPipeProtocol::kPipeLua, [](const ScriptPipeProtocol::ScriptRequests& r) {
        // Set before the run starts. Without a time-out in the request the setting is left
        // untouched.
        if (r.hasTimeout)
            SetScriptTimeout(r.timeoutMs);
        RunLuaScript(r.script.c_str());
        // What the script started ends with its run.
        EndScriptPrograms();
    });
}

TLuaForm::TLuaForm()
{
    setWindowTitle("Lua");
    setFixedSize(256, 104);
    Label1 = new QLabel("Vorant Lua interpreter", this);
    Label1->move(8, 8);
    Label2 = new QLabel(QString("Based on Lua %1.%2.%3")
                            .arg(LUA_VERSION_MAJOR, LUA_VERSION_MINOR, LUA_VERSION_RELEASE),
                        this);
    Label2->move(8, 27);
    Label5 = new QLabel(QString("Includes Clipper %1").arg(vorclip::ClipperVersion()), this);
    Label5->move(8, 46);
    Label3 = new QLabel("Version 6.1.1", this);
    Label3->move(8, 84);
    Label4 = new QLabel("64", this);
    Label4->move(236, 84);
}

void TLuaForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    FormClose();
}

void TLuaForm::FormClose()
{
    EndLuaHost();
}

TLuaHost::TLuaHost(int64_t parentWindow, TLuaForm* form)
    : ParentWindow(parentWindow), Form(form), Parent(parentWindow)
{
    connect(&Timer1, &QTimer::timeout, this, &TLuaHost::Timer1Timer);
    Timer1.start(100);
    // Queued, so the first connection starts from the event loop, after the constructor has
    // finished.
    QMetaObject::invokeMethod(this, &TLuaHost::StartConnection, Qt::QueuedConnection);
}

TLuaHost::~TLuaHost() = default;

void TLuaHost::StartConnection()
{
    if (ParentWindow == 0 && Form)
        Form->show();
    // Connections never overlap: the next one starts when this one ended.
    RunConnectionThread(this, [] { return new TLuaThread; }, [this] { StartConnection(); });
}

bool TLuaHost::ParentAlive() const
{
    return Parent.Alive();
}

void TLuaHost::Timer1Timer()
{
    if (ParentWindow != 0 && !ParentAlive())
        EndLuaHost();
}
