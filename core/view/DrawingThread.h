// A drawing thread paints the objects of one layer into its own picture.
//
// The objects' `Draw` operations call the primitives below; they map layout
// coordinates (nanometres, y up) to pixel columns and rows of the target
// picture, skip what lies outside the visible window and draw what is
// smaller than a pixel as a short line.
#pragma once

#include "core/geometry/VorTempMem.h"
#include "core/objects/PlacementSet.h"
#include "core/view/BorderStamps.h"
#include "core/view/DevicePixel.h"
#include "core/view/LargePicture.h"
#include "core/view/OutlineFill.h"
#include "core/view/OutlineStroke.h"
#include "core/view/PictureChunks.h"
#include "core/view/ShapePixels.h"
#include "core/view/SpanWriter.h"
#include "foundation/MemoryReserve.h"

#include <QPainter>
#include <QPoint>
#include <QPolygon>

#include <QImage>
#include <QLine>
#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

class TQ5Layer;
struct TRecordBins;
struct TDrawBox;
struct TFrameWork;
class TQ5LayoutPaint;
class TQ5Symbol;
class TVorMatrix;
class TVorObject;
class TDpSymbol;
class TDpArray;
class TArrayRows;
class TDpBitmap;
class TDpParameter;

// What a drawing thread ends with.
// dsNoMemory: the pass ran short of memory and drew only part of its layer.
enum TDrawStatus : int { dsDrawn = 0, dsNothing = 1, dsError = 2, dsNoMemory = 3 };

// Carries a drawing thread's end to the main thread. It is made there with
// its connection before the thread starts, so the worker only signals; with
// it goes a call not yet delivered.
class TDrawingThreadDone : public QObject {
    Q_OBJECT
signals:
    void Done();
    // The pass waits for its share of what the ended passes left.
    void Waits();
};

// The borders that the walk of the pass without a layer meets, handed in
// batches to drawing threads that join the pass once no layer is left to
// start. In a pile of arrays that walk and its borders take most of a
// frame, and the walk itself cannot be split: every part of a pile reaches
// nearly every place. Borders are lines of one colour set by OR on black
// and AND on white, so any thread may draw any batch into a picture of its
// own and the merged pixels are the same.
class TBorderQueue {
public:
    struct TOutline {
        QPoint device[5];
        // The pen of a magnified instance's frame, not a border's.
        bool frame = false;
    };
    using TBatch = std::vector<TOutline>;
    static constexpr size_t kBatch = 512;
    // Drawing takes the walk about as long as walking: two threads keep up
    // with it. Each more would merge a picture of borders over the whole
    // pile again.
    static constexpr int kMaxHelpers = 2;
    // Threads that are to join before the walk starts: the walk leaves its
    // batches to them.
    explicit TBorderQueue(int planned) : helpers_(planned) {}
    void Push(TBatch&& batch);
    // A batch without waiting; false when none is queued.
    bool TryTake(TBatch& batch);
    // A batch for a joined thread, waiting while the walk goes on; false
    // once the walk ended and none is left, or `stop` is set.
    bool Take(TBatch& batch, const std::atomic<bool>& stop);
    // The walk ended (or stopped): waiting threads take what is left.
    void EndWalk();
    bool Walking() const;
    size_t Queued() const;
    // The batches the walk queued so far.
    uint64_t Pushed() const { return pushed_.load(std::memory_order_relaxed); }
    // A thread joins to draw batches (the planned ones joined already).
    void Join() { helpers_.fetch_add(1, std::memory_order_relaxed); }
    int Helpers() const { return helpers_.load(std::memory_order_relaxed); }

private:
    // The first batch queued, under the lock; false when none is.
    bool PopLocked(TBatch& batch);
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::deque<TBatch> batches_;
    bool walking_ = true;
    std::atomic<int> helpers_;
    std::atomic<uint64_t> pushed_{0};
};

class TDrawingThread {
public:
    // Paints into `target` (not owned), which shows the window
    // (xmin, ymin)-(xmax, ymax) of the layout stretched over the picture.
    // Plain fills into an 8-bit grey target are written as into a big
    // layer's mask.
    TDrawingThread(QImage* target, double xmin, double ymin, double xmax, double ymax);
    ~TDrawingThread();
    TDrawingThread(const TDrawingThread&) = delete;
    TDrawingThread& operator=(const TDrawingThread&) = delete;

