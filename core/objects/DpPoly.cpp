#include "core/objects/DpPoly.h"

#include <algorithm>

namespace {

void PutBox(TVorObject* r, const double* xy, unsigned n)
{
    double box[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < n; ++i) {
        const double x = xy[2 * i], y = xy[2 * i + 1];
        if (i == 0) {
            box[0] = box[2] = x;
            box[1] = box[3] = y;
        } else {
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    }
    for (int i = 0; i < 4; ++i)
        r->SetDbl(8 + 8 * i, box[i]);
}

} // namespace

void TDpPoly::Assign(const double* points, unsigned n, int layer)
{
    SetHeader(okPoly, RecordLength(n), layer);
    if (n)
        std::memcpy(Bytes() + 40, points, n * 16u);
    PutBox(this, points, n);
    SetFlag(ofFine, !vorrec::AllFitCompact(points, 2 * n));
}

void TDpPoly::Assign(const int32_t* points, unsigned n, int layer)
{
    SetHeader(okPoly, RecordLength(n), layer);
    for (unsigned i = 0; i < 2 * n; ++i)
        SetDbl(40 + 8 * i, points[i]);
    PutBox(this, reinterpret_cast<const double*>(Bytes() + 40), n);
    SetFlag(ofFine, false);
}

unsigned TDpPoly::GetData(double* xy, unsigned max) const
{
    const unsigned n = std::min(max, GetNumPoints());
    if (n)
        std::memcpy(xy, Bytes() + 40, n * 16u);
    return n;
}
