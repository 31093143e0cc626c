#include "components/DlgCancel.h"

#include "components/KtDialogs.h"
#include "components/KtSmallControls.h"
#include "foundation/MainThreadSignal.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <charconv>
#include <new>

namespace {

std::string Number(int64_t value, int minDigits = 1)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string s(buffer, end);
    if (static_cast<int>(s.size()) < minDigits)
        s.insert(0, static_cast<std::size_t>(minDigits) - s.size(), '0');
    return s;
}

} // namespace

std::string ElapsedTimeText(int32_t n)
{
    const int32_t hours = n / 3600;
    const int32_t minutes = n / 60 - 60 * hours;
    const int32_t seconds = n - 60 * (n / 60);
    return Number(hours) + ':' + Number(minutes, 2) + ':' + Number(seconds, 2);
}

TDlgCancel::TDlgCancel(QWidget* owner, int tickInterval)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Executing script - please wait"));
    // No close box: the caller ends the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetHelpContext(232);
    SetClientSize(kClientWidth, kClientHeight);

    OkButton->hide();
    OkButton->setDefault(false);
    OkButton->setAutoDefault(false);
    HelpButton->hide();
    PlaceButton(CancelButton, kCancelLeft);
    // Cancel asks the caller instead of closing by itself.
    disconnect(CancelButton, &QPushButton::clicked, this, nullptr);
    connect(CancelButton, &QPushButton::clicked, this, &TDlgCancel::CancelButtonClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgCancel::OkButtonClick);

    ProgressIndicator = new TKtProgress(this);
    ProgressIndicator->setObjectName(QStringLiteral("ProgressIndicator"));
    ProgressIndicator->setGeometry(10, 12, 50, 50);
    ProgressIndicator->SetAutonomous(true);

    auto label = [this](const QString& name, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(x, y, w, 18);
        return l;
    };
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("Script is running..."), 72, 8, 205);
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("Generated objects:"), 72, 30, 120);
    NumObjects = label(QStringLiteral("NumObjects"), QStringLiteral("0"), 192, 30, 85);
    Label3 = label(QStringLiteral("Label3"), QStringLiteral("Time:"), 72, 50, 120);
    Time = label(QStringLiteral("Time"), QStringLiteral("0:00:00"), 192, 50, 85);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(tickInterval);
    connect(Timer1, &QTimer::timeout, this, &TDlgCancel::Timer1Timer);
    connect(this, &TDlgCancel::CloseRequested, this, &TDlgCancel::CloseNow, Qt::QueuedConnection);
    Timer1->start();
}

void TDlgCancel::Timer1Timer()
{
    // A close whose news found no room in the queue is taken here.
    if (closeRequested_ && isVisible()) {
        done(mrCancel);
        return;
    }
    ++seconds_;
    try {
        Time->setText(QString::fromStdString(ElapsedTimeText(seconds_)));
        if (Counter)
            NumObjects->setText(QString::fromStdString(Number(Counter->load(std::memory_order_relaxed))));
    } catch (const std::bad_alloc&) {
        // The figures stay as they were until a tick finds room.
    }
    if (OnTick)
        OnTick(this);
}

void TDlgCancel::CancelButtonClick()
{
    if (!OnCancel) {
        done(mrCancel);
        return;
    }
    try {
        OnCancel(this);
    } catch (const std::bad_alloc&) {
        // The work goes on; the button answers again when there is room.
        return;
    }
    // The callback stops the workers and closes the dialog when they are
    // done; pressing Cancel alone never ends the modal loop. A callback
    // that closed the dialog at once keeps its result.
    if (isVisible())
        setResult(mrNone);
}

void TDlgCancel::OkButtonClick()
{
    done(mrOk);
}

void TDlgCancel::PostClose()
{
    closeRequested_ = true;
    try {
        SignalMainThread(this, &TDlgCancel::CloseRequested);
    } catch (const std::bad_alloc&) {
        // The next tick closes it.
    }
}

void TDlgCancel::CloseNow()
{
    // A request that arrives before the modal loop has shown the dialog is
    // kept until showEvent.
    if (isVisible())
        done(mrCancel);
}

void TDlgCancel::showEvent(QShowEvent* event)
{
    TKtDlgBase::showEvent(event);
    if (closeRequested_)
        emit CloseRequested();
}
