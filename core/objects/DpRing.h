// Ring and arc-shaped wire record (kind 25). The form is told by the length
// word alone: ring 4 (compact) or 7 (fine), arc-shaped wire 6 or 9.
#pragma once

#include "core/objects/VorObject.h"

class TDpRing : public TVorObject {
public:
    static constexpr int kMinNodes = 1;
    static constexpr int kMaxNodes = 16000;

    TDpRing() : TDpRing(0) {}
    explicit TDpRing(int layer) : TVorObject(okRing, 4, static_cast<unsigned short>(layer)) {}

    // Ring about (cx, cy) through the centre-line point (px, py). Counts are
    // kept within 1..16000; a negative count is refused (false, nothing
    // written).
    bool Assign(double cx, double cy, double px, double py, double width, int nodes, int layer);
    // Arc-shaped wire; flags bit 0 clockwise, bit 1 the radius runs from the
    // start radius to the end radius.
    bool Assign(double cx, double cy, double sx, double sy, double ex, double ey, double width, unsigned style,
                unsigned flags, int nodes, int layer);

    bool IsArcWire() const { return Length() == 6 || Length() == 9; }
    // ring: cx, cy, px, py; arc-shaped wire: cx, cy, sx, sy, ex, ey
    void GetData(double* v) const;
    double GetWidth() const;
    int GetNumNodes() const;
    int GetStyle() const;
    unsigned GetFlags() const;
};
