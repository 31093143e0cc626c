// The thin line of a long outline: its rule against a slow reference of the
// same rule, what the rule promises (no gap along an edge, every pixel on
// its edge), its cost where edges reach far past the picture, and how far
// it lies from the painter's own thin pen.

#include "core/view/OutlineStroke.h"

#include "common/HardOutlines.h"
#include "common/LineRule.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using vortest::Circle;
using vortest::Keyhole;
using vortest::Star;

constexpr int kWidth = 257, kHeight = 199;
using vortest::TLineWide;

// The two points farthest along the line through `at` in direction d (both
// small) that int coordinates hold: an edge of some 2^32 pixels through it.
std::pair<QPoint, QPoint> Through(QPoint at, QPoint d)
{
    const auto room = [](int from, int step, bool forward) -> int64_t {
        if (step == 0)
            return INT64_MAX;
        const bool up = (step > 0) == forward;
        return up ? (int64_t{INT_MAX} - from) / std::abs(step) : (int64_t{from} - INT_MIN) / std::abs(step);
    };
    const int64_t back = std::min(room(at.x(), d.x(), false), room(at.y(), d.y(), false));
    const int64_t on = std::min(room(at.x(), d.x(), true), room(at.y(), d.y(), true));
    return {QPoint(static_cast<int>(at.x() - back * d.x()), static_cast<int>(at.y() - back * d.y())),
            QPoint(static_cast<int>(at.x() + on * d.x()), static_cast<int>(at.y() + on * d.y()))};
}

struct Case {
    std::string name;
    QPolygon outline;
    // Within the painter's range of coordinates.
    bool painter = true;
};

std::vector<Case> Outlines()
{
    std::vector<Case> cases = {
        {"star within", Star(4000, 128, 100, 90, 40)},
        {"star of sub-pixel spikes", Star(20000, 128, 100, 95, 80, 0.1)},
        {"star past every side", Star(3000, 128, 100, 260, 30, 0.3)},
        {"star past the left and top", Star(5000, 10, 5, 120, 60)},
        {"star past the right and bottom", Star(5000, 250, 190, 120, 2)},
        {"star 60,000 pixels across", Star(300, 128, 100, 30000, 40, 0.01)},
        {"star 120,000 pixels across", Star(300, 128, 100, 60000, 40, 0.01)},
        {"ring traced as a keyhole", Keyhole(128, 100, 95, 70, true)},
        {"hole run the same way round", Keyhole(128, 100, 95, 70, false)},
        {"hole larger than the picture", Keyhole(128, 100, 600, 300, true)},
        {"thin sliver", QPolygon({QPoint(-5, 3), QPoint(300, 4), QPoint(300, 5), QPoint(-5, 3)})},
        {"sliver within", QPolygon({QPoint(3, 50), QPoint(250, 52), QPoint(3, 51)})},
        {"upright edges on the sides",
         QPolygon({QPoint(0, -4), QPoint(kWidth, -4), QPoint(kWidth, 300), QPoint(0, 300), QPoint(0, 10),
                   QPoint(kWidth, 150)})},
        {"steep and flat edges",
         QPolygon({QPoint(-100, 0), QPoint(400, 1), QPoint(3, 198), QPoint(4, -1), QPoint(200, 199), QPoint(-90, 99)})},
        {"box on the picture's last pixels",
         QPolygon({QPoint(0, 0), QPoint(kWidth - 1, 0), QPoint(kWidth - 1, kHeight - 1), QPoint(0, kHeight - 1)})},
        {"two points", QPolygon({QPoint(3, 3), QPoint(90, 90)})},
        {"a dot", QPolygon({QPoint(5, 7), QPoint(5, 7), QPoint(5, 7)})},
        {"one point", QPolygon({QPoint(9, 9)})},
        {"a dot off the picture", QPolygon({QPoint(-3, 5)})},
        {"no point", QPolygon()},
    };
    QPolygon twice = Star(2000, 128, 100, 80, 50);
    twice += Star(2000, 128, 100, 80, 50);
    cases.push_back({"stacked", twice});
    // Edges shorter than a pixel, turning back on themselves, and corners
    // repeated.
    QPolygon jitter;
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i)
        jitter << QPoint(60 + static_cast<int>(random() % 3) + i / 40, 40 + static_cast<int>(random() % 3) + (i % 7));
    cases.push_back({"jitter", jitter});
    QPolygon repeated = Star(500, 128, 100, 70, 30);
    for (int i = repeated.size() - 1; i >= 0; i -= 3)
        repeated.insert(i, repeated[i]);
    cases.push_back({"repeated corners", repeated});
    // Self-crossing outlines of random points around and beyond the
    // picture, some with long runs of edges along one row.
    for (int k = 0; k < 40; ++k)
        cases.push_back({"random " + std::to_string(k), vortest::RandomOutline(random, k, kWidth, kHeight)});
    // Beyond the painter's range: edges of 10^9 pixels and more, and points
    // at the ends of the int range.
    cases.push_back({"edges of 10^9 pixels across",
                     QPolygon({QPoint(-500000000, 50), QPoint(500000000, 150), QPoint(130, 600000000),
                               QPoint(120, -700000000)}),
                     false});
    cases.push_back({"corners of the int range",
                     QPolygon({QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX), QPoint(INT_MIN, INT_MAX)}), false});
    cases.push_back({"across from the ends of the int range",
                     QPolygon({QPoint(INT_MIN, 100), QPoint(INT_MAX, 101), QPoint(INT_MAX, INT_MIN + 200),
                               QPoint(INT_MIN + 200, INT_MAX), QPoint(128, INT_MAX), QPoint(129, INT_MIN)}),
                     false});
    std::uniform_int_distribution<int> at(-30, kWidth + 30), step(-3000, 3000);
    for (int k = 0; k < 30; ++k) {
        QPolygon outline;
        for (int line = 0; line < 1 + k % 3; ++line) {
            QPoint d(step(random), step(random));
            if (k % 5 == 0)
                d.setY(d.x() / 1000);
            if (d.isNull())
                d = QPoint(1, 0);
            const auto [from, to] = Through(QPoint(at(random), at(random)), d);
            outline << from << to;
        }
        cases.push_back({"through the picture from the int range's ends " + std::to_string(k), outline, false});
    }
    return cases;
}

