// The per-user private folder.
#include "core/files/SafeFile.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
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

class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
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

TEST_F(PrivateFolder, UnderTheTempFolderWithoutRuntimeFolder)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", (tmp.Path().string() + "//").c_str(), 1);
    const fs::path expected = tmp.Path() / ("vorant-" + std::to_string(::getuid()));
    EXPECT_EQ(VorPrivateFolder(), expected.string());
    EXPECT_EQ(Mode(expected), 0700u);

    // A relative runtime folder does not count.
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(VorPrivateFolder(), expected.string());
}
