/*
 * Drives the editor's main window the way a user, a script or a second program would, and checks
 * windows, files, menus and messages afterwards. Most tests call Start() to bring up `form`,
 * create their files in the temporary folder `dir`, run a command and then read the message texts
 * collected in `sink`; replies to questions are put into `sink.answers` beforehand. Modal dialogs
 * block the call that opens them, so a test queues its reply first and triggers the command
 * second. Effects that arrive through the event loop are awaited with WaitFor, or given a short
 * qWait when the point is that nothing more happens.
 */
#include "app/Q6MainForm.h"
#include "AppTestSupport.h"
#include "app/UnitLayoutWindow.h"
#include "app/UnitLibrariesPanel.h"

#include "common/TestSupport.h"
#include "../components/BoxTestSupport.h"
#include "components/KtButton.h"
#include "components/KtDialogs.h"
#include "components/KtDockPanel.h"
#include "components/KtFileDialog.h"
#include "components/KtMenuPanel.h"
#include "components/KtTabControl.h"
#include "components/KtToolBar.h"
#include "core/document/Q5Engine.h"
#include "core/document/DlgSelectSymbol.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LibraryManager.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/OpenCIF.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <csignal>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMdiArea>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace apptest;
using vortest::TempDir;

// Answers the next run of `dialog`: chooses `file`, or cancels for an empty
// name. `shown` tells whether it ran.
void AnswerFileDialog(TKtFileDialog* dialog, const std::string& file, bool* shown)
{
    *shown = false;
    // The timer fires inside the event loop of the dialog, which the caller opens after this
    // function has returned. That is why the lambda copies its captures, and why the bool behind
    // `shown` must live until the timer has fired. If no dialog is running by then, `shown` stays
    // false.
    QTimer::singleShot(0, [=] {
        QFileDialog* open = dialog->RunningDialog();
        if (!open)
            return;
        *shown = true;
        if (file.empty()) {
            open->reject();
            return;
        }
        open->selectFile(QString::fromStdString(file));
        // QFileDialog declares accept() protected while QDialog has it public. The cast makes the
        // call compile; accept() is virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(open)->accept();
    });
}

// Adds a caption list to the shared main window fixture, from which the tests take `form`, `dir`
// and `sink`.
class App : public apptest::MainWindowTest {
protected:
    // Captions come in the order of LayoutWindows(). A layout opened from a file has its full path
    // as caption, so comparing the whole list checks the number of windows, their order and their
    // files at once.
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> list;
        for (TLayoutWindow* w : form->LayoutWindows())
            list.push_back(w->Caption());
        return list;
    }

};

// Needs no window, because CommandLineFile is static. A leading slash alone does not make a
// switch: "/regserver" yields no file, while "/home/u/a b.cif" comes back whole. A switch in front
// also suppresses the name after it, as "-x" does with "a.cif".
TEST(CommandLine, NamesOneFileUnlessASwitch)
{
    struct Case {
        QStringList args;
        std::string file;
    } cases[] = {
        {{}, ""},
        {{"-platform"}, ""},
        {{"-x", "a.cif"}, ""},
        {{"/regserver"}, ""},
        {{"/unregserver"}, ""},
        {{"a.cif"}, "a.cif"},
        {{"/home/u/a b.cif"}, "/home/u/a b.cif"},
        // Two names are taken as one name with a blank inside.
        {{"a.cif", "b.cif"}, "a.cif b.cif"},
        {{"  c.cif "}, "c.cif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVorantForm::CommandLineFile(c.args), c.file) << c.args.join(' ').toStdString();
}

// Plays another user twice: first as the owner of the private run folder, then as the owner of a
// listening server. Root is needed for the chown and for the child's change of user. The child
// reports through a pipe, first 'r' once it listens, then 'y' or 'n' for whether any bytes reached
// it.
TEST(LocalServer, AnotherUsersFolderOrServerGetsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder and a server of another owner need root";
    constexpr uid_t kOther = 65534;
    vortest::TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    // qgetenv returns a null array for a variable that is not set and an empty one for a variable
    // set to nothing. The guard below relies on that difference to unset the former and put back
    // the latter.
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME"), savedRuntime = qgetenv("XDG_RUNTIME_DIR"),
                     savedServer = qgetenv("VORANT_LOCAL_SERVER");
    // Runs on every way out of the test, including the return hidden in a failed ASSERT, so later
    // tests in this process see the old environment.
    const auto restore = qScopeGuard([&] {
        for (const auto& [name, value] : {std::pair{"XDG_CACHE_HOME", savedCache}, {"XDG_RUNTIME_DIR", savedRuntime},
                                          {"VORANT_LOCAL_SERVER", savedServer}})
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    });
    // With these two variables out of the way, the cache folder set below decides where the server
    // name comes from.
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("VORANT_LOCAL_SERVER");

    // The other user made the private folder first: no server name at all,
    // so nothing is sent and the editor opens the file itself.
    const fs::path run = dir / "cache" / "vorant" / "run";
    fs::create_directories(run);
    ASSERT_EQ(::chown(run.c_str(), kOther, kOther), 0);
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
    EXPECT_EQ(TVorantForm::LocalServerName(), QString());
    EXPECT_FALSE(TVorantForm::SendToRunningInstance("chip.gds", 1000));

    // A server of the other user that answers "ack" gets no file name and
    // is not believed.
    const std::string path = (dir / "server").string();
    // report[0] is the end the parent reads and report[1] the end the child writes; each process
    // closes the one it does not use.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on each path. That skips destructors, so its copies of the
    // scope guard and of the TempDir do nothing, and the parent's folder stays in place.
    if (child == 0) {
        ::close(report[0]);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The + 1 takes the terminating zero along.
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The group has to change first, because a process that has given up root may no longer
        // change its group. bind comes after both, so the socket file belongs to the other user;
        // it can be created there because the folder was opened to everyone with mode 0777.
        if (::setgid(kOther) != 0 || ::setuid(kOther) != 0 ||
            ::bind(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 1) != 0)
            ::_exit(1);
        ::chmod(path.c_str(), 0777);
        // Sent after listen has succeeded. Without this signal the parent might try to connect
        // before there is a server, and the refusal it expects would come about for the wrong
        // reason.
        char ready = 'r';
        static_cast<void>(::write(report[1], &ready, 1));
        const int client = ::accept(server, nullptr, nullptr);
        // The editor may already have hung up on a stranger.
        static_cast<void>(::send(client, "ack\n", 4, MSG_NOSIGNAL));
        char buf[256];
        ssize_t total = 0;
        for (ssize_t n; (n = ::read(client, buf, sizeof buf)) > 0;)
            total += n;
        // The read loop ends when the client has hung up or reading fails, so this verdict covers
        // everything that was sent over the connection and not just the first piece.
        const char got = total > 0 ? 'y' : 'n';
        static_cast<void>(::write(report[1], &got, 1));
        ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    // Blocks until the child listens. If the child could not set itself up, it exits without
    // writing; as the parent has closed its own write end, read then returns 0 and the assertion
    // fails instead of hanging.
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    qputenv("VORANT_LOCAL_SERVER", QByteArray::fromStdString(path));
    EXPECT_FALSE(TVorantForm::SendToRunningInstance("chip.gds", 5000));
    char got = 0;
    // The second byte is written after the child has seen the connection end, so by now the answer
    // is final. `got` starts as 0, which keeps a missing report from passing as 'n'.
    EXPECT_EQ(::read(report[0], &got, 1), 1);
    EXPECT_EQ(got, 'n') << "the other user's server received the file name";
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
}

// Covers the ways an open can end without a new window: the file is open already, the name does
// not exist, the path is a folder, or the file is empty. Each has its own message, and the caption
// count must stay at 1 throughout.
TEST_F(App, OpensAFileOnceAndReportsMissingFiles)
{
    Start();
    const std::string a = File("a.cif");
    form->OpenFile(a, 0);
    ASSERT_EQ(Captions(), std::vector<std::string>{a});
    form->OpenFile(a, 0);
    EXPECT_EQ(Captions().size(), 1u);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "\"a.cif\" is already open");

    // A quoted name loses its quotes; a name that differs only in case is
    // another file.
    const std::string missing = (dir / "A.cif").string();
    form->OpenFile("\"" + missing + "\"", 0);
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[1], "The file:\n" + missing + "\ndoes not exist!");
    EXPECT_EQ(Captions().size(), 1u);

    // A folder and an empty file exist but are no layouts: each is named for
    // what it is, and no window opens for it.
    const std::string folder = (dir / "chips.gds").string();
    std::filesystem::create_directory(folder);
    const std::string empty = (dir / "empty.oas").string();
    vortest::WriteFile(empty, "");
    sink.texts.clear();
    form->OpenFile(folder, 0);
    form->OpenFile(empty, 0);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"\"" + folder + "\" is a folder, not a file.",
                                                    "The file \"" + empty + "\" is empty."}));
    // Lets queued events run, so that a window arriving late would still be counted.
    QTest::qWait(20);
    EXPECT_EQ(Captions().size(), 1u);
}

