// The fill of a long outline, counted row by row, against the painter's
// own fill of the same points: the same pixels on outlines made to trip a
// scan converter.

#include "core/view/OutlineFill.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 257, kHeight = 199;

QImage PainterFill(const QPolygon& outline, bool winding)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(outline, winding ? Qt::WindingFill : Qt::OddEvenFill);
    return image;
}

// The spans of a begun fill, a band of `rows` rows at a time.
QImage Paint(TOutlineFill& fill, int rows)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    std::vector<TOutlineFill::TSpan> spans;
    while (fill.NextRows(rows, spans))
        for (const auto& s : spans) {
            EXPECT_TRUE(s.x >= 0 && s.length > 0 && s.x + s.length <= kWidth && s.y >= 0 && s.y < kHeight);
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(s.y));
            std::fill(line + s.x, line + s.x + s.length, qRgb(0, 0, 0));
        }
    return image;
}

// The converter's spans, a band of `rows` rows at a time.
QImage SpanFill(const QPolygon& outline, bool winding, int rows, bool* taken = nullptr,
                const std::atomic<bool>* stop = nullptr)
{
    TOutlineFill fill;
    const bool begun = fill.Begin(outline.constData(), outline.size(), kWidth, kHeight, winding, stop);
    if (taken)
        *taken = begun;
    if (!begun) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
    return Paint(fill, rows);
}

QPolygon Star(int points, double cx, double cy, double outer, double inner, double turn = 0)
{
    QPolygon star;
    for (int i = 0; i < points; ++i) {
        const double a = turn + 2 * std::acos(-1.0) * i / points, r = i % 2 ? inner : outer;
        star << QPoint(static_cast<int>(std::lround(cx + r * std::cos(a))),
                       static_cast<int>(std::lround(cy + r * std::sin(a))));
    }
    return star;
}

QPolygon Circle(double cx, double cy, double r, int points, bool backwards)
{
    QPolygon circle;
    for (int i = 0; i < points; ++i) {
        const double a = (backwards ? -1 : 1) * 2 * std::acos(-1.0) * i / points;
        circle << QPoint(static_cast<int>(std::lround(cx + r * std::cos(a))),
                         static_cast<int>(std::lround(cy + r * std::sin(a))));
    }
    return circle;
}

// An outer circle, a cut to an inner one run the other way round, and back:
// a ring whose hole is many bands tall.
QPolygon Keyhole(double cx, double cy, double outer, double inner, bool holeBackwards)
{
    QPolygon ring = Circle(cx, cy, outer, 400, false);
    ring << ring.first();
    const QPolygon hole = Circle(cx, cy, inner, 300, holeBackwards);
    ring += hole;
    ring << hole.first();
    return ring;
}

int CountBlack(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == qRgb(0, 0, 0);
    return count;
}

struct Case {
    std::string name;
    QPolygon outline;
};

