// Snap node record (kind 26), always doubles: a short form of position and
// angle, and a long form that adds a tag value and a name of 63 characters.
#pragma once

#include "core/objects/VorObject.h"

class TDpSnapNode : public TVorObject {
public:
    static constexpr unsigned kNameUnits = 64;

    TDpSnapNode() : TDpSnapNode(0) {}
    explicit TDpSnapNode(int layer) : TVorObject(okSnapNode, 4, static_cast<unsigned short>(layer)) {}

    void Assign(double x, double y, double angle, int layer);
    void Assign(double x, double y, double angle, int64_t tag, const char16_t* name, int layer);
    double X() const { return Dbl(8); }
    double Y() const { return Dbl(16); }
    double Angle() const { return Dbl(24); }
    bool IsLong() const { return Length() == 21; }
    int64_t Tag() const { return IsLong() ? I64(32) : 0; }
    // Empty for the short form.
    std::u16string Name() const;
};
