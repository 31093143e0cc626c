/*
 * Sends the cross-section dialog's text to an outside program and checks the bytes that arrive,
 * the message boxes and the waiting time. Two fake executables take the far side: the partner
 * notes the arguments it was started with, the server the frames it is sent, both in files of the
 * fixture's folder. Dialog fills the global PartnerDdeLink, the dialog's copy commands act on it,
 * and the tests compare the record with SendFrames. Because the link, the settings path and the
 * environment belong to the whole process, SetUp sets them afresh for each test.
 */
#include "BoxTestSupport.h"
#include "common/TestSupport.h"

#include "components/DlgCrossSection.h"
#include "components/KtDialogEntries.h"
#include "components/RivuletLink.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

const std::u16string kNotInstalled =
    u"Rivulet not found.\n\nUnfortunately, you either don't have Rivulet installed or you\n"
    u"don't have a valid license to use Rivulet.\n\nPlease contact Quillon for support.\n";
// Shown when settings or a program file exist but no conversation comes about, be it that nothing
// was started or that no server came up.
const std::u16string kNoConversation = u"Rivulet not found.\n\nUnable to establish a conversation with Rivulet";

std::string Frame(char type, const std::string& data)
{
    // Four length bytes, lowest first, then the type, then the data; the length counts the data
    // alone. Frame('E', ";") is 01 00 00 00, E and the semicolon, six bytes.
    std::string frame;
    for (int shift = 0; shift < 32; shift += 8)
        frame += static_cast<char>((data.size() >> shift) & 0xff);
    frame += type;
    return frame + data;
}

// What the fake server records for one send of `text`.
std::string SendFrames(const std::string& text)
{
    // The zero bytes are added as characters because a literal would end at them. For the text x,
    // CR, LF the data is 9 + 1 + 3 + 1 = 14 bytes, so the first frame is 19 bytes long and the
    // second 6.
    return Frame('P', std::string("masklayer") + '\0' + text + '\0') + Frame('E', ";");
}

// Waits until the file holds `size` bytes (or it never will).
std::string WaitForFile(const fs::path& file, std::size_t size)
{
    QElapsedTimer t;
    t.start();
    std::string bytes = vortest::ReadFile(file);
    while (bytes.size() < size && t.elapsed() < vortest::kEventWaitMs) {
        QThread::msleep(20);
        bytes = vortest::ReadFile(file);
    }
    return bytes;
}

class RivuletLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        UninitRivuletLink();
        // Machine-wide settings are read and written below the test's folder, so a real
        // installation on the machine has no say.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           QString::fromStdString((dir_ / "system").string()));
        fs::create_directories(dir_ / "install" / "bin");
        places_.editorFolder = (dir_ / "install" / "bin").string();
        places_.serverName = (dir_ / "r.sock").string();
        places_.connectTimeoutMs = 10000;
        // The started program inherits these variables; they are how the fakes learn where to
        // write and which socket name to serve.
        setenv("VORTEST_RIVULET_ARGV", Argv().c_str(), 1);
        setenv("VORTEST_RIVULET_SERVER", (vortest::BinDir() / "fake_rivulet_server").c_str(), 1);
        setenv("VORTEST_RIVULET_NAME", places_.serverName.c_str(), 1);
        setenv("VORTEST_RIVULET_RECORD", Record().c_str(), 1);
        unsetenv("VORTEST_RIVULET_MODE");
    }
    void TearDown() override
    {
        UninitRivuletLink();
        for (const char* v : {"VORTEST_RIVULET_ARGV", "VORTEST_RIVULET_SERVER", "VORTEST_RIVULET_NAME",
                              "VORTEST_RIVULET_RECORD", "VORTEST_RIVULET_MODE"})
            unsetenv(v);
    }

    fs::path Argv() const { return dir_ / "argv.txt"; }
    fs::path Record() const { return dir_ / "record.bin"; }
    fs::path Install() const { return dir_ / "install"; }

    // Puts the fake program at `relative` below the install folder.
    fs::path InstallPartner(const std::string& relative)
    {
        const fs::path target = Install() / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(vortest::BinDir() / "fake_rivulet_partner", target, fs::copy_options::overwrite_existing);
        return target;
    }

    void WriteKey(const std::string& executable)
    {
        QSettings key(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Corvane Software"),
                      QStringLiteral("Rivulet"));
        key.setValue(QStringLiteral("executable"), QString::fromStdString(executable));
        // Written out at once, so the file is there for whoever reads the settings next. An empty
        // executable still leaves an entry, which is not the same as no settings.
        key.sync();
    }

    // A dialog with a result and a link object of the test's places; the
    // send-text callback gives `lines`.
    std::unique_ptr<TDlgCrossSection> Dialog(std::vector<std::string> lines)
    {
        // DlgInit is not called, so the link is the one made below and not the dialog's own. The
        // assignment does not end a link already there: a former dialog has to be gone before this
        // is called again.
        auto dialog = std::make_unique<TDlgCrossSection>(nullptr);
        dialog->CrossSectionText = "1 \"Metal\" 0 10 20\r\n";
        dialog->SetRivuletCallback([lines](TDlgCrossSection* sender) {
            // Appends without clearing, so a second send would repeat the first one's lines if the
            // dialog did not empty RivuletLines after sending.
            sender->RivuletLines.insert(sender->RivuletLines.end(), lines.begin(), lines.end());
        });
        PartnerDdeLink = new DDE_Data(places_);
        return dialog;
    }

    // The arguments of each start of the fake program.
    std::vector<std::vector<std::string>> Starts() const
    {
        // One argument a line, a blank line after each start. The list begins with one open start
        // and each blank line opens another, so a, b, blank gives {a, b} and an empty one.
        std::vector<std::vector<std::string>> starts(1);
        const std::string text = vortest::ReadFile(Argv());
        std::size_t pos = 0;
        for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
            if (end == pos)
                starts.emplace_back();
            else
                starts.back().push_back(text.substr(pos, end - pos));
        }
        // Drops the start opened after the last blank line; one the program had not finished
        // writing goes with it.
        starts.pop_back();
        return starts;
    }

    vortest::TempDir dir_;
    TRivuletPlaces places_;
};

