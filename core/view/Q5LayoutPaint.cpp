#include "core/view/Q5LayoutPaint.h"
#include "foundation/MemoryReserve.h"

#include "components/KtDialogs.h"
#include "core/document/PassProgress.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5CommandScope.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/LargePicture.h"
#include "core/view/DrawingThread.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "foundation/KtStackRoom.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <thread>
#include <unordered_set>

const TQ5Symbol* TPaintSnapshot::Find(int32_t index) const
{
    const auto it = symbols.find(index);
    return it == symbols.end() ? nullptr : it->second;
}

bool TPaintSnapshot::HasLayer(const TQ5Symbol* symbol, int32_t id) const
{
    const auto it = layerUse.find(symbol);
    return it != layerUse.end() && id >= 0 && static_cast<size_t>(id) < it->second.size() && it->second[id];
}

const std::array<double, 4>* TPaintSnapshot::LayerBounds(const TQ5Symbol* symbol, int32_t id) const
{
    static const std::array<double, 4> none{1, 1, 0, 0};
    const auto it = layerBounds.find(symbol);
    if (it == layerBounds.end())
        return nullptr;
    if (id < 0 || static_cast<size_t>(id) >= it->second.size())
        return &none;
    return &it->second[static_cast<size_t>(id)];
}

const std::vector<const TVorObject*>* TPaintSnapshot::LayerRecords(const TQ5Symbol* symbol, int32_t id) const
{
    static const std::vector<const TVorObject*> none;
    const auto it = layerRecords.find(symbol);
    if (it == layerRecords.end())
        return nullptr;
    const auto& byLayer = it->second->byLayer;
    if (id < 0 || static_cast<size_t>(id) >= byLayer.size())
        return &none;
    return &byLayer[static_cast<size_t>(id)];
}

const std::vector<const TVorObject*>* TPaintSnapshot::Placements(const TQ5Symbol* symbol) const
{
    const auto it = layerRecords.find(symbol);
    return it == layerRecords.end() ? nullptr : &it->second->placements;
}

const std::vector<const TVorObject*>* TPaintSnapshot::LayerLabels(const TQ5Symbol* symbol, int32_t id) const
{
    const auto it = layerRecords.find(symbol);
    if (it == layerRecords.end() || id < 0 || static_cast<size_t>(id) >= it->second->labelsByLayer.size())
        return nullptr;
    const auto& labels = it->second->labelsByLayer[static_cast<size_t>(id)];
    return labels.empty() ? nullptr : &labels;
}

const TRecordBins* TPaintSnapshot::LayerBins(const TQ5Symbol* symbol, int32_t id) const
{
    const auto it = layerRecords.find(symbol);
    if (it == layerRecords.end() || id < 0 || static_cast<size_t>(id) >= it->second->bins.size())
        return nullptr;
    const TRecordBins& bins = it->second->bins[static_cast<size_t>(id)];
    return bins.Empty() ? nullptr : &bins;
}

const std::vector<TDrawBox>* TPaintSnapshot::LayerBoxes(const TQ5Symbol* symbol, int32_t id) const
{
    const auto it = layerRecords.find(symbol);
    if (it == layerRecords.end() || id < 0 || static_cast<size_t>(id) >= it->second->boxes.size())
        return nullptr;
    return &it->second->boxes[static_cast<size_t>(id)];
}

const std::vector<const TVorObject*>* TPaintSnapshot::Outlined(const TQ5Symbol* symbol) const
{
    const auto it = layerRecords.find(symbol);
    return it == layerRecords.end() ? nullptr : &it->second->outlined;
}

namespace {

TDrawBox DrawBoxOf(const TVorObject* o)
{
    switch (o->Kind()) {
    case okRect: case okPoly: case okWire:
        break;
    default:
        return {};
    }
    double b[4];
    o->GetMinMax(b);
    const auto whole = [](double v) { return std::fabs(v) <= INT32_MAX && v == std::trunc(v); };
    if (!(b[0] <= b[2] && b[1] <= b[3]) || !whole(b[0]) || !whole(b[1]) || !whole(b[2]) || !whole(b[3]))
        return {};
    return {static_cast<int32_t>(b[0]), static_cast<int32_t>(b[1]), static_cast<int32_t>(b[2]),
            static_cast<int32_t>(b[3])};
}

} // namespace

void TRecordBins::Build(const std::vector<const TVorObject*>& list)
{
    *this = TRecordBins();
    const size_t n = list.size();
    if (n < MinRecords || n > 0xFFFFFFFFu)
        return;
    std::vector<double> boxes(4 * n);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    for (size_t i = 0; i < n; ++i) {
        const TVorObject* o = list[i];
        // Only shapes are binned: a list that also holds a text's or
        // script's own record is walked whole.
        switch (o->Kind()) {
        case okRect: case okBox: case okRPoly: case okPoly: case okTrapezoid:
        case okWire: case okSnapNode: case okCircle: case okArc: case okRing:
            break;
        default:
            return;
        }
        double* b = &boxes[4 * i];
        o->GetMinMax(b);
        if (!std::isfinite(b[0]) || !std::isfinite(b[1]) || !std::isfinite(b[2]) || !std::isfinite(b[3]) ||
            b[2] < b[0] || b[3] < b[1])
            return;
        xmin = i ? std::min(xmin, b[0]) : b[0];
        ymin = i ? std::min(ymin, b[1]) : b[1];
        xmax = i ? std::max(xmax, b[0]) : b[0];
        ymax = i ? std::max(ymax, b[1]) : b[1];
    }
    const int side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(n) / 8)), 1, 1024);
    nx = ny = side;
    x0 = xmin;
    y0 = ymin;
    cellW = xmax > xmin ? (xmax - xmin) / side * (1 + 1e-9) : 1;
    cellH = ymax > ymin ? (ymax - ymin) / side * (1 + 1e-9) : 1;
    const auto cellOf = [&](const double* b) {
        const int ix = std::min(static_cast<int>((b[0] - x0) / cellW), nx - 1);
        const int iy = std::min(static_cast<int>((b[1] - y0) / cellH), ny - 1);
        return static_cast<size_t>(iy) * static_cast<size_t>(nx) + static_cast<size_t>(ix);
    };
    const auto isWide = [&](const double* b) { return b[2] - b[0] > 2 * cellW || b[3] - b[1] > 2 * cellH; };
    start.assign(static_cast<size_t>(nx) * static_cast<size_t>(ny) + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const double* b = &boxes[4 * i];
        if (isWide(b))
            continue;
        maxW = std::max(maxW, b[2] - b[0]);
        maxH = std::max(maxH, b[3] - b[1]);
        ++start[cellOf(b) + 1];
    }
    for (size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    records.resize(start.back());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) {
        const double* b = &boxes[4 * i];
        if (isWide(b))
            wide.push_back(list[i]);
        else
            records[fill[cellOf(b)]++] = list[i];
    }
}

