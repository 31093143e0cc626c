#include "core/view/OutlineFill.h"

#include "foundation/KtFloorDivide.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

__extension__ typedef __int128 TWide;

// Counts a column of a row (see TCounted).
constexpr size_t kLanes = 2;
// A block whose rows hold no more crossings than their columns / this is
// worked out by sorting its crossings rather than walking its columns.
constexpr size_t kSortedShare = 4;

// Corners within this range take their first crossings in 64 bits.
constexpr int kNarrow = 1 << 29;

using ktmath::FloorDivide;

} // namespace

bool TOutlineFill::Stopped(uint64_t units)
{
    work_ += units;
    if (work_ < nextLook_)
        return stopped_;
    nextLook_ = work_ + kWorkBetweenStops;
    if (stop_ && stop_->load(std::memory_order_relaxed))
        stopped_ = true;
    return stopped_;
}

bool TOutlineFill::Begin(const QPoint* points, int64_t n, int width, int height, bool winding,
                         const std::atomic<bool>* stop)
{
    points_ = points;
    n_ = n;
    stop_ = stop;
    work_ = 0;
    nextLook_ = kWorkBetweenStops;
    stopped_ = false;
    winding_ = winding;
    width_ = std::max(width, 0);
    top_ = row_ = 0;
    bottom_ = -1;
    active_.clear();
    // Edges are numbered by their first points.
    if (n > INT32_MAX)
        return false;
    if (n < 2 || width <= 0 || height <= 0)
        return true;
    int xmin = points[0].x(), xmax = xmin, ymin = points[0].y(), ymax = ymin;
    for (int64_t i = 1; i < n; ++i) {
        if (Stopped(1))
            return true;
        xmin = std::min(xmin, points[i].x());
        xmax = std::max(xmax, points[i].x());
        ymin = std::min(ymin, points[i].y());
        ymax = std::max(ymax, points[i].y());
    }
    // A crossing lies within the corners' columns, and a pixel whose
    // centre lies right of all of them is out.
    left_ = std::clamp(xmin, 0, width_);
    right_ = std::clamp(xmax, 0, width_);
    narrow_ = xmin > -kNarrow && xmax < kNarrow && ymin > -kNarrow && ymax < kNarrow;
    if (left_ >= right_ || ymax <= 0 || ymin >= height)
        return true;
    top_ = std::max(ymin, 0);
    bottom_ = std::min(ymax - 1, height - 1);
    row_ = top_;
    // The edges by first row, counted into the rows: rowStarts_[r - top_
    // + 2] counts row r's, the sums put them in place, and each row's run
    // then starts at rowStarts_[r - top_].
    const auto rows = static_cast<size_t>(bottom_ - top_ + 1);
    const auto rowsOf = [&](int64_t i, int& first, int& last) {
        const QPoint& a = points[i];
        const QPoint& b = points[i + 1 < n ? i + 1 : 0];
        if (a.y() == b.y() || std::min(a.x(), b.x()) >= width_)
            return false;
        first = std::max(std::min(a.y(), b.y()), top_);
        last = std::min(std::max(a.y(), b.y()) - 1, bottom_);
        return first <= last;
    };
    try {
        rowStarts_.assign(rows + 2, 0);
        rowCrossings_.assign(rows + 1, 0);
        const auto columns = static_cast<size_t>(right_ - left_);
        const auto block = static_cast<size_t>(kBlockRows);
        keys_.resize(std::max(keys_.size(), block * (columns / kSortedShare + 1)));
        counts_.resize(std::max(counts_.size(), block * kLanes * (columns + 1)));
        size_t edges = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (Stopped(1))
                return true;
            int first, last;
            if (rowsOf(i, first, last)) {
                ++rowStarts_[static_cast<size_t>(first - top_) + 2];
                ++rowCrossings_[static_cast<size_t>(first - top_)];
                --rowCrossings_[static_cast<size_t>(last - top_) + 1];
                ++edges;
            }
        }
        order_.resize(edges);
    } catch (const std::bad_alloc&) {
        bottom_ = -1;
        return false;
    }
    for (size_t r = 2; r < rows + 2; ++r)
        rowStarts_[r] += rowStarts_[r - 1];
    for (size_t r = 1; r < rows; ++r)
        rowCrossings_[r] += rowCrossings_[r - 1];
    for (int64_t i = 0; i < n; ++i) {
        if (Stopped(1))
            return true;
        int first, last;
        if (rowsOf(i, first, last))
            order_[rowStarts_[static_cast<size_t>(first - top_) + 1]++] = static_cast<uint32_t>(i);
    }
    // A fill given up within a block leaves counts behind.
    if (!countsClear_)
        std::fill(counts_.begin(), counts_.end(), 0);
    countsClear_ = true;
    return true;
}

