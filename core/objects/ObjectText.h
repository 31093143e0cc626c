// Numbers in the objects' script and information texts: lengths in
// micrometres, plain numbers and counts, each printed into a buffer of 32
// characters as the texts have always been; names quoted for the script
// languages.
#pragma once

#include "foundation/KtMisc.h"

#include <string>

namespace objtext {

inline std::string FromBuffer(const char16_t* b)
{
    std::string s;
    for (; *b; ++b)
        s += static_cast<char>(*b);   // digits, signs and the decimal point only
    return s;
}

inline std::string Microns(double nm)
{
    char16_t b[32];
    PrintMicrons(nm, b, 32);
    return FromBuffer(b);
}

inline std::string Double(double v)
{
    char16_t b[32];
    PrintDouble(v, b, 32);
    return FromBuffer(b);
}

inline std::string Number(int v)
{
    char16_t b[32];
    PrintNumber(v, b, 32);
    return FromBuffer(b);
}

// Text inside a double-quoted literal of C or Lua.
inline std::string Quoted(const std::string& text)
{
    std::string s;
    for (char c : text) {
        if (c == '"' || c == '\\')
            s += '\\';
        s += c;
    }
    return s;
}

// Text inside a single-quoted MATLAB literal.
inline std::string MatlabQuoted(const std::string& text)
{
    std::string s;
    for (char c : text) {
        if (c == '\'')
            s += '\'';
        s += c;
    }
    return s;
}

} // namespace objtext