    // Visible window in nanometres.
    double viewXmin = 0, viewYmin = 0, viewXmax = 0, viewYmax = 0;
    // Pixels per nanometre and nanometres per pixel.
    double scaleX = 1, scaleY = 1, pixelSizeX = 1, pixelSizeY = 1;
    int width = 0, height = 0;
    // The picture's painter (black pen and brush) and the lock around it.
    QPainter* dc = nullptr;
    std::mutex lock;
    // Scratch for outlines the objects generate while drawing.
    TVorTempMem shapePoints;

    // Pixel column and row, rounded half away from zero.
    int XtoDP(double x) const { return DevicePixel((x - viewXmin) * scaleX); }
    int YtoDP(double y) const { return DevicePixel((viewYmax - y) * scaleY); }
    static void GetMinMax(const double* points, int n, double* box);
    // The box of the image under m of the axis-parallel box {xmin, ymin,
    // xmax, ymax}: the very numbers that mapping its four corners and taking
    // their extremes gives, from two of them.
    static void MapBox(const TVorMatrix& m, const double* box, double* mapped);
    // False only when the box lies wholly outside the window.
    bool IsVisible(const double* box) const
    {
        return !(box[0] > viewXmax || box[1] > viewYmax || viewXmin > box[2] || viewYmin > box[3]);
    }
    // False when the box is at least one pixel wide and high; otherwise
    // draws the box as a short line and answers true.
    bool IsTooSmall(const double* box)
    {
        return !(box[2] - box[0] >= pixelSizeX && box[3] - box[1] >= pixelSizeY) && DrawTooSmall(box);
    }
    // A filled axis-parallel rectangle; the box is clipped to the window.
    void DrawRectangle(double* box);
    // A filled polygon of n points whose box the caller gives.
    void DrawPolygon(const double* points, const double* box, unsigned n);
    // Outlines of this many device points or more are filled a band of rows
    // at a time (see DrawLongPolygon).
    static inline int BandedPoints = 4096;
    // A band takes about this many crossings of rows and edges, and at
    // least this many rows; a piece of the outline about as many pixels.
    static inline uint64_t BandCrossings = uint64_t{1} << 18;
    // A filled four-point outline, mapped by m when one is given; xy has
    // room for ten values (the outline is closed in place).
    void DrawQuad(double* xy, const TVorMatrix* m);
    // The same for the corners of an axis-parallel box {xmin, ymin, xmax,
    // ymax} that needs no mapping.
    void DrawAxisQuad(const double* box);
    // An open line through n points whose box the caller gives, in the
    // current pen, clipped to the window.
    void DrawPolyline(const double* points, const double* box, unsigned n);
    // While a layer's shapes are walked, every draw sets its pixels in the
    // one pen and brush, so the order of draws does not matter: the lines
    // of a solid pen are gathered and drawn together, which spares the
    // painter's setup for each short wire. Drawn when the walk ends.
    class TLineBatch {
    public:
        explicit TLineBatch(TDrawingThread* thread);
        ~TLineBatch();
        TLineBatch(const TLineBatch&) = delete;
        TLineBatch& operator=(const TLineBatch&) = delete;

    private:
        TDrawingThread* thread_;
        bool outer_;
    };
    // Decides again, after the painter's tools changed, whether plain fills
    // and small shapes' patterns into a mask may bypass the painter.
    void ChooseDirectFill();

    // A snap node's marker at pixel (x, y): a circle of 4 pixels and an
    // 8-pixel needle pointing `direction` (radians, counter-clockwise); a
    // label's string stands upright to its upper right.
    struct TLabelMark {
        int x = 0, y = 0;
        double direction = 0;
        QString text;
    };
    // In the painter's pen.
    static void DrawLabelMark(QPainter& p, const TLabelMark& mark);
    // Labels are read by people, so a paint's threads keep them, and the
    // paint draws them over every layer once the frame is merged (see
    // DrawLabels); where labels crowd, one to a few pixels' square is kept.
    // False for a thread that paints a picture of its own: it draws them at
    // once.
    bool KeepLabel(const TLabelMark& mark);
    // A label at pixel (x, y) that the paint would not keep (its square is
    // taken, or it cannot show): it needs no string.
    bool LabelPassedOver(int x, int y) const;
    // The labels the threads kept, each layer's once (its fill and outline
    // passes keep the same), in the layer's line colour ringed in the
    // background's, so that they read over any fill.
    // What they cover is marked in `drawn` (null: not wanted).
    static void DrawLabels(QImage* target, const std::vector<std::unique_ptr<TDrawingThread>>& threads, bool black,
                           TPictureChunks* drawn = nullptr);
    // The red caption of an array or an instance, its baseline starting at
    // pixel (x, y). A paint's threads keep it for the end of the frame, where
    // DrawLabels draws it ringed in the background's colour like the labels,
    // for the same reason; other threads draw it at once.
    struct TCaption {
        int x = 0, y = 0;
        QString text;
    };
    void DrawCaption(int x, int y, const QString& text);
    static void PaintCaption(QPainter& p, const TCaption& caption, const QColor& background);

