// Paint scheduling of a layout in a view: one drawing thread for the records
// without a layer and one per visible layer and pass, at most one per slot
// at a time, each slot with a picture of its own; when the last thread is
// done the slot pictures are merged into the renderer's layer picture, by OR
// on a black view and by AND on a white one. Symbols opened in place get
// their parent's objects drawn afterwards, one layer at a time.
//
// What the threads need (window, flags, the active symbol, the symbols by
// index, the layers a symbol's hierarchy uses) is computed here on the main
// thread before they start; they read only that snapshot and the records.
#pragma once

#include "core/document/Q5LayoutViewer.h"
#include "core/view/LargePicture.h"
#include "core/view/PictureChunks.h"
#include "core/view/ShapePixels.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class TBorderQueue;
class TDrawingThread;
class TQ5Layer;
class TQ5Layout;
class TQ5Symbol;
class TQ6PaintBox;
class TVorObject;

// The records of one layer list sorted into a uniform grid by the lower
// left corner of their boxes, so that a frame that shows a small part of a
// symbol visits only the records near it. Records much larger than a grid
// cell are kept apart and always visited.
struct TRecordBins {
    double x0 = 0, y0 = 0, cellW = 1, cellH = 1, maxW = 0, maxH = 0;
    int nx = 0, ny = 0;
    std::vector<uint32_t> start;
    std::vector<const TVorObject*> records, wide;

    // Lists of at least this many shapes get bins.
    static inline size_t MinRecords = 256;
    // Empty bins when the list is short or holds kinds other than shapes.
    void Build(const std::vector<const TVorObject*>& list);
    bool Empty() const { return nx == 0; }
    // Calls visit for every record whose box may meet the window (xmin,
    // ymin, xmax, ymax) until it answers false; false when the window holds
    // every bin (the list is then best walked in order).
    template <class F>
    bool Visit(const double* window, F&& visit) const;
};

// The box of a rectangle, polygon or wire as its drawing reads it, when its
// sides are whole nanometres; xmin > xmax for any other record.
struct TDrawBox {
    int32_t xmin = 1, ymin = 0, xmax = 0, ymax = 0;
};

// A symbol's own records by layer id in list order, and its instance and
// array records. Kept from one frame to the next while the symbol's records
// stamp (see TQ5Symbol::RecordsChanged) and record buffer are unchanged.
struct TSymbolDrawLists {
    std::vector<std::vector<const TVorObject*>> byLayer;
    std::vector<TRecordBins> bins;
    // The labels among them, by layer id: a placement below a pixel shows
    // these alone.
    std::vector<std::vector<const TVorObject*>> labelsByLayer;
    // In record order.
    std::vector<const TVorObject*> placements;
    // Instances, arrays, pictures and measurements in record order: what a
    // placement's outlines draw.
    std::vector<const TVorObject*> outlined;
    // Beside each layer's list: its records' boxes, so that a placement
    // finds what is under a pixel without reading the records.
    std::vector<std::vector<TDrawBox>> boxes;
    // By layer id: the box of the records on that layer (xmin > xmax: none).
    std::vector<std::array<double, 4>> ownBounds;
    const uint64_t* data = nullptr;
    uint64_t used = 0, count = 0, stamp = 0;
    // The bins are made once the symbol is drawn placed.
    bool binned = false;
};

