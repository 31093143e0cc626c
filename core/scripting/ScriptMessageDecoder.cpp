/*
 * Turns the payload of one interpreter message into a TDecodedMessage and reports whether it could
 * be read. DecodeScriptMessage first holds the payload against the least size its code needs, then
 * one branch per code copies numbers, points and text from their offsets. The helpers for doubles
 * and points check no bounds, so the size checks must come before them. Nothing is kept between
 * calls, and AllFinite is a separate test on the finished message.
 */
#include "core/scripting/ScriptMessageDecoder.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace ScriptPipeProtocol {

namespace {

std::string TextAt(const uint8_t* p, size_t size, size_t offset, size_t maxBytes = SIZE_MAX)
{
    if (offset >= size)
        return {};
    // Cannot wrap below zero, as an offset at or past the end has already returned an empty text.
    size_t n = size - offset;
    if (n > maxBytes)
        n = maxBytes;
    const auto* start = reinterpret_cast<const char*>(p + offset);
    const void* nul = std::memchr(start, 0, n);
    return std::string(start, nul ? static_cast<const char*>(nul) - start : n);
}

void Doubles(const uint8_t* p, size_t offset, double* out, int count)
{
    for (int k = 0; k < count; ++k)
        out[k] = GetDouble(p + offset + 8 * k);
}

// The caller must derive n from the payload size: it sets both the allocation and how far the loop
// reads, 16 bytes a point.
void Points(const uint8_t* p, size_t offset, uint64_t n, std::vector<double>& out)
{
    out.resize(2 * n);
    for (uint64_t k = 0; k < 2 * n; ++k)
        out[k] = GetDouble(p + offset + 8 * k);
}

// Fixed payload sizes; 0 for the codes of variable size.
size_t FixedSize(int32_t code)
{
    switch (code) {
    case smRect: return kRectSize;
    case smBox: return kBoxSize;
    case smTrapezoid: return kTrapezoidSize;
    case smRPoly: return kRPolySize;
    case smCircle: return kCircleSize;
    case smArc: return kArcSize;
    case smRing: return kRingSize;
    case smArcWire: return kArcWireSize;
    case smSnapNode: return kSnapNodeSize;
    case smArray: return kArraySize;
    case smApplyTransform: return kMatrixSize;
    case smRouteGrid: return kRouteGridSize;
    case smRouteWire: return kRouteWireSize;
    case smQuery: return kQuerySize;
    // From here on the number is only the least size, the part before a text or list. A wire needs
    // 12 bytes, an int32 and a double, even with no points.
    case smText:
    case smSymbol: return kMatrixSize;
    case smParameter: return 8;
    case smWire: return 12;
    case smTextLine: return 4;
    case smLeftOut: return kLeftOutFixedSize;
    case smRouteMulti: return 24;
    default: return 0;
    }
}

} // namespace

