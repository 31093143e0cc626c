// A big layer draws into its own coverage mask, where plain fills and the
// marks of objects below a pixel are written without the painter. The same
// objects spread over small layers of the same colour are painted by the
// painter itself, so both frames must be equal pixel for pixel.

#include "common/TestSupport.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/BorderStamps.h"
#include "core/view/OutlineFill.h"
#include "core/view/PictureChunks.h"
#include "core/view/ShapePixels.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <vector>
#include <array>
#include <numeric>
#include <thread>

namespace {

constexpr int kSmallLayers = 8;

struct Frame {
    QImage image;
    bool privateMask = false;
};

// One layout: every object on layer 1 (one big layer), or object i on layer
// 1 + i % 8 (small layers painted straight into the slot picture).
class MaskFill : public testing::Test {
protected:
    struct Scene {
        TQ5Layout layout;
        TQ5Layer* last = nullptr;
        int next = 0;
        bool spread = false;
        // Without the cell turned by 30 degrees every edge is axis-parallel,
        // so the painter draws nothing into a big layer's mask.
        bool slanted = true;
        int Layer() { return spread ? 1 + next++ % kSmallLayers : 1; }
    };

    void AddLayers(Scene& s, int32_t fill, int32_t line, int8_t style)
    {
        for (int id = 1; id <= (s.spread ? kSmallLayers : 1); ++id) {
            auto* layer = new TQ5Layer(id, id, 0, "", fill, line, style, 0, false);
            if (!s.last)
                s.layout.Layers = layer;
            else
                s.last->Next = layer;
            s.last = layer;
        }
    }

    // Rectangles and axis-parallel polygons (some crossing themselves) of
    // 1.2 to 14 units, some over the window's edges, at the top level and
    // in a cell placed shifted, turned by a right angle, turned by 30
    // degrees and as an array.
    void Build(Scene& s, unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> at(-12, 104), size(1.2, 14);
        TQ5Symbol* top = s.layout.Symbols;
        TQ5Symbol* cell = s.layout.AddSymbol(1, "Cell");
        const auto add = [&](TQ5Symbol* into, int i) {
            const double x = at(random), y = at(random);
            if (i % 3 != 2) {
                ASSERT_NE(vortest::AddRect(into, x, y, x + size(random), y + size(random), s.Layer()), nullptr);
                return;
            }
            std::vector<double> xy;
            double px = x, py = y;
            const int turns = 1 + static_cast<int>(random() % 3);
            for (int k = 0; k < turns; ++k) {
                // Either way from the first corner: the box stays a pixel or more.
                const double nx = x + (random() % 2 ? size(random) : -size(random));
                const double ny = y + (random() % 2 ? size(random) : -size(random));
                xy.insert(xy.end(), {px, py, nx, py});
                px = nx;
                py = ny;
                xy.insert(xy.end(), {px, py});
            }
            xy.insert(xy.end(), {x, py, x, y});
            ASSERT_NE(vortest::AddPolygon(into, xy, s.Layer()), nullptr);
        };
        for (int i = 0; i < 300; ++i)
            add(top, i);
        for (int i = 0; i < 60; ++i)
            add(cell, i);
        const double c = std::cos(M_PI / 6), n = std::sin(M_PI / 6);
        std::vector<TVorMatrix> placements = {TVorMatrix(1, 0, 0, 1, 7.3, -3.1), TVorMatrix(0, 1, -1, 0, 96.2, 11.7)};
        if (s.slanted)
            placements.emplace_back(c, n, -n, c, 20.4, 30.9);
        for (const TVorMatrix& m : placements)
            ASSERT_NE(vortest::AddInstance(top, 1, m), nullptr);
        alignas(8) uint64_t words[32] = {};
        auto* array = new (words) TDpArray();
        array->Assign(1, 2, 2, -20.5, 40.25, -20.5 + 2 * 61.7, 40.25, -20.5, 40.25 + 2 * 53.3, 1, 0);
        ASSERT_NE(top->AddObject(vorrec::Build([r = array] { return r; })).Record(), nullptr);
    }

    // Odd scales, so that edges fall at every fraction of a pixel.
    static constexpr double kWindow[4] = {-3.7, -2.3, 91.1, 104.9};
    static constexpr double kOtherWindow[4] = {11.3, 5.9, 61.4, 60.2};

