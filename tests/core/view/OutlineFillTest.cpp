// The fill of an outline against a slow reference written from its rule
// (the winding number at each pixel centre, in exact integers), and how far
// it differs from the painter's fill of the same points.

#include "core/view/OutlineFill.h"

#include "common/HardOutlines.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using vortest::Circle;
using vortest::Keyhole;
using vortest::Star;

constexpr int kWidth = 257, kHeight = 199;

__extension__ typedef __int128 TWide;

QImage Blank()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QImage PainterFill(const QPolygon& outline, bool winding)
{
    QImage image = Blank();
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(outline, winding ? Qt::WindingFill : Qt::OddEvenFill);
    return image;
}

// The rule: a pixel is set when the edges that cross its centre's row
// strictly left of the centre add up to a winding number that is not 0
// (winding) or is odd (odd-even), downwards +1 and upwards -1. An edge
// crosses the rows whose centre y lies in [min y, max y). Whether an edge
// lies left of a centre is a comparison of exact products; as it holds for
// every centre right of some column, the first such column is searched.
QImage Reference(const QPolygon& outline, bool winding)
{
    QImage image = Blank();
    const qsizetype n = outline.size();
    for (int r = 0; r < kHeight; ++r) {
        std::vector<int64_t> counts(kWidth + 1, 0);
        for (qsizetype i = 0; i < n; ++i) {
            QPoint a = outline[i], b = outline[(i + 1) % n];
            if (!(std::min(a.y(), b.y()) <= r && r < std::max(a.y(), b.y())))
                continue;
            const int down = a.y() < b.y() ? 1 : -1;
            if (down < 0)
                std::swap(a, b);
            // x = ax + dx (r + 1/2 - ay) / dy < c + 1/2, times 2 dy.
            const TWide dx = TWide(b.x()) - a.x(), dy = TWide(b.y()) - a.y();
            const auto left = [&](int c) {
                return 2 * TWide(a.x()) * dy + dx * (2 * (TWide(r) - a.y()) + 1) < (2 * TWide(c) + 1) * dy;
            };
            int lo = 0, hi = kWidth;
            while (lo < hi) {
                const int c = (lo + hi) / 2;
                if (left(c))
                    hi = c;
                else
                    lo = c + 1;
            }
            counts[static_cast<size_t>(lo)] += down;
        }
        int64_t count = 0;
        for (int c = 0; c < kWidth; ++c) {
            count += counts[static_cast<size_t>(c)];
            if (winding ? count != 0 : count % 2 != 0)
                image.setPixel(c, r, qRgb(0, 0, 0));
        }
    }
    return image;
}

// The spans of a begun fill, a band of `rows` rows at a time.
QImage Paint(TOutlineFill& fill, int rows)
{
    QImage image = Blank();
    std::vector<TOutlineFill::TSpan> spans;
    int next = 0;
    while (fill.NextRows(rows, spans))
        for (const auto& s : spans) {
            EXPECT_TRUE(s.x >= 0 && s.length > 0 && s.x + s.length <= kWidth && s.y >= next && s.y < kHeight);
            next = s.y;
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(s.y));
            for (int x = s.x; x < s.x + s.length; ++x) {
                EXPECT_NE(line[x], qRgb(0, 0, 0)) << "a pixel given twice";
                line[x] = qRgb(0, 0, 0);
            }
        }
    return image;
}

QImage SpanFill(const QPolygon& outline, bool winding, int rows, const std::atomic<bool>* stop = nullptr)
{
    TOutlineFill fill;
    EXPECT_TRUE(fill.Begin(outline.constData(), outline.size(), kWidth, kHeight, winding, stop));
    return Paint(fill, rows);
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

// Outlines made to trip a scan converter, all within the painter's range
// of coordinates.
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
        {"diagonals through pixel centres",
         QPolygon({QPoint(0, 0), QPoint(150, 150), QPoint(150, 0), QPoint(20, 130), QPoint(-10, 100), QPoint(90, 0)})},
        {"star 60,000 pixels across", Star(300, 128, 100, 30000, 40, 0.01)},
    };
    // The same star twice over: every crossing counted twice.
    QPolygon twice = Star(2000, 128, 100, 80, 50);
    twice += Star(2000, 128, 100, 80, 50);
    cases.push_back({"stacked", twice});
    // Self-crossing outlines of random points around and beyond the
    // picture, some with long runs of edges along one row.
    std::mt19937 random(7);
    for (int k = 0; k < 40; ++k)
        cases.push_back({"random " + std::to_string(k), vortest::RandomOutline(random, k, kWidth, kHeight)});
    return cases;
}