// The outline set by the stroke into a picture of `format` filled with
// `background`, `work` steps a call.
QImage Ours(const QPolygon& outline, TSpanWriter::TKind kind, QImage::Format format, QRgb background,
            QRgb colour, uint64_t work = UINT64_MAX, TOutlineStroke* used = nullptr)
{
    QImage image(kWidth, kHeight, format);
    image.fill(background);
    const TSpanWriter target(image.bits(), image.bytesPerLine(), kind, colour);
    TOutlineStroke own;
    TOutlineStroke& stroke = used ? *used : own;
    stroke.Begin(outline.constData(), outline.size(), kWidth, kHeight);
    while (stroke.Next(work, target)) {
    }
    return image;
}

// The pixels of a picture that differ from its background.
std::vector<uint8_t> Marked(const QImage& image, QRgb background)
{
    std::vector<uint8_t> marked(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            marked[static_cast<size_t>(y) * kWidth + x] = (image.pixel(x, y) | 0xFF000000) != (background | 0xFF000000);
    return marked;
}

// The first pixel where two sets differ, for the message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "first difference at (" + std::to_string(i % kWidth) + ", " + std::to_string(i / kWidth) + ")";
    return "same";
}

int Chebyshev(QPoint a, QPoint b)
{
    return std::max(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

// Whether the closed square of pixel `pixel` touches the edge from p to q:
// their boxes meet, and the square's corners are not all on one side of
// the edge's line.
bool Touches(QPoint pixel, QPoint p, QPoint q)
{
    const int64_t x = pixel.x(), y = pixel.y();
    if (std::max(p.x(), q.x()) < x || std::min(p.x(), q.x()) > x + 1 || std::max(p.y(), q.y()) < y ||
        std::min(p.y(), q.y()) > y + 1)
        return false;
    const int64_t dx = int64_t{q.x()} - p.x(), dy = int64_t{q.y()} - p.y();
    bool below = false, above = false;
    for (const int64_t cx : {x, x + 1})
        for (const int64_t cy : {y, y + 1}) {
            const TLineWide side = TLineWide{dx} * (cy - p.y()) - TLineWide{dy} * (cx - p.x());
            below = below || side <= 0;
            above = above || side >= 0;
        }
    return below && above;
}

bool Inside(QPoint p)
{
    return p.x() >= 0 && p.x() < kWidth && p.y() >= 0 && p.y() < kHeight;
}

} // namespace

// The stroke sets the pixels a slow reference of its rule sets, whatever
// the run of steps a call, with the outline closed or left to be closed.
TEST(OutlineStroke, SetsThePixelsOfItsRule)
{
    for (const Case& c : Outlines())
        for (const bool closed : {false, true}) {
            QPolygon outline = c.outline;
            if (closed && !outline.isEmpty())
                outline << outline.first();
            const std::vector<uint8_t> rule = vortest::LineOutline(outline.constData(), outline.size(), kWidth, kHeight);
            for (const uint64_t work : {uint64_t{0}, uint64_t{97}, UINT64_MAX}) {
                const std::vector<uint8_t> ours = Marked(
                    Ours(outline, TSpanWriter::kWordSet, QImage::Format_RGB32, 0xFFFFFFFF, 0xFF000000, work),
                    0xFFFFFFFF);
                EXPECT_TRUE(ours == rule) << c.name << (closed ? ", closed" : "") << ", " << work << " steps a call, "
                                          << FirstDifference(ours, rule);
            }
        }
}

// What the rule promises, on every edge of the hard outlines: the pixels of
// neighbouring cells touch (no gap along an edge within the picture), each
// pixel's square touches its edge (its centre lies within 0.71 pixel of
// it), an edge starts on its first point's pixel and ends beside its last
// point's, so that a closed outline has no gap at its corners either.
TEST(OutlineStroke, EdgesHaveNoGapAndStayOnTheirLine)
{
    size_t pixels = 0;
    for (const Case& c : Outlines()) {
        const QPolygon& outline = c.outline;
        const qsizetype n = outline.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPoint p = outline[i], q = outline[(i + 1) % n];
            const std::vector<QPoint> line = vortest::LinePixels(p, q, kWidth, kHeight);
            pixels += line.size();
            for (size_t k = 0; k < line.size(); ++k) {
                ASSERT_TRUE(Touches(line[k], p, q)) << c.name << ", edge " << i << ", pixel " << k;
                if (k > 0)
                    ASSERT_EQ(Chebyshev(line[k - 1], line[k]), 1) << c.name << ", edge " << i << ", pixel " << k;
            }
            if (Inside(p) && p != q)
                ASSERT_EQ(line.front(), p) << c.name << ", edge " << i;
            if (Inside(p) && Inside(q) && p != q)
                ASSERT_EQ(Chebyshev(line.back(), q), 1) << c.name << ", edge " << i;
        }
    }
    EXPECT_GT(pixels, 100000u);
}

