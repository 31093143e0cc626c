/*
 * Checks ini handling at two levels. TKtIniFile parses a text in memory, answers queries, edits it
 * and returns it through Text; the profile functions take a file path and read, write or delete a
 * single entry per call. The tests hold both to the same promise: an edit changes only the lines
 * it concerns, and a refused or failed write leaves everything as it was. File tests work in a
 * temporary folder of their own.
 */
#include "foundation/KtIniFile.h"

#include "common/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vortest::ReadFile;
using vortest::TempDir;
using vortest::WriteFile;

namespace {

// Three tests share this text, and two of them compare the edited result in full, so a change here
// must be carried into their expectations. It mixes a comment, blanks around names and values, a
// key without an equals sign and a key repeated in another case.
const char kSample[] =
    "; settings\n"
    "[Scripts]\n"
    "DlgWidth = 640 \n"
    "Language=\n"
    "Pair=2,5\n"
    "Quoted=\"a b\"\n"
    "Bare\n"
    "\n"
    "[ Other ]\n"
    "Key=first\n"
    "key=second\n"
    "\n";

} // namespace

TEST(KtIniFile, ReadsWithProfileRules)
{
    TKtIniFile ini;
    ini.Parse(kSample);
    EXPECT_EQ(ini.Get("scripts", "DLGWIDTH"), "640");   // names ignore case, blanks trimmed
    EXPECT_EQ(ini.Get("Scripts", "Language"), "");     // present but empty ...
    EXPECT_EQ(ini.Get("Scripts", "Missing"), std::nullopt);   // ... is not missing
    EXPECT_EQ(ini.Get("Nowhere", "Language"), std::nullopt);
    EXPECT_EQ(ini.Get("Scripts", "Pair"), "2,5");       // one value, not a list
    // Quotes are part of the value and are not stripped.
    EXPECT_EQ(ini.Get("Scripts", "Quoted"), "\"a b\"");
    EXPECT_EQ(ini.Get("Scripts", "Bare"), "");
    EXPECT_EQ(ini.Get("Scripts", "; settings"), std::nullopt);
    EXPECT_EQ(ini.Get("other", "KEY"), "first");        // the first of repeated keys
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Scripts", "Other"}));
    // The repeated key is listed once, in its first spelling.
    EXPECT_EQ(ini.Keys("Other"), (std::vector<std::string>{"Key"}));
}

TEST(KtIniFile, SetKeepsEverythingElse)
{
    TKtIniFile ini;
    ini.Parse(kSample);
    // The match ignores case, but the line keeps the spelling found in the file, DlgWidth; only
    // the blanks around the equals sign go.
    EXPECT_TRUE(ini.Set("SCRIPTS", "dlgwidth", "800"));
    // A new key goes after the last entry of its section, ahead of the blank line that separates
    // it from the next. A new section goes to the end of the text.
    EXPECT_TRUE(ini.Set("Scripts", "Timeout", "30"));
    EXPECT_TRUE(ini.Set("New", "A", "1"));
    EXPECT_EQ(ini.Text(),
              "; settings\n"
              "[Scripts]\n"
              "DlgWidth=800\n"
              "Language=\n"
              "Pair=2,5\n"
              "Quoted=\"a b\"\n"
              "Bare\n"
              "Timeout=30\n"
              "\n"
              "[ Other ]\n"
              "Key=first\n"
              "key=second\n"
              "\n"
              "[New]\n"
              "A=1\n");
    // Removes only the first of the repeated keys, so the second one comes to light.
    EXPECT_TRUE(ini.Remove("other", "key"));
    EXPECT_EQ(ini.Get("Other", "Key"), "second");
    EXPECT_TRUE(ini.RemoveSection("Other"));
    EXPECT_FALSE(ini.HasSection("Other"));
    EXPECT_TRUE(ini.Has("New", "a"));
}

TEST(KtIniFile, RefusesTextsThatWouldBreakTheFile)
{
    TKtIniFile ini;
    ini.Parse("[S]\nK=1\n");
    // Written as it is, the line break would start a new section at the next parse. The names
    // below would be misread too: A=B would split at its own equals sign, ;K would turn into a
    // comment and S]x would end the header early.
    EXPECT_FALSE(ini.Set("S", "K", "1\n[Evil]\nX=2"));
    EXPECT_FALSE(ini.Set("S", "A=B", "1"));
    EXPECT_FALSE(ini.Set("S", "", "1"));
    EXPECT_FALSE(ini.Set("S", ";K", "1"));
    EXPECT_FALSE(ini.Set("S]x", "K", "1"));
    EXPECT_EQ(ini.Text(), "[S]\nK=1\n");
}

