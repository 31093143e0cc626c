/*
 * Checks the byte layout of the messages that the Send functions write to the global PipeHandle,
 * by reading them back from the other end of a socket pair. The fixture makes a fresh pair for
 * each test, and One runs a writer and then takes one header and its payload off the stream. The
 * tests compare the message code, the payload size and the fields at fixed byte offsets. The last
 * two tests leave that pattern: one counts raw bytes, the other closes the reading end before
 * writing.
 */
#include "hosts/lua/ScriptMessageWriter.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "common_script/FakeEditor.h"

#include <atomic>
#include <signal.h>
#include <functional>
#include <string>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ScriptPipeProtocol;
using vortest::ScriptMessage;

namespace {

// The writers write to PipeHandle; the test reads the other end.
class ScriptMessageWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        PipeHandle = fds[0];
        peer = fds[1];
    }
    void TearDown() override
    {
        if (PipeHandle >= 0)
            ::close(PipeHandle);
        // PipeHandle is global and outlives the fixture, so a stale number left here could later
        // name some unrelated descriptor.
        PipeHandle = -1;
        ::close(peer);
    }

    // Runs the writer and reads back exactly one message.
    ScriptMessage One(const std::function<void()>& write)
    {
        // The write finishes before reading starts, on the same thread, so a message must fit in
        // the socket's buffer. Larger ones need a reader running alongside.
        write();
        ScriptMessage m;
        ScriptMessageHeader h;
        EXPECT_TRUE(ReadMessageHeader(peer, h));
        m.code = h.code;
        m.payload.resize(static_cast<size_t>(h.size));
        EXPECT_TRUE(ReadExact(peer, m.payload.data(), m.payload.size()));
        return m;
    }

    int peer = -1;
};

const double kMatrix[6] = {1, 2, 3, 4, 5, 6};
// Three x, y pairs mixing fractions, signs and very large and small magnitudes, so any rounding or
// narrowing to float on the way would show.
const double kPoints[6] = {1.5, -2.5, 3, 4, 5e9, -6e-9};

} // namespace

