#include "common/LineRule.h"
#include "common/TestSupport.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"
#include "core/view/LayerStyle.h"
#include "core/view/OutlineFill.h"
#include "core/view/Q5Background.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "foundation/MemoryReserve.h"
#include "foundation/PainterThreads.h"
#include "tests/common/BoxTexts.h"
#include "tests/common/GdsBytes.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

int CountColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// A star of n points about (50, 50), its radii alternating between `outer`
// and 22: every point lies more than four pixels from the one before.
std::vector<double> Star(int n, double outer)
{
    std::vector<double> xy;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::acos(-1.0) * i / n, r = i % 2 ? 22 : outer;
        xy.push_back(std::round(50 + r * std::cos(a)));
        xy.push_back(std::round(50 + r * std::sin(a)));
    }
    return xy;
}

// A layout with layers shown in a 100 x 100 view of the world 0..100 nm.
class Drawing : public testing::Test {
protected:
    // Layers belong to the layout; they are kept in the order added.
    void AddLayer(int id, int32_t colour, int8_t fillStyle = -1, int32_t lineColour = -1)
    {
        auto* layer = new TQ5Layer(id, id, 0, "", colour, lineColour == -1 ? colour : lineColour, fillStyle, 0, false);
        if (!lastLayer_)
            layout_.Layers = layer;
        else
            lastLayer_->Next = layer;
        lastLayer_ = layer;
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    // As a reader stores a file's records: the hierarchies drawn here may be
    // as deep as a hostile file's.
    void Add(TQ5Symbol* symbol, TVorObject* record)
    {
        const TQ5Layout::TReadScope asRead(symbol->Layout);
        ASSERT_NE(symbol->AddObject(vorrec::Build([r = record] { return r; })).Record(), nullptr);
    }
    void AddRect(double x1, double y1, double x2, double y2, int layer, TQ5Symbol* symbol = nullptr)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(x1, y1, x2, y2, layer);
        Add(symbol ? symbol : Main(), r);
    }
    void AddInstance(TQ5Symbol* into, int index, double dx, double dy)
    {
        AddInstance(into, index, TVorMatrix(1, 0, 0, 1, dx, dy));
    }
    void AddInstance(TQ5Symbol* into, int index, const TVorMatrix& m)
    {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpSymbol();
        r->Assign(index, &m);
        Add(into, r);
    }
    // A label of the text on the layer at (x, y), level and unmagnified.
    void AddLabel(TQ5Symbol* into, double x, double y, const char16_t* text, int layer)
    {
        alignas(8) uint64_t words[32] = {};
        auto* label = new (words) TDpSnapNode();
        label->AssignLabel(x, y, 0, text, 1, layer);
        Add(into, label);
    }
    void AddParameter(TQ5Symbol* into, const char16_t* name, double value)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpParameter();
        r->Assign(name, value, 0, 100);
        Add(into, r);
    }
    // columns x rows elements at (x0, y0) with the given pitches.
    void AddArray(TQ5Symbol* into, int index, int columns, int rows, double x0, double y0, double px, double py,
                  double magnification = 1, double angle = 0)
    {
        AddSteppedArray(into, index, columns, rows, x0, y0, px, 0, 0, py, magnification, angle);
    }
    // Element (i, j) at (x0, y0) + i * (rx, ry) + j * (cx, cy).
    void AddSteppedArray(TQ5Symbol* into, int index, int columns, int rows, double x0, double y0, double cx,
                         double cy, double rx, double ry, double magnification = 1, double angle = 0)
    {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpArray();
        r->Assign(index, columns, rows, x0, y0, x0 + columns * cx, y0 + columns * cy, x0 + rows * rx, y0 + rows * ry,
                  magnification, angle);
        Add(into, r);
    }
    // Symbols 1..levels: symbol `levels` holds a box of `side` on each
    // layer given, every other an n x n array of the next at pitch
    // `pitch` (times `stretch` per level further down); the main symbol
    // places symbol 1 at (x, y).
    void AddPile(int levels, int n, double side, double pitch, double stretch, std::vector<int> layers, double x = 0,
                 double y = 0)
    {
        std::vector<double> pitches;
        for (double step = pitch; static_cast<int>(pitches.size()) + 1 < levels; step *= stretch)
            pitches.push_back(step);
        AddPile(pitches, n, side, layers, x, y);
    }
    // The same with the pitch of each level given, the top's first.
    void AddPile(const std::vector<double>& pitches, int n, double side, const std::vector<int>& layers,
                 double x = 0, double y = 0)
    {
        std::vector<TQ5Symbol*> cells;
        for (size_t i = 1; i <= pitches.size() + 1; ++i)
            cells.push_back(layout_.AddSymbol(static_cast<int>(i), "L" + std::to_string(i)));
        for (const int l : layers)
            AddRect(0, 0, side, side, l, cells.back());
        for (size_t i = 0; i < pitches.size(); ++i)
            AddArray(cells[i], static_cast<int>(i) + 2, n, n, 0, 0, pitches[i], pitches[i]);
        AddInstance(Main(), 1, x, y);
    }
    // Six cells of a few shapes on layers 1 to `layers`, each placing later
    // ones (no cell places itself) turned, mirrored and magnified, alone or
    // in arrays of turned and magnified elements whose pitches are a few
    // pixels, so that elements overlap and the same places are met by many
    // ways. With `slanted`, the arrays' steps are slanted and some cells
    // hold connection points, whose markers reach beyond their bounds.
    void AddRandomHierarchy(unsigned seed, int layers, bool slanted)
    {
        const TVorMatrix turns[] = {{1, 0, 0, 1, 0, 0},  {0, 1, -1, 0, 0, 0}, {1, 0, 0, -1, 0, 0},
                                    {2, 0, 0, 2, 0, 0},  {0, -0.5, 0.5, 0, 0, 0}, {-1.5, 0, 0, 1.5, 0, 0},
                                    {0.8, 0.6, -0.6, 0.8, 0, 0}};
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> at(-5, 40), size(0.2, 25), slant(-6, 6);
        constexpr int kCells = 6;
        std::vector<TQ5Symbol*> cells;
        for (int i = 1; i <= kCells; ++i)
            cells.push_back(layout_.AddSymbol(i, "C" + std::to_string(i)));
        for (int i = 1; i <= kCells; ++i) {
            TQ5Symbol* cell = cells[static_cast<size_t>(i - 1)];
            for (int k = 0, shapes = 1 + static_cast<int>(random() % 4); k < shapes; ++k) {
                const double x = at(random), y = at(random);
                AddRect(x, y, x + size(random), y + size(random), 1 + static_cast<int>(random() % layers), cell);
            }
            if (slanted && random() % 3 == 0) {
                alignas(8) uint64_t words[64] = {};
                auto* node = new (words) TDpSnapNode();
                node->Assign(at(random), at(random), 45, 1);
                Add(cell, node);
            }
            for (int k = 0, placements = i < kCells ? 1 + static_cast<int>(random() % 3) : 0; k < placements; ++k) {
                const int index = i + 1 + static_cast<int>(random() % static_cast<unsigned>(kCells - i));
                if (random() % 2) {
                    double a, b, c, d, dx, dy;
                    turns[random() % std::size(turns)].GetData(a, b, c, d, dx, dy);
                    AddInstance(cell, index, TVorMatrix(a, b, c, d, at(random) / 2, at(random) / 2));
                    continue;
                }
                const double angles[] = {0, 90, 180, 270, 30};
                const double magnifications[] = {1, -1, 2, 0.5, -0.7};
                const int columns = 1 + static_cast<int>(random() % 5), rows = 1 + static_cast<int>(random() % 5);
                const double x0 = at(random) / 4, y0 = at(random) / 4;
                const double px = 1 + static_cast<int>(random() % 6), py = 1 + static_cast<int>(random() % 6);
                const double m = magnifications[random() % 5], angle = angles[random() % 5];
                if (slanted)
                    AddSteppedArray(cell, index, columns, rows, x0, y0, slant(random), slant(random) / 3,
                                    slant(random) / 3, slant(random), m, angle);
                else
                    AddArray(cell, index, columns, rows, x0, y0, px, py, m, angle);
            }
        }
    }
    // Layouts of many borders, short and long, on big and small layers: a
    // pile of arrays whose places never repeat, and a hierarchy of turned,
    // mirrored and magnified placements and arrays with slanted steps,
    // placed by the symbol shown, also turned and mirrored.
    struct BordersCase {
        const char* name;
        std::function<void()> build;
    };
    std::vector<BordersCase> BordersCases()
    {
        const auto layers = [this] {
            ClearLayout();
            AddLayer(1, 0x0000C0, -1, 0x00FF00);
            AddLayer(2, 0x00A000, 2);
            AddLayer(3, 0x500000, 6, 0x0060FF);
        };
        return {{"pile",
                 [this, layers] {
                     layers();
                     AddPile({4.1, 2.7, 3.3}, 6, 12, {1, 2, 3}, 5, 5);
                 }},
                {"hierarchy", [this, layers] {
                     layers();
                     AddRandomHierarchy(3, 3, true);
                     AddInstance(Main(), 1, TVorMatrix(0, 1, 1, 0, 30, 10));
                     // Magnified: its frame is drawn in the frame's pen.
                     AddInstance(Main(), 2, TVorMatrix(2, 0, 0, 2, 5, 40));
                     AddArray(Main(), 2, 4, 3, 10, 20, 17, 13, -1, 90);
                     AddSteppedArray(Main(), 3, 5, 4, 60, 5, 9, 2, -3, 11, 1.5, 30);
                 }}};
    }
    // An empty layout, no layers, no view.
    void ClearLayout()
    {
        view_.reset();
        layout_.Clear();
        lastLayer_ = nullptr;
        shown_ = nullptr;
    }
    // Labels of layer 1 at (x, y) alone, painted.
    QImage PaintLabels(const std::vector<std::pair<double, const char16_t*>>& labels, double y)
    {
        ClearLayout();
        AddLayer(1, 0x0000FF);
        for (const auto& [x, text] : labels) {
            alignas(8) uint64_t words[32] = {};
            auto* label = new (words) TDpSnapNode();
            label->AssignLabel(x, y, 0, text, 1, 1);
            Add(Main(), label);
        }
        return Paint(false);
    }
    // Paints and waits for the merged picture.
    QImage Paint(bool black, int slotCount = 0)
    {
        view_ = vortest::MakeTestView(&layout_, size_, size_, black);
        if (slotCount)
            view_->Painting->SlotCount = slotCount;
        view_->NumLevels = numLevels_;
        view_->Fill = fill_;
        view_->ShowMeasurements = showMeasurements_;
        view_->ShowBorders = showBorders_;
        view_->Painting->BoundedWalk = boundedWalk_;
        view_->Painting->WalkBudget = walkBudget_;
        view_->Painting->StampBorders = stampBorders_;
        view_->Painting->DrawnRuns = drawnRuns_;
        view_->Painting->InvertWhiteSlots = invertWhiteSlots_;
        view_->Painting->ReportErrors = reportErrors_;
        layout_.UpdateBounds();
        view_->SetActiveSymbol(shown_ ? shown_ : layout_.Symbols);
        view_->SetMinMax(window_[0], window_[1], window_[2], window_[3]);
        WaitForPaint();
        // None when there was no memory for it.
        const QImage* picture = view_->Renderer->GetSymbolDC();
        return picture ? *picture : QImage();
    }
    // Starts frames of the painted view until one is caught with a thread
    // still drawing: a fast or busy machine may end a whole frame before it
    // is looked at.
    bool StartFrameCaughtDrawing()
    {
        const auto& threads = view_->Painting->Threads();
        for (int attempt = 0; attempt < 200; ++attempt) {
            layout_.PreparePaint();
            layout_.Paint();
            if (std::any_of(threads.begin(), threads.end(), [](const auto& t) { return t && !t->finished; }))
                return true;
            WaitForPaint();
        }
        return false;
    }
    // The painted view shows another window.
    QImage Zoom(double xmin, double ymin, double xmax, double ymax)
    {
        view_->SetMinMax(xmin, ymin, xmax, ymax);
        WaitForPaint();
        EXPECT_FALSE(view_->Painting->Running());
        return *view_->Renderer->GetSymbolDC();
    }
    // The painted view draws its window again.
    QImage Again()
    {
        view_->SetFullRepaint(true);
        WaitForPaint();
        EXPECT_FALSE(view_->Painting->Running());
        return *view_->Renderer->GetSymbolDC();
    }
    void WaitForPaint()
    {
        QElapsedTimer timer;
        timer.start();
        while (view_->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }

    // Pixels that `full` draws and `cut` does not: on black, colour bits
    // that `cut` lacks.
    static int Uncovered(const QImage& full, const QImage& cut, bool black)
    {
        int n = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                const QRgb f = full.pixel(x, y), c = cut.pixel(x, y);
                n += ((black ? f & ~c : c & ~f) & 0xFFFFFF) != 0;
            }
        return n;
    }
    // Paints filled and outlined, on black (where each layer's pass draws
    // colour bits of its own) and on white, walking every placement and
    // then with the walk's budget cut short: the cut frame draws every
    // pixel of the full one, and only a frame that was cut says it was
    // simplified.
    void ExpectCutCoversFull(const std::string& name, const std::vector<uint64_t>& budgets)
    {
        for (const bool black : {true, false})
            for (const bool fill : {true, false}) {
                const std::string what = name + (black ? " black" : " white") + (fill ? "" : " unfilled");
                fill_ = fill;
                boundedWalk_ = false;
                walkBudget_ = 0;
                const QImage full = Paint(black);
                EXPECT_FALSE(view_->ShowsSimplifiedNote()) << what;
                boundedWalk_ = true;
                for (const uint64_t budget : budgets) {
                    walkBudget_ = budget;
                    const QImage cut = Paint(black);
                    EXPECT_EQ(Uncovered(full, cut, black), 0) << what << " budget " << budget;
                    // The smallest budget always cuts; a larger one may see
                    // the walk through.
                    const auto& threads = view_->Painting->Threads();
                    const bool cutShort =
                        std::any_of(threads.begin(), threads.end(), [](const auto& t) { return t && t->cut; });
                    EXPECT_TRUE(cutShort || budget != *budgets.begin()) << what;
                    EXPECT_EQ(view_->ShowsSimplifiedNote(), cutShort) << what << " budget " << budget;
                }
            }
        walkBudget_ = 0;
    }

    TQ5Layout layout_;
    TQ5Layer* lastLayer_ = nullptr;
    // The view's width and height in pixels.
    int size_ = 100;
    bool reportErrors_ = false;
    int numLevels_ = 30;
    bool showMeasurements_ = true;
    // The frames and captions of arrays, which are drawn over the elements.
    bool showBorders_ = true;
    bool fill_ = true;
    bool boundedWalk_ = true;
    uint64_t walkBudget_ = 0;
    // False: every border is the painter's (see TPaintSnapshot).
    bool stampBorders_ = true;
    // False: big layers fill every span whole.
    bool drawnRuns_ = true;
    // False: slot pictures on white hold white where clean.
    bool invertWhiteSlots_ = true;
    double window_[4] = {0, 0, 100, 100};
    // The symbol painted; null: the layout's first.
    TQ5Symbol* shown_ = nullptr;
    std::unique_ptr<TQ6PaintBox> view_;
    vortest::TempDir dir_;
};

} // namespace

TEST(DrawingPrimitives, AHalfPixelHighRectangleIsOneLine)
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TDrawingThread thread(&image, 0, 0, 100, 100);
        double box[4] = {10, 20, 50, 20.5};
        thread.DrawRectangle(box);
    }
    EXPECT_EQ(CountColour(image, qRgb(0, 0, 0)), 40);
    for (int x = 10; x < 50; ++x)
        EXPECT_EQ(image.pixel(x, 80) & 0xFFFFFF, 0u) << x;
}

// Shapes of about a pixel, placed turned, mirrored and magnified, are
// judged under a pixel, and marked, exactly as from the four mapped corners
// of their boxes.
TEST(DrawingPrimitives, ShapesNearAPixelAreDecidedAsFromAllCorners)
{
    TQ5Layout layout;
    TQ5Symbol* cell = layout.Symbols;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(-60, 60);
    // Sides of 1 - 1e-12 to 1 + 1e-12 pixels at magnification 1; halved
    // and doubled, and more, under the other placements.
    const double sides[] = {0.3, 0.5, 1 - 1e-12, 1, 1 + 1e-12, 1.7, 2 - 1e-12, 2, 2.5, 4};
    for (int i = 0; i < 600; ++i) {
        const double x = at(random), y = at(random), w = sides[i % 10], h = sides[(i / 10) % 10];
        switch (i % 3) {
        case 0:
            ASSERT_NE(vortest::AddRect(cell, x, y, x + w, y + h, 1), nullptr);
            break;
        case 1:
            ASSERT_NE(vortest::AddPolygon(cell, {x, y, x + w, y + h / 3, x + w / 2, y + h, x, y + h / 2}, 1), nullptr);
            break;
        default: {
            alignas(8) uint64_t words[64] = {};
            const double points[6] = {x, y, x + w, y, x + w, y + h};
            auto* wire = new (words) TDpWire();
            wire->Assign(points, 3, 0.25, i % 2 ? weFlat : weRound, 1);
            ASSERT_NE(cell->AddObject(vorrec::Build([r = wire] { return r; })).Record(), nullptr);
        }
        }
    }
    const auto turned = [](double degrees, double magnification, bool mirror, double dx, double dy) {
        TVorMatrix m;
        m.Scale(0, 0, magnification, mirror ? -magnification : magnification);
        m.Rotate(0, 0, degrees);
        m.dx = dx;
        m.dy = dy;
        return m;
    };
    const TVorMatrix placements[] = {
        TVorMatrix(0, -1, 1, 0, 50.25, 49.5),  TVorMatrix(-1, 0, 0, 1, 50.5, 50),
        TVorMatrix(1, 0, 0, -1, 49.75, 50.5),  TVorMatrix(0, 1, 1, 0, 50, 50),
        TVorMatrix(2.5, 0, 0, 2.5, 10, 20.5),  TVorMatrix(0, 0.5, -0.5, 0, 50.3, 50.7),
        turned(90, 1, false, 50, 50),          turned(270, 1.5, true, 50.5, 49.5),
        turned(180, 0.75, false, 50.5, 50.5),  turned(30, 1, false, 50, 50),
        turned(-45, 2, true, 50.1, 49.9),
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        for (size_t p = 0; p < std::size(placements); ++p) {
            const TVorMatrix& m = placements[p];
            QImage walked(100, 100, format), cornered(100, 100, format);
            walked.fill(Qt::white);
            cornered.fill(Qt::white);
            {
                TDrawingThread walk(&walked, 0, 0, 100, 100), corners(&cornered, 0, 0, 100, 100);
                for (const TVorObject* o = cell->GetObjectList(); o && o->Length(); o = o->NextObject()) {
                    ASSERT_TRUE(walk.DrawShape(o, &m));
                    double b[4], xy[8], box[4], mapped[4];
                    o->GetMinMax(b);
                    const double c[8] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
                    m.Transform(xy, c, 4);
                    TDrawingThread::GetMinMax(xy, 4, box);
                    TDrawingThread::MapBox(m, b, mapped);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(mapped[k], box[k]) << p << " " << k;
                    if (corners.IsVisible(box) && !corners.IsTooSmall(box))
                        corners.DrawShape(o, &m);
                }
            }
            EXPECT_EQ(walked, cornered) << p << " " << format;
            EXPECT_GT(walked.width() * walked.height() - CountColour(walked, qRgb(255, 255, 255)), 500) << p;
        }
    }
}

