#include "core/scripting/protocol/ScriptPipeSocket.h"
#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include "common/TestSupport.h"
#include "common_script/FakeEditor.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace ScriptPipeProtocol;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Each test gets a runtime folder of its own, so that nothing here meets a
// real interpreter or another test program.
class ScriptPipeSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_RUNTIME_DIR", tmp.Path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    mode_t Mode(const fs::path& p)
    {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    vortest::TempDir tmp;
};

// A socket file that nobody listens on any more.
void MakeStaleSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

} // namespace

TEST_F(ScriptPipeSocket, SocketsLiveInThePrivateFolder)
{
    EXPECT_EQ(ScriptSocketPath(kPipeLua), (tmp.Path() / "vorant" / "vorant_lua").string());
    EXPECT_EQ(Mode(tmp.Path() / "vorant"), 0700u);

    // Without a private folder there is no socket: a symbolic link in its
    // place is refused.
    fs::remove(tmp.Path() / "vorant");
    fs::create_directory(tmp.Path() / "elsewhere");
    fs::create_directory_symlink(tmp.Path() / "elsewhere", tmp.Path() / "vorant");
    EXPECT_EQ(ScriptSocketPath(kPipePython), "");

    // A private folder too long for a socket address keeps the sockets in
    // a short folder of ours under the temporary folder.
    ::setenv("XDG_RUNTIME_DIR", (tmp.Path() / std::string(120, 'x')).c_str(), 1);
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    fs::create_directory(tmp.Path() / std::string(120, 'x'));
    const fs::path socket = ScriptSocketPath(kPipeLua);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(socket.parent_path().parent_path(), tmp.Path());
    EXPECT_EQ(socket.filename(), "vorant_lua");
    EXPECT_EQ(Mode(socket.parent_path()), 0700u);
}