// The captions are read straight after the call, without running the event loop, so the drop must
// open its file synchronously. The web address in the same drop is passed over without a message.
TEST_F(App, DroppedFilesOpenAtOnce)
{
    Start();
    const std::string a = File("dropped.cif");
    form->DropFiles({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl(QStringLiteral("https://example.org/x.cif"))});
    EXPECT_EQ(Captions(), std::vector<std::string>{a});
    EXPECT_TRUE(sink.texts.empty());
}

// Calls the timer's handler directly instead of waiting for real ticks, and reads the counter to
// see whether a check was held back or carried out.
TEST_F(App, BackupCheckNeedsAMinuteOfFocusedTicks)
{
    Start();
    form->FileNewExecute();
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    form->activateWindow();
    w->View()->setFocus();
    // Ticks are meant to count while the view has the keyboard focus, which some window systems do
    // not grant to a test. Skipping keeps that from looking like a failure.
    if (!WaitFor([&] { return QApplication::focusWidget() == w->View(); }, 2000))
        GTEST_SKIP() << "no keyboard focus on this platform";
    TQ5Layout* layout = w->TheLayout();
    const int calls = layout->AutoSaveCalls;
    // An unfinished editing action holds the check back without stopping
    // the count.
    w->MouseHandler()->TempActive = true;
    // Traced through the counter: 250 ticks with TempActive set give 250, one more with LeftDown
    // set gives 251. The next tick finds neither set, so the check that was due is carried out and
    // the counter returns to 0.
    for (int i = 0; i < 250; ++i)
        form->ScrollTimerTimer();
    EXPECT_EQ(form->AutoSaveCounter(), 250);
    w->MouseHandler()->TempActive = false;
    w->MouseHandler()->LeftDown = true;
    form->ScrollTimerTimer();
    EXPECT_EQ(form->AutoSaveCounter(), 251);
    w->MouseHandler()->LeftDown = false;
    form->ScrollTimerTimer();
    EXPECT_EQ(form->AutoSaveCounter(), 0);
    // The counter resets either way, but the layout's save call is expected just when the
    // application is active, which depends on the platform the test runs on.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        EXPECT_EQ(layout->AutoSaveCalls, calls + 1);
    }

}

// Opens 21 files, f0 to f20, for a list that holds 20. f0 drops out of the front and f20 stands at
// the back.
TEST_F(App, RecentFilesKeepTheLastTwentyNewestLast)
{
    Start();
    std::vector<std::string> names;
    for (int i = 0; i < 21; ++i)
        names.push_back(File("f" + std::to_string(i) + ".cif"));
    for (const std::string& n : names)
        form->OpenFile(n, 0);
    const auto& recent = form->VorantEngine()->RecentFiles;
    EXPECT_EQ(recent, std::vector<std::string>(names.begin() + 1, names.end()));

    // Reopening a listed name moves it to the end.
    form->OpenFile(names[5], 0);   // already open: nothing changes
    // names[5] is still open, so this request ends at the "already open" check and the order does
    // not change. Moving a listed name to the end takes a real open, as a later test shows.
    EXPECT_EQ(recent.back(), names[20]);
    form->UpdateActions();
    // The menu counts from the newest, the list from the oldest: with 20 entries, item k shows
    // recent[20 - k]. Item 1 is therefore recent[19], f20, and item 20 is recent[0], f1.
    EXPECT_EQ(form->FindAction("FileMRU1")->text().toStdString(), "1 f20.cif");
    EXPECT_EQ(form->FindAction("FileMRU20")->text().toStdString(), "20 f1.cif");
}

TEST_F(App, RecentFileItemsFollowTheList)
{
    Start();
    // A reference to the engine's own list, so assigning to it changes what the menu shows after
    // the next UpdateActions.
    auto& recent = form->VorantEngine()->RecentFiles;
    recent = {"/x/one.cif", "/x/two.cif", "/x/three.cif"};
    form->UpdateActions();
    EXPECT_EQ(form->FindAction("FileMRU1")->text().toStdString(), "1 three.cif");
    EXPECT_EQ(form->FindAction("FileMRU3")->text().toStdString(), "3 one.cif");
    EXPECT_TRUE(form->FindAction("FileMRU3")->isVisible());
    // Three names fill items 1 to 3; the remaining items exist but stay hidden.
    EXPECT_FALSE(form->FindAction("FileMRU4")->isVisible());
    EXPECT_FALSE(form->FindAction("FileMRU20")->isVisible());

    // Save as adds only a name not yet there.
    form->AddRecentFile("/x/two.cif");
    EXPECT_EQ(recent.size(), 3u);
    for (int i = 0; i < 20; ++i)
        form->AddRecentFile("/y/" + std::to_string(i) + ".cif");
    // 3 names plus 20 new ones make 23, so the three oldest are dropped and "/y/0.cif" becomes the
    // first.
    EXPECT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front(), "/y/0.cif");
}

// Two kinds of number are at work. The one in the title belongs to a layout for good and keeps
// counting up, while WindowNumber is the zero-based position among the open windows and closes up
// after a window goes.
TEST_F(App, NewLayoutsAreNumberedAndTabsRenumberAfterAClose)
{
    Start();
    form->FileNewExecute();
    const std::string first = Captions().at(0);
    ASSERT_EQ(first.rfind("<no title - ", 0), 0u);
    // "<no title - " is 12 characters long, so the number starts at index 12, and stoi stops at
    // the closing bracket. It is read instead of assumed, so the test does not depend on where the
    // count stands.
    const int n = std::stoi(first.substr(12));
    form->FileNewExecute();
    form->FileNewExecute();
    EXPECT_EQ(Captions(), (std::vector<std::string>{first, "<no title - " + std::to_string(n + 1) + ">",
                                                    "<no title - " + std::to_string(n + 2) + ">"}));
    std::vector<TLayoutWindow*> windows = form->LayoutWindows();
    // The first window opened maximised; the active one keeps that state.
    ASSERT_TRUE(windows[2]->isMaximized());
    EXPECT_EQ(windows[2]->WindowNumber, 2);
    EXPECT_TRUE(windows[2]->TabControl()->isVisibleTo(windows[2]));
    EXPECT_EQ(windows[2]->TabControl()->Tabs().size(), 3u);

    windows[0]->close();
    // A closed window leaves the list through the event loop, not within close(). The pointers are
    // then fetched again, since windows[0] of the old list must no longer be used.
    ASSERT_TRUE(WaitFor([&] { return form->LayoutWindows().size() == 2; }));
    windows = form->LayoutWindows();
    // The former windows 1 and 2 are now 0 and 1, yet their titles still carry n + 1 and n + 2.
    // The next new layout therefore gets n + 3.
    EXPECT_EQ(windows[0]->WindowNumber, 0);
    EXPECT_EQ(windows[1]->WindowNumber, 1);
    TLayoutWindow* active = form->ActiveLayoutWindow();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->TabControl()->Tabs(),
              (std::vector<std::string>{windows[0]->Caption(), windows[1]->Caption()}));

    // Numbers are never reused.
    form->FileNewExecute();
    EXPECT_EQ(Captions().back(), "<no title - " + std::to_string(n + 3) + ">");
}

// Layers travel from the closing window into the clipboard layout and from there into the next new
// layout. Both steps are checked against `had`, the number of layers a new layout brought along,
// plus the two added here.
TEST_F(App, NewLayoutTakesTheLayersOfTheLastClosedWindow)
{
    Start();
    form->FileNewExecute();
    TLayoutWindow* w = form->LayoutWindows().at(0);
    const int had = w->TheLayout()->GetNumLayers();
    w->TheLayout()->AddLayer(7, 0, u"Poly");
    w->TheLayout()->AddLayer(9, 2, u"Metal");
    w->close();
    ASSERT_TRUE(WaitFor([&] { return form->LayoutWindows().empty(); }));
    ASSERT_EQ(form->ClipboardLayout()->GetNumLayers(), had + 2);
    form->FileNewExecute();
    TQ5Layout* layout = form->LayoutWindows().at(0)->TheLayout();
    ASSERT_EQ(layout->GetNumLayers(), had + 2);
    // Asserted and not just expected, because the next line reads through the returned pointer.
    ASSERT_NE(layout->LayerExists(7, 0), nullptr);
    EXPECT_EQ(layout->LayerExists(7, 0)->LongName, "Poly");
    EXPECT_NE(layout->LayerExists(9, 2), nullptr);
}

