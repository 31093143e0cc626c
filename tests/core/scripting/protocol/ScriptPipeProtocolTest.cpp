/*
 * Pins down the byte format on the socket between the editor and a script interpreter, and how its
 * readers take damaged input. Headers, numbers and folder names are encoded and decoded in plain
 * arrays. The other tests write at one end of a connected socket pair and read at the other,
 * mostly in a single thread, which works because the few bytes written fit in the socket's buffer.
 * Closing the writing end turns data cut short into a failed read; with the peer still connected,
 * the reader would wait for more.
 */
#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using namespace ScriptPipeProtocol;

namespace {

// Owns both descriptors, with -1 for one that is closed or was never opened. Closing sets it back
// to -1, so a test can end one side early without the destructor closing that number again.
struct SocketPair {
    int a = -1, b = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
    ~SocketPair()
    {
        CloseA();
        CloseB();
    }
    void CloseA()
    {
        if (a >= 0)
            ::close(a);
        a = -1;
    }
    void CloseB()
    {
        if (b >= 0)
            ::close(b);
        b = -1;
    }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> v)
{
    std::vector<uint8_t> out;
    for (int x : v)
        out.push_back(static_cast<uint8_t>(x));
    return out;
}

// The size goes into the header as given and is not compared with the payload, so a test can
// announce 100 bytes and append three.
void AppendRequest(std::vector<uint8_t>& out, int64_t code, int64_t size, const std::string& payload = {})
{
    uint8_t h[kRequestHeaderSize];
    EncodeRequestHeader({code, size}, h);
    out.insert(out.end(), h, h + sizeof h);
    out.insert(out.end(), payload.begin(), payload.end());
}

} // namespace