    Frame Paint(Scene& s, bool black, const double* window = kWindow)
    {
        view_.reset();
        view_ = vortest::MakeTestView(&s.layout, 100, 100, black);
        s.layout.UpdateBounds();
        view_->SetActiveSymbol(s.layout.Symbols);
        return Repaint(window);
    }

    // Another frame of the same view, which draws into the buffers the
    // last one left.
    Frame Repaint(const double* window)
    {
        view_->SetMinMax(window[0], window[1], window[2], window[3]);
        QElapsedTimer timer;
        timer.start();
        Frame f;
        while (view_->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs) {
            for (const auto& t : view_->Painting->Threads())
                f.privateMask = f.privateMask || (t && t->privateBitmap);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::processEvents();
        f.image = *view_->Renderer->GetSymbolDC();
        return f;
    }

    std::unique_ptr<TQ6PaintBox> view_;
};

} // namespace

TEST_F(MaskFill, BigLayerEqualsThePaintersPicture)
{
    struct Case {
        const char* name;
        int32_t fill, line;   // equal colours: the fill pass draws the outline too
        bool slanted;
        int8_t style;         // -1 solid, 0 to 5 hatches
    };
    const Case cases[] = {{"filled with outline", 0x2080F0, 0x2080F0, true, -1},
                          {"fill and outline apart", 0x00C000, 0xC00000, true, -1},
                          {"axis-parallel, filled with outline", 0x2080F0, 0x2080F0, false, -1},
                          {"axis-parallel, fill and outline apart", 0x00C000, 0xC00000, false, -1},
                          {"cross-hatched with outline", 0x2080F0, 0x2080F0, true, 4},
                          {"diagonally hatched, outline apart", 0x00C000, 0xC00000, true, 2},
                          {"axis-parallel, hatched across with outline", 0x2080F0, 0x2080F0, false, 5}};
    for (const Case& c : cases)
        for (unsigned seed : {3u, 17u})
            for (bool black : {true, false}) {
                Scene big, small;
                small.spread = true;
                big.slanted = small.slanted = c.slanted;
                AddLayers(big, c.fill, c.line, c.style);
                AddLayers(small, c.fill, c.line, c.style);
                Build(big, seed);
                Build(small, seed);
                const Frame painted = Paint(small, black);
                const Frame paintedOther = Repaint(kOtherWindow);
                const Frame masked = Paint(big, black);
                // The masks a frame leaves must be clean for the next,
                // whichever part of them it drew.
                const Frame maskedOther = Repaint(kOtherWindow);
                const Frame maskedAgain = Repaint(kWindow);
                view_.reset();
                ASSERT_TRUE(masked.privateMask) << c.name;
                ASSERT_FALSE(painted.privateMask) << c.name;
                EXPECT_EQ(masked.image, painted.image) << c.name << " seed " << seed << " black " << black;
                EXPECT_EQ(maskedOther.image, paintedOther.image) << c.name << " seed " << seed << " black " << black;
                EXPECT_EQ(maskedAgain.image, painted.image) << c.name << " seed " << seed << " black " << black;
            }
}

namespace {

// The shapes a layer's records hand to the primitives, drawn once into a
// mask and once by the painter into a colour picture.
enum class Tools { FillOnly, Outlined, OutlineOnly };

class MaskPrimitives : public testing::TestWithParam<Tools> {
protected:
    static void UseTools(TDrawingThread& thread)
    {
        if (GetParam() == Tools::FillOnly)
            thread.dc->setPen(Qt::NoPen);
        if (GetParam() == Tools::OutlineOnly)
            thread.dc->setBrush(Qt::NoBrush);
        thread.ChooseDirectFill();
    }