// Outlines whose corners lie far beyond the painter's range, up to the
// ends of a QPoint's coordinates.
std::vector<Case> FarOutlines()
{
    constexpr int lo = INT_MIN, hi = INT_MAX;
    std::vector<Case> cases = {
        {"star far right", Star(100, 40000, 100, 50, 20)},
        {"star far above", Star(100, 100, -33000, 50, 20)},
        {"star of spikes two billion long", Star(400, 128, 100, 2.1e9, 30, 0.001)},
        {"corners at the ends of the range", QPolygon({QPoint(lo, lo), QPoint(hi, 100), QPoint(lo, hi)})},
        {"the same the other way round", QPolygon({QPoint(hi, lo), QPoint(lo, 57), QPoint(hi, hi), QPoint(120, 90)})},
        {"a sliver across the range", QPolygon({QPoint(lo, 50), QPoint(hi, 51), QPoint(hi, 53), QPoint(lo, 50)})},
        {"an upright sliver", QPolygon({QPoint(100, lo), QPoint(101, hi), QPoint(103, hi)})},
        {"the whole range", QPolygon({QPoint(lo, lo), QPoint(hi, lo), QPoint(hi, hi), QPoint(lo, hi)})},
        {"steep through the picture",
         QPolygon({QPoint(-1000000007, lo), QPoint(1000000009, hi), QPoint(-999999937, hi)})},
    };
    std::mt19937 random(9);
    for (int k = 0; k < 12; ++k) {
        // Each random outline keeps a few corners near the picture.
        std::uniform_int_distribution<int> far(lo, hi), x(-40, kWidth + 40), y(-40, kHeight + 40);
        QPolygon outline;
        for (int i = 0, points = 3 + static_cast<int>(random() % 40); i < points; ++i)
            outline << (i % 3 == k % 3 ? QPoint(x(random), y(random)) : QPoint(far(random), far(random)));
        cases.push_back({"random far " + std::to_string(k), outline});
    }
    return cases;
}

// The loop that filled outlines of level and upright edges (corners at or
// right of and below the picture's corner) before they went through the
// fill: each row's crossings with the upright edges at the pixel centres,
// sorted, downwards ones after upwards ones in the same column, and the
// runs where the winding number is not 0, cut at the picture's right side.
QImage RowLoopFill(QPolygon outline)
{
    QImage image = Blank();
    outline << outline.first();
    const QRect box = outline.boundingRect();
    for (int y = box.top(); y < std::min(box.bottom(), kHeight); ++y) {
        std::vector<int64_t> crossings;
        for (qsizetype i = 1; i < outline.size(); ++i) {
            const QPoint a = outline[i - 1], b = outline[i];
            if (a.x() != b.x() || a.y() == b.y())
                continue;
            if (a.y() <= y && b.y() > y)
                crossings.push_back(2 * int64_t{a.x()} + 1);
            else if (b.y() <= y && a.y() > y)
                crossings.push_back(2 * int64_t{a.x()});
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        int64_t start = 0;
        for (const int64_t c : crossings) {
            const int64_t x = c >> 1;
            const int next = winding + ((c & 1) ? 1 : -1);
            if (winding == 0 && next != 0)
                start = x;
            else if (winding != 0 && next == 0)
                for (int64_t p = start; p < std::min<int64_t>(x, kWidth); ++p)
                    image.setPixel(static_cast<int>(p), y, qRgb(0, 0, 0));
            winding = next;
        }
    }
    return image;
}

// The distance of (px, py) from the segment a-b.
double Distance(double px, double py, const QPoint& a, const QPoint& b)
{
    const double dx = double(b.x()) - a.x(), dy = double(b.y()) - a.y();
    const double length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((px - a.x()) * dx + (py - a.y()) * dy) / length, 0.0, 1.0) : 0.0;
    return std::hypot(px - (a.x() + t * dx), py - (a.y() + t * dy));
}

} // namespace

