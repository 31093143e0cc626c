// The pixels of a closed outline of whole device points, filled by a rule
// of its own, a band of rows at a time.
//
// Pixel (c, r) is set when its centre (c + 1/2, r + 1/2) lies inside the
// outline by the winding rule (its winding number is not 0) or the odd-even
// rule (it is odd). The winding number of a centre counts the edges that
// cross its row left of it, downwards +1 and upwards -1:
// - an edge from y0 to y1 crosses the rows whose centre y satisfies
//   min(y0, y1) <= y < max(y0, y1); as corners are whole, no centre lies
//   level with one, and a level edge crosses no row;
// - a centre that lies exactly on an edge lies right of it only when the
//   crossing is strictly left of the centre: a span of a row runs from a
//   left crossing (the centre just on it is out) to a right one (in). Two
//   outlines that share an edge so share every pixel along it, once.
// Each crossing is worked out exactly, in integers from the corners, for
// any corners a QPoint holds: the first row of an edge by a 128-bit
// product, the rows after it by adding a whole step and a remainder.
//
// Rows of many crossings count each into its column, and a walk along the
// row adds them up: the time grows with the crossings plus the columns the
// outline spans, never with their product (as a search of each row's
// crossings would for an outline of 10^6 points round a star). Rows of few
// crossings, as most outlines have, sort them instead. The rows are taken
// a block at a time, each edge through all of them in turn. The stop is
// looked at by the work done, so that no row of millions of crossings holds
// it up.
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
    // Edges, crossings and columns walked between looks at the stop: a few
    // milliseconds of work at most.
    static constexpr uint64_t kWorkBetweenStops = uint64_t{1} << 15;

    // Sets up the fill of the closed outline of n device points (the last
    // joined to the first) in a picture of width x height pixels, by the
    // winding rule or the odd-even rule. The points are read until the last
    // row is given and must stay as they are. `stop`, when given, is looked
    // at every kWorkBetweenStops points here and units of work in NextRows;
    // once it is set nothing more is filled. False only when the memory for
    // the outline's edges cannot be had.
    bool Begin(const QPoint* points, int64_t n, int width, int height, bool winding,
               const std::atomic<bool>* stop = nullptr);
    // The spans of the next rows, at most `rows` of them, in `spans`
    // (cleared first); false once every row has been given or the stop was
    // seen.
    bool NextRows(int rows, std::vector<TSpan>& spans);
    // The units of work done since Begin: points and edges set up,
    // crossings counted, columns walked.
    uint64_t Work() const { return work_; }

private:
    // An edge that crosses the rows being filled. Its crossing of the
    // current row lies between columns `column` - 1/2 and `column` + 1/2:
    // x + 1/2 = column + remainder / denominator exactly, 0 <= remainder <
    // denominator. A row further down adds step + stepRemainder /
    // denominator.
    struct TEdge {
        int64_t remainder, stepRemainder, denominator;
        int32_t column, step, last, winding;
    };
    // Adds `units` of work; true when the stop is set.
    bool Stopped(uint64_t units);
    // The edge from a to b set up for its first row in the picture.
    TEdge Enter(QPoint a, QPoint b, int row) const;
    struct TWalk;
    // Hands the crossings of the rows from row_ to end - 1 (at most
    // kBlockRows) to `sink`, each edge through all of them in turn; false
    // when the stop was seen.
    template <class TSink>
    bool Cross(int end, const TSink& sink);
    // Adds the spans of the next `rows` rows (at most kBlockRows); false
    // when the stop was seen.
    bool AddRows(int rows, std::vector<TSpan>& spans);

    const QPoint* points_ = nullptr;
    int64_t n_ = 0;
    const std::atomic<bool>* stop_ = nullptr;
    uint64_t work_ = 0, nextLook_ = 0;
    bool stopped_ = false;
    // The indices of the edges' first points, by their first row in the
    // picture, and where each row's run starts.
    std::vector<uint32_t> order_;
    std::vector<size_t> rowStarts_;
    std::vector<TEdge> active_;
    // The crossings of a block of rows, each counted into its row's column
    // of the first pixel whose centre lies right of it, from the outline's
    // first column in the picture; the last column of a row counts those
    // right of every column walked. An edge's record is read once a block:
    // a long outline's rows hold hundreds of thousands of edges.
    static constexpr int kBlockRows = 32;
    std::vector<int32_t> counts_;
    bool countsClear_ = true;
    // The crossings of each row, and room for those of a block of rows
    // of few to be sorted.
    std::vector<int32_t> rowCrossings_;
    std::vector<int64_t> keys_;
    int width_ = 0, top_ = 0, bottom_ = -1, row_ = 0;
    // The columns the outline spans within the picture.
    int left_ = 0, right_ = 0;
    bool winding_ = true;
    // Every corner within 2^29 of the origin: the first crossings take no
    // 128-bit division.
    bool narrow_ = true;
};
