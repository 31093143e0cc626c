#include "core/objects/DpWire.h"

#include <algorithm>

namespace {
constexpr uint64_t kWidthMask = (uint64_t{1} << 60) - 1;
}

void TDpWire::Assign(const double* points, unsigned n, double width, int style, int layer)
{
    const bool compact = vorrec::AllFitCompact(points, 2 * n) && vorrec::FitsCompact(width);
    double box[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < n; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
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
    const double h = width / 2;
    box[0] -= h;
    box[1] -= h;
    box[2] += h;
    box[3] += h;
    SetHeader(okWire, compact ? n + 4 : 2 * n + 6, layer);
    SetFlag(ofFine, !compact);
    if (compact) {
        vorrec::PutCompact(this, 8, box, 4);
        SetI32(24, vorrec::ToCompact(width));
        SetI32(28, style);
        vorrec::PutCompact(this, 32, points, 2 * n);
    } else {
        vorrec::PutFine(this, 8, box, 4);
        const uint64_t w = static_cast<uint64_t>(vorrec::ToThousandths(width)) & kWidthMask;
        SetI64(40, static_cast<int64_t>(((static_cast<uint64_t>(style) & 0xF) << 60) | w));
        vorrec::PutFine(this, 48, points, 2 * n);
    }
}

unsigned TDpWire::GetNumPoints() const
{
    if (HasFlag(ofFine))
        return Length() >= 6 ? (Length() - 6) / 2 : 0;
    return Length() >= 4 ? Length() - 4 : 0;
}

unsigned TDpWire::GetData(double* xy, unsigned max) const
{
    const unsigned n = std::min(max, GetNumPoints());
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 48, xy, 2 * n);
    else
        vorrec::GetCompact(this, 32, xy, 2 * n);
    return n;
}

double TDpWire::GetWidth() const
{
    if (!HasFlag(ofFine))
        return I32(24);
    return vorrec::FromThousandths(static_cast<int64_t>(static_cast<uint64_t>(I64(40)) & kWidthMask));
}

int TDpWire::GetStyle() const
{
    if (!HasFlag(ofFine))
        return I32(28);
    return static_cast<int>(static_cast<uint64_t>(I64(40)) >> 60);
}

void TDpWire::GetBox(double* box) const
{
    if (HasFlag(ofFine))
        vorrec::GetFine(this, 8, box, 4);
    else
        vorrec::GetCompact(this, 8, box, 4);
}

void TDpWire::EndNodes(double& x1, double& y1, double& x2, double& y2) const
{
    const unsigned n = GetNumPoints();
    if (n == 0) {
        x1 = y1 = x2 = y2 = 0;
        return;
    }
    double first[2], last[2];
    const size_t lastOff = HasFlag(ofFine) ? 48 + 16 * (n - 1) : 32 + 8 * (n - 1);
    if (HasFlag(ofFine)) {
        vorrec::GetFine(this, 48, first, 2);
        vorrec::GetFine(this, lastOff, last, 2);
    } else {
        vorrec::GetCompact(this, 32, first, 2);
        vorrec::GetCompact(this, lastOff, last, 2);
    }
    x1 = first[0];
    y1 = first[1];
    x2 = last[0];
    y2 = last[1];
}
