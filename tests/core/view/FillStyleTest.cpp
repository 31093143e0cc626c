// Every fill style is set straight into the picture's memory: the brush's
// tile by the pixel's place, for masks and for colour pictures joined in
// each way. The same primitives drawn into a picture the writer does not
// take (32-bit with a separate alpha) go the painter's way, shape by shape
// and span by span, which is the reference here.

#include "common/HardOutlines.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"
#include "core/view/LayerStyle.h"
#include "core/view/ShapePixels.h"
#include "core/view/SpanWriter.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using vortest::Circle;
using vortest::Keyhole;
using vortest::Staircase;
using vortest::Star;

// In an 8-bit mask a row of 211 pixels takes 212 bytes, since QImage pads rows to four, so rows
// have to be reached through their scan line.
constexpr int kWidth = 211, kHeight = 167;
constexpr QRgb kColour = 0xFF2060A0;

// A picture kind: its format and background, how the painter joins a
// layer into it, and whether it is a mask (covered in black).
struct Kind {
    // Named in the message of a failed check.
    const char* name;
    QImage::Format format;
    // Set on the painter before anything is drawn, for our picture and the reference alike.
    QPainter::CompositionMode mode;
    QRgb background;
    bool mask;
};

// Each raster operation is paired with the background that leaves a colour as it is: 0x2060A0
// or-ed with black and 0x2060A0 and-ed with white both give 0x2060A0. The mask is drawn black on
// white, so a byte of 0 means covered.
const Kind kKinds[] = {
    {"mask", QImage::Format_Grayscale8, QPainter::CompositionMode_SourceOver, 0xFFFFFFFF, true},
    {"joined on black", QImage::Format_RGB32, QPainter::RasterOp_SourceOrDestination, 0xFF000000, false},
    {"in common on white", QImage::Format_ARGB32_Premultiplied, QPainter::RasterOp_SourceAndDestination,
     0xFFFFFFFF, false},
    {"over white", QImage::Format_RGB32, QPainter::CompositionMode_SourceOver, 0xFFFFFFFF, false},
};

// -1 solid, 0 to 5 the hatches, 6 hollow.
QBrush Brush(const Kind& kind, int style)
{
    // Hollow leaves the pen alone to draw, so this style makes sense only with an outline.
    if (style == 6)
        return Qt::NoBrush;
    const QColor colour = kind.mask ? QColor(Qt::black) : QColor::fromRgba(kColour);
    if (style < 0)
        return colour;
    // A mask takes the bare pattern: its lines cover, and its gaps leave the white as it was.
    if (kind.mask)
        return QBrush(colour, LayerHatch(style));
    // A colour picture needs a tile that gives every pixel a value, gaps included; the last
    // argument is true just for the kind joined on black.
    return LayerHatchBrush(colour, style, kind.background == 0xFF000000);
}

// Device points as the layout's: the window is the picture, y upwards.
std::vector<double> World(const QPolygon& outline)
{
    // One unit is one pixel here, because the thread's window has the picture's size. Only y turns
    // over: the device point (105, 83) becomes (105, 84), and (-5, 3) becomes (-5, 164), still
    // outside the picture.
    std::vector<double> xy;
    for (const QPoint& p : outline)
        xy.insert(xy.end(), {double(p.x()), double(kHeight - p.y())});
    return xy;
}

