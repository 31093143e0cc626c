#include "core/objects/DpMeasurement.h"

void TDpMeasurement::Assign(double x1, double y1, double x2, double y2)
{
    const double v[4] = {x1, y1, x2, y2};
    const bool compact = vorrec::AllFitCompact(v, 4);
    SetHeader(okMeasurement, compact ? 3 : 5, 0);
    SetFlag(ofFine, !compact);
    if (compact)
        vorrec::PutCompact(this, 8, v, 4);
    else
        vorrec::PutFine(this, 8, v, 4);
}

void TDpMeasurement::GetData(double* v) const
{
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 8, v, 4);
    else
        vorrec::GetCompact(this, 8, v, 4);
}