namespace {

// The records the drawing lists of one preparation have walked, and all
// records of the layout: told to the load's box while its first frame is
// prepared (main thread only).
struct {
    uint64_t done = 0, total = 0;
} g_listWalk;

// Records between two reports of a long walk.
constexpr uint64_t kStepRecords = 1 << 15;

constexpr std::array<double, 4> kNoBox{1, 1, 0, 0};

// Grows `box` (xmin > xmax: empty) by the box b.
void Unite(std::array<double, 4>& box, const double* b)
{
    if (!(b[0] <= b[2] && b[1] <= b[3]))
        return;
    if (box[0] > box[2]) {
        box = {b[0], b[1], b[2], b[3]};
        return;
    }
    box = {std::min(box[0], b[0]), std::min(box[1], b[1]), std::max(box[2], b[2]), std::max(box[3], b[3])};
}

} // namespace

const TSymbolDrawLists* TQ5LayoutPaint::DrawLists(TQ5Symbol* symbol, bool binned)
{
    const uint64_t stamp = symbol->RecordsStamp();
    std::unique_ptr<TSymbolDrawLists>& cached = listCache_[symbol];
    const TRecordsView objects = symbol->Records();
    const bool told = CurrentPassProgress() != nullptr;
    const auto makeBins = [binned, told](TSymbolDrawLists& lists) {
        if (!binned || lists.binned)
            return;
        uint64_t binnedRecords = 0;
        lists.bins.resize(lists.byLayer.size());
        lists.boxes.resize(lists.byLayer.size());
        for (size_t id = 0; id < lists.byLayer.size(); ++id) {
            lists.bins[id].Build(lists.byLayer[id]);
            lists.boxes[id].reserve(lists.byLayer[id].size());
            for (const TVorObject* o : lists.byLayer[id])
                lists.boxes[id].push_back(DrawBoxOf(o));
            if (told) {
                g_listWalk.done += lists.byLayer[id].size();
                binnedRecords += lists.byLayer[id].size();
                PassStep(g_listWalk.done, g_listWalk.total);
            }
        }
        // The records of no layer are passed over.
        if (told)
            g_listWalk.done += lists.count - std::min<uint64_t>(binnedRecords, lists.count);
        lists.binned = true;
    };
    if (cached && cached->stamp == stamp && cached->data == objects.Data() && cached->used == objects.Used() &&
        cached->count == objects.Count()) {
        if (told)
            g_listWalk.done += (binned && cached->binned ? 2 : 1) * cached->count;
        makeBins(*cached);
        return cached.get();
    }
    auto lists = std::make_unique<TSymbolDrawLists>();
    lists->stamp = stamp;
    lists->data = objects.Data();
    lists->used = objects.Used();
    lists->count = objects.Count();
    uint64_t walked = 0;
    for (const TVorObject* o = symbol->GetObjectList(); o && o->Length(); o = o->NextObject()) {
        if (told && ++walked % kStepRecords == 0)
            PassStep(g_listWalk.done + walked, g_listWalk.total);
        const int kind = o->Kind();
        if (o->NeedsLayer()) {
            if (const int id = o->GetLayer(); id >= 0) {
                const size_t i = static_cast<size_t>(id);
                if (lists->byLayer.size() <= i) {
                    lists->byLayer.resize(i + 1);
                    lists->ownBounds.resize(i + 1, kNoBox);
                }
                lists->byLayer[i].push_back(o);
                double b[4];
                o->GetObjectBoundsSmart(b[0], b[1], b[2], b[3]);
                if (std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]))
                    Unite(lists->ownBounds[i], b);
                if (kind == okSnapNode && static_cast<const TDpSnapNode*>(o)->IsLabel()) {
                    if (lists->labelsByLayer.size() <= i)
                        lists->labelsByLayer.resize(i + 1);
                    lists->labelsByLayer[i].push_back(o);
                }
            }
        } else if (kind == okSymbol || kind == okArray) {
            lists->placements.push_back(o);
        }
        if (kind == okSymbol || kind == okArray || kind == okBitmap || kind == okMeasurement)
            lists->outlined.push_back(o);
    }
    if (told) {
        g_listWalk.done += walked;
        PassStep(g_listWalk.done, g_listWalk.total);
    }
    makeBins(*lists);
    cached = std::move(lists);
    return cached.get();
}

TQ5LayoutPaint::TQ5LayoutPaint(TQ6PaintBox* view, TQ5Layout* layout) : View(view), Layout(layout)
{
    SlotCount = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
    if (Layout) {
        Layout->Painter = this;
        Layout->OnStopThreads = [this] { StopForChange(); };
    }
}

TQ5LayoutPaint::~TQ5LayoutPaint()
{
    StopThreads();
    if (Layout && Layout->Painter == this) {
        Layout->Painter = nullptr;
        Layout->OnStopThreads = nullptr;
    }
}

void TQ5LayoutPaint::StopThreads()
{
    StopEach(false);
}

void TQ5LayoutPaint::StopThreadsAndUpdate()
{
    StopEach(true);
}

void TQ5LayoutPaint::StopForChange()
{
    // A change outside any command must not have its frame started again
    // by a repaint before it returns to the event loop. The view owns this
    // scheduler: a call for a view that is gone is dropped with it.
    if (Running() && !TQ5CommandScope::Holding() && !held_) {
        held_ = true;
        QMetaObject::invokeMethod(
            View,
            [view = View] {
                if (TQ5LayoutPaint* paint = view->Painting.get(); paint && paint->held_) {
                    paint->held_ = false;
                    view->DrawLater();
                }
            },
            Qt::QueuedConnection);
    }
    const bool note = View && View->ShowsDrawingNote();
    StopThreads();
    // The picture stands unchanged until the frame is drawn again: without
    // the note, as nothing is drawing it meanwhile.
    if (note)
        View->DropDrawingNote();
}

void TQ5LayoutPaint::StopFrame()
{
    const bool drawing = Running(), layers = threadsRunning_ > 0;
    StopEach(true);
    frameStopped_ = false;
    if (!drawing)
        return;
    // What the finished layer threads drew waits in their slots for the
    // frame's end: it joins the picture now (merging twice changes
    // nothing). The parent's threads use slot 0 for each of their layers.
    if (layers)
        for (size_t i = 0; i < SlotBitmaps.size(); ++i)
            if (i < slotUsed_.size() && slotUsed_[i])
                MergeRows(SymbolTarget(), SlotBitmaps[i], slotChunks_[i]);
    if (View->Renderer)
        View->Renderer->ReleasePicture();
    View->FullRepaintRunning = false;
    View->PartialRepaintRunning = false;
    View->SetFrameSimplified(frameCut_);
    View->update();
}

