// Placements the walk draws as areas (elements closer than two pixels, and
// everything past the walk's budget) cover all that drawing them would, and
// the view says when the budget cut its frame.

#include "common/TestSupport.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "tests/common/TestView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class DrawnAreas : public testing::Test {
protected:
    void AddLayer(int id, int32_t fill, int8_t fillStyle, int32_t line)
    {
        auto* layer = new TQ5Layer(id, id, 0, "", fill, line, fillStyle, 0, false);
        if (!lastLayer_)
            layout_.Layers = layer;
        else
            lastLayer_->Next = layer;
        lastLayer_ = layer;
    }
    // Layers whose passes draw disjoint colour bits: a pixel's bits on
    // black tell which layer and pass drew it.
    void AddLayers()
    {
        AddLayer(1, 0x000001, -1, 0x000002);   // solid, another line colour
        AddLayer(2, 0x000400, 2, 0x000400);    // hatched, one pass
        AddLayer(3, 0x100000, 6, 0x200000);    // outlines only
    }
    void Reset()
    {
        view_.reset();
        layout_.Clear();
        lastLayer_ = nullptr;
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    static void AddRect(TQ5Symbol* into, double x1, double y1, double x2, double y2, int layer)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(x1, y1, x2, y2, layer);
        ASSERT_NE(into->AddObject(r), nullptr);
    }
    static void AddInstance(TQ5Symbol* into, int index, const TVorMatrix& m)
    {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpSymbol();
        r->Assign(index, &m);
        ASSERT_NE(into->AddObject(r), nullptr);
    }
    // Element (i, j) at origin + i * row step + j * column step.
    static void AddArray(TQ5Symbol* into, int index, int columns, int rows, double x0, double y0, double cx,
                         double cy, double rx, double ry, double magnification = 1, double angle = 0)
    {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpArray();
        r->Assign(index, columns, rows, x0, y0, x0 + columns * cx, y0 + columns * cy, x0 + rows * rx,
                  y0 + rows * ry, magnification, angle);
        ASSERT_NE(into->AddObject(r), nullptr);
    }
    // Symbols 1..pitches + 1: the last holds a box of `side` on each layer
    // given, each before it an n x n array of the next at its own pitch;
    // the main symbol places symbol 1 at (x, y).
    void AddPile(const std::vector<double>& pitches, int n, double side, const std::vector<int>& layers,
                 double x = 0, double y = 0)
    {
        std::vector<TQ5Symbol*> cells;
        for (size_t i = 0; i <= pitches.size(); ++i)
            cells.push_back(layout_.AddSymbol(static_cast<int>(i) + 1, "L" + std::to_string(i)));
        for (const int l : layers)
            AddRect(cells.back(), 0, 0, side, side, l);
        for (size_t i = 0; i < pitches.size(); ++i)
            AddArray(cells[i], static_cast<int>(i) + 2, n, n, 0, 0, pitches[i], 0, 0, pitches[i]);
        AddInstance(Main(), 1, TVorMatrix(1, 0, 0, 1, x, y));
    }
    QImage Paint(bool black)
    {
        view_ = vortest::MakeTestView(&layout_, size_, size_, black);
        view_->Fill = fill_;
        view_->ShowBorders = false;
        view_->Painting->BoundedWalk = boundedWalk_;
        view_->Painting->WalkBudget = walkBudget_;
        layout_.UpdateBounds();
        view_->SetActiveSymbol(layout_.Symbols);
        return Zoom(window_[0], window_[1], window_[2], window_[3]);
    }
    // The same view shows another window.
    QImage Zoom(double xmin, double ymin, double xmax, double ymax)
    {
        view_->SetMinMax(xmin, ymin, xmax, ymax);
        QElapsedTimer timer;
        timer.start();
        while (view_->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        EXPECT_FALSE(view_->Painting->Running());
        return *view_->Renderer->GetSymbolDC();
    }
    // Pixels that `full` draws and `cut` does not (on black: colour bits).
    static int Uncovered(const QImage& full, const QImage& cut, bool black)
    {
        int n = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                const QRgb f = full.pixel(x, y) & 0xFFFFFF, c = cut.pixel(x, y) & 0xFFFFFF;
                n += ((black ? f & ~c : c & ~f) & 0xFFFFFF) != 0;
            }
        return n;
    }
    static bool Drawn(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) != 0; }

    // Paints filled and outlined, on black (where each layer's pass has
    // colour bits of its own) and on white, walking every placement and then
    // with the budget cut short: the cut frame draws every pixel of the full
    // one, and only a frame that was cut says it was simplified.
    void ExpectCutCoversFull(const std::string& name, std::initializer_list<uint64_t> budgets)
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
    int size_ = 100;
    bool fill_ = true;
    bool boundedWalk_ = true;
    uint64_t walkBudget_ = 0;
    double window_[4] = {0, 0, 100, 100};
    std::unique_ptr<TQ6PaintBox> view_;
};

} // namespace

