#include "hosts/lua/HostFrame.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include "core/scripting/protocol/ScriptPipeSocket.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <new>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

int64_t ParseParentWindow(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    const size_t at = line.find("Window=");
    if (at == std::string::npos)
        return 0;
    const char* p = line.c_str() + at + 7;
    int64_t value = 0;
    std::from_chars(p, line.c_str() + line.size(), value);
    return value;
}

TParentWatch::TParentWatch(int64_t parent) : parent_(parent)
{
    if (parent_ > 0 && parent_ <= INT32_MAX)
        fd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(parent_), 0));
}

TParentWatch::~TParentWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TParentWatch::Alive() const
{
    if (parent_ == 0)
        return true;
    if (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }
    // Without a process descriptor (an id that names no process, or a
    // kernel without pidfd) ask for the process directly.
    if (parent_ < 0 || parent_ > INT32_MAX)
        return false;
    return ::kill(static_cast<pid_t>(parent_), 0) == 0 || errno == EPERM;
}

namespace {

// Caught rather than ignored: a write to a closed pipe then fails with
// EPIPE here, while the programs a script starts get the default action
// back (an ignored signal would stay ignored in them).
void IgnorePipeSignal(int) {}

// The children of every thread of this process.
std::vector<pid_t> Children()
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}

} // namespace

void PrepareHostProcess()
{
    // A start from a script or with "&" may leave the interrupt ignored or
    // blocked, which would keep the time-out of a Python run from
    // reaching a sleep, and would be handed on to the script's programs.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        std::signal(sig, SIG_DFL);
    struct sigaction action {};
    action.sa_handler = &IgnorePipeSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, 0);
        ::close(devNull);
    }
}

void EndScriptPrograms()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const std::vector<pid_t> children = Children();
        if (children.empty())
            return;
        for (const pid_t child : children)
            ::kill(child, SIGKILL);
        // Reaped, a child has handed its children to us; a wait of the
        // script's own (os.execute) may reap it first.
        for (const pid_t child : children)
            while (::waitpid(child, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::chrono::steady_clock::now() >= until)
            return;
    }
}

void ServeOneConnection(ScriptPipeProtocol::TScriptListener& listener, const char* pipeName,
                        const std::function<void(const ScriptPipeProtocol::ScriptRequests&)>& run)
{
    if (!listener.Listen(pipeName))
        return;
    const int fd = listener.AcceptOne();
    if (fd < 0)
        return;
    PipeHandle = fd;
    try {
        ScriptPipeProtocol::ScriptRequests requests;
        if (ScriptPipeProtocol::ReadScriptRequests(fd, requests)) {
            if (requests.hasFolder && !requests.folder.empty()) {
                const int entered = ::chdir(requests.folder.c_str());
                static_cast<void>(entered);
            }
            run(requests);
        }
    } catch (const std::bad_alloc&) {
        // The run ends with memory's words; the program serves on.
        try {
            SendTextLine(ScriptPipeProtocol::kHostShortOfMemory, 0);
        } catch (const std::bad_alloc&) {
            // The editor sees the connection close.
        }
    }
    PipeHandle = -1;
    ::close(fd);
}
