// A boolean job's call into the main thread, made by
// TBooleanThread::Synchronize and served there from the jobs' queue. Started
// by PlantedRaceTest under the thread checker.
//   boolean_call_race ordered|unordered
// ordered: the job writes what its call reads before the call, and reads
// what the call wrote after it; the queue orders both, so nothing may be
// reported. unordered: another thread writes what the call reads while the
// call runs, as a second job could; nothing orders the two, and the checker
// must report it with the served call on the main thread.
#include "core/geometry/BooleanEngine.h"
#include "foundation/MainThreadSignal.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// What the call reads, as a job's call reads what the jobs share.
int g_input = 0;
// What the call hands back to its job.
int g_answer = 0;

void WriteInput(int value)
{
    g_input = value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string mode = argv[1];
    if (mode != "ordered" && mode != "unordered")
        return 2;
    QCoreApplication app(argc, argv);
    // A pooled job starts no thread of its own, and one never given its end
    // handler is never queued: only its calls into the main thread are used.
    TBooleanPool pool(1);
    TBooleanThread job(nullptr, boOr, 0, 0, 1, 1, 1, &pool);
    // Relaxed: they let the writer run inside the call without ordering it.
    std::atomic<bool> calling{false}, written{false};
    std::thread writer;
    if (mode == "unordered")
        writer = std::thread([&] {
            while (!calling.load(std::memory_order_relaxed))
                std::this_thread::yield();
            WriteInput(2);
            written.store(true, std::memory_order_relaxed);
        });
    std::thread worker([&] {
        if (mode == "ordered") {
            WriteInput(1);
            job.Synchronize([] { g_answer = g_input + 1; });
            std::printf("%d\n", g_answer);
        } else {
            job.Synchronize([&] {
                calling.store(true, std::memory_order_relaxed);
                while (!written.load(std::memory_order_relaxed))
                    std::this_thread::yield();
                g_answer = g_input;
            });
        }
        SignalMainThread(&app, [] { QCoreApplication::quit(); });
    });
    const int status = QCoreApplication::exec();
    worker.join();
    if (writer.joinable())
        writer.join();
    return status;
}
