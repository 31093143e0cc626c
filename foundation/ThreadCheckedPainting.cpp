// Only in the ThreadSanitizer build (./build.sh tsan). Qt's painter spreads
// big fills and copies over the threads of the global pool and waits for
// them behind its own locks, which the checker cannot see: every byte a
// pool thread writes into a picture would look unordered against the thread
// that painted and everyone it hands the picture to, and a pool thread's
// stack holds nothing a suppression could tell from the painter's work on
// the calling thread. The checker is told to ignore what the pool's threads
// touch, so it judges the pictures by what the threads that call the
// painter do with them. A race of ours seen only by a pool thread goes
// unseen; one seen by the painting thread itself, as a copy of a whole
// picture on the main thread, is still reported.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)

#include <QCoreApplication>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

// The checker's own annotations (its runtime defines them).
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);

namespace {

QSemaphore arrived;
QSemaphore leave;

// Runs on a pool thread and holds it until every thread of the pool has
// one, so each run marks a thread of its own. The tasks are ours and not
// deleted by the pool, and touch nothing but these semaphores.
class TMarkPoolThread : public QRunnable {
public:
    explicit TMarkPoolThread(bool ignore) : ignore_(ignore) { setAutoDelete(false); }
    void run() override
    {
        if (ignore_) {
            AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
            AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
        }
        arrived.release();
        leave.acquire();
        if (!ignore_) {
            AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
            AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        }
    }

private:
    const bool ignore_;
};

TMarkPoolThread ignoreTask(true);
TMarkPoolThread watchTask(false);

void OnEveryPoolThread(TMarkPoolThread* task)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->start(task);
    arrived.acquire(threads);
    leave.release(threads);
}

// The checker stops a thread that ends while it is told to ignore it.
void WatchPoolThreadsAgain()
{
    OnEveryPoolThread(&watchTask);
    QThreadPool::globalInstance()->waitForDone();
}

void IgnorePoolThreads()
{
    // The pool keeps the threads marked here and makes no others.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    OnEveryPoolThread(&ignoreTask);
    qAddPostRoutine(WatchPoolThreadsAgain);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(IgnorePoolThreads)

#endif
#endif
