// Copy and paste between running editors through the exchange name on the
// clipboard and the exchange file in the private folder: the receiving side
// inside one editor, then two editors and xclip under one X server; and an
// editor started for automation, which stays unseen until asked.
#include "AppTestSupport.h"
#include "BusTestSupport.h"

#include "common/TestSupport.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// A null symbol counts as 0. The walk ends at a null record or at one whose Length() is 0, so a
// terminating record is not counted as an object.
int CountObjects(const TQ5Symbol* s)
{
    int n = 0;
    for (const TVorObject* r = s ? s->GetObjectList() : nullptr; r && r->Length(); r = r->NextObject())
        ++n;
    return n;
}

// The error code keeps a folder that does not exist from throwing: it gives an empty set, the same
// as a folder without files. Tests that expect no exchange file rely on this.
std::set<std::string> FilesIn(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

// Builds the name the tests expect of an editor: the process id in eight hex digits, then the copy
// counter in four. Process 4660 with counter 1 gives Vorant6_00001234_0001, 21 characters; the
// file in the folder adds .cif.
std::string NameOf(long pid, int counter)
{
    char name[32];
    std::snprintf(name, sizeof name, "Vorant6_%08lx_%04x", pid, counter);
    return name;
}

class ExchangeTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Set before Start(), so that the editor started there already finds its runtime folder
        // inside the test's temporary directory; `folder` below is the vorant folder in it.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.Path().string()));
        Start();
        form->OpenFile(File("a.cif"), 0);
        layout = form->ActiveLayout();
        // A fatal failure here keeps the test body from running, so the tests can use `layout`
        // without a check of their own.
        ASSERT_NE(layout, nullptr);
        folder = dir / "vorant";
    }
    void Paste()
    {
        // The actions are brought up to date with the present clipboard before the command runs; a
        // test that has just replaced the clipboard content depends on it.
        form->UpdateActions();
        form->FindAction("EditPaste")->Execute();
    }
    void CopyAll()
    {
        // Selecting comes before UpdateActions(), so that the copy action is judged with the
        // selection in place.
        form->SelectAllObjects(true);
        form->UpdateActions();
        form->FindAction("EditCopy")->Execute();
    }
    void PutOnClipboard(const char* type, const std::string& text)
    {
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(type), QByteArray::fromStdString(text));
        // The clipboard takes ownership of the data object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    }
    int Count() { return CountObjects(layout->GetActiveSymbol()); }

    // Belongs to the form that is running now. A test that resets `form` and starts another must
    // fetch it again before calling Count().
    TQ5Layout* layout = nullptr;
    fs::path folder;
};

TEST_F(ExchangeTest, OneEditorAloneUsesItsClipboardLayoutAndWritesNoFile)
{
    const std::string name = form->ExchangeName();
    EXPECT_EQ(name.size(), 21u);
    // The first 17 characters are the prefix (8), the process id (8) and the second underscore
    // (1). The counter after them is left out of the comparison.
    EXPECT_EQ(name.substr(0, 17), NameOf(getpid(), 0).substr(0, 17));
    CopyAll();
    Paste();
    // One object came from a.cif and one from the paste. With the empty folder checked next, this
    // shows that the copy did not travel through a file.
    EXPECT_EQ(Count(), 2);
    EXPECT_TRUE(FilesIn(folder).empty());
}

TEST_F(ExchangeTest, ForeignTextIsNothingToPasteButNoTextPastesTheClipboardLayout)
{
    CopyAll();
    // The cases run in order on one layout, so `objects` is a running total: four cases add
    // nothing to the single object, and the last adds one. That case must stay last, or the totals
    // after it shift. A malformed name is passed over in silence, while a well-formed name without
    // a file brings the message box.
    const struct {
        const char* type;
        std::string text;
        int objects;
        std::vector<std::string> boxes;
    } cases[] = {
        {"text/plain", "hello", 1, {}},
        {TQ5Engine::ExchangeNameFormat, "hello", 1, {}},
        {TQ5Engine::ExchangeNameFormat, "Vorant6_../../../etc/passwd", 1, {}},
        {TQ5Engine::ExchangeNameFormat, "Vorant6_0000abcd_0001", 1, {"The layout on the clipboard could not be read."}},
        {"image/png", "x", 2, {}},
    };
    for (const auto& c : cases) {
        PutOnClipboard(c.type, c.text);
        // Cleared each round, so that a box from an earlier case is not counted for this one.
        sink.texts.clear();
        Paste();
        EXPECT_EQ(Count(), c.objects) << c.type << " " << c.text;
        EXPECT_EQ(sink.texts, c.boxes) << c.type << " " << c.text;
    }
}

