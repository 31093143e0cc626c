// Reads a layout file, or converts one into another format chosen by the
// extension, through the layout's own load and save, and reports the wall
// time, the number of object records and the peak resident memory:
//     vorbench read FILE
//     vorbench convert IN OUT
//     vorbench write IN OUT       (the save alone timed)
// `vorbench read --empty` makes an empty layout and reads nothing: its peak
// is the process's own, to be taken from a read's peak. A read's growth_kb
// is its peak less the resident memory just before the read. With
// `--after FIRST` another file is read before, and closed unless `--keep`
// is given; the peak is then taken from that read on:
//     vorbench read FILE --after FIRST [--keep]
// or draws the main symbol of a layout file through the printing canvas into
// a 1920 x 1080 picture, OUT.bmp and OUT.svg, and reports each time (the
// drawing and the file's write; the load is left out):
//     vorbench picture FILE OUT
// The GDS-II file of about a million shapes that compare_klayout.sh gds
// generates is the usual input.
// Draws one finished frame of a layout file's top symbol through the view and
// its drawing threads, offscreen, and reports the median of five frames (or
// N) after a warm-up frame, whose time it gives too (the load is left out):
//     vorbench draw FILE [--size WxH] [--zoom K] [--threads N] [--frames N]
//                   [--walk bounded|plain] [--fill S] [--background white|black]
//                   [--picture OUT.png]
// The view fits the top symbol and zooms in K times about its centre. Many
// frames let a profiler see the drawing rather than the load. `--walk plain`
// steps every visible placement, without the pass-over and the budget of
// the editor's bounded walk, to measure what those cost and save. `--fill`
// gives every layer the fill style S: solid, horizontal, vertical, fdiagonal,
// bdiagonal, cross, diagcross or hollow (by default each keeps its own).
// `--background` draws on white (the view's own default) or black;
// `--picture` saves the last frame's layer picture. With the median go
// whether the last frame was cut by the walk's budget (cut=1: it says
// "Drawing simplified") and what its passes spent of it.
// With the warm-up frame's time go the page faults the process took during
// it and what its resident memory grew by, and the peak resident memory
// after all frames: on a virtual machine a first touch of fresh memory
// costs more than filling it. mapped_kb is the address space the process
// holds after the frames (what `prlimit --as` counts); short=1 when the
// last frame says memory ran out.
// Merges the shapes of one layer of a layout file's top symbol, flattened
// into that symbol, through the symbol's threaded merge as the editor runs
// it, and reports its time, the polygons it left and the holes joined into
// their outer polygons (one zero-width bridge each):
//     vorbench merge FILE --layer L[/D] [--engine scanbeam|clipper] [--threads N] [--out OUT]
// A top symbol whose layers the run combines expand to more shapes than
// the editor's operations take in (as many as the memory left holds) is
// refused with their message ("The symbol expands to more than ...") and
// status 1, as is one that flattens to more records than the editor's
// Flatten writes.
// Combines the shapes of two layers of a layout file's top symbol, flattened
// into that symbol, and reports the time, the polygons and their area in
// square database units (nanometres): through the editor's command on a
// selection of two groups, one per layer, the first the reference object
// (--via editor), or through the Lua interface's path sets (--via lua);
// bsub is the second layer less the first:
//     vorbench bool FILE --layer L[/D] --layer2 L[/D] --op and|or|xor|sub|bsub
//                   [--via editor|lua] [--engine scanbeam|clipper] [--threads N] [--out OUT]
// With `--out` merge and bool save the layout afterwards as OUT (its type by
// the extension), the result on the first layer, for a peer to compare.
// Flattens a layout file's top symbol as the editor's Flatten command does
// and reports the time, the records the symbol holds then, the peak
// resident memory, what the bound weighed the flatten at and the address
// space it mapped (what `prlimit --as` counts); one that would write more
// records than the editor flattens is refused with its message and status 1:
//     vorbench flatten FILE
// Exports one layer of a layout file (by default the layout's first layer)
// through Export layer, in the format its extension chooses (Gerber, drill,
// DXF, ...), as the editor writes it; the peers then read what it wrote:
//     vorbench export IN OUT [--layer L[/D]]
// Runs without a main window: boxes answer their defaults and their texts go
// to standard error; the DXF, drill, Gerber, EMK and PostScript options
// dialogs answer OK with the values of the settings file (PostScript: the
// dialog's defaults).

#include "BenchStored.h"
#include "BenchLayoutFiles.h"
#include "BenchPrivateConfig.h"
#include "foundation/KtProgramInfo.h"
#include "foundation/MemoryReserve.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanEngine.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/DpPoly.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "hosts/lua/LuaBoolean.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/VorGDICanvas.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <cmath>
#include <utility>
#include <vector>