// Closing the main window asks about each changed layout in turn. The first answer, No, lets its
// window go unsaved; the second, Cancel, stops the whole close, leaving one layout window and the
// main window open.
TEST_F(App, ChangedLayoutAsksAndCancelKeepsWindowAndMainWindow)
{
    Start();
    form->FileNewExecute();
    form->FileNewExecute();
    for (TLayoutWindow* w : form->LayoutWindows())
        w->TheLayout()->Changed = true;
    sink.answers = {mrNo, mrCancel};
    form->close();
    ASSERT_TRUE(WaitFor([&] { return sink.texts.size() >= 2; }));
    // Gives a third question or a delayed close time to appear before the counts are checked.
    QTest::qWait(50);
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.types[0], mtYesNoCancel);
    EXPECT_EQ(sink.texts[0].find("The layout <no title - "), 0u);
    EXPECT_NE(sink.texts[0].find(" has changed.\nDo you want to save it?"), std::string::npos);
    EXPECT_EQ(form->LayoutWindows().size(), 1u);
    EXPECT_TRUE(form->isVisible());
    // The flag has to be cleared again after the cancel; the window is staying and is not on its
    // way out.
    EXPECT_FALSE(form->LayoutWindows()[0]->Closing);
}

TEST_F(App, WithoutLayoutWindowOnlyLayoutFreeFileCommandsAreEnabled)
{
    Start();
    // One entry is enough to give FileMRU1 something to open. The actions pick it up in
    // UpdateActions, which is why each change of state in this test is followed by that call.
    form->VorantEngine()->RecentFiles = {"/x/a.cif"};
    form->UpdateActions();
    for (const char* name : {"FileOpenLibrary", "FileReadLayerMap", "FileSaveLayerMap", "FileExit", "FileMRU1"})
        EXPECT_TRUE(form->FindAction(name)->isEnabled()) << name;
    for (const char* name : {"FileSave", "FileSaveAs", "FileExportLayer", "FileGraphicsFile", "FilePrint"})
        EXPECT_FALSE(form->FindAction(name)->isEnabled()) << name;
    // No library is open without a library manager.
    EXPECT_FALSE(form->FindAction("FileCloseLib")->isEnabled());

    form->FileNewExecute();
    form->UpdateActions();
    for (const char* name : {"FileSaveAs", "FileExportLayer", "FileGraphicsFile", "FilePrint"})
        EXPECT_TRUE(form->FindAction(name)->isEnabled()) << name;
    // A new layout without changes has nothing to save, so Save stays disabled while Save as is
    // already available. Setting Changed and updating the actions enables it.
    EXPECT_FALSE(form->FindAction("FileSave")->isEnabled());
    form->ActiveLayout()->Changed = true;
    form->UpdateActions();
    EXPECT_TRUE(form->FindAction("FileSave")->isEnabled());
}

// An export over the file an open layout was read from would leave that
// file holding one layer while the layout counts as saved: File > Export
// layer (whose dialog proposes the layout's own file) and the program's
// export refuse every open layout's file, by any of its names, and write
// nothing; another file is written as before.
namespace {

// Yes to the file dialog's question whether to replace a file, as long as
// the timer lives.
void AnswerYesToReplace(QTimer& timer)
{
    // The question comes up on top of the file dialog, at a moment the test cannot know, so the
    // timer keeps looking. While the file dialog itself is the active modal widget, the cast gives
    // null and nothing is clicked.
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
    });
    timer.start(20);
}

} // namespace

// Each row tries one way to reach a file: the menu or the program's call, by the proposed name, a
// symbolic link, a hard link or the plain path. `owner` is the path the refusal must mention, and
// an empty one means that the export goes through.
TEST_F(App, AnExportNeverReplacesTheFileOfAnOpenLayout)
{
    Start();
    const std::string a = File("a.cif");
    const std::string b = File("b.cif");
    fs::create_symlink(b, dir / "link.cif");
    fs::create_hard_link(a, dir / "hard.cif");
    form->OpenFile(a, 0);
    form->OpenFile(b, 0);
    TQ5Layout* active = form->ActiveLayout();
    ASSERT_NE(active, nullptr);
    // The file opened last is the active layout, so b is the name the dialog proposes and a is the
    // file of the window behind.
    ASSERT_EQ(active->FileName, b);
    const std::string before = vortest::ReadFile(b);

    QTimer replace;
    AnswerYesToReplace(replace);

    const std::string refusal =
        "An export cannot replace the file of an open layout! Please choose a different file name.\n\"";
    const struct {
        const char* what;
        bool menu;
        std::string target;
        std::string owner;   // the layout file named; empty: written
    } cases[] = {
        {"File > Export layer, the proposed name", true, "", b},
        {"the program, the layout's file by a link", false, (dir / "link.cif").string(), b},
        {"File > Export layer, another window's file", true, a, a},
        {"the program, another window's file by a second name", false, (dir / "hard.cif").string(), a},
        {"File > Export layer, a new file", true, (dir / "layer.cif").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.texts.clear();
        if (c.menu) {
            bool shown = false;
            // An empty name takes the one the dialog proposes.
            QTimer::singleShot(0, [&] {
                QFileDialog* d = form->VorFileSaveDlg->RunningDialog();
                if (!d)
                    return;
                // The references captured here stay valid because trigger() below does not return
                // before the dialog has closed, still within this block.
                shown = true;
                if (!c.target.empty())
                    d->selectFile(QString::fromStdString(c.target));
                static_cast<QDialog*>(d)->accept();
            });
            // Triggering a disabled QAction does nothing, so the enabled state has to be brought
            // up to date first.
            form->UpdateActions();
            form->FindAction("FileExportLayer")->trigger();
            EXPECT_TRUE(shown);
        } else {
            EXPECT_FALSE(form->ExportLayerByIndex(active->Layers->Id, c.target, 0));
        }
        std::vector<std::string> errors;
        for (const std::string& t : sink.texts)
            if (!t.empty())
                errors.push_back(t);
        if (c.owner.empty()) {
            EXPECT_EQ(errors, std::vector<std::string> {});
            EXPECT_TRUE(fs::exists(c.target));
        } else {
            // The message shows the path under which the layout was opened, not the one that was
            // asked for: link.cif is answered with b, hard.cif with a.
            EXPECT_EQ(errors, std::vector<std::string> {refusal + c.owner + "\""});
        }
        // `before` was read from b, but it serves for a as well, since File() gives both the same
        // content.
        EXPECT_EQ(vortest::ReadFile(a), before);
        EXPECT_EQ(vortest::ReadFile(b), before);
        EXPECT_FALSE(active->GetHasChanged());
    }
}

// Save as, or a layer map, written over another open layout's file would
// leave that layout's window with no file of its own: File > Save as, the
// program's SaveAs and File > Save layer map refuse it by any of its names
// and write nothing. Save as onto the layout's own file is a plain save.
TEST_F(App, SaveAsAndLayerMapsNeverReplaceAnotherOpenLayoutsFile)
{
    Start();
    const auto a = dir / "a.cif";
    // Unlike in the export test, a gets a different content from b. Had the active layout been
    // written over it, the comparison at the end of each round would show it.
    WriteCellLayout(a);
    const std::string b = File("b.cif");
    fs::create_hard_link(a, dir / "hard.cif");
    form->OpenFile(a.string(), 0);
    form->OpenFile(b, 0);
    TQ5Layout* active = form->ActiveLayout();
    ASSERT_NE(active, nullptr);
    ASSERT_EQ(active->FileName, b);
    const std::string before = vortest::ReadFile(a);

    QTimer replace;
    AnswerYesToReplace(replace);

    const std::string saveAs = "Another open layout uses this file! Please choose a different file name.\n\"";
    const std::string layerMap =
        "A layer map cannot replace the file of an open layout! Please choose a different file name.\n\"";
    const struct {
        const char* what;
        const char* action;   // null: the program's SaveAs
        std::string target;
        std::string refusal;  // empty: written
    } cases[] = {
        {"File > Save as, another window's file", "FileSaveAs", a.string(), saveAs},
        {"the program, another window's file by a second name", nullptr, (dir / "hard.cif").string(), saveAs},
        {"File > Save layer map, another window's file", "FileSaveLayerMap", a.string(), layerMap},
        {"File > Save layer map, the active layout's file", "FileSaveLayerMap", b, layerMap},
        {"File > Save layer map, a new file", "FileSaveLayerMap", (dir / "layers.map").string(), ""},
        {"File > Save as, the layout's own file", "FileSaveAs", b, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.texts.clear();
        // Set anew in every round, so that the check after the loop speaks for the last row alone.
        // That row, the save onto the layout's own file, has to stay last.
        active->Changed = true;
        if (c.action) {
            // The two menu commands run different dialogs, and the queued reply must go to the one
            // that will open.
            TKtFileDialog* dialog =
                std::string(c.action) == "FileSaveAs" ? form->VorFileSaveDlg : form->SaveLayerMapDlg;
            bool shown = false;
            QTimer::singleShot(0, [&] {
                QFileDialog* d = dialog->RunningDialog();
                if (!d)
                    return;
                shown = true;
                d->selectFile(QString::fromStdString(c.target));
                static_cast<QDialog*>(d)->accept();
            });
            form->UpdateActions();
            form->FindAction(c.action)->trigger();
            EXPECT_TRUE(shown);
        } else {
            EXPECT_FALSE(form->SaveLayoutAs(c.target, 0));
        }
        std::vector<std::string> errors;
        for (const std::string& t : sink.texts)
            if (!t.empty())
                errors.push_back(t);
        if (c.refusal.empty()) {
            EXPECT_EQ(errors, std::vector<std::string> {});
            EXPECT_TRUE(fs::exists(c.target));
        } else {
            // The path in the refusal is that of the layout owning the file. That is b when b
            // itself is the target; for a and its second name hard.cif it is a.
            EXPECT_EQ(errors, std::vector<std::string> {c.refusal + (c.target == b ? b : a.string()) + "\""});
        }
        EXPECT_EQ(vortest::ReadFile(a), before);
        // Neither a refused save nor a written layer map may give the layout a new name.
        EXPECT_EQ(active->FileName, b);
    }
    // Only the save onto its own file saved the layout.
    EXPECT_FALSE(active->GetHasChanged());
}

TEST_F(App, SaveAsWritesTheFileAndTakesItsName)
{
    Start();
    form->FileNewExecute();
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    w->TheLayout()->AddFirstLayer();
    alignas(8) uint64_t words[16] = {};
    // Builds the record by placement new in a zeroed, 8-byte aligned stack buffer of 16 * 8 = 128
    // bytes, which has to be large enough for the object. Nothing is allocated, so nothing is
    // deleted.
    auto* r = new (words) TDpRect();
    r->Assign(0, 0, 2000, 1000, 0);
    ASSERT_NE(w->TheLayout()->Symbols->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    const std::string target = (dir / "saved.cif").string();
    ASSERT_TRUE(form->SaveLayoutAs(target, 0));
    EXPECT_EQ(w->Caption(), target);
    EXPECT_EQ(form->VorantEngine()->RecentFiles.back(), target);
    EXPECT_FALSE(w->TheLayout()->GetHasChanged());
    // The file holds the rectangle, as read back.
    TQ5Layout reread;
    ASSERT_TRUE(reread.LoadFile(target, 0));
    const TQ5Symbol* main = reread.FindSymbol(-1);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->Records().Count(), 1u);
    const TVorObject* saved = main->GetObjectList();
    // The kind is asserted before the static_cast below, which would otherwise reinterpret
    // whatever record came back.
    ASSERT_EQ(saved->Kind(), okRect);
    double box[4];
    static_cast<const TDpRect*>(saved)->GetData(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{0, 0, 2000, 1000}));
    EXPECT_EQ(saved->GetLayer(), 0);

    // Save over the layout's own file needs no dialog.
    w->TheLayout()->Changed = true;
    EXPECT_TRUE(form->SaveLayout(w->TheLayout()));
    EXPECT_FALSE(w->TheLayout()->GetHasChanged());
    EXPECT_TRUE(sink.texts.empty());
}

// Asks by name and by index, for layout files and for bitmaps. All four calls must end in a
// message, in the order of the calls, and leave neither target behind. The bitmap export reports
// under the same "ExportLayer" heading.
TEST_F(App, ExportByUnknownLayerNameOrIndexWritesNothing)
{
    Start();
    form->FileNewExecute();
    const std::string target = (dir / "layer.cif").string();
    form->ExportLayerByName("Nope", target, 0);
    form->ExportLayerByIndex(42, target, 0);
    const std::string bmp = (dir / "layer.bmp").string();
    form->ExportLayerBitmap("Nope", bmp, 0, 0, 10000, 10000, 100, false);
    form->ExportLayerBitmap(42, bmp, 0, 0, 10000, 10000, 100, false);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"ExportLayer: Invalid layer name!", "ExportLayer: Invalid layer index!",
                                                    "ExportLayer: Invalid layer name!", "ExportLayer: Invalid layer index!"}));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(bmp));
}