std::vector<Case> Outlines()
{
    std::vector<Case> cases = {
        {"star within", Star(4000, 128, 100, 90, 40)},
        {"star of sub-pixel spikes", Star(20000, 128, 100, 95, 80, 0.1)},
        {"star past every side", Star(3000, 128, 100, 260, 30, 0.3)},
        {"star past the left and top", Star(5000, 10, 5, 120, 60)},
        {"star past the right and bottom", Star(5000, 250, 190, 120, 2)},
        {"ring traced as a keyhole", Keyhole(128, 100, 95, 70, true)},
        {"hole run the same way round", Keyhole(128, 100, 95, 70, false)},
        {"hole larger than the picture", Keyhole(128, 100, 600, 300, true)},
        {"thin sliver", QPolygon({QPoint(-5, 3), QPoint(300, 4), QPoint(300, 5), QPoint(-5, 3)})},
        {"upright edges on the sides",
         QPolygon({QPoint(0, -4), QPoint(kWidth, -4), QPoint(kWidth, 300), QPoint(0, 300), QPoint(0, 10),
                   QPoint(kWidth, 150)})},
        {"steep and flat edges",
         QPolygon({QPoint(-100, 0), QPoint(400, 1), QPoint(3, 198), QPoint(4, -1), QPoint(200, 199), QPoint(-90, 99)})},
        {"under three points", QPolygon({QPoint(3, 3), QPoint(90, 90)})},
    };
    // The same star twice over: every crossing counted twice.
    QPolygon twice = Star(2000, 128, 100, 80, 50);
    twice += Star(2000, 128, 100, 80, 50);
    cases.push_back({"stacked", twice});
    // Self-crossing outlines of random points around and beyond the
    // picture, some with long runs of edges along one row.
    std::mt19937 random(7);
    for (int k = 0; k < 40; ++k) {
        std::uniform_int_distribution<int> x(-80 - 10 * k, kWidth + 80 + 10 * k), y(-60 - 10 * k, kHeight + 60 + 10 * k);
        QPolygon outline;
        const int points = 3 + static_cast<int>(random() % 600);
        for (int i = 0; i < points; ++i) {
            outline << QPoint(x(random), y(random));
            if (k % 4 == 0 && i % 3 == 0)
                outline << QPoint(x(random), outline.last().y());
        }
        cases.push_back({"random " + std::to_string(k), outline});
    }
    return cases;
}

} // namespace

TEST(OutlineFill, SetsThePaintersPixels)
{
    const std::vector<Case> cases = Outlines();
    for (const Case& c : cases)
        for (const bool winding : {true, false}) {
            const QImage painter = PainterFill(c.outline, winding);
            for (const int rows : {1, 7, 64, kHeight}) {
                bool taken = false;
                const QImage spans = SpanFill(c.outline, winding, rows, &taken);
                EXPECT_TRUE(taken) << c.name;
                EXPECT_EQ(spans, painter) << c.name << (winding ? ", winding" : ", odd-even") << ", bands of " << rows;
            }
        }
    // The cases fill something, and the two rules differ where a hole runs
    // the same way round.
    EXPECT_GT(CountBlack(PainterFill(cases[0].outline, true)), 1000);
    EXPECT_NE(PainterFill(cases[6].outline, true), PainterFill(cases[6].outline, false));
}

// Points beyond the painter's range of coordinates are left to the painter,
// which cuts the outline first.
TEST(OutlineFill, LeavesFarOutlinesToThePainter)
{
    for (const QPolygon& far : {Star(100, 40000, 100, 50, 20), Star(100, 100, -33000, 50, 20),
                                QPolygon({QPoint(-20000, 0), QPoint(20000, 0), QPoint(0, 100)})}) {
        TOutlineFill fill;
        EXPECT_FALSE(fill.Begin(far.constData(), far.size(), kWidth, kHeight, true));
    }
    const QPolygon near = Star(100, 30000, 100, 50, 20);
    bool taken = false;
    EXPECT_EQ(SpanFill(near, true, 64, &taken), PainterFill(near, true));
    EXPECT_TRUE(taken);
}

// A long outline's set-up looks at the stop between runs of edges: once it
// is set nothing is left to fill, and the outline is not handed on to the
// painter, which would take longer still. The same fill starts afresh after.
TEST(OutlineFill, GivesUpOnAStop)
{
    const QPolygon star = Star(200000, 128, 100, 95, 60);
    std::atomic<bool> stop{false};
    const QImage whole = SpanFill(star, true, 64, nullptr, &stop);
    EXPECT_EQ(whole, SpanFill(star, true, 64));
    EXPECT_GT(CountBlack(whole), 10000);
    stop = true;
    TOutlineFill fill;
    EXPECT_TRUE(fill.Begin(star.constData(), star.size(), kWidth, kHeight, true, &stop));
    std::vector<TOutlineFill::TSpan> spans;
    EXPECT_FALSE(fill.NextRows(kHeight, spans));
    EXPECT_TRUE(spans.empty());
    stop = false;
    EXPECT_TRUE(fill.Begin(star.constData(), star.size(), kWidth, kHeight, true, &stop));
    EXPECT_EQ(Paint(fill, 16), whole);
}