// The work of one frame's walk, added up by all its passes as each ends,
// and the hand-over of what the passes left of its budget (see
// TQ5LayoutPaint::ShareBudget).
//
// The passes that wait (big layers' passes, which draw into masks of their
// own) share one pool: their parts, what the others left, and what no part
// holds. Each may walk up to the same level, the largest L for which the sum
// over them of min(need, L) fits the pool, where a pass's need is the budget
// its whole walk asks for; one that needs more is cut at L. That level
// depends on the layout and the view alone, and a pass never waits for it
// while its walk stays below what it is known to be at least: every pass
// that ended and every pass that leaves its part unspent raises that, so a
// heavy layer walks on beside the light ones.
struct TFrameWork {
    // Placements and shapes handled, in the units of the budget.
    std::atomic<uint64_t> spent{0};
    // Array elements the walk stepped to.
    std::atomic<uint64_t> stepped{0};
    // Placements the walk kept to pass over them when met again.
    std::atomic<uint64_t> kept{0};
    // Times a pass stopped its walk to wait for the level.
    std::atomic<uint64_t> waits{0};
    // Before the passes start: `passes` layers' passes share the budget,
    // `waiters` of them wait for shares, each has `part` of it, the pass
    // without a layer `layerless`, and `left` of it no part holds.
    void Begin(uint64_t passes, uint64_t waiters, uint64_t part, uint64_t layerless, uint64_t left);
    // The pass without a layer ended, leaving `left` of its part.
    void EndLayerless(uint64_t left);
    // A layer's pass's even share of what the pass without a layer left,
    // once it ended: it starts first and waits for none, and most frames'
    // borders take little of its part. 0 when `stop` is set first. Passes
    // that wait take their shares from the pool instead.
    uint64_t LayerlessShare(const std::atomic<bool>& stop);
    // A layer's pass that does not wait ended with a budget of `budget`,
    // `left` of it unspent.
    void End(uint64_t budget, uint64_t left);
    // A pass that waits ended; its whole walk asked for a budget of `need`.
    void EndWaiter(uint64_t need);
    // A pass that waits spent `spent` at a place where it is cut unless its
    // budget is larger: the level when it is known to lie above `spent`
    // (the pass's budget up to there), else 0; `known` false while it is
    // not known whether it lies above.
    // `most`: what the level can be at most, for a pass whose walk goes on
    // beyond what is known (see TDrawingThread::TakeShare).
    uint64_t Level(uint64_t spent, bool& known, uint64_t& most);
    // The same, waiting until it is known; 0 also when `stop` is set or the
    // hand-over closed, as it does when `starved` answers true: a pass is
    // left without a thread.
    uint64_t Wait(uint64_t spent, const std::atomic<bool>& stop, bool (*starved)());
    // A pass that walked on beyond what the level was known to be ended
    // (its need told by EndWaiter): waits until the level is known to lie
    // at or above `need`, and answers it, or until the level is known, and
    // answers it when it lies below (the pass draws again within it).
    // UINT64_MAX when `stop` is set or the hand-over closed: the walk
    // stands.
    uint64_t Confirm(uint64_t need, const std::atomic<bool>& stop, bool (*starved)());
    // A pass could not be started: the waiting take nothing, now or later.
    void Close();
    // A pass was told to stop: the waiting look at their flags.
    void Wake();

private:
    // The largest L with the sum of min(need, L) over the ended waiting
    // passes, plus `open` times L, within `pool` (UINT64_MAX: no bound).
    uint64_t LevelLocked(uint64_t pool, uint64_t open) const;
    // Whether it is known where the level lies against `spent` (`level`
    // then: the level above it, or 0); `waiting`: the asking pass is
    // counted among the waiting.
    bool AnswerLocked(uint64_t spent, bool waiting, uint64_t& level) const;
    std::mutex lock_;
    std::condition_variable changed_;
    // The pool as far as known, and what the passes that neither wait nor
    // ended may still give to it at most.
    uint64_t pool_ = 0, reserved_ = 0;
    // Passes that do not wait and have not ended, the pass without a layer
    // among them; the waiting passes, and those of them waiting now.
    uint64_t unsettled_ = 0, waiters_ = 0, blocked_ = 0;
    uint64_t passes_ = 0, layerlessShare_ = 0, layerlessBudget_ = 0;
    // What the ended waiting passes needed.
    std::vector<uint64_t> needs_;
    bool layerlessEnded_ = false, closed_ = false;
};

