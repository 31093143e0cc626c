// Comment record (kind 38): position, date and time (days since 30 December
// 1899), then the author and the text, each UTF-16 and NUL-terminated.
#pragma once

#include "core/objects/VorObject.h"

class TDpComment : public TVorObject {
public:
    TDpComment() : TVorObject(okComment, 4, 0) {}
    explicit TDpComment(int) : TDpComment() {}

    static uint32_t RecordLength(unsigned authorLen, unsigned textLen)
    {
        return 4 + ((authorLen + textLen + 2) * 2 + 7) / 8;
    }
    void Assign(double x, double y, double when, const char16_t* author, const char16_t* text);
    double X() const { return Dbl(8); }
    double Y() const { return Dbl(16); }
    double DateTime() const { return Dbl(24); }
    void SetDateTime(double when) { SetDbl(24, when); }
    std::u16string Author() const;
    std::u16string Text() const;

private:
    // Reads a NUL-terminated text from code unit `first`, within the record.
    std::u16string TextAt(size_t first, size_t* end) const;
};