// An edge costs a step and one more for each pixel it sets within the
// picture, however far it reaches; a call stops after the first edge that
// reaches its steps.
TEST(OutlineStroke, CostsThePixelsWithinThePicture)
{
    for (const Case& c : Outlines()) {
        const QPolygon& outline = c.outline;
        const qsizetype n = outline.size();
        uint64_t expected = 0;
        for (qsizetype i = 0; i < n; ++i)
            expected += 1 + vortest::LinePixels(outline[i], outline[(i + 1) % n], kWidth, kHeight).size();
        TOutlineStroke stroke;
        Ours(outline, TSpanWriter::kWordSet, QImage::Format_RGB32, 0xFFFFFFFF, 0xFF000000, UINT64_MAX,
             &stroke);
        EXPECT_EQ(stroke.Work(), expected) << c.name;
        // Runs of 50 steps: each call takes at most one edge's worth more.
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        const TSpanWriter target(image.bits(), image.bytesPerLine(), TSpanWriter::kWordSet);
        stroke.Begin(outline.constData(), n, kWidth, kHeight);
        for (bool more = true; more;) {
            const uint64_t before = stroke.Work();
            more = stroke.Next(50, target);
            ASSERT_LE(stroke.Work() - before, 50u + 1 + std::max(kWidth, kHeight)) << c.name;
        }
    }
}

