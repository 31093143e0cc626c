// Loads arbitrary bytes as a GDS-II file through the layout's load, then
// writes what it read with every picture and plot writer (PostScript of all
// layers, a bitmap of the first layer, Gerber, drill and STL of it) and as
// DXF: a small file that expands to billions of shapes or inserts must still
// give bounded files in bounded time. The files go to a private folder in memory where there is
// one and are removed.
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SaveBMP.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/exchange/SaveGBR.h"
#include "core/formats/exchange/SavePS.h"
#include "core/formats/exchange/SaveSTL.h"
#include "core/formats/exchange/SaveTAP.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

// The writers' budgets made small, and every file bounded besides: a writer
// that ran away fails on its file instead of filling the memory.
constexpr uint64_t kMaxShapes = 20000;
constexpr rlim_t kMaxFileBytes = 64u << 20;

// Boxes answer as nobody saw them.
struct TSilentBoxes : TKtBoxSink {
    TKtBoxAnswer Show(const TKtBoxRequest&, const TKtBoxAnswer& current) override { return current; }
};

// The writers' option dialogs answer OK with their defaults; STL takes
// every shape, not the selection. The DXF unit comes from the settings file.
bool AnswerOptions(const char* entry, void* settings)
{
    if (std::strcmp(entry, "DoStlOptionsDlg") == 0)
        static_cast<STL_Settings*>(settings)->SelectedOnly = false;
    return true;
}

std::string OutputFolder()
{
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/vorant-fuzz-XXXXXX"
                                                                     : "/tmp/vorant-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void WriteAll(TQ5Layout& layout, const std::string& folder, int layer)
{
    const TQ5Symbol* main = layout.Symbols;
    TKtFileDialog dialog(nullptr);
    {
        TSavePS writer(&layout, folder + "/all.ps");
        writer.maxShapes = kMaxShapes;
        writer.Save(-1, false);
    }
    if (main->Xmax > main->Xmin && main->Ymax > main->Ymin) {
        dialog.FileName = folder + "/layer.bmp";
        TSaveBMP writer(&layout, &dialog);
        const double side = std::max(main->Xmax - main->Xmin, main->Ymax - main->Ymin);
        writer.SetMinMaxRes(main->Xmin, main->Ymin, main->Xmax, main->Ymax, side / 256, false);
        writer.Save(layer, false);
    }
    {
        dialog.FileName = folder + "/layer.gbr";
        TSaveGBR writer(&layout, &dialog);
        writer.maxShapes = kMaxShapes;
        writer.Save(layer);
    }
    {
        dialog.FileName = folder + "/layer.tap";
        TSaveTAP writer(&layout, &dialog);
        writer.maxShapes = kMaxShapes;
        writer.Save(layer);
    }
    {
        dialog.FileName = folder + "/layer.stl";
        TSaveSTL writer(&layout, &dialog);
        writer.maxShapes = kMaxShapes;
        writer.Save(layer, true);
    }
    {
        dialog.FileName = folder + "/all.dxf";
        TSaveDXF writer(&layout, &dialog);
        writer.maxShapes = kMaxShapes;
        writer.Save(-1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSilentBoxes boxes;
    SetBoxSink(&boxes);
    static const bool bounded = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {kMaxFileBytes, kMaxFileBytes};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }();
    if (!bounded)
        std::abort();
    SetDialogHook(&AnswerOptions);
    const std::string folder = OutputFolder();
    const std::string input = folder + "/in.gds";
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    TQ5Layout layout;
    layout.LoadFile(input, 0);
    const TQ5Symbol* main = layout.Symbols;
    if (main && layout.Layers)
        WriteAll(layout, folder, layout.Layers->Id);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
