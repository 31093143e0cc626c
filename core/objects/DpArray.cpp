#include "core/objects/DpArray.h"

#include <algorithm>

void TDpArray::Assign(int symbolIndex, int columns, int rows, double x0, double y0, double x1, double y1,
                      double x2, double y2, double magnification, double angle)
{
    SetHeader(okArray, 11, 0);
    SetI32(8, symbolIndex);
    SetI32(12, 0);
    SetI32(16, std::max(columns, 1));
    SetI32(20, std::max(rows, 1));
    const double v[8] = {x0, y0, x1, y1, x2, y2, magnification, angle};
    for (int i = 0; i < 8; ++i)
        SetDbl(24 + 8 * i, v[i]);
}

void TDpArray::GetData(double* v) const
{
    for (int i = 0; i < 8; ++i)
        v[i] = Dbl(24 + 8 * i);
}
