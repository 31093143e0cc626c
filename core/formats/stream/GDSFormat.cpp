/*
 * Converts between layout values and the bytes, element types and transformations of a GDSII
 * stream. The functions keep no state: the caller provides the buffers and assembles the records
 * from the parts. Numbers are written high byte first, and the encoders that can refuse a value do
 * so before touching the output. Kinds do not all survive a round trip, since several shapes are
 * written as boundaries and read back as rectangles or polygons.
 */
#include "core/formats/stream/GDSFormat.h"

#include "core/formats/stream/StreamNames.h"
#include "core/objects/VorObject.h"

#include <cmath>
#include <cstring>
#include <numbers>

bool GDSRecordIgnored(int t)
{
    return t == grTEXTNODE || t == grPRESENTATION || t == grSPACING || (t >= 0x1D && t <= 0x20)
        || (t >= 0x22 && t <= 0x29) || t == 0x2F || (t >= 0x32 && t <= 0x3B);
}

// The first byte holds the sign and a power of 16 offset by 64; the other seven are a fraction of
// 2^56. For 41 10 00 00 00 00 00 00 the fraction is 2^52 and the exponent 65, which gives 2^52 *
// 2^(4 - 56) = 1.
double ConvertGDSreal8(const uint8_t* p)
{
    uint64_t fraction = 0;
    for (int i = 1; i < 8; ++i)
        fraction = (fraction << 8) | p[i];
    const int exponent = p[0] & 127;
    const double v = std::ldexp(static_cast<double>(fraction), 4 * (exponent - 64) - 56);
    return p[0] & 128 ? -v : v;
}

// Only the low 16 bits are kept, so the value must already fit. -2 becomes FF FE.
void EncodeGDSint2(int v, uint8_t* out)
{
    out[0] = static_cast<uint8_t>((v >> 8) & 255);
    out[1] = static_cast<uint8_t>(v & 255);
}

bool EncodeGDSint4(double v, uint8_t* out)
{
    // Written as a negation so that NaN is refused too, and llround gets only values it can
    // represent. The exact range is tested after rounding: 2147483647.4 passes, 2147483647.5 does
    // not.
    if (!(std::fabs(v) < 4e9))
        return false;
    const long long r = std::llround(v);
    if (r < INT32_MIN || r > INT32_MAX)
        return false;
    const auto u = static_cast<uint32_t>(static_cast<int32_t>(r));
    out[0] = static_cast<uint8_t>(u >> 24);
    out[1] = static_cast<uint8_t>(u >> 16);
    out[2] = static_cast<uint8_t>(u >> 8);
    out[3] = static_cast<uint8_t>(u);
    return true;
}

bool EncodeGDSreal8(double v, uint8_t* out)
{
    if (!std::isfinite(v))
        return false;
    if (v == 0) {
        std::memset(out, 0, 8);
        return true;
    }
    // |v| = m * 2^e with 0.5 <= m < 1; in base 16 the fraction lies in
    // [1/16, 1), so the binary exponent is split into a power of 16 and a
    // shift of 0 to 3 bits.
    int e;
    const double m = std::frexp(std::fabs(v), &e);
    // This is e / 4 rounded up. For 0.001, m is 0.512 and e is -9, so e16 is -2, the stored
    // exponent 62 and the fraction 0.512 / 2 = 0.256, which is 0.001 * 16^2.
    const int e16 = e >= 0 ? (e + 3) / 4 : -((-e) / 4);
    const int exponent = e16 + 64;
    if (exponent < 0 || exponent > 127)
        return false;
    // m * 2^(e - 4 e16) is the fraction, at most 53 bits, shifted into 56.
    const auto fraction = static_cast<uint64_t>(std::ldexp(m, e - 4 * e16 + 56));
    out[0] = static_cast<uint8_t>(exponent | (v < 0 ? 128 : 0));
    for (int i = 7; i >= 1; --i)
        out[i] = static_cast<uint8_t>(fraction >> (8 * (7 - i)));
    return true;
}

bool GDSRecordHeader(int recordType, int dataType, size_t dataBytes, uint8_t* out)
{
    // The 16-bit length includes the four header bytes, which leaves 65531 for data.
    if (dataBytes > 65535 - 4)
        return false;
    const auto length = static_cast<unsigned>(dataBytes + 4);
    out[0] = static_cast<uint8_t>(length >> 8);
    out[1] = static_cast<uint8_t>(length & 255);
    out[2] = static_cast<uint8_t>(recordType);
    out[3] = static_cast<uint8_t>(dataType);
    return true;
}

