// Feeds arbitrary bytes to the Gerber reader as a whole file. The reader is
// compiled into this target so that it is instrumented; the layout it fills
// comes from the core library. Messages go to a host that only collects
// them.
#include "fuzz/FuzzInput.h"
#include "core/document/Q5Layout.h"
#include "core/formats/exchange/OpenGBR.h"
#include "core/formats/stream/FormatHost.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TQ5Layout layout;
    TFormatHost host;
    TOpenGBR reader(&layout, FuzzInputFile(data, size), &host);
    reader.Read();
    return 0;
}