// What the drawing threads read while they run.
struct TPaintSnapshot {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int width = 0, height = 0;
    bool black = false, fill = true;
    bool showInteriors = true, showMeasurements = true, showBorders = true, showNestedBorders = false;
    bool showGroups = true, showScripts = true, showBitmaps = true, bitmapsCurrentSymbolOnly = true;
    bool showSnapNodes = true, blackSnapNodes = false;
    bool useHighDPI = false, thickLines = false;
    double scaleFactor = 1;
    int numLevels = 30;
    // Kinds drawn, indexed by kind & 0x1F (entry 28: texts), and whether the
    // filter applies to the view.
    uint8_t kindFilter[32];
    bool filterApplies = false;
    const TQ5Symbol* active = nullptr;
    std::unordered_map<int32_t, const TQ5Symbol*> symbols;
    // Per symbol: which layer ids its hierarchy uses (grows with the largest
    // id), in any of its data sets, as a placement may select any.
    std::unordered_map<const TQ5Symbol*, std::vector<uint8_t>> layerUse;
    // Per symbol and layer id: the box of what its hierarchy draws on that
    // layer (xmin > xmax: nothing), in its coordinates.
    std::unordered_map<const TQ5Symbol*, std::vector<std::array<double, 4>>> layerBounds;
    int64_t threshold = 100;
    // The walk through placements passes over what cannot change a pixel;
    // false walks every placement (a reference for tests).
    bool boundedWalk = true;
    // Placements and shapes a frame's passes handle together before every
    // further placement is drawn as its box (0: by the window's pixels).
    uint64_t walkBudget = 0;
    // The part of it that each layer's pass that walks placements has of
    // its own (the pass without a layer TDrawingThread::kLayerlessParts of
    // them), shared out before the passes start (see
    // TQ5LayoutPaint::ShareBudget).
    uint64_t budgetPart = UINT64_MAX;
    // False: while threads joined to draw the borders of the pass without a
    // layer, its walk leaves every batch to them (a check for tests).
    bool walkerDrawsBorders = true;
    // False: the painter draws every border of the pass without a layer,
    // none is set from the stamps (a reference for tests).
    bool stampBorders = true;
    // False: a big layer's pass fills every span of its boxes whole, none
    // is cut short by the drawn run of its row (a reference for tests).
    bool drawnRuns = true;
    // Per symbol and layer id: the symbol's own records on that layer, in
    // list order, so that a layer's thread walks only its records.
    std::unordered_map<const TQ5Symbol*, const TSymbolDrawLists*> layerRecords;

    const TQ5Symbol* Find(int32_t index) const;
    bool HasLayer(const TQ5Symbol* symbol, int32_t id) const;
    // The box of what the symbol's hierarchy draws on the layer, or null
    // when the symbol is not listed.
    const std::array<double, 4>* LayerBounds(const TQ5Symbol* symbol, int32_t id) const;
    // The symbol's records on the layer, or null when the symbol is not
    // listed (its records are walked then).
    const std::vector<const TVorObject*>* LayerRecords(const TQ5Symbol* symbol, int32_t id) const;
    // The bins of the same records, or null.
    const TRecordBins* LayerBins(const TQ5Symbol* symbol, int32_t id) const;
    // The boxes of the same records, or null.
    const std::vector<TDrawBox>* LayerBoxes(const TQ5Symbol* symbol, int32_t id) const;
    // What the outlines of the symbol's placements draw, or null when it is
    // not listed.
    const std::vector<const TVorObject*>* Outlined(const TQ5Symbol* symbol) const;
    // The symbol's instances and arrays, or null when it is not listed.
    const std::vector<const TVorObject*>* Placements(const TQ5Symbol* symbol) const;
    // The symbol's own labels on the layer, or null when it has none there
    // or is not listed.
    const std::vector<const TVorObject*>* LayerLabels(const TQ5Symbol* symbol, int32_t id) const;
    bool Passes(int kind) const { return !filterApplies || kindFilter[kind & 0x1F]; }
};

template <class F>
bool TRecordBins::Visit(const double* window, F&& visit) const
{
    const double fx0 = (window[0] - maxW - x0) / cellW, fx1 = (window[2] - x0) / cellW;
    const double fy0 = (window[1] - maxH - y0) / cellH, fy1 = (window[3] - y0) / cellH;
    if (!(fx0 > 0 || fy0 > 0 || fx1 < nx - 1 || fy1 < ny - 1))
        return false;
    for (const TVorObject* o : wide)
        if (!visit(o))
            return true;
    if (fx1 < 0 || fy1 < 0 || fx0 >= nx || fy0 >= ny)
        return true;
    const int ix0 = fx0 < 0 ? 0 : static_cast<int>(fx0), ix1 = fx1 >= nx ? nx - 1 : static_cast<int>(fx1);
    const int iy0 = fy0 < 0 ? 0 : static_cast<int>(fy0), iy1 = fy1 >= ny ? ny - 1 : static_cast<int>(fy1);
    for (int iy = iy0; iy <= iy1; ++iy) {
        const size_t row = static_cast<size_t>(iy) * static_cast<size_t>(nx);
        for (uint32_t i = start[row + static_cast<size_t>(ix0)], e = start[row + static_cast<size_t>(ix1) + 1]; i < e;
             ++i)
            if (!visit(records[i]))
                return true;
    }
    return true;
}

