// Names in the stream formats: text conversion of names read from a file and
// the names written for structures (GDS-II) and cells (OASIS).
//
// Written names must fit the format (one record in GDS-II, 64 bytes in
// OASIS), and bytes the format does not take are replaced. Each of these
// steps can make two different names equal, which would merge two symbols
// in the file; `UniqueStreamNames` keeps them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values above U+10FFFF).
bool IsUTF8String(std::string_view bytes);
// UTF-8 when the bytes are valid UTF-8, otherwise one character per byte of
// the 8-bit code page (Windows-1252).
std::u16string StreamTextToUtf16(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view text);

// At most maxBytes bytes of UTF-8 text, never cutting a character.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// The longest GDS-II name: a record's data, padded to an even length.
constexpr size_t kGDSNameBytes = 65530;

enum TStreamNameRule {
    // GDS-II: kept as it is, up to kGDSNameBytes bytes. The format's old
    // limit of 32 bytes is not applied: cutting renames and can merge cells,
    // and the tools in use read long names and blanks.
    snrGDS,
    // OASIS n-string: at most 64 bytes, blanks become "_", every other byte
    // outside "!" to "~" becomes "*"; an empty name is "*".
    snrOASIS,
    // CIF symbol name ("9" statement): no length limit; ";" (which ends the
    // statement), "~" (which stands for a blank) and control characters
    // become "_". Blanks stay: the writer writes them as "~".
    snrCIF,
    // CIF layer name ("L" statement): one word of any length; blanks, ";",
    // parentheses and control characters become "_", an empty name is "_".
    snrCIFLayer,
};

// The name as the format writes it, before names are made unique.
std::string StreamName(std::string_view utf8, TStreamNameRule rule);

// The written names of a list of names (UTF-8, in the order the file writes
// them), all different. A name the rule leaves as it is keeps it; any other
// keeps its written form unless an earlier one took it, and otherwise gets
// the first free suffix "_1", "_2", ... within the byte limit. The result is
// the same for the same list.
std::vector<std::string> UniqueStreamNames(const std::vector<std::string>& names, TStreamNameRule rule);

// The notice of a read whose `cut` labels had longer strings than a label
// holds.
std::string LabelsCutNotice(int64_t cut);

// The notice of a save whose `labels` labels had a size or an orientation
// that the format's text statement cannot hold.
std::string LabelsUnplacedNotice(int64_t labels, const std::string& formatName);

// The first names of a list, quoted, and how many of `total` are not shown:
// "'a', 'b' and 3 more".
std::string QuotedNames(const std::vector<std::string>& shown, int64_t total);
// The notice of a read whose file places `count` cells (the format's `noun`
// for them) that it never defines, the first of them `shown`.
std::string UndefinedCellsNotice(int64_t count, const std::vector<std::string>& shown, const std::string& noun);
