#include "core/objects/DpTrapezoid.h"

#include <cmath>
#include <utility>

void TDpTrapezoid::Assign(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                          double y4, int layer)
{
    if (std::fabs(x2 - x1) > std::fabs(y2 - y1))
        y2 = y1;
    else
        x2 = x1;
    bool horizontal;
    if (x2 != x1)
        horizontal = true;
    else if (y2 == y1)
        horizontal = x3 != x4;
    else
        horizontal = false;
    if (horizontal)
        y4 = y3;
    else
        x4 = x3;
    const double base12 = horizontal ? x2 - x1 : y2 - y1;
    const double base34 = horizontal ? x4 - x3 : y4 - y3;
    if ((base12 > 0 && base34 > 0) || (base12 < 0 && base34 < 0)) {
        std::swap(x3, x4);
        std::swap(y3, y4);
    }
    const double v[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    const bool compact = vorrec::AllFitCompact(v, 8);
    SetHeader(okTrapezoid, compact ? 5 : 9, layer);
    SetFlag(ofFine, !compact);
    if (compact)
        vorrec::PutCompact(this, 8, v, 8);
    else
        vorrec::PutFine(this, 8, v, 8);
}

void TDpTrapezoid::GetData(double* xy) const
{
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 8, xy, 8);
    else
        vorrec::GetCompact(this, 8, xy, 8);
}