// Another program asks for the copy at a moment of its own, from the event
// loop: the exchange file is written although its writer has words to say
// (a magnified placement in CIF), and no box waits for an answer there.
TEST_F(ExchangeTest, ACopyRenderedForAnotherProgramShowsNoBox)
{
    TQ5Symbol* cell = layout->AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->AddRectangle(0, 0, 1000, 1000, layout->Layers->Id).Stored());
    // Scales by 2 in both directions without a shift, which makes the reference below the
    // magnified placement that gives the CIF writer something to report.
    const TVorMatrix twice(2, 0, 0, 2, 0, 0);
    ASSERT_TRUE(layout->Symbols->AddSymbolRef(cell->Index, &twice).Stored());
    CopyAll();
    sink.texts.clear();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Asking for this format plays the part of the other program. The answer is the exchange name
    // without its extension, and the request has to come before the check for the file, since a
    // copy alone writes none.
    const QByteArray name = data->data(QString::fromLatin1(TQ5Engine::ClipboardFormat));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_TRUE(fs::exists(folder / (name.toStdString() + ".cif"))) << name.toStdString();
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(sink.texts.empty()) << sink.texts.front();
}

TEST_F(ExchangeTest, AnotherEditorsFileIsLoadedOnceAndNeverThroughALink)
{
    // Asked for before WriteLayout puts a file into that folder; without a private folder the rest
    // of the test has no meaning.
    ASSERT_FALSE(VorPrivateFolder().empty());
    const std::string other = "Vorant6_0000abcd_0002";
    WriteLayout(folder / (other + ".cif"), 0, 0, 3000, 3000);
    PutOnClipboard(TQ5Engine::ExchangeNameFormat, other);
    form->UpdateActions();
    EXPECT_TRUE(form->FindAction("EditPaste")->isEnabled());
    Paste();
    // One object from a.cif plus the one in the other editor's file.
    EXPECT_EQ(Count(), 2);
    // The second paste takes the clipboard layout: the file is not read again.
    fs::remove(folder / (other + ".cif"));
    Paste();
    EXPECT_EQ(Count(), 3);
    // The other editor's file is not this editor's to delete.
    WriteLayout(folder / (other + ".cif"), 0, 0, 3000, 3000);
    // Destroys the editor, and with it the layout that `layout` points to. The pointer is set
    // again after the next Start().
    form.reset();
    EXPECT_TRUE(fs::exists(folder / (other + ".cif")));

    Start();
    form->OpenFile(File("b.cif"), 0);
    layout = form->ActiveLayout();
    const std::string linked = "Vorant6_0000abcd_0003";
    // The link leads to a file that exists and holds a proper layout, so the refusal below is due
    // to the link and not to the content.
    fs::create_symlink(folder / (other + ".cif"), folder / (linked + ".cif"));
    PutOnClipboard(TQ5Engine::ExchangeNameFormat, linked);
    sink.texts.clear();
    Paste();
    // The object of b.cif alone: nothing was added through the link.
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(sink.texts, std::vector<std::string>{"The layout on the clipboard could not be read."});
}

TEST_F(ExchangeTest, AtExitTheUserDecidesWhetherThePictureStays)
{
    CopyAll();
    sink.texts.clear();
    // The answer is laid ready before close(), because the question comes up while the editor is
    // closing.
    sink.answers = {mrYes};
    form->close();
    ASSERT_TRUE(WaitFor([&] {
        return std::find(sink.texts.begin(), sink.texts.end(), "Leave data on clipboard for other applications?") !=
               sink.texts.end();
    }));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // After a yes the picture stays for other programs, but both exchange formats are withdrawn
    // along with the editor.
    EXPECT_FALSE(data->hasFormat(QString::fromLatin1(TQ5Engine::ExchangeNameFormat)));
    EXPECT_FALSE(data->hasFormat(QString::fromLatin1(TQ5Engine::ClipboardFormat)));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/png")));
}

// ---------------------------------------------------------------- two editors

// An X server of the test's own on a free display.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        // The first number depends on the process id, so that tests running side by side tend to
        // begin apart: process 1234 starts at 90 + 34 = 124 and tries up to 163. Numbers skipped
        // as taken count as tries too.
        for (int n = 90 + getpid() % 400, tries = 0; tries < 40 && display.isEmpty(); ++n, ++tries) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), QStringLiteral("800x600x24"),
                                                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            // If Xvfb cannot be started at all, another number would not help. `display` stays
            // empty, which is what the tests check.
            if (!server.waitForStarted(vortest::kPeerWaitMs))
                return;
            // Waits for either outcome, the socket appearing or the server quitting. The state is
            // then checked again, because the socket may belong to another server that took the
            // number first; in that case the loop moves on.
            if (WaitFor([&] { return fs::exists(socket) || server.state() == QProcess::NotRunning; },
                        vortest::kPeerWaitMs) &&
                server.state() == QProcess::Running)
                display = QStringLiteral(":%1").arg(n);
        }
    }
    ~PrivateDisplay()
    {
        server.kill();
        server.waitForFinished(5000);
    }
    QProcess server;
    QString display;
};

