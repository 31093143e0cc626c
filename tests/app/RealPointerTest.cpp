// The editor in a real X window, driven by the real pointer: the test runs
// itself again under xvfb-run, where xdotool moves and presses the pointer.
// With VORANT_SHOTS naming a folder, pictures of a rubber band and of a wire
// being drawn are written there.
#include "AppTestSupport.h"
#include "app/Q6MainForm.h"
#include "app/UnitLayoutWindow.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpRect.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

using namespace apptest;

// The variable is set by the outer run for the copy it starts. It tells the two runs apart and
// keeps the copy from starting yet another one.
bool UnderXvfb()
{
    return qEnvironmentVariable("VORANT_UNDER_XVFB") == QLatin1String("1");
}

// What of the pointer the view has taken: a step of xdotool is done once
// its event got there, however long the window system and a loaded machine
// take to bring it.
class TPointerLog : public QObject {
public:
    // The start value lies outside the view, so the first MoveTo cannot be taken as done before a
    // move has come in.
    QPoint moved{-1, -1};
    // These are running counts, not flags: a step compares them with the value from before it
    // began.
    int presses = 0, releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
            moved = static_cast<QMouseEvent*>(event)->position().toPoint();
            break;
        case QEvent::MouseButtonPress:
            ++presses;
            break;
        case QEvent::MouseButtonRelease:
            ++releases;
            break;
        default:
            break;
        }
        // False lets the event go on to the view, so the log only watches and the editor still
        // reacts.
        return false;
    }
};

class RealPointer : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The outer run only starts the copy and needs no main window, so form, window and view
        // stay unset there. TearDown makes the same distinction.
        if (!UnderXvfb())
            return;
        MainWindowTest::SetUp();
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the pointers set
        // further down are not used when an early step fails.
        ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is not installed";
        ASSERT_NE(Start(), nullptr);
        form->resize(1000, 800);
        form->show();
        form->FileNewExecute();
        window = form->LayoutWindows().back();
        view = window->View();
        view->installEventFilter(&pointer);
        form->activateWindow();
        // The pointer steps need a window that takes input, a canvas that can draw and a scale
        // other than zero, since Pixel() converts with that scale.
        ASSERT_TRUE(WaitFor(
            [&] {
                return QGuiApplication::applicationState() == Qt::ApplicationActive &&
                       view->Renderer->HasDeviceContext() && view->ScaleFactor != 0;
            },
            10000));
        ASSERT_EQ(Engine->GetActiveView(), view);
    }
    void TearDown() override
    {
        if (UnderXvfb())
            MainWindowTest::TearDown();
    }
    // Waits for a started helper while the editor keeps taking its events.
    static void RunOut(QProcess& p)
    {
        // The wait goes in slices of ten milliseconds with event handling between them, because
        // the helper's pointer events come to this same thread. When the time is up it returns
        // without a failure; the checks are left to the caller.
        QElapsedTimer timer;
        timer.start();
        while (p.state() != QProcess::NotRunning && timer.elapsed() < vortest::kPeerWaitMs) {
            p.waitForFinished(10);
            QApplication::processEvents();
        }
    }
    // Runs xdotool while the editor keeps taking its events, until the
    // view has taken what it did.
    void Xdo(const QStringList& args, const std::function<bool()>& arrived)
    {
        // The end of xdotool only says that the request was sent, so the method goes on to wait
        // until the event log meets the condition. A failed ASSERT here leaves this helper only,
        // and the test body goes on with the failure recorded.
        QProcess p;
        p.start(xdotool, args);
        ASSERT_TRUE(p.waitForStarted());
        RunOut(p);
        ASSERT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << p.readAllStandardError().toStdString();
        ASSERT_TRUE(WaitFor(arrived)) << args.join(' ').toStdString();
    }
    void MoveTo(QPoint viewPixel)
    {
        // xdotool works in screen coordinates while the log holds view coordinates, so the point
        // is converted for the command and compared unconverted.
        const QPoint g = view->mapToGlobal(viewPixel);
        Xdo({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y())},
            [this, viewPixel] { return pointer.moved == viewPixel; });
    }
    void Press()
    {
        // The count is read before xdotool starts, since the press may already arrive while RunOut
        // is handling events.
        const int before = pointer.presses;
        Xdo({QStringLiteral("mousedown"), QStringLiteral("1")}, [this, before] { return pointer.presses > before; });
    }
    void Release()
    {
        const int before = pointer.releases;
        Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}, [this, before] { return pointer.releases > before; });
    }
    void Drag(QPoint from, QPoint to)
    {
        MoveTo(from);
        Press();
        // The stop halfway gives the mode a move with the button down before the final point, as a
        // hand would.
        MoveTo((from + to) / 2);
        MoveTo(to);
        Release();
    }
    void Shot(const char* name)
    {
        // Pictures are an extra: without the folder or the import tool the method returns quietly,
        // and no check depends on them.
        const QString folder = qEnvironmentVariable("VORANT_SHOTS");
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (folder.isEmpty() || import.isEmpty())
            return;
        // The pause gives the view time to bring its last drawing to the screen before the root
        // window is captured.
        QTest::qWait(300);
        QProcess p;
        p.start(import, {QStringLiteral("-window"), QStringLiteral("root"), folder + '/' + name});
        if (p.waitForStarted())
            RunOut(p);
    }
    void Settle()
    {
        ASSERT_TRUE(WaitFor([&] { return !view->Painting->Running(); }));
        QTest::qWait(100);
    }
    // The result holds for the current zoom only, so points must be computed after ZoomIn and not
    // kept across a change of view.
    QPoint Pixel(double x, double y) const { return QPoint(view->XtoDP(x), view->YtoDP(y)); }

    QString xdotool;
    TPointerLog pointer;
    TLayoutWindow* window = nullptr;
    TQ6PaintBox* view = nullptr;
};

