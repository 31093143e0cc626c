/*
 * Connects the two ends of a script conversation over a Unix stream socket whose path is built
 * from a pipe name. The client side retries until a deadline and keeps only a peer running as the
 * same user. The listener works in rounds: Listen takes the name's lock file, binds and stores the
 * descriptors under mutex_, then AcceptOne takes one client and closes the listening end, so each
 * further client needs a new Listen. Abandon may come from another thread at any point and ends
 * both for good.
 */
#include "core/scripting/protocol/ScriptPipeSocket.h"

#include "core/files/SafeFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ScriptPipeProtocol {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must leave room for the final zero set by memset: with Linux's 108-byte sun_path,
    // 107 characters fit and 108 are refused.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

int ConnectOnce(const sockaddr_un& addr)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    // close may overwrite errno, and Listen reads the connect error to tell a leftover socket file
    // from a live one.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
}

void Pause100ms()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

std::string ScriptSocketPath(const std::string& pipeName)
{
    const std::string dir = VorSocketFolder();
    if (dir.empty())
        return {};
    const std::string path = dir + "/" + pipeName;
    sockaddr_un addr;
    return FillAddress(path, addr) ? path : std::string();
}

int ConnectScriptSocket(const std::string& pipeName, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        sockaddr_un addr;
        if (FillAddress(ScriptSocketPath(pipeName), addr)) {
            const int fd = ConnectOnce(addr);
            // Whoever answers must be this user: nothing is sent to another.
            if (fd >= 0 && VorPeerIsThisUser(fd))
                return fd;
            if (fd >= 0)
                ::close(fd);
        }
        // Checked after the attempt, so a waitMs of 0 still tries once. With 25, tries come at
        // about 0, 10, 20 and 30 ms.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TScriptListener::~TScriptListener()
{
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
}

void TScriptListener::CloseLocked()
{
    if (fd_ < 0)
        return;
    // Remove the name only while it is still our socket: another server may
    // have taken it over after a stale-file cleanup.
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    // The lock goes last, after the name is removed, so the next holder can bind at once. The lock
    // file itself stays: were it unlinked, two servers could hold locks on different files of the
    // same name.
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

bool TScriptListener::Listen(const std::string& pipeName)
{
    while (!abandoned_) {
        const std::string path = ScriptSocketPath(pipeName);
        sockaddr_un addr;
        if (!FillAddress(path, addr)) {
            Pause100ms();
            continue;
        }
        // Only one server listens on a name at a time; the lock goes with
        // the process, so a crashed server leaves no lock behind. Waiting on
        // it, rather than probing the socket, steals no editor connection.
        const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            Pause100ms();
            continue;
        }
        // Without LOCK_NB this would sleep in the kernel and not see abandoned_.
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            Pause100ms();
            continue;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ::close(lock);
            Pause100ms();
            continue;
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EADDRINUSE) {
                // bind reports EADDRINUSE for any existing file, even a dead one; only a refused
                // connection proves that nobody listens.
                const int probe = ConnectOnce(addr);
                if (probe < 0 && errno == ECONNREFUSED) {
                    ::unlink(path.c_str());
                    ::close(lock);
                    continue;
                }
                if (probe >= 0)
                    ::close(probe);
            }
            ::close(lock);
            Pause100ms();
            continue;
        }
        struct stat st;
        // listen comes last, so no client can connect before the mode is set and the file's
        // identity is known.
        if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 || ::listen(fd, 1) != 0) {
            ::unlink(path.c_str());
            ::close(fd);
            ::close(lock);
            Pause100ms();
            continue;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        fd_ = fd;
        lockFd_ = lock;
        path_ = path;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        // Abandon may have run before fd_ was stored and found nothing to shut down; this check
        // under the same mutex catches that.
        if (abandoned_) {
            CloseLocked();
            return false;
        }
        return true;
    }
    return false;
}

int TScriptListener::AcceptOne()
{
    int fd;
    {
        // The mutex is released before accept blocks, or Abandon could not get in to wake it.
        std::lock_guard<std::mutex> lock(mutex_);
        fd = fd_;
    }
    if (fd < 0)
        return -1;
    int client;
    for (;;) {
        client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0 && errno == EINTR && !abandoned_)
            continue;
        // Scripts run for this user only.
        if (client >= 0 && !VorPeerIsThisUser(client)) {
            ::close(client);
            if (!abandoned_)
                continue;
            client = -1;
        }
        break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
    if (client >= 0 && abandoned_) {
        ::close(client);
        return -1;
    }
    return client;
}

void TScriptListener::Abandon()
{
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    if (fd_ < 0)
        return;
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
    // Wakes a thread blocked in accept; the descriptor is closed by it.
    ::shutdown(fd_, SHUT_RDWR);
}

} // namespace ScriptPipeProtocol
