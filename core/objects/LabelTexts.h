// Texts that many labels share. A file's labels often repeat one string
// (a net name over a whole array): such labels refer to their text here by
// number instead of each holding a copy.
//
// A text, once here, stays for the life of the process, so that a record
// copied anywhere (undo steps, the clipboard layout, scratch buffers) keeps
// a valid number without any counting. The readers bring only texts that
// more than one label uses, which bounds what stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TLabelTexts {
public:
    // Texts the table holds at most: it is never emptied, so a session of
    // many files keeps at most a few tens of megabytes in it; past the
    // bound labels hold their texts themselves.
    static constexpr uint32_t kMaxTexts = uint32_t {1} << 18;

    // The number of the text, the same for equal texts; 0 when the table is
    // full or the memory runs out (the caller keeps the text itself then).
    static uint32_t Number(std::u16string_view text);
    // The text of a number that `Number` gave; empty for any other. Any
    // thread may read while another adds.
    static std::u16string_view Text(uint32_t number);
    // Texts held.
    static uint32_t Count();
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
    std::string last_;
    uint32_t number_ = 0;
};
