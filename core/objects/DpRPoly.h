// Regular polygon record (kind 20): centre, first vertex and vertex count,
// always in thousandths.
#pragma once

#include "core/objects/VorObject.h"

class TDpRPoly : public TVorObject {
public:
    static constexpr int kMinNodes = 3;
    static constexpr int kMaxNodes = 7200;

    TDpRPoly() : TDpRPoly(0) {}
    explicit TDpRPoly(int layer) : TVorObject(okRPoly, 5, static_cast<unsigned short>(layer)) {}

    // The count is kept within 3..7200; a negative count is refused (false,
    // nothing written).
    bool Assign(double cx, double cy, double vx, double vy, int n, int layer);
    // cx, cy, first vertex x, y
    void GetData(double* v) const;
    int GetNumNodes() const { return U16(24); }
};
