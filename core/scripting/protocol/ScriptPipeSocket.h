// The transport of the script conversation: one Unix stream socket per
// interpreter in the per-user private folder. The interpreter program is the
// server; it listens only while it waits for the editor.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace ScriptPipeProtocol {

inline constexpr const char* kPipeLua = "vorant_lua";
inline constexpr const char* kPipePython = "vorant_py";
inline constexpr const char* kPipeLithoscript = "vorant_ls";
inline constexpr const char* kPipeVuR = "vorant_vur";

// The socket of a pipe name in the private folder (VorPrivateFolder); empty
// when there is no private folder or the path does not fit a socket address.
std::string ScriptSocketPath(const std::string& pipeName);

// Connects to the socket of the pipe name, retrying while nobody listens,
// for up to waitMs milliseconds. The descriptor, or -1.
int ConnectScriptSocket(const std::string& pipeName, int waitMs);

// The listening end of one connection at a time.
class TScriptListener {
public:
    TScriptListener() = default;
    ~TScriptListener();
    TScriptListener(const TScriptListener&) = delete;
    TScriptListener& operator=(const TScriptListener&) = delete;

    // Binds and listens on the socket of the pipe name (mode 0600). While
    // another server listens on the name (it holds the name's lock file),
    // this waits, trying again every 100 ms, as it does after a failed bind.
    // A socket file that refuses connections is a leftover and is removed.
    // False only after Abandon.
    bool Listen(const std::string& pipeName);
    // Waits for one client, then closes and removes the listening socket.
    // The connected descriptor, or -1.
    int AcceptOne();
    // From any thread: removes the socket file and wakes a waiting accept,
    // for a process that is about to end.
    void Abandon();

private:
    void CloseLocked();

    std::mutex mutex_;
    int fd_ = -1;
    int lockFd_ = -1;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::atomic<bool> abandoned_{false};
};

} // namespace ScriptPipeProtocol
