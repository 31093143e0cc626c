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