std::string GDSTextData(std::string_view text)
{
    // Records have an even length, so "ABC" takes four bytes. GDSTextOfRecord cuts the text at the
    // first zero and so drops the padding again.
    std::string data(text);
    if (data.size() % 2)
        data += '\0';
    return data;
}

std::string_view GDSTextOfRecord(const uint8_t* data, size_t size)
{
    const auto* p = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(p, 0, size);
    // The view points into the caller's record and is valid only as long as those bytes are.
    return std::string_view(p, zero ? static_cast<const char*>(zero) - p : size);
}

unsigned GDSPadding(uint64_t fileSize)
{
    // A size of 5000 needs 1144 bytes to reach 6144. The outer remainder turns a full 2048 into 0
    // for a size already on a boundary.
    return static_cast<unsigned>((2048 - fileSize % 2048) % 2048);
}

bool GDSScaleFromUnits(double metresPerDbu, double* nmPerDbu)
{
    const double scale = metresPerDbu * 1e9;
    // The negated test also refuses NaN. A scale within 1e-9 of 1 becomes exactly 1 below, so
    // rounding in the product leaves no stray factor.
    if (!(scale > 0) || !std::isfinite(scale))
        return false;
    *nmPerDbu = std::fabs(scale - 1) < 1e-9 ? 1.0 : scale;
    return true;
}

int GDSElementForKind(int kind)
{
    switch (kind) {
    case okRect:
    case okBox:
    case okTrapezoid:
    case okRPoly:
    case okPoly:
    case okCircle:
    case okArc:
    case okRing:
        return grBOUNDARY;
    case okWire:
        return grPATH;
    case okSymbol:
        return grSREF;
    case okArray:
        return grAREF;
    default:
        return -1;
    }
}

int KindForGDSElement(int recordType, const double* xy, int n)
{
    double x0, y0, x2, y2;
    switch (recordType) {
    case grBOUNDARY: {
        const int count = GDSBoundaryCount(xy, n);
        if (count < 3)
            return -1;
        // The count is tested first because GDSIsRectangle reads four points.
        return count == 4 && GDSIsRectangle(xy, x0, y0, x2, y2) ? okRect : okPoly;
    }
    case grPATH:
        // A path of a single point has no length and is read as a circle.
        return n == 1 ? okCircle : n > 1 ? okWire : -1;
    case grSREF:
        return n >= 1 ? okSymbol : -1;
    case grAREF:
        return n >= 3 ? okArray : -1;
    case grTEXT:
        return n >= 1 ? okScript : -1;
    case grNODE:
        return n >= 1 ? okSnapNode : -1;
    case grBOX:
        return n >= 4 ? (GDSBoxShape(xy).Rectangle ? okRect : okBox) : -1;
    default:
        return -1;
    }
}

int GDSPathType(int endStyle)
{
    // With WireEndStyle this swaps 0 and 1 and keeps 2; any other value falls to the last case in
    // either direction.
    return endStyle == 0 ? 1 : endStyle == 2 ? 2 : 0;
}

int WireEndStyle(int pathType)
{
    return pathType == 1 ? 0 : pathType == 2 ? 2 : 1;
}

int GDSBoundaryCount(const double* xy, int n)
{
    // Drops the closing point, repeated or not: a square given by five points counts 4. Points
    // that all coincide leave 1, which KindForGDSElement refuses.
    while (n > 1 && xy[2 * (n - 1)] == xy[0] && xy[2 * (n - 1) + 1] == xy[1])
        --n;
    return n;
}

bool GDSIsRectangle(const double* p, double& x0, double& y0, double& x2, double& y2)
{
    x0 = p[0], y0 = p[1], x2 = p[4], y2 = p[5];
    // The first side decides which pattern the rest must follow, horizontal first or vertical
    // first. The outputs are the first and third points, unsorted, and are set even when the
    // answer is false.
    if (p[0] != p[2])
        return p[3] == p[1] && p[4] == p[2] && p[6] == p[0] && p[7] == p[5];
    return p[5] == p[3] && p[6] == p[4] && p[7] == p[1];
}

