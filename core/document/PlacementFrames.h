// How far the placements above a symbol can carry its points. A record that
// fits a symbol's own coordinates may still pass the coordinate range where
// a parent, itself placed and magnified, puts the symbol down; an edit
// inside a symbol answers for every such place. The chains of placements
// are as many as the products of the placements on their way (a symbol
// placed twice on each of a thousand levels lies at 2^1000 places), so
// they are never walked one by one: the placements of each parent are
// summed up per child (the largest magnification, entry by entry in
// absolute value, and the farthest offset), and each symbol's frame is
// made from its parents' frames and summaries. The frame that comes out
// bounds every chain: a box it keeps within the range lies within it
// wherever it is placed. It is the fast yes; as it pairs the largest
// magnification of one placement with the farthest offset of another, a
// box it does not keep is asked of the placements themselves before it is
// refused: the box is carried up through every placement above, symbol by
// symbol, each symbol's box the union of what its placements put down, so
// that each placement is read once however many chains pass it.
//
// Records change by the million, in many symbols in turn, so the check
// costs what changed: frames and summaries are kept per symbol; a change of
// a symbol's records reads only what it may have touched (records appended
// are read alone) and drops a frame only where a placement above it
// changed, with every frame made through that one. Shapes change no frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class TNestingDepths;
class TQ5Symbol;
class TVorObject;

class TPlacementFrames {
public:
    explicit TPlacementFrames(TNestingDepths& depths) : depths_(depths) {}
    TPlacementFrames(const TPlacementFrames&) = delete;
    TPlacementFrames& operator=(const TPlacementFrames&) = delete;

    // A symbol's mark while no change of it waits: TQ5Symbol::FramesFrom.
    static constexpr uint64_t kUnchanged = UINT64_MAX;

    // The records of `symbol` changed (any thread) from word `from` of its
    // list on; those before it are as they were (an append passes the end
    // of the list, anything else that cannot say 0).
    void Changed(TQ5Symbol* symbol, uint64_t from);
    // Symbols came, went or took other indices.
    void Invalidate();

    // Whether the box {xmin, ymin, xmax, ymax} in `symbol`'s coordinates
    // stays within the coordinate range wherever the placements above the
    // symbol put it (main thread). An empty box does, and so does any box
    // of a symbol nobody places (its own range is its records' to keep).
    bool Admits(const TQ5Symbol* symbol, const double* box);

    // The frames made so far (one per symbol whose frame was made) and the
    // steps they took (symbols met, their placements read, records summed
    // up, queries answered), for tests.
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
    using TByChild = std::unordered_map<int32_t, TFrame>;
    // What is kept of one symbol.
    struct TEntry {
        // Its placements per index of the symbol they place, summed up from
        // the first `to` words of its list.
        bool summarized = false;
        uint64_t to = 0;
        TByChild byChild;
        // Where the chains above carry its points (without the empty
        // chain); `placed` when any chain leads to it.
        bool framed = false;
        bool placed = false;
        TFrame frame{};
        // The largest box (|x|, |y| at most) known to pass under the frame.
        double admitted[2] = {-1, -1};
        // On the walk that makes frames.
        bool open = false;
        // The symbols whose frames were made through this one's frame or
        // summary (a symbol made again is listed again: `distinct` counts
        // them after the last sweep of repeats).
        std::vector<const TQ5Symbol*> below;
        size_t distinct = 0;
    };

    // Takes the changes noted since the last query, but those of the
    // symbol asking, and drops the frames they touch.
    void CatchUp(const TQ5Symbol* asking);
    void Summarize(const TQ5Symbol* symbol, TEntry& entry, uint64_t from, std::vector<int32_t>* changed);
    void Drop(const TQ5Symbol* symbol);
    void MakeFrame(const TQ5Symbol* symbol);
    // Whether the box stays within the range carried up through the
    // placements above the symbol, every symbol's box taken after all of
    // its children's (a symbol on a loop never is: the frame's refusal
    // stands then).
    bool Confirm(const TQ5Symbol* symbol, const double* box);
    // The placements of a symbol (its shown list and its variants), by the
    // index of the symbol each places, as its records stand now: made once
    // per change of them, so that the placements a confirmation asks are
    // read without the records around them, however many records of one
    // command are confirmed.
    struct TPlacementsOf {
        uint64_t stamp = 0;
        std::unordered_map<int32_t, std::vector<const TVorObject*>> byChild;
    };
    const TPlacementsOf& PlacementsOf(const TQ5Symbol* symbol);

    TNestingDepths& depths_;
    // Symbols marked changed (TQ5Symbol::FramesFrom below kUnchanged).
    std::mutex mutex_;
    std::vector<TQ5Symbol*> changed_;
    std::atomic<bool> pending_{false};
    std::atomic<bool> flush_{false};
    uint64_t walks_ = 0;
    std::unordered_map<const TQ5Symbol*, TEntry> entries_;
    std::unordered_map<const TQ5Symbol*, TPlacementsOf> placementsOf_;
    std::vector<TQ5Symbol*> edges_;
    // The walk of MakeFrame, kept for its storage.
    std::vector<TQ5Symbol*> parents_;
    uint64_t made_ = 0;
    uint64_t steps_ = 0;
};
