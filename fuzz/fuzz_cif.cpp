// Feeds arbitrary bytes to the CIF reader as a whole file, with two
// definition workers for every other input so that the hand-off to them is
// fuzzed too. The reader
// is compiled into this target so that it is instrumented; the layout it
// fills comes from the core library. Messages go to a host that only
// collects them.
#include "fuzz/FuzzInput.h"
#include "core/document/Q5Layout.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenCIF.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TQ5Layout layout;
    layout.Clear();
    TFormatHost host;
    TOpenCIF reader(&layout, FuzzInputFile(data, size), 0, &host);
    // Every other input hands its definitions to two workers; the rest
    // read them on the parser thread, which is faster.
    reader.NumSlots = size % 2 ? 2 : 0;
    // A definition's usual reading room (megabytes) would make every tiny
    // input cost a large allocation.
    reader.ReadingReserve = 1024;
    reader.Read();
    return 0;
}
