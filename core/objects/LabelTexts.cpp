#include "core/objects/LabelTexts.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Entries sit in blocks that never move, found through a fixed directory:
// a reader needs no lock, and the directory costs 512 bytes however many
// texts come.
constexpr uint32_t kBlockEntries = 4096;
constexpr uint32_t kBlocks = TLabelTexts::kMaxTexts / kBlockEntries;
// Characters are kept in chunks of this many code units (a longer text gets
// a chunk of its own).
constexpr size_t kChunkUnits = 32768;

struct TEntry {
    const char16_t* text = nullptr;
    uint32_t length = 0;
};

struct TTable {
    std::mutex lock;
    std::atomic<TEntry*> blocks[kBlocks] = {};
    std::atomic<uint32_t> count {0};
    std::unordered_map<std::u16string_view, uint32_t> numbers;
    char16_t* chunk = nullptr;
    size_t chunkLeft = 0;

    // A lasting copy of the text.
    const char16_t* Keep(std::u16string_view text)
    {
        if (text.empty())
            return u"";
        if (text.size() > chunkLeft) {
            const size_t units = std::max(kChunkUnits, text.size());
            char16_t* fresh = new char16_t[units];
            if (text.size() > kChunkUnits)
                return std::copy(text.begin(), text.end(), fresh), fresh;
            chunk = fresh;
            chunkLeft = units;
        }
        char16_t* at = chunk;
        std::copy(text.begin(), text.end(), at);
        chunk += text.size();
        chunkLeft -= text.size();
        return at;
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
    // Number 0 means none.
    const uint32_t number = t.count.load(std::memory_order_relaxed) + 1;
    if (number >= kMaxTexts)
        return 0;
    try {
        std::atomic<TEntry*>& block = t.blocks[number / kBlockEntries];
        TEntry* entries = block.load(std::memory_order_relaxed);
        if (!entries) {
            entries = new TEntry[kBlockEntries];
            block.store(entries, std::memory_order_release);
        }
        TEntry& e = entries[number % kBlockEntries];
        e.text = t.Keep(text);
        e.length = static_cast<uint32_t>(text.size());
        t.numbers.emplace(std::u16string_view(e.text, e.length), number);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    t.count.store(number, std::memory_order_release);
    return number;
}

std::u16string_view TLabelTexts::Text(uint32_t number)
{
    TTable& t = Table();
    if (number == 0 || number > t.count.load(std::memory_order_acquire))
        return {};
    const TEntry& e = t.blocks[number / kBlockEntries].load(std::memory_order_acquire)[number % kBlockEntries];
    return {e.text, e.length};
}

uint32_t TLabelTexts::Count()
{
    return Table().count.load(std::memory_order_acquire);
}

