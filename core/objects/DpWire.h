// Wire record (kind 22): a path of n points with a width and an end style
// (0 round, 1 flat, 2 extended); the stored box is the points' box grown by
// half the width.
#pragma once

#include "core/objects/VorObject.h"

class TDpWire : public TVorObject {
public:
    TDpWire() : TDpWire(0) {}
    explicit TDpWire(int layer) : TVorObject(okWire, 4, static_cast<unsigned short>(layer)) {}

    // Room a record of n points may take (the fine form).
    static uint32_t MaxRecordLength(unsigned n) { return 2 * n + 6; }
    // The width takes part in the choice of the form: a width that is not a
    // whole number makes the record fine rather than rounding it.
    void Assign(const double* points, unsigned n, double width, int style, int layer);
    unsigned GetNumPoints() const;
    unsigned GetData(double* xy, unsigned max) const;
    double GetWidth() const;
    int GetStyle() const;
    // xmin, ymin, xmax, ymax as stored
    void GetBox(double* box) const;
    void EndNodes(double& x1, double& y1, double& x2, double& y2) const;
};
