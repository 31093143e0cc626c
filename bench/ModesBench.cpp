// Times the mouse moves of two drags through the view's mouse handler, each
// with the overlay drawn as the view draws it after a move: an arrow-mode
// move of 100 selected rectangles among 100,000 with object snapping on,
// and a node drag on a polygon of 10,000 points. Prints the mean and the
// worst time of 200 moves; a frame at 60 Hz is 16 ms.

#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/modes/ModeArrow.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "BenchStored.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMoves = 200;
constexpr int kPixels = 1000;

struct Bench {
    TQ5Engine engine;
    TQ5Grid grid;
    TQ5Layout layout;
    TQ6PaintBox view;
    TQ5MouseHandler handler;
    TQ5Symbol* s = nullptr;
    int snapped = 0;
    int dragging = 0;   // moves that showed the mode's temporary object

    Bench()
    {
        grid.GridSizeX = grid.GridSizeY = grid.SnapStepX = grid.SnapStepY = 1000;
        engine.SetGrid(&grid);
        layout.AddLayer(1, 0, u"");
        layout.CurrentLayer = layout.Layers;
        view.resize(kPixels, kPixels);
        view.ScaleFactor = 1;
        view.ShowRulers = false;
        view.PixelWidth = view.PixelHeight = view.DrawWidth = view.DrawHeight = kPixels;
        // The overlay is drawn as on screen; the layer picture is not.
        view.Renderer->PrepareDrawing(kPixels, kPixels, 1);
        view.PaintSuspended = true;
        view.Grid = &grid;
        view.SetLayout(&layout);
        view.SetMouseHandler(&handler);
        engine.SetActiveView(&view);
        s = layout.GetActiveSymbol();
    }
    ~Bench()
    {
        engine.SetActiveView(nullptr);
        view.SetLayout(nullptr);
    }
    void World(double* raw, double* snapped, int x, int y)
    {
        raw[0] = view.DPtoX(x);
        raw[1] = view.DPtoY(y);
        grid.Snap(raw[0], raw[1], snapped[0], snapped[1]);
    }
    // One move as the view makes it: the world points, the handler, and the
    // overlay with the mode's temporary object.
    void Move(int x, int y)
    {
        World(view.MouseWorld, view.SnappedMouse, x, y);
        if (!view.Renderer->BeginOverlay(true))
            std::abort();
        view.InPaint = true;
        handler.MouseMove(handler.LeftDown ? ssLeft : 0, x, y);
        handler.DrawTempObject();
        view.InPaint = false;
        view.Renderer->EndOverlay();
        view.Renderer->UpdateOverlay();
    }
    void Down(int x, int y)
    {
        World(view.PressWorld, view.SnappedPress, x, y);
        handler.MouseDown(mbLeft, ssLeft, x, y);
    }
    void Up(int x, int y)
    {
        World(view.ReleaseWorld, view.SnappedRelease, x, y);
        handler.MouseUp(mbLeft, 0, x, y);
    }
    // The arrow mode's move was put onto another object's node: off the
    // grid, which has a 1 um step.
    bool Snapped() const
    {
        const auto* arrow = static_cast<const TModeArrow*>(handler.Mode(emArrow));
        return engine.GetEditMode() == emArrow && arrow &&
               (std::fmod(arrow->Dx, 1000) != 0 || std::fmod(arrow->Dy, 1000) != 0);
    }
    // Presses at (x, y), times kMoves moves along a circle around it and
    // releases where it pressed.
    void TimeDrag(const char* what, int x, int y)
    {
        Move(x, y);
        Down(x, y);
        std::vector<double> ms;
        QElapsedTimer timer;
        for (int i = 1; i <= kMoves; ++i) {
            const double a = 2 * std::numbers::pi * i / kMoves;
            const int mx = x + static_cast<int>(std::lround(40 * std::sin(a)));
            const int my = y + static_cast<int>(std::lround(40 * (1 - std::cos(a))));
            timer.start();
            Move(mx, my);
            ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            snapped += Snapped();
            dragging += handler.TempActive;
        }
        Up(x, y);
        double sum = 0;
        for (double m : ms)
            sum += m;
        std::printf("%-58s mean %8.3f ms   worst %8.3f ms\n", what, sum / kMoves, *std::max_element(ms.begin(), ms.end()));
    }
};

