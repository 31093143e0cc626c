// Safe replacement of files, their temporary and backup names, and the
// per-user private folder.
#include "core/files/SafeFile.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

mode_t Mode(const fs::path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Save(const fs::path& target, const std::string& bytes)
{
    TVorSafeFile file(target.string());
    return file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// Simulated full disk for one test.
struct FullDisk {
    FullDisk(uint64_t bytes, int error) { VorFailWritesBeyond(bytes, error); }
    ~FullDisk() { VorFailWritesBeyond(0, 0); }
};

class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    vortest::TempDir tmp;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

TEST_F(PrivateFolder, UnderTheRuntimeFolder)
{
    ::setenv("XDG_RUNTIME_DIR", tmp.Path().c_str(), 1);
    EXPECT_EQ(VorPrivateFolder(), (tmp.Path() / "vorant").string());
    EXPECT_EQ(Mode(tmp.Path() / "vorant"), 0700u);

    // An existing folder that others could enter is made private.
    ::chmod((tmp.Path() / "vorant").c_str(), 0755);
    EXPECT_EQ(VorPrivateFolder(), (tmp.Path() / "vorant").string());
    EXPECT_EQ(Mode(tmp.Path() / "vorant"), 0700u);

    // A symbolic link in its place is refused, and so is a plain file.
    fs::remove(tmp.Path() / "vorant");
    fs::create_directory(tmp.Path() / "elsewhere");
    fs::create_directory_symlink(tmp.Path() / "elsewhere", tmp.Path() / "vorant");
    EXPECT_EQ(VorPrivateFolder(), "");
    fs::remove(tmp.Path() / "vorant");
    vortest::WriteFile(tmp.Path() / "vorant", "x");
    EXPECT_EQ(VorPrivateFolder(), "");
}

TEST_F(PrivateFolder, UnderTheCacheFolderWithoutRuntimeFolder)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tmp.Path() / "cache/").c_str(), 1);
    const fs::path expected = tmp.Path() / "cache" / "vorant" / "run";
    EXPECT_EQ(VorPrivateFolder(), expected.string());
    EXPECT_EQ(Mode(expected), 0700u);
    EXPECT_EQ(Mode(tmp.Path() / "cache"), 0700u);
    // Never a name in the shared temporary folder.
    EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"cache"});

    // Without a cache folder of its own, ".cache" in the home folder; a
    // relative runtime folder does not count.
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", (tmp.Path() / "home").c_str(), 1);
    fs::create_directory(tmp.Path() / "home");
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(VorPrivateFolder(), (tmp.Path() / "home" / ".cache" / "vorant" / "run").string());
    EXPECT_EQ(VorSocketFolder(), VorPrivateFolder());
}

TEST_F(PrivateFolder, AFolderAnotherUserMadeIsNeverTaken)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another owner needs root";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tmp.Path() / "cache").c_str(), 1);
    constexpr uid_t kOther = 65534;
    // The other user was first: the private folder, or the folder above it.
    for (const fs::path& planted : {tmp.Path() / "cache" / "vorant" / "run", tmp.Path() / "cache" / "vorant"}) {
        SCOPED_TRACE(planted.string());
        fs::remove_all(tmp.Path() / "cache");
        fs::create_directories(planted);
        ::chmod(planted.c_str(), 0777);
        ASSERT_EQ(::chown(planted.c_str(), kOther, kOther), 0);
        EXPECT_EQ(VorPrivateFolder(), "");
        EXPECT_EQ(VorSocketFolder(), "");
    }
}

TEST_F(PrivateFolder, SocketsGoToAShortFolderOfOursWhenThePathIsTooLong)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    const fs::path deep = tmp.Path() / std::string(60, 'c') / std::string(60, 'd');
    ::setenv("XDG_CACHE_HOME", deep.c_str(), 1);
    const std::string sockets = VorSocketFolder();
    ASSERT_FALSE(sockets.empty());
    EXPECT_EQ(fs::path(sockets).parent_path(), tmp.Path());
    EXPECT_EQ(Mode(sockets), 0700u);
    EXPECT_LT(sockets.size() + 33, sizeof(sockaddr_un::sun_path));
    // Found again through the note in the private folder.
    EXPECT_EQ(VorSocketFolder(), sockets);
    EXPECT_EQ(vortest::ReadFile(deep / "vorant" / "run" / "socket-folder"), sockets);

    // A note that leads elsewhere, or to a folder others can enter, is
    // replaced by a folder of our own.
    ::chmod(sockets.c_str(), 0755);
    const std::string fresh = VorSocketFolder();
    EXPECT_NE(fresh, sockets);
    EXPECT_EQ(Mode(fresh), 0700u);
    vortest::WriteFile(deep / "vorant" / "run" / "socket-folder", "/etc");
    EXPECT_NE(VorSocketFolder(), "/etc");
}

