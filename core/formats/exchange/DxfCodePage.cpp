/*
 * Converts drawing text between UTF-8 and a named code page, with iconv doing the conversion. Both
 * directions test for plain ASCII first, which needs no converter, and then get the iconv name
 * from ConverterName. ToUtf8 always returns some text: it falls back step by step to a byte-wise
 * copy and decodes escapes last. FromUtf8 has no such fallback and reports failure to its caller.
 */
#include "core/formats/exchange/DxfCodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace dxftext {

namespace {

// Empty text counts as ASCII. Without the cast, a signed char holding 0xE9 would be negative and
// pass.
bool Ascii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Sequence length from the lead byte: 0xE2 >> 4 is 14, so three bytes. A stray
        // continuation byte gives 0 and fails the text.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

// One conversion through iconv; false when the converter is unknown or a
// character does not convert.
bool Convert(const std::string& from, const std::string& to, const std::string& in, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // Four output bytes per input byte, plus room for short input. If it still ran out, iconv
    // would return -1 and the conversion would count as failed.
    std::string buffer(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || srcLeft != 0)
        return false;
    out.assign(buffer.data(), buffer.size() - dstLeft);
    return true;
}

// The lead byte carries the top bits and each later byte six more: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned long c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// \U+XXXX (four hexadecimal digits) as the character.
std::string DecodeEscapes(const std::string& s)
{
    if (s.find("\\U+") == std::string::npos && s.find("\\u+") == std::string::npos)
        return s;
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // An escape is seven characters long, so index i + 6 must exist. "\U+00E9" gives 0xE9,
        // written as C3 A9; an incomplete escape is copied unchanged.
        if (s[i] == '\\' && i + 6 < s.size() && (s[i + 1] == 'U' || s[i + 1] == 'u') && s[i + 2] == '+' &&
            std::all_of(s.begin() + static_cast<long>(i) + 3, s.begin() + static_cast<long>(i) + 7,
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
            const unsigned long c = std::strtoul(s.substr(i + 3, 4).c_str(), nullptr, 16);
            // Surrogates stand for nothing on their own.
            AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
            i += 7;
            continue;
        }
        out.push_back(s[i++]);
    }
    return out;
}

} // namespace

const std::vector<std::string>& WritableCodePages()
{
    static const std::vector<std::string> pages = {"ANSI_1252", "ANSI_1250", "ANSI_1251", "ANSI_1253", "ANSI_1254",
                                                   "ANSI_1255", "ANSI_1256", "ANSI_1257", "ANSI_1258", "ANSI_874",
                                                   "ANSI_932",  "ANSI_936",  "ANSI_949",  "ANSI_950"};
    return pages;
}

std::string ConverterName(const std::string& codePage)
{
    std::string page;
    for (char c : codePage)
        if (c != ' ')
            page.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (page.rfind("ANSI_", 0) != 0)
        return page == "UTF8" || page == "UTF-8" ? "UTF-8" : std::string();
    const std::string number = page.substr(5);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    if (number == "932")
        return "CP932";
    if (number == "936")
        return "GBK";
    if (number == "949")
        return "CP949";
    if (number == "950")
        return "BIG5";
    if (number == "874")
        return "CP874";
    // Takes 1250 to 1259; where iconv has no such converter, Convert returns false.
    if (number.size() == 4 && number.rfind("125", 0) == 0)
        return "CP" + number;
    return {};
}

std::string ToUtf8(const std::string& bytes, const std::string& codePage)
{
    if (Ascii(bytes))
        return DecodeEscapes(bytes);
    const std::string converter = ConverterName(codePage);
    std::string out;
    // Escapes are decoded after conversion because in double-byte pages such as 932 a backslash
    // byte can be the second half of a character. An unknown page, UTF-8 and a failed conversion
    // all go on to the guesses below.
    if (!converter.empty() && converter != "UTF-8" && Convert(converter, "UTF-8", bytes, out))
        return DecodeEscapes(out);
    if (ValidUtf8(bytes))
        return DecodeEscapes(bytes);
    if (Convert("CP1252", "UTF-8", bytes, out))
        return DecodeEscapes(out);
    // The few bytes CP1252 leaves undefined: taken one to one.
    out.clear();
    // Byte 0x81, for example, becomes U+0081, written as C2 81.
    for (char c : bytes)
        AppendUtf8(out, static_cast<unsigned char>(c));
    return DecodeEscapes(out);
}

bool FromUtf8(const std::string& utf8, const std::string& codePage, std::string& out)
{
    // ASCII succeeds even when the code page is unknown.
    if (Ascii(utf8)) {
        out = utf8;
        return true;
    }
    const std::string converter = ConverterName(codePage);
    if (converter.empty())
        return false;
    if (converter == "UTF-8") {
        out = utf8;
        return true;
    }
    // Convert clears `out` first and fills it only on success, so a failure leaves it empty.
    return Convert("UTF-8", converter, utf8, out);
}

} // namespace dxftext
