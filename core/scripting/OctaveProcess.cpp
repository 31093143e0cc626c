/*
 * Keeps an octave-cli child and talks to it as text over one socket pair. Start spawns the child
 * and sets up its prompts; Send writes commands followed by a disp of a fresh marker, and
 * ReadReply collects output until that marker comes back. Execute joins the two and kills the
 * child when either fails, so the next Start begins with a new one. The marker and the pending
 * bytes belong to one exchange at a time: each Send needs its ReadReply before the next Send.
 * Interrupt and Kill only signal or reap, so they can be used while another thread sits in
 * ReadReply.
 */
#include "core/scripting/OctaveProcess.h"

#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reaps the child when it has ended; true once it is gone.
bool Reap(pid_t pid)
{
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // With WNOHANG, waitpid gives 0 while the child still runs. ECHILD means there is no such
    // child left to wait for, which counts as gone too.
    return r == pid || (r < 0 && errno == ECHILD);
}

// Polls every 10 ms. Reap comes before the deadline check, so even a wait of 0 ms looks once.
bool WaitForEnd(pid_t pid, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (Reap(pid))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TOctaveProcess::~TOctaveProcess() { End(); }

bool TOctaveProcess::Start()
{
    // A restart first releases the previous child and its descriptor, and drops its unread output.
    End();
    const QString found = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (found.isEmpty())
        return false;
    const std::string program = found.toStdString();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // One socket end becomes input, output and errors alike, so error text arrives in the same
    // stream as the marker. The duplicates lose the close-on-exec flag that the pair was created
    // with.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 2);
    // Nothing else of the editor reaches Octave.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const char* argv[] = {program.c_str(), "--quiet", "--norc", "--no-history", "--no-window-system", nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (rc != 0) {
        ::close(pair[0]);
        return false;
    }
    // These members must be set before the Execute below, since Send asks Running and ReadReply
    // needs the descriptor.
    pid_ = pid;
    fd_ = pair[0];
    reaped_ = false;
    pending_.clear();
    // Output must not wait in a pager, errors must not beep.
    if (!Execute({"PS1('');", "PS2('');", "more off;", "page_screen_output(false);"})) {
        End();
        return false;
    }
    return true;
}

bool TOctaveProcess::Running()
{
    if (pid_ <= 0 || reaped_)
        return false;
    // Once reaped, the pid may be given to another process; reaped_ keeps later calls from
    // signalling it.
    if (Reap(pid_)) {
        reaped_ = true;
        return false;
    }
    return fd_ >= 0;
}

bool TOctaveProcess::Send(const std::vector<std::string>& commands)
{
    if (!Running())
        return false;
    // The counter makes each marker new: the third Send to pid 4100 waits for "VorantEnd4100x3".
    marker_ = "VorantEnd" + std::to_string(pid_) + "x" + std::to_string(++counter_);
    std::string text;
    // Each command has its own try block, so a failing one leaves its message in lasterr while the
    // following ones and the marker still run.
    for (const std::string& c : commands)
        text += "try\n" + c + "\ncatch err, lasterr(err.message); end\n";
    text += "disp('" + marker_ + "'); fflush(stdout);\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // MSG_NOSIGNAL turns a write to an ended child into an error return instead of a SIGPIPE
        // that would end the editor.
        const ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool TOctaveProcess::ReadReply(std::string* output, int timeoutMs)
{
    if (fd_ < 0)
        return false;
    // The line break belongs to the search text: without it a marker ending in x1 would also match
    // the start of one ending in x12.
    const std::string line = marker_ + "\n";
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const size_t at = pending_.find(line);
        if (at != std::string::npos) {
            if (output)
                *output = pending_.substr(0, at);
            // Bytes after the marker stay for the next call.
            pending_.erase(0, at + line.size());
            return true;
        }
        // A negative timeout leaves poll waiting without limit; otherwise each round gets only
        // what remains until the deadline.
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            wait = static_cast<int>(left);
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;   // the process ended
        pending_.append(buffer, static_cast<size_t>(n));
        // Output nobody reads is not kept beyond what may hold the marker.
        if (!output && pending_.size() > 65536)
            pending_.erase(0, pending_.size() - line.size());
    }
}

bool TOctaveProcess::Execute(const std::vector<std::string>& commands, std::string* output, int timeoutMs)
{
    if (Send(commands) && ReadReply(output, timeoutMs))
        return true;
    // A process that does not answer cannot be told apart from a busy one
    // later: it is replaced.
    Kill();
    return false;
}

bool TOctaveProcess::Execute(const std::string& command, std::string* output, int timeoutMs)
{
    return Execute(std::vector<std::string>{command}, output, timeoutMs);
}

// Sends the signal and returns at once; the answer, if one comes, still goes to the pending
// ReadReply.
void TOctaveProcess::Interrupt()
{
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, SIGINT);
}

void TOctaveProcess::Kill()
{
    // The descriptor stays open: a thread may still be reading it and sees
    // the end of the output now. Start or End closes it.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        WaitForEnd(pid_, kInterruptWaitMs);
        reaped_ = true;
    }
}

void TOctaveProcess::End()
{
    if (pid_ > 0 && !reaped_) {
        // Octave ends when its input does.
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_WR);
        // SIGKILL follows only when the closed input has not ended the child within the wait.
        if (!WaitForEnd(pid_, kInterruptWaitMs)) {
            ::kill(pid_, SIGKILL);
            WaitForEnd(pid_, kInterruptWaitMs);
        }
        reaped_ = true;
    }
    CloseDescriptors();
    pid_ = 0;
}

void TOctaveProcess::CloseDescriptors()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

// Doubles single quotes, so it's becomes it''s; the caller adds the enclosing quotes.
std::string TOctaveProcess::Quoted(const std::string& text)
{
    std::string q;
    q.reserve(text.size());
    for (char c : text) {
        // A line break would end the command in the middle of the text.
        if (c == '\n' || c == '\r') {
            q += ' ';
            continue;
        }
        q += c;
        if (c == '\'')
            q += '\'';
    }
    return q;
}

// Stricter than a plain character check: at most 63 characters, a letter first (no underscore),
// and no keyword.
bool TOctaveProcess::IsIdentifier(const std::string& name)
{
    if (name.empty() || name.size() > 63)
        return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(name[0]))
        return false;
    for (char c : name)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_')
            return false;
    // A keyword on the left of an assignment is a parse error, which would
    // end Octave.
    static const char* const kKeywords[] = {
        "break", "case", "catch", "classdef", "continue", "do", "else", "elseif", "end", "end_try_catch",
        "end_unwind_protect", "endclassdef", "endenumeration", "endevents", "endfor", "endfunction", "endif",
        "endmethods", "endparfor", "endproperties", "endspmd", "endswitch", "endwhile", "enumeration", "events",
        "for", "function", "global", "if", "methods", "otherwise", "parfor", "persistent", "properties", "return",
        "spmd", "switch", "try", "until", "unwind_protect", "unwind_protect_cleanup", "while"};
    for (const char* k : kKeywords)
        if (name == k)
            return false;
    return true;
}

// Seventeen significant digits bring back the same double when read: 0.1 is written as
// 0.10000000000000001. to_chars ignores the locale, so the decimal sign is always a point.
std::string TOctaveProcess::Number(double value)
{
    if (value != value)
        return "NaN";
    if (value == std::numeric_limits<double>::infinity())
        return "Inf";
    if (value == -std::numeric_limits<double>::infinity())
        return "-Inf";
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, r.ptr);
}