// Piles of arrays whose pitches never repeat a place, sparse and
// stretched, cut at several levels.
TEST_F(DrawnAreas, ACutPileCoversWhatTheFullWalkDraws)
{
    struct Pile {
        std::vector<double> pitches;
        int n;
        double side;
    };
    const Pile piles[] = {
        {{4.11, 2.73, 3.39, 5.19}, 4, 30},     // overlapping elements, one square
        {{2.9, 4.1, 3.3}, 6, 2.5},             // sparse: boxes apart at every level
        {{3.1, 4.247, 5.818}, 5, 1.1},         // stretched, 1.37 times per level
        {{21.3, 3.7, 0.45}, 4, 0.3},           // elements closer than two pixels
    };
    for (size_t i = 0; i < std::size(piles); ++i) {
        Reset();
        AddLayers();
        AddPile(piles[i].pitches, piles[i].n, piles[i].side, {1, 2, 3}, 4, 6);
        ExpectCutCoversFull("pile " + std::to_string(i), {3, 40, 400});
    }
}

// Random hierarchies of turned, mirrored and magnified placements and of
// arrays with slanted steps, turned and magnified elements; some cells hold
// connection points, whose markers reach beyond the cells' bounds.
TEST_F(DrawnAreas, ACutHierarchyCoversWhatTheFullWalkDraws)
{
    const TVorMatrix turns[] = {{1, 0, 0, 1, 0, 0},      {0, 1, -1, 0, 0, 0},   {1, 0, 0, -1, 0, 0},
                                {2, 0, 0, 2, 0, 0},      {0, -0.5, 0.5, 0, 0, 0}, {-1.5, 0, 0, 1.5, 0, 0},
                                {0.8, 0.6, -0.6, 0.8, 0, 0}, {1, 0.4, 0, 1, 0, 0}};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        Reset();
        AddLayers();
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> at(-5, 40), size(0.2, 20), step(-6, 6);
        constexpr int kCells = 6;
        std::vector<TQ5Symbol*> cells;
        for (int i = 1; i <= kCells; ++i)
            cells.push_back(layout_.AddSymbol(i, "C" + std::to_string(i)));
        for (int i = 1; i <= kCells; ++i) {
            TQ5Symbol* cell = cells[static_cast<size_t>(i - 1)];
            for (int k = 0, shapes = 1 + static_cast<int>(random() % 4); k < shapes; ++k) {
                const double x = at(random), y = at(random);
                AddRect(cell, x, y, x + size(random), y + size(random), 1 + static_cast<int>(random() % 3));
            }
            if (random() % 3 == 0) {
                alignas(8) uint64_t words[64] = {};
                auto* node = new (words) TDpSnapNode();
                node->Assign(at(random), at(random), 45, 1);
                ASSERT_NE(cell->AddObject(node), nullptr);
            }
            // Placements of later cells only: no cell places itself.
            for (int k = 0, placements = i < kCells ? 1 + static_cast<int>(random() % 3) : 0; k < placements; ++k) {
                const int index = i + 1 + static_cast<int>(random() % static_cast<unsigned>(kCells - i));
                if (random() % 2) {
                    double a, b, c, d, dx, dy;
                    turns[random() % std::size(turns)].GetData(a, b, c, d, dx, dy);
                    AddInstance(cell, index, TVorMatrix(a, b, c, d, at(random) / 2, at(random) / 2));
                } else {
                    const double angles[] = {0, 90, 180, 270, 30};
                    const double magnifications[] = {1, -1, 2, 0.5, -0.7};
                    AddArray(cell, index, 1 + static_cast<int>(random() % 5), 1 + static_cast<int>(random() % 5),
                             at(random) / 4, at(random) / 4, step(random), step(random) / 3, step(random) / 3,
                             step(random), magnifications[random() % 5], angles[random() % 5]);
                }
            }
        }
        AddInstance(Main(), 1, TVorMatrix(1, 0, 0, 1, 10, 10));
        AddArray(Main(), 2, 3, 2, 20, 30, 7, 1, -2, 9);
        ExpectCutCoversFull("hierarchy " + std::to_string(seed), {2, 25});
    }
}

