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

// The pixels of a closed outline's solid line of one pixel, as the painter's
// thin pen sets them for the whole outline in one call, written straight
// into the picture's memory a run of edges at a time. The painter hands a
// thin line's pixels to its blending a few hundred at a time and splits each
// such batch over worker threads: for an outline of 10^6 edges that waking
// of threads costs many times the pixels themselves. The line's steps, its
// cuts at the picture's sides and its care for the pixel where two edges
// meet are the painter's own.
class TOutlineStroke {
public:
    // Where and how the pixels are set.
    struct TTarget {
        uchar* bits = nullptr;
        ptrdiff_t stride = 0;
        enum TKind { kMaskByte, kWordOr, kWordAnd, kWordSet } kind = kWordSet;
        // The word written or joined; a mask's byte is set to 0.
        uint32_t colour = 0;
    };
    // The closed outline of n device points (the last joined to the first)
    // in a picture of width x height pixels.
    void Begin(const QPoint* points, int64_t n, int width, int height);
    // Sets the pixels of the next edges into `target`, until at least
    // `pixels` pixels were set or the outline is done; false once it is.
    bool Next(uint64_t pixels, const TTarget& target);

private:
    enum TDirection { kNoDirection = 0, kTopToBottom = 1, kBottomToTop = 2, kLeftToRight = 4, kRightToLeft = 8 };
    static constexpr int kVertical = 3, kHorizontal = 12;
    static constexpr int kCapBegin = 1, kCapEnd = 2;
    struct TPixel {
        int x, y;
    };
    bool ClipLine(double& x1, double& y1, double& x2, double& y2);
    bool ClipAxis(double& a1, double& b1, double& a2, double& b2, double low, double high);
    void LastPoint(double x1, double y1, double x2, double y2);
    bool Line(double x1, double y1, double x2, double y2, int caps, const TTarget& target, uint64_t& set);
    // The pixel `along` the longer axis of a line (rows when it is upright)
    // and `across` it.
    template <bool Upright>
    static TPixel At(int along, int across)
    {
        return Upright ? TPixel{across, along} : TPixel{along, across};
    }
    // LastPoint and Line along a line's longer axis: a1, a2 along it and
    // b1, b2 across it, in 1/64 pixel.
    template <bool Upright>
    void Closing(int a1, int b1, int a2, int b2);
    template <bool Upright>
    bool Steps(int a1, int b1, int a2, int b2, int caps, const TTarget& target, uint64_t& set, TPixel& last);
    void Set(int x, int y, const TTarget& target, uint64_t& set) const;

    const QPoint* points_ = nullptr;
    int64_t n_ = 0, next_ = 0;
    QPoint from_, first_;
    bool closing_ = false;
    int width_ = 0, height_ = 0;
    double xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
    TPixel lastPixel_{};
    int lastDir_ = kNoDirection;
    bool lastAxisAligned_ = false;
};
