// The members of the boolean front end that read or make records and
// symbols: results stored into a symbol or returned as polygon records, and
// the boolean jobs that walk a symbol's selection.
#include "core/geometry/BooleanEngine.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/GeometrySettings.h"
#include "core/geometry/PolygonOutline.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/MainThread.h"
#include "foundation/MainThreadSignal.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <new>
#include <system_error>

namespace {

double PolygonGrid()
{
    return GeometrySettings ? GeometrySettings->PolygonGrid : 1.0;
}

// Snapping to the grid can make vertices repeat or fall in line with their
// neighbours; they are cleaned up on whole grid steps, where the test is
// exact. Returns the vertices kept in place (0: nothing is left).
int64_t CleanSnapped(double* xy, int64_t n, double grid, std::vector<int64_t>& work)
{
    if (!(grid > 0))
        return n;
    constexpr double kLimit = 4.0e18;
    work.resize(static_cast<size_t>(2 * n));
    for (int64_t i = 0; i < 2 * n; ++i) {
        const double steps = std::round(xy[i] / grid);
        if (!(std::fabs(steps) < kLimit))
            return n;
        work[static_cast<size_t>(i)] = static_cast<int64_t>(steps);
    }
    const int64_t kept = static_cast<int64_t>(CleanOutline(work.data(), static_cast<size_t>(n)));
    for (int64_t i = 0; i < 2 * kept; ++i)
        xy[i] = static_cast<double>(work[static_cast<size_t>(i)]) * grid;
    return kept;
}

} // namespace

// ================================================================ results

int64_t TBoolEngine::GetPolygons(TQ5Symbol* symbol)
{
    if (!symbol) {
        if (!piecesReady_)
            GetPolys();
        pieces_.clear();
        piecesReady_ = false;
        return 0;
    }
    if (!piecesReady_)
        PreparePolygons();
    const std::vector<PolygonListBuffer> pieces = std::move(pieces_);
    pieces_.clear();
    piecesReady_ = false;
    accuracy_ = std::max(0.001, accuracy_);
    int64_t count = 0;
    for (size_t at = 0; at < pieces.size(); at += 1 + 2 * static_cast<size_t>(pieces[at])) {
        const int64_t n = pieces[at];
        double* xy = MultiplyByGrid(pieces.data() + at + 1, n);
        if (!xy)
            continue;
        const int64_t kept = CleanSnapped(xy, n, PolygonGrid(), cleanWork_);
        if (kept == 0)
            continue;
        const TStored piece = symbol->AddPoly(xy, static_cast<uint32_t>(kept), symbol->CExtra().SingleLayer);
        TVorObject* r = piece.Record();
        if (!r) {
            // A piece left out would be lost with its source: the caller
            // sees the failure, in the words of its cause, and keeps the
            // source.
            Fail(StoreCauseWords(piece, TFitSubject::Selection).c_str());
            break;
        }
        r->SetFlag(ofMarked, true);
        ++count;
    }
    return count;
}

TShapes TBoolEngine::GetPolygonObject(const TVorObject* templ)
{
    const PolygonListBuffer* list = Failed() ? nullptr : GetPolys();
    if (!list || Failed())
        return TShapes::Failure(ErrorText());
    if (!templ)
        return TShapes::Nothing();
    uint64_t words = 1;
    int64_t polygons = 0;
    for (const PolygonListBuffer* p = list; *p > 0; p += 1 + 2 * p[0])
        if (p[0] >= 3) {
            words += 2 * static_cast<uint64_t>(p[0]) + 5;
            ++polygons;
        }
    if (polygons == 0)
        return TShapes::Nothing();
    if (words > UINT32_MAX)
        return TShapes::Failure(TShapes::kNoRoom);
    // The template may lie in TempMem itself: read it before the request.
    const uint8_t flags = templ->Flags() & ~(ofMarked | ofMember | ofFine);
    const int layer = templ->GetLayer();
    TVorObject* out = TempMem.Pt_obj(static_cast<uint32_t>(words), templ);
    if (!out)
        return TShapes::Failure(TShapes::kNoRoom);
    auto* at = reinterpret_cast<uint64_t*>(out);
    std::vector<double> xy;
    for (const PolygonListBuffer* p = list; *p > 0; p += 1 + 2 * p[0]) {
        const int64_t n = p[0];
        if (n < 3)
            continue;
        xy.resize(static_cast<size_t>(2 * n));
        for (int64_t i = 0; i < n; ++i) {
            xy[2 * i] = static_cast<double>(p[1 + 2 * i]) * accuracy_ + cx_;
            xy[2 * i + 1] = static_cast<double>(p[2 + 2 * i]) * accuracy_ + cy_;
        }
        auto* rec = reinterpret_cast<TDpPoly*>(at);
        // The flag byte is the template's (the first record lies over its
        // copy) or whatever the buffer held: a result is never a member.
        rec->SetFlags(flags);
        rec->Assign(xy.data(), static_cast<unsigned>(n), layer);
        at += rec->Length();
    }
    *at = 0;
    return TShapes::Made(out);
}