TEST_F(Drawing, OverlappingLayersOrOnBlackAndOnWhite)
{
    AddLayer(1, 0x0000FF);   // red
    AddLayer(2, 0x00FF00);   // green
    AddRect(10, 10, 60, 60, 1);
    AddRect(40, 40, 90, 90, 2);
    const QImage black = Paint(true);
    EXPECT_EQ(black.pixel(50, 50) & 0xFFFFFF, 0xFFFF00u);   // red | green
    EXPECT_EQ(black.pixel(20, 80) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(black.pixel(5, 5) & 0xFFFFFF, 0u);
    const QImage white = Paint(false);
    EXPECT_EQ(white.pixel(50, 50) & 0xFFFFFF, 0u);          // red & green
    EXPECT_EQ(white.pixel(80, 20) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(white.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_TRUE(view_->CommentMarkersReady);
    EXPECT_FALSE(view_->FullRepaintRunning);
}

// A hatched layer draws its lines only: between them the layer below (or
// the background) shows, on white and on black, for a layer drawn straight
// into its slot and for one big enough for its own coverage mask.
TEST_F(Drawing, HatchesAreTransparentBetweenTheirLines)
{
    AddLayer(1, 0x00FF00);                       // green, solid, below
    AddLayer(2, 0x0000FF, 1, 0xFF0000);          // red vertical hatch, blue outline
    AddRect(0, 0, 100, 50, 1);
    for (bool big : {false, true}) {
        for (int i = 0; i < (big ? 150 : 1); ++i)
            AddRect(10, 10, 90, 90, 2);
        for (bool black : {false, true}) {
            const QImage image = Paint(black);
            const QRgb background = black ? 0x000000 : 0xFFFFFF;
            // Inside the hatched box, in its upper half (over the background)
            // and its lower half (over green): a row holds hatch pixels and
            // gaps, and the gaps keep what lies below.
            for (const auto& [row, below] : {std::pair{30, background}, std::pair{70, QRgb{0x00FF00}}}) {
                int gaps = 0, lines = 0;
                for (int x = 20; x < 80; ++x) {
                    const QRgb p = image.pixel(x, row) & 0xFFFFFF;
                    const QRgb hatch = black ? (below | 0xFF0000) : (below & 0xFF0000);
                    EXPECT_TRUE(p == below || p == hatch) << big << black << " " << x << "," << row << " " << std::hex << p;
                    gaps += p == below;
                    lines += p == hatch && p != below;
                }
                EXPECT_GT(gaps, 30) << big << black << row;
                EXPECT_GT(lines, 3) << big << black << row;
            }
        }
    }
}

TEST_F(Drawing, ThreadedPictureEqualsTheOneSlotPicture)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(-20, 120), size(0.2, 30);
    for (int l = 1; l <= 12; ++l) {
        AddLayer(l, static_cast<int32_t>(random() & 0xFFFFFF));
        // Half the layers are big enough for their own coverage mask.
        const int count = l % 2 ? 150 : 20;
        for (int i = 0; i < count; ++i) {
            const double x = at(random), y = at(random);
            AddRect(x, y, x + size(random), y + size(random) / 10, l);
        }
    }
    for (bool black : {false, true}) {
        const QImage reference = Paint(black, 1);
        const QImage threaded = Paint(black, 8);
        EXPECT_EQ(reference, threaded) << black;
        EXPECT_GT(view_->Painting->ThreadsStarted(), 12);
    }
}

// A layer filled in its line's colour is drawn in one pass: its outlines
// must show as a pass of their own would draw them.
TEST_F(Drawing, AFillInTheLinesColourCoversItsOutlines)
{
    struct Style {
        int8_t fill;
        uint8_t line;
        bool outlineOnly;
        int count;   // above 100: a coverage mask of its own
    };
    const Style styles[] = {{-1, 0, false, 30}, {2, 0, false, 150}, {6, 0, false, 30}, {-1, 1, false, 150},
                            {4, 3, true, 40}};
    std::mt19937 random(13);
    std::uniform_real_distribution<double> at(-10, 100), size(0.3, 25);
    int id = 0;
    for (const Style& style : styles) {
        AddLayer(++id, static_cast<int32_t>(random() & 0xFFFFFF), style.fill);
        lastLayer_->LineStyle = style.line;
        lastLayer_->OutlineOnly = style.outlineOnly;
        for (int i = 0; i < style.count; ++i) {
            const double x = at(random), y = at(random), w = size(random), h = size(random);
            alignas(8) uint64_t words[64] = {};
            switch (i % 4) {
            case 0:
                AddRect(x, y, x + w, y + h / 3, id);
                break;
            case 1:
                ASSERT_NE(vortest::AddPolygon(Main(), {x, y, x + w, y + h / 4, x + w / 3, y + h}, id), nullptr);
                break;
            case 2: {
                const double points[6] = {x, y, x + w, y, x + w / 2, y + h};
                auto* wire = new (words) TDpWire();
                wire->Assign(points, 3, i % 8 == 2 ? 0.4 : 3, weFlat, id);
                Add(Main(), wire);
                break;
            }
            default: {
                auto* circle = new (words) TDpCircle();
                circle->Assign(x, y, w / 3, id);
                Add(Main(), circle);
            }
            }
        }
    }
    for (bool black : {false, true}) {
        fill_ = true;
        const QImage filled = Paint(black, 3);
        fill_ = false;
        const QImage outlines = Paint(black, 3);
        QImage both = filled;
        for (int y = 0; y < both.height(); ++y)
            for (int x = 0; x < both.width(); ++x)
                both.setPixel(x, y, black ? filled.pixel(x, y) | outlines.pixel(x, y)
                                          : filled.pixel(x, y) & outlines.pixel(x, y));
        EXPECT_EQ(filled, both) << black;
        EXPECT_NE(filled, outlines) << black;
    }
}

// A frame draws the thin wires of a layer together: each shows exactly as
// drawn on its own, placed or not, in a layer's own mask or in its slot.
TEST_F(Drawing, ThinWiresDrawnTogetherShowAsEachAlone)
{
    AddLayer(1, 0x0000FF);   // red, above the threshold: a mask of its own
    AddLayer(2, 0x00FF00);   // green, straight into its slot
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    const TVorMatrix placement(0, 1, -1, 0, 97.3, 2.6);
    AddInstance(Main(), 1, placement);
    std::mt19937 random(21);
    // Every wire's box is a pixel or more each way: none is marked as
    // under a pixel.
    std::uniform_real_distribution<double> at(0, 100), step(1.2, 6);
    std::vector<std::pair<const TVorObject*, bool>> wires;
    for (int layer = 1; layer <= 2; ++layer)
        for (int i = 0; i < (layer == 1 ? 400 : 60); ++i) {
            double points[10];
            const unsigned n = 2 + i % 4;
            points[0] = at(random);
            points[1] = at(random);
            for (unsigned k = 1; k < n; ++k) {
                points[2 * k] = points[2 * k - 2] + (k % 2 ? step(random) : -step(random) / 3);
                points[2 * k + 1] = points[2 * k - 1] + (i % 3 ? step(random) : -step(random));
            }
            alignas(8) uint64_t words[64] = {};
            auto* wire = new (words) TDpWire();
            wire->Assign(points, n, 0.3, weFlat, layer);
            Add(i % 2 ? cell : Main(), wire);
        }
    for (TQ5Symbol* symbol : {Main(), cell})
        for (const TVorObject* o = symbol->GetObjectList(); o && o->Length(); o = o->NextObject())
            if (o->Kind() == okWire)
                wires.emplace_back(o, symbol == cell);
    showBorders_ = false;
    const QImage frame = Paint(true, 2);
    for (int layer = 1; layer <= 2; ++layer) {
        QImage alone(100, 100, QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            TDrawingThread thread(&alone, 0, 0, 100, 100);
            for (const auto& [wire, placed] : wires)
                if (wire->GetLayer() == layer)
                    placed ? static_cast<const TDpWire*>(wire)->Draw(&thread, &placement)
                           : static_cast<const TDpWire*>(wire)->Draw(&thread);
        }
        const QRgb colour = layer == 1 ? 0xFF0000 : 0x00FF00;
        int shown = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool drawn = (alone.pixel(x, y) & 0xFFFFFF) == 0;
                EXPECT_EQ((frame.pixel(x, y) & colour) != 0, drawn) << layer << " " << x << "," << y;
                shown += drawn;
            }
        EXPECT_GT(shown, 500) << layer;
    }
}

// A big layer's boxes drawn over each other into its own mask, each span
// cut to what the row's drawn run leaves, draw what their whole spans draw,
// however they meet the boxes before them on a row: beside them or
// touching, over either end, inside, around, apart (smaller and larger),
// on whole pixels and between them, placed and turned; filled solid or
// hatched, with outlines in the fill's colour or another, on black and on
// white, in one pass and in its threads.
TEST_F(Drawing, BoxesOverBoxesInALayersMaskDrawAsTheirWholeSpans)
{
    AddLayer(1, 0x0000FF);                  // solid, one pass
    AddLayer(2, 0xFF0000, 2);               // hatched
    AddLayer(3, 0x00FFFF, -1, 0xFF00FF);    // solid, outlined in another colour
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    const TVorMatrix placement(0, 1, -1, 0, 100, 0);
    AddInstance(Main(), 1, placement);
    const double boxes[][4] = {
        {40, 10, 60, 90}, {20, 10, 40, 90},   // a run, then one touching it
        {55, 20, 75, 80}, {15, 30, 45, 40},   // over either end
        {85, 10, 95, 50}, {0, 30, 10, 90},    // apart and smaller
        {5, 60, 98, 70}, {45, 0, 50, 100},    // around, and inside but longer
        {0, 92, 5, 99}, {10, 92, 90, 99},     // apart and larger than the run
        {2, 92.5, 8.5, 98.7}, {88.2, 91.6, 96.4, 99.3},
        {30.5, 3.2, 31.4, 9.6}, {61.7, 40.2, 84.9, 40.8},
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(-10, 100), size(0.3, 14);
    for (int layer = 1; layer <= 3; ++layer) {
        for (const auto& b : boxes)
            AddRect(b[0], b[1], b[2], b[3], layer);
        for (int i = 0; i < 150; ++i) {
            const double x = at(random), y = at(random);
            AddRect(x, y, x + size(random), y + size(random) / (i % 3 ? 1 : 8), layer, i % 4 ? Main() : cell);
        }
    }
    showBorders_ = false;
    for (const bool black : {true, false})
        for (const int threads : {1, 4}) {
            view_.reset();
            drawnRuns_ = false;
            const QImage whole = Paint(black, threads);
            drawnRuns_ = true;
            EXPECT_EQ(Paint(black, threads), whole) << (black ? "black, " : "white, ") << threads << " threads";
        }
}

TEST_F(Drawing, StoppedThreadsRunNoCompletionHandler)
{
    AddLayer(1, 0x0000FF);
    for (int i = 0; i < 20000; ++i)
        AddRect(i % 100, (i / 100) % 100, i % 100 + 0.5, (i / 100) % 100 + 0.5, 1);
    Paint(true);
    ASSERT_TRUE(StartFrameCaughtDrawing());
    view_->Painting->StopThreads();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(view_->CommentMarkersReady);
    EXPECT_FALSE(view_->Painting->Running());
}

// The layout's stop (every edit calls it first) returns only once each
// drawing thread has ended and been freed, also those still drawing.
TEST_F(Drawing, TheLayoutsStopEndsEveryDrawingThread)
{
    for (int l = 1; l <= 8; ++l) {
        AddLayer(l, 0x000010 * l);
        for (int i = 0; i < 20000; ++i)
            AddRect(i % 100, (i / 100) % 100, i % 100 + 0.5, (i / 100) % 100 + 0.5, l);
    }
    Paint(true);
    ASSERT_TRUE(StartFrameCaughtDrawing());
    const auto& threads = view_->Painting->Threads();
    layout_.StopThreads();
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(), [](const auto& t) { return !t; }));
    EXPECT_FALSE(view_->Painting->Running());
}

// The main thread's copy of what the threads drew so far (every 250 ms in
// the editor) never waits for a thread's lock: a thread holds it while it
// draws, and one long outline could hold it for seconds. Held here by the
// test while the thread still has shapes to draw.
TEST_F(Drawing, AProgressCopyNeverWaitsForADrawingThread)
{
    AddLayer(1, 0x0000FF);
    for (int i = 0; i < 20000; ++i) {
        const double x = i % 100, y = (i / 100) % 100;
        ASSERT_NE(vortest::AddPolygon(Main(), {x, y, x + 3, y + 1, x + 1, y + 2}, 1), nullptr);
    }
    Paint(false);
    bool tried = false;
    for (int attempt = 0; attempt < 20 && !tried; ++attempt) {
        ASSERT_TRUE(StartFrameCaughtDrawing());
        TDrawingThread* layer = nullptr;
        for (const auto& t : view_->Painting->Threads())
            if (t && t->layer)
                layer = t.get();
        ASSERT_NE(layer, nullptr);
        std::atomic<bool> held{false}, copied{false}, stillDrawing{false}, copiedWhileHeld{false};
        std::thread holder([&] {
            std::lock_guard guard(layer->lock);
            stillDrawing = !layer->finished;
            held = true;
            vortest::WaitUntil([&] { return copied.load(); }, vortest::kEventWaitMs / 10);
            copiedWhileHeld = copied.load();
        });
        vortest::WaitUntil([&] { return held.load(); });
        view_->Painting->IntermediateUpdate();
        copied = true;
        holder.join();
        if (!stillDrawing) {
            WaitForPaint();
            continue;
        }
        tried = true;
        EXPECT_TRUE(copiedWhileHeld);
        WaitForPaint();
    }
    EXPECT_TRUE(tried);
}

// An outline of many points is filled a band of rows at a time and drawn a
// piece at a time: the picture is the one a single band and a single piece
// give, pixel for pixel, in every way a layer draws it.
TEST_F(Drawing, ALongOutlineDrawsAsInOneCall)
{
    struct Case {
        const char* name;
        int32_t fill, line;
        int8_t fillStyle;
        uint8_t lineStyle;
        bool black, filled, big;
    };
    const Case cases[] = {
        {"fill in the line's colour", 0x0000FF, 0x0000FF, -1, 0, false, true, false},
        {"fill and outline apart", 0x0000FF, 0x00FF00, -1, 0, false, true, false},
        {"on black", 0x0000FF, 0x0000FF, -1, 0, true, true, false},
        {"hatched", 0x0000FF, 0x0000FF, 4, 0, false, true, false},
        {"dashed", 0x0000FF, 0x0000FF, -1, 2, false, true, false},
        {"outlines only", 0x0000FF, 0x0000FF, -1, 0, false, false, false},
        {"big layer", 0x0000FF, 0x0000FF, -1, 0, false, true, true},
        {"big layer hatched", 0x0000FF, 0x0000FF, 5, 0, true, true, true},
    };
    // Reaching past the view's edges.
    const std::vector<double> star = Star(6000, 58);
    const uint64_t crossings = TDrawingThread::BandCrossings;
    for (const Case& c : cases) {
        ClearLayout();
        auto* layer = new TQ5Layer(1, 1, 0, "", c.fill, c.line, c.fillStyle, c.lineStyle, false);
        layout_.Layers = lastLayer_ = layer;
        ASSERT_NE(vortest::AddPolygon(Main(), star, 1), nullptr);
        // A big layer draws into a mask of its own.
        for (int i = 0; c.big && i < 200; ++i)
            AddRect(1, 1, 2, 2, 1);
        fill_ = c.filled;
        TDrawingThread::BandCrossings = uint64_t{1} << 40;
        const QImage whole = Paint(c.black);
        TDrawingThread::BandCrossings = 4096;
        const QImage banded = Paint(c.black);
        TDrawingThread::BandCrossings = crossings;
        EXPECT_EQ(banded, whole) << c.name;
        EXPECT_GT(CountColour(whole, c.black ? 0 : 0xFFFFFF), 0) << c.name;
    }
    fill_ = true;
}

// A long outline's thin line, drawn into a colour picture and into a mask,
// is the one its rule sets at the outline's device points.
TEST(DrawingPrimitives, ALongOutlinesLineFollowsItsRule)
{
    constexpr int kPoints = 6000;
    const std::vector<double> star = Star(kPoints, 45);
    double box[4];
    TDrawingThread::GetMinMax(star.data(), kPoints, box);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        QImage image(100, 100, format);
        image.fill(Qt::white);
        std::vector<QPoint> device;
        {
            TDrawingThread thread(&image, 0, 0, 100, 100);
            thread.dc->setBrush(Qt::NoBrush);
            thread.DrawPolygon(star.data(), box, kPoints);
            for (int i = 0; i < kPoints; ++i)
                device.emplace_back(thread.XtoDP(star[2 * i]), thread.YtoDP(star[2 * i + 1]));
        }
        const std::vector<uint8_t> rule = vortest::LineOutline(device.data(), kPoints, 100, 100);
        int differ = 0, set = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool black = image.pixel(x, y) == qRgb(0, 0, 0);
                set += black;
                differ += black != (rule[static_cast<size_t>(y) * 100 + x] != 0);
            }
        EXPECT_EQ(differ, 0) << format;
        EXPECT_GT(set, 1000) << format;
    }
}

// A stopped thread ends a long fill between its bands: Esc and a change
// never wait for all of it.
TEST(DrawingPrimitives, AStoppedThreadEndsALongFill)
{
    constexpr int kPoints = 6000;
    const std::vector<double> star = Star(kPoints, 45);
    double box[4];
    TDrawingThread::GetMinMax(star.data(), kPoints, box);
    for (const bool stopped : {false, true}) {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            TDrawingThread thread(&image, 0, 0, 100, 100);
            if (stopped)
                thread.Terminate();
            thread.DrawPolygon(star.data(), box, kPoints);
        }
        EXPECT_EQ(CountColour(image, 0xFFFFFF) == 100 * 100, stopped);
    }
}

// Two outlines that share an edge, one long enough to be filled in bands
// and one short, set each pixel along the edge once between them: their
// picture is that of the one outline round both, on every kind of picture
// a layer is drawn into. The edge's slope of 1/3 runs through pixel
// centres that a fixed-point step puts on its other side.
TEST(DrawingPrimitives, OutlinesThatShareAnEdgeLeaveNoGap)
{
    constexpr int kWidth = 200, kHeight = 120;
    // Device points: the edge from p to q, a long wavy side right of it and
    // a short one left of it.
    const QPoint p(40, 10), q(70, 100), left(10, 55);
    std::vector<QPoint> wave;
    for (int i = 0; i < 5000; ++i)
        wave.emplace_back(150 + i % 2 * 20, 100 - i * 90 / 5000);
    std::vector<QPoint> right = {p, q}, both = {p, left, q};
    right.insert(right.end(), wave.begin(), wave.end());
    both.insert(both.end(), wave.begin(), wave.end());
    const std::vector<QPoint> short_ = {q, p, left};
    ASSERT_GE(static_cast<int>(right.size()), TDrawingThread::BandedPoints);
    const auto draw = [&](QImage& image, const std::vector<std::vector<QPoint>>& outlines, const QBrush& brush,
                          QPainter::CompositionMode mode) {
        TDrawingThread thread(&image, 0, 0, kWidth, kHeight);
        thread.dc->setPen(Qt::NoPen);
        thread.dc->setBrush(brush);
        thread.dc->setCompositionMode(mode);
        thread.ChooseDirectFill();
        for (const std::vector<QPoint>& outline : outlines) {
            std::vector<double> xy;
            for (const QPoint& d : outline) {
                xy.push_back(d.x());
                xy.push_back(kHeight - d.y());
            }
            double box[4];
            TDrawingThread::GetMinMax(xy.data(), static_cast<int>(outline.size()), box);
            thread.DrawPolygon(xy.data(), box, static_cast<unsigned>(outline.size()));
        }
    };
    const QColor colour(0x20, 0x60, 0xA0);
    struct Kind {
        const char* name;
        QImage::Format format;
        QColor background;
        QBrush brush;
        QPainter::CompositionMode mode;
    };
    const Kind kinds[] = {
        {"a big layer's mask", QImage::Format_Grayscale8, Qt::white, QBrush(Qt::black),
         QPainter::CompositionMode_SourceOver},
        {"a big layer's mask, hatched", QImage::Format_Grayscale8, Qt::white, QBrush(Qt::black, Qt::FDiagPattern),
         QPainter::CompositionMode_SourceOver},
        {"in common on white", QImage::Format_RGB32, Qt::white, QBrush(colour),
         QPainter::RasterOp_SourceAndDestination},
        {"joined on black", QImage::Format_RGB32, Qt::black, QBrush(colour), QPainter::RasterOp_SourceOrDestination},
        {"hatched on white", QImage::Format_RGB32, Qt::white, LayerHatchBrush(colour, 2, false),
         QPainter::RasterOp_SourceAndDestination},
        {"over", QImage::Format_ARGB32_Premultiplied, Qt::white, QBrush(colour), QPainter::CompositionMode_SourceOver},
    };
    for (const Kind& kind : kinds) {
        QImage pieces(kWidth, kHeight, kind.format), whole(kWidth, kHeight, kind.format);
        pieces.fill(kind.background);
        whole.fill(kind.background);
        draw(pieces, {right, short_}, kind.brush, kind.mode);
        draw(whole, {both}, kind.brush, kind.mode);
        EXPECT_EQ(pieces, whole) << kind.name;
        EXPECT_GT(kWidth * kHeight - CountColour(whole, kind.background.rgb()), 1000) << kind.name;
        // The pixels set by the rule, in the painter's brush and raster
        // operation.
        QImage painted(kWidth, kHeight, kind.format);
        painted.fill(kind.background);
        {
            QPainter painter(&painted);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kind.brush);
            painter.setCompositionMode(kind.mode);
            TOutlineFill fill;
            ASSERT_TRUE(fill.Begin(both.data(), static_cast<int64_t>(both.size()), kWidth, kHeight, true));
            for (std::vector<TOutlineFill::TSpan> spans; fill.NextRows(kHeight, spans);)
                for (const TOutlineFill::TSpan& span : spans)
                    painter.drawRect(span.x, span.y, span.length, 1);
        }
        EXPECT_EQ(whole, painted) << kind.name;
    }
}

// A chain of placements as deep as a file may bring is prepared for
// drawing on a thread of 1 MB, as on any stack the editor runs on.
TEST_F(Drawing, AChainOfTenThousandLevelsIsPreparedOnASmallStack)
{
    AddLayer(1, 0x0000FF);
    constexpr int kLevels = 10000;
    std::vector<TQ5Symbol*> chain;
    for (int i = 1; i <= kLevels; ++i)
        chain.push_back(layout_.AddSymbol(i, "K" + std::to_string(i)));
    for (int i = 1; i < kLevels; ++i)
        AddInstance(chain[static_cast<size_t>(i - 1)], i + 1, 0, 0);
    AddRect(10, 10, 20, 20, 1, chain.front());
    AddRect(60, 60, 70, 70, 1, chain.back());
    AddInstance(Main(), 1, 0, 0);
    Paint(false);
    struct TRun {
        TQ5Layout* layout;
        bool done = false;
    } run{&layout_};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* data) -> void* {
                      auto* r = static_cast<TRun*>(data);
                      r->layout->PreparePaint();
                      r->done = true;
                      return nullptr;
                  },
                  &run),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(run.done);
    layout_.Paint();
    WaitForPaint();
    const QImage image = *view_->Renderer->GetSymbolDC();
    EXPECT_EQ(image.pixel(15, 85) & 0xFFFFFF, 0xFF0000u);
}

