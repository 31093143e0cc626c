// The pixels of a closed outline of whole device points, filled as the
// painter fills it without antialiasing, a band of rows at a time.
//
// The painter keeps each row's crossings of a long outline in a search tree
// that the order of an outline's edges (round a star, along a coastline)
// turns into a list, so that a fill of 10^5 to 10^6 points takes seconds.
// Here each crossing is counted into its row's column, and a walk along the
// row adds them up: the time grows with the crossings and the picture's
// size, never with their product. The rows, the crossings' columns and the
// edges cut at the picture's sides are worked out with the painter's own
// fixed-point steps, so that the pixels are the painter's, one for one.
#pragma once

#include <QPoint>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class TOutlineFill {
public:
    // A run of pixels of one row: columns x to x + length - 1.
    struct TSpan {
        int x, y, length;
    };

    // Sets up the fill of the closed outline of n device points (the last
    // joined to the first) in a picture of width x height pixels, by the
    // winding rule or the odd-even rule. False when the painter would cut
    // the outline itself first (points beyond its range of coordinates):
    // the caller then lets the painter fill it. A long outline takes a
    // while to set up: `stop`, when given, is looked at between runs of
    // edges, and once it is set nothing is left to fill (and the answer is
    // still true, as the painter would take longer still).
    bool Begin(const QPoint* points, int64_t n, int width, int height, bool winding,
               const std::atomic<bool>* stop = nullptr);
    // The spans of the next rows, at most `rows` of them, in `spans`
    // (cleared first); false once every row has been given.
    bool NextRows(int rows, std::vector<TSpan>& spans);

private:
    struct TLine {
        int64_t x, delta;
        int top, bottom, winding;
    };
    void MergeLine(int64_t ax, int64_t ay, int64_t bx, int64_t by);
    bool Clip(int64_t& x, int& top, int& bottom, int64_t slope, int64_t edge, int winding);

    std::vector<TLine> lines_;
    // Indices into lines_ by first row, and where each row's run starts.
    std::vector<uint32_t> order_;
    std::vector<size_t> rowStarts_;
    // Indices into lines_ of the edges that reach the rows to come.
    std::vector<uint32_t> active_;
    size_t nextLine_ = 0;
    // Each row's crossings, one count a column (and one beyond the last).
    std::vector<int32_t> counts_;
    int width_ = 0, top_ = 0, bottom_ = -1, row_ = 0;
    int64_t leftFP_ = 0, rightFP_ = 0;
    int mask_ = ~0;
};
