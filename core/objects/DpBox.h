// Box record (kind 18): a rectangle of a length along its angle and a width
// across it, about its centre; the angle in millidegrees in both forms.
#pragma once

#include "core/objects/VorObject.h"

class TDpBox : public TVorObject {
public:
    TDpBox() : TDpBox(0) {}
    explicit TDpBox(int layer) : TVorObject(okBox, 4, static_cast<unsigned short>(layer)) {}

    void Assign(double cx, double cy, double length, double width, double angle, int layer);
    // centre x, centre y, length, width, angle in degrees
    void GetData(double* v) const;
    // The four corners as x, y pairs.
    void CalculateNodes(double* xy) const;
};