    // A picture of borders, blank where it holds zeros, and the part of it
    // drawn since it was clean.
    struct TBorders {
        // The borders the painter draws, and what of it they took.
        QImage image;
        TPictureChunks drawn;
        // The borders drawn from the stamps.
        TBorderBits bits;
        // The outlines the painter drew in the border pen since it was clean.
        TDrawnOutlines outlines;
        // The pixels of the outlines drawn, kept from frame to frame.
        TBorderStamps stamps;
    };

    // ---- the thread of one layer and pass of a paint (see TQ5LayoutPaint)
    // The fill pass of a layer that is not filled draws nothing: the
    // outline pass draws its lines.
    static bool SkipsFill(const TQ5Layer& layer, int pass);
    // The parts of the frame's walk budget that the pass without a layer
    // has, against one for each layer's pass that walks placements: its
    // units (placements and the borders' pixels) cost a fraction of a
    // layer's (placements, shapes and the looks at its mask).
    static constexpr uint64_t kLayerlessParts = 12;
    using TOnTerminate = std::function<void(TDrawingThread*)>;
    // Pass 0 fills, 1 draws outlines, 16 and 17 the same for the parent
    // symbol; no layer: the layer-less pass. The completion handler runs on
    // the main thread unless the thread was stopped; it is connected before
    // the thread starts.
    // With a queue of borders: the pass without a layer hands its borders to
    // it, or (`helper`) a thread that only draws the queue's batches.
    TDrawingThread(int index, int slot, TQ5LayoutPaint* paint, TQ5Layer* layer, int pass, TOnTerminate onTerminate,
                   std::shared_ptr<TBorderQueue> borderQueue = nullptr, bool helper = false);
    // Asks the thread to stop; it then ends without its completion handler.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    void WaitFor();
    // The thread runs, or waits to run.
    bool Joinable() const;
    // A private coverage mask merged into a colour picture with the layer's
    // colour (OR on black, AND on white), under the lock.
    void MergeMask(QImage* target);
    // The same with the marks of objects below a pixel (`width` x `height`
    // bytes, null: none) put into the mask first, in one pass.
    void MergeCoverage(QImage* target, const uint8_t* marks);
    // Ends painting on the thread's picture.
    void ReleaseGDIresources();
    // The patterns of small shapes the thread writes into its mask (null:
    // the painter draws them); a paint keeps them from frame to frame.
    std::unique_ptr<TShapePixels> shapePixels;

    int index = 0;
    int slot = 0;
    int pass = 0;
    TQ5Layer* layer = nullptr;
    TQ5LayoutPaint* layout = nullptr;
    std::atomic<int> status{dsDrawn};
    std::atomic<bool> drawn{false};
    std::atomic<bool> finished{false};
    // Borders this thread drew from the queue's batches.
    std::atomic<uint64_t> queuedBorders{0};
    // Borders this thread set from the stamps' pixels.
    std::atomic<uint64_t> stampedBorders{0};
    // The walk's budget ran out: some placements were drawn as the areas
    // they cover, or their borders left out, so the picture is simplified.
    std::atomic<bool> cut{false};
    // The pass waited for its share of the budget and its slot took the
    // next pass meanwhile (main thread only).
    bool slotGiven = false;
    // How long the pass drew, its waits left out, in nanoseconds; set
    // before `finished`.
    int64_t drawingNs = 0;
    bool skipPass = false;
    bool privateBitmap = false;
    float penWidth = 1.0f;
    // Big layers: 8-bit coverage (0 where drawn, 255 elsewhere), and the
    // marks of objects below a pixel, written without the lock and merged
    // when the thread ends.
    QImage mask;
    std::vector<uint8_t, TLargePageAllocator<uint8_t>> bits;
    // The slot picture holds an earlier frame: the thread clears it before
    // it draws. A big layer of the main symbol composes into `compose`.
    bool clearSlot = false;
    QImage* compose = nullptr;
    // The mask is all 255 and the marks all 0.
    bool maskClean = false;
    // The labels and captions kept for the end of the frame.
    std::vector<TLabelMark> labels;
    std::vector<TCaption> captions;

