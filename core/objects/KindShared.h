// Small helpers that a kind's own unit shares with the units that write
// the kind to the file formats: one definition for both sides.
#pragma once

#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace vorkinds {

inline constexpr double kDeg = std::numbers::pi / 180.0;

inline std::string Utf8(const std::u16string& s)
{
    return QString::fromStdU16String(s).toStdString();
}

inline std::string Int(int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// printf's %.<precision>g, whatever the locale.
inline std::string General(double v, int precision)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

// At most `bytes` bytes of a UTF-8 text, cut before a character that would
// not fit whole.
inline std::string CutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t n = bytes;
    // Back over continuation bytes to the start of the character cut in two.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

inline int64_t Thousandths(double v)
{
    return std::llround(v * 1000.0);
}

// Largest power of ten (at most `limit`) that divides v.
inline int64_t PowerOfTenDividing(int64_t v, int64_t limit)
{
    int64_t p = 1;
    while (p * 10 <= limit && v % (p * 10) == 0)
        p *= 10;
    return p;
}

// The placement of the instance followed by m.
inline TVorMatrix Composed(const TDpSymbol* instance, const TVorMatrix* m)
{
    const TVorMatrix placement = instance->GetMatrix();
    return TVorMatrix(&placement, m);
}

} // namespace vorkinds