TGDSBoxShape GDSBoxShape(const double* p)
{
    TGDSBoxShape s;
    const double x0 = p[0], y0 = p[1], x1 = p[2], y1 = p[3], x2 = p[4], y2 = p[5], x3 = p[6], y3 = p[7];
    if (x0 == x1 && x2 == x3 && y1 == y2 && y3 == y0) {
        s.Rectangle = true;
        s.X1 = x0, s.Y1 = y0, s.X2 = x2, s.Y2 = y1;
    } else if (y0 == y1 && y2 == y3 && x1 == x2 && x3 == x0) {
        s.Rectangle = true;
        s.X1 = x0, s.Y1 = y0, s.X2 = x1, s.Y2 = y2;
    } else {
        // The sides from the first point give length, width and angle; the third point enters only
        // the centre. Points (0,0), (6,8), (2,11), (-4,3) give centre (1, 5.5), length 10, width 5
        // and about 53.13 degrees.
        s.Cx = (x0 + x1 + x2 + x3) / 4;
        s.Cy = (y0 + y1 + y2 + y3) / 4;
        s.Length = std::hypot(x1 - x0, y1 - y0);
        s.Width = std::hypot(x3 - x0, y3 - y0);
        s.Angle = std::atan2(y1 - y0, x1 - x0) * 180 / std::numbers::pi;
    }
    return s;
}

double GDSNormalizeAngle(double a)
{
    // An infinite angle would keep the loops below running forever. Finite ones end between 0 and
    // 360, with 360 itself left as it is: -90 gives 270 and 1000 gives 280.
    if (!std::isfinite(a))
        return a;
    // Whole turns first, so that no value makes the loops below long.
    if (std::fabs(a) > 720)
        a = std::fmod(a, 360);
    while (a < 0)
        a += 360;
    while (a > 360)
        a -= 360;
    return a;
}

namespace {

void DecideRecords(TGDSStrans& s)
{
    // Must run after the other fields are final. A magnification or angle record is never chosen
    // without the STRANS record it depends on.
    s.WriteStrans = s.Mag != 1 || s.Reflect || s.Angle != 0;
    s.WriteMag = s.Mag != 1;
    s.WriteAngle = s.Angle != 0;
}

} // namespace

TGDSStrans GDSStransForInstance(double scaleX, double scaleY, double angle)
{
    TGDSStrans s;
    const double ax = std::fabs(scaleX), ay = std::fabs(scaleY);
    s.Mag = ax;
    // The stream has one magnification for both axes, so unequal scales are averaged and flagged:
    // 2 and 3 give 2.5.
    if (std::fabs(ax - ay) > 1e-6) {
        s.Stretched = true;
        s.Mag = (ax + ay) * 0.5;
    }
    // Mirroring in x equals a half turn plus a reflection in y. Scales -2 and 2 at angle 0 give
    // 180 degrees, reflected, magnification 2; with both negative the half turn alone is enough.
    if (scaleX < 0) {
        angle += std::numbers::pi;
        s.Reflect = scaleY >= 0;
    } else {
        s.Reflect = scaleY < 0;
    }
    s.Angle = angle == 0 ? 0 : GDSNormalizeAngle(angle * 180 / std::numbers::pi);
    DecideRecords(s);
    return s;
}

TGDSStrans GDSStransForArray(double magnification, double angle)
{
    TGDSStrans s;
    s.Reflect = magnification < 0;
    s.Mag = std::fabs(magnification);
    // The angle is already in degrees here, unlike the radians of GDSStransForInstance.
    s.Angle = angle == 0 ? 0 : GDSNormalizeAngle(angle);
    DecideRecords(s);
    return s;
}

void GDSStransBytes(bool reflect, uint8_t* out)
{
    // The top bit is the reflection; the flags for absolute magnification and angle stay clear.
    out[0] = reflect ? 0x80 : 0x00;
    out[1] = 0x00;
}

std::u16string GDSReadName(std::string_view bytes)
{
    return StreamTextToUtf16(bytes);
}

std::u16string LayerMapPath(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'/');
    const size_t dot = path.find_last_of(u'.');
    // A dot inside a folder name or right after the last slash starts no extension: "/a.b/chip"
    // gives "/a.b/chip.map" and "/a/.gds" gives "/a/.gds.map", while "/a/chip.gds" gives
    // "/a/chip.map".
    const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash + 1);
    return (hasExtension ? path.substr(0, dot) : path) + u".map";
}