TEST(KtIniFile, KeepsLineEndsAndByteOrderMark)
{
    TKtIniFile ini;
    ini.Parse("\xEF\xBB\xBF[S]\r\nK=1\r\n");
    // The byte order mark must not hide the header that follows it. It stays in the text, and the
    // added line takes over the CR LF ending.
    EXPECT_EQ(ini.Get("S", "K"), "1");
    ini.Set("S", "L", "2");
    EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[S]\r\nK=1\r\nL=2\r\n");
}

TEST(KtIniFile, ProfileCallsOnFiles)
{
    TempDir dir;
    const std::string file = (dir / "vorant.ini").string();
    // A file that does not exist reads like a missing key and raises no error.
    EXPECT_EQ(ReadProfileString(file, "S", "K"), std::nullopt);
    EXPECT_EQ(ReadProfileInt(file, "S", "K", 7), 7);

    ASSERT_TRUE(WriteProfileString(file, "Scripts", "Width", "640"));
    ASSERT_TRUE(WriteProfileString(file, "Scripts", "Empty", ""));
    EXPECT_EQ(ReadProfileString(file, "scripts", "width"), "640");
    EXPECT_EQ(ReadProfileString(file, "Scripts", "Empty"), "");
    // An empty value gives the default, but a text without digits gives 0. Leading blanks are
    // skipped and reading stops at the first character that is no digit, so "  -12xyz" gives -12.
    EXPECT_EQ(ReadProfileInt(file, "Scripts", "Empty", 7), 7);
    EXPECT_EQ(ReadProfileInt(file, "Scripts", "Width", 7), 640);
    ASSERT_TRUE(WriteProfileString(file, "Scripts", "Text", "abc"));
    EXPECT_EQ(ReadProfileInt(file, "Scripts", "Text", 7), 0);
    ASSERT_TRUE(WriteProfileString(file, "Scripts", "Neg", "  -12xyz"));
    EXPECT_EQ(ReadProfileInt(file, "Scripts", "Neg", 7), -12);

    EXPECT_TRUE(DeleteProfileKey(file, "Scripts", "Text"));
    EXPECT_EQ(ReadProfileString(file, "Scripts", "Text"), std::nullopt);
    EXPECT_TRUE(DeleteProfileSection(file, "scripts"));
    EXPECT_EQ(ReadProfileString(file, "Scripts", "Width"), std::nullopt);

    // Stale temporary files of an earlier process with the same id do not
    // block writing.
    const auto stale = [&](int k) { return dir / (".vorant.ini.tmp" + std::to_string(getpid()) + "_" + std::to_string(k)); };
    // Twenty names are taken while only three writes follow, so a writer that gives up at the
    // first taken name would fail.
    for (int k = 0; k < 20; ++k)
        vortest::WriteFile(stale(k), "stale");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WriteProfileString(file, "Scripts", "Width", std::to_string(700 + i)));
    EXPECT_EQ(ReadProfileString(file, "Scripts", "Width"), "702");
    for (int k = 0; k < 20; ++k) {
        // The old files must be passed over, not overwritten. They are removed here so that the
        // count below sees only what the writes left behind.
        EXPECT_EQ(ReadFile(stale(k)), "stale");
        fs::remove(stale(k));
    }

    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(KtIniFile, WritingKeepsTheRestOfTheFileAndItsMode)
{
    TempDir dir;
    const auto path = dir / "a.ini";
    WriteFile(path, kSample);
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(WriteProfileString(path.string(), "Other", "Key", "third"));
    std::string expected = kSample;
    // 9 is the length of "Key=first". Only this line may change; the later key=second stays.
    expected.replace(expected.find("Key=first"), 9, "Key=third");
    EXPECT_EQ(ReadFile(path), expected);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. 0640 is neither the usual 0644 of a new file nor the 0600
    // of a private temporary one, so a lost mode would show.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(KtIniFile, UnreadableOrUnwritablePlacesFailWithoutDamage)
{
    TempDir dir;
    // A folder where the file should be cannot be read: it is not replaced.
    fs::create_directory(dir / "x.ini");
    EXPECT_FALSE(WriteProfileString((dir / "x.ini").string(), "S", "K", "1"));
    EXPECT_TRUE(fs::is_directory(dir / "x.ini"));
    // A missing folder is not created.
    EXPECT_FALSE(WriteProfileString((dir / "no" / "x.ini").string(), "S", "K", "1"));
    EXPECT_FALSE(fs::exists(dir / "no"));
    // A value the file cannot hold leaves it as it was.
    WriteFile(dir / "b.ini", "[S]\nK=1\n");
    // The check for line breaks must come before the file is touched, or the old value would be
    // lost.
    EXPECT_FALSE(WriteProfileString((dir / "b.ini").string(), "S", "K", "2\r\nL=3"));
    EXPECT_EQ(ReadFile(dir / "b.ini"), "[S]\nK=1\n");
}
