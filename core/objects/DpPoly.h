// Polygon record (kind 21): bounding box and n points, always doubles.
// `ofFine` only reports that a coordinate is not a whole number of at most
// 1e9 in magnitude.
#pragma once

#include "core/objects/VorObject.h"

class TDpPoly : public TVorObject {
public:
    TDpPoly() : TDpPoly(0) {}
    explicit TDpPoly(int layer) : TVorObject(okPoly, 5, static_cast<unsigned short>(layer)) {}

    static uint32_t RecordLength(unsigned n) { return 5 + 2 * n; }
    void Assign(const double* points, unsigned n, int layer);
    void Assign(const int32_t* points, unsigned n, int layer);
    unsigned GetNumPoints() const { return Length() >= 5 ? (Length() - 5) / 2 : 0; }
    // Copies at most max points; returns how many.
    unsigned GetData(double* xy, unsigned max) const;
    const double* Points() const { return reinterpret_cast<const double*>(Bytes() + 40); }
};