TEST(ScriptPipeProtocol, HeadersAreLittleEndianBytes)
{
    uint8_t req[16];
    EncodeRequestHeader({srTimeout, 0x0102030405060708LL}, req);
    // Eight bytes of code, 31, then eight of size, lowest byte first. A message header is smaller
    // and the other way round: four bytes of size, then four of code.
    EXPECT_EQ(std::vector<uint8_t>(req, req + 16),
              Bytes({31, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
    const ScriptRequestHeader back = DecodeRequestHeader(req);
    EXPECT_EQ(back.code, srTimeout);
    EXPECT_EQ(back.size, 0x0102030405060708LL);

    uint8_t msg[8];
    EncodeMessageHeader({44, smWire}, msg);
    EXPECT_EQ(std::vector<uint8_t>(msg, msg + 8), Bytes({44, 0, 0, 0, 6, 0, 0, 0}));
    EncodeMessageHeader({-1, 0x7FFFFFFF}, msg);
    EXPECT_EQ(std::vector<uint8_t>(msg, msg + 8), Bytes({255, 255, 255, 255, 255, 255, 255, 127}));
}

TEST(ScriptPipeProtocol, DoublesAtUnalignedOffsets)
{
    uint8_t buf[20] = {};
    PutDouble(buf + 4, 1.0);
    EXPECT_EQ(std::vector<uint8_t>(buf + 4, buf + 12), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // The odd offset matters: the double covers bytes 5 to 12 and the integer below bytes 13 to
    // 16, so its top byte, 0xFF for -2, is buf[16].
    PutDouble(buf + 5, -2.5e-300);
    EXPECT_EQ(GetDouble(buf + 5), -2.5e-300);
    PutInt32(buf + 13, -2);
    EXPECT_EQ(GetInt32(buf + 13), -2);
    EXPECT_EQ(buf[16], 0xFF);
}

TEST(ScriptPipeProtocol, FolderPayload)
{
    const std::vector<uint8_t> enc = EncodeFolderPayload(u"/d\u00e4/");
    // UTF-16 with the low byte first and a two-byte NUL: the a-umlaut is E4 00 here and C3 A4 in
    // the UTF-8 that decoding gives. An empty folder therefore still takes two bytes.
    EXPECT_EQ(enc, Bytes({'/', 0, 'd', 0, 0xE4, 0, '/', 0, 0, 0}));
    EXPECT_EQ(DecodeFolderPayload(enc.data(), enc.size()), "/d\xC3\xA4/");
    EXPECT_EQ(EncodeFolderPayload(u"").size(), 2u);

    // The pair D83D DE00 is U+1F600, four bytes in UTF-8. A surrogate without its partner becomes
    // U+FFFD (EF BF BD), and the x after it must survive.
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    } cases[] = {
        {Bytes({'a', 0, 'b', 0, 'c'}), "ab"},              // odd size: the last byte is no character
        {Bytes({'a', 0, 'b', 0}), "ab"},                   // no NUL
        {Bytes({'a', 0, 0, 0, 'b', 0}), "a"},              // stops at the NUL
        {Bytes({0x3D, 0xD8, 0x00, 0xDE, 0, 0}), "\xF0\x9F\x98\x80"}, // a surrogate pair
        {Bytes({0x3D, 0xD8, 'x', 0}), "\xEF\xBF\xBDx"},    // an unpaired surrogate
        {Bytes({0x00, 0xDE}), "\xEF\xBF\xBD"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFolderPayload(c.bytes.data(), c.bytes.size()), c.text);
}

TEST(ScriptPipeProtocol, ReadsWholeHeadersOverShortReads)
{
    SocketPair sp;
    uint8_t h[16];
    EncodeRequestHeader({srScript, 12345}, h);
    std::thread writer([&] {
        // Sends the 16 bytes as 5, 5, 5 and 1 with pauses, so a reader that took one short read
        // for the whole header would fail.
        for (int i = 0; i < 16; i += 5) {
            WriteAll(sp.b, h + i, std::min(5, 16 - i));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        WriteAll(sp.b, h, 7);
        sp.CloseB();
    });
    ScriptRequestHeader got;
    ASSERT_TRUE(ReadRequestHeader(sp.a, got));
    EXPECT_EQ(got.code, srScript);
    EXPECT_EQ(got.size, 12345);
    // End of stream inside the next header is a failed read.
    EXPECT_FALSE(ReadRequestHeader(sp.a, got));
    writer.join();
}

TEST(ScriptPipeProtocol, WritingToAPeerThatLeftFailsWithoutKillingTheProcess)
{
    SocketPair sp;
    sp.CloseB();
    std::vector<uint8_t> big(1 << 20, 7);
    // By default a write to a stream socket whose peer has closed raises SIGPIPE, which ends the
    // process. The write functions must keep that signal away and return false, or the whole test
    // program would stop here.
    EXPECT_FALSE(WriteMessage(sp.a, smPoly, big.data(), big.size()));
    EXPECT_FALSE(WriteAll(sp.a, big.data(), 1));
}

TEST(ScriptPipeProtocol, MessageIsHeaderThenPayload)
{
    SocketPair sp;
    const uint8_t payload[3] = {'a', 'b', 0};
    ASSERT_TRUE(WriteMessage(sp.a, smLayer, payload, 3));
    ASSERT_TRUE(WriteMessage(sp.a, smDefFinish, nullptr, 0));
    // Bytes already sent stay readable after the close, so both messages still arrive and only the
    // third header read meets the end of the stream.
    sp.CloseA();
    ScriptMessageHeader h;
    ASSERT_TRUE(ReadMessageHeader(sp.b, h));
    EXPECT_EQ(h.size, 3);
    EXPECT_EQ(h.code, smLayer);
    uint8_t got[3];
    ASSERT_TRUE(ReadExact(sp.b, got, 3));
    ASSERT_TRUE(ReadMessageHeader(sp.b, h));
    EXPECT_EQ(h.size, 0);
    EXPECT_EQ(h.code, smDefFinish);
    EXPECT_FALSE(ReadMessageHeader(sp.b, h));
}

TEST(ScriptPipeProtocol, ReadsTheThreeRequests)
{
    const std::string script = "print(1)";
    const std::vector<uint8_t> folder = EncodeFolderPayload(u"/tmp/x/");
    const std::string folderBytes(folder.begin(), folder.end());

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        bool hasFolder;
        std::string folder;
        bool hasTimeout;
        int64_t timeout;
        std::string script;
    };
    std::vector<Case> cases;
    {
        Case c{"normal", {}, true, true, "/tmp/x/", true, 300, script};
        AppendRequest(c.bytes, srScript, 9, script + '\0');
        AppendRequest(c.bytes, srFolder, static_cast<int64_t>(folder.size()), folderBytes);
        AppendRequest(c.bytes, srTimeout, 300);
        cases.push_back(c);
    }
    {
        // The first code is not examined; size 0 folder and time-out 0.
        Case c{"zero sizes", {}, true, false, "", true, 0, script};
        AppendRequest(c.bytes, 77, 9, script + '\0');
        // A folder of size 0 counts as none given, whereas a time-out of 0 is a value that was
        // given: hasFolder is false, hasTimeout true.
        AppendRequest(c.bytes, srFolder, 0);
        AppendRequest(c.bytes, srTimeout, 0);
        cases.push_back(c);
    }
    {
        // Not a folder request: its payload stays unread and the bytes that
        // follow are the third header.
        Case c{"no folder", {}, true, false, "", true, 555, script};
        AppendRequest(c.bytes, srScript, 9, script + '\0');
        std::vector<uint8_t> third;
        AppendRequest(third, srTimeout, 555);
        // The 16 bytes of payload are a complete time-out header. Since they are left unread, the
        // third header read finds 555 there.
        AppendRequest(c.bytes, 29, 16, std::string(third.begin(), third.end()));
        cases.push_back(c);
    }
    {
        Case c{"negative time-out", {}, true, true, "/tmp/x/", false, 0, script};
        AppendRequest(c.bytes, srScript, 9, script + '\0');
        AppendRequest(c.bytes, srFolder, static_cast<int64_t>(folder.size()), folderBytes);
        AppendRequest(c.bytes, srTimeout, -5);
        cases.push_back(c);
    }
    {
        Case c{"other third code", {}, true, true, "/tmp/x/", false, 0, script};
        AppendRequest(c.bytes, srScript, 9, script + '\0');
        AppendRequest(c.bytes, srFolder, static_cast<int64_t>(folder.size()), folderBytes);
        // No payload follows the announced 100 bytes, and the read still succeeds, so a third
        // request of another kind is not waited for.
        AppendRequest(c.bytes, srFolder, 100);
        cases.push_back(c);
    }
    {
        // A script without its NUL still ends in one.
        Case c{"no NUL", {}, true, false, "", true, 1, "abc"};
        AppendRequest(c.bytes, srScript, 3, "abc");
        AppendRequest(c.bytes, srFolder, 0);
        AppendRequest(c.bytes, srTimeout, 1);
        cases.push_back(c);
    }
    {
        Case c{"script cut short", {}, false, false, "", false, 0, ""};
        AppendRequest(c.bytes, srScript, 100, "abc");
        cases.push_back(c);
    }
    {
        Case c{"third header missing", {}, false, false, "", false, 0, ""};
        AppendRequest(c.bytes, srScript, 1, std::string(1, '\0'));
        AppendRequest(c.bytes, srFolder, 0);
        cases.push_back(c);
    }
    {
        Case c{"negative script size", {}, false, false, "", false, 0, ""};
        // Both later requests are valid, so only the size can make this fail. Taken as an unsigned
        // length, -1 would be enormous.
        AppendRequest(c.bytes, srScript, -1);
        AppendRequest(c.bytes, srFolder, 0);
        AppendRequest(c.bytes, srTimeout, 0);
        cases.push_back(c);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair sp;
        ASSERT_TRUE(WriteAll(sp.b, c.bytes.data(), c.bytes.size()));
        sp.CloseB();
        ScriptRequests r;
        ASSERT_EQ(ReadScriptRequests(sp.a, r), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(r.script, c.script);
        EXPECT_EQ(r.script.c_str()[r.script.size()], '\0');
        EXPECT_EQ(r.hasFolder, c.hasFolder);
        EXPECT_EQ(r.folder, c.folder);
        EXPECT_EQ(r.hasTimeout, c.hasTimeout);
        EXPECT_EQ(r.timeoutMs, c.timeout);
    }
}

TEST(ScriptPipeProtocol, OversizedRequestsEndTheConnectionUnread)
{
    for (int64_t size : {kMaxScriptSize + 1, int64_t(1) << 62}) {
        SocketPair sp;
        // The peer stays connected: reading the payload would wait forever.
        timeval tv{60, 0};
        ::setsockopt(sp.a, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::vector<uint8_t> bytes;
        AppendRequest(bytes, srScript, size);
        WriteAll(sp.b, bytes.data(), bytes.size());
        const auto start = std::chrono::steady_clock::now();
        ScriptRequests r;
        EXPECT_FALSE(ReadScriptRequests(sp.a, r));
        // A reader that waited for the payload would also return false, but after the 60 s receive
        // time-out; the elapsed time tells the two apart.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    SocketPair sp;
    timeval tv{5, 0};
    ::setsockopt(sp.a, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<uint8_t> bytes;
    AppendRequest(bytes, srScript, 1, std::string(1, '\0'));
    AppendRequest(bytes, srFolder, kMaxFolderSize + 2);
    WriteAll(sp.b, bytes.data(), bytes.size());
    ScriptRequests r;
    EXPECT_FALSE(ReadScriptRequests(sp.a, r));
}

TEST(ScriptPipeProtocol, QueryReply)
{
    // The first polygon repeats its starting point and the second does not; both must come back as
    // sent, with no point added or dropped.
    const std::vector<ScriptPolygon> polys = {
        {{0, 0}, {1.5, 0}, {1.5, 2}, {0, 0}},
        {{-3, -4}, {5, 6}, {7, 8}},
    };
    {
        SocketPair sp;
        ASSERT_TRUE(WriteQueryReply(sp.b, polys));
        std::vector<ScriptPolygon> got;
        ASSERT_TRUE(ReadQueryReply(sp.a, got));
        EXPECT_EQ(got, polys);
    }
    {
        // An empty area is answered by a lone count of 0.
        SocketPair sp;
        ASSERT_TRUE(WriteQueryReply(sp.b, {}));
        sp.CloseB();
        uint8_t buf[8];
        // The read asks for eight bytes, so a result of 4 shows that nothing follows the count.
        EXPECT_EQ(::read(sp.a, buf, sizeof buf), 4);
        EXPECT_EQ(GetInt32(buf), 0);
    }
    {
        // Any count of 0 or less ends the reply.
        SocketPair sp;
        uint8_t neg[4];
        PutInt32(neg, -7);
        WriteAll(sp.b, neg, 4);
        // Starts with a polygon in it, so that an ending count must also clear what the caller
        // passed in.
        std::vector<ScriptPolygon> got{{{1, 1}}};
        ASSERT_TRUE(ReadQueryReply(sp.a, got));
        EXPECT_TRUE(got.empty());
    }
    {
        SocketPair sp;
        uint8_t huge[4];
        PutInt32(huge, kMaxReplyPoints + 1);
        WriteAll(sp.b, huge, 4);
        sp.CloseB();
        std::vector<ScriptPolygon> got;
        EXPECT_FALSE(ReadQueryReply(sp.a, got));
    }
    {
        // A reply cut short is a failed read.
        SocketPair sp;
        uint8_t count[4];
        PutInt32(count, 3);
        WriteAll(sp.b, count, 4);
        WriteAll(sp.b, count, 4);
        sp.CloseB();
        std::vector<ScriptPolygon> got;
        EXPECT_FALSE(ReadQueryReply(sp.a, got));
    }
}
