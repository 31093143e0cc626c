// Decoding of one interpreter message into plain values, with every field
// read inside the payload. What the values mean for the layout is the
// receive thread's business; this unit neither allocates by a peer's count
// before it has checked the payload size nor touches the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ScriptPipeProtocol {

// Larger payloads end a run before anything is allocated.
inline constexpr int64_t kMaxMessageSize = 256LL * 1024 * 1024;

struct TDecodedMessage {
    int32_t code = 0;
    // Integer and double fields in payload order (see the decoder per code).
    int32_t i[4] = {};
    double d[9] = {};
    // Point lists as x, y pairs: polygon and wire points; the start points,
    // then the destination centres of a multi-wire route.
    std::vector<double> points;
    int32_t numStarts = 0;       // multi-wire route: start points in `points`
    std::vector<double> radii;   // multi-wire route: one per destination
    std::vector<int32_t> ints;   // route layers, or the multi-wire connection counts
    // Text of the message up to its NUL (the payload end when it has none).
    std::string text;
};

enum class DecodeResult {
    Ok,
    Ignored,   // a code without meaning
    Short,     // the payload is shorter than its code needs
};

DecodeResult DecodeScriptMessage(int32_t code, const uint8_t* payload, size_t size, TDecodedMessage& out);

// Every double the message brought is a finite number (the fields a code
// does not use are zero).
bool AllFinite(const TDecodedMessage& m);

} // namespace ScriptPipeProtocol
