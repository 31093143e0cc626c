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
#include <unordered_map>

class TLabelTexts {
public:
    // Texts the table holds at most.
    static constexpr uint32_t kMaxTexts = uint32_t {1} << 24;

    // The number of the text, the same for equal texts; 0 when the table is
    // full or the memory runs out (the caller keeps the text itself then).
    static uint32_t Number(std::u16string_view text);
    // The text of a number that `Number` gave; empty for any other. Any
    // thread may read while another adds.
    static std::u16string_view Text(uint32_t number);
    // Texts held.
    static uint32_t Count();
};

// A read's choice of the labels that share their text: the first label of
// a text holds it itself, and once a text has more than one label the
// further ones refer to it in the table. Texts used once, the most common
// kind in many files, never reach the table.
class TLabelSharing {
public:
    // The table's number for `labels` more labels of `text`, or 0 while
    // they hold the text themselves.
    uint32_t Number(const std::u16string& text, uint64_t labels);

private:
    // Distinct texts followed at most, so that a file of unique texts costs
    // a bounded map; texts beyond it share only within one record.
    static constexpr size_t kMaxFollowed = 65536;
    struct TUses {
        uint64_t labels = 0;
        uint32_t number = 0;
    };
    std::unordered_map<std::u16string, TUses> uses_;
};
