// How far the placements above a symbol can carry its points. A record that
// fits a symbol's own coordinates may still pass the coordinate range where
// a parent, itself placed and magnified, puts the symbol down; an edit
// inside a symbol answers for every such place. The chains of placements
// are as many as the products of the placements on their way (a symbol
// placed twice on each of a thousand levels lies at 2^1000 places), so
// they are never walked one by one: the placements of each parent are
// summed up per child (the largest magnification, entry by entry in
// absolute value, and the farthest offset), and the summaries are carried
// down from the top in order, each symbol above the edited one once. The
// frame that comes out bounds every chain: a box it keeps within the range
// lies within it wherever it is placed.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

class TNestingDepths;
class TQ5Symbol;

class TPlacementFrames {
public:
    explicit TPlacementFrames(TNestingDepths& depths) : depths_(depths) {}
    TPlacementFrames(const TPlacementFrames&) = delete;
    TPlacementFrames& operator=(const TPlacementFrames&) = delete;

    // The records of `symbol` changed (any thread): the frames of the
    // symbols below it may have.
    void Changed(const TQ5Symbol* symbol);
    // Symbols came, went or took other indices.
    void Invalidate();

    // Whether the box {xmin, ymin, xmax, ymax} in `symbol`'s coordinates
    // stays within the coordinate range wherever the placements above the
    // symbol put it (main thread). An empty box does, and so does any box
    // of a symbol nobody places (its own range is its records' to keep).
    bool Admits(const TQ5Symbol* symbol, const double* box);

    // The frames made so far and the steps they took (symbols above an
    // edited one met, their placements read, records summed up), for tests.
    uint64_t Made() const { return made_; }
    uint64_t Steps() const { return steps_; }

private:
    // A point (x, y) lands within |x'| <= a[0] |x| + a[1] |y| + d[0],
    // |y'| <= a[2] |x| + a[3] |y| + d[1], and within a distance of
    // m |(x, y)| + e of the origin. The first bound is exact for placements
    // along the axes; turns grow it level by level (a turn by 45 degrees
    // by 1.41), where the second holds through any number of them.
    struct TFrame {
        double a[4];
        double d[2];
        double m;
        double e;
    };
    // The placements of one parent, per index of the symbol they place.
    struct TSummary {
        uint64_t stamp = 0;
        std::unordered_map<int32_t, TFrame> byChild;
    };

    void MakeFrame(const TQ5Symbol* symbol);
    const TSummary& SummaryOf(TQ5Symbol* parent);

    TNestingDepths& depths_;
    // A change of the symbol changed last moves nothing on: an edit of
    // many records keeps its frame.
    std::atomic<const TQ5Symbol*> lastChanged_{nullptr};
    std::atomic<uint64_t> epoch_{0};
    std::atomic<bool> flush_{false};
    const TQ5Symbol* framed_ = nullptr;
    uint64_t framedEpoch_ = 0;
    bool placed_ = false;
    TFrame frame_{};
    std::unordered_map<const TQ5Symbol*, TSummary> summaries_;
    uint64_t made_ = 0;
    uint64_t steps_ = 0;
};