void TQ5LayoutPaint::StopEach(bool update)
{
    int shown = 0;
    bool failed = false;
    if (Running() && !frameStopped_) {
        frameStopped_ = true;
        // The view draws the frame again once the command whose change
        // stopped it ends (or the change, see StopForChange); any other stop
        // is followed by a new frame, or is Esc's.
        if (TQ5CommandScope::Holding())
            View->DrawLater();
    }
    // Every thread is told before the first is waited for, so that they
    // stop side by side rather than each drawing on, for a frame that is
    // dropped, while those before it are waited for. Whether one still ran
    // is read before.
    std::vector<uint8_t> running(threads_.size(), 0);
    for (size_t i = 0; i < threads_.size(); ++i)
        if (threads_[i]) {
            running[i] = !threads_[i]->finished;
            threads_[i]->Terminate();
        }
    for (size_t i = 0; i < threads_.size(); ++i) {
        auto& t = threads_[i];
        if (!t)
            continue;
        try {
            t->WaitFor();
            frameCut_ = frameCut_ || t->cut;
            if (update && running[i] && shown < 5) {
                Blt(t.get());
                ++shown;
            }
            t.reset();
        } catch (...) {
            // The entry is cleared and the others are still stopped. A thread
            // that could not be waited for may still run in its object,
            // which is then left to it.
            if (t->Joinable())
                static_cast<void>(t.release());
            else
                t.reset();
            failed = true;
        }
    }
    threadsRunning_ = 0;
    parentRunning_ = false;
    // After the loop: a box runs the event loop, and no thread may be
    // half stopped meanwhile.
    if (failed && ReportErrors)
        ShowQ6Error(update ? u"Unexpected error in StopThreadsAndUpdate. Please report this error to Tarnex software."
                           : u"Unexpected error in StopThreads. Please report this error to Tarnex software.");
}

void TQ5LayoutPaint::TakeSnapshot()
{
    TPaintSnapshot& s = Snap;
    TQ6PaintBox* v = View;
    s.xmin = v->Xmin;
    s.ymin = v->Ymin;
    s.xmax = v->Xmax;
    s.ymax = v->Ymax;
    s.width = v->DrawWidth;
    s.height = v->DrawHeight;
    s.black = v->Black;
    s.fill = v->Fill;
    s.showInteriors = v->ShowInteriors;
    s.showMeasurements = v->ShowMeasurements;
    s.showBorders = v->ShowBorders;
    s.showNestedBorders = v->ShowNestedBorders;
    s.showGroups = v->ShowGroups;
    s.showScripts = v->ShowScripts;
    s.showBitmaps = v->ShowBitmaps;
    s.bitmapsCurrentSymbolOnly = v->BitmapsCurrentSymbolOnly;
    s.showSnapNodes = v->ShowSnapNodes;
    s.blackSnapNodes = v->BlackSnapNodes;
    s.useHighDPI = v->UseHighDPI;
    s.thickLines = v->ThickLines;
    s.scaleFactor = v->ScaleFactor;
    s.numLevels = v->NumLevels;
    for (int k = 0; k < 32; ++k)
        s.kindFilter[k] = Layout->KindsDrawn[k] ? 1 : 0;
    s.filterApplies = Layout->FilterAppliesToView;
    s.active = Layout->GetActiveSymbol();
    s.boundedWalk = BoundedWalk;
    s.walkBudget = WalkBudget;
    s.walkerDrawsBorders = WalkerDrawsBorders;
    s.stampBorders = StampBorders;
    s.drawnRuns = DrawnRuns;
    work_ = std::make_shared<TFrameWork>();
}

bool TQ5LayoutPaint::SharesBudget(const TQ5Layer& layer, int pass) const
{
    const TPaintSnapshot& s = Snap;
    return s.showInteriors && s.active && s.HasLayer(s.active, layer.Id) && !TDrawingThread::SkipsFill(layer, pass);
}

bool TQ5LayoutPaint::WaitsForShares(const TQ5Layer& layer, int pass) const
{
    return waitingPasses_.count({&layer, pass}) != 0;
}

bool TQ5LayoutPaint::WalksAhead(const TQ5Layer& layer, int pass) const
{
    return !cutPasses_.count({layer.Id, pass});
}

void TQ5LayoutPaint::ShareBudget()
{
    TPaintSnapshot& s = Snap;
    const uint64_t width = static_cast<uint64_t>(std::max(s.width, 1));
    const uint64_t height = static_cast<uint64_t>(std::max(s.height, 1));
    const uint64_t budget = s.walkBudget ? s.walkBudget : std::max<uint64_t>(uint64_t{1} << 22, 4 * width * height);
    // The passes of the layers that placements below the symbol shown
    // draw on walk placements; the others draw its own records alone.
    uint64_t parts = TDrawingThread::kLayerlessParts, passes = 0;
    waitingPasses_.clear();
    for (const auto& [layer, pass] : passOrder_)
        if (SharesBudget(*layer, pass)) {
            ++parts;
            ++passes;
            if (layer->PaintedObjectCount > s.threshold && SymbolTarget())
                waitingPasses_.insert({layer, pass});
        }
    const uint64_t waiters = waitingPasses_.size();
    s.budgetPart = budget / parts;
    work_->Begin(passes, waiters, s.budgetPart, TDrawingThread::kLayerlessParts * s.budgetPart,
                 budget - s.budgetPart * parts);
}

void TFrameWork::Begin(uint64_t passes, uint64_t waiters, uint64_t part, uint64_t layerless, uint64_t left)
{
    std::lock_guard guard(lock_);
    passes_ = passes;
    waiters_ = waiters;
    layerlessBudget_ = layerless;
    pool_ = left + waiters * part;
    reserved_ = layerless + (passes - waiters) * part;
    unsettled_ = 1 + passes - waiters;
    // Kept in order as the passes end, without a memory request then.
    needs_.reserve(waiters);
}

void TFrameWork::EndLayerless(uint64_t left)
{
    std::lock_guard guard(lock_);
    layerlessEnded_ = true;
    layerlessShare_ = passes_ > 0 ? left / passes_ : 0;
    pool_ += left;
    reserved_ -= std::min(reserved_, layerlessBudget_);
    unsettled_ -= unsettled_ > 0 ? 1 : 0;
    changed_.notify_all();
}

uint64_t TFrameWork::LayerlessShare(const std::atomic<bool>& stop)
{
    std::unique_lock guard(lock_);
    while (!layerlessEnded_) {
        if (closed_ || stop.load())
            return 0;
        changed_.wait(guard);
    }
    pool_ -= layerlessShare_;
    reserved_ += layerlessShare_;
    return layerlessShare_;
}

void TFrameWork::End(uint64_t budget, uint64_t left)
{
    std::lock_guard guard(lock_);
    pool_ += left;
    reserved_ -= std::min(reserved_, budget);
    unsettled_ -= unsettled_ > 0 ? 1 : 0;
    changed_.notify_all();
}

