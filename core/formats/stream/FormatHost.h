// What the stream readers and writers need of whoever runs them: a place
// for their error and warning texts, a progress report and a way to learn
// that the user cancelled. The texts are collected (from any thread) and
// shown after the operation, so that readers and writers run headless in
// tests and one bad record never blocks a worker thread on a box.
#pragma once
#include "core/objects/KindCounts.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A load's notice for the placements left out after the read because the
// symbol they place would reach beyond the coordinate range.
inline constexpr const char* kPlacementsBeyondRange =
    "Some instances or arrays would place their symbol beyond the coordinate range.\nThey were left out.";

// A save or export that ran out of memory: nothing was written over the
// file of that name.
inline constexpr const char* kWriteOutOfMemory =
    "Out of memory! The file was not written; a file of that name was left as it was.";

// Adds kWriteOutOfMemory to the host's texts and shows them, or shows it
// alone when the texts find no room.
void TellWriteShortage(class TFormatHost& host);

// The objects one load may create. A few bytes of repetitions stand for
// many records: a bound scaled to the file, or for a layout load what
// memory can hold (half of what this computer has or the process may map,
// counted at the size of the smallest record per object and per point)
// where that is larger. Where a few bytes can stand for many points (a
// repeated or reused OASIS point list), the points count as well. Every
// reader takes from one budget per load; the reader's threads may share it.
class TObjectBudget {
public:
    static constexpr uint64_t kPerByte = 64;
    static constexpr uint64_t kBase = 16000000;
    // A rectangle's record; a point of a polygon or wire takes 16 bytes, and
    // a polygon's own record more.
    static constexpr uint64_t kBytesPerObject = 24;

    // A limit of 0 takes the bound scaled to the file; with `followMemory`
    // (the layout formats, whose records are what the load keeps) the bound
    // of the memory where that is larger.
    explicit TObjectBudget(int64_t fileBytes, uint64_t limit = 0, bool followMemory = false);
    // Takes n objects; false (and nothing taken) when they pass the bound.
    bool Take(uint64_t n);
    // Gives back objects taken ahead and not made.
    void Give(uint64_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }
    uint64_t Limit() const { return limit_; }
    // The text that stops a load past the bound; it names the memory limit
    // where that is the bound.
    std::string Text() const;

    // The bytes of records one load may fill.
    static uint64_t MemoryLimit();
    // For a host that runs the readers under a tighter bound of its own; 0
    // gives back half of this computer's memory.
    static void SetMemoryLimit(uint64_t bytes);

private:
    uint64_t limit_;
    uint64_t memoryBytes_ = 0; // the bound comes from the memory when not 0
    const char* source_ = nullptr; // where the memory's figure comes from, when not set by a host
    std::atomic<uint64_t> used_{0};
};

// The nesting depth of the symbols a reader has met so far, so that a file
// that defines children before their parents stops at once when it nests
// deeper than a layout keeps, instead of reading a chain of millions of
// cells first. A symbol's depth is one more than the deepest symbol it
// places; a symbol that places none, or only symbols not defined yet, has
// depth 1. Files that define parents first are underestimated here and cut
// after reading.
class THierarchyDepths {
public:
    explicit THierarchyDepths(int32_t limit) : limit_(limit) {}
    // Notes that `parent` places `child`; false (nothing noted) when that
    // makes `parent` deeper than the limit. A placement of the symbol itself
    // is a loop, repaired after reading, and adds no level.
    bool Place(int32_t parent, int32_t child);
    int32_t Of(int32_t index) const;
    // The text that stops a load nested deeper than the limit.
    std::string Text() const;

private:
    // Only symbols deeper than 1 are stored: indices below a bound that
    // grows with the entries in a vector, the rest in a map.
    int32_t limit_;
    size_t stored_ = 0;
    std::vector<int32_t> dense_;
    std::unordered_map<int32_t, int32_t> sparse_;
};

// A reader appending records to a symbol's block: the pages just ahead of
// the records are made resident a step at a time, each step in one request,
// instead of one page fault per page as the records reach them. One symbol
// at a time; a new block starts over.
class TRecordPrefault {
public:
    static constexpr uint64_t kStepBytes = 1 << 20;
    // Gives an empty `list` room for `words` words, a large block aligned
    // for large pages; false when the heap refuses.
    static bool StartBlock(class TVorObjectList& list, uint64_t words);
    // After records were added to `list`.
    void Step(class TRecordsView list);

private:
    const uint64_t* data_ = nullptr;
    uint64_t upto_ = 0;   // words of the block already made resident
    uint64_t huge_ = 0;   // words of the block asked to take large pages
    uint64_t hugeFrom_ = 0, hugeEnd_ = 0;   // the words in large pages
    bool refused_ = false;
};

class TFormatHost {
public:
    struct TMessage {
        bool error;          // error box, else message box of kind 3
        std::string text;    // UTF-8
    };

    TFormatHost() = default;
    virtual ~TFormatHost() = default;
    TFormatHost(const TFormatHost&) = delete;
    TFormatHost& operator=(const TFormatHost&) = delete;

    // Thread-safe; kept in the order they arrive.
    void Error(const std::string& text);
    void Warning(const std::string& text);
    std::vector<TMessage> Messages() const;

    // Called from any thread; the percentage is 0 to 100, the text says what
    // is being done (may be empty).
    virtual void Progress(int percent, const std::string& text);
    // Polled by the workers before each step.
    virtual bool CancelRequested() const { return cancel_.load(std::memory_order_relaxed); }
    void RequestCancel() { cancel_.store(true, std::memory_order_relaxed); }
    // True when a modal wait-and-cancel dialog may be shown while the work
    // runs: a visible main window exists, and no box sink answers in place
    // of a person unless for another program's call.
    virtual bool Interactive() const;

    // Shows the collected texts in one box of the system, in order, and
    // forgets them: an error box when one of them is an error.
    void ShowMessages();
    // The texts of one box: each text alone, separated by a blank line; past
    // kListed texts only the first ones, with the count in front and the
    // rest counted at the end.
    static constexpr size_t kListed = 10;
    static std::string Combined(const std::vector<TMessage>& messages);

private:
    mutable std::mutex mutex_;
    std::vector<TMessage> messages_;
    std::atomic<bool> cancel_{false};
};

// The records a writer leaves out because their kind has no form in its
// file, counted per kind, so that a save never drops a record unsaid.
class TUnwrittenRecords {
public:
    // One more record of that kind.
    void Count(const TKindName& kind) { counts_.Add(kind); }
    bool Empty() const { return counts_.Empty(); }
    // How many of the kind with that plural name were left out.
    int64_t Of(const std::string& kindPlural) const { return counts_.Of(kindPlural); }
    // One line per kind, in the order first met: "The layout contains %d %s
    // that are not written to the %s file." with the format's name; empty
    // when nothing was left out.
    std::string Report(const std::string& formatName) const;
    void Clear();

    // The record right behind the last reference or its parameter: the
    // parameters of an instance or array belong to it and are written (or
    // left out) with it.
    const void* ReferenceTail = nullptr;

private:
    TKindCounts counts_;
};
