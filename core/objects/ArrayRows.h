// The elements of an array that a window can show, row by row.
#pragma once

class TVorMatrix;

// The elements of an array of rows x columns (v: origin, column end and row
// end, in the array's frame) whose origins, placed by the matrix, lie in the
// axis-parallel window {xmin, ymin, xmax, ymax}: the rows that can hold
// any, and row by row the range of columns. Exact for any steps, parallel
// or nearly parallel ones too, where a box of rows and columns would hold
// about the whole array.
class TArrayRows {
public:
    // Every element until Narrow succeeds.
    TArrayRows(int rows, int columns);
    // False, keeping every element, when the numbers cannot be mapped.
    bool Narrow(const double* v, const TVorMatrix* matrix, const double* window);
    int FirstRow() const { return i0_; }
    int LastRow() const { return i1_; }
    // The columns j0..j1 of row i; j0 > j1 when none.
    void Columns(int i, int& j0, int& j1) const;

private:
    int rows_, columns_, i0_, i1_;
    bool narrowed_ = false;
    // The first origin placed, the placed row and column steps, and the
    // window, by axis.
    double origin_[2] = {0, 0}, row_[2] = {0, 0}, column_[2] = {0, 0};
    double low_[2] = {0, 0}, high_[2] = {0, 0};
};
