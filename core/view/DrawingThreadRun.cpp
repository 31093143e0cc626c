// The drawing thread of one layer and pass: its life, its body and the walk
// through instances, arrays and parent symbols.

#include "core/view/DrawingThread.h"

#include "core/document/Q5Symbol.h"
#include "core/objects/ArrayRows.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/view/LargePicture.h"
#include "core/view/LayerStyle.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "foundation/JoinedThread.h"
#include "foundation/KtStackRoom.h"
#include "foundation/MainThreadSignal.h"
#include "foundation/MemoryReserve.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const QPen kBorderPen(QColor(255, 0, 0), 0, Qt::DashDotDotLine);
const QPen kFramePen(QColor(255, 0, 0), 0, Qt::SolidLine);
const QPen kGroupPen(QColor(0, 0, 255), 0, Qt::DashDotDotLine);
const QPen kScriptPen(QColor(0, 255, 0), 0, Qt::DashDotDotLine);
// The filter entry of texts, apart from other script objects.
constexpr int kTextFilterEntry = 28;

// The corners of a symbol's bounds, or of the variant its parameters select.
void VariantOutline(const TQ5Symbol* symbol, const TDpParameter* params, double* xy)
{
    const std::array<double, 4> b = symbol->VariantBounds(params);
    const double corners[8] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
    std::copy(corners, corners + 8, xy);
}

const TDpParameter* InstanceParams(const TVorObject* record, unsigned count)
{
    return count ? static_cast<const TDpParameter*>(record->NextObject()) : nullptr;
}

// Whole nanometres, small enough that sums of a few stay exact.
bool Whole(double v) { return std::fabs(v) <= 0x1p50 && v == std::trunc(v); }
bool Unit(double v) { return v == 0 || v == 1 || v == -1; }

// Where an array's elements (v: its data; row step rx, ry and column step
// cx, cy) placed inside `matrix` lie on whole nanometres turned by right
// angles only, every place is computed exactly: an element placed inside
// the parent moved back by one step is then the very element one step on
// placed inside this parent.
bool ExactLattice(const TVorMatrix& matrix, const double* v, double rx, double ry, double cx, double cy)
{
    double a, b, c, d, dx, dy;
    matrix.GetData(a, b, c, d, dx, dy);
    return Unit(a) && Unit(b) && Unit(c) && Unit(d) && Whole(dx) && Whole(dy) && Whole(v[0]) && Whole(v[1]) &&
           Whole(v[2]) && Whole(v[3]) && Whole(v[4]) && Whole(v[5]) && Whole(rx) && Whole(ry) && Whole(cx) &&
           Whole(cy);
}

// Whether the elements of an array of rows x columns with these steps lie
// each in a place of its own: steps that are not zero and, both used, far
// from parallel, so that no rounding brings two elements together.
bool DistinctPlaces(double rx, double ry, double cx, double cy, int rows, int columns)
{
    const double r = std::hypot(rx, ry), c = std::hypot(cx, cy);
    if (!std::isfinite(r) || !std::isfinite(c))
        return false;
    if (rows <= 1 || columns <= 1)
        return (rows <= 1 || r > 0) && (columns <= 1 || c > 0);
    return std::fabs(rx * cy - ry * cx) > 1e-3 * r * c;
}

// The matrix moved back by the step (sx, sy) of the space it maps.
TVorMatrix StepBack(const TVorMatrix& matrix, double sx, double sy)
{
    double a, b, c, d, dx, dy;
    matrix.GetData(a, b, c, d, dx, dy);
    return TVorMatrix(a, b, c, d, dx - (sx * a + sy * c), dy - (sx * b + sy * d));
}

} // namespace

namespace {

// The threads that drawing threads run on, kept from one frame to the next:
// a frame runs a thread for every layer and pass, and a fresh system thread
// each time cost the mapping, first touches and unmapping of its stack. A
// job never waits for a sleeping worker: one is added when none sleeps, so
// there are as many as ran at once at most. The kernel places them.
//
// A sleeping worker is woken for a job of its own, and takes that job. A
// worker finishing a job says so before the frame hears of it; a job handed
// out meanwhile is left to it, so that it takes the job at once, without a
// wake-up.
//
// The pool owns its workers: when it ends with the process, it wakes the
// sleeping ones, lets those at work finish their jobs, and joins them all.
class TDrawingWorkers {
public:
    // A job no worker can be started for waits for a running worker; with
    // none at all, or once the pool has ended, the caller runs it.
    static void Start(const std::function<void()>& job)
    {
        try {
            if (!ended_.load(std::memory_order_acquire) && Get().Add(job))
                return;
        } catch (const std::bad_alloc&) {
            // No memory to queue it either.
        }
        job();
    }
    // Called by a job about to end on a worker: the next job handed out is
    // left to this worker.
    static void Finishing()
    {
        if (OnWorker())
            Get().NoteFinishing();
    }
    // The caller is one of the workers (a job may run on the caller).
    static bool OnWorker() { return current_ != nullptr; }
    // A job waits that no worker was woken for and no finishing worker
    // takes: no thread could be started for it.
    static bool Starved()
    {
        TDrawingWorkers& w = Get();
        std::lock_guard guard(w.lock_);
        return w.jobs_.size() > w.claimed_ + w.finishing_;
    }

    ~TDrawingWorkers()
    {
        ended_.store(true, std::memory_order_release);
        {
            std::lock_guard guard(lock_);
            ending_ = true;
            if (owner_ != ::getpid())
                ForgetParentsWorkers();
            for (TWorker* worker : sleeping_)
                worker->wake.notify_one();
        }
        for (std::unique_ptr<TWorker>& worker : workers_) {
            // A worker that ends the process cannot wait for itself.
            if (worker.get() == current_)
                static_cast<void>(worker.release());
            else
                worker->thread.Join();
        }
    }

private:
    TDrawingWorkers() = default;
    static TDrawingWorkers& Get()
    {
        static TDrawingWorkers workers;
        return workers;
    }

    struct TWorker {
        std::condition_variable wake;
        // Woken for a job of its own (one of claimed_).
        bool woken = false;
        // Its job is ending (counted in finishing_).
        bool finishing = false;
        TJoinedThread thread;
    };
    static inline thread_local TWorker* current_ = nullptr;
    // Set as the pool ends: the jobs of any later frame run on their caller.
    static inline std::atomic<bool> ended_{false};

    // False when the job was not taken: no worker runs and none could be
    // started.
    bool Add(const std::function<void()>& job)
    {
        std::lock_guard guard(lock_);
        if (ending_)
            return false;
        if (owner_ != ::getpid())
            ForgetParentsWorkers();
        jobs_.push_back(job);
        // Jobs no worker was woken for, as many as finishing workers take.
        if (jobs_.size() - claimed_ <= finishing_)
            return true;
        if (sleeping_.empty()) {
            if (StartWorker())
                ++claimed_;
            else if (workers_.empty())
                jobs_.pop_back();
            // Else the workers there are take the job as they finish theirs.
            return !workers_.empty();
        }
        ++claimed_;
        TWorker* worker = sleeping_.back();
        sleeping_.pop_back();
        worker->woken = true;
        worker->wake.notify_one();
        return true;
    }

