// Feeds arbitrary bytes to the buffered file reader and the OASIS decoders.
// The first byte of each step picks the decoder, as a record id picks the
// fields that follow in a real file.
#include "fuzz/FuzzInput.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/VorFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Decode(const std::u16string& name)
{
    TVorFile file(name.c_str(), 4096);
    TOasisReader r(file);
    TOasisRepetition rep;
    TOasisPointList list;
    std::string s;
    std::vector<TOasisDelta> positions;
    // Every step consumes at least one byte, so the loop ends with the data.
    for (int b = r.GetByte(); b >= 0 && !r.Failed(); b = r.GetByte()) {
        switch (b % 14) {
        case 0: r.GetUint64(); break;
        case 1: r.GetInt64(); break;
        case 2: r.GetDouble(); break;
        case 3: r.GetString(&s); break;
        case 4: r.Get1Delta(); break;
        case 5: r.Get2Delta(); break;
        case 6: r.Get3Delta(); break;
        case 7: r.GetDelta(); break;
        case 8: r.ReadPointList(&list, true); break;
        case 9:
            if (r.ReadRepetition(&rep)) {
                int64_t columns, rows;
                TOasisDelta cs, rs;
                rep.ArrayShape(&columns, &rows, &cs, &rs);
                if (rep.Positions(&positions, 1u << 16) && positions.size() != rep.Count())
                    std::abort();
            }
            break;
        case 10: {
            uint64_t u, c;
            r.ReadCBlock(&u, &c);
            break;
        }
        case 11: {
            TOasisPropertyValue v;
            r.GetPropertyValue(&v);
            break;
        }
        case 12: {
            TOasisInterval in;
            r.ReadInterval(&in);
            break;
        }
        default:
            if (r.Remaining() < 0)
                std::abort();
            break;
        }
    }
}

void ReadText(const std::u16string& name, int64_t size)
{
    TVorFile file(name.c_str(), 7);
    char line[16];
    int64_t consumed = 0;
    for (int i = 0;; ++i) {
        const int n = i % 3 ? file.ReadLn(line, 2 + i % 15) : file.GetChar();
        if (n < 0)
            break;
        // Every call that does not report the end takes at least one byte.
        if (++consumed > size)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string name = FuzzInputFile16(data, size);
    Decode(name);
    ReadText(name, static_cast<int64_t>(size));
    return 0;
}
