#include "core/objects/LabelTexts.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Entries sit in blocks that never move, each twice the size of the one
// before, found through a fixed directory: a reader needs no lock, and a
// few texts cost a few kilobytes however many numbers the table may give.
constexpr uint32_t kFirstBlock = 4096;
constexpr int kBlocks = 21;
// The last number given: the marks of a collection count one past it.
constexpr uint32_t kMaxNumber = std::numeric_limits<uint32_t>::max() - 1;
// Characters are kept in chunks of this many code units (a longer text gets
// a chunk of its own); a chunk goes back to the heap when its last text is
// freed.
constexpr size_t kChunkUnits = 32768;
constexpr uint32_t kNoChunk = std::numeric_limits<uint32_t>::max();

struct TEntry {
    // Null while the number is free.
    std::atomic<const char16_t*> text {nullptr};
    uint32_t length = 0;
    uint32_t chunk = kNoChunk;
};

struct TChunk {
    char16_t* data = nullptr;
    size_t used = 0;
    uint32_t live = 0;
};

// The block of a number and its place there.
struct TSlot {
    int block;
    uint32_t index;
};

TSlot SlotOf(uint32_t number)
{
    const uint64_t q = number / kFirstBlock + 1;
    const int block = static_cast<int>(std::bit_width(q)) - 1;
    const uint64_t first = uint64_t {kFirstBlock} * ((uint64_t {1} << block) - 1);
    return {block, static_cast<uint32_t>(number - first)};
}

struct TTable {
    std::mutex lock;
    std::atomic<TEntry*> blocks[kBlocks] = {};
    // The highest number ever given.
    std::atomic<uint32_t> high {0};
    std::atomic<uint32_t> count {0};
    std::atomic<int> holds {0};
    // Raised by every text added, so that a collection can tell that one
    // came while its walk ran.
    uint64_t added = 0;
    std::unordered_map<std::u16string_view, uint32_t> numbers;
    std::vector<uint32_t> freeNumbers;
    std::vector<TChunk> chunks;
    std::vector<uint32_t> freeChunks;
    uint32_t current = kNoChunk;

    TEntry& Entry(uint32_t number) const
    {
        const TSlot s = SlotOf(number);
        return blocks[s.block].load(std::memory_order_acquire)[s.index];
    }

    uint32_t NewChunk(size_t units)
    {
        char16_t* data = new char16_t[units];
        if (!freeChunks.empty()) {
            const uint32_t id = freeChunks.back();
            freeChunks.pop_back();
            chunks[id] = {data, 0, 0};
            return id;
        }
        try {
            chunks.push_back({data, 0, 0});
        } catch (...) {
            delete[] data;
            throw;
        }
        return static_cast<uint32_t>(chunks.size() - 1);
    }

    // A lasting copy of the text in `e`.
    void Keep(std::u16string_view text, TEntry& e)
    {
        e.length = static_cast<uint32_t>(text.size());
        if (text.empty()) {
            e.chunk = kNoChunk;
            e.text.store(u"", std::memory_order_release);
            return;
        }
        uint32_t id = current;
        if (text.size() > kChunkUnits) {
            id = NewChunk(text.size());
        } else if (id == kNoChunk || chunks[id].used + text.size() > kChunkUnits) {
            id = NewChunk(kChunkUnits);
            // The chunk left behind goes once its texts do.
            if (current != kNoChunk && chunks[current].live == 0)
                Release(current);
            current = id;
        }
        TChunk& c = chunks[id];
        char16_t* at = c.data + c.used;
        std::copy(text.begin(), text.end(), at);
        c.used += text.size();
        ++c.live;
        e.chunk = id;
        e.text.store(at, std::memory_order_release);
    }

    void Release(uint32_t id)
    {
        delete[] chunks[id].data;
        chunks[id] = {};
        freeChunks.push_back(id);
    }

    // Takes the text out of its entry and its chunk.
    void Drop(TEntry& e)
    {
        e.text.store(nullptr, std::memory_order_release);
        if (e.chunk != kNoChunk) {
            TChunk& c = chunks[e.chunk];
            if (--c.live == 0) {
                if (e.chunk == current)
                    c.used = 0;
                else
                    Release(e.chunk);
            }
        }
        e.chunk = kNoChunk;
        e.length = 0;
    }