    // A new worker, woken for a job; false when the system gives no thread
    // (a thread limit, or no memory for it or its stack). Called under the
    // lock.
    bool StartWorker()
    {
        try {
            auto worker = std::make_unique<TWorker>();
            worker->woken = true;
            workers_.reserve(workers_.size() + 1);
            // A worker going to sleep must find room without asking for it.
            sleeping_.reserve(workers_.size() + 1);
            TWorker* started = worker.get();
            if (!started->thread.Start([this, started] { Work(started); }))
                return false;
            // Room was reserved: the worker is the pool's from here on.
            workers_.push_back(std::move(worker));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // A forked child has none of its parent's threads: it starts its own.
    // Called under the lock.
    void ForgetParentsWorkers()
    {
        for (std::unique_ptr<TWorker>& worker : workers_)
            static_cast<void>(worker.release());
        workers_.clear();
        sleeping_.clear();
        jobs_.clear();
        claimed_ = finishing_ = 0;
        owner_ = ::getpid();
    }

    void NoteFinishing()
    {
        std::lock_guard guard(lock_);
        if (current_ && !current_->finishing) {
            current_->finishing = true;
            ++finishing_;
        }
    }

    void Work(TWorker* worker)
    {
        current_ = worker;
        std::unique_lock guard(lock_);
        for (;;) {
            // A worker done with a job takes one no worker was woken for;
            // else it sleeps until it is woken for one.
            if (!worker->woken && jobs_.size() == claimed_) {
                if (ending_)
                    return;
                sleeping_.push_back(worker);
                worker->wake.wait(guard, [this, worker] { return worker->woken || ending_; });
                if (!worker->woken)
                    return;
            }
            if (worker->woken) {
                worker->woken = false;
                --claimed_;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            guard.unlock();
            job();
            job = nullptr;
            guard.lock();
            if (worker->finishing) {
                worker->finishing = false;
                --finishing_;
            }
        }
    }

    std::mutex lock_;
    // The process whose threads the workers are.
    pid_t owner_ = ::getpid();
    // The pool is ending: sleeping workers end, no job is taken.
    bool ending_ = false;
    std::deque<std::function<void()>> jobs_;
    // Jobs kept for the workers woken for them, and workers whose job is
    // ending.
    size_t claimed_ = 0, finishing_ = 0;
    std::vector<std::unique_ptr<TWorker>> workers_;
    // Workers waiting to be woken for a job, the last to sleep last.
    std::vector<TWorker*> sleeping_;
};

// Buffers of passes kept from one frame to the next: fresh ones for every
// pass of every frame cost their allocation and the first touches of their
// memory. As many as ran at once are kept, up to kKept.
template <class T, size_t kKept> class TSpares {
public:
    static std::unique_ptr<T> Take()
    {
        TSpares& spares = Get();
        std::lock_guard guard(spares.lock_);
        if (spares.spare_.empty())
            return std::make_unique<T>();
        std::unique_ptr<T> taken = std::move(spares.spare_.back());
        spares.spare_.pop_back();
        return taken;
    }
    static void Give(std::unique_ptr<T> given)
    {
        TSpares& spares = Get();
        std::lock_guard guard(spares.lock_);
        if (given && spares.spare_.size() < kKept)
            spares.spare_.push_back(std::move(given));
    }

private:
    TSpares() { spare_.reserve(kKept); }
    static TSpares& Get()
    {
        // Never freed: drawing workers may use them until the process ends.
        static TSpares* const spares = new TSpares;
        return *spares;
    }
    std::mutex lock_;
    std::vector<std::unique_ptr<T>> spare_;
};

// The placements met by the passes that run at once (a filter holds a few
// megabytes once a pile filled it).
using TFilterPool = TSpares<TPlacementFilter, 8>;
// The borders pictures (one a frame) of a few views, with what was drawn
// into them, so that a frame clears only that.
using TBordersPool = TSpares<TDrawingThread::TBorders, 8>;

} // namespace

void TBorderQueue::Push(TBatch&& batch)
{
    {
        std::lock_guard guard(lock_);
        batches_.push_back(std::move(batch));
    }
    pushed_.fetch_add(1, std::memory_order_relaxed);
    ready_.notify_one();
}

bool TBorderQueue::PopLocked(TBatch& batch)
{
    if (batches_.empty())
        return false;
    batch = std::move(batches_.front());
    batches_.pop_front();
    return true;
}

bool TBorderQueue::TryTake(TBatch& batch)
{
    std::lock_guard guard(lock_);
    return PopLocked(batch);
}

bool TBorderQueue::Take(TBatch& batch, const std::atomic<bool>& stop)
{
    std::unique_lock guard(lock_);
    for (;;) {
        if (PopLocked(batch))
            return true;
        if (!walking_ || stop.load())
            return false;
        // A stop sets only the thread's flag: it is looked at now and then.
        ready_.wait_for(guard, std::chrono::milliseconds(2));
    }
}

void TBorderQueue::EndWalk()
{
    {
        std::lock_guard guard(lock_);
        walking_ = false;
    }
    ready_.notify_all();
}

bool TBorderQueue::Walking() const
{
    std::lock_guard guard(lock_);
    return walking_;
}

size_t TBorderQueue::Queued() const
{
    std::lock_guard guard(lock_);
    return batches_.size();
}

TDrawingThread::TDrawingThread(int index_, int slot_, TQ5LayoutPaint* paint, TQ5Layer* layer_, int pass_,
                               TOnTerminate onTerminate, std::shared_ptr<TBorderQueue> borderQueue, bool helper)
    : index(index_), slot(slot_), pass(pass_), layer(layer_), layout(paint), borderQueue_(std::move(borderQueue)),
      bordersHelper_(helper && borderQueue_), onTerminate_(std::move(onTerminate)),
      doneSignal_(std::make_unique<TDrawingThreadDone>())
{
    const TPaintSnapshot& s = paint->Snap;
    viewXmin = s.xmin;
    viewYmin = s.ymin;
    viewXmax = s.xmax;
    viewYmax = s.ymax;
    width = std::max(s.width, 1);
    height = std::max(s.height, 1);
    scaleX = width / (viewXmax - viewXmin);
    scaleY = height / (viewYmax - viewYmin);
    pixelSizeX = 1.0 / scaleX;
    pixelSizeY = 1.0 / scaleY;
    if (s.useHighDPI && s.thickLines && s.scaleFactor > 1.0)
        penWidth = static_cast<float>(s.scaleFactor);
    privateBitmap = layer && layer->PaintedObjectCount > s.threshold;
    if (s.boundedWalk && s.budgetPart != UINT64_MAX)
        budget_ = layer ? s.budgetPart : kLayerlessParts * s.budgetPart;
    work_ = paint->Work();
    sharing_ = work_ && s.boundedWalk && s.budgetPart != UINT64_MAX && !bordersHelper_ && (pass & 0x10) == 0 &&
               (!layer || paint->SharesBudget(*layer, pass));
    waits_ = sharing_ && layer && paint->WaitsForShares(*layer, pass);
    {
        std::lock_guard guard(lock);
        if (privateBitmap) {
            // The buffers of an earlier frame's thread, cleared by the thread
            // itself: fresh ones cost page faults, and clearing them here
            // would hold up the main thread.
            if (!paint->SpareMasks.empty()) {
                mask = std::move(paint->SpareMasks.back().mask);
                bits = std::move(paint->SpareMasks.back().bits);
                maskClean = paint->SpareMasks.back().clean;
                paint->SpareMasks.pop_back();
            }
            if (!paint->SparePixels.empty()) {
                shapePixels = std::move(paint->SparePixels.back());
                paint->SparePixels.pop_back();
            } else {
                shapePixels = std::make_unique<TShapePixels>();
            }
            if (slot >= 0)
                compose = paint->SymbolTarget();

            if (!compose)
                clearSlot = slot >= 0 && paint->ClaimSlot(slot);
        } else {
            // A helper whose borders go straight into the frame's picture
            // leaves its slot as it finds it: claimed, a slot used first
            // here would be cleaned for nothing, and merged for nothing.
            if (!bordersHelper_ || !ShownTakesBorders(paint, slot, width, height))
                clearSlot = slot >= 0 && paint->ClaimSlot(slot);
            // The pass without a layer marks what it draws.
            painterDrew_ = layer != nullptr;
            if (!paint->SlotBitmaps.empty()) {
                painter_.begin(&paint->SlotBitmaps[static_cast<size_t>(slot < 0 ? 0 : slot)]);
                painter_.setCompositionMode(paint->SlotComposition());
            }
            StartTools();
        }
        walksAhead_ = waits_ && compose && paint->WalksAhead(*layer, pass);
        dc = &painter_;
        if (slot >= 0 && !compose)
            slotChunks_ = paint->SlotChunks(slot);
    }
    // `finished`, read first, orders all the worker wrote before it: the
    // event queue's own locks are out of the thread checker's sight.
    QObject::connect(
        doneSignal_.get(), &TDrawingThreadDone::Done, doneSignal_.get(),
        [this] {
            if (finished.load() && !Terminated())
                onTerminate_(this);
        },
        Qt::QueuedConnection);
    if (waits_)
        QObject::connect(
            doneSignal_.get(), &TDrawingThreadDone::Waits, doneSignal_.get(),
            [this] {
                if (!finished.load() && !Terminated())
                    layout->PassWaits(this);
            },
            Qt::QueuedConnection);
    // Counted before it starts, so that a change of records from now on
    // stops it first; it counts itself off the readers once it read its
    // last record, and off the frame when the painter lets it go.
    paint->FrameThreads.fetch_add(1, std::memory_order_relaxed);
    paint->ReadingThreads.fetch_add(1, std::memory_order_relaxed);
    done_ = std::make_shared<Done>();
    try {
        TDrawingWorkers::Start([this, done = done_, reading = &paint->ReadingThreads] {
            Run();
            reading->fetch_sub(1, std::memory_order_release);
            std::lock_guard guard(done->lock);
            done->done = true;
            done->signal.notify_all();
        });
    } catch (...) {
        paint->ReadingThreads.fetch_sub(1, std::memory_order_relaxed);
        paint->FrameThreads.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
}

void TDrawingThread::StartTools()
{
    painter_.setBrush(Qt::NoBrush);
    painter_.setPen(QPen(layout->Snap.black ? Qt::white : Qt::black, 0));
    if (layer)
        SetLayerTools();
}

void TDrawingThread::PrepareMask()
{
    std::lock_guard guard(lock);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (mask.size() != QSize(width, height) || mask.format() != QImage::Format_Grayscale8) {
        mask = NewLargePicture(width, height, QImage::Format_Grayscale8);
        maskClean = false;
    }
    // A mask composed by an earlier thread was cleared as it was read.
    if (!maskClean || bits.size() != pixels) {
        mask.fill(255);
        bits.assign(pixels, 0);
    }
    maskClean = false;
    // Chunks of 8 columns or more, at most 64 a row.
    chunkShift_ = 3;
    while (((width + (1 << chunkShift_) - 1) >> chunkShift_) > 64)
        ++chunkShift_;
    written_.assign(static_cast<size_t>(height), 0);
    tileColumns_ = (width + 7) / 8;
    fullTiles_.assign(static_cast<size_t>(tileColumns_) * static_cast<size_t>((height + 7) / 8), 0);
    // Blocks at the picture's right and bottom edges hold fewer than 64
    // tiles: they are never found whole, which only costs a look at their
    // tiles.
    blockColumns_ = (tileColumns_ + 7) / 8;
    fullBlocks_.assign(static_cast<size_t>(blockColumns_) * static_cast<size_t>(((height + 7) / 8 + 7) / 8), 0);
    if (layout->Snap.drawnRuns)
        drawnRuns_.assign(static_cast<size_t>(height), TDrawnRun{});
    else
        drawnRuns_.clear();
    painterDrew_ = false;
    painter_.begin(&mask);
    StartTools();
    // Plain fills are written into the mask beside the painter.
    maskBits_ = mask.bits();
    maskStride_ = mask.bytesPerLine();
    ChooseDirectFill();
}

bool TDrawingThread::SkipsFill(const TQ5Layer& layer, int pass)
{
    return (pass & 1) == 0 && (layer.FillStyle == 6 || layer.OutlineOnly) && layer.FillColor != layer.LineColor;
}

void TDrawingThread::SetLayerTools()
{
    const bool outline = (pass & 1) != 0;
    const bool same = layer->FillColor == layer->LineColor;
    const QColor line = privateBitmap ? QColor(Qt::black) : LayerColor(layer->LineColor);
    const QColor fill = privateBitmap ? QColor(Qt::black) : LayerColor(layer->FillColor);
    if (outline || same) {
        const qreal w = privateBitmap ? static_cast<int>(penWidth) : 1;
        painter_.setPen(QPen(line, w <= 1 ? 0 : w, LayerLineStyle(layer->LineStyle)));
    } else {
        // The fill pass leaves the outline to the outline pass.
        painter_.setPen(Qt::NoPen);
    }
    if (outline) {
        painter_.setBrush(Qt::NoBrush);
    } else if (layer->FillStyle == 6 || layer->OutlineOnly) {
        painter_.setBrush(Qt::NoBrush);
        skipPass = SkipsFill(*layer, pass);
    } else if (layer->FillStyle < 0) {
        painter_.setBrush(fill);
    } else if (privateBitmap) {
        // The mask is painted over: the hatch's gaps leave it as it is.
        painter_.setBrush(QBrush(fill, LayerHatch(layer->FillStyle)));
    } else {
        painter_.setBrush(LayerHatchBrush(fill, layer->FillStyle, layout->Snap.black));
    }
}

void TDrawingThread::Terminate()
{
    terminated_ = true;
    // A pass that waits for its share of the budget stops at once.
    if (sharing_)
        work_->Wake();
}

void TDrawingThread::WaitFor()
{
    if (!done_)
        return;
    std::unique_lock guard(done_->lock);
    done_->signal.wait(guard, [this] { return done_->done; });
}

bool TDrawingThread::Joinable() const
{
    if (!done_)
        return false;
    std::lock_guard guard(done_->lock);
    return !done_->done;
}

void TDrawingThread::ReleaseGDIresources()
{
    std::lock_guard guard(lock);
    if (painter_.isActive())
        painter_.end();
}

void TDrawingThread::MergeMask(QImage* target)
{
    if (!target || mask.isNull() || !layer || target->size() != mask.size())
        return;
    MergeCoverage(target, nullptr);
}

void TDrawingThread::MergeCoverage(QImage* target, const uint8_t* marks)
{
    MergeCoverageRows(target, marks, 0, mask.height(), false);
}

void TDrawingThread::MergeCoverageRows(QImage* target, const uint8_t* marks, int y0, int y1, bool clear,
                                       bool written, TPictureChunks* drawn)
{
    const QRgb layerColour = LayerColor((pass & 1) ? layer->LineColor : layer->FillColor).rgb();
    // A slot picture kept inverted takes the colour's inverse by OR, as on
    // black (see TQ5LayoutPaint::SlotsInverted).
    const bool inverse = target != compose && layout->SlotsInverted();
    const bool black = layout->Snap.black || inverse;
    const QRgb colour = inverse ? ~(layerColour | 0xFF000000u) : layerColour;
    const int w = mask.width();
    // A covered pixel (drawn in the mask or marked) takes the colour by OR
    // on black and by AND on white, the others keep theirs. Most of a
    // layer's picture is empty: eight pixels at a time are skipped when
    // none is covered.
    const uint32_t keep = colour | 0xFF000000u;
    // Branch-free within a run, so that the compiler can take many pixels
    // at a time.
    const auto apply = [&](QRgb* t, const uchar* m, const uint8_t* b, int from, int to) {
        if (b && black) {
            for (int x = from; x < to; ++x)
                t[x] |= colour & (0u - static_cast<uint32_t>((m[x] < 128) | (b[x] != 0)));
        } else if (b) {
            for (int x = from; x < to; ++x)
                t[x] &= keep | ~(0u - static_cast<uint32_t>((m[x] < 128) | (b[x] != 0)));
        } else if (black) {
            for (int x = from; x < to; ++x)
                t[x] |= colour & (0u - static_cast<uint32_t>(m[x] < 128));
        } else {
            for (int x = from; x < to; ++x)
                t[x] &= keep | ~(0u - static_cast<uint32_t>(m[x] < 128));
        }
    };
    // Eight pixels at once.
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourV = _mm_set1_epi32(static_cast<int>(colour));
    const __m128i keepV = _mm_set1_epi32(static_cast<int>(keep));
    const auto apply8 = [&](QRgb* t, const uchar* m, const uint8_t* b) {
        // 0xFF for the bytes of pixels left uncovered: not drawn in the mask
        // (255, negative as a signed byte) and not marked.
        __m128i open = _mm_cmplt_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m)), zero);
        if (b)
            open = _mm_and_si128(open, _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), zero));
        const __m128i open16 = _mm_unpacklo_epi8(open, open);
        const __m128i lo = _mm_unpacklo_epi16(open16, open16), hi = _mm_unpackhi_epi16(open16, open16);
        auto* t0 = reinterpret_cast<__m128i*>(t);
        auto* t1 = reinterpret_cast<__m128i*>(t + 4);
        if (black) {
            _mm_storeu_si128(t0, _mm_or_si128(_mm_loadu_si128(t0), _mm_andnot_si128(lo, colourV)));
            _mm_storeu_si128(t1, _mm_or_si128(_mm_loadu_si128(t1), _mm_andnot_si128(hi, colourV)));
        } else {
            _mm_storeu_si128(t0, _mm_and_si128(_mm_loadu_si128(t0), _mm_or_si128(lo, keepV)));
            _mm_storeu_si128(t1, _mm_and_si128(_mm_loadu_si128(t1), _mm_or_si128(hi, keepV)));
        }
    };
