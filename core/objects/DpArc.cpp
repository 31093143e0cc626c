#include "core/objects/DpArc.h"

#include <algorithm>

bool TDpArc::Assign(double cx, double cy, double sx, double sy, double ex, double ey, int nodes, bool clockwise,
                    bool constantRadius, int layer)
{
    if (nodes < 0)
        return false;
    nodes = std::clamp(nodes, kMinNodes, kMaxNodes);
    SetHeader(okArc, 7, layer);
    SetI64(8, vorrec::ToThousandths(cx));
    SetI64(16, vorrec::ToThousandths(cy));
    const auto sxT = static_cast<uint64_t>(vorrec::ToThousandths(sx));
    SetI64(24, static_cast<int64_t>((sxT << 16) | static_cast<uint16_t>(nodes)));
    SetI64(32, vorrec::ToThousandths(sy));
    const auto exT = static_cast<uint64_t>(vorrec::ToThousandths(ex));
    SetI64(40, static_cast<int64_t>((exT << 2) | (constantRadius ? 2u : 0u) | (clockwise ? 1u : 0u)));
    SetI64(48, vorrec::ToThousandths(ey));
    return true;
}

void TDpArc::GetData(double* v) const
{
    v[0] = vorrec::FromThousandths(I64(8));
    v[1] = vorrec::FromThousandths(I64(16));
    v[2] = vorrec::FromThousandths(I64(24) >> 16);
    v[3] = vorrec::FromThousandths(I64(32));
    v[4] = vorrec::FromThousandths(I64(40) >> 2);
    v[5] = vorrec::FromThousandths(I64(48));
}