// The fill sets the reference's pixels, in bands of any size.
TEST(OutlineFill, FollowsTheRule)
{
    std::vector<Case> cases = Outlines();
    for (Case& c : FarOutlines())
        cases.push_back(std::move(c));
    int filled = 0;
    for (const Case& c : cases)
        for (const bool winding : {true, false}) {
            const QImage reference = Reference(c.outline, winding);
            filled += CountBlack(reference) > 0;
            for (const int rows : {1, 7, 64, kHeight})
                EXPECT_EQ(SpanFill(c.outline, winding, rows), reference)
                    << c.name << (winding ? ", winding" : ", odd-even") << ", bands of " << rows;
        }
    // Most cases fill something, and the two rules differ where a hole runs
    // the same way round.
    EXPECT_GT(filled, static_cast<int>(cases.size()));
    EXPECT_NE(Reference(cases[6].outline, true), Reference(cases[6].outline, false));
}

// Outlines of level and upright edges are filled as the row loop filled
// them: staircases of the hard outlines, moved to the picture's corner
// where they reach beyond it left or above.
TEST(OutlineFill, LevelAndUprightOutlinesAsTheRowLoop)
{
    int filled = 0, cases = 0;
    for (const Case& c : Outlines()) {
        QPolygon stairs = vortest::Staircase(c.outline);
        const QRect box = stairs.boundingRect();
        stairs.translate(std::max(-box.left(), 0), std::max(-box.top(), 0));
        const QImage reference = RowLoopFill(stairs);
        filled += CountBlack(reference) > 0;
        ++cases;
        EXPECT_EQ(SpanFill(stairs, true, kHeight), reference) << c.name;
    }
    EXPECT_GT(filled, cases * 3 / 4);
}

// A centre exactly on an edge lies inside only when the outline lies left
// of it: of two outlines that share the edge, exactly one sets the pixel.
TEST(OutlineFill, ACentreOnAnEdgeBelongsToTheOutlineLeftOfIt)
{
    struct Tie {
        const char* name;
        QPolygon outline;
        int x, y;
        bool set;
    };
    // The diagonal from (0, 0) to (10, 10) runs through the centres of
    // pixels (k, k).
    const Tie ties[] = {
        {"outline left of the diagonal", QPolygon({QPoint(0, 0), QPoint(10, 10), QPoint(0, 10)}), 4, 4, true},
        {"outline right of it", QPolygon({QPoint(0, 0), QPoint(10, 10), QPoint(10, 0)}), 4, 4, false},
        {"left, traced the other way", QPolygon({QPoint(10, 10), QPoint(0, 0), QPoint(0, 10)}), 0, 0, true},
        {"right, traced the other way", QPolygon({QPoint(10, 10), QPoint(0, 0), QPoint(10, 0)}), 9, 9, false},
        {"a steep edge", QPolygon({QPoint(0, 0), QPoint(1, 3), QPoint(0, 3)}), 0, 1, true},
        {"far corners, outline left", QPolygon({QPoint(INT_MIN + 1, INT_MIN + 1), QPoint(INT_MAX, INT_MAX),
                                                QPoint(INT_MIN + 1, INT_MAX)}), 7, 7, true},
        {"far corners, outline right", QPolygon({QPoint(INT_MIN + 1, INT_MIN + 1), QPoint(INT_MAX, INT_MAX),
                                                 QPoint(INT_MAX, INT_MIN)}), 7, 7, false},
    };
    for (const Tie& t : ties)
        for (const bool winding : {true, false})
            EXPECT_EQ(SpanFill(t.outline, winding, 5).pixel(t.x, t.y) == qRgb(0, 0, 0), t.set) << t.name;
    // Two halves of a square cut along edges through many centres set each
    // of its pixels once.
    const QImage left = SpanFill(QPolygon({QPoint(3, 2), QPoint(43, 42), QPoint(63, 82), QPoint(3, 82)}), true, 9);
    const QImage right = SpanFill(
        QPolygon({QPoint(3, 2), QPoint(83, 2), QPoint(83, 82), QPoint(63, 82), QPoint(43, 42)}), false, 9);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int set = (left.pixel(x, y) == qRgb(0, 0, 0)) + (right.pixel(x, y) == qRgb(0, 0, 0));
            EXPECT_EQ(set, x >= 3 && x < 83 && y >= 2 && y < 82 ? 1 : 0) << x << "," << y;
        }
}