#else
    const auto apply8 = [&](QRgb* t, const uchar* m, const uint8_t* b) { apply(t, m, b, 0, 8); };
#endif
    // Rows are cleared through one pointer: scanLine() of a non-const
    // picture checks for sharing at every call.
    uchar* const maskBase = clear ? mask.bits() : nullptr;
    const ptrdiff_t maskStride = mask.bytesPerLine();
    // Columns from to to (excluded) of row y; from is a multiple of 8.
    const auto span = [&](int y, const uchar* m, QRgb* t, const uint8_t* b, int from, int to) {
        // The covered columns lie in [first, last): only they are cleared
        // afterwards.
        int first = to, last = from;
        int x = from;
        for (; x + 8 <= to; x += 8) {
            uint64_t m8, b8 = 0;
            std::memcpy(&m8, m + x, 8);
            if (b)
                std::memcpy(&b8, b + x, 8);
            if (m8 == ~uint64_t{0} && b8 == 0)
                continue;
            apply8(t + x, m + x, b ? b + x : nullptr);
            first = std::min(first, x);
            last = x + 8;
        }
        if (x < to) {
            apply(t, m, b, x, to);
            first = std::min(first, x);
            last = to;
        }
        if (drawn && first < last)
            drawn->Mark(first, y, last, y + 1);
        if (clear && first < last) {
            // The next thread that takes these buffers finds them clean.
            std::memset(maskBase + static_cast<ptrdiff_t>(y) * maskStride + first, 255,
                        static_cast<size_t>(last - first));
            if (b)
                std::memset(bits.data() + (b - bits.data()) + first, 0, static_cast<size_t>(last - first));
        }
    };
    written = written && clear && written_.size() == static_cast<size_t>(mask.height());
    // The written chunks of a sparse pass lie scattered over the target,
    // which is too large for the caches: the target's chunks a few rows on
    // are fetched while this row is merged.
    constexpr int kAhead = 2;
    const uchar* const targetBase = written ? target->constBits() : nullptr;
    const ptrdiff_t targetStride = target->bytesPerLine();
    const int chunkBytes = 4 << chunkShift_;
    for (int y = y0; y < y1; ++y) {
        uint64_t chunks = written ? written_[static_cast<size_t>(y)] : 0;
#if defined(__SSE2__)
        if (written && y + kAhead < y1) {
            const uchar* row = targetBase + static_cast<ptrdiff_t>(y + kAhead) * targetStride;
            for (uint64_t ahead = written_[static_cast<size_t>(y + kAhead)]; ahead; ahead &= ahead - 1) {
                const uchar* chunk = row + std::countr_zero(ahead) * chunkBytes;
                for (int line = 0; line < chunkBytes; line += 64)
                    _mm_prefetch(reinterpret_cast<const char*>(chunk + line), _MM_HINT_T0);
            }
        }
#endif
        if (written && chunks == 0)
            continue;
        const uchar* m = mask.constScanLine(y);
        auto* t = reinterpret_cast<QRgb*>(target->scanLine(y));
        const uint8_t* b = marks ? marks + static_cast<size_t>(y) * static_cast<size_t>(w) : nullptr;
        if (!written) {
            span(y, m, t, b, 0, w);
            continue;
        }
        written_[static_cast<size_t>(y)] = 0;
        // Each run of written chunks at once.
        while (chunks) {
            const int c0 = std::countr_zero(chunks);
            const int c1 = c0 + std::countr_one(chunks >> c0);
            chunks = c1 >= 64 ? 0 : chunks & (~uint64_t{0} << c1);
            span(y, m, t, b, c0 << chunkShift_, std::min(w, c1 << chunkShift_));
        }
    }
}

template <class F> void TDrawingThread::ForEachBand(int h, F&& f)
{
    const int bands = TQ5LayoutPaint::kBands;
    const int rows = (h + bands - 1) / bands;
    // Threads start at different bands so that they rarely wait for each
    // other.
    for (int i = 0; i < bands; ++i) {
        const int band = (index * 5 + i) % bands;
        const int y0 = band * rows, y1 = std::min(h, y0 + rows);
        if (y0 >= y1)
            continue;
        std::lock_guard guard(layout->BandLock(band));
        f(y0, y1);
    }
}

void TDrawingThread::ComposeCoverage()
{
    const int h = mask.height();
    const uint8_t* marks = bits.size() == static_cast<size_t>(width) * static_cast<size_t>(height) ? bits.data()
                                                                                                   : nullptr;
    ForEachBand(h, [&](int y0, int y1) {
        MergeCoverageRows(compose, marks, y0, y1, marks != nullptr, !painterDrew_, layout->TargetChunks());
    });
    maskClean = marks != nullptr;
}

void TDrawingThread::Run()
{
    // Instances reached through the records' dispatcher find their symbols
    // in this thread's layout.
    TInstanceLayoutScope scope(layout->Layout);
    const auto started = std::chrono::steady_clock::now();
    shortagesAtStart_ = MemoryShortagesOfThisThread();
    rescuesSeen_ = MemoryRescues();
    rescueAtHand_ = MemoryRescueAtHand();
    std::unique_ptr<TPlacementFilter> filter;
    uint64_t kept = 0;
    try {
        if (clearSlot && slotChunks_) {
            // What an earlier frame left in the slot picture, where it lies.
            std::lock_guard guard(lock);
            slotChunks_->Clean(layout->SlotBitmaps[static_cast<size_t>(slot)], layout->SlotBlank());
        }
        if (privateBitmap)
            PrepareMask();
        if (Bounded() && !bordersHelper_) {
            filter = TFilterPool::Take();
            filter->Clear();
            kept = filter->Entries();
            met_ = filter.get();
        }
        Execute();
        if (ahead_)
            Confirm();
    } catch (const std::bad_alloc&) {
        status = dsNoMemory;
    } catch (...) {
        status = dsError;
    }
    // However the walk ended, the threads drawing its borders end too.
    if (borderQueue_ && !bordersHelper_)
        borderQueue_->EndWalk();
    // A layer's pass whose painter drew may have drawn anywhere; one that
    // met nothing to draw left its slot as it was.
    if (slotChunks_ && painterDrew_ && (drawn || !layer)) {
        std::lock_guard guard(lock);
        slotChunks_->MarkAll();
    }
    if (filter) {
        if (work_)
            work_->kept.fetch_add(filter->Entries() - kept, std::memory_order_relaxed);
        met_ = nullptr;
        TFilterPool::Give(std::move(filter));
    }
    if (sharing_ && waits_) {
        if (!toldNeed_)
            work_->EndWaiter(cut || ahead_ || status == dsNoMemory || status == dsError ? UINT64_MAX : need_);
    } else if (sharing_ && layer)
        work_->End(budget_, budget_ > spent_ ? budget_ - spent_ : 0);
    else if (sharing_)
        work_->EndLayerless(budget_ > spent_ ? budget_ - spent_ : 0);
    TellWork();
    if (privateBitmap && !terminated_) {
        std::lock_guard guard(lock);
        // A pass whose picture could not be had never began: ending it
        // would only warn, and a warning needs memory this thread may not
        // get.
        if (painter_.isActive())
            painter_.end();
        const bool marked = bits.size() == static_cast<size_t>(width) * static_cast<size_t>(height);
        if (compose) {
            if (!mask.isNull() && layer && compose->size() == mask.size())
                ComposeCoverage();
        } else {
            QImage* target = &layout->SlotBitmaps[static_cast<size_t>(slot < 0 ? 0 : slot)];
            if (!mask.isNull() && layer && target->size() == mask.size() && marked)
                MergeCoverageRows(target, bits.data(), 0, mask.height(), false, false, slotChunks_);
        }
    }
    ReleaseGDIresources();
    drawingNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count() -
                waitedNs_;
    // Before the frame hears of it: a job it hands out now is left to this
    // worker.
    TDrawingWorkers::Finishing();
    finished = true;
    if (!terminated_ && doneSignal_)
        TellDone();
}

