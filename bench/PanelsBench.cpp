// The side panels on large layouts: one scroll step of the object list of a
// symbol with 1,000,000 records (the layout's refill of at most 100 rows
// plus a paint), and one paint of the symbol tree of 10,000 symbols after
// its rows were dropped (the rebuild walks the expanded tree). A user
// notices about 20 ms.
//     bench_panels
// prints milliseconds per step and per paint. With `--placements N` it
// times instead Expand all and one paint of a main symbol holding N
// placements of 50 standard cells, where nothing multiplies, and says
// whether the panel refused it (run it under `prlimit --as=...` to see the
// bound follow the memory).

#include "BenchKeptBoxes.h"
#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6ObjectPanel.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/Q6SymbolPanel.h"
#include "BenchStored.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A layout with its engine and view, wired together so that the panels have a document to show.
// Members are destroyed in reverse order, so the grid, declared first, outlives the engine and the
// view that were given its address.
struct Shown {
    TQ5Grid grid;
    TQ5Engine engine;
    TQ5Layout layout;
    TQ6PaintBox view;
    Shown()
    {
        engine.SetGrid(&grid);
        layout.AddFirstLayer();
        // Suspended before the window and the layout are set. The window spans 100,000 units on
        // 1,000 pixels, thus 100 units to a pixel.
        view.PaintSuspended = true;
        view.PixelWidth = view.PixelHeight = 1000;
        view.ApplyWindow(0, 0, 100000, 100000);
        view.Grid = &grid;
        view.SetLayout(&layout);
        engine.SetActiveView(&view);
    }
    ~Shown()
    {
        // The destructor's body runs before any member is destroyed, so the engine lets go of the
        // view and the view of the layout while all of them still exist.
        engine.SetActiveView(nullptr);
        view.SetLayout(nullptr);
    }
};

// Fills the main symbol with a million boxes, then averages 100 scroll steps. Filling, building
// the panel and the first FillObjectView(0) all happen before the clock starts.
void ObjectList()
{
    Shown s;
    TQ5Symbol* main = s.layout.Symbols;
    // Undo recording is off, so the million additions are not recorded as undo steps.
    main->UndoList.SetRecording(false);
    // One zeroed buffer serves for every record: Assign overwrites it on each turn and AddObject
    // is handed its address. Box i spans x from i to i + 1000, so neighbours overlap almost
    // wholly.
    std::vector<uint64_t> w(8, 0);
    for (int i = 0; i < 1000000; ++i) {
        reinterpret_cast<TDpRect*>(w.data())->Assign(i, 0, i + 1000, 1000, 0);
        benchrec::Stored(main->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record());
    }
    TQ6ObjectPanel panel;
    auto* bar = new QScrollBar(Qt::Vertical, &panel);
    panel.SetScrollBar(bar);
    panel.ObjectImages = TQ6ObjectPanel::MakeKindImages(Qt::black);
    panel.SetShowNumbers(true);
    panel.resize(260, 700);
    // Ties a change of the panel's position to the layout's refill. It must be set before the
    // timed loop, or the steps would measure painting without the refill. The panel dies before
    // the layout captured here by reference.
    panel.OnPosChange = [&s](QObject*, int) { s.layout.FillObjectView(-1); };
    s.layout.ObjectView = &panel;
    s.layout.FillObjectView(0);
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    const int steps = 100;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        // Positions run from 0 to 1000. As 37 and 1001 share no factor, the 100 steps all differ:
        // 0, 37, 74 and so on to 999 at step 27, then 35 at step 28.
        panel.Scroll(TQ6ObjectPanel::scTrack, (i * 37) % 1001);
        panel.render(&image);
    }
    const double perStep = Ms(std::chrono::steady_clock::now() - start) / steps;
    std::printf("object list, 1,000,000 records: %.2f ms per scroll step (refill + paint)\n", perStep);
    // The panel is a local declared after the layout and is destroyed first, so the layout must
    // drop its pointer here.
    s.layout.ObjectView = nullptr;
}

// The symbol panel as a side bar shows it: 260 x 700 with its scroll bar.
void Shape(TQ6SymbolPanel& panel)
{
    auto* bar = new QScrollBar(Qt::Vertical, &panel);
    panel.SetScrollBar(bar);
    panel.resize(260, 700);
}