TEST_F(App, PrintsAndWritesPicturesOfTheActiveView)
{
    Start();
    form->OpenFile(File("p.cif"), 0);
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    // The pictures are taken from the view, so the test waits for a first drawn frame.
    ASSERT_TRUE(WaitFor([&] { return !w->View()->Renderer->Frame().isNull(); }));
    const std::string pdf = (dir / "print.pdf").string();
    ASSERT_TRUE(form->PrintToPdf(pdf));
    EXPECT_EQ(vortest::ReadFile(pdf).rfind("%PDF", 0), 0u);
    // No temporary file may be left beside the finished one.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().string().find(".vortmp"), std::string::npos) << entry.path();
    // A PDF that cannot be written is a failure with a message, whatever
    // lies at the path already.
    const std::string blocker = (dir / "blocker").string();
    // A plain file stands where the path needs a folder. Opening anything below it fails for every
    // user, root included, which a folder without write permission would not ensure.
    vortest::WriteFile(blocker, "x");
    sink.texts.clear();
    EXPECT_FALSE(form->PrintToPdf(blocker + "/print.pdf"));
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_EQ(sink.texts.back(), "The layout could not be printed.");
    const std::string svg = (dir / "view.svg").string();
    ASSERT_TRUE(form->CreateGraphicsFileAs(svg, false));
    EXPECT_NE(vortest::ReadFile(svg).find("<svg"), std::string::npos);
    const std::string bmp = (dir / "view.bmp").string();
    ASSERT_TRUE(form->CreateGraphicsFileAs(bmp, false));
    EXPECT_EQ(QImage(QString::fromStdString(bmp)).width(), w->View()->PixelWidth);
    // A write that fails over an older picture says so and keeps it: the
    // older file proves nothing.
    {
        // A file size limit of 64 bytes makes the write break off part way. Just the soft limit is
        // lowered, so it can be raised again afterwards.
        struct rlimit was;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error that the editor can report.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = was;
        limit.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool written = form->CreateGraphicsFileAs(svg, false);
        ::setrlimit(RLIMIT_FSIZE, &was);
        // The limit holds for the whole process, so limit and signal are put back before any check
        // that could write output or leave the test.
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_FALSE(written);
        EXPECT_NE(vortest::ReadFile(svg).find("<svg"), std::string::npos);
        ASSERT_FALSE(sink.texts.empty());
    }
    // Other picture types are refused and nothing is written.
    const std::string png = (dir / "view.png").string();
    EXPECT_FALSE(form->CreateGraphicsFileAs(png, false));
    EXPECT_FALSE(std::filesystem::exists(png));
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_EQ(sink.texts.back().rfind("Unknown file extension.", 0), 0u);
}

TEST_F(App, StatusLineAndMessagePane)
{
    Start();
    form->VorantEngineXPos(u"1234567890123456789012345678901234567890");
    // The 40 characters handed in are cut to 28, not counting the "x: " in front.
    EXPECT_EQ(form->DockPanelBottom->XText(), "x: 1234567890123456789012345678");
    form->VorantEngineYPos(u"-2.5");
    EXPECT_EQ(form->DockPanelBottom->YText(), "y: -2.5");
    form->ShowProgress(0);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    form->ShowProgress(50);
    EXPECT_EQ(form->DockPanelBottom->Progress(), 50);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    form->ShowProgress(100);
    // Qt keeps override cursors on a stack. A null here shows that nothing from the calls with 0
    // and 50 is left on it; a second push without its own restore would keep the wait cursor up.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->DockPanelBottom->Progress(), 100);

    form->FileNewExecute();
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Memo()->isHidden());
    w->TheLayout()->ShowMemoMessage(u"first note");
    EXPECT_FALSE(w->Memo()->isHidden());
    EXPECT_EQ(w->Memo()->toPlainText().toStdString(), "first note");
    w->CloseMemo(true);
    EXPECT_TRUE(w->Memo()->isHidden());
}

