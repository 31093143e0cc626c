// PostScript layer exports that keep the hierarchy, each judged by
// Ghostscript under limits of time and memory: the file's size, what the
// writer said, what gs printed and how long it took (wall and CPU seconds).
//
//   bench_postscript [files|minute [NAME]]   (default: both; NAME picks the
//                                             files whose name holds it)
//
// "files": a cell of 20,000 and of 1,000,000 boxes placed twice, a chain of
// 26 levels with a 1000 x 1000 array at its bottom, a second top cell of 24
// plain and 40 doubling levels (beside a main symbol of one box, and placed
// by it), a chain of 10,000 levels, a 2100 x 2100 array of a one-box cell,
// on gs's bounding box device.
// "minute": square arrays of a one-box cell of growing size on a letter
// page at 600 dpi (-sDEVICE=pgmraw), drawn small and across the page: the
// shapes and placements Ghostscript draws in a minute.

#include "foundation/KtProgramInfo.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kUm = 1000.0;

// Prints every box the export shows.
class PrintedBoxes : public TKtBoxSink {
public:
    PrintedBoxes() : previous_(SetBoxSink(this)) {}
    ~PrintedBoxes() override { SetBoxSink(previous_); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        said += (said.empty() ? "" : " | ") + QString::fromStdU16String(request.text).toStdString();
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
    std::string said;

private:
    TKtBoxSink* previous_;
};

TVorObject* Rect(TQ5Symbol* into, double x1, double y1, double x2, double y2)
{
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpRect();
    r->Assign(x1, y1, x2, y2, 1);
    return into->AddObject(vorrec::Build([r = r] { return r; })).Record();
}

TVorObject* Instance(TQ5Symbol* into, int index, const TVorMatrix& m)
{
    alignas(8) uint64_t words[32] = {};
    auto* r = new (words) TDpSymbol();
    r->Assign(index, &m);
    return into->AddObject(vorrec::Build([r = r] { return r; })).Record();
}

TVorObject* Array(TQ5Symbol* into, int index, int columns, int rows, double pitch)
{
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpArray();
    r->Assign(index, columns, rows, 0, 0, columns * pitch, 0, 0, rows * pitch, 1.0, 0.0);
    return into->AddObject(vorrec::Build([r = r] { return r; })).Record();
}

std::unique_ptr<TQ5Layout> NewLayout()
{
    auto layout = std::make_unique<TQ5Layout>();
    layout->Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
    return layout;
}

// Symbols first .. first + levels - 1, a box each, each placing the next.
TQ5Symbol* Chain(TQ5Layout& layout, TQ5Symbol* into, int first, int levels)
{
    TQ5Symbol* above = into;
    for (int i = 0; i < levels; ++i) {
        TQ5Symbol* s = layout.AddSymbol(first + i, "K" + std::to_string(first + i));
        Rect(s, (i % 50) * 20 * kUm, (i / 50) * 20 * kUm, (i % 50) * 20 * kUm + 10 * kUm,
             (i / 50) * 20 * kUm + 10 * kUm);
        Instance(above, first + i, TVorMatrix());
        above = s;
    }
    return above;
}

// A cell of `boxes` boxes of 0.5 um, 1 um apart, 1000 to a row, placed twice.
std::unique_ptr<TQ5Layout> BigCell(int boxes)
{
    auto layout = NewLayout();
    TQ5Symbol* cell = layout->AddSymbol(5, "cell");
    for (int i = 0; i < boxes; ++i) {
        const double x = (i % 1000) * kUm, y = (i / 1000) * kUm;
        Rect(cell, x, y, x + 0.5 * kUm, y + 0.5 * kUm);
    }
    Instance(layout->Symbols, 5, TVorMatrix());
    Instance(layout->Symbols, 5, TVorMatrix(-1, 0, 0, 1, 2000 * kUm, 0));
    return layout;
}

// An n x n array of a one-box cell of 0.5 um, 1 um apart.
std::unique_ptr<TQ5Layout> Contacts(int n)
{
    auto layout = NewLayout();
    TQ5Symbol* cell = layout->AddSymbol(5, "contact");
    Rect(cell, 0, 0, 0.5 * kUm, 0.5 * kUm);
    Array(layout->Symbols, 5, n, n, kUm);
    return layout;
}

std::unique_ptr<TQ5Layout> ChainOverArray(int levels, int n)
{
    auto layout = NewLayout();
    TQ5Symbol* bottom = Chain(*layout, layout->Symbols, 10, levels - 1);
    TQ5Symbol* contact = layout->AddSymbol(100000, "contact");
    Rect(contact, 0, 0, kUm, kUm);
    Array(bottom, 100000, n, n, 2 * kUm);
    return layout;
}

// One box in the main symbol; a second top cell of 24 plain levels and 40
// that double, placed by the main symbol when `placed`.
std::unique_ptr<TQ5Layout> SecondTop(bool placed)
{
    auto layout = NewLayout();
    Rect(layout->Symbols, 0, 0, 10 * kUm, 10 * kUm);
    TQ5Symbol* top = layout->AddSymbol(5, "other top");
    TQ5Symbol* above = Chain(*layout, top, 10, 24);
    for (int i = 0; i < 40; ++i) {
        TQ5Symbol* s = layout->AddSymbol(100 + i, "D" + std::to_string(i));
        Rect(s, 0, 0, kUm, kUm);
        Instance(above, 100 + i, TVorMatrix());
        if (i > 0)
            Instance(above, 100 + i, TVorMatrix(1, 0, 0, 1, 0, 2 * kUm));
        above = s;
    }
    if (placed)
        Instance(layout->Symbols, 5, TVorMatrix());
    return layout;
}

double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double ChildCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Ghostscript on the file under limits (8 GB, 20 CPU minutes); prints its
// first line of output and its times.
void Judge(const std::string& file, const QStringList& device)
{
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty()) {
        std::printf("    gs: not installed\n");
        return;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier([] {
        const rlimit memory{rlim_t{8} << 30, rlim_t{8} << 30}, cpu{1200, 1200};
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CPU, &cpu);
    });
    const double cpu = ChildCpu();
    const auto start = std::chrono::steady_clock::now();
    p.start(gs, QStringList{QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                            QStringLiteral("-dNOPAUSE")} +
                    device + QStringList{QString::fromStdString(file)});
    const bool finished = p.waitForFinished(1500 * 1000);
    if (!finished)
        p.kill(), p.waitForFinished();
    const double wall = Since(start);
    std::string out = p.readAll().toStdString();
    for (char& c : out)
        if (c == '\n')
            c = ' ';
    if (out.size() > 160)
        out = out.substr(0, 160) + "...";
    std::printf("    gs %s: exit %d, %.2f s wall, %.2f s CPU: %s\n", device.join(QLatin1Char(' ')).toUtf8().constData(),
                finished ? p.exitCode() : -1, wall, ChildCpu() - cpu, out.c_str());
}