class TQ5LayoutPaint : public TQ5LayoutPainter {
public:
    TQ5LayoutPaint(TQ6PaintBox* view, TQ5Layout* layout);
    ~TQ5LayoutPaint() override;
    TQ5LayoutPaint(const TQ5LayoutPaint&) = delete;
    TQ5LayoutPaint& operator=(const TQ5LayoutPaint&) = delete;

    // The layout reaches this scheduler through its `Painter` and stops its
    // threads through `OnStopThreads`; the symbol shown and the layers are
    // the layout's own.
    TQ6PaintBox* View;
    TQ5Layout* Layout;
    // Number of processors, at least 2 and at most 8.
    int SlotCount;
    std::vector<QImage> SlotBitmaps;
    TPaintSnapshot Snap;
    // Shows "Unexpected error while drawing objects. ..." for status 2.
    bool ReportErrors = true;
    // Copied into the snapshot of each frame (see TPaintSnapshot).
    bool BoundedWalk = true;
    uint64_t WalkBudget = 0;
    bool WalkerDrawsBorders = true;
    bool StampBorders = true;
    bool DrawnRuns = true;
    // Whether slot pictures on white may be kept inverted (see
    // SlotsInverted); off, they hold white where clean.
    bool InvertWhiteSlots = true;
    // The masks and marks of big layers' threads, kept from one frame to the
    // next (main thread only: threads are made and deleted there).
    struct MaskBuffers {
        QImage mask;
        std::vector<uint8_t, TLargePageAllocator<uint8_t>> bits;
        bool clean = false;
    };
    static constexpr size_t kSpareMasks = 16;
    std::vector<MaskBuffers> SpareMasks;
    // The same for the patterns of small shapes written into the masks.
    std::vector<std::unique_ptr<TShapePixels>> SparePixels;

    void PreparePaint() override;
    void Paint() override;
    void StopThreads();
    void StopThreadsAndUpdate();
    // A change of the document stops the threads (the layout's
    // OnStopThreads); the frame is drawn again once the change is done.
    void StopForChange();
    // A change outside any command stopped the frame and has not returned
    // to the event loop yet: no frame starts.
    bool Held() const { return held_; }
    // Esc: the threads stop, the picture drawn so far stays and is not
    // drawn again.
    void StopFrame() override;
    void IntermediateUpdate() override;
    bool Running() const override { return threadsRunning_ > 0 || parentRunning_; }
    // The last frame could not have the memory it wanted: for the drawing
    // lists (it drew nothing), its pictures or threads (it drew part).
    bool ShortOfMemory() const { return listsFailed_ || frameShort_; }
    // Threads of the last frame were stopped by a change before they
    // finished and no frame started since: the picture shows part of the
    // layout only.
    bool FrameStopped() const { return frameStopped_; }
    int ThreadsStarted() const { return threadsStarted_; }
    // Frames whose threads were started, since this scheduler was made.
    uint64_t FramesStarted() const { return framesStarted_; }
    // What the last frame's passes spent, added as each ends.
    const std::shared_ptr<TFrameWork>& Work() const { return work_; }
    int ParentThreadsStarted() const { return parentStarted_; }
    const std::vector<std::unique_ptr<TDrawingThread>>& Threads() const { return threads_; }