// Layers of ids above 255 draw in their own colours, not in those of the
// id's low byte.
TEST_F(Drawing, ThreeHundredLayersPaint)
{
    // Colours are stored red in the low byte; every id has its own.
    const auto stored = [](int id) { return static_cast<int32_t>(0x800000 | id); };
    const auto shown = [](int id) { return static_cast<QRgb>((id & 0xFF) << 16 | (id >> 8) << 8 | 0x80); };
    for (int l = 1; l <= 300; ++l)
        AddLayer(l, stored(l));
    // Ids below 256 in the upper half; each id above on a square of its own
    // in the lower half.
    for (int l = 1; l < 256; ++l)
        AddRect(l % 90, 55 + l % 37, l % 90 + 3, 55 + l % 37 + 3, l);
    const auto corner = [](int l) { return std::pair{2 + (l - 256) % 9 * 11, 2 + (l - 256) / 9 * 10}; };
    for (int l = 256; l <= 300; ++l) {
        const auto [x, y] = corner(l);
        AddRect(x, y, x + 6, y + 6, l);
    }
    const QImage image = Paint(true);
    for (int l = 256; l <= 300; ++l) {
        const auto [x, y] = corner(l);
        EXPECT_EQ(image.pixel(x + 3, 100 - (y + 3)) & 0xFFFFFF, shown(l)) << l;
    }
}

TEST_F(Drawing, RepaintRectWithoutALayoutDoesNothing)
{
    TQ6PaintBox view;
    view.RepaintRect(0, 0, 10, 10);
    EXPECT_FALSE(view.PartialRepaintRunning);
}

TEST_F(Drawing, TheLayoutReachesItsPaintScheduling)
{
    AddLayer(1, 0x0000FF);
    for (int i = 0; i < 20000; ++i)
        AddRect(i % 100, (i / 100) % 100, i % 100 + 0.5, (i / 100) % 100 + 0.5, 1);
    Paint(true);
    ASSERT_EQ(layout_.Painter, view_->Painting.get());
    ASSERT_TRUE(layout_.OnStopThreads);
    // Changing the active symbol stops the threads through the layout.
    layout_.PreparePaint();
    layout_.Paint();
    EXPECT_TRUE(view_->Painting->Running());
    TQ5Symbol* other = layout_.AddSymbol(5, "Other");
    ASSERT_NE(other, nullptr);
    layout_.SetActiveSymbol(other);
    EXPECT_FALSE(view_->Painting->Running());
    EXPECT_EQ(view_->GetActiveSymbol(), other);
    EXPECT_EQ(layout_.View, view_.get());
    view_.reset();
    EXPECT_EQ(layout_.View, nullptr);
    EXPECT_EQ(layout_.Painter, nullptr);
    EXPECT_FALSE(layout_.OnStopThreads);
    layout_.StopThreads();
    layout_.Paint();
}

TEST_F(Drawing, WiresSnapNodesAndTrapezoidsDrawThemselves)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    alignas(8) uint64_t words[64] = {};
    const double points[4] = {10, 10, 10, 40};
    auto* wire = new (words) TDpWire();
    wire->Assign(points, 2, 4, 0, 1);
    Add(Main(), wire);
    std::fill(std::begin(words), std::end(words), 0);
    auto* trapezoid = new (words) TDpTrapezoid();
    trapezoid->Assign(0, 0, 20, 0, 15, 10, 5, 10, 1);
    Add(cell, trapezoid);
    AddInstance(Main(), 1, 50, 50);   // the trapezoid at (50..70, 50..60)
    const QImage image = Paint(true);
    EXPECT_EQ(image.pixel(10, 75) & 0xFFFFFF, 0xFF0000u);   // wire
    EXPECT_EQ(image.pixel(60, 45) & 0xFFFFFF, 0xFF0000u);   // trapezoid through the instance
    EXPECT_EQ(image.pixel(51, 41) & 0xFFFFFF, 0u);          // outside its slanted side
    EXPECT_EQ(image.pixel(30, 75) & 0xFFFFFF, 0u);
}

TEST_F(Drawing, NumLevelsLimitsTheDepthDrawn)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* inner = layout_.AddSymbol(1, "Inner");
    TQ5Symbol* outer = layout_.AddSymbol(2, "Outer");
    ASSERT_TRUE(inner && outer);
    AddRect(0, 0, 10, 10, 1, inner);
    AddRect(0, 0, 10, 10, 1, outer);
    AddInstance(outer, 1, 30, 0);
    AddInstance(Main(), 2, 10, 10);   // outer's rect at 10..20, inner's at 40..50
    struct Case { int levels; bool inner; };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{30, true}}) {
        numLevels_ = c.levels;
        const QImage image = Paint(true);
        EXPECT_EQ(image.pixel(15, 85) & 0xFFFFFF, 0xFF0000u) << c.levels;
        EXPECT_EQ((image.pixel(45, 85) & 0xFFFFFF) == 0xFF0000u, c.inner) << c.levels;
    }
}

// A label read from a file shows its marker and string wherever it sits in
// the hierarchy, over the fill of its own layer and of the layers drawn after
// it, on white and on black.
TEST_F(Drawing, LabelsShowAtEveryDepthOverFills)
{
    struct Case { int depth; int fillLayer; };
    for (const Case c : {Case{1, 2}, Case{3, 2}, Case{3, 1}, Case{1, 1}})
        for (const bool black : {false, true}) {
            view_.reset();
            layout_.Clear();
            lastLayer_ = nullptr;
            AddLayer(1, 0x0000FF);   // the label's layer, red in the picture
            AddLayer(2, 0x00FF00);
            TQ5Symbol* holder = Main();
            for (int d = 1; d < c.depth; ++d) {
                TQ5Symbol* inner = layout_.AddSymbol(d, "Level" + std::to_string(d));
                ASSERT_NE(inner, nullptr);
                AddInstance(holder, d, 5, 5);
                holder = inner;
            }
            alignas(8) uint64_t words[32] = {};
            auto* label = new (words) TDpSnapNode();
            label->AssignLabel(20, 20, 0, u"VDD", 1, 1);
            Add(holder, label);
            AddRect(-20, -20, 100, 100, c.fillLayer, holder);
            const QImage image = Paint(black);
            const int placed = 5 * (c.depth - 1);
            // The marker's circle and the string to its upper right, in the
            // layer's colour, ringed in the background's: the fill covers
            // the whole view, so only the ring shows the background.
            const QRgb background = black ? 0u : 0xFFFFFFu;
            int ink = 0, ring = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 20 + placed; x < 100; ++x) {
                    ink += (image.pixel(x, y) & 0xFFFFFF) == 0xFF0000u;
                    ring += (image.pixel(x, y) & 0xFFFFFF) == background;
                }
            if (c.fillLayer != 1) {
                EXPECT_GT(ink, 20) << c.depth << " " << c.fillLayer << " " << black;
            }
            EXPECT_GT(ring, 20) << c.depth << " " << c.fillLayer << " " << black;
            EXPECT_EQ(image.pixel(24 + placed, 80 - placed) & 0xFFFFFF, 0xFF0000u)
                << c.depth << " " << c.fillLayer << " " << black;
        }
}

// A label shows in every placement, whatever its magnification, angle and
// mirroring, also in a cell of pins that has no extent of its own.
TEST_F(Drawing, LabelsShowInEveryPlacement)
{
    struct Case { double a, b, c, d; bool fill; };
    for (const Case k : {Case{1, 0, 0, 1, true}, Case{0, 2, -2, 0, true}, Case{2, 0, 0, -2, true},
                         Case{1, 0, 0, 1, false}, Case{0, 2, -2, 0, false}, Case{0, -1, -1, 0, false}}) {
        view_.reset();
        layout_.Clear();
        lastLayer_ = nullptr;
        AddLayer(1, 0x0000FF);
        AddLayer(2, 0x00FF00);
        TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
        ASSERT_NE(cell, nullptr);
        alignas(8) uint64_t words[32] = {};
        auto* label = new (words) TDpSnapNode();
        label->AssignLabel(5, 5, 0, u"VDD", 1, 1);
        Add(cell, label);
        if (k.fill)
            AddRect(-5, -5, 20, 20, 2, cell);
        alignas(8) uint64_t placement[32] = {};
        auto* instance = new (placement) TDpSymbol();
        const TVorMatrix m(k.a, k.b, k.c, k.d, 40, 40);
        instance->Assign(1, &m);
        Add(Main(), instance);
        double at[2] = {5, 5};
        m.Transform(at, 1);
        const QImage image = Paint(false);
        const std::string name = std::to_string(k.a) + " " + std::to_string(k.b) + (k.fill ? " filled" : " pins");
        // The string stands to the marker's upper right, over any fill.
        const int x0 = static_cast<int>(at[0]), y0 = 100 - static_cast<int>(at[1]);
        int ink = 0;
        for (int y = std::max(y0 - 24, 0); y < y0; ++y)
            for (int x = x0 + 6; x < std::min(x0 + 40, 100); ++x)
                ink += qRed(image.pixel(x, y)) > 160 && qGreen(image.pixel(x, y)) < 96;
        EXPECT_GT(ink, 20) << name;
    }
}

// Labels and connection points follow the view's snap-node settings as the
// user switches them: in their layer's colour by default, not at all with
// the nodes hidden, and in black, even where their layer is hidden, with
// black nodes.
TEST_F(Drawing, SnapNodesAndLabelsFollowTheirSettings)
{
    showBorders_ = false;
    AddLayer(1, 0x0000FF);   // red in the picture
    AddLayer(2, 0x00FF00);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    const auto node = [this](TQ5Symbol* into, double x, double y, const char16_t* text, int layer) {
        alignas(8) uint64_t words[32] = {};
        auto* n = new (words) TDpSnapNode();
        if (text)
            n->AssignLabel(x, y, 0, text, 1, layer);
        else
            n->Assign(x, y, 90, layer);
        Add(into, n);
    };
    node(Main(), 10, 20, u"VDD", 1);
    node(Main(), 80, 10, nullptr, 1);
    node(cell, 5, 5, u"GND", 1);
    node(cell, 30, 5, nullptr, 2);
    AddInstance(Main(), 1, 10, 60);
    (void)Paint(false);
    // Pixels of each colour in the squares of the four nodes.
    const auto count = [this](int x0, int y0, int x1, int y1, QRgb colour) {
        const QImage image = *view_->Renderer->GetSymbolDC();
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) == colour;
        return n;
    };
    struct Square { int x0, y0, x1, y1; QRgb colour; };
    const Square squares[] = {{5, 55, 40, 86, 0xFF0000}, {75, 85, 86, 96, 0xFF0000},
                              {10, 10, 45, 41, 0xFF0000}, {35, 25, 46, 36, 0x00FF00}};
    struct Case { bool show, black; };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        view_->SetShowSnapNodes(c.show);
        view_->SetBlackSnapNodes(c.black);
        WaitForPaint();
        for (const Square& q : squares) {
            const int coloured = count(q.x0, q.y0, q.x1, q.y1, q.colour);
            const int black = count(q.x0, q.y0, q.x1, q.y1, 0);
            const std::string name = std::to_string(c.show) + std::to_string(c.black) + " at " +
                                     std::to_string(q.x0) + "," + std::to_string(q.y0);
            EXPECT_EQ(coloured > 10, c.show && !c.black) << name;
            EXPECT_EQ(black > 10, c.show && c.black) << name;
        }
    }
    // Black nodes do not depend on their layer being shown.
    view_->SetShowSnapNodes(true);
    view_->SetBlackSnapNodes(true);
    layout_.Layers->Visible = false;
    layout_.PreparePaint();
    layout_.Paint();
    WaitForPaint();
    EXPECT_GT(count(5, 55, 40, 86, 0), 10);
}

// Where labels crowd, only one to a small square is drawn: a label right
// beside another leaves the picture as it was, one further away shows.
TEST_F(Drawing, CrowdedLabelsShowOnce)
{
    const auto paint = [this](const std::vector<std::pair<double, const char16_t*>>& labels) {
        return PaintLabels(labels, 20);
    };
    const QImage one = paint({{10, u"AB"}});
    EXPECT_EQ(paint({{10, u"AB"}, {11, u"CD"}}), one);
    EXPECT_NE(paint({{10, u"AB"}, {60, u"CD"}}), one);
}

// Labels whose strings do not overlap both show, wherever the grid of
// squares that finds the crowded ones falls: a long string once hid a label
// beside it that only shared a square with it, so which one a view showed
// hung on the window's offset and the order of the file's labels.
TEST_F(Drawing, LabelsThatDoNotOverlapBothShow)
{
    const QRgb white = 0xFFFFFF;
    const auto paint = [this](const std::vector<std::pair<double, const char16_t*>>& labels) {
        return PaintLabels(labels, 50);
    };
    // The columns a picture has ink in.
    const auto inked = [&](const QImage& image) {
        int first = image.width(), last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != white) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    const double x0 = 10;
    const auto [aFirst, aLast] = inked(paint({{x0, u"AB"}}));
    const auto [bFirst, bLast] = inked(paint({{x0, u"C"}}));
    ASSERT_LT(aFirst, aLast);
    ASSERT_LT(bFirst, bLast);
    // Label C's ink starts three pixels right of label AB's.
    const double gap = aLast - bFirst + 4;
    for (int shift = 0; shift < 16; ++shift) {
        const double a = x0 + shift, b = a + gap;
        const QImage left = paint({{a, u"AB"}}), right = paint({{b, u"C"}});
        const QImage both = paint({{a, u"AB"}, {b, u"C"}});
        int differ = 0;
        for (int y = 0; y < both.height(); ++y)
            for (int x = 0; x < both.width(); ++x) {
                const QRgb alone = (right.pixel(x, y) & 0xFFFFFF) != white ? right.pixel(x, y) : left.pixel(x, y);
                differ += both.pixel(x, y) != alone;
            }
        EXPECT_EQ(differ, 0) << "shift " << shift;
    }
}

// A long string that runs over another label's marker hides neither: the
// label under it shows as it does when the view is zoomed in on it, whichever
// of the two the file holds first.
TEST_F(Drawing, ALabelUnderALongStringStillShows)
{
    const char16_t* longName = u"a_label_name_of_fifty_nine_characters_that_runs_far_right";
    const QImage longAlone = PaintLabels({{2, longName}}, 50);
    const QImage shortAlone = PaintLabels({{40, u"C"}}, 50);
    ASSERT_NE(longAlone, shortAlone);
    EXPECT_NE(PaintLabels({{2, longName}, {40, u"C"}}, 50), longAlone);
    EXPECT_NE(PaintLabels({{40, u"C"}, {2, longName}}, 50), shortAlone);
}

TEST_F(Drawing, ADenseArrayIsOneParallelogram)
{
    showBorders_ = false;
    AddLayer(1, 0x0000FF);
    TQ5Symbol* dot = layout_.AddSymbol(1, "Dot");
    ASSERT_NE(dot, nullptr);
    AddRect(0, 0, 0.5, 0.5, 1, dot);
    // 100 x 100 elements 1.5 px apart from the view's centre: drawn one by
    // one they would leave empty rows.
    AddArray(Main(), 1, 100, 100, 100, 100, 3, 3);
    window_[2] = window_[3] = 200;
    const QImage image = Paint(true);
    int empty = 0;
    for (int y = 1; y < 49; ++y)
        for (int x = 51; x < 100; ++x)
            empty += (image.pixel(x, y) & 0xFFFFFF) != 0xFF0000u;
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(image.pixel(40, 40) & 0xFFFFFF, 0u);
    EXPECT_EQ(image.pixel(60, 60) & 0xFFFFFF, 0u);
}

// A row of columns of cells (or a column of rows), both steps below two
// pixels, is the dense array it amounts to and draws its very area, however
// the block is placed and its cells turned; a level count that leaves out
// the cells leaves out the area too.
TEST_F(Drawing, ALineOfLinesDrawsTheAreaOfTheArrayItMakes)
{
    showBorders_ = false;
    const double turn = std::sqrt(0.5);
    struct Case {
        const char* name;
        TVorMatrix place;
        bool rowOfColumns;
        double magnification, angle;
    };
    const Case cases[] = {
        {"row of columns", TVorMatrix(1, 0, 0, 1, 20, 30), true, 1, 0},
        {"column of rows", TVorMatrix(1, 0, 0, 1, 20, 30), false, 1, 0},
        {"turned", TVorMatrix(0, 1, -1, 0, 70, 20), true, 1, 0},
        {"mirrored", TVorMatrix(1, 0, 0, -1, 20, 80), false, 1, 0},
        {"magnified, slanted", TVorMatrix(1.3 * turn, 1.3 * turn, -1.3 * turn, 1.3 * turn, 60, 10), true, 1, 0},
        {"cells turned and mirrored", TVorMatrix(1, 0, 0, 1, 20, 30), true, -1, 90},
    };
    const auto build = [this](const Case& c, bool nested) {
        ClearLayout();
        AddLayer(1, 0x0000FF);
        AddLayer(2, 0x00FF00, 2);
        TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
        AddRect(0, 0, 0.5, 0.4, 1, cell);
        AddRect(0.1, 0.1, 0.3, 0.6, 2, cell);
        AddLabel(cell, 0.2, 0.2, u"Z", 2);
        if (nested) {
            TQ5Symbol* line = layout_.AddSymbol(2, "Line");
            TQ5Symbol* block = layout_.AddSymbol(3, "Block");
            if (c.rowOfColumns) {
                AddArray(line, 1, 1, 40, 0, 0, 0.7, 0.8, c.magnification, c.angle);
                AddArray(block, 2, 30, 1, 0, 0, 0.7, 40 * 0.8);
            } else {
                AddArray(line, 1, 30, 1, 0, 0, 0.7, 0.8, c.magnification, c.angle);
                AddArray(block, 2, 1, 40, 0, 0, 30 * 0.7, 0.8);
            }
        } else {
            TQ5Symbol* block = layout_.AddSymbol(3, "Block");
            AddArray(block, 1, 30, 40, 0, 0, 0.7, 0.8, c.magnification, c.angle);
        }
        AddInstance(Main(), 3, c.place);
    };
    for (const Case& c : cases) {
        build(c, false);
        const QImage grid = Paint(true);
        build(c, true);
        const QImage lines = Paint(true);
        EXPECT_TRUE(lines == grid) << c.name;
        EXPECT_GT(100 * 100 - CountColour(lines, qRgb(0, 0, 0)), 400) << c.name;
    }
    numLevels_ = 2;
    build(cases[0], true);
    EXPECT_EQ(100 * 100 - CountColour(Paint(true), qRgb(0, 0, 0)), 0);
}

// An array of the symbol shown whose row step equals its column step puts
// its elements on one line, most of them on places others took: the walk
// passes over those met again, and draws the plain walk's picture.
TEST_F(Drawing, AnArrayOnOneLineIsWalkedOncePerPlace)
{
    showBorders_ = false;
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    for (int i = 0; i < 10; ++i)
        AddRect(i * 0.1, 0, i * 0.1 + 2, 2, 1, cell);
    constexpr int kSide = 300;
    AddSteppedArray(Main(), 1, kSide, kSide, 0, 0, 3, 3, 3, 3);
    boundedWalk_ = false;
    const QImage plain = Paint(true, 1);
    boundedWalk_ = true;
    walkBudget_ = uint64_t{1} << 40;
    EXPECT_TRUE(Paint(true, 1) == plain);
    // Every element costs a unit; the shapes of a place only its first time.
    // About 600 elements reach the window, on 34 places: drawn each time,
    // their shapes would cost 6000 more.
    EXPECT_LT(view_->Painting->Work()->spent.load(), uint64_t{3} * 34 * 34);
}

TEST_F(Drawing, AnArrayDrawsEveryElement)
{
    showBorders_ = false;
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    AddRect(0, 0, 4, 4, 1, cell);
    AddArray(Main(), 1, 3, 2, 10, 10, 20, 30);   // columns 20 apart, rows 30 apart
    const QImage image = Paint(true);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(image.pixel(12 + 20 * c, 100 - (12 + 30 * r)) & 0xFFFFFF, 0xFF0000u) << c << r;
    EXPECT_EQ(image.pixel(22, 88) & 0xFFFFFF, 0u);
    // Right of the last column, above the array's label.
    EXPECT_EQ(image.pixel(72, 70) & 0xFFFFFF, 0u);
}

TEST_F(Drawing, ThreadedHierarchyEqualsTheOneSlotPicture)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(-10, 60), size(0.3, 12);
    std::vector<TQ5Symbol*> cells;
    for (int i = 1; i <= 4; ++i)
        cells.push_back(layout_.AddSymbol(i, "Cell" + std::to_string(i)));
    for (int l = 1; l <= 10; ++l) {
        AddLayer(l, static_cast<int32_t>(random() & 0xFFFFFF));
        for (int i = 0; i < 40; ++i) {
            const double x = at(random), y = at(random);
            AddRect(x, y, x + size(random), y + size(random) / 3, l, cells[static_cast<size_t>(i % 4)]);
        }
        for (int i = 0; i < 30; ++i) {
            const double x = at(random), y = at(random);
            AddRect(x, y, x + size(random), y + size(random), l);
        }
    }
    AddInstance(cells[1], 1, 5, 5);
    AddArray(cells[2], 2, 3, 3, 0, 0, 7, 9);
    AddInstance(Main(), 3, 10, 20);
    AddInstance(Main(), 4, 40, -10);
    AddArray(Main(), 1, 4, 5, -20, -20, 30, 25);
    AddArray(Main(), 3, 30, 30, 60, 60, 0.5, 0.5);
    for (bool black : {false, true}) {
        const QImage reference = Paint(black, 1);
        const QImage threaded = Paint(black, 8);
        EXPECT_EQ(reference, threaded) << black;
    }
}

