#include "core/formats/stream/SaveGDS.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"

#include <cmath>
#include <vector>

TSaveGDS* CurrentGDSWriter = nullptr;

namespace {

constexpr int kBoundary = 0x08;
constexpr int kPath = 0x09;
constexpr int kWidth = 0x0f;
constexpr int kPathtype = 0x21;
constexpr int kLayer = 0x0d;
constexpr int kDatatype = 0x0e;
constexpr int kXY = 0x10;
constexpr int kEndel = 0x11;
constexpr int kNoData = 0, kInt2 = 2, kInt4 = 3;
constexpr int kMaxPoints = 8191;

} // namespace

TSaveGDS::TSaveGDS()
{
    CurrentGDSWriter = this;
}

TSaveGDS::~TSaveGDS()
{
    if (CurrentGDSWriter == this)
        CurrentGDSWriter = nullptr;
}

void TSaveGDS::Record(int type, int datatype, unsigned dataBytes)
{
    Int2(static_cast<int>(dataBytes + 4));
    output_ += static_cast<char>(type);
    output_ += static_cast<char>(datatype);
}

void TSaveGDS::Int2(int v)
{
    output_ += static_cast<char>((v >> 8) & 0xff);
    output_ += static_cast<char>(v & 0xff);
}

void TSaveGDS::WriteInt4(double v)
{
    const auto i = static_cast<uint32_t>(static_cast<int32_t>(std::llround(v)));
    for (int shift = 24; shift >= 0; shift -= 8)
        output_ += static_cast<char>((i >> shift) & 0xff);
}

void TSaveGDS::WriteLayerAndDataType(int layer)
{
    int number = 0, datatype = 0;
    for (const TQ5Layer* l = Layers; l; l = l->Next) {
        if (l->Id == layer) {
            number = l->LayerNumber;
            datatype = l->Datatype;
            break;
        }
    }
    Record(kLayer, kInt2, 2);
    Int2(number);
    Record(kDatatype, kInt2, 2);
    Int2(datatype);
}

void TSaveGDS::WriteBoundary(const double* xy, int n, int layer)
{
    if (n < 3)
        return;
    if (n >= kMaxPoints) {
        PolygonSplit = true;
        double xmin, ymin, xmax, ymax;
        GetMinMax(xy, n, xmin, ymin, xmax, ymax);
        // Points crowded below the file's resolution cover no area to keep.
        if (xmax - xmin < 1e-3 && ymax - ymin < 1e-3)
            return;
        const size_t room = 4 * static_cast<size_t>(n);
        std::vector<double> a(xy, xy + 2 * static_cast<size_t>(n)), b = a;
        a.resize(room);
        b.resize(room);
        unsigned na, nb;
        if (ymax - ymin > xmax - xmin) {
            const double cut = (ymin + ymax) * 0.5;
            na = PolyClipTop(a.data(), static_cast<unsigned>(n), cut);
            nb = PolyClipBottom(b.data(), static_cast<unsigned>(n), cut);
        } else {
            const double cut = (xmin + xmax) * 0.5;
            na = PolyClipRight(a.data(), static_cast<unsigned>(n), cut);
            nb = PolyClipLeft(b.data(), static_cast<unsigned>(n), cut);
        }
        // Each half spans half the extent, so the cutting ends.
        WriteBoundary(a.data(), static_cast<int>(na), layer);
        WriteBoundary(b.data(), static_cast<int>(nb), layer);
        return;
    }
    Record(kBoundary, kNoData, 0);
    WriteLayerAndDataType(layer);
    const bool closed = xy[0] == xy[2 * n - 2] && xy[1] == xy[2 * n - 1];
    const int count = closed ? n : n + 1;
    if (count > 200)
        PolygonOver200 = true;
    Record(kXY, kInt4, 8u * static_cast<unsigned>(count));
    for (int i = 0; i < count - 1; ++i) {
        WriteInt4(xy[2 * i]);
        WriteInt4(xy[2 * i + 1]);
    }
    WriteInt4(xy[0]);
    WriteInt4(xy[1]);
    Record(kEndel, kNoData, 0);
}

void TSaveGDS::WritePath(const double* xy, int n, double width, int style, int layer)
{
    const int type = style == 0 ? 1 : style == 2 ? 2 : 0;
    while (n > 0) {
        int d = n;
        if (n > 200)
            WireOver200 = true;
        if (n >= kMaxPoints + 1) {
            WireSplit = true;
            d = kMaxPoints;
        }
        Record(kPath, kNoData, 0);
        WriteLayerAndDataType(layer);
        Record(kPathtype, kInt2, 2);
        Int2(type);
        Record(kWidth, kInt4, 4);
        WriteInt4(width);
        Record(kXY, kInt4, 8u * static_cast<unsigned>(d));
        for (int i = 0; i < d; ++i) {
            WriteInt4(xy[2 * i]);
            WriteInt4(xy[2 * i + 1]);
        }
        Record(kEndel, kNoData, 0);
        if (n == d)
            break;
        xy += 2 * (d - 1);
        n -= d - 1;
    }
}

std::string TSaveGDS::StructureName(const std::string& name)
{
    std::string n = name.substr(0, 32);
    for (char& c : n)
        if (c == ' ')
            c = '_';
    return n;
}

void TSaveGDS::WriteSymbol(int index, const TVorMatrix* m)
{
    if (const TQ5Symbol* s = Layout ? Layout->FindSymbol(index) : nullptr)
        WriteSymbol(s->Name, m);
}

void TSaveGDS::WriteSymbol(const std::string& name, const TVorMatrix* m)
{
    Record(grSREF, gdNone, 0);
    const std::string sname = GDSTextData(StructureName(name));
    Record(grSNAME, gdAscii, static_cast<unsigned>(sname.size()));
    output_ += sname;
    double sx, sy, angle, dx, dy;
    m->Decompose(sx, sy, angle, dx, dy);
    const TGDSStrans t = GDSStransForInstance(sx, sy, angle);
    if (t.Stretched)
        Stretched = true;
    if (t.WriteStrans) {
        uint8_t flags[2];
        GDSStransBytes(t.Reflect, flags);
        Record(grSTRANS, gdBitArray, 2);
        output_.append(reinterpret_cast<const char*>(flags), 2);
    }
    const auto real = [this](int type, double v) {
        uint8_t bytes[8] = {};
        EncodeGDSreal8(v, bytes);
        Record(type, gdReal8, 8);
        output_.append(reinterpret_cast<const char*>(bytes), 8);
    };
    if (t.WriteMag)
        real(grMAG, t.Mag);
    if (t.WriteAngle)
        real(grANGLE, t.Angle);
    Record(grXY, gdInt4, 8);
    WriteInt4(dx);
    WriteInt4(dy);
    Record(grENDEL, gdNone, 0);
}
