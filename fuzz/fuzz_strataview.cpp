// Feeds arbitrary bytes to the GDS-II text dump as a file.
#include "fuzz/FuzzInput.h"
#include "tools/strataview/GDSDump.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string name = FuzzInputFile16(data, size);
    ReadGDSToText(name.c_str());
    const TDumpText& t = DumpText();
    // Every line counted is one newline in the text, which ends in a NUL.
    if (t.block) {
        int64_t lines = 0;
        for (size_t i = 0; i < t.used; ++i)
            lines += t.block[i] == '\n';
        if (lines != t.lineCount || t.block[t.used] != '\0')
            std::abort();
    }
    return 0;
}