// The walk that passes over placements met before in the same place and
// placements over pixels drawn already draws what walking every placement
// draws, pixel for pixel: piles of arrays, covered or sparse, and random
// hierarchies of turned, mirrored and magnified placements and arrays, on
// layers filled solid or hatched, outlined only, big and small, filled and
// outlined, on white and on black.
TEST_F(Drawing, TheBoundedWalkDrawsWhatEveryPlacementDraws)
{
    const auto reset = [this] {
        view_.reset();
        layout_.Clear();
        lastLayer_ = nullptr;
        AddLayer(1, 0x0000FF, -1, 0x00FF00);   // solid, another line colour
        AddLayer(2, 0xFF0000, 2);              // hatched
        AddLayer(3, 0x00FFFF, 6, 0xFF00FF);    // outlines only
        AddLayer(4, 0x808080);                 // one pass, few shapes
    };
    const auto compare = [this](const std::string& name) {
        for (const bool black : {false, true})
            for (const bool fill : {true, false}) {
                fill_ = fill;
                boundedWalk_ = false;
                const QImage full = Paint(black);
                boundedWalk_ = true;
                EXPECT_EQ(Paint(black), full) << name << (black ? " black" : " white") << (fill ? "" : " unfilled");
            }
    };
    struct Pile { int levels, n; double side, pitch, stretch; };
    for (const Pile p : {Pile{4, 4, 20, 3, 1}, Pile{4, 4, 20, 3.1, 1.37}, Pile{3, 6, 0.4, 4.3, 1.9},
                         Pile{5, 3, 9, 1, 1}, Pile{4, 4, 0.3, 1.7, 1.1}}) {
        reset();
        AddPile(p.levels, p.n, p.side, p.pitch, p.stretch, {1, 2, 3}, 5, 5);
        compare("pile " + std::to_string(p.levels) + "x" + std::to_string(p.n) + " pitch " + std::to_string(p.pitch));
    }
    for (unsigned seed = 1; seed <= 6; ++seed) {
        reset();
        AddRandomHierarchy(seed, 4, false);
        AddInstance(Main(), 1, 10, 10);
        AddInstance(Main(), 1, 10, 10);
        AddArray(Main(), 2, 3, 2, 20, 30, 4, 4);
        compare("hierarchy " + std::to_string(seed));
    }
}

// Piles whose elements lie on whole nanometres: an array met again inside
// its parent moved by one of the array's steps is not stepped through again
// but for its last row or column. Made to break that: steps unlike from
// level to level, rows unlike columns, slanted steps, mirrored and turned
// elements, steps of fractions of a nanometre, the pile placed twice a step
// apart and turned, a window that narrows the arrays, labels in the pile.
// Each draws what the plain walk draws, pixel for pixel, borders included;
// the piles of one lattice step far fewer elements.
TEST_F(Drawing, PilesOnWholeNanometresDrawAsThePlainWalk)
{
    struct Level {
        int columns, rows;
        double cx, cy, rx, ry, magnification, angle;
    };
    struct Case {
        const char* name;
        std::vector<Level> levels;
        std::vector<TVorMatrix> placements;
        std::array<double, 4> window;
        bool labels;
        // The bounded walk steps fewer than this share of the elements the
        // plain walk steps (1: no bound).
        double stepsAtMost;
    };
    const Level square{4, 4, 2, 0, 0, 2, 1, 0};
    const Case cases[] = {
        {"one lattice", {square, square, square}, {{1, 0, 0, 1, 5, 5}}, {0, 0, 40, 40}, false, 0.12},
        {"rows unlike columns", {{5, 3, 3, 0, 0, 2, 1, 0}, {5, 3, 3, 0, 0, 2, 1, 0}, {5, 3, 3, 0, 0, 2, 1, 0}},
         {{1, 0, 0, 1, 5, 5}}, {0, 0, 40, 40}, false, 0.12},
        {"slanted steps", {{4, 4, 3, 1, -1, 2, 1, 0}, {4, 4, 3, 1, -1, 2, 1, 0}, {4, 4, 3, 1, -1, 2, 1, 0}},
         {{1, 0, 0, 1, 12, 5}}, {0, 0, 40, 40}, false, 0.12},
        {"steps unlike by level", {{4, 4, 2, 0, 0, 2, 1, 0}, {4, 4, 3, 0, 0, 3, 1, 0}, {4, 4, 2, 0, 0, 2, 1, 0}},
         {{1, 0, 0, 1, 5, 5}}, {0, 0, 60, 60}, false, 1},
        {"mirrored and turned", {square, {4, 4, 2, 0, 0, 2, -1, 0}, {4, 4, 2, 0, 0, 2, 1, 90}},
         {{1, 0, 0, 1, 20, 20}}, {0, 0, 50, 50}, false, 1},
        {"fractions", {{4, 4, 1.5, 0, 0, 1.5, 1, 0}, {4, 4, 1.5, 0, 0, 1.5, 1, 0}, {4, 4, 1.5, 0, 0, 1.5, 1, 0}},
         {{1, 0, 0, 1, 5, 5}}, {0, 0, 40, 40}, false, 1},
        {"placed twice a step apart, turned", {square, square, square},
         {{1, 0, 0, 1, 5, 5}, {1, 0, 0, 1, 7, 5}, {0, 1, -1, 0, 40, 3}, {0, 1, -1, 0, 40, 5}}, {0, 0, 50, 50}, false,
         0.04},
        {"narrowed window", {square, square, square}, {{1, 0, 0, 1, 5, 5}}, {9, 13, 17, 19}, false, 1},
        {"labels", {square, square, square}, {{1, 0, 0, 1, 5, 5}}, {0, 0, 40, 40}, true, 0.12},
        // Steps that grow by level meet the same places off any lattice (20
        // + 22 = 2 x 21), and at two nanometres a pixel places a nanometre
        // apart draw the same borders.
        {"stretched steps", {{4, 4, 20, 0, 0, 20, 1, 0}, {4, 4, 21, 0, 0, 21, 1, 0}, {4, 4, 22, 0, 0, 22, 1, 0}},
         {{1, 0, 0, 1, 3, 3}}, {0, 0, 200, 200}, false, 1},
    };
    for (const Case& c : cases) {
        view_.reset();
        layout_.Clear();
        lastLayer_ = nullptr;
        AddLayer(1, 0x0000FF, -1, 0x00FF00);
        AddLayer(2, 0xFF0000, 2);
        AddLayer(3, 0x00FFFF, 6, 0xFF00FF);
        const int count = static_cast<int>(c.levels.size());
        std::vector<TQ5Symbol*> cells;
        for (int i = 1; i <= count + 1; ++i)
            cells.push_back(layout_.AddSymbol(i, "L" + std::to_string(i)));
        AddRect(0, 0, 5, 5, 1, cells.back());
        AddRect(1, 1, 4, 3, 2, cells.back());
        AddRect(0, 0, 3, 1, 3, cells.back());
        if (c.labels) {
            alignas(8) uint64_t words[32] = {};
            auto* label = new (words) TDpSnapNode();
            label->AssignLabel(2, 2, 0, u"A", 1, 1);
            Add(cells.back(), label);
        }
        for (int i = 0; i < count; ++i) {
            const Level& l = c.levels[static_cast<size_t>(i)];
            AddSteppedArray(cells[static_cast<size_t>(i)], i + 2, l.columns, l.rows, 0, 0, l.cx, l.cy, l.rx, l.ry,
                            l.magnification, l.angle);
        }
        for (const TVorMatrix& m : c.placements)
            AddInstance(Main(), 1, m);
        std::copy(c.window.begin(), c.window.end(), window_);
        for (const bool black : {false, true})
            for (const bool fill : {true, false}) {
                fill_ = fill;
                boundedWalk_ = false;
                const QImage plain = Paint(black);
                const uint64_t all = view_->Painting->Work()->stepped;
                boundedWalk_ = true;
                const QImage bounded = Paint(black);
                const uint64_t stepped = view_->Painting->Work()->stepped;
                const std::string what = std::string(c.name) + (black ? " black" : " white") + (fill ? "" : " unfilled");
                EXPECT_EQ(bounded, plain) << what;
                EXPECT_LE(static_cast<double>(stepped), c.stepsAtMost * static_cast<double>(all)) << what;
            }
    }
}

// Rows of standard cells: five cells of boxes on three layers and a label
// each, side by side in rows, every other row mirrored about its top edge,
// placed by the symbol shown, or by a block placed once, or by a block
// placed twice in the same place. The bounded walk draws what the plain
// walk draws, borders included, in two windows one after the other; it
// keeps no placement to pass over where no place repeats (the rows of the
// symbol shown are its own records), next to none below a block placed
// once, and passes over the second block.
TEST_F(Drawing, RowsOfCellsDrawAsThePlainWalkAndKeepPlacementsOnlyWhereTheyRepeat)
{
    struct Case {
        const char* name;
        int blocks;   // 0: the rows lie in the symbol shown
        uint64_t keptAtMost, keptAtLeast;
    };
    constexpr int kRows = 12, kPerRow = 20;
    for (const Case c : {Case{"flat", 0, 0, 0}, Case{"block", 1, kRows * kPerRow / 10, 0},
                         Case{"two blocks", 2, UINT64_MAX, kRows * kPerRow}}) {
        view_.reset();
        layout_.Clear();
        lastLayer_ = nullptr;
        AddLayer(1, 0x0000FF, -1, 0x00FF00);
        AddLayer(2, 0xFF0000, 2);
        AddLayer(3, 0x00FFFF, 6, 0xFF00FF);
        std::mt19937 random(5);
        std::vector<double> widths;
        for (int k = 1; k <= 5; ++k) {
            TQ5Symbol* cell = layout_.AddSymbol(k, "C" + std::to_string(k));
            const double w = 3 + k;
            widths.push_back(w);
            for (int b = 0; b < 4; ++b) {
                const double x = static_cast<double>(random() % 30) / 10, y = static_cast<double>(random() % 60) / 10;
                AddRect(x, y, std::min(w, x + 1 + static_cast<double>(random() % 30) / 10), y + 2, 1 + b % 3, cell);
            }
            alignas(8) uint64_t words[32] = {};
            auto* label = new (words) TDpSnapNode();
            label->AssignLabel(w / 2, 4, 0, u"A", 1, 1 + k % 3);
            Add(cell, label);
        }
        TQ5Symbol* rows = Main();
        if (c.blocks) {
            rows = layout_.AddSymbol(6, "Block");
            for (int b = 0; b < c.blocks; ++b)
                AddInstance(Main(), 6, 0, 0);
        }
        for (int r = 0; r < kRows; ++r) {
            double x = 0;
            for (int i = 0; i < kPerRow; ++i) {
                const int k = static_cast<int>(random() % 5);
                AddInstance(rows, k + 1,
                            r % 2 ? TVorMatrix(1, 0, 0, -1, x, 8.0 * (r + 1)) : TVorMatrix(1, 0, 0, 1, x, 8.0 * r));
                x += widths[static_cast<size_t>(k)];
            }
        }
        for (const bool black : {false, true})
            for (const std::array<double, 4> window : {std::array<double, 4>{0, 0, 100, 100},
                                                       std::array<double, 4>{13, 21, 63, 71}}) {
                std::copy(window.begin(), window.end(), window_);
                boundedWalk_ = false;
                const QImage plain = Paint(black);
                boundedWalk_ = true;
                const QImage bounded = Paint(black);
                const uint64_t kept = view_->Painting->Work()->kept;
                const std::string what = std::string(c.name) + (black ? " black " : " white ") +
                                         std::to_string(window[0]);
                EXPECT_EQ(bounded, plain) << what;
                EXPECT_LE(kept, c.keptAtMost) << what;
                EXPECT_GE(kept, c.keptAtLeast) << what;
            }
    }
}

// A pile of eight levels of 10 x 10 arrays of one box, 10^16 boxes, shows
// as the square they cover, zoomed out and zoomed in, filled and outlined;
// and a pile whose places never repeat and whose outlines never cover the
// window ends by its budget.
TEST_F(Drawing, APileOfArraysDrawsWhatItsPixelsShow)
{
    AddLayer(1, 0x0000FF, -1, 0x00FF00);
    AddPile(9, 10, 10, 1, 1, {1});
    for (const bool fill : {true, false}) {
        fill_ = fill;
        window_[0] = window_[1] = 0;
        window_[2] = window_[3] = 100;
        const QImage image = Paint(true);
        EXPECT_FALSE(view_->Painting->Running());
        // The square 0..82 nm: filled, or a line on every row of pixels.
        for (int k = 1; k < 82; k += 4) {
            EXPECT_NE(image.pixel(k, 100 - 1) & 0xFFFFFF, 0u) << fill << " " << k;
            EXPECT_NE(image.pixel(81 - k, 100 - k) & 0xFFFFFF, 0u) << fill << " " << k;
        }
        EXPECT_EQ(image.pixel(90, 5) & 0xFFFFFF, 0u);
        EXPECT_EQ(image.pixel(50, 10) & 0xFFFFFF, 0u);
        window_[0] = window_[1] = 40;
        window_[2] = window_[3] = 42;
        const QImage zoomed = Paint(true);
        EXPECT_FALSE(view_->Painting->Running());
        if (fill)
            EXPECT_EQ(CountColour(zoomed, 0), 0);
    }
    view_.reset();
    layout_.Clear();
    lastLayer_ = nullptr;
    AddLayer(1, 0x0000FF, 6, 0x00FF00);
    AddPile(7, 10, 3, 2.03, 1.013, {1});
    window_[0] = window_[1] = 0;
    window_[2] = window_[3] = 200;
    walkBudget_ = 100000;
    const QImage image = Paint(false);
    EXPECT_FALSE(view_->Painting->Running());
    EXPECT_GT(100 * 100 - CountColour(image, 0xFFFFFF), 100);
}

// A zoomed-in frame of huge arrays, turned, mirrored, magnified, with
// slanted steps, a single row without a row step, or placed turned and
// mirrored, steps to the elements near the window only, and draws what
// stepping to every element draws, pixel for pixel.
TEST_F(Drawing, AZoomedArrayStepsOnlyToTheElementsNearTheWindow)
{
    struct Case {
        const char* name;
        int columns, rows;
        // Column end and row end, from the origin.
        double cx, cy, rx, ry, magnification, angle;
        TVorMatrix placed;
    };
    const TVorMatrix plain(1, 0, 0, 1, 0, 0);
    const Case cases[] = {
        {"plain", 1000, 1000, 10000, 0, 0, 10000, 1, 0, plain},
        {"turned", 400, 400, 4000, 0, 0, 4000, 1, 30, plain},
        {"mirrored", 400, 400, 4000, 0, 0, 4000, -1, 90, plain},
        {"magnified", 400, 400, 4000, 0, 0, 4000, 2.5, 0, plain},
        {"slanted steps", 400, 400, 4000, 1200, 1600, 4400, 0.8, 15, plain},
        {"one row", 20000, 1, 200000, 170000, 0, 0, 1, 0, plain},
        {"placed turned", 400, 400, 4000, 0, 0, 4000, 1, 0, TVorMatrix(0, 1, -1, 0, 3000, 0)},
        {"placed mirrored", 400, 400, 4000, 1000, -500, 4000, -1.5, 45, TVorMatrix(-0.7, 0, 0, 0.7, 2800, -300)},
    };
    for (const Case& c : cases) {
        view_.reset();
        layout_.Clear();
        lastLayer_ = nullptr;
        AddLayer(1, 0x0000FF, -1, 0x00FF00);
        AddLayer(2, 0xFF0000, 2);
        TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
        TQ5Symbol* holder = layout_.AddSymbol(2, "Holder");
        AddRect(0, 0, 6, 4, 1, cell);
        AddRect(2, -1, 3, 7, 2, cell);
        {
            alignas(8) uint64_t words[32] = {};
            auto* r = new (words) TDpArray();
            r->Assign(1, c.columns, c.rows, 0, 0, c.cx, c.cy, c.rx, c.ry, c.magnification, c.angle);
            Add(holder, r);
        }
        {
            alignas(8) uint64_t words[32] = {};
            auto* r = new (words) TDpSymbol();
            r->Assign(2, &c.placed);
            Add(Main(), r);
        }
        const double window[4] = {1203, 1001, 1303, 1101};
        std::copy(window, window + 4, window_);
        for (const bool black : {false, true}) {
            boundedWalk_ = false;
            const QImage full = Paint(black);
            const uint64_t all = view_->Painting->Work()->stepped;
            boundedWalk_ = true;
            const QImage narrowed = Paint(black);
            const uint64_t stepped = view_->Painting->Work()->stepped;
            EXPECT_EQ(narrowed, full) << c.name << (black ? " black" : " white");
            EXPECT_LT(CountColour(full, black ? 0 : 0xFFFFFF), 100 * 100 - 100) << c.name;
            // The elements, 7 nm apart or more, whose boxes can reach the
            // window, with a row or column of margin on each side, in the
            // two passes of layer 1, the one of layer 2 and the borders'.
            EXPECT_GE(all, uint64_t{2} * static_cast<uint64_t>(c.columns) * static_cast<uint64_t>(c.rows)) << c.name;
            EXPECT_LE(stepped, 4 * 32 * 32u) << c.name;
        }
    }
}

// Arrays whose row and column steps are parallel (every element on one
// line) or nearly so, zoomed in: a box of rows and columns would hold about
// all 360,000 elements, yet the frame steps only to those near the window,
// each of them spends from the budget, and it draws what stepping to every
// element draws.
TEST_F(Drawing, AnArrayOfParallelStepsStepsOnlyToTheElementsNearTheWindow)
{
    struct Case {
        const char* name;
        // Column end and row end, from the origin, of 600 x 600 elements.
        double cx, cy, rx, ry, magnification, angle;
        TVorMatrix placed;
        std::array<double, 4> window;
    };
    const TVorMatrix plain(1, 0, 0, 1, 0, 0);
    const Case cases[] = {
        {"parallel", 6000, 0, 6000, 0, 1, 0, plain, {3003, -40, 3103, 60}},
        {"parallel slanted", 4200, 4200, 4200, 4200, 1, 0, plain, {2103, 2101, 2203, 2201}},
        {"parallel, opposite", 6000, 0, -6000, 0, 1, 0, plain, {3, -40, 103, 60}},
        {"nearly parallel", 6000, 0, 6000, 300, 1, 0, plain, {3003, 101, 3103, 201}},
        {"nearly parallel, turned", 6000, 0, 6000, 300, -1.5, 30, TVorMatrix(0, 1, -1, 0, 0, 0),
         {-201, 3003, -101, 3103}},
    };
    for (const Case& c : cases) {
        ClearLayout();
        AddLayer(1, 0x0000FF, -1, 0x00FF00);
        AddLayer(2, 0xFF0000, 2);
        TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
        TQ5Symbol* holder = layout_.AddSymbol(2, "Holder");
        AddRect(0, 0, 6, 4, 1, cell);
        AddRect(2, -1, 3, 7, 2, cell);
        {
            alignas(8) uint64_t words[32] = {};
            auto* r = new (words) TDpArray();
            r->Assign(1, 600, 600, 0, 0, c.cx, c.cy, c.rx, c.ry, c.magnification, c.angle);
            Add(holder, r);
        }
        AddInstance(Main(), 2, c.placed);
        std::copy(c.window.begin(), c.window.end(), window_);
        for (const bool black : {false, true}) {
            boundedWalk_ = false;
            const QImage full = Paint(black);
            const uint64_t all = view_->Painting->Work()->stepped;
            boundedWalk_ = true;
            const QImage narrowed = Paint(black);
            const uint64_t stepped = view_->Painting->Work()->stepped, spent = view_->Painting->Work()->spent;
            EXPECT_EQ(narrowed, full) << c.name << (black ? " black" : " white");
            EXPECT_LT(CountColour(full, black ? 0 : 0xFFFFFF), 100 * 100 - 100) << c.name;
            EXPECT_GE(all, uint64_t{2} * 600 * 600) << c.name;
            // Those near the window are a few per row of the 600.
            EXPECT_LE(stepped, 4 * 600 * 16u) << c.name;
            EXPECT_GE(spent, stepped) << c.name;
        }
    }
}

// The budget is the frame's: a pile of arrays whose places never repeat,
// with a box on each of 40 layers, spends it once in all, not once a
// layer, and still shows every layer.
TEST_F(Drawing, AFrameOfManyLayersSpendsOneBudget)
{
    std::vector<int> layers;
    // Outlines only: they never cover the window.
    for (int l = 1; l <= 40; ++l) {
        AddLayer(l, 0x0000FF, 6, 0x010101 * (l % 7 + 1));
        layers.push_back(l);
    }
    // Elements 5 pixels apart at every level.
    AddPile(7, 10, 3, 10, 1.013, layers);
    window_[0] = window_[1] = 0;
    window_[2] = window_[3] = 200;
    constexpr uint64_t kBudget = 20000;
    walkBudget_ = kBudget;
    for (const int slotCount : {1, 8}) {
        const QImage image = Paint(false, slotCount);
        EXPECT_FALSE(view_->Painting->Running());
        const uint64_t spent = view_->Painting->Work()->spent;
        EXPECT_GE(spent, kBudget) << slotCount;
        EXPECT_LE(spent, kBudget + kBudget / 2) << slotCount;
        EXPECT_GT(100 * 100 - CountColour(image, 0xFFFFFF), 100) << slotCount;
    }
}