TEST_F(RivuletLink, ProgramFilesAreTriedInOrderBesideTheEditorsFolder)
{
    // The cases pin the order: Design before Design64, and in Design Lumenwright before Rivulet.
    const struct {
        std::vector<std::string> files;
        std::string found;
    } cases[] = {
        {{}, ""},
        {{"Design64/Rivulet"}, "Design64/Rivulet"},
        {{"Design64/Rivulet", "Design64/Lumenwright", "Design/Rivulet", "Design/Lumenwright"}, "Design/Lumenwright"},
        {{"Design64/Lumenwright", "Design/Rivulet"}, "Design/Rivulet"},
        // Only files count, and names with ".exe" are not the program.
        {{"Design/Lumenwright/", "Design/Rivulet.exe", "Design64/Rivulet"}, "Design64/Rivulet"},
    };
    for (const auto& c : cases) {
        vortest::TempDir install;
        fs::create_directories(install.Path() / "bin");
        for (const std::string& f : c.files) {
            // The parent path of a name ending in a slash is that name without the slash, so
            // "Design/Lumenwright/" becomes a folder called Lumenwright and no file is written for
            // it.
            fs::create_directories((install.Path() / f).parent_path());
            if (f.back() != '/')
                vortest::WriteFile(install.Path() / f, "x");
        }
        const std::string expected = c.found.empty() ? "" : (install.Path() / c.found).string();
        EXPECT_EQ(FindRivuletCandidate((install.Path() / "bin").string()), expected) << c.found;
        EXPECT_EQ(FindRivuletCandidate((install.Path() / "bin/").string()), expected) << c.found;
        EXPECT_EQ(RivuletCanBeFound((install.Path() / "bin").string()), !c.found.empty());
    }
}

TEST_F(RivuletLink, SettingsCountWhenNoProgramFileIsThere)
{
    EXPECT_FALSE(RivuletKeyOpens());
    EXPECT_FALSE(DDE_Data(places_).Available());

    // The settings alone make the link available; the menu entry needs
    // their program too.
    WriteKey("");
    // An empty executable is enough for the link, which asks whether the settings exist, but not
    // for the menu entry, which needs a program named there.
    EXPECT_TRUE(RivuletKeyOpens());
    EXPECT_TRUE(DDE_Data(places_).Available());
    EXPECT_FALSE(RivuletCanBeFound(places_.editorFolder));
    // The test puts no file there: a named program counts without being looked for on the disk.
    WriteKey("/opt/rivulet/bin/rivulet");
    EXPECT_EQ(RivuletKeyExecutable(), "/opt/rivulet/bin/rivulet");
    EXPECT_TRUE(RivuletCanBeFound(places_.editorFolder));

    auto dialog = Dialog({});
    dialog->ButtonCopyClick();
    EXPECT_TRUE(dialog->oRivulet1->isVisible());
    dialog->CopyMenu->hide();
}