    // A symbol's records changed (see TQ5Symbol::RecordsChanged). When the
    // last frame drew that symbol and no drawing has started since, the view
    // is drawn again once the event at hand is done: the view follows every
    // change, also one whose command asked for no repaint or for too small
    // an area.
    void RecordsChanged(const TQ5Symbol* symbol) override;
    // Main thread: a pass waits for its share of what the ended passes
    // left (see TFrameWork::Wait); its slot takes the next pass.
    void PassWaits(TDrawingThread* thread);
    // Whether the frame's pass of the layer walks placements: those share
    // the budget with the pass without a layer.
    bool SharesBudget(const TQ5Layer& layer, int pass) const;
    // Whether that pass walks on beyond what its level is known to be and
    // draws again within the level should it lie lower: not when it was
    // cut in its last frame, where that would mostly walk twice.
    bool WalksAhead(const TQ5Layer& layer, int pass) const;
    // Whether that pass of this frame also waits for shares of what the
    // others left: a big layer's, which draws into a mask of its own
    // composed into the frame's picture and so leaves its slot to the next
    // pass meanwhile.
    bool WaitsForShares(const TQ5Layer& layer, int pass) const;
    // Main thread, when a thread that paints into its slot picture starts:
    // true when the picture still holds an earlier frame and the thread is
    // the frame's first on it, so it must clear the picture first.
    bool ClaimSlot(int slot);
    // What was drawn into a slot picture since it was clean: marked by the
    // thread that paints into it, merged and cleaned at the frame's end.
    TPictureChunks* SlotChunks(int slot);
    // A clean slot picture's pixels in this frame: zero, as fresh memory
    // holds them already, on black, where the slots' OR leaves them as it
    // finds them, and on white while the slots keep their pixels inverted
    // (see SlotsInverted); white otherwise, which their AND needs.
    uint32_t SlotBlank() const { return Snap.black || slotsInverted_ ? 0u : 0xFFFFFFFFu; }
    // On white the slot pictures hold the inverse of what they show, so
    // that white is zero there: the painter joins the inverse of its source
    // by OR (which is the inverse of its AND with the source), and the
    // merges keep what the inverse of a slot pixel has in common with the
    // target. Not where a border would be merged into a slot rather than
    // into the frame's picture (see TDrawingThread::ShownTakesBorders),
    // by a merge that knows nothing of the inversion.
    bool SlotsInverted() const { return slotsInverted_; }
    // The painter's composition into the slot pictures in this frame.
    QPainter::CompositionMode SlotComposition() const;
    // What was drawn into the frame's picture since it was clean; threads
    // that compose into it mark their rows under the band locks.
    TPictureChunks* TargetChunks() { return &targetChunks_; }
    // The picture the frame is composed into, or null.
    QImage* SymbolTarget() const;
    // Drawing threads compose big layers straight into the symbol picture,
    // a band of rows at a time, each band under its own lock; the raster
    // ops (OR on black, AND on white) do not depend on the order.
    static constexpr int kBands = 32;
    std::mutex& BandLock(int band) { return bandLocks_[static_cast<size_t>(band)]; }
    void LockAllBands();
    void UnlockAllBands();

private:
    void PrepareBitmaps();
    void StartThread(int slot);
    // Cleans the first slot picture for a parent's pass.
    void PrepareParentSlot();
    // The layer passes started with the frame, at most one a slot but the
    // first.
    int FirstWave() const;
    // The first visible layer from `layer` on and the pass it starts with;
    // false when none is left.
    bool NextPass(TQ5Layer*& layer, int& pass) const;
    // Lists the frame's layer passes in the order they start, before any
    // does: the passes that share the budget are counted then (see
    // ShareBudget), and those started are those counted. After a frame
    // the budget cut, those that drew longest in it start first, so that
    // the longest (a layer's whose units cost most, like labels in every
    // cell) does not draw alone at the end: what a pass draws does not
    // depend on when it runs, and the labels and captions are drawn in the
    // layers' order (see LayerOrder). Other frames start them in the
    // layers' order, which an A/B found a little faster there.
    void ListPasses();
    // Sorts the frame's threads by their layers' order, the pass without a
    // layer and its helpers first.
    void LayerOrder();
    bool PassesLeft() const { return nextPass_ < passOrder_.size(); }
    // A thread in `slot` that draws the borders the pass without a layer
    // queues; `join`: one not planned when the queue was made.
    void StartBorderHelper(int slot, bool join);
    void ThreadDone(TDrawingThread* thread);
    // Merges the slots into the frame's picture once its last thread ended.
    void FinishFrame();
    // Ends a frame that draws nothing: no symbol, or no memory to draw it.
    void EndEmptyFrame();
    // Keeps a new thread of the frame; false (the frame noted short of
    // memory) when there was no memory to make it.
    template <class F> bool AddThread(F&& make);
    // Says once, until a frame is drawn in full again, that a frame ran
    // short of memory.
    void TellShortOfMemory();
    void PaintParent();
    void StartExtraThread();
    void ExtraThreadDone(TDrawingThread* thread);
    // What the thread drew so far into the frame's picture; without `wait`
    // nothing when the thread holds its lock.
    void Blt(TDrawingThread* thread, bool wait = true);
    void UpdatePaintBox(TDrawingThread* thread);
    // How the slot pictures join the pictures they are merged into.
    TPictureChunks::TJoin SlotJoin() const;
    // Marks the whole frame's picture as drawn when the target is it.
    void Merge(QImage* target, const QImage& source);
    // The same without a painter, for the frame's last merge: the parts of
    // the slot picture marked drawn, which are left clean.
    void MergeRows(QImage* target, QImage& source, TPictureChunks& drawn);
    void TakeSnapshot();
    // Shares the frame's walk budget out among its passes before they
    // start: a pass spends its own part, so that where its walk is cut
    // depends on the layout and the view alone, never on how many passes
    // run at once or which of them got further first. A layer's pass that
    // spent its part takes an even share of what the pass without a layer
    // left (see TFrameWork::LayerlessShare); a big layer's pass walks on to
    // the level that the pool of the passes that wait allows (see
    // TFrameWork): a frame whose walk fits the budget as a whole is not cut
    // because one heavy layer among many light ones outgrew its part. Such
    // a pass waits only while its walk lies above what the level is known
    // to be at least, and leaves its slot to the next pass meanwhile (see
    // PassWaits), so every pass starts whatever the number of slots.
    void ShareBudget();
    // Stops, waits for and frees every thread, each on its own: a failure
    // with one clears its entry, the loop goes on and a box tells the user
    // afterwards. With `update` the first five that were still running
    // show what they drew.
    void StopEach(bool update);
    void Advance(TQ5Layer*& layer, int& pass, int fillPass);
    // The symbol's lists, rebuilt only when it changed.
    const TSymbolDrawLists* DrawLists(TQ5Symbol* symbol, bool binned);