    void Free(uint32_t number, TEntry& e)
    {
        numbers.erase(std::u16string_view(e.text.load(std::memory_order_relaxed), e.length));
        Drop(e);
        freeNumbers.push_back(number);
        count.fetch_sub(1, std::memory_order_release);
    }
};

// Never destroyed: records anywhere may refer to it until the process ends.
TTable& Table()
{
    static TTable* table = new TTable;
    return *table;
}

} // namespace

uint32_t TLabelTexts::Number(std::u16string_view text)
{
    TTable& t = Table();
    std::lock_guard guard(t.lock);
    if (const auto it = t.numbers.find(text); it != t.numbers.end())
        return it->second;
    try {
        const bool reused = !t.freeNumbers.empty();
        const uint32_t high = t.high.load(std::memory_order_relaxed);
        // Number 0 means none.
        const uint32_t number = reused ? t.freeNumbers.back() : high + 1;
        if (number == 0 || number > kMaxNumber)
            return 0;
        // The free list has room for every number given, so that freeing
        // never needs memory.
        if (t.freeNumbers.capacity() < number)
            t.freeNumbers.reserve(std::max<size_t>(64, size_t {number} * 2));
        const TSlot s = SlotOf(number);
        std::atomic<TEntry*>& block = t.blocks[s.block];
        if (!block.load(std::memory_order_relaxed))
            block.store(new TEntry[size_t {kFirstBlock} << s.block], std::memory_order_release);
        t.numbers.reserve(t.numbers.size() + 1);
        TEntry& e = t.Entry(number);
        t.Keep(text, e);
        try {
            t.numbers.emplace(std::u16string_view(e.text.load(std::memory_order_relaxed), e.length), number);
        } catch (const std::bad_alloc&) {
            t.Drop(e);
            throw;
        }
        if (reused)
            t.freeNumbers.pop_back();
        else
            t.high.store(number, std::memory_order_release);
        t.count.fetch_add(1, std::memory_order_release);
        ++t.added;
        return number;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

std::u16string_view TLabelTexts::Text(uint32_t number)
{
    TTable& t = Table();
    if (number == 0 || number > t.high.load(std::memory_order_acquire))
        return {};
    const TEntry& e = t.Entry(number);
    const char16_t* text = e.text.load(std::memory_order_acquire);
    return text ? std::u16string_view(text, e.length) : std::u16string_view();
}

uint32_t TLabelTexts::Count()
{
    return Table().count.load(std::memory_order_acquire);
}

TLabelTexts::TUsage TLabelTexts::Usage()
{
    TTable& t = Table();
    std::lock_guard guard(t.lock);
    TUsage usage;
    for (const std::atomic<TEntry*>& block : t.blocks)
        usage.blocks += block.load(std::memory_order_relaxed) != nullptr;
    // A chunk of a text longer than a chunk holds just that text.
    for (const TChunk& c : t.chunks)
        if (c.data)
            usage.chunkBytes += std::max(c.used, kChunkUnits) * sizeof(char16_t);
    return usage;
}

TLabelTexts::THold::THold()
{
    Table().holds.fetch_add(1, std::memory_order_acq_rel);
}

TLabelTexts::THold::~THold()
{
    Table().holds.fetch_sub(1, std::memory_order_acq_rel);
}

bool TLabelTexts::Collect(const std::function<void(TMarks&)>& walk)
{
    TTable& t = Table();
    uint64_t added = 0;
    TMarks marks;
    {
        std::lock_guard guard(t.lock);
        if (t.holds.load(std::memory_order_acquire) > 0 || t.count.load(std::memory_order_relaxed) == 0)
            return false;
        added = t.added;
        marks.limit_ = t.high.load(std::memory_order_relaxed) + 1;
    }
    try {
        marks.bits_.assign((marks.limit_ + 63) / 64, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    walk(marks);
    std::lock_guard guard(t.lock);
    // A text that came during the walk may be held by a record it passed.
    if (t.added != added || t.holds.load(std::memory_order_acquire) > 0)
        return false;
    for (uint32_t number = 1; number < marks.limit_; ++number) {
        if (marks.bits_[number / 64] >> (number % 64) & 1)
            continue;
        TEntry& e = t.Entry(number);
        if (e.text.load(std::memory_order_relaxed))
            t.Free(number, e);
    }
    return true;
}