// Gives the same 85 outlines at each call, as the generator starts from a fixed seed. The
// reference and our picture are drawn by separate calls, so a seed that varied would make them
// differ for no fault of the writer.
std::vector<QPolygon> Outlines()
{
    std::vector<QPolygon> outlines = {
        Star(400, 105, 83, 75, 30),
        Star(1500, 105, 83, 80, 70, 0.1),
        Star(800, 105, 83, 200, 20, 0.3),
        Star(5000, 20, 10, 120, 60),
        Keyhole(105, 83, 78, 50, true),
        Keyhole(105, 83, 78, 50, false),
        Keyhole(105, 83, 400, 200, true),
        Circle(60, 60, 40, 90, true),
        QPolygon({QPoint(-5, 3), QPoint(300, 4), QPoint(300, 6), QPoint(-5, 3)}),
        Staircase(Star(20, 105, 83, 70, 25)),
        Staircase(Star(12, 30, 140, 60, 10, 0.2)),
        Staircase(Star(24, 180, 20, 50, 20, 0.1)),
    };
    // The star runs round twice the same way, which doubles its winding counts. A rule that fills
    // odd counts only would leave it empty, while the winding rule fills it as if it were there
    // once.
    QPolygon twice = Star(300, 105, 83, 70, 40);
    twice += Star(300, 105, 83, 70, 40);
    outlines.push_back(twice);
    std::mt19937 random(11);
    for (int k = 0; k < 12; ++k) {
        // Every third outline (k = 2, 5, 8, 11) is cut to its first 20 points at most and made a
        // staircase; the others stay as they come.
        const QPolygon outline = vortest::RandomOutline(random, k, kWidth, kHeight);
        outlines.push_back(k % 3 == 2 ? Staircase(outline.mid(0, 20)) : outline);
    }
    // Small shapes, many times at whole-pixel shifts: kept patterns.
    const QPolygon small[] = {Star(7, 0, 0, 6, 2), QPolygon({QPoint(0, 0), QPoint(9, 2), QPoint(3, 11)}),
                              Staircase(QPolygon({QPoint(0, 0), QPoint(7, 5), QPoint(2, 9)}))};
    // Each of the three shapes comes 20 times, so up to 57 of the 60 can reuse a pattern. The
    // remainders scatter them: i = 6 puts the first shape at x = 3 + 222 % 205 = 20 and y = 3 +
    // 318 % 161 = 160.
    for (int i = 0; i < 60; ++i)
        outlines.push_back(small[i % 3].translated(3 + (i * 37) % (kWidth - 6), 3 + (i * 53) % (kHeight - 6)));
    return outlines;
}

void DrawAll(TDrawingThread& thread)
{
    // The order of shapes is part of the test: where they overlap, the joining mode decides the
    // pixel, and both pictures must meet the shapes in the same sequence.
    for (const QPolygon& outline : Outlines()) {
        const std::vector<double> xy = World(outline);
        double box[4];
        // The bounds are taken from the converted points, since DrawPolygon gets them in the same
        // coordinates as the corners.
        TDrawingThread::GetMinMax(xy.data(), static_cast<int>(outline.size()), box);
        thread.DrawPolygon(xy.data(), box, static_cast<unsigned>(outline.size()));
    }
    // Rectangles, some over the sides.
    std::mt19937 random(5);
    // Sides are at least one unit, that is one pixel, so no rectangle here is smaller than a pixel
    // before it is clipped.
    std::uniform_real_distribution<double> at(-10, kWidth), size(1.0, 40);
    for (int i = 0; i < 60; ++i) {
        // Scaling by 167 / 211 fits the one range to the height: -10 becomes about -7.9 and 211
        // becomes 167.
        const double x = at(random), y = at(random) * kHeight / kWidth;
        double box[4] = {x, y, x + size(random), y + size(random)};
        // The two calls take turns, 30 rectangles each, so both ways of drawing a box are
        // compared.
        if (i % 2)
            thread.DrawRectangle(box);
        else
            thread.DrawAxisQuad(box);
    }
}

// Draws the whole set in one brush and pen into a fresh picture. The format alone tells the
// writer's picture from the painter's reference; all else must stay the same for both.
QImage Draw(const Kind& kind, QImage::Format format, int style, bool pen, uint64_t* reused = nullptr)
{
    QImage image(kWidth, kHeight, format);
    image.fill(kind.mask ? QColor(Qt::white) : QColor::fromRgba(kind.background));
    TDrawingThread thread(&image, 0, 0, kWidth, kHeight);
    thread.dc->setCompositionMode(kind.mode);
    thread.dc->setBrush(Brush(kind, style));
    // Width 0 makes a cosmetic pen, one pixel wide at any scale.
    thread.dc->setPen(pen ? QPen(kind.mask ? QColor(Qt::black) : QColor::fromRgba(kColour), 0) : QPen(Qt::NoPen));
    // Follows the mode, brush and pen, so that the choice is made for the tools the shapes are
    // drawn with.
    thread.ChooseDirectFill();
    DrawAll(thread);
    // The count has to be read while the thread still exists; without a keeper of patterns it is
    // 0.
    if (reused)
        *reused = thread.shapePixels ? thread.shapePixels->Reused() : 0;
    return image;
}

} // namespace

