// Feeds arbitrary words to the decoder of the shared block that MATLAB
// commands fill, as a script run hands it over: a layout with a second
// symbol to place and to define.
#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A refused instance asks no one: boxes are answered with their defaults.
class TSilentBoxes : public TKtBoxSink {
public:
    TKtBoxAnswer Show(const TKtBoxRequest&, const TKtBoxAnswer& current) override
    {
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSilentBoxes boxes;
    SetBoxSink(&boxes);
    std::vector<uint32_t> block(size / 4 + 1, 0);
    std::memcpy(block.data(), data, size);
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"");
    TQ5Symbol* cell = layout.AddSymbol(layout.GetFreeSymbolIndex(), "cell");
    cell->AddRectangle(0, 0, 1000, 1000, 0).Record();
    int32_t objects = 0, members = 0;
    layout.Symbols->LoadObjectsfromBuffer(block.data(), static_cast<uint32_t>(size / 4), objects, members, 100000,
                                          nullptr);
    return 0;
}