void TDrawingThread::TellDone()
{
    // The word is an event, which needs a little memory: without it the
    // memory held back for boxes is given back for it (a box of the main
    // thread takes it again), so that the frame hears that it ended.
    for (bool retried = false;; retried = true) {
        try {
            SignalMainThread(doneSignal_.get(), &TDrawingThreadDone::Done);
            return;
        } catch (const std::bad_alloc&) {
            if (retried || !ReleaseMemoryReserve())
                return;
        }
    }
}

namespace {

// A shape kind that draws itself, straight or mapped by m.
template <class T>
bool DrawRecord(TDrawingThread* thread, const TVorObject* o, const TVorMatrix* m)
{
    const auto* record = static_cast<const T*>(o);
    m ? record->Draw(thread, m) : record->Draw(thread);
    return true;
}

// The last member of a text, script or group whose kind the layout's filter
// leaves out, so that its members are left out with it; null otherwise.
const TVorObject* FilteredMembers(const TVorObject* o, const TPaintSnapshot& s)
{
    if (!s.filterApplies || !o->IsGroupObject())
        return nullptr;
    if (s.Passes(o->IsText() ? kTextFilterEntry : o->Kind()))
        return nullptr;
    const TVorObject* next = o->NextFullObject();
    const TVorObject* last = o;
    for (const TVorObject* p = o->NextObject(); p && p != next; p = p->NextObject())
        last = p;
    return last;
}

// Labels are the file's own text, read by people: while snap nodes show in
// their layers' colours they are drawn at every depth, where connection
// points are drawn only in the symbol shown and the placements in it.
bool IsLabelNode(const TVorObject* o) { return static_cast<const TDpSnapNode*>(o)->IsLabel(); }

// Snap nodes, labels included, are drawn by the layers' passes only while
// they are shown in the layer's colour; in black the pass without a layer
// draws them.
bool NodesInLayers(const TPaintSnapshot& s) { return s.showSnapNodes && !s.blackSnapNodes; }

bool NodeLeftOut(const TVorObject* o, const TPaintSnapshot& s)
{
    return o->Kind() == okSnapNode && !NodesInLayers(s);
}

} // namespace

bool TDrawingThread::DrawShape(const TVorObject* o, const TVorMatrix* m)
{
    // These kinds paint their marks below a pixel (or a label) with the
    // painter themselves; the others draw only through the primitives.
    switch (o->Kind()) {
    case okSnapNode: case okCircle: case okArc: case okRPoly:
        PainterDraws();
        break;
    default:
        break;
    }
    switch (o->Kind()) {
    case okRect:
        return DrawRecord<TDpRect>(this, o, m);
    case okBox:
        return DrawRecord<TDpBox>(this, o, m);
    case okRPoly:
        return DrawRecord<TDpRPoly>(this, o, m);
    case okPoly:
        return DrawRecord<TDpPoly>(this, o, m);
    case okTrapezoid:
        return DrawRecord<TDpTrapezoid>(this, o, m);
    case okWire:
        return DrawRecord<TDpWire>(this, o, m);
    case okSnapNode:
        return DrawRecord<TDpSnapNode>(this, o, m);
    case okCircle:
        return DrawRecord<TDpCircle>(this, o, m);
    case okArc:
        return DrawRecord<TDpArc>(this, o, m);
    case okRing:
        return DrawRecord<TDpRing>(this, o, m);
    default:
        return false;
    }
}

void TDrawingThread::Execute()
{
    const TPaintSnapshot& s = layout->Snap;
    if (bordersHelper_) {
        drawn = true;
        DrawQueuedBorders();
        MergeBorders();
        return;
    }
    if (skipPass) {
        status = dsNothing;
        return;
    }
    const TQ5Symbol* symbol = s.active;
    if (!symbol || !symbol->GetObjectList() || symbol->GetObjectList()->Length() == 0) {
        status = dsNothing;
        return;
    }
    const TVorObject* first = symbol->GetObjectList();
    if (pass & 0x10) {
        if (symbol->CExtra().OpenedFrom && symbol->CExtra().OpenedThrough) {
            const TVorMatrix identity;
            DrawParent(symbol, &identity);
        } else {
            status = dsNothing;
        }
        return;
    }
    if (!layer) {
        DrawLayerless(symbol);
        if (borderQueue_) {
            if (!borderBatch_.empty())
                borderQueue_->Push(std::move(borderBatch_));
            borderQueue_->EndWalk();
            // The threads that joined take their share of what is left.
            if (s.walkerDrawsBorders || borderQueue_->Helpers() == 0)
                DrawQueuedBorders();
        }
        MergeBorders();
        return;
    }
    const int id = layer->Id;
    {
        const TLineBatch batch(this);
        for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
            if (terminated_)
                return;
            if (const TVorObject* last = FilteredMembers(o, s)) {
                o = last;
                continue;
            }
            if (!o->NeedsLayer() || o->GetLayer() != id)
                continue;
            drawn = true;
            if (!s.Passes(o->Kind()))
                continue;
            if (NodeLeftOut(o, s))
                continue;
            DrawShape(o, nullptr);
        }
    }
    if (!s.showInteriors)
        return;
    const TVorMatrix identity;
    for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
        if (terminated_)
            return;
        if (o->Kind() == okArray && s.Passes(okArray))
            DrawArray(symbol, static_cast<const TDpArray*>(o), &identity, 1);
        else if (o->Kind() == okSymbol && s.Passes(okSymbol))
            DrawInstance(symbol, static_cast<const TDpSymbol*>(o), &identity, 1);
    }
}

void TDrawingThread::DrawBorder(const double* corners, const QPen& pen)
{
    double box[4];
    GetMinMax(corners, 4, box);
    if (!IsVisible(box))
        return;
    // Rare: only a view zoomed far into a huge placement meets it.
    if (BeyondDeviceLimit(box)) {
        if (!layer && layout && pen.color() == kBorderPen.color())
            Spend(1 + static_cast<uint64_t>(width + height) / 8);
        DrawCutBorder(corners, pen);
        return;
    }
    // On the stack: a pile's pass draws borders by the hundred thousand.
    QPoint device[5];
    for (int i = 0; i <= 4; ++i)
        device[i] = QPoint(XtoDP(corners[2 * (i % 4)]), YtoDP(corners[2 * (i % 4) + 1]));
    if (!layer && layout && pen.color() == kBorderPen.color()) {
        // A border costs the walk's budget by its length in pixels.
        QPoint low = device[0], high = device[0];
        for (const QPoint& p : device) {
            low = QPoint(std::min(low.x(), p.x()), std::min(low.y(), p.y()));
            high = QPoint(std::max(high.x(), p.x()), std::max(high.y(), p.y()));
        }
        const QRect extent(low, high);
        const int halfLength = std::min(extent.width(), width) + std::min(extent.height(), height);
        Spend(1 + static_cast<uint64_t>(halfLength) / 8);
        // A few short borders are drawn at once: the picture costs more
        // than their raster operation. The painter hands a longer dashed
        // outline to its pool of threads, which costs it a hundred times as
        // much as the outline's pixels.
        if (!bordersPictured_ && bordersDirect_ < kDirectBorders && halfLength <= kDirectHalfLength) {
            ++bordersDirect_;
        } else {
            bordersPictured_ = true;
            if (borderQueue_)
                QueueBorder(device, &pen != &kBorderPen);
            else
                DrawIntoBorders(device, &pen != &kBorderPen);
            return;
        }
    }
    std::lock_guard guard(lock);
    if (!layer && slotChunks_)
        MarkOutline(*slotChunks_, device, BorderMargin(device));
    else
        PainterDraws();
    const QPen old = dc->pen();
    const QBrush oldBrush = dc->brush();
    dc->setPen(pen);
    dc->setBrush(Qt::NoBrush);
    dc->drawPolyline(device, 5);
    dc->setPen(old);
    dc->setBrush(oldBrush);
}

void TDrawingThread::DrawCutBorder(const double* corners, const QPen& pen)
{
    const double window[4] = {viewXmin, viewYmin, viewXmax, viewYmax};
    QLine edges[4];
    const auto device = [this](double x, double y) { return QPoint(XtoDP(x), YtoDP(y)); };
    const int n = CutOutline(corners, 4, window, device, edges);
    if (n == 0)
        return;
    std::lock_guard guard(lock);
    PainterDraws();
    const QPen old = dc->pen();
    dc->setPen(pen);
    dc->drawLines(edges, n);
    dc->setPen(old);
}

