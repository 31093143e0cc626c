// The editor's side of a script run, for the tests of the interpreter
// programs: connects to an interpreter's socket, sends the requests, records
// every message and answers obstruction queries from a fixture.
#pragma once

#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vortest {

struct ScriptMessage {
    int32_t code = 0;
    std::vector<uint8_t> payload;

    int32_t Int(size_t offset) const;
    double Double(size_t offset) const;
    // The NUL-terminated text at the offset (the rest when there is no NUL).
    std::string Text(size_t offset) const;
    std::vector<double> Doubles(size_t offset, size_t count) const;
};

struct ScriptRunOptions {
    int64_t scriptCode = ScriptPipeProtocol::srScript;
    std::u16string folder;
    int64_t timeoutMs = 0;
    // When not empty, these bytes are sent in place of the three requests.
    std::vector<uint8_t> rawRequests;
    // The editor closes its end after this many messages.
    size_t leaveAfter = SIZE_MAX;
    // The editor stops reading after this many messages, keeps its end open
    // and waits for the interpreter to close its end (up to silenceMs).
    size_t stallAfter = SIZE_MAX;
    int connectWaitMs = 5000;
    // A run that sends nothing for this long is given up.
    int silenceMs = 10000;
};

class TFakeEditor {
public:
    explicit TFakeEditor(std::string pipeName = ScriptPipeProtocol::kPipeLua);

    // Polygons answered to every obstruction query.
    std::vector<ScriptPipeProtocol::ScriptPolygon> QueryFixture;

    // One run. False when no connection could be made.
    bool Run(const std::string& script, const ScriptRunOptions& options = {});

    // What the last run brought.
    std::vector<ScriptMessage> Messages;
    // The messages of the run under way so far, for another thread to wait
    // on: the run has started once the script's first message is in.
    std::atomic<size_t> Arrived{0};
    std::vector<std::array<double, 4>> Queries;
    bool EndedCleanly = false; // the interpreter closed its end between messages
    bool GaveUp = false;       // silence, or a size out of bounds

    std::vector<ScriptMessage> OfCode(int32_t code) const;
    // The error line of the run (code 30, line 0 or more); empty text and
    // line -2 when there was none.
    std::pair<int32_t, std::string> Error() const;
    // The output line of the run (code 30, line -1); empty when none came.
    std::string Output() const;

    // Request bytes for the raw form.
    static void AppendRequest(std::vector<uint8_t>& out, int64_t code, int64_t size,
                              const void* payload = nullptr, size_t payloadSize = 0);

private:
    std::string pipeName_;
};

// Starts an interpreter program with the arguments (no shell), standard
// input on /dev/null. The process id, or -1.
pid_t StartHost(const std::string& program, const std::vector<std::string>& args);
// Waits up to ms for the child to end; true when it ended.
bool WaitForExit(pid_t pid, int ms, int* status = nullptr);
// Ends a child that is still running and reaps it.
void StopHost(pid_t pid);

} // namespace vortest