void TFrameWork::EndWaiter(uint64_t need)
{
    std::lock_guard guard(lock_);
    if (needs_.size() < waiters_)
        needs_.insert(std::upper_bound(needs_.begin(), needs_.end(), need), need);
    changed_.notify_all();
}

uint64_t TFrameWork::LevelLocked(uint64_t pool, uint64_t open) const
{
    // Water filling: the needs from the smallest up are met whole while
    // each fits an even share of what is left.
    uint64_t rest = pool, count = open + needs_.size();
    for (const uint64_t need : needs_) {
        if (need > rest / count)
            return rest / count;
        rest -= need;
        --count;
    }
    return count ? rest / count : UINT64_MAX;
}

bool TFrameWork::AnswerLocked(uint64_t spent, bool waiting, uint64_t& level) const
{
    level = 0;
    const uint64_t open = waiters_ - needs_.size();
    // At least: the passes still walking need no less than anything.
    const uint64_t lower = LevelLocked(pool_, open);
    if (spent < lower) {
        level = lower;
        return true;
    }
    // At most: this pass needs more than `spent`, the others still walking
    // no less than nothing, and the pool holds no more than the passes
    // that may still give to it leave.
    if (spent >= LevelLocked(pool_ + reserved_, 1))
        return true;
    // Every pass that gives ended and every pass still walking waits at a
    // place at or above the level: that is the level, and it cuts them.
    return unsettled_ == 0 && blocked_ + (waiting ? 0 : 1) == open;
}

uint64_t TFrameWork::Level(uint64_t spent, bool& known, uint64_t& most)
{
    std::lock_guard guard(lock_);
    uint64_t level;
    known = closed_ || AnswerLocked(spent, false, level);
    most = LevelLocked(pool_ + reserved_, 1);
    return closed_ ? 0 : level;
}

uint64_t TFrameWork::Confirm(uint64_t need, const std::atomic<bool>& stop, bool (*starved)())
{
    std::unique_lock guard(lock_);
    for (;;) {
        if (closed_ || stop.load())
            return UINT64_MAX;
        const uint64_t open = waiters_ - needs_.size();
        const uint64_t lower = LevelLocked(pool_, open);
        if (need <= lower || (unsettled_ == 0 && blocked_ == open))
            return lower;
        if (starved()) {
            closed_ = true;
            changed_.notify_all();
            return UINT64_MAX;
        }
        changed_.wait_for(guard, std::chrono::milliseconds(50));
    }
}

uint64_t TFrameWork::Wait(uint64_t spent, const std::atomic<bool>& stop, bool (*starved)())
{
    std::unique_lock guard(lock_);
    waits.fetch_add(1, std::memory_order_relaxed);
    ++blocked_;
    // The others may wait for this pass to wait.
    changed_.notify_all();
    uint64_t level = 0;
    while (!closed_ && !stop.load() && !AnswerLocked(spent, true, level)) {
        if (starved()) {
            closed_ = true;
            changed_.notify_all();
            break;
        }
        // A stop wakes the waiting (see Wake); a pass left without a thread
        // is looked for now and then.
        changed_.wait_for(guard, std::chrono::milliseconds(50));
    }
    --blocked_;
    return closed_ || stop.load() ? 0 : level;
}

void TFrameWork::Wake()
{
    std::lock_guard guard(lock_);
    changed_.notify_all();
}