TEST_F(PrivateFolder, WithoutOneAFolderOfOursUnderTheTemporaryFolderStandsIn)
{
    // No runtime folder, and the cache folder is a plain file.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    vortest::WriteFile(tmp.Path() / "cache", "x");
    ::setenv("XDG_CACHE_HOME", (tmp.Path() / "cache").c_str(), 1);
    ASSERT_EQ(VorPrivateFolder(), "");
    // Names that look like ours but others can enter, or that are no
    // folder, are passed by.
    const std::string prefix = "vorant-" + std::to_string(::getuid()) + "-";
    fs::create_directory(tmp.Path() / (prefix + "AAAAAA"));
    ::chmod((tmp.Path() / (prefix + "AAAAAA")).c_str(), 0755);
    vortest::WriteFile(tmp.Path() / (prefix + "AAAAAB"), "x");

    const std::string folder = VorPrivateOrStandInFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), tmp.Path());
    EXPECT_EQ(fs::path(folder).filename().string().rfind(prefix, 0), 0u) << folder;
    EXPECT_NE(folder, (tmp.Path() / (prefix + "AAAAAA")).string());
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(VorPrivateOrStandInFolder(), folder);
    EXPECT_EQ(Names(tmp.Path()).size(), 4u);

    // With a private folder, that one.
    ::setenv("XDG_RUNTIME_DIR", tmp.Path().c_str(), 1);
    EXPECT_EQ(VorPrivateOrStandInFolder(), (tmp.Path() / "vorant").string());
}

TEST(PeerCheck, OnlyThisUserIsThePeer)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(VorPeerIsThisUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(VorPeerIsThisUser(-1));
    if (::geteuid() != 0)
        GTEST_SKIP() << "a peer of another user needs root";
    // A process of another user connects to a socket of ours.
    vortest::TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    const std::string path = (dir / "s").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::chmod(path.c_str(), 0777);
    ASSERT_EQ(::listen(server, 1), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(2);
        char c;
        ::_exit(::read(fd, &c, 1) >= 0 && dropped ? 0 : 1);
    }
    pollfd waiting{server, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
    const int client = ::accept(server, nullptr, nullptr);
    ASSERT_GE(client, 0);
    EXPECT_FALSE(VorPeerIsThisUser(client));
    ::close(client);
    ::close(server);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SafeFile, ReplacesTheTargetOnlyWhenComplete)
{
    vortest::TempDir dir;
    const fs::path target = dir / "chip.gds";
    vortest::WriteFile(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        TVorSafeFile file(target.string());
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("new", 3));
        // Until the commit the target is the old file, the bytes are in a
        // hidden temporary file beside it.
        EXPECT_EQ(vortest::ReadFile(target), "old");
        const auto names = Names(dir.Path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].rfind(".chip.gds.", 0), 0u) << names[0];
        EXPECT_EQ(names[0].size(), std::string(".chip.gds.XXXXXX.vortmp").size()) << names[0];
        EXPECT_TRUE(names[0].ends_with(".vortmp")) << names[0];
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(vortest::ReadFile(target), "new");
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"chip.gds"});

    // Dropped without a commit: nothing changes, nothing is left.
    {
        TVorSafeFile file(target.string());
        ASSERT_TRUE(file.Write("half", 4));
    }
    EXPECT_EQ(vortest::ReadFile(target), "new");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"chip.gds"});
}

