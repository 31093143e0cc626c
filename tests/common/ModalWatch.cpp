#include "common/ModalWatch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <list>
#include <utility>
#include <vector>

namespace vortest {
namespace {

const char* const kActedOn = "vortestActedOn";

struct Pending {
    ModalWaiter waiter;
    const testing::TestInfo* test;
};

// Everything here lives on the main thread, which alone shows boxes.
std::list<Pending> g_waiters;
bool g_pollScheduled = false;
// Counts the acts begun and ended: the watch restarts its clock on each.
unsigned long long g_acts = 0;
// The event loop level at which each running act began: a box counts as
// waited for only when the code that shows it has entered a loop of its
// own since, as exec() does.
std::vector<int> g_actLevels;
int g_limitMs = 30000;

const testing::TestInfo* CurrentTest()
{
    return testing::UnitTest::GetInstance()->current_test_info();
}

std::string Describe(const QWidget* box)
{
    return std::string(box->metaObject()->className()) + " \"" + box->windowTitle().toStdString() + "\"";
}

std::string Expected()
{
    std::string list;
    for (const Pending& p : g_waiters)
        list += (list.empty() ? "" : ", ") + p.waiter.expected;
    return list;
}

void Poll();

void SchedulePoll()
{
    if (g_pollScheduled || g_waiters.empty())
        return;
    g_pollScheduled = true;
    QTimer::singleShot(10, qApp, Poll);
}

void Poll()
{
    g_pollScheduled = false;
    // The next look is due before this one acts: the act may open a box of
    // its own and wait in it.
    SchedulePoll();
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible() || box->property(kActedOn).toBool())
        return;
    const testing::TestInfo* test = CurrentTest();
    for (auto it = g_waiters.begin(); it != g_waiters.end(); ++it) {
        if (it->test != test || !it->waiter.matches(box))
            continue;
        std::function<void(QWidget*)> act = std::move(it->waiter.act);
        g_waiters.erase(it);
        box->setProperty(kActedOn, true);
        ++g_acts;
        g_actLevels.push_back(QThread::currentThread()->loopLevel());
        act(box);
        g_actLevels.pop_back();
        ++g_acts;
        return;
    }
}

// The wait-and-cancel box of a long operation closes itself when the work
// ends; nobody has to answer it.
bool EndsByItself(const QWidget* box)
{
    return box->inherits("TDlgCancel");
}

void Close(QWidget* box)
{
    QPointer<QWidget> p(box);
    if (auto* dialog = qobject_cast<QDialog*>(box))
        dialog->reject();
    else
        box->close();
    // A box that refuses to be rejected still ends its loop when hidden.
    if (p && p->isVisible())
        p->hide();
}

// Looks at the box on top now and then: a box that stays up unanswered
// while its caller waits in it fails the test, naming it, and is closed so
// that the run goes on.
class TWatch : public QObject {
public:
    explicit TWatch(QObject* parent) : QObject(parent)
    {
        timer_.setInterval(200);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start();
    }

    void Forget() { watched_ = nullptr; }

private:
    void Look()
    {
        QWidget* box = QApplication::activePopupWidget();
        if (!box)
            box = QApplication::activeModalWidget();
        const int base = g_actLevels.empty() ? 0 : g_actLevels.back();
        if (!box || !box->isVisible() || EndsByItself(box) || QThread::currentThread()->loopLevel() <= base) {
            watched_ = nullptr;
            return;
        }
        if (box != watched_ || g_acts != actsSeen_) {
            watched_ = box;
            actsSeen_ = g_acts;
            since_.start();
            return;
        }
        if (since_.elapsed() < g_limitMs)
            return;
        const std::string waiting = Expected();
        ADD_FAILURE() << "Nobody answered the box " << Describe(box) << " within " << g_limitMs / 1000.0
                      << " s; " << (waiting.empty() ? "no wait was pending" : "the test waits for " + waiting)
                      << ". The box is closed.";
        watched_ = nullptr;
        Close(box);
    }

    QTimer timer_;
    QPointer<QWidget> watched_;
    unsigned long long actsSeen_ = 0;
    QElapsedTimer since_;
};

QPointer<TWatch> g_watch;

// Ends each test's waits with the test: a wait never acts on a later
// test's box, and one whose box never came fails its test.
class TWaitsEnd : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        if (g_watch)
            g_watch->Forget();
    }

    void OnTestEnd(const testing::TestInfo& test) override
    {
        std::string missing;
        for (auto it = g_waiters.begin(); it != g_waiters.end();) {
            if (it->test == &test && !it->waiter.mayNotCome)
                missing += (missing.empty() ? "" : ", ") + it->waiter.expected;
            it = it->test == &test ? g_waiters.erase(it) : std::next(it);
        }
        // After a failure the missing box is most likely its consequence.
        if (!missing.empty() && !test.result()->Failed())
            ADD_FAILURE() << "The test waited for a box that never came: " << missing;
    }
};

} // namespace

void AddModalWaiter(ModalWaiter waiter)
{
    g_waiters.push_back({std::move(waiter), CurrentTest()});
    SchedulePoll();
}

void AnswerAgain(QWidget* box)
{
    box->setProperty(kActedOn, false);
}

void StartModalWatch()
{
    g_watch = new TWatch(qApp);
    // Appended after the result printer: the end of a test reaches this
    // listener first, so a failure it adds is printed with the test.
    testing::UnitTest::GetInstance()->listeners().Append(new TWaitsEnd);
}

int SetUnansweredLimitMs(int ms)
{
    return std::exchange(g_limitMs, ms);
}

} // namespace vortest