void TFrameWork::Close()
{
    {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    changed_.notify_all();
}

void TQ5LayoutPaint::PassWaits(TDrawingThread* thread)
{
    if (thread->slotGiven || !PassesLeft() || thread->slot < 0)
        return;
    thread->slotGiven = true;
    StartThread(thread->slot);
}

void TQ5LayoutPaint::RecordsChanged(const TQ5Symbol* symbol)
{
    if (changedSincePaint_ || !View || !Snap.layerRecords.count(symbol))
        return;
    changedSincePaint_ = true;
    if (checkQueued_)
        return;
    checkQueued_ = true;
    // The view owns this scheduler: a call for a view that is gone is
    // dropped with it.
    QMetaObject::invokeMethod(
        View,
        [view = View] {
            TQ5LayoutPaint* paint = view->Painting.get();
            if (!paint)
                return;
            paint->checkQueued_ = false;
            if (paint->changedSincePaint_)
                view->SetFullRepaint(true);
        },
        Qt::QueuedConnection);
}

void TQ5LayoutPaint::PreparePaint()
{
    changedSincePaint_ = false;
    StopThreads();
    {
        std::lock_guard guard(View->CommentLock);
        View->CommentMarkers.clear();
    }
    View->CommentMarkersReady = false;
    try {
        PrepareLists();
        listsFailed_ = false;
        toldNoMemory_ = false;
    } catch (const std::bad_alloc&) {
        // Too little memory for the drawing lists (a layout read until the
        // memory ran out): the view shows nothing and gives the lists'
        // memory back, and the editor goes on.
        listCache_.clear();
        Snap.symbols.clear();
        Snap.layerUse.clear();
        Snap.layerBounds.clear();
        Snap.layerRecords.clear();
        listsFailed_ = true;
    }
}

void TQ5LayoutPaint::PrepareLists()
{
    Snap.symbols.clear();
    Snap.layerUse.clear();
    Snap.layerBounds.clear();
    Snap.layerRecords.clear();
    TQ5Symbol* const active = Layout->GetActiveSymbol();
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        Snap.symbols.emplace(s->Index, s);
    if (active)
        Snap.symbols.emplace(active->Index, active);
    // Lists of symbols no longer in the layout are dropped (unread: the
    // symbol may be gone).
    {
        std::unordered_set<const TQ5Symbol*> present;
        for (const auto& [index, symbol] : Snap.symbols)
            present.insert(symbol);
        for (auto it = listCache_.begin(); it != listCache_.end();)
            it = present.count(it->first) ? std::next(it) : listCache_.erase(it);
    }

    if (CurrentPassProgress()) {
        g_listWalk = {};
        // A record is walked once for its list and, outside the shown
        // symbol, once more for its bin.
        for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
            g_listWalk.total += (s == active ? 1 : 2) * s->Records().Count();
    }
    // Objects per layer id over the hierarchy drawn, and the layers each
    // symbol's hierarchy uses.
    std::unordered_map<const TQ5Symbol*, std::vector<int64_t>> counts;
    std::unordered_set<const TQ5Symbol*> onPath;
    std::function<const std::vector<int64_t>&(const TQ5Symbol*)> count = [&](const TQ5Symbol* s)
        -> const std::vector<int64_t>& {
        if (const auto it = counts.find(s); it != counts.end())
            return it->second;
        // The shown symbol's own records are walked, not binned.
        const TSymbolDrawLists* lists = DrawLists(const_cast<TQ5Symbol*>(s), s != active);
        std::vector<int64_t> own(lists->byLayer.size());
        for (size_t id = 0; id < own.size(); ++id)
            own[id] = static_cast<int64_t>(lists->byLayer[id].size());
        // What the hierarchy draws on each layer, and where: an area drawn
        // for placements on a layer reaches no further than that layer's
        // shapes.
        std::vector<uint8_t> use(own.size(), 0);
        std::vector<std::array<double, 4>> bounds = lists->ownBounds;
        const auto grow = [&](size_t id, const double* box) {
            if (use.size() <= id)
                use.resize(id + 1, 0);
            use[id] = 1;
            if (bounds.size() <= id)
                bounds.resize(id + 1, kNoBox);
            Unite(bounds[id], box);
        };
        onPath.insert(s);
        // A placement of another data set adds the layers and bounds of what
        // it places, not its objects' count.
        const auto place = [&](const TVorObject* o, bool counted) {
            const TQ5Symbol* child = Snap.Find(o->SymbolIndex());
            if (!child || onPath.count(child))
                return;
            int64_t times = 1;
            TVorMatrix first;
            double shift[4] = {0, 0, 0, 0};
            const TDpParameter* params = nullptr;
            if (o->Kind() == okArray) {
                const auto* a = static_cast<const TDpArray*>(o);
                const int rows = std::max(a->Rows(), 1), columns = std::max(a->Columns(), 1);
                times = int64_t{rows} * columns;
                double v[8];
                a->GetData(v);
                double ea, eb, ec, ed, edx, edy;
                ArrayElementBase(v[6], v[7]).GetData(ea, eb, ec, ed, edx, edy);
                first = TVorMatrix(ea, eb, ec, ed, v[0], v[1]);
                // The elements' origins span a parallelogram from the first's.
                const double rx = (v[4] - v[0]) / rows * (rows - 1), ry = (v[5] - v[1]) / rows * (rows - 1);
                const double cx = (v[2] - v[0]) / columns * (columns - 1),
                             cy = (v[3] - v[1]) / columns * (columns - 1);
                shift[0] = std::min({0.0, rx, cx, rx + cx});
                shift[1] = std::min({0.0, ry, cy, ry + cy});
                shift[2] = std::max({0.0, rx, cx, rx + cx});
                shift[3] = std::max({0.0, ry, cy, ry + cy});
                if (a->NumParams())
                    params = static_cast<const TDpParameter*>(o->NextObject());
            } else {
                const auto* instance = static_cast<const TDpSymbol*>(o);
                first = instance->GetMatrix();
                if (instance->NumParams())
                    params = static_cast<const TDpParameter*>(o->NextObject());
            }
            // A chain of placements recurses once per level, as deep as a
            // loaded hierarchy goes.
            std::vector<int64_t> sub;
            ktstack::WithRoom([&] { sub = count(child); });
            if (counted) {
                if (own.size() < sub.size())
                    own.resize(sub.size(), 0);
                // Piles of arrays count past 64 bits: the count saturates, so
                // that such a layer is drawn as a big one.
                for (size_t id = 0; id < sub.size(); ++id) {
                    int64_t placed = 0;
                    if (__builtin_mul_overflow(sub[id], times, &placed) ||
                        __builtin_add_overflow(own[id], placed, &own[id]))
                        own[id] = INT64_MAX;
                }
            }
            // A variant is drawn within its own bounds on any layer.
            const std::array<double, 4> variant =
                params && child->CExtra().NumAltData ? child->VariantBounds(params) : kNoBox;
            const std::vector<uint8_t>& childUse = Snap.layerUse[child];
            const std::vector<std::array<double, 4>>& childBounds = Snap.layerBounds[child];
            for (size_t id = 0; id < childUse.size(); ++id) {
                if (!childUse[id])
                    continue;
                std::array<double, 4> local = id < childBounds.size() ? childBounds[id] : kNoBox;
                Unite(local, variant.data());
                double box[4] = {1, 1, 0, 0};
                if (local[0] <= local[2]) {
                    TDrawingThread::MapBox(first, local.data(), box);
                    for (int k = 0; k < 4; ++k)
                        box[k] += shift[k];
                }
                grow(id, box);
            }
        };
        for (const TVorObject* o : lists->placements)
            place(o, true);
        // The other data sets of a parameterised symbol: a placement may
        // select any of them.
        const TQ5SymbolExtra& extra = s->CExtra();
        for (uint32_t k = 0; extra.AltData && k < extra.NumAltData; ++k) {
            const TVorObjectList& set = extra.AltData[k];
            if (!set.data || !set.count || set.data == s->Records().Data())
                continue;
            for (const auto* o = reinterpret_cast<const TVorObject*>(set.data); o && o->Length();
                 o = o->NextObject()) {
                if (o->NeedsLayer()) {
                    if (o->GetLayer() < 0)
                        continue;
                    double b[4];
                    o->GetObjectBoundsSmart(b[0], b[1], b[2], b[3]);
                    if (!(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3])))
                        b[0] = 1, b[2] = 0;
                    grow(static_cast<size_t>(o->GetLayer()), b);
                } else if (o->Kind() == okSymbol || o->Kind() == okArray) {
                    place(o, false);
                }
            }
        }
        onPath.erase(s);
        Snap.layerRecords[s] = lists;
        if (use.size() < own.size())
            use.resize(own.size(), 0);
        for (size_t id = 0; id < own.size(); ++id)
            use[id] |= own[id] != 0;
        bounds.resize(use.size(), kNoBox);
        Snap.layerUse[s] = std::move(use);
        Snap.layerBounds[s] = std::move(bounds);
        return counts[s] = std::move(own);
    };
    std::vector<int64_t> perLayer;
    if (active) {
        perLayer = count(active);
        for (const TQ5Symbol* s = active->CExtra().OpenedFrom; s; s = s->CExtra().OpenedFrom)
            count(s);
    }
    int visible = 0;
    std::vector<int64_t> totals;
    for (TQ5Layer* l = Layout->Layers; l; l = l->Next) {
        l->PaintedObjectCount =
            l->Id >= 0 && static_cast<size_t>(l->Id) < perLayer.size() ? perLayer[static_cast<size_t>(l->Id)] : 0;
        totals.push_back(l->PaintedObjectCount);
        visible += l->Visible ? 1 : 0;
    }
    Snap.threshold = 100;
    if (visible > 10)
        for (int64_t t : {500000, 100000, 50000, 10000, 1000}) {
            if (std::count_if(totals.begin(), totals.end(), [t](int64_t n) { return n >= t; }) >= 10) {
                Snap.threshold = t;
                break;
            }
        }
}