// ================================================================ threads

namespace {

// Calls of the jobs into the main thread. One lock guards the queue, the
// jobs' reading marks and their ends; one condition serves every wait.
struct SyncCall {
    std::function<void()> call;
    bool running = false;
    bool done = false;
    bool abandoned = false;
};

std::mutex g_jobLock;
std::condition_variable g_jobChanged;
std::deque<std::shared_ptr<SyncCall>> g_calls;

void ServeCalls()
{
    for (;;) {
        std::shared_ptr<SyncCall> item;
        {
            std::lock_guard<std::mutex> lock(g_jobLock);
            while (!g_calls.empty() && g_calls.front()->abandoned)
                g_calls.pop_front();
            if (g_calls.empty())
                return;
            item = g_calls.front();
            g_calls.pop_front();
            item->running = true;
        }
        try {
            item->call();
        } catch (const std::bad_alloc&) {
            // The calls carry progress and the end's news only: the job's
            // end is seen all the same by those who wait for it.
        }
        {
            std::lock_guard<std::mutex> lock(g_jobLock);
            item->done = true;
        }
        g_jobChanged.notify_all();
    }
}

} // namespace

TBooleanThread::TBooleanThread(TQ5Symbol* symbol, int code, double x1, double y1, double x2, double y2, int level,
                               TBooleanPool* pool)
    : symbol_(symbol), code_(code), progressStep_(90.0 / std::max(1, level)), pool_(pool)
{
    engine_.SetShowErrors(false);
    engine_.StartBool(std::max(0.001, PolygonGrid() / 10.0));
    engine_.SetArea(x1, y1, x2, y2);
    if (!pool_ && !thread_.Start([this] { Run(); }))
        runHere_ = true;
}

TBooleanThread::~TBooleanThread()
{
    thread_.Join();
    engine_.End();
}

void TBooleanThread::SetOnTerminate(TNotifyEvent handler)
{
    {
        std::lock_guard<std::mutex> lock(g_jobLock);
        onTerminate_ = std::move(handler);
    }
    const bool had = hasHandler_.exchange(true);
    // A pooled job is queued only now, so that no worker can find it
    // without its handler.
    if (pool_ && !had) {
        try {
            pool_->Add(this);
        } catch (const std::bad_alloc&) {
            // Never queued, it never runs: it has ended for those who wait.
            {
                std::lock_guard<std::mutex> lock(g_jobLock);
                finished_ = true;
            }
            g_jobChanged.notify_all();
            throw;
        }
    } else if (runHere_ && !had) {
        Run();
    }
}

void TBooleanThread::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(g_jobLock);
        terminated_ = true;
    }
    g_jobChanged.notify_all();
}

void TBooleanThread::WaitFor()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(g_jobLock);
            g_jobChanged.wait(lock, [this] { return finished_.load() || !g_calls.empty(); });
            if (finished_)
                break;
        }
        ServeCalls();
    }
    thread_.Join();
}

void TBooleanThread::ReleaseSymbol()
{
    std::unique_lock<std::mutex> lock(g_jobLock);
    g_jobChanged.wait(lock, [this] { return !reading_; });
}

void TBooleanThread::WaitFinished()
{
    std::unique_lock<std::mutex> lock(g_jobLock);
    g_jobChanged.wait(lock, [this] { return finished_.load(); });
}

bool TBooleanThread::BeginReading()
{
    std::lock_guard<std::mutex> lock(g_jobLock);
    if (terminated_)
        return false;
    reading_ = true;
    return true;
}

void TBooleanThread::EndReading()
{
    {
        std::lock_guard<std::mutex> lock(g_jobLock);
        reading_ = false;
    }
    g_jobChanged.notify_all();
}

void TBooleanThread::Synchronize(const std::function<void()>& call)
{
    if (OnMainThread()) {
        call();
        return;
    }
    // A call that finds no memory is left out: the calls carry progress and
    // the end's news, and the end is seen all the same by those who wait.
    std::shared_ptr<SyncCall> item;
    try {
        item = std::make_shared<SyncCall>();
        item->call = call;
        std::lock_guard<std::mutex> lock(g_jobLock);
        if (terminated_)
            return;
        g_calls.push_back(item);
    } catch (const std::bad_alloc&) {
        return;
    }
    g_jobChanged.notify_all();
    try {
        if (QCoreApplication* app = QCoreApplication::instance())
            SignalMainThread(app, [] { ServeCalls(); });
    } catch (const std::bad_alloc&) {
        // Unsignalled, only a main thread waiting for the job would serve
        // the call: it is taken back unless that has begun.
        std::lock_guard<std::mutex> lock(g_jobLock);
        if (!item->running) {
            item->abandoned = true;
            return;
        }
    }
    std::unique_lock<std::mutex> lock(g_jobLock);
    g_jobChanged.wait(lock, [&] { return item->done || (terminated_ && !item->running); });
    if (!item->done)
        item->abandoned = true;
}

