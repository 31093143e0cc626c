// Parameter record (kind 33): a name of at most 31 characters, the value and
// its range. Always a member and left out of bounds; it has no geometry.
#pragma once

#include "core/objects/VorObject.h"

#include <string>

class TDpParameter : public TVorObject {
public:
    static constexpr unsigned kNameUnits = 32;
    // Bytes of the name in a CIF comment.
    static constexpr size_t kNameBytes = 31;

    TDpParameter() : TVorObject(okParameter, 12, 0) { SetFlags(ofMember | ofNoBounds); }
    explicit TDpParameter(int) : TDpParameter() {}

    void Assign(const char16_t* name, double value, double minimum, double maximum);
    // From the text behind the keyword of a CIF parameter comment: a name and
    // the bit patterns of the three values in hexadecimal. False (the record
    // unchanged) when one of the numbers is missing.
    bool Assign(const char* cifText);
    std::u16string Name() const;
    double Value() const { return Dbl(72); }
    double Minimum() const { return Dbl(80); }
    double Maximum() const { return Dbl(88); }

    void WriteCIFShape() const;
    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const;
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

    // The name as UTF-8 of at most `bytes` bytes, cut before a character
    // that would not fit whole.
    static std::string CutUtf8(const std::string& text, size_t bytes);
};