// Runs 60 combinations: four kinds, eight styles, with and without a pen, less the four that would
// draw nothing.
TEST(FillStyles, SetTheirPixelsAsThePainterDoes)
{
    for (const Kind& kind : kKinds)
        for (int style = -1; style <= 6; ++style)
            for (const bool pen : {false, true}) {
                // Neither brush nor pen would leave the picture blank, and the count of drawn
                // pixels below would fail.
                if (style == 6 && !pen)
                    continue;
                const std::string name = std::string(kind.name) + ", style " + std::to_string(style) +
                                         (pen ? ", outlined" : "");
                // The brush is one the writer sets.
                QImage probe(8, 8, kind.format);
                QPainter painter(&probe);
                painter.setCompositionMode(kind.mode);
                TSpanWriter writer;
                // Without this check a brush the writer refused would go unnoticed: the painter
                // would draw both pictures, and they would agree.
                EXPECT_EQ(TSpanWriter::ForBrush(painter, probe, Brush(kind, style), writer), style != 6) << name;
                painter.end();
                uint64_t reused = 0;
                const QImage ours = Draw(kind, kind.format, style, pen, &reused);
                const QImage painted = Draw(kind, QImage::Format_ARGB32, style, pen);
                int differ = 0, drawn = 0;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        // The reference has 32 bits a pixel even for a mask, so coverage is read
                        // there as black with the alpha left out, and in the mask as a zero byte.
                        const QRgb reference = painted.pixel(x, y);
                        if (kind.mask) {
                            const bool covered = ours.constScanLine(y)[x] == 0;
                            differ += covered != ((reference & 0xFFFFFF) == 0);
                            drawn += covered;
                        } else {
                            differ += ours.pixel(x, y) != reference;
                            // Pixels of the background's own colour, such as a hatch's gaps, do
                            // not count as drawn.
                            drawn += reference != kind.background;
                        }
                    }
                EXPECT_EQ(differ, 0) << name;
                // Two blank pictures would be equal too. The bound is about 6% of the 35,237
                // pixels, low enough for sparse hatches and bare outlines.
                EXPECT_GT(drawn, 2000) << name;
                // Small shapes come from kept patterns in a mask.
                if (kind.mask)
                    EXPECT_GT(reused, 30u) << name;
            }
}

// A brush whose pixels are no tile from the picture's corner, or that a
// mask cannot hold, is left to the painter.
TEST(FillStyles, BrushesNotSetStraightAreThePainters)
{
    QBrush turned(Qt::black, Qt::CrossPattern);
    // Turned by 30 degrees, the pattern no longer repeats along rows and columns.
    turned.setTransform(QTransform().rotate(30));
    QLinearGradient ramp(0, 0, 40, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    struct Case {
        const char* name;
        QImage::Format format;
        QBrush brush;
        // Where the pattern starts: from (3, 1) the tile's corner lies on that pixel, not on the
        // picture's.
        QPointF origin;
        // What ForBrush must answer.
        bool taken;
    };
    // Grey fails in a mask, which knows only covered or not, and half transparent red fails
    // because its result depends on the pixel beneath.
    const Case cases[] = {
        {"hatch in a mask", QImage::Format_Grayscale8, QBrush(Qt::black, Qt::DiagCrossPattern), {}, true},
        {"grey hatch in a mask", QImage::Format_Grayscale8, QBrush(Qt::gray, Qt::HorPattern), {}, false},
        {"grey in a mask", QImage::Format_Grayscale8, QBrush(Qt::gray), {}, false},
        {"turned hatch", QImage::Format_Grayscale8, turned, {}, false},
        {"hatch from another origin", QImage::Format_Grayscale8, QBrush(Qt::black, Qt::VerPattern), {3, 1}, false},
        {"gradient", QImage::Format_RGB32, QBrush(ramp), {}, false},
        {"hatch tile over a colour picture", QImage::Format_RGB32, LayerHatchBrush(Qt::red, 5, false), {}, true},
        {"pattern whose gaps keep the colour picture", QImage::Format_RGB32, QBrush(Qt::red, Qt::Dense4Pattern), {},
         false},
        {"half transparent", QImage::Format_RGB32, QBrush(QColor(255, 0, 0, 128)), {}, false},
        {"hatch over a picture with alpha", QImage::Format_ARGB32, QBrush(Qt::red, Qt::BDiagPattern), {}, false},
    };
    for (const Case& c : cases) {
        QImage image(64, 64, c.format);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Must come before ForBrush, which gets the origin through the painter alone.
        painter.setBrushOrigin(c.origin);
        TSpanWriter writer;
        EXPECT_EQ(TSpanWriter::ForBrush(painter, image, c.brush, writer), c.taken) << c.name;
    }
}