TOutlineFill::TEdge TOutlineFill::Enter(QPoint a, QPoint b, int row) const
{
    TEdge e;
    e.winding = a.y() < b.y() ? 1 : -1;
    if (e.winding < 0)
        std::swap(a, b);
    e.last = std::min(b.y() - 1, bottom_);
    // The crossing of row centre y = row + 1/2 lies at x = ax + dx (y - ay)
    // / dy, so that x + 1/2 = (2 ax dy + dx h + dy) / (2 dy) with h = 2 (row
    // - ay) + 1.
    const int64_t dx = static_cast<int64_t>(b.x()) - a.x(), dy = static_cast<int64_t>(b.y()) - a.y();
    const int64_t h = 2 * (static_cast<int64_t>(row) - a.y()) + 1;
    e.denominator = 2 * dy;
    if (narrow_) {
        int64_t column;
        FloorDivide(2 * a.x() * dy + dx * h + dy, e.denominator, column, e.remainder);
        e.column = static_cast<int32_t>(column);
    } else {
        TWide column, remainder;
        FloorDivide(2 * static_cast<TWide>(a.x()) * dy + static_cast<TWide>(dx) * h + dy, e.denominator, column,
                    remainder);
        e.column = static_cast<int32_t>(column);
        e.remainder = static_cast<int64_t>(remainder);
    }
    // A row further down moves the crossing by dx / dy = step +
    // stepRemainder / (2 dy).
    int64_t step = 0, stepRemainder = 0;
    if (e.last > row) {
        FloorDivide(dx, dy, step, stepRemainder);
        stepRemainder *= 2;
    }
    e.step = static_cast<int32_t>(step);
    e.stepRemainder = stepRemainder;
    return e;
}

bool TOutlineFill::NextRows(int rows, std::vector<TSpan>& spans)
{
    spans.clear();
    if (stopped_ || row_ > bottom_)
        return false;
    const int end = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(row_) + std::max(rows, 1),
                                                       static_cast<int64_t>(bottom_) + 1));
    while (row_ < end)
        if (!AddRows(std::min(end - row_, kBlockRows), spans)) {
            countsClear_ = false;
            spans.clear();
            return false;
        }
    return true;
}

// An edge's crossing in registers while its rows are counted (the counts
// might alias the record), stepped without a branch.
// Columns are counted from the outline's first in the picture.
struct TOutlineFill::TWalk {
    int64_t column, remainder, overshoot, denominator, step, left, columns;
    int32_t winding;

    TWalk(const TEdge& e, int64_t first, int64_t last)
        : column(e.column - first), remainder(e.remainder), overshoot(e.stepRemainder - e.denominator),
          denominator(e.denominator), step(e.step), left(first), columns(last - first), winding(e.winding)
    {
    }
    // The column counted: none left of the first, one right of all.
    int64_t Column() const { return std::min(std::max(column, int64_t{0}), columns); }
    void Step()
    {
        // Past the denominator the remainder carries a column.
        const int64_t over = remainder + overshoot, under = over >> 63;
        remainder = over + (denominator & under);
        column += step + 1 + under;
    }
    // False when the edge ended at row `to`; otherwise it keeps its
    // crossing of the row after.
    bool Keep(TEdge& e, int to) const
    {
        if (to == e.last)
            return false;
        e.column = static_cast<int32_t>(column + left);
        e.remainder = remainder;
        return true;
    }
};

namespace {

// Crossings counted into their columns: those of row k of the block from
// counts[k * stride] on, column x's in the kLanes counts from kLanes x
// (from the outline's first column in the picture).
struct TCounted {
    int32_t* counts;
    size_t stride;
    void Add(int k, size_t lane, int64_t column, int32_t winding) const
    {
        counts[static_cast<size_t>(k) * stride + kLanes * static_cast<size_t>(column) + lane] += winding;
    }
};

// Crossings kept to be sorted, as column * 4 + winding + 1: row k's from
// keys[next[k]] on (where the next one goes).
struct TSorted {
    int64_t* keys;
    size_t* next;
    void Add(int k, size_t, int64_t column, int32_t winding) const { keys[next[k]++] = column * 4 + winding + 1; }
};

} // namespace

