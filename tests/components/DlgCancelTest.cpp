/*
 * Checks the waiting dialog that is shown while a script runs. A timer in the dialog counts the
 * seconds, copies the worker's counter into a label and then calls OnTick. A worker thread ends
 * the dialog through PostClose, which may arrive before exec has started. The Cancel button calls
 * OnCancel if one is set and leaves the closing to that callback; without one it closes the
 * dialog.
 */
#include "BoxTestSupport.h"

#include "components/DlgCancel.h"
#include "components/KtDialogs.h"
#include "components/KtSmallControls.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using vortest::OnModal;

namespace {

// A tick short enough for a test to see several.
constexpr int kShortTick = 5;

} // namespace

// Minutes and seconds have two digits and the hours are not limited to a day: 3725 = 3600 + 2 * 60
// + 5 gives 1:02:05, and 360000 / 3600 gives 100 hours.
TEST(DlgCancel, ElapsedTime)
{
    EXPECT_EQ(ElapsedTimeText(0), "0:00:00");
    EXPECT_EQ(ElapsedTimeText(59), "0:00:59");
    EXPECT_EQ(ElapsedTimeText(3725), "1:02:05");
    EXPECT_EQ(ElapsedTimeText(360000), "100:00:00");
}

TEST(DlgCancel, Design)
{
    TDlgCancel d(nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Executing script - please wait"));
    EXPECT_EQ(d.HelpContext(), 232);
    EXPECT_FALSE(d.OkButton->isVisibleTo(&d));
    EXPECT_FALSE(d.OkButton->isDefault());
    EXPECT_FALSE(d.HelpButton->isVisibleTo(&d));
    EXPECT_TRUE(d.CancelButton->isVisibleTo(&d));
    EXPECT_EQ(d.CancelButton->x(), TDlgCancel::kCancelLeft);
    // With no close button in the title bar, the user has to go through Cancel, where OnCancel can
    // act.
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(d.Label1->text(), QStringLiteral("Script is running..."));
    EXPECT_EQ(d.Label2->text(), QStringLiteral("Generated objects:"));
    EXPECT_EQ(d.NumObjects->text(), QStringLiteral("0"));
    EXPECT_EQ(d.Time->text(), QStringLiteral("0:00:00"));
    // The tick length was left out of the constructor call, so this is the default of one second.
    EXPECT_EQ(d.Timer1->interval(), 1000);
    EXPECT_TRUE(d.Timer1->isActive());
    EXPECT_TRUE(d.ProgressIndicator->Autonomous());
    EXPECT_EQ(d.ElapsedSeconds(), 0);
}

TEST(DlgCancel, TicksShowTimeAndWorkerCounterUntilWorkerCloses)
{
    TDlgCancel d(nullptr, kShortTick);
    // Both variables are used by two threads at once, the GUI thread and the worker, so they have
    // to be atomic.
    std::atomic<int64_t> counter{0};
    std::atomic<int> ticks{0};
    d.Counter = &counter;
    d.OnTick = [&](TDlgCancel* sender) {
        EXPECT_EQ(sender, &d);
        // The dialog has updated its labels before the callback runs.
        EXPECT_EQ(sender->Time->text().toStdString(), ElapsedTimeText(sender->ElapsedSeconds()));
        ++ticks;
    };
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            counter.fetch_add(1, std::memory_order_relaxed);
        // Two more ticks: at least one whole tick reads the final count.
        const int until = std::max(3, ticks.load() + 2);
        while (ticks < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Called from the worker thread while exec is running in the GUI thread.
        d.PostClose();
    });
    EXPECT_EQ(d.exec(), mrCancel);
    // The worker uses local variables by reference, and destroying a thread that was not joined
    // would end the program.
    worker.join();
    EXPECT_GE(d.ElapsedSeconds(), 3);
    // Each tick counts as one second however short it is, so with 5 ms ticks this is a count of
    // ticks, not real time.
    EXPECT_EQ(d.ElapsedSeconds(), ticks.load());
    EXPECT_EQ(d.Time->text().toStdString(), ElapsedTimeText(d.ElapsedSeconds()));
    // A tick after the worker's last increment showed the final count.
    EXPECT_EQ(d.NumObjects->text(), QStringLiteral("1000"));
}

TEST(DlgCancel, CancelCallsCallbackAndStaysOpenUntilCallerCloses)
{
    TDlgCancel d(nullptr, kShortTick);
    d.NumObjects->setText(QStringLiteral("mine"));
    int presses = 0;
    // The first press only reaches the callback, and the dialog stays open with no result. The
    // second press closes it because the callback asks for that itself.
    d.OnCancel = [&](TDlgCancel* sender) {
        EXPECT_EQ(sender, &d);
        if (++presses == 2)
            sender->PostClose();
    };
    OnModal([&](TDlgCancel* dlg) {
        dlg->CancelButton->click();
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(dlg->result(), mrNone);
        // The 20 ms give the event loop time to close the dialog if the first press had wrongly
        // requested it.
        QTimer::singleShot(20, dlg, [dlg, &presses] {
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(presses, 1);
            QTest::keyClick(dlg, Qt::Key_Escape);   // Escape is Cancel
        });
    });
    EXPECT_EQ(d.exec(), mrCancel);
    EXPECT_EQ(presses, 2);
    // Without a counter the caller's text stays.
    EXPECT_EQ(d.NumObjects->text(), QStringLiteral("mine"));
}

TEST(DlgCancel, CancelWithoutCallbackCloses)
{
    TDlgCancel d(nullptr, kShortTick);
    OnModal([](TDlgCancel* dlg) { dlg->CancelButton->click(); });
    EXPECT_EQ(d.exec(), mrCancel);
}

TEST(DlgCancel, CloseRequestedBeforeShowingIsKept)
{
    TDlgCancel d(nullptr);
    std::thread worker([&] { d.PostClose(); });
    // Joining here makes certain that the request was posted before the events are processed.
    worker.join();
    // A loop that runs before the dialog is shown delivers the request early.
    QCoreApplication::processEvents();
    // The early request has to be remembered. If it were lost, exec would wait here with nobody
    // left to close the dialog.
    EXPECT_EQ(d.exec(), mrCancel);
    EXPECT_EQ(d.ElapsedSeconds(), 0);
}
