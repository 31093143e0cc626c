// Locale-independent number text: the one place where numbers become text
// and text becomes numbers. Pure C++ (no Qt), header-only, so that the
// settings-file library and the stand-alone tools share it with the editor.
//
// Everything here works in the C locale whatever the process locale is: a
// German locale must not turn "1.5" into "1,5" or refuse "1.5".
#pragma once

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace ktnum {

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters that may follow a number in a field: end, tab, line feed,
// carriage return or blank. Whatever comes after them is not examined.
inline bool IsNumberTerminator(std::string_view s, std::size_t pos)
{
    if (pos >= s.size())
        return true;
    const char c = s[pos];
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// "%d" of a whole number.
inline std::string FormatInteger(long long v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "%.6f" of a double: six digits after the decimal point, "inf", "-inf" or
// "nan" for the values that have no digits.
inline std::string FormatFixed6(double v)
{
    // The largest double has 309 integer digits.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

// Cuts trailing zeros behind the decimal point, then the point itself when
// nothing is left behind it. A text without a decimal point (an infinity, or
// one cut short before its point) keeps its integer digits. A negative value
// that vanished at six decimals prints as "0", never "-0".
inline void TrimFraction(std::string& s)
{
    const auto dot = s.find_first_of(".,");
    if (dot != std::string::npos) {
        std::size_t end = s.size();
        while (end > dot + 1 && s[end - 1] == '0')
            --end;
        if (end == dot + 1)
            end = dot;
        s.resize(end);
    }
    if (s == "-0")
        s.erase(0, 1);
}

// The trimmed six-decimal form: 1.5 -> "1.5", 1 -> "1", 0.0005 -> "0.0005".
inline std::string FormatTrimmed(double v)
{
    std::string s = FormatFixed6(v);
    TrimFraction(s);
    return s;
}

// Reads the longest prefix of `s` that forms a decimal number, after leading
// white space, with an optional sign, like the C library's decimal conversion
// in the C locale (no hexadecimal forms). Spelled-out infinities and
// not-a-number are read too; the callers decide whether they are welcome.
// Returns the number of characters consumed (0: no number) and the value.
// A value too large for a double reads as an infinity of its sign, one too
// small as zero of its sign.
inline std::size_t ScanDouble(std::string_view s, double* value)
{
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // from_chars would take a second sign itself.
    if (i >= s.size() || s[i] == '+' || s[i] == '-')
        return 0;
    double v = 0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ptr == first)
        return 0;
    if (r.ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the decimal exponent of the first
        // significant digit.
        long long digitExp = 0;
        bool seenPoint = false, seenDigit = false;
        const char* p = first;
        for (; p < r.ptr && (IsDigit(*p) || *p == '.'); ++p) {
            if (*p == '.') {
                seenPoint = true;
                continue;
            }
            if (!seenDigit && *p != '0') {
                seenDigit = true;
                if (!seenPoint)
                    ++digitExp;
            } else if (seenDigit && !seenPoint) {
                ++digitExp;
            } else if (!seenDigit && seenPoint) {
                --digitExp;
            }
        }
        long long e = 0;
        if (p < r.ptr && (*p == 'e' || *p == 'E')) {
            ++p;
            bool eneg = false;
            if (*p == '+' || *p == '-')
                eneg = *p++ == '-';
            for (; p < r.ptr && IsDigit(*p); ++p)
                if (e < 100000)
                    e = e * 10 + (*p - '0');
            if (eneg)
                e = -e;
        }
        v = digitExp + e > 0 ? HUGE_VAL : 0.0;
    }
    *value = negative ? -v : v;
    return static_cast<std::size_t>(r.ptr - s.data());
}

// Reads a number from a field's text by the system's rules: the number must
// be followed by the end of the text, a tab, a line feed, a carriage return
// or a blank (what follows them is not examined); when it stops at a comma,
// that comma is taken as the decimal separator and the text read once more
// ("1,5" is 1.5). `work` is the text as read, with such a comma replaced by
// a point. Not-a-number is never a number; an infinity only when
// `allowInfinity` is set and it is spelled out as "INF" or "INFINITY" (any
// case, optional sign): a value too large for a double is refused. Returns
// false when the text is no number; `value` is then untouched.
inline bool ReadNumber(std::string& work, double* value, bool allowInfinity)
{
    double v = 0;
    std::size_t n = ScanDouble(work, &v);
    if (n > 0 && n < work.size() && work[n] == ',') {
        work[n] = '.';
        n = ScanDouble(work, &v);
    }
    if (n == 0 || !IsNumberTerminator(work, n) || std::isnan(v))
        return false;
    if (std::isinf(v)) {
        if (!allowInfinity)
            return false;
        // Spelled out: the last character read is a letter, not a digit.
        const char last = work[n - 1];
        if (!((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z')))
            return false;
    }
    *value = v;
    return true;
}

// The leading whole number of a text, as the C library's text-to-long does:
// leading white space, an optional sign, digits; no digits gives 0. Values
// beyond the 64-bit range stop at its ends.
inline long long ReadLeadingInteger(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    unsigned long long v = 0;
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        const unsigned d = static_cast<unsigned>(s[i] - '0');
        if (v > (limit - d) / 10) {
            v = limit;
            break;
        }
        v = v * 10 + d;
    }
    if (negative)
        return v == 9223372036854775808ULL ? LLONG_MIN : -static_cast<long long>(v);
    return static_cast<long long>(v);
}

} // namespace ktnum