    void Draw(QImage& image, const double* window, unsigned seed)
    {
        TDrawingThread thread(&image, window[0], window[1], window[2], window[3]);
        UseTools(thread);
        std::mt19937 random(seed);
        const double w = window[2] - window[0], h = window[3] - window[1];
        const double px = w / image.width(), py = h / image.height(), p = std::max(px, py);
        // A pixel to ten pixels either way (also when turned), some across
        // the window's edges.
        std::uniform_real_distribution<double> atX(window[0] - 4 * px, window[2]), atY(window[1] - 4 * py, window[3]);
        std::uniform_real_distribution<double> unit(1.0, 10.0);
        const TVorMatrix turn(0, 1, -1, 0, window[0] + window[2], 0);
        // Boxes over the window's corners whose part inside is below a pixel
        // either way: the painter leaves out a one-pixel outlined rectangle.
        for (double cx : {window[0], window[2]})
            for (double cy : {window[1], window[3]}) {
                const double sx = cx == window[0] ? 1 : -1, sy = cy == window[1] ? 1 : -1;
                double box[4] = {std::min(cx + 0.2 * sx * px, cx - 5 * sx * px),
                                 std::min(cy + 0.2 * sy * py, cy - 5 * sy * py),
                                 std::max(cx + 0.2 * sx * px, cx - 5 * sx * px),
                                 std::max(cy + 0.2 * sy * py, cy - 5 * sy * py)};
                thread.DrawRectangle(box);
            }
        // Boxes a few pixels across that reach less than half a pixel into
        // the window at each edge: clipped, they keep no area.
        for (int i = 0; i < 40; ++i) {
            const double along = unit(random), inside = 0.05 + 0.4 * (i % 5) / 4, outside = unit(random);
            const double x = atX(random), y = atY(random);
            double box[4];
            switch (i % 4) {
            case 0: box[0] = window[0] - outside * px; box[2] = window[0] + inside * px; break;
            case 1: box[0] = window[2] - inside * px; box[2] = window[2] + outside * px; break;
            default: box[0] = x; box[2] = x + along * px; break;
            }
            switch (i % 4) {
            case 2: box[1] = window[1] - outside * py; box[3] = window[1] + inside * py; break;
            case 3: box[1] = window[3] - inside * py; box[3] = window[3] + outside * py; break;
            default: box[1] = y; box[3] = y + along * py; break;
            }
            if (i % 8 < 4)
                thread.DrawAxisQuad(box);
            else {
                double xy[10] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3], box[0], box[1]};
                thread.DrawPolygon(xy, box, 5);
            }
        }
        for (int i = 0; i < 400; ++i) {
            const double x = atX(random), y = atY(random);
            double box[4] = {x, y, x + unit(random) * p, y + unit(random) * p};
            switch (i % 4) {
            case 0:
                thread.DrawRectangle(box);
                break;
            case 1:
                thread.DrawAxisQuad(box);
                break;
            case 2: {
                double xy[10] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
                thread.DrawQuad(xy, &turn);
                break;
            }
            default: {
                // A step, or a bow tie of two rectangles meeting at a corner.
                const double mx = (box[0] + box[2]) / 2, my = (box[1] + box[3]) / 2;
                const double step[14] = {box[0], box[1], box[2], box[1], box[2], my, mx, my,
                                         mx, box[3], box[0], box[3], box[0], box[1]};
                const double tie[18] = {box[0], box[1], mx, box[1], mx, box[3], box[2], box[3],
                                        box[2], my, box[0], my, box[0], box[1]};
                if (random() % 2)
                    thread.DrawPolygon(step, box, 7);
                else
                    thread.DrawPolygon(tie, box, 7);
                break;
            }
            }
        }
    }
};

} // namespace

TEST_P(MaskPrimitives, FillIntoTheMaskAsThePainterDoes)
{
    const double windows[][4] = {{-3.7, -2.3, 91.1, 104.9}, {13.1, 7.9, 50.2, 44.9}, {0, 0, 333.3, 77.7}};
    for (const auto& window : windows)
        for (unsigned seed : {1u, 2u, 3u}) {
            QImage mask(97, 83, QImage::Format_Grayscale8), painted(97, 83, QImage::Format_RGB32);
            mask.fill(255);
            painted.fill(Qt::white);
            Draw(mask, window, seed);
            Draw(painted, window, seed);
            int differ = 0;
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x)
                    differ += (mask.constScanLine(y)[x] == 0) != ((painted.pixel(x, y) & 0xFFFFFF) == 0);
            EXPECT_EQ(differ, 0) << "window " << window[0] << " seed " << seed;
        }
}

INSTANTIATE_TEST_SUITE_P(Tools, MaskPrimitives, testing::Values(Tools::FillOnly, Tools::Outlined, Tools::OutlineOnly),
                         [](const testing::TestParamInfo<Tools>& p) {
                             return p.param == Tools::FillOnly ? "FillOnly"
                                    : p.param == Tools::Outlined ? "Outlined"
                                                                 : "OutlineOnly";
                         });