void TQ5LayoutPaint::PrepareBitmaps()
{
    const int w = std::max(View->DrawWidth, 1), h = std::max(View->DrawHeight, 1);
    bool fresh = false;
    if (static_cast<int>(SlotBitmaps.size()) != SlotCount || SlotBitmaps.empty() ||
        SlotBitmaps.front().size() != QSize(w, h)) {
        // Each picture its own, left as allocated (zeros): a slot is
        // cleared when first used (see ClaimSlot), so copying a cleared one
        // would be wasted.
        SlotBitmaps.clear();
        SlotBitmaps.reserve(static_cast<size_t>(SlotCount));
        for (int i = 0; i < SlotCount; ++i)
            SlotBitmaps.push_back(NewLargePicture(w, h, QImage::Format_RGB32));
        // A picture that could not be had ends the frame as memory that
        // was refused does.
        if (std::any_of(SlotBitmaps.begin(), SlotBitmaps.end(), [](const QImage& p) { return p.isNull(); })) {
            SlotBitmaps.clear();
            throw std::bad_alloc();
        }
        slotChunks_.clear();
        fresh = true;
    }
    // A slot picture is cleared by the first thread that paints into it
    // (see ClaimSlot), so a frame clears and merges only the slots it uses,
    // and only what was drawn into them.
    slotUsed_.assign(SlotBitmaps.size(), 0);
    // Pictures cleaned to another background hold nothing clean.
    const bool background = View->Black != cleanBlack_;
    cleanBlack_ = View->Black;
    const QImage* shown = SymbolTarget();
    slotsInverted_ = InvertWhiteSlots && !Snap.black && shown && shown->format() == QImage::Format_RGB32 &&
                     shown->size() == QSize(w, h) && QSize(w, h) == QSize(std::max(Snap.width, 1), std::max(Snap.height, 1));
    const bool inverted = slotsInverted_ != cleanInverted_;
    cleanInverted_ = slotsInverted_;
    if (slotChunks_.size() != SlotBitmaps.size() || background || inverted) {
        slotChunks_.resize(SlotBitmaps.size());
        for (TPictureChunks& chunks : slotChunks_) {
            chunks.Reset(w, h);
            // Pictures made anew hold zeros: where those are clean, a first
            // frame writes only what it draws into them.
            if (fresh && SlotBlank() == 0)
                chunks.Forget();
        }
    }
    if (View->Renderer) {
        if (QImage* l = View->Renderer->GetSymbolDC()) {
            // The last frame's pixels, unless the picture was made anew:
            // then it holds anything, or the background it was made with.
            if (l->constBits() != targetBits_ || !targetChunks_.Fits(l->width(), l->height()) || background)
                targetChunks_.Reset(l->width(), l->height());
            if (View->Renderer->TakeFresh(l, View->Black)) {
                targetChunks_.Reset(l->width(), l->height());
                targetChunks_.Forget();
            }
            targetChunks_.Clean(*l, (View->Black ? QColor(Qt::black) : QColor(Qt::white)).rgb());
            targetBits_ = l->constBits();
        }
        if (QImage* p = View->Renderer->GetParentDC()) {
            const bool made = View->Renderer->TakeFresh(p, View->Black);
            if (made || parentDrawn_ || p->constBits() != parentBits_ || parentBlack_ != View->Black) {
                if (!made)
                    p->fill(View->Black ? QColor(Qt::black) : QColor(Qt::white));
                parentDrawn_ = false;
                parentBits_ = p->constBits();
                parentBlack_ = View->Black;
            }
        }
    }
}

bool TQ5LayoutPaint::ClaimSlot(int slot)
{
    if (slot < 0 || static_cast<size_t>(slot) >= slotUsed_.size())
        return false;
    const size_t i = static_cast<size_t>(slot);
    const bool clear = !slotUsed_[i] && !slotChunks_[i].Empty();
    slotUsed_[i] = 1;
    return clear;
}

TPictureChunks* TQ5LayoutPaint::SlotChunks(int slot)
{
    const size_t i = static_cast<size_t>(slot < 0 ? 0 : slot);
    return i < slotChunks_.size() ? &slotChunks_[i] : nullptr;
}

QImage* TQ5LayoutPaint::SymbolTarget() const
{
    return View && View->Renderer ? View->Renderer->GetSymbolDC() : nullptr;
}

void TQ5LayoutPaint::LockAllBands()
{
    for (std::mutex& m : bandLocks_)
        m.lock();
}

void TQ5LayoutPaint::UnlockAllBands()
{
    for (auto it = bandLocks_.rbegin(); it != bandLocks_.rend(); ++it)
        it->unlock();
}

void TQ5LayoutPaint::EndEmptyFrame()
{
    View->FullRepaintRunning = false;
    View->PartialRepaintRunning = false;
    View->SetFrameSimplified(false);
    if (View->Renderer)
        View->Renderer->ReleasePicture();
    View->update();
    // Said after the paint event at hand: a box inside it would paint.
    if (listsFailed_ && !toldNoMemory_) {
        toldNoMemory_ = true;
        QMetaObject::invokeMethod(View, [] { ShowQ6Error(kNoMemoryToDraw); }, Qt::QueuedConnection);
    }
}

template <class F> bool TQ5LayoutPaint::AddThread(F&& make)
{
    try {
        threads_.push_back(make());
        return true;
    } catch (const std::bad_alloc&) {
        frameShort_ = true;
        return false;
    }
}

void TQ5LayoutPaint::TellShortOfMemory()
{
    if (!frameShort_) {
        toldShort_ = false;
        return;
    }
    if (toldShort_)
        return;
    toldShort_ = true;
    QMetaObject::invokeMethod(View, [] { ShowQ6Error(kNoMemoryToDraw); }, Qt::QueuedConnection);
}

void TQ5LayoutPaint::Paint()
{
    frameStopped_ = false;
    // The note of the last frame does not stand over the new picture.
    View->SetFrameSimplified(false);
    if (!Layout->GetActiveSymbol() || listsFailed_) {
        EndEmptyFrame();
        return;
    }
    // The frame's composition draws the active symbol's outline from its
    // bounds, and its threads read records only: bounds an edit left stale
    // are computed here, before any thread starts.
    Layout->GetActiveSymbol()->Bounds();
    try {
        TakeSnapshot();
        ListPasses();
        // The passes that wait compose into the frame's picture, made here.
        PrepareBitmaps();
        ShareBudget();
    } catch (const std::bad_alloc&) {
        frameShort_ = true;
        EndEmptyFrame();
        TellShortOfMemory();
        return;
    }
    ++framesStarted_;
    threads_.clear();
    frameCut_ = false;
    frameShort_ = false;
    threadsStarted_ = 1;
    parentStarted_ = 0;
    threadsRunning_ = 1;
    helpersStarted_ = 0;
    // Slots the layers leave free at the start take the borders of the pass
    // without a layer from the start, so that its walk leaves them to them.
    int spare = 0;
    if (SlotCount > 1) {
        // Only where the last frame queued more than a batch of borders:
        // most frames draw a few.
        if (borderQueue_ && borderQueue_->Pushed() > 1)
            spare = std::clamp(SlotCount - 1 - FirstWave(), 0, TBorderQueue::kMaxHelpers);
        borderQueue_ = std::make_shared<TBorderQueue>(spare);
    } else {
        borderQueue_.reset();
    }
    if (!AddThread([&] {
            return std::make_unique<TDrawingThread>(
                0, 0, this, nullptr, 0, [this](TDrawingThread* t) { ThreadDone(t); }, borderQueue_);
        })) {
        threadsRunning_ = 0;
        nextPass_ = passOrder_.size();
        FinishFrame();
        return;
    }
    int slot = 1;
    for (; PassesLeft() && threadsStarted_ < SlotCount; ++slot)
        StartThread(slot);
    for (; spare > 0 && slot < SlotCount; --spare, ++slot)
        StartBorderHelper(slot, false);
}

