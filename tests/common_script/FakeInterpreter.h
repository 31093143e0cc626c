// A stand-in for an interpreter program: listens on an interpreter's
// socket, takes one editor connection, records the three requests and then
// replays a script of messages, reply reads and pauses, as a well-behaved
// or a misbehaving peer would.
#pragma once

#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vortest {

// Little-endian payload builder.
class Payload {
public:
    Payload& D(double v);
    Payload& I(int32_t v);
    // The text and its NUL.
    Payload& S(const std::string& text);
    // The text in a NUL-padded field of `width` bytes.
    Payload& Field(const std::string& text, size_t width);
    Payload& Matrix(double m11, double m12, double m21, double m22, double dx, double dy);
    std::vector<uint8_t> bytes;
};

struct FakeStep {
    enum Kind { Send, SendRaw, ReadReply, Pause, HoldOpen } kind = Send;
    int32_t code = 0;
    std::vector<uint8_t> payload;   // Send: the payload; SendRaw: bytes as they are
    int ms = 0;                     // Pause, HoldOpen (until the editor closes, at most ms)
};

class TFakeInterpreter {
public:
    explicit TFakeInterpreter(std::string pipeName = ScriptPipeProtocol::kPipeVuR);
    ~TFakeInterpreter();

    TFakeInterpreter& Send(int32_t code, const Payload& p = {});
    TFakeInterpreter& SendRaw(std::vector<uint8_t> bytes);
    TFakeInterpreter& ReadReply();
    TFakeInterpreter& Pause(int ms);
    TFakeInterpreter& HoldOpen(int ms);
    // An error line (line >= 0) or an output line (line < 0).
    TFakeInterpreter& TextLine(int32_t line, const std::string& text);

    // Listens and serves one connection in a thread of its own.
    void Start();
    // Waits for the connection to end. An editor that never connects or
    // never finishes is cut off after `bound`, and the test fails instead of
    // hanging.
    void Join(std::chrono::milliseconds bound = std::chrono::minutes(2));

    // What the editor sent.
    ScriptPipeProtocol::ScriptRequests Requests;
    bool GotRequests = false;
    std::vector<std::vector<ScriptPipeProtocol::ScriptPolygon>> Replies;

private:
    void Serve();

    std::string pipe_;
    std::vector<FakeStep> steps_;
    ScriptPipeProtocol::TScriptListener listener_;
    std::thread thread_;
    std::atomic<bool> listening_{false};
    // The connection being served, and whether the conversation is over.
    std::mutex mutex_;
    std::condition_variable ended_;
    int fd_ = -1;
    bool done_ = false;
};

} // namespace vortest