// Small slanted polygons and thin lines are written into a mask from the
// pixels the painter set for the same shape elsewhere; the painter draws
// every one of them into a colour picture. The shapes recur shifted by
// whole and by parts of pixels, turned and mirrored, also across the
// picture's edges.
TEST_P(MaskPrimitives, SmallShapesFromKeptPixelsAsThePainterDraws)
{
    const double window[4] = {-3.7, -2.3, 91.1, 104.9};
    const auto draw = [&](QImage& image, unsigned seed) {
        TDrawingThread thread(&image, window[0], window[1], window[2], window[3]);
        UseTools(thread);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> corner(0, 1), shift(-8, 100);
        const TVorMatrix maps[] = {TVorMatrix(1, 0, 0, 1, 0, 0), TVorMatrix(0, 1, -1, 0, 0, 0),
                                   TVorMatrix(-1, 0, 0, -1, 0, 0), TVorMatrix(-1, 0, 0, 1, 0, 0),
                                   TVorMatrix(0, 1, 1, 0, 0, 0)};
        for (int shape = 0; shape < 60; ++shape) {
            // Three to eight corners within 1 to 17 units, some crossing.
            const int n = 3 + shape % 6;
            const double side = 1 + 16 * corner(random);
            std::vector<double> own(2 * static_cast<size_t>(n));
            for (double& v : own)
                v = side * corner(random);
            const double wholeX = std::round(shift(random)), wholeY = std::round(shift(random));
            for (int copy = 0; copy < 12; ++copy) {
                const TVorMatrix& m = maps[copy % 5];
                // Six shifts by whole units, then anywhere.
                const double dx = wholeX + (copy < 6 ? copy : shift(random)),
                             dy = wholeY + (copy < 6 ? 2 * copy : shift(random));
                std::vector<double> xy(own.size() + 2);
                for (int i = 0; i < n; ++i) {
                    xy[2 * i] = m.m11 * own[2 * i] + m.m21 * own[2 * i + 1] + dx;
                    xy[2 * i + 1] = m.m12 * own[2 * i] + m.m22 * own[2 * i + 1] + dy;
                }
                double box[4];
                TDrawingThread::GetMinMax(xy.data(), n, box);
                if (shape % 3 == 2) {
                    const TDrawingThread::TLineBatch batch(&thread);
                    thread.DrawPolyline(xy.data(), box, static_cast<unsigned>(n));
                } else {
                    xy[2 * n] = xy[0];
                    xy[2 * n + 1] = xy[1];
                    thread.DrawPolygon(xy.data(), box, static_cast<unsigned>(n + 1));
                }
            }
        }
        return thread.shapePixels ? thread.shapePixels->Reused() : 0;
    };
    for (unsigned seed : {4u, 5u, 6u}) {
        QImage mask(97, 83, QImage::Format_Grayscale8), painted(97, 83, QImage::Format_RGB32);
        mask.fill(255);
        painted.fill(Qt::white);
        EXPECT_GT(draw(mask, seed), 100u) << seed;
        draw(painted, seed);
        int differ = 0, drawn = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) {
                differ += (mask.constScanLine(y)[x] == 0) != ((painted.pixel(x, y) & 0xFFFFFF) == 0);
                drawn += mask.constScanLine(y)[x] == 0;
            }
        EXPECT_EQ(differ, 0) << "seed " << seed;
        EXPECT_GT(drawn, 1000) << "seed " << seed;
    }
}