void TDrawingThread::DrawIntoBorders(const QPoint* device, bool frame)
{
    if (!bordersPainter_.isActive())
        StartBorders();
    // A stamp's bits set again cost less than asking whether they were set:
    // a pile's borders seldom come again in the same place.
    const QPen& pen = frame ? kFramePen : kBorderPen;
    if (layout->Snap.stampBorders && borders_->stamps.Draw(borders_->bits, device, pen)) {
        stampedBorders.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Met again in the same place, a border sets no pixel of its own.
    if (!frame && !borders_->outlines.FirstTime(device))
        return;
    bordersPainter_.setPen(pen);
    bordersPainter_.drawPolyline(device, 5);
    MarkOutline(borders_->drawn, device, BorderMargin(device));
}

void TDrawingThread::QueueBorder(const QPoint* device, bool frame)
{
    if (borderBatch_.capacity() < TBorderQueue::kBatch)
        borderBatch_.reserve(TBorderQueue::kBatch);
    TBorderQueue::TOutline& outline = borderBatch_.emplace_back();
    std::copy(device, device + 5, outline.device);
    outline.frame = frame;
    if (borderBatch_.size() < TBorderQueue::kBatch)
        return;
    borderQueue_->Push(std::move(borderBatch_));
    borderBatch_ = {};
    // Alone, the walk draws what it queues; beside threads that joined it
    // draws only while they fall behind, so that it walks on meanwhile.
    const int helpers = borderQueue_->Helpers();
    constexpr size_t kBacklog = 2;
    if (helpers > 0 && (!layout->Snap.walkerDrawsBorders || borderQueue_->Queued() <= kBacklog))
        return;
    TBorderQueue::TBatch batch;
    if (borderQueue_->TryTake(batch))
        DrawBatch(batch);
}

void TDrawingThread::DrawQueuedBorders()
{
    TBorderQueue::TBatch batch;
    while (bordersHelper_ ? borderQueue_->Take(batch, terminated_) : borderQueue_->TryTake(batch)) {
        if (terminated_)
            return;
        DrawBatch(batch);
    }
}

void TDrawingThread::DrawBatch(const TBorderQueue::TBatch& batch)
{
    for (const TBorderQueue::TOutline& outline : batch)
        DrawIntoBorders(outline.device, outline.frame);
    queuedBorders.fetch_add(batch.size(), std::memory_order_relaxed);
}

void TDrawingThread::MarkOutline(TPictureChunks& chunks, const QPoint* device, int margin)
{
    int xy[10];
    for (int i = 0; i < 5; ++i) {
        xy[2 * i] = device[i].x();
        xy[2 * i + 1] = device[i].y();
    }
    chunks.MarkOutline(xy, 5, margin);
}

int TDrawingThread::BorderMargin(const QPoint* device)
{
    for (int i = 0; i < 4; ++i)
        if (device[i].x() != device[i + 1].x() && device[i].y() != device[i + 1].y())
            return 2;
    return 0;
}

void TDrawingThread::StartBorders()
{
    borders_ = TBordersPool::Take();
    TBorders& b = *borders_;
    if (b.image.size() != QSize(width, height)) {
        // Zeros, blank on either background (see TPictureChunks::MergeInto):
        // memory handed out cleared is only touched where borders are drawn.
        b.image = NewLargePicture(width, height, QImage::Format_RGB32);
        if (b.image.isNull())
            throw std::bad_alloc();
        b.drawn.Reset(width, height);
        b.drawn.Forget();
        // Clean, and its fresh memory untouched until borders are set.
        b.bits.Reset(width, height);
    } else {
        // What a stopped pass before set and did not merge.
        b.bits.Clear();
    }
    // What the pass before drew and did not merge (it was stopped); the
    // rest is clean.
    b.drawn.Clean(b.image, 0);
    b.outlines.Clear();
    bordersPainter_.begin(&b.image);
    bordersPainter_.setBrush(Qt::NoBrush);
}

void TDrawingThread::MergeBorders()
{
    if (!bordersPainter_.isActive())
        return;
    bordersPainter_.end();
    TBorders& b = *borders_;
    QImage* target = slot >= 0 && static_cast<size_t>(slot) < layout->SlotBitmaps.size()
                         ? &layout->SlotBitmaps[static_cast<size_t>(slot)]
                         : nullptr;
    if (!terminated_) {
        // OR on black and AND on white, as the slot's painter would, run by
        // run of the rows drawn; the borders picture is left clean for the
        // next pass. Straight into the frame's picture where the slot would
        // be merged: the slot would hold them only to be merged again at the
        // frame's end, by the main thread alone.
        std::lock_guard guard(lock);
        const bool black = layout->Snap.black;
        if (!MergeIntoShown(b.drawn, b.image, 0, b.bits) &&
            (!target || !slotChunks_ || !b.bits.MergeInto(*target, black, slotChunks_) ||
             !b.drawn.MergeInto(b.image, *target, black, 0, slotChunks_))) {
            // The stamps' pixels not merged join the painter's, colour
            // over the blank zeros.
            b.bits.MergeInto(b.image, true, &b.drawn);
            PainterDraws();
            // The blank zeros take the background's colour for the painter.
            QImage shown = b.image.copy();
            const uint32_t background = (layout->Snap.black ? QColor(Qt::black) : QColor(Qt::white)).rgb();
            for (int y = 0; y < shown.height(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(shown.scanLine(y));
                std::replace(row, row + shown.width(), uint32_t{0}, background);
            }
            if (dc && dc->isActive())
                dc->drawImage(0, 0, shown);
        }
    }
    TBordersPool::Give(std::move(borders_));
}

bool TDrawingThread::ShownTakesBorders(TQ5LayoutPaint* paint, int slot, int width, int height)
{
    // As MergeIntoShown finds the pictures: those of the borders are of
    // the thread's size, 32-bit, and the frame's picture is the same.
    const QImage* shown = slot >= 0 && paint->SlotChunks(slot) ? paint->SymbolTarget() : nullptr;
    return shown && shown->size() == QSize(width, height) && shown->format() == QImage::Format_RGB32;
}

bool TDrawingThread::MergeIntoShown(TPictureChunks& chunks, QImage& source, uint32_t background,
                                    TBorderBits& bits)
{
    QImage* shown = slot >= 0 && (pass & 0x10) == 0 && slotChunks_ ? layout->SymbolTarget() : nullptr;
    if (!shown || !chunks.Merges(source, *shown) || bits.Width() != shown->width() ||
        bits.Height() != shown->height())
        return false;
    // Both merges OR on black and AND on white: which of them sets a pixel
    // first changes nothing.
    ForEachBand(source.height(), [&](int y0, int y1) {
        bits.MergeBand(*shown, layout->Snap.black, layout->TargetChunks(), y0, y1);
        chunks.MergeInto(source, *shown, layout->Snap.black, background, layout->TargetChunks(), y0, y1);
    });
    bits.EndBands();
    return true;
}

void TDrawingThread::DrawArrayFrame(const TDpArray* array, const TQ5Symbol* symbol)
{
    // The frame is a rectangle clipped to the window (or a short line when
    // it is below a pixel): its pixels lie along the edges of the clipped
    // box, which are marked instead of the whole picture.
    const bool painted = painterDrew_;
    array->Draw(this, symbol);
    if (!symbol || !slotChunks_ || painted)
        return;
    double b[4];
    array->Bounds(symbol, b);
    if (!IsVisible(b))
        return;
    const int left = XtoDP(std::max(b[0], viewXmin)), top = YtoDP(std::min(b[3], viewYmax));
    const int right = XtoDP(std::min(b[2], viewXmax)), bottom = YtoDP(std::max(b[1], viewYmin));
    const QPoint corners[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    std::lock_guard guard(lock);
    MarkOutline(*slotChunks_, corners, 2);
    painterDrew_ = false;
}

void TDrawingThread::DrawBitmap(const TDpBitmap* bitmap, const TVorMatrix* matrix)
{
    {
        std::lock_guard guard(lock);
        PainterDraws();
        dc->setPen(kFramePen);
    }
    matrix ? bitmap->Draw(this, matrix) : bitmap->Draw(this);
    std::lock_guard guard(lock);
    dc->setPen(QPen(layout->Snap.black ? Qt::white : Qt::black, 0));
}

void TDrawingThread::DrawOutlined(const TVorObject* o, const QPen& pen)
{
    QPen old;
    {
        std::lock_guard guard(lock);
        PainterDraws();
        old = dc->pen();
        dc->setPen(pen);
    }
    if (o->Kind() == okGroup)
        static_cast<const TDpGroup*>(o)->Draw(this);
    else
        static_cast<const TDpScript*>(o)->Draw(this);
    std::lock_guard guard(lock);
    dc->setPen(old);
}

void TDrawingThread::DrawLayerless(const TQ5Symbol* symbol)
{
    const TPaintSnapshot& s = layout->Snap;
    drawn = true;
    const TVorMatrix identity;
    for (const TVorObject* o = symbol->GetObjectList(); o && o->Length(); o = o->NextObject()) {
        if (terminated_)
            return;
        if (o->IsText()) {
            if (s.showScripts && s.Passes(kTextFilterEntry))
                DrawOutlined(o, kScriptPen);
            continue;
        }
        if (!s.Passes(o->Kind()))
            continue;
        switch (o->Kind()) {
        case okScript:
            if (s.showScripts)
                DrawOutlined(o, kScriptPen);
            break;
        case okGroup:
            if (s.showGroups)
                DrawOutlined(o, kGroupPen);
            break;
        case okSnapNode:
            // Snap nodes shown in black, in the pass's own pen.
            if (s.showSnapNodes && s.blackSnapNodes)
                DrawShape(o, nullptr);
            break;
        case okComment: {
            const auto* c = static_cast<const TDpComment*>(o);
            std::lock_guard guard(layout->View->CommentLock);
            layout->View->CommentMarkers.emplace_back(XtoDP(c->X()), YtoDP(c->Y()));
            break;
        }
        case okSymbol: {
            const auto* inst = static_cast<const TDpSymbol*>(o);
            if ((s.showBorders || (s.showSnapNodes && s.blackSnapNodes)) &&
                !DrawInstanceOutlines(symbol, inst, &identity, 1))
                break;
            if (s.showBorders)
                if (const TQ5Symbol* child = s.Find(inst->SymbolIndex())) {
                    double xy[8];
                    child->GetInstanceOutline(xy, inst);
                    DrawBorder(xy, inst->GetMatrix().IsScaled() ? kFramePen : kBorderPen);
                }
            break;
        }
        case okArray:
            if (s.showBorders) {
                const auto* array = static_cast<const TDpArray*>(o);
                DrawArrayOutlines(symbol, array, &identity, 1);
                // The array's own frame and label over its elements.
                {
                    std::lock_guard guard(lock);
                    dc->setPen(kFramePen);
                }
                DrawArrayFrame(array, s.Find(array->GetIndex()));
                std::lock_guard guard(lock);
                dc->setPen(QPen(s.black ? Qt::white : Qt::black, 0));
            }
            break;
        case okBitmap:
            if (s.showBitmaps)
                DrawBitmap(static_cast<const TDpBitmap*>(o), nullptr);
            break;
        case okMeasurement:
            if (s.showMeasurements) {
                PainterDraws();
                static_cast<const TDpMeasurement*>(o)->Draw(this);
            }
            break;
        default:
            break;
        }
    }
}

const TDrawingThread::TSymbolLook& TDrawingThread::Look(const TQ5Symbol* symbol)
{
    const uint64_t hash = (reinterpret_cast<uintptr_t>(symbol) >> 4) * 0x9E3779B97F4A7C15ull;
    TSymbolLook& look = looks_[hash >> 60];
    if (look.symbol == symbol)
        return look;
    const TPaintSnapshot& s = layout->Snap;
    const int32_t id = layer->Id;
    look.symbol = symbol;
    look.hasLayer = s.HasLayer(symbol, id);
    look.records = s.LayerRecords(symbol, id);
    look.bins = s.LayerBins(symbol, id);
    look.boxes = s.LayerBoxes(symbol, id);
    look.placements = s.Placements(symbol);
    look.labels = s.LayerLabels(symbol, id);
    return look;
}

void TDrawingThread::DrawInstance(const TQ5Symbol*, const TDpSymbol* instance, const TVorMatrix* matrix, int depth)
{
    const TQ5Symbol* symbol = layout->Snap.Find(instance->SymbolIndex());
    if (!symbol)
        return;
    DrawPlacement(symbol, instance->GetMatrix(), InstanceParams(instance, instance->NumParams()), matrix, depth,
                  depth <= 1);
}

bool TDrawingThread::PassedOver(const TQ5Symbol* symbol, const TDpParameter* params, const TVorMatrix& placed,
                                int depth, bool single)
{
    // An instance record of the symbol shown is walked once a pass: met
    // again in the same place it costs no more than its record does, so it
    // is not remembered. Only nested placements multiply the ways to a
    // place.
    return !single && met_ && !met_->Walk(symbol, params, &placed, depth);
}

void TDrawingThread::DrawPlacement(const TQ5Symbol* symbol, const TVorMatrix& own, const TDpParameter* params,
                                   const TVorMatrix* matrix, int depth, bool single)
{
    const TPaintSnapshot& s = layout->Snap;
    if (depth > s.numLevels || !layer)
        return;
    const TSymbolLook& look = Look(symbol);
    if (!look.hasLayer)
        return;
    // Every placement met costs the walk, also one that shows nothing: a
    // walk through placements off the window is bounded too.
    if (Bounded())
        Spend(1);
    const TVorObject* first = symbol->GetFirstObject(params);
    if (!first)
        return;
    const TVorMatrix placed(&own, matrix);
    double xy[8], box[4];
    VariantOutline(symbol, params, xy);
    placed.Transform(xy, 4);
    GetMinMax(xy, 4, box);
    if (!IsVisible(box))
        return;
    const int id = layer->Id;
    if (Bounded()) {
        if (PassedOver(symbol, params, placed, depth, single))
            return;
        // Connection points of the symbol shown and its placements draw
        // marks beyond their symbols' bounds.
        if (depth > 1 && first == symbol->GetObjectList() && !LabelsBelow(symbol) &&
            Covered(box, 2 + static_cast<int>(std::ceil(penWidth))))
            return;
        if (CutHere()) {
            const double none[4] = {0, 0, 0, 0};
            DrawElementsArea(symbol, params, own, none, 1, 1, matrix, depth, true);
            return;
        }
    }
    if (box[2] - box[0] < pixelSizeX && box[3] - box[1] < pixelSizeY) {
        drawn = true;
        DrawRectangle(box);
        // A label's text reads at any size (a cell of pins has no extent at
        // all): the placement's own labels still show.
        if (first == symbol->GetObjectList() && s.Passes(okSnapNode) && NodesInLayers(s))
            if (const std::vector<const TVorObject*>* labels = look.labels)
                for (const TVorObject* o : *labels)
                    DrawShape(o, &placed);
        return;
    }
    drawn = true;
    // A text's or script's own record draws nothing on a layer: the walk
    // goes on to its members, which follow it on their own layers.
    const auto draw = [&](const TVorObject* o) {
        if (!s.Passes(o->Kind()))
            return;
        if (NodeLeftOut(o, s) || (depth > 1 && o->Kind() == okSnapNode && !IsLabelNode(o)))
            return;
        Spend(1);
        DrawShape(o, &placed);
    };
    // The default objects of a symbol are listed by layer when the frame
    // starts; a variant's are walked.
    const std::vector<const TVorObject*>* listed =
        first == symbol->GetObjectList() ? look.records : nullptr;
    {
        const TLineBatch batch(this);
        // A symbol much larger than the window visits only the records near it.
        const TRecordBins* bins = listed ? look.bins : nullptr;
        double window[4];
        if (bins && WindowIn(placed, window) && bins->Visit(window, [&](const TVorObject* o) {
                if (terminated_)
                    return false;
                draw(o);
                return true;
            })) {
            if (terminated_)
                return;
        } else if (listed) {
            // Shapes under a pixel are marked from their boxes alone, as their
            // drawing would; a filter of kinds leaves the records to decide.
            const std::vector<TDrawBox>* boxes = s.filterApplies ? nullptr : look.boxes;
            if (boxes && boxes->size() != listed->size())
                boxes = nullptr;
            for (size_t i = 0; i < listed->size(); ++i) {
                if (terminated_)
                    return;
                if (boxes) {
                    const TDrawBox& b = (*boxes)[i];
                    if (b.xmin <= b.xmax) {
                        const double local[4] = {static_cast<double>(b.xmin), static_cast<double>(b.ymin),
                                                 static_cast<double>(b.xmax), static_cast<double>(b.ymax)};
                        double mapped[4];
                        MapBox(placed, local, mapped);
                        if (!IsVisible(mapped) || IsTooSmall(mapped))
                            continue;
                    }
                }
                draw((*listed)[i]);
            }
        } else {
            for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
                if (terminated_)
                    return;
                if (!o->NeedsLayer() || o->GetLayer() != id)
                    continue;
                draw(o);
            }
        }
    }
    // One level further down, as many as the view shows.
    ktstack::WithRoom([&] {
        // Most listed symbols place nothing: their placements are listed
        // too, so that the records need not be walked again to find none.
        if (const std::vector<const TVorObject*>* nested = listed ? look.placements : nullptr) {
            for (const TVorObject* o : *nested) {
                if (terminated_)
                    return;
                if (o->Kind() == okArray)
                    DrawArray(symbol, static_cast<const TDpArray*>(o), &placed, depth + 1);
                else
                    DrawInstance(symbol, static_cast<const TDpSymbol*>(o), &placed, depth + 1);
            }
            return;
        }
        DrawNested(symbol, first, &placed, depth + 1);
    });
}

bool TDrawingThread::Bounded() const { return layout && layout->Snap.boundedWalk; }

bool TDrawingThread::TakeShare()
{
    if (!sharing_ || !layer || settled_)
        return false;
    const auto from = std::chrono::steady_clock::now();
    if (!waits_) {
        if (layerlessTaken_)
            return false;
        layerlessTaken_ = true;
        budget_ += work_->LayerlessShare(terminated_);
    } else {
        bool known;
        uint64_t most;
        uint64_t level = work_->Level(spent_, known, most);
        if (known && level <= spent_) {
            // Cut here, or, ahead, somewhere before.
            overrun_ = ahead_;
        } else if (known) {
            // Everything walked so far lies below the level.
            ahead_ = false;
        } else if (walksAhead_ && TDrawingWorkers::OnWorker()) {
            // Beyond what the level is known to be: on to what it can be
            // at most, or cut there.
            if (spent_ < most) {
                ahead_ = true;
                level = most;
            } else {
                overrun_ = ahead_;
            }
        } else if (compose && TDrawingWorkers::OnWorker()) {
            // A pass run on the main thread, where no worker could be had,
            // would wait for passes that start only once it returns; one
            // without a picture of its own keeps its slot.
            if (!toldWaiting_) {
                toldWaiting_ = true;
                SignalMainThread(doneSignal_.get(), &TDrawingThreadDone::Waits);
            }
            level = work_->Wait(spent_, terminated_, &TDrawingWorkers::Starved);
        }
        if (level > spent_ && !overrun_)
            budget_ = level;
        else
            settled_ = true;
    }
    waitedNs_ +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - from).count();
    return spent_ < budget_ && !overrun_;
}

void TDrawingThread::Confirm()
{
    if (terminated_)
        return;
    // The slot takes the next pass while this one waits.
    if (!toldWaiting_) {
        toldWaiting_ = true;
        SignalMainThread(doneSignal_.get(), &TDrawingThreadDone::Waits);
    }
    const uint64_t need = overrun_ || cut ? UINT64_MAX : need_;
    work_->EndWaiter(need);
    toldNeed_ = true;
    const auto from = std::chrono::steady_clock::now();
    const uint64_t level = work_->Confirm(need, terminated_, &TDrawingWorkers::Starved);
    waitedNs_ +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - from).count();
    if (level >= need || terminated_)
        return;
    // Walked again from the start within the level, as a pass that waited
    // for it would have walked.
    {
        std::lock_guard guard(lock);
        if (painter_.isActive())
            painter_.end();
        labels.clear();
        captions.clear();
    }
    maskClean = false;
    PrepareMask();
    if (met_)
        met_->Clear();
    spent_ = need_ = stepped_ = 0;
    budget_ = level;
    settled_ = true;
    cut = false;
    drawn = false;
    Execute();
}

