#include "core/objects/DpSnapNode.h"

void TDpSnapNode::Assign(double x, double y, double angle, int layer)
{
    SetHeader(okSnapNode, 4, layer);
    SetDbl(8, x);
    SetDbl(16, y);
    SetDbl(24, angle);
}

void TDpSnapNode::Assign(double x, double y, double angle, int64_t tag, const char16_t* name, int layer)
{
    SetHeader(okSnapNode, 21, layer);
    SetDbl(8, x);
    SetDbl(16, y);
    SetDbl(24, angle);
    SetI64(32, tag);
    vorrec::PutText16(this, 40, name, kNameUnits);
}

std::u16string TDpSnapNode::Name() const
{
    std::u16string s;
    if (!IsLong())
        return s;
    for (unsigned i = 0; i + 1 < kNameUnits; ++i) {
        const char16_t c = Get<char16_t>(40 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}
