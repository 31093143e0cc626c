/*
 * Collects steps through chained calls, then plays them to one editor connection on a thread of
 * its own. The steps must be added before Start(), as Serve() walks them without a lock. Requests,
 * GotRequests and Replies are filled by that thread, so they are to be read after Join(). mutex_
 * guards fd_ and done_, through which Join() can cut off a conversation that runs past its bound.
 */
#include "common_script/FakeInterpreter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ScriptPipeProtocol;

namespace vortest {

Payload& Payload::D(double v)
{
    uint8_t b[8];
    PutDouble(b, v);
    bytes.insert(bytes.end(), b, b + 8);
    return *this;
}

Payload& Payload::I(int32_t v)
{
    uint8_t b[4];
    PutInt32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
}

Payload& Payload::S(const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return *this;
}

Payload& Payload::Field(const std::string& text, size_t width)
{
    // The last byte stays NUL, so longer text is cut: "abcdef" in a width of 4 gives a, b, c and
    // NUL.
    std::vector<uint8_t> f(width, 0);
    for (size_t k = 0; k < text.size() && k + 1 < width; ++k)
        f[k] = static_cast<uint8_t>(text[k]);
    bytes.insert(bytes.end(), f.begin(), f.end());
    return *this;
}

Payload& Payload::Matrix(double m11, double m12, double m21, double m22, double dx, double dy)
{
    return D(m11).D(m12).D(m21).D(m22).D(dx).D(dy);
}

TFakeInterpreter::TFakeInterpreter(std::string pipeName) : pipe_(std::move(pipeName)) {}

TFakeInterpreter::~TFakeInterpreter()
{
    // Wakes a thread still waiting in accept, so that Join() need not sit out its bound for an
    // editor that never came.
    listener_.Abandon();
    Join();
}

TFakeInterpreter& TFakeInterpreter::Send(int32_t code, const Payload& p)
{
    FakeStep s;
    s.code = code;
    s.payload = p.bytes;
    steps_.push_back(std::move(s));
    return *this;
}

TFakeInterpreter& TFakeInterpreter::SendRaw(std::vector<uint8_t> bytes)
{
    FakeStep s;
    s.kind = FakeStep::SendRaw;
    s.payload = std::move(bytes);
    steps_.push_back(std::move(s));
    return *this;
}

TFakeInterpreter& TFakeInterpreter::ReadReply()
{
    FakeStep s;
    s.kind = FakeStep::ReadReply;
    steps_.push_back(s);
    return *this;
}

TFakeInterpreter& TFakeInterpreter::Pause(int ms)
{
    FakeStep s;
    s.kind = FakeStep::Pause;
    s.ms = ms;
    steps_.push_back(s);
    return *this;
}

TFakeInterpreter& TFakeInterpreter::HoldOpen(int ms)
{
    FakeStep s;
    s.kind = FakeStep::HoldOpen;
    s.ms = ms;
    steps_.push_back(s);
    return *this;
}

TFakeInterpreter& TFakeInterpreter::TextLine(int32_t line, const std::string& text)
{
    return Send(smTextLine, Payload().I(line).S(text));
}

void TFakeInterpreter::Start()
{
    // Listening begins on the caller's thread; when it fails, no thread is made and Join() returns
    // at once.
    if (!listener_.Listen(pipe_))
        return;
    thread_ = std::thread([this] { Serve(); });
}

void TFakeInterpreter::Join(std::chrono::milliseconds bound)
{
    if (!thread_.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ended_.wait_for(lock, bound, [this] { return done_; })) {
            ADD_FAILURE() << "the conversation with the fake interpreter did not end within " << bound.count()
                          << " ms";
            // Wakes the thread in accept, or in a read or write of the
            // connection, still open while done_ is clear.
            listener_.Abandon();
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
        }
    }
    // Joined only after the lock is released, as Serve() needs mutex_ to set done_.
    thread_.join();
}

void TFakeInterpreter::Serve()
{
    const int fd = listener_.AcceptOne();
    const auto finish = [this, fd] {
        {
            // done_ is set before the close: Join() shuts fd_ down only while done_ is clear, and
            // once closed the number may belong to another file.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        if (fd >= 0)
            ::close(fd);
        ended_.notify_all();
    };
    if (fd < 0) {
        finish();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = fd;
    }
    // The steps are played even when this gives false.
    GotRequests = ReadScriptRequests(fd, Requests);
    for (const FakeStep& s : steps_) {
        switch (s.kind) {
        case FakeStep::Send: WriteMessage(fd, s.code, s.payload.data(), s.payload.size()); break;
        case FakeStep::SendRaw: WriteAll(fd, s.payload.data(), s.payload.size()); break;
        case FakeStep::ReadReply: {
            std::vector<ScriptPolygon> reply;
            ReadQueryReply(fd, reply);
            // Stored whether or not the read succeeded, so Replies keeps one entry for each
            // ReadReply step played, in order.
            Replies.push_back(std::move(reply));
            break;
        }
        case FakeStep::Pause: std::this_thread::sleep_for(std::chrono::milliseconds(s.ms)); break;
        case FakeStep::HoldOpen: {
            // Until the editor shuts its end.
            pollfd p{fd, POLLIN, 0};
            // poll wakes for data and for a close alike; data is dropped until read no longer
            // returns a byte.
            if (::poll(&p, 1, s.ms) > 0) {
                char c;
                while (::read(fd, &c, 1) > 0) {
                }
            }
            break;
        }
        }
    }
    finish();
}

} // namespace vortest
