/*
 * Run() connects to an interpreter's socket, sends its requests and then reads messages until the
 * peer closes, a read fails or a limit of the options is reached. Messages keeps the raw payloads;
 * the ScriptMessage readers decode them by byte offset and give zero or empty text past the end,
 * so a short payload needs no check by the caller. OfCode(), Error() and Output() search that list
 * after a run. The free functions start an interpreter as a child process, wait for it and reap
 * it, with the caller keeping the process id.
 */
#include "common_script/FakeEditor.h"

#include "core/scripting/protocol/ScriptPipeSocket.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vortest {

using namespace ScriptPipeProtocol;

int32_t ScriptMessage::Int(size_t offset) const
{
    return offset + 4 <= payload.size() ? GetInt32(&payload[offset]) : 0;
}

double ScriptMessage::Double(size_t offset) const
{
    return offset + 8 <= payload.size() ? GetDouble(&payload[offset]) : 0.0;
}

std::string ScriptMessage::Text(size_t offset) const
{
    if (offset >= payload.size())
        return {};
    const char* begin = reinterpret_cast<const char*>(payload.data()) + offset;
    const size_t max = payload.size() - offset;
    return std::string(begin, strnlen(begin, max));
}

std::vector<double> ScriptMessage::Doubles(size_t offset, size_t count) const
{
    // The result has `count` entries even for a short payload: 16 bytes read from offset 0 with a
    // count of 3 give two values and 0.0.
    std::vector<double> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(Double(offset + 8 * i));
    return out;
}

TFakeEditor::TFakeEditor(std::string pipeName) : pipeName_(std::move(pipeName)) {}

// `size` goes into the header apart from `payloadSize`, so a request can announce more or fewer
// bytes than follow, or carry a plain number there, as srTimeout does.
void TFakeEditor::AppendRequest(std::vector<uint8_t>& out, int64_t code, int64_t size,
                                const void* payload, size_t payloadSize)
{
    uint8_t header[kRequestHeaderSize];
    EncodeRequestHeader({code, size}, header);
    out.insert(out.end(), header, header + sizeof header);
    const auto* p = static_cast<const uint8_t*>(payload);
    out.insert(out.end(), p, p + payloadSize);
}

// True only says that a connection was made. EndedCleanly and GaveUp tell how the run ended, and
// both stay false when the editor leaves after leaveAfter messages.
bool TFakeEditor::Run(const std::string& script, const ScriptRunOptions& options)
{
    Messages.clear();
    Arrived = 0;
    Queries.clear();
    EndedCleanly = false;
    GaveUp = false;

    const int fd = ConnectScriptSocket(pipeName_, options.connectWaitMs);
    if (fd < 0)
        return false;
    // Bounds each receive, not the whole run: 2500 ms becomes 2 s and 500000 us.
    timeval tv{options.silenceMs / 1000, (options.silenceMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    std::vector<uint8_t> requests = options.rawRequests;
    if (requests.empty()) {
        // The NUL counts in the size: a script of "x=1" is announced as 4 bytes.
        AppendRequest(requests, options.scriptCode, static_cast<int64_t>(script.size() + 1),
                      script.c_str(), script.size() + 1);
        const std::vector<uint8_t> folder = EncodeFolderPayload(options.folder);
        AppendRequest(requests, srFolder, static_cast<int64_t>(folder.size()), folder.data(),
                      folder.size());
        AppendRequest(requests, srTimeout, options.timeoutMs);
    }
    WriteAll(fd, requests.data(), requests.size());

    while (Messages.size() < options.leaveAfter) {
        if (Messages.size() >= options.stallAfter) {
            // No events are asked for, as poll reports POLLHUP anyway; messages left unread
            // therefore do not end the wait.
            pollfd p{fd, 0, 0};
            if (::poll(&p, 1, options.silenceMs) == 1 && (p.revents & POLLHUP))
                EndedCleanly = true;
            else
                GaveUp = true;
            break;
        }
        ScriptMessageHeader h;
        uint8_t header[kMessageHeaderSize];
        // The first byte is read alone to tell a close between messages (0 bytes) from one inside
        // a header, which counts as given up.
        const ssize_t first = ::recv(fd, header, 1, 0);
        if (first == 0) {
            EndedCleanly = true;
            break;
        }
        if (first < 0 || !ReadExact(fd, header + 1, sizeof header - 1)) {
            GaveUp = true;
            break;
        }
        h = DecodeMessageHeader(header);
        if (h.size < 0 || h.size > 512 * 1024 * 1024) {
            GaveUp = true;
            break;
        }
        ScriptMessage m;
        m.code = h.code;
        m.payload.resize(static_cast<size_t>(h.size));
        if (h.size > 0 && !ReadExact(fd, m.payload.data(), m.payload.size())) {
            GaveUp = true;
            break;
        }
        // A query is answered before it is counted, so Arrived includes it only once
        // WriteQueryReply has returned.
        if (m.code == smQuery) {
            Queries.push_back({m.Double(0), m.Double(8), m.Double(16), m.Double(24)});
            WriteQueryReply(fd, QueryFixture);
        }
        Messages.push_back(std::move(m));
        ++Arrived;
    }
    ::close(fd);
    return true;
}

std::vector<ScriptMessage> TFakeEditor::OfCode(int32_t code) const
{
    std::vector<ScriptMessage> out;
    for (const ScriptMessage& m : Messages)
        if (m.code == code)
            out.push_back(m);
    return out;
}

std::pair<int32_t, std::string> TFakeEditor::Error() const
{
    // The line number is at byte 0 and the text starts at byte 4: a payload of 7 and "oops" gives
    // {7, "oops"}.
    for (const ScriptMessage& m : Messages)
        if (m.code == smTextLine && m.Int(0) >= 0)
            return {m.Int(0), m.Text(4)};
    return {-2, {}};
}

std::string TFakeEditor::Output() const
{
    for (const ScriptMessage& m : Messages)
        if (m.code == smTextLine && m.Int(0) < 0)
            return m.Text(4);
    return {};
}

pid_t StartHost(const std::string& program, const std::vector<std::string>& args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, which must stay unchanged until posix_spawn has
    // returned.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool WaitForExit(pid_t pid, int ms, int* status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status)
                *status = st;
            return true;
        }
        // The clock is checked after waitpid, so an ms of 0 still looks once. A negative r, as for
        // a child already reaped, gives false at once.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void StopHost(pid_t pid)
{
    // StartHost gives -1 on failure, and kill with -1 would signal every process we are allowed to
    // signal.
    if (pid <= 0)
        return;
    if (!WaitForExit(pid, 0)) {
        ::kill(pid, SIGKILL);
        WaitForExit(pid, 5000);
    }
}

} // namespace vortest
