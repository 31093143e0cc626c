// The router's collision index: thick line records with their own
// clearance, spread over a coarse grid of buckets so that a query looks only
// at the records near it. One layer serves one routing layer; a layer_stack
// holds one layer per layer index.
#pragma once

#include "hosts/lua/RouterKit.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vroute {

struct line {
    point2 p1, p2;
    double radius = 0, gap = 0;
};

struct stack_line {
    double x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0, radius = 0, gap = 0;
};

class layer {
public:
    // One stored line, shared by every bucket it lies in.
    struct record {
        // The query that last tested the record; counted in 64 bits so that
        // no stale stamp can ever equal a new query.
        int64_t test = 0;
        point2 p1, p2;
        double radius = 0, gap = 0;
        point2 normal; // unit left normal; (0, 0) for a zero-length record
        double offset = 0;
    };
    struct range {
        int x0 = 0, x1 = -1, y0 = 0, y1 = -1; // inclusive; empty when x1 < x0
    };

    layer(int width, int height, double scale);

    range bucket_range(const line& l) const;
    void insert_line(const line& l);
    // Removes at most one exactly equal record from each bucket of the range.
    void erase_line(const line& l);
    bool collides(const line& l);

    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }
    int64_t queries() const { return test_; }
    const std::vector<std::shared_ptr<record>>& bucket(int x, int y) const
    {
        return buckets_[static_cast<size_t>(y) * width_ + x];
    }

private:
    int width_, height_;
    double scale_;
    std::vector<std::vector<std::shared_ptr<record>>> buckets_;
    int64_t test_ = 0;
};

class layer_stack {
public:
    layer_stack(int width, int height, double scale, int depth = 1);

    void insert_line(const stack_line& l);
    void insert_line(point3 a, point3 b, double radius, double gap);
    void erase_line(const stack_line& l);
    void erase_line(point3 a, point3 b, double radius, double gap);
    bool collides(const stack_line& l);
    bool collides(point3 a, point3 b, double radius, double gap);

    int depth() const { return depth_; }
    // Copies of a stack share these layers.
    const std::vector<std::shared_ptr<layer>>& layers() const { return layers_; }

private:
    // The layers a line spans, limited to those the stack has.
    void layer_span(const stack_line& l, int& first, int& last) const;

    int depth_;
    std::vector<std::shared_ptr<layer>> layers_;
};

} // namespace vroute
