#include "core/objects/ArrayRows.h"

#include "core/objects/VorMatrix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

TArrayRows::TArrayRows(int rows, int columns)
    : rows_(std::max(rows, 1)), columns_(std::max(columns, 1)), i0_(0), i1_(std::max(rows, 1) - 1)
{
}

namespace {

// Slack in steps against rounding: what lies this close to the window's
// edge shows nothing anyway, as the window holds a margin.
constexpr double kStepSlack = 1e-6;

} // namespace

bool TArrayRows::Narrow(const double* v, const TVorMatrix* matrix, const double* window)
{
    const double rx = (v[4] - v[0]) / rows_, ry = (v[5] - v[1]) / rows_;
    const double cx = (v[2] - v[0]) / columns_, cy = (v[3] - v[1]) / columns_;
    double p[6] = {v[0], v[1], rx, ry, cx, cy};
    if (matrix) {
        double a, b, c, d, dx, dy;
        matrix->GetData(a, b, c, d, dx, dy);
        matrix->Transform(p, 1);
        const TVorMatrix turn(a, b, c, d, 0, 0);
        turn.Transform(p + 2, 2);
    }
    for (const double x : p)
        if (!std::isfinite(x))
            return false;
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(window[k]))
            return false;
    for (int k = 0; k < 2; ++k) {
        origin_[k] = p[k];
        row_[k] = p[2 + k];
        column_[k] = p[4 + k];
        low_[k] = window[k];
        high_[k] = window[2 + k];
    }
    // The rows: the rectangle of real rows and columns cut by the window's
    // four sides, each a half-plane in row and column. Each cut adds a
    // corner at most: eight hold them all, on the stack, as a walk narrows
    // an array for each placement of it. Should rounding add more, the
    // array is left whole.
    using TCorners = std::array<std::array<double, 2>, 16>;
    TCorners buffers[2] = {{{{0, 0}, {rows_ - 1.0, 0}, {rows_ - 1.0, columns_ - 1.0}, {0, columns_ - 1.0}}}, {}};
    TCorners* polygon = &buffers[0];
    TCorners* clipped = &buffers[1];
    size_t corners = 4;
    for (int side = 0; side < 4 && corners > 0; ++side) {
        const int k = side & 1;
        const double sign = side < 2 ? 1 : -1, bound = side < 2 ? low_[k] : high_[k];
        // Inside where it is >= 0.
        const auto inside = [&](const std::array<double, 2>& q) {
            return sign * (origin_[k] + q[0] * row_[k] + q[1] * column_[k] - bound);
        };
        size_t kept = 0;
        for (size_t n = 0; n < corners; ++n) {
            if (kept + 2 > clipped->size())
                return false;
            const std::array<double, 2>& from = (*polygon)[n];
            const std::array<double, 2>& to = (*polygon)[n + 1 < corners ? n + 1 : 0];
            const double f = inside(from), t = inside(to);
            if (f >= 0)
                (*clipped)[kept++] = from;
            if ((f >= 0) != (t >= 0)) {
                const double u = f / (f - t);
                (*clipped)[kept++] = {from[0] + u * (to[0] - from[0]), from[1] + u * (to[1] - from[1])};
            }
        }
        std::swap(polygon, clipped);
        corners = kept;
    }
    narrowed_ = true;
    if (corners == 0) {
        i0_ = 0;
        i1_ = -1;
        return true;
    }
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (size_t n = 0; n < corners; ++n) {
        const std::array<double, 2>& q = (*polygon)[n];
        low = std::min(low, q[0]);
        high = std::max(high, q[0]);
    }
    i0_ = static_cast<int>(std::clamp(std::ceil(low - kStepSlack), 0.0, static_cast<double>(rows_)));
    i1_ = static_cast<int>(std::clamp(std::floor(high + kStepSlack), -1.0, rows_ - 1.0));
    return true;
}

void TArrayRows::Columns(int i, int& j0, int& j1) const
{
    j0 = 0;
    j1 = columns_ - 1;
    if (!narrowed_)
        return;
    double low = 0, high = columns_ - 1.0;
    for (int k = 0; k < 2; ++k) {
        const double at = origin_[k] + i * row_[k];
        if (column_[k] == 0) {
            if (at < low_[k] || at > high_[k]) {
                j0 = 1;
                j1 = 0;
                return;
            }
            continue;
        }
        const double t1 = (low_[k] - at) / column_[k], t2 = (high_[k] - at) / column_[k];
        low = std::max(low, std::min(t1, t2));
        high = std::min(high, std::max(t1, t2));
    }
    if (!(low <= high + 2 * kStepSlack)) {
        j0 = 1;
        j1 = 0;
        return;
    }
    j0 = static_cast<int>(std::clamp(std::ceil(low - kStepSlack), 0.0, static_cast<double>(columns_)));
    j1 = static_cast<int>(std::clamp(std::floor(high + kStepSlack), -1.0, columns_ - 1.0));
}
