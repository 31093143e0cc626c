// Feeds arbitrary bytes, framed as interpreter messages (an 8-byte header,
// then up to `size` bytes of payload), to the message decoder.
#include "core/scripting/ScriptMessageDecoder.h"
#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <cstdint>
#include <cstdlib>

using namespace ScriptPipeProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at + kMessageHeaderSize <= size) {
        const ScriptMessageHeader h = DecodeMessageHeader(data + at);
        at += kMessageHeaderSize;
        size_t n = h.size > 0 ? static_cast<size_t>(h.size) : 0;
        if (n > size - at)
            n = size - at;
        TDecodedMessage m;
        const DecodeResult r = DecodeScriptMessage(h.code, data + at, n, m);
        at += n;
        if (r != DecodeResult::Ok)
            continue;
        // What the decoder hands on stays inside what it was given.
        if (m.text.size() > n || m.points.size() % 2 != 0 || m.points.size() * 8 > n ||
            m.ints.size() * 4 > n || m.radii.size() * 8 > n || m.numStarts < 0 ||
            static_cast<size_t>(m.numStarts) * 2 > m.points.size())
            std::abort();
    }
    return 0;
}
