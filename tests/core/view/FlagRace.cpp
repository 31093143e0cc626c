// The main thread selects and deselects records while another thread reads
// them as a drawing thread does (a trapezoid's corners, whose form the flag
// byte tells). Started by PlantedRaceTest under the thread checker: nothing
// orders the two threads, and the flags may change while a frame is drawn,
// so nothing may be reported.
#include "core/objects/DpTrapezoid.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

int main()
{
    constexpr unsigned kRecords = 32, kWords = 9, kPasses = 200;
    std::vector<uint64_t> words(kRecords * kWords + 1, 0);
    for (unsigned i = 0; i < kRecords; ++i)
        reinterpret_cast<TDpTrapezoid*>(&words[i * kWords])->Assign(0, 0, 10 + i, 0, 8 + i, 5, 2, 5, 1);
    auto* first = reinterpret_cast<TVorObject*>(words.data());
    // Relaxed: they let the passes overlap without ordering them.
    std::atomic<bool> reading{false}, done{false};
    double sum = 0;
    std::thread drawer([&] {
        while (!done.load(std::memory_order_relaxed)) {
            for (const TVorObject* r = first; r; r = r->NextObject()) {
                double xy[8];
                static_cast<const TDpTrapezoid*>(r)->GetData(xy);
                sum += xy[2];
            }
            reading.store(true, std::memory_order_relaxed);
        }
    });
    while (!reading.load(std::memory_order_relaxed))
        std::this_thread::yield();
    for (unsigned pass = 0; pass < kPasses; ++pass)
        for (TVorObject* r = first; r; r = r->NextObject())
            r->SetFlag(ofSelected, pass % 2 == 0);
    done.store(true, std::memory_order_relaxed);
    drawer.join();
    std::printf("%g\n", sum);
    return 0;
}
