// Byte layouts of the conversation between the editor and an interpreter
// program: requests from the editor, messages from the interpreter and the
// replies to obstruction queries. Everything is little-endian and packed, so
// every field is copied byte by byte (a double may start at offset 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ScriptPipeProtocol {

// The error line an interpreter program sends when it ran short of memory:
// the editor ends the run short, as for a shortage of its own.
inline constexpr const char* kHostShortOfMemory = "not enough memory";

enum ScriptRequestCode : int64_t {
    srScript = 1,
    srLithoscript = 3,
    srFolder = 30,
    srTimeout = 31,
};

enum ScriptMessageCode : int32_t {
    smRect = 1,
    smBox = 2,
    smTrapezoid = 3,
    smRPoly = 4,
    smPoly = 5,
    smWire = 6,
    smCircle = 7,
    smArc = 8,
    smRing = 9,
    smArcWire = 10,
    smText = 11,
    smSymbol = 12,
    smSnapNode = 13,
    smParameter = 14,
    smArray = 15,
    smApplyTransform = 16,
    smClearTransform = 17,
    smLayer = 20,
    smDefStart = 21,
    smDefFinish = 22,
    smRouteGrid = 25,
    smRouteLayers = 26,
    smRouteWire = 27,
    smRouteMulti = 28,
    smTextLine = 30,
    // An object the interpreter did not pass on because a value of it is no
    // number, or lies beyond what its message carries: int32 code of the
    // object's message, int32 cause (ScriptLeftOutCause), then the name of
    // the symbol of an instance or array (UTF-8 and NUL; empty otherwise).
    // The editor names it and counts it like an object it left out itself.
    smLeftOut = 31,
    smQuery = 40,
};

enum ScriptLeftOutCause : int32_t {
    lcNotANumber = 1,      // a NaN or an infinity
    lcBeyondMessage = 2,   // a value its message's field cannot carry
};

// Payload sizes of the fixed-size messages.
inline constexpr int32_t kRectSize = 32;
inline constexpr int32_t kBoxSize = 40;
inline constexpr int32_t kTrapezoidSize = 64;
inline constexpr int32_t kRPolySize = 40;
inline constexpr int32_t kCircleSize = 24;
inline constexpr int32_t kArcSize = 64;
inline constexpr int32_t kRingSize = 32;
inline constexpr int32_t kArcWireSize = 72;
inline constexpr int32_t kSnapNodeSize = 24;
inline constexpr int32_t kArraySize = 136;
inline constexpr int32_t kMatrixSize = 48;
inline constexpr int32_t kRouteGridSize = 48;
inline constexpr int32_t kRouteWireSize = 52;
inline constexpr int32_t kQuerySize = 32;
inline constexpr int32_t kLeftOutFixedSize = 8;
// The symbol name of an array message sits in a field of this many bytes.
inline constexpr size_t kArrayNameField = 64;

inline constexpr size_t kRequestHeaderSize = 16;
inline constexpr size_t kMessageHeaderSize = 8;

// Largest sizes taken from a peer before anything is allocated.
inline constexpr int64_t kMaxScriptSize = 64LL * 1024 * 1024;
inline constexpr int64_t kMaxFolderSize = 64LL * 1024;
inline constexpr int32_t kMaxReplyPoints = 16 * 1024 * 1024;

struct ScriptRequestHeader {
    int64_t code = 0;
    int64_t size = 0; // payload bytes, or the time-out in ms for srTimeout
};

struct ScriptMessageHeader {
    int32_t size = 0; // payload bytes that follow
    int32_t code = 0;
};

struct ScriptPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ScriptPoint&) const = default;
};

// One polygon of an obstruction query reply.
using ScriptPolygon = std::vector<ScriptPoint>;

// Little-endian field access at any offset.
void PutInt32(uint8_t* p, int32_t v);
void PutInt64(uint8_t* p, int64_t v);
void PutDouble(uint8_t* p, double v);
int32_t GetInt32(const uint8_t* p);
int64_t GetInt64(const uint8_t* p);
double GetDouble(const uint8_t* p);

void EncodeRequestHeader(const ScriptRequestHeader& h, uint8_t out[kRequestHeaderSize]);
ScriptRequestHeader DecodeRequestHeader(const uint8_t in[kRequestHeaderSize]);
void EncodeMessageHeader(const ScriptMessageHeader& h, uint8_t out[kMessageHeaderSize]);
ScriptMessageHeader DecodeMessageHeader(const uint8_t in[kMessageHeaderSize]);

// The payload of a folder request: UTF-16LE characters and a NUL.
std::vector<uint8_t> EncodeFolderPayload(const std::u16string& folder);
// The folder as UTF-8, up to the first NUL; a trailing odd byte is ignored
// and unpaired surrogates become U+FFFD.
std::string DecodeFolderPayload(const uint8_t* data, size_t size);

// Whole reads and writes on a stream socket. A read loops over short reads;
// end of stream before the last byte is a failure. Writes never raise
// SIGPIPE: a peer that left makes them fail.
bool ReadExact(int fd, void* data, size_t size);
bool WriteAll(int fd, const void* data, size_t size);

bool ReadRequestHeader(int fd, ScriptRequestHeader& h);
bool WriteRequest(int fd, int64_t code, int64_t size, const void* payload, size_t payloadSize);
bool ReadMessageHeader(int fd, ScriptMessageHeader& h);
// One message: the header, then the payload in a write of its own.
bool WriteMessage(int fd, int32_t code, const void* payload, size_t size);

// The three requests as an interpreter reads them.
struct ScriptRequests {
    std::string script;       // the script text; the buffer always ends in a NUL
    bool hasFolder = false;   // a folder request with a positive size came
    std::string folder;       // UTF-8
    bool hasTimeout = false;  // a time-out request with a size of 0 or more came
    int64_t timeoutMs = 0;
};

// Reads script, folder and time-out requests in that order. The first
// request's code is not examined. A folder request is taken only with code
// 30 and a positive size (otherwise only its header is consumed); a time-out
// only with code 31 and a size of 0 or more. False when a header or payload
// cannot be read, or a size is out of bounds: the connection is then over.
bool ReadScriptRequests(int fd, ScriptRequests& out);

// The reply to an obstruction query: per polygon a count and its points,
// then a count of 0.
bool WriteQueryReply(int fd, const std::vector<ScriptPolygon>& polygons);
// Reads a reply up to a count of 0 or less. False on a failed read or a
// count above kMaxReplyPoints.
bool ReadQueryReply(int fd, std::vector<ScriptPolygon>& polygons);

} // namespace ScriptPipeProtocol