// Beyond a few megabytes a second thread writes while the caller goes on:
// the file must still come out whole, and a write that fails on that thread
// must still fail the save and leave the old file.
TEST(SafeFile, LargeFilesWrittenBehindComeOutWholeAndFailSafely)
{
    vortest::TempDir dir;
    const fs::path target = dir / "big.dxf";
    std::string bytes(23u << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    // Odd piece sizes cross the thread's pieces everywhere. Pieces are
    // copied (Write), handed over in a buffer of the caller's (Give, as
    // the GDS-II writer does), or both in turn.
    enum { kWrite, kGive, kBoth };
    const auto saveInPieces = [&](size_t piece, int how = kWrite) {
        TVorSafeFile file(target.string());
        std::string buffer;
        for (size_t at = 0, k = 0; at < bytes.size(); at += piece, ++k) {
            const size_t n = std::min(piece, bytes.size() - at);
            if (how == kWrite || (how == kBoth && k % 2 == 0)) {
                if (!file.Write(bytes.data() + at, n))
                    return false;
                continue;
            }
            buffer.append(bytes, at, n);
            if (!file.Give(buffer) || !buffer.empty())
                return false;
        }
        return file.Commit();
    };
    vortest::WriteFile(target, "old");
    for (const int how : {kWrite, kGive, kBoth})
        for (size_t piece : {size_t{100003}, size_t{262140}, size_t{5u << 20}}) {
            ASSERT_TRUE(saveInPieces(piece, how)) << piece << " " << how;
            EXPECT_TRUE(vortest::ReadFile(target) == bytes) << piece << " " << how;
        }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"big.dxf"});

    // Dropped halfway without a commit: the old file stays, nothing is left.
    vortest::WriteFile(target, "old");
    {
        TVorSafeFile file(target.string());
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size() / 2));
    }
    EXPECT_EQ(vortest::ReadFile(target), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"big.dxf"});

    // A file size limit makes the thread's writes fail past 9 MB.
    vortest::WriteFile(target, "old");
    struct rlimit was;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = was;
    limit.rlim_cur = 9u << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    VorClearFileError();
    const bool saved = saveInPieces(262140);
    VorClearFileError();
    const bool given = saveInPieces(262140, kGive);
    const int givenError = VorLastFileError();
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(given);
    EXPECT_EQ(givenError, EFBIG);
    EXPECT_EQ(VorLastFileError(), EFBIG);
    EXPECT_EQ(vortest::ReadFile(target), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"big.dxf"});
}

TEST(SafeFile, AFolderMovedDuringTheSaveLosesItsTemporaryFile)
{
    // Renamed before the commit, and moved into another folder: the save
    // fails, the temporary file goes from wherever the folder is now, and
    // nothing arrives at the path asked for.
    for (const bool intoAnother : {false, true}) {
        vortest::TempDir dir;
        fs::create_directory(dir / "work");
        const fs::path target = dir / "work" / "chip.gds";
        vortest::WriteFile(target, "old");
        const fs::path moved = intoAnother ? dir / "other" / "work" : dir / "renamed";
        if (intoAnother)
            fs::create_directory(dir / "other");
        {
            TVorSafeFile file(target.string());
            ASSERT_TRUE(file.Write("new", 3));
            fs::rename(dir / "work", moved);
            ASSERT_TRUE(file.Write("more", 4));
            VorClearFileError();
            EXPECT_FALSE(file.Commit());
            EXPECT_EQ(VorLastFileError(), ENOENT);
        }
        EXPECT_EQ(Names(moved), std::vector<std::string>{"chip.gds"});
        EXPECT_EQ(vortest::ReadFile(moved / "chip.gds"), "old");
        EXPECT_FALSE(fs::exists(dir / "work"));
    }
    // Dropped without a commit after the move: the same.
    vortest::TempDir dir;
    fs::create_directory(dir / "work");
    {
        TVorSafeFile file((dir / "work" / "chip.gds").string());
        ASSERT_TRUE(file.Write("half", 4));
        fs::rename(dir / "work", dir / "renamed");
    }
    EXPECT_TRUE(Names(dir / "renamed").empty());
}

TEST(SafeFile, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram)
{
    vortest::TempDir dir;
    const fs::path target = dir / "big.dxf";
    vortest::WriteFile(target, "old");
    // A process of its own, with the signal as a program starts with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit {1u << 20, 1u << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string piece(64 << 10, 'x');
        TVorSafeFile file(target.string());
        bool written = true;
        for (int i = 0; i < 40 && written; ++i)
            written = file.Write(piece.data(), piece.size());
        const bool failed = !written && !file.Commit() && VorLastFileError() == EFBIG;
        ::_exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(vortest::ReadFile(target), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"big.dxf"});
}

TEST(SafeFile, BackupAndTemporaryKeepTheWholeName)
{
    EXPECT_EQ(VorBackupName("/data/foo.gds"), "/data/foo.gds.vortmp");
    EXPECT_EQ(VorBackupName("/data/foo.oas"), "/data/foo.oas.vortmp");
    EXPECT_EQ(VorBackupName("foo"), "foo.vortmp");

    // Saves of two files that differ only by extension keep apart, also
    // while both run.
    vortest::TempDir dir;
    TVorSafeFile gds((dir / "foo.gds").string());
    TVorSafeFile oas((dir / "foo.oas").string());
    ASSERT_TRUE(gds.Write("G", 1));
    ASSERT_TRUE(oas.Write("O", 1));
    ASSERT_TRUE(oas.Commit());
    ASSERT_TRUE(gds.Commit());
    EXPECT_EQ(vortest::ReadFile(dir / "foo.gds"), "G");
    EXPECT_EQ(vortest::ReadFile(dir / "foo.oas"), "O");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"foo.gds", "foo.oas"}));
}

