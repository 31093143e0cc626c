// The wait dialog shown modally while a long operation runs in worker
// threads: once a tick it shows the elapsed time and the caller's object
// counter and calls the caller's tick callback; Cancel calls the caller's
// cancel callback. The caller closes it with PostClose when the work is
// done or cancelled.
#pragma once

#include "components/KtDlgBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QTimer;
class TKtProgress;

// Elapsed seconds as "%d:%02d:%02d": 3725 -> "1:02:05".
std::string ElapsedTimeText(int32_t seconds);

class TDlgCancel : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 283;
    static constexpr int kClientHeight = 121;
    static constexpr int kCancelLeft = 103;
    static constexpr int kTickInterval = 1000;   // ms; each tick counts as a second

    using Callback = std::function<void(TDlgCancel* sender)>;

    // `tickInterval` is the timer's interval in milliseconds (tests shorten it).
    explicit TDlgCancel(QWidget* owner, int tickInterval = kTickInterval);

    QLabel* Label1 = nullptr;       // "Script is running..."; callers replace it
    QLabel* Label2 = nullptr;       // caption of the counter
    QLabel* Label3 = nullptr;       // "Time:"
    QLabel* NumObjects = nullptr;   // the counter; callers may hide it or set their own text
    QLabel* Time = nullptr;         // elapsed time
    QTimer* Timer1 = nullptr;
    TKtProgress* ProgressIndicator = nullptr;

    // Set by the caller before showing. Without a cancel callback Cancel
    // closes the dialog.
    Callback OnCancel;
    Callback OnTick;
    // The caller's counter, written by worker threads and shown each tick.
    std::atomic<int64_t>* Counter = nullptr;
    // Spare slots for the caller (the interpreter's window and process of a
    // script run); the dialog does not use them.
    uintptr_t CallerWindow = 0;
    int64_t CallerProcess = 0;

    int32_t ElapsedSeconds() const { return seconds_; }

    // Closes the dialog from any thread, also before it is shown: the
    // close runs on the main thread through a queued connection, made there
    // with the dialog, so the calling thread only signals. The dialog must
    // outlive the call's delivery (the caller deletes it after the modal
    // loop ends).
    void PostClose();

signals:
    void CloseRequested();

public slots:
    void Timer1Timer();
    void CancelButtonClick();
    void OkButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CloseNow();

    int32_t seconds_ = 0;
    std::atomic<bool> closeRequested_{false};
};
