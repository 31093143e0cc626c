// Rectangle record (kind 17): corners sorted, compact or fine.
#pragma once

#include "core/objects/VorObject.h"

class TDpRect : public TVorObject {
public:
    TDpRect() : TDpRect(0) {}
    explicit TDpRect(int layer) : TVorObject(okRect, 3, static_cast<unsigned short>(layer)) {}

    void Assign(double x1, double y1, double x2, double y2, int layer);
    // xmin, ymin, xmax, ymax
    void GetData(double* v) const;
};
