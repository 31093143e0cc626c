/*
 * Finds out whether a new thick line would come too close to a stored one. A line is filed in the
 * buckets its widened box touches; a query visits the buckets of its own box and runs the exact
 * distance test on records found there. Erasing works out the buckets again from the line passed
 * in, so it needs the very numbers used for inserting. The stack turns z values into a span of
 * layers and hands each the flat line.
 */
#include "hosts/lua/RouterIndex.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vroute {

namespace {

// trunc toward zero, raised to 0 and lowered to top; values beyond the int
// range are clamped before the conversion.
int bucket_index(double v, int top)
{
    // Negated so that NaN also lands in bucket 0 instead of reaching the conversion.
    if (!(v > 0))
        return 0;
    if (v >= static_cast<double>(top))
        return top;
    return std::min(static_cast<int>(v), top);
}

int layer_index(double z)
{
    // NaN and values outside int give INT_MIN, which as the upper end of a span leaves no layers.
    if (!(z >= static_cast<double>(INT_MIN) && z < static_cast<double>(INT_MAX) + 1.0))
        return INT_MIN;
    return static_cast<int>(z);
}

bool same(const layer::record& r, const line& l)
{
    return r.p1.x == l.p1.x && r.p1.y == l.p1.y && r.p2.x == l.p2.x && r.p2.y == l.p2.y &&
           r.radius == l.radius && r.gap == l.gap;
}

} // namespace

layer::layer(int width, int height, double scale)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), scale_(scale),
      buckets_(static_cast<size_t>(width_) * height_)
{
}

// For gaps of 0 or more, the margins of two lines add up to at least the distance collides() uses,
// so lines that close share a bucket. With scale 0.1, x from 10 to 20, radius 1 and gap 1, the box
// runs from 8 to 22: buckets 0 to 2. Parts beyond the grid go to its edge buckets.
layer::range layer::bucket_range(const line& l) const
{
    range r;
    if (width_ <= 0 || height_ <= 0)
        return r;
    const double g = l.radius + l.gap;
    r.x0 = bucket_index((std::min(l.p1.x, l.p2.x) - g) * scale_, width_ - 1);
    r.x1 = bucket_index((std::max(l.p1.x, l.p2.x) + g) * scale_, width_ - 1);
    r.y0 = bucket_index((std::min(l.p1.y, l.p2.y) - g) * scale_, height_ - 1);
    r.y1 = bucket_index((std::max(l.p1.y, l.p2.y) + g) * scale_, height_ - 1);
    return r;
}

void layer::insert_line(const line& l)
{
    const range r = bucket_range(l);
    if (r.x1 < r.x0 || r.y1 < r.y0)
        return;
    auto rec = std::make_shared<record>();
    rec->p1 = l.p1;
    rec->p2 = l.p2;
    rec->radius = l.radius;
    rec->gap = l.gap;
    const double dx = l.p2.x - l.p1.x, dy = l.p2.y - l.p1.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double f = len == 0 ? 999999999.9999999 : 1.0 / len;
    // A zero-length record makes both side distances in collides() 0, leaving the decision to the
    // exact test.
    rec->normal = len == 0 ? point2{} : point2{-dy * f, dx * f};
    rec->offset = dot(rec->normal, l.p1);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x)
            buckets_[static_cast<size_t>(y) * width_ + x].push_back(rec);
}

void layer::erase_line(const line& l)
{
    const range r = bucket_range(l);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            auto& b = buckets_[static_cast<size_t>(y) * width_ + x];
            for (size_t i = 0; i < b.size(); ++i)
                if (same(*b[i], l)) {
                    // The last record fills the hole, so bucket order is not kept.
                    b[i] = std::move(b.back());
                    b.pop_back();
                    break;
                }
        }
}

bool layer::collides(const line& l)
{
    ++test_;
    const range r = bucket_range(l);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x)
            for (const auto& rp : buckets_[static_cast<size_t>(y) * width_ + x]) {
                record& rec = *rp;
                // Skips a record already tested through another bucket; test_ is raised first, so
                // the stamp 0 of a new record never matches.
                if (rec.test == test_)
                    continue;
                rec.test = test_;
                // The larger gap counts, not the sum: radii 2 and 3 with gaps 1 and 4 give 9.
                const double d = l.radius + rec.radius + std::max(l.gap, rec.gap);
                const double s1 = dot(rec.normal, l.p1) - rec.offset;
                const double s2 = dot(rec.normal, l.p2) - rec.offset;
                // With both ends beyond d on the same side of the record's infinite line, the
                // whole segment is too, so the costlier test is skipped.
                if ((s1 > d && s2 > d) || (s1 < -d && s2 < -d))
                    continue;
                if (thick_segments_collide(l.p1, l.p2, rec.p1, rec.p2, d))
                    return true;
            }
    return false;
}

layer_stack::layer_stack(int width, int height, double scale, int depth) : depth_(std::max(depth, 0))
{
    for (int z = 0; z < depth_; ++z)
        layers_.push_back(std::make_shared<layer>(width, height, scale));
}

void layer_stack::layer_span(const stack_line& l, int& first, int& last) const
{
    // With depth 4, z from 2 to 6 gives layers 2 to 3; z from 5 to 6 gives first 5 and last 3, an
    // empty loop for the callers.
    first = std::max(layer_index(std::min(l.z1, l.z2)), 0);
    last = std::min(layer_index(std::max(l.z1, l.z2)), depth_ - 1);
}

void layer_stack::insert_line(const stack_line& l)
{
    int first, last;
    layer_span(l, first, last);
    for (int z = first; z <= last; ++z)
        layers_[z]->insert_line({{l.x1, l.y1}, {l.x2, l.y2}, l.radius, l.gap});
}

void layer_stack::insert_line(point3 a, point3 b, double radius, double gap)
{
    insert_line({a.x, a.y, a.z, b.x, b.y, b.z, radius, gap});
}

void layer_stack::erase_line(const stack_line& l)
{
    int first, last;
    layer_span(l, first, last);
    for (int z = first; z <= last; ++z)
        layers_[z]->erase_line({{l.x1, l.y1}, {l.x2, l.y2}, l.radius, l.gap});
}

void layer_stack::erase_line(point3 a, point3 b, double radius, double gap)
{
    erase_line({a.x, a.y, a.z, b.x, b.y, b.z, radius, gap});
}

bool layer_stack::collides(const stack_line& l)
{
    int first, last;
    layer_span(l, first, last);
    for (int z = first; z <= last; ++z)
        if (layers_[z]->collides({{l.x1, l.y1}, {l.x2, l.y2}, l.radius, l.gap}))
            return true;
    return false;
}

bool layer_stack::collides(point3 a, point3 b, double radius, double gap)
{
    return collides({a.x, a.y, a.z, b.x, b.y, b.z, radius, gap});
}

} // namespace vroute