// Against the painter's thin pen, on a colour picture joined in each way
// layers join their colours and on a layer's mask: the pixels that differ
// are counted, and each lies beside a pixel the painter sets and beside one
// the stroke sets. Where the whole outline lies within the picture, they
// differ at few pixels, each beside a corner (the painter leaves out some
// and sets a pixel beside some sharp ones) or on an edge.
TEST(OutlineStroke, DiffersFromThePainterOnlyBesideItsLine)
{
    struct Way {
        const char* name;
        QImage::Format format;
        QPainter::CompositionMode mode;
        QRgb background, pen;
        TSpanWriter::TKind kind;
    };
    const Way ways[] = {
        {"over", QImage::Format_RGB32, QPainter::CompositionMode_SourceOver, 0xFFFFFFFF, 0xFF2060A0,
         TSpanWriter::kWordSet},
        {"joined on black", QImage::Format_RGB32, QPainter::RasterOp_SourceOrDestination, 0xFF000000, 0xFF2060A0,
         TSpanWriter::kWordOr},
        {"in common on white", QImage::Format_ARGB32_Premultiplied, QPainter::RasterOp_SourceAndDestination,
         0xFFFFFFFF, 0xFF2060A0, TSpanWriter::kWordAnd},
        {"mask", QImage::Format_Grayscale8, QPainter::CompositionMode_SourceOver, 0xFFFFFFFF, 0xFF000000,
         TSpanWriter::kMaskByte},
    };
    const std::vector<Case> cases = Outlines();
    for (const Way& way : ways) {
        size_t painterPixels = 0, differ = 0, differWithin = 0, pixelsWithin = 0;
        for (const Case& c : cases) {
            if (!c.painter)
                continue;
            QPolygon outline = c.outline;
            if (!outline.isEmpty())
                outline << outline.first();
            QImage painter(kWidth, kHeight, way.format);
            painter.fill(way.background);
            {
                QPainter p(&painter);
                p.setCompositionMode(way.mode);
                p.setPen(QPen(QColor::fromRgba(way.pen), 0));
                p.drawPolyline(outline);
            }
            const QImage ours = Ours(outline, way.kind, way.format, way.background, way.pen);
            const std::vector<uint8_t> theirs = Marked(painter, way.background), mine = Marked(ours, way.background);
            const bool within = std::all_of(outline.begin(), outline.end(), Inside);
            const auto near = [](const std::vector<uint8_t>& set, int x, int y) {
                for (int v = std::max(y - 1, 0); v <= std::min(y + 1, kHeight - 1); ++v)
                    for (int u = std::max(x - 1, 0); u <= std::min(x + 1, kWidth - 1); ++u)
                        if ((u != x || v != y) && set[static_cast<size_t>(v) * kWidth + u])
                            return true;
                return false;
            };
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const size_t i = static_cast<size_t>(y) * kWidth + x;
                    painterPixels += theirs[i];
                    pixelsWithin += within && theirs[i];
                    // Where both set a pixel, the colour set is the same.
                    if (theirs[i] && mine[i])
                        EXPECT_EQ(ours.pixel(x, y), painter.pixel(x, y)) << way.name << ", " << c.name;
                    if (theirs[i] == mine[i])
                        continue;
                    ++differ;
                    EXPECT_TRUE(near(theirs, x, y) && near(mine, x, y))
                        << way.name << ", " << c.name << ": (" << x << ", " << y << ")";
                    if (!within)
                        continue;
                    ++differWithin;
                    const QPoint pixel(x, y);
                    bool onEdge = false;
                    for (qsizetype k = 0; k + 1 < outline.size() && !onEdge; ++k)
                        onEdge = Chebyshev(outline[k], pixel) <= 1 || Touches(pixel, outline[k], outline[k + 1]);
                    EXPECT_TRUE(onEdge) << way.name << ", " << c.name << ": (" << x << ", " << y << ")";
                }
        }
        std::printf("[ stroke ] %s: %zu of the painter's %zu pixels differ; %zu of %zu on outlines within the "
                    "picture\n",
                    way.name, differ, painterPixels, differWithin, pixelsWithin);
        EXPECT_LT(differ, painterPixels / 50) << way.name;
        EXPECT_LT(differWithin, pixelsWithin / 100) << way.name;
    }
}

