// Trapezoid record (kind 19): four corners in outline order, p1p2 and p3p4
// parallel to one axis.
#pragma once

#include "core/objects/VorObject.h"

class TDpTrapezoid : public TVorObject {
public:
    TDpTrapezoid() : TDpTrapezoid(0) {}
    explicit TDpTrapezoid(int layer) : TVorObject(okTrapezoid, 5, static_cast<unsigned short>(layer)) {}

    void Assign(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                int layer);
    // x1, y1 ... x4, y4
    void GetData(double* xy) const;
};