// The painter differs from the rule only on pixels whose centres lie within
// 1/64 pixel of an edge, and 1/65536 pixel more for each row of the edge's
// length: it steps along an edge by a slope rounded to a fixed point.
TEST(OutlineFill, DiffersFromThePainterOnlyNextToAnEdge)
{
    int differing = 0, fills = 0;
    for (const Case& c : Outlines())
        for (const bool winding : {true, false}) {
            const QImage ours = SpanFill(c.outline, winding, 64), painter = PainterFill(c.outline, winding);
            int here = 0;
            double farthest = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    if (ours.pixel(x, y) == painter.pixel(x, y))
                        continue;
                    ++here;
                    double nearest = INFINITY, beyond = INFINITY;
                    for (qsizetype i = 0; i < c.outline.size(); ++i) {
                        const QPoint a = c.outline[i], b = c.outline[(i + 1) % c.outline.size()];
                        const double d = Distance(x + 0.5, y + 0.5, a, b);
                        nearest = std::min(nearest, d);
                        beyond = std::min(beyond, d - std::abs(double(b.y()) - a.y()) / 65536);
                    }
                    farthest = std::max(farthest, nearest);
                    EXPECT_LE(beyond, 1.0 / 64) << c.name << " at " << x << "," << y;
                }
            differing += here;
            fills += here > 0;
            if (here > 0)
                std::cout << c.name << (winding ? ", winding: " : ", odd-even: ") << here
                          << " pixels differ from the painter's, up to " << farthest << " from an edge\n";
        }
    std::cout << differing << " pixels of " << fills << " fills differ from the painter's\n";
}

// A long outline's set-up looks at the stop between runs of edges: once it
// is set nothing is left to fill. The same fill starts afresh after.
TEST(OutlineFill, GivesUpOnAStop)
{
    const QPolygon star = Star(200000, 128, 100, 95, 60);
    std::atomic<bool> stop{false};
    const QImage whole = SpanFill(star, true, 64, &stop);
    EXPECT_EQ(whole, SpanFill(star, true, 64));
    EXPECT_GT(CountBlack(whole), 10000);
    stop = true;
    TOutlineFill fill;
    EXPECT_TRUE(fill.Begin(star.constData(), star.size(), kWidth, kHeight, true, &stop));
    std::vector<TOutlineFill::TSpan> spans;
    EXPECT_FALSE(fill.NextRows(kHeight, spans));
    EXPECT_TRUE(spans.empty());
    EXPECT_LE(fill.Work(), TOutlineFill::kWorkBetweenStops);
    stop = false;
    EXPECT_TRUE(fill.Begin(star.constData(), star.size(), kWidth, kHeight, true, &stop));
    EXPECT_EQ(Paint(fill, 16), whole);
}

// The stop is looked at by the work done, within a row too: a star whose
// 10^6 edges each cross most rows (every row holds about as many crossings)
// gives up within a run of work, not at the end of a band of rows.
TEST(OutlineFill, LooksAtTheStopWithinARow)
{
    const QPolygon star = Star(1000000, 128, 100, 2000, 0);
    std::atomic<bool> stop{false};
    TOutlineFill fill;
    ASSERT_TRUE(fill.Begin(star.constData(), star.size(), kWidth, kHeight, true, &stop));
    const uint64_t setUp = fill.Work();
    std::vector<TOutlineFill::TSpan> spans;
    // The first row alone takes the activation of most edges.
    stop = true;
    EXPECT_FALSE(fill.NextRows(32, spans));
    EXPECT_TRUE(spans.empty());
    EXPECT_LE(fill.Work() - setUp, 2 * TOutlineFill::kWorkBetweenStops);
    // Unstopped, the band is many times that work.
    stop = false;
    ASSERT_TRUE(fill.Begin(star.constData(), star.size(), kWidth, kHeight, true, &stop));
    EXPECT_TRUE(fill.NextRows(32, spans));
    EXPECT_GT(fill.Work() - setUp, 100 * TOutlineFill::kWorkBetweenStops);
}
