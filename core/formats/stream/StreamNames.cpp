/*
 * Converts text between file bytes and UTF-16, derives names that a stream format accepts, and
 * words the notices about labels and undefined cells. One strict UTF-8 decoder serves both the
 * validity test and the conversion, so the two cannot disagree. A name is first cut to the
 * format's byte limit and then has its unwanted bytes replaced; the list version does this for
 * each name and separates collisions with numbered suffixes. No function keeps state between
 * calls.
 */
#include "core/formats/stream/StreamNames.h"

#include <unordered_set>

namespace {

// Windows-1252 characters of the bytes 0x80 to 0x9f (the rest is Latin-1).
constexpr char16_t kCp1252High[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8Sequence(std::string_view s, size_t i, char32_t* cp)
{
    // The caller must pass i inside the string, as the first byte is read unchecked. The code
    // point is stored only on success.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t len;
    char32_t v;
    char32_t min;
    // The lead byte gives the length, its own payload bits and the smallest value that needs this
    // length. That minimum exposes overlong forms: C0 80 decodes to 0, below 0x80, and is refused.
    if ((c & 0xe0) == 0xc0) {
        len = 2, v = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
        len = 3, v = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
        len = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (i + len > s.size())
        return 0;
    // Each trailing byte adds six bits: E2 82 AC gives 2, then 130, then 0x20AC.
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xc0) != 0x80)
            return 0;
        v = (v << 6) | (b(i + k) & 0x3f);
    }
    if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff))
        return 0;
    *cp = v;
    return len;
}

bool Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

} // namespace

// Walks whole sequences and stops at the first malformed one. Empty text counts as valid.
bool IsUTF8String(std::string_view bytes)
{
    char32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8Sequence(bytes, i, &cp);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

std::u16string StreamTextToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    // The encoding is decided once for the whole text: one malformed sequence sends all of it
    // through the code page, so the two readings never mix.
    if (IsUTF8String(bytes)) {
        char32_t cp;
        for (size_t i = 0; i < bytes.size();) {
            // The length cannot be 0 here because the whole text has just been validated;
            // otherwise this loop would not advance.
            i += Utf8Sequence(bytes, i, &cp);
            if (cp >= 0x10000) {
                // Values beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which
                // gives D83D and DE00.
                out += static_cast<char16_t>(0xd800 + ((cp - 0x10000) >> 10));
                out += static_cast<char16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff));
            } else {
                out += static_cast<char16_t>(cp);
            }
        }
        return out;
    }
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Only 0x80 to 0x9f need the table; the other bytes have the same value in UTF-16.
        out += c >= 0x80 && c < 0xa0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate is joined with the low one after it, and the extra step of i skips that
        // second half. A surrogate without its partner becomes U+FFFD, so the output is always
        // well-formed UTF-8.
        if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (cp >= 0xd800 && cp <= 0xdfff) {
            cp = 0xfffd;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

std::string CutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t n = maxBytes;
    // Here text[n] is the first byte to be dropped. While it continues a character, the cut moves
    // back to that character's start: the bytes 61 C3 A9 with a limit of 2 become just 61.
    while (n > 0 && Continuation(text[n]))
        --n;
    return std::string(text.substr(0, n));
}

namespace {

size_t MaxBytes(TStreamNameRule rule)
{
    // The CIF rules have no limit, so this is a number no real name reaches.
    if (rule == snrCIF || rule == snrCIFLayer)
        return std::string::npos / 2;
    return rule == snrGDS ? kGDSNameBytes : 64;
}

// The byte replacements of the rule on text that already fits.
std::string Replace(std::string text, TStreamNameRule rule)
{
    // Replacement is byte for byte, so the length stays within the limit. Under the OASIS rule a
    // two-byte character becomes two asterisks. GDS-II text passes through unchanged.
    for (char& ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (rule == snrCIF) {
            if (c == ';' || c == '~' || c < 0x20 || c == 0x7f)
                ch = '_';
        } else if (rule == snrCIFLayer) {
            if (c <= ' ' || c == ';' || c == '(' || c == ')' || c == 0x7f)
                ch = '_';
        } else if (rule == snrOASIS) {
            if (c == ' ')
                ch = '_';
            else if (c < 0x21 || c >= 0x7f)
                ch = '*';
        }
    }
    if (rule == snrOASIS && text.empty())
        text = "*";
    if (rule == snrCIFLayer && text.empty())
        text = "_";
    return text;
}

} // namespace

std::string StreamName(std::string_view utf8, TStreamNameRule rule)
{
    // Cutting must come first: once bytes are replaced, the character boundaries that CutUtf8
    // looks for are gone.
    return Replace(CutUtf8(utf8, MaxBytes(rule)), rule);
}

// Works in two passes over one set of taken names, writing results by index so that the output
// keeps the order of the input.
std::vector<std::string> UniqueStreamNames(const std::vector<std::string>& names, TStreamNameRule rule)
{
    std::vector<std::string> out(names.size());
    std::vector<bool> done(names.size(), false);
    std::unordered_set<std::string> taken;
    // Names that need no change come first, so none of them is ever renamed
    // because of a name that had to change.
    for (size_t i = 0; i < names.size(); ++i) {
        std::string w = StreamName(names[i], rule);
        // Of two equal names that need no change, the first keeps the name and the second is left
        // for the next pass.
        if (w == names[i] && taken.insert(w).second) {
            out[i] = std::move(w);
            done[i] = true;
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (done[i])
            continue;
        const std::string w = StreamName(names[i], rule);
        if (taken.insert(w).second) {
            out[i] = w;
            continue;
        }
        // Under the OASIS rule, "a b" and "a_b" both give "a_b". The second keeps it from the
        // first pass, and "a b" becomes "a_b_1".
        for (unsigned k = 1;; ++k) {
            const std::string suffix = "_" + std::to_string(k);
            // The name is cut again to make room for the suffix: a 64-byte OASIS name keeps at
            // most 62 bytes before "_1".
            std::string candidate = CutUtf8(w, MaxBytes(rule) - suffix.size());
            candidate += suffix;
            if (taken.insert(candidate).second) {
                out[i] = std::move(candidate);
                break;
            }
        }
    }
    return out;
}

std::string LabelsCutNotice(int64_t cut)
{
    return std::to_string(cut) + (cut == 1 ? " label has" : " labels have") +
           " a string of more than 63 characters: only the first 63 are kept.";
}

std::string LabelsUnplacedNotice(int64_t labels, const std::string& formatName)
{
    return std::to_string(labels) + (labels == 1 ? " label has" : " labels have") +
           " a size or an orientation, which the " + formatName +
           " file cannot hold: " + (labels == 1 ? "it is" : "they are") + " written upright at the standard size.";
}

std::string QuotedNames(const std::vector<std::string>& shown, int64_t total)
{
    std::string text;
    for (const std::string& n : shown)
        text += (text.empty() ? "'" : ", '") + n + "'";
    // The remainder is added only if total exceeds the names shown, so a complete list ends
    // without it.
    if (total > static_cast<int64_t>(shown.size()))
        text += " and " + std::to_string(total - static_cast<int64_t>(shown.size())) + " more";
    return text;
}

std::string UndefinedCellsNotice(int64_t count, const std::vector<std::string>& shown, const std::string& noun)
{
    // The plural is formed by adding an s, so noun must be a singular word that takes one.
    return "The file places " + std::to_string(count) + " " + noun + (count == 1 ? "" : "s") +
           " that it does not define: " + QuotedNames(shown, count) + ". " +
           (count == 1 ? "It is kept as an empty symbol." : "They are kept as empty symbols.");
}