// The layer exported as the menu does it (Keep hierarchy and the other
// defaults; `scale` the scaling factor); false when nothing was written.
bool Export(TQ5Layout& layout, const std::string& file, double scale = 1)
{
    layout.UpdateBounds();
    SetDialogHook([scale](const char* entry, void* settings) {
        if (std::string(entry) == "DoPostscriptDlg")
            static_cast<PostscriptSettings*>(settings)->Scale = scale;
        return true;
    });
    PrintedBoxes boxes;
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file;
    const auto start = std::chrono::steady_clock::now();
    const bool written = layout.ExportLayer(&dialog, 1);
    const double seconds = Since(start);
    SetDialogHook(nullptr);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::printf("  %s: %s, %.2f s, %llu bytes%s%s\n", std::filesystem::path(file).filename().c_str(),
                written ? "written" : "not written", seconds, ec ? 0ULL : static_cast<unsigned long long>(size),
                boxes.said.empty() ? "" : "; said: ", boxes.said.c_str());
    return written;
}

const QStringList kBbox{QStringLiteral("-sDEVICE=bbox")};

void Files(const QTemporaryDir& dir, const std::string& only)
{
    const auto path = [&dir](const char* name) { return dir.filePath(QString::fromUtf8(name)).toStdString(); };
    struct Case {
        const char* name;
        std::unique_ptr<TQ5Layout> (*make)();
    };
    const Case cases[] = {
        {"cell-20000-twice.eps", [] { return BigCell(20000); }},
        {"cell-1000000-twice.eps", [] { return BigCell(1000000); }},
        {"chain-26-over-1000x1000.eps", [] { return ChainOverArray(26, 1000); }},
        {"chain-20-over-1000x1000.eps", [] { return ChainOverArray(20, 1000); }},
        {"second-top-doubling.eps", [] { return SecondTop(false); }},
        {"placed-doubling.eps", [] { return SecondTop(true); }},
        {"chain-10000.eps",
         [] {
             auto layout = NewLayout();
             Chain(*layout, layout->Symbols, 10, 9999);
             return layout;
         }},
        {"contacts-2100x2100.eps", [] { return Contacts(2100); }},
        {"contacts-2100x2100.ps", [] { return Contacts(2100); }},
    };
    for (const Case& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos)
            continue;
        auto layout = c.make();
        if (Export(*layout, path(c.name)))
            Judge(path(c.name), kBbox);
        std::filesystem::remove(path(c.name));
    }
}

void Minute(const QTemporaryDir& dir)
{
    const std::string file = dir.filePath(QStringLiteral("contacts.ps")).toStdString();
    const QStringList page{QStringLiteral("-sDEVICE=pgmraw"), QStringLiteral("-r600"),
                           QStringLiteral("-sOutputFile=/dev/null")};
    // The last is just past the budget: refused.
    for (const int n : {1000, 2100, 3000, 4096, 4097}) {
        auto layout = Contacts(n);
        // Small in the middle of the page, and across it (0.2 m wide).
        for (const double across : {0.0, 200.0}) {
            std::printf("%d x %d contacts%s\n", n, n, across > 0 ? ", across the page" : "");
            if (Export(*layout, file, across > 0 ? across * 1e6 / (n * kUm) : 1))
                Judge(file, page);
        }
    }
}

} // namespace

static const char* const kUsage = "Usage: bench_postscript [files|minute [NAME]]\n"
                                  "PostScript layer exports that keep the hierarchy, judged by Ghostscript.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_postscript", kUsage); status >= 0)
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each line as it comes: a run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const std::string which = argc > 1 ? argv[1] : "";
    if (which.empty() || which == "files")
        Files(dir, argc > 2 ? argv[2] : "");
    if (which.empty() || which == "minute")
        Minute(dir);
    return 0;
}
