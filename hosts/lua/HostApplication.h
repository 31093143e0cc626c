// The start of every interpreter program: the process prepared for scripts,
// the editor named on the command line, and the application object. Started
// by the editor the program needs no display; started by hand it gets a
// window of its own. And the turns of the connection threads.
#pragma once

#include "foundation/MainThreadSignal.h"
#include "hosts/lua/HostFrame.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <clocale>
#include <cstdint>
#include <memory>
#include <new>

// `parent` gets the editor's process id (0 when started by hand).
inline std::unique_ptr<QCoreApplication> StartHostApplication(int& argc, char** argv, int64_t& parent)
{
    PrepareHostProcess();
    parent = ParseParentWindow(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (parent != 0)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    // Qt takes the locale from the environment; the interpreters read and
    // write numbers with the C library, which must keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    return app;
}

// Starts the thread `make` makes; once it has ended, the main thread
// deletes it and calls `next`. The ending thread posts that call itself, so
// that all it did comes before `next` (and the thread `next` starts) in the
// order the checked build sees. A queued connection of its end would have
// Qt post the call from the thread, out of the checker's sight. A thread
// the system could not make or start is tried again a little later: the
// editor waits for the connection meanwhile.
template <class Make, class Next>
void RunConnectionThread(QObject* host, Make make, Next next)
{
    constexpr int kRetryMs = 200;
    QThread* thread = nullptr;
    try {
        thread = make();
        QObject::connect(
            thread, &QThread::finished, host,
            [host, thread, next] {
                SignalMainThread(host, [thread, next] {
                    // Its last signal is sent; Qt's own end of the thread
                    // follows at once.
                    thread->wait();
                    delete thread;
                    next();
                });
            },
            Qt::DirectConnection);
    } catch (const std::bad_alloc&) {
        delete thread;
        QTimer::singleShot(kRetryMs, host, next);
        return;
    }
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread;
        QTimer::singleShot(kRetryMs, host, next);
    }
}