// A rectangle's outline set here against the painter's drawRect in a thin
// solid pen, pixel for pixel, on a colour picture joined in each way layers
// join their colours and on a layer's mask: rectangles inside the picture,
// up to a pixel beyond its right and bottom sides (a frame clipped to the
// window), of one pixel, and the whole of a large picture, which the
// painter splits over its threads. Rectangles outside what the rule is
// known for are left to the painter and set nothing here.
TEST(OutlineStroke, ARectangleSetsThePaintersPixels)
{
    struct Way {
        const char* name;
        QImage::Format format;
        QPainter::CompositionMode mode;
        QRgb background, pen;
    };
    const Way ways[] = {
        {"over", QImage::Format_RGB32, QPainter::CompositionMode_SourceOver, 0xFFFFFFFF, 0xFF2060A0},
        {"joined on black", QImage::Format_RGB32, QPainter::RasterOp_SourceOrDestination, 0xFF000000, 0xFFFF0000},
        {"in common on white", QImage::Format_RGB32, QPainter::RasterOp_SourceAndDestination, 0xFFFFFFFF,
         0xFFFF0000},
        {"inverse joined on white kept inverted", QImage::Format_RGB32, QPainter::RasterOp_NotSourceOrDestination,
         0xFF000000, 0xFFFF0000},
        {"mask", QImage::Format_Grayscale8, QPainter::CompositionMode_SourceOver, 0xFFFFFFFF, 0xFF000000},
    };
    struct Rect {
        int x, y, w, h;
    };
    const auto paint = [](const Way& way, int width, int height, qreal penWidth, const Rect& r, bool ours) {
        QImage image(width, height, way.format);
        image.fill(way.background);
        QPainter painter(&image);
        painter.setCompositionMode(way.mode);
        QPen pen(QColor::fromRgb(way.pen), penWidth, Qt::SolidLine);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (!ours) {
            painter.drawRect(r.x, r.y, r.w, r.h);
            return std::make_pair(image, true);
        }
        TSpanWriter target;
        EXPECT_TRUE(TSpanWriter::ForColour(painter, image, QColor::fromRgb(way.pen), target));
        const bool set = TOutlineStroke::Rectangle(r.x, r.y, r.w, r.h, width, height, target);
        painter.end();
        return std::make_pair(image, set);
    };
    constexpr int kW = 61, kH = 47;
    std::vector<Rect> inside = {{0, 0, kW, kH},      {0, 0, kW - 1, kH - 1}, {3, 4, 1, 1},    {5, 6, 1, 20},
                                {5, 6, 20, 1},       {kW - 2, kH - 2, 1, 1}, {kW - 1, 0, 1, kH}, {0, kH - 1, kW, 1},
                                {10, 12, kW - 10, 9}, {7, 9, 30, kH - 9}};
    std::mt19937 random(5);
    for (int k = 0; k < 60; ++k) {
        const int x = static_cast<int>(random() % kW), y = static_cast<int>(random() % kH);
        inside.push_back({x, y, 1 + static_cast<int>(random() % (kW - x)), 1 + static_cast<int>(random() % (kH - y))});
    }
    const Rect outside[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 0, 10},  {0, 0, 10, 0},
                            {5, 5, kW - 4, 3}, {5, 5, 3, kH - 4}, {-30, -30, 200, 200}};
    for (const Way& way : ways)
        for (const qreal penWidth : {0.0, 1.0}) {
            const std::string what = std::string(way.name) + (penWidth > 0 ? ", cosmetic pen 1" : ", pen 0");
            for (const Rect& r : inside) {
                const auto [ours, set] = paint(way, kW, kH, penWidth, r, true);
                EXPECT_TRUE(set) << what;
                EXPECT_EQ(ours, paint(way, kW, kH, penWidth, r, false).first)
                    << what << ", " << r.x << " " << r.y << " " << r.w << " " << r.h;
            }
            QImage blank(kW, kH, way.format);
            blank.fill(way.background);
            for (const Rect& r : outside) {
                const auto [ours, set] = paint(way, kW, kH, penWidth, r, true);
                EXPECT_FALSE(set) << what;
                EXPECT_EQ(ours, blank) << what;
            }
            const Rect whole = {0, 0, 1920, 1080};
            EXPECT_EQ(paint(way, 1920, 1080, penWidth, whole, true).first,
                      paint(way, 1920, 1080, penWidth, whole, false).first)
                << what << ", a large picture";
        }
}
