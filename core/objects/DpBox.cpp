#include "core/objects/DpBox.h"

#include <cmath>
#include <numbers>

void TDpBox::Assign(double cx, double cy, double length, double width, double angle, int layer)
{
    const double v[4] = {cx, cy, length, width};
    const bool compact = vorrec::AllFitCompact(v, 4);
    SetHeader(okBox, compact ? 4 : 6, layer);
    SetFlag(ofFine, !compact);
    if (compact)
        vorrec::PutCompact(this, 8, v, 4);
    else
        vorrec::PutFine(this, 8, v, 4);
    SetI64(compact ? 24 : 40, vorrec::ToThousandths(angle));
}

void TDpBox::GetData(double* v) const
{
    const bool fine = HasFlag(ofFine);
    if (fine)
        vorrec::GetFine(this, 8, v, 4);
    else
        vorrec::GetCompact(this, 8, v, 4);
    v[4] = vorrec::FromThousandths(I64(fine ? 40 : 24));
}

void TDpBox::CalculateNodes(double* xy) const
{
    double v[5];
    GetData(v);
    const double a = v[4] * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double hl = v[2] / 2, hw = v[3] / 2;
    const double u[4][2] = {{-hl, -hw}, {hl, -hw}, {hl, hw}, {-hl, hw}};
    for (int i = 0; i < 4; ++i) {
        xy[2 * i] = v[0] + u[i][0] * c - u[i][1] * s;
        xy[2 * i + 1] = v[1] + u[i][0] * s + u[i][1] * c;
    }
}
