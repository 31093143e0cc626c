// Arc record (kind 24): centre, start and end point in thousandths, node
// count, direction and the constant-radius flag.
#pragma once

#include "core/objects/VorObject.h"

class TDpArc : public TVorObject {
public:
    static constexpr int kMinNodes = 1;
    static constexpr int kMaxNodes = 65535;

    TDpArc() : TDpArc(0) {}
    explicit TDpArc(int layer) : TVorObject(okArc, 7, static_cast<unsigned short>(layer)) {}

    // The count is kept within 1..65535; a negative count is refused (false,
    // nothing written).
    bool Assign(double cx, double cy, double sx, double sy, double ex, double ey, int nodes, bool clockwise,
                bool constantRadius, int layer);
    // cx, cy, sx, sy, ex, ey
    void GetData(double* v) const;
    int GetNumNodes() const { return U16(24); }
    bool IsClockwise() const { return (I64(40) & 1) != 0; }
    bool IsConstantRadius() const { return (I64(40) & 2) != 0; }
};