TEST(SafeFile, LeftoversOfAKilledSaveGoAtTheNextSave)
{
    vortest::TempDir dir;
    const fs::path target = dir / "foo.gds";
    vortest::WriteFile(target, "old");

    // A save killed in the middle leaves its temporary file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TVorSafeFile file(target.string());
        file.Write("half", 4);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(Names(dir.Path()).size(), 2u);

    // Files that only look alike stay: another target's leftover, a user's
    // file, a folder of that name and a name with other characters.
    const std::vector<std::string> others = {".foo.oas.Ab12Cd.vortmp", ".foo.gds.backup", ".foo.gds.Ab-2Cd.vortmp",
                                             ".foo.gds.Ab12Cde.vortmp", "foo.gds.Ab12Cd.vortmp"};
    for (const auto& name : others)
        vortest::WriteFile(dir / name, "keep");
    fs::create_directory(dir / ".foo.gds.Folder.vortmp");
    vortest::WriteFile(dir / ".foo.gds.Zz99zz.vortmp", "second leftover");

    // A save that still runs keeps its file.
    TVorSafeFile running(target.string());
    ASSERT_TRUE(running.Write("run", 3));

    ASSERT_TRUE(Save(target, "new"));
    EXPECT_EQ(vortest::ReadFile(target), "new");
    auto expected = others;
    expected.push_back("foo.gds");
    expected.push_back(".foo.gds.Folder.vortmp");
    std::sort(expected.begin(), expected.end());
    auto names = Names(dir.Path());
    ASSERT_EQ(names.size(), expected.size() + 1);
    // The one name left beyond the expected ones is the running save's.
    std::vector<std::string> extra;
    std::set_difference(names.begin(), names.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(vortest::ReadFile(dir / extra[0]), "run");

    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(vortest::ReadFile(target), "run");
    names = Names(dir.Path());
    EXPECT_EQ(names, expected);
}

TEST(SafeFile, LongNamesGetAShorterTemporaryName)
{
    vortest::TempDir dir;
    const fs::path target = dir / (std::string(250, 'n') + ".gds");
    vortest::WriteFile(target, "old");
    // A leftover of the long name is found by the same cut name.
    const std::string leftover = "." + std::string(240, 'n') + ".Ab12Cd.vortmp";
    vortest::WriteFile(dir / leftover, "stale");
    ASSERT_TRUE(Save(target, "new"));
    EXPECT_EQ(vortest::ReadFile(target), "new");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{target.filename().string()});
}

TEST(SafeFile, FailuresKeepTheTargetAndTellTheSystemText)
{
    vortest::TempDir dir;
    const fs::path target = dir / "chip.oas";
    vortest::WriteFile(target, "old");

    // A full disk.
    {
        const FullDisk full(4, ENOSPC);
        VorClearFileError();
        TVorSafeFile file(target.string());
        EXPECT_TRUE(file.Write("1234", 4));
        EXPECT_FALSE(file.Write("5", 1));
        EXPECT_TRUE(file.Failed());
        EXPECT_FALSE(file.Write("", 0));
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(VorLastFileError(), ENOSPC);
    }
    EXPECT_EQ(VorErrorText(ENOSPC), std::strerror(ENOSPC));
    EXPECT_EQ(vortest::ReadFile(target), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"chip.oas"});

    // A save into a missing folder fails at once and says why.
    VorClearFileError();
    EXPECT_EQ(VorLastFileError(), 0);
    TVorSafeFile nowhere((dir / "missing" / "chip.oas").string());
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_FALSE(nowhere.Write("x", 1));
    EXPECT_FALSE(nowhere.Commit());
    EXPECT_EQ(VorLastFileError(), ENOENT);

    // A folder in the target's place: the rename is refused.
    VorClearFileError();
    fs::create_directory(dir / "taken.oas");
    vortest::WriteFile(dir / "taken.oas" / "inside", "x");
    EXPECT_FALSE(Save(dir / "taken.oas", "new"));
    EXPECT_NE(VorLastFileError(), 0);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"chip.oas", "taken.oas"}));
}
