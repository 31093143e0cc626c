#include "core/objects/DpRect.h"

#include <algorithm>

void TDpRect::Assign(double x1, double y1, double x2, double y2, int layer)
{
    const double v[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    const bool compact = vorrec::AllFitCompact(v, 4);
    SetHeader(okRect, compact ? 3 : 5, layer);
    SetFlag(ofFine, !compact);
    if (compact)
        vorrec::PutCompact(this, 8, v, 4);
    else
        vorrec::PutFine(this, 8, v, 4);
}

void TDpRect::GetData(double* v) const
{
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 8, v, 4);
    else
        vorrec::GetCompact(this, 8, v, 4);
}