// Rectangles offer no snap nodes of their own, so each carries a snap node
// at its lower-left corner: the selection is 100 rectangles with their 100
// nodes, the rest 99,900 of each. With `reach` the others lie on the whole
// field, so that a few are near the selection and the search for a snap
// ends early; without, none is within reach and every move compares each
// selected node with every other node.
void ArrowDrag(bool reach)
{
    Bench b;
    b.engine.SnapObjects = true;
    b.engine.SetEditMode(emArrow);
    // 100,000 rectangles of 1 to 5 um on a field of 4 x 4 mm; the view shows
    // its lower-left 100 um, where the first 100 are selected.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(reach ? 0 : 200000, 4e6), size(1000, 5000), near(0, 90000);
    alignas(8) uint64_t words[16];
    for (int i = 0; i < 100000; ++i) {
        std::fill(std::begin(words), std::end(words), 0);
        auto* r = reinterpret_cast<TDpRect*>(words);
        const bool selected = i < 100;
        const double x = std::round(selected ? near(random) : at(random));
        const double y = std::round(selected ? near(random) : at(random));
        r->Assign(x, y, x + std::round(size(random)), y + std::round(size(random)), 1);
        benchrec::Stored(b.s->AddObject(vorrec::Build([r = r] { return r; })).Record());
        TVorObject* node = b.s->AddSnapNode(x, y, 0, 1).Record();
        if (selected) {
            node->Select();
            b.s->Records().Object(b.s->Records().Offset(node) - r->Length())->Select();
        }
    }
    b.s->EvaluateSelection();
    b.view.ApplyWindow(0, 0, 100000, 100000);
    const TQ5SymbolExtra& selection = b.s->CExtra();
    const double cx = (selection.SelXmin + selection.SelXmax) / 2, cy = (selection.SelYmin + selection.SelYmax) / 2;
    b.TimeDrag(reach ? "arrow drag, 100 of 100,000 rectangles, object snapping"
                     : "the same, no other node within snapping reach",
               b.view.XtoDP(cx), b.view.YtoDP(cy));
    std::printf("%-58s %d of %d moves\n", "  moves that snapped to another node", b.snapped, kMoves);
}

void NodeDrag()
{
    Bench b;
    b.engine.SetEditMode(emNodes);
    // A digitised curve: 10,000 points around (50 um, 50 um), on a radius of
    // 45 um with a ripple of 1 um.
    constexpr unsigned n = 10000;
    std::vector<double> xy(2 * n);
    for (unsigned i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n, r = 45000 + 1000 * std::sin(40 * a);
        xy[2 * i] = std::round(50000 + r * std::cos(a));
        xy[2 * i + 1] = std::round(50000 + r * std::sin(a));
    }
    std::vector<uint64_t> words(TDpPoly::RecordLength(n) + 1, 0);
    reinterpret_cast<TDpPoly*>(words.data())->Assign(xy.data(), n, 1);
    b.s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(words.data())] { return r; })).Record()->Select();
    b.s->EvaluateSelection();
    b.view.ApplyWindow(0, 0, 100000, 100000);
    // Node 0 at (95 um, 50 um).
    const int x = b.view.XtoDP(xy[0]), y = b.view.YtoDP(xy[1]);
    b.Move(x, y);
    b.Down(x, y);
    b.Up(x, y);
    b.TimeDrag("node drag, one node of a 10,000-point polygon", x, y);
    std::printf("%-58s %d of %d moves\n", "  moves that showed the dragged polygon", b.dragging, kMoves);
}

} // namespace

static const char* const kUsage =
    "Usage: bench_modes [arrow|nodes]\n"
    "The mouse moves of an arrow drag among 100,000 rectangles and of a node\n"
    "drag on a 10,000-point polygon.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_modes", kUsage); status >= 0)
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "arrow" or "nodes" runs one of the drags.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only != "nodes") {
        ArrowDrag(true);
        ArrowDrag(false);
    }
    if (only != "arrow")
        NodeDrag();
    return 0;
}