// One keeper of patterns serves many sets of tools in turn, more than it
// keeps at once: each pattern holds the pixels of the tools it is asked
// for, the fill by the outline fill's rule and the pen as the painter sets
// it (a cap decides a line's last pixel, a width its outline).
TEST(ShapePixels, PatternsFollowTheirTools)
{
    const QPen cosmetic(Qt::black, 0), flat(Qt::black, 0, Qt::SolidLine, Qt::FlatCap), wide(Qt::black, 2);
    const std::pair<QPen, QBrush> tools[] = {{QPen(Qt::NoPen), QBrush(Qt::black)}, {cosmetic, QBrush(Qt::NoBrush)},
                                             {cosmetic, QBrush(Qt::black)},       {flat, QBrush(Qt::NoBrush)},
                                             {wide, QBrush(Qt::black)},           {wide, QBrush(Qt::NoBrush)}};
    // Back to kept tools, and on to new ones once four are kept.
    const int order[] = {0, 1, 2, 3, 0, 4, 5, 0, 1, 3, 2, 4, 1};
    TShapePixels kept;
    for (size_t step = 0; step < std::size(order); ++step) {
        const auto& [pen, brush] = tools[order[step]];
        kept.SetTools(pen, brush);
        // A shape of its own at each step; the second time from the kept pattern.
        const int k = static_cast<int>(step);
        const QPoint polygon[] = {{3, 1}, {9, 4 + k % 5}, {5, 2}, {1, 8 - k % 3}, {3, 1}};
        const QPoint line[] = {{2, 7}, {8 - k % 4, 3}};
        for (bool isLine : {false, true, false, true}) {
            QImage painted(40, 40, QImage::Format_Grayscale8);
            painted.fill(255);
            {
                QPainter p(&painted);
                p.setPen(pen);
                p.setBrush(brush);
                p.translate(10, 10);
                if (isLine) {
                    p.drawLine(line[0], line[1]);
                } else {
                    p.setBrush(Qt::NoBrush);
                    p.drawPolygon(polygon, 5, Qt::WindingFill);
                }
            }
            if (!isLine && brush.style() != Qt::NoBrush) {
                QPoint moved[5];
                for (int i = 0; i < 5; ++i)
                    moved[i] = polygon[i] + QPoint(10, 10);
                TOutlineFill fill;
                ASSERT_TRUE(fill.Begin(moved, 5, 40, 40, true));
                for (std::vector<TOutlineFill::TSpan> spans; fill.NextRows(40, spans);)
                    for (const TOutlineFill::TSpan& s : spans)
                        std::fill_n(painted.scanLine(s.y) + s.x, s.length, 0);
            }
            TShapePixels::TPattern pattern;
            ASSERT_TRUE(isLine ? kept.Line(line[0], line[1], pattern) : kept.Polygon(polygon, 5, pattern));
            // The pattern stands at the least corner of the shape drawn at (10, 10).
            const QPoint corner = isLine ? QPoint(12, 13) : QPoint(11, 11);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) {
                    const int px = x - corner.x(), py = y - corner.y();
                    const bool set = px >= pattern.x0 && px < pattern.x1 && py >= pattern.y0 && py < pattern.y1 &&
                                     (pattern.rows[py - pattern.y0] >> (px - pattern.x0) & 1);
                    EXPECT_EQ(set, painted.constScanLine(y)[x] != 255)
                        << "step " << step << (isLine ? " line " : " polygon ") << x << "," << y;
                }
        }
    }
    EXPECT_GE(kept.Reused(), 2 * std::size(order));
}

// Draws the outline in the pen with the painter into `painted`, and into
// `stamped` from the stamps where they take it (true), else with the
// painter.
static bool DrawBothWays(QImage& painted, QImage& stamped, TBorderStamps& stamps, TBorderBits& bits,
                         const QPoint* outline, const QPen& pen)
{
    const auto paint = [&](QImage& target) {
        QPainter p(&target);
        p.setPen(pen);
        p.drawPolyline(outline, 5);
    };
    paint(painted);
    if (stamps.Draw(bits, outline, pen))
        return true;
    paint(stamped);
    return false;
}