void TDrawingThread::TellWork()
{
    if (!work_)
        return;
    work_->spent.fetch_add(spent_, std::memory_order_relaxed);
    work_->stepped.fetch_add(stepped_, std::memory_order_relaxed);
}

void TDrawingThread::ElementRange(const TQ5Symbol* symbol, const TDpParameter* params, const double* v,
                                  const TVorMatrix& base, const TVorMatrix* matrix, TArrayRows& range) const
{
    if (!Bounded())
        return;
    // An element is passed over when the box of its mapped outline misses
    // the window; that box is the one of the element at the array's origin
    // moved by where the matrix takes the element's origin. So the origins
    // that matter, mapped, lie in the window grown by that box (and by two
    // pixels against rounding).
    double a, b, c, d, dx, dy;
    matrix->GetData(a, b, c, d, dx, dy);
    const TVorMatrix turn(a, b, c, d, 0, 0);
    const TVorMatrix element(&base, &turn);
    double xy[8], e[4];
    VariantOutline(symbol, params, xy);
    element.Transform(xy, 4);
    GetMinMax(xy, 4, e);
    const double mx = 2 * pixelSizeX, my = 2 * pixelSizeY;
    const double window[4] = {viewXmin - e[2] - mx, viewYmin - e[3] - my, viewXmax - e[0] + mx,
                              viewYmax - e[1] + my};
    range.Narrow(v, matrix, window);
}