// A memory macro as large ones are built: a bit cell of 1.2 x 2.4 um with
// ten boxes on layers 1 to 6 and three labels on layer 7, a column of 256
// of them, a block of 256 columns with a word line and its label, and
// sixteen blocks beside a row of four periphery cells of 200 boxes (16.8
// million shapes flat). Fitted, its blocks are dense and its frame is cut
// by a budget of a few thousand placements; the cut frame leaves out the
// same things whatever the number of threads and however many frames were
// drawn before, so every frame is the same picture, byte for byte.
TEST_F(Drawing, ACutFrameIsTheSameForEveryThreadCountAndFrame)
{
    const int32_t colours[] = {0x0000C0, 0x00A000, 0xC00000, 0x808000, 0x008080, 0x800080, 0x404040};
    for (int l = 1; l <= 7; ++l)
        AddLayer(l, colours[l - 1], l % 3 == 0 ? 2 : -1, l == 4 ? 0x00FF00 : -1);
    TQ5Symbol* bit = layout_.AddSymbol(1, "BIT");
    TQ5Symbol* column = layout_.AddSymbol(2, "COL");
    TQ5Symbol* block = layout_.AddSymbol(3, "BLK");
    TQ5Symbol* periphery = layout_.AddSymbol(4, "PER");
    std::mt19937 random(7);
    const auto coordinate = [&](int from, int to) { return from + static_cast<int>(random() % (to - from + 1)) * 10; };
    for (int i = 0; i < 10; ++i) {
        const int x0 = coordinate(0, 100), y0 = coordinate(0, 220);
        AddRect(x0, y0, x0 + coordinate(10, 20), y0 + coordinate(10, 20), 1 + i % 6, bit);
    }
    AddLabel(bit, 100, 100, u"VDD!", 7);
    AddLabel(bit, 100, 2300, u"VSS!", 7);
    AddLabel(bit, 600, 1200, u"Z", 7);
    AddArray(column, 1, 1, 256, 0, 0, 1200, 2400);
    AddArray(block, 2, 256, 1, 0, 0, 1200, 256 * 2400);
    AddRect(0, 256 * 2400, 256 * 1200, 256 * 2400 + 600, 5, block);
    AddLabel(block, 0, 256 * 2400 + 300, u"WL", 7);
    for (int i = 0; i < 200; ++i) {
        const int x0 = coordinate(0, 28000), y0 = coordinate(0, 13000);
        AddRect(x0, y0, x0 + coordinate(100, 2000), y0 + coordinate(100, 2000), 1 + i % 6, periphery);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            AddInstance(Main(), 3, i * 320000.0, j * 630000.0);
    AddArray(Main(), 4, 4, 1, 0, -200000, 320000, 150000);
    size_ = 300;
    const double window[4] = {-750000, -250000, 2050000, 2550000};
    std::copy(window, window + 4, window_);
    walkBudget_ = 3000;
    const QImage first = Paint(false, 1);
    ASSERT_FALSE(view_->Painting->Running());
    EXPECT_TRUE(view_->ShowsSimplifiedNote());
    EXPECT_GT(300 * 300 - CountColour(first, 0xFFFFFF), 1000);
    const auto differing = [&first](const QImage& image) {
        int n = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                n += first.pixel(x, y) != image.pixel(x, y);
        return n;
    };
    for (const int slotCount : {1, 2, 4}) {
        const QImage painted = Paint(false, slotCount);
        EXPECT_EQ(differing(painted), 0) << slotCount << " threads";
        EXPECT_TRUE(painted == first) << slotCount << " threads";
        for (int frame = 2; frame <= 3; ++frame) {
            const QImage again = Again();
            EXPECT_EQ(differing(again), 0) << slotCount << " threads, frame " << frame;
            EXPECT_TRUE(again == first) << slotCount << " threads, frame " << frame;
            EXPECT_TRUE(view_->ShowsSimplifiedNote());
        }
    }
}

// One heavy layer among twenty light ones: 3600 placements of a cell with a
// box on layer 1, five of a cell with a box on each of layers 2 to 21. A
// budget that the whole walk fits, but that shares out far less than the
// heavy layer's pass spends as its part, draws the frame uncut: the passes
// that ended hand what they left to it, and the picture is the plain
// walk's whatever the number of threads. Its pass walks on beside the
// others rather than stop to wait for what they leave. A budget the walk
// does not fit cuts every frame alike, the first (whose heavy pass walks
// ahead and is drawn again within its share) and those after it (whose
// heavy pass waits where it reaches what it is sure of).
TEST_F(Drawing, AHeavyLayerThatFitsTheFrameBudgetIsNotCut)
{
    constexpr int kLight = 20, kSide = 60;
    for (int l = 1; l <= 1 + kLight; ++l)
        AddLayer(l, 0x010203 * (l % 50 + 1));
    TQ5Symbol* dot = layout_.AddSymbol(1, "DOT");
    AddRect(0, 0, 2000, 2000, 1, dot);
    TQ5Symbol* row = layout_.AddSymbol(2, "ROW");
    for (int i = 0; i < kSide; ++i)
        AddInstance(row, 1, i * 5000.0, 0);
    TQ5Symbol* light = layout_.AddSymbol(3, "LIGHT");
    for (int l = 2; l <= 1 + kLight; ++l)
        AddRect(l * 1000, l * 1500, l * 1000 + 4000, l * 1500 + 3000, l, light);
    for (int j = 0; j < kSide; ++j)
        AddInstance(Main(), 2, 0, j * 5000.0);
    for (int k = 0; k < 5; ++k)
        AddInstance(Main(), 3, k * 60000.0 + 1000, 1000);
    size_ = 300;
    window_[0] = window_[1] = -1000;
    window_[2] = window_[3] = 299000;
    boundedWalk_ = false;
    const QImage plain = Paint(false, 1);
    boundedWalk_ = true;
    walkBudget_ = uint64_t{1} << 40;
    Paint(false, 1);
    ASSERT_FALSE(view_->ShowsSimplifiedNote());
    const uint64_t spent = view_->Painting->Work()->spent;
    walkBudget_ = spent + spent / 8;
    // The heavy pass's part: the pass without a layer has twelve.
    ASSERT_LT(walkBudget_ / (12 + 1 + kLight), uint64_t{kSide * kSide} / 4);
    for (const int slotCount : {1, 2, 4}) {
        const QImage painted = Paint(false, slotCount);
        EXPECT_FALSE(view_->ShowsSimplifiedNote()) << slotCount << " threads";
        EXPECT_TRUE(painted == plain) << slotCount << " threads";
        EXPECT_EQ(view_->Painting->Work()->waits, 0u) << slotCount << " threads";
        const QImage again = Again();
        EXPECT_FALSE(view_->ShowsSimplifiedNote()) << slotCount << " threads, again";
        EXPECT_TRUE(again == plain) << slotCount << " threads, again";
        EXPECT_EQ(view_->Painting->Work()->waits, 0u) << slotCount << " threads, again";
    }
    // A budget the walk does not fit: every frame is the same cut picture,
    // whatever the number of threads.
    walkBudget_ = spent / 3;
    const QImage cut = Paint(false, 1);
    EXPECT_TRUE(view_->ShowsSimplifiedNote());
    EXPECT_FALSE(cut == plain);
    for (const int slotCount : {1, 2, 4}) {
        EXPECT_TRUE(Paint(false, slotCount) == cut) << slotCount << " threads";
        EXPECT_TRUE(Again() == cut) << slotCount << " threads, again";
        EXPECT_TRUE(view_->ShowsSimplifiedNote()) << slotCount << " threads, again";
    }
}

TEST_F(Drawing, AFrameShowsTheLayerPictureUnderTheGuideLines)
{
    AddLayer(1, 0x0000FF);
    AddRect(20, 20, 80, 80, 1);
    Paint(false);
    view_->VGuides.AddGuideLineAt(50, true);
    view_->Renderer->UpdateOverlay();
    const QImage frame = view_->Renderer->Frame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixel(30, 50) & 0xFFFFFF, 0xFF0000u);   // layer picture
    EXPECT_EQ(frame.pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);   // background
    // The dashed guide line crosses the layer picture and the background.
    int overLayer = 0, overBackground = 0;
    for (int y = 0; y < 100; ++y) {
        const QRgb c = frame.pixel(50, y) & 0xFFFFFF;
        if (y > 21 && y < 79)
            overLayer += c != 0xFF0000u;
        else if (y < 19 || y > 81)
            overBackground += c != 0xFFFFFFu;
    }
    // Dashes of 4 pixels with gaps of 2 from the top: 37 pixels of rows 22
    // to 78 and 25 of rows 0 to 18 and 82 to 99.
    EXPECT_EQ(overLayer, 37);
    EXPECT_EQ(overBackground, 25);
    EXPECT_EQ(frame.pixel(49, 50) & 0xFFFFFF, 0xFF0000u);
}

// The red caption of an array reads over the fills: ringed in the
// background's colour, on white and on black.
TEST_F(Drawing, TheArrayCaptionReadsOverFills)
{
    AddLayer(1, 0x00FF00);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    AddRect(0, 0, 30, 30, 1, cell);
    AddArray(Main(), 1, 2, 2, 10, 10, 40, 40);
    for (const bool black : {false, true}) {
        const QImage image = Paint(black);
        // The caption stands on the array's lower left corner, over the
        // first element's fill.
        int ink = 0, ring = 0;
        for (int y = 75; y < 90; ++y)
            for (int x = 11; x < 40; ++x) {
                const QRgb c = image.pixel(x, y);
                ink += qRed(c) > 160 && qGreen(c) < 96;
                ring += black ? qMax(qMax(qRed(c), qGreen(c)), qBlue(c)) < 64
                              : qMin(qMin(qRed(c), qGreen(c)), qBlue(c)) > 192;
            }
        EXPECT_GT(ink, 10) << black;
        EXPECT_GT(ring, 10) << black;
    }
}

TEST_F(Drawing, ArrayElementsShowTheVariantOfTheArraysParameters)
{
    showBorders_ = false;
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    TQ5Symbol* tall = layout_.AddSymbol(2, "Tall");
    ASSERT_TRUE(cell && tall);
    AddParameter(cell, u"w", 1);
    AddRect(0, 0, 20, 4, 1, cell);   // w = 1: wide
    AddParameter(tall, u"w", 2);
    AddRect(0, 0, 4, 20, 1, tall);   // w = 2: tall
    layout_.UpdateBounds();
    cell->ImportAsAltData(tall);
    ASSERT_EQ(cell->CExtra().NumAltData, 2u);
    AddArray(Main(), 1, 2, 1, 10, 10, 40, 40);
    AddParameter(Main(), u"w", 2);
    AddInstance(Main(), 1, 10, 70);
    const QImage image = Paint(true);
    for (int x : {12, 52}) {
        EXPECT_EQ(image.pixel(x, 82) & 0xFFFFFF, 0xFF0000u) << x;      // (x, 18): the tall variant
        EXPECT_EQ(image.pixel(x + 6, 88) & 0xFFFFFF, 0u) << x;         // (x + 6, 12): not the wide one
    }
    EXPECT_EQ(image.pixel(25, 28) & 0xFFFFFF, 0xFF0000u);              // the plain instance stays wide
}

// A script's record lies on the layer of the shapes it generated, which
// follow it as its members: placed, in its default objects and in a
// variant alike, the walk goes on past the record to them.
TEST_F(Drawing, PlacementsDrawTheShapesOfTheirScripts)
{
    showBorders_ = false;
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    TQ5Symbol* tall = layout_.AddSymbol(2, "Tall");
    ASSERT_TRUE(cell && tall);
    const auto addScript = [&](TQ5Symbol* into, double w, double h) {
        const char* source = "rectangle(0, 0, w, h)";
        std::vector<uint64_t> words(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(source)) + 1, 0);
        auto* script = reinterpret_cast<TDpScript*>(words.data());
        script->AssignScript(skLua, nullptr, nullptr, 1000, source, 1, 1, 0, 1);
        Add(into, script);
        alignas(8) uint64_t rect[16] = {};
        auto* r = new (rect) TDpRect();
        r->Assign(0, 0, w, h, 1);
        r->SetFlag(ofMember, true);
        Add(into, r);
    };
    AddParameter(cell, u"w", 1);
    addScript(cell, 20, 4);   // w = 1: wide
    AddParameter(tall, u"w", 2);
    addScript(tall, 4, 20);   // w = 2: tall
    layout_.UpdateBounds();
    cell->ImportAsAltData(tall);
    ASSERT_EQ(cell->CExtra().NumAltData, 2u);
    AddArray(Main(), 1, 2, 1, 10, 10, 40, 40);
    AddParameter(Main(), u"w", 2);
    AddInstance(Main(), 1, 10, 70);
    const QImage image = Paint(true);
    for (int x : {12, 52}) {
        EXPECT_EQ(image.pixel(x, 82) & 0xFFFFFF, 0xFF0000u) << x;      // (x, 18): the tall variant
        EXPECT_EQ(image.pixel(x + 6, 88) & 0xFFFFFF, 0u) << x;         // (x + 6, 12): not the wide one
    }
    EXPECT_EQ(image.pixel(25, 28) & 0xFFFFFF, 0xFF0000u);              // the plain instance stays wide
}

// Measurements draw in the layer-less pass, inside instances too, only
// while they are shown.
TEST_F(Drawing, MeasurementsOnlyWhileShown)
{
    alignas(8) uint64_t words[16] = {};
    auto* m = new (words) TDpMeasurement();
    m->Assign(10, 50, 90, 50);
    Add(Main(), m);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    m->Assign(0, 10, 80, 10);
    Add(cell, m);
    // Two comments widen the cell, so that its border lies off the line.
    for (double y : {-20.0, 40.0}) {
        alignas(8) uint64_t note[8] = {};
        auto* c = new (note) TDpComment();
        c->Assign(0, y, 0, u"", u"");
        Add(cell, c);
    }
    AddInstance(Main(), 1, 10, 20);
    for (bool shown : {true, false}) {
        showMeasurements_ = shown;
        const QImage image = Paint(false);
        EXPECT_EQ(image.pixel(25, 50) & 0xFFFFFF, shown ? 0u : 0xFFFFFFu) << shown;
        EXPECT_EQ(image.pixel(25, 70) & 0xFFFFFF, shown ? 0u : 0xFFFFFFu) << shown;
    }
}

TEST_F(Drawing, AFrameAfterEditsEqualsAFreshOne)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(-10, 100), size(0.3, 20);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    for (int l = 1; l <= 4; ++l) {
        AddLayer(l, static_cast<int32_t>(random() & 0xFFFFFF));
        // Layers 1 and 3 are big enough for their own coverage mask.
        for (int i = 0; i < (l % 2 ? 160 : 12); ++i) {
            const double x = at(random), y = at(random);
            AddRect(x, y, x + size(random), y + size(random) / 4, l, i % 3 ? Main() : cell);
        }
    }
    AddArray(Main(), 1, 2, 2, 0, 0, 40, 40);
    // A second view of the layout keeps its own lists between frames.
    Paint(true);
    std::unique_ptr<TQ6PaintBox> other = std::move(view_);
    Paint(true);
    const auto repaint = [this] {
        view_->SetFullRepaint(true);
        WaitForPaint();
        return *view_->Renderer->GetSymbolDC();
    };
    const auto repaintOther = [&] {
        std::swap(view_, other);
        const QImage image = repaint();
        std::swap(view_, other);
        return image;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"add", [&] { AddRect(20, 20, 70, 30, 2); }},
        {"undo", [&] { Main()->Undo(); }},
        {"add to the cell", [&] { AddRect(1, 1, 9, 9, 4, cell); }},
        {"delete", [&] { Main()->DeleteObj(Main()->GetObjectList()); }},
        {"change layer", [&] { Main()->ChangeLayerIndex(1, 2); }},
        {"change the cell's layer", [&] { cell->ChangeLayerIndex(3, 4); }},
        {"delete the array",
         [&] {
             for (TVorObject* o = Main()->GetObjectList(); o && o->Length(); o = o->NextObject())
                 if (o->Kind() == okArray) {
                     Main()->DeleteObj(o);
                     break;
                 }
         }},
    };
    for (const auto& [name, edit] : edits) {
        const QImage before = repaintOther();
        repaint();
        if (std::string_view(name) != "undo")
            Main()->UndoList->NewOperation();
        edit();
        // This view sees the change first, the other one after it.
        const QImage first = repaint();
        const QImage second = repaintOther();
        const QImage fresh = Paint(true);
        EXPECT_NE(before, fresh) << name;
        EXPECT_EQ(first, fresh) << name;
        EXPECT_EQ(second, fresh) << name;
    }
}

// A placed cell's shapes of about a pixel, turned, mirrored and magnified,
// decided from the boxes kept beside its lists, draw as when each record
// decides itself.
TEST_F(Drawing, PlacedShapesNearAPixelDrawAsTheirRecordsDecide)
{
    AddLayer(1, 0x3040F0);
    AddLayer(2, 0x20C020, -1, 0x802010);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    std::mt19937 random(9);
    std::uniform_int_distribution<int> at(-40, 40), side(0, 4);
    for (int i = 0; i < 900; ++i) {
        const int layer = 1 + i % 2;
        const double x = at(random), y = at(random), w = side(random), h = side(random);
        switch (i % 4) {
        case 0:
            AddRect(x, y, x + w, y + h, layer, cell);
            break;
        case 1:
            ASSERT_NE(vortest::AddPolygon(cell, {x, y, x + w, y, x + w / 2, y + h, x, y + h / 3}, layer), nullptr);
            break;
        case 2:
            // Sides off whole numbers: decided from the record itself.
            AddRect(x + 0.25, y, x + w + 0.5, y + h + 0.75, layer, cell);
            break;
        default: {
            alignas(8) uint64_t words[64] = {};
            const double points[6] = {x, y, x + w, y, x + w, y + h};
            auto* wire = new (words) TDpWire();
            wire->Assign(points, 3, 1, i % 3 == 0 ? weFlat : weExtended, layer);
            Add(cell, wire);
        }
        }
    }
    TVorMatrix turned;
    turned.Scale(0, 0, 0.75, -0.75);
    turned.Rotate(0, 0, 90);
    turned.dx = 40.3;
    turned.dy = 60.6;
    TVorMatrix slanted;
    slanted.Rotate(0, 0, 30);
    slanted.dx = 60;
    slanted.dy = 40;
    const TVorMatrix placements[] = {TVorMatrix(0, -1, 1, 0, 50, 50),     TVorMatrix(-1, 0, 0, 1, 30, 70),
                                     TVorMatrix(1, 0, 0, -1, 70, 30),     TVorMatrix(0.5, 0, 0, 0.5, 25, 25),
                                     TVorMatrix(0, -0.5, -0.5, 0, 75, 75), TVorMatrix(2, 0, 0, 2, 50, 90),
                                     turned,                              slanted};
    for (const TVorMatrix& m : placements) {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpSymbol();
        r->Assign(1, &m);
        Add(Main(), r);
    }
    // The placements' frames are no shapes.
    showBorders_ = false;
    for (bool black : {false, true}) {
        layout_.FilterAppliesToView = false;
        const QImage boxed = Paint(black, 3);
        ASSERT_NE(view_->Painting->Snap.LayerBoxes(cell, 1), nullptr);
        EXPECT_LT(CountColour(boxed, black ? 0 : 0xFFFFFF), 100 * 100 - 1000);
        // A filter that passes every kind: every record decides itself.
        std::fill(std::begin(layout_.KindsDrawn), std::end(layout_.KindsDrawn), true);
        layout_.FilterAppliesToView = true;
        EXPECT_EQ(boxed, Paint(black, 3)) << black;
    }
}

TEST_F(Drawing, AZoomedInFrameOfBinnedCellsEqualsTheWalkedOne)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> at(0, 200), size(0.05, 6);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    for (int l = 1; l <= 2; ++l) {
        AddLayer(l, l == 1 ? 0x3040F0 : 0x20C020);
        for (int i = 0; i < 3000; ++i) {
            const double x = at(random), y = at(random);
            AddRect(x, y, x + size(random), y + size(random), l, cell);
        }
        // A few records far larger than the rest.
        AddRect(10 * l, 0, 12 * l, 400, l, cell);
        AddRect(0, 200 + l, 400, 201 + l, l, cell);
    }
    for (const auto& m : {TVorMatrix(1, 0, 0, 1, -150, -170), TVorMatrix(0, -1, 1, 0, 60, 250),
                          TVorMatrix(-1, 0, 0, 1, 300, -100), TVorMatrix(0.5, 0, 0, 0.5, 20, 10)}) {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpSymbol();
        r->Assign(1, &m);
        Add(Main(), r);
    }
    AddArray(Main(), 1, 2, 2, -400, -400, 410, 410);
    for (const auto& window : {std::array<double, 4>{10, 20, 110, 120}, std::array<double, 4>{47.3, 61.1, 62.9, 76.7},
                               std::array<double, 4>{-500, -500, 800, 800}}) {
        std::copy(window.begin(), window.end(), window_);
        for (bool black : {false, true}) {
            const QImage binned = Paint(black, 4);
            ASSERT_NE(view_->Painting->Snap.LayerBins(cell, 1), nullptr);
            const size_t saved = TRecordBins::MinRecords;
            TRecordBins::MinRecords = SIZE_MAX;
            const QImage walked = Paint(black, 4);
            TRecordBins::MinRecords = saved;
            EXPECT_EQ(view_->Painting->Snap.LayerBins(cell, 1), nullptr);
            EXPECT_EQ(binned, walked) << window[0] << " " << black;
            // Something was drawn.
            EXPECT_LT(CountColour(binned, black ? 0 : 0xFFFFFF), 100 * 100 - 50) << window[0];
        }
    }
}

