// Parameter record (kind 33): a name of at most 31 characters, the value and
// its range. Always a member and left out of bounds.
#pragma once

#include "core/objects/VorObject.h"

class TDpParameter : public TVorObject {
public:
    static constexpr unsigned kNameUnits = 32;

    TDpParameter() : TVorObject(okParameter, 12, 0) {}
    explicit TDpParameter(int) : TDpParameter() {}

    void Assign(const char16_t* name, double value, double minimum, double maximum);
    std::u16string Name() const;
    double Value() const { return Dbl(72); }
    double Minimum() const { return Dbl(80); }
    double Maximum() const { return Dbl(88); }
};