TEST_F(ScriptMessageWriterTest, CodesSizesAndFields)
{
    struct Case {
        const char* what;
        std::function<void()> write;
        int32_t code;
        // Payload bytes without the 8-byte header. Texts count their terminating zero: "Hi" after
        // a matrix is 6 * 8 + 3 = 51, and "oops" after a 4-byte line number is 4 + 5 = 9.
        size_t size;
        std::vector<double> doubles; // expected doubles from offset 0
    };
    const std::vector<Case> cases = {
        {"rect", [] { SendRect(1, 2, 3, 4); }, smRect, 32, {1, 2, 3, 4}},
        {"box", [] { SendBox(1, 2, 3, 4, 45); }, smBox, 40, {1, 2, 3, 4, 45}},
        {"trapezoid", [] { SendTrapezoid(1, 2, 3, 4, 5, 6, 7, 8); }, smTrapezoid, 64, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"rpoly", [] { SendRPoly(1, 2, 3, 4, 6); }, smRPoly, 40, {1, 2, 3, 4}},
        {"poly", [] { SendPoly(3, kPoints); }, smPoly, 48, {1.5, -2.5, 3, 4, 5e9, -6e-9}},
        {"empty poly", [] { SendPoly(0, nullptr); }, smPoly, 0, {}},
        {"circle", [] { SendCircle(1, 2, 3); }, smCircle, 24, {1, 2, 3}},
        {"arc", [] { SendArc(1, 2, 3, 4, 5, 6, 32, 1, 0); }, smArc, 64, {1, 2, 3, 4, 5, 6}},
        {"ring", [] { SendRing(1, 2, 3, 4); }, smRing, 32, {1, 2, 3, 4}},
        {"arc wire", [] { SendArcWire(1, 2, 3, 4, 5, 6, 7, 2, 64, 1, 1); }, smArcWire, 72, {1, 2, 3, 4, 5, 6, 7}},
        {"snap node", [] { SendSnapNode(1, 2, 90); }, smSnapNode, 24, {1, 2, 90}},
        {"apply transform", [] { SendApplyTransform(kMatrix); }, smApplyTransform, 48, {1, 2, 3, 4, 5, 6}},
        {"clear transform", [] { SendClearTransform(); }, smClearTransform, 0, {}},
        {"def finish", [] { SendDefFinish(); }, smDefFinish, 0, {}},
        {"route grid", [] { SendRouteGrid(1, 2, 3, 4, 5, 6); }, smRouteGrid, 48, {1, 2, 3, 4, 5, 6}},
        {"text", [] { SendText("Hi", kMatrix); }, smText, 51, {1, 2, 3, 4, 5, 6}},
        {"symbol", [] { SendSymbol("Cell", kMatrix); }, smSymbol, 53, {1, 2, 3, 4, 5, 6}},
        {"parameter", [] { SendParameter("width", 2.5); }, smParameter, 14, {2.5}},
        {"array", [] { SendArray(1, 2, 3, 4, 5, 6, 7, 8, true, "A"); }, smArray, 136, {1, 2, 3, 4, 5, 6, 7, 8, 1}},
        {"layer", [] { SendLayer("#5/2"); }, smLayer, 5, {}},
        {"def start", [] { SendDefStart("Sym"); }, smDefStart, 4, {}},
        {"text line", [] { SendTextLine("oops", 12); }, smTextLine, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptMessage m = One(c.write);
        EXPECT_EQ(m.code, c.code);
        EXPECT_EQ(m.payload.size(), c.size);
        // Only the leading doubles are compared. Integers behind them, as in the arc or the rpoly,
        // are left to the next test.
        EXPECT_EQ(m.Doubles(0, c.doubles.size()), c.doubles);
    }
}

TEST_F(ScriptMessageWriterTest, IntegerFieldsAndTexts)
{
    // 70000 does not fit in 16 bits, so this shows that the count travels as a full 32-bit
    // integer. The four zero bytes after it, at 36, round the payload up to 40.
    ScriptMessage m = One([] { SendRPoly(1, 2, 3, 4, 70000); });
    EXPECT_EQ(m.Int(32), 70000);
    EXPECT_EQ(m.Int(36), 0);

    m = One([] { SendArc(1, 2, 3, 4, 5, 6, 32, 1, 0); });
    EXPECT_EQ(m.Int(48), 32);
    EXPECT_EQ(m.Int(52), 1);
    EXPECT_EQ(m.Int(56), 0);
    // Six doubles and three integers end at byte 60; a zero integer fills the payload up to 64.
    EXPECT_EQ(m.Int(60), 0);

    m = One([] { SendArcWire(1, 2, 3, 4, 5, 6, 7, 2, 64, 1, 0); });
    EXPECT_EQ(m.Int(56), 2);
    EXPECT_EQ(m.Int(60), 64);
    EXPECT_EQ(m.Int(64), 1);
    EXPECT_EQ(m.Int(68), 0);

    // The doubles follow the 4-byte integer directly, with no alignment gap: 4 + 6 * 8 = 52.
    m = One([] { SendRouteWire(1, 2.5, -50, 1, 2, 3, 4); });
    EXPECT_EQ(m.code, smRouteWire);
    EXPECT_EQ(m.payload.size(), 52u);
    EXPECT_EQ(m.Int(0), 1);
    EXPECT_EQ(m.Doubles(4, 6), (std::vector<double>{2.5, -50, 1, 2, 3, 4}));

    m = One([] { SendText("Hi", kMatrix); });
    EXPECT_EQ(m.Text(48), "Hi");
    EXPECT_EQ(m.payload.back(), 0);
    m = One([] { SendParameter("width", 2.5); });
    EXPECT_EQ(m.Text(8), "width");
    m = One([] { SendTextLine("a\nb", -1); });
    EXPECT_EQ(m.Int(0), -1);
    EXPECT_EQ(m.Text(4), "a\nb");
    EXPECT_EQ(m.payload.back(), 0);
    m = One([] { SendLayer("\xC3\xA4rger"); });
    EXPECT_EQ(m.Text(0), "\xC3\xA4rger");
    // The first letter takes two bytes in UTF-8, the other four take one each, and the terminator
    // makes seven.
    EXPECT_EQ(m.payload.size(), 7u);
}

TEST_F(ScriptMessageWriterTest, WireWidthSitsAtByteFour)
{
    const double pts[4] = {0, 0, 10, 20};
    // The first argument, the number of points, is not sent. A reader gets it from the size: (44 -
    // 12) / 16 = 2 points.
    const ScriptMessage m = One([&] { SendWire(2, 1, 2.5, pts); });
    EXPECT_EQ(m.code, smWire);
    ASSERT_EQ(m.payload.size(), 44u);
    EXPECT_EQ(m.Int(0), 1);
    EXPECT_EQ(m.Double(4), 2.5);
    EXPECT_EQ(m.Doubles(12, 4), (std::vector<double>{0, 0, 10, 20}));
}

TEST_F(ScriptMessageWriterTest, ArrayNameField)
{
    // The name field spans bytes 72 to 135. A name of 70 characters is cut to 63, so that the last
    // byte stays a terminator.
    const std::string name70(70, 'n');
    ScriptMessage m = One([&] { SendArray(1, 2, 3, 4, 5, 6, 7, 8, false, name70.c_str()); });
    ASSERT_EQ(m.payload.size(), 136u);
    EXPECT_EQ(m.Double(64), 0.0);
    EXPECT_EQ(m.Text(72), std::string(63, 'n'));
    EXPECT_EQ(m.payload[135], 0);

    m = One([] { SendArray(1, 2, 3, 4, 5, 6, 7, 8, true, "ab"); });
    EXPECT_EQ(m.Double(16), 3.0);
    EXPECT_EQ(m.Double(24), 4.0);
    EXPECT_EQ(m.Double(64), 1.0);
    EXPECT_EQ(m.Text(72), "ab");
    // The unused rest of the field must be zeroed, not just terminated, so the loop starts right
    // at the terminator, 72 + 2 = 74.
    for (size_t i = 74; i < 136; ++i)
        EXPECT_EQ(m.payload[i], 0) << i;
}

TEST_F(ScriptMessageWriterTest, RouteLayers)
{
    std::string many;
    for (int i = 1; i <= 300; ++i)
        many += std::to_string(i) + ",";
    std::vector<int32_t> first255;
    for (int i = 1; i <= 255; ++i)
        first255.push_back(i);
    first255.push_back(-1);

    // The expected list ends in -1. An empty or unreadable item becomes 0, but a trailing comma
    // adds no item, and a number too large for 32 bits is held at the maximum. Of the 300 numbers
    // in the long text only the first 255 are kept.
    struct Case {
        std::string text;
        std::vector<int32_t> numbers;
    } cases[] = {
        {"3, 5,  7", {3, 5, 7, -1}},
        {"3,,5", {3, 0, 5, -1}},
        {"", {-1}},
        {"3,5,", {3, 5, -1}},
        {" -2,+4,x9", {-2, 4, 0, -1}},
        {"99999999999", {2147483647, -1}},
        {many, first255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        const ScriptMessage m = One([&] { SendRouteLayers(c.text.c_str()); });
        EXPECT_EQ(m.code, smRouteLayers);
        // Must stop the test on a mismatch, since the loop below reads integers at offsets up to
        // the expected size.
        ASSERT_EQ(m.payload.size(), 4 * c.numbers.size());
        std::vector<int32_t> got;
        for (size_t i = 0; i < c.numbers.size(); ++i)
            got.push_back(m.Int(4 * i));
        EXPECT_EQ(got, c.numbers);
    }

    // A null text sends nothing.
    SendRouteLayers(nullptr);
    // This message acts as a marker: had the null text sent anything, that would be read first. It
    // also gives the read below something to find, as its own writer does nothing.
    SendDefFinish();
    const ScriptMessage next = One([] {});
    EXPECT_EQ(next.code, smDefFinish);
}

TEST_F(ScriptMessageWriterTest, HeaderAndPayloadAreSeparateMessages)
{
    // The header announces exactly the payload that follows, and nothing
    // else is in between: reading header, payload, header keeps the frames.
    SendPoly(3, kPoints);
    SendClearTransform();
    SendCircle(1, 2, 3);
    ::shutdown(PipeHandle, SHUT_WR);
    // Larger than the 96 bytes expected, so the loop ends at the end of the stream and not because
    // the buffer is full.
    std::vector<uint8_t> all(4096);
    size_t total = 0;
    ssize_t n;
    while ((n = ::read(peer, all.data() + total, all.size() - total)) > 0)
        total += static_cast<size_t>(n);
    // Three headers of 8 bytes with payloads of 48, 0 and 24.
    EXPECT_EQ(total, 8 + 48 + 8 + 8 + 24u);
}

// The editor closes its end: the messages are lost without a signal that
// would end the interpreter, the connection handle is left alone, and the
// next connection carries messages again.
TEST_F(ScriptMessageWriterTest, WritingAfterTheEditorLeftIsHarmless)
{
    // Static, because a signal handler must be a plain function and its lambda can capture
    // nothing.
    static std::atomic<int> pipeSignals{0};
    ::close(peer);
    // Keeps TearDown from closing a descriptor that has since been given to something else.
    peer = -1;
    struct sigaction counting = {};
    struct sigaction previous = {};
    counting.sa_handler = [](int) { ++pipeSignals; };
    ::sigemptyset(&counting.sa_mask);
    // A counting handler makes a raised SIGPIPE visible; the default action would end the test
    // program, and ignoring the signal would hide it.
    ASSERT_EQ(::sigaction(SIGPIPE, &counting, &previous), 0);
    pipeSignals = 0;
    const int handle = PipeHandle;
    std::vector<double> pts(200000, 1.0);
    // Sends 1.6 MB into the closed connection, and the next call then writes to one already known
    // to be broken.
    SendPoly(100000, pts.data());
    SendTextLine("still alive", 0);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(pipeSignals.load(), 0);
    EXPECT_EQ(PipeHandle, handle);

    ::close(PipeHandle);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The new socket may well get the same descriptor number as the closed one, so a writer that
    // remembered the number as dead would fail here.
    PipeHandle = fds[0];
    peer = fds[1];
    const ScriptMessage m = One([] { SendTextLine("still alive", 7); });
    EXPECT_EQ(m.code, smTextLine);
    EXPECT_EQ(m.Int(0), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.payload.data()) + 4), "still alive");
}
