#include "core/objects/DpRing.h"

#include <algorithm>

namespace {
constexpr uint64_t kWidthMask = (uint64_t{1} << 60) - 1;
}

bool TDpRing::Assign(double cx, double cy, double px, double py, double width, int nodes, int layer)
{
    if (nodes < 0)
        return false;
    nodes = std::clamp(nodes, kMinNodes, kMaxNodes);
    const double v[5] = {cx, cy, px, py, width};
    if (vorrec::AllFitCompact(v, 5)) {
        SetHeader(okRing, 4, layer);
        vorrec::PutCompact(this, 8, v, 5);
        SetI32(28, nodes);
    } else {
        SetHeader(okRing, 7, layer);
        SetFlag(ofFine, true);
        vorrec::PutFine(this, 8, v, 5);
        SetI32(48, nodes);
        SetI32(52, 0);
    }
    return true;
}

bool TDpRing::Assign(double cx, double cy, double sx, double sy, double ex, double ey, double width,
                     unsigned style, unsigned flags, int nodes, int layer)
{
    if (nodes < 0)
        return false;
    nodes = std::clamp(nodes, kMinNodes, kMaxNodes);
    const double v[7] = {cx, cy, sx, sy, ex, ey, width};
    if (vorrec::AllFitCompact(v, 7)) {
        SetHeader(okRing, 6, layer);
        vorrec::PutCompact(this, 8, v, 7);
        SetI32(36, static_cast<int32_t>(style));
        SetI32(40, nodes);
        SetI32(44, static_cast<int32_t>(flags));
    } else {
        SetHeader(okRing, 9, layer);
        SetFlag(ofFine, true);
        vorrec::PutFine(this, 8, v, 6);
        const uint64_t w = static_cast<uint64_t>(vorrec::ToThousandths(width)) & kWidthMask;
        SetI64(56, static_cast<int64_t>(((uint64_t{style} & 0xF) << 60) | w));
        SetI32(64, nodes);
        SetI32(68, static_cast<int32_t>(flags));
    }
    return true;
}

void TDpRing::GetData(double* v) const
{
    const unsigned n = IsArcWire() ? 6 : 4;
    if (Length() == 4 || Length() == 6)
        vorrec::GetCompact(this, 8, v, n);
    else
        vorrec::GetFine(this, 8, v, n);
}

double TDpRing::GetWidth() const
{
    switch (Length()) {
    case 4:
        return I32(24);
    case 6:
        return I32(32);
    case 7:
        return vorrec::FromThousandths(I64(40));
    default:
        return vorrec::FromThousandths(static_cast<int64_t>(static_cast<uint64_t>(I64(56)) & kWidthMask));
    }
}

int TDpRing::GetNumNodes() const
{
    switch (Length()) {
    case 4:
        return I32(28);
    case 6:
        return I32(40);
    case 7:
        return I32(48);
    default:
        return I32(64);
    }
}

int TDpRing::GetStyle() const
{
    if (Length() == 6)
        return I32(36);
    if (Length() == 9)
        return static_cast<int>(static_cast<uint64_t>(I64(56)) >> 60);
    return 0;
}

unsigned TDpRing::GetFlags() const
{
    if (Length() == 6)
        return U32(44);
    if (Length() == 9)
        return U32(68);
    return 0;
}