// Builds a tree of two levels and times the panel twice over the same scroll positions, first as a
// tree with everything expanded, then as a flat list.
void SymbolTree()
{
    Shown s;
    TQ5Layout& layout = s.layout;
    TQ5Symbol* main = layout.Symbols;
    // 100 cells under the main symbol, each placing 99 leaves of its own.
    std::vector<uint64_t> w(TDpSymbol::kLength + 1, 0);
    const TVorMatrix m;
    // Adds one placement of child to parent through the shared buffer, with the same matrix each
    // time, since only the hierarchy matters here and not where the cells lie.
    auto place = [&](TQ5Symbol* parent, TQ5Symbol* child) {
        parent->UndoList.SetRecording(false);
        reinterpret_cast<TDpSymbol*>(w.data())->Assign(child->Index, &m);
        benchrec::Stored(parent->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record());
    };
    // Indices are handed out in order: 100 cells and 100 x 99 leaves take 1 to 10,000, which
    // leaves index at 10,001, the number printed.
    int index = 1;
    for (int i = 0; i < 100; ++i) {
        TQ5Symbol* cell = layout.AddSymbol(index++, "Cell" + std::to_string(i));
        place(main, cell);
        for (int k = 0; k < 99; ++k) {
            TQ5Symbol* leaf = layout.AddSymbol(index++, "Leaf" + std::to_string(i) + "_" + std::to_string(k));
            place(cell, leaf);
        }
        // Each cell's list is brought up to date once its 99 leaves are placed, and the main
        // symbol's after all cells, so the work goes from the bottom up.
        benchrec::Done(cell->UpdateSubsymbolList());
    }
    benchrec::Done(main->UpdateSubsymbolList());
    TQ6SymbolPanel panel;
    Shape(panel);
    panel.Expand();
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    // A first paint outside the clock keeps one-time costs out of the average; the list gets the
    // same below.
    panel.render(&image);
    const int paints = 50;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < paints; ++i) {
        panel.Scroll(TQ6SymbolPanel::scTrack, (i * 37) % 1001);
        panel.render(&image);
    }
    const double tree = Ms(std::chrono::steady_clock::now() - start) / paints;
    // Read while the panel still shows the tree; after SetTree(false) the count would be the
    // list's.
    const int rows = panel.ItemCount();
    panel.SetTree(false);
    panel.render(&image);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < paints; ++i) {
        panel.Scroll(TQ6SymbolPanel::scTrack, (i * 37) % 1001);
        panel.render(&image);
    }
    const double list = Ms(std::chrono::steady_clock::now() - start) / paints;
    std::printf("symbol tree, %d symbols, %d rows: %.2f ms per paint (rebuild + paint); list: %.2f ms\n", index,
                rows, tree, list);
}

// Times opening a main symbol with n placements of 50 cells that place nothing themselves, so the
// rows grow with n alone.
void Placements(int64_t n)
{
    Shown s;
    TQ5Layout& layout = s.layout;
    TQ5Symbol* main = layout.Symbols;
    main->UndoList.SetRecording(false);
    std::vector<TQ5Symbol*> cells;
    for (int i = 0; i < 50; ++i)
        cells.push_back(layout.AddSymbol(i + 1, "Cell" + std::to_string(i)));
    std::vector<uint64_t> w(TDpSymbol::kLength + 1, 0);
    TVorMatrix m;
    for (int64_t i = 0; i < n; ++i) {
        // Placements fill rows of 2000. For i = 4321 the offset is 321 x 1000 = 321,000 across and
        // 2 x 2000 = 4,000 up, and the cell is cells[21], whose index is 22.
        m.dx = double(i % 2000) * 1000;
        m.dy = double(i / 2000) * 2000;
        reinterpret_cast<TDpSymbol*>(w.data())->Assign(cells[size_t(i % 50)]->Index, &m);
        // A null record ends the run before the box sink is set, so this return has nothing to
        // undo.
        if (!main->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record()) {
            std::printf("%lld placements could not be made\n", static_cast<long long>(n));
            return;
        }
    }
    benchrec::Done(main->UpdateSubsymbolList());
    TKeptBoxes boxes;
    // Keeps what the panel says in boxes.texts, to be printed after the timings.
    SetBoxSink(&boxes);
    TQ6SymbolPanel panel;
    Shape(panel);
    panel.Collapse();
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    // Asked before Expand adds its rows, because the bound depends on memory.
    const int64_t most = TQ6SymbolPanel::MaxRows();
    auto start = std::chrono::steady_clock::now();
    panel.Expand();
    // Inside the timed span, so that any row building left until the rows are asked for counts as
    // part of opening.
    panel.Rows();
    const double open = Ms(std::chrono::steady_clock::now() - start);
    start = std::chrono::steady_clock::now();
    panel.Scroll(TQ6SymbolPanel::scTrack, 500);
    panel.render(&image);
    const double paint = Ms(std::chrono::steady_clock::now() - start);
    std::printf("symbol tree, %lld placements: Expand all %.0f ms, %d rows, a paint %.0f ms; the panel holds at most "
                "%lld rows\n",
                static_cast<long long>(n), open, panel.ItemCount(), paint, static_cast<long long>(most));
    // The sink is a local object, so it is taken out before the function ends.
    SetBoxSink(nullptr);
    for (const std::string& text : boxes.texts)
        std::printf("    the panel said: %s\n", text.c_str());
}

} // namespace

static const char* const kUsage =
    "Usage: bench_panels [--placements N]\n"
    "A scroll step of the object list of 1,000,000 records and a paint of a\n"
    "symbol tree of 10,000 symbols; or Expand all of a symbol of N placements.\n";

int main(int argc, char** argv)
{
    // A status of 0 or more is the exit code; a negative one means carry on.
    if (const int status = KtDeveloperOptions(argc, argv, "bench_panels", kUsage, {"--placements"}); status >= 0)
        return status;
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--placements") == 0) {
        char* end = nullptr;
        const long long n = std::strtoll(argv[2], &end, 10);
        // Text after the digits leaves end short of the terminator, so 50k is refused. An empty
        // argument gives 0 and a number too large for long long is clamped to its maximum; both
        // fall outside the range.
        if (!end || *end != 0 || n < 1 || n > 100000000) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        Placements(n);
        return 0;
    }
    ObjectList();
    SymbolTree();
    return 0;
}
