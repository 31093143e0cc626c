// Loading large and deep hierarchies: 40,000 unrelated cells of one
// rectangle and of ten, a chain of 5,000 and one of 200,000 nested cells,
// each in GDS-II, CIF and OASIS, beside a file with the same rectangles in
// one cell. Every file is written through the layout's own save and read
// back through its load, each in a process of its own, so that the peak
// memory of one load is its own:
//     bench_hierarchy [DIR]
//     bench_hierarchy --load FILE     (one load in this process, to profile)
// prints per case the load time, the peak resident memory added by the load,
// that memory per cell (or per rectangle) and its ratio to the load of the
// same rectangles without a hierarchy.

#include "foundation/KtProgramInfo.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "foundation/KtLayer.h"
#include "BenchStored.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Boxes nobody sees answer their defaults; their texts are counted and the
// first line of each kept for the report.
struct TQuietBoxes : TKtBoxSink {
    std::string first;
    int count = 0;
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        if (count++ == 0)
            first = QString::fromStdU16String(request.text).section('\n', 0, 0).toStdString();
        TKtBoxAnswer answer = current;
        answer.modalResult = request.type == mtYesNo || request.type == mtYesNoCancel ? mrYes : mrOk;
        return answer;
    }
};

enum class TShape { flat, chain, oneCell };

struct TCase {
    const char* name;
    TShape shape;
    int cells;
    // Rectangles in each unrelated cell.
    int rects = 1;
};

long PeakKb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Processor time (user and system) of this process so far, in seconds: on
// a busy machine the wall time says little.
double CpuSeconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Place(TQ5Symbol* s, int32_t index)
{
    std::vector<uint64_t> words(25, 0);
    reinterpret_cast<TDpSymbol*>(words.data())->Assign(index, nullptr);
    benchrec::Stored(s->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(words.data())] { return r; })).Record());
}

// Unrelated cells with one rectangle each (or a few side by side); a chain
// whose every cell holds a rectangle and the next cell down, the main symbol
// on top; or all the rectangles in the main symbol.
bool Build(const TCase& c, const std::string& file)
{
    TQuietBoxes boxes;
    SetBoxSink(&boxes);
    bool saved = false;
    {
        TQ5Layout layout;
        layout.AddFirstLayer();
        const int32_t layer = layout.Layers->Id;
        TQ5Symbol* main = layout.Symbols;
        for (int i = 0; i < c.cells; ++i) {
            const double x = 1000.0 * (i % 200), y = 1000.0 * (i / 200);
            if (c.shape == TShape::oneCell) {
                benchrec::Stored(main->AddRectangle(x, y, x + 500, y + 500, layer).Record());
                continue;
            }
            const bool top = c.shape == TShape::chain && i == c.cells - 1;
            TQ5Symbol* s = top ? main : layout.AddSymbol(i + 1, "C" + std::to_string(i + 1));
            for (int k = 0; k < c.rects; ++k)
                s->AddRectangle(x + 50 * k, y, x + 50 * k + 40, y + 500, layer).Record();
            if (c.shape == TShape::chain && i > 0)
                Place(s, i);
        }
        TKtFileDialog dialog(nullptr);
        dialog.SaveDialog = true;
        dialog.FileName = file;
        dialog.FilterIndex = TQ5Layout::GetLayoutFileType(file);
        saved = layout.SaveFile(&dialog);
    }
    SetBoxSink(nullptr);
    return saved;
}

struct TResult {
    double seconds = 0;
    double cpuSeconds = 0;
    long addedKb = 0;
    uint64_t symbols = 0;
    int messages = 0;
    bool incomplete = false;
    char firstMessage[160] = {};
};

TResult Load(const std::string& file)
{
    TResult r;
    TQuietBoxes boxes;
    SetBoxSink(&boxes);
    const long before = PeakKb();
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
        TQ5Layout layout;
        layout.LoadFile(file, 0);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.cpuSeconds = CpuSeconds() - cpuBefore;
        r.addedKb = PeakKb() - before;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            ++r.symbols;
        r.incomplete = layout.Incomplete;
    }
    SetBoxSink(nullptr);
    r.messages = boxes.count;
    std::snprintf(r.firstMessage, sizeof r.firstMessage, "%s", boxes.first.c_str());
    return r;
}

