#include "core/document/SymbolWalks.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Below this many record words per thread, a walk over every record is over
// before threads are started.
constexpr uint64_t kWordsPerThread = 1 << 20;

uint64_t Words(const TQ5Symbol* s)
{
    return s->Objects.data ? s->Objects.used : 0;
}

} // namespace

void ForEachSymbolInParallel(TQ5Layout* layout, const std::function<void(TQ5Symbol*)>& work)
{
    std::vector<TQ5Symbol*> symbols;
    uint64_t words = 0;
    for (TQ5Symbol* s = layout->Symbols; s; s = s->Next) {
        symbols.push_back(s);
        words += Words(s);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    const size_t threads = std::min<size_t>(
        {static_cast<size_t>(std::clamp(cores, 1, 16)), symbols.size(), static_cast<size_t>(words / kWordsPerThread)});
    if (threads > 1) {
        // The biggest first, so that the last ones taken are short.
        std::stable_sort(symbols.begin(), symbols.end(),
                         [](const TQ5Symbol* a, const TQ5Symbol* b) { return Words(a) > Words(b); });
    }
    std::atomic<size_t> next{0};
    auto run = [&] {
        TInstanceLayoutScope scope(layout);
        for (size_t i = next++; i < symbols.size(); i = next++)
            work(symbols[i]);
    };
    std::vector<std::thread> pool;
    try {
        for (size_t i = 1; i < threads; ++i)
            pool.emplace_back(run);
    } catch (const std::system_error&) {
        // Fewer helpers: this thread takes what they leave.
    }
    run();
    for (std::thread& t : pool)
        t.join();
}

void UpdateSubsymbolLists(TQ5Layout* layout)
{
    ForEachSymbolInParallel(layout, [](TQ5Symbol* s) { s->UpdateSubsymbolList(); });
}
