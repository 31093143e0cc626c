// Texts that many labels share. A file's labels often repeat one string
// (a net name over a whole array): such labels refer to their text here by
// number instead of each holding a copy.
//
// Records are plain words copied anywhere (undo steps, the clipboard
// layout, scratch buffers) without telling anyone, so a text is not counted
// per record: the layouts are walked instead (`Collect`) when one of them
// lets go of its records in bulk, and the texts no record holds any more
// are freed and their numbers given out again. A reader that took numbers
// it has not yet written into records holds the table (`THold`) meanwhile,
// and no text is freed while it does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TLabelTexts {
public:
    // The number of the text, the same for equal texts while the text is
    // held; 0 when the numbers or the memory run out (the caller keeps the
    // text itself then).
    static uint32_t Number(std::u16string_view text);
    // The text of a number that `Number` gave and no collection freed;
    // empty for any other. Any thread may read while another adds.
    static std::u16string_view Text(uint32_t number);
    // Texts held.
    static uint32_t Count();
    // What the table holds beside its texts' count: the blocks of entries
    // it made and the bytes of the chunks that keep the characters. Exact
    // figures, for tests and benchmarks to hold the table's memory by.
    struct TUsage {
        int blocks = 0;
        uint64_t chunkBytes = 0;
    };
    static TUsage Usage();

    // While one lasts, no text is freed: its owner holds numbers that no
    // record shows yet.
    class THold {
    public:
        THold();
        ~THold();
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;
    };

    // The numbers records hold, gathered by a walk of every record.
    class TMarks {
    public:
        void Mark(uint32_t number)
        {
            if (number < limit_)
                bits_[number / 64] |= uint64_t {1} << (number % 64);
        }

    private:
        friend class TLabelTexts;
        std::vector<uint64_t> bits_;
        uint32_t limit_ = 0;
    };
    // Frees every text that `walk` does not mark. Called on the thread
    // that changes the layouts, between their changes; the walk must reach
    // every record that may hold a number (drawing threads read only texts
    // of records that it reaches). Nothing happens while a `THold` lasts or
    // no text is held; true when the walk ran.
    static bool Collect(const std::function<void(TMarks&)>& walk);
};

// The labels of a file one after another: a label with the same text as
// the one before (a row of pins) shares it. The texts are compared as read,
// which costs no look-up; a text enters the table only once a second label
// has it.
class TLabelRun {
public:
    // The shared number for a label read as `raw` (its text `text`), or 0
    // while the text is not repeated (or the table cannot take it).
    uint32_t Shared(std::string_view raw, std::u16string_view text)
    {
        if (raw != last_) {
            last_.assign(raw);
            number_ = 0;
            return 0;
        }
        if (number_ == 0)
            number_ = TLabelTexts::Number(text);
        return number_;
    }

private:
    // The number may be reused for the next label before any record has it.
    TLabelTexts::THold hold_;
    std::string last_;
    uint32_t number_ = 0;
};