// Borders written from kept pixels are the painter's own: outlines of
// every size, starting at any corner and going either way, in dashed and
// solid pens taken by turns and more pens than are kept at once, many
// more outlines than are kept at once, on black and on white, in pictures
// of two widths, across and about the pictures' edges, merged now and then
// among outlines the painter draws.
TEST(BorderStamps, OutlinesAsThePainterDrawsThem)
{
    const Qt::PenStyle styles[] = {Qt::DashDotDotLine, Qt::SolidLine, Qt::DashLine, Qt::DashDotLine, Qt::DotLine};
    std::mt19937 random(7);
    TBorderStamps stamps;
    TBorderBits bits;
    int written = 0;
    for (const QColor background : {QColor(Qt::white), QColor(Qt::black)}) {
        // One colour a picture of bits holds: red on white, white on black
        // (whose blank the stamps take black).
        const QColor colour = background == Qt::white ? QColor(255, 0, 0) : QColor(Qt::white);
        QImage painted(background == Qt::white ? 420 : 380, 330, QImage::Format_RGB32);
        QImage stamped(painted.size(), QImage::Format_RGB32);
        painted.fill(background);
        stamped.fill(background);
        bits.Reset(painted.width(), painted.height());
        for (int i = 0; i < 3000; ++i) {
            // Two pens by turns, then more pens than are kept at once.
            const QPen pen(colour, 0, i % 1000 < 500 ? styles[i % 2] : styles[(i / 50) % std::size(styles)]);
            // A few sizes that come again, and sizes from none to wider than
            // the picture, so that some lie partly outside it or touch its
            // edges.
            const bool again = i % 3 != 0;
            const int w = again ? 131 + i % 2 : std::uniform_int_distribution<int>(0, i % 7 ? 140 : 450)(random);
            const int h = again ? 60 + i / 2 % 2 : std::uniform_int_distribution<int>(0, i % 5 ? 90 : 350)(random);
            // Also at places about the picture's edges, where the painter
            // cuts the outline, along one axis or both, so that an outline
            // cut alike comes again at other places along the other axis.
            const auto nearEdge = [&](int extent, int side) {
                const int k = std::uniform_int_distribution<int>(-3, 3)(random);
                return random() % 2 ? k : extent - 1 - side + k;
            };
            int x = std::uniform_int_distribution<int>(-10, 410)(random);
            int y = std::uniform_int_distribution<int>(-10, 320)(random);
            if (i % 6 == 1 || i % 6 == 4)
                x = nearEdge(painted.width(), w);
            if (i % 6 == 2 || i % 6 == 4)
                y = nearEdge(painted.height(), h);
            QPoint corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            std::rotate(corners, corners + i % 4, corners + 4);
            if (i % 8 >= 4)
                std::reverse(corners, corners + 4);
            const QPoint outline[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
            if (DrawBothWays(painted, stamped, stamps, bits, outline, pen))
                ++written;
            if (i % 500 == 499) {
                ASSERT_TRUE(bits.MergeInto(stamped, background == Qt::black, nullptr));
                ASSERT_EQ(painted, stamped) << "outline " << i;
            }
        }
        EXPECT_EQ(painted, stamped);
    }
    EXPECT_GT(written, 2900);
    EXPECT_GT(stamps.Reused(), 500u);
}

// One keeper of stamps and one picture of bits serve pictures of every size
// in turn, wide, high, growing and shrinking: outlines larger than any
// before them, cut by a corner, by both edges of one axis or by one edge
// far beyond it while they lie well inside along the other axis, and
// sizes that come again at other places along an axis that does not cut
// them, are set as the painter sets them; bits set for one picture and
// never merged show nothing in the next.
TEST(BorderStamps, OutlinesFollowThePicturesTheyAreDrawnFor)
{
    const QSize sizes[] = {{90, 60}, {700, 520}, {260, 900}, {1300, 140}, {90, 60}, {1000, 1000}};
    const Qt::PenStyle styles[] = {Qt::DashDotDotLine, Qt::DashLine, Qt::SolidLine, Qt::DotLine};
    std::mt19937 random(23);
    const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    TBorderStamps stamps;
    TBorderBits bits;
    int written = 0, drawn = 0;
    for (size_t k = 0; k < std::size(sizes); ++k) {
        const int wide = sizes[k].width(), high = sizes[k].height();
        const bool black = k % 2;
        const QColor background = black ? QColor(Qt::black) : QColor(Qt::white);
        const QColor colour = black ? QColor(Qt::white) : QColor(0, 0, 255);
        if (k > 0) {
            // Across the picture before, never merged.
            const QPoint left[5] = {{1, 1}, {40, 1}, {40, 30}, {1, 30}, {1, 1}};
            ASSERT_TRUE(stamps.Draw(bits, left, QPen(colour, 0, Qt::DashLine)));
        }
        bits.Reset(wide, high);
        QImage painted(sizes[k], QImage::Format_RGB32), stamped(sizes[k], QImage::Format_RGB32);
        painted.fill(background);
        stamped.fill(background);
        // Along an axis of `extent` pixels, an outline's first pixel and its
        // size less one: inside with room to spare (size at most `most`),
        // at an edge, across both edges or far beyond one edge.
        enum Place { kInside, kEdge, kAcross, kBeyond };
        const auto place = [&](Place where, int extent, int most, int& at, int& size) {
            switch (where) {
            case kInside:
                size = between(0, std::min(most, extent - 5));
                at = between(2, extent - 3 - size);
                break;
            case kEdge:
                size = between(0, extent);
                at = random() % 2 ? between(-3, 3) : extent - 1 - size + between(-3, 3);
                break;
            case kAcross:
                at = -between(0, 40);
                size = extent - at + between(-1, 60);
                break;
            case kBeyond:
                size = between(extent, 3 * extent);
                at = random() % 2 ? between(3, extent - 3) - size : between(2, extent - 3);
                break;
            }
        };
        const Place axes[][2] = {{kEdge, kEdge},   {kAcross, kInside}, {kInside, kAcross}, {kBeyond, kInside},
                                 {kInside, kBeyond}, {kInside, kInside}, {kEdge, kInside},   {kInside, kEdge}};
        for (int i = 0; i < 320; ++i) {
            const auto& [alongX, alongY] = axes[i % std::size(axes)];
            int x = 0, y = 0, w = 0, h = 0;
            // Inside both ways, each larger than the one before.
            const int most = i % 8 == 5 ? 8 + i * std::max(wide, high) / 320 : INT_MAX;
            place(alongX, wide, most, x, w);
            place(alongY, high, most, y, h);
            // A size that comes again, at other places along an axis that
            // does not cut it: inside, or on the top edge.
            const bool again = i % 16 == 14;
            if (again) {
                w = std::min(37, wide - 5);
                h = std::min(23, high - 5);
                x = between(2, wide - 3 - w);
                y = i % 32 == 14 ? 0 : between(2, high - 3 - h);
            }
            // The same outline in every picture, far beyond its right edge:
            // each picture cuts it where its own edge lies.
            if (i == 0) {
                x = 40;
                y = 5;
                w = 3000;
                h = 20;
            }
            QPoint corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            std::rotate(corners, corners + i % 4, corners + 4);
            if (i % 7 >= 4)
                std::reverse(corners, corners + 4);
            const QPoint outline[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
            const QPen pen(colour, 0, styles[again ? 0 : (i / 3) % std::size(styles)]);
            if (DrawBothWays(painted, stamped, stamps, bits, outline, pen))
                ++written;
            ++drawn;
        }
        ASSERT_TRUE(bits.MergeInto(stamped, black, nullptr));
        EXPECT_EQ(painted, stamped) << wide << " x " << high;
    }
    // Only outlines wholly outside a picture are left to the painter.
    EXPECT_GT(written, drawn * 9 / 10);
    EXPECT_GT(stamps.Reused(), 50u);
}

// Keepers of stamps on threads of their own, each with its picture of
// bits, draw the same outlines at once, in orders of their own: each sets
// the painter's pixels, whichever keeper made an outline's pixels first.
TEST(BorderStamps, KeepersOnThreadsShareTheOutlinesTheyMade)
{
    constexpr int kWide = 530, kHigh = 410, kKeepers = 3;
    std::mt19937 random(31);
    std::vector<std::array<QPoint, 5>> outlines;
    for (int i = 0; i < 600; ++i) {
        // Few sizes, many places: inside, and cut by the edges.
        const int w = 20 + 97 * (i % 5), h = 10 + 61 * (i % 4);
        const int x = std::uniform_int_distribution<int>(-w / 2, kWide - w / 2)(random);
        const int y = i % 3 ? std::uniform_int_distribution<int>(2, kHigh - 3 - h)(random) : -1 - i % 2;
        outlines.push_back({QPoint(x, y), QPoint(x + w, y), QPoint(x + w, y + h), QPoint(x, y + h), QPoint(x, y)});
    }
    const QPen pen(QColor(200, 0, 0), 0, Qt::DashDotDotLine);
    QImage painted(kWide, kHigh, QImage::Format_RGB32);
    painted.fill(Qt::white);
    {
        QPainter p(&painted);
        p.setPen(pen);
        for (const auto& outline : outlines)
            p.drawPolyline(outline.data(), 5);
    }
    std::vector<QImage> stamped(kKeepers);
    std::vector<uint64_t> copied(kKeepers);
    std::vector<std::thread> threads;
    for (int k = 0; k < kKeepers; ++k)
        threads.emplace_back([&, k] {
            TBorderStamps stamps;
            TBorderBits bits;
            bits.Reset(kWide, kHigh);
            QImage picture(kWide, kHigh, QImage::Format_RGB32);
            picture.fill(Qt::white);
            std::vector<size_t> order(outlines.size());
            std::iota(order.begin(), order.end(), size_t{0});
            std::shuffle(order.begin(), order.end(), std::mt19937(k));
            for (const size_t i : order)
                if (!stamps.Draw(bits, outlines[i].data(), pen)) {
                    QPainter p(&picture);
                    p.setPen(pen);
                    p.drawPolyline(outlines[i].data(), 5);
                }
            bits.MergeInto(picture, false, nullptr);
            stamped[static_cast<size_t>(k)] = picture;
            copied[static_cast<size_t>(k)] = stamps.Copied();
        });
    for (std::thread& t : threads)
        t.join();
    for (int k = 0; k < kKeepers; ++k)
        EXPECT_EQ(stamped[static_cast<size_t>(k)], painted) << "keeper " << k;
    EXPECT_GT(std::accumulate(copied.begin(), copied.end(), uint64_t{0}), 0u);
}

// A picture of bits holds one colour until it is merged or cleared (a
// patterned pen's pixels are not of one colour); it merges into a picture
// of its own size only, marks the runs it merged, leaves itself clean, and
// a stopped frame's bits cleared set nothing.
TEST(BorderStamps, BitsHoldOneColourAndMergeOnce)
{
    TBorderStamps stamps;
    TBorderBits bits;
    bits.Reset(200, 100);
    const QPoint outline[5] = {{10, 20}, {150, 20}, {150, 80}, {10, 80}, {10, 20}};
    const QPen red(QColor(255, 0, 0), 0, Qt::DashDotDotLine), blue(QColor(0, 0, 255), 0, Qt::SolidLine);
    ASSERT_TRUE(stamps.Draw(bits, outline, red));
    EXPECT_FALSE(stamps.Draw(bits, outline, blue));
    // A patterned pen sets pixels of more than its colour: the painter
    // draws it.
    EXPECT_FALSE(stamps.Draw(bits, outline, QPen(QBrush(QColor(255, 0, 0), Qt::Dense4Pattern), 0)));
    QImage other(201, 100, QImage::Format_RGB32);
    EXPECT_FALSE(bits.MergeInto(other, true, nullptr));
    QImage painted(200, 100, QImage::Format_RGB32), merged(200, 100, QImage::Format_RGB32);
    painted.fill(Qt::black);
    merged.fill(Qt::black);
    {
        QPainter p(&painted);
        p.setPen(red);
        p.drawPolyline(outline, 5);
    }
    TPictureChunks chunks;
    chunks.Reset(200, 100);
    chunks.Forget();
    ASSERT_TRUE(bits.MergeInto(merged, true, &chunks));
    EXPECT_EQ(painted, merged);
    // The marks cover every pixel merged: cleaning them leaves black.
    chunks.Clean(merged, QColor(Qt::black).rgb());
    QImage black(200, 100, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(merged, black);
    // Clean now: merging again sets nothing, and another colour is taken.
    ASSERT_TRUE(bits.MergeInto(merged, true, nullptr));
    EXPECT_EQ(merged, black);
    ASSERT_TRUE(stamps.Draw(bits, outline, blue));
    bits.Clear();
    ASSERT_TRUE(bits.MergeInto(merged, true, nullptr));
    EXPECT_EQ(merged, black);
}

// The outlines a borders picture holds answer as an exact set: an outline
// is met once however often it comes, outlines that differ in one corner or
// in where they start are apart, clearing forgets all, and past what it
// holds the set only starts afresh: it never calls an outline met that was
// not.
TEST(DrawnOutlines, AnswersAsAnExactSetAndNeverMeetsAnOutlineNotDrawn)
{
    const auto outline = [](int i, int start) {
        const int x = i % 1000, y = i / 1000, w = 3 + i % 7, h = 2 + i % 5;
        QPoint corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        std::rotate(corners, corners + start, corners + 4);
        return std::array<QPoint, 5>{corners[0], corners[1], corners[2], corners[3], corners[0]};
    };
    TDrawnOutlines drawn;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6000; ++i)
            ASSERT_TRUE(drawn.FirstTime(outline(i, 0).data())) << round << " " << i;
        for (int i = 0; i < 6000; ++i) {
            ASSERT_FALSE(drawn.FirstTime(outline(i, 0).data())) << round << " " << i;
            ASSERT_TRUE(drawn.FirstTime(outline(i, 1 + i % 3).data())) << round << " " << i;
        }
        std::array<QPoint, 5> moved = outline(7, 0);
        moved[2].ry() += 1;
        EXPECT_TRUE(drawn.FirstTime(moved.data()));
        drawn.Clear();
    }
    // Cleared more often than it has generations: each clear forgets.
    for (int i = 0; i < 70000; ++i) {
        drawn.Clear();
        ASSERT_TRUE(drawn.FirstTime(outline(i % 50, 0).data())) << i;
        ASSERT_FALSE(drawn.FirstTime(outline(i % 50, 0).data())) << i;
    }
    // Far more outlines than it holds: each new one is new, whatever was
    // forgotten.
    drawn.Clear();
    for (int i = 0; i < 400000; ++i)
        ASSERT_TRUE(drawn.FirstTime(outline(i, 0).data())) << i;
}