    // The hierarchy walk.
    void DrawInstance(const TQ5Symbol* parent, const TDpSymbol* instance, const TVorMatrix* matrix, int depth);
    void DrawArray(const TQ5Symbol* parent, const TDpArray* array, const TVorMatrix* matrix, int depth);
    // False for a placement this pass met before in the same place (its
    // border is drawn already too).
    bool DrawInstanceOutlines(const TQ5Symbol* parent, const TDpSymbol* instance, const TVorMatrix* matrix,
                              int depth);
    void DrawArrayOutlines(const TQ5Symbol* parent, const TDpArray* array, const TVorMatrix* matrix, int depth);
    void DrawParent(const TQ5Symbol* symbol, const TVorMatrix* matrix);
    void ParentDraw(const TQ5Symbol* parent, const TVorMatrix& matrix, const TVorObject* openedInstance);
    // Draws a shape record (kinds 17 to 26), transformed when a matrix is given;
    // false for a kind that is no shape.
    bool DrawShape(const TVorObject* record, const TVorMatrix* matrix);

private:
    // A symbol placed by `own` inside `matrix`, with the objects of the
    // variant its parameters select (null: the default objects).
    // `single`: the placement of an instance record of the symbol shown.
    void DrawPlacement(const TQ5Symbol* symbol, const TVorMatrix& own, const TDpParameter* params,
                       const TVorMatrix* matrix, int depth, bool single = false);
    // `corners` (null: not wanted) receives the placed outline's corners.
    bool DrawPlacementOutlines(const TQ5Symbol* symbol, const TVorMatrix& own, const TDpParameter* params,
                               const TVorMatrix* matrix, int depth, bool single = false, double* corners = nullptr);
    // The walk through placements costs what the pass's pixels show: a
    // placement met before in the same place draws the same pixels again,
    // and one over pixels all drawn in this pass changes none, so both are
    // passed over. Where neither holds (sparse or outlined piles), a budget
    // of placements and shapes by the window's pixels ends the walk: past
    // it every placement is drawn as its box.
    bool Bounded() const;
    // Whether every pixel that drawing within the box (nanometres) can
    // reach, `margin` pixels around it included, is drawn in this pass: a
    // big layer's mask or marks hold it.
    bool Covered(const double* box, int margin);
    // Whether the symbol or a symbol below it holds a label drawn by this
    // pass: a label may show where every pixel is drawn.
    bool LabelsBelow(const TQ5Symbol* symbol);
    // The pass spends its own part of the frame's budget, a layer's pass
    // then its share of what the pass without a layer left or, a big
    // layer's, the level of the pool it shares with the other big ones
    // (see TQ5LayoutPaint::ShareBudget), whatever the others spend
    // meanwhile. What it spent here is the least budget its walk so far
    // asks for.
    bool OverBudget()
    {
        need_ = spent_ + 1;
        return spent_ >= budget_ && !TakeShare();
    }
    // Takes a share, or waits until the level leaves room; false when no
    // room is left for this pass.
    bool TakeShare();
    void Spend(uint64_t work) { spent_ += work; }
    // Adds what this pass spent and stepped to the frame's sums.
    void TellWork();
    // Narrows `range` (made with the array's rows and columns) to the
    // elements of an array (v: its data, base: the element's placement
    // before its translation) whose boxes can meet the window; every
    // element for the walk that is no bounded one.
    void ElementRange(const TQ5Symbol* symbol, const TDpParameter* params, const double* v, const TVorMatrix& base,
                      const TVorMatrix* matrix, TArrayRows& range) const;
    // Past the budget: notes that the frame is cut, and answers true.
    bool CutHere()
    {
        if (!Bounded() || !OverBudget())
            return false;
        cut = true;
        return true;
    }
    // Draws, as one solid area in the pass's colour, everything that
    // rows x columns elements of the symbol (the variant of `params`) can
    // draw in this pass, on its layer: the element placed by `first`, and again shifted
    // by i times the row step and j times the column step (`steps`: row x,
    // row y, column x, column y), all inside `matrix`. It covers the
    // elements' bounds, the pen and the marks drawn beyond them, so that it
    // never shows less than drawing the elements would; with `cut` (drawn
    // in place of what the budget cut) it reaches a little further.
    void DrawElementsArea(const TQ5Symbol* symbol, const TDpParameter* params, const TVorMatrix& first,
                          const double* steps, int rows, int columns, const TVorMatrix* matrix, int depth,
                          bool cut);
    // A line of `count` elements of the symbol (placed by `first`, then
    // stepped by (ux, uy)) whose symbol holds on this layer only one line of
    // placements across it is one lattice of the cells of the inner line:
    // where both steps lie below two pixels it is drawn as the area of a
    // dense array (true), as a block of columns of bit cells is.
    bool DrawCrossedLines(const TQ5Symbol* symbol, const TDpParameter* params, const TVorMatrix& first, double ux,
                          double uy, int count, const TVorMatrix* matrix, int depth);
    // Whether the symbol placed at this depth draws markers of connection
    // points in this pass, which reach beyond its bounds.
    bool MarksBeyond(const TQ5Symbol* symbol, int depth);
    std::unordered_map<const TQ5Symbol*, bool> marksBeyond_;
    // What the frame lists of a symbol on this pass's layer, looked up once
    // for the many placements of the same few symbols (layer passes only).
    struct TSymbolLook {
        const TQ5Symbol* symbol = nullptr;
        bool hasLayer = false;
        const std::vector<const TVorObject*>* records = nullptr;
        const TRecordBins* bins = nullptr;
        const std::vector<TDrawBox>* boxes = nullptr;
        const std::vector<const TVorObject*>* placements = nullptr;
        const std::vector<const TVorObject*>* labels = nullptr;
    };
    // By a hash of the symbol's address: a row of cells places a few dozen.
    std::array<TSymbolLook, 16> looks_;
    const TSymbolLook& Look(const TQ5Symbol* symbol);
    // The last area DrawElementsArea worked out, before the placing
    // matrix's shift: what it was made of, and its corners.
    struct TAreaKey {
        const TQ5Symbol* symbol;
        const TDpParameter* params;
        double first[6], steps[4], linear[4];
        int rows, columns;
        bool marks, cut;
        bool operator==(const TAreaKey&) const = default;
    };
    TAreaKey areaKey_{};
    bool areaKnown_ = false, areaFinite_ = true;
    std::vector<double> area_, placedArea_;
    // A convex polygon of n points whose box the caller gives, filled and
    // outlined solid in the pass's colour whatever the layer's styles.
    void DrawSolidArea(const double* points, const double* box, unsigned n);
    // The placements this pass met: the drawing worker's own, cleared for
    // each pass, so that a frame neither allocates nor clears it anew.
    TPlacementFilter* met_ = nullptr;
    // In a pile, whether the array's elements inside `matrix` lie on whole
    // nanometres, where the pass notes the arrays it walked whole; then
    // whether the array was walked inside the parent moved back by one row
    // step (every element but the last row was met then) or one column
    // step (all but the last column).
    bool Piled(const TDpArray* array, const TVorMatrix* matrix, int depth, const double* v, double rx, double ry,
               double cx, double cy, int rows, int columns, bool& rowsMet, bool& columnsMet);
    // True for a placement this pass met before in the same place.
    bool PassedOver(const TQ5Symbol* symbol, const TDpParameter* params, const TVorMatrix& placed, int depth,
                    bool single);
    // Tiles of 8 x 8 pixels of the mask known to be all drawn, and per block
    // of 8 x 8 tiles the number of them.
    std::vector<uint8_t> fullTiles_, fullBlocks_;
    int tileColumns_ = 0, blockColumns_ = 0;
    // Per row of the mask, a run of columns (from, to excluded) known to be
    // all drawn: a pass draws only ink, so a run stays drawn, and the boxes
    // of a pile, drawn over each other, mostly fill only past it.
    struct TDrawnRun {
        int from = 0, to = 0;
    };
    std::vector<TDrawnRun> drawnRuns_;
    // This pass's work and elements stepped, its budget, and the least
    // budget its walk so far asks for (see OverBudget).
    uint64_t spent_ = 0, budget_ = UINT64_MAX, need_ = 0;
    uint64_t stepped_ = 0;
    // The pass shares the frame's budget: the pass without a layer, or a
    // layer's pass that walks placements (a parent's pass and a helper do
    // not). It waits for shares when it draws into a mask of its own
    // composed into the frame's picture, which leaves its slot free for
    // the next pass (see TQ5LayoutPaint::WaitsForShares).
    bool sharing_ = false;
    bool waits_ = false;
    // A pass that waits may walk on beyond what its level is known to be
    // (see TQ5LayoutPaint::WalksAhead): `ahead_` once it did, `overrun_`
    // once it reached what the level can be at most, where it is cut, and
    // `settled_` once its budget is the level itself.
    bool walksAhead_ = false, ahead_ = false, overrun_ = false, settled_ = false;
    // The frame was told what the walk needs (see TFrameWork::EndWaiter).
    bool toldNeed_ = false;
    // Ends a pass that walked ahead: its walk stands when the level lies
    // at or above its need; else it is walked again within the level.
    void Confirm();
    bool layerlessTaken_ = false;
    // What the pass waited for shares, in nanoseconds.
    int64_t waitedNs_ = 0;
    // It told the main thread that it waits.
    bool toldWaiting_ = false;
    std::shared_ptr<TFrameWork> work_;
    std::unordered_map<const TQ5Symbol*, bool> labelsBelow_;
    void Execute();
    void Run();
    // Tells the main thread that the pass ended (see doneSignal_).
    void TellDone();
    bool DrawLayerRecords(const TQ5Symbol* symbol, const TVorObject* first, const TVorMatrix* matrix, int depth);
    void DrawNested(const TQ5Symbol* symbol, const TVorObject* first, const TVorMatrix* matrix, int depth);
    void DrawLayerless(const TQ5Symbol* symbol);
    // A group or script object (its frame, a script's name) in the pen.
    void DrawOutlined(const TVorObject* o, const QPen& pen);
    // A picture of the layer-less pass in the frame pen (placed by `matrix`
    // inside an instance, null at the top level).
    void DrawBitmap(const TDpBitmap* bitmap, const TVorMatrix* matrix);
    void DrawBorder(const double* corners, const QPen& pen);
    // The borders of the pass without a layer, all in one colour, are drawn
    // into a picture of their own and merged into the slot picture at the
    // end: the painter's lines are many times faster without a raster
    // operation, and lines of one colour over each other need none.
    void MergeBorders();
    // Merges the marked pixels of `source` (left `background`) and those of
    // `bits` into the frame's picture band by band under the band locks,
    // marking them there; false, doing nothing, for a thread whose slot is
    // not merged into that picture, or pictures the merges do not take.
    bool MergeIntoShown(TPictureChunks& chunks, QImage& source, uint32_t background, TBorderBits& bits);
    // Whether MergeIntoShown takes the borders pictures of a thread in
    // `slot` of this size, which then draws them into no slot picture.
    static bool ShownTakesBorders(TQ5LayoutPaint* paint, int slot, int width, int height);
    // Marks the pixels of a closed outline of five device points (the last
    // the first), `margin` pixels around its edges.
    static void MarkOutline(TPictureChunks& chunks, const QPoint* device, int margin);
    // The margin of a border's outline in its thin pen: none where every
    // edge is level or upright, whose pixels that pen sets on the edges
    // alone, and a pen's width around slanted ones, beside whose corners
    // it may set a pixel.
    static int BorderMargin(const QPoint* device);
    // An array's frame in the pass without a layer.
    void DrawArrayFrame(const TDpArray* array, const TQ5Symbol* symbol);
    // The picture of the borders, taken when the pass draws more of them
    // than kDirectBorders.
    void StartBorders();
    static constexpr int kDirectBorders = 64;
    // Half the length in pixels of the longest border drawn at once.
    static constexpr int kDirectHalfLength = 96;
    int bordersDirect_ = 0;
    // A border went to the picture of borders (or the queue): the rest go
    // there too.
    bool bordersPictured_ = false;
    // A border into the picture of borders (`frame`: in the frame pen).
    void DrawIntoBorders(const QPoint* device, bool frame);
    // Hands a border to the queue, and draws a batch itself while no thread
    // joined to draw them, or while they fall behind.
    void QueueBorder(const QPoint* device, bool frame);
    // What the walk left in the queue once it ended; a joined thread's
    // whole work.
    void DrawQueuedBorders();
    void DrawBatch(const TBorderQueue::TBatch& batch);
    std::shared_ptr<TBorderQueue> borderQueue_;
    TBorderQueue::TBatch borderBatch_;
    bool bordersHelper_ = false;
    std::unique_ptr<TBorders> borders_;
    // What this thread drew into its slot picture, for a thread that paints
    // into one; the pass without a layer marks what it draws, any other
    // marks all once its painter drew (painterDrew_).
    TPictureChunks* slotChunks_ = nullptr;
    QPainter bordersPainter_;
    void SetLayerTools();
    // The line or marks of a box below a pixel; true.
    bool DrawTooSmall(const double* box);
    // The box reaches places that DevicePixel holds.
    bool BeyondDeviceLimit(const double* box) const
    {
        return (box[0] - viewXmin) * scaleX < -kDeviceLimit || (box[2] - viewXmin) * scaleX > kDeviceLimit ||
               (viewYmax - box[3]) * scaleY < -kDeviceLimit || (viewYmax - box[1]) * scaleY > kDeviceLimit;
    }
    // The edges of a border that reaches past the device limit, each cut to
    // the window before it turns into pixels, in the pen.
    void DrawCutBorder(const double* corners, const QPen& pen);
    static constexpr int kMinBandRows = 8;
    // Corners this many rows beyond a band are beyond the rows any edge
    // through them can set.
    static constexpr int kBandMargin = 2;
    // The closed outline's fill, each band of rows under the lock on its
    // own, so that the main thread's progress copy never waits for a whole
    // fill and a stop ends it between bands; then its outline in the pen.
    void DrawLongPolygon(QPolygon& device);
    // The fill of an outline by the rule of TOutlineFill, band by band;
    // false when the painter must fill it (another kind of picture, a
    // transform, a clip or antialiasing).
    bool FillOutline(const QPolygon& device);
    // Its outline in a solid thin pen set here by the line's own rule (see
    // TOutlineStroke), a run of edges at a time; false when the painter must
    // draw it.
    bool StrokeLongOutline(const QPolygon& device);
    // The outline of drawRect(x, y, w, h) in that pen, without a brush;
    // false when the painter must draw it.
    bool StrokeRectangle(int x, int y, int w, int h);
    // The writer of the painter's thin solid pen into its picture; false
    // where the painter must draw the line.
    bool ThinPenWriter(TSpanWriter& target) const;
    // The painter on a picture in memory without antialiasing, transform or
    // clip: where the two above set pixels themselves.
    bool PaintsPlainly() const;
    // The outline without the corners that lie, with both their neighbours,
    // above row `above` or below row `below`.
    static void BandOutline(const QPolygon& device, int above, int below, QPolygon& band);
    // False when the polygon (n device points, closed) has a slanted edge
    // or too few corners: the painter then draws it.
    bool FillDevicePolygon(const QPoint* points, int n);
    // Rows top to bottom - 1, columns left to right - 1, clipped to the
    // mask, set by the writer.
    void FillDeviceRect(const TSpanWriter& writer, int left, int top, int right, int bottom);
    // The same rows and columns filled by the brush (when there is one) and,
    // when `outlined`, ringed by the pen: a rectangle as the painter draws
    // it.
    void FillDeviceBox(int left, int top, int right, int bottom, bool outlined);
    // Notes rows top to bottom - 1, columns left to right - 1 (within the
    // mask) as written without the painter.
    void MarkWritten(int left, int top, int right, int bottom)
    {
        if (written_.empty() || left >= right)
            return;
        const int c0 = left >> chunkShift_, c1 = (right - 1) >> chunkShift_;
        const uint64_t chunks = (c1 - c0 >= 63 ? ~uint64_t{0} : (uint64_t{1} << (c1 - c0 + 1)) - 1) << c0;
        for (int y = top; y < bottom; ++y)
            written_[static_cast<size_t>(y)] |= chunks;
    }
    // The painter may draw anywhere in the mask: the merge reads all of it;
    // or anywhere in the slot picture of the pass without a layer.
    // The painter writes into what it allocates without asking: a pass that
    // began without the process's rescue at hand, or during which an
    // allocation of its own thread found no room, ends short of memory
    // before the painter draws. A rescue another thread's allocation spent
    // meanwhile is taken again first; the pass ends short only without it.
    bool PainterMayDraw()
    {
        if (MemoryShortagesOfThisThread() != shortagesAtStart_)
            return false;
        if (MemoryRescues() != rescuesSeen_) {
            rescuesSeen_ = MemoryRescues();
            rescueAtHand_ = rescueAtHand_ && MemoryRescueAtHand();
        }
        return rescueAtHand_;
    }
    void PainterDraws()
    {
        if (!PainterMayDraw())
            throw std::bad_alloc();
        painterDrew_ = true;
    }
    // Draws the gathered lines (under the lock).
    void FlushLines();
    // Writes a small shape's kept pattern into the mask (under the lock);
    // false when the painter must draw it. The points are device points.
    bool WritePolygonPattern(const QPoint* points, int n);
    bool WriteLinePattern(const QPoint& a, const QPoint& b);
    // A pattern whose corner lies at column x and row y.
    bool WritePattern(const TShapePixels::TPattern& pattern, int x, int y);
    // Small shapes are written from patterns: into a mask, with tools
    // whose pixels the patterns hold (the tools of the plain fills, set
    // when those are chosen).
    bool UsePatterns();
    // The pen and brush a thread starts with.
    void StartTools();
    // A big layer's mask and marks, cleared, with the painter on the mask.
    void PrepareMask();
    // Rows y0 to y1 (excluded) of the mask and marks into the target.
    // With `clear` the rows of mask and marks are left clean; `written`
    // then reads only the chunks noted as written (and forgets them). The
    // target's pixels that take the colour are marked in `drawn`.
    void MergeCoverageRows(QImage* target, const uint8_t* marks, int y0, int y1, bool clear, bool written = false,
                           TPictureChunks* drawn = nullptr);
    // The mask and marks into `compose`, band by band under the band locks.
    void ComposeCoverage();
    // Calls f(y0, y1) for each band of rows of a picture h rows high, under
    // the band's lock.
    template <class F> void ForEachBand(int h, F&& f);
    // The visible window, widened by a few pixels, in the coordinates of a
    // symbol placed by `placed` (its box); false when it cannot be mapped.
    bool WindowIn(const TVorMatrix& placed, double* window) const;