TEST_F(RealPointer, ArrowSelectsAndRectangleAddsBetweenSnappedPoints)
{
    if (!UnderXvfb()) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "xvfb-run is not installed: the real-pointer test needs an X server";
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORANT_UNDER_XVFB"), QStringLiteral("1"));
        // The platform is forced to X11, because the environment handed down may name another one,
        // where xdotool could not reach the window.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Its own process group, so that a hung run ends with its X server.
        p.setChildProcessModifier([] { setpgid(0, 0); });
        // The -a option picks a free display number, so parallel runs do not collide, and the
        // screen is larger than the 1000 by 800 window. The filter repeats this test's name and
        // must change along with it.
        p.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                       QCoreApplication::applicationFilePath(),
                       QStringLiteral("--gtest_filter=RealPointer.ArrowSelectsAndRectangleAddsBetweenSnappedPoints")});
        ASSERT_TRUE(p.waitForStarted());
        // On a timeout the signal goes to the negative process id, which means the whole group.
        // The child made itself the group's leader, so the X server and the inner test end with
        // it.
        if (!p.waitForFinished(vortest::kPeerWaitMs)) {
            ::kill(-static_cast<pid_t>(p.processId()), SIGKILL);
            p.waitForFinished();
            FAIL() << "the run under xvfb-run did not end: " << p.readAll().toStdString();
        }
        const std::string output = p.readAll().toStdString();
        EXPECT_EQ(p.exitCode(), 0) << output;
        // The exit code is also 0 when the filter matches nothing or the test is skipped. This
        // line shows that one test really ran and passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }

    TQ5Symbol* s = view->GetActiveSymbol();
    ASSERT_NE(s, nullptr);
    TQ5Layout* layout = window->TheLayout();
    if (!layout->Layers)
        layout->AddFirstLayer();
    layout->CurrentLayer = layout->Layers;
    // The record is built in zeroed, aligned storage on the stack, 16 words of 8 bytes or 128
    // bytes, so there is nothing to delete afterwards.
    alignas(8) uint64_t words[16] = {};
    auto* rect = new (words) TDpRect();
    rect->Assign(0, 0, 100000, 50000, layout->CurrentLayer->Id);
    ASSERT_NE(s->AddObject(vorrec::Build([r = rect] { return r; })).Record(), nullptr);
    // The zoomed area runs from -150000 to 250000 across and from -150000 to 200000 up. The points
    // used below lie inside it, so the pointer can reach them.
    view->ZoomIn(-150000.0, -150000.0, 250000.0, 200000.0);
    Settle();

    // A band around the rectangle selects it; the picture shows the band.
    const QPoint a = Pixel(-20000, 70000), b = Pixel(120000, -20000);
    MoveTo(a);
    Press();
    // The band spans -20000 to 120000 across and -20000 to 70000 up, so it encloses the whole
    // rectangle of 100000 by 50000.
    MoveTo((a + b) / 2);
    MoveTo(b);
    Shot("rubber-band.png");
    Release();
    EXPECT_EQ(s->NumSelected, 1u);
    EXPECT_TRUE(s->GetObjectList()->IsSelected());

    // The rectangle mode adds a rectangle between the snapped points.
    Engine->SetEditMode(emRect);
    Settle();
    const QPoint c = Pixel(130000, 20000), d = Pixel(210000, 150000);
    Drag(c, d);
    // The first record is the rectangle placed above, so the one drawn with the pointer is the
    // next in the list.
    TVorObject* added = s->GetObjectList()->NextFullObject();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Kind(), okRect);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The expected corners start from the pixels, not from 130000 or 210000: converting to whole
    // pixels loses some precision, and the editor only sees the pixel before it snaps.
    view->Snap(view->DPtoX(c.x()), view->DPtoY(c.y()), x1, y1);
    view->Snap(view->DPtoX(d.x()), view->DPtoY(d.y()), x2, y2);
    double box[4];
    added->GetObjectBounds(box[0], box[1], box[2], box[3]);
    EXPECT_DOUBLE_EQ(box[0], std::min(x1, x2));
    EXPECT_DOUBLE_EQ(box[1], std::min(y1, y2));
    EXPECT_DOUBLE_EQ(box[2], std::max(x1, x2));
    EXPECT_DOUBLE_EQ(box[3], std::max(y1, y2));

    // A wire being drawn: its first point at the release, then two bends.
    Engine->SetEditMode(emWire);
    Settle();
    // The points make a horizontal stretch and then a vertical one, so the picture shows a wire
    // with a corner.
    const QPoint w1 = Pixel(-100000, -100000), w2 = Pixel(0, -100000), w3 = Pixel(0, 150000);
    MoveTo(w1);
    Press();
    Release();
    MoveTo(w2);
    Press();
    Release();
    MoveTo((w2 + w3) / 2);
    MoveTo(w3);
    Shot("wire.png");
    // The wire has not been ended, so the handler must still hold its temporary object after the
    // last move.
    EXPECT_TRUE(window->MouseHandler()->TempActive);
}

} // namespace