TEST_F(RivuletLink, SendStartsTheProgramAndPokesTheTextThenExecutes)
{
    const fs::path program = InstallPartner("Design64/Rivulet");
    // A program file wins over the machine-wide settings.
    WriteKey("/nonexistent/rivulet");
    vortest::RecordingSink sink;
    const std::vector<std::string> lines = {"1 \"Métal 1\" 0,2.5", "2 \"Poly\" 0", "3 \"µ\" 1,2,3"};
    auto dialog = Dialog(lines);
    dialog->ButtonCopyClick();
    EXPECT_TRUE(dialog->oRivulet1->isVisible());
    dialog->CopyMenu->hide();

    dialog->oRivulet1->trigger();
    const std::string text = "1 \"Métal 1\" 0,2.5\r\n2 \"Poly\" 0\r\n3 \"µ\" 1,2,3\r\n";
    EXPECT_EQ(vortest::ReadFile(Record()), SendFrames(text));
    EXPECT_TRUE(sink.requests.empty());
    EXPECT_FALSE(PartnerDdeLink->ConversationOpen());
    EXPECT_TRUE(dialog->RivuletLines.empty());

    // No conversation is kept: the next send starts the program again.
    dialog->CopyRivuletClick();
    EXPECT_EQ(vortest::ReadFile(Record()), SendFrames(text) + SendFrames(text));
    const std::vector<std::string> start = {program.string(), "-appserver"};
    EXPECT_EQ(Starts(), (std::vector<std::vector<std::string>>{start, start}));
    EXPECT_TRUE(sink.requests.empty());
}

TEST_F(RivuletLink, WhatIsShownWhenTheProgramCannotBeReached)
{
    // Lies outside the install folder, so just the settings lead to it. The cases keep a pointer
    // into its text, so it has to outlive them.
    const fs::path elsewhere = dir_ / "elsewhere" / "rivulet";
    fs::create_directories(elsewhere.parent_path());
    fs::copy_file(vortest::BinDir() / "fake_rivulet_partner", elsewhere);
    struct Box {
        std::u16string caption;
        std::u16string text;
        bool operator==(const Box&) const = default;
    };
    // A star stands for any text that is not empty. A missing program gives two boxes, the failed
    // start and then the failed conversation; an empty executable starts nothing and gives the
    // second alone.
    const struct {
        const char* key;   // null: no settings
        std::vector<Box> boxes;
        bool started;
    } cases[] = {
        {nullptr, {{u"", kNotInstalled}}, false},
        {"", {{u"", kNoConversation}}, false},
        {"/nonexistent/rivulet", {{u"Error", u"*"}, {u"", kNoConversation}}, false},
        {elsewhere.c_str(), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key ? c.key : "no settings");
        // The fakes' files and the settings outlast a case, so each begins without them; an old
        // argument file would look like a start.
        fs::remove(Record());
        fs::remove(Argv());
        fs::remove_all(dir_ / "system");
        if (c.key)
            WriteKey(c.key);
        vortest::RecordingSink sink;
        {
            auto dialog = Dialog({"1 \"L\" 0"});
            dialog->CopyRivuletClick();
        }
        EXPECT_EQ(PartnerDdeLink, nullptr);
        ASSERT_EQ(sink.requests.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(sink.requests[i].caption, c.boxes[i].caption);
            if (c.boxes[i].text == u"*")
                EXPECT_FALSE(sink.requests[i].text.empty());
            else
                EXPECT_EQ(sink.requests[i].text, c.boxes[i].text);
        }
        if (c.started) {
            EXPECT_EQ(Starts(), (std::vector<std::vector<std::string>>{{elsewhere.string(), "-appserver"}}));
            EXPECT_EQ(vortest::ReadFile(Record()), SendFrames("1 \"L\" 0\r\n"));
        } else {
            EXPECT_FALSE(fs::exists(Argv()));
        }
    }
}