TEST_F(App, StartsWithAFileAndShowsItsBounds)
{
    const auto path = dir / "start.cif";
    // The four numbers are xmin, ymin, xmax and ymax: the layout is 80000 wide and 230000 high and
    // does not lie around the origin, so a default view would not fit it by chance.
    WriteLayout(path, -30000, 10000, 50000, 240000);
    Start({QString::fromStdString(path.string())});
    ASSERT_TRUE(WaitFor([&] { return form->ActiveLayoutWindow() != nullptr; }));
    TLayoutWindow* w = form->ActiveLayoutWindow();
    TQ6PaintBox* view = w->View();
    // A first frame may exist while a full repaint is still under way, so both conditions are
    // awaited before the view's limits are read.
    ASSERT_TRUE(WaitFor([&] { return !view->Renderer->Frame().isNull() && !view->FullRepaintRunning; }));
    TQ5Symbol* s = w->TheLayout()->GetActiveSymbol();
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->Xmin, -30000);
    EXPECT_DOUBLE_EQ(s->Ymax, 240000);
    // The fit may put an edge exactly on the bounds, give or take rounding.
    constexpr double eps = 1e-6;
    EXPECT_LE(view->Xmin, s->Xmin + eps);
    EXPECT_LE(view->Ymin, s->Ymin + eps);
    EXPECT_GE(view->Xmax, s->Xmax - eps);
    EXPECT_GE(view->Ymax, s->Ymax - eps);
    // Not the designed default window of +-80 um any more.
    EXPECT_LT(view->Ymax - view->Ymin, 1000000);
    EXPECT_EQ(form->VorantEngine()->GetActiveView(), view);
}

TEST_F(App, QueuedOpensWaitForTheStartUpToFinish)
{
    // Builds the window directly instead of through Start(), because the test needs the moment
    // before the event loop has run. Ready() is still false then, and an open request has to wait
    // in the queue.
    form = std::make_unique<TVorantForm>();
    const std::string a = File("queued.cif");
    form->ExecuteCommand("OPEN(\"" + a + "\")");
    // A close for a file that is still queued does not take it out again; the file opens once the
    // start-up is done. The two commands also show that upper and lower case are both accepted.
    form->ExecuteCommand("close(\"" + a + "\")");
    EXPECT_FALSE(form->Ready());
    EXPECT_EQ(form->OpenQueue(), std::vector<std::string>{a});
    EXPECT_TRUE(form->LayoutWindows().empty());
    ASSERT_TRUE(WaitFor([&] { return form->Ready() && form->LayoutWindows().size() == 1; }));
    EXPECT_EQ(Captions(), std::vector<std::string>{a});
    EXPECT_TRUE(form->OpenQueue().empty());
}

TEST_F(App, ASecondLaunchHandsItsFileToTheRunningEditor)
{
    Start();
    const std::string a = File("second.cif");
    QProcess second;
    // The second program gets this process's environment, which has a say in the server name, as
    // the local server test shows. Both sides must arrive at the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString((vortest::BinDir() / "Vorant6").string()),
                 {QString::fromStdString(a)});
    ASSERT_TRUE(second.waitForStarted(vortest::kPeerWaitMs));
    // Waits by running the event loop, because this process is the one that has to answer.
    // QProcess::waitForFinished would block it, and the second program would get no reply.
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, vortest::kPeerWaitMs));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(WaitFor([&] { return form->LayoutWindows().size() == 1; }));
    EXPECT_EQ(Captions(), std::vector<std::string>{a});
}

} // namespace

// The failing file gets a message and must not take the window opened before it, or the main
// window, down with it.
TEST_F(App, AFailedLoadClosesOnlyItsOwnWindow)
{
    Start();
    form->show();
    const std::string good = File("good.cif");
    form->OpenFile(good, 0);
    const std::string odd = (dir / "odd.xyz").string();
    vortest::WriteFile(odd, "no layout");
    form->OpenFile(odd, 0);
    EXPECT_FALSE(sink.texts.empty());   // the reader said why
    // The window of the failed load may go away through the event loop, so its removal is awaited.
    EXPECT_TRUE(WaitFor([this] { return Captions().size() == 1; }));
    EXPECT_EQ(Captions(), std::vector<std::string>{good});
    EXPECT_TRUE(form->isVisible());
}

// A file cut short: the reader's message comes before the question of the
// main symbol, and the window's caption and the status line say that the
// layout was not loaded completely until it is saved under a name.
TEST_F(App, ALayoutReadInPartSaysSoFirstAndIsMarkedUntilSaved)
{
    Start();
    form->show();
    const auto whole = dir / "whole.gds";
    {
        TQ5Layout layout;
        layout.AddFirstLayer();
        // Three cells with rectangles of different width, 1000, 2000 and 3000, give the file
        // several structures, so that a cut in the last one leaves complete ones before it.
        for (int i = 1; i <= 3; ++i) {
            TQ5Symbol* cell = layout.AddSymbol(i, "Cell" + std::to_string(i));
            ASSERT_NE(cell, nullptr);
            alignas(8) uint64_t words[16] = {};
            auto* r = new (words) TDpRect();
            r->Assign(0, 0, 1000.0 * i, 1000, 0);
            ASSERT_NE(cell->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
        }
        TKtFileDialog dialog(nullptr);
        dialog.FileName = whole.string();
        // Filter 3 goes with the .gds name here, as filter 1 goes with .cif in the symbol export
        // test.
        dialog.FilterIndex = 3;
        dialog.CreateLayermap = false;
        ASSERT_TRUE(layout.SaveFile(&dialog));
    }
    // rfind finds the last occurrence of "Cell3", and the cut falls 30 bytes after its first
    // letter. What was written for the cells before it stays whole.
    const std::string bytes = vortest::ReadFile(whole);
    const std::string cut = (dir / "cut.gds").string();
    // Into the last structure's rectangle.
    vortest::WriteFile(cut, bytes.substr(0, bytes.rfind("Cell3") + 30));
    // Queued before the open, which blocks while a dialog is up. mayNotCome keeps the helper from
    // insisting on a dialog.
    vortest::OnModal([](TDlgSelectSymbol* dialog) { dialog->OkButtonClick(); }, {.mayNotCome = true});
    form->OpenFile(cut, 0);
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0], "The file ends in the middle of a record.");
    EXPECT_EQ(sink.texts[1], "Select the main symbol, i.e. the symbol at the top of the hierarchy:");
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Caption(), cut + " (not loaded completely)");
    EXPECT_EQ(form->DockPanelBottom->Message().rfind("The layout was not loaded completely.", 0), 0u)
        << form->DockPanelBottom->Message();

    sink.texts.clear();
    // Saving an incomplete layout asks first. The yes lets it through, after which the caption is
    // the plain file name and the status line drops its warning.
    sink.answers = {mrYes};
    const std::string target = (dir / "kept.gds").string();
    ASSERT_TRUE(form->SaveLayoutAs(target, 0));
    EXPECT_EQ(sink.texts.front(), "The layout was not loaded completely.\nDo you want to save it anyway?");
    EXPECT_EQ(w->Caption(), target);
    EXPECT_EQ(form->DockPanelBottom->Message().find("not loaded completely"), std::string::npos);
}

