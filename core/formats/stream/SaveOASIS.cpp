#include "core/formats/stream/SaveOASIS.h"

#include "core/formats/stream/OasisCodec.h"
#include "foundation/KtLayer.h"

#include <cmath>
#include <cstdlib>

TSaveOASIS* CurrentOASISWriter = nullptr;

TSaveOASIS::TSaveOASIS()
{
    CurrentOASISWriter = this;
}

TSaveOASIS::~TSaveOASIS()
{
    if (CurrentOASISWriter == this)
        CurrentOASISWriter = nullptr;
}

const TQ5Layer* TSaveOASIS::FindLayer(int id) const
{
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        if (l->Id == id)
            return l;
    return nullptr;
}

void TSaveOASIS::ResetModal()
{
    ModalLayer = -1;
    ModalDatatype = -1;
    ModalWidth = ModalHeight = 0;
    ModalX = ModalY = 0;
    ModalPlacementX = ModalPlacementY = 0;
    ModalHalfWidth = 0;
    ModalRadius = 0;
    ModalCTrapezoidType = -1;
}

int64_t TSaveOASIS::Fine(double nm)
{
    return std::llround(nm * 1000.0);
}

void TSaveOASIS::WriteByte(int b)
{
    output_ += static_cast<char>(b & 0xff);
}

void TSaveOASIS::WriteUInt32(uint32_t v)
{
    WriteUInt64(v);
}

void TSaveOASIS::WriteUInt64(uint64_t v)
{
    while (v >= 0x80) {
        WriteByte(static_cast<int>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    WriteByte(static_cast<int>(v));
}

void TSaveOASIS::WriteInt64(int64_t v)
{
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    WriteUInt64((magnitude << 1) | (v < 0 ? 1u : 0u));
}

void TSaveOASIS::WriteLayer(int layerNumber)
{
    ModalLayer = layerNumber;
    WriteUInt32(static_cast<uint32_t>(layerNumber));
}

void TSaveOASIS::WriteDatatype(int datatype)
{
    ModalDatatype = datatype;
    WriteUInt32(static_cast<uint32_t>(datatype));
}

void TSaveOASIS::WriteGeometryWidth(uint64_t fine)
{
    ModalWidth = fine;
    WriteUInt64(fine / static_cast<uint64_t>(Divisor));
}

void TSaveOASIS::WriteGeometryHeight(uint64_t fine)
{
    ModalHeight = fine;
    WriteUInt64(fine / static_cast<uint64_t>(Divisor));
}

void TSaveOASIS::WriteGeometryX(int64_t fine)
{
    ModalX = fine;
    WriteInt64(fine / Divisor);
}

void TSaveOASIS::WriteGeometryY(int64_t fine)
{
    ModalY = fine;
    WriteInt64(fine / Divisor);
}

void TSaveOASIS::WriteDelta(double dx, double dy)
{
    const int64_t x = Fine(dx) / Divisor, y = Fine(dy) / Divisor;
    const uint64_t ax = static_cast<uint64_t>(std::llabs(x)), ay = static_cast<uint64_t>(std::llabs(y));
    int direction = -1;
    uint64_t magnitude = 0;
    if (y == 0 && x != 0) {
        direction = x > 0 ? 0 : 2;
        magnitude = ax;
    } else if (x == 0) {
        direction = y >= 0 ? 1 : 3;
        magnitude = ay;
    } else if (x == y) {
        direction = x > 0 ? 4 : 6;
        magnitude = ax;
    } else if (x == -y) {
        direction = x < 0 ? 5 : 7;
        magnitude = ax;
    }
    if (direction >= 0) {
        WriteUInt64((magnitude << 4) | (static_cast<uint64_t>(direction) << 1));
        return;
    }
    WriteUInt64((ax << 2) | (x < 0 ? 2u : 0u) | 1u);
    WriteInt64(y);
}

void TSaveOASIS::WriteBoundary(const double* xy, int n, int layerNumber, int datatype)
{
    if (n < 3)
        return;
    const int64_t x = Fine(xy[0]), y = Fine(xy[1]);
    int info = 0x20;
    if (x != ModalX)
        info |= 0x10;
    if (y != ModalY)
        info |= 0x08;
    if (datatype != ModalDatatype)
        info |= 0x02;
    if (layerNumber != ModalLayer)
        info |= 0x01;
    WriteByte(21);
    WriteByte(info);
    if (info & 0x01)
        WriteLayer(layerNumber);
    if (info & 0x02)
        WriteDatatype(datatype);
    WriteUInt32(4);
    WriteUInt32(static_cast<uint32_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i)
        WriteDelta(xy[2 * i + 2] - xy[2 * i], xy[2 * i + 3] - xy[2 * i + 1]);
    if (info & 0x10)
        WriteGeometryX(x);
    if (info & 0x08)
        WriteGeometryY(y);
}

void TSaveOASIS::WriteCircle(double x, double y, double radius, int layerNumber, int datatype)
{
    const int64_t r = Fine(radius), fx = Fine(x), fy = Fine(y);
    int info = 0;
    if (r != ModalRadius)
        info |= 0x20;
    if (fx != ModalX)
        info |= 0x10;
    if (fy != ModalY)
        info |= 0x08;
    if (datatype != ModalDatatype)
        info |= 0x02;
    if (layerNumber != ModalLayer)
        info |= 0x01;
    WriteByte(27);
    WriteByte(info);
    if (info & 0x01)
        WriteLayer(layerNumber);
    if (info & 0x02)
        WriteDatatype(datatype);
    if (info & 0x20) {
        ModalRadius = r;
        WriteUInt64(static_cast<uint64_t>(r / Divisor));
    }
    if (info & 0x10)
        WriteGeometryX(fx);
    if (info & 0x08)
        WriteGeometryY(fy);
}

void TSaveOASIS::WritePath(const double* xy, int n, double width, int style, int layerNumber, int datatype)
{
    if (n < 2)
        return;
    const auto half = static_cast<uint64_t>(Fine(width * 0.5));
    const int64_t x = Fine(xy[0]), y = Fine(xy[1]);
    int info = 0x80 | 0x20;
    if (half != ModalHalfWidth)
        info |= 0x40;
    if (x != ModalX)
        info |= 0x10;
    if (y != ModalY)
        info |= 0x08;
    if (datatype != ModalDatatype)
        info |= 0x02;
    if (layerNumber != ModalLayer)
        info |= 0x01;
    WriteByte(22);
    WriteByte(info);
    if (info & 0x01)
        WriteLayer(layerNumber);
    if (info & 0x02)
        WriteDatatype(datatype);
    if (info & 0x40) {
        ModalHalfWidth = half;
        WriteUInt64(half / static_cast<uint64_t>(Divisor));
    }
    WriteUInt32(style == 2 ? 0x0a : 0x05);
    WriteUInt32(4);
    WriteUInt32(static_cast<uint32_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i)
        WriteDelta(xy[2 * i + 2] - xy[2 * i], xy[2 * i + 3] - xy[2 * i + 1]);
    if (info & 0x10)
        WriteGeometryX(x);
    if (info & 0x08)
        WriteGeometryY(y);
    if (style == 0) {
        WriteCircle(xy[0], xy[1], width * 0.5, layerNumber, datatype);
        WriteCircle(xy[2 * n - 2], xy[2 * n - 1], width * 0.5, layerNumber, datatype);
    }
}

void TSaveOASIS::WriteDouble(double v)
{
    TOasisWriter real;
    real.WriteDouble(v);
    output_ += real.Data();
}
