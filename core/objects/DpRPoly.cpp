#include "core/objects/DpRPoly.h"

#include <algorithm>

bool TDpRPoly::Assign(double cx, double cy, double vx, double vy, int n, int layer)
{
    if (n < 0)
        return false;
    n = std::clamp(n, kMinNodes, kMaxNodes);
    SetHeader(okRPoly, 5, layer);
    SetI64(8, vorrec::ToThousandths(cx));
    SetI64(16, vorrec::ToThousandths(cy));
    const uint64_t ox = static_cast<uint64_t>(vorrec::ToThousandths(vx - cx));
    SetI64(24, static_cast<int64_t>((ox << 16) | static_cast<uint16_t>(n)));
    SetI64(32, vorrec::ToThousandths(vy - cy));
    return true;
}

void TDpRPoly::GetData(double* v) const
{
    v[0] = vorrec::FromThousandths(I64(8));
    v[1] = vorrec::FromThousandths(I64(16));
    v[2] = v[0] + vorrec::FromThousandths(I64(24) >> 16);
    v[3] = v[1] + vorrec::FromThousandths(I64(32));
}
