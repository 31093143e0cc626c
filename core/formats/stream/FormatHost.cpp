/*
 * Collects messages from any thread for one box, bounds how many objects a load may create, tracks
 * symbol nesting and makes memory resident ahead of appended records. The budget and depth checks
 * return false at their bound and provide the text for it, while stopping and reporting are left
 * to the caller. The message list, the budget's counter and the process-wide memory limit may be
 * shared by threads; the depth table and the prefault state have no lock. A block is begun with
 * StartBlock, then Step follows each append.
 */
#include "core/formats/stream/FormatHost.h"

#include "components/KtDialogs.h"
#include "components/KtUnattendedBoxes.h"
#include "core/objects/LargePages.h"
#include "core/objects/VorObjectList.h"
#include "foundation/KtMemory.h"

#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uintptr_t kHuge = kLargePageBytes;

} // namespace

bool TRecordPrefault::StartBlock(TVorObjectList& list, uint64_t words)
{
    if (list.data)
        return true;
    // A block of large pages begins on a large page: none of it is left to
    // small pages ahead of the first boundary.
    const uint64_t bytes = words * 8;
    // The division rejects a word count whose product with 8 wrapped around. The size is rounded
    // up because aligned_alloc wants a multiple of the alignment, and the capacity takes in the
    // extra room: with 2 MB pages, a request of 3 MB gives 4 MB, or 524288 words.
    if (bytes >= kHuge && bytes / 8 == words) {
        const uint64_t rounded = (bytes + kHuge - 1) & ~uint64_t{kHuge - 1};
        if (void* p = std::aligned_alloc(kHuge, static_cast<size_t>(rounded))) {
            list.data = static_cast<uint64_t*>(p);
            list.capacity = rounded / 8;
            return true;
        }
    }
    return list.AllocMore(words, 0) != nullptr;
}

