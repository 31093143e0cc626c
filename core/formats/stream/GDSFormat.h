// The GDS-II stream format as the reader and writer use it: record framing,
// number encodings, units, the mapping of object kinds to elements and back,
// placements, structure names and the layer map beside a file.
//
// A record is a big-endian length (header included), a record type and a
// data type, then the data. Reals are excess-64 base-16: sign bit, 7-bit
// exponent (power of 16), 56-bit fraction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum GDSRecordType : uint8_t {
    grHEADER = 0x00,
    grBGNLIB = 0x01,
    grLIBNAME = 0x02,
    grUNITS = 0x03,
    grENDLIB = 0x04,
    grBGNSTR = 0x05,
    grSTRNAME = 0x06,
    grENDSTR = 0x07,
    grBOUNDARY = 0x08,
    grPATH = 0x09,
    grSREF = 0x0A,
    grAREF = 0x0B,
    grTEXT = 0x0C,
    grLAYER = 0x0D,
    grDATATYPE = 0x0E,
    grWIDTH = 0x0F,
    grXY = 0x10,
    grENDEL = 0x11,
    grSNAME = 0x12,
    grCOLROW = 0x13,
    grTEXTNODE = 0x14,
    grNODE = 0x15,
    grTEXTTYPE = 0x16,
    grPRESENTATION = 0x17,
    grSPACING = 0x18,
    grSTRING = 0x19,
    grSTRANS = 0x1A,
    grMAG = 0x1B,
    grANGLE = 0x1C,
    grPATHTYPE = 0x21,
    grNODETYPE = 0x2A,
    grPROPATTR = 0x2B,
    grPROPVALUE = 0x2C,
    grBOX = 0x2D,
    grBOXTYPE = 0x2E,
    grBGNEXTN = 0x30,
    grENDEXTN = 0x31,
    // Types from here on are unknown to the format.
    grFirstUnknown = 0x3C,
};

enum GDSDataType : uint8_t {
    gdNone = 0,
    gdBitArray = 1,
    gdInt2 = 2,
    gdInt4 = 3,
    gdReal8 = 5,
    gdAscii = 6,
};

// Records of the format that the reader skips without a message.
bool GDSRecordIgnored(int recordType);

// ---- numbers (big-endian)
// In the header: the reader converts every coordinate through them.
// LAYER, DATATYPE, TEXTTYPE, NODETYPE, BOXTYPE, PATHTYPE and COLROW values.
inline unsigned ConvertGDSuint2(const uint8_t* p)
{
    return (unsigned{p[0]} << 8) | p[1];
}
inline int ConvertGDSint2(const uint8_t* p)
{
    return static_cast<int16_t>(ConvertGDSuint2(p));
}
inline int32_t ConvertGDSint4(const uint8_t* p)
{
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}
double ConvertGDSreal8(const uint8_t* p);

void EncodeGDSint2(int v, uint8_t* out);
// The nanometre value rounded half away from zero; false (out untouched)
// when that lies outside the signed 32-bit range or is not a number.
bool EncodeGDSint4(double v, uint8_t* out);
// Exact (a double's mantissa fits the 56-bit fraction, which is truncated,
// never rounded). False (out untouched) for values whose exponent the
// excess-64 form cannot hold, infinities and NaN; 0 gives eight zero bytes.
bool EncodeGDSreal8(double v, uint8_t* out);

// ---- record framing
// The four header bytes of a record with dataBytes of data; false when the
// record would exceed the 65535 bytes a length can give.
bool GDSRecordHeader(int recordType, int dataType, size_t dataBytes, uint8_t* out);
// Text data as written: padded with one zero byte to an even length.
std::string GDSTextData(std::string_view text);
// Text data as read: up to the first zero byte.
std::string_view GDSTextOfRecord(const uint8_t* data, size_t size);
// Most points one XY record holds.
inline constexpr int kGDSMaxXYPoints = 8191;
// Zero bytes that bring a file of that size to a multiple of 2048.
unsigned GDSPadding(uint64_t fileSize);

// ---- units
// The writer's database unit is 1 nm, its user unit 1 um.
inline constexpr double kGDSUserUnitsPerDbu = 0.001;
inline constexpr double kGDSMetresPerDbu = 1e-9;
// Nanometres per database unit from the second UNITS value; exactly 1 when
// within 1e-9 of it. False for a unit that is not a positive finite size.
bool GDSScaleFromUnits(double metresPerDbu, double* nmPerDbu);

// ---- object kinds and elements
// The element record that starts the element written for an object kind
// (grBOUNDARY, grPATH, grSREF, grAREF), or -1 for kinds written as nothing.
// Groups and scripts write nothing themselves: their members follow them.
int GDSElementForKind(int objectKind);
// The object kind a read element makes, given its points (x, y pairs);
// -1 when it makes nothing (a BOUNDARY below 3 distinct points) and for
// elements that make no object of their own.
int KindForGDSElement(int recordType, const double* xy, int n);
// Wire end style (0 rounded, 1 flat, 2 extended) and path type.
int GDSPathType(int endStyle);
int WireEndStyle(int pathType);

// The points of a BOUNDARY without trailing copies of its first point.
int GDSBoundaryCount(const double* xy, int n);
// True when the first four points form an axis-parallel rectangle (exact
// comparisons); (x0, y0) and (x2, y2) are two opposite corners.
bool GDSIsRectangle(const double* xy, double& x0, double& y0, double& x2, double& y2);

// A BOX element's four corners: an axis-parallel rectangle (corners) or a
// rotated one (centre, length, width, angle in degrees).
struct TGDSBoxShape {
    bool Rectangle = false;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    double Cx = 0, Cy = 0, Length = 0, Width = 0, Angle = 0;
};
TGDSBoxShape GDSBoxShape(const double* xy);

// ---- placements
// What STRANS, MAG and ANGLE say about an instance or array.
struct TGDSStrans {
    bool Reflect = false;
    double Mag = 1;
    double Angle = 0; // degrees, 0 to 360
    bool Stretched = false;
    // Which records are written.
    bool WriteStrans = false;
    bool WriteMag = false;
    bool WriteAngle = false;
};
// From a decomposed instance matrix (scale x, scale y, angle in radians).
TGDSStrans GDSStransForInstance(double scaleX, double scaleY, double angleRadians);
// From an array record: magnification (negative reflects), angle in degrees.
TGDSStrans GDSStransForArray(double magnification, double angleDegrees);
// Brought into 0 to 360 by whole turns (360 itself stays).
double GDSNormalizeAngle(double degrees);
// The two STRANS flag bytes.
void GDSStransBytes(bool reflect, uint8_t* out);

// ---- names
// A structure name as read, byte for byte as the writer wrote it ("~" is a
// character of the name, as blanks are written as blanks): UTF-8 when the
// bytes are valid UTF-8, otherwise one character per byte (Windows-1252).
std::u16string GDSReadName(std::string_view bytes);
// The layer map that goes with a file: the extension replaced by ".map".
std::u16string LayerMapPath(const std::u16string& path);
