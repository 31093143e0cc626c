#include "core/objects/DpComment.h"

void TDpComment::Assign(double x, double y, double when, const char16_t* author, const char16_t* text)
{
    const unsigned la = vorrec::Text16Length(author);
    const unsigned lt = vorrec::Text16Length(text);
    const uint32_t words = RecordLength(la, lt);
    SetHeader(okComment, words, 0);
    SetDbl(8, x);
    SetDbl(16, y);
    SetDbl(24, when);
    std::memset(Bytes() + 32, 0, words * 8u - 32);
    if (la)
        std::memcpy(Bytes() + 32, author, la * 2u);
    if (lt)
        std::memcpy(Bytes() + 32 + (la + 1) * 2u, text, lt * 2u);
}

std::u16string TDpComment::TextAt(size_t first, size_t* end) const
{
    const size_t units = Length() * 8u > 32 ? (Length() * 8u - 32) / 2 : 0;
    std::u16string s;
    size_t i = first;
    for (; i < units; ++i) {
        const char16_t c = Get<char16_t>(32 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    if (end)
        *end = i;
    return s;
}

std::u16string TDpComment::Author() const
{
    return TextAt(0, nullptr);
}

std::u16string TDpComment::Text() const
{
    size_t end = 0;
    TextAt(0, &end);
    return TextAt(end + 1, nullptr);
}
