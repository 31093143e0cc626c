// Feeds arbitrary bytes to the EMK reader as a whole file. The reader is
// compiled into this target so that it is instrumented; the layout it fills
// comes from the core library. The options dialog answers OK with the
// settings-file values; messages go to a host that only collects them.
#include "fuzz/FuzzInput.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5Layout.h"
#include "core/formats/exchange/OpenEMK.h"
#include "core/formats/stream/FormatHost.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool hooked = [] {
        SetDialogHook([](const char*, void*) { return true; });
        return true;
    }();
    (void)hooked;
    TQ5Layout layout;
    TFormatHost host;
    TOpenEMK reader(&layout, FuzzInputFile(data, size), &host);
    reader.Read();
    return 0;
}
