#include "foundation/PainterThreads.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <memory>

// Qt's painter hands pieces of a large fill, conversion or scaled draw to
// the global pool and waits until every piece is done. A piece handed to a
// thread the system cannot start (no address space for its stack, a thread
// limit) never runs, and the editor waits for it for ever: after a load
// that took the memory there was, the first paint of a toolbar did. Made
// at start and never retired, the pool's threads are there when the painter
// asks, and a pool at its count starts no more.
void KeepPainterThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    struct TGate {
        QSemaphore arrived, go;
    };
    const auto gate = std::make_shared<TGate>();
    // Each task holds its thread until all have arrived, so that each
    // arrives on a thread of its own.
    for (int i = 0; i < count; ++i)
        pool->start([gate, pool] {
            gate->arrived.release();
            // A build whose pool runs the task on the caller waits for none.
            if (pool->contains(QThread::currentThread()))
                gate->go.acquire();
        });
    // A thread that could not be started leaves one short: the others go
    // on after the wait.
    gate->arrived.tryAcquire(count, 5000);
    gate->go.release(count);
}