namespace {


uint64_t CountRecords(const TQ5Layout& layout)
{
    uint64_t n = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        n += s->Records().Count();
    return n;
}

long PeakKb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long MinorFaults()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A figure of the process's status file in kB ("VmRSS:", "VmHWM:"); 0
// when unknown.
long StatusKb(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    long kb = 0;
    char line[256];
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0) {
            kb = std::strtol(line + n, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

// The process's resident memory now; 0 when unknown.
long ResidentKb()
{
    return StatusKb("VmRSS:");
}

const char* const kUsage = "Usage: vorbench read FILE|--empty [--after FIRST [--keep]]\n       vorbench convert IN OUT\n"
                           "       vorbench write IN OUT\n"
                           "       vorbench picture FILE OUT\n"
                           "       vorbench flatten FILE\n"
                           "       vorbench draw FILE [--size WxH] [--zoom K] [--threads N] [--frames N]\n"
                           "                     [--walk bounded|plain] [--fill solid|horizontal|vertical|fdiagonal|\n"
                           "                     bdiagonal|cross|diagcross|hollow] [--background white|black]\n"
                           "                     [--picture OUT.png]\n"
                           "       vorbench export IN OUT [--layer L[/D]]\n"
                           "       vorbench merge FILE --layer L[/D] [--engine scanbeam|clipper] [--threads N]\n"
                           "                      [--out OUT]\n"
                           "       vorbench bool FILE --layer L[/D] --layer2 L[/D] --op and|or|xor|sub|bsub\n"
                           "                     [--via editor|lua] [--engine scanbeam|clipper] [--threads N]\n"
                           "                     [--out OUT]\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

std::string Seconds(double seconds)
{
    char figure[32];
    const auto end = std::to_chars(figure, figure + sizeof figure, seconds, std::chars_format::fixed, 3).ptr;
    return std::string(figure, end);
}

// The main symbol through the canvas onto a painter of width x height, its
// bounds fitted into the picture with equal scales, as a print does.
void DrawMainSymbol(QPainter& p, TQ5Layout& layout, int width, int height)
{
    const TQ5Symbol* main = layout.Symbols;
    double x1 = main->Xmin, y1 = main->Ymin, x2 = main->Xmax, y2 = main->Ymax;
    if (!(x2 > x1))
        x2 = x1 + 1;
    if (!(y2 > y1))
        y2 = y1 + 1;
    const double scale = std::max((x2 - x1) / (width - 1), (y2 - y1) / (height - 1));
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const double halfW = scale * (width - 1) / 2, halfH = scale * (height - 1) / 2;
    // Layers meet by AND on white where the device can mix, as in a print.
    if (p.paintEngine() && p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(QColor(255, 0, 0));
    TVorGDICanvas canvas(&p, &layout);
    canvas.SetMinMax(cx - halfW, cy - halfH, cx + halfW, cy + halfH, width, height);
    const TVorMatrix identity;
    for (const TVorObject* o = main->GetFirstObject(nullptr); o && o->Length(); o = o->NextObject())
        canvas.DrawObject(o, &identity, 0);
}

int Picture(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const std::string in = argv[2], out = argv[3];
    constexpr int kWidth = 1920, kHeight = 1080;
    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    TQ5Layout layout;
    const auto loadStart = std::chrono::steady_clock::now();
    if (!layout.LoadFile(in, 0) || !layout.Symbols) {
        std::fprintf(stderr, "vorbench: could not read %s\n", in.c_str());
        SetBoxSink(nullptr);
        return 1;
    }
    layout.UpdateBounds();
    const double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    int status = 0;

    auto start = std::chrono::steady_clock::now();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        DrawMainSymbol(p, layout, kWidth, kHeight);
    }
    const QString bmp = QString::fromStdString(out + ".bmp");
    if (!image.save(bmp, "BMP")) {
        std::fprintf(stderr, "vorbench: could not write %s\n", qPrintable(bmp));
        status = 1;
    }
    const double bmpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    {
        QSvgGenerator svg;
        svg.setFileName(QString::fromStdString(out + ".svg"));
        svg.setSize(QSize(kWidth, kHeight));
        svg.setViewBox(QRect(0, 0, kWidth, kHeight));
        QPainter p;
        if (!p.begin(&svg)) {
            std::fprintf(stderr, "vorbench: could not write %s.svg\n", out.c_str());
            status = 1;
        } else {
            p.fillRect(QRect(0, 0, kWidth, kHeight), Qt::white);
            DrawMainSymbol(p, layout, kWidth, kHeight);
            p.end();
        }
    }
    const double svgSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetBoxSink(nullptr);

    const uint64_t records = CountRecords(layout);
    std::printf("load_seconds=%s bmp_seconds=%s svg_seconds=%s objects=%llu "
                "peak_kb=%ld\n",
                Seconds(load).c_str(), Seconds(bmpSeconds).c_str(), Seconds(svgSeconds).c_str(),
                static_cast<unsigned long long>(records), PeakKb());
    return status;
}

template <class T> bool ParseNumber(const char* text, T& value)
{
    const char* end = text + std::strlen(text);
    return std::from_chars(text, end, value).ptr == end;
}

// The options after FILE; false on anything unknown or malformed.
struct Options {
    int width = 1920, height = 1080;
    double zoom = 1;
    int threads = 0; // 0: every processor the process may use
    int frames = 5;
    int layer = -1, datatype = 0;
    int engine = 0;  // 0 scan-beam, 1 clipping library
    int layer2 = -1, datatype2 = 0;
    char op = 0;     // the command's code: '1' or, '2' and, '3' xor, '4' a minus b, '5' b minus a
    bool lua = false;
    std::string out; // the layout saved after a merge or bool
    // The draw's walk: bounded (passes over what adds nothing, ends by a
    // budget) or plain (steps every visible placement).
    bool plainWalk = false;
    // The draw's background.
    bool black = false;
    // Where a draw saves its last picture.
    std::string picture;
    // The fill style of every layer of a draw (-1 solid, 0 to 5 the
    // hatches, 6 hollow), or kOwnStyle.
    static constexpr int kOwnStyle = 99;
    int style = kOwnStyle;
};

bool ParseLayer(const std::string& value, int& layer, int& datatype)
{
    const size_t slash = value.find('/');
    if (!ParseNumber(value.substr(0, slash).c_str(), layer) || layer < 0)
        return false;
    return slash == std::string::npos || (ParseNumber(value.substr(slash + 1).c_str(), datatype) && datatype >= 0);
}

bool ParseOptions(int argc, char** argv, int first, Options& o)
{
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--size") {
            const size_t x = value.find('x');
            if (x == std::string::npos || !ParseNumber(value.substr(0, x).c_str(), o.width) ||
                !ParseNumber(value.substr(x + 1).c_str(), o.height) || o.width < 16 || o.height < 16 ||
                o.width > 16384 || o.height > 16384)
                return false;
        } else if (arg == "--zoom") {
            if (!ParseNumber(value.c_str(), o.zoom) || !(o.zoom >= 1))
                return false;
        } else if (arg == "--threads") {
            if (!ParseNumber(value.c_str(), o.threads) || o.threads < 1 || o.threads > 256)
                return false;
        } else if (arg == "--frames") {
            if (!ParseNumber(value.c_str(), o.frames) || o.frames < 1 || o.frames > 100000)
                return false;
        } else if (arg == "--layer") {
            if (!ParseLayer(value, o.layer, o.datatype))
                return false;
        } else if (arg == "--layer2") {
            if (!ParseLayer(value, o.layer2, o.datatype2))
                return false;
        } else if (arg == "--op") {
            const std::string ops[] = {"or", "and", "xor", "sub", "bsub"};
            const auto at = std::find(std::begin(ops), std::end(ops), value);
            if (at == std::end(ops))
                return false;
            o.op = static_cast<char>('1' + (at - std::begin(ops)));
        } else if (arg == "--walk") {
            if (value != "bounded" && value != "plain")
                return false;
            o.plainWalk = value == "plain";
        } else if (arg == "--background") {
            if (value != "white" && value != "black")
                return false;
            o.black = value == "black";
        } else if (arg == "--picture") {
            o.picture = value;
        } else if (arg == "--fill") {
            const std::string styles[] = {"solid", "horizontal", "vertical", "fdiagonal",
                                          "bdiagonal", "cross", "diagcross", "hollow"};
            const auto at = std::find(std::begin(styles), std::end(styles), value);
            if (at == std::end(styles))
                return false;
            o.style = static_cast<int>(at - std::begin(styles)) - 1;
        } else if (arg == "--out") {
            if (TQ5Layout::GetLayoutFileType(value) == 0)
                return false;
            o.out = value;
        } else if (arg == "--via") {
            if (value != "editor" && value != "lua")
                return false;
            o.lua = value == "lua";
        } else if (arg == "--engine") {
            if (value == "scanbeam")
                o.engine = 0;
            else if (value == "clipper")
                o.engine = 1;
            else
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Narrows the process, and the threads it starts from now on, to its first
// n processors; the merge's worker pool follows the affinity.
void UseCores(int n)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    if (n <= 0 || sched_getaffinity(0, sizeof all, &all) != 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    sched_setaffinity(0, sizeof set, &set);
}

// With VORBENCH_PERF_CTL naming the control fifo of a `perf record
// --control fifo:CTL -D -1`, the profile covers one timed frame alone: the
// first, or the one VORBENCH_PERF_FRAME numbers (1: the first after it).
void PerfControl(int frame, const char* command)
{
    const char* fifo = std::getenv("VORBENCH_PERF_CTL");
    const char* wanted = std::getenv("VORBENCH_PERF_FRAME");
    if (!fifo || !*fifo || frame != (wanted ? std::atoi(wanted) : 0))
        return;
    if (FILE* f = std::fopen(fifo, "w")) {
        std::fputs(command, f);
        std::fclose(f);
    }
}

double FrameMs(TQ6PaintBox& view)
{
    QElapsedTimer timer;
    timer.start();
    view.SetFullRepaint(true);
    // Waits in the event loop as the editor does, without spinning a core
    // the drawing threads need.
    while (view.Painting->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

int Draw(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, 3, o))
        return Usage();
    QTemporaryDir config;
    if (!PrivateConfig(config))
        return 1;
    QApplication app(argc, argv);
    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    TQ5Layout layout;
    if (!layout.LoadFile(argv[2], 0) || !layout.Symbols) {
        std::fprintf(stderr, "vorbench: could not read %s\n", argv[2]);
        SetBoxSink(nullptr);
        return 1;
    }
    layout.UpdateBounds();
    if (o.style != Options::kOwnStyle)
        for (TQ5Layer* layer = layout.Layers; layer; layer = layer->Next)
            layer->FillStyle = static_cast<int8_t>(o.style);
    TQ6PaintBox view;
    view.LockAspect = false;
    view.ShowRulers = false;
    view.ScaleFactor = 1;
    view.Black = o.black;
    view.PixelWidth = view.DrawWidth = o.width;
    view.PixelHeight = view.DrawHeight = o.height;
    view.SetLayout(&layout);
    view.SetActiveSymbol(layout.Symbols);
    view.Painting->SlotCount = o.threads > 0 ? o.threads : std::clamp(QThread::idealThreadCount(), 1, 8);
    view.Painting->BoundedWalk = !o.plainWalk;
    const TQ5Symbol* top = layout.Symbols;
    double w = top->Xmax - top->Xmin, h = top->Ymax - top->Ymin;
    if (!(w > 0))
        w = 1;
    if (!(h > 0))
        h = 1;
    // The box of the symbol widened to the picture's aspect, as a fit does.
    const double aspect = double(o.width) / o.height;
    if (w / h < aspect)
        w = h * aspect;
    else
        h = w / aspect;
    const double cx = (top->Xmin + top->Xmax) / 2, cy = (top->Ymin + top->Ymax) / 2;
    w /= o.zoom;
    h /= o.zoom;
    view.SetMinMax(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2);
    // The first frame allocates the pictures and finds the view's small
    // shapes new.
    const long faults = MinorFaults(), resident = ResidentKb();
    PerfControl(0, "enable\n");
    const double first = FrameMs(view);
    PerfControl(0, "disable\n");
    const long firstFaults = MinorFaults() - faults, firstGrowth = ResidentKb() - resident;
    std::vector<double> runs;
    for (int run = 0; run < o.frames; ++run) {
        PerfControl(run + 1, "enable\n");
        runs.push_back(FrameMs(view));
        PerfControl(run + 1, "disable\n");
    }
    std::sort(runs.begin(), runs.end());
    SetBoxSink(nullptr);
    if (!o.picture.empty() &&
        !(view.Renderer->GetSymbolDC() && view.Renderer->GetSymbolDC()->save(QString::fromStdString(o.picture)))) {
        std::fprintf(stderr, "vorbench: could not write %s\n", o.picture.c_str());
        return 1;
    }
    std::printf("size=%dx%d zoom=%g threads=%d walk=%s objects=%llu first_ms=%.1f first_faults=%ld "
                "first_growth_kb=%ld peak_kb=%ld mapped_kb=%ld\n", o.width, o.height, o.zoom,
                view.Painting->SlotCount, o.plainWalk ? "plain" : "bounded", static_cast<unsigned long long>(CountRecords(layout)), first, firstFaults, firstGrowth,
                PeakKb(), StatusKb("VmSize:"));
    std::printf("ms=%.1f cut=%d spent=%llu short=%d\n", runs[runs.size() / 2], view.ShowsSimplifiedNote() ? 1 : 0,
                static_cast<unsigned long long>(view.Painting->Work()->spent.load()), view.ShowsMemoryNote() ? 1 : 0);
    return 0;
}

// Calls f with the points of each selected polygon, on whole units.
template <class F> void ForEachSelectedPath(const TQ5Symbol* s, F f)
{
    std::vector<double> xy;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        if (!r->IsSelected() || r->Kind() != okPoly)
            continue;
        const auto* poly = static_cast<const TDpPoly*>(r);
        const unsigned n = poly->GetNumPoints();
        xy.resize(2 * size_t{n});
        poly->GetData(xy.data(), n);
        vorclip::Path64 path(n);
        for (unsigned i = 0; i < n; ++i)
            path[i] = {std::llround(xy[2 * i]), std::llround(xy[2 * i + 1])};
        f(path);
    }
}

// Twice the signed area: positive counter-clockwise.
__int128 TwiceArea(const vorclip::Path64& ring)
{
    __int128 twice = 0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        twice += __int128(ring[j].x) * ring[i].y - __int128(ring[i].x) * ring[j].y;
    return twice;
}

// Holes joined into the polygons: the holes of what each polygon covers,
// however its zero-width bridges run (a bridge may go on along a side of
// its hole, the vertex between them being in line).
uint64_t JoinedHoles(const TQ5Symbol* s)
{
    uint64_t holes = 0;
    ForEachSelectedPath(s, [&](const vorclip::Path64& path) {
        vorclip::Paths64 rings;
        if (path.size() < 4 || !vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, {path}, {}, rings))
            return;
        // Outer rings run counter-clockwise, holes clockwise.
        for (const vorclip::Path64& ring : rings)
            if (TwiceArea(ring) < 0)
                ++holes;
    });
    return holes;
}

// The summed area of the selected polygons: the union's area when the
// pieces neither overlap nor leave gaps.
double SelectedArea(const TQ5Symbol* s)
{
    double area = 0;
    ForEachSelectedPath(s, [&](const vorclip::Path64& path) {
        if (!path.empty())
            area += std::fabs(double(TwiceArea(path))) / 2;
    });
    return area;
}

// The editor's settings of a boolean run, the process narrowed to the
// processors of the run.
std::unique_ptr<TQ5Engine> BooleanSettings(const Options& o)
{
    auto engine = std::make_unique<TQ5Engine>();
    engine->PolygonGrid = 1.0;
    engine->AutoBoolean = -1;
    engine->BooleanLib = o.engine;
    FreeBoolEngine();
    UseCores(o.threads);
    return engine;
}

const TQ5Layer* FindLayer(const TQ5Layout& layout, int number, int datatype)
{
    const TQ5Layer* layer = layout.Layers;
    while (layer && !(layer->LayerNumber == number && layer->Datatype == datatype))
        layer = layer->Next;
    return layer;
}

// Reads FILE with the boxes going to standard error and gives the layout,
// which has a top symbol, to `run`; the status is run's, or 1 where the file
// could not be read.
int WithLayout(const char* file, const std::function<int(TQ5Layout&)>& run)
{
    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    int status = 1;
    {
        TQ5Layout layout;
        if (!layout.LoadFile(file, 0) || !layout.Symbols)
            std::fprintf(stderr, "vorbench: could not read %s\n", file);
        else
            status = run(layout);
    }
    SetBoxSink(nullptr);
    return status;
}

// The shapes the placements of the top symbol give layers a and b (b may
// be null), each count stopping just above `limit`.
uint64_t LayerShapes(const TQ5Layout& layout, const TQ5Layer* a, const TQ5Layer* b, uint64_t limit)
{
    const double far = std::numeric_limits<double>::max();
    const TFeedWindow everywhere{-far, -far, far, far};
    uint64_t shapes = 0;
    for (const TQ5Layer* layer : {a, b}) {
        if (!layer)
            continue;
        const uint64_t more = BooleanInputShapes(layout.Symbols, layer->Id, everywhere, limit);
        if (more == kTooDeep)
            return kTooDeep;
        shapes += more;
    }
    return shapes;
}

// The set-up that merge and bool share: the options, a private settings
// folder, the application, the editor's boolean settings and the layout with
// its layer (and the second layer for bool); `run` gets them and gives the
// status.
int BooleanRun(int argc, char** argv, bool twoLayers,
               const std::function<int(const Options&, TQ5Layout&, const TQ5Layer*, const TQ5Layer*)>& run)
{
    Options o;
    if (!ParseOptions(argc, argv, 3, o) || o.layer < 0 || (twoLayers && (o.layer2 < 0 || o.op == 0)))
        return Usage();
    QTemporaryDir config;
    if (!PrivateConfig(config))
        return 1;
    QApplication app(argc, argv);
    const std::unique_ptr<TQ5Engine> engine = BooleanSettings(o);
    const uint64_t limit = BooleanShapeBound();
    const int status = WithLayout(argv[2], [&](TQ5Layout& layout) {
        const TQ5Layer* a = FindLayer(layout, o.layer, o.datatype);
        const TQ5Layer* b = twoLayers ? FindLayer(layout, o.layer2, o.datatype2) : nullptr;
        if (!twoLayers && !a)
            std::fprintf(stderr, "vorbench: no layer %d/%d in %s\n", o.layer, o.datatype, argv[2]);
        else if (twoLayers && (!a || !b || a == b))
            std::fprintf(stderr, "vorbench: no two layers %d/%d and %d/%d in %s\n", o.layer, o.datatype, o.layer2,
                         o.datatype2, argv[2]);
        // Both runs flatten the top symbol first: what the layers they
        // combine expand to is refused as the editor's operations refuse
        // it, before the flattening fills the memory.
        else if (const uint64_t shapes = LayerShapes(layout, a, b, limit); shapes > limit)
            ShowQ6Error(shapes == kTooDeep ? TooDeepToChange() : TooManyBooleanShapes(limit, "symbol"));
        else
            return run(o, layout, a, b);
        return 1;
    });
    FreeBoolEngine();
    return status;
}

// Saves the layout as `--out` asks, if it does; false when that fails.
bool SaveResult(const Options& o, TQ5Layout& layout)
{
    if (o.out.empty() || SaveLayoutAs(layout, o.out))
        return true;
    std::fprintf(stderr, "vorbench: could not write %s\n", o.out.c_str());
    return false;
}

int Merge(int argc, char** argv)
{
    return BooleanRun(argc, argv, false, [](const Options& o, TQ5Layout& layout, const TQ5Layer* layer, const TQ5Layer*) {
        TQ5Symbol* s = layout.Symbols;
        s->UndoList->NewOperation();
        if (!s->Flatten())
            return 1;
        // The flatten leaves what it placed selected: only the layer merges.
        s->DeSelectAll();
        uint64_t shapes = 0;
        for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->GetLayer() == layer->Id) {
                r->Select();
                ++shapes;
            }
        s->Extra().SingleSelected = s->GetObjectList();
        s->EvaluateSelection();
        s->Extra().SingleLayer = layer->Id;
        s->UndoList->NewOperation();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = s->Merge();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("shapes=%llu engine=%s threads=%d\n", static_cast<unsigned long long>(shapes),
                    o.engine ? "clipper" : "scanbeam", o.threads);
        std::printf("seconds=%s polygons=%u holes_joined=%llu area=%.0f\n", Seconds(seconds).c_str(),
                    ok ? s->NumSelected : 0, static_cast<unsigned long long>(ok ? JoinedHoles(s) : 0),
                    ok ? SelectedArea(s) : 0.0);
        return ok && SaveResult(o, layout) ? 0 : 1;
    });
}

// Selects the top-level records of the layer and makes them one group.
TVorObject* GroupLayer(TQ5Symbol* s, int32_t layer, uint64_t& shapes)
{
    s->DeSelectAll();
    shapes = 0;
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (!r->HasFlag(ofMember) && r->GetLayer() == layer) {
            r->Select();
            ++shapes;
        }
    return s->Group();
}

// The points of a record in micrometres, as a script would send them.
std::vector<double> Micrometres(const TVorObject* r)
{
    std::vector<double> xy;
    double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
    if (r->Kind() == okPoly) {
        const auto* poly = static_cast<const TDpPoly*>(r);
        xy.resize(2 * size_t{poly->GetNumPoints()});
        poly->GetData(xy.data(), poly->GetNumPoints());
    } else {
        r->GetObjectBounds(b[0], b[1], b[2], b[3]);
        xy = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
    }
    for (double& v : xy)
        v /= 1000;
    return xy;
}

int Bool(int argc, char** argv)
{
    return BooleanRun(argc, argv, true, [](const Options& o, TQ5Layout& layout, const TQ5Layer* a, const TQ5Layer* b) {
        TQ5Symbol* s = layout.Symbols;
        s->UndoList->NewOperation();
        if (!s->Flatten())
            return 1;
        uint64_t shapesA = 0, shapesB = 0;
        double seconds = 0, area = 0;
        uint64_t polygons = 0;
        bool ok = true;
        if (o.lua) {
            ClearPathSets();
            // The interface subtracts the second set from the first only.
            const bool swap = o.op == '5';
            for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
                const bool inA = r->GetLayer() == a->Id, inB = r->GetLayer() == b->Id;
                if (!inA && !inB)
                    continue;
                const std::vector<double> xy = Micrometres(r);
                (inA != swap ? AddPathToSetA : AddPathToSetB)(static_cast<int>(xy.size() / 2), xy.data());
                ++(inA ? shapesA : shapesB);
            }
            vorclip::Paths64 result;
            const auto start = std::chrono::steady_clock::now();
            switch (o.op) {
            case '1': BooleanMerge(result, false); break;
            case '2': BooleanIntersect(result, false); break;
            case '3': BooleanXor(result, false); break;
            default: BooleanSubtract(result, false); break;
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            polygons = result.size();
            // Set units are a millionth of a micrometre, a thousandth of a
            // database unit.
            for (const vorclip::Path64& p : result)
                area += double(TwiceArea(p)) / 2 / 1e6;
            ClearPathSets();
            if (!o.out.empty()) {
                // The operands make way for the result, in nanometres.
                s->DeSelectAll();
                for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                    if (r->GetLayer() == a->Id || r->GetLayer() == b->Id)
                        r->Select();
                s->EvaluateSelection();
                s->DeleteSelection(false);
                std::vector<double> xy;
                for (const vorclip::Path64& p : result) {
                    xy.clear();
                    for (const vorclip::Point64& q : p) {
                        xy.push_back(double(q.x) / 1000);
                        xy.push_back(double(q.y) / 1000);
                    }
                    benchrec::Stored(s->AddPoly(xy.data(), static_cast<uint32_t>(p.size()), a->Id).Record());
                }
            }
        } else {
            const bool grouped = GroupLayer(s, a->Id, shapesA) && GroupLayer(s, b->Id, shapesB);
            // The second group moved the first: both are found by their
            // members' layer.
            TVorObject *groupA = nullptr, *groupB = nullptr;
            for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                if (r->Kind() == okGroup && r->NextObject())
                    (r->NextObject()->GetLayer() == a->Id ? groupA : groupB) = r;
            if (!grouped || !groupA || !groupB) {
                std::fprintf(stderr, "vorbench: each layer needs two shapes or more\n");
                return 1;
            }
            s->DeSelectAll();
            groupA->Select();
            groupB->Select();
            s->EvaluateSelection();
            s->Extra().SingleSelected = groupA;
            s->Extra().SingleLayer = a->Id;
            s->UndoList->NewOperation();
            const auto start = std::chrono::steady_clock::now();
            switch (o.op) {
            case '2': ok = s->Intersect(); break;
            case '3': ok = s->XOR(); break;
            case '4': ok = s->Subtract(); break;
            default: ok = s->Boolean(o.op); break;
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            polygons = ok ? s->NumSelected : 0;
            area = ok ? SelectedArea(s) : 0;
        }
        static const char* const names[] = {"or", "and", "xor", "sub", "bsub"};
        std::printf("shapes=%llu+%llu op=%s via=%s engine=%s threads=%d\n", static_cast<unsigned long long>(shapesA),
                    static_cast<unsigned long long>(shapesB), names[o.op - '1'], o.lua ? "lua" : "editor",
                    o.lua ? "clipper" : o.engine ? "clipper" : "scanbeam", o.threads);
        std::printf("seconds=%s polygons=%llu area=%.0f\n", Seconds(seconds).c_str(),
                    static_cast<unsigned long long>(polygons), area);
        return ok && SaveResult(o, layout) ? 0 : 1;
    });
}

int Flatten(char** argv)
{
    return WithLayout(argv[2], [](TQ5Layout& layout) {
        TQ5Symbol* s = layout.Symbols;
        s->UndoList->NewOperation();
        // What the bound weighs the flatten at, and the address space it
        // really maps on top of what the process mapped before (what an
        // address-space limit counts), both in kB.
        const uint64_t estimate = TFlattenCount(&layout, TFlattenReach::Symbol).Need(s).bytes;
        const long mapped = StatusKb("VmSize:");
        const auto start = std::chrono::steady_clock::now();
        if (!s->Flatten())
            return 1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("seconds=%s records=%llu peak_kb=%ld estimate_kb=%llu mapped_kb=%ld\n", Seconds(seconds).c_str(),
                    static_cast<unsigned long long>(s->Records().Count()), PeakKb(),
                    static_cast<unsigned long long>(estimate / 1024), StatusKb("VmPeak:") - mapped);
        return 0;
    });
}

int Export(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, 4, o))
        return Usage();
    QCoreApplication app(argc, argv);
    const std::string out = argv[3];
    return WithLayout(argv[2], [&](TQ5Layout& layout) {
        const TQ5Layer* layer = o.layer >= 0 ? FindLayer(layout, o.layer, o.datatype) : layout.Layers;
        if (!layer) {
            std::fprintf(stderr, "vorbench: no layer to export in %s\n", argv[2]);
            return 1;
        }
        TKtFileDialog dialog(nullptr);
        dialog.FileName = out;
        if (!layout.ExportLayer(&dialog, layer->Id)) {
            std::fprintf(stderr, "vorbench: could not write %s\n", out.c_str());
            return 1;
        }
        return 0;
    });
}

} // namespace

