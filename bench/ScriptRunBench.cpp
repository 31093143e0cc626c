// Objects per second of a Lua script making 1,000,000 rectangles: once
// through the editor's script run (AddLuaScript: the receive thread, the
// batched steps on the main thread, the records in the symbol), once with
// the same interpreter feeding an editor that only reads and drops the
// messages. The editor should keep up with the interpreter. Then the run is
// taken back in one undo and put back in one redo, the editor blocked for
// each. What the run said in boxes goes to the error output, and the
// records the timed run left: under `prlimit --as` a run short of memory
// says so and leaves none.
//   bench_scriptrun [rectangles]

#include "BenchClock.h"
#include "foundation/KtProgramInfo.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpScript.h"
#include "core/scripting/ScriptRun.h"
#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"

#include <QApplication>
#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ScriptPipeProtocol;

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Sends the script to a running interpreter and drops every message.
long long DroppingEditor(const std::string& script)
{
    const int fd = ConnectScriptSocket(kPipeLua, 10000);
    if (fd < 0)
        return -1;
    const std::vector<uint8_t> folder = EncodeFolderPayload(u"");
    WriteRequest(fd, srScript, static_cast<int64_t>(script.size() + 1), script.c_str(), script.size() + 1);
    WriteRequest(fd, srFolder, static_cast<int64_t>(folder.size()), folder.data(), folder.size());
    WriteRequest(fd, srTimeout, 0, nullptr, 0);
    long long count = 0;
    std::vector<uint8_t> payload;
    ScriptMessageHeader h;
    while (ReadMessageHeader(fd, h)) {
        payload.resize(h.size > 0 ? static_cast<size_t>(h.size) : 0);
        if (!payload.empty() && !ReadExact(fd, payload.data(), payload.size()))
            break;
        ++count;
    }
    ::close(fd);
    return count;
}

// The run's boxes, answered with their defaults.
class TPrintedBoxes : public TKtBoxSink {
public:
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        std::fprintf(stderr, "box: %s\n", QString::fromStdU16String(request.text).toUtf8().constData());
        TKtBoxAnswer answer = current;
        answer.modalResult = mrOk;
        return answer;
    }
};

} // namespace

static const char* const kUsage =
    "Usage: bench_scriptrun [RECTANGLES]\n"
    "RECTANGLES (1000000) of a Lua script through the editor's script run,\n"
    "then one undo and one redo.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_scriptrun", kUsage); status >= 0)
        return status;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long long n = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const std::string bin = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).string();
    char runtime[] = "/tmp/vorant-bench-XXXXXX";
    if (!::mkdtemp(runtime))
        return 1;
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    const std::string script = "for i = 1, " + std::to_string(n) + " do rectangle(0, 0, 1, 1) end";

    double editorSeconds = 0, undoSeconds = 0, redoSeconds = 0, undoProcessor = 0, redoProcessor = 0;
    long long placed = 0, left = -1, back = -1;
    {
        TQ5Engine engine;
        engine.ProbeInterpreters(bin);
        if (!engine.LuaAvailable) {
            std::fprintf(stderr, "VorLua not found in %s\n", bin.c_str());
            return 1;
        }
        engine.ScriptTimeOut = 0;
        engine.MaxScriptObjects = INT_MAX;
        TQ5Layout layout;
        layout.AddLayer(1, 0, u"");
        TQ5Symbol* symbol = layout.GetActiveSymbol();
        // A first run starts the interpreter; the timed one finds it.
        symbol->AddLuaScript("rectangle(0, 0, 1, 1)", nullptr, 0, 1000, nullptr, 0, 0);
        symbol->UndoList->NewOperation();
        const auto start = std::chrono::steady_clock::now();
        TPrintedBoxes boxes;
        TKtBoxSink* const shown = SetBoxSink(&boxes);
        TDpScript* r = symbol->AddLuaScript(script.c_str(), nullptr, 0, 1000, nullptr, 0, 0);
        SetBoxSink(shown);
        editorSeconds = Seconds(start);
        placed = r ? r->NumGenerated() : 0;
        std::fprintf(stderr, "after the run: %lld records\n", static_cast<long long>(symbol->Records().Count()));
        auto at = std::chrono::steady_clock::now();
        double processor = benchrec::ProcessSeconds();
        layout.Undo();
        undoSeconds = Seconds(at);
        undoProcessor = benchrec::ProcessSeconds() - processor;
        left = symbol->Records().Count();
        at = std::chrono::steady_clock::now();
        processor = benchrec::ProcessSeconds();
        layout.Redo();
        redoSeconds = Seconds(at);
        redoProcessor = benchrec::ProcessSeconds() - processor;
        back = symbol->Records().Count();
    }

    const pid_t pid = ScriptRun::SpawnInterpreter((std::filesystem::path(bin) / "VorLua").string());
    const auto start = std::chrono::steady_clock::now();
    const long long dropped = DroppingEditor(script);
    const double dropSeconds = Seconds(start);
    ScriptRun::StopInterpreter(pid, 3000);
    std::filesystem::remove_all(runtime);

    std::printf("rectangles: %lld\n", n);
    std::printf("through AddLuaScript: %lld objects in %.3f s, %.0f objects/s\n", placed, editorSeconds,
                placed / editorSeconds);
    std::printf("undo of the run: %.3f s (%.3f s processor), %lld records left\n", undoSeconds, undoProcessor, left);
    std::printf("redo of the run: %.3f s (%.3f s processor), %lld records back\n", redoSeconds, redoProcessor, back);
    std::printf("to an editor that drops them: %lld messages in %.3f s, %.0f messages/s\n", dropped, dropSeconds,
                dropped / dropSeconds);
    return 0;
}
