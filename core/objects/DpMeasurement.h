// Measurement record (kind 32): two end points, no layer.
#pragma once

#include "core/objects/VorObject.h"

class TDpMeasurement : public TVorObject {
public:
    TDpMeasurement() : TVorObject(okMeasurement, 3, 0) {}
    explicit TDpMeasurement(int) : TDpMeasurement() {}

    void Assign(double x1, double y1, double x2, double y2);
    // x1, y1, x2, y2
    void GetData(double* v) const;
};
