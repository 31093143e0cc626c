#include "core/objects/DpSymbol.h"

TDpSymbol::TDpSymbol() : TVorObject(okSymbol, 24, 0)
{
    Assign(0, nullptr);
}

void TDpSymbol::Assign(int symbolIndex, const TVorMatrix* m)
{
    SetHeader(okSymbol, 24, 0);
    SetI32(8, symbolIndex);
    SetI32(12, 0);
    SetMatrix(m ? *m : TVorMatrix());
    SetName(nullptr);
}

std::u16string TDpSymbol::Name() const
{
    std::u16string s;
    for (unsigned i = 0; i + 1 < kNameUnits; ++i) {
        const char16_t c = Get<char16_t>(64 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}