    std::vector<std::unique_ptr<TDrawingThread>> threads_;
    // New for each frame: a stopped frame's threads never count in the next.
    std::shared_ptr<TFrameWork> work_ = std::make_shared<TFrameWork>();
    int threadsStarted_ = 0, parentStarted_ = 0, threadsRunning_ = 0, helpersStarted_ = 0;
    // The frame's borders queue (null on one slot).
    std::shared_ptr<TBorderQueue> borderQueue_;
    uint64_t framesStarted_ = 0;
    bool parentRunning_ = false;
    std::vector<std::pair<TQ5Layer*, int>> passOrder_;
    size_t nextPass_ = 0;
    // How long each layer's pass (by layer id and pass) drew in the last
    // frame it ended, in nanoseconds.
    std::map<std::pair<int32_t, int>, int64_t> passNs_;
    // The layers' passes (by layer id and pass) cut in the last frame each
    // ended in.
    std::set<std::pair<int32_t, int>> cutPasses_;
    // The frame's passes that wait for shares (see WaitsForShares), listed
    // as the budget is shared out so that their threads and the hand-over
    // count the same.
    std::set<std::pair<const TQ5Layer*, int>> waitingPasses_;
    TQ5Layer* nextParentLayer_ = nullptr;
    int parentMode_ = 16;
    // Per slot: painted into in this frame.
    std::vector<uint8_t> slotUsed_;
    // Per slot: what it holds of some frame.
    std::vector<TPictureChunks> slotChunks_;
    // The frame's picture and what it holds; its pixels, so that a picture
    // made anew counts as holding anything.
    TPictureChunks targetChunks_;
    const uchar* targetBits_ = nullptr;
    // The background the slot and frame pictures were cleaned to, and
    // whether the slots were inverted then.
    bool cleanBlack_ = false;
    bool cleanInverted_ = false;
    bool slotsInverted_ = false;
    // The parent's picture as last cleared (its memory and background), and
    // whether a parent's pass drew into it since: only those passes draw
    // there, and most frames show no parent.
    const uchar* parentBits_ = nullptr;
    bool parentBlack_ = false, parentDrawn_ = true;
    std::array<std::mutex, kBands> bandLocks_;
    std::unordered_map<const TQ5Symbol*, std::unique_ptr<TSymbolDrawLists>> listCache_;
    // A drawn symbol changed after the last PreparePaint; a check is queued.
    bool changedSincePaint_ = false;
    bool checkQueued_ = false;
    bool frameStopped_ = false;
    bool held_ = false;
    // A thread of the frame ran past its walk's budget (see TDrawingThread::cut).
    bool frameCut_ = false;
    // The snapshot of the symbols and their drawing lists.
    void PrepareLists();
    // The last lists could not be made for want of memory; said once until
    // a frame is drawn again.
    bool listsFailed_ = false;
    bool toldNoMemory_ = false;
    // A thread of the frame ran short of memory, or could not be made: the
    // frame shows what was drawn.
    bool frameShort_ = false;
    bool toldShort_ = false;
};

inline constexpr const char* kNoMemoryToDraw =
    "Out of memory! The layout cannot be drawn; close other layouts or windows to draw it.";