DecodeResult DecodeScriptMessage(int32_t code, const uint8_t* p, size_t size, TDecodedMessage& out)
{
    // Clears what an earlier message left in a reused object. After Short or Ignored, only the
    // code is set.
    out = TDecodedMessage();
    out.code = code;
    if (size > 0 && !p)
        return DecodeResult::Short;
    // Only a payload that is too short fails; surplus bytes at the end are ignored.
    if (size < FixedSize(code))
        return DecodeResult::Short;
    switch (code) {
    case smRect: Doubles(p, 0, out.d, 4); break;
    case smBox: Doubles(p, 0, out.d, 5); break;
    case smTrapezoid: Doubles(p, 0, out.d, 8); break;
    case smRPoly:
        Doubles(p, 0, out.d, 4);
        out.i[0] = GetInt32(p + 32);
        break;
    case smPoly: Points(p, 0, size / 16, out.points); break;
    case smWire: {
        out.i[0] = GetInt32(p);
        out.d[0] = GetDouble(p + 4);
        // Whole points after the 12-byte head: 44 bytes give (40 / 8 - 1) / 2 = 2. The least size
        // of 12 gives 0 and keeps the subtraction from wrapping.
        const uint64_t n = ((size - 4) / 8 - 1) / 2;
        Points(p, 12, n, out.points);
        break;
    }
    case smCircle: Doubles(p, 0, out.d, 3); break;
    case smArc:
        Doubles(p, 0, out.d, 6);
        for (int k = 0; k < 3; ++k)
            out.i[k] = GetInt32(p + 48 + 4 * k);
        break;
    case smRing: Doubles(p, 0, out.d, 4); break;
    case smArcWire:
        Doubles(p, 0, out.d, 7);
        for (int k = 0; k < 4; ++k)
            out.i[k] = GetInt32(p + 56 + 4 * k);
        break;
    case smText:
    case smSymbol:
        Doubles(p, 0, out.d, 6);
        out.text = TextAt(p, size, kMatrixSize);
        break;
    case smSnapNode: Doubles(p, 0, out.d, 3); break;
    case smParameter:
        out.d[0] = GetDouble(p);
        out.text = TextAt(p, size, 8);
        break;
    case smArray:
        Doubles(p, 0, out.d, 9);
        out.text = TextAt(p, size, 72, kArrayNameField);
        break;
    case smApplyTransform: Doubles(p, 0, out.d, 6); break;
    case smClearTransform:
    case smDefFinish: break;
    case smLayer:
    case smDefStart:
        // FixedSize gives 0 for these two codes, so an empty payload is caught here; a lone NUL
        // passes as an empty text.
        if (size < 1)
            return DecodeResult::Short;
        out.text = TextAt(p, size, 0);
        break;
    case smRouteGrid: Doubles(p, 0, out.d, 6); break;
    case smRouteLayers:
        // Up to the first negative number; a list without its end marker
        // ends with the payload.
        for (size_t at = 0; at + 4 <= size; at += 4) {
            const int32_t v = GetInt32(p + at);
            if (v < 0)
                break;
            out.ints.push_back(v);
        }
        break;
    case smRouteWire:
        out.i[0] = GetInt32(p);
        out.d[0] = GetDouble(p + 4);
        Doubles(p, 12, out.d + 1, 5);
        break;
    case smRouteMulti: {
        // Held in 64 bits so that offsets such as 16 * k cannot overflow for a large count.
        const int64_t k = GetInt32(p);
        // Proves that the second count, which lies behind the k start points, is inside the
        // payload before it is read.
        if (k < 0 || 8 + 16 * static_cast<uint64_t>(k) > size)
            return DecodeResult::Short;
        const int64_t m = GetInt32(p + 4 + 16 * k);
        // The full size: two counts and two closing doubles make 24 bytes, each start adds 16,
        // each destination 28 (centre 16, radius 8, count 4). With k = 1 and m = 2 that is 96. It
        // must pass before the resizes below.
        if (m < 0 || 24 + 16 * static_cast<uint64_t>(k) + 28 * static_cast<uint64_t>(m) > size)
            return DecodeResult::Short;
        out.numStarts = static_cast<int32_t>(k);
        out.points.resize(2 * static_cast<size_t>(k + m));
        for (int64_t j = 0; j < 2 * k; ++j)
            out.points[j] = GetDouble(p + 4 + 8 * j);
        // Runs on through centres, radii and counts; for k = 1 and m = 2 they start at 24, 56 and
        // 72, which leaves the closing doubles at 80 and 88.
        size_t at = 8 + 16 * k;
        for (int64_t j = 0; j < 2 * m; ++j, at += 8)
            out.points[2 * k + j] = GetDouble(p + at);
        out.radii.resize(m);
        for (int64_t j = 0; j < m; ++j, at += 8)
            out.radii[j] = GetDouble(p + at);
        out.ints.resize(m);
        for (int64_t j = 0; j < m; ++j, at += 4)
            out.ints[j] = GetInt32(p + at);
        out.d[0] = GetDouble(p + at);
        out.d[1] = GetDouble(p + at + 8);
        break;
    }
    case smTextLine:
        out.i[0] = GetInt32(p);
        out.text = TextAt(p, size, 4);
        break;
    case smLeftOut:
        out.i[0] = GetInt32(p);
        out.i[1] = GetInt32(p + 4);
        out.text = TextAt(p, size, kLeftOutFixedSize);
        break;
    case smQuery: Doubles(p, 0, out.d, 4); break;
    default: return DecodeResult::Ignored;
    }
    return DecodeResult::Ok;
}

// Decoding returns Ok for NaN and infinity too, so a caller that needs finite numbers has to ask
// here as well.
bool AllFinite(const TDecodedMessage& m)
{
    const auto finite = [](double v) { return std::isfinite(v); };
    return std::all_of(std::begin(m.d), std::end(m.d), finite) && std::all_of(m.points.begin(), m.points.end(), finite) &&
           std::all_of(m.radii.begin(), m.radii.end(), finite);
}

} // namespace ScriptPipeProtocol
