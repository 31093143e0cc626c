#include "foundation/MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Static initialisation runs on the main thread, before any thread of ours.
const Qt::HANDLE g_mainThread = QThread::currentThreadId();

} // namespace

bool OnMainThread()
{
    return !QCoreApplication::instance() || QThread::currentThreadId() == g_mainThread;
}