class Editor {
public:
    // Each editor has its own bus and home, so two of them can offer the same service name without
    // meeting. They share the display and the runtime folder, and through these the clipboard and
    // the exchange files.
    Editor(const fs::path& home, const QString& display, const fs::path& runtime) : bus(home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home.string()));
        env.insert(QStringLiteral("VORANT_LOCAL_SERVER"), QString::fromStdString((home / "server").string()));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        process.setProcessEnvironment(env);
        process.start(QString::fromStdString((vortest::BinDir() / "Vorant6").string()), {QStringLiteral("-automation")});
        process.waitForStarted(vortest::kPeerWaitMs);
        // A started process does not yet answer on the bus, so a harmless call is repeated until
        // it succeeds. If the bus or the editor failed to start, `ready` stays false.
        ready = WaitFor([&] { return Call("ViewNumLevels", {QStringLiteral("<30>")}).isEmpty(); }, vortest::kPeerWaitMs);
    }
    ~Editor()
    {
        // The answer is ignored, since the editor may be gone already. It gets ten seconds to
        // leave by itself before it is killed.
        Call("FileExit", {});
        if (!WaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
            process.kill();
        process.waitForFinished(5000);
    }
    // Empty on success, else what gdbus said.
    QString Call(const char* method, const QStringList& args)
    {
        // Spares a gdbus run when the editor has ended, and gives a failed test a plain reason.
        if (process.state() != QProcess::Running)
            return QStringLiteral("not running");
        auto [code, out, err] = bus.CallApp(QString::fromLatin1(method), args);
        return code == 0 ? QString() : err + out;
    }
    long Pid() const { return static_cast<long>(process.processId()); }

    // Declared before `process`, so it is built first, when its address is needed for the
    // environment, and destroyed last.
    PrivateBus bus;
    QProcess process;
    bool ready = false;
};

// Writes a path as a string inside a variant, in the text form gdbus reads: /tmp/a.cif becomes
// <'/tmp/a.cif'>. The path must not contain a single quote.
QString Text(const fs::path& path) { return QStringLiteral("<'%1'>").arg(QString::fromStdString(path.string())); }

// Objects of the main symbol of a saved layout.
int SavedObjects(const fs::path& path)
{
    TQ5Layout layout;
    // A file that does not load gives -1, which no expected count can equal, so it is not mistaken
    // for an empty layout.
    if (!layout.LoadFile(path.string(), 0))
        return -1;
    return CountObjects(layout.GetActiveSymbol());
}

// xclip holding a text of the given target on the clipboard until killed.
class XClip {
public:
    XClip(const QString& display, const char* target, const QByteArray& text)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(env);
        // With -quiet xclip stays in the foreground, so the process killed in the destructor is
        // the one that holds the clipboard.
        process.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                               QStringLiteral("clipboard"), QStringLiteral("-t"),
                                               QString::fromLatin1(target)});
        process.waitForStarted(vortest::kPeerWaitMs);
        process.write(text);
        // xclip reads its input to the end before it offers the text, so the channel has to be
        // closed.
        process.closeWriteChannel();
        // xclip says nothing until it is asked: wait until it answers.
        owned = WaitFor([&] {
            QProcess read;
            read.setProcessEnvironment(env);
            read.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                 QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                 QString::fromLatin1(target)});
            read.waitForFinished(vortest::kPeerWaitMs);
            return read.readAllStandardOutput() == text;
        });
    }
    ~XClip()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
    bool owned = false;
};

