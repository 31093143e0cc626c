// Calls a thread of ours makes run on the main thread, and what they read.
// Started by PlantedRaceTest under the thread checker, which must report
// each unordered run through the project's suppressions: what such a call
// does on the main thread is ours and checked.
//   posted_race ordered|unordered|job-ordered|job-unordered
// ordered, unordered: a worker posts a call and writes what the call reads
// before posting (ordered by the post) or after it (a race).
// job-ordered: a boolean job's call (TBooleanThread::Synchronize, served
// from the jobs' queue) reads what the job wrote before it, and the job
// reads after it what the call wrote; the queue orders both. job-unordered:
// another thread writes what the job's call reads while the call runs, as a
// second job could; nothing orders the two.
#include "core/geometry/BooleanEngine.h"
#include "foundation/MainThreadSignal.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// What the call reads, as a job's result is read by the main thread.
int g_result = 0;
// What a job's call hands back to the job.
int g_answer = 0;

void WriteResult(int value)
{
    g_result = value;
}

void Posted(QCoreApplication& app, bool ordered)
{
    if (ordered)
        WriteResult(1);
    SignalMainThread(&app, [] {
        std::printf("%d\n", g_result);
        QCoreApplication::quit();
    });
    if (!ordered)
        WriteResult(2);
}

void JobCall(QCoreApplication& app, bool ordered)
{
    // A pooled job starts no thread of its own, and one never given its end
    // handler is never queued: only its calls into the main thread are used.
    TBooleanPool pool(1);
    TBooleanThread job(nullptr, boOr, 0, 0, 1, 1, 1, &pool);
    // Relaxed: they let the writer run inside the call without ordering it.
    std::atomic<bool> calling{false}, written{false};
    std::thread writer;
    if (!ordered)
        writer = std::thread([&] {
            while (!calling.load(std::memory_order_relaxed))
                std::this_thread::yield();
            WriteResult(2);
            written.store(true, std::memory_order_relaxed);
        });
    if (ordered) {
        WriteResult(1);
        job.Synchronize([] { g_answer = g_result + 1; });
        std::printf("%d\n", g_answer);
    } else {
        job.Synchronize([&] {
            calling.store(true, std::memory_order_relaxed);
            while (!written.load(std::memory_order_relaxed))
                std::this_thread::yield();
            g_answer = g_result;
        });
        writer.join();
    }
    SignalMainThread(&app, [] { QCoreApplication::quit(); });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string mode = argv[1];
    const bool job = mode.starts_with("job-");
    const std::string order = job ? mode.substr(4) : mode;
    if (order != "ordered" && order != "unordered")
        return 2;
    QCoreApplication app(argc, argv);
    std::thread worker([&app, job, ordered = order == "ordered"] {
        if (job)
            JobCall(app, ordered);
        else
            Posted(app, ordered);
    });
    const int status = QCoreApplication::exec();
    worker.join();
    return status;
}