int main(int argc, char** argv)
{
    // As the editor does, before any thread allocates.
    FitAllocatorToBound();
    if (const int status = KtDeveloperOptions(argc, argv, "vorbench", kUsage,
                                              {"--empty", "--size", "--zoom", "--threads", "--frames", "--layer",
                                               "--engine", "--layer2", "--op", "--via", "--after", "--keep", "--walk", "--fill",
                                               "--background", "--picture", "--out"});
        status >= 0)
        return status;
    SetDialogHook([](const char* entry, void*) {
        return std::strcmp(entry, "DoDxfOptionsDlg") == 0 || std::strcmp(entry, "DoTapDlg") == 0 ||
               std::strcmp(entry, "DoGerberDlg") == 0 || std::strcmp(entry, "DoEmkOptionsDlg") == 0 ||
               std::strcmp(entry, "DoPostscriptDlg") == 0;
    });
    if (argc >= 3 && std::strcmp(argv[1], "draw") == 0)
        return Draw(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "export") == 0)
        return Export(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "merge") == 0)
        return Merge(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "bool") == 0)
        return Bool(argc, argv);
    const bool after = (argc == 5 || argc == 6) && std::strcmp(argv[3], "--after") == 0 &&
                       (argc == 5 || std::strcmp(argv[5], "--keep") == 0);
    const bool read = (argc == 3 || after) && std::strcmp(argv[1], "read") == 0;
    const bool write = argc == 4 && std::strcmp(argv[1], "write") == 0;
    const bool convert = write || (argc == 4 && std::strcmp(argv[1], "convert") == 0);
    if (argc == 3 && std::strcmp(argv[1], "flatten") == 0) {
        QCoreApplication app(argc, argv);
        return Flatten(argv);
    }
    if (argc == 4 && std::strcmp(argv[1], "picture") == 0)
        return Picture(argc, argv);
    if (!read && !convert)
        return Usage();
    const std::string in = argv[2];
    const std::string out = convert ? argv[3] : std::string();
    if (convert && TQ5Layout::GetLayoutFileType(out) == 0) {
        std::fprintf(stderr, "vorbench: unknown output file type: %s\n", out.c_str());
        return 2;
    }

    // A picture in a layout is read on a reader thread through Qt's image
    // support, which must find an application object and outlive the
    // layout: without one, Qt's teardown at exit frees what the thread made.
    QCoreApplication app(argc, argv);
    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    int status = 0;
    uint64_t records = 0;
    double seconds = 0;
    // The read's growth: the peak less what the process held before it.
    long before = 0;
    std::unique_ptr<TQ5Layout> first;
    if (after) {
        first = std::make_unique<TQ5Layout>();
        if (!first->LoadFile(argv[4], 0)) {
            std::fprintf(stderr, "vorbench: could not read %s\n", argv[4]);
            return 1;
        }
        if (argc == 5)
            first.reset();
        // The peak from here on.
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
    }
    {
        // Timed from the load (for write: from the save) to the end of the save;
        // freeing the layout is left out.
        before = ResidentKb();
        auto start = std::chrono::steady_clock::now();
        TQ5Layout layout;
        if (read && in == "--empty") {
            // Nothing read: the process and an empty layout only.
        } else if (!layout.LoadFile(in, 0)) {
            std::fprintf(stderr, "vorbench: could not read %s\n", in.c_str());
            status = 1;
        } else {
            records = CountRecords(layout);
            if (layout.Incomplete)
                status = 1;
            if (convert) {
                // The save alone: its file is synced before the save returns.
                if (write)
                    start = std::chrono::steady_clock::now();
                if (!SaveLayoutAs(layout, out)) {
                    std::fprintf(stderr, "vorbench: could not write %s\n", out.c_str());
                    status = 1;
                }
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    SetBoxSink(nullptr);

    char figure[32];
    const auto end = std::to_chars(figure, figure + sizeof figure, seconds, std::chars_format::fixed, 3).ptr;
    const long peak = after ? StatusKb("VmHWM:") : PeakKb();
    std::printf("seconds=%.*s objects=%llu peak_kb=%ld growth_kb=%ld\n", static_cast<int>(end - figure), figure,
                static_cast<unsigned long long>(records), peak, before > 0 ? peak - before : 0);
    return status;
}
