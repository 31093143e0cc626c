/*
 * Keeps a named value with its range in a record of fixed length, and converts it from CIF comment
 * text and into script and info texts. The text form of Assign parses first and then calls the
 * other Assign, so a failed parse writes nothing to the record.
 */
#include "core/objects/DpParameter.h"

#include "core/objects/KindShared.h"
#include "core/objects/ObjectText.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

std::string Fixed6(double v)
{
    // Fixed notation of the largest double needs 309 digits, a sign, the point and 6 decimals, 317
    // characters in all, so 400 are enough.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Skips to the next hexadecimal digit and reads the number there.
bool ReadHex(const char*& p, uint64_t& v)
{
    // Any other character is passed over as a separator. A leading "0x" is not: its 0 is a
    // hexadecimal digit and would be read as the number.
    while (*p && !IsHexDigit(*p))
        ++p;
    const char* first = p;
    while (IsHexDigit(*p))
        ++p;
    // Fails at the end of the text, and for more than 16 digits, which 64 bits cannot hold.
    if (p == first || p - first > 16)
        return false;
    std::from_chars(first, p, v, 16);
    return true;
}

double FromBits(uint64_t bits)
{
    // Copies the bit pattern instead of converting the number: 3FF0000000000000 becomes 1.0.
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

void TDpParameter::Assign(const char16_t* name, double value, double minimum, double maximum)
{
    // Twelve words: 8 bytes of header, 64 of name, and three doubles from offset 72.
    SetHeader(okParameter, 12, 0);
    SetFlags(Flags() | ofMember | ofNoBounds);
    vorrec::PutText16(this, 8, name, kNameUnits);
    // The three values are numbers.
    if (!(std::isfinite(value) && std::isfinite(minimum) && std::isfinite(maximum)))
        vorrec::NoteFit(TFieldFit::BeyondRange);
    // Values that are not finite are stored all the same; the check above only notes them.
    SetDbl(72, value);
    SetDbl(80, minimum);
    SetDbl(88, maximum);
}

bool TDpParameter::Assign(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* first = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    // 31 bytes of UTF-8 give at most 31 UTF-16 units, so the name fits the 32-unit field with its
    // closing zero.
    const std::string name = CutUtf8(std::string(first, p), kNameBytes);
    uint64_t bits[3];
    for (uint64_t& b : bits)
        if (!ReadHex(p, b))
            return false;
    const std::u16string wide = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toStdU16String();
    Assign(wide.c_str(), FromBits(bits[0]), FromBits(bits[1]), FromBits(bits[2]));
    return true;
}

std::string TDpParameter::CutUtf8(const std::string& text, size_t bytes)
{
    return vorkinds::CutUtf8(text, bytes);
}

std::u16string TDpParameter::Name() const
{
    std::u16string s;
    // A name that fills the field has no closing zero, so the field size ends the loop as well.
    for (unsigned i = 0; i < kNameUnits; ++i) {
        const char16_t c = Get<char16_t>(8 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

void TDpParameter::C_script(std::string* s) const
{
    *s = "parameter(\"" + QString::fromStdU16String(Name()).toStdString() + "\"," + objtext::Double(Value()) + ");";
}

void TDpParameter::Matlab_script(std::string* s) const
{
    *s = "parameter('" + QString::fromStdU16String(Name()).toStdString() + "'," + objtext::Double(Value()) + ");";
}

void TDpParameter::Lua_script(std::string* s) const
{
    *s = "parameter(\"" + QString::fromStdU16String(Name()).toStdString() + "\"," + objtext::Double(Value()) + ")";
}

void TDpParameter::PrintInfo(std::string* s) const
{
    *s = "Parameter, " + QString::fromStdU16String(Name()).toStdString() + " " + Fixed6(Value()) + " " +
         Fixed6(Minimum()) + " " + Fixed6(Maximum());
}

void TDpParameter::ObjectInfo(std::string* s) const
{
    *s += QString::fromStdU16String(Name()).toStdString() + " = " + objtext::Double(Value());
}