TEST_F(RivuletLink, ASilentOrMissingServerHoldsTheEditorOnlyForTheTimeOuts)
{
    // What starting the partner program and the dialog's work may add to
    // the time-outs on a loaded machine: ten times a quiet run's whole hold.
    constexpr qint64 kBeyondTimeOutsMs = 20000;
    InstallPartner("Design/Rivulet");
    {
        // The server takes both frames and never answers.
        setenv("VORTEST_RIVULET_MODE", "silent", 1);
        vortest::RecordingSink sink;
        auto dialog = Dialog({"a", "b", "c"});
        QElapsedTimer t;
        t.start();
        dialog->CopyRivuletClick();
        // Poke and execute each wait out their time-out, hence twice; the 100 ms allow for timers
        // firing a little early.
        EXPECT_GE(t.elapsed(), 2 * places_.transactionTimeoutMs - 100);
        EXPECT_LT(t.elapsed(), places_.connectTimeoutMs + 2 * places_.transactionTimeoutMs + kBeyondTimeOutsMs);
        EXPECT_TRUE(sink.requests.empty());
        EXPECT_FALSE(PartnerDdeLink->ConversationOpen());
        const std::string expected = SendFrames("a\r\nb\r\nc\r\n");
        // The send ended by time-out and not by an answer, so the server may still be writing; the
        // record is waited for.
        EXPECT_EQ(WaitForFile(Record(), expected.size()), expected);
    }
    {
        // The program starts no server at all.
        unsetenv("VORTEST_RIVULET_SERVER");
        // Set before Dialog builds the link from places_. Short, as this run waits the time out in
        // full.
        places_.connectTimeoutMs = 700;
        vortest::RecordingSink sink;
        auto dialog = Dialog({"a"});
        QElapsedTimer t;
        t.start();
        dialog->CopyRivuletClick();
        EXPECT_GE(t.elapsed(), places_.connectTimeoutMs);
        EXPECT_LT(t.elapsed(), places_.connectTimeoutMs + kBeyondTimeOutsMs);
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests[0].text, kNoConversation);
    }
}

TEST_F(RivuletLink, AnOpenConversationIsUsedAsItIsAndClosedByTheOtherCopies)
{
    const QString server = QString::fromStdString((vortest::BinDir() / "fake_rivulet_server").string());
    const QStringList arguments = {QString::fromStdString(places_.serverName),
                                   QString::fromStdString(Record().string())};
    vortest::RecordingSink sink;
    auto dialog = Dialog({"x"});
    DDE_Data* link = PartnerDdeLink;

    // Sent over the conversation that is open, without starting anything.
    QProcess first;
    first.start(server, arguments);
    ASSERT_TRUE(link->ConnectAfterStart());
    dialog->CopyRivuletClick();
    EXPECT_EQ(vortest::ReadFile(Record()), SendFrames("x\r\n"));
    EXPECT_FALSE(fs::exists(Argv()));
    EXPECT_FALSE(link->ConversationOpen());
    // The server ends by itself once the conversation is closed, so this also shows that the close
    // reached it.
    EXPECT_TRUE(first.waitForFinished(vortest::kPeerWaitMs));

    // "As text" ends it; the server sees the end.
    QProcess second;
    second.start(server, arguments);
    ASSERT_TRUE(link->ConnectAfterStart());
    dialog->CopyTextClick();
    EXPECT_FALSE(link->ConversationOpen());
    EXPECT_TRUE(second.waitForFinished(vortest::kPeerWaitMs));

    // A server that goes away mid-conversation: the send neither stops
    // the editor nor waits, and the conversation counts as closed.
    QProcess third;
    third.start(server, arguments);
    ASSERT_TRUE(link->ConnectAfterStart());
    third.kill();
    // Waits until the server is really dead, so Poke meets a broken conversation and not a race
    // with the kill.
    third.waitForFinished(vortest::kPeerWaitMs);
    EXPECT_FALSE(link->Poke("masklayer", std::string(100000, 'a')));
    EXPECT_FALSE(link->ConversationOpen());
    EXPECT_TRUE(sink.requests.empty());
}

TEST_F(RivuletLink, TheDialogMakesTheLinkAndEndsItWhenItGoes)
{
    CrossSectionSettings settings;
    auto dialog = std::make_unique<TDlgCrossSection>(nullptr);
    dialog->DlgInit(&settings);
    ASSERT_NE(PartnerDdeLink, nullptr);
    // Not offered where the program cannot be found.
    dialog->ButtonCopyClick();
    EXPECT_FALSE(dialog->oRivulet1->isVisible());
    dialog->CopyMenu->hide();
    // Nothing is sent without a result.
    vortest::RecordingSink sink;
    dialog->CopyRivuletClick();
    EXPECT_TRUE(sink.requests.empty());
    // Destroying the dialog is what ends the link; no call to UninitRivuletLink comes between this
    // and the check.
    dialog.reset();
    EXPECT_EQ(PartnerDdeLink, nullptr);
}

} // namespace
