// The shared block in which the MATLAB commands leave object records for the
// editor. Both sides include this one header: the editor's decoder and the
// plug-ins, which link nothing of the editor, so it needs only the C++
// library.
//
// The block is a sequence of 32-bit words; records follow each other from
// word 0 and a header of 0 (or one with kEndFlag) ends them. A header holds
// the record's length in words (header included) in bits 0 to 15, the layer
// id in bits 16 to 23 and the type in bits 24 to 28.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace objbuf {

enum ObjectBufferType : uint32_t {
    obRect = 1,
    obBox = 2,
    obTrapezoid = 3,
    obRPoly = 4,
    obPoly = 5,
    obWire = 6,
    obCircle = 7,
    obArc = 8,
    obRing = 9,
    obArcWire = 10,
    obText = 11,
    obSymbol = 12,
    obArray = 13,
    obParameter = 14,
    obSnapNode = 15,
    obDefStart = 16,
    obDefFinish = 17,
    // In place of an object whose values a record cannot carry (a NaN or an
    // infinity, or a value beyond its int32 word): 1 the type of the
    // object's record, 2 the cause (TWordCause), 3 the symbol's name of an
    // instance or array (string; empty for the other kinds); layer 0. The
    // editor names the object as left out and counts it.
    obLeftOut = 18,
};

// Why a value cannot be written to a record (kCarried: it can).
enum TWordCause : uint32_t {
    kCarried = 0,
    kNotANumber = 1,   // a NaN or an infinity
    kBeyondWord = 2,   // beyond the int32 word of its field
};

// A header with this bit ends the records like a zero word.
constexpr uint32_t kEndFlag = 1u << 29;
// The length field holds 16 bits.
constexpr uint32_t kMaxRecordWords = 0xFFFF;
// The block's size in bytes for a buffer size in KiB (at least one KiB).
constexpr uint64_t BlockBytes(uint32_t kib) { return static_cast<uint64_t>(kib ? kib : 1) * 1024; }
// Buffer sizes from this value on are refused.
constexpr uint32_t kMaxBufferKB = 16777216;

// The environment variable through which Octave hands the block's name to
// the plug-ins, and the stem of that name.
constexpr const char* kBlockEnvironment = "VorantData";
constexpr const char* kBlockNameStem = "/VorantData";

// Wire data word: end style in bits 28 to 31, width in bits 0 to 27.
constexpr uint32_t kWireWidthMask = 0x0FFFFFFF;

constexpr uint32_t MakeHeader(uint32_t type, int32_t layer, uint32_t length)
{
    return (type & 0x1F) << 24 | (static_cast<uint32_t>(layer) & 0xFF) << 16 | (length & 0xFFFF);
}
constexpr uint32_t RecordLength(uint32_t header) { return header & 0xFFFF; }
constexpr int32_t RecordLayer(uint32_t header) { return static_cast<int32_t>((header >> 16) & 0xFF); }
constexpr uint32_t RecordType(uint32_t header) { return (header >> 24) & 0x1F; }
constexpr bool EndsRecords(uint32_t header) { return header == 0 || (header & kEndFlag) != 0; }

// Words taken by a NUL-terminated string of `len` bytes.
constexpr uint32_t StringWords(size_t len) { return static_cast<uint32_t>((len + 1) / 4 + 1); }

// Fixed words around the string of the record kinds that carry one.
constexpr uint32_t kTextFixedWords = 13;      // header, matrix
constexpr uint32_t kArrayFixedWords = 11;     // header, ten values
constexpr uint32_t kParameterFixedWords = 3;  // header, value
constexpr uint32_t kDefStartFixedWords = 1;   // header

// A double converted to int32, saturating at the range's ends; NaN gives 0.
// Only for the workspace's own numbers (the block's size, the layer table),
// never for an object's values.
inline int32_t SaturateInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
inline int32_t TruncateToInt32(double v) { return SaturateInt32(v); }

// An object's value as the int32 word of its record, truncated toward zero;
// a value the word cannot carry gives 0 and sets `cause` (the first cause
// met stays).
inline int32_t ToWord(double v, uint32_t& cause)
{
    if (!std::isfinite(v)) {
        if (cause == kCarried)
            cause = kNotANumber;
        return 0;
    }
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        if (cause == kCarried)
            cause = kBeyondWord;
        return 0;
    }
    return static_cast<int32_t>(v);
}
// Half away from zero, as a word.
inline int32_t RoundToWord(double v, uint32_t& cause) { return ToWord(v >= 0 ? v + 0.5 : v - 0.5, cause); }
// Micrometres to nanometres.
inline int32_t RoundToNanometres(double um, uint32_t& cause) { return RoundToWord(um * 1000.0, cause); }
// Degrees to millionths of a degree.
inline int32_t RoundToMicrodegrees(double degrees, uint32_t& cause)
{
    return RoundToWord(degrees * 1000.0 * 1000.0, cause);
}

// Doubles take two words, their eight bytes in memory order.
inline void PutDouble(uint32_t* w, double v) { std::memcpy(w, &v, sizeof v); }
inline double GetDouble(const uint32_t* w)
{
    double v;
    std::memcpy(&v, w, sizeof v);
    return v;
}

// Writes the string and its NUL from `w` on (StringWords(len) words are
// needed); the bytes after the NUL keep what the block held.
inline void PutString(uint32_t* w, const char* s, size_t len)
{
    auto* b = reinterpret_cast<unsigned char*>(w);
    std::memcpy(b, s, len);
    b[len] = 0;
}

// The string from `w` on, read no further than `words` words: up to its NUL,
// or all of them when the NUL is missing.
inline std::string GetString(const uint32_t* w, size_t words)
{
    const auto* b = reinterpret_cast<const char*>(w);
    const size_t room = words * 4;
    const void* nul = std::memchr(b, 0, room);
    return std::string(b, nul ? static_cast<const char*>(nul) - b : room);
}

// Six doubles of a placement, in the order m11, m12, m21, m22, dx, dy.
constexpr uint32_t kMatrixWords = 12;

} // namespace objbuf