int TQ5LayoutPaint::FirstWave() const
{
    return static_cast<int>(std::min(passOrder_.size(), static_cast<size_t>(std::max(SlotCount - 1, 0))));
}

void TQ5LayoutPaint::ListPasses()
{
    passOrder_.clear();
    nextPass_ = 0;
    TQ5Layer* layer = Layout->Layers;
    int pass = 0;
    while (NextPass(layer, pass)) {
        passOrder_.emplace_back(layer, pass);
        Advance(layer, pass, 0);
    }
    if (!frameCut_)
        return;
    const auto drew = [this](const std::pair<TQ5Layer*, int>& p) {
        const auto it = passNs_.find({p.first->Id, p.second});
        return it == passNs_.end() ? int64_t{0} : it->second;
    };
    std::stable_sort(passOrder_.begin(), passOrder_.end(),
                     [&drew](const auto& a, const auto& b) { return drew(a) > drew(b); });
}

void TQ5LayoutPaint::LayerOrder()
{
    std::unordered_map<const TQ5Layer*, size_t> rank;
    size_t r = 0;
    for (const TQ5Layer* l = Layout->Layers; l; l = l->Next)
        rank.emplace(l, ++r);
    const auto key = [&rank](const std::unique_ptr<TDrawingThread>& t) {
        return t && t->layer ? 2 * rank[t->layer] + static_cast<size_t>(t->pass & 1) : 0;
    };
    std::stable_sort(threads_.begin(), threads_.end(),
                     [&key](const auto& a, const auto& b) { return key(a) < key(b); });
}

bool TQ5LayoutPaint::NextPass(TQ5Layer*& layer, int& pass) const
{
    while (layer && !layer->Visible)
        layer = layer->Next;
    if (!layer)
        return false;
    // Without fills a layer starts with its outlines.
    if (!Snap.fill && pass == 0)
        pass = 1;
    return true;
}

void TQ5LayoutPaint::StartBorderHelper(int slot, bool join)
{
    if (join)
        borderQueue_->Join();
    if (!AddThread([&] {
            return std::make_unique<TDrawingThread>(
                threadsStarted_ + helpersStarted_, slot, this, nullptr, 0,
                [this](TDrawingThread* t) { ThreadDone(t); }, borderQueue_, true);
        }))
        return;
    ++helpersStarted_;
    ++threadsRunning_;
}

void TQ5LayoutPaint::Advance(TQ5Layer*& layer, int& pass, int fillPass)
{
    // A fill pass in the line's colour draws the outlines too (see
    // SetLayerTools): an outline pass would only draw its pixels again.
    const bool single = layer->FillColor == layer->LineColor;
    if (single || pass != fillPass) {
        layer = layer->Next;
        pass = fillPass;
    } else {
        pass = fillPass + 1;
    }
}

void TQ5LayoutPaint::StartThread(int slot)
{
    if (!PassesLeft())
        return;
    TQ5Layer* layer = passOrder_[nextPass_].first;
    const int pass = passOrder_[nextPass_].second;
    if (!AddThread([&] {
            return std::make_unique<TDrawingThread>(threadsStarted_, slot, this, layer, pass,
                                                    [this](TDrawingThread* t) { ThreadDone(t); });
        })) {
        // The layers left wait for memory in vain, and the passes that wait
        // for what they would leave with them.
        nextPass_ = passOrder_.size();
        work_->Close();
        return;
    }
    ++nextPass_;
    ++threadsStarted_;
    ++threadsRunning_;
}

QPainter::CompositionMode TQ5LayoutPaint::SlotComposition() const
{
    return Snap.black       ? QPainter::RasterOp_SourceOrDestination
           : slotsInverted_ ? QPainter::RasterOp_NotSourceOrDestination
                            : QPainter::RasterOp_SourceAndDestination;
}

TPictureChunks::TJoin TQ5LayoutPaint::SlotJoin() const
{
    using TJoin = TPictureChunks::TJoin;
    return Snap.black ? TJoin::kOr : slotsInverted_ ? TJoin::kAndInverse : TJoin::kAnd;
}

void TQ5LayoutPaint::Merge(QImage* target, const QImage& source)
{
    if (!target)
        return;
    if (target == SymbolTarget())
        targetChunks_.MarkAll();
    if (source.size() == target->size() && source.format() == QImage::Format_RGB32 &&
        target->format() == QImage::Format_RGB32) {
        for (int y = 0; y < source.height(); ++y)
            TPictureChunks::Join(reinterpret_cast<const uint32_t*>(source.constScanLine(y)),
                                 reinterpret_cast<uint32_t*>(target->scanLine(y)), source.width(), SlotJoin());
        return;
    }
    QPainter p(target);
    p.setCompositionMode(Snap.black       ? QPainter::RasterOp_SourceOrDestination
                         : slotsInverted_ ? QPainter::RasterOp_NotSourceAndDestination
                                          : QPainter::RasterOp_SourceAndDestination);
    p.drawImage(0, 0, source);
}

void TQ5LayoutPaint::MergeRows(QImage* target, QImage& source, TPictureChunks& drawn)
{
    if (!target)
        return;
    // The slot is left clean where it was drawn, for the next frame.
    if (!drawn.MergeInto(source, *target, SlotJoin(), SlotBlank(), target == SymbolTarget() ? &targetChunks_ : nullptr))
        Merge(target, source);
}