// One 10 x 10 array of a 10 um box at 1 um pitch reaches 19 um, whether the
// budget cuts it or its elements are closer than two pixels, also turned
// and mirrored.
TEST_F(DrawnAreas, AnArrayAreaReachesAsFarAsItsElements)
{
    AddLayer(1, 0x0000FF, -1, 0x0000FF);
    TQ5Symbol* box = layout_.AddSymbol(1, "Box");
    AddRect(box, 0, 0, 10000, 10000, 1);
    AddArray(Main(), 1, 10, 10, 0, 0, 1000, 0, 0, 1000);
    // 400 nm a pixel: the elements 2.5 pixels apart, drawn one by one
    // unless the budget cuts them.
    window_[0] = window_[1] = -2000;
    window_[2] = window_[3] = 38000;
    const auto pixel = [](double nm) { return static_cast<int>((nm + 2000) / 400); };
    const auto expectSquare = [&](const QImage& image, double side, const std::string& what) {
        const int in = pixel(side) - 2, out = pixel(side) + 4, low = pixel(0) + 1;
        EXPECT_TRUE(Drawn(image, in, 100 - in)) << what;
        EXPECT_TRUE(Drawn(image, low, 100 - in)) << what;
        EXPECT_TRUE(Drawn(image, in, 100 - low)) << what;
        EXPECT_FALSE(Drawn(image, out, 100 - out)) << what;
        EXPECT_FALSE(Drawn(image, low, 100 - out)) << what;
    };
    const QImage full = Paint(true);
    expectSquare(full, 19000, "full");
    EXPECT_FALSE(view_->ShowsSimplifiedNote());
    walkBudget_ = 1;
    const QImage cut = Paint(true);
    expectSquare(cut, 19000, "cut");
    EXPECT_EQ(Uncovered(full, cut, true), 0);
    EXPECT_TRUE(view_->ShowsSimplifiedNote());

    // 1 um a pixel: the elements are closer than two pixels; the frame is
    // not cut. Drawn one instance at a time they reach as far.
    walkBudget_ = 0;
    window_[0] = window_[1] = -20000;
    window_[2] = window_[3] = 80000;
    const QImage dense = Paint(true);
    EXPECT_FALSE(view_->ShowsSimplifiedNote());
    Reset();
    AddLayer(1, 0x0000FF, -1, 0x0000FF);
    box = layout_.AddSymbol(1, "Box");
    AddRect(box, 0, 0, 10000, 10000, 1);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            AddInstance(Main(), 1, TVorMatrix(1, 0, 0, 1, 1000 * j, 1000 * i));
    boundedWalk_ = false;
    const QImage placed = Paint(true);
    EXPECT_EQ(Uncovered(placed, dense, true), 0);
    EXPECT_TRUE(Drawn(dense, 20 + 17, 100 - (20 + 17)));
    EXPECT_FALSE(Drawn(dense, 20 + 23, 100 - (20 + 23)));

    // Turned by 90 degrees and mirrored: the cut area reaches every element.
    window_[0] = window_[1] = 0;
    window_[2] = window_[3] = 50000;
    for (const double magnification : {1.0, -1.0}) {
        Reset();
        AddLayer(1, 0x0000FF, -1, 0x0000FF);
        box = layout_.AddSymbol(1, "Box");
        AddRect(box, 0, 0, 10000, 10000, 1);
        AddArray(Main(), 1, 10, 10, 25000, 25000, 1000, 0, 0, 1000, magnification, 90);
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
TEST_F(DrawnAreas, TheCutPileIsOneSolidSquareUntilZoomedIn)
{
    AddLayer(1, 0x0000FF, -1, 0x0000FF);
    AddPile({1370, 910, 1130, 1730, 670, 1490, 830, 1210}, 10, 10000, {1});
    size_ = 400;
    window_[0] = window_[1] = -3000;
    window_[2] = window_[3] = 97000;
    walkBudget_ = 20000;
    const QImage image = Paint(true);
    EXPECT_TRUE(view_->ShowsSimplifiedNote());
    // 250 nm a pixel: the square 0..94.06 um is pixels 12 to 388.
    int white = 0;
    for (int y = 400 - 386; y < 400 - 13; ++y)
        for (int x = 13; x < 386; ++x)
            white += !Drawn(image, x, y);
    EXPECT_EQ(white, 0);
    EXPECT_FALSE(Drawn(image, 395, 5));
    EXPECT_FALSE(Drawn(image, 5, 395));

    const QImage zoomed = Zoom(47000, 47000, 47500, 47500);
    EXPECT_FALSE(view_->ShowsSimplifiedNote());
    for (const int k : {0, 100, 200, 399})
        EXPECT_TRUE(Drawn(zoomed, k, 399 - k)) << k;
}