TEST(ClipboardBetweenEditors, CopyInOnePasteInTheOtherThroughTheExchangeFile)
{
    // Declared first and so destroyed last: the editors quit while their display and folders still
    // exist.
    vortest::TempDir dir;
    PrivateDisplay x;
    ASSERT_FALSE(x.display.isEmpty());
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    // Leaves the runtime folder open to its owner alone, as is required of XDG_RUNTIME_DIR.
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path folder = runtime / "vorant";
    WriteLayout(dir / "a.cif", 0, 0, 1000, 1000);
    WriteLayout(dir / "b.cif", 5000, 5000, 6000, 6000);

    Editor a(dir / "a", x.display, runtime);
    Editor b(dir / "b", x.display, runtime);
    ASSERT_TRUE(a.ready && b.ready);
    EXPECT_EQ(a.Call("Open", {Text(dir / "a.cif")}), "");
    EXPECT_EQ(a.Call("SelectAllVisibleObjects", {QStringLiteral("true")}), "");
    EXPECT_EQ(a.Call("EditCopy", {}), "");
    EXPECT_EQ(b.Call("Open", {Text(dir / "b.cif")}), "");

    int expected = 1;
    // B's layout is in another process, so each paste is saved and the file counted here. B keeps
    // its objects between calls, and the totals run 2, 3, 4.
    const auto pasteInB = [&](const char* out) {
        EXPECT_EQ(b.Call("EditPaste", {}), "");
        EXPECT_EQ(b.Call("SaveAs", {Text(dir / out), QStringLiteral("<0>")}), "");
        return SavedObjects(dir / out);
    };
    EXPECT_EQ(pasteInB("b1.cif"), ++expected);
    const std::string first = NameOf(a.Pid(), 0) + ".cif";
    // Just one file: A wrote it, and B's paste left none of its own.
    EXPECT_EQ(FilesIn(folder), std::set<std::string>{first});

    // Without the file a second load would fail: the paste comes from B's
    // clipboard layout.
    fs::rename(folder / first, dir / "kept.cif");
    EXPECT_EQ(pasteInB("b2.cif"), ++expected);
    // Put back so that its absence after the next copy is the editor's doing and not the test's.
    fs::rename(dir / "kept.cif", folder / first);

    // A new copy in A: the next counter's file, the previous one gone.
    EXPECT_EQ(a.Call("EditCopy", {}), "");
    EXPECT_EQ(pasteInB("b3.cif"), ++expected);
    EXPECT_EQ(FilesIn(folder), std::set<std::string>{NameOf(a.Pid(), 1) + ".cif"});

    // Text of other programs, in the exchange type or as plain text, is
    // nothing to paste although B's clipboard layout still holds A's copy.
    for (const char* target : {"application/x-vorant-exchange-name", "UTF8_STRING"}) {
        // Lives for one round; its destructor lets go of the clipboard before the next target is
        // tried.
        XClip clip(x.display, target, "not a layout");
        ASSERT_TRUE(clip.owned) << target;
        // `expected` is not raised here: both rounds must still find 4 objects.
        EXPECT_EQ(pasteInB("b4.cif"), expected) << target;
    }
}

// ---------------------------------------------------------------- hidden start

// The top-level windows of a process that the X server shows.
QStringList ShownWindows(const QString& display, long pid)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    p.waitForFinished(vortest::kPeerWaitMs);
    // xdotool prints one window id per line. Empty parts are dropped, so no output gives an empty
    // list and not a list with one empty string.
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(AutomationUnderX, AStartForAutomationShowsNoWindowUntilMadeVisible)
{
    vortest::TempDir dir;
    PrivateDisplay x;
    ASSERT_FALSE(x.display.isEmpty());
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    WriteLayout(dir / "a.cif", 0, 0, 1000, 1000);
    Editor editor(dir / "home", x.display, runtime);
    ASSERT_TRUE(editor.ready);
    // Calls that open a layout and work on it leave the editor unseen.
    EXPECT_EQ(editor.Call("Open", {Text(dir / "a.cif")}), "");
    EXPECT_EQ(editor.Call("SaveAs", {Text(dir / "b.cif"), QStringLiteral("<0>")}), "");
    // Shows that the calls really took effect, so the missing window is not that of an editor that
    // did nothing.
    EXPECT_EQ(SavedObjects(dir / "b.cif"), 1);
    QApplication::processEvents();
    EXPECT_TRUE(ShownWindows(x.display, editor.Pid()).isEmpty());

    // Goes to Gdbus directly, because Call() puts the IApp interface before the method name, and a
    // property is set through the standard Properties interface instead.
    const auto [code, out, err] = editor.bus.Gdbus(
        {QStringLiteral("call"), QStringLiteral("--dest"), QStringLiteral("org.tarnex.Vorant6"),
         QStringLiteral("--object-path"), QStringLiteral("/Application"), QStringLiteral("--method"),
         QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.tarnex.Vorant6.IApp"),
         QStringLiteral("Visible"), QStringLiteral("<true>")});
    EXPECT_EQ(code, 0) << err.toStdString();
    // The window may appear after the reply, hence the wait. Finding it also shows that the search
    // can see this editor's windows, which gives the empty result above its weight.
    EXPECT_TRUE(WaitFor([&] { return !ShownWindows(x.display, editor.Pid()).isEmpty(); }, vortest::kPeerWaitMs));
}

} // namespace