void TRecordPrefault::Step(TRecordsView list)
{
    if (!list.Data())
        return;
    // The address identifies the block, so a list that moved starts again from nothing. A refusal
    // by the system is kept, since it does not depend on the block.
    if (list.Data() != data_) {
        data_ = list.Data();
        upto_ = 0;
        huge_ = 0;
        hugeFrom_ = hugeEnd_ = 0;
    }
    // A large block in large pages: one fault per 2 MB instead of one per
    // page, which is most of a read's time where faults are dear (virtual
    // machines) and serialises readers on several threads.
    const auto base = reinterpret_cast<uintptr_t>(list.Data());
    static const uintptr_t page = static_cast<uintptr_t>(std::max(::sysconf(_SC_PAGESIZE), 4096L));
    // Asked once per capacity, so a block that grew in place is asked about again.
    if (list.Capacity() > huge_ && list.Capacity() * 8 > kHuge) {
        // The start rounds up and the end down, so only whole large pages count. A 4 MB block
        // starting 1 MB past a boundary has one, from word 131072 to word 393216.
        const uintptr_t from = (base + kHuge - 1) & ~(kHuge - 1);
        const uintptr_t end = (base + list.Capacity() * 8) & ~(kHuge - 1);
        if (end > from && HintLargePages(list.Data())) {
            hugeFrom_ = (from - base) / 8;
            hugeEnd_ = (end - base) / 8;
        }
        huge_ = list.Capacity();
    }
    // Tested only here because a refusal of the stepwise request says nothing about large pages,
    // which are still asked for above.
    if (refused_)
        return;
    // The end marker's word is written with the next record.
    const uint64_t next = list.Used() + 1;
    // Large pages are left to fault as the records reach them: one fault
    // each, where asking for them ahead is many times slower on virtual
    // machines that shadow the page tables.
    if (next >= hugeFrom_ && next < hugeEnd_)
        return;
    if (next < upto_ || next >= list.Capacity())
        return;
    const uintptr_t from = (base + next * 8 + page - 1) & ~(page - 1);
    uintptr_t end = std::min(from + kStepBytes, (base + list.Capacity() * 8) & ~(page - 1));
    // Small pages ahead of the large ones are stepped only up to the first large page, which is
    // left to fault by itself.
    if (hugeEnd_ > hugeFrom_ && from < base + hugeFrom_ * 8)
        end = std::min(end, base + hugeFrom_ * 8);
    // EINVAL is the answer of a kernel that does not know this advice, so no later step asks
    // again. Other errors are passed over: the pages then fault in as they are written.
    if (end > from) {
#ifdef MADV_POPULATE_WRITE
        // Only pages inside the block: the records' own words are not touched.
        if (::madvise(reinterpret_cast<void*>(from), end - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
            refused_ = true;
#else
        refused_ = true;
#endif
    }
    // Moves past the current word even when no whole page was left to request, so the same
    // position is not tried again.
    upto_ = std::max<uint64_t>(next + 1, (std::max(end, from) - base) / 8);
}

void TFormatHost::Error(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({true, text});
}

void TFormatHost::Warning(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({false, text});
}

std::vector<TFormatHost::TMessage> TFormatHost::Messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void TFormatHost::Progress(int, const std::string&) {}

namespace {

std::atomic<uint64_t> memoryLimitSet{0};

} // namespace

uint64_t TObjectBudget::MemoryLimit()
{
    const uint64_t set = memoryLimitSet.load(std::memory_order_relaxed);
    return set != 0 ? set : ktmemory::HalfOfTheMemory();
}

void TObjectBudget::SetMemoryLimit(uint64_t bytes)
{
    // Relaxed order is enough: the number stands alone and no other data is published through it.
    memoryLimitSet.store(bytes, std::memory_order_relaxed);
}

TObjectBudget::TObjectBudget(int64_t fileBytes, uint64_t limit, bool followMemory)
    : limit_(limit)
{
    // The cap keeps 64 times the size below 2^62, so adding the base cannot overflow. A negative
    // size counts as an empty file.
    constexpr int64_t kLargest = INT64_MAX / 128;
    const int64_t bytes = fileBytes < 0 ? 0 : fileBytes > kLargest ? kLargest : fileBytes;
    if (limit_ != 0)
        return;
    limit_ = kBase + kPerByte * static_cast<uint64_t>(bytes);
    if (!followMemory)
        return;
    const uint64_t set = memoryLimitSet.load(std::memory_order_relaxed);
    bool limited = false;
    const uint64_t memory = set != 0 ? set : ktmemory::HalfOfTheMemory(&limited);
    // A file of 1,000,000 bytes gets 80,000,000 objects by its size; 8,000,000,000 bytes of memory
    // hold 333,333,333, so memory sets the bound. memoryBytes_ stays 0 unless memory wins, and
    // Text chooses its wording by that.
    if (memory / kBytesPerObject > limit_) {
        limit_ = memory / kBytesPerObject;
        memoryBytes_ = memory;
        source_ = set != 0 ? nullptr : limited ? " (half of the memory this program may use)"
                                                : " (half of this computer's memory)";
    }
}

bool TObjectBudget::Take(uint64_t n)
{
    uint64_t used = used_.load(std::memory_order_relaxed);
    do {
        // Comparing with the remainder avoids a sum that could wrap: at a limit of 100 with 90
        // used, 10 pass and 11 do not. When another thread changes the counter first, the exchange
        // reloads it and the test runs again.
        if (used > limit_ || n > limit_ - used)
            return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
}

std::string TObjectBudget::Text() const
{
    const std::string objects = "The file expands to more than " + std::to_string(limit_) + " objects";
    if (memoryBytes_ == 0)
        return objects + "; reading stopped.";
    return objects + ", more than the load's memory limit of " + std::to_string(memoryBytes_ >> 20) + " MB" +
           (source_ ? source_ : "") + " can hold; reading stopped.";
}

int32_t THierarchyDepths::Of(int32_t index) const
{
    // A 0 in the vector marks a symbol with no stored depth, which counts as 1.
    if (index >= 0 && static_cast<size_t>(index) < dense_.size())
        return std::max(dense_[static_cast<size_t>(index)], 1);
    const auto it = sparse_.find(index);
    return it == sparse_.end() ? 1 : it->second;
}

bool THierarchyDepths::Place(int32_t parent, int32_t child)
{
    if (parent == child)
        return true;
    const int32_t depth = Of(child) + 1;
    if (depth > limit_)
        return false;
    // Depths only grow. The new depth is not carried up to symbols that already place this parent.
    if (depth <= Of(parent))
        return true;
    const auto at = static_cast<size_t>(parent);
    // The vector grows only while the index is in proportion to the entries stored, so one huge
    // index cannot claim a huge vector. With nothing stored, index 3000 grows it to 4096 slots,
    // while index 5000000 goes to the map.
    if (parent >= 0 && at >= dense_.size() && at < 4 * (stored_ + 1024)) {
        size_t size = std::max<size_t>(dense_.size(), 1024);
        while (size <= at)
            size *= 2;
        dense_.resize(size, 0);
        // Entries the vector now covers must move, because Of looks no further than the vector for
        // such an index.
        for (auto it = sparse_.begin(); it != sparse_.end();) {
            if (it->first >= 0 && static_cast<size_t>(it->first) < size) {
                dense_[static_cast<size_t>(it->first)] = it->second;
                it = sparse_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A new map entry starts at 0 just as a vector slot does, so 0 means first stored in both and
    // stored_ counts a symbol once.
    int32_t& slot = parent >= 0 && at < dense_.size() ? dense_[at] : sparse_[parent];
    if (slot == 0)
        ++stored_;
    slot = depth;
    return true;
}

std::string THierarchyDepths::Text() const
{
    return "The symbol hierarchy is deeper than " + std::to_string(limit_) + " levels.";
}

bool TFormatHost::Interactive() const
{
    const QWidget* form = KtMainForm();
    if (!form || !form->isVisible())
        return false;
    // Another program's call on a window a person sees shows the box as the
    // person's own command does: the box asks nothing, and the window stays
    // alive while the work runs.
    return !CurrentBoxSink() || UnattendedRun();
}

void TFormatHost::ShowMessages()
{
    std::vector<TMessage> shown;
    {
        // Taking the list out under the lock lets workers add messages while the box is open;
        // those wait for the next call.
        std::lock_guard<std::mutex> lock(mutex_);
        shown.swap(messages_);
    }
    if (shown.empty())
        return;
    const bool error = std::any_of(shown.begin(), shown.end(), [](const TMessage& m) { return m.error; });
    // Without memory for the texts together, the first says what it can.
    std::string combined;
    try {
        combined = Combined(shown);
    } catch (const std::bad_alloc&) {
    }
    const std::string& text = combined.empty() ? shown.front().text : combined;
    if (error)
        ShowQ6Error(text);
    else
        ShowQ6Message(text, 3);
}

void TellWriteShortage(TFormatHost& host)
{
    // Storing the text may itself run out of memory, so the constant is then shown directly. If
    // that fails too, the exception ends here and the caller goes on.
    try {
        host.Error(kWriteOutOfMemory);
        host.ShowMessages();
        return;
    } catch (const std::bad_alloc&) {
    }
    try {
        ShowQ6Error(kWriteOutOfMemory);
    } catch (const std::bad_alloc&) {
    }
}

std::string TFormatHost::Combined(const std::vector<TMessage>& messages)
{
    std::string text;
    const size_t n = messages.size();
    // Twelve texts give "12 messages; the first 10:" in front and "... and 2 more." at the end.
    if (n > kListed)
        text = std::to_string(n) + " messages; the first " + std::to_string(kListed) + ":\n\n";
    for (size_t i = 0; i < n && i < kListed; ++i) {
        if (i > 0)
            text += "\n\n";
        text += messages[i].text;
    }
    if (n > kListed)
        text += "\n\n... and " + std::to_string(n - kListed) + " more.";
    return text;
}

std::string TUnwrittenRecords::Report(const std::string& formatName) const
{
    return counts_.Lines([&](const std::string& counted, int64_t count) {
        return "The layout contains " + counted + (count == 1 ? " that is" : " that are") + " not written to the " +
               formatName + " file.";
    });
}

void TUnwrittenRecords::Clear()
{
    // The tail pointer belongs to the records of one write and must not match a record of the
    // next.
    counts_.Clear();
    ReferenceTail = nullptr;
}