// A CIF file cut short, inside a comment or a statement: the window opens
// marked and the reader says so, in the words of the other readers; the
// whole file opens unmarked and without a word.
TEST_F(App, ACifFileCutShortIsMarkedAndSaidWhereverItEnds)
{
    Start();
    form->show();
    const std::string demo = vortest::ReadFile(vortest::SourceDir() / "examples" / "demo.cif");
    // Makes sure that the cut at 150 characters really shortens the file.
    ASSERT_GT(demo.size(), 400u);
    struct Case {
        const char* name;
        std::string text;
        const char* said;
    };
    // The second row keeps 8 characters of "B 390 8 75", which leaves "B 390 8 " with its last
    // number and the end of the statement gone. A null in `said` marks the file that is expected
    // to load without a message.
    const Case cases[] = {
        {"in a comment", demo.substr(0, 150), kCIFCutInComment},
        {"in a box", demo.substr(0, demo.find("B 390 8 75") + 8), kCIFCutInStatement},
        {"whole", demo, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name per round, because windows from earlier rounds stay open and a name already
        // open would not be read again.
        const std::string file = (dir / ("cut" + std::to_string(++n) + ".cif")).string();
        vortest::WriteFile(file, c.text);
        sink.texts.clear();
        vortest::OnModal([](TDlgSelectSymbol* dialog) { dialog->OkButtonClick(); }, {.mayNotCome = true});
        form->OpenFile(file, 0);
        TLayoutWindow* w = form->ActiveLayoutWindow();
        ASSERT_NE(w, nullptr);
        if (!c.said) {
            EXPECT_EQ(sink.texts, std::vector<std::string>{});
            EXPECT_EQ(w->Caption(), file);
            continue;
        }
        ASSERT_FALSE(sink.texts.empty());
        // Any message of the statement itself comes first.
        EXPECT_TRUE(sink.texts[0].ends_with(c.said)) << sink.texts[0];
        EXPECT_EQ(w->Caption(), file + " (not loaded completely)");
    }
}

// Follows a cell both ways: the import copies it into the layout and places one instance, the
// export writes it to a file of its own. The layout's records and symbols must be the same after
// the export as before.
TEST_F(App, ImportedSymbolIsCopiedAndPlacedAndExportedSymbolBecomesAMainSymbol)
{
    Start();
    const auto source = dir / "cells.cif";
    WriteCellLayout(source);
    form->FileNewExecute();
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);

    // Choose "Cell" at (5 um, 6 um); agree to the missing layer.
    vortest::OnModal([](TDlgSelectSymbol* dialog) {
        dialog->SymbolComboBox->setCurrentText(QStringLiteral("Cell"));
        dialog->EditXorg->setText(QStringLiteral("5"));
        dialog->EditYorg->setText(QStringLiteral("6"));
        dialog->OkButtonClick();
    });
    // Answers the question about layers the layout does not have. It must be in place before the
    // import, which does not return until it is done.
    sink.answers = {mrYes};
    TVorObject* placed = form->ImportSymbolFile(source.string(), 0);
    ASSERT_NE(placed, nullptr);
    TQ5Symbol* cell = layout->FindSymbol(std::string("Cell"));
    ASSERT_NE(cell, nullptr);
    TQ5Symbol* active = layout->GetActiveSymbol();
    // The new instance is the one selected object, so the first selected object below is certain
    // to be it.
    EXPECT_EQ(active->NumSelected, 1u);
    const auto* instance = static_cast<const TDpSymbol*>(active->GetFirstSelectedObject());
    EXPECT_EQ(instance->GetIndex(), cell->Index);
    double a, b, c, d, tx, ty;
    instance->GetMatrix().GetData(a, b, c, d, tx, ty);
    // The dialog takes micrometres and the matrix holds nanometres: 5 becomes 5000 and 6 becomes
    // 6000.
    EXPECT_EQ(tx, 5000);
    EXPECT_EQ(ty, 6000);
    EXPECT_NE(layout->LayerExists(7, 0), nullptr);
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_EQ(sink.texts.front().rfind("The dropped symbol uses layers", 0), 0u);

    // Export writes a file whose main symbol is a copy of the cell; the
    // layout keeps its symbols and records.
    const uint64_t records = active->Records().Count();
    const auto target = dir / "cell_only.cif";
    TKtFileDialog save(nullptr);
    save.FileName = target.string();
    save.FilterIndex = 1;
    save.CreateLayermap = false;
    ASSERT_TRUE(form->ExportSymbolTo(layout, cell, &save));
    EXPECT_EQ(active->Records().Count(), records);
    EXPECT_EQ(layout->FindSymbol(std::string("Cell")), cell);
    TQ5Layout reread;
    ASSERT_TRUE(reread.LoadFile(target.string(), 0));
    // Index -1 fetches the main symbol of the file read back. It holds the cell's own single
    // record and not an instance of the cell.
    TQ5Symbol* main = reread.FindSymbol(-1);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Records().Count(), 1u);
    EXPECT_EQ(main->Xmax - main->Xmin, 4000);
}

// A file of several top symbols asks which one is the main symbol; when
// that question is cancelled (as a call over the bus cancels it), nothing is
// imported: no empty main symbol enters the layout.
TEST_F(App, ACancelledMainSymbolQuestionImportsNothing)
{
    Start();
    const auto source = dir / "two.cif";
    // Two symbols and no call of either, so both are at the top and the reader cannot tell which
    // one is meant.
    vortest::WriteFile(source, "DS 1; 9 a; L L1; B 10 10 0 0; DF; DS 2; 9 b; L L1; B 10 10 0 0; DF; E");
    form->FileNewExecute();
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    // Walks the linked list of symbols. Comparing the count before and after catches a symbol that
    // was added without being placed.
    const auto symbols = [layout] {
        int n = 0;
        for (const TQ5Symbol* s = layout->Symbols; s; s = s->Next)
            ++n;
        return n;
    };
    const int before = symbols();
    const uint64_t records = layout->GetActiveSymbol()->Records().Count();
    sink.answers = {mrCancel};
    // Were the symbol's dialog to come up, it would take what it offers.
    vortest::OnModal([](TDlgSelectSymbol* dialog) { dialog->OkButtonClick(); }, {.mayNotCome = true});
    EXPECT_EQ(form->ImportSymbolFile(source.string(), 0), nullptr);
    // Exactly one text: after the cancel neither an error nor the question about missing layers
    // may follow.
    EXPECT_EQ(sink.texts,
              std::vector<std::string>{"Select the main symbol, i.e. the symbol at the top of the hierarchy:"});
    EXPECT_EQ(symbols(), before);
    EXPECT_EQ(layout->FindSymbol(std::string("MainSymbol")), layout->Symbols);
    EXPECT_EQ(layout->GetActiveSymbol()->Records().Count(), records);
    EXPECT_FALSE(layout->GetHasChanged());
}

TEST_F(App, PicturesAreInsertedOnlyFromExistingFiles)
{
    Start();
    // No layout is open yet. The same missing file is tried again below with a layout, so the
    // second refusal can be put down to the file.
    EXPECT_FALSE(form->LoadBackgroundImageAt((dir / "none.png").string(), 0, 0, 1000));
    form->FileNewExecute();
    const auto picture = dir / "pic.png";
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    EXPECT_FALSE(form->LoadBackgroundImageAt((dir / "none.png").string(), 0, 0, 1000));
    ASSERT_TRUE(form->LoadBackgroundImageAt(picture.string(), 0, 0, 1000));
    EXPECT_EQ(form->ActiveSymbol()->Records().Count(), 1u);
}

// The second half runs after the main window has been destroyed and built anew. No library is
// opened there by hand, so the one found must have been remembered from the first run.
TEST_F(App, LibrariesOpenInThePanelAndReopenAtTheNextStart)
{
    Start();
    ASSERT_NE(LibrariesPanel, nullptr);
    const auto library = dir / "lib.cif";
    WriteCellLayout(library);
    form->OpenLibraryFile(library.string());
    TQ5LibraryManager* manager = form->VorantEngine()->LibraryManager;
    ASSERT_EQ(manager->GetNumLibs(), 1);
    EXPECT_EQ(LibrariesPanel->FileTab->count(), 1);
    EXPECT_EQ(LibrariesPanel->FileTab->tabText(0), QStringLiteral("lib.cif"));
    // The library's main symbol, with the cell it places under it.
    QTreeWidget* tree = LibrariesPanel->TheTreeView;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Cell"));
    form->UpdateActions();
    EXPECT_TRUE(form->FindAction("FileCloseLib")->isEnabled());

    form.reset();
    Start();
    // Fetched again, since the earlier pointer came from the engine of the window that is gone.
    manager = form->VorantEngine()->LibraryManager;
    ASSERT_EQ(manager->GetNumLibs(), 1);
    form->UpdateActions();
    form->FindAction("FileCloseLib")->trigger();
    EXPECT_EQ(manager->GetNumLibs(), 0);
    form->UpdateActions();
    EXPECT_FALSE(form->FindAction("FileCloseLib")->isEnabled());
}

namespace {

// Opens a library of the symbol "Cell" and selects it in the library tree,
// which is then the source of a drag; null when the tree does not show it.
QTreeWidget* OpenCellLibrary(TVorantForm* form, const std::filesystem::path& folder)
{
    const auto library = folder / "lib.cif";
    WriteCellLayout(library);
    form->OpenLibraryFile(library.string());
    QTreeWidget* tree = LibrariesPanel->TheTreeView;
    // Searches recursively, because "Cell" is listed below the library's main symbol and a plain
    // search would look at the top level alone.
    const QList<QTreeWidgetItem*> found = tree->findItems(QStringLiteral("Cell"), Qt::MatchRecursive);
    if (found.isEmpty())
        return nullptr;
    tree->setCurrentItem(found.front());
    return tree;
}

} // namespace

