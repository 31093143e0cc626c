// Symbol array record (kind 101): the referenced symbol, spacing signs,
// column and row counts, origin, column end, row end, magnification and
// angle. Its parameter records follow it.
#pragma once

#include "core/objects/VorObject.h"

class TDpArray : public TVorObject {
public:
    TDpArray() : TVorObject(okArray, 11, 0) {}
    explicit TDpArray(int) : TDpArray() {}

    // Columns and rows are at least 1.
    void Assign(int symbolIndex, int columns, int rows, double x0, double y0, double x1, double y1, double x2,
                double y2, double magnification, double angle);
    int GetIndex() const { return I32(8); }
    int SpacingSigns() const { return I32(12); }
    void SetSpacingSigns(int signs) { SetI32(12, signs); }
    int Columns() const { return I32(16); }
    int Rows() const { return I32(20); }
    // x0, y0, x1, y1, x2, y2, magnification, angle
    void GetData(double* v) const;
    unsigned NumParams() const { return NumObjects(); }
};
