#include "core/objects/DpCircle.h"

#include <cmath>
#include <numbers>

void TDpCircle::Assign(double cx, double cy, double r, int layer)
{
    const double v[3] = {cx, cy, r};
    const bool compact = vorrec::AllFitCompact(v, 3);
    SetHeader(okCircle, compact ? 3 : 4, layer);
    SetFlag(ofFine, !compact);
    if (compact) {
        vorrec::PutCompact(this, 8, v, 3);
        SetI32(20, 0);
    } else {
        vorrec::PutFine(this, 8, v, 3);
    }
}

void TDpCircle::GetData(double* v) const
{
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 8, v, 3);
    else
        vorrec::GetCompact(this, 8, v, 3);
}

void TDpCircle::CalculateNodes(double* xy, unsigned n) const
{
    double v[3];
    GetData(v);
    const double step = 2 * std::numbers::pi / n;
    double a = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        xy[2 * i] = v[0] + v[2] * std::cos(a);
        xy[2 * i + 1] = v[1] + v[2] * std::sin(a);
        a += step;
    }
}