bool TDrawingThread::Covered(const double* box, int margin)
{
    if (!maskBits_ || bits.size() != static_cast<size_t>(width) * static_cast<size_t>(height) ||
        fullTiles_.empty())
        return false;
    // The pixels a drawing within the box can set: its rounded corners, a
    // pixel more for the marks of what is below a pixel, and the margin.
    const double m = margin + 1;
    const double fx0 = std::floor((box[0] - viewXmin) * scaleX) - m, fx1 = std::ceil((box[2] - viewXmin) * scaleX) + m;
    const double fy0 = std::floor((viewYmax - box[3]) * scaleY) - m, fy1 = std::ceil((viewYmax - box[1]) * scaleY) + m;
    if (!(fx0 <= fx1 && fy0 <= fy1))
        return false;
    const int x0 = static_cast<int>(std::max(fx0, 0.0)), x1 = static_cast<int>(std::min(fx1, width - 1.0));
    const int y0 = static_cast<int>(std::max(fy0, 0.0)), y1 = static_cast<int>(std::min(fy1, height - 1.0));
    if (x0 > x1 || y0 > y1)
        return true;
    const uint8_t* marks = bits.data();
    const auto set = [&](int x, int y) {
        return maskBits_[static_cast<ptrdiff_t>(y) * maskStride_ + x] < 128 ||
               marks[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
    };
    // A box that is not covered mostly shows it at a corner or in the
    // middle (a pile's next element reaches past those before it on one
    // side): a few pixels looked at first spare the look at its tiles.
    const int xm = x0 + (x1 - x0) / 2, ym = y0 + (y1 - y0) / 2;
    if (!set(x0, y0) || !set(x1, y0) || !set(x0, y1) || !set(x1, y1) || !set(xm, ym)) {
        Spend(1);
        return false;
    }
    // Block by block of 8 x 8 tiles, then tile by tile: a tile found all
    // drawn stays so for the rest of the pass, and so does a block of tiles
    // all found so, which a large box then passes at once. The tiles looked
    // at count against the pass's budget.
    uint64_t looked = 0;
    const auto spend = [&] { Spend(1 + looked / 16); };
    const int tx0 = x0 >> 3, tx1 = x1 >> 3, ty0 = y0 >> 3, ty1 = y1 >> 3;
    for (int by = ty0 >> 3; by <= ty1 >> 3; ++by)
        for (int bx = tx0 >> 3; bx <= tx1 >> 3; ++bx) {
            const size_t block = static_cast<size_t>(by) * static_cast<size_t>(blockColumns_) +
                                 static_cast<size_t>(bx);
            if (fullBlocks_[block] == 64)
                continue;
            const int ty1b = std::min(ty1, (by << 3) + 7), tx1b = std::min(tx1, (bx << 3) + 7);
            for (int ty = std::max(ty0, by << 3); ty <= ty1b; ++ty)
                for (int tx = std::max(tx0, bx << 3); tx <= tx1b; ++tx) {
                    size_t at = static_cast<size_t>(ty) * static_cast<size_t>(tileColumns_) + static_cast<size_t>(tx);
                    // The tiles known full before the next one that is not,
                    // of a row of the block at once: a pile's boxes lie
                    // mostly over drawn tiles.
                    if (at + 8 <= fullTiles_.size()) {
                        uint64_t eight;
                        std::memcpy(&eight, fullTiles_.data() + at, 8);
                        const uint64_t notFull = (eight ^ 0x0101010101010101ull) & 0x0101010101010101ull;
                        const int skipped = std::min(notFull ? std::countr_zero(notFull) / 8 : 8, tx1b - tx + 1);
                        looked += static_cast<uint64_t>(skipped);
                        tx += skipped;
                        at += static_cast<size_t>(skipped);
                        if (tx > tx1b)
                            break;
                    }
                    ++looked;
                    uint8_t& full = fullTiles_[at];
                    if (full)
                        continue;
                    const int ax = std::max(x0, tx << 3), bxp = std::min(x1, (tx << 3) + 7);
                    const int ay = std::max(y0, ty << 3), byp = std::min(y1, (ty << 3) + 7);
                    for (int y = ay; y <= byp; ++y) {
                        const uchar* row = maskBits_ + static_cast<ptrdiff_t>(y) * maskStride_;
                        if (bxp - ax == 7) {
                            uint64_t m8;
                            std::memcpy(&m8, row + ax, 8);
                            if ((m8 & 0x8080808080808080ull) == 0)
                                continue;
                        }
                        for (int x = ax; x <= bxp; ++x)
                            if (!set(x, y)) {
                                spend();
                                return false;
                            }
                    }
                    const bool whole =
                        ax == tx << 3 && bxp == (tx << 3) + 7 && ay == ty << 3 && byp == (ty << 3) + 7;
                    if (whole) {
                        full = 1;
                        ++fullBlocks_[block];
                    }
                }
        }
    spend();
    return true;
}

bool TDrawingThread::LabelsBelow(const TQ5Symbol* symbol)
{
    const TPaintSnapshot& s = layout->Snap;
    if (!layer || !NodesInLayers(s) || !s.Passes(okSnapNode))
        return false;
    if (const auto known = labelsBelow_.find(symbol); known != labelsBelow_.end())
        return known->second;
    // Present while it is worked out: a symbol that places itself adds
    // nothing new.
    labelsBelow_[symbol] = true;
    const std::vector<const TVorObject*>* placements = s.Placements(symbol);
    // A symbol not listed is walked record by record: it may hold any.
    bool below = !placements || s.LayerLabels(symbol, layer->Id);
    if (placements)
        for (const TVorObject* o : *placements) {
            if (below)
                break;
            if (const TQ5Symbol* child = s.Find(o->SymbolIndex()); child && s.HasLayer(child, layer->Id))
                // Once per level, as deep as a loaded chain goes.
                ktstack::WithRoom([&] { below = LabelsBelow(child); });
        }
    labelsBelow_[symbol] = below;
    return below;
}

bool TDrawingThread::WindowIn(const TVorMatrix& placed, double* window) const
{
    double a, b, c, d, dx, dy;
    placed.GetData(a, b, c, d, dx, dy);
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-300)
        return false;
    TVorMatrix inverse = placed;
    inverse.Invert();
    // A margin of a few pixels around the window: what a shape draws lies
    // within its box, a pen's width at most beyond it.
    const double mx = 8 * pixelSizeX, my = 8 * pixelSizeY;
    double xy[8] = {viewXmin - mx, viewYmin - my, viewXmax + mx, viewYmin - my,
                    viewXmax + mx, viewYmax + my, viewXmin - mx, viewYmax + my};
    inverse.Transform(xy, 4);
    GetMinMax(xy, 4, window);
    return std::isfinite(window[0]) && std::isfinite(window[1]) && std::isfinite(window[2]) &&
           std::isfinite(window[3]);
}

void TDrawingThread::DrawNested(const TQ5Symbol* symbol, const TVorObject* first, const TVorMatrix* matrix,
                                int depth)
{
    for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
        if (terminated_)
            return;
        if (o->Kind() == okArray)
            DrawArray(symbol, static_cast<const TDpArray*>(o), matrix, depth);
        else if (o->Kind() == okSymbol)
            DrawInstance(symbol, static_cast<const TDpSymbol*>(o), matrix, depth);
    }
}

void TDrawingThread::DrawArray(const TQ5Symbol*, const TDpArray* array, const TVorMatrix* matrix, int depth)
{
    const TPaintSnapshot& s = layout->Snap;
    if (depth > s.numLevels || !layer)
        return;
    const TQ5Symbol* symbol = s.Find(array->GetIndex());
    double v[8];
    array->GetData(v);
    if (!symbol || !Look(symbol).hasLayer || v[6] == 0)
        return;
    const int rows = std::max(array->Rows(), 1), columns = std::max(array->Columns(), 1);
    const double cx = (v[2] - v[0]) / columns, cy = (v[3] - v[1]) / columns;
    const double rx = (v[4] - v[0]) / rows, ry = (v[5] - v[1]) / rows;
    double a, b, c, d, dx, dy;
    ArrayElementBase(v[6], v[7]).GetData(a, b, c, d, dx, dy);
    // Every element is the array's symbol with the array's parameters.
    const TDpParameter* params = InstanceParams(array, array->NumParams());
    const auto area = [&](bool cut) {
        const double steps[4] = {rx, ry, cx, cy};
        DrawElementsArea(symbol, params, TVorMatrix(a, b, c, d, v[0], v[1]), steps, rows, columns, matrix, depth,
                         cut);
    };
    if (rows >= 2 && columns >= 2) {
        double p[6] = {0, 0, rx, ry, cx, cy};
        matrix->Transform(p, 3);
        const double r = std::hypot(p[2] - p[0], p[3] - p[1]), c = std::hypot(p[4] - p[0], p[5] - p[1]);
        // Elements closer than two pixels merge into one area.
        if (r < 2 * pixelSizeX && c < 2 * pixelSizeY) {
            area(false);
            return;
        }
    } else if (rows * int64_t{columns} > 1) {
        const TVorMatrix first(a, b, c, d, v[0], v[1]);
        if (rows > 1 ? DrawCrossedLines(symbol, params, first, rx, ry, rows, matrix, depth)
                     : DrawCrossedLines(symbol, params, first, cx, cy, columns, matrix, depth))
            return;
    }
    // Past the pass's budget, the area of the elements.
    if (rows * int64_t{columns} > 1 && CutHere()) {
        area(true);
        return;
    }
    TArrayRows range(rows, columns);
    ElementRange(symbol, params, v, TVorMatrix(a, b, c, d, 0, 0), matrix, range);
    bool rowsMet = false, columnsMet = false;
    const bool lattice = Piled(array, matrix, depth, v, rx, ry, cx, cy, rows, columns, rowsMet, columnsMet);
    // The elements of an array of the symbol shown, walked once a pass, are
    // each met once where no two of them share a place: none need be
    // remembered.
    const bool distinct = depth <= 1 && DistinctPlaces(rx, ry, cx, cy, rows, columns);
    // Rows met already are not stepped through, only left out.
    for (int i = rowsMet ? std::max(range.FirstRow(), rows - 1) : range.FirstRow(); i <= range.LastRow(); ++i) {
        int j0, j1;
        range.Columns(i, j0, j1);
        if (columnsMet)
            j0 = std::max(j0, columns - 1);
        // A row stepped to costs the walk even where it shows nothing.
        if (j0 > j1) {
            Spend(1);
            if (terminated_)
                return;
            if (CutHere()) {
                area(true);
                return;
            }
        }
        for (int j = j0; j <= j1; ++j) {
            if (terminated_)
                return;
            if (CutHere()) {
                area(true);
                return;
            }
            ++stepped_;
            const TVorMatrix element(a, b, c, d, v[0] + i * rx + j * cx, v[1] + i * ry + j * cy);
            DrawPlacement(symbol, element, params, matrix, depth, distinct);
        }
    }
    if (lattice)
        met_->Note(array, matrix, depth);
}

