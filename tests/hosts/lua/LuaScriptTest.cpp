// The Lua script interface in this process, so that the sanitizers see
// every error path of the interface functions (Lua leaves them by longjmp).
#include "hosts/lua/LuaScript.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "hosts/lua/LuaBoolean.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ScriptPipeProtocol;

namespace {

// Runs Lua scripts inside the test process and checks what they send back. RunHere makes one end
// of a socket pair the global pipe handle, runs the script on the calling thread and decodes the
// messages on a second thread into a TRunResult. The time limit and the boolean path sets are
// shared state, so the tests set or clear them around their runs.
struct TRunResult {
    std::vector<int32_t> codes;
    // Stays -2 unless a text message with a line number of 0 or more arrives.
    int32_t errorLine = -2;
    std::string error;
    std::string output;
};

TRunResult RunHere(const std::string& script)
{
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Reading on a second thread keeps a script with much output from blocking on a full socket
    // buffer.
    auto reader = std::async(std::launch::async, [fd = fds[1]] {
        TRunResult r;
        ScriptMessageHeader h;
        while (ReadMessageHeader(fd, h)) {
            std::vector<uint8_t> payload(static_cast<size_t>(h.size));
            if (!ReadExact(fd, payload.data(), payload.size()))
                break;
            r.codes.push_back(h.code);
            if (h.code == smTextLine) {
                // The payload is a 4-byte line number, then text up to its NUL; a negative line
                // marks ordinary output.
                const int32_t line = GetInt32(payload.data());
                const std::string text(reinterpret_cast<const char*>(payload.data()) + 4);
                if (line >= 0) {
                    r.errorLine = line;
                    r.error = text;
                } else {
                    r.output = text;
                }
            }
        }
        return r;
    });
    PipeHandle = fds[0];
    RunLuaScript(script.c_str());
    PipeHandle = -1;
    ::close(fds[0]);
    // The read loop ends at the end of the stream, so fds[0] must be closed before this wait, and
    // fds[1] only after it.
    TRunResult r = reader.get();
    ::close(fds[1]);
    return r;
}

} // namespace

TEST(LuaScript, ErrorPathsOfTheInterface)
{
    SetScriptTimeout(0);
    const char* scripts[] = {
        "polygon({{0, 0, 1, 1}, {2, 2}, {3}})",
        "bool_addpoly_A({{0, 0, 1, 0, 1, 1}, 'x'})",
        "text('A', {1, 2, {}})",
        "rotate({1, 2, 3, 4, 5, {}}, 0, 0, 0)",
        "createnetlist(1, 2, {0, 0}, {1, 1, 1, {}})",
        "autowiremulti(0, 1, 1, {0, 0}, {1, {}})",
        "wire(1, 2, setmetatable({}, {__len = function() error('len') end}))",
        "bool_addpoly_A({0, 0, 10, 0, 10, 10}) bool_merge(1)",
        "print(setmetatable({}, {__tostring = function() error('ts') end}))",
        "local c = coroutine.wrap(function() polygon({1}) end) c()",
    };
    for (const char* s : scripts) {
        SCOPED_TRACE(s);
        const TRunResult r = RunHere(s);
        EXPECT_EQ(r.errorLine, 1);
        EXPECT_FALSE(r.error.empty());
    }
    ClearPathSets();
}

TEST(LuaScript, ResultsAndOutput)
{
    SetScriptTimeout(0);
    const TRunResult r = RunHere(
        "bool_new() bool_addpoly_A({{0, 0, 4, 0, 4, 4, 0, 4}}) bool_addpoly_B({2, 2, 6, 2, 6, 6, 2, 6})\n"
        "local u = bool_merge(false) io.write(#u, ' ', #u[1], ' ')\n"
        "print(u[1][1] + 0.5, {} ~= nil)");
    EXPECT_EQ(r.errorLine, -2);
    // Two 4 by 4 squares overlapping in a 2 by 2 corner unite to one polygon of 8 corners, hence
    // 16 numbers.
    EXPECT_EQ(r.output.substr(0, 4), "1 16");
    EXPECT_EQ(r.codes, std::vector<int32_t>{smTextLine});
    ClearPathSets();
}

TEST(LuaScript, TimeOutSettings)
{
    struct Case {
        long long ms;
        double seconds;
        float limit;
    } cases[] = {{0, 0, 0}, {300, 0.3, 300.0f}, {1, 0.001, 1.0f}};
    for (const Case& c : cases) {
        SetScriptTimeout(c.ms);
        EXPECT_EQ(ScriptTimeout, c.seconds);
        EXPECT_FLOAT_EQ(TimeoutMs, c.limit);
    }
    SetScriptTimeout(100);
    const TRunResult r = RunHere("local co = coroutine.wrap(function() while true do end end)\nco()");
    // The wrapper adds the caller's position in front, as for any error.
    EXPECT_EQ(r.errorLine, 2);
    EXPECT_EQ(r.error, " [script]:1: Time out!");
    SetScriptTimeout(0);
}
