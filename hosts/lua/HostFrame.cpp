#include "hosts/lua/HostFrame.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include "core/scripting/protocol/ScriptPipeSocket.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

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

void PrepareHostProcess()
{
    std::signal(SIGPIPE, SIG_IGN);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, 0);
        ::close(devNull);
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
    ScriptPipeProtocol::ScriptRequests requests;
    if (ScriptPipeProtocol::ReadScriptRequests(fd, requests)) {
        if (requests.hasFolder && !requests.folder.empty()) {
            const int entered = ::chdir(requests.folder.c_str());
            static_cast<void>(entered);
        }
        run(requests);
    }
    PipeHandle = -1;
    ::close(fd);
}