template <class TSink>
bool TOutlineFill::Cross(int end, const TSink& sink)
{
    const int first = row_;
    // Edges that reach on below the block stay, in the order they came
    // in: neighbours round the outline, whose crossings share columns.
    // Two at a time, so that neither's steps wait for the other's, and
    // each in a lane of its own, as the two often cross in one column.
    size_t kept = 0, k = 0;
    const size_t size = active_.size();
    for (; k + 1 < size; k += 2) {
        TEdge &a = active_[k], &b = active_[k + 1];
        const int toA = std::min(a.last, end - 1) - first, toB = std::min(b.last, end - 1) - first;
        if (Stopped(static_cast<uint64_t>(toA + toB + 2)))
            return false;
        TWalk wa(a, left_, right_), wb(b, left_, right_);
        int r = 0;
        for (const int both = std::min(toA, toB); r <= both; ++r) {
            sink.Add(r, 0, wa.Column(), wa.winding);
            wa.Step();
            sink.Add(r, 1, wb.Column(), wb.winding);
            wb.Step();
        }
        for (int ra = r; ra <= toA; ++ra) {
            sink.Add(ra, 0, wa.Column(), wa.winding);
            wa.Step();
        }
        for (; r <= toB; ++r) {
            sink.Add(r, 1, wb.Column(), wb.winding);
            wb.Step();
        }
        if (wa.Keep(a, toA + first))
            active_[kept++] = a;
        if (wb.Keep(b, toB + first))
            active_[kept++] = b;
    }
    // An edge from row `from` on; false when it ended in the block.
    const auto cross = [&](TEdge& e, int from) {
        const int to = std::min(e.last, end - 1);
        if (Stopped(static_cast<uint64_t>(to - from + 1)))
            return false;
        TWalk w(e, left_, right_);
        for (int r = from - first; r <= to - first; ++r) {
            sink.Add(r, 0, w.Column(), w.winding);
            w.Step();
        }
        return w.Keep(e, to);
    };
    if (k < size) {
        if (cross(active_[k], first))
            active_[kept++] = active_[k];
        if (stopped_)
            return false;
    }
    active_.resize(kept);
    // Edges that begin within the block, from their first rows.
    for (int r = first; r < end; ++r) {
        const size_t at = static_cast<size_t>(r - top_);
        for (size_t i = rowStarts_[at]; i < rowStarts_[at + 1]; ++i) {
            const uint32_t from = order_[i];
            TEdge e = Enter(points_[from], points_[from + 1 < n_ ? from + 1 : 0], r);
            if (cross(e, r))
                active_.push_back(e);
            if (stopped_)
                return false;
        }
    }
    return true;
}

bool TOutlineFill::AddRows(int rows, std::vector<TSpan>& spans)
{
    const int first = row_, left = left_, columns = right_ - left_;
    const int32_t* const crossings = rowCrossings_.data() + (first - top_);
    const auto add = [&](int row, int start, int x) {
        if (start < x)
            spans.push_back({left + start, row, x - start});
    };
    int32_t most = 0;
    for (int k = 0; k < rows; ++k)
        most = std::max(most, crossings[k]);
    if (static_cast<size_t>(most) * kSortedShare <= static_cast<size_t>(columns)) {
        // Few crossings a row: sorted, they give the spans at once.
        size_t next[kBlockRows], start[kBlockRows + 1] = {0};
        for (int k = 0; k < rows; ++k)
            next[k] = start[k + 1] = start[k] + static_cast<size_t>(crossings[k]);
        std::copy(start, start + rows, next);
        if (!Cross(first + rows, TSorted{keys_.data(), next}))
            return false;
        for (int k = 0; k < rows; ++k) {
            if (Stopped(static_cast<uint64_t>(crossings[k]) + 1))
                return false;
            int64_t *key = keys_.data() + start[k], *const last = keys_.data() + start[k + 1];
            std::sort(key, last);
            int32_t winding = 0;
            int begun = -1;
            while (key < last) {
                const int x = static_cast<int>(*key >> 2);
                if (x >= columns)
                    break;
                for (; key < last && *key >> 2 == x; ++key)
                    winding += static_cast<int32_t>(*key & 3) - 1;
                const bool in = winding_ ? winding != 0 : (winding & 1) != 0;
                if (in && begun < 0) {
                    begun = x;
                } else if (!in && begun >= 0) {
                    add(first + k, begun, x);
                    begun = -1;
                }
            }
            if (begun >= 0)
                add(first + k, begun, columns);
        }
    } else {
        // Many: counted into their columns, and a walk along each row adds
        // them up.
        int32_t* const counts = counts_.data();
        const size_t stride = kLanes * (static_cast<size_t>(columns) + 1);
        if (!Cross(first + rows, TCounted{counts, stride}))
            return false;
        for (int k = 0; k < rows; ++k) {
            if (Stopped(static_cast<uint64_t>(columns)))
                return false;
            int32_t* const row = counts + static_cast<size_t>(k) * stride;
            int32_t winding = 0;
            int begun = -1;
            for (int x = 0; x < columns; ++x) {
                int32_t* const lanes = row + kLanes * static_cast<size_t>(x);
                winding += lanes[0] + lanes[1];
                lanes[0] = lanes[1] = 0;
                const bool in = winding_ ? winding != 0 : (winding & 1) != 0;
                if (in == (begun >= 0))
                    continue;
                if (in) {
                    begun = x;
                } else {
                    add(first + k, begun, x);
                    begun = -1;
                }
            }
            row[kLanes * static_cast<size_t>(columns)] = row[kLanes * static_cast<size_t>(columns) + 1] = 0;
            if (begun >= 0)
                add(first + k, begun, columns);
        }
    }
    row_ = first + rows;
    return true;
}
