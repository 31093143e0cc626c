// Circle record (kind 23): centre and radius, compact or fine.
#pragma once

#include "core/objects/VorObject.h"

class TDpCircle : public TVorObject {
public:
    TDpCircle() : TDpCircle(0) {}
    explicit TDpCircle(int layer) : TVorObject(okCircle, 3, static_cast<unsigned short>(layer)) {}

    void Assign(double cx, double cy, double r, int layer);
    // cx, cy, r
    void GetData(double* v) const;
    // n outline nodes counter-clockwise from the rightmost point, not snapped.
    void CalculateNodes(double* xy, unsigned n) const;
};
