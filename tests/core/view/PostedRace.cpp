// A worker thread posts a call to the main thread and writes what the call
// reads, before posting (ordered by the post) or after it (a race). Started
// by PlantedRaceTest under the thread checker, which must report the
// unordered run through the project's suppressions: what a posted call
// does on the main thread is ours and checked.
//   posted_race ordered|unordered
#include "foundation/MainThreadSignal.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// The record the call reads, as a job's result is read by the main thread.
int g_result = 0;

void WriteResult(int value)
{
    g_result = value;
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
    const bool ordered = mode == "ordered";
    std::thread worker([&app, ordered] {
        if (ordered)
            WriteResult(1);
        SignalMainThread(&app, [] {
            std::printf("%d\n", g_result);
            QCoreApplication::quit();
        });
        if (!ordered)
            WriteResult(2);
    });
    const int status = QCoreApplication::exec();
    worker.join();
    return status;
}