TEST_F(App, SymbolsDraggedFromTheLibraryTreeArePlacedInTheView)
{
    Start();
    QTreeWidget* tree = OpenCellLibrary(form.get(), dir.Path());
    ASSERT_NE(tree, nullptr);
    form->FileNewExecute();
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    TQ6PaintBox* view = w->View();
    TQ5Symbol* dragged = view->DraggedSymbol(tree);
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->Name, "Cell");
    // A drag from any source but the library tree carries no symbol; the main window stands in for
    // such a source.
    EXPECT_EQ(view->DraggedSymbol(form.get()), nullptr);

    sink.answers = {mrYes};
    TVorObject* placed = view->DropSymbol(dragged, QPoint(view->PixelWidth / 2, view->PixelHeight / 2));
    ASSERT_NE(placed, nullptr);
    TQ5Symbol* copy = w->TheLayout()->FindSymbol(std::string("Cell"));
    ASSERT_NE(copy, nullptr);
    // The layout must own a copy: the dragged symbol still belongs to the library, and the
    // instance refers to the index of the copy.
    EXPECT_NE(copy, dragged);
    EXPECT_EQ(static_cast<const TDpSymbol*>(placed)->GetIndex(), copy->Index);
    // The point is snapped to the grid.
    double a, b, c, d, tx, ty;
    static_cast<const TDpSymbol*>(placed)->GetMatrix().GetData(a, b, c, d, tx, ty);
    double sx = tx, sy = ty;
    // Snapping a point that is already on the grid leaves it where it is. If snapping changes
    // nothing, the drop was snapped, and the test need not know the grid.
    view->SnapGrid(sx, sy);
    EXPECT_EQ(sx, tx);
    EXPECT_EQ(sy, ty);
}

// With no active layout window, a drag over the current window's view makes
// it the active one; over any other the status line says why nothing drops.
TEST_F(App, ADragWithNoActiveLayoutWindowSaysSoUnlessItsWindowIsTheCurrentOne)
{
    Start();
    QTreeWidget* tree = OpenCellLibrary(form.get(), dir.Path());
    ASSERT_NE(tree, nullptr);
    form->FileNewExecute();
    TLayoutWindow* behind = form->ActiveLayoutWindow();
    form->FileNewExecute();
    TLayoutWindow* current = form->ActiveLayoutWindow();
    ASSERT_TRUE(behind && current && behind != current);
    TQ5Engine* engine = form->VorantEngine();
    const QPoint middle(behind->View()->width() / 2, behind->View()->height() / 2);

    // Takes the active view away while the second window remains the current one, which is the
    // state the two drags below differ on.
    engine->SetActiveView(nullptr);
    EXPECT_FALSE(behind->View()->DragOver(tree, middle));
    EXPECT_EQ(form->DockPanelBottom->Message(), "No active layout window!");
    // A refused drag must not activate the window under it.
    EXPECT_EQ(engine->GetActiveView(), nullptr);

    EXPECT_TRUE(current->View()->DragOver(tree, middle));
    EXPECT_EQ(engine->GetActiveView(), current->View());
    EXPECT_EQ(form->DockPanelBottom->Message(), "lib.cif - Cell");
    // With an active view, a drag over another window is taken as before.
    EXPECT_TRUE(behind->View()->DragOver(tree, middle));
}

TEST_F(App, HintsOfMenuItemsAndButtonsGoToTheStatusLine)
{
    Start();
    form->VorantEngineStatus(u"engine text");
    EXPECT_EQ(form->DockPanelBottom->Message(), "engine text");
    // A menu item under the pointer reports its action's hint.
    form->FindAction("FileSaveAs")->showStatusText();
    EXPECT_EQ(form->DockPanelBottom->Message(), "Save active layout file with different name");

    TKtButton* save = nullptr;
    // Buttons are matched by their default action, so the test does not depend on their position
    // in a toolbar.
    for (TKtButton* b : form->findChildren<TKtButton*>())
        if (b->defaultAction() == form->FindAction("FilePrint"))
            save = b;
    ASSERT_NE(save, nullptr);
    // The events are sent straight to the button, so no real pointer has to move. Entering shows
    // the action's hint, and leaving must bring back the text set before.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(save, &enter);
    EXPECT_EQ(form->DockPanelBottom->Message(), "Print the contents of the active window");
    // When the pointer leaves, the status message is back.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(save, &leave);
    EXPECT_EQ(form->DockPanelBottom->Message(), "engine text");
}

TEST_F(App, AnAutomationStartStaysHiddenAndStillFinishesItsStartUp)
{
    // The second argument asks for the automation start. The window never shows itself, so the
    // start-up cannot depend on being shown; the refresh count proves that it still ran.
    form = std::make_unique<TVorantForm>(QStringList{}, true);
    ASSERT_TRUE(WaitFor([this] { return form->Ready(); }));
    EXPECT_FALSE(form->isVisible());
    EXPECT_GT(form->LayersRefreshCount, 0);
    EXPECT_EQ(form->DockPanelBottom->Message(), "");
}

TEST_F(App, OpeningMovesAListedNameToTheEndWhileSaveAsKeepsItsPlace)
{
    Start();
    const std::string a = File("a.cif"), b = File("b.cif"), c = File("c.cif");
    auto& recent = form->VorantEngine()->RecentFiles;
    recent = {a, b, "/x/other.cif"};
    form->UpdateActions();
    // FileMRU3 is the oldest entry.
    form->FindAction("FileMRU3")->trigger();
    ASSERT_EQ(Captions(), std::vector<std::string>{a});
    // Item 3 of three is recent[0], a. Opening it moves the name from the front to the back,
    // unlike the saves below: b keeps its place at the front because it is listed, and c, which is
    // new, goes to the end.
    EXPECT_EQ(recent, (std::vector<std::string>{b, "/x/other.cif", a}));

    // Saved under a listed name: the list stays as it was; the window takes
    // the name.
    ASSERT_TRUE(form->SaveLayoutAs(b, 0));
    EXPECT_EQ(recent, (std::vector<std::string>{b, "/x/other.cif", a}));
    EXPECT_EQ(Captions(), std::vector<std::string>{b});
    ASSERT_TRUE(form->SaveLayoutAs(c, 0));
    EXPECT_EQ(recent, (std::vector<std::string>{b, "/x/other.cif", a, c}));
    form->UpdateActions();
    EXPECT_EQ(form->FindAction("FileMRU1")->text().toStdString(), "1 c.cif");
    EXPECT_EQ(form->FindAction("FileMRU4")->text().toStdString(), "4 b.cif");
    EXPECT_FALSE(form->FindAction("FileMRU5")->isVisible());
}

TEST_F(App, SaveOfAFileThatWentAsksForANameAndATypeWithoutWriterIsRefused)
{
    Start();
    const std::string gone = File("gone.cif");
    form->OpenFile(gone, 0);
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    TQ5Layout* layout = w->TheLayout();
    // The layout is loaded but its file is gone, so Save cannot simply write over it and has to
    // ask for a name. The dialog then starts in the folder of the lost file.
    std::filesystem::remove(gone);
    layout->Changed = true;
    form->UpdateActions();
    const std::string again = (dir / "again.cif").string();
    bool shown = false;
    AnswerFileDialog(form->VorFileSaveDlg, again, &shown);
    form->FindAction("FileSave")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(form->VorFileSaveDlg->InitialDir, dir.Path().string());
    EXPECT_EQ(w->Caption(), again);
    EXPECT_EQ(form->VorantEngine()->RecentFiles.back(), again);
    EXPECT_TRUE(std::filesystem::exists(again));
    EXPECT_FALSE(layout->GetHasChanged());

    // A cancelled Save as leaves everything as it was.
    layout->Changed = true;
    std::filesystem::remove(again);
    AnswerFileDialog(form->VorFileSaveDlg, "", &shown);
    EXPECT_FALSE(form->SaveLayout(layout));
    EXPECT_TRUE(shown);
    EXPECT_EQ(w->Caption(), again);
    EXPECT_TRUE(layout->GetHasChanged());

    // Save hands the layout's own type over without a dialog; a type that
    // has no writer is refused there and the file stays as it was.
    WriteLayout(again, 0, 0, 1000, 1000);
    const std::string before = vortest::ReadFile(again);
    layout->FileType = 5;   // EMK, which is only read
    sink.texts.clear();
    // The empty name would cancel a dialog that came up by mistake, instead of leaving the test
    // stuck in it.
    AnswerFileDialog(form->VorFileSaveDlg, "", &shown);
    EXPECT_FALSE(form->SaveLayout(layout));
    // Lets the queued reply fire. It finds no running dialog and leaves `shown` false, and it does
    // so while `shown` still exists.
    QTest::qWait(20);
    EXPECT_FALSE(shown);
    // Nothing was tried, so there is no backup to speak of.
    EXPECT_EQ(sink.texts, std::vector<std::string>{"Unknown file type!"});
    EXPECT_EQ(vortest::ReadFile(again), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "again.cif.vortmp"));
    EXPECT_TRUE(layout->GetHasChanged());
    EXPECT_EQ(form->VorantEngine()->RecentFiles.back(), again);
}

