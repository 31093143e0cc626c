// Feeds arbitrary bytes to the OASIS reader as a whole file. The reader and
// its decoders are compiled into this target so that they are instrumented;
// the layout it fills comes from the core library. Messages go to a host
// that only collects them.
#include "fuzz/FuzzInput.h"
#include "core/document/Q5Layout.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenOASIS.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fuzzer runs within a fraction of the memory of the computer it is
    // on: a load here may fill a quarter of a gigabyte with records.
    TObjectBudget::SetMemoryLimit(uint64_t {256} << 20);
    TQ5Layout layout;
    TFormatHost host;
    TOpenOASIS reader(&layout, FuzzInputFile(data, size), &host);
    reader.Read();
    return 0;
}
