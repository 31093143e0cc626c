#include "core/objects/DpParameter.h"

void TDpParameter::Assign(const char16_t* name, double value, double minimum, double maximum)
{
    SetHeader(okParameter, 12, 0);
    SetFlags(Flags() | ofMember | ofNoBounds);
    vorrec::PutText16(this, 8, name, kNameUnits);
    SetDbl(72, value);
    SetDbl(80, minimum);
    SetDbl(88, maximum);
}

std::u16string TDpParameter::Name() const
{
    std::u16string s;
    for (unsigned i = 0; i < kNameUnits; ++i) {
        const char16_t c = Get<char16_t>(8 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}
