// Outlines of device points that a scan converter or a line routine gets
// wrong first: stars whose spikes are narrower than a pixel, circles run
// either way round, and keyhole rings whose hole is cut in from the rim.
#pragma once

#include <QPoint>
#include <QPolygon>

#include <cmath>
#include <random>

namespace vortest {

inline QPolygon Star(int points, double cx, double cy, double outer, double inner, double turn = 0)
{
    QPolygon star;
    for (int i = 0; i < points; ++i) {
        const double a = turn + 2 * std::acos(-1.0) * i / points, r = i % 2 ? inner : outer;
        star << QPoint(static_cast<int>(std::lround(cx + r * std::cos(a))),
                       static_cast<int>(std::lround(cy + r * std::sin(a))));
    }
    return star;
}

inline QPolygon Circle(double cx, double cy, double r, int points, bool backwards)
{
    QPolygon circle;
    for (int i = 0; i < points; ++i) {
        const double a = (backwards ? -1 : 1) * 2 * std::acos(-1.0) * i / points;
        circle << QPoint(static_cast<int>(std::lround(cx + r * std::cos(a))),
                         static_cast<int>(std::lround(cy + r * std::sin(a))));
    }
    return circle;
}

// An outer circle, a cut to an inner one run either way round, and back:
// a ring whose hole is many bands tall.
inline QPolygon Keyhole(double cx, double cy, double outer, double inner, bool holeBackwards)
{
    QPolygon ring = Circle(cx, cy, outer, 400, false);
    ring << ring.first();
    const QPolygon hole = Circle(cx, cy, inner, 300, holeBackwards);
    ring += hole;
    ring << hole.first();
    return ring;
}

// The k-th of a run of self-crossing outlines of random points around a
// picture of width x height and ever farther beyond it, every fourth with
// long runs of edges along one row.
inline QPolygon RandomOutline(std::mt19937& random, int k, int width, int height)
{
    std::uniform_int_distribution<int> x(-80 - 10 * k, width + 80 + 10 * k), y(-60 - 10 * k, height + 60 + 10 * k);
    QPolygon outline;
    const int points = 3 + static_cast<int>(random() % 600);
    for (int i = 0; i < points; ++i) {
        outline << QPoint(x(random), y(random));
        if (k % 4 == 0 && i % 3 == 0)
            outline << QPoint(x(random), outline.last().y());
    }
    return outline;
}

// The outline with a corner put in between each two, so that every edge is
// level or upright: a staircase that keeps the outline's crossings, holes
// and spikes.
inline QPolygon Staircase(const QPolygon& outline)
{
    QPolygon stairs;
    for (qsizetype i = 0; i < outline.size(); ++i) {
        const QPoint a = outline[i], b = outline[(i + 1) % outline.size()];
        stairs << a << QPoint(b.x(), a.y());
    }
    return stairs;
}

} // namespace vortest