TEST_F(ScriptPipeSocket, ListensOnlyWhileWaiting)
{
    const std::string path = ScriptSocketPath(kPipeLua);
    TScriptListener listener;
    ASSERT_TRUE(listener.Listen(kPipeLua));
    EXPECT_EQ(Mode(path), static_cast<mode_t>(S_IFSOCK | 0600) & 07777);
    EXPECT_TRUE(fs::is_socket(path));

    auto client = std::async(std::launch::async, [] { return ConnectScriptSocket(kPipeLua, vortest::kEventWaitMs); });
    const int server = listener.AcceptOne();
    const int c = client.get();
    ASSERT_GE(server, 0);
    ASSERT_GE(c, 0);
    // Between connections no socket exists.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(WriteMessage(server, smDefFinish, nullptr, 0));
    ScriptMessageHeader h;
    EXPECT_TRUE(ReadMessageHeader(c, h));
    EXPECT_EQ(h.code, smDefFinish);
    ::close(server);
    ::close(c);

    // Nobody listens now: the client gives up after its wait.
    const auto start = Clock::now();
    EXPECT_EQ(ConnectScriptSocket(kPipeLua, 150), -1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(ScriptPipeSocket, ClientWaitsForTheServer)
{
    // The client waits long enough for a loaded machine to bring the server.
    auto client = std::async(std::launch::async, [] { return ConnectScriptSocket(kPipeLua, vortest::kEventWaitMs); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    TScriptListener listener;
    ASSERT_TRUE(listener.Listen(kPipeLua));
    const int server = listener.AcceptOne();
    const int c = client.get();
    EXPECT_GE(server, 0);
    EXPECT_GE(c, 0);
    ::close(server);
    ::close(c);
}

TEST_F(ScriptPipeSocket, StaleSocketFileIsRemovedFirst)
{
    const std::string path = ScriptSocketPath(kPipeLua);
    MakeStaleSocket(path);
    ASSERT_TRUE(fs::exists(path));
    const auto start = Clock::now();
    TScriptListener listener;
    ASSERT_TRUE(listener.Listen(kPipeLua));
    // A socket file left in place would make it wait and try again for ever.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    auto client = std::async(std::launch::async, [] { return ConnectScriptSocket(kPipeLua, vortest::kEventWaitMs); });
    const int server = listener.AcceptOne();
    EXPECT_GE(server, 0);
    ::close(server);
    ::close(client.get());
}

TEST_F(ScriptPipeSocket, SecondServerWaitsWhileTheFirstListens)
{
    TScriptListener first;
    ASSERT_TRUE(first.Listen(kPipeLua));
    TScriptListener second;
    auto listening = std::async(std::launch::async, [&] { return second.Listen(kPipeLua); });
    EXPECT_EQ(listening.wait_for(std::chrono::milliseconds(350)), std::future_status::timeout);

    // The waiting server took no connection away from the first: the
    // editor's connection is the one the first accepts.
    auto client = std::async(std::launch::async, [] { return ConnectScriptSocket(kPipeLua, vortest::kEventWaitMs); });
    const int server = first.AcceptOne();
    ASSERT_GE(server, 0);
    const int c = client.get();
    ASSERT_GE(c, 0);
    EXPECT_TRUE(WriteMessage(server, smDefFinish, nullptr, 0));
    ScriptMessageHeader h;
    EXPECT_TRUE(ReadMessageHeader(c, h));
    // The first one's connection takes its socket away; the second then binds.
    EXPECT_EQ(listening.wait_for(std::chrono::milliseconds(vortest::kEventWaitMs)), std::future_status::ready);
    EXPECT_TRUE(listening.get());
    ::close(server);
    ::close(c);
}

TEST_F(ScriptPipeSocket, AbandonWakesTheWaitAndRemovesTheSocket)
{
    const std::string path = ScriptSocketPath(kPipeLua);
    TScriptListener listener;
    ASSERT_TRUE(listener.Listen(kPipeLua));
    auto accepted = std::async(std::launch::async, [&] { return listener.AcceptOne(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.Abandon();
    ASSERT_EQ(accepted.wait_for(std::chrono::milliseconds(vortest::kEventWaitMs)), std::future_status::ready);
    EXPECT_EQ(accepted.get(), -1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(listener.Listen(kPipeLua));
}

TEST_F(ScriptPipeSocket, FakeEditorAnswersQueriesFromItsFixture)
{
    TScriptListener listener;
    ASSERT_TRUE(listener.Listen(kPipeLua));
    std::thread interpreter([&] {
        const int fd = listener.AcceptOne();
        ScriptRequests r;
        ASSERT_TRUE(ReadScriptRequests(fd, r));
        EXPECT_EQ(r.script, "the script");
        EXPECT_EQ(r.folder, "/f/");
        EXPECT_EQ(r.timeoutMs, 250);
        uint8_t area[kQuerySize];
        for (int i = 0; i < 4; ++i)
            PutDouble(area + 8 * i, i + 0.5);
        WriteMessage(fd, smQuery, area, sizeof area);
        std::vector<ScriptPolygon> reply;
        EXPECT_TRUE(ReadQueryReply(fd, reply));
        EXPECT_EQ(reply.size(), 1u);
        WriteMessage(fd, smClearTransform, nullptr, 0);
        ::close(fd);
    });
    vortest::TFakeEditor editor;
    editor.QueryFixture = {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}};
    vortest::ScriptRunOptions options;
    options.folder = u"/f/";
    options.timeoutMs = 250;
    ASSERT_TRUE(editor.Run("the script", options));
    interpreter.join();
    EXPECT_TRUE(editor.EndedCleanly);
    ASSERT_EQ(editor.Messages.size(), 2u);
    ASSERT_EQ(editor.Queries.size(), 1u);
    EXPECT_EQ(editor.Queries[0], (std::array<double, 4>{0.5, 1.5, 2.5, 3.5}));
    EXPECT_EQ(editor.Messages[1].code, smClearTransform);
}