TEST_F(App, LayerMapsGoToTheClipboardLayoutWithoutALayoutWindow)
{
    Start();
    TQ5Layout source;
    source.AddLayer(7, 0, u"Poly");
    source.AddLayer(9, 2, u"Metal");
    const auto map = dir / "layers.map";
    source.WriteLayerMap(map.string());
    ASSERT_TRUE(std::filesystem::exists(map));

    // The panel refreshes through the event loop and has done so during the start-up, so the test
    // looks for a rise over this count and not for a fixed number.
    const int refreshes = form->LayersRefreshCount;
    bool shown = false;
    AnswerFileDialog(form->OpenLayerMapDlg, map.string(), &shown);
    form->FindAction("FileReadLayerMap")->trigger();
    EXPECT_TRUE(shown);
    TQ5Layout* clip = form->ClipboardLayout();
    EXPECT_NE(clip->LayerExists(7, 0), nullptr);
    EXPECT_NE(clip->LayerExists(9, 2), nullptr);
    EXPECT_TRUE(WaitFor([&] { return form->LayersRefreshCount > refreshes; }));

    const auto empty = dir / "empty.map";
    vortest::WriteFile(empty, "");
    AnswerFileDialog(form->OpenLayerMapDlg, empty.string(), &shown);
    form->FindAction("FileReadLayerMap")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(sink.texts, std::vector<std::string>{"Unable to read file!"});
}

// The update is still queued when the window is destroyed, and the wait then runs the event loop
// without it. Delivering the message at that point would reach a dead object. The second window
// shows that new updates still arrive.
TEST_F(App, AMessageOfTheEngineStillUnderWayWhenTheWindowGoesIsDropped)
{
    Start();
    form->VorantEngine()->UpdateLayerPanel();
    form.reset();
    QTest::qWait(20);
    Start();
    const int refreshes = form->LayersRefreshCount;
    form->VorantEngine()->UpdateLayerPanel();
    EXPECT_TRUE(WaitFor([&] { return form->LayersRefreshCount > refreshes; }));
}

TEST_F(App, FileNewHasTheLayersOfTheLastSession)
{
    // The map an earlier session wrote at its end.
    TQ5Layout last;
    last.AddLayer(7, 0, u"Poly");
    last.AddLayer(9, 2, u"Metal");
    const auto map = dir / "Tarnex" / "Vorant6" / "layers.map";
    std::filesystem::create_directories(map.parent_path());
    last.WriteLayerMap(map.string());
    // The map has to be on disk before this, because the layers of the last session are taken over
    // at the start.
    Start();
    form->FileNewExecute();
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_NE(layout->LayerExists(7, 0), nullptr);
    EXPECT_EQ(layout->LayerExists(7, 0)->LongName, "Poly");
    ASSERT_NE(layout->LayerExists(9, 2), nullptr);
    EXPECT_NE(layout->CurrentLayer, nullptr);
    EXPECT_TRUE(sink.texts.empty());

    // Without a map (the first start) a new layout still has a layer.
    form.reset();
    std::filesystem::remove(map);
    Start();
    form->FileNewExecute();
    ASSERT_NE(form->ActiveLayout(), nullptr);
    EXPECT_NE(form->ActiveLayout()->Layers, nullptr);
    EXPECT_TRUE(sink.texts.empty());
}

TEST_F(App, ClosingWithoutALayoutWindowWritesTheClipboardLayersAsTheDefaultLayerMap)
{
    Start();
    form->ClipboardLayout()->AddLayer(7, 0, u"Poly");
    const auto map = dir / "Tarnex" / "Vorant6" / "layers.map";
    // Removes a map that may already be there, so that finding one after the close proves that the
    // close wrote it. Removing a missing file is no error.
    std::filesystem::remove(map);
    EXPECT_TRUE(form->close());
    ASSERT_TRUE(std::filesystem::exists(map));
    TQ5Layout reread;
    ASSERT_TRUE(reread.ReadLayerMap(map.string()));
    ASSERT_NE(reread.LayerExists(7, 0), nullptr);
    EXPECT_EQ(reread.LayerExists(7, 0)->LongName, "Poly");
}

TEST_F(App, FileMenuAndFileToolbarHoldTheCommandsInTheirOrder)
{
    Start();
    std::vector<std::string> items;
    // Turns the menu into comparable text: a dash for a separator, the title for a submenu, the
    // object name for a command. The separator is tested first, as it has neither of the others.
    for (QAction* a : form->FileMenu->actions()) {
        if (a->isSeparator())
            items.push_back("-");
        else if (a->menu())
            items.push_back(a->text().toStdString());
        else
            items.push_back(a->objectName().toStdString());
    }
    EXPECT_EQ(items, (std::vector<std::string>{"FileNew", "FileOpen", "Open recent", "FileOpenLibrary", "-", "FileSave",
                                               "FileSaveAs", "FileExportLayer", "-", "FileImportSymbol",
                                               "FileExportSymbol", "-", "FileInsertBitmap", "-", "FileReadLayerMap",
                                               "FileSaveLayerMap", "-", "FileGraphicsFile", "FilePrint", "-",
                                               "FileExit"}));
    // The submenu holds its 20 items at all times; those without a file are hidden, not removed.
    ASSERT_EQ(form->MRUMenu->actions().size(), 20);
    EXPECT_EQ(form->MRUMenu->actions().front(), form->FindAction("FileMRU1"));
    EXPECT_EQ(form->MRUMenu->actions().back(), form->FindAction("FileMRU20"));
    EXPECT_EQ(form->MainMenuBar()->PopupMenu(0), form->FileMenu);
    std::vector<std::string> titles;
    for (int i = 0; i < form->MainMenuBar()->MenuCount(); ++i)
        titles.push_back(form->MainMenuBar()->MenuName(i));
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Layout", "Arrange", "View", "Window", "Help"}));

    std::vector<std::string> buttons;
    for (const auto& b : form->DockPanelTop->GetToolBar("File")->Panel()->Buttons())
        buttons.push_back(b->defaultAction()->objectName().toStdString());
    EXPECT_EQ(buttons, (std::vector<std::string>{"FileNew", "FileOpen", "FileSave", "FilePrint"}));
    // Button 1 is FileOpen, as the list above has just established. It carries the same menu
    // object as "Open recent", so both show the same files.
    const auto& open = form->DockPanelTop->GetToolBar("File")->Panel()->Buttons()[1];
    EXPECT_EQ(open->menu(), form->MRUMenu);

    // Captions, shortcuts and status-line hints of the commands with keys.
    struct Key {
        const char* name;
        const char* caption;
        QKeySequence key;
    } keys[] = {
        {"FileSave", "Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"FileSaveAs", "Save as...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"FileExportLayer", "Export layer...", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"FilePrint", "Print...", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"FileExit", "Exit", QKeySequence(Qt::ALT | Qt::Key_F4)},
    };
    for (const Key& k : keys) {
        TVorAction* a = form->FindAction(k.name);
        EXPECT_EQ(a->text().toStdString(), k.caption) << k.name;
        EXPECT_EQ(a->shortcut(), k.key) << k.name;
    }
    EXPECT_EQ(form->FindAction("FileExit")->statusTip().toStdString(), "Exit Vorant");
    EXPECT_EQ(form->FindAction("FileExit")->toolTip().toStdString(), "Exit");
}

TEST_F(App, FileOpenClearsTheOptionsOfTheLastRunAndOpensTheChosenFile)
{
    Start();
    const std::string a = File("chosen.cif");
    // Stands in for options left over from an earlier run. The dialog must come up with both boxes
    // clear, which `checked` records before either is touched.
    form->VorFileOpenDlg->NoVorantExtensions = true;
    form->VorFileOpenDlg->IgnoreWireStyles = true;
    std::vector<bool> checked;
    std::string filters;
    QTimer::singleShot(0, [&] {
        QFileDialog* open = form->VorFileOpenDlg->RunningDialog();
        ASSERT_NE(open, nullptr);
        filters = open->nameFilters().join('|').toStdString();
        for (QCheckBox* box : open->findChildren<QCheckBox*>()) {
            checked.push_back(box->isChecked());
            if (box->text() == QStringLiteral("Ignore wire styles"))
                box->setChecked(true);
        }
        open->selectFile(QString::fromStdString(a));
        static_cast<QDialog*>(open)->accept();
    });
    form->FindAction("FileOpen")->trigger();
    EXPECT_EQ(checked, (std::vector<bool>{false, false}));
    EXPECT_NE(filters.find("GDS-II files (*.gds)"), std::string::npos);
    EXPECT_NE(filters.find("All layout files"), std::string::npos);
    // The box ticked inside the dialog has to arrive in the dialog object's property, from which
    // the options of this run are read.
    EXPECT_TRUE(form->VorFileOpenDlg->IgnoreWireStyles);
    EXPECT_EQ(Captions(), std::vector<std::string>{a});
    EXPECT_EQ(form->VorantEngine()->RecentFiles.back(), a);
}