void TQ5LayoutPaint::ThreadDone(TDrawingThread* thread)
{
    --threadsRunning_;
    frameCut_ = frameCut_ || thread->cut;
    frameShort_ = frameShort_ || thread->status == dsNoMemory;
    // A finished big layer's buffers serve the next thread at once.
    if (thread->privateBitmap && thread->finished && !thread->mask.isNull() && SpareMasks.size() < kSpareMasks) {
        std::lock_guard guard(thread->lock);
        SpareMasks.push_back({std::move(thread->mask), std::move(thread->bits), thread->maskClean});
        thread->mask = QImage();
    }
    if (thread->finished && thread->shapePixels && SparePixels.size() < kSpareMasks)
        SparePixels.push_back(std::move(thread->shapePixels));
    // Said once this call is done: a box runs the event loop, where a change
    // may stop the frame and free this thread and its companions.
    if (thread->status == dsError && ReportErrors)
        QMetaObject::invokeMethod(
            View, [] { ShowQ6Error(u"Unexpected error while drawing objects. Please report this error to Tarnex software"); },
            Qt::QueuedConnection);
    if (thread->layer && thread->status != dsError) {
        passNs_[{thread->layer->Id, thread->pass}] = thread->drawingNs;
        if (thread->cut)
            cutPasses_.insert({thread->layer->Id, thread->pass});
        else
            cutPasses_.erase({thread->layer->Id, thread->pass});
    }
    // A pass that waited for its share left its slot to another already.
    if (PassesLeft() && !thread->slotGiven)
        StartThread(thread->slot < 0 ? 0 : thread->slot);
    else if (!PassesLeft() && !thread->slotGiven && borderQueue_ && borderQueue_->Walking() &&
             borderQueue_->Pushed() > 1 && borderQueue_->Helpers() < TBorderQueue::kMaxHelpers && thread->slot >= 0)
        // No layer is left: the slot helps with the borders, once the walk
        // queued more than a batch of them. A walk of a batch or two draws
        // them itself sooner than a thread is woken to join it.
        StartBorderHelper(thread->slot, true);
    if (threadsRunning_ > 0)
        return;
    FinishFrame();
}

void TQ5LayoutPaint::FinishFrame()
{
    LayerOrder();
    QImage* target = SymbolTarget();
    for (size_t i = 0; i < SlotBitmaps.size(); ++i)
        if (i < slotUsed_.size() && slotUsed_[i])
            MergeRows(target, SlotBitmaps[i], slotChunks_[i]);
    try {
        // The labels are the painter's.
        if (!MemoryRescueAtHand())
            throw std::bad_alloc();
        TDrawingThread::DrawLabels(target, threads_, Snap.black, &targetChunks_);
    } catch (const std::bad_alloc&) {
        frameShort_ = true;
    }
    TellShortOfMemory();
    View->CommentMarkersReady = true;
    // The threads drew the whole picture, not only the area asked for: an
    // edit may have changed more than that area (a paste that replaces
    // definitions, a script that moves what it made before).
    if (View->Renderer)
        View->Renderer->ReleasePicture();
    View->update();
    View->FullRepaintRunning = false;
    View->PartialRepaintRunning = false;
    View->SetFrameSimplified(frameCut_);
    // What an allocation that found no room during the frame was given is
    // taken back once there is room again.
    RenewMemoryReserve();
    if (parentStarted_ == 0)
        PaintParent();
}

void TQ5LayoutPaint::PaintParent()
{
    const TQ5Symbol* active = Snap.active;
    if (!active || !active->CExtra().OpenedFrom || !active->CExtra().OpenedThrough)
        return;
    nextParentLayer_ = Layout->Layers;
    parentMode_ = 16;
    PrepareParentSlot();
    parentStarted_ = 1;
    parentRunning_ = AddThread([&] {
        return std::make_unique<TDrawingThread>(0, -1, this, nullptr, 16,
                                                [this](TDrawingThread* t) { ExtraThreadDone(t); });
    });
    TellShortOfMemory();
}

void TQ5LayoutPaint::PrepareParentSlot()
{
    if (SlotBitmaps.empty())
        return;
    // What the frame or the parent's pass before left in the slot: the
    // rest is clean.
    slotChunks_.front().Clean(SlotBitmaps.front(), SlotBlank());
    // The parent's passes draw without marking what they draw.
    slotChunks_.front().MarkAll();
}

void TQ5LayoutPaint::StartExtraThread()
{
    while (nextParentLayer_ && !nextParentLayer_->Visible)
        nextParentLayer_ = nextParentLayer_->Next;
    if (!nextParentLayer_) {
        parentRunning_ = false;
        View->update();
        return;
    }
    if (!Snap.fill && parentMode_ == 16)
        parentMode_ = 17;
    PrepareParentSlot();
    TQ5Layer* layer = nextParentLayer_;
    if (!AddThread([&] {
            return std::make_unique<TDrawingThread>(threadsStarted_ + parentStarted_, -1, this, layer, parentMode_,
                                                    [this](TDrawingThread* t) { ExtraThreadDone(t); });
        })) {
        nextParentLayer_ = nullptr;
        parentRunning_ = false;
        View->update();
        TellShortOfMemory();
        return;
    }
    ++parentStarted_;
    Advance(nextParentLayer_, parentMode_, 16);
}

void TQ5LayoutPaint::ExtraThreadDone(TDrawingThread* thread)
{
    if (thread->cut)
        View->SetFrameSimplified(true);
    if (thread->status == dsNoMemory) {
        frameShort_ = true;
        TellShortOfMemory();
    }
    // A pass short of memory shows what it drew.
    if (thread->status == dsDrawn || thread->status == dsNoMemory)
        UpdatePaintBox(thread);
    StartExtraThread();
}

void TQ5LayoutPaint::UpdatePaintBox(TDrawingThread* thread)
{
    if (!thread->drawn || SlotBitmaps.empty() || !View->Renderer)
        return;
    QImage* target = (thread->pass & 0x10) ? View->Renderer->GetParentDC() : View->Renderer->GetSymbolDC();
    if (thread->pass & 0x10)
        parentDrawn_ = true;
    std::lock_guard guard(thread->lock);
    Merge(target, SlotBitmaps.front());
}

void TQ5LayoutPaint::Blt(TDrawingThread* thread, bool wait)
{
    if (!thread || !thread->drawn || (thread->pass & 0x10) || thread->slot < 0 || !View->Renderer ||
        thread->slot >= static_cast<int>(SlotBitmaps.size()))
        return;
    QImage* target = View->Renderer->GetSymbolDC();
    if (!target)
        return;
    // A progress copy never waits for a thread that is drawing: what it
    // draws is copied at the next one.
    std::unique_lock guard(thread->lock, std::defer_lock);
    if (wait)
        guard.lock();
    else if (!guard.try_lock())
        return;
    // Drawing threads compose into the target meanwhile: all bands are held.
    if (thread->compose) {
        LockAllBands();
        thread->MergeMask(thread->compose);
        if (thread->compose == target)
            targetChunks_.MarkAll();
        UnlockAllBands();
        return;
    }
    QImage& slot = SlotBitmaps[static_cast<size_t>(thread->slot)];
    if (thread->privateBitmap && thread->layer) {
        thread->MergeMask(&slot);
        slotChunks_[static_cast<size_t>(thread->slot)].MarkAll();
    }
    LockAllBands();
    Merge(target, slot);
    UnlockAllBands();
}

void TQ5LayoutPaint::IntermediateUpdate()
{
    for (auto& t : threads_)
        if (t && !t->finished)
            Blt(t.get(), false);
    if (View->PartialRepaintRunning)
        View->InvalidatePartial();
    else
        View->update();
}
