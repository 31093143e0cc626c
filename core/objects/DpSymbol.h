// Symbol instance record (kind 100): the referenced symbol's index, the
// placement and an instance name of at most 63 characters. Its parameter
// records follow it.
#pragma once

#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

class TDpSymbol : public TVorObject {
public:
    static constexpr unsigned kNameUnits = 64;

    // A whole instance record: identity placement, index 0, empty name.
    TDpSymbol();

    void Assign(int symbolIndex, const TVorMatrix* m);
    TVorMatrix GetMatrix() const { return Get<TVorMatrix>(16); }
    void SetMatrix(const TVorMatrix& m) { Put<TVorMatrix>(16, m); }
    std::u16string Name() const;
    void SetName(const char16_t* name) { vorrec::PutText16(this, 64, name, kNameUnits); }
    unsigned NumParams() const { return NumObjects(); }
};