void TBooleanThread::Run()
{
    try {
        Execute();
    } catch (const std::bad_alloc&) {
        // What the job gathered is not the whole result: it must not be
        // taken for one.
        engine_.FailShortOfMemory();
        EndReading();
    } catch (...) {
        // Execute catches the engines' errors; nothing may leave a thread.
        EndReading();
    }
    workEnded_ = true;
    try {
        TNotifyEvent handler;
        {
            std::lock_guard<std::mutex> lock(g_jobLock);
            handler = onTerminate_;
        }
        if (handler && !terminated_)
            Synchronize([this, &handler] { handler(this); });
    } catch (const std::bad_alloc&) {
        // The end's news is lost, not the end: waiters see it below.
    }
    {
        std::lock_guard<std::mutex> lock(g_jobLock);
        finished_ = true;
    }
    g_jobChanged.notify_all();
}

void TBooleanThread::DoProgress()
{
    Synchronize([this] { symbol_->MakeProgress(progressStep_ * 0.5); });
}

void TBooleanThread::Execute()
{
    while (!hasHandler_) {
        if (startWaits_ >= kStartWaits)
            return;
        ++startWaits_;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!BeginReading())
        return;
    worked_ = true;
    const int autoBoolean = Engine ? Engine->AutoBoolean : -1;
    const int editMode = Engine ? Engine->GetEditMode() : 0;
    if (autoBoolean > 0 || editMode > 2 || NormalizeBoolCode(code_) != boExor || oneStep_) {
        symbol_->SelectionToBooleanEngine(&engine_, &terminated_, listed_ ? &feedList_ : nullptr);
        feedList_ = {};
        EndReading();
        DoProgress();
        if (!terminated_ && engine_.BooleanOperation(code_)) {
            if (!terminated_)
                engine_.PreparePolygons(&terminated_);
            DoProgress();
        }
        return;
    }
    // A running exclusive or: the reference object against each other
    // selected object in turn, the result feeding the next step. Where it
    // ends is where an odd number of the objects lie, which one sweep over
    // all of them finds: each object is one operand.
    const TVorMatrix identity;
    TInstanceLayoutScope scope(symbol_->Layout);
    TFeedStopScope stopScope(&terminated_);
    TVorObject* reference = symbol_->CExtra().SingleSelected;
    if (reference)
        reference->SendToBooleanEngine(&identity, &engine_, 0);
    // Objects wholly outside the region change nothing in it: each step
    // would only read the result back.
    std::vector<TVorObject*> others;
    bool skipped = false;
    for (TVorObject* r = symbol_->GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        if (r == reference)
            continue;
        double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
        r->GetObjectBounds(b[0], b[1], b[2], b[3]);
        if (b[0] <= b[2] && b[1] <= b[3] && engine_.BoxOutside(b[0], b[1], b[2], b[3])) {
            skipped = true;
            continue;
        }
        others.push_back(r);
    }
    for (size_t i = 0; i < others.size() && !terminated_; ++i) {
        others[i]->SendToBooleanEngine(&identity, &engine_, 1);
        engine_.EndOperand();
    }
    EndReading();
    if (terminated_)
        return;
    DoProgress();
    // A failure stays in the engine, which the job's end reads.
    if (!others.empty())
        static_cast<void>(engine_.RunningExclusiveOr());
    else if (skipped)
        static_cast<void>(engine_.BooleanOperation(boExor));
    if (!terminated_ && !engine_.Failed())
        engine_.PreparePolygons(&terminated_);
    DoProgress();
}

// ================================================================ pool

TBooleanPool::TBooleanPool(int limit)
    : limit_(std::max(1, limit))
{
}

TBooleanPool::~TBooleanPool()
{
    Join();
}

void TBooleanPool::Add(TBooleanThread* job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(job);
        if (active_ >= limit_)
            return;
        ++active_;
        bool started = false;
        try {
            workers_.emplace_back();
            started = workers_.back().Start([this] { Work(); });
            if (!started)
                workers_.pop_back();
        } catch (const std::bad_alloc&) {
        }
        if (started)
            return;
        // Out of threads or memory: the workers running take the job as
        // they finish theirs.
        if (active_ > 1) {
            --active_;
            return;
        }
    }
    // None runs: the caller works through the queue, counted as a worker.
    Work();
}

void TBooleanPool::Work()
{
    for (;;) {
        TBooleanThread* job = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= queue_.size()) {
                --active_;
                return;
            }
            job = queue_[next_++];
        }
        job->Run();
    }
}

void TBooleanPool::Join()
{
    std::vector<TJoinedThread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (TJoinedThread& t : workers)
        t.Join();
}

int TBooleanPool::WorkersStarted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(workers_.size());
}