// What a view was asked to draw while painting was suspended (a script run
// adding objects, a window not yet activated) is drawn at its next paint,
// also when the run's own request and the layout's check came while it was
// still suspended.
TEST_F(Drawing, ARepaintAskedForWhileSuspendedIsDrawnAtTheNextPaint)
{
    AddLayer(1, 0x0000FF);
    AddRect(10, 10, 20, 20, 1);
    const QImage first = Paint(true);
    view_->resize(100, 100);
    QImage shown(100, 100, QImage::Format_RGB32);
    view_->render(&shown);
    WaitForPaint();
    ASSERT_EQ(CountColour(*view_->Renderer->GetSymbolDC(), 0xFF0000), CountColour(first, 0xFF0000));

    view_->PaintSuspended = true;
    AddRect(60, 60, 80, 80, 1);
    view_->RepaintRect(60, 60, 80, 80);
    WaitForPaint();
    view_->PaintSuspended = false;
    view_->render(&shown);
    WaitForPaint();
    const QImage after = *view_->Renderer->GetSymbolDC();
    EXPECT_EQ(after.pixel(70, 100 - 70) & 0xFFFFFF, 0xFF0000u);
    EXPECT_GT(CountColour(after, 0xFF0000), CountColour(first, 0xFF0000));
}

// A full repaint still under way at a tick of the progress timer says so in
// the view until its frame is done.
TEST_F(Drawing, ALongFrameSaysItIsDrawing)
{
    AddLayer(1, 0x0000FF);
    for (int i = 0; i < 400; ++i)
        AddRect(i % 20 * 5, i / 20 * 5, i % 20 * 5 + 3, i / 20 * 5 + 3, 1);
    Paint(true);
    view_->OnTimer();
    EXPECT_FALSE(view_->ShowsDrawingNote()) << "no frame under way";

    // The frame ends on this thread, when its threads' ends are handled:
    // until then it is under way, however fast they draw.
    view_->SetFullRepaint(true);
    ASSERT_TRUE(view_->Painting->Running());
    EXPECT_FALSE(view_->ShowsDrawingNote()) << "not before a tick";
    view_->OnTimer();
    EXPECT_TRUE(view_->ShowsDrawingNote());
    WaitForPaint();
    EXPECT_FALSE(view_->ShowsDrawingNote());
    // The next frame starts without the note.
    view_->SetFullRepaint(true);
    EXPECT_FALSE(view_->ShowsDrawingNote());
    WaitForPaint();
}

// Piles of arrays whose pitches never repeat a place, overlapping, sparse
// and stretched, and random hierarchies with slanted array steps, cut by
// the walk's budget at several levels: what the cut frame draws in place of
// the placements it leaves covers all that they draw.
TEST_F(Drawing, ACutFrameCoversWhatTheFullWalkDraws)
{
    showBorders_ = false;
    const auto reset = [this] {
        ClearLayout();
        // The passes draw disjoint colour bits.
        AddLayer(1, 0x000001, -1, 0x000002);   // solid, another line colour
        AddLayer(2, 0x000400, 2);              // hatched, one pass
        AddLayer(3, 0x100000, 6, 0x200000);    // outlines only
    };
    struct Pile {
        std::vector<double> pitches;
        int n;
        double side;
    };
    const Pile piles[] = {
        {{4.11, 2.73, 3.39, 5.19}, 4, 30},   // overlapping elements, one square
        {{2.9, 4.1, 3.3}, 6, 2.5},           // sparse: boxes apart at every level
        {{3.1, 4.247, 5.818}, 5, 1.1},       // stretched, 1.37 times a level
        {{21.3, 3.7, 0.45}, 4, 0.3},         // the lowest closer than two pixels
    };
    for (size_t i = 0; i < std::size(piles); ++i) {
        reset();
        AddPile(piles[i].pitches, piles[i].n, piles[i].side, {1, 2, 3}, 4, 6);
        ExpectCutCoversFull("pile " + std::to_string(i), {3, 40, 400});
    }
    for (unsigned seed = 1; seed <= 6; ++seed) {
        reset();
        AddRandomHierarchy(seed, 3, true);
        AddInstance(Main(), 1, 10, 10);
        AddSteppedArray(Main(), 2, 3, 2, 20, 30, 7, 1, -2, 9);
        ExpectCutCoversFull("hierarchy " + std::to_string(seed), {2, 25});
    }
    // A dense 7 x 9 array of a 0.8 x 0.6 um box with slanted steps, whose
    // area reaches the edge of its cell, in a 5 x 4 array placed at half
    // size, turned by 45 degrees and mirrored: an element the budget cuts
    // is drawn as an area that meets the dense one's on a line. Every
    // budget up to the whole walk's.
    reset();
    TQ5Symbol* box = layout_.AddSymbol(1, "Box");
    TQ5Symbol* cell = layout_.AddSymbol(2, "Cell");
    AddRect(0, 0, 800, 600, 1, box);
    AddRect(300, 100, 500, 400, 2, box);
    AddSteppedArray(cell, 1, 7, 9, 0, 0, 1000, 230, -170, 800);
    AddSteppedArray(Main(), 2, 5, 4, 30000, 4000, 9000, 1000, -800, 9000, -0.5, 45);
    std::vector<uint64_t> budgets;
    for (uint64_t budget = 1; budget <= 32; ++budget)
        budgets.push_back(budget);
    for (const std::array<double, 4>& window :
         {std::array<double, 4>{0, 0, 40000, 40000}, {3100, 5300, 36900, 39100}, {11000, 9000, 31000, 29000}}) {
        std::copy(window.begin(), window.end(), window_);
        ExpectCutCoversFull("nested dense array, window " + std::to_string(window[0]), budgets);
    }
    // Rows of columns of that box placed in a turned and mirrored 4 x 3
    // array: dense lines of lines where a pixel is large, walked where not.
    reset();
    box = layout_.AddSymbol(1, "Box");
    AddRect(0, 0, 800, 600, 1, box);
    AddRect(300, 100, 500, 400, 2, box);
    TQ5Symbol* column = layout_.AddSymbol(3, "Column");
    TQ5Symbol* block = layout_.AddSymbol(4, "Block");
    AddArray(column, 1, 1, 12, 0, 0, 1000, 900);
    AddArray(block, 3, 8, 1, 0, 0, 1100, 12 * 900);
    AddSteppedArray(Main(), 4, 4, 3, 2000, 3000, 9500, 600, -700, 11500, -1, 90);
    for (const std::array<double, 4>& window :
         {std::array<double, 4>{-15000, -10000, 45000, 50000}, {0, 0, 20000, 20000}}) {
        std::copy(window.begin(), window.end(), window_);
        ExpectCutCoversFull("lines of lines, window " + std::to_string(window[0]), budgets);
    }
}

// The pictures of each layer of a GDS-II file of arrays, at every zoom,
// against the same layout flattened: everything the flat one draws is
// drawn, and nothing beyond that layer's shapes by more than the few pixels
// an area's rounding and pen reach, where elements closer than two pixels
// are drawn as one area.
TEST_F(Drawing, ArrayAreasOfALayerStayNearItsShapes)
{
    showBorders_ = false;
    size_ = 200;
    // A 0.8 x 0.6 um box on layer 1 and a small triangle 5 um away on layer
    // 2; a 160 x 160 array of it at 1 um and a 60 x 50 one beside it with
    // slanted steps.
    struct Array {
        int columns, rows;
        int32_t x0, y0, cx, cy, rx, ry;
    };
    const Array arrays[] = {{160, 160, 0, 0, 1000, 0, 0, 1000}, {60, 50, 180000, 20000, 1100, 150, -100, 1300}};
    const auto file = [&](bool flat) {
        vortest::GdsBytes g;
        const std::vector<int16_t> date(12, 1);
        g.Record(0x0002, {600});
        g.Record(0x0102, date);
        g.Text(0x0206, "ARRAYS");
        g.Reals(0x0305, {0.001, 1e-9});
        const auto shapes = [&](int32_t x, int32_t y) {
            for (const auto& [layer, xy] :
                 {std::pair<int16_t, std::vector<int32_t>>{1, {x, y, x + 800, y, x + 800, y + 600, x, y + 600, x, y}},
                  {2, {x + 5000, y + 5000, x + 5400, y + 5000, x + 5000, y + 5400, x + 5000, y + 5000}}}) {
                g.Record(0x0800, {});
                g.Record(0x0D02, {layer});
                g.Record(0x0E02, {0});
                g.Record32(0x1003, xy);
                g.Record(0x1100, {});
            }
        };
        if (!flat) {
            g.Record(0x0502, date);
            g.Text(0x0606, "A");
            shapes(0, 0);
            g.Record(0x0700, {});
        }
        g.Record(0x0502, date);
        g.Text(0x0606, "TOP");
        for (const Array& r : arrays) {
            if (!flat) {
                g.Record(0x0B00, {});
                g.Text(0x1206, "A");
                g.Record(0x1302, {static_cast<int16_t>(r.columns), static_cast<int16_t>(r.rows)});
                g.Record32(0x1003, {r.x0, r.y0, r.x0 + r.columns * r.cx, r.y0 + r.columns * r.cy,
                                    r.x0 + r.rows * r.rx, r.y0 + r.rows * r.ry});
                g.Record(0x1100, {});
                continue;
            }
            for (int i = 0; i < r.rows; ++i)
                for (int j = 0; j < r.columns; ++j)
                    shapes(r.x0 + i * r.rx + j * r.cx, r.y0 + i * r.ry + j * r.cy);
        }
        g.Record(0x0700, {});
        g.Record(0x0400, {});
        const auto path = dir_ / (flat ? "flat.gds" : "arrays.gds");
        vortest::WriteFile(path, g.bytes);
        return path.string();
    };
    const std::array<double, 4> windows[] = {
        {-20000, -20000, 270000, 270000},   // 1.45 um a pixel: both arrays dense
        {-5000, -5000, 170000, 170000},     // 0.9 um: the first dense
        {150000, 10000, 260000, 120000},    // 0.55 um: the second dense
        {-2000, -2000, 58000, 58000},       // 0.3 um: every element drawn
        {155000, 155000, 170000, 170000},   // a corner
    };
    const auto pictures = [&](bool flat) {
        ClearLayout();
        EXPECT_TRUE(layout_.LoadFile(file(flat), 0));
        shown_ = layout_.FindSymbol("TOP");
        EXPECT_NE(shown_, nullptr);
        std::vector<QImage> taken;
        for (int layer = 0; layer < 2; ++layer)
            for (const auto& window : windows) {
                int n = 0;
                for (TQ5Layer* l = layout_.Layers; l; l = l->Next, ++n)
                    l->Visible = n == layer;
                std::copy(window.begin(), window.end(), window_);
                taken.push_back(Paint(true));
            }
        return taken;
    };
    const std::vector<QImage> flat = pictures(true), placed = pictures(false);
    ASSERT_EQ(flat.size(), placed.size());
    for (size_t k = 0; k < flat.size(); ++k) {
        const QImage& f = flat[k];
        const QImage& a = placed[k];
        const std::string what = "layer " + std::to_string(k / std::size(windows)) + " window " +
                                 std::to_string(windows[k % std::size(windows)][0]);
        EXPECT_LT(CountColour(f, 0), size_ * size_) << what;
        EXPECT_EQ(Uncovered(f, a, true), 0) << what;
        int x0 = size_, y0 = size_, x1 = -1, y1 = -1;
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x)
                if (f.pixel(x, y) & 0xFFFFFF) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        constexpr int kReach = 3;
        int beyond = 0;
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x)
                beyond += (a.pixel(x, y) & 0xFFFFFF) != 0 &&
                          (x < x0 - kReach || x > x1 + kReach || y < y0 - kReach || y > y1 + kReach);
        EXPECT_EQ(beyond, 0) << what;
    }
}

// A layer that only a variant of a parameterised symbol uses: its two
// placements, an instance and a 2 x 1 array, draw it.
TEST_F(Drawing, ALayerOnlyAVariantUsesIsDrawn)
{
    showBorders_ = false;
    AddLayer(1, 0x0000FF);
    AddLayer(2, 0x00FF00);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    TQ5Symbol* square = layout_.AddSymbol(2, "Square");
    ASSERT_TRUE(cell && square);
    AddParameter(cell, u"w", 1);
    AddRect(0, 0, 4, 4, 1, cell);
    AddParameter(square, u"w", 2);
    AddRect(0, 0, 10, 10, 2, square);
    layout_.UpdateBounds();
    cell->ImportAsAltData(square);
    ASSERT_EQ(cell->CExtra().NumAltData, 2u);
    // A placement's parameters follow it.
    AddInstance(Main(), 1, 10, 10);
    AddParameter(Main(), u"w", 2);
    AddArray(Main(), 1, 2, 1, 10, 50, 40, 40);
    AddParameter(Main(), u"w", 2);
    for (const bool bounded : {true, false}) {
        boundedWalk_ = bounded;
        const QImage image = Paint(true);
        for (const auto& [x, y] : {std::pair{15, 15}, std::pair{15, 55}, std::pair{55, 55}})
            EXPECT_EQ(image.pixel(x, 100 - y) & 0xFFFFFF, 0x00FF00u) << x << "," << y << " " << bounded;
        EXPECT_EQ(image.pixel(30, 30) & 0xFFFFFF, 0u);
    }
}

// One 10 x 10 array of a 10 um box at 1 um pitch reaches 19 um, whether the
// budget cuts it or its elements are closer than two pixels, also turned
// and mirrored.
// The border of a placement whose cell reaches far beyond the view (to
// 5e15 nm at a nanometre a pixel, past what a pixel number holds) lies on
// the cell's outline as the border of a cell that ends a million pixels
// off does, whether placed level or turned: its dashes (red) fall on the
// layer's outline (green) or beside it, and along every edge in the view.
TEST_F(Drawing, BordersFarBeyondTheViewLieOnTheirCellsOutline)
{
    const double r = std::sqrt(0.5), c = std::sqrt(0.75);
    const struct {
        const char* name;
        TVorMatrix m;
    } placements[] = {{"level", TVorMatrix(1, 0, 0, 1, 0, 0)},
                      {"quarter", TVorMatrix(0, 1, -1, 0, 0, 0)},
                      {"eighth", TVorMatrix(r, r, -r, r, 0, -30)},
                      {"twelfth", TVorMatrix(c, 0.5, -0.5, c, -40, -20)}};
    window_[0] = window_[1] = -50;
    window_[2] = window_[3] = 50;
    for (const auto& p : placements)
        for (const double length : {1e6, 5e15}) {
            SCOPED_TRACE(testing::Message() << p.name << " " << length);
            const auto paint = [&](bool borders) {
                ClearLayout();
                AddLayer(1, 0x000000, 6, 0x00FF00);
                AddRect(0, 0, length, 20, 1, layout_.AddSymbol(1, "Long"));
                AddInstance(Main(), 1, p.m);
                showBorders_ = borders;
                return Paint(true).convertToFormat(QImage::Format_RGB32);
            };
            const QImage outline = paint(false), bordered = paint(true);
            int outlined = 0, border = 0, off = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    outlined += qGreen(outline.pixel(x, y)) != 0;
                    if (qRed(bordered.pixel(x, y)) == 0)
                        continue;
                    ++border;
                    bool near = false;
                    for (int v = std::max(0, y - 1); v <= std::min(99, y + 1); ++v)
                        for (int u = std::max(0, x - 1); u <= std::min(99, x + 1); ++u)
                            near = near || qGreen(outline.pixel(u, v)) != 0;
                    off += !near;
                }
            EXPECT_EQ(off, 0);
            EXPECT_GT(border, outlined / 4);
        }
}

TEST_F(Drawing, AnArrayAreaReachesAsFarAsItsElements)
{
    showBorders_ = false;
    const auto reset = [this] {
        ClearLayout();
        AddLayer(1, 0x0000FF);
        AddRect(0, 0, 10000, 10000, 1, layout_.AddSymbol(1, "Box"));
    };
    const auto drawn = [](const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) != 0; };
    reset();
    AddArray(Main(), 1, 10, 10, 0, 0, 1000, 1000);
    // 400 nm a pixel: the elements 2.5 pixels apart, drawn one by one
    // unless the budget cuts them; 19 um is pixel 52.5.
    window_[0] = window_[1] = -2000;
    window_[2] = window_[3] = 38000;
    const auto expectSquare = [&](const QImage& image, const std::string& what) {
        EXPECT_TRUE(drawn(image, 50, 50)) << what;
        EXPECT_TRUE(drawn(image, 6, 50)) << what;
        EXPECT_TRUE(drawn(image, 50, 94)) << what;
        EXPECT_FALSE(drawn(image, 56, 44)) << what;
        EXPECT_FALSE(drawn(image, 6, 44)) << what;
    };
    const QImage full = Paint(true);
    expectSquare(full, "full");
    EXPECT_FALSE(view_->ShowsSimplifiedNote());
    walkBudget_ = 1;
    const QImage cut = Paint(true);
    expectSquare(cut, "cut");
    EXPECT_EQ(Uncovered(full, cut, true), 0);
    EXPECT_TRUE(view_->ShowsSimplifiedNote());

    // 1 um a pixel: the elements are closer than two pixels, which cuts
    // nothing. Placed one by one they reach as far.
    walkBudget_ = 0;
    window_[0] = window_[1] = -20000;
    window_[2] = window_[3] = 80000;
    const QImage dense = Paint(true);
    EXPECT_FALSE(view_->ShowsSimplifiedNote());
    EXPECT_TRUE(drawn(dense, 37, 63));
    EXPECT_FALSE(drawn(dense, 43, 57));
    reset();
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            AddInstance(Main(), 1, 1000 * j, 1000 * i);
    boundedWalk_ = false;
    EXPECT_EQ(Uncovered(Paint(true), dense, true), 0);

    // Turned by 90 degrees and mirrored.
    window_[0] = window_[1] = 0;
    window_[2] = window_[3] = 50000;
    for (const double magnification : {1.0, -1.0}) {
        reset();
        AddArray(Main(), 1, 10, 10, 25000, 25000, 1000, 1000, magnification, 90);
        boundedWalk_ = false;
        walkBudget_ = 0;
        const QImage turned = Paint(true);
        boundedWalk_ = true;
        walkBudget_ = 1;
        EXPECT_EQ(Uncovered(turned, Paint(true), true), 0) << magnification;
        EXPECT_TRUE(view_->ShowsSimplifiedNote());
    }
}