// Runs `f` in a child process and hands back what it wrote into the pipe.
template <class T, class F> bool InChild(F f, T* out)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const T value = f();
        const ssize_t n = ::write(fds[1], &value, sizeof value);
        ::_exit(n == static_cast<ssize_t>(sizeof value) ? 0 : 1);
    }
    ::close(fds[1]);
    const ssize_t n = pid > 0 ? ::read(fds[0], out, sizeof *out) : -1;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return n == static_cast<ssize_t>(sizeof *out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

static const char* const kUsage =
    "Usage: bench_hierarchy [DIR]\n"
    "       bench_hierarchy --load FILE\n"
    "Loads large and deep hierarchies in GDS-II, CIF and OASIS: time and peak\n"
    "memory of each load.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_hierarchy", kUsage, {"--load"}); status >= 0)
        return status;
    // Pictures of a layout are read through Qt's image support, which
    // needs an application object that outlives the layouts. Qt takes the
    // locale of the environment: the figures printed keep their point.
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc == 3 && std::string(argv[1]) == "--load") {
        const TResult r = Load(argv[2]);
        std::printf("%.3f s (%.3f s processor), %ld kB added, %llu symbols, %d messages%s%s\n", r.seconds,
                    r.cpuSeconds, r.addedKb,
                    static_cast<unsigned long long>(r.symbols), r.messages, r.messages ? ": " : "", r.firstMessage);
        return 0;
    }
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vorant-hierarchy-bench";
    fs::create_directories(dir);
    const TCase cases[] = {
        {"40000 rects in one cell", TShape::oneCell, 40000},   {"flat 40000 cells", TShape::flat, 40000},
        {"5000 rects in one cell", TShape::oneCell, 5000},     {"chain 5000 deep", TShape::chain, 5000},
        {"200000 rects in one cell", TShape::oneCell, 200000}, {"chain 200000 deep", TShape::chain, 200000},
        {"400000 rects in one cell", TShape::oneCell, 400000}, {"flat 40000 cells of 10", TShape::flat, 40000, 10},
    };
    const char* const formats[] = {".gds", ".cif", ".oas"};
    std::printf("%-26s %-5s %9s %9s %10s %7s %7s %8s  %s\n", "case", "fmt", "seconds", "cpu_s", "added_kb", "B/cell",
                "ratio", "symbols", "messages");
    int status = 0;
    for (const char* ext : formats) {
        long shapesKb = 0;
        for (const TCase& c : cases) {
            const char* kind = c.shape == TShape::flat ? "flat" : c.shape == TShape::chain ? "chain" : "one-cell";
            const std::string file =
                (dir / (kind + std::to_string(c.cells) + (c.rects > 1 ? "x" + std::to_string(c.rects) : "") + ext))
                    .string();
            bool built = false;
            if (!InChild<bool>([&] { return Build(c, file); }, &built) || !built) {
                std::printf("%-26s %-5s could not be written\n", c.name, ext + 1);
                status = 1;
                continue;
            }
            TResult r;
            if (!InChild<TResult>([&] { return Load(file); }, &r)) {
                std::printf("%-26s %-5s the load did not finish\n", c.name, ext + 1);
                status = 1;
                continue;
            }
            // The one-cell file comes before its hierarchy case and measures
            // the same rectangles without cells.
            char ratio[16] = "";
            if (c.shape == TShape::oneCell)
                shapesKb = r.addedKb;
            else if (shapesKb > 0)
                std::snprintf(ratio, sizeof ratio, "%.2f", static_cast<double>(r.addedKb) / shapesKb);
            std::printf("%-26s %-5s %9.3f %9.3f %10ld %7ld %7s %8llu  %d%s%s%s\n", c.name, ext + 1, r.seconds,
                        r.cpuSeconds, r.addedKb, r.addedKb * 1024 / c.cells, ratio, static_cast<unsigned long long>(r.symbols), r.messages,
                        r.messages ? ": " : "", r.firstMessage, r.incomplete ? " (incomplete)" : "");
            std::fflush(stdout);
        }
    }
    return status;
}
