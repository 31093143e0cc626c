// Loads arbitrary bytes as a GDS-II file through the layout's load, selects
// everything in each symbol and merges it through the threaded boolean
// operations, as the editor's Merge command does, then flattens it by one
// level and all the way down (the main symbol as a whole too), undoing each:
// a small file whose instances and arrays expand to billions of shapes must
// be refused in bounded time and memory. The bounds are lowered so that
// inputs under them stay quick too.
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/VorObject.h"

#include <QApplication>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace {

constexpr uint64_t kMaxShapes = 20000;
constexpr uint64_t kMaxRecords = 20000;

// Boxes answer as nobody saw them.
struct TSilentBoxes : TKtBoxSink {
    TKtBoxAnswer Show(const TKtBoxRequest&, const TKtBoxAnswer& current) override { return current; }
};

std::string PrivateFolder()
{
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/vorant-fuzz-XXXXXX"
                                                                     : "/tmp/vorant-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// The application the wait dialog needs and the editor's settings, read from
// and written to a private folder, which goes with the process.
struct TEditor {
    std::string folder = PrivateFolder();
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TQ5Engine> engine;

    TEditor()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder));
        static int argc = 1;
        static char name[] = "fuzz_booleans";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        engine = std::make_unique<TQ5Engine>();
        engine->AutoBoolean = -1;
        FreeBoolEngine();
        BooleanShapeLimit = kMaxShapes;
        FlattenRecordLimit = kMaxRecords;
    }
    ~TEditor()
    {
        FreeBoolEngine();
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSilentBoxes boxes;
    SetBoxSink(&boxes);
    static TEditor editor;
    const std::string input = editor.folder + "/in.gds";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        TQ5Layout layout;
        layout.LoadFile(input, 0);
        // Every symbol, as the editor merges whatever symbol is open.
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
            if (!s->GetObjectList())
                continue;
            for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                if (!r->HasFlag(ofMember))
                    r->Select();
            s->EvaluateSelection();
            s->Extra().SingleSelected = s->GetFirstSelectedObject();
            s->UndoList->NewOperation();
            if (!s->Merge() && !s->UndoList->DropEmptyOperation())
                s->Undo();
            for (int road = 0; road < 3; ++road) {
                for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                    r->SetFlag(ofSelected, !r->HasFlag(ofMember));
                s->EvaluateSelection();
                s->UndoList->NewOperation();
                if (road == 0)
                    s->FlattenTopLevel();
                else if (road == 1)
                    s->UncombineAll(true);
                else
                    s->Flatten();
                if (!s->UndoList->DropEmptyOperation())
                    s->Undo();
            }
        }
    }
    std::filesystem::remove(input);
    return 0;
}
