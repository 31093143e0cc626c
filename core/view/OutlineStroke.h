// The solid line of one pixel along a closed outline of whole device points,
// written straight into a picture's memory a run of edges at a time.
//
// The painter hands a thin line's pixels to its blending a few hundred at a
// time and splits each batch over worker threads: for an outline of 10^6
// edges that waking of threads costs many times the pixels themselves.
//
// The rule. Device point (X, Y) is the top-left corner of pixel (X, Y),
// whose square is [X, X + 1) x [Y, Y + 1). An edge is walked along its
// longer axis (x when |dx| >= |dy|); call that coordinate major and the
// other minor. In each major cell m from the start's up to but not
// including the end's, the edge sets one pixel: the one of the largest
// minor cell the edge meets while m <= major < m + 1/2. That is the pixel
// the installed painter's thin pen is seen to set along an edge, so long
// outlines drawn here look like the short ones it draws.
//
// What follows from it:
// - An edge sets its start pixel and leaves its end pixel to the edge that
//   starts there: a closed outline sets each corner once (the painter
//   leaves out some corners, and sets a pixel beside some sharp ones). An
//   edge of no length sets nothing, nor does an outline of one point.
// - The slope is at most 1 along the major axis, so the pixels of
//   neighbouring cells differ by at most one across it: each edge is
//   8-connected, and its last pixel touches the next edge's first.
// - Each pixel's square touches its edge: its centre lies within 0.71
//   pixel of the exact edge.
// The cut at the picture's sides is worked out exactly in integers for any
// int coordinates, so an edge keeps the pixels it has when drawn whole and
// costs what it sets within the picture, whatever its length.
#pragma once

#include "core/view/SpanWriter.h"

#include <QPoint>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

class TOutlineStroke {
public:
    // The closed outline of n device points (the last joined to the first)
    // in a picture of width x height pixels. The points are read, not kept
    // beyond the outline's end: they must stay until Next answers false.
    void Begin(const QPoint* points, int64_t n, int width, int height);
    // Sets the pixels of the next edges with `target` (a writer of one
    // colour) until at least `work` steps were taken (each edge looked at
    // is one step, each pixel set one more; at least one edge a call) or
    // the outline is done; false once it is done.
    bool Next(uint64_t work, const TSpanWriter& target);
    // The steps taken since Begin.
    uint64_t Work() const { return work_; }
    // The pixels the painter's thin solid pen sets for a rectangle's
    // outline (its drawRect(x, y, w, h): columns x to x + w, rows y to
    // y + h) in a picture of width x height pixels, set with `target`.
    // False, setting nothing, outside what that rule is known for: corners
    // left of or above the picture, or more than a pixel beyond its right
    // or bottom side, or a side under a pixel long. The painter hands a
    // large rectangle's pixels to its worker threads, which costs a frame
    // far more than the pixels do.
    static bool Rectangle(int x, int y, int w, int h, int width, int height, const TSpanWriter& target);

private:
    // Sets the pixels of the edge from p to q; the pixels set.
    int64_t Edge(QPoint p, QPoint q, const TSpanWriter& target);

    const QPoint* points_ = nullptr;
    int64_t n_ = 0, next_ = 0;
    int width_ = 0, height_ = 0;
    uint64_t work_ = 0;
};