    QPainter painter_;
    // The squares of the window that hold a kept label (see KeepLabel).
    std::vector<uint8_t> labelCells_;
    TVorTempMem clipCopy_;
    // The device points of the polygon being drawn, kept between shapes so
    // that a shape costs no allocation.
    QPolygon device_;
    // The outline of one band of a long polygon.
    QPolygon band_;
    TOutlineFill outlineFill_;
    TOutlineStroke outlineStroke_;
    // The writers of the brush and of the pen (black) into the mask, where
    // the thread sets them itself; that of the brush into its picture
    // otherwise, kept with the tile of the last brush read.
    TSpanWriter brushWriter_, penWriter_;
    TBrushWriters brushWriters_;
    std::vector<TOutlineFill::TSpan> spans_;
    std::vector<QRect> spanRects_;
    // The lines gathered while a TLineBatch lasts.
    std::vector<QLine> lines_;
    bool batchLines_ = false;
    // The mask's bytes (0: covered) while the thread draws into it; null
    // for a thread that draws into a colour picture.
    uchar* maskBits_ = nullptr;
    ptrdiff_t maskStride_ = 0;
    // A big layer's pass notes which chunks of 2^chunkShift_ columns of
    // each row it wrote without the painter (one bit a chunk, at most 64
    // chunks a row), so that the merge of a sparse pass reads only those.
    // Anything the painter draws into the mask sets painterDrew_.
    std::vector<uint64_t> written_;
    int chunkShift_ = 3;
    bool painterDrew_ = true;
    // The rescue was at hand as the pass began and since; MemoryRescues()
    // when that was last asked; the thread's MemoryShortagesOfThisThread()
    // as the pass began.
    bool rescueAtHand_ = true;
    uint64_t rescuesSeen_ = 0;
    uint64_t shortagesAtStart_ = 0;
    // The thread sets the pixels of the brush and the pen into the mask
    // itself: every shape (directFill_), its fill (directBrush_: a solid or
    // tiled brush that brushWriter_ sets), its thin solid line
    // (directOutline_).
    bool directFill_ = false;
    bool directBrush_ = false;
    bool directOutline_ = false;
    std::atomic<bool> terminated_{false};
    TOnTerminate onTerminate_;
    std::unique_ptr<TDrawingThreadDone> doneSignal_;
    // Set by the worker once Run has returned; shared with the worker, which
    // signals through it after this object may be gone.
    struct Done {
        std::mutex lock;
        std::condition_variable signal;
        bool done = false;
    };
    std::shared_ptr<Done> done_;
};
