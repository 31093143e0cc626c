/*
 * Turns the values of the editor's conversation with an interpreter into bytes and back, and moves
 * those bytes over a connected stream socket. The integer and double helpers at the bottom fix the
 * byte order; the header and folder codecs build on them, and the request, message and query
 * functions combine the codecs with ReadExact and WriteAll. Nothing is kept between calls, so the
 * position in the stream is the only shared state: both ends must read and write the same pieces
 * in the same order. After a false return that position may lie inside a header or payload, so the
 * stream can't be picked up again.
 */
#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace ScriptPipeProtocol {

namespace {

void PutU64(uint8_t* p, uint64_t v)
{
    // Shifting the value rather than copying its memory gives the same bytes on a host of either
    // byte order.
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetU64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Appends one code point in one to four bytes, the lead byte telling how many: U+20AC becomes E2
// 82 AC. Surrogates aren't checked here; DecodeFolderPayload replaces unpaired ones before
// calling.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

void PutInt32(uint8_t* p, int32_t v)
{
    // The shifts work on the unsigned bit pattern, so negative values keep their two's complement
    // form: -2 is sent as FE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void PutInt64(uint8_t* p, int64_t v)
{
    PutU64(p, static_cast<uint64_t>(v));
}

void PutDouble(uint8_t* p, double v)
{
    // The double travels as its 64-bit pattern, so NaNs, infinities and negative zero need no
    // special case.
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    PutU64(p, u);
}

int32_t GetInt32(const uint8_t* p)
{
    uint32_t u = 0;
    // Each byte is widened to uint32_t first; as a plain int, a byte of 0x80 or more shifted by 24
    // would reach the sign bit.
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

int64_t GetInt64(const uint8_t* p)
{
    return static_cast<int64_t>(GetU64(p));
}

double GetDouble(const uint8_t* p)
{
    const uint64_t u = GetU64(p);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

void EncodeRequestHeader(const ScriptRequestHeader& h, uint8_t out[kRequestHeaderSize])
{
    PutInt64(out, h.code);
    PutInt64(out + 8, h.size);
}

ScriptRequestHeader DecodeRequestHeader(const uint8_t in[kRequestHeaderSize])
{
    return {GetInt64(in), GetInt64(in + 8)};
}

void EncodeMessageHeader(const ScriptMessageHeader& h, uint8_t out[kMessageHeaderSize])
{
    PutInt32(out, h.size);
    PutInt32(out + 4, h.code);
}

ScriptMessageHeader DecodeMessageHeader(const uint8_t in[kMessageHeaderSize])
{
    return {GetInt32(in), GetInt32(in + 4)};
}

std::vector<uint8_t> EncodeFolderPayload(const std::u16string& folder)
{
    // The extra unit, zeroed here and not touched by the loop, is the terminator: a folder of 2
    // units gives 6 bytes.
    std::vector<uint8_t> out((folder.size() + 1) * 2, 0);
    for (size_t i = 0; i < folder.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(folder[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(folder[i] >> 8);
    }
    return out;
}

std::string DecodeFolderPayload(const uint8_t* data, size_t size)
{
    std::string out;
    const size_t count = size / 2;
    for (size_t i = 0; i < count; ++i) {
        const char16_t c = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (c == 0)
            break;
        // A high surrogate counts only with a low one after it, and i + 1 < count keeps that look
        // ahead inside the data. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            const char16_t d = static_cast<char16_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
            if (d >= 0xDC00 && d <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (d - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only the unpaired unit is used up; the unit after it is decoded on its own in the next
        // round.
        if (c >= 0xD800 && c <= 0xDFFF)
            AppendUtf8(out, 0xFFFD);
        else
            AppendUtf8(out, c);
    }
    return out;
}

bool ReadExact(int fd, void* data, size_t size)
{
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        // A signal that arrived before any byte was moved is no failure, so the same call is made
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed its end; bytes already read stay in the caller's buffer.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL is a flag of send, not of write, so the descriptor must be a socket.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadRequestHeader(int fd, ScriptRequestHeader& h)
{
    uint8_t buf[kRequestHeaderSize];
    if (!ReadExact(fd, buf, sizeof buf))
        return false;
    h = DecodeRequestHeader(buf);
    return true;
}

bool WriteRequest(int fd, int64_t code, int64_t size, const void* payload, size_t payloadSize)
{
    uint8_t buf[kRequestHeaderSize];
    EncodeRequestHeader({code, size}, buf);
    if (!WriteAll(fd, buf, sizeof buf))
        return false;
    // The header's size and payloadSize are separate because a time-out request carries its
    // milliseconds in the size field and has no payload.
    return payloadSize == 0 || WriteAll(fd, payload, payloadSize);
}

bool ReadMessageHeader(int fd, ScriptMessageHeader& h)
{
    uint8_t buf[kMessageHeaderSize];
    if (!ReadExact(fd, buf, sizeof buf))
        return false;
    h = DecodeMessageHeader(buf);
    return true;
}

bool WriteMessage(int fd, int32_t code, const void* payload, size_t size)
{
    // The header's size field is an int32; a larger payload is refused before any byte goes out,
    // so the stream stays in step.
    if (size > static_cast<size_t>(INT32_MAX))
        return false;
    uint8_t buf[kMessageHeaderSize];
    EncodeMessageHeader({static_cast<int32_t>(size), code}, buf);
    if (!WriteAll(fd, buf, sizeof buf))
        return false;
    return size == 0 || WriteAll(fd, payload, size);
}

bool ReadScriptRequests(int fd, ScriptRequests& out)
{
    out = ScriptRequests();
    ScriptRequestHeader h;
    if (!ReadRequestHeader(fd, h))
        return false;
    // Checked before the cast to size_t, where a negative size would become a huge allocation.
    if (h.size < 0 || h.size > kMaxScriptSize)
        return false;
    out.script.assign(static_cast<size_t>(h.size), '\0');
    if (h.size > 0 && !ReadExact(fd, out.script.data(), out.script.size()))
        return false;
    // The text ends at its first NUL; std::string keeps one after it.
    out.script.resize(std::strlen(out.script.c_str()));

    if (!ReadRequestHeader(fd, h))
        return false;
    if (h.code == srFolder && h.size > 0) {
        if (h.size > kMaxFolderSize)
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(h.size));
        if (!ReadExact(fd, bytes.data(), bytes.size()))
            return false;
        out.hasFolder = true;
        out.folder = DecodeFolderPayload(bytes.data(), bytes.size());
    }

    if (!ReadRequestHeader(fd, h))
        return false;
    // Here the size is the value itself, so no payload is read; 0 still sets hasTimeout.
    if (h.code == srTimeout && h.size >= 0) {
        out.hasTimeout = true;
        out.timeoutMs = h.size;
    }
    return true;
}

bool WriteQueryReply(int fd, const std::vector<ScriptPolygon>& polygons)
{
    for (const ScriptPolygon& poly : polygons) {
        // An empty polygon would be sent as a count of 0, which the reader takes for the end of
        // the reply.
        if (poly.empty())
            continue;
        uint8_t count[4];
        PutInt32(count, static_cast<int32_t>(poly.size()));
        // Two doubles of 8 bytes per point: a triangle takes 48 bytes after its 4-byte count.
        std::vector<uint8_t> points(poly.size() * 16);
        for (size_t i = 0; i < poly.size(); ++i) {
            PutDouble(&points[16 * i], poly[i].x);
            PutDouble(&points[16 * i + 8], poly[i].y);
        }
        if (!WriteAll(fd, count, 4) || !WriteAll(fd, points.data(), points.size()))
            return false;
    }
    uint8_t end[4];
    PutInt32(end, 0);
    return WriteAll(fd, end, 4);
}

bool ReadQueryReply(int fd, std::vector<ScriptPolygon>& polygons)
{
    // Polygons are added as they arrive, so after a false return the list may hold those read
    // before the failure.
    polygons.clear();
    for (;;) {
        uint8_t countBytes[4];
        if (!ReadExact(fd, countBytes, 4))
            return false;
        const int32_t count = GetInt32(countBytes);
        if (count <= 0)
            return true;
        // Bounds one polygon's buffer at 256 MiB and keeps the int32 product 16 * i below from
        // overflowing.
        if (count > kMaxReplyPoints)
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(count) * 16);
        if (!ReadExact(fd, bytes.data(), bytes.size()))
            return false;
        ScriptPolygon poly(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            poly[i] = {GetDouble(&bytes[16 * i]), GetDouble(&bytes[16 * i + 8])};
        polygons.push_back(std::move(poly));
    }
}

} // namespace ScriptPipeProtocol
