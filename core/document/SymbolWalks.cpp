#include "core/document/SymbolWalks.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "foundation/JoinedThread.h"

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
    return s->Records().Data() ? s->Records().Used() : 0;
}

} // namespace

void ForEachSymbolInParallel(TQ5Layout* layout, const std::function<void(TQ5Symbol*)>& work)
{
    std::vector<TQ5Symbol*> symbols;
    for (TQ5Symbol* s = layout->Symbols; s; s = s->Next)
        symbols.push_back(s);
    ForEachInParallel(layout, symbols, work);
}

void ForEachInParallel(TQ5Layout* layout, std::vector<TQ5Symbol*>& symbols, const std::function<void(TQ5Symbol*)>& work)
{
    uint64_t words = 0;
    for (const TQ5Symbol* s : symbols)
        words += Words(s);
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
    // Fewer helpers: this thread takes what they leave. What a helper threw
    // (a shortage) is this thread's to pass on, after every helper ended.
    std::vector<TJoinedThread> pool(threads > 1 ? threads - 1 : 0);
    for (TJoinedThread& t : pool)
        if (!t.Start(run))
            break;
    run();
    for (TJoinedThread& t : pool)
        t.Join();
    for (TJoinedThread& t : pool)
        t.Rethrow();
}

namespace {

// Whether a numbering owns the symbols' WalkNumber fields.
std::atomic<bool> g_walkNumbersTaken{false};

} // namespace

TSymbolNumbers::TSymbolNumbers() : ownsFields_(!g_walkNumbersTaken.exchange(true)) {}

TSymbolNumbers::TSymbolNumbers(TQ5Symbol* first) : TSymbolNumbers()
{
    for (; first; first = first->Next)
        Add(first);
}

TSymbolNumbers::~TSymbolNumbers()
{
    if (ownsFields_)
        g_walkNumbersTaken.store(false);
}

void TSymbolNumbers::Grow()
{
    std::vector<TSlot> old(std::max<size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const TSlot& slot : old) {
        if (!slot.symbol)
            continue;
        size_t i = Hash(slot.symbol) & mask;
        while (slots_[i].symbol)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

TChildResolver::TChildResolver(const std::vector<TQ5Symbol*>& symbols) : symbols_(symbols)
{
    if (symbols.empty() || symbols.size() >= kTwice)
        return;
    int64_t low = symbols.front()->Index, high = low;
    for (const TQ5Symbol* s : symbols) {
        low = std::min<int64_t>(low, s->Index);
        high = std::max<int64_t>(high, s->Index);
    }
    // Sparse indices keep the layout's look-up.
    if (static_cast<uint64_t>(high - low) >= 2 * symbols.size() + 1024)
        return;
    base_ = low;
    slots_.assign(static_cast<size_t>(high - low) + 1, 0);
    for (size_t i = 0; i < symbols.size(); ++i) {
        uint32_t& slot = slots_[static_cast<size_t>(symbols[i]->Index - low)];
        slot = slot == 0 ? static_cast<uint32_t>(i + 1) : kTwice;
    }
}

TStored UpdateSubsymbolLists(TQ5Layout* layout)
{
    std::atomic<bool> missing{false};
    ForEachSymbolInParallel(layout, [&missing](TQ5Symbol* s) {
        if (!s->UpdateSubsymbolList().Stored())
            missing.store(true, std::memory_order_relaxed);
    });
    return missing.load() ? TStored::NoMemory() : TStored::Done();
}

bool UpdateBoundsInParallel(TQ5Layout* layout)
{
    TSymbolNumbers numbers;
    for (TQ5Symbol* s = layout->Symbols; s; s = s->Next)
        if (!s->BoundsValid)
            numbers.Add(s);
    const std::vector<TQ5Symbol*>& symbols = numbers.Symbols();
    if (symbols.empty())
        return true;
    // The level of a symbol is one above its highest child still to be
    // done; those whose bounds are valid count as done. Every placement
    // must find its symbol before any thread starts: a missing one is made
    // in the walk in order, which changes the layout. The walk below meets
    // every entry of every symbol to be done, so it checks them on the way.
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> state(symbols.size(), kNew);
    std::vector<uint32_t> level(symbols.size(), 0);
    uint32_t top = 0;
    std::vector<TNumberedFrame> stack;
    const TChildResolver resolve(symbols);
    for (size_t n = 0; n < symbols.size(); ++n) {
        if (state[n] != kNew)
            continue;
        state[n] = kOnPath;
        stack.push_back({symbols[n], n, 0});
        while (!stack.empty()) {
            TNumberedFrame& f = stack.back();
            if (f.next >= f.symbol->NumSubsymbols) {
                state[f.number] = kDone;
                const uint32_t done = level[f.number];
                top = std::max(top, done);
                stack.pop_back();
                if (!stack.empty())
                    level[stack.back().number] = std::max(level[stack.back().number], done + 1);
                continue;
            }
            TQ5Symbol* child = resolve(f.symbol, f.symbol->Subsymbols[f.next++]);
            if (!child)
                return false;
            if (child->BoundsValid)
                continue;
            const size_t c = numbers.Of(child);
            if (c == symbols.size() || state[c] == kOnPath)
                return false;
            if (state[c] == kDone) {
                level[f.number] = std::max(level[f.number], level[c] + 1);
                continue;
            }
            state[c] = kOnPath;
            stack.push_back({child, c, 0});
        }
    }
    std::vector<std::vector<TQ5Symbol*>> levels(size_t{top} + 1);
    for (size_t n = 0; n < symbols.size(); ++n)
        levels[level[n]].push_back(symbols[n]);
    // A symbol's children are all valid when its level comes: its walk
    // computes its own records only and touches no other symbol.
    for (std::vector<TQ5Symbol*>& group : levels)
        ForEachInParallel(layout, group, [](TQ5Symbol* s) { s->UpdateSymbolBounds(); });
    return true;
}