bool TDrawingThread::DrawCrossedLines(const TQ5Symbol* symbol, const TDpParameter* params, const TVorMatrix& first,
                                      double ux, double uy, int count, const TVorMatrix* matrix, int depth)
{
    const TPaintSnapshot& s = layout->Snap;
    if (depth + 1 > s.numLevels || symbol->GetFirstObject(params) != symbol->GetObjectList())
        return false;
    // The line's symbol must hold nothing on this layer but the one line
    // of its own placements.
    const TSymbolLook& look = Look(symbol);
    const std::vector<const TVorObject*>* own = look.records;
    const std::vector<const TVorObject*>* nested = look.placements;
    if (!own || !own->empty() || !nested || nested->size() != 1 || nested->front()->Kind() != okArray)
        return false;
    const TDpArray* line = static_cast<const TDpArray*>(nested->front());
    const TQ5Symbol* cell = s.Find(line->GetIndex());
    double w[8];
    line->GetData(w);
    if (!cell || !Look(cell).hasLayer || w[6] == 0)
        return false;
    const int rows = std::max(line->Rows(), 1), columns = std::max(line->Columns(), 1);
    if ((rows > 1) == (columns > 1))
        return false;
    const int along = std::max(rows, columns);
    const double wx = rows > 1 ? (w[4] - w[0]) / rows : (w[2] - w[0]) / columns;
    const double wy = rows > 1 ? (w[5] - w[1]) / rows : (w[3] - w[1]) / columns;
    // The inner step in the outer array's space, then both in the window's.
    const double sx = wx * first.m11 + wy * first.m21, sy = wx * first.m12 + wy * first.m22;
    double p[6] = {0, 0, ux, uy, sx, sy};
    matrix->Transform(p, 3);
    if (!(std::hypot(p[2] - p[0], p[3] - p[1]) < 2 * pixelSizeX && std::hypot(p[4] - p[0], p[5] - p[1]) < 2 * pixelSizeY))
        return false;
    double ia, ib, ic, id, idx, idy;
    ArrayElementBase(w[6], w[7]).GetData(ia, ib, ic, id, idx, idy);
    const TVorMatrix inner(ia, ib, ic, id, w[0], w[1]);
    const TVorMatrix cellFirst(&inner, &first);
    const double steps[4] = {ux, uy, sx, sy};
    DrawElementsArea(cell, InstanceParams(line, line->NumParams()), cellFirst, steps, count, along, matrix,
                     depth + 1, false);
    return true;
}

bool TDrawingThread::Piled(const TDpArray* array, const TVorMatrix* matrix, int depth, const double* v, double rx,
                           double ry, double cx, double cy, int rows, int columns, bool& rowsMet, bool& columnsMet)
{
    if (!met_ || !met_->Piled() || !ExactLattice(*matrix, v, rx, ry, cx, cy))
        return false;
    if (rows > 1) {
        const TVorMatrix back = StepBack(*matrix, rx, ry);
        rowsMet = met_->Noted(array, &back, depth);
    }
    if (columns > 1) {
        const TVorMatrix back = StepBack(*matrix, cx, cy);
        columnsMet = met_->Noted(array, &back, depth);
    }
    return true;
}

bool TDrawingThread::DrawInstanceOutlines(const TQ5Symbol*, const TDpSymbol* instance, const TVorMatrix* matrix,
                                          int depth)
{
    const TQ5Symbol* symbol = layout->Snap.Find(instance->SymbolIndex());
    return !symbol || DrawPlacementOutlines(symbol, instance->GetMatrix(),
                                            InstanceParams(instance, instance->NumParams()), matrix, depth,
                                            depth <= 1);
}

bool TDrawingThread::DrawPlacementOutlines(const TQ5Symbol* symbol, const TVorMatrix& own,
                                           const TDpParameter* params, const TVorMatrix* matrix, int depth,
                                           bool single, double* corners)
{
    const TVorMatrix placed(&own, matrix);
    double xy[8], box[4];
    VariantOutline(symbol, params, xy);
    placed.Transform(xy, 4);
    if (corners)
        std::copy(xy, xy + 8, corners);
    const TPaintSnapshot& s = layout->Snap;
    if (depth > s.numLevels)
        return true;
    if (Bounded())
        Spend(1);
    const TVorObject* first = symbol->GetFirstObject(params);
    if (!first)
        return true;
    GetMinMax(xy, 4, box);
    if (!IsVisible(box) || (box[2] - box[0] < 2 * pixelSizeX && box[3] - box[1] < 2 * pixelSizeY))
        return true;
    // A listed symbol's outlines come from its short list, not its records.
    const std::vector<const TVorObject*>* outlined = first == symbol->GetObjectList() ? s.Outlined(symbol) : nullptr;
    if (Bounded()) {
        // In a pile, a nested placement that outlines nothing of its own
        // shows only its border, which costs its length whether it is drawn
        // or found drawn already (see DrawBorder): remembering it would cost
        // more. Until the walk is known to be one of many ways to places,
        // such placements tell it so like any other.
        const bool bare = depth > 1 && outlined && outlined->empty() && met_ && met_->Piled();
        if (!bare && PassedOver(symbol, params, placed, depth, single))
            return false;
        // Past the budget the borders drawn so far stand for the rest.
        if (CutHere())
            return true;
    }
    drawn = true;
    const auto outline = [&](const TVorObject* o) {
        if (o->Kind() == okSymbol && s.showNestedBorders) {
            const auto* inst = static_cast<const TDpSymbol*>(o);
            // One level further down, as many as the view shows.
            bool bordered = false;
            ktstack::WithRoom([&] { bordered = DrawInstanceOutlines(symbol, inst, &placed, depth + 1); });
            if (bordered && s.showBorders)
                if (const TQ5Symbol* child = s.Find(inst->SymbolIndex())) {
                    double c[8];
                    child->GetInstanceOutline(c, inst);
                    placed.Transform(c, 4);
                    DrawBorder(c, kBorderPen);
                }
        } else if (o->Kind() == okArray && s.showBorders) {
            ktstack::WithRoom([&] { DrawArrayOutlines(symbol, static_cast<const TDpArray*>(o), &placed, depth + 1); });
        } else if (o->Kind() == okBitmap && s.showBitmaps && !s.bitmapsCurrentSymbolOnly) {
            DrawBitmap(static_cast<const TDpBitmap*>(o), &placed);
        } else if (o->Kind() == okMeasurement && s.showMeasurements) {
            PainterDraws();
            static_cast<const TDpMeasurement*>(o)->Draw(this, &placed);
        }
    };
    // Snap nodes shown in black: those of the placements in the symbol shown.
    if (depth <= 1 && s.showInteriors && s.showSnapNodes && s.blackSnapNodes && s.Passes(okSnapNode))
        for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
            if (terminated_)
                return true;
            if (o->Kind() == okSnapNode)
                DrawShape(o, &placed);
        }
    if (outlined) {
        for (const TVorObject* o : *outlined) {
            if (terminated_)
                return true;
            outline(o);
        }
        return true;
    }
    for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
        if (terminated_)
            return true;
        outline(o);
    }
    return true;
}

void TDrawingThread::DrawArrayOutlines(const TQ5Symbol*, const TDpArray* array, const TVorMatrix* matrix,
                                       int depth)
{
    const TPaintSnapshot& s = layout->Snap;
    if (depth > s.numLevels)
        return;
    const TQ5Symbol* symbol = s.Find(array->GetIndex());
    double v[8];
    array->GetData(v);
    if (!symbol || v[6] == 0)
        return;
    const int rows = std::max(array->Rows(), 1), columns = std::max(array->Columns(), 1);
    const double cx = (v[2] - v[0]) / columns, cy = (v[3] - v[1]) / columns;
    const double rx = (v[4] - v[0]) / rows, ry = (v[5] - v[1]) / rows;
    const TVorMatrix base = ArrayElementBase(v[6], v[7]);
    const TDpParameter* params = InstanceParams(array, array->NumParams());
    const TVorMatrix element(&base, matrix);
    double xy[8], box[4];
    VariantOutline(symbol, params, xy);
    element.Transform(xy, 4);
    GetMinMax(xy, 4, box);
    if (box[2] - box[0] < 2 * pixelSizeX && box[3] - box[1] < 2 * pixelSizeY)
        return;
    double a, b, c, d, dx, dy;
    base.GetData(a, b, c, d, dx, dy);
    TArrayRows range(rows, columns);
    ElementRange(symbol, params, v, base, matrix, range);
    bool rowsMet = false, columnsMet = false;
    const bool lattice = Piled(array, matrix, depth, v, rx, ry, cx, cy, rows, columns, rowsMet, columnsMet);
    // As in DrawArray: elements each in a place of their own, of an array
    // of the symbol shown, are met once.
    const bool distinct = depth <= 1 && DistinctPlaces(rx, ry, cx, cy, rows, columns);
    // Rows met already are not stepped through, only left out.
    for (int i = rowsMet ? std::max(range.FirstRow(), rows - 1) : range.FirstRow(); i <= range.LastRow(); ++i) {
        int j0, j1;
        range.Columns(i, j0, j1);
        if (columnsMet)
            j0 = std::max(j0, columns - 1);
        if (j0 > j1) {
            Spend(1);
            if (terminated_ || CutHere())
                return;
        }
        for (int j = j0; j <= j1; ++j) {
            if (terminated_ || CutHere())
                return;
            ++stepped_;
            const TVorMatrix own(a, b, c, d, v[0] + i * rx + j * cx, v[1] + i * ry + j * cy);
            double o[8];
            if (DrawPlacementOutlines(symbol, own, params, matrix, depth + 1, distinct, o))
                DrawBorder(o, kBorderPen);
        }
    }
    if (lattice)
        met_->Note(array, matrix, depth);
}

void TDrawingThread::DrawParent(const TQ5Symbol* symbol, const TVorMatrix* matrix)
{
    // Up the symbols opened one from the other, however many they are.
    TVorMatrix placed = *matrix;
    for (;;) {
        const TQ5Symbol* parent = symbol->CExtra().OpenedFrom;
        const TVorObject* opened = symbol->CExtra().OpenedThrough;
        if (!parent || !opened || opened->SymbolIndex() != symbol->Index)
            return;
        TVorMatrix inverse = static_cast<const TDpSymbol*>(opened)->GetMatrix();
        inverse.Invert();
        placed = TVorMatrix(&inverse, &placed);
        ParentDraw(parent, placed, opened);
        symbol = parent;
    }
}

void TDrawingThread::ParentDraw(const TQ5Symbol* parent, const TVorMatrix& matrix, const TVorObject* opened)
{
    if (!layer)
        return;
    const TVorObject* first = parent->GetObjectList();
    if (!first || first->Length() == 0) {
        status = dsNothing;
        return;
    }
    const TPaintSnapshot& s = layout->Snap;
    const int id = layer->Id;
    {
        const TLineBatch batch(this);
        for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
            if (terminated_)
                return;
            if (!o->NeedsLayer() || o->GetLayer() != id || !s.Passes(o->Kind()) || o->Kind() == okSnapNode)
                continue;
            drawn = true;
            DrawShape(o, &matrix);
        }
    }
    if (!s.showInteriors)
        return;
    for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
        if (terminated_)
            return;
        if (o->Kind() == okSymbol && o != opened)
            DrawInstance(parent, static_cast<const TDpSymbol*>(o), &matrix, 1);
        else if (o->Kind() == okArray)
            DrawArray(parent, static_cast<const TDpArray*>(o), &matrix, 1);
    }
}