// The pile of eight levels of 10 x 10 arrays of a 10 um box, at pitches that
// never repeat a place, is one solid square of 94 um: cut by the budget, it
// shows so and says it was simplified; zoomed into a small part, the whole
// walk fits the budget and the note goes.
TEST_F(Drawing, ACutPileIsOneSolidSquareUntilZoomedIn)
{
    showBorders_ = false;
    AddLayer(1, 0x0000FF);
    AddPile({1370, 910, 1130, 1730, 670, 1490, 830, 1210}, 10, 10000, {1});
    size_ = 400;
    window_[0] = window_[1] = -3000;
    window_[2] = window_[3] = 97000;
    walkBudget_ = 20000;
    const QImage image = Paint(true);
    EXPECT_FALSE(view_->Painting->Running());
    EXPECT_TRUE(view_->ShowsSimplifiedNote());
    // 250 nm a pixel: the square 0..94.06 um is pixels 12 to 388.
    int white = 0;
    for (int y = 400 - 386; y < 400 - 13; ++y)
        for (int x = 13; x < 386; ++x)
            white += (image.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_EQ(white, 0);
    EXPECT_EQ(image.pixel(395, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(image.pixel(5, 395) & 0xFFFFFF, 0u);

    const QImage zoomed = Zoom(47000, 47000, 47500, 47500);
    EXPECT_FALSE(view_->ShowsSimplifiedNote());
    EXPECT_EQ(CountColour(zoomed, 0), 0);
}

// Cell borders placed many times in one frame, most on pixels another
// placement's border took already, many sharing corners with others,
// upright and turned: on black, where pictures add up, the frame shows what
// frames of a few of the placements each (too few for the borders'
// picture) show together.
TEST_F(Drawing, BordersPlacedAgainShowAsTheirFewDrawnAlone)
{
    constexpr int kWidths = 8, kHeights = 60, kPerFrame = 15;
    const auto build = [this](int from, int to) {
        ClearLayout();
        AddLayer(1, 0x0000FF, 6, 0x00FF00);
        for (int w = 0; w < kWidths; ++w)
            for (int h = 0; h < kHeights; ++h) {
                const int index = 1 + w * kHeights + h;
                TQ5Symbol* cell = layout_.AddSymbol(index, "C" + std::to_string(index));
                AddRect(0, 0, 10 + 5 * w, 5 + 1.5 * h, 1, cell);
                if (index < from || index >= to)
                    continue;
                for (int again = 0; again < 2; ++again) {
                    AddInstance(Main(), index, 3, 3);
                    AddInstance(Main(), index, TVorMatrix(0, 1, -1, 0, 97, 3));
                }
            }
    };
    constexpr int kCells = kWidths * kHeights;
    build(1, kCells + 1);
    const QImage whole = Paint(true);
    QImage pieces;
    for (int from = 1; from <= kCells; from += kPerFrame) {
        build(from, from + kPerFrame);
        const QImage piece = Paint(true);
        if (pieces.isNull()) {
            pieces = piece.convertToFormat(QImage::Format_RGB32);
            continue;
        }
        for (int y = 0; y < piece.height(); ++y)
            for (int x = 0; x < piece.width(); ++x)
                pieces.setPixel(x, y, pieces.pixel(x, y) | piece.pixel(x, y));
    }
    EXPECT_EQ(whole.convertToFormat(QImage::Format_RGB32), pieces);
}

// The borders of many placements, short and long, queued by the walk of
// the pass without a layer and drawn by it or by the threads that join it:
// piles of arrays whose places never repeat, and hierarchies of turned,
// mirrored and magnified placements and arrays with slanted steps placed
// by the symbol shown, also turned and mirrored. On 2, 3 and 8 threads,
// the first frame of a view and the next (whose threads join from the
// start) equal the one-thread frame pixel for pixel, on black and white,
// with big and small layers.
TEST_F(Drawing, BordersDrawnByJoinedThreadsEqualTheOneThreadPicture)
{
    size_ = 300;
    // No frame is cut short: its picture would depend on the threads' pace.
    walkBudget_ = uint64_t{1} << 40;
    for (const BordersCase& c : BordersCases())
        for (const bool black : {false, true}) {
            c.build();
            const QImage reference = Paint(black, 1);
            for (const int slotCount : {2, 3, 8}) {
                const std::string what = std::string(c.name) + (black ? " black " : " white ") +
                                         std::to_string(slotCount);
                EXPECT_EQ(Paint(black, slotCount), reference) << what;
                uint64_t queued = 0;
                for (const auto& t : view_->Painting->Threads())
                    queued += t ? t->queuedBorders.load() : 0;
                EXPECT_GT(queued, 0u) << what;
                EXPECT_EQ(Again(), reference) << what << " next";
            }
        }
}

// Borders set from the stamps are the painter's own, frame after frame:
// piles whose places never repeat, and hierarchies of turned, mirrored and
// magnified placements and arrays with slanted steps, placed turned and
// mirrored. On one and on three threads, on black and white, the first
// frame, the next, one zoomed in so that borders cross the picture's edges
// and one zoomed back each equal the frame whose borders the painter drew
// one by one; most borders come from the stamps.
TEST_F(Drawing, StampedBordersEqualThePaintersBorders)
{
    size_ = 300;
    walkBudget_ = uint64_t{1} << 40;
    const auto stamped = [this] {
        uint64_t n = 0;
        for (const auto& t : view_->Painting->Threads())
            n += t ? t->stampedBorders.load() : 0;
        return n;
    };
    for (const BordersCase& c : BordersCases())
        for (const bool black : {false, true})
            for (const int slotCount : {1, 3}) {
                const std::string what = std::string(c.name) + (black ? " black " : " white ") +
                                         std::to_string(slotCount);
                c.build();
                stampBorders_ = false;
                const QImage whole = Paint(black, slotCount);
                EXPECT_EQ(stamped(), 0u) << what;
                const QImage part = Zoom(20, 25, 55, 50);
                stampBorders_ = true;
                EXPECT_EQ(Paint(black, slotCount), whole) << what;
                EXPECT_GT(stamped(), 100u) << what;
                EXPECT_EQ(Again(), whole) << what << " next";
                EXPECT_EQ(Zoom(20, 25, 55, 50), part) << what << " zoomed";
                EXPECT_EQ(Zoom(0, 0, 100, 100), whole) << what << " zoomed back";
            }
}

// Views of other sizes in turn take the pictures of borders and the stamps
// that views before them left: each frame of a pile, whole, zoomed so that
// borders cross the picture's edges, and zoomed so that the pile's corner
// lies on the picture's corner, equals the frame whose borders the painter
// drew one by one, on one thread and on three.
TEST_F(Drawing, StampedBordersFollowTheViewsFromSizeToSize)
{
    walkBudget_ = uint64_t{1} << 40;
    AddLayer(1, 0x0000C0, -1, 0x00FF00);
    AddPile({4.1, 2.7, 3.3}, 6, 12, {1}, 5, 5);
    const std::array<double, 4> windows[] = {{20, 25, 55, 50}, {0, 0, 37, 37}};
    for (const int slotCount : {1, 3})
        for (const int size : {300, 170, 420, 300}) {
            const std::string what = std::to_string(slotCount) + " threads, " + std::to_string(size) + " pixels";
            size_ = size;
            stampBorders_ = false;
            std::vector<QImage> plain = {Paint(false, slotCount)};
            for (const auto& w : windows)
                plain.push_back(Zoom(w[0], w[1], w[2], w[3]));
            stampBorders_ = true;
            EXPECT_EQ(Paint(false, slotCount), plain[0]) << what;
            uint64_t stamped = 0;
            for (const auto& t : view_->Painting->Threads())
                stamped += t ? t->stampedBorders.load() : 0;
            EXPECT_GT(stamped, 100u) << what;
            for (size_t i = 0; i < std::size(windows); ++i) {
                const auto& w = windows[i];
                EXPECT_EQ(Zoom(w[0], w[1], w[2], w[3]), plain[i + 1]) << what << " window " << i;
            }
        }
}

// The borders the walk queues are drawn once each: in a view's first frame
// on three threads by the walk or the thread that joins once the layer is
// done, and in the next all by the threads that joined, when the walk is
// told to leave the batches to them; the pictures are the same.
TEST_F(Drawing, TheWalksBordersAreDrawnByTheThreadsThatJoin)
{
    size_ = 300;
    walkBudget_ = uint64_t{1} << 40;
    AddLayer(1, 0x0000C0);
    AddPile({4.1, 2.7, 3.3}, 6, 12, {1}, 5, 5);
    const auto count = [this](bool walk) {
        const auto& threads = view_->Painting->Threads();
        uint64_t n = 0;
        for (const auto& t : threads)
            if (t && (t == threads.front()) == walk)
                n += t->queuedBorders.load();
        return n;
    };
    const QImage first = Paint(true, 3);
    const uint64_t all = count(true) + count(false);
    // Thousands of borders: a few batches at least.
    EXPECT_GT(all, 4 * TBorderQueue::kBatch);
    view_->Painting->WalkerDrawsBorders = false;
    EXPECT_EQ(Again(), first);
    EXPECT_EQ(count(true), 0u);
    EXPECT_EQ(count(false), all);
}

// A view clears and merges only what its frames drew: each frame after pans
// and zooms, in one order and then in the reverse one, equals the frame of a
// fresh view, and a frame of an empty window after each is all background.
// Big layers (their own masks), small ones (the slot pictures), hatches,
// outlines in a colour of their own, labels, the borders of many elements
// (their own picture) and the frames and captions of arrays, on black and
// white, on several threads.
TEST_F(Drawing, FramesAfterPansAndZoomsKeepNothingOfTheFramesBefore)
{
    size_ = 300;
    AddLayer(1, 0x0000C0);
    AddLayer(2, 0x00A000, 2);
    AddLayer(3, 0x500000, 6, 0x0060FF);
    AddLayer(4, 0x303030, -1, 0xC000C0);
    // Small layers, drawn into the slot pictures.
    AddLayer(5, 0x00FFFF, 3);
    AddLayer(6, 0x404000, -1, 0xFF8000);
    TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
    AddRect(0, 0, 6, 6, 1, cell);
    AddRect(2, 1, 9, 3, 2, cell);
    AddRect(1, 4, 4, 8, 3, cell);
    AddRect(5, 5, 8, 9, 4, cell);
    AddLabel(cell, 3, 3, u"IN", 2);
    // 400 elements: layer 1 is big, the borders go to their own picture.
    AddArray(Main(), 1, 20, 20, 0, 0, 10, 10);
    AddInstance(Main(), 1, TVorMatrix(3, 0, 0, 3, -40, 30));
    AddRect(-30, -30, -5, 80, 5);
    AddRect(60, 210, 250, 215, 6);
    AddRect(20, 20, 120, 30, 5);
    const std::vector<std::array<double, 4>> windows = {
        {-50, -50, 250, 250}, {0, 0, 100, 100},   {-20, 10, 30, 60},  {150, 150, 160, 160},
        {-45, 25, 5, 75},     {95, -5, 395, 295}, {40, 40, 41, 41},   {-200, -200, 400, 400},
    };
    const std::array<double, 4> empty = {1000, 1000, 1100, 1100};
    for (const bool black : {true, false})
        for (const int slotCount : {2, 3, 8}) {
            const std::string what = std::string(black ? "black" : "white") + " slots " + std::to_string(slotCount);
            std::vector<QImage> fresh;
            for (const auto& w : windows) {
                std::copy(w.begin(), w.end(), window_);
                fresh.push_back(Paint(black, slotCount));
            }
            std::copy(empty.begin(), empty.end(), window_);
            Paint(black, slotCount);
            const QRgb background = black ? 0xFF000000u : 0xFFFFFFFFu;
            for (int turn = 0; turn < 2; ++turn)
                for (size_t k = 0; k < windows.size(); ++k) {
                    const size_t i = turn ? windows.size() - 1 - k : k;
                    const auto& w = windows[i];
                    EXPECT_EQ(Zoom(w[0], w[1], w[2], w[3]), fresh[i]) << what << " window " << i << " turn " << turn;
                    const QImage blank = Zoom(empty[0], empty[1], empty[2], empty[3]);
                    EXPECT_EQ(CountColour(blank, background), size_ * size_) << what << " after window " << i;
                    // Twice the same window, after another.
                    if (i % 3 == 1) {
                        const auto& v = windows[(i + 1) % windows.size()];
                        Zoom(v[0], v[1], v[2], v[3]);
                        EXPECT_EQ(Zoom(w[0], w[1], w[2], w[3]), fresh[i]) << what << " again " << i;
                    }
                }
        }
    // The view turned from black to white and back keeps nothing of the
    // other background.
    for (const bool black : {false, true}) {
        const auto& w = windows[1];
        std::copy(w.begin(), w.end(), window_);
        const QImage fresh = Paint(black);
        Paint(!black);
        Zoom(windows[0][0], windows[0][1], windows[0][2], windows[0][3]);
        view_->Black = black;
        EXPECT_EQ(Zoom(w[0], w[1], w[2], w[3]), fresh) << (black ? "to black" : "to white");
    }
}

// Where nothing draws over the whole picture (no small layer whose painter
// may have drawn anywhere), a frame clears and merges only what it and the
// frame before drew: each frame of one view, as its window moves, shrinks,
// grows and leaves everything, equals a fresh view's picture of that
// window. The borders of many elements and of a pile (their own pictures,
// drawn by the threads that join), the frames of arrays cut by the window,
// a small layer that leaves the window, on black and white, on one thread
// and several.
TEST_F(Drawing, FramesOfBordersAndBigLayersKeepNothingOfTheFramesBefore)
{
    size_ = 300;
    walkBudget_ = uint64_t{1} << 40;
    struct Scene {
        const char* name;
        std::function<void()> build;
    };
    // Elements whose borders lie well beyond their fills: a hidden layer
    // widens the cell.
    const auto arrays = [&] {
        AddLayer(1, 0x0000C0);
        AddLayer(9, 0x00FF00);
        lastLayer_->Visible = false;
        TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
        AddRect(0, 0, 2, 2, 1, cell);
        AddRect(-2, -3, 7, 6, 9, cell);
        AddArray(Main(), 1, 40, 40, 0, 0, 10, 10);
        AddArray(Main(), 1, 3, 30, -60, 50, 12, 7);
    };
    const Scene scenes[] = {
        {"arrays", arrays},
        {"pile", [&] {
             AddLayer(1, 0x0000C0, -1, 0x00FF00);
             AddPile({4.1, 2.7, 3.3}, 6, 12, {1}, 5, 5);
         }},
        // Drawn by the painter in a few windows only.
        {"arrays and a small layer", [&] {
             arrays();
             AddLayer(2, 0x00A000, 2);
             TQ5Symbol* small = layout_.AddSymbol(2, "Small");
             AddRect(0, 0, 40, 10, 2, small);
             AddInstance(Main(), 2, 150, 150);
         }},
    };
    const std::vector<std::array<double, 4>> windows = {
        {-50, -50, 450, 450}, {0, 0, 200, 200},    {150, 150, 250, 250}, {-70, 40, 30, 140},
        {390, 390, 420, 420}, {5000, 5000, 5100, 5100}, {10, 60, 210, 260},   {-200, -200, 600, 600},
    };
    for (const Scene& scene : scenes)
        for (const bool black : {true, false})
            for (const int slotCount : {1, 2, 3, 8}) {
                const std::string what =
                    std::string(scene.name) + (black ? " black" : " white") + " slots " + std::to_string(slotCount);
                ClearLayout();
                scene.build();
                std::vector<QImage> fresh;
                for (const auto& w : windows) {
                    std::copy(w.begin(), w.end(), window_);
                    fresh.push_back(Paint(black, slotCount));
                }
                for (int turn = 0; turn < 2; ++turn)
                    for (size_t k = 0; k < windows.size(); ++k) {
                        const size_t i = turn ? windows.size() - 1 - k : k;
                        const auto& w = windows[i];
                        EXPECT_EQ(Zoom(w[0], w[1], w[2], w[3]), fresh[i])
                            << what << " window " << i << " turn " << turn;
                    }
            }
}

// A border whose edges are all level or upright is marked along its edges
// alone (see TDrawingThread::BorderMargin): the painter's thin pens of
// borders and frames, joined on black and kept in common on white, set no
// pixel off those edges, also where the outline crosses the picture's
// sides or has an edge of no length.
TEST(DrawingPrimitives, ABordersThinPenSetsNoPixelOffTheEdgesOfALevelOutline)
{
    std::mt19937 random(11);
    constexpr int kSide = 80;
    int drawn = 0;
    for (const Qt::PenStyle style : {Qt::DashDotDotLine, Qt::SolidLine})
        for (const bool black : {true, false})
            for (int k = 0; k < 1500; ++k) {
                const int x0 = static_cast<int>(random() % 120) - 20, y0 = static_cast<int>(random() % 120) - 20;
                const int x1 = k % 11 == 0 ? x0 : x0 + static_cast<int>(random() % 90) - 45;
                const int y1 = k % 13 == 0 ? y0 : y0 + static_cast<int>(random() % 90) - 45;
                QPoint corners[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
                if (k % 2)
                    std::reverse(corners, corners + 5);
                const QRgb background = black ? 0xFF000000u : 0xFFFFFFFFu;
                QImage image(kSide, kSide, QImage::Format_RGB32);
                image.fill(background);
                {
                    QPainter p(&image);
                    p.setCompositionMode(black ? QPainter::RasterOp_SourceOrDestination
                                               : QPainter::RasterOp_SourceAndDestination);
                    p.setPen(QPen(QColor(255, 0, 0), 0, style));
                    p.setBrush(Qt::NoBrush);
                    p.drawPolyline(corners, 5);
                }
                const int left = std::min(x0, x1), right = std::max(x0, x1);
                const int top = std::min(y0, y1), bottom = std::max(y0, y1);
                for (int y = 0; y < kSide; ++y)
                    for (int x = 0; x < kSide; ++x) {
                        if (image.pixel(x, y) == background)
                            continue;
                        ++drawn;
                        const bool level = (y == top || y == bottom) && x >= left && x <= right;
                        const bool upright = (x == left || x == right) && y >= top && y <= bottom;
                        ASSERT_TRUE(level || upright) << x << "," << y << " of " << x0 << " " << y0 << " " << x1 << " "
                                                      << y1 << (black ? " black" : " white");
                    }
            }
    EXPECT_GT(drawn, 100000);
}

// The picture of the parent a symbol was opened from is drawn only while
// such a symbol is shown: a frame of a symbol without one leaves it alone
// (a mark put there stays), and a frame of one after others, elsewhere,
// equals the parent's picture of a fresh view, on black and white.
TEST_F(Drawing, TheParentsPictureIsClearedOnlyAfterItWasDrawn)
{
    AddLayer(1, 0x0000C0);
    TQ5Symbol* child = layout_.AddSymbol(1, "Child");
    AddRect(0, 0, 5, 5, 1, child);
    AddInstance(Main(), 1, 30, 30);
    AddRect(10, 10, 60, 20, 1);
    AddRect(70, 0, 80, 90, 1);
    const TVorObject* through = nullptr;
    for (const TVorObject* o = Main()->GetObjectList(); o && o->Length(); o = o->NextObject())
        if (o->Kind() == okSymbol)
            through = o;
    ASSERT_NE(through, nullptr);
    child->Extra().OpenedFrom = Main();
    child->Extra().OpenedThrough = const_cast<TVorObject*>(through);
    TQ5Background background;
    const auto parentPicture = [&](bool black, const std::array<double, 4>& first, const std::array<double, 4>& then,
                                   bool mainBetween) {
        view_ = vortest::MakeTestView(&layout_, size_, size_, black);
        view_->Background = &background;
        layout_.UpdateBounds();
        view_->SetActiveSymbol(child);
        view_->SetMinMax(first[0], first[1], first[2], first[3]);
        WaitForPaint();
        if (mainBetween) {
            view_->SetActiveSymbol(Main());
            Zoom(first[0], first[1], first[2], first[3]);
            view_->SetActiveSymbol(child);
        }
        Zoom(then[0], then[1], then[2], then[3]);
        const QImage* parent = view_->Renderer->GetParentDC();
        return parent ? *parent : QImage();
    };
    const std::array<double, 4> a = {0, 0, 100, 100}, b = {40, -20, 90, 30};
    for (const bool black : {true, false}) {
        const QImage fresh = parentPicture(black, b, b, false);
        ASSERT_FALSE(fresh.isNull());
        const QRgb shown = black ? 0xFF000000u : 0xFFFFFFFFu;
        EXPECT_LT(CountColour(fresh, shown), size_ * size_) << black;
        EXPECT_EQ(parentPicture(black, a, b, false), fresh) << black;
        EXPECT_EQ(parentPicture(black, a, b, true), fresh) << black;
        // Frames without a parent leave its picture alone.
        view_->SetActiveSymbol(Main());
        Zoom(a[0], a[1], a[2], a[3]);
        QImage* parent = view_->Renderer->GetParentDC();
        parent->setPixel(3, 3, 0xFF123456u);
        Zoom(b[0], b[1], b[2], b[3]);
        EXPECT_EQ(parent->pixel(3, 3), 0xFF123456u) << black;
    }
    child->Extra().OpenedFrom = nullptr;
    child->Extra().OpenedThrough = nullptr;
}

// The canvas tells once that its layer or parent picture was made anew and
// holds the background alone, and only for the background it was made
// with: the frame that takes it leaves it as it is.
TEST_F(Drawing, TheCanvasTellsOnceThatAPictureWasMadeClean)
{
    TQ5Background background;
    for (const bool black : {true, false}) {
        view_ = vortest::MakeTestView(&layout_, size_, size_, black);
        view_->Background = &background;
        TQ6D2DCanvas& canvas = *view_->Renderer;
        ASSERT_TRUE(canvas.PrepareDrawing(size_, size_, 1));
        for (const bool parent : {false, true}) {
            const std::string what = std::string(black ? "black" : "white") + (parent ? " parent" : " layer");
            const auto picture = [&] { return parent ? canvas.GetParentDC() : canvas.GetSymbolDC(); };
            ASSERT_NE(picture(), nullptr) << what;
            EXPECT_EQ(CountColour(*picture(), black ? 0xFF000000u : 0xFFFFFFFFu), size_ * size_) << what;
            EXPECT_TRUE(canvas.TakeFresh(picture(), black)) << what;
            EXPECT_FALSE(canvas.TakeFresh(picture(), black)) << what;
            canvas.ReleaseGDITargets();
            canvas.InitializeGDITargets();
            EXPECT_FALSE(canvas.TakeFresh(picture(), !black)) << what;
            EXPECT_FALSE(canvas.TakeFresh(picture(), black)) << what;
            canvas.ReleaseGDITargets();
            canvas.InitializeGDITargets();
        }
        EXPECT_FALSE(canvas.TakeFresh(nullptr, black));
    }
}

// A slot picture is written only by the passes that paint into it. Made
// anew it holds zeros, which are clean on black (the slots' OR leaves them
// as it finds them) and on white (the slots hold their pixels inverted), so
// that a view's frames leave every slot all zeros. The pile's big layer
// composes into the frame's picture and the threads that join the walk
// merge its borders there: their slots are not even cleaned. The pictures
// stay the same frame after frame.
TEST_F(Drawing, SlotPicturesAreWrittenOnlyByThePassesThatPaintIntoThem)
{
    size_ = 300;
    walkBudget_ = uint64_t{1} << 40;
    AddLayer(1, 0x0000C0);
    AddPile({4.1, 2.7, 3.3}, 6, 12, {1}, 5, 5);
    const auto written = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            n += static_cast<int>(std::count_if(row, row + image.width(), [](uint32_t w) { return w != 0; }));
        }
        return n;
    };
    for (const bool black : {true, false}) {
        const std::string what = black ? "black" : "white";
        const QImage first = Paint(black, 4);
        ASSERT_LT(CountColour(first, black ? 0xFF000000u : 0xFFFFFFFFu), size_ * size_) << what;
        view_->Painting->WalkerDrawsBorders = false;
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_EQ(Again(), first) << what << " frame " << frame;
            const auto& threads = view_->Painting->Threads();
            int helpers = 0;
            for (const auto& t : threads)
                helpers += t && t != threads.front() && !t->layer && t->queuedBorders.load() > 0;
            EXPECT_GT(helpers, 0) << what << " frame " << frame;
            const auto& pictures = view_->Painting->SlotBitmaps;
            ASSERT_EQ(pictures.size(), 4u);
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(written(pictures[i]), 0) << what << " frame " << frame << " slot " << i;
        }
    }
}

// Slot pictures kept clean as zeros draw what slots kept as the background
// draw: on black those of opaque black, on white those that hold white
// rather than their pixels inverted. Every raster operation of the passes
// (fills, hatches, outlines in colours of their own, labels, the inverted
// texts of measurements, borders, frames of arrays, big layers' masks, the
// parent's passes) gives the same pictures, first frames and next ones,
// with progress copies and after stopped frames, on one thread and
// several.
TEST_F(Drawing, SlotsKeptAsZerosDrawWhatSlotsKeptAsTheBackgroundDraw)
{
    size_ = 200;
    walkBudget_ = uint64_t{1} << 40;
    std::vector<BordersCase> scenes = BordersCases();
    scenes.push_back({"small layers", [this] {
                          ClearLayout();
                          AddLayer(1, 0x0000C0);
                          AddLayer(5, 0x00FFFF, 3);
                          AddLayer(6, 0x404000, -1, 0xFF8000);
                          TQ5Symbol* cell = layout_.AddSymbol(1, "Cell");
                          AddRect(0, 0, 6, 6, 5, cell);
                          AddRect(2, 1, 9, 3, 6, cell);
                          AddLabel(cell, 3, 3, u"IN", 5);
                          alignas(8) uint64_t note[16] = {};
                          auto* m = new (note) TDpMeasurement();
                          m->Assign(10, 50, 90, 50);
                          Add(Main(), m);
                          AddArray(Main(), 1, 5, 4, 0, 0, 12, 12);
                          AddInstance(Main(), 1, TVorMatrix(0, 3, -3, 0, 90, 10));
                          AddRect(-30, -30, -5, 80, 5);
                          AddRect(20, 20, 70, 30, 6);
                          // Shown as opened from the main symbol: the
                          // parent's passes draw it too.
                          shown_ = cell;
                          cell->Extra().OpenedFrom = Main();
                          for (const TVorObject* o = Main()->GetObjectList(); o && o->Length(); o = o->NextObject())
                              if (o->Kind() == okSymbol)
                                  cell->Extra().OpenedThrough = const_cast<TVorObject*>(o);
                      }});
    TQ5Background background;
    const auto pictures = [&] {
        std::vector<QImage> both = {*view_->Renderer->GetSymbolDC()};
        if (const QImage* parent = view_->Renderer->GetParentDC())
            both.push_back(*parent);
        return both;
    };
    // Progress copies of the slots (merged once more at the end), and a
    // frame stopped before the next.
    int caught = 0;
    const auto interrupted = [&](const QImage& expected, const std::string& what) {
        if (StartFrameCaughtDrawing()) {
            ++caught;
            view_->Painting->IntermediateUpdate();
            WaitForPaint();
        }
        EXPECT_EQ(*view_->Renderer->GetSymbolDC(), expected) << what << " with progress copies";
        if (StartFrameCaughtDrawing())
            view_->Painting->StopFrame();
        EXPECT_EQ(Again(), expected) << what << " after a stopped frame";
    };
    for (const BordersCase& c : scenes)
        for (const bool black : {true, false})
            for (const int slotCount : {1, 3}) {
                const std::string what = std::string(c.name) + (black ? " black" : " white") + " slots " +
                                         std::to_string(slotCount);
                c.build();
                window_[0] = window_[1] = -10;
                invertWhiteSlots_ = black;
                Paint(black, slotCount);
                view_->Background = &background;
                const std::vector<QImage> kept = (Again(), pictures());
                const QRgb blank = black ? 0xFF000000u : 0xFFFFFFFFu;
                ASSERT_LT(CountColour(kept.front(), blank), size_ * size_) << what;
                if (shown_)
                    ASSERT_LT(CountColour(kept.back(), blank), size_ * size_) << what << " parent";
                EXPECT_EQ(Again(), kept.front()) << what << " next";
                interrupted(kept.front(), what);
                if (black) {
                    // Slots of opaque black, clean all the same.
                    for (QImage& slot : view_->Painting->SlotBitmaps)
                        slot.fill(0xFF000000u);
                    Again();
                    EXPECT_EQ(pictures(), kept) << what;
                    continue;
                }
                invertWhiteSlots_ = true;
                Paint(black, slotCount);
                view_->Background = &background;
                EXPECT_EQ((Again(), pictures()), kept) << what;
                EXPECT_EQ(Again(), kept.front()) << what << " next";
                interrupted(kept.front(), what + " inverted");
                for (const QImage& slot : view_->Painting->SlotBitmaps)
                    EXPECT_EQ(CountColour(slot, 0xFFFFFFFFu), 0) << what;
            }
    EXPECT_GT(caught, 0);
    if (shown_)
        shown_->Extra().OpenedFrom = nullptr, shown_->Extra().OpenedThrough = nullptr;
}

// The chunks a picture's marks give, against the plain rule: each marked
// rectangle widened to whole chunks of eight columns (the last one cut at
// the picture's edge); rectangles reaching beyond the picture, at word
// boundaries and none at all. The merge takes those pixels, ORs on black and
// ANDs on white, takes a zero for blank and leaves the source clean.
TEST(PictureChunks, MarksAreTheirRectanglesInWholeChunks)
{
    std::mt19937 random(9);
    for (const int width : {7, 8, 300, 512, 513, 1920, 4100}) {
        const int height = 9;
        for (const int count : {0, 1, 5, 40}) {
            TPictureChunks chunks;
            chunks.Reset(width, height);
            EXPECT_FALSE(chunks.Empty()) << width;
            chunks.Forget();
            EXPECT_TRUE(chunks.Empty()) << width;
            std::vector<uint8_t> expected(static_cast<size_t>(width * height), 0);
            std::uniform_int_distribution<int> x(-20, width + 20), y(-3, height + 3);
            for (int i = 0; i < count; ++i) {
                int left = x(random), right = x(random), top = y(random), bottom = y(random);
                if (i == 1)
                    left = 504, right = 521;
                chunks.Mark(left, top, right, bottom);
                const int from = std::max(left, 0) / 8 * 8, to = std::min((std::min(right, width) + 7) / 8 * 8, width);
                for (int r = std::max(top, 0); r < std::min(bottom, height); ++r)
                    for (int c = from; c < to && std::max(left, 0) < std::min(right, width); ++c)
                        expected[static_cast<size_t>(r * width + c)] = 1;
            }
            std::vector<uint8_t> taken(expected.size(), 0);
            QImage source(width, height, QImage::Format_RGB32), target(width, height, QImage::Format_RGB32);
            // Zeros as they are (a fill would make them opaque black).
            std::memset(source.bits(), 0, static_cast<size_t>(source.sizeInBytes()));
            source.setPixel(width - 1, height - 1, 0xFF00FF00u);
            target.fill(0xFFFFFFFFu);
            TPictureChunks merged;
            merged.Reset(width, height);
            merged.Forget();
            TPictureChunks copy = chunks;
            copy.Take([&](int r, int from, int to) {
                ASSERT_LT(from, to);
                for (int c = from; c < to; ++c)
                    taken[static_cast<size_t>(r * width + c)] = 1;
            });
            EXPECT_EQ(taken, expected) << width << " " << count;
            EXPECT_TRUE(copy.Empty());
            ASSERT_TRUE(chunks.MergeInto(source, target, false, 0xFFFFFFFFu, &merged));
            EXPECT_TRUE(chunks.Empty());
            const bool last = expected.back() != 0;
            EXPECT_EQ(target.pixel(width - 1, height - 1), last ? 0xFF00FF00u : 0xFFFFFFFFu) << width << " " << count;
            EXPECT_EQ(source.pixel(width - 1, height - 1), last ? 0xFFFFFFFFu : 0xFF00FF00u);
            EXPECT_EQ(CountColour(target, 0xFFFFFFFFu), width * height - (last ? 1 : 0)) << width << " " << count;
            merged.Take([&](int r, int from, int to) {
                for (int c = from; c < to; ++c)
                    taken[static_cast<size_t>(r * width + c)] = 2;
            });
            for (size_t k = 0; k < taken.size(); ++k)
                ASSERT_EQ(taken[k], expected[k] ? 2 : 0) << width << " " << count << " at " << k;
        }
    }
    // On black a merge ORs.
    TPictureChunks chunks;
    chunks.Reset(16, 1);
    QImage source(16, 1, QImage::Format_RGB32), target(16, 1, QImage::Format_RGB32);
    source.fill(0xFF0000FFu);
    target.fill(0xFF00FF00u);
    ASSERT_TRUE(chunks.MergeInto(source, target, true, 0xFF000000u, nullptr));
    EXPECT_EQ(target.pixel(3, 0), 0xFF00FFFFu);
    EXPECT_EQ(source.pixel(3, 0), 0xFF000000u);
    // Marked chunks left all background change nothing and are not marked
    // as merged: here the second of three, and the rows outside the band
    // asked for are left marked.
    for (const bool black : {true, false}) {
        const uint32_t background = black ? 0xFF000000u : 0xFFFFFFFFu;
        QImage from(24, 3, QImage::Format_RGB32), into(24, 3, QImage::Format_RGB32);
        from.fill(background);
        into.fill(0xFF808080u);
        from.setPixel(7, 1, 0xFF0000FFu);
        from.setPixel(16, 1, 0xFF0000FFu);
        from.setPixel(5, 2, 0xFF0000FFu);
        TPictureChunks marks, merged;
        marks.Reset(24, 3);
        merged.Reset(24, 3);
        merged.Forget();
        ASSERT_TRUE(marks.MergeInto(from, into, black, background, &merged, 1, 2));
        std::vector<std::array<int, 3>> runs;
        merged.Take([&](int r, int a, int b) { runs.push_back({r, a, b}); });
        EXPECT_EQ(runs, (std::vector<std::array<int, 3>>{{1, 0, 8}, {1, 16, 24}})) << black;
        EXPECT_EQ(into.pixel(7, 1), black ? 0xFF8080FFu : 0xFF000080u) << black;
        EXPECT_EQ(into.pixel(5, 2), 0xFF808080u) << black;
        EXPECT_EQ(CountColour(from, background), 24 * 3 - 1) << black;
        runs.clear();
        marks.Take([&](int r, int a, int b) { runs.push_back({r, a, b}); });
        EXPECT_EQ(runs, (std::vector<std::array<int, 3>>{{0, 0, 24}, {2, 0, 24}})) << black;
    }
    // Pictures of another size are left alone.
    QImage other(8, 1, QImage::Format_RGB32);
    chunks.MarkAll();
    EXPECT_FALSE(chunks.MergeInto(other, target, true, 0xFF000000u, nullptr));
    EXPECT_FALSE(chunks.Empty());
}

// Outlines mark their edges as the rectangles about them would, as long as
// they have cost less than the picture's merge; outlines laid over each
// other by the thousand then mark the whole picture, which holds every
// edge, and once the marks are taken (or forgotten) the next outlines mark
// only their own edges again.
TEST(PictureChunks, OutlinesMarkTheirEdgesUntilTheyCostTheWholePicture)
{
    constexpr int kWidth = 600, kHeight = 200, kMargin = 2;
    const auto marks = [](TPictureChunks& chunks) {
        std::vector<uint8_t> taken(static_cast<size_t>(kWidth * kHeight), 0);
        chunks.Take([&](int r, int from, int to) {
            for (int c = from; c < to; ++c)
                taken[static_cast<size_t>(r * kWidth + c)] = 1;
        });
        return taken;
    };
    // Closed outlines of five points, some reaching past the picture.
    const auto outline = [](int x0, int y0, int x1, int y1) {
        return std::array<int, 10>{x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
    };
    std::mt19937 random(4);
    std::uniform_int_distribution<int> x(-30, kWidth + 30), y(-30, kHeight + 30);
    TPictureChunks chunks;
    chunks.Reset(kWidth, kHeight);
    chunks.Forget();
    for (int turn = 0; turn < 3; ++turn) {
        TPictureChunks plain;
        plain.Reset(kWidth, kHeight);
        plain.Forget();
        // A few outlines: their edges alone.
        for (int i = 0; i < 12; ++i) {
            const auto xy = outline(x(random), y(random), x(random), y(random));
            chunks.MarkOutline(xy.data(), 5, kMargin);
            for (size_t k = 0; k < 4; ++k) {
                const int x0 = xy[2 * k], y0 = xy[2 * k + 1], x1 = xy[2 * k + 2], y1 = xy[2 * k + 3];
                plain.Mark(std::min(x0, x1) - kMargin, std::min(y0, y1) - kMargin, std::max(x0, x1) + kMargin + 1,
                           std::max(y0, y1) + kMargin + 1);
            }
        }
        const std::vector<uint8_t> edges = marks(plain);
        const std::vector<uint8_t> few = marks(chunks);
        EXPECT_EQ(few, edges) << "turn " << turn;
        EXPECT_LT(std::count(few.begin(), few.end(), 1), kWidth * kHeight / 2) << "turn " << turn;
        // The same tall outline a thousand times over, and a few others:
        // the whole picture.
        for (int i = 0; i < 1000; ++i) {
            const auto xy = outline(100, 1, 108, kHeight - 2);
            chunks.MarkOutline(xy.data(), 5, kMargin);
        }
        const auto last = outline(5, 5, 9, 9);
        chunks.MarkOutline(last.data(), 5, kMargin);
        TPictureChunks copy = chunks;
        const std::vector<uint8_t> many = marks(copy);
        EXPECT_EQ(std::count(many.begin(), many.end(), 1), kWidth * kHeight) << "turn " << turn;
        // Taken by a merge, or forgotten.
        if (turn == 1)
            chunks.Forget();
        else
            marks(chunks);
        EXPECT_TRUE(chunks.Empty());
    }
}

namespace {

constexpr uint64_t kMiB = uint64_t {1} << 20;

} // namespace

// Frames drawn in a child process of their own under a bound of address
// space (the sanitizers reserve more than any such bound).
class DrawingDeathTest : public Drawing {
protected:
    void SetUp() override
    {
        if (vortest::kShadowSanitizer)
            GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // A frame of four threads drawn with `margin` of address space above
    // what is mapped, and the same frame drawn again without the bound. 0
    // when the bounded frame ended without a fault to report, and either
    // equals the other or said that memory ran short, in a box or in the
    // view (`shortOk`); without `shortOk` no box at all may come up.
    int PaintUnderBound(uint64_t margin, bool shortOk)
    {
        vortest::BoxTexts boxes;
        rlimit saved {};
        ::getrlimit(RLIMIT_AS, &saved);
        rlimit bound = saved;
        bound.rlim_cur = static_cast<rlim_t>(vortest::MappedBytes() + margin);
        if (::setrlimit(RLIMIT_AS, &bound) != 0)
            return 2;
        reportErrors_ = true;
        // The view's own picture, shared: a copy would need memory the
        // bound may not leave, and its owner frees it with the last share.
        const QImage bounded = Paint(false, 4);
        const bool ended = !view_->Painting->Running();
        // Said in the view itself, where its own pictures could not be had.
        const bool noted = view_->ShowsMemoryNote();
        view_.reset();
        if (::setrlimit(RLIMIT_AS, &saved) != 0)
            return 2;
        const size_t boxesBounded = boxes.texts.size();
        const QImage reference = Paint(false, 4);
        std::string said;
        for (const std::u16string& t : boxes.texts)
            said += QString::fromStdU16String(t).toStdString() + "\n";
        const bool shortSaid = noted || said.find(kNoMemoryToDraw) != std::string::npos;
        const bool fault = said.find("Please report") != std::string::npos;
        std::fprintf(stderr, "%sended=%d equal=%d boxes=%zu\n", said.c_str(), ended, bounded == reference,
                     boxesBounded);
        if (!ended || fault)
            return 1;
        if (shortOk)
            return bounded == reference || shortSaid ? 0 : 1;
        return bounded == reference && boxesBounded == 0 ? 0 : 1;
    }
};

// Each thread the system would start asks for more address space than is
// left: the frame is drawn by the workers that could be started or, with
// none, by the caller, and shows what every thread draws. The chain of ten
// cells (each placing the next twice) ends in boxes on four layers: nine
// passes for four slots.
TEST_F(DrawingDeathTest, AFrameWithoutThreadsToSpareIsDrawnByTheThreadsThereAre)
{
    for (int l = 1; l <= 4; ++l)
        AddLayer(l, 0x3F << (5 * l));
    for (int i = 1; i <= 10; ++i)
        layout_.AddSymbol(i, "C" + std::to_string(i));
    for (int i = 1; i < 10; ++i) {
        const double step = std::ldexp(1.0, 10 - i);
        AddInstance(layout_.FindSymbol(i), i + 1, 0, 0);
        AddInstance(layout_.FindSymbol(i), i + 1, step, step / 2);
    }
    for (int l = 1; l <= 4; ++l)
        AddRect(l, l, 2 + l, 3 + l, l, layout_.FindSymbol(10));
    AddInstance(Main(), 1, 0, 0);
    size_ = 200;
    window_[0] = window_[1] = -10;
    window_[2] = window_[3] = 1100;
    // Stacks larger than the frame's own memory: a bound counts the workers.
    constexpr size_t kStack = 256 * kMiB;
    for (const int workers : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        EXPECT_EXIT(
            {
                pthread_attr_t attr;
                if (pthread_getattr_default_np(&attr) != 0 || pthread_attr_setstacksize(&attr, kStack) != 0 ||
                    pthread_setattr_default_np(&attr) != 0)
                    std::exit(2);
                std::exit(PaintUnderBound(64 * kMiB + static_cast<uint64_t>(workers) * (kStack + kMiB), false));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Big layers' passes take pictures of their own as they start, and each
// worker's first allocation may reserve an arena of its own: under bounds
// from less than a frame needs to more than it takes, the frame ends,
// shows what was drawn, and says that memory ran short in the words of
// memory, never as a fault to report.
TEST_F(DrawingDeathTest, AFrameShortOfMemorySaysSo)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(0, 1400), size(1, 60);
    for (int l = 1; l <= 6; ++l) {
        AddLayer(l, static_cast<int32_t>(random() & 0xFFFFFF));
        for (int i = 0; i < 300; ++i) {
            const double x = at(random), y = at(random);
            AddRect(x, y, x + size(random), y + size(random), l);
        }
    }
    size_ = 1500;
    window_[0] = window_[1] = 0;
    window_[2] = window_[3] = 1500;
    for (uint64_t margin = 16 * kMiB; margin <= 272 * kMiB; margin += 16 * kMiB) {
        SCOPED_TRACE(std::to_string(margin / kMiB) + " MB");
        EXPECT_EXIT(std::exit(PaintUnderBound(margin, true)), ::testing::ExitedWithCode(0), "");
    }
}

// The painter's own roads (turned and slanted arrays, connection points,
// borders, a label) under bounds from nothing to 24 MB above what is
// mapped, in steps of 1 MB, with the painter's threads and the reserve
// held as the editor holds them: the painter writes into what it
// allocates without asking, and where its allocation was the one that
// found no room the frame ended the process, or never ended. Each frame
// ends, draws all or says that memory ran short, and no box asks for a
// report.
TEST_F(DrawingDeathTest, APainterShortOfMemoryEndsTheFrameNotTheEditor)
{
    BordersCases()[1].build();
    AddLabel(Main(), 20, 20, u"VDD!", 1);
    size_ = 400;
    window_[0] = window_[1] = -20;
    window_[2] = window_[3] = 120;
    showBorders_ = true;
    for (uint64_t margin = 0; margin <= 24 * kMiB; margin += kMiB) {
        SCOPED_TRACE(std::to_string(margin / kMiB) + " MB");
        EXPECT_EXIT(
            {
                KeepPainterThreads();
                if (!HoldMemoryReserve())
                    std::exit(2);
                std::exit(PaintUnderBound(margin, true));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A view whose own picture cannot be had says that the memory ran out, in
// the memory's words, in the view itself (not a white or stale view); once
// the memory is back and another view has gone, it draws the layout as a
// view that never lacked it.
TEST_F(DrawingDeathTest, AViewWithoutMemoryForItsPictureSaysSoAndDrawsOnceMemoryIsBack)
{
    AddLayer(1, 0x0000FF);
    AddRect(1000, 1000, 9000, 9000, 1);
    // 64 MB a picture.
    size_ = 4000;
    window_[0] = window_[1] = 0;
    window_[2] = window_[3] = 10000;
    const QImage reference = Paint(false).copy();
    view_.reset();
    ASSERT_FALSE(reference.isNull());
    EXPECT_EXIT(
        {
            TQ5Layout spare;
            auto other = vortest::MakeTestView(&spare, 50, 50);
            rlimit saved {};
            ::getrlimit(RLIMIT_AS, &saved);
            rlimit bound = saved;
            bound.rlim_cur = static_cast<rlim_t>(vortest::MappedBytes() + 32 * kMiB);
            QImage patch(600, 40, QImage::Format_RGB32);
            if (::setrlimit(RLIMIT_AS, &bound) != 0)
                std::exit(2);
            view_ = vortest::MakeTestView(&layout_, size_, size_);
            view_->resize(size_, size_);
            view_->SetActiveSymbol(layout_.Symbols);
            view_->SetMinMax(window_[0], window_[1], window_[2], window_[3]);
            WaitForPaint();
            const bool said = view_->ShowsMemoryNote();
            patch.fill(Qt::white);
            view_->render(&patch, QPoint(), QRegion(0, 0, patch.width(), patch.height()));
            int ink = 0;
            for (int y = 0; y < patch.height(); ++y)
                for (int x = 0; x < patch.width(); ++x)
                    ink += qGray(patch.pixel(x, y)) < 128;
            if (::setrlimit(RLIMIT_AS, &saved) != 0)
                std::exit(2);
            other.reset();
            QCoreApplication::processEvents();
            view_->render(&patch, QPoint(), QRegion(0, 0, patch.width(), patch.height()));
            WaitForPaint();
            const QImage* drawn = view_->Renderer->GetSymbolDC();
            const bool same = drawn && *drawn == reference;
            std::fprintf(stderr, "said=%d ink=%d after=%d same=%d\n", said, ink, view_->ShowsMemoryNote(), same);
            std::exit(said && ink > 0 && !view_->ShowsMemoryNote() && same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
